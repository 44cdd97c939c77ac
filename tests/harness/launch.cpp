// Launching and job control: the pty, the keeper and the program, and the
// keeper's reports of the program's state.
#include "launch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>

extern char** environ;  // POSIX leaves its declaration to the program

namespace harness {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kStartTimeout{10000};  // for the program to be executed
constexpr milliseconds kReapTimeout{5000};    // for the keeper to end after a SIGKILL

// Descriptors in the keeper and, until exec, in the program. 0 to 2 are the
// pty slave.
constexpr int kStatusFd = 3;     // keeper to test: the program's pid, then its wait statuses
constexpr int kExecErrorFd = 4;  // program to test, close-on-exec: errno of a failed exec

constexpr const char* kStatusLost =
    "harness: the keeper process ended without the program's status\n";

// Cooked mode as `stty sane` leaves a terminal, with UTF-8 erase.
termios sane_termios(termios t) {
  t.c_iflag = BRKINT | ICRNL | IXON | IMAXBEL | IUTF8;
  t.c_oflag = OPOST | ONLCR;
  t.c_cflag = CS8 | CREAD | HUPCL;
  t.c_lflag = ISIG | ICANON | IEXTEN | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE;
  std::fill(std::begin(t.c_cc), std::end(t.c_cc), _POSIX_VDISABLE);
  t.c_cc[VINTR] = 0x03;
  t.c_cc[VQUIT] = 0x1c;
  t.c_cc[VERASE] = 0x7f;
  t.c_cc[VKILL] = 0x15;
  t.c_cc[VEOF] = 0x04;
  t.c_cc[VSTART] = 0x11;
  t.c_cc[VSTOP] = 0x13;
  t.c_cc[VSUSP] = 0x1a;
  t.c_cc[VREPRINT] = 0x12;
  t.c_cc[VDISCARD] = 0x0f;
  t.c_cc[VWERASE] = 0x17;
  t.c_cc[VLNEXT] = 0x16;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, B38400);
  cfsetospeed(&t, B38400);
  return t;
}

// --- Start-up ------------------------------------------------------------
// Everything the forked processes need is prepared before fork(), so that
// between fork and exec they make system calls only.

struct Launch {
  std::string path;
  std::vector<std::string> args;
  std::vector<std::string> envs;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

bool env_name_is(std::string_view entry, std::string_view name) {
  return entry.size() > name.size() && entry.substr(0, name.size()) == name &&
         entry[name.size()] == '=';
}

std::string_view env_name(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

// argv[0] as given when it holds a '/', else the first executable of that
// name in PATH (or the name itself, for exec to report ENOENT).
std::string find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = std::move(dir);
    candidate += '/';
    candidate += name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return name;
}

Launch prepare_launch(std::vector<std::string> args, const std::vector<std::string>& extra_env) {
  if (args.empty()) throw std::invalid_argument("PtySession: empty argv");
  for (const std::string& entry : extra_env) {
    if (entry.find('=') == std::string::npos || entry.front() == '=') {
      throw std::invalid_argument("PtySession: environment entry without NAME=: " + entry);
    }
  }
  Launch launch;
  launch.path = find_program(args.front());
  launch.args = std::move(args);

  auto overridden = [&](std::string_view entry) {
    const std::string_view name = env_name(entry);
    if (name == "LANG" || name == "TERM" || name == "COLUMNS" || name == "LINES" ||
        name.substr(0, 3) == "LC_") {
      return true;
    }
    return std::any_of(extra_env.begin(), extra_env.end(),
                       [&](const std::string& e) { return env_name(e) == name; });
  };
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (!overridden(*e)) launch.envs.emplace_back(*e);
  }
  auto given = [&](std::string_view name) {
    return std::any_of(extra_env.begin(), extra_env.end(),
                       [&](const std::string& e) { return env_name_is(e, name); });
  };
  if (!given("LANG")) launch.envs.emplace_back("LANG=C.UTF-8");
  if (!given("TERM")) launch.envs.emplace_back("TERM=xterm-256color");
  launch.envs.insert(launch.envs.end(), extra_env.begin(), extra_env.end());

  for (std::string& a : launch.args) launch.argv.push_back(a.data());
  launch.argv.push_back(nullptr);
  for (std::string& e : launch.envs) launch.envp.push_back(e.data());
  launch.envp.push_back(nullptr);
  return launch;
}

void write_all_raw(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<size_t>(n);
  }
}

// The program: its own process group, in the foreground of the pty, every
// signal at its default and none blocked, then exec.
[[noreturn]] void run_program(const Launch& launch) {
  ::close(kStatusFd);
  ::setpgid(0, 0);
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &ttou, nullptr);  // tcsetpgrp from the background would stop us
  ::tcsetpgrp(0, ::getpid());
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
  }
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // the keeper died: so do we
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);  // a test that kills with SIGQUIT or SIGSEGV leaves no core
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(launch.path.c_str(), launch.argv.data(), launch.envp.data());
  const int err = errno;
  write_all_raw(kExecErrorFd, &err, sizeof err);
  ::_exit(127);
}

// The keeper: session leader with the pty as controlling terminal, parent
// of the program. A shell's part, so that the program's process group is
// not orphaned (the kernel discards SIGTSTP, SIGTTIN and SIGTTOU in an
// orphaned group, which would make stopping impossible). It reports the
// program's pid and every wait status (stopped, continued, ended) to the
// test, passes a hang-up on to the program as a shell does, and ends when
// the program ends.
[[noreturn]] void run_keeper(int slave, int status_w, int exec_w, pid_t test_pid,
                             const Launch& launch) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != test_pid) ::_exit(1);

  // Copies above every descriptor in use, then into place; nothing else
  // stays open (other sessions' pty masters above all).
  const int high = std::max({slave, status_w, exec_w, kExecErrorFd}) + 1;
  const int s = ::fcntl(slave, F_DUPFD, high);
  const int w = ::fcntl(status_w, F_DUPFD, high);
  const int e = ::fcntl(exec_w, F_DUPFD, high);
  if (s < 0 || w < 0 || e < 0) ::_exit(1);
  ::dup2(s, 0);
  ::dup2(s, 1);
  ::dup2(s, 2);
  ::dup2(w, kStatusFd);
  ::dup3(e, kExecErrorFd, O_CLOEXEC);
  if (::close_range(kExecErrorFd + 1, ~0U, 0) != 0) {
    for (int fd = kExecErrorFd + 1; fd < 65536; ++fd) ::close(fd);
  }

  ::signal(SIGCHLD, SIG_DFL);  // not SIG_IGN: the program must not be reaped unseen
  ::signal(SIGPIPE, SIG_IGN);  // the test may have gone
  sigset_t waited;
  sigemptyset(&waited);
  sigaddset(&waited, SIGCHLD);
  sigaddset(&waited, SIGHUP);
  ::sigprocmask(SIG_BLOCK, &waited, nullptr);

  ::setsid();
  ::ioctl(0, TIOCSCTTY, 0);
  const pid_t program = ::fork();
  if (program == 0) run_program(launch);
  if (program > 0) ::setpgid(program, program);
  write_all_raw(kStatusFd, &program, sizeof program);
  if (program < 0) ::_exit(1);
  ::close(0);
  ::close(1);
  ::close(2);
  ::close(kExecErrorFd);

  while (true) {
    const int sig = ::sigwaitinfo(&waited, nullptr);
    if (sig == SIGHUP) {
      ::kill(-program, SIGHUP);
      ::kill(-program, SIGCONT);
      continue;
    }
    if (sig != SIGCHLD) continue;
    int status = 0;
    pid_t r = 0;
    while ((r = ::waitpid(program, &status, WNOHANG | WUNTRACED | WCONTINUED)) > 0) {
      write_all_raw(kStatusFd, &status, sizeof status);
      if (WIFEXITED(status) || WIFSIGNALED(status)) ::_exit(0);
    }
    if (r < 0 && errno == ECHILD) ::_exit(0);
  }
}

}  // namespace

// --- Helpers -------------------------------------------------------------

[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) throw_errno("fcntl O_NONBLOCK");
}

// Milliseconds from now until `until`, rounded up, for poll().
int poll_ms(Clock::time_point until) {
  const auto left = std::chrono::ceil<milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

// --- The environment -----------------------------------------------------

std::vector<std::string> chinese_locale_env(const std::string& charset) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string d =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/harness-locales";
  const std::string locale = "'" + d + "/zh_CN." + charset + "'";
  const std::string part = "'" + d + "/part-" + charset + "-$$'";
  const std::string cmd = "mkdir -p '" + d + "' && { [ -d " + locale +
                          " ] || { localedef -i zh_CN -f " + charset + " " + part +
                          " >/dev/null 2>&1 && mv -T " + part + " " + locale +
                          " 2>/dev/null || [ -d " + locale + " ]; }; }";
  if (std::system(cmd.c_str()) != 0) return {};
  return {"LOCPATH=" + d, "LANG=zh_CN." + charset};
}

// --- The pty -------------------------------------------------------------

Pty open_pty(int cols, int rows) {
  Pty pty;
  pty.master = Fd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pty.master.is_open()) throw_errno("posix_openpt");
  if (::grantpt(pty.master.get()) != 0 || ::unlockpt(pty.master.get()) != 0) {
    throw_errno("grantpt");
  }
  std::array<char, 128> slave_name{};
  if (::ptsname_r(pty.master.get(), slave_name.data(), slave_name.size()) != 0) {
    throw_errno("ptsname_r");
  }
  pty.slave = Fd(::open(slave_name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pty.slave.is_open()) throw_errno(std::string("open ") + slave_name.data());
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  if (::ioctl(pty.master.get(), TIOCSWINSZ, &ws) != 0) throw_errno("TIOCSWINSZ");
  termios t{};
  if (::tcgetattr(pty.slave.get(), &t) != 0) throw_errno("tcgetattr");
  t = sane_termios(t);
  if (::tcsetattr(pty.slave.get(), TCSANOW, &t) != 0 ||
      ::tcgetattr(pty.slave.get(), &pty.at_start) != 0) {
    throw_errno("tcsetattr");
  }
  return pty;
}

// --- The job -------------------------------------------------------------

Job::Job(std::vector<std::string> argv, const std::vector<std::string>& env, Fd slave) {
  const Launch launch = prepare_launch(std::move(argv), env);
  std::array<int, 2> status_pipe{};
  std::array<int, 2> exec_pipe{};
  if (::pipe2(status_pipe.data(), O_CLOEXEC) != 0) throw_errno("pipe2");
  status_ = Fd(status_pipe[0]);
  Fd status_w(status_pipe[1]);
  if (::pipe2(exec_pipe.data(), O_CLOEXEC) != 0) throw_errno("pipe2");
  Fd exec_r(exec_pipe[0]);
  Fd exec_w(exec_pipe[1]);

  const pid_t test_pid = ::getpid();
  keeper_ = ::fork();
  if (keeper_ < 0) throw_errno("fork");
  if (keeper_ == 0) run_keeper(slave.get(), status_w.get(), exec_w.get(), test_pid, launch);
  slave.reset();
  status_w.reset();
  exec_w.reset();
  // A constructor that throws runs no destructor: the keeper is ended here.
  try {
    set_nonblocking(status_.get());
    // The program's pid comes first on the status pipe.
    const auto deadline = Clock::now() + kStartTimeout;
    while (program_ == -1 && status_.is_open() && Clock::now() < deadline) {
      pollfd p{status_.get(), POLLIN, 0};
      if (::poll(&p, 1, poll_ms(deadline)) > 0) read_status();
    }
    if (program_ <= 0) throw std::runtime_error("harness: the program could not be forked");

    // End of file on the exec pipe: exec succeeded; an errno: it failed.
    int exec_errno = 0;
    size_t got = 0;
    while (Clock::now() < deadline) {
      pollfd p{exec_r.get(), POLLIN, 0};
      if (::poll(&p, 1, poll_ms(deadline)) <= 0) continue;
      const ssize_t n =
          ::read(exec_r.get(), reinterpret_cast<char*>(&exec_errno) + got, sizeof exec_errno - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
      if (got == sizeof exec_errno) break;
    }
    if (got == sizeof exec_errno) {
      throw std::system_error(exec_errno, std::generic_category(), "exec " + launch.path);
    }
  } catch (...) {
    end();
    throw;
  }
}

Job::~Job() {
  end();
}

void Job::end() {
  if (keeper_ <= 0) return;
  if (program_ > 0 && !exit_status_) {
    ::kill(-program_, SIGKILL);
    ::kill(program_, SIGKILL);
  } else if (program_ <= 0) {
    ::kill(keeper_, SIGKILL);  // takes the program with it (its parent-death signal)
  }
  // The keeper reaps the program and ends by itself; a keeper that does
  // not is killed.
  const auto deadline = Clock::now() + kReapTimeout;
  int status = 0;
  while (Clock::now() < deadline) {
    const pid_t r = ::waitpid(keeper_, &status, WNOHANG);
    if (r == keeper_ || (r < 0 && errno != EINTR)) {
      keeper_ = -1;
      return;
    }
    ::usleep(1000);
  }
  ::kill(keeper_, SIGKILL);
  while (::waitpid(keeper_, &status, 0) < 0 && errno == EINTR) {
  }
  keeper_ = -1;
}

void Job::read_status() {
  std::array<char, 256> buf{};
  const ssize_t n = ::read(status_.get(), buf.data(), buf.size());
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (n <= 0) {
    // The keeper has ended (it holds the pipe until it exits): reap it.
    status_.reset();
    int st = 0;
    while (::waitpid(keeper_, &st, 0) < 0 && errno == EINTR) {
    }
    keeper_ = -1;
    if (!exit_status_) std::fputs(kStatusLost, stderr);
    return;
  }
  status_bytes_.append(buf.data(), static_cast<size_t>(n));
  while (status_bytes_.size() >= sizeof(int)) {
    int value = 0;
    std::memcpy(&value, status_bytes_.data(), sizeof value);
    status_bytes_.erase(0, sizeof value);
    if (program_ == -1) {
      program_ = value;
    } else {
      on_status(value);
    }
  }
}

void Job::on_status(int st) {
  if (WIFSTOPPED(st)) {
    stopped_ = true;
  } else if (WIFCONTINUED(st)) {
    stopped_ = false;
  } else if (WIFEXITED(st)) {
    exit_status_ = WEXITSTATUS(st);
  } else if (WIFSIGNALED(st)) {
    exit_status_ = 128 + WTERMSIG(st);
    killed_by_ = WTERMSIG(st);
  }
  if (exit_status_) stopped_ = false;
}

void Job::signal(int signo) {
  if (exit_status_) return;
  if (::kill(-program_, signo) != 0 && errno != ESRCH) throw_errno("kill");
}

void Job::resume() {
  stopped_ = false;
  if (!exit_status_) ::kill(-program_, SIGCONT);
}

}  // namespace harness
