// Brings the terminal up to date with the screen model: only the cells that
// differ, the shortest cursor motion, colour codes only when they change.
#include "renderer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace console {
namespace {

constexpr std::string_view kCsi = "\x1b[";
// What the renderer records for a cell whose content on the terminal it
// does not know: never equal to a cell of the model.
constexpr char32_t kUnknown = 0x110000;
// Blanks inside a row are erased (ECH) rather than printed from this many on.
constexpr int kEraseRun = 8;

// Rows of cells are compared as bytes: a Cell has no padding.
static_assert(std::has_unique_object_representations_v<Cell>);

bool blank_default(const Cell& m) {
  return !m.foreign && !m.tail && m.ch == U' ' && m.attr == kDefaultAttr;
}

Cell unknown_cell() {
  Cell c;
  c.ch = kUnknown;
  return c;
}

void append_number(std::string& out, int n) {
  // Counts and positions are mostly of one or two digits.
  if (n < 10) {
    out += static_cast<char>('0' + n);
    return;
  }
  if (n < 100) {
    out += static_cast<char>('0' + n / 10);
    out += static_cast<char>('0' + n % 10);
    return;
  }
  char digits[12];
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 && k < 12);
  while (k > 0) out += digits[--k];
}

// CSI n final, the count left out when it is 1.
void append_with_count(std::string& out, int n, char final_byte) {
  out += kCsi;
  if (n != 1) append_number(out, n);
  out += final_byte;
}

std::string with_count(int n, char final_byte) {
  std::string s;
  append_with_count(s, n, final_byte);
  return s;
}

// Up or down dy rows: line feeds for a few rows down.
void append_vertical(std::string& out, int dy) {
  if (dy > 0 && dy <= 3) {
    out.append(static_cast<std::size_t>(dy), '\n');
  } else if (dy != 0) {
    append_with_count(out, std::abs(dy), dy < 0 ? 'A' : 'B');
  }
}

// The number of digits of n > 0.
std::size_t digits(int n) {
  if (n < 10) return 1;
  if (n < 100) return 2;
  std::size_t k = 3;
  for (n /= 100; n >= 10; n /= 10) ++k;
  return k;
}

// The bytes of CSI n final, the count left out when it is 1.
std::size_t count_size(int n) {
  return n == 1 ? 3 : 3 + digits(n);
}

// The SGR parameter of a colour, appended; its size.
void append_colour(std::string& out, int colour, bool background) {
  if (colour == kPenDefault) {
    out += background ? "49" : "39";
    return;
  }
  append_number(out,
                (colour & 8 ? 90 : 30) + (background ? 10 : 0) + (terminal_colour(colour) & 7));
}
std::size_t colour_size(int colour, bool background) {
  return background && colour != kPenDefault && (colour & 8) != 0 ? 3 : 2;
}

}  // namespace

std::string sgr(std::optional<Pen> from, Pen to) {
  std::string out;
  if (from && *from == to) return out;
  const bool fg_set = to.fg != kPenDefault;
  const bool bg_set = to.bg != kPenDefault;
  // The reset and the colours that are not the default, or only the
  // parameters that change: by their sizes first, the shorter written out.
  const std::size_t reset = 3 + (fg_set || bg_set ? 1 : 0) +
                            (fg_set ? colour_size(to.fg, false) : 0) + (fg_set && bg_set ? 1 : 0) +
                            (bg_set ? colour_size(to.bg, true) : 0);
  const bool fg = !from || from->fg != to.fg;
  const bool bg = !from || from->bg != to.bg;
  const std::size_t direct = 3 + (fg ? colour_size(to.fg, false) : 0) + (fg && bg ? 1 : 0) +
                             (bg ? colour_size(to.bg, true) : 0);
  out += kCsi;
  if (direct < reset) {
    if (fg) append_colour(out, to.fg, false);
    if (fg && bg) out += ';';
    if (bg) append_colour(out, to.bg, true);
  } else {
    if (fg_set || bg_set) out += ';';
    if (fg_set) append_colour(out, to.fg, false);
    if (fg_set && bg_set) out += ';';
    if (bg_set) append_colour(out, to.bg, true);
  }
  out += 'm';
  return out;
}

std::string motion(std::optional<Spot> from, Spot to) {
  std::string out;
  if (from && *from == to) return out;
  // The absolute move and the relative one, by their sizes first: only the
  // shorter is written out.
  const std::size_t absolute =
      3 + (to.y > 0 ? digits(to.y + 1) : 0) + (to.x > 0 ? 1 + digits(to.x + 1) : 0);
  std::size_t relative = std::string::npos;
  int dy = 0;
  int dx = 0;
  bool from_start = false;  // "\r" and a move right, for a move left
  if (from) {
    dy = to.y - from->y;
    dx = to.x - from->x;
    relative =
        dy == 0 ? 0 : (dy > 0 && dy <= 3 ? static_cast<std::size_t>(dy) : count_size(std::abs(dy)));
    if (to.x == 0 && dx != 0) {
      relative += 1;
    } else if (dx < 0 && dx >= -3) {
      relative += static_cast<std::size_t>(-dx);
    } else if (dx != 0) {
      const std::size_t direct = count_size(std::abs(dx));
      from_start = dx < 0 && 1 + count_size(to.x) < direct;
      relative += from_start ? 1 + count_size(to.x) : direct;
    }
  }
  if (relative < absolute) {
    append_vertical(out, dy);
    if (to.x == 0 && dx != 0) {
      out += '\r';
    } else if (dx < 0 && dx >= -3) {
      out.append(static_cast<std::size_t>(-dx), '\b');
    } else if (from_start) {
      out += '\r';
      append_with_count(out, to.x, 'C');
    } else if (dx != 0) {
      append_with_count(out, std::abs(dx), dx < 0 ? 'D' : 'C');
    }
    return out;
  }
  out += kCsi;
  if (to.y > 0) append_number(out, to.y + 1);
  if (to.x > 0) {
    out += ';';
    append_number(out, to.x + 1);
  }
  out += 'H';
  return out;
}

std::string erase_chars(int n) {
  return with_count(n, 'X');
}

void Renderer::set_attr(std::string& out, std::uint16_t attr) {
  if (term_.attr && *term_.attr == attr) return;
  out += sgr(term_.attr ? std::optional<Pen>(pen_of(*term_.attr)) : std::nullopt, pen_of(attr));
  term_.attr = attr;
}

void Renderer::adopt_foreign(int cols, int rows, std::optional<int> cx, std::optional<int> cy) {
  // The grid is made at the first frame, when the model's size is known.
  term_cols_ = cols;
  term_rows_ = rows;
  shown_.clear();
  shown_cols_ = 0;
  shown_rows_ = 0;
  foreign_ = true;
  full_ = false;
  term_.x = cx;
  term_.y = cy;
}

void Renderer::fit_grid(const Screen& model, int cols, int rows) {
  const int grid_cols = std::min(cols, model.cols());
  const int grid_rows = std::min(rows, model.rows());
  if (foreign_) {
    // Everything the terminal shows is the shell's, out to its edges.
    foreign_ = false;
    if (cols == term_cols_ && rows == term_rows_) {
      Cell unknown;
      unknown.foreign = true;
      shown_cols_ = grid_cols;
      shown_rows_ = grid_rows;
      shown_.assign(static_cast<std::size_t>(grid_cols) * static_cast<std::size_t>(grid_rows),
                    unknown);
      shows_foreign_ = true;
      beyond_ = grid_cols < cols || grid_rows < rows;
      return;
    }
  }
  if (cols != term_cols_ || rows != term_rows_ || grid_cols != shown_cols_ ||
      grid_rows != shown_rows_) {
    full_ = true;
  }
  term_cols_ = cols;
  term_rows_ = rows;
}

void Renderer::cut(int x0, int x1, int y) {
  // A two-column glyph that the range [x0, x1) cuts in half: what remains of
  // it on the terminal is no longer a glyph of the model's.
  if (x0 > 0 && x0 < shown_cols_ && shown(x0, y).tail) shown(x0 - 1, y) = unknown_cell();
  // Of a glyph the terminal drew one column wide, the terminal may have
  // painted its padding column too, and keeps that ink until the column is
  // written: a padded glyph and its padding are one unit.
  if (x1 > 0 && x1 < shown_cols_ && shown(x1, y).tail) shown(x1, y) = unknown_cell();
}

void Renderer::move(std::string& out, int x, int y) {
  if (term_.x && term_.y && *term_.x == x && *term_.y == y) return;
  std::optional<Spot> from;
  if (term_.x && term_.y) from = Spot{*term_.x, *term_.y};
  std::string best = motion(from, Spot{x, y});
  // Moving right over a few unchanged cells of the present row: print them
  // again, and then only the vertical part.
  if (from && x > from->x && x - from->x <= 4) {
    std::string again;
    if (reprint(from->x, x, from->y, again)) {
      again += motion(Spot{x, from->y}, Spot{x, y});
      if (again.size() < best.size()) best = std::move(again);
    }
  }
  out += best;
  term_.x = x;
  term_.y = y;
  term_.on_padding = false;
}

bool Renderer::reprint(int from, int to, int y, std::string& out) {
  // Only ASCII that the terminal shows already, in its present colours (a
  // blank: in its background); never a glyph's padding alone, which the
  // glyph may cover, but for that of the glyph just printed.
  if (!term_.attr || y >= model_->rows() || to > model_->cols()) return false;
  for (int k = from; k < to; ++k) {
    const Cell& m = model_->at(k, y);
    if (m.tail && k == from && term_.on_padding) {
      Cell filler = m;
      filler.ch = U' ';
      filler.tail = false;
      if (!blank_on_shown_background(filler)) return false;
      out += ' ';
      continue;
    }
    if (m.foreign || m.tail || m.ch >= 0x80 || !(shown(k, y) == m)) return false;
    if (m.attr != *term_.attr && !blank_on_shown_background(m)) return false;
    out += static_cast<char>(m.ch);
  }
  return true;
}

void Renderer::emit(std::string& out, const Cell& c, bool pad_shown) {
  if (c.ch < 0x80) {
    out += static_cast<char>(c.ch);
    return;
  }
  out += encoder_.encode(c.ch);
  if (widths_->terminal_width(c.ch) == 1 && !pad_shown) {
    out += encoder_.encode(widths_->padding_for(c.ch));
  }
}

bool Renderer::pad_shown(int x, int y, const Cell& c) {
  if (c.ch < 0x80 || widths_->terminal_width(c.ch) != 1 || widths_->continues_right(c.ch))
    return false;
  if (x + 1 >= shown_cols_) return false;
  // The column after shows a blank of the glyph's background already, and
  // no glyph's ink (that of a padded glyph is replaced with its padding).
  const Cell& after = shown(x + 1, y);
  if (after.foreign || after.tail || after.ch != U' ' || shown(x, y).ch >= 0x80 ||
      shown(x, y).tail) {
    return false;
  }
  return same_background(after.attr, c.attr);
}

bool Renderer::erase_below(std::string& out, int x, int y) {
  // Only when the terminal shows something on a later row, and nothing
  // outside the model's area, which the erase would take away too.
  if (beyond_) return false;
  bool below = false;
  for (int r = y + 1; r < shown_rows_ && !below; ++r) {
    for (int k = 0; k < shown_cols_ && !below; ++k) below = !(shown(k, r) == Cell{});
  }
  if (!below) return false;
  move(out, x, y);
  set_attr(out, kDefaultAttr);
  out += kEraseBelow;
  cut(x, shown_cols_, y);
  for (int r = y; r < shown_rows_; ++r) {
    for (int k = r == y ? x : 0; k < shown_cols_; ++k) shown(k, r) = Cell{};
  }
  return true;
}

std::string Renderer::render(Screen& model, const GlyphWidths& widths, Size term,
                             bool show_cursor) {
  cols_ = std::max(term.cols, 1);
  rows_ = std::max(term.rows, 1);
  model_ = &model;
  widths_ = &widths;
  const int scrolled = model.take_scrolled();
  // What the console wrote between two frames may stand between a glyph and
  // its padding.
  term_.on_padding = false;
  fit_grid(model, cols_, rows_);
  if (shows_foreign_) {
    shows_foreign_ =
        std::any_of(shown_.begin(), shown_.end(), [](const Cell& c) { return c.foreign; });
  }
  if (full_ || !shows_foreign_) return draw(scrolled, show_cursor);
  for (int y = 0; y < model.rows(); ++y) {
    for (int x = 0; x < model.cols(); ++x) {
      if (model.at(x, y).foreign) return draw(scrolled, show_cursor);
    }
  }
  // The program has cleared what the terminal showed before it. Either one
  // clear and everything drawn, or only what differs erased and drawn:
  // whichever is shorter.
  struct Known {
    std::vector<Cell> shown;
    int cols;
    int rows;
    bool beyond;
    Term term;
  };
  const Known before{shown_, shown_cols_, shown_rows_, beyond_, term_};
  std::string changes = draw(scrolled, show_cursor);
  Known after{shown_, shown_cols_, shown_rows_, beyond_, term_};
  shown_ = before.shown;
  shown_cols_ = before.cols;
  shown_rows_ = before.rows;
  beyond_ = before.beyond;
  term_ = before.term;
  full_ = true;
  std::string cleared = draw(scrolled, show_cursor);
  if (changes.size() < cleared.size()) {
    shown_ = std::move(after.shown);
    shown_cols_ = after.cols;
    shown_rows_ = after.rows;
    beyond_ = after.beyond;
    term_ = after.term;
    shows_foreign_ = true;
    return changes;
  }
  shows_foreign_ = false;
  return cleared;
}

int Renderer::blank_from(int y) {
  int& from = blank_from_[static_cast<std::size_t>(y)];
  if (from < 0) {
    from = draw_cols_;
    while (from > 0 && blank_default(model_->at(from - 1, y))) --from;
  }
  return from;
}

std::string Renderer::draw(int scrolled, bool show_cursor) {
  const Screen& model = *model_;
  std::string out;
  if (full_) {
    // The terminal is cleared: what lies beyond the model is blank.
    shown_cols_ = std::min(cols_, model.cols());
    shown_rows_ = std::min(rows_, model.rows());
    shown_.assign(static_cast<std::size_t>(shown_cols_) * static_cast<std::size_t>(shown_rows_),
                  Cell{});
    beyond_ = false;
    if (!term_.attr || *term_.attr != kDefaultAttr) out += "\x1b[m";
    term_.attr = kDefaultAttr;
    out += "\x1b[H\x1b[2J";
    term_.x = 0;
    term_.y = 0;
    full_ = false;
    scrolled = 0;
  }

  if (scrolled > 0 && model.rows() == rows_ && !beyond_) {
    // Let the terminal scroll, as the model did, so that what the terminal
    // showed before the program moves up with it.
    const int k = std::min(scrolled, rows_);
    set_attr(out, kDefaultAttr);
    if (!term_.y || *term_.y != rows_ - 1)
      move(out, term_.x && *term_.x < cols_ ? *term_.x : 0, rows_ - 1);
    out.append(static_cast<std::size_t>(k), '\n');
    term_.on_padding = false;
    const std::ptrdiff_t moved = static_cast<std::ptrdiff_t>(k) * shown_cols_;
    std::move(shown_.begin() + moved, shown_.end(), shown_.begin());
    std::fill(shown_.end() - moved, shown_.end(), Cell{});
  }

  draw_rows_ = std::min(model.rows(), shown_rows_);
  draw_cols_ = std::min(model.cols(), shown_cols_);
  // Room for the largest frame at once: a long run's memory stays flat.
  before_.reserve(shown_.size());
  after_.reserve(shown_.size());
  changed_rows_.reserve(static_cast<std::size_t>(shown_rows_));
  spans_.reserve(kNearestSpans + 1);
  blank_from_.assign(static_cast<std::size_t>(draw_rows_), -1);
  blank_rows_ = draw_rows_;
  while (blank_rows_ > 0 && blank_from(blank_rows_ - 1) == 0) --blank_rows_;
  find_changes();

  // A few stretches of changes: in the order of them that takes the fewest
  // bytes (the cursor may stand nearer the last one), when that is shorter
  // than reading order.
  if (!out.empty()) {
    draw_in_reading_order(out, show_cursor);
    return out;
  }
  const bool ordered_too = spans_.size() >= 2 && spans_.size() <= kNearestSpans;
  // Drawing the frame changes only the changed rows and the cursor.
  keep_rows(before_);
  const Term start = term_;
  std::string ordered;
  Term end;
  if (ordered_too) {
    const std::vector<std::size_t> order =
        spans_.size() <= kOrderedSpans ? best_order(show_cursor) : nearest_order();
    put_back_rows(before_);
    term_ = start;
    for (const std::size_t k : order) {
      draw_row(ordered, spans_[k].y, spans_[k].x0, spans_[k].x1, false);
    }
    finish(ordered, show_cursor);
    keep_rows(after_);
    end = term_;
    put_back_rows(before_);
    term_ = start;
  }
  draw_in_reading_order(out, show_cursor);
  if (out.size() >= kRedrawBelowFrom) redraw_below(out, show_cursor, start);
  if (ordered_too && ordered.size() < out.size()) {
    put_back_rows(after_);
    term_ = end;
    return ordered;
  }
  return out;
}

void Renderer::keep_rows(std::vector<Cell>& rows) {
  const auto width = static_cast<std::size_t>(shown_cols_);
  rows.resize(changed_rows_.size() * width);
  for (std::size_t k = 0; k < changed_rows_.size(); ++k) {
    std::copy_n(shown_row(changed_rows_[k]), width,
                rows.begin() + static_cast<std::ptrdiff_t>(k * width));
  }
}

void Renderer::put_back_rows(const std::vector<Cell>& rows) {
  const auto width = static_cast<std::size_t>(shown_cols_);
  for (std::size_t k = 0; k < changed_rows_.size(); ++k) {
    std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(k * width), width,
                shown_row(changed_rows_[k]));
  }
}

void Renderer::redraw_below(std::string& best, bool show_cursor, const Term& start) {
  // From row `first` on, no cell shows the terminal's earlier contents,
  // which an erase would take away.
  const Screen& model = *model_;
  int first = draw_rows_;
  while (first > 1) {
    bool ok = true;
    for (int x = 0; x < draw_cols_ && ok; ++x) ok = !model.at(x, first - 1).foreign;
    if (!ok) break;
    --first;
  }
  // An erase from a row that is unchanged takes more than one from the next
  // changed row: trials start at changed rows only.
  std::vector<bool> changed(static_cast<std::size_t>(draw_rows_), false);
  for (const int y : changed_rows_) changed[static_cast<std::size_t>(y)] = true;
  int top = first;
  while (top < draw_rows_ && !changed[static_cast<std::size_t>(top)]) ++top;
  if (top >= draw_rows_) return;
  const std::vector<Cell> best_shown = shown_;
  const Term best_term = term_;
  put_back_rows(before_);
  term_ = start;
  const auto width = static_cast<std::ptrdiff_t>(shown_cols_);
  const auto row_at = [&](int y) { return shown_.begin() + y * width; };
  const auto blank_row = [&](int y) { std::fill(row_at(y), row_at(y) + width, Cell{}); };
  // A trial erases below row r (the cursor at its start, the colours the
  // default) and draws rows r on over the blank. Rows `top` on are drawn
  // once so, from the erase below `top`: a trial costs its own bytes only
  // until a row after which its cursor, colours and rows are those of this
  // sweep, and the sweep's bytes from there.
  const std::vector<Cell> saved(row_at(top), shown_.end());
  const auto erased_at = [&](int r) { return Term{0, r, kDefaultAttr, start.visible, false}; };
  const auto erase_below_row = [&](std::string& out, int r) {
    move(out, 0, r);
    set_attr(out, kDefaultAttr);
    out += kEraseBelow;
  };
  struct Row {
    std::size_t end;  // the sweep's bytes up to the end of this row
    Term term;        // and the cursor and colours after it
  };
  std::vector<Row> sweep_rows(static_cast<std::size_t>(draw_rows_));
  std::string sweep;
  std::fill(row_at(top), shown_.end(), Cell{});
  term_ = erased_at(top);
  for (int y = top; y < draw_rows_; ++y) {
    draw_row(sweep, y, 0, draw_cols_, false);
    sweep_rows[static_cast<std::size_t>(y)] = Row{sweep.size(), term_};
  }
  finish(sweep, show_cursor);
  const std::vector<Cell> swept(row_at(top), shown_.end());
  std::copy(saved.begin(), saved.end(), row_at(top));
  term_ = start;

  // The changes above each row drawn as before, and the cheapest trial.
  std::string prefix;
  std::string trial;
  std::vector<Cell> kept;
  std::size_t best_size = best.size();
  int best_row = -1;
  bool done = false;
  for (int r = 1; r < draw_rows_ && !done; ++r) {
    if (changed[static_cast<std::size_t>(r) - 1])
      done = draw_row(prefix, r - 1, 0, draw_cols_, true);
    if (prefix.size() + kEraseBelow.size() >= best_size) break;  // the prefix only grows
    if (done || r < top || !changed[static_cast<std::size_t>(r)]) continue;
    const Term before_trial = term_;
    trial.clear();
    erase_below_row(trial, r);
    // The trial's own rows, until it meets the sweep.
    kept.clear();
    std::size_t bytes = std::string::npos;
    for (int y = r; y < draw_rows_ && bytes == std::string::npos; ++y) {
      kept.insert(kept.end(), row_at(y), row_at(y) + width);
      blank_row(y);
      draw_row(trial, y, 0, draw_cols_, false);
      const Row& at = sweep_rows[static_cast<std::size_t>(y)];
      const auto sweep_row = swept.begin() + (y - top) * width;
      if (term_ == at.term && std::equal(row_at(y), row_at(y) + width, sweep_row)) {
        bytes = prefix.size() + trial.size() + (sweep.size() - at.end);
      }
    }
    if (bytes == std::string::npos) {
      finish(trial, show_cursor);
      bytes = prefix.size() + trial.size();
    }
    if (bytes < best_size) {
      best_size = bytes;
      best_row = r;
    }
    std::copy(kept.begin(), kept.end(), row_at(r));
    term_ = before_trial;
  }
  if (best_row < 0) {
    shown_ = best_shown;
    term_ = best_term;
    return;
  }
  // The cheapest trial, drawn.
  shown_ = best_shown;
  put_back_rows(before_);
  term_ = start;
  std::string out;
  for (const int y : changed_rows_) {
    if (y >= best_row) break;
    draw_row(out, y, 0, draw_cols_, true);
  }
  erase_below_row(out, best_row);
  std::fill(row_at(best_row), shown_.end(), Cell{});
  for (int y = best_row; y < draw_rows_; ++y) draw_row(out, y, 0, draw_cols_, false);
  finish(out, show_cursor);
  if (out.size() < best.size()) {
    best = std::move(out);
  } else {  // priced wrong: never more than the frame as it was
    shown_ = best_shown;
    term_ = best_term;
  }
}

void Renderer::find_changes() {
  changed_rows_.clear();
  spans_.clear();
  const auto bytes = static_cast<std::size_t>(draw_cols_) * sizeof(Cell);
  for (int y = 0; y < draw_rows_; ++y) {
    // A row the terminal shows as the model has it costs one comparison.
    if (std::memcmp(&model_->at(0, y), shown_row(y), bytes) == 0) continue;
    changed_rows_.push_back(y);
    for (int x = 0; x < draw_cols_ && spans_.size() <= kNearestSpans; ++x) {
      const Cell& m = model_->at(x, y);
      if (m.foreign || m.tail) continue;
      const bool wide = m.ch >= 0x80;
      if (wide && x + 1 >= cols_) continue;
      if (shown(x, y) == m && (!wide || shown(x + 1, y).tail)) continue;
      const int end = x + (wide ? 2 : 1);
      // A glyph in other colours than the one before it starts a span of its
      // own: drawing it first may spare a colour change.
      const bool same_colours = x == 0 || m.ch == U' ' || model_->at(x - 1, y).ch == U' ' ||
                                model_->at(x - 1, y).attr == m.attr;
      if (!spans_.empty() && spans_.back().y == y && spans_.back().x1 == x && same_colours) {
        spans_.back().x1 = end;
      } else {
        spans_.push_back(Span{y, x, end});
      }
    }
  }
}

void Renderer::draw_in_reading_order(std::string& out, bool show_cursor) {
  for (const int y : changed_rows_) {
    if (draw_row(out, y, 0, draw_cols_, true)) break;
  }
  finish(out, show_cursor);
}

std::vector<std::size_t> Renderer::best_order(bool show_cursor) {
  const std::size_t n = spans_.size();
  const Term start = term_;
  // cost[from * n + to]: the bytes of span `to` drawn right after span
  // `from`; first[to] from where the frame starts; last[from] to put the
  // cursor where it belongs after span `from`.
  std::vector<std::uint32_t> cost(n * n, 0);
  std::vector<std::uint32_t> first(n, 0);
  std::vector<std::uint32_t> last(n, 0);
  const auto width = static_cast<std::size_t>(shown_cols_);
  std::vector<Cell> row_j(width);
  std::vector<Cell> row_k(width);
  std::string trial;
  const auto bytes_of = [&](const Span& s) {
    trial.clear();
    draw_row(trial, s.y, s.x0, s.x1, false);
    return static_cast<std::uint32_t>(trial.size());
  };
  for (std::size_t j = 0; j < n; ++j) {
    const Span& sj = spans_[j];
    std::copy_n(shown_row(sj.y), width, row_j.begin());
    first[j] = bytes_of(sj);
    const Term after_j = term_;
    for (std::size_t k = 0; k < n; ++k) {
      if (k == j) continue;
      const Span& sk = spans_[k];
      std::copy_n(shown_row(sk.y), width, row_k.begin());
      cost[j * n + k] = bytes_of(sk);
      std::copy_n(row_k.begin(), width, shown_row(sk.y));
      term_ = after_j;
    }
    trial.clear();
    finish(trial, show_cursor);
    last[j] = static_cast<std::uint32_t>(trial.size());
    std::copy_n(row_j.begin(), width, shown_row(sj.y));
    term_ = start;
  }
  // The search counts in Bytes: a frame whose orders could come to more
  // takes the nearest span each time.
  const std::uint32_t most = std::max(*std::max_element(cost.begin(), cost.end()),
                                      std::max(*std::max_element(first.begin(), first.end()),
                                               *std::max_element(last.begin(), last.end())));
  if ((n + 1) * most >= static_cast<std::size_t>(kNone)) return nearest_order();
  return cheapest_path(n, first, cost, last);
}

std::vector<std::size_t> Renderer::cheapest_path(std::size_t n,
                                                 const std::vector<std::uint32_t>& first,
                                                 const std::vector<std::uint32_t>& cost,
                                                 const std::vector<std::uint32_t>& last) {
  // best[set][k]: the fewest bytes to draw the spans of `set`, ending with
  // span k; into[k][j]: span k drawn right after span j. Rows have kLanes
  // entries, those of spans outside the set (or past n) kNone, so that the
  // least way into k is one pass over two rows, the same for every set.
  static_assert(kOrderedSpans <= kLanes);
  const std::size_t sets = std::size_t{1} << n;
  const std::size_t all = sets - 1;
  into_.assign(n * kLanes, kNone);
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t k = 0; k < n; ++k) {
      if (k != j) into_[k * kLanes + j] = static_cast<Bytes>(cost[j * n + k]);
    }
  }
  best_.resize(sets * kLanes);
  for (std::size_t set = 1; set < sets; ++set) {
    Bytes* here = &best_[set * kLanes];
    std::fill_n(here, kLanes, kNone);
    if ((set & (set - 1)) == 0) {
      const auto k = static_cast<std::size_t>(std::countr_zero(set));
      here[k] = static_cast<Bytes>(first[k]);
      continue;
    }
    for (std::size_t in = set; in != 0; in &= in - 1) {
      const auto k = static_cast<std::size_t>(std::countr_zero(in));
      const Bytes* from = &best_[(set & ~(std::size_t{1} << k)) * kLanes];
      const Bytes* to_k = &into_[k * kLanes];
      Bytes bytes = kNone;
      // Kept a loop, which the compiler makes one pass of vector
      // instructions; unrolled, it stays sixteen scalar steps.
#pragma GCC unroll 1
      for (std::size_t j = 0; j < kLanes; ++j) {
        const auto b = static_cast<Bytes>(from[j] + to_k[j]);
        bytes = b < bytes ? b : bytes;
      }
      here[k] = bytes;
    }
  }
  // The cheapest end (the first of equals), and back from it each time the
  // first span before it that gives its bytes.
  std::size_t end = 0;
  int end_bytes = std::numeric_limits<int>::max();
  for (std::size_t k = 0; k < n; ++k) {
    const int bytes = best_[all * kLanes + k] + static_cast<int>(last[k]);
    if (bytes < end_bytes) {
      end_bytes = bytes;
      end = k;
    }
  }
  std::vector<std::size_t> order(n);
  std::size_t set = all;
  for (std::size_t step = n; step-- > 0;) {
    order[step] = end;
    const std::size_t rest = set & ~(std::size_t{1} << end);
    const Bytes bytes = best_[set * kLanes + end];
    for (std::size_t r = rest; r != 0; r &= r - 1) {
      const auto j = static_cast<std::size_t>(std::countr_zero(r));
      if (best_[rest * kLanes + j] + into_[end * kLanes + j] == bytes) {
        end = j;
        break;
      }
    }
    set = rest;
  }
  return order;
}

std::vector<std::size_t> Renderer::nearest_order() {
  std::vector<std::size_t> order;
  std::vector<bool> used(spans_.size(), false);
  const auto width = static_cast<std::size_t>(shown_cols_);
  std::vector<Cell> row(width);
  std::string trial;
  std::string drawn;
  for (std::size_t step = 0; step < spans_.size(); ++step) {
    std::size_t pick = spans_.size();
    std::size_t pick_size = std::string::npos;
    for (std::size_t k = 0; k < spans_.size(); ++k) {
      if (used[k]) continue;
      const Span& sp = spans_[k];
      std::copy_n(shown_row(sp.y), width, row.begin());
      const Term before = term_;
      trial.clear();
      draw_row(trial, sp.y, sp.x0, sp.x1, false);
      if (trial.size() < pick_size) {
        pick_size = trial.size();
        pick = k;
      }
      std::copy_n(row.begin(), width, shown_row(sp.y));
      term_ = before;
    }
    used[pick] = true;
    order.push_back(pick);
    draw_row(drawn, spans_[pick].y, spans_[pick].x0, spans_[pick].x1, false);
  }
  return order;
}

void Renderer::finish(std::string& out, bool show_cursor) {
  if (show_cursor) {
    move(out, std::min(model_->cursor_x(), cols_ - 1), std::min(model_->cursor_y(), rows_ - 1));
    if (!term_.visible || !*term_.visible) out += "\x1b[?25h";
    term_.visible = true;
  } else if (!term_.visible || *term_.visible) {
    out += "\x1b[?25l";
    term_.visible = false;
  }
  term_.on_padding = false;
}

bool Renderer::draw_row(std::string& out, int y, int x_from, int x_to, bool may_erase_below) {
  const Screen& model = *model_;
  const int row_blank_from = blank_from(y);
  for (int x = x_from; x < x_to; ++x) {
    const Cell& m = model.at(x, y);
    if (m.foreign || m.tail) continue;
    const bool wide = m.ch >= 0x80;
    if (wide && x + 1 >= cols_) continue;  // half a glyph does not fit
    if (shown(x, y) == m && (!wide || shown(x + 1, y).tail)) continue;
    if (may_erase_below && x >= row_blank_from && y + 1 >= blank_rows_ && erase_below(out, x, y)) {
      return true;
    }
    if (x >= row_blank_from && !beyond_) {
      // The rest of the row is blank: erase it in one go when that is shorter.
      int dirty = 0;
      for (int k = x; k < draw_cols_; ++k) dirty += shown(k, y) == Cell{} ? 0 : 1;
      if (dirty > 3) {
        move(out, x, y);
        set_attr(out, kDefaultAttr);
        out += kEraseToRowEnd;
        cut(x, draw_cols_, y);
        std::fill(shown_row(y) + x, shown_row(y) + draw_cols_, Cell{});
        return false;
      }
    } else if (blank_default(m)) {
      // A long run of blanks inside the row: erase it without printing it.
      int end = x;
      int dirty = 0;
      while (end < row_blank_from && blank_default(model.at(end, y))) {
        dirty += shown(end, y) == Cell{} ? 0 : 1;
        ++end;
      }
      if (end < x_to && erase_left(out, x, end, y, dirty)) {
        x = end - 1;
        continue;
      }
      if (end - x >= kEraseRun && dirty >= kEraseRun - 2 && erase_is_safe(x, y)) {
        move(out, x, y);
        set_attr(out, kDefaultAttr);
        out += erase_chars(end - x);
        cut(x, end, y);
        std::fill(shown_row(y) + x, shown_row(y) + end, Cell{});
        x = end - 1;
        continue;
      }
    }
    move(out, x, y);
    if (!blank_on_shown_background(m)) set_attr(out, m.attr);
    const bool skip_pad = wide && pad_shown(x, y, m);
    emit(out, m, skip_pad);
    cut(x, x + (wide ? 2 : 1), y);
    shown(x, y) = m;
    if (wide) {
      Cell tail = m;
      tail.ch = 0;
      tail.tail = true;
      shown(x + 1, y) = tail;
    }
    const int next = x + (wide && !skip_pad ? 2 : 1);
    if (next >= cols_) {
      term_.x.reset();  // the terminal waits to wrap: its column is uncertain
      term_.y.reset();
    } else {
      term_.x = next;
    }
    term_.on_padding = skip_pad;
  }
  return false;
}

bool Renderer::erase_left(std::string& out, int x, int end, int y, int dirty) {
  // [x, end) are blanks in the default colours and the glyph at end is drawn
  // next: when the row shows only such blanks before x, EL 1 from end erases
  // them all (and end, which the glyph then covers), where printing them or
  // ECH would cost more. Unlike ECH it is right on every terminal whatever
  // the row shows.
  if (dirty == 0 || end >= shown_cols_) return false;
  for (int k = 0; k < x; ++k) {
    if (!blank_default(model_->at(k, y)) || !(shown(k, y) == Cell{})) return false;
  }
  const Cell& next = model_->at(end, y);
  if (next.foreign || next.tail || (next.ch >= 0x80 && end + 1 >= cols_)) return false;
  const Term start = term_;
  // The other ways: the blanks printed from the first one the terminal does
  // not show yet, or ECH and a move on to the glyph.
  int first = x;
  while (first < end && shown(first, y) == Cell{}) ++first;
  std::string other;
  move(other, first, y);
  set_attr(other, kDefaultAttr);
  std::size_t cheapest = other.size() + static_cast<std::size_t>(end - first);
  term_ = start;
  if (end - x >= kEraseRun && dirty >= kEraseRun - 2 && erase_is_safe(x, y)) {
    other.clear();
    move(other, x, y);
    set_attr(other, kDefaultAttr);
    other += erase_chars(end - x);
    move(other, end, y);
    cheapest = std::min(cheapest, other.size());
    term_ = start;
  }
  std::string left;
  move(left, end, y);
  set_attr(left, kDefaultAttr);
  left += kEraseToRowStart;
  if (left.size() >= cheapest) {
    term_ = start;
    return false;
  }
  out += left;
  cut(0, end + 1, y);
  std::fill(shown_row(y), shown_row(y) + end + 1, Cell{});
  return true;
}

bool Renderer::erase_is_safe(int x, int y) {
  // mlterm (3.9) erases the wrong cells for ECH on a row that holds
  // two-column glyphs: only where the terminal shows none from x to the
  // row's end (nor anything unknown, which could be one).
  for (int k = x; k < shown_cols_; ++k) {
    const Cell& c = shown(k, y);
    if (c.foreign || c.ch == kUnknown) return false;
    if (!c.tail && c.ch >= 0x80 && widths_->terminal_width(c.ch) != 1) return false;
  }
  return true;
}

bool Renderer::same_background(std::uint16_t a, std::uint16_t b) {
  if (a == kDefaultAttr || b == kDefaultAttr) return a == b;
  return ((a >> 4) & 0x0F) == ((b >> 4) & 0x0F);
}

bool Renderer::blank_on_shown_background(const Cell& m) const {
  // A blank shows only its background: when the terminal's colours have it
  // already, the foreground may stay what it is.
  return m.ch == U' ' && term_.attr && same_background(*term_.attr, m.attr);
}

std::string Renderer::render_message(std::string_view text, const GlyphWidths& widths, Size term) {
  widths_ = &widths;
  std::string out = "\x1b[m\x1b[H\x1b[2J";
  int width = 0;
  std::size_t i = 0;
  std::string encoded;
  while (i < text.size()) {
    const char32_t c = next_code_point(text, i);
    width += c < 0x80 ? 1 : 2;
    Cell cell;
    cell.ch = c;
    emit(encoded, cell);
  }
  out += motion(std::nullopt,
                Spot{std::max(0, (term.cols - width) / 2), std::max(0, (term.rows - 1) / 2)});
  out += encoded;
  out += "\x1b[?25l";
  term_ = Term{std::nullopt, std::nullopt, kDefaultAttr, false};
  full_ = true;  // the model is drawn whole again afterwards
  return out;
}

}  // namespace console
