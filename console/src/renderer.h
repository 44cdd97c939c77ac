// The renderer: brings a terminal up to date with the screen model.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"
#include "encoder.h"
#include "glyph_widths.h"
#include "screen.h"

namespace console {

// The terminal's colour number (0 to 15: 1 red, 2 green, 4 blue, 8 bright)
// of a console colour code (1 blue, 2 green, 4 red, 8 bright): bits 0 and 2
// swap.
constexpr int terminal_colour(int code) {
  return ((code & 1) << 2) | (code & 2) | ((code & 4) >> 2) | (code & 8);
}

// ---- The sequences the renderer sends, each in its shortest form: the one
// cost model by which the renderer chooses, and by which the bench's bound
// on a frame's bytes prices moves, colours and erases.

// The terminal's colours: a console colour code (0 to 15) for the
// foreground and for the background, or kPenDefault, the terminal's own.
inline constexpr int kPenDefault = 16;
struct Pen {
  int fg = kPenDefault;
  int bg = kPenDefault;
  bool operator==(const Pen&) const = default;
};
constexpr Pen pen_of(std::uint16_t attr) {
  return attr == kDefaultAttr ? Pen{} : Pen{attr & 0x0F, (attr >> 4) & 0x0F};
}
// SGR from the colours `from` (unknown: nullopt) to `to`: the parameters
// that change, or the reset and those that are not the default; "" when
// nothing changes.
std::string sgr(std::optional<Pen> from, Pen to);

// A cell's position: column x, row y, from 0.
struct Spot {
  int x = 0;
  int y = 0;
  bool operator==(const Spot&) const = default;
};
// Cursor motion from `from` (unknown: nullopt) to `to`: CUP with its
// parameters of 1 left out, or CUU, CUD, CUF, CUB (a count of 1 left out),
// CR, LF and BS; "" when the cursor is there.
std::string motion(std::optional<Spot> from, Spot to);
// ECH: n columns from the cursor erased.
std::string erase_chars(int n);
inline constexpr std::string_view kEraseToRowEnd = "\x1b[K";
inline constexpr std::string_view kEraseBelow = "\x1b[J";
inline constexpr std::string_view kEraseToRowStart = "\x1b[1K";  // with the cursor's column

// Brings a terminal up to date with a Screen: sends only the cells that
// differ, with short cursor motion and no repeated colour codes.
class Renderer {
 public:
  explicit Renderer(Charset charset) : encoder_(charset) {}

  // The bytes that make a terminal of the given size show the model: all of
  // it, or the top left part that fits.
  // show_cursor: put the cursor where the model has it and show it (the
  // program waits for typing); otherwise hide it.
  std::string render(Screen& model, const GlyphWidths& widths, Size term, bool show_cursor);
  // The terminal's contents are unknown or lost: clear it and draw everything.
  void invalidate() { full_ = true; }
  // The terminal shows what it showed before the program (start of a stream).
  void adopt_foreign(int cols, int rows, std::optional<int> cx, std::optional<int> cy);
  // The bytes that show a centred message on a blank terminal in place of the model.
  std::string render_message(std::string_view text, const GlyphWidths& widths, Size term);
  // Text attribute and cursor are unknown (the program was stopped, or wrote
  // through another path).
  void forget_state() { term_ = Term{}; }
  Encoder& encoder() { return encoder_; }
  // What the frames so far leave set on the terminal: a colour other than
  // the default, a hidden cursor.
  bool colours_set() const { return term_.attr && *term_.attr != kDefaultAttr; }
  bool cursor_hidden() const { return term_.visible && !*term_.visible; }

 private:
  // What the renderer knows of the terminal's cursor and colours.
  struct Term {
    std::optional<int> x, y;
    std::optional<std::uint16_t> attr;
    std::optional<bool> visible;
    // The cursor stands on the padding column of the glyph just printed,
    // which the terminal showed blank already.
    bool on_padding = false;
    bool operator==(const Term&) const = default;
  };
  // A stretch [x0, x1) of row y where the terminal differs from the model.
  struct Span {
    int y;
    int x0;
    int x1;
  };
  // Frames with 2 up to this many stretches are drawn in the order of them
  // that takes the fewest bytes, or in reading order when that is shorter;
  // with up to kNearestSpans, each time the nearest next one.
  static constexpr std::size_t kOrderedSpans = 10;
  static constexpr std::size_t kNearestSpans = 12;

  // Makes the grid of what the terminal shows fit the frame to come: the
  // part of the terminal that the model covers. A new size means a full frame.
  void fit_grid(const Screen& model, int cols, int rows);
  // The bytes of one frame: a clear first when full_, then what differs.
  std::string draw(int scrolled, bool show_cursor);
  // The rows where the terminal differs from the model, and the stretches
  // that differ (in reading order; one more than kNearestSpans at most).
  void find_changes();
  // The frame's changes drawn in reading order.
  void draw_in_reading_order(std::string& out, bool show_cursor);
  // The changed rows as the terminal shows them, kept and put back.
  void keep_rows(std::vector<Cell>& rows);
  void put_back_rows(const std::vector<Cell>& rows);
  // Frames of at least this many bytes try an erase below some row.
  static constexpr std::size_t kRedrawBelowFrom = 200;
  // The frame `best` (drawn in reading order from `start`, the changed rows
  // as before_ holds them) or, when shorter, the changes down to some row,
  // one erase below it and the rest drawn again.
  void redraw_below(std::string& best, bool show_cursor, const Term& start);
  // Of the spans, the order that takes the fewest bytes (cursor moves and
  // colours included), found as the cheapest way through every subset of
  // them ending at each span: the bytes a span takes depend on where the
  // span before it left the cursor and the colours. A frame whose orders
  // could take more bytes than the search counts takes nearest_order's.
  // Leaves the changed rows and the cursor for the caller to put back.
  std::vector<std::size_t> best_order(bool show_cursor);
  // Of n spans, given the bytes of each first (first), of each right after
  // another (cost[from * n + to]) and of the cursor's way after each last
  // (last): the order that takes the fewest bytes, the first in the search's
  // order of equals.
  std::vector<std::size_t> cheapest_path(std::size_t n, const std::vector<std::uint32_t>& first,
                                         const std::vector<std::uint32_t>& cost,
                                         const std::vector<std::uint32_t>& last);
  // Of the spans, each time the one that takes the fewest bytes next; leaves
  // them drawn.
  std::vector<std::size_t> nearest_order();
  // Draws what differs in columns [x_from, x_to) of row y; true when it
  // erased to the end of the screen, which leaves nothing below to draw.
  bool draw_row(std::string& out, int y, int x_from, int x_to, bool may_erase_below);
  // The cursor where the model has it and shown, or hidden.
  void finish(std::string& out, bool show_cursor);
  // From this column on, the model's row y is blank in the default colours.
  int blank_from(int y);
  void move(std::string& out, int x, int y);
  // The unchanged cells [from, to) of row y as text to print again, in the
  // terminal's present colours; false when some cannot be.
  bool reprint(int from, int to, int y, std::string& out);
  void set_attr(std::string& out, std::uint16_t attr);
  // Writes the glyph and, where the terminal draws it one column wide, its
  // filler; pad_shown: the filler's column already shows it, so it is skipped.
  void emit(std::string& out, const Cell& c, bool pad_shown = false);
  // True when the terminal's column after (x, y) already shows the blank
  // filler that glyph c needs, in c's background.
  bool pad_shown(int x, int y, const Cell& c);
  // Before the columns [x0, x1) of row y are written or erased: records what
  // becomes of a glyph that the range cuts in two.
  void cut(int x0, int x1, int y);
  // True when ECH from (x, y) is safe: the terminal shows no two-column
  // glyph from there to the row's end (mlterm erases the wrong cells then).
  bool erase_is_safe(int x, int y);
  // Blanks [x, end) of row y, dirty of them not shown yet: EL 1 from end
  // when it is right and the shortest way; true when it was sent.
  bool erase_left(std::string& out, int x, int end, int y, int dirty);
  // Erases from (x, y) to the end of the screen, when the terminal shows
  // something below; false when that is not needed.
  bool erase_below(std::string& out, int x, int y);
  // True when m is a blank and the terminal's present colours show its background.
  bool blank_on_shown_background(const Cell& m) const;
  // True when blanks in colours a and b look the same.
  static bool same_background(std::uint16_t a, std::uint16_t b);
  Cell& shown(int x, int y) {
    return shown_[static_cast<std::size_t>(y) * static_cast<std::size_t>(shown_cols_) +
                  static_cast<std::size_t>(x)];
  }
  Cell* shown_row(int y) { return &shown(0, y); }

  Encoder encoder_;
  // What the terminal shows, in the part of it that the model covers (all
  // of it but for a terminal larger than the model can be).
  std::vector<Cell> shown_;
  int shown_cols_ = 0;
  int shown_rows_ = 0;
  int term_cols_ = 0;  // the terminal's size at the last frame
  int term_rows_ = 0;
  bool full_ = true;
  bool foreign_ = false;        // adopted: the grid is made all foreign at the next frame
  bool beyond_ = false;         // the terminal shows the shell's text outside the grid
  bool shows_foreign_ = false;  // some cells of the grid still show the shell's text
  Term term_;

  // The frame being drawn.
  const Screen* model_ = nullptr;
  const GlyphWidths* widths_ = nullptr;
  int cols_ = 0;  // the terminal's size
  int rows_ = 0;
  int draw_cols_ = 0;  // of the model, drawn
  int draw_rows_ = 0;
  std::vector<int> changed_rows_;  // where the terminal differs from the model
  std::vector<Cell> before_;       // those rows as the terminal showed them
  std::vector<Cell> after_;
  std::vector<Span> spans_;
  std::vector<int> blank_from_;  // per row, -1 until known
  // The order search's tables, kept from frame to frame: bytes, in rows of
  // kLanes, kNone where no way leads (twice kNone still fits).
  using Bytes = std::int16_t;
  static constexpr std::size_t kLanes = 16;
  static constexpr Bytes kNone = 0x3FFF;
  std::vector<Bytes> into_;
  std::vector<Bytes> best_;
  int blank_rows_ = 0;  // every row from here on is blank in the default colours
};

}  // namespace console
