#include "mirror.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <stdexcept>
#include <string>

#include "glyph_widths.h"
#include "peer.h"
#include "renderer.h"
#include "support.h"

// ncurses's headers define macros (OK, ERR, getch, ...) and casts of their
// own: they come last.
#include <ncursesw/curses.h>

namespace bench {

namespace {

constexpr const char* kTerm = "xterm-256color";

SCREEN* as_screen(void* p) {
  return static_cast<SCREEN*>(p);
}

}  // namespace

CursesMirror::CursesMirror(int cols, int rows) : cols_(cols), rows_(rows), pair_ready_(258) {
  const PtyPair pty = open_pty(cols, rows);
  master_ = pty.master;
  slave_ = pty.slave;
  termios t{};
  ::tcgetattr(slave_, &t);
  ::cfmakeraw(&t);  // no output processing: the bytes read are the bytes written
  ::tcsetattr(slave_, TCSANOW, &t);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);

  ::setenv("TERM", kTerm, 1);
  FILE* out = ::fdopen(::dup(slave_), "w");
  FILE* in = ::fdopen(::dup(slave_), "r");
  out_ = out;
  in_ = in;
  SCREEN* screen = ::newterm(kTerm, out, in);
  if (screen == nullptr) throw std::runtime_error("ncurses: newterm failed");
  screen_ = screen;
  ::set_term(screen);
  ::start_color();
  ::use_default_colors();
  ::raw();
  ::noecho();
  ::nonl();
  ::intrflush(stdscr, FALSE);
  ::leaveok(stdscr, TRUE);
  refresh();
  std::fflush(out);
  startup_bytes_ = drain();
}

CursesMirror::~CursesMirror() {
  if (screen_ != nullptr) {
    ::set_term(as_screen(screen_));
    ::endwin();
    drain();
    ::delscreen(as_screen(screen_));
  }
  // ncurses takes C streams; the mirror owns them and closes them here.
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory)
  if (out_ != nullptr) std::fclose(static_cast<FILE*>(out_));
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory)
  if (in_ != nullptr) std::fclose(static_cast<FILE*>(in_));
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

std::size_t CursesMirror::drain(std::string* text) {
  // A read of the master first lets the kernel hand over all that the slave
  // has written, so what is there after refresh() is the whole frame.
  std::size_t total = 0;
  std::array<char, 65536> buf{};
  for (;;) {
    const ssize_t n = ::read(master_, buf.data(), buf.size());
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
    if (text != nullptr) text->append(buf.data(), static_cast<std::size_t>(n));
  }
  return total;
}

short CursesMirror::pair_for(std::uint16_t attr) {
  if (attr == console::kDefaultAttr) return 0;
  const auto pair = static_cast<short>((attr & 0xFF) + 1);
  if (!pair_ready_[static_cast<std::size_t>(pair)]) {
    ::init_pair(pair, static_cast<short>(console::terminal_colour(attr & 0x0F)),
                static_cast<short>(console::terminal_colour((attr >> 4) & 0x0F)));
    pair_ready_[static_cast<std::size_t>(pair)] = true;
  }
  return pair;
}

CursesMirror::Result CursesMirror::frame(const console::Screen& model,
                                         const std::vector<std::pair<int, int>>& dirty,
                                         bool cursor_visible, int cx, int cy, bool keep_text) {
  const int writes_before = writes_to(::fileno(static_cast<FILE*>(out_)));
  const std::int64_t t0 = thread_cpu_ns();
  ::set_term(as_screen(screen_));
  const int cols = std::min(cols_, model.cols());
  const int rows = std::min(rows_, model.rows());
  // Runs of adjacent glyphs in one colour go out in one mvaddstr.
  std::size_t k = 0;
  std::string run;
  while (k < dirty.size()) {
    const auto [x0, y] = dirty[k];
    if (y >= rows || x0 >= cols) {
      ++k;
      continue;
    }
    const std::uint16_t attr =
        model.at(x0, y).foreign ? console::kDefaultAttr : model.at(x0, y).attr;
    run.clear();
    int x = x0;
    while (k < dirty.size() && dirty[k].second == y && dirty[k].first == x && x < cols) {
      const console::Cell& c = model.at(x, y);
      const char32_t ch = c.foreign ? U' ' : c.ch;
      const std::uint16_t a = c.foreign ? console::kDefaultAttr : c.attr;
      if (a != attr) break;
      if (ch < 0x80) {
        run += static_cast<char>(ch);
        x += 1;
      } else {
        if (x + 1 >= cols) break;  // half a glyph does not fit
        run += console::to_utf8(ch);
        if (::wcwidth(static_cast<wchar_t>(ch)) == 1)
          run += console::to_utf8(console::padding_for(ch));
        x += 2;
      }
      ++k;
    }
    if (run.empty()) {
      ++k;  // a glyph that does not fit
      continue;
    }
    attrset(static_cast<int>(COLOR_PAIR(pair_for(attr))));
    mvaddstr(y, x0, run.c_str());
  }
  const int want = cursor_visible ? 1 : 0;
  if (want != cursor_) {
    ::curs_set(want);
    cursor_ = want;
  }
  if (cursor_visible) {
    ::leaveok(stdscr, FALSE);
    move(std::min(cy, rows_ - 1), std::min(cx, cols_ - 1));
  } else {
    ::leaveok(stdscr, TRUE);
  }
  refresh();
  std::fflush(static_cast<FILE*>(out_));
  Result r;
  r.cpu_ns = thread_cpu_ns() - t0;
  r.writes = writes_to(::fileno(static_cast<FILE*>(out_))) - writes_before;
  r.bytes = drain(keep_text ? &r.text : nullptr);
  return r;
}

}  // namespace bench
