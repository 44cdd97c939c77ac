// A small terminal program for the harness's own tests. In raw mode it asks
// the terminal for the cursor position (DEC and plain form) and the device
// attributes, prints the replies, some glyphs (a wide one, a coloured one),
// the window size and whether its tty is set up as a shell would, then
// echoes every key as hex until 'q'.
//
// Usage: harness_probe_echo [exit-status]
// Keys: q restore the terminal and exit with the status; s suspend itself
// (SIGTSTP) and say "resumed" after SIGCONT; k switch on application cursor
// keys; p push kitty keyboard flags 11 and print the reply to CSI ? u; o pop
// them. A SIGWINCH prints the new size.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

int g_winch_pipe = -1;  // written by the SIGWINCH handler

extern "C" void on_winch(int /*signo*/) {
  const int saved = errno;
  const char byte = 'w';
  [[maybe_unused]] const ssize_t n = ::write(g_winch_pipe, &byte, 1);
  errno = saved;
}

void put(std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(static_cast<size_t>(n));
  }
}

bool enter_raw(const termios& saved) {
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Output processing stays on, so "\n" still starts a new line.
  return ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0;
}

std::string size_text() {
  winsize ws{};
  ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws);
  return std::to_string(ws.ws_col) + "x" + std::to_string(ws.ws_row);
}

std::string escaped(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    if (c == '\x1b') {
      out += "\\e";
    } else {
      out += c;
    }
  }
  return out;
}

// Reads the replies up to the device attributes reply (CSI ? ... c), for at
// most 5 s.
std::string read_replies() {
  std::string got;
  while (got.empty() || got.back() != 'c') {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return got + " (timeout)";
    std::array<char, 64> buf{};
    const ssize_t n = ::read(STDIN_FILENO, buf.data(), buf.size());
    if (n <= 0) return got + " (end)";
    got.append(buf.data(), static_cast<size_t>(n));
  }
  return got;
}

}  // namespace

int main(int argc, char** argv) {
  const int exit_status = argc > 1 ? std::atoi(argv[1]) : 0;

  termios saved{};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0 || !enter_raw(saved)) {
    std::fputs("probe_echo: stdin is not a terminal\n", stderr);
    return 2;
  }

  std::array<int, 2> winch{};
  if (::pipe(winch.data()) != 0) return 2;
  g_winch_pipe = winch[1];
  ::fcntl(winch[1], F_SETFL, O_NONBLOCK);
  struct sigaction sa {};
  sa.sa_handler = on_winch;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGWINCH, &sa, nullptr);

  // Row 0: text around the probes, so each reply tells where it was asked.
  put("ab\x1b[?6nxyz\x1b[6n\x1b[c");
  put("\r\nreplies: " + escaped(read_replies()) + "\r\n");
  // Row 2: a wide glyph at columns 8-9 and a bright red one at 10.
  put("glyphs: \xe4\xb8\xad\x1b[91mR\x1b[0m!\r\n");
  put("size " + size_text() + "\r\n");
  const bool tty_ok = ::isatty(0) != 0 && ::isatty(1) != 0 && ::isatty(2) != 0 &&
                      ::tcgetpgrp(0) == ::getpgrp() && ::getpgrp() == ::getpid();
  put(tty_ok ? "tty ok\r\n" : "tty BAD\r\n");
  put("ready\r\n");

  while (true) {
    std::array<pollfd, 2> fds{pollfd{STDIN_FILENO, POLLIN, 0}, pollfd{winch[0], POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return 3;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      char drop = 0;
      [[maybe_unused]] const ssize_t n = ::read(winch[0], &drop, 1);
      put("winch " + size_text() + "\r\n");
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    std::array<char, 64> buf{};
    const ssize_t n = ::read(STDIN_FILENO, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Hung up. The kernel wakes the reader before it signals the session
      // on a hangup, so the SIGHUP that ends this program may still be on
      // its way: give it the time to arrive before ending on our own.
      ::sleep(1);
      return 3;
    }
    const std::string_view typed(buf.data(), static_cast<size_t>(n));
    std::string line = "key";
    for (const char c : typed) {
      std::array<char, 4> hex{};
      std::snprintf(hex.data(), hex.size(), " %02x", static_cast<unsigned char>(c));
      line += hex.data();
    }
    put(line + "\r\n");
    for (const char c : typed) {
      switch (c) {
        case 'q':
          ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
          put("bye\r\n");
          return exit_status;
        case 's':
          put("suspending\r\n");
          ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
          ::signal(SIGTSTP, SIG_DFL);
          ::raise(SIGTSTP);
          enter_raw(saved);
          put("resumed\r\n");
          break;
        case 'k':
          put("\x1b[?1happ-cursor on\r\n");
          break;
        case 'p':  // push kitty keyboard flags 11 and ask for them
          put("\x1b[>11u\x1b[?u\x1b[c");
          put("kitty: " + escaped(read_replies()) + "\r\n");
          break;
        case 'o':  // pop them
          put("\x1b[<u\x1b[?u\x1b[c");
          put("kitty: " + escaped(read_replies()) + "\r\n");
          break;
        default:
          break;
      }
    }
  }
}
