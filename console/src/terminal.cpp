// The real terminal: raw mode, signals through a self-pipe.
#include "console/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>
#include <string_view>

#include "modes.h"

namespace console {
namespace {

// ---------------------------------------------------------------- signals
// Handlers only record the signal in the self-pipe; the console acts on it
// in normal code. Crash signals restore the terminal with async-signal-safe
// calls and then take their default action.

int g_signal_pipe = -1;  // write end
int g_tty_fd = -1;
termios g_saved_termios{};
bool g_have_saved = false;

void record_signal(int signo) {
  const int saved_errno = errno;
  if (g_signal_pipe >= 0) {
    const auto byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe, &byte, 1);
  }
  errno = saved_errno;
}

void crash_signal(int signo) {
  if (g_tty_fd >= 0) {
    const std::string_view undo = crash_restore_bytes();
    [[maybe_unused]] const ssize_t n = ::write(g_tty_fd, undo.data(), undo.size());
    if (g_have_saved) ::tcsetattr(g_tty_fd, TCSAFLUSH, &g_saved_termios);
  }
  ::signal(signo, SIG_DFL);
  ::raise(signo);
}

constexpr std::array<int, 7> kRecorded = {SIGINT,  SIGTERM,  SIGHUP, SIGQUIT,
                                          SIGTSTP, SIGWINCH, SIGCONT};
constexpr std::array<int, 4> kCrash = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE};

std::int64_t monotonic_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

class TerminalBackend final : public Backend {
 public:
  TerminalBackend(int in_fd, int out_fd) : in_(in_fd), out_(out_fd) {
    const char* codeset = ::nl_langinfo(CODESET);
    const std::string cs = codeset != nullptr ? codeset : "";
    if (cs == "GBK" || cs == "GB2312" || cs == "GB18030" || cs == "CP936" || cs == "EUC-CN") {
      charset_ = Charset::kGbk;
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
    if (::tcgetattr(in_, &saved_) == 0) {
      have_saved_ = true;
      g_saved_termios = saved_;
      g_have_saved = true;
    }
    g_tty_fd = out_;
    g_signal_pipe = pipe_w_;
    install_handlers();
    enter_raw();
  }

  ~TerminalBackend() override {
    restore();
    if (pipe_r_ >= 0) ::close(pipe_r_);
    if (pipe_w_ >= 0) ::close(pipe_w_);
  }
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  void write(std::string_view bytes) override {
    std::size_t done = 0;
    int stalls = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(out_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && stalls < 50) {
        // The terminal is not taking output: wait a little for it, not forever.
        pollfd p{out_, POLLOUT, 0};
        ::poll(&p, 1, 100);
        ++stalls;
        continue;
      }
      return;  // the terminal is gone (EIO, EPIPE): nothing more to show
    }
  }

  WaitResult wait(std::optional<std::int64_t> deadline_ms, std::string& input) override {
    WaitResult result;
    int timeout = -1;
    if (deadline_ms) {
      const std::int64_t left = *deadline_ms - monotonic_ms();
      timeout = static_cast<int>(std::clamp<std::int64_t>(left, 0, 1'000'000));
    }
    std::array<pollfd, 2> fds{pollfd{in_, POLLIN, 0}, pollfd{pipe_r_, POLLIN, 0}};
    const int n = ::poll(fds.data(), pipe_r_ >= 0 ? 2 : 1, timeout);
    if (n < 0) return result;  // interrupted: the caller waits again
    if (pipe_r_ >= 0 && (fds[1].revents & POLLIN) != 0) {
      std::array<unsigned char, 64> sigs{};
      ssize_t got = 0;
      while ((got = ::read(pipe_r_, sigs.data(), sigs.size())) > 0) {
        for (ssize_t k = 0; k < got; ++k) {
          const int s = sigs[static_cast<std::size_t>(k)];
          if (s == SIGWINCH) {
            result.resized = true;
          } else if (s == SIGTSTP) {
            result.suspend = true;
          } else if (s == SIGCONT) {
            // Stopped from outside (SIGSTOP): the shell may have reset the
            // terminal meanwhile.
            enter_raw();
            result.continued = true;
          } else if (result.terminate == 0) {
            result.terminate = s;
          }
        }
      }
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
    return {80, 24};
  }

  Charset charset() override { return charset_; }

  void suspend() override {
    leave_raw();
    ::signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(SIGTSTP);  // stops here until continued
    install_one(SIGTSTP, record_signal);
    enter_raw();
    // The SIGCONT that woke us is this suspend's own: the console redraws now.
    std::array<unsigned char, 64> sigs{};
    const ssize_t got = pipe_r_ >= 0 ? ::read(pipe_r_, sigs.data(), sigs.size()) : 0;
    for (ssize_t k = 0; k < got; ++k) {
      if (sigs[static_cast<std::size_t>(k)] != SIGCONT)
        record_signal(sigs[static_cast<std::size_t>(k)]);
    }
  }

  void restore() override {
    if (restored_) return;
    restored_ = true;
    leave_raw();
    for (std::size_t k = 0; k < kRecorded.size(); ++k) ::sigaction(kRecorded[k], &old_[k], nullptr);
    for (std::size_t k = 0; k < kCrash.size(); ++k) {
      ::sigaction(kCrash[k], &old_crash_[k], nullptr);
    }
    g_signal_pipe = -1;
    g_tty_fd = -1;
    g_have_saved = false;
  }

 private:
  static void install_one(int signo, void (*handler)(int), struct sigaction* old = nullptr) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(signo, &sa, old);
  }

  void install_handlers() {
    for (std::size_t k = 0; k < kRecorded.size(); ++k) {
      install_one(kRecorded[k], record_signal, &old_[k]);
    }
    for (std::size_t k = 0; k < kCrash.size(); ++k) {
      install_one(kCrash[k], crash_signal, &old_crash_[k]);
    }
    ::signal(SIGPIPE, SIG_IGN);  // a closed terminal shows up as a write error
  }

  void enter_raw() {
    if (!have_saved_) return;
    termios raw = saved_;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP | INPCK);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_lflag |= ISIG;  // Ctrl+C and Ctrl+Z stay signals
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(in_, TCSANOW, &raw);
  }

  void leave_raw() {
    if (have_saved_) ::tcsetattr(in_, TCSAFLUSH, &saved_);
  }

  int in_;
  int out_;
  int pipe_r_ = -1;
  int pipe_w_ = -1;
  termios saved_{};
  bool have_saved_ = false;
  bool restored_ = false;
  Charset charset_ = Charset::kUtf8;
  std::array<struct sigaction, kRecorded.size()> old_{};
  std::array<struct sigaction, kCrash.size()> old_crash_{};
};

}  // namespace

std::unique_ptr<Backend> make_terminal_backend(int in_fd, int out_fd) {
  return std::make_unique<TerminalBackend>(in_fd, out_fd);
}

int run_program(const char* name, Options options, const std::function<int(Console&)>& program) {
  if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) {
    std::fprintf(stderr, "%s: standard input and output must be a terminal\n", name);
    return 1;
  }
  std::setlocale(LC_CTYPE, "");
  int status = 0;
  std::string error;
  try {
    Console con(make_terminal_backend(STDIN_FILENO, STDOUT_FILENO), options);
    try {
      status = program(con);
    } catch (const Closed& closed) {
      status = closed.status;
    }
  } catch (const Closed& closed) {
    status = closed.status;
  } catch (const std::exception& e) {
    error = e.what();
    status = 1;
  }
  if (!error.empty()) std::fprintf(stderr, "%s: %s\n", name, error.c_str());
  return status;
}

}  // namespace console
