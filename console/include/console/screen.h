// The screen model (what the program has drawn), the widths the terminal gives
// glyphs, and the renderer that brings the terminal up to date with the model.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "console/backend.h"

namespace console {

// Cell attribute: the console's 8-bit code (foreground low nibble, background
// high nibble), or kDefaultAttr for the terminal's own colours.
inline constexpr std::uint16_t kDefaultAttr = 0x100;

struct Cell {
  char32_t ch = U' ';
  std::uint16_t attr = kDefaultAttr;
  bool tail = false;     // right half of a two-column glyph
  bool foreign = false;  // shows whatever the terminal showed before the program

  bool operator==(const Cell&) const = default;
};

// Decodes one UTF-8 sequence at s[i]; advances i. Invalid bytes give U+FFFD.
char32_t next_code_point(std::string_view s, std::size_t& i);
std::string to_utf8(char32_t c);
// East Asian Wide or Fullwidth: two columns on every terminal.
bool is_east_asian_wide(char32_t c);

// The SGR sequence that sets attr, shortest given the terminal's present
// attribute `from` (unknown when nullopt).
std::string sgr_for(std::uint16_t attr, std::optional<std::uint16_t> from = std::nullopt);

// A grid of cells with a cursor, written as the console writes.
class Screen {
 public:
  Screen(int cols, int rows);

  int cols() const { return cols_; }
  int rows() const { return rows_; }
  int cursor_x() const { return x_; }
  int cursor_y() const { return y_; }
  std::uint16_t attr() const { return attr_; }

  // Keeps the contents at the top left; the cursor stays in view.
  void resize(int cols, int rows);
  // All cells blank in the default colours, cursor at (0, 0).
  void clear();
  // All cells unknown: the terminal's previous contents.
  void mark_foreign();
  void move_to(int x, int y);
  // Cursor to (x, y) for stream output (where the shell left it).
  void start_at(int x, int y);
  // True after gotoxy, until cls: output is clipped, never wraps or scrolls.
  bool addressed() const { return addressed_; }
  void set_attr(std::uint16_t attr) { attr_ = attr; }
  void write(std::string_view utf8);
  void put(char32_t c);
  // Lines scrolled off the top since the last take_scrolled.
  int take_scrolled();

  const Cell& at(int x, int y) const { return cells_[index(x, y)]; }

  // For tests: the text of row y (each glyph once, foreign cells as blanks),
  // the glyph whose left column is x ("" for a tail), and a cell's attribute.
  std::string row_text(int y) const;
  std::string glyph(int x, int y) const;
  std::uint16_t attr_at(int x, int y) const { return at(x, y).attr; }
  // Rows 0.. as text, trailing blanks removed, trailing empty rows removed.
  std::string text() const;

 private:
  std::size_t index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(cols_) +
           static_cast<std::size_t>(x);
  }
  void set_cell(int x, int y, Cell c);
  void newline();
  void scroll_up();

  int cols_;
  int rows_;
  std::vector<Cell> cells_;
  int x_ = 0;
  int y_ = 0;
  bool addressed_ = false;  // after gotoxy: clip, never wrap or scroll
  std::uint16_t attr_ = kDefaultAttr;
  int scrolled_ = 0;
};

// How many columns this terminal gives each glyph the program draws.
class GlyphWidths {
 public:
  // The glyphs the start-up probe measures: every ambiguous-width glyph the
  // games draw, then one CJK character standing for all wide ones.
  static const std::vector<std::string>& probe_set();

  GlyphWidths();
  // Take the probe's measurements, one per glyph of probe_set() (0: no
  // answer); glyphs without an answer keep their defaults.
  void apply(const std::vector<int>& measured);
  // Columns the terminal advances for c.
  int terminal_width(char32_t c) const;
  void set(char32_t c, int width) { widths_[c] = width; }
  void set_ambiguous(int width) { ambiguous_ = width; }

 private:
  std::unordered_map<char32_t, int> widths_;
  int ambiguous_ = 1;  // unmeasured non-wide glyphs: padded to two columns
  int wide_ = 2;
};

// Turns glyphs into the terminal's encoding.
class Encoder {
 public:
  explicit Encoder(Charset charset);
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  // The bytes of c; "?" when the charset has no such glyph.
  const std::string& encode(char32_t c);
  Charset charset() const { return charset_; }

 private:
  Charset charset_;
  void* iconv_ = nullptr;  // iconv_t, opened for GBK
  std::unordered_map<char32_t, std::string> cache_;
};

// Brings a terminal up to date with a Screen: sends only the cells that
// differ, with short cursor motion and no repeated colour codes.
class Renderer {
 public:
  explicit Renderer(Charset charset) : encoder_(charset) {}

  // The bytes that make a terminal of the given size show the model.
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
    std::optional<int> cx, cy;
    std::optional<std::uint16_t> attr;
    std::optional<bool> cursor_visible;
  };
  State state() const;
  void set_state(State s);
  // The bytes of one frame: a clear first when full_, then what differs.
  std::string draw(const Screen& model, const GlyphWidths& widths, int cols, int rows, int scrolled,
                   bool show_cursor);
  void move(std::string& out, const Screen& model, int x, int y);
  void sgr(std::string& out, std::uint16_t attr);
  // Writes the glyph and, where the terminal draws it one column wide, its
  // filler; pad_shown: the filler's column already shows it, so it is skipped.
  void emit(std::string& out, const Cell& c, const GlyphWidths& widths, bool pad_shown = false);
  // True when the terminal's column after (x, y) already shows the blank
  // filler that glyph c needs, in c's background.
  bool pad_shown(int x, int y, const Cell& c, const GlyphWidths& widths);
  // What the terminal shows in the column after `glyph` once the glyph's
  // own column has been overwritten.
  static Cell left_behind(const Cell& glyph, const GlyphWidths& widths);
  // Before the columns [x0, x1) of row y are written or erased: records what
  // becomes of a two-column glyph that the range cuts in half.
  void cut(int x0, int x1, int y, const GlyphWidths& widths);
  // Erases from (x, y) to the end of the screen, when the model is blank
  // there and that is what it takes; false when it is not worth it.
  bool erase_below(std::string& out, const Screen& model, const GlyphWidths& widths, int x, int y);
  Cell& shown(int x, int y) {
    return shown_[static_cast<std::size_t>(y) * static_cast<std::size_t>(shown_cols_) +
                  static_cast<std::size_t>(x)];
  }

  Encoder encoder_;
  std::vector<Cell> shown_;
  int shown_cols_ = 0;
  int shown_rows_ = 0;
  bool full_ = true;
  std::optional<int> cx_, cy_;         // the terminal's cursor, when known
  std::optional<std::uint16_t> attr_;  // the terminal's attribute, when known
  std::optional<bool> cursor_visible_;
};

}  // namespace console
