#include "mirror.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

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

CursesMirror::CursesMirror(int cols, int rows, const console::GlyphWidths& widths)
    : cols_(cols), rows_(rows), widths_(widths), pty_(cols, rows), pair_ready_(258) {
  ::setenv("TERM", kTerm, 1);
  FILE* out = ::fdopen(::dup(pty_.slave()), "w");
  FILE* in = ::fdopen(::dup(pty_.slave()), "r");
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
  startup_bytes_ = pty_.drain();
}

CursesMirror::~CursesMirror() {
  if (screen_ != nullptr) {
    ::set_term(as_screen(screen_));
    ::endwin();
    pty_.drain();
    ::delscreen(as_screen(screen_));
  }
  // ncurses takes C streams; the mirror owns them and closes them here.
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory)
  if (out_ != nullptr) std::fclose(static_cast<FILE*>(out_));
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory)
  if (in_ != nullptr) std::fclose(static_cast<FILE*>(in_));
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
  // Runs of adjacent glyphs in one colour go out in one mvaddstr.
  for (const GlyphRun& run : glyph_runs(model, dirty, cols_, rows_, widths_)) {
    attrset(static_cast<int>(COLOR_PAIR(pair_for(run.attr))));
    mvaddstr(run.y, run.x, run.text.c_str());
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
  r.bytes = pty_.drain(keep_text ? &r.text : nullptr);
  return r;
}

}  // namespace bench
