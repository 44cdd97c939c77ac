// Launching and job control: a pseudo-terminal in sane cooked mode, and a
// program started on it under a keeper process that plays the shell's part.
//
// The program runs in a session of its own whose controlling terminal is the
// pty slave, in the foreground process group, with the keeper as session
// leader. So Ctrl+C and Ctrl+Z typed in cooked mode, SIGWINCH on resize,
// SIGHUP on hang-up and stopping itself with SIGTSTP all behave as they do
// under a real shell.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace harness {

using Clock = std::chrono::steady_clock;

[[noreturn]] void throw_errno(const std::string& what);
void set_nonblocking(int fd);
// Milliseconds from now until `until`, rounded up, for poll().
int poll_ms(Clock::time_point until);

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

// A new pseudo-terminal of cols x rows, its slave in sane cooked mode
// (`stty sane`, with UTF-8 erase); at_start is what tcgetattr then reports.
struct Pty {
  Fd master;
  Fd slave;
  termios at_start{};
};
Pty open_pty(int cols, int rows);

// A program on a pty slave under its keeper, which reports the program's
// pid and every change of its state (stopped, continued, ended) through a
// pipe. Destroying the Job kills the program's process group (SIGKILL) if it
// still runs and reaps the keeper.
class Job {
 public:
  // Checks argv and env (std::invalid_argument for an empty argv or an env
  // entry without "NAME="), then starts argv[0] (searched in PATH when it
  // has no '/') with the test's environment less LANG, LC_*, TERM, COLUMNS
  // and LINES, plus LANG=C.UTF-8 and TERM=xterm-256color unless env gives
  // them, plus env. std::system_error when it cannot be executed.
  Job(std::vector<std::string> argv, const std::vector<std::string>& env, Fd slave);
  ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  // The keeper's pipe, to poll for POLLIN; -1 once the keeper has ended.
  int status_fd() const { return status_.get(); }
  // Reads what the keeper reported; call when status_fd() is readable.
  void read_status();

  pid_t program() const { return program_; }  // also its process group
  // The exit status, or 128 + signal number when a signal ended it.
  const std::optional<int>& exit_status() const { return exit_status_; }
  // The signal that ended the program; nullopt while it runs or when it exited.
  const std::optional<int>& killed_by() const { return killed_by_; }
  bool stopped() const { return stopped_; }
  // signo to the program's process group; nothing once it has ended.
  void signal(int signo);
  void resume();  // SIGCONT to the program's process group

 private:
  void on_status(int status);
  void end();

  pid_t keeper_ = -1;
  pid_t program_ = -1;
  Fd status_;
  std::string status_bytes_;  // a partly read status
  std::optional<int> exit_status_;
  std::optional<int> killed_by_;
  bool stopped_ = false;
};

}  // namespace harness
