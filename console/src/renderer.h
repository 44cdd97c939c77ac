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

// The SGR sequence that sets attr, shortest given the terminal's present
// attribute `from` (unknown when nullopt).
std::string sgr_for(std::uint16_t attr, std::optional<std::uint16_t> from = std::nullopt);

// Brings a terminal up to date with a Screen: sends only the cells that
// differ, with short cursor motion and no repeated colour codes.
class Renderer {
 public:
  explicit Renderer(Charset charset, const std::string& codeset = {})
      : encoder_(charset, codeset) {}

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
  void forget_state();
  Encoder& encoder() { return encoder_; }
  // What the frames so far leave set on the terminal: a colour other than
  // the default, a hidden cursor.
  bool colours_set() const { return attr_ && *attr_ != kDefaultAttr; }
  bool cursor_hidden() const { return cursor_visible_ && !*cursor_visible_; }

 private:
  // What the renderer knows of the terminal.
  struct State {
    std::vector<Cell> shown;
    int cols;
    int rows;
    bool full;
    bool beyond;
    std::optional<int> cx, cy;
    std::optional<std::uint16_t> attr;
    std::optional<bool> cursor_visible;
  };
  State state() const;
  // Makes the grid of what the terminal shows fit the frame to come: the
  // part of the terminal that the model covers. A new size means a full frame.
  void fit_grid(const Screen& model, int cols, int rows);
  void set_state(State s);
  // The bytes of one frame: a clear first when full_, then what differs.
  std::string draw(const Screen& model, const GlyphWidths& widths, int cols, int rows, int scrolled,
                   bool show_cursor);
  // Where the model's rows turn blank, for the erases.
  struct Rows {
    int cols = 0;                 // the terminal's
    int draw_cols = 0;            // of the model, drawn
    std::vector<int> blank_from;  // per row: blank in the default colours from here on
    int blank_rows = 0;           // every row from here on is blank
  };
  // A stretch [x0, x1) of row y where the terminal differs from the model.
  struct Span {
    int y;
    int x0;
    int x1;
  };
  // Frames with up to this many stretches are drawn in the best order of
  // them, every order tried; with up to kExactSpans, in the best order found
  // over subsets; with up to kNearestSpans, each time the nearest next.
  static constexpr std::size_t kOrderedSpans = 5;
  static constexpr std::size_t kExactSpans = 10;
  static constexpr std::size_t kNearestSpans = 12;
  // Frames that change this many columns or more, or more stretches than
  // kNearestSpans, may be drawn with an erase below some row.
  static constexpr int kBigChange = 60;
  // The stretches that differ, in reading order; one more than kNearestSpans
  // at most.
  std::vector<Span> changed_spans(const Screen& model, int draw_rows, int draw_cols, int cols);
  // Draws what differs in columns [x_from, x_to) of row y; true when it
  // erased to the end of the screen, which leaves nothing below to draw.
  bool draw_row(std::string& out, const Screen& model, const GlyphWidths& widths,
                const Rows& layout, int y, int x_from, int x_to, bool may_erase_below);
  // Frames of at least this many bytes try an erase below some row.
  static constexpr std::size_t kRedrawBelowFrom = 200;
  // The frame in reading order, or, when shorter, the changes down to some
  // row, one erase below it and the rest drawn again.
  std::string redraw_below(const Screen& model, const GlyphWidths& widths, const Rows& layout,
                           int draw_rows, int rows, bool show_cursor, const State& before);
  // Of the spans, the order that takes the fewest bytes (cursor moves and
  // colours included), every order tried; the state is left as `before`.
  std::vector<std::size_t> best_order(const Screen& model, const GlyphWidths& widths,
                                      const Rows& layout, const std::vector<Span>& spans, int cols,
                                      int rows, bool show_cursor, const State& before);
  // Of the spans, the order that takes the fewest bytes, found as the
  // cheapest way through every subset of them ending at each span: the bytes
  // a span takes depend on where the span before it left the cursor and the
  // colours, which that span decides. The state is left as `before`.
  std::vector<std::size_t> subset_order(const Screen& model, const GlyphWidths& widths,
                                        const Rows& layout, const std::vector<Span>& spans,
                                        int cols, int rows, bool show_cursor, const State& before);
  // Of the spans, each time the one that takes the fewest bytes next.
  std::vector<std::size_t> nearest_order(const Screen& model, const GlyphWidths& widths,
                                         const Rows& layout, const std::vector<Span>& spans);
  // The cursor where the model has it and shown, or hidden.
  void finish(std::string& out, const Screen& model, int cols, int rows, bool show_cursor);
  // True when m is a blank and the terminal's present colours show its background.
  bool blank_on_shown_background(const Cell& m) const;
  // True when blanks in colours a and b look the same.
  static bool same_background(std::uint16_t a, std::uint16_t b);
  void move(std::string& out, const Screen& model, int x, int y);
  // The unchanged cells [from, to) of row y as text to print again, in the
  // terminal's present colours; false when some cannot be.
  bool reprint(const Screen& model, int from, int to, int y, std::string& out);
  void sgr(std::string& out, std::uint16_t attr);
  // Writes the glyph and, where the terminal draws it one column wide, its
  // filler; pad_shown: the filler's column already shows it, so it is skipped.
  void emit(std::string& out, const Cell& c, const GlyphWidths& widths, bool pad_shown = false);
  // True when the terminal's column after (x, y) already shows the blank
  // filler that glyph c needs, in c's background.
  bool pad_shown(int x, int y, const Cell& c, const GlyphWidths& widths);
  // Before the columns [x0, x1) of row y are written or erased: records what
  // becomes of a two-column glyph that the range cuts in half.
  void cut(int x0, int x1, int y);
  // True when ECH from (x, y) is safe: the terminal shows no two-column
  // glyph from there to the row's end (mlterm erases the wrong cells then).
  bool erase_is_safe(int x, int y, const GlyphWidths& widths);
  // Blanks [x, end) of row y, dirty of them not shown yet: EL 1 from end
  // when it is right and the shortest way; true when it was sent.
  bool erase_left(std::string& out, const Screen& model, const GlyphWidths& widths, int cols, int x,
                  int end, int y, int dirty);
  // Erases from (x, y) to the end of the screen, when the model is blank
  // there and that is what it takes; false when it is not worth it.
  bool erase_below(std::string& out, const Screen& model, int x, int y);
  Cell& shown(int x, int y) {
    return shown_[static_cast<std::size_t>(y) * static_cast<std::size_t>(shown_cols_) +
                  static_cast<std::size_t>(x)];
  }

  Encoder encoder_;
  // What the terminal shows, in the part of it that the model covers (all
  // of it but for a terminal larger than the model can be).
  std::vector<Cell> shown_;
  int shown_cols_ = 0;
  int shown_rows_ = 0;
  int term_cols_ = 0;  // the terminal's size at the last frame
  int term_rows_ = 0;
  bool full_ = true;
  bool foreign_ = false;               // adopted: the grid is made all foreign at the next frame
  bool beyond_ = false;                // the terminal shows the shell's text outside the grid
  std::optional<int> cx_, cy_;         // the terminal's cursor, when known
  std::optional<std::uint16_t> attr_;  // the terminal's attribute, when known
  std::optional<bool> cursor_visible_;
  const GlyphWidths* widths_ = nullptr;  // of the frame being drawn
};

}  // namespace console
