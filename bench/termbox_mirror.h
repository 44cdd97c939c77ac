// The same frames through termbox: a termbox screen on a pseudo-terminal
// (TERM=xterm-256color, the normal output mode: eight colours, bold for the
// bright foregrounds, the plain colour for bright backgrounds) whose cells
// are set with tb_change_cell, then tb_present. termbox keeps one screen per
// process: one mirror at a time.
#pragma once

#include <vector>

#include "peer.h"

namespace bench {

class TermboxMirror {
 public:
  // widths: the program's, for what pads a glyph (kept by reference).
  TermboxMirror(int cols, int rows, const console::GlyphWidths& widths);
  ~TermboxMirror();
  TermboxMirror(const TermboxMirror&) = delete;
  TermboxMirror& operator=(const TermboxMirror&) = delete;

  PeerFrame frame(const console::Screen& model, const std::vector<std::pair<int, int>>& dirty,
                  bool cursor_visible, int cx, int cy, bool keep_text = false);
  std::size_t startup_bytes() const { return startup_bytes_; }

 private:
  int cols_;
  int rows_;
  const console::GlyphWidths& widths_;
  PeerPty pty_;
  int fd_ = -1;
  std::size_t startup_bytes_ = 0;
};

}  // namespace bench
