// The same frames through S-Lang's screen management (SLsmg): a screen on a
// pseudo-terminal (TERM=xterm-256color) to which the changed glyphs are
// written with SLsmg_gotorc, SLsmg_set_color and SLsmg_write_string, then
// SLsmg_refresh. S-Lang keeps one screen per process: one mirror at a time.
#pragma once

#include <vector>

#include "peer.h"

namespace bench {

class SlangMirror {
 public:
  // widths: the program's, for what pads a glyph (kept by reference).
  SlangMirror(int cols, int rows, const console::GlyphWidths& widths);
  ~SlangMirror();
  SlangMirror(const SlangMirror&) = delete;
  SlangMirror& operator=(const SlangMirror&) = delete;

  PeerFrame frame(const console::Screen& model, const std::vector<std::pair<int, int>>& dirty,
                  bool cursor_visible, int cx, int cy, bool keep_text = false);
  std::size_t startup_bytes() const { return startup_bytes_; }

 private:
  int object_for(std::uint16_t attr);

  int cols_;
  int rows_;
  const console::GlyphWidths& widths_;
  PeerPty pty_;
  int fd_ = -1;
  std::vector<bool> ready_;
  int cursor_ = -1;
  std::size_t startup_bytes_ = 0;
};

}  // namespace bench
