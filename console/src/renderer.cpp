// Brings the terminal up to date with the screen model: only the cells that
// differ, the shortest cursor motion, colour codes only when they change.
#include "renderer.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace console {
namespace {

constexpr std::string_view kCsi = "\x1b[";
// What the renderer records for a cell whose content on the terminal it
// does not know: never equal to a cell of the model.
constexpr char32_t kUnknown = 0x110000;
// Blanks inside a row are erased (ECH) rather than printed from this many on.
constexpr int kEraseRun = 8;

bool blank_default(const Cell& m) {
  return !m.foreign && !m.tail && m.ch == U' ' && m.attr == kDefaultAttr;
}

void append_number(std::string& out, int n) {
  out += std::to_string(n);
}

// CSI n final, the count left out when it is 1.
std::string with_count(int n, char final_byte) {
  std::string s(kCsi);
  if (n != 1) append_number(s, n);
  s += final_byte;
  return s;
}

// Up or down dy rows: line feeds for a few rows down.
std::string vertical(int dy) {
  if (dy == 0) return "";
  if (dy > 0 && dy <= 3) return std::string(static_cast<std::size_t>(dy), '\n');
  return with_count(std::abs(dy), dy < 0 ? 'A' : 'B');
}

}  // namespace

std::string sgr_for(std::uint16_t attr, std::optional<std::uint16_t> from) {
  std::string out;
  if (attr == kDefaultAttr) {
    out = "\x1b[m";
    return out;
  }
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x0F;
  const int fg_code = (fg & 8 ? 90 : 30) + (terminal_colour(fg) & 7);
  const int bg_code = (bg & 8 ? 100 : 40) + (terminal_colour(bg) & 7);
  out += kCsi;
  const bool same_bg = from && *from != kDefaultAttr && ((*from >> 4) & 0x0F) == bg;
  const bool same_fg = from && *from != kDefaultAttr && (*from & 0x0F) == fg;
  if (same_bg) {
    append_number(out, fg_code);
  } else if (same_fg) {
    append_number(out, bg_code);
  } else {
    append_number(out, fg_code);
    out += ';';
    append_number(out, bg_code);
  }
  out += 'm';
  return out;
}

void Renderer::sgr(std::string& out, std::uint16_t attr) {
  if (attr_ && *attr_ == attr) return;
  out += sgr_for(attr, attr_);
  attr_ = attr;
}

void Renderer::forget_state() {
  cx_.reset();
  cy_.reset();
  attr_.reset();
  cursor_visible_.reset();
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
  cx_ = cx;
  cy_ = cy;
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
  if (x0 > 0 && x0 < shown_cols_ && shown(x0, y).tail) {
    Cell unknown;
    unknown.ch = kUnknown;
    shown(x0 - 1, y) = unknown;
  }
  // Of a glyph the terminal drew one column wide, the terminal may have
  // painted its padding column too, and keeps that ink until the column is
  // written: a padded glyph and its padding are one unit.
  if (x1 > 0 && x1 < shown_cols_ && shown(x1, y).tail) {
    Cell unknown;
    unknown.ch = kUnknown;
    shown(x1, y) = unknown;
  }
}

void Renderer::move(std::string& out, const Screen& model, int x, int y) {
  if (cx_ && cy_ && *cx_ == x && *cy_ == y) return;
  // The absolute move; a parameter of 1 is left out.
  std::string best(kCsi);
  if (y > 0) append_number(best, y + 1);
  if (x > 0) {
    best += ';';
    append_number(best, x + 1);
  }
  best += 'H';
  if (cx_ && cy_) {
    const int dy = y - *cy_;
    const int dx = x - *cx_;
    std::string rel = vertical(dy);
    if (dx != 0) {
      std::string horizontal;
      if (x == 0) {
        horizontal = "\r";
      } else if (dx < 0 && dx >= -3) {
        horizontal.assign(static_cast<std::size_t>(-dx), '\b');
      } else {
        horizontal = with_count(std::abs(dx), dx < 0 ? 'D' : 'C');
        // "\r" and a move right can be shorter than a move left.
        if (dx < 0) {
          std::string from_start = "\r";
          from_start += with_count(x, 'C');
          if (from_start.size() < horizontal.size()) horizontal = from_start;
        }
      }
      rel += horizontal;
    }
    // Moving right over a few unchanged cells of the present row: print them
    // again, and then only the vertical part.
    if (dx > 0 && dx <= 4) {
      std::string again;
      if (reprint(model, *cx_, x, *cy_, again)) {
        again += vertical(dy);
        if (again.size() < rel.size()) rel = again;
      }
    }
    if (rel.size() < best.size()) best = rel;
  }
  out += best;
  cx_ = x;
  cy_ = y;
}

bool Renderer::reprint(const Screen& model, int from, int to, int y, std::string& out) {
  if (!attr_ || y >= model.rows() || to > model.cols() || widths_ == nullptr) return false;
  for (int k = from; k < to; ++k) {
    const Cell& m = model.at(k, y);
    if (m.foreign) return false;
    // The filler of a glyph the terminal draws one column wide: a blank in
    // the glyph's background.
    const auto blank_filler = [this](const Cell& head) {
      return !head.foreign && !head.tail && head.ch >= 0x80 && head.ch != kUnknown &&
             widths_->terminal_width(head.ch) == 1 && !widths_->continues_right(head.ch);
    };
    if (m.tail) {
      if (k == 0) return false;
      const Cell& head = model.at(k - 1, y);
      Cell filler = head;
      filler.ch = U' ';
      if (!blank_filler(head) || !blank_on_shown_background(filler)) return false;
      // The terminal shows this filler, or another glyph's in the same
      // background: the same blank.
      const Cell& was = shown(k, y);
      const Cell& was_head = shown(k - 1, y);
      if (!(was == m) &&
          (!was.tail || !blank_filler(was_head) || !same_background(was_head.attr, head.attr))) {
        return false;
      }
      out += ' ';
      continue;
    }
    if (!(shown(k, y) == m)) return false;
    if (m.ch >= 0x80 || (m.attr != *attr_ && !blank_on_shown_background(m))) return false;
    out += static_cast<char>(m.ch);
  }
  return true;
}

void Renderer::emit(std::string& out, const Cell& c, const GlyphWidths& widths, bool pad_shown) {
  if (c.ch < 0x80) {
    out += static_cast<char>(c.ch);
    return;
  }
  out += encoder_.encode(c.ch);
  if (widths.terminal_width(c.ch) == 1 && !pad_shown) {
    out += encoder_.encode(widths.padding_for(c.ch));
  }
}

bool Renderer::pad_shown(int x, int y, const Cell& c, const GlyphWidths& widths) {
  if (c.ch < 0x80 || widths.terminal_width(c.ch) != 1 || widths.continues_right(c.ch)) return false;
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

bool Renderer::erase_below(std::string& out, const Screen& model, int x, int y) {
  // Only when the terminal shows something on a later row, and nothing
  // outside the model's area, which the erase would take away too.
  if (beyond_) return false;
  bool below = false;
  for (int r = y + 1; r < shown_rows_ && !below; ++r) {
    for (int k = 0; k < shown_cols_ && !below; ++k) below = !(shown(k, r) == Cell{});
  }
  if (!below) return false;
  move(out, model, x, y);
  sgr(out, kDefaultAttr);
  out += "\x1b[J";
  cut(x, shown_cols_, y);
  for (int r = y; r < shown_rows_; ++r) {
    for (int k = r == y ? x : 0; k < shown_cols_; ++k) shown(k, r) = Cell{};
  }
  return true;
}

std::string Renderer::render(Screen& model, const GlyphWidths& widths, Size term,
                             bool show_cursor) {
  const int cols = std::max(term.cols, 1);
  const int rows = std::max(term.rows, 1);
  const int scrolled = model.take_scrolled();
  fit_grid(model, cols, rows);
  if (full_ ||
      std::none_of(shown_.begin(), shown_.end(), [](const Cell& c) { return c.foreign; })) {
    return draw(model, widths, cols, rows, scrolled, show_cursor);
  }
  for (int y = 0; y < model.rows(); ++y) {
    for (int x = 0; x < model.cols(); ++x) {
      if (model.at(x, y).foreign) return draw(model, widths, cols, rows, scrolled, show_cursor);
    }
  }
  // The program has cleared what the terminal showed before it. Either one
  // clear and everything drawn, or only what differs erased and drawn:
  // whichever is shorter.
  const State before = state();
  std::string changes = draw(model, widths, cols, rows, scrolled, show_cursor);
  State after = state();
  set_state(before);
  full_ = true;
  std::string cleared = draw(model, widths, cols, rows, scrolled, show_cursor);
  if (changes.size() < cleared.size()) {
    set_state(std::move(after));
    return changes;
  }
  return cleared;
}

Renderer::State Renderer::state() const {
  return State{shown_, shown_cols_, shown_rows_, full_, beyond_, cx_, cy_, attr_, cursor_visible_};
}

void Renderer::set_state(State s) {
  shown_ = std::move(s.shown);
  shown_cols_ = s.cols;
  shown_rows_ = s.rows;
  full_ = s.full;
  beyond_ = s.beyond;
  cx_ = s.cx;
  cy_ = s.cy;
  attr_ = s.attr;
  cursor_visible_ = s.cursor_visible;
}

std::string Renderer::draw(const Screen& model, const GlyphWidths& widths, int cols, int rows,
                           int scrolled, bool show_cursor) {
  widths_ = &widths;
  std::string out;
  if (full_) {
    // The terminal is cleared: what lies beyond the model is blank.
    shown_cols_ = std::min(cols, model.cols());
    shown_rows_ = std::min(rows, model.rows());
    shown_.assign(static_cast<std::size_t>(shown_cols_) * static_cast<std::size_t>(shown_rows_),
                  Cell{});
    beyond_ = false;
    if (!attr_ || *attr_ != kDefaultAttr) out += "\x1b[m";
    attr_ = kDefaultAttr;
    out += "\x1b[H\x1b[2J";
    cx_ = 0;
    cy_ = 0;
    full_ = false;
    scrolled = 0;
  }

  if (scrolled > 0 && model.rows() == rows && !beyond_) {
    // Let the terminal scroll, as the model did, so that what the terminal
    // showed before the program moves up with it.
    const int k = std::min(scrolled, rows);
    sgr(out, kDefaultAttr);
    if (!cy_ || *cy_ != rows - 1) move(out, model, cx_ && *cx_ < cols ? *cx_ : 0, rows - 1);
    out.append(static_cast<std::size_t>(k), '\n');
    const std::ptrdiff_t moved = static_cast<std::ptrdiff_t>(k) * shown_cols_;
    std::move(shown_.begin() + moved, shown_.end(), shown_.begin());
    std::fill(shown_.end() - moved, shown_.end(), Cell{});
  }

  const int draw_rows = std::min(model.rows(), rows);
  const int draw_cols = std::min(model.cols(), cols);
  // From blank_from[y] on, the model's row y is blank in the default colours;
  // from row blank_rows on, every row is.
  Rows layout;
  layout.cols = cols;
  layout.draw_cols = draw_cols;
  layout.blank_from.assign(static_cast<std::size_t>(draw_rows), draw_cols);
  layout.blank_rows = draw_rows;
  for (int y = draw_rows - 1; y >= 0; --y) {
    int& from = layout.blank_from[static_cast<std::size_t>(y)];
    while (from > 0 && blank_default(model.at(from - 1, y))) --from;
    if (from == 0 && layout.blank_rows == y + 1) layout.blank_rows = y;
  }

  // The stretches of changed glyphs. When there are few, every order of
  // them is tried (the cursor may stand nearer the last one); with more, the
  // best order over subsets of them; with a few more still, the nearest next
  // one each time. The shortest wins over reading order.
  std::vector<Span> spans;
  if (out.empty()) spans = changed_spans(model, draw_rows, draw_cols, cols);
  int changed = 0;
  for (const Span& sp : spans) changed += sp.x1 - sp.x0;
  const bool many = spans.size() > kNearestSpans;
  const bool big = out.empty() && (many || changed >= kBigChange);
  if (!big && spans.size() < 2) {
    for (int y = 0; y < draw_rows; ++y) {
      if (draw_row(out, model, widths, layout, y, 0, draw_cols, true)) break;
    }
    finish(out, model, cols, rows, show_cursor);
    return out;
  }
  const State before = state();
  std::string best;
  if (big) {
    best = redraw_below(model, widths, layout, draw_rows, rows, show_cursor, before);
  } else {
    for (int y = 0; y < draw_rows; ++y) {
      if (draw_row(best, model, widths, layout, y, 0, draw_cols, true)) break;
    }
    finish(best, model, cols, rows, show_cursor);
  }
  if (spans.size() < 2 || many) return best;
  const State chosen = state();
  set_state(before);
  std::vector<std::size_t> order;
  if (spans.size() <= kOrderedSpans) {
    order = best_order(model, widths, layout, spans, cols, rows, show_cursor, before);
  } else if (spans.size() <= kExactSpans) {
    order = subset_order(model, widths, layout, spans, cols, rows, show_cursor, before);
  } else {
    order = nearest_order(model, widths, layout, spans);
  }
  std::string trial;
  for (const std::size_t k : order) {
    const Span& sp = spans[k];
    draw_row(trial, model, widths, layout, sp.y, sp.x0, sp.x1, false);
  }
  finish(trial, model, cols, rows, show_cursor);
  if (trial.size() < best.size()) return trial;
  set_state(chosen);
  return best;
}

std::vector<std::size_t> Renderer::best_order(const Screen& model, const GlyphWidths& widths,
                                              const Rows& layout, const std::vector<Span>& spans,
                                              int cols, int rows, bool show_cursor,
                                              const State& before) {
  // Only the spans' rows change when they are drawn one by one.
  std::vector<int> rows_touched;
  for (const Span& sp : spans) {
    if (std::find(rows_touched.begin(), rows_touched.end(), sp.y) == rows_touched.end()) {
      rows_touched.push_back(sp.y);
    }
  }
  const auto restore = [&] {
    for (const int y : rows_touched) {
      const auto from = before.shown.begin() + static_cast<std::ptrdiff_t>(y) * shown_cols_;
      std::copy(from, from + shown_cols_,
                shown_.begin() + static_cast<std::ptrdiff_t>(y) * shown_cols_);
    }
    cx_ = before.cx;
    cy_ = before.cy;
    attr_ = before.attr;
    cursor_visible_ = before.cursor_visible;
  };
  std::vector<std::size_t> order(spans.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::vector<std::size_t> best = order;
  std::size_t best_size = std::string::npos;
  std::string trial;
  do {
    trial.clear();
    for (const std::size_t k : order) {
      const Span& sp = spans[k];
      draw_row(trial, model, widths, layout, sp.y, sp.x0, sp.x1, false);
      if (trial.size() >= best_size) break;  // no shorter than the best so far
    }
    if (trial.size() < best_size) finish(trial, model, cols, rows, show_cursor);
    if (trial.size() < best_size) {
      best_size = trial.size();
      best = order;
    }
    restore();
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

std::vector<std::size_t> Renderer::subset_order(const Screen& model, const GlyphWidths& widths,
                                                const Rows& layout, const std::vector<Span>& spans,
                                                int cols, int rows, bool show_cursor,
                                                const State& before) {
  const std::size_t n = spans.size();
  // cost[from * n + to]: the bytes of span `to` drawn right after span
  // `from`; first[to] from where the frame starts; last[from] to put the
  // cursor where it belongs after span `from`.
  std::vector<std::uint32_t> cost(n * n, 0);
  std::vector<std::size_t> first(n, 0);
  std::vector<std::size_t> last(n, 0);
  const auto row_at = [&](int y) {
    return shown_.begin() + static_cast<std::ptrdiff_t>(y) * shown_cols_;
  };
  std::vector<Cell> saved(static_cast<std::size_t>(shown_cols_));
  std::vector<Cell> after_row(static_cast<std::size_t>(shown_cols_));
  std::string trial;
  for (std::size_t j = 0; j < n; ++j) {
    const Span& sj = spans[j];
    trial.clear();
    draw_row(trial, model, widths, layout, sj.y, sj.x0, sj.x1, false);
    first[j] = trial.size();
    const auto cx = cx_;
    const auto cy = cy_;
    const auto attr = attr_;
    std::copy(row_at(sj.y), row_at(sj.y) + shown_cols_, after_row.begin());
    for (std::size_t k = 0; k < n; ++k) {
      if (k == j) continue;
      const Span& sk = spans[k];
      std::copy(row_at(sk.y), row_at(sk.y) + shown_cols_, saved.begin());
      trial.clear();
      draw_row(trial, model, widths, layout, sk.y, sk.x0, sk.x1, false);
      cost[j * n + k] = static_cast<std::uint32_t>(trial.size());
      std::copy(saved.begin(), saved.end(), row_at(sk.y));
      cx_ = cx;
      cy_ = cy;
      attr_ = attr;
    }
    const auto visible = cursor_visible_;
    trial.clear();
    finish(trial, model, cols, rows, show_cursor);
    last[j] = trial.size();
    cursor_visible_ = visible;
    // Back to where the frame starts.
    const auto from = before.shown.begin() + static_cast<std::ptrdiff_t>(sj.y) * shown_cols_;
    std::copy(from, from + shown_cols_, row_at(sj.y));
    cx_ = before.cx;
    cy_ = before.cy;
    attr_ = before.attr;
  }
  // best[set * n + j]: the fewest bytes to draw the spans of `set`, ending
  // with span j (which is in `set`).
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  const std::size_t sets = std::size_t{1} << n;
  const std::size_t all = sets - 1;
  std::vector<std::uint32_t> best(sets * n, kNone);
  std::vector<std::uint8_t> prev(sets * n, 0);
  for (std::size_t j = 0; j < n; ++j) {
    best[(std::size_t{1} << j) * n + j] = static_cast<std::uint32_t>(first[j]);
  }
  for (std::size_t set = 1; set < sets; ++set) {
    for (std::size_t in = set; in != 0; in &= in - 1) {
      const auto j = static_cast<std::size_t>(std::countr_zero(in));
      const std::uint32_t here = best[set * n + j];
      const std::uint32_t* from_j = &cost[j * n];
      for (std::size_t out = all & ~set; out != 0; out &= out - 1) {
        const auto k = static_cast<std::size_t>(std::countr_zero(out));
        const std::size_t next = (set | (std::size_t{1} << k)) * n + k;
        const std::uint32_t bytes = here + from_j[k];
        if (bytes < best[next]) {
          best[next] = bytes;
          prev[next] = static_cast<std::uint8_t>(j);
        }
      }
    }
  }
  std::size_t end = 0;
  std::size_t end_bytes = std::numeric_limits<std::size_t>::max();
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t bytes = best[all * n + j] + last[j];
    if (bytes < end_bytes) {
      end_bytes = bytes;
      end = j;
    }
  }
  std::vector<std::size_t> order(n);
  std::size_t set = all;
  for (std::size_t step = n; step-- > 0;) {
    order[step] = end;
    const std::size_t before_end = prev[set * n + end];
    set &= ~(std::size_t{1} << end);
    end = before_end;
  }
  return order;
}

std::vector<std::size_t> Renderer::nearest_order(const Screen& model, const GlyphWidths& widths,
                                                 const Rows& layout,
                                                 const std::vector<Span>& spans) {
  // Each time the span that takes the fewest bytes from where the last one
  // left the cursor, tried on a copy of its row. The state is left as
  // before.
  const State before = state();
  std::vector<std::size_t> order;
  std::vector<bool> used(spans.size(), false);
  std::vector<Cell> row(static_cast<std::size_t>(shown_cols_));
  std::string trial;
  std::string drawn;
  for (std::size_t step = 0; step < spans.size(); ++step) {
    std::size_t pick = spans.size();
    std::size_t pick_size = std::string::npos;
    for (std::size_t k = 0; k < spans.size(); ++k) {
      if (used[k]) continue;
      const Span& sp = spans[k];
      const auto at = shown_.begin() + static_cast<std::ptrdiff_t>(sp.y) * shown_cols_;
      std::copy(at, at + shown_cols_, row.begin());
      const auto cx = cx_;
      const auto cy = cy_;
      const auto attr = attr_;
      trial.clear();
      draw_row(trial, model, widths, layout, sp.y, sp.x0, sp.x1, false);
      if (trial.size() < pick_size) {
        pick_size = trial.size();
        pick = k;
      }
      std::copy(row.begin(), row.end(), at);
      cx_ = cx;
      cy_ = cy;
      attr_ = attr;
    }
    used[pick] = true;
    order.push_back(pick);
    const Span& sp = spans[pick];
    draw_row(drawn, model, widths, layout, sp.y, sp.x0, sp.x1, false);
  }
  set_state(before);
  return order;
}

std::string Renderer::redraw_below(const Screen& model, const GlyphWidths& widths,
                                   const Rows& layout, int draw_rows, int rows, bool show_cursor,
                                   const State& before) {
  const int cols = layout.cols;
  std::string best;
  for (int y = 0; y < draw_rows; ++y) {
    if (draw_row(best, model, widths, layout, y, 0, layout.draw_cols, true)) break;
  }
  finish(best, model, cols, rows, show_cursor);
  if (best.size() < kRedrawBelowFrom) return best;
  // A frame that changes much: the changes down to some row, then one erase
  // below and the rest drawn on the blank screen, may be shorter. Only where
  // nothing from that row on shows the terminal's earlier contents, nor lies
  // outside the model, for the erase takes them away.
  int first = draw_rows;  // from this row on, an erase takes nothing it should not
  while (first > 1) {
    const int y = first - 1;
    bool ok = y < model.rows();
    for (int x = 0; x < shown_cols_ && ok; ++x) {
      ok = x < model.cols() ? !model.at(x, y).foreign : shown(x, y) == Cell{};
    }
    if (!ok) break;
    --first;
  }
  for (int y = draw_rows; y < shown_rows_ && first < draw_rows; ++y) {
    for (int x = 0; x < shown_cols_; ++x) {
      if (!(shown(x, y) == Cell{}) && (y >= model.rows() || model.at(x, y).foreign)) {
        first = draw_rows;
      }
    }
  }
  // least[r]: the fewest bytes rows r on can take when drawn on a blank
  // screen: every glyph its own bytes, and each further row with glyphs one
  // byte to reach. A trial that cannot come out shorter than the best so far
  // is not drawn.
  std::vector<std::size_t> least(static_cast<std::size_t>(draw_rows) + 1, 0);
  for (int y = draw_rows - 1; y >= first; --y) {
    std::size_t glyphs = 0;
    for (int x = 0; x < layout.blank_from[static_cast<std::size_t>(y)]; ++x) {
      const Cell& m = model.at(x, y);
      if (m.foreign || m.tail || blank_default(m)) continue;
      if (m.ch < 0x80) {
        ++glyphs;
      } else if (x + 1 < cols) {
        glyphs += encoder_.encode(m.ch).size();
      }
    }
    const std::size_t below = least[static_cast<std::size_t>(y) + 1];
    least[static_cast<std::size_t>(y)] = below + glyphs + (glyphs > 0 && below > 0 ? 1 : 0);
  }
  constexpr std::size_t kErase = 3;     // CSI J, without the move there
  if (first >= draw_rows) return best;  // no row to erase from
  State best_state = state();
  set_state(before);
  std::string prefix;
  std::vector<Cell> saved;
  bool done = false;
  for (int r = 1; r < draw_rows && !done; ++r) {
    done = draw_row(prefix, model, widths, layout, r - 1, 0, layout.draw_cols, true);
    if (prefix.size() + kErase >= best.size()) break;  // the prefix only grows
    if (done || r < first ||
        prefix.size() + kErase + least[static_cast<std::size_t>(r)] >= best.size()) {
      continue;
    }
    // A trial changes only rows r on and the cursor.
    const auto from_r = shown_.begin() + static_cast<std::ptrdiff_t>(r) * shown_cols_;
    saved.assign(from_r, shown_.end());
    const auto cx = cx_;
    const auto cy = cy_;
    const auto attr = attr_;
    const auto visible = cursor_visible_;
    std::string trial = prefix;
    move(trial, model, 0, r);
    sgr(trial, kDefaultAttr);
    trial += "\x1b[J";
    std::fill(from_r, shown_.end(), Cell{});
    for (int y = r; y < draw_rows; ++y) {
      if (draw_row(trial, model, widths, layout, y, 0, layout.draw_cols, true)) break;
    }
    finish(trial, model, cols, rows, show_cursor);
    if (trial.size() < best.size()) {
      best = std::move(trial);
      best_state = state();
    }
    std::copy(saved.begin(), saved.end(),
              shown_.begin() + static_cast<std::ptrdiff_t>(r) * shown_cols_);
    cx_ = cx;
    cy_ = cy;
    attr_ = attr;
    cursor_visible_ = visible;
  }
  set_state(std::move(best_state));
  return best;
}

std::vector<Renderer::Span> Renderer::changed_spans(const Screen& model, int draw_rows,
                                                    int draw_cols, int cols) {
  std::vector<Span> spans;
  for (int y = 0; y < draw_rows; ++y) {
    for (int x = 0; x < draw_cols; ++x) {
      const Cell& m = model.at(x, y);
      if (m.foreign || m.tail) continue;
      const bool wide = m.ch >= 0x80;
      if (wide && x + 1 >= cols) continue;
      if (shown(x, y) == m && (!wide || shown(x + 1, y).tail)) continue;
      const int end = x + (wide ? 2 : 1);
      // A glyph in other colours than the one before it starts a span of its
      // own: drawing it first may spare a colour change.
      const bool same_colours = x == 0 || m.ch == U' ' || model.at(x - 1, y).ch == U' ' ||
                                model.at(x - 1, y).attr == m.attr;
      if (!spans.empty() && spans.back().y == y && spans.back().x1 == x && same_colours) {
        spans.back().x1 = end;
      } else {
        if (spans.size() > kNearestSpans) return spans;  // too many to order: reading order
        spans.push_back(Span{y, x, end});
      }
    }
  }
  return spans;
}

void Renderer::finish(std::string& out, const Screen& model, int cols, int rows, bool show_cursor) {
  if (show_cursor) {
    const int x = std::min(model.cursor_x(), cols - 1);
    const int y = std::min(model.cursor_y(), rows - 1);
    move(out, model, x, y);
    if (!cursor_visible_ || !*cursor_visible_) out += "\x1b[?25h";
    cursor_visible_ = true;
  } else if (!cursor_visible_ || *cursor_visible_) {
    out += "\x1b[?25l";
    cursor_visible_ = false;
  }
}

bool Renderer::draw_row(std::string& out, const Screen& model, const GlyphWidths& widths,
                        const Rows& layout, int y, int x_from, int x_to, bool may_erase_below) {
  const int cols = layout.cols;
  const int row_blank_from = layout.blank_from[static_cast<std::size_t>(y)];
  for (int x = x_from; x < x_to; ++x) {
    const Cell& m = model.at(x, y);
    if (m.foreign || m.tail) continue;
    const bool wide = m.ch >= 0x80;
    if (wide && x + 1 >= cols) continue;  // half a glyph does not fit
    if (shown(x, y) == m && (!wide || shown(x + 1, y).tail)) continue;
    if (may_erase_below && x >= row_blank_from && y + 1 >= layout.blank_rows &&
        erase_below(out, model, x, y)) {
      return true;
    }
    if (x >= row_blank_from && !beyond_) {
      // The rest of the row is blank: erase it in one go when that is shorter.
      const int row_end = layout.draw_cols;
      int dirty = 0;
      for (int k = x; k < row_end; ++k) dirty += shown(k, y) == Cell{} ? 0 : 1;
      if (dirty > 3) {
        move(out, model, x, y);
        sgr(out, kDefaultAttr);
        out += "\x1b[K";
        cut(x, row_end, y);
        for (int k = x; k < row_end; ++k) shown(k, y) = Cell{};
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
      if (end < x_to && erase_left(out, model, widths, cols, x, end, y, dirty)) {
        x = end - 1;
        continue;
      }
      if (end - x >= kEraseRun && dirty >= kEraseRun - 2 && erase_is_safe(x, y, widths)) {
        move(out, model, x, y);
        sgr(out, kDefaultAttr);
        out += kCsi;
        append_number(out, end - x);
        out += 'X';
        cut(x, end, y);
        for (int k = x; k < end; ++k) shown(k, y) = Cell{};
        x = end - 1;
        continue;
      }
    }
    move(out, model, x, y);
    if (!blank_on_shown_background(m)) sgr(out, m.attr);
    const bool skip_pad = wide && pad_shown(x, y, m, widths);
    emit(out, m, widths, skip_pad);
    cut(x, x + (wide ? 2 : 1), y);
    shown(x, y) = m;
    if (wide) {
      Cell tail = m;
      tail.ch = 0;
      tail.tail = true;
      shown(x + 1, y) = tail;
    }
    const int next = x + (wide && !skip_pad ? 2 : 1);
    if (next >= cols) {
      cx_.reset();  // the terminal waits to wrap: its column is uncertain
      cy_.reset();
    } else {
      cx_ = next;
    }
  }
  return false;
}

bool Renderer::erase_left(std::string& out, const Screen& model, const GlyphWidths& widths,
                          int cols, int x, int end, int y, int dirty) {
  // [x, end) are blanks in the default colours and the glyph at end is drawn
  // next: when the row shows only such blanks before x, EL 1 from end erases
  // them all (and end, which the glyph then covers), where printing them or
  // ECH would cost more. Unlike ECH it is right on every terminal whatever
  // the row shows.
  if (dirty == 0 || end >= shown_cols_) return false;
  for (int k = 0; k < x; ++k) {
    if (!blank_default(model.at(k, y)) || !(shown(k, y) == Cell{})) return false;
  }
  const Cell& next = model.at(end, y);
  if (next.foreign || next.tail || (next.ch >= 0x80 && end + 1 >= cols)) return false;
  const auto cx = cx_;
  const auto cy = cy_;
  const auto attr = attr_;
  const auto restore = [&] {
    cx_ = cx;
    cy_ = cy;
    attr_ = attr;
  };
  // The other ways: the blanks printed from the first one the terminal does
  // not show yet, or ECH and a move on to the glyph.
  int first = x;
  while (first < end && shown(first, y) == Cell{}) ++first;
  std::string other;
  move(other, model, first, y);
  sgr(other, kDefaultAttr);
  std::size_t cheapest = other.size() + static_cast<std::size_t>(end - first);
  restore();
  if (end - x >= kEraseRun && dirty >= kEraseRun - 2 && erase_is_safe(x, y, widths)) {
    other.clear();
    move(other, model, x, y);
    sgr(other, kDefaultAttr);
    other += with_count(end - x, 'X');
    move(other, model, end, y);
    cheapest = std::min(cheapest, other.size());
    restore();
  }
  std::string left;
  move(left, model, end, y);
  sgr(left, kDefaultAttr);
  left += "\x1b[1K";
  if (left.size() >= cheapest) {
    restore();
    return false;
  }
  out += left;
  cut(0, end + 1, y);
  for (int k = 0; k <= end; ++k) shown(k, y) = Cell{};
  return true;
}

bool Renderer::erase_is_safe(int x, int y, const GlyphWidths& widths) {
  // mlterm (3.9) erases the wrong cells for ECH on a row that holds
  // two-column glyphs: only where the terminal shows none from x to the
  // row's end (nor anything unknown, which could be one).
  for (int k = x; k < shown_cols_; ++k) {
    const Cell& c = shown(k, y);
    if (c.foreign || c.ch == kUnknown) return false;
    if (!c.tail && c.ch >= 0x80 && widths.terminal_width(c.ch) != 1) return false;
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
  if (m.ch != U' ' || !attr_) return false;
  if (*attr_ == kDefaultAttr || m.attr == kDefaultAttr) return *attr_ == m.attr;
  return ((*attr_ >> 4) & 0x0F) == ((m.attr >> 4) & 0x0F);
}

std::string Renderer::render_message(std::string_view text, const GlyphWidths& widths, Size term) {
  std::string out = "\x1b[m\x1b[H\x1b[2J";
  attr_ = kDefaultAttr;
  int width = 0;
  std::size_t i = 0;
  std::string encoded;
  while (i < text.size()) {
    const char32_t c = next_code_point(text, i);
    width += c < 0x80 ? 1 : 2;
    Cell cell;
    cell.ch = c;
    emit(encoded, cell, widths);
  }
  const int x = std::max(0, (term.cols - width) / 2);
  const int y = std::max(0, (term.rows - 1) / 2);
  out += kCsi;
  append_number(out, y + 1);
  out += ';';
  append_number(out, x + 1);
  out += 'H';
  out += encoded;
  out += "\x1b[?25l";
  cursor_visible_ = false;
  cx_.reset();
  cy_.reset();
  full_ = true;  // the model is drawn whole again afterwards
  return out;
}

}  // namespace console
