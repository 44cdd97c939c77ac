// The same frames through ncurses: an ncurses screen on a pseudo-terminal
// (TERM=xterm-256color) to which the cells that changed in the console's
// screen model are applied with ncurses's own drawing calls and refresh();
// what ncurses writes to the terminal is counted per frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "peer.h"
#include "screen.h"

namespace bench {

class CursesMirror {
 public:
  // An ncurses screen of cols x rows on a new pseudo-terminal. Needs a UTF-8
  // locale set beforehand (setlocale) for the wide glyphs.
  // widths: the program's, for what pads a glyph (kept by reference).
  CursesMirror(int cols, int rows, const console::GlyphWidths& widths);
  ~CursesMirror();
  CursesMirror(const CursesMirror&) = delete;
  CursesMirror& operator=(const CursesMirror&) = delete;

  using Result = PeerFrame;
  // Draws the glyphs whose left cell is listed in dirty (x, y; in reading
  // order) as the model holds them, then shows the cursor at (cx, cy) or
  // hides it, and refreshes.
  Result frame(const console::Screen& model, const std::vector<std::pair<int, int>>& dirty,
               bool cursor_visible, int cx, int cy, bool keep_text = false);
  std::size_t startup_bytes() const { return startup_bytes_; }

 private:
  short pair_for(std::uint16_t attr);

  int cols_;
  int rows_;
  const console::GlyphWidths& widths_;
  PeerPty pty_;
  void* out_ = nullptr;     // FILE*
  void* in_ = nullptr;      // FILE*
  void* screen_ = nullptr;  // SCREEN*
  std::vector<bool> pair_ready_;
  int cursor_ = -1;  // visibility ncurses was last told: -1 unknown, 0 hidden, 1 shown
  std::size_t startup_bytes_ = 0;
};

}  // namespace bench
