#include "termbox_mirror.h"

#include <termbox.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "renderer.h"
#include "support.h"

namespace bench {

namespace {

// termbox's colours: TB_BLACK (1) to TB_WHITE (8), in the terminal's order
// (red, green, yellow, blue, ...); TB_DEFAULT is 0.
std::uint16_t fg_of(std::uint16_t attr) {
  if (attr == console::kDefaultAttr) return TB_DEFAULT;
  const int code = attr & 0x0F;
  const int rgb = console::terminal_colour(code) & 7;
  return static_cast<std::uint16_t>((rgb + 1) | ((code & 8) != 0 ? TB_BOLD : 0));
}

std::uint16_t bg_of(std::uint16_t attr) {
  if (attr == console::kDefaultAttr) return TB_DEFAULT;
  const int rgb = console::terminal_colour((attr >> 4) & 0x0F) & 7;
  return static_cast<std::uint16_t>(rgb + 1);
}

}  // namespace

TermboxMirror::TermboxMirror(int cols, int rows, const console::GlyphWidths& widths)
    : cols_(cols), rows_(rows), widths_(widths), pty_(cols, rows) {
  ::setenv("TERM", "xterm-256color", 1);
  fd_ = ::dup(pty_.slave());
  if (tb_init_fd(fd_) < 0) throw std::runtime_error("termbox: tb_init_fd failed");
  tb_select_output_mode(TB_OUTPUT_NORMAL);
  tb_set_cursor(TB_HIDE_CURSOR, TB_HIDE_CURSOR);
  tb_clear();
  tb_present();
  startup_bytes_ = pty_.drain();
}

TermboxMirror::~TermboxMirror() {
  tb_shutdown();
  pty_.drain();
  if (fd_ >= 0) ::close(fd_);
}

PeerFrame TermboxMirror::frame(const console::Screen& model,
                               const std::vector<std::pair<int, int>>& dirty, bool cursor_visible,
                               int cx, int cy, bool keep_text) {
  const std::vector<GlyphRun> runs = glyph_runs(model, dirty, cols_, rows_, widths_);
  const int writes_before = writes_to(fd_);
  const std::int64_t t0 = thread_cpu_ns();
  for (const GlyphRun& r : runs) {
    const std::uint16_t fg = fg_of(r.attr);
    const std::uint16_t bg = bg_of(r.attr);
    for (std::size_t i = 0; i < r.cells.size(); ++i) {
      // The second column of a two-column glyph: termbox skips it itself.
      const char32_t ch = r.cells[i] == 0 ? U' ' : r.cells[i];
      tb_change_cell(r.x + static_cast<int>(i), r.y, static_cast<std::uint32_t>(ch), fg, bg);
    }
  }
  if (cursor_visible) {
    tb_set_cursor(std::min(cx, cols_ - 1), std::min(cy, rows_ - 1));
  } else {
    tb_set_cursor(TB_HIDE_CURSOR, TB_HIDE_CURSOR);
  }
  tb_present();
  PeerFrame f;
  f.cpu_ns = thread_cpu_ns() - t0;
  f.writes = writes_to(fd_) - writes_before;
  f.bytes = pty_.drain(keep_text ? &f.text : nullptr);
  return f;
}

}  // namespace bench
