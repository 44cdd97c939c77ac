// The screen model: cells, cursor and the console's rules for writing text.
#include "screen.h"

#include <algorithm>

namespace console {

// ---------------------------------------------------------------- UTF-8

char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  int extra = 0;
  char32_t c = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    c = b0 & 0x1Fu;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    c = b0 & 0x0Fu;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    c = b0 & 0x07u;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + static_cast<std::size_t>(extra) >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    const unsigned char b = byte(i + static_cast<std::size_t>(k));
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3Fu);
  }
  i += static_cast<std::size_t>(extra) + 1;
  return c;
}

std::string to_utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// ---------------------------------------------------------------- Screen

namespace {

// n blank cells in the default colours from `cells` on, copied in doubling
// blocks rather than cell by cell.
void fill_blank(Cell* cells, std::size_t n) {
  if (n == 0) return;
  cells[0] = Cell{};
  for (std::size_t done = 1; done < n;) {
    const std::size_t step = std::min(done, n - done);
    std::copy_n(cells, step, cells + done);
    done += step;
  }
}

bool printable_ascii(char c) {
  return c >= 0x20 && c < 0x7F;
}

}  // namespace

Screen::Screen(int cols, int rows)
    : cols_(std::max(cols, 1)),
      rows_(std::max(rows, 1)),
      cells_(static_cast<std::size_t>(cols_) * static_cast<std::size_t>(rows_)) {}

void Screen::resize(int cols, int rows) {
  cols = std::max(cols, 1);
  rows = std::max(rows, 1);
  if (cols == cols_ && rows == rows_) return;
  // Keep the cursor's line in view, as terminals do when they shrink.
  const int shift = std::max(0, std::min(y_, rows_ - 1) - (rows - 1));
  std::vector<Cell> cells(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
  for (int y = 0; y < rows; ++y) {
    const int from = y + shift;
    if (from >= rows_) break;
    for (int x = 0; x < std::min(cols, cols_); ++x) {
      cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(cols) +
            static_cast<std::size_t>(x)] = at(x, from);
    }
    // A wide glyph cut in half at the new right edge becomes a blank.
    if (cols < cols_) {
      Cell& last = cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(cols) +
                         static_cast<std::size_t>(cols - 1)];
      if (at(cols, from).tail) last = Cell{U' ', last.attr, false, false};
    }
  }
  cols_ = cols;
  rows_ = rows;
  cells_ = std::move(cells);
  y_ = std::max(0, y_ - shift);
}

void Screen::clear() {
  fill_blank(cells_.data(), cells_.size());
  x_ = 0;
  y_ = 0;
  addressed_ = false;
  scrolled_ = 0;
  lowest_written_ = -1;
}

void Screen::mark_foreign() {
  Cell foreign;
  foreign.foreign = true;
  std::fill(cells_.begin(), cells_.end(), foreign);
  lowest_written_ = -1;
}

void Screen::move_to(int x, int y) {
  x_ = std::max(x, 0);
  y_ = std::max(y, 0);
  addressed_ = true;
}

void Screen::start_at(int x, int y) {
  x_ = std::clamp(x, 0, cols_ - 1);
  y_ = std::clamp(y, 0, rows_ - 1);
  addressed_ = false;
}

int Screen::take_scrolled() {
  const int n = scrolled_;
  scrolled_ = 0;
  return n;
}

int Screen::last_drawn_row(int cols, int rows) const {
  // Rows scrolled up or cut off by a resize leave the mark above nothing
  // drawn, never below something.
  cols = std::min(cols, cols_);
  for (int y = std::min({rows, rows_, lowest_written_ + 1}) - 1; y >= 0; --y) {
    for (int x = 0; x < cols; ++x) {
      const Cell& c = at(x, y);
      if (!c.foreign && (c.ch != U' ' || c.attr != kDefaultAttr)) return y;
    }
  }
  return -1;
}

void Screen::set_cell(int x, int y, Cell c) {
  Cell& target = cells_[index(x, y)];
  // Overwriting half of a wide glyph leaves a blank in its other half.
  if (target.tail && x > 0) {
    Cell& left = cells_[index(x - 1, y)];
    left.ch = U' ';
    left.tail = false;
  }
  if (!target.tail && x + 1 < cols_ && cells_[index(x + 1, y)].tail) {
    Cell& right = cells_[index(x + 1, y)];
    right.ch = U' ';
    right.tail = false;
  }
  target = c;
}

void Screen::scroll_up() {
  std::move(cells_.begin() + cols_, cells_.end(), cells_.begin());
  fill_blank(&cells_[cells_.size() - static_cast<std::size_t>(cols_)],
             static_cast<std::size_t>(cols_));
  ++scrolled_;
}

void Screen::newline() {
  x_ = 0;
  if (addressed_) {
    // Cursor-addressed output never scrolls: the cursor may leave the screen.
    ++y_;
    return;
  }
  if (y_ + 1 >= rows_) {
    scroll_up();
    y_ = rows_ - 1;
  } else {
    ++y_;
  }
}

void Screen::put(char32_t c) {
  switch (c) {
    case U'\n':
      newline();
      return;
    case U'\r':
      x_ = 0;
      return;
    case U'\b':
      if (x_ > 0) x_ = std::min(x_ - 1, cols_ - 1);
      return;
    case U'\t': {
      // Blanks to the next stop. A tab never wraps: at the right edge it
      // stops, and the next glyph goes on to the next line.
      const int stop = (x_ / 8 + 1) * 8;
      while (x_ < stop && x_ < cols_) put(U' ');
      if (addressed_) x_ = std::max(x_, stop);  // beyond the edge: clipped
      return;
    }
    default:
      break;
  }
  if (c < 0x20 || c == 0x7F) return;  // other control characters draw nothing
  const int width = c < 0x80 ? 1 : 2;
  if (x_ + width > cols_) {
    if (addressed_) {
      x_ += width;  // clipped
      return;
    }
    newline();
  }
  if (y_ >= rows_ || x_ + width > cols_) {
    x_ += width;
    return;
  }
  Cell cell;
  cell.ch = c;
  cell.attr = attr_;
  set_cell(x_, y_, cell);
  lowest_written_ = std::max(lowest_written_, y_);
  if (width == 2) {
    Cell tail;
    tail.ch = 0;
    tail.attr = attr_;
    tail.tail = true;
    // The cell to the right may be the head of another wide glyph.
    if (x_ + 2 < cols_ && cells_[index(x_ + 2, y_)].tail) {
      cells_[index(x_ + 2, y_)] = Cell{U' ', cells_[index(x_ + 2, y_)].attr, false, false};
    }
    cells_[index(x_ + 1, y_)] = tail;
  }
  x_ += width;
}

std::size_t Screen::put_run(std::string_view utf8, std::size_t i) {
  // Members read into locals: a store into a cell could otherwise be taken
  // to change them.
  Cell* const row = &cells_[index(0, y_)];
  const int cols = cols_;
  const std::uint16_t attr = attr_;
  const bool addressed = addressed_;
  const char* const text = utf8.data();
  const std::size_t size = utf8.size();
  const int x0 = x_;
  const bool starts_on_tail = row[x0].tail;
  int x = x0;
  Cell narrow{U' ', attr, false, false};
  const Cell blank = narrow;
  while (i < size && x < cols) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (printable_ascii(text[i])) {
      // Printable ASCII, most of any text: a cell a byte, as far as it goes.
      const std::size_t end = std::min(size, i + static_cast<std::size_t>(cols - x));
      do {
        narrow.ch = static_cast<unsigned char>(text[i]);
        row[x++] = narrow;
        ++i;
      } while (i < end && printable_ascii(text[i]));
      continue;
    }
    if (b == '\t') {
      // Blanks to the next stop, as put() writes them.
      const int stop = (x / 8 + 1) * 8;
      const int end = std::min(stop, cols);
      std::fill(row + x, row + end, blank);
      x = end;
      if (addressed) x = stop;  // beyond the edge: clipped
      ++i;
      continue;
    }
    if (b < 0x80 || x + 2 > cols) break;
    char32_t c = 0;
    std::size_t next = i + 3;
    if ((b & 0xF0) == 0xE0 && next <= size && (text[i + 1] & 0xC0) == 0x80 &&
        (text[i + 2] & 0xC0) == 0x80) {
      // Three bytes: CJK text, box lines, most symbols.
      c = (char32_t{b} & 0x0F) << 12 |
          (char32_t{static_cast<unsigned char>(text[i + 1])} & 0x3F) << 6 |
          (char32_t{static_cast<unsigned char>(text[i + 2])} & 0x3F);
    } else {
      next = i;
      c = next_code_point(utf8, next);
    }
    // An overlong form of an ASCII character is left to put(), as it may
    // decode to a control character.
    if (c < 0x80) break;
    row[x] = Cell{c, attr, false, false};
    row[x + 1] = Cell{0, attr, true, false};
    x += 2;
    i = next;
  }
  if (x == x0) return i;
  // Each glyph of the run covers the one before it whole, so only the ends
  // can cut a two-column glyph in half: its other half becomes a blank.
  if (starts_on_tail && x0 > 0) {
    row[x0 - 1].ch = U' ';
    row[x0 - 1].tail = false;
  }
  if (x < cols && row[x].tail) {
    row[x].ch = U' ';
    row[x].tail = false;
  }
  x_ = x;
  lowest_written_ = std::max(lowest_written_, y_);
  return i;
}

void Screen::write(std::string_view utf8) {
  std::size_t i = 0;
  const std::size_t size = utf8.size();
  while (i < size) {
    // The glyphs that fit on the cursor's row go in at once; what ends the
    // run (a control character, a glyph that would wrap) goes one by one.
    if (x_ < cols_ && y_ < rows_) {
      i = put_run(utf8, i);
      if (i >= size) break;
    }
    put(next_code_point(utf8, i));
  }
}

std::string Screen::row_text(int y) const {
  std::string out;
  if (y < 0 || y >= rows_) return out;
  for (int x = 0; x < cols_; ++x) {
    const Cell& c = at(x, y);
    if (c.tail) continue;
    out += c.foreign ? std::string(" ") : to_utf8(c.ch);
  }
  return out;
}

std::string Screen::glyph(int x, int y) const {
  if (x < 0 || y < 0 || x >= cols_ || y >= rows_) return {};
  const Cell& c = at(x, y);
  if (c.tail) return {};
  return c.foreign ? std::string(" ") : to_utf8(c.ch);
}

std::string Screen::text() const {
  std::vector<std::string> lines;
  for (int y = 0; y < rows_; ++y) {
    std::string line = row_text(y);
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(std::move(line));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) out += '\n';
    out += lines[k];
  }
  return out;
}

}  // namespace console
