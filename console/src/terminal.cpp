// The real terminal: raw mode, signals recorded as flags, writes that never
// hold the program.
#include "console/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "modes.h"
#include "platform.h"
#include "signals.h"

namespace console {

// ---------------------------------------------------------------- signals

SignalRole signal_role(int signo) {
  switch (signo) {
    case SIGHUP:
    case SIGINT:
    case SIGQUIT:
    case SIGUSR1:
    case SIGUSR2:
    case SIGALRM:
    case SIGTERM:
    case SIGXCPU:
    case SIGXFSZ:
    case SIGVTALRM:
    case SIGPROF:
#ifdef SIGSTKFLT
    case SIGSTKFLT:
#endif
#ifdef SIGIO
    case SIGIO:
#endif
#if defined(SIGPWR) && (!defined(SIGINFO) || SIGPWR != SIGINFO)
    case SIGPWR:
#endif
      return SignalRole::kTerminate;
    case SIGILL:
    case SIGTRAP:
    case SIGABRT:
    case SIGBUS:
    case SIGFPE:
    case SIGSEGV:
    case SIGSYS:
      return SignalRole::kCrash;
    case SIGPIPE:
      return SignalRole::kIgnore;
    case SIGTSTP:
      return SignalRole::kSuspend;
    case SIGWINCH:
      return SignalRole::kResize;
    case SIGCONT:
      return SignalRole::kContinue;
    default:
      break;
  }
#ifdef SIGRTMIN
  if (signo >= SIGRTMIN && signo <= SIGRTMAX) return SignalRole::kTerminate;
#endif
  return SignalRole::kLeave;
}

namespace {

std::array<std::atomic<int>, kSignalCount> g_flags{};
static_assert(std::atomic<int>::is_always_lock_free);

// What the handlers need, published before they are installed. A descriptor
// of -1 is not there.
std::atomic<int> g_wake_fd{-1};   // the self-pipe's write end
std::atomic<int> g_write_fd{-1};  // where the restore bytes go
std::atomic<bool> g_write_nonblocking{false};
struct SavedModes {
  std::atomic<int> fd{-1};
  termios modes{};
};
std::array<SavedModes, 2> g_saved;  // stdin's terminal, and stdout's when it is another

}  // namespace

void record_signal_flag(int signo) {
  if (signo > 0 && signo < kSignalCount) g_flags[static_cast<std::size_t>(signo)].store(1);
}

bool signal_pending(int signo) {
  return signo > 0 && signo < kSignalCount && g_flags[static_cast<std::size_t>(signo)].load() != 0;
}

bool take_signal(int signo) {
  return signo > 0 && signo < kSignalCount &&
         g_flags[static_cast<std::size_t>(signo)].exchange(0) != 0;
}

namespace {

void on_recorded_signal(int signo) {
  const int saved_errno = errno;
  record_signal_flag(signo);
  const int fd = g_wake_fd.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);  // full: the wait wakes anyway
  }
  errno = saved_errno;
}

// The terminal as found, with async-signal-safe calls that never wait on
// output: the modes first, at once; then the restore bytes, as far as the
// terminal takes them now.
void restore_now() {
  for (SavedModes& s : g_saved) {
    const int fd = s.fd.load();
    if (fd >= 0) ::tcsetattr(fd, TCSANOW, &s.modes);
  }
  const int fd = g_write_fd.load();
  if (fd < 0) return;
  const std::string_view undo = crash_restore_bytes();
  if (!g_write_nonblocking.load()) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) return;
  }
  std::size_t done = 0;
  while (done < undo.size()) {
    const ssize_t n = ::write(fd, undo.data() + done, undo.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

// Takes the signal's default action: the process ends of it.
void die_of(int signo) {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  ::sigaction(signo, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signo);
}

void on_crash_signal(int signo) {
  restore_now();
  die_of(signo);
}

// The crash handler's own stack, for a crash that has used up the program's.
constexpr std::size_t kAltStackSize = std::size_t{64} * 1024;
alignas(16) std::array<char, kAltStackSize> g_alt_stack{};

std::int64_t monotonic_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

bool same_terminal(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

// A descriptor of its own on fd's terminal, non-blocking, so that no write
// waits in the kernel: the shell's descriptor keeps its flags. -1 when the
// terminal cannot be opened again.
int reopen_nonblocking(int fd) {
  std::array<char, 256> name{};
  if (::ttyname_r(fd, name.data(), name.size()) != 0) return -1;
  const int nfd = ::open(name.data(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (nfd < 0) return -1;
  if (::isatty(nfd) == 0 || !same_terminal(fd, nfd)) {
    ::close(nfd);
    return -1;
  }
  return nfd;
}

// How long a write waits for a terminal that takes nothing before it gives up.
constexpr std::int64_t kStallMs = 5000;
// How long the way out (or to a stop) waits for a terminal that takes
// nothing, all its writes together: its last bytes pop the keyboard
// protocol and show the cursor, and a terminal that lags reads them soon.
constexpr std::int64_t kLeaveMs = 1000;

class TerminalBackend final : public ByteTerminal {
 public:
  TerminalBackend(int in_fd, int out_fd) : in_(in_fd), out_(out_fd) {
    const char* codeset = ::nl_langinfo(CODESET);
    const std::string cs = codeset != nullptr ? codeset : "";
    if (cs == "GBK" || cs == "GB2312" || cs == "GB18030" || cs == "CP936" || cs == "EUC-CN") {
      charset_ = Charset::kGbk;
    } else if (cs != "UTF-8" && MB_CUR_MAX > 1) {
      // EUC-JP, Big5, EUC-KR...: such a terminal garbles UTF-8, and the
      // console refuses it.
      charset_ = Charset::kOther;
    }
    std::array<int, 2> fds{};
    if (::pipe(fds.data()) == 0) {
      pipe_r_ = fds[0];
      pipe_w_ = fds[1];
      for (int fd : fds) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      }
    }
    have_in_ = ::tcgetattr(in_, &saved_in_) == 0;
    // Not the controlling terminal (a session without one, under setsid):
    // its Ctrl+C, Ctrl+\ and Ctrl+Z would signal nobody, so they come as bytes.
    controlling_ = ::tcgetsid(in_) >= 0;
    separate_out_ = ::isatty(out_) != 0 && !same_terminal(in_, out_);
    have_out_ = separate_out_ && ::tcgetattr(out_, &saved_out_) == 0;
    write_fd_ = reopen_nonblocking(out_);
    nonblocking_ = write_fd_ >= 0;
    if (!nonblocking_) write_fd_ = out_;
    publish();
    install_handlers();
    if (pipe_r_ < 0) block_recorded_signals();
    enter_raw();
  }

  ~TerminalBackend() override {
    restore();
    if (pipe_r_ >= 0) ::close(pipe_r_);
    if (pipe_w_ >= 0) ::close(pipe_w_);
    if (nonblocking_) ::close(write_fd_);
  }
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  void write(std::string_view bytes) override {
    std::size_t done = 0;
    const std::int64_t give_up_at = monotonic_ms() + kStallMs;
    while (done < bytes.size()) {
      if (stopping() && !nonblocking_) {
        // This descriptor's writes wait in the kernel: only once the
        // terminal has room, and not past the way out's time.
        pollfd p{write_fd_, POLLOUT, 0};
        if (::poll(&p, 1, leave_ms_left()) != 1 || (p.revents & POLLOUT) == 0) break;
      }
      const ssize_t n = ::write(write_fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // The terminal is not taking output: wait for it, not for ever,
        // and on the way out (or to a stop) only for the way out's time.
        const bool leaving = stopping();
        const std::int64_t left = leaving ? leave_ms_left() : give_up_at - monotonic_ms();
        if (left <= 0) {
          // Given up on: the waits watch for the terminal to read again.
          if (!leaving) awaiting_output_ = true;
          break;
        }
        std::array<pollfd, 2> p{pollfd{write_fd_, POLLOUT, 0}, pollfd{pipe_r_, POLLIN, 0}};
        wait_for(p.data(), p.size(), static_cast<int>(std::min<std::int64_t>(left, 1000)));
        if ((p[1].revents & POLLIN) != 0) drain_wake();  // the flags tell the wait
        continue;
      }
      break;  // the terminal is gone (EIO, EPIPE): nothing more to show
    }
    if (done < bytes.size()) {
      lost_ = done;
    } else {
      awaiting_output_ = false;
    }
  }

  std::optional<std::size_t> take_output_lost() override {
    return std::exchange(lost_, std::nullopt);
  }

  WaitResult wait(std::optional<std::int64_t> deadline_ms, std::string& input) override {
    // Signals recorded since the last wait come first, without waiting.
    WaitResult result = collect();
    if (result.terminate != 0 || result.suspend || result.resized || result.continued) {
      return result;
    }
    int timeout = -1;
    if (deadline_ms) {
      const std::int64_t left = *deadline_ms - monotonic_ms();
      timeout = static_cast<int>(std::clamp<std::int64_t>(left, 0, 1'000'000));
    }
    // A descriptor below 0 is not waited on: no self-pipe, or the output
    // not watched.
    std::array<pollfd, 3> fds{pollfd{in_, POLLIN, 0}, pollfd{pipe_r_, POLLIN, 0},
                              pollfd{awaiting_output_ ? write_fd_ : -1, POLLOUT, 0}};
    const int n = wait_for(fds.data(), fds.size(), timeout);
    if (n < 0) return collect();  // interrupted by a signal
    if ((fds[1].revents & POLLIN) != 0) drain_wake();
    result = collect();
    if (fds[2].revents != 0) {
      // Room again, or the terminal is gone (then the next write says so).
      awaiting_output_ = false;
      result.writable = (fds[2].revents & POLLOUT) != 0;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      std::array<char, 4096> buf{};
      const ssize_t got = ::read(in_, buf.data(), buf.size());
      if (got > 0) {
        input.append(buf.data(), static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        result.closed = true;
      }
    } else if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      result.closed = true;
    }
    return result;
  }

  std::int64_t now_ms() override { return monotonic_ms(); }
  std::int64_t wall_seconds() override { return static_cast<std::int64_t>(std::time(nullptr)); }

  Size size() override {
    winsize ws{};
    if (::ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      return {ws.ws_col, ws.ws_row};
    }
    return {0, 0};  // unknown: the console asks the terminal
  }

  Charset charset() override { return charset_; }
  bool job_control() override { return controlling_; }

  void suspend() override {
    suspending_ = false;
    leave_by_.reset();
    leave_raw();
    die_of(SIGTSTP);  // stops here until continued
    install(SIGTSTP, on_recorded_signal, 0);
    enter_raw();
    // The SIGCONT that woke us is this stop's own: the console redraws now.
    if (blocked_) {
      ::sigprocmask(SIG_BLOCK, &recorded_, nullptr);  // die_of let SIGTSTP through
      sigset_t cont;
      sigemptyset(&cont);
      sigaddset(&cont, SIGCONT);
      const timespec now{};
      ::sigtimedwait(&cont, nullptr, &now);
    }
    take_signal(SIGCONT);
  }

  void restore() override {
    if (restored_) return;
    restored_ = true;
    leave_raw();
    for (int s = 1; s < kSignalCount; ++s) {
      if (installed_[static_cast<std::size_t>(s)]) {
        ::sigaction(s, &old_[static_cast<std::size_t>(s)], nullptr);
      }
    }
    if (alt_stack_set_) ::sigaltstack(&old_alt_stack_, nullptr);
    g_wake_fd.store(-1);
    g_write_fd.store(-1);
    for (SavedModes& s : g_saved) s.fd.store(-1);
    // A signal that came meanwhile now takes its own course.
    if (blocked_) ::sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
  }

 private:
  // A signal that ends or stops the program is waiting to be acted on, or
  // has been seen: the program is on its way out (or to a stop), and output
  // waits on the terminal only for what is left of the way out's time.
  bool stopping() const {
    if (terminating_ != 0 || suspending_) return true;
    for (int s = 1; s < kSignalCount; ++s) {
      const SignalRole role = signal_role(s);
      if ((role == SignalRole::kTerminate || role == SignalRole::kSuspend) &&
          installed_[static_cast<std::size_t>(s)] && signal_pending(s)) {
        return true;
      }
    }
    return false;
  }

  // What is left of the time the way out (or to a stop) may wait on the
  // terminal, from the first write that waits on it.
  int leave_ms_left() {
    const std::int64_t now = monotonic_ms();
    if (!leave_by_) leave_by_ = now + kLeaveMs;
    return static_cast<int>(std::clamp<std::int64_t>(*leave_by_ - now, 0, kLeaveMs));
  }

  WaitResult collect() {
    WaitResult result;
    for (int s = 1; s < kSignalCount; ++s) {
      if (!installed_[static_cast<std::size_t>(s)] || !take_signal(s)) continue;
      switch (signal_role(s)) {
        case SignalRole::kTerminate:
          if (result.terminate == 0) result.terminate = s;
          terminating_ = result.terminate;
          break;
        case SignalRole::kSuspend:
          result.suspend = true;
          suspending_ = true;  // until the stop: its undo waits only the way out's time
          break;
        case SignalRole::kResize:
          result.resized = true;
          break;
        case SignalRole::kContinue:
          // Stopped from outside (SIGSTOP): the shell may have reset the
          // terminal meanwhile.
          enter_raw();
          result.continued = true;
          break;
        default:
          break;
      }
    }
    return result;
  }

  // Without the self-pipe nothing would wake a poll for a signal that lands
  // after the flags were looked at and before the poll begins: the recorded
  // signals are then blocked outside the waits, and each wait lets them in
  // for itself alone (ppoll), so that one pending ends it at once.
  void block_recorded_signals() {
    sigemptyset(&recorded_);
    for (int s = 1; s < kSignalCount; ++s) {
      const SignalRole role = signal_role(s);
      if (installed_[static_cast<std::size_t>(s)] && role != SignalRole::kIgnore &&
          role != SignalRole::kCrash) {
        sigaddset(&recorded_, s);
      }
    }
    blocked_ = ::sigprocmask(SIG_BLOCK, &recorded_, &old_mask_) == 0;
  }

  int wait_for(pollfd* fds, nfds_t n, int timeout_ms) const {
    if (!blocked_) return ::poll(fds, n, timeout_ms);
    sigset_t during;
    ::sigprocmask(SIG_SETMASK, nullptr, &during);
    for (int s = 1; s < kSignalCount; ++s) {
      if (sigismember(&recorded_, s) == 1) sigdelset(&during, s);
    }
    timespec ts{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1'000'000};
    return ::ppoll(fds, n, timeout_ms < 0 ? nullptr : &ts, &during);
  }

  void drain_wake() const {
    std::array<char, 256> buf{};
    while (::read(pipe_r_, buf.data(), buf.size()) > 0) {
    }
  }

  void publish() {
    if (have_in_) {
      g_saved[0].modes = saved_in_;
      g_saved[0].fd.store(in_);
    }
    if (have_out_) {
      g_saved[1].modes = saved_out_;
      g_saved[1].fd.store(out_);
    }
    g_write_nonblocking.store(nonblocking_);
    g_write_fd.store(write_fd_);
    g_wake_fd.store(pipe_w_);
  }

  static void install(int signo, void (*handler)(int), int flags, struct sigaction* old = nullptr) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a signal ends a wait in the kernel, so that the program
    // acts on it.
    sa.sa_flags = flags;
    ::sigaction(signo, &sa, old);
  }

  void install_handlers() {
    stack_t alt{};
    alt.ss_sp = g_alt_stack.data();
    alt.ss_size = g_alt_stack.size();
    alt_stack_set_ = ::sigaltstack(&alt, &old_alt_stack_) == 0;
    for (int s = 1; s < kSignalCount; ++s) {
      const auto k = static_cast<std::size_t>(s);
      const SignalRole role = signal_role(s);
      if (role == SignalRole::kLeave) continue;
      struct sigaction old {};
      if (::sigaction(s, nullptr, &old) != 0) continue;
      // A signal ignored from the start (nohup, a background job) stays so.
      if (role == SignalRole::kTerminate && old.sa_handler == SIG_IGN) continue;
      if (role == SignalRole::kIgnore) {
        install(s, SIG_IGN, 0, &old_[k]);
      } else if (role == SignalRole::kCrash) {
        install(s, on_crash_signal, SA_ONSTACK, &old_[k]);
      } else {
        install(s, on_recorded_signal, 0, &old_[k]);
      }
      installed_[k] = true;
    }
  }

  void enter_raw() {
    if (have_in_) {
      termios raw = saved_in_;
      raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP | INPCK);
      raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
      // Ctrl+C, Ctrl+\ and Ctrl+Z stay signals, and flush no output: what
      // the terminal has not read yet may hold the keyboard protocol's push
      // or pop, which the console counts as sent.
      raw.c_lflag |= ISIG | NOFLSH;
      if (!controlling_) raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);
      raw.c_cflag |= CS8;
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      if (!separate_out_) raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      ::tcsetattr(in_, TCSANOW, &raw);
    }
    if (have_out_) {
      termios raw = saved_out_;
      raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      ::tcsetattr(out_, TCSANOW, &raw);
    }
  }

  // Each terminal gets its own modes back at once, without waiting for
  // output the terminal may never read; what was typed meanwhile is dropped.
  void leave_raw() {
    if (have_in_) {
      ::tcflush(in_, TCIFLUSH);
      ::tcsetattr(in_, TCSANOW, &saved_in_);
    }
    if (have_out_) ::tcsetattr(out_, TCSANOW, &saved_out_);
  }

  int in_;
  int out_;
  int write_fd_ = -1;  // out_, or a non-blocking descriptor of its terminal
  bool nonblocking_ = false;
  int pipe_r_ = -1;
  int pipe_w_ = -1;
  termios saved_in_{};
  termios saved_out_{};
  bool have_in_ = false;
  bool separate_out_ = false;  // stdout is another terminal than stdin
  bool controlling_ = true;    // stdin's terminal is the program's controlling terminal
  bool have_out_ = false;
  bool restored_ = false;
  std::optional<std::size_t> lost_;  // what went out of a write that gave up
  bool awaiting_output_ = false;     // a write gave up on a terminal that read nothing
  int terminating_ = 0;
  bool suspending_ = false;               // a stop was asked for and has not happened yet
  std::optional<std::int64_t> leave_by_;  // when the way out stops waiting on the terminal
  Charset charset_ = Charset::kUtf8;
  std::array<struct sigaction, kSignalCount> old_{};
  std::array<bool, kSignalCount> installed_{};
  stack_t old_alt_stack_{};
  bool alt_stack_set_ = false;
  bool blocked_ = false;  // no self-pipe: the recorded signals are blocked outside waits
  sigset_t recorded_{};
  sigset_t old_mask_{};
};

// The first terminating signal that arrived and was not acted on.
int pending_termination() {
  for (int s = 1; s < kSignalCount; ++s) {
    if (signal_role(s) == SignalRole::kTerminate && take_signal(s)) return s;
  }
  return 0;
}

}  // namespace

std::unique_ptr<Backend> make_terminal_backend(int in_fd, int out_fd) {
  return std::make_unique<TerminalBackend>(in_fd, out_fd);
}

namespace platform {

std::unique_ptr<Backend> open_terminal(std::string& why) {
  if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) {
    why = "standard input and output must be a terminal";
    return nullptr;
  }
  if (const char* term = std::getenv("TERM"); term != nullptr && !addresses_cursor(term)) {
    why = std::string("the terminal (TERM=") + term + ") cannot place the cursor";
    return nullptr;
  }
  std::setlocale(LC_CTYPE, "");
  return make_terminal_backend(STDIN_FILENO, STDOUT_FILENO);
}

void refuse(std::string_view name, std::string_view why) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(name.size()), name.data(),
               static_cast<int>(why.size()), why.data());
}

void ended(std::string_view /*name*/, int /*status*/, std::string_view /*refusal*/) {}

int pending_termination() {
  return console::pending_termination();
}

void die_of(int signo) {
  console::die_of(signo);
}

}  // namespace platform

}  // namespace console
