#include "idle.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "brakka/game.h"
#include "console/terminal.h"
#include "glyph_widths.h"
#include "orvane/game.h"
#include "screen.h"
#include "support.h"
#include "zemlo/game.h"

namespace bench {

namespace {

std::int64_t monotonic_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void pause_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The terminal end of a pseudo-terminal: reads what the program writes and
// answers its start-up probe as a UTF-8 xterm would (cursor position reports
// with the widths of the glyphs printed between them, device attributes; no
// kitty keyboard protocol). Its reader blocks in poll, so that it uses no
// CPU while the program writes nothing.
class PtyTerminal {
 public:
  PtyTerminal(int cols, int rows) {
    const PtyPair pty = open_pty(cols, rows);
    master_ = pty.master;
    slave_ = pty.slave;
    if (::pipe(wake_.data()) != 0) throw std::runtime_error("no pipe");
    reader_ = std::thread([this] { read_loop(); });
  }
  ~PtyTerminal() {
    hang_up();
    if (slave_ >= 0) ::close(slave_);
    for (const int fd : wake_) ::close(fd);
  }
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  int slave() const { return slave_; }
  void type(std::string_view bytes) {
    if (master_ < 0) return;
    [[maybe_unused]] const ssize_t n = ::write(master_, bytes.data(), bytes.size());
  }
  // Closes the terminal's end: the program sees a hangup.
  void hang_up() {
    if (reader_.joinable()) {
      [[maybe_unused]] const ssize_t n = ::write(wake_[1], "x", 1);
      reader_.join();
    }
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  // When the first output after the probe arrived (monotonic ns), 0 before.
  std::int64_t first_frame_ns() const { return first_frame_ns_; }
  // Reads of the program's output after the probe: about one per frame.
  int reads() const { return reads_; }

 private:
  void read_loop() {
    std::string buf(4096, '\0');
    for (;;) {
      std::array<pollfd, 2> p{pollfd{master_, POLLIN, 0}, pollfd{wake_[0], POLLIN, 0}};
      if (::poll(p.data(), p.size(), -1) < 0) continue;
      if ((p[1].revents & POLLIN) != 0) return;
      if ((p[0].revents & POLLIN) == 0) {
        pause_ms(10);  // no slave open for now (POLLHUP)
        continue;
      }
      const ssize_t n = ::read(master_, buf.data(), buf.size());
      if (n <= 0) continue;
      if (probe_done_) ++reads_;
      for (ssize_t k = 0; k < n; ++k) take(buf[static_cast<std::size_t>(k)]);
    }
  }

  void take(char c) {
    if (probe_done_) {
      if (first_frame_ns_ == 0) first_frame_ns_ = monotonic_ns();
      return;
    }
    if (!seq_.empty()) {
      seq_ += c;
      const bool csi = seq_.size() >= 2 && seq_[1] == '[';
      const bool final = csi ? (seq_.size() > 2 && c >= 0x40 && c <= 0x7E) : seq_.size() == 2;
      if (final) {
        sequence(seq_);
        seq_.clear();
      }
      return;
    }
    if (c == '\x1b') {
      seq_ = c;
      return;
    }
    if (saving_) glyph_ += c;
  }

  void sequence(const std::string& s) {
    if (s ==
        "\x1b"
        "7") {
      saving_ = true;
      glyph_.clear();
    } else if (s == "\x1b[6n") {
      int width = 0;
      if (saving_ && !glyph_.empty()) {
        std::size_t i = 0;
        const char32_t g = console::next_code_point(glyph_, i);
        width = g < 0x80 ? 1 : (console::is_east_asian_wide(g) ? 2 : 1);
      }
      saving_ = false;
      type("\x1b[1;" + std::to_string(1 + width) + "R");
    } else if (s == "\x1b[c") {
      type("\x1b[?62;22c");
      probe_done_ = true;
    }
  }

  int master_ = -1;
  int slave_ = -1;
  std::array<int, 2> wake_{-1, -1};
  std::thread reader_;
  std::atomic<std::int64_t> first_frame_ns_{0};
  std::atomic<int> reads_{0};
  // Probe parsing, on the reader thread only.
  bool probe_done_ = false;
  bool saving_ = false;
  std::string seq_;
  std::string glyph_;
};

// What a script does: type keys, wait, and call measure() once, during the
// wait to be measured.
using Script = std::function<void(PtyTerminal&, const std::function<void()>& measure)>;

// Runs program on a console over the real terminal backend on a pty, on a
// thread of its own, while script types keys and measures.
IdleResult run_idle(const char* what, console::Size size, console::Options options,
                    const std::function<void(console::Console&)>& program, const Script& script,
                    double seconds) {
  IdleResult result;
  result.what = what;
  result.wait_seconds = seconds;
  PtyTerminal term(size.cols, size.rows);
  std::atomic<bool> done{false};
  std::atomic<std::int64_t> start_ns{0};
  std::thread game([&] {
    start_ns = monotonic_ns();
    try {
      console::Console con(console::make_terminal_backend(term.slave(), term.slave()), options);
      program(con);
    } catch (const console::Closed&) {
    } catch (const std::exception& e) {
      std::fprintf(stderr, "frames: %s: %s\n", what, e.what());
    }
    done = true;
  });
  clockid_t game_clock{};
  ::pthread_getcpuclockid(game.native_handle(), &game_clock);
  const auto game_cpu_ns = [&] {
    timespec ts{};
    ::clock_gettime(game_clock, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
  };
  // Wait for the first frame, then let the script run.
  for (int k = 0; k < 400 && term.first_frame_ns() == 0; ++k) pause_ms(5);
  result.started = term.first_frame_ns() != 0;
  if (result.started) {
    result.startup_ms = static_cast<double>(term.first_frame_ns() - start_ns) / 1e6;
  }
  const auto measure = [&] {
    const int r0 = term.reads();
    const std::int64_t p0 = process_cpu_ns();
    const std::int64_t t0 = game_cpu_ns();
    pause_ms(static_cast<int>(seconds * 1000));
    result.program_cpu_ms = static_cast<double>(game_cpu_ns() - t0) / 1e6;
    result.process_cpu_ms = static_cast<double>(process_cpu_ns() - p0) / 1e6;
    result.frames = term.reads() - r0;
  };
  script(term, measure);
  for (int k = 0; k < 300 && !done; ++k) pause_ms(10);
  result.ended = done;
  if (!done) {
    // The program did not end as asked: hang up, which ends every program.
    term.hang_up();
    for (int k = 0; k < 300 && !done; ++k) pause_ms(10);
  }
  game.join();
  return result;
}

}  // namespace

IdleResult idle_brakka_pause() {
  return run_idle(
      "brakka, paused", {80, 25}, brakka::kOptions,
      [](console::Console& con) { brakka::Game(con).run(); },
      [](PtyTerminal& term, const std::function<void()>& measure) {
        pause_ms(700);
        term.type(" ");  // pause: read at the end of the running tick
        pause_ms(600);
        measure();
        term.type(" ");  // go on
        pause_ms(400);
        term.type("\x1b");  // leave: the program says "Exit." and ends
      },
      3.0);
}

IdleResult idle_zemlo_prompt() {
  return run_idle(
      "zemlo, menu prompt", {80, 25}, zemlo::kOptions,
      [](console::Console& con) { zemlo::Game(con).run(); },
      [](PtyTerminal& term, const std::function<void()>& measure) {
        pause_ms(300);
        measure();
        term.type("3\r");  // leave
      },
      3.0);
}

IdleResult idle_orvane_pause() {
  return run_idle(
      "orvane, paused", {100, 30}, orvane::kOptions,
      [](console::Console& con) { orvane::Game(con).run(); },
      [](PtyTerminal& term, const std::function<void()>& measure) {
        pause_ms(300);
        term.type("1\r");  // play
        pause_ms(600);
        term.type(" ");  // pause
        pause_ms(700);
        measure();
        term.type(" ");  // go on
        pause_ms(400);
        term.type("\x1b");  // leave the game
        pause_ms(600);
        term.type("2\r");  // and the program, at the end screen
      },
      3.0);
}

}  // namespace bench
