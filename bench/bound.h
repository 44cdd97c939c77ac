// The least number of bytes any encoder could send to bring a terminal from
// what it shows to what the model holds, with the sequences the console's
// renderer may use, each priced as the renderer prices it (renderer.h: SGR
// between two pens, cursor motion, ECH; one cost model):
//   motion   CUP, CUU, CUD, CUF, CUB, CR, LF, BS, and printing again over
//            cells that already show the right thing;
//   erasing  ECH, EL (to the end, and EL 1 from the row's start) and ED
//            (to the end, and the whole screen), in the
//            default background (so that terminals without background colour
//            erase agree); no ECH where the terminal shows a two-column glyph,
//            or anything unknown, from the erase to the row's end (mlterm
//            erases the wrong cells there);
//   colour   SGR with the parameters that change, or the reset and the
//            colours that are not the default.
// A glyph must show in its own colours; a blank only in its background.
// Glyphs that the terminal draws one column wide take a filler (a blank, or
// the line for glyphs whose line runs on to the right) in the next column;
// a blank filler goes out again whenever its glyph changes (the terminal may
// have painted the glyph over it).
//
// The cells that must change form runs. With few runs the bound tries every
// order of them (a shortest-path search over the runs done so far, the
// cursor and the colours); with more it takes them in reading order, row by
// row, and tries every way to draw, skip and erase along that order (exact
// for that order only). Scrolling is not an operation of the bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "glyph_widths.h"
#include "renderer.h"
#include "screen.h"

namespace bench {

// Colour numbers as the console has them (0..15); kPenDefault is the
// terminal's own colour, kPenUnknown not known.
inline constexpr int kPenDefault = console::kPenDefault;
inline constexpr int kPenUnknown = -1;

// What the terminal's cursor and colours are, as far as known.
struct TermState {
  int x = -1;  // -1 (with y): unknown
  int y = -1;
  bool pending = false;  // printed in the last column: the next glyph wraps
  int fg = kPenUnknown;
  int bg = kPenUnknown;
  int cursor_visible = -1;  // -1 unknown, 0 hidden, 1 shown

  bool operator==(const TermState&) const = default;
};

// A copy of the model's cells.
struct Picture {
  int cols = 0;
  int rows = 0;
  std::vector<console::Cell> cells;  // row by row

  static Picture of(const console::Screen& screen);
  const console::Cell& at(int x, int y) const {
    return cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(cols) +
                 static_cast<std::size_t>(x)];
  }
};

struct BoundOptions {
  int every_order_up_to = 9;     // runs: up to this many, every order is tried
  bool want_bytes = false;       // keep one encoding that reaches the bound
  bool ech_before_wide = false;  // ECH before two-column glyphs and unknown cells too
};

struct BoundResult {
  std::size_t bytes = 0;
  bool every_order = false;  // every order of the runs tried (else reading order)
  int runs = 0;              // runs of cells that must change
  std::string encoding;      // with want_bytes: bytes that reach the bound
};

struct FrameGoal {
  const Picture* model = nullptr;
  int cols = 0;  // the terminal's size
  int rows = 0;
  bool show_cursor = false;  // the cursor shown at the model's cursor
  int cursor_x = 0;
  int cursor_y = 0;
};

// The bound for one frame. shown: what the terminal shows (nullptr: not
// known); start: its cursor and colours. widths: how the terminal draws glyphs.
BoundResult bound(const Picture* shown, const TermState& start, const FrameGoal& goal,
                  const console::GlyphWidths& widths, const BoundOptions& options = {});

// Follows bytes written to a terminal of the given size: where they leave
// the cursor and the colours. Knows the sequences of the list above, the
// cursor's visibility and the charset selections; anything else leaves the
// state unknown.
class TermTracker {
 public:
  TermTracker(int cols, int rows, const console::GlyphWidths& widths)
      : cols_(cols), rows_(rows), widths_(widths) {}
  void feed(std::string_view bytes);
  const TermState& state() const { return s_; }
  void resize(int cols, int rows);
  // The cursor is known to stand at (x, y).
  void start_at(int x, int y) {
    s_.x = x;
    s_.y = y;
    s_.pending = false;
  }

 private:
  void csi(char final_byte, const std::vector<int>& params, bool private_mode);
  void sgr(const std::vector<int>& params);
  void print(char32_t c);

  int cols_;
  int rows_;
  const console::GlyphWidths& widths_;
  TermState s_;
  std::string pending_;  // an incomplete sequence or UTF-8 glyph
};

// Bytes as C escapes (\e, \n, \r, \b, \xNN), for traces and test messages.
std::string escaped(std::string_view s);

}  // namespace bench
