// The real terminal backend on pseudo-terminals: what each signal does, the
// crash restore, writes to a terminal that stops reading. Each case runs the
// backend in a child process (signals and crashes end it) and looks at the
// terminals from the parent.
#include "console/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "modes.h"
#include "signals.h"

namespace console {
namespace {

using namespace std::chrono_literals;

TEST(SignalRoles, EverySignalThatEndsTheProcessIsHandled) {
  struct Case {
    int signo;
    SignalRole role;
  };
  const std::vector<Case> cases = {
      {SIGHUP, SignalRole::kTerminate},   {SIGINT, SignalRole::kTerminate},
      {SIGQUIT, SignalRole::kTerminate},  {SIGTERM, SignalRole::kTerminate},
      {SIGUSR1, SignalRole::kTerminate},  {SIGUSR2, SignalRole::kTerminate},
      {SIGALRM, SignalRole::kTerminate},  {SIGVTALRM, SignalRole::kTerminate},
      {SIGPROF, SignalRole::kTerminate},  {SIGXCPU, SignalRole::kTerminate},
      {SIGXFSZ, SignalRole::kTerminate},  {SIGIO, SignalRole::kTerminate},
      {SIGPWR, SignalRole::kTerminate},   {SIGSTKFLT, SignalRole::kTerminate},
      {SIGRTMIN, SignalRole::kTerminate}, {SIGRTMAX, SignalRole::kTerminate},
      {SIGILL, SignalRole::kCrash},       {SIGTRAP, SignalRole::kCrash},
      {SIGABRT, SignalRole::kCrash},      {SIGBUS, SignalRole::kCrash},
      {SIGFPE, SignalRole::kCrash},       {SIGSEGV, SignalRole::kCrash},
      {SIGSYS, SignalRole::kCrash},       {SIGPIPE, SignalRole::kIgnore},
      {SIGTSTP, SignalRole::kSuspend},    {SIGWINCH, SignalRole::kResize},
      {SIGCONT, SignalRole::kContinue},   {SIGSTOP, SignalRole::kLeave},
      {SIGKILL, SignalRole::kLeave},      {SIGTTIN, SignalRole::kLeave},
      {SIGTTOU, SignalRole::kLeave},      {SIGCHLD, SignalRole::kLeave},
      {SIGURG, SignalRole::kLeave},
  };
  for (const Case& c : cases) EXPECT_EQ(signal_role(c.signo), c.role) << strsignal(c.signo);
  EXPECT_LT(SIGRTMAX, kSignalCount);
}

TEST(SignalRoles, FlagsKeepEverySignalAndAreTakenOnce) {
  record_signal_flag(SIGUSR1);
  record_signal_flag(SIGUSR1);
  record_signal_flag(SIGTERM);
  EXPECT_TRUE(signal_pending(SIGUSR1));
  EXPECT_TRUE(take_signal(SIGUSR1));
  EXPECT_FALSE(take_signal(SIGUSR1));
  EXPECT_TRUE(take_signal(SIGTERM));
  record_signal_flag(0);
  record_signal_flag(kSignalCount);  // out of range: ignored
  EXPECT_FALSE(take_signal(kSignalCount));
}

// A pseudo-terminal pair in cooked mode.
struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 24;
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  termios modes() const {
    termios t{};
    ::tcgetattr(slave, &t);
    return t;
  }
  std::string read_all() const {
    std::string out;
    std::array<char, 4096> buf{};
    ssize_t n = 0;
    while ((n = ::read(master, buf.data(), buf.size())) > 0)
      out.append(buf.data(), static_cast<std::size_t>(n));
    return out;
  }
};

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag;
}

// Runs body in a child process; returns its wait status, or -1 when it has
// not ended by the deadline (it is killed then).
int run_child(const std::function<void()>& body, std::chrono::milliseconds deadline = 5000ms,
              const std::function<void(pid_t)>& meanwhile = {}) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  if (meanwhile) meanwhile(pid);
  const auto until = std::chrono::steady_clock::now() + deadline;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(2ms);
  }
  return status;
}

// Deep enough to use up any stack.
volatile int g_depth_limit = 1 << 30;
int recurse(int n) {
  std::array<volatile char, 512> frame{};
  frame[0] = static_cast<char>(n);
  if (n >= g_depth_limit) return frame[0];
  return recurse(n + 1) + frame[0];
}

TEST(TerminalBackend, ACrashOnAnExhaustedStackStillRestores) {
  Pty pty;
  const termios before = pty.modes();
  const int status = run_child([&] {
    auto backend = make_terminal_backend(pty.slave, pty.slave);
    recurse(0);
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_TRUE(same_modes(pty.modes(), before)) << "left raw";
}

TEST(TerminalBackend, TwoTerminalsEachGetTheirOwnModesBack) {
  Pty in;
  Pty out;
  termios t = out.modes();
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);  // stdout's terminal differs
  t.c_oflag |= OPOST | ONLCR;
  ::tcsetattr(out.slave, TCSANOW, &t);
  const termios in_before = in.modes();
  const termios out_before = out.modes();
  for (const int signo : {SIGSEGV, SIGTERM}) {
    SCOPED_TRACE(signo);
    const int status = run_child([&] {
      auto backend = make_terminal_backend(in.slave, out.slave);
      // Output is raw on stdout's terminal too: a line feed goes down only.
      if ((out.modes().c_oflag & OPOST) != 0) ::_exit(3);
      ::raise(signo);
      std::string input;
      backend->wait(std::nullopt, input);  // a terminating signal is acted on here
      backend->restore();
      ::_exit(0);
    });
    ASSERT_TRUE(WIFSIGNALED(status) || WIFEXITED(status)) << status;
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_TRUE(same_modes(in.modes(), in_before));
    EXPECT_TRUE(same_modes(out.modes(), out_before));
  }
}

// Descriptors used up, so that the backend has no self-pipe: a signal that
// lands after the wait has looked at the flags and before it waits (here:
// one already pending, held back until then) ends the wait at once.
TEST(TerminalBackend, WithoutASelfPipeAPendingSignalEndsTheWait) {
  Pty pty;
  const int status = run_child([&] {
    {
      // Once with descriptors to spare: the sanitizer's type checks, which
      // need a pipe of their own, then know the backend's type.
      auto warm = make_terminal_backend(pty.slave, pty.slave);
      std::string input;
      warm->wait(warm->now_ms(), input);
    }
    const rlimit few{32, 32};
    ::setrlimit(RLIMIT_NOFILE, &few);
    while (::dup(pty.slave) >= 0) {
    }
    auto backend = make_terminal_backend(pty.slave, pty.slave);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &term, nullptr);
    ::raise(SIGTERM);
    std::string input;
    const WaitResult r = backend->wait(backend->now_ms() + 3000, input);
    ::_exit(r.terminate == SIGTERM ? 0 : 1);
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the wait ran to its deadline";
}

// A terminal that reads nothing: the backend's write waits for it, but a
// terminating signal ends the wait, and is then reported by the next wait
// however many other signals came before it.
TEST(TerminalBackend, AStalledWriteGivesWayToATerminatingSignal) {
  for (const int winches : {0, 200000}) {
    SCOPED_TRACE(winches);
    Pty pty;
    std::array<int, 2> report{};
    ASSERT_EQ(::pipe(report.data()), 0);
    const int status = run_child(
        [&] {
          auto backend = make_terminal_backend(pty.slave, pty.slave);
          const std::string frame(1 << 20, 'x');
          backend->write(frame);  // more than the terminal holds
          const char lost = backend->take_output_lost() ? 'L' : 'W';
          std::string input;
          const WaitResult r = backend->wait(std::nullopt, input);
          const std::array<char, 2> msg{lost, static_cast<char>(r.terminate)};
          [[maybe_unused]] const ssize_t n = ::write(report[1], msg.data(), msg.size());
          backend->restore();
          ::_exit(0);
        },
        10000ms,
        [&](pid_t pid) {
          // Until the terminal's buffer is full and the write waits.
          std::this_thread::sleep_for(200ms);
          for (int k = 0; k < winches; ++k) ::kill(pid, SIGWINCH);
          ::kill(pid, SIGTERM);
        });
    ASSERT_NE(status, -1) << "the write held the program";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    std::array<char, 2> msg{};
    ASSERT_EQ(::read(report[0], msg.data(), msg.size()), 2);
    EXPECT_EQ(msg[0], 'L') << "a write cut short is reported";
    EXPECT_EQ(msg[1], SIGTERM);
    ::close(report[0]);
    ::close(report[1]);
  }
}

TEST(TerminalBackend, ACrashWhileTheTerminalReadsNothingRestoresAtOnce) {
  Pty pty;
  const termios before = pty.modes();
  const int status = run_child(
      [&] {
        auto backend = make_terminal_backend(pty.slave, pty.slave);
        const TerminalModes modes;  // the crash handler has bytes to write
        const std::string frame(1 << 20, 'x');
        backend->write(frame);
        ::pause();
      },
      10000ms,
      [&](pid_t pid) {
        std::this_thread::sleep_for(200ms);
        ::kill(pid, SIGSEGV);
      });
  ASSERT_NE(status, -1) << "the crash handler waited on the terminal";
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_TRUE(same_modes(pty.modes(), before));
}

}  // namespace
}  // namespace console
