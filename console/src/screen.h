// The screen model: what the program has drawn, cell by cell, and the
// console's rules for writing text into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// A grid of cells with a cursor, written as the console writes.
class Screen {
 public:
  Screen(int cols, int rows);

  int cols() const { return cols_; }
  int rows() const { return rows_; }
  int cursor_x() const { return x_; }
  int cursor_y() const { return y_; }

  // Keeps the contents at the top left; the cursor stays in view.
  void resize(int cols, int rows);
  // All cells blank in the default colours, cursor at (0, 0).
  void clear();
  // All cells unknown: the terminal's previous contents.
  void mark_foreign();
  void move_to(int x, int y);
  // Cursor to (x, y) for stream output (where the shell left it).
  void start_at(int x, int y);
  void set_attr(std::uint16_t attr) { attr_ = attr; }
  void write(std::string_view utf8);
  void put(char32_t c);
  // Lines scrolled off the top since the last take_scrolled.
  int take_scrolled();
  // The lowest of the top `rows` rows with anything drawn in its left `cols`
  // columns (a glyph, or a colour other than the default, over what the
  // terminal showed before); -1 when none has.
  int last_drawn_row(int cols, int rows) const;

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
  // The glyphs and tabs of utf8 from byte i on that fit on the cursor's row,
  // up to the first other control character; returns the index of the first
  // byte not written.
  std::size_t put_run(std::string_view utf8, std::size_t i);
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
  // No row below this one has been written since the last clear or
  // mark_foreign (-1: none has): last_drawn_row looks from here up.
  int lowest_written_ = -1;
};

}  // namespace console
