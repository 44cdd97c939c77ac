#include "bound.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "renderer.h"

namespace bench {
namespace {

constexpr int kInf = 1 << 29;
constexpr int kD = kPenDefault;

// ---------------------------------------------------------------- columns

// What a terminal column must show.
enum class Need : std::uint8_t {
  kKeep,     // the terminal's own contents, or nothing the terminal can show: leave it
  kBlank,    // a blank in the background bg (any foreground)
  kGlyph,    // ch in exactly fg on bg
  kCovered,  // the right half of the two-column glyph to its left
};

struct Column {
  Need need = Need::kKeep;
  int fg = kD;
  int bg = kD;
  char32_t ch = U' ';
  int width = 1;
  int bytes = 1;
  // The blank after a glyph the terminal draws one column wide, which the
  // glyph may have painted over: it goes out again when the glyph changes.
  bool padding = false;

  bool blank_default() const { return need == Need::kBlank && bg == kD; }
};

int fg_of(std::uint16_t attr) {
  return attr == console::kDefaultAttr ? kD : attr & 0x0F;
}
int bg_of(std::uint16_t attr) {
  return attr == console::kDefaultAttr ? kD : (attr >> 4) & 0x0F;
}

// The columns of a cols x rows terminal as the picture asks for them
// (nullptr: all unknown, Keep).
std::vector<Column> columns_of(const Picture* p, int cols, int rows,
                               const console::GlyphWidths& widths) {
  std::vector<Column> out(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
  if (p == nullptr) return out;
  for (int y = 0; y < std::min(rows, p->rows); ++y) {
    Column* row = &out[static_cast<std::size_t>(y) * static_cast<std::size_t>(cols)];
    for (int x = 0; x < std::min(cols, p->cols); ++x) {
      const console::Cell& c = p->at(x, y);
      if (c.foreign || c.tail) continue;
      Column& col = row[x];
      col.fg = fg_of(c.attr);
      col.bg = bg_of(c.attr);
      if (c.ch < 0x80) {
        col.need = c.ch == U' ' ? Need::kBlank : Need::kGlyph;
        col.ch = c.ch;
        continue;
      }
      if (x + 1 >= cols || x + 1 >= p->cols) continue;  // half a glyph does not fit
      col.need = Need::kGlyph;
      col.ch = c.ch;
      col.width = widths.terminal_width(c.ch) == 2 ? 2 : 1;
      col.bytes = static_cast<int>(console::to_utf8(c.ch).size());
      Column& next = row[x + 1];
      next.fg = col.fg;
      next.bg = col.bg;
      if (col.width == 2) {
        next.need = Need::kCovered;
      } else if (widths.padding_for(c.ch) != U' ') {
        next.need = Need::kGlyph;
        next.ch = widths.padding_for(c.ch);
        next.bytes = static_cast<int>(console::to_utf8(next.ch).size());
      } else {
        next.need = Need::kBlank;
        next.padding = true;
      }
      ++x;
    }
  }
  return out;
}

// True when a terminal showing `has` already shows what `want` asks for
// (for a glyph's left column; a Covered column follows its glyph).
bool satisfied(const Column& want, const Column& has) {
  switch (want.need) {
    case Need::kKeep:
      return true;
    case Need::kBlank:
      return has.need == Need::kBlank && has.bg == want.bg;
    case Need::kGlyph:
      return has.need == Need::kGlyph && has.ch == want.ch && has.fg == want.fg &&
             has.bg == want.bg && has.width == want.width;
    case Need::kCovered:
      return has.need == Need::kCovered;
  }
  return false;
}

// ---------------------------------------------------------------- motion

using console::Pen;

// A cursor position: y < 0 unknown; x == cols: after the last column (the
// next glyph wraps).
struct Pos {
  int x = -1;
  int y = -1;
  bool known() const { return y >= 0; }
  bool operator==(const Pos&) const = default;
  // In reading order: a walk to the right is a later state.
  bool operator<(const Pos& o) const { return std::tie(y, x) < std::tie(o.y, o.x); }
};

// ---------------------------------------------------------------- the search

struct Run {
  int y = 0;
  int x0 = 0;
  int x1 = 0;
  bool blank = false;  // every column a blank in the default colours
};

enum class StepKind : std::uint8_t { kPrint, kEch, kEl, kElLeft, kEd, kClear };

struct Step {
  StepKind kind = StepKind::kPrint;
  int y = 0;
  int s = 0;  // where it starts
  int e = 0;  // print: where it ends; ECH: the end of the erase
};

struct Key {
  int phase = 1;           // 1: the runs that must change; 2: after an erase below
  std::uint64_t done = 0;  // phase 1: runs done (a mask, or how many in reading order)
  Pos pos;
  bool cut = false;     // phase 2, right after the erase: the next run starts at pos
  bool walked = false;  // reached by printing on past the last run: no further walk

  bool operator<(const Key& o) const {
    return std::tie(phase, done, pos, cut, walked) <
           std::tie(o.phase, o.done, o.pos, o.cut, o.walked);
  }
};

struct Back {
  Key prev;
  int prev_pen = -1;
  Step step;
};

struct Rec {
  std::vector<int> cost;
  std::vector<Back> back;
};

class Search {
 public:
  Search(const Picture* shown, const TermState& start, const FrameGoal& goal,
         const console::GlyphWidths& widths, const BoundOptions& options)
      : goal_(goal), options_(options), cols_(goal.cols), rows_(goal.rows) {
    want_ = columns_of(goal.model, cols_, rows_, widths);
    has_ = columns_of(shown, cols_, rows_, widths);
    if (shown == nullptr) {
      // Unknown contents: a Covered column with no glyph to its left satisfies
      // nothing but the half of a glyph that is itself drawn.
      for (Column& c : has_) c.need = Need::kCovered;
    }
    find_runs();
    make_pens(start);
    if (start.y >= 0 && start.x >= 0) {
      start_pos_ = Pos{start.pending ? cols_ : std::min(start.x, cols_ - 1), start.y};
    }
    visibility_ = (start.cursor_visible == (goal.show_cursor ? 1 : 0)) ? 0 : 6;
  }

  int runs() const { return static_cast<int>(runs_.size()); }

  // Returns the least bytes; with want_bytes, fills encoding.
  int solve(bool every_order, std::string* encoding) {
    every_order_ = every_order;
    states_.clear();
    Rec& first = rec(Key{1, 0, start_pos_, false});
    first.cost[static_cast<std::size_t>(start_pen_)] = 0;
    if (!every_order) clear_all(Key{1, 0, start_pos_, false});
    int best = kInf;
    Key best_key;
    int best_pen = -1;
    for (auto it = states_.begin(); it != states_.end(); ++it) {
      const Key key = it->first;
      if (finished(key)) {
        // The cursor shown to the right on the same row: printing the
        // columns on the way may be shorter than a move.
        if (goal_.show_cursor && key.pos.y == std::min(goal_.cursor_y, rows_ - 1)) {
          walk(key, it->second.cost, std::min(goal_.cursor_x, cols_ - 1));
        }
        const int tail = end_cost(key.pos);
        for (int a = 0; a < pens(); ++a) {
          const int c = it->second.cost[static_cast<std::size_t>(a)];
          if (c < kInf && c + tail < best) {
            best = c + tail;
            best_key = key;
            best_pen = a;
          }
        }
        continue;
      }
      expand(key);
    }
    if (encoding != nullptr && best < kInf) *encoding = replay(best_key, best_pen);
    return best;
  }

 private:
  // ---- setting up

  const Column& want(int x, int y) const {
    return want_[static_cast<std::size_t>(y) * static_cast<std::size_t>(cols_) +
                 static_cast<std::size_t>(x)];
  }
  const Column& has(int x, int y) const {
    return has_[static_cast<std::size_t>(y) * static_cast<std::size_t>(cols_) +
                static_cast<std::size_t>(x)];
  }

  void find_runs() {
    dirty_.assign(want_.size(), false);
    tail_start_.assign(static_cast<std::size_t>(rows_), cols_);
    last_wide_.assign(static_cast<std::size_t>(rows_), -1);
    last_keep_ = -1;
    for (int y = 0; y < rows_; ++y) {
      for (int x = 0; x < cols_; ++x) {
        const Column& w = want(x, y);
        const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(cols_) +
                              static_cast<std::size_t>(x);
        if (w.need == Need::kKeep) last_keep_ = static_cast<int>(i);
        // What the terminal shows before the frame: a glyph two columns wide,
        // or anything unknown, which may be one.
        const Column& h = has(x, y);
        if ((h.need == Need::kGlyph && h.width == 2) || h.need == Need::kKeep ||
            h.need == Need::kCovered) {
          last_wide_[static_cast<std::size_t>(y)] = x;
        }
        if (w.need == Need::kCovered) {
          dirty_[i] = dirty_[i - 1];
          continue;
        }
        bool d = !satisfied(w, has(x, y));
        // A padded glyph and its padding are one unit.
        if (h.padding && x > 0 && dirty_[i - 1] && w.need != Need::kKeep) d = true;
        if (w.need == Need::kGlyph && w.width == 2 && x + 1 < cols_) {
          d = d || has(x + 1, y).need != Need::kCovered;
        }
        dirty_[i] = d;
      }
      int t = cols_;
      while (t > 0 && want(t - 1, y).blank_default()) --t;
      tail_start_[static_cast<std::size_t>(y)] = t;
      // The runs of this row: dirty columns, split where blanks in the
      // default colours meet anything else.
      int x = 0;
      while (x < cols_) {
        const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(cols_) +
                              static_cast<std::size_t>(x);
        if (!dirty_[i]) {
          ++x;
          continue;
        }
        Run r{y, x, x, want(x, y).blank_default()};
        // A glyph in other colours than the column before it starts a run
        // of its own, so that it may be drawn first.
        const auto new_colours = [this, y](int k) {
          const Column& w = want(k, y);
          const Column& before = want(k - 1, y);
          return w.need == Need::kGlyph && (w.fg != before.fg || w.bg != before.bg);
        };
        do {
          ++r.x1;
        } while (r.x1 < cols_ && dirty_[i + static_cast<std::size_t>(r.x1 - x)] &&
                 want(r.x1, y).blank_default() == r.blank && !new_colours(r.x1));
        runs_.push_back(r);
        x = r.x1;
      }
      // After an erase below: everything that is not a blank in the default
      // colours is drawn again.
      x = 0;
      while (x < cols_) {
        const Column& w = want(x, y);
        if (w.blank_default() || w.need == Need::kKeep) {
          ++x;
          continue;
        }
        Run r{y, x, x, false};
        while (r.x1 < cols_ && !want(r.x1, y).blank_default() &&
               want(r.x1, y).need != Need::kKeep) {
          ++r.x1;
        }
        cleared_.push_back(r);
        x = r.x1;
      }
    }
  }

  void make_pens(const TermState& start) {
    std::vector<int> fgs = {kD};
    std::vector<int> bgs = {kD};
    const auto add = [](std::vector<int>& v, int c) {
      if (std::find(v.begin(), v.end(), c) == v.end()) v.push_back(c);
    };
    for (const Column& c : want_) {
      if (c.need == Need::kGlyph) add(fgs, c.fg);
      if (c.need == Need::kGlyph || c.need == Need::kBlank) add(bgs, c.bg);
    }
    const bool known = start.fg != kPenUnknown && start.bg != kPenUnknown;
    if (known) {
      add(fgs, start.fg);
      add(bgs, start.bg);
    }
    for (int f : fgs) {
      for (int b : bgs) pens_.push_back(Pen{f, b});
    }
    const int n = static_cast<int>(pens_.size());
    if (known) {
      for (int i = 0; i < n; ++i) {
        if (pens_[static_cast<std::size_t>(i)].fg == start.fg &&
            pens_[static_cast<std::size_t>(i)].bg == start.bg) {
          start_pen_ = i;
        }
      }
    } else {
      start_pen_ = n;  // one more pen: the unknown one, never entered again
    }
    const int all = n + (known ? 0 : 1);
    const auto size = static_cast<std::size_t>(all);
    sgr_.assign(size * size, kInf);
    for (int a = 0; a < all; ++a) {
      for (int b = 0; b < n; ++b) {
        sgr_[static_cast<std::size_t>(a) * size + static_cast<std::size_t>(b)] = sgr_len(a, b);
      }
    }
    all_pens_ = all;
  }

  int pens() const { return all_pens_; }
  std::optional<Pen> pen(int a) const {
    if (a >= static_cast<int>(pens_.size())) return std::nullopt;
    return pens_[static_cast<std::size_t>(a)];
  }
  std::string sgr_string(int a, int b) const {
    return console::sgr(pen(a), pens_[static_cast<std::size_t>(b)]);
  }
  int sgr_len(int a, int b) const { return static_cast<int>(sgr_string(a, b).size()); }
  int sgr(int a, int b) const {
    return sgr_[static_cast<std::size_t>(a) * static_cast<std::size_t>(all_pens_) +
                static_cast<std::size_t>(b)];
  }

  // ---- motion

  // The renderer's motion; after the last column only a carriage return is
  // sure (terminals differ in where the next glyph goes).
  std::string motion(Pos from, int x, int y) const {
    const console::Spot to{x, y};
    if (!from.known()) return console::motion(std::nullopt, to);
    if (from.x < cols_) return console::motion(console::Spot{from.x, from.y}, to);
    std::string after_cr = "\r";
    after_cr += console::motion(console::Spot{0, from.y}, to);
    std::string cup = console::motion(std::nullopt, to);
    return after_cr.size() < cup.size() ? after_cr : cup;
  }
  int motion_len(Pos from, int x, int y) const {
    return static_cast<int>(motion(from, x, y).size());
  }

  int end_cost(Pos p) const {
    int c = visibility_;
    if (goal_.show_cursor) {
      c += motion_len(p, std::min(goal_.cursor_x, cols_ - 1), std::min(goal_.cursor_y, rows_ - 1));
    }
    return c;
  }

  // ---- printing a stretch of a row

  // Prints columns [s, e) of row y, each as it must show, starting with the
  // pens' costs `in`; returns the costs by the pen it ends with. origin, when
  // given, follows for each pen the entry pen its cost came from; choices,
  // when given, records for each column the pen each was printed after.
  std::vector<int> print(const std::vector<int>& in, int y, int s, int e,
                         std::vector<int>* origin = nullptr,
                         std::vector<std::vector<int>>* choices = nullptr) const {
    std::vector<int> cur = in;
    std::vector<int> next(cur.size());
    std::vector<int> org = identity();
    std::vector<int> next_org(cur.size(), -1);
    const auto fail = [&] {
      if (origin != nullptr) origin->assign(cur.size(), -1);
      return std::vector<int>(cur.size(), kInf);
    };
    if (s < e && want(s, y).need == Need::kCovered) return fail();
    for (int x = s; x < e; ++x) {
      const Column& w = want(x, y);
      if (w.need == Need::kCovered) continue;
      if (w.need == Need::kKeep) return fail();
      std::vector<int> from(cur.size(), -1);
      for (int t = 0; t < static_cast<int>(pens_.size()); ++t) {
        const Pen& p = pens_[static_cast<std::size_t>(t)];
        const bool fits = w.need == Need::kBlank ? p.bg == w.bg : (p.fg == w.fg && p.bg == w.bg);
        int best = kInf;
        if (fits) {
          for (int a = 0; a < pens(); ++a) {
            const int c = cur[static_cast<std::size_t>(a)];
            if (c >= kInf) continue;
            const int v = c + sgr(a, t);
            if (v < best) {
              best = v;
              from[static_cast<std::size_t>(t)] = a;
            }
          }
        }
        next[static_cast<std::size_t>(t)] = best < kInf ? best + w.bytes : kInf;
        next_org[static_cast<std::size_t>(t)] =
            best < kInf ? org[static_cast<std::size_t>(from[static_cast<std::size_t>(t)])] : -1;
      }
      if (next.size() > pens_.size()) {
        next.back() = kInf;
        next_org.back() = -1;
      }
      std::swap(cur, next);
      std::swap(org, next_org);
      if (choices != nullptr) choices->push_back(std::move(from));
    }
    if (origin != nullptr) *origin = org;
    return cur;
  }

  std::string print_bytes(int y, int s, int e, int from_pen, int to_pen) const {
    std::vector<int> in(static_cast<std::size_t>(pens()), kInf);
    in[static_cast<std::size_t>(from_pen)] = 0;
    std::vector<std::vector<int>> choices;
    print(in, y, s, e, nullptr, &choices);
    // Walk back from the last column to the pens each was printed in.
    std::vector<int> pen_of(choices.size());
    int t = to_pen;
    for (std::size_t k = choices.size(); k-- > 0;) {
      pen_of[k] = t;
      t = choices[k][static_cast<std::size_t>(t)];
    }
    std::string out;
    int cur = from_pen;
    std::size_t k = 0;
    for (int x = s; x < e; ++x) {
      const Column& w = want(x, y);
      if (w.need == Need::kCovered) continue;
      out += sgr_string(cur, pen_of[k]);
      cur = pen_of[k];
      ++k;
      out += w.ch == U' ' && w.need == Need::kBlank ? std::string(" ") : console::to_utf8(w.ch);
    }
    return out;
  }

  // ---- states

  Rec& rec(const Key& k) {
    auto [it, fresh] = states_.try_emplace(k);
    if (fresh) {
      it->second.cost.assign(static_cast<std::size_t>(pens()), kInf);
      it->second.back.resize(static_cast<std::size_t>(pens()));
    }
    return it->second;
  }

  void relax(const Key& from, const std::vector<int>& costs, const std::vector<int>& prev_pen,
             const Key& to, const Step& step) {
    Rec& r = rec(to);
    for (int a = 0; a < pens(); ++a) {
      const int c = costs[static_cast<std::size_t>(a)];
      if (c < r.cost[static_cast<std::size_t>(a)]) {
        r.cost[static_cast<std::size_t>(a)] = c;
        r.back[static_cast<std::size_t>(a)] =
            Back{from, prev_pen[static_cast<std::size_t>(a)], step};
      }
    }
  }

  bool finished(const Key& k) const {
    if (k.phase == 2) return k.done >= cleared_.size();
    if (every_order_) return k.done + 1 == (std::uint64_t{1} << runs_.size());
    return k.done >= runs_.size();
  }

  // The pens after switching (if need be) to one with the default background.
  std::vector<int> to_default_bg(const std::vector<int>& in, std::vector<int>& from) const {
    std::vector<int> out(in.size(), kInf);
    from.assign(in.size(), -1);
    for (int t = 0; t < static_cast<int>(pens_.size()); ++t) {
      if (pens_[static_cast<std::size_t>(t)].bg != kD) continue;
      for (int a = 0; a < pens(); ++a) {
        const int c = in[static_cast<std::size_t>(a)];
        if (c >= kInf) continue;
        if (c + sgr(a, t) < out[static_cast<std::size_t>(t)]) {
          out[static_cast<std::size_t>(t)] = c + sgr(a, t);
          from[static_cast<std::size_t>(t)] = a;
        }
      }
    }
    return out;
  }

  static std::vector<int> plus(std::vector<int> v, int c) {
    for (int& x : v) {
      if (x < kInf) x += c;
    }
    return v;
  }

  std::vector<int> identity() const {
    std::vector<int> v(static_cast<std::size_t>(pens()));
    for (int a = 0; a < pens(); ++a) v[static_cast<std::size_t>(a)] = a;
    return v;
  }

  // The whole screen cleared at the start ("\e[2J"): then only what is not blank.
  void clear_all(const Key& start) {
    if (last_keep_ >= 0) return;
    const Rec& r = states_.at(start);
    std::vector<int> from;
    std::vector<int> c = plus(to_default_bg(r.cost, from), 4);
    relax(start, c, from, Key{2, 0, start.pos, false}, Step{StepKind::kClear, 0, 0, 0});
  }

  Pos exit_of(int y, int e) const { return Pos{e, y}; }  // e == cols_: after the last column

  // The runs of a row that lie within [s, e).
  std::uint64_t runs_within(int y, int s, int e, std::size_t& lo, std::size_t& hi) const {
    std::uint64_t mask = 0;
    lo = runs_.size();
    hi = 0;
    for (std::size_t k = 0; k < runs_.size(); ++k) {
      const Run& r = runs_[k];
      if (r.y != y || r.x0 < s || r.x1 > e) continue;
      if (k < 64) mask |= std::uint64_t{1} << k;
      lo = std::min(lo, k);
      hi = std::max(hi, k + 1);
    }
    return mask;
  }

  // The state after runs [lo, hi) (or mask) are done too.
  std::optional<Key> after(const Key& k, std::size_t j, std::uint64_t mask, std::size_t hi,
                           Pos pos) const {
    Key n = k;
    n.pos = pos;
    if (every_order_) {
      n.done = k.done | mask | (std::uint64_t{1} << j);
    } else {
      n.done = std::max<std::uint64_t>(k.done + 1, hi);
    }
    return n;
  }

  void expand(const Key& key) {
    const std::vector<int> cost = states_.at(key).cost;
    const Pos p = key.pos;
    if (key.phase == 2) {
      expand_cleared(key, cost);
      return;
    }
    walk_on(key, cost, runs_, key.done);
    for (std::size_t j = 0; j < runs_.size(); ++j) {
      if (every_order_) {
        if ((key.done >> j) & 1U) continue;
      } else if (j != key.done) {
        continue;
      }
      const Run& r = runs_[j];
      const bool same_row = p.known() && p.y == r.y && p.x < cols_;
      // Move there and print it.
      {
        const int m = motion_len(p, r.x0, r.y);
        std::vector<int> from;
        const std::vector<int> c = print_from(plus(cost, m), r.y, r.x0, r.x1, from);
        std::size_t lo = 0;
        std::size_t hi = 0;
        const std::uint64_t mask = runs_within(r.y, r.x0, r.x1, lo, hi);
        relax(key, c, from, *after(key, j, mask, hi, exit_of(r.y, r.x1)),
              Step{StepKind::kPrint, r.y, r.x0, r.x1});
      }
      // Or print the columns on the way there (unchanged ones again), and
      // go on from there.
      if (same_row && p.x < r.x0) walk(key, cost, r.x0);
      if (r.blank) expand_erases(key, cost, j);
      if (!every_order_) expand_erase_below(key, cost, j);
    }
  }

  // Prints the columns from the cursor up to x on its row: a state with the
  // same runs done and the cursor at x.
  void walk(const Key& key, const std::vector<int>& cost, int x, bool on = false) {
    const Pos p = key.pos;
    if (!p.known() || p.x >= x || p.x >= cols_ || want(p.x, p.y).need == Need::kCovered) return;
    std::vector<int> from;
    const std::vector<int> c = print_from(cost, p.y, p.x, x, from);
    Key to = key;
    to.pos = Pos{x, p.y};
    to.cut = false;
    to.walked = on;
    relax(key, c, from, to, Step{StepKind::kPrint, p.y, p.x, x});
  }

  // Printing a few columns past the cursor before a move to another row:
  // the move may then need no horizontal part, or a shorter one.
  void walk_on(const Key& key, const std::vector<int>& cost, const std::vector<Run>& runs,
               std::uint64_t next) {
    const Pos p = key.pos;
    if (!p.known() || p.x >= cols_ || key.walked) return;
    std::vector<int> targets = {p.x + 1, p.x + 2, p.x + 3};
    for (std::size_t j = 0; j < runs.size(); ++j) {
      const bool open = key.phase == 2 ? j == next
                        : every_order_ ? ((key.done >> j) & 1U) == 0
                                       : j == next;
      const Run& r = runs[j];
      if (open && r.y != p.y && r.x0 > p.x + 3 && r.x0 - p.x <= 8) targets.push_back(r.x0);
    }
    for (const int t : targets) {
      if (t <= cols_) walk(key, cost, t, true);
    }
  }

  std::vector<int> print_from(const std::vector<int>& in, int y, int s, int e,
                              std::vector<int>& from) const {
    return print(in, y, s, e, &from);
  }

  void expand_erases(const Key& key, const std::vector<int>& cost, std::size_t j) {
    const Run& r = runs_[j];
    const Pos p = key.pos;
    std::vector<int> starts = {r.x0};
    int stretch = r.x0;
    while (stretch > 0 && want(stretch - 1, r.y).blank_default()) --stretch;
    if (p.known() && p.y == r.y && p.x >= stretch && p.x < r.x0) starts.push_back(p.x);
    int stretch_end = r.x1;
    while (stretch_end < cols_ && want(stretch_end, r.y).blank_default()) ++stretch_end;
    std::vector<int> from;
    const std::vector<int> base = to_default_bg(cost, from);
    for (const int s : starts) {
      const int m = motion_len(p, s, r.y);
      // ECH up to the end of this run or of a later one in the same stretch.
      if (options_.ech_before_wide || last_wide_[static_cast<std::size_t>(r.y)] < s) {
        for (std::size_t k = j; k < runs_.size(); ++k) {
          const Run& end = runs_[k];
          if (end.y != r.y || end.x1 > stretch_end) break;
          if (!end.blank) continue;
          const int n = end.x1 - s;
          const int len = static_cast<int>(console::erase_chars(n).size());
          std::size_t lo = 0;
          std::size_t hi = 0;
          const std::uint64_t mask = runs_within(r.y, s, end.x1, lo, hi);
          relax(key, plus(base, m + len), from, *after(key, j, mask, hi, Pos{s, r.y}),
                Step{StepKind::kEch, r.y, s, end.x1});
        }
      }
      // EL 1 from the start of the next run: the row's start, up to and
      // with that column, which the run then covers.
      if (stretch == 0 && s == r.x0 && stretch_end < cols_ &&
          want(stretch_end, r.y).need != Need::kKeep) {
        for (std::size_t k = j + 1; k < runs_.size() && runs_[k].y == r.y; ++k) {
          if (runs_[k].x0 != stretch_end) continue;
          if (every_order_ && ((key.done >> k) & 1U) != 0) break;
          const int to = motion_len(p, stretch_end, r.y);
          std::size_t lo = 0;
          std::size_t hi = 0;
          const std::uint64_t mask = runs_within(r.y, 0, stretch_end, lo, hi);
          Key next = *after(key, j, mask, hi, Pos{stretch_end, r.y});
          if (!every_order_) next.done = k;
          relax(key, plus(base, to + 4), from, next, Step{StepKind::kElLeft, r.y, stretch_end, 0});
          break;
        }
      }
      // EL: the rest of the row.
      if (s >= tail_start_[static_cast<std::size_t>(r.y)]) {
        std::size_t lo = 0;
        std::size_t hi = 0;
        const std::uint64_t mask = runs_within(r.y, s, cols_, lo, hi);
        relax(key, plus(base, m + 3), from, *after(key, j, mask, hi, Pos{s, r.y}),
              Step{StepKind::kEl, r.y, s, cols_});
      }
    }
  }

  // ED from the cursor or from the next run's start; then everything not
  // blank from there on is drawn again, in reading order.
  void expand_erase_below(const Key& key, const std::vector<int>& cost, std::size_t j) {
    const Run& r = runs_[j];
    const Pos p = key.pos;
    std::vector<Pos> at = {Pos{r.x0, r.y}};
    if (p.known() && p.x < cols_ && (p.y < r.y || (p.y == r.y && p.x < r.x0))) at.push_back(p);
    std::vector<int> from;
    const std::vector<int> base = to_default_bg(cost, from);
    for (const Pos q : at) {
      const int index = q.y * cols_ + q.x;
      if (index <= last_keep_) continue;
      const int m = motion_len(p, q.x, q.y);
      std::size_t k = 0;
      while (k < cleared_.size() && cleared_[k].y * cols_ + cleared_[k].x1 <= index) ++k;
      relax(key, plus(base, m + 3), from, Key{2, k, q, true}, Step{StepKind::kEd, q.y, q.x, 0});
    }
  }

  void expand_cleared(const Key& key, const std::vector<int>& cost) {
    const Pos p = key.pos;
    walk_on(key, cost, cleared_, key.done);
    const Run& r = cleared_[key.done];
    int s = r.x0;
    if (key.cut && p.y == r.y && p.x > r.x0 && p.x < r.x1) s = p.x;
    const Key next{2, key.done + 1, exit_of(r.y, r.x1), false};
    std::vector<int> from;
    const int m = motion_len(p, s, r.y);
    relax(key, print_from(plus(cost, m), r.y, s, r.x1, from), from, next,
          Step{StepKind::kPrint, r.y, s, r.x1});
    if (p.known() && p.y == r.y && p.x < s && want(p.x, r.y).need != Need::kCovered) {
      relax(key, print_from(cost, r.y, p.x, r.x1, from), from, next,
            Step{StepKind::kPrint, r.y, p.x, r.x1});
    }
  }

  // ---- the bytes of the best way

  std::string replay(Key key, int pen) const {
    std::vector<std::string> parts;
    std::string end;
    if (goal_.show_cursor) {
      end =
          motion(key.pos, std::min(goal_.cursor_x, cols_ - 1), std::min(goal_.cursor_y, rows_ - 1));
    }
    if (visibility_ > 0) end += goal_.show_cursor ? "\x1b[?25h" : "\x1b[?25l";
    parts.push_back(end);
    while (!(key.phase == 1 && key.done == 0 && key.pos == start_pos_)) {
      const Back& b = states_.at(key).back[static_cast<std::size_t>(pen)];
      const Step& s = b.step;
      std::string part;
      switch (s.kind) {
        case StepKind::kPrint: {
          part = motion(b.prev.pos, s.s, s.y) + print_bytes(s.y, s.s, s.e, b.prev_pen, pen);
          break;
        }
        case StepKind::kEch:
          part = motion(b.prev.pos, s.s, s.y) + sgr_string(b.prev_pen, pen) +
                 console::erase_chars(s.e - s.s);
          break;
        case StepKind::kEl:
          part = motion(b.prev.pos, s.s, s.y) + sgr_string(b.prev_pen, pen) + "\x1b[K";
          break;
        case StepKind::kElLeft:
          part = motion(b.prev.pos, s.s, s.y) + sgr_string(b.prev_pen, pen) + "\x1b[1K";
          break;
        case StepKind::kEd:
          part = motion(b.prev.pos, s.s, s.y) + sgr_string(b.prev_pen, pen) + "\x1b[J";
          break;
        case StepKind::kClear:
          part = sgr_string(b.prev_pen, pen) + "\x1b[2J";
          break;
      }
      parts.push_back(std::move(part));
      key = b.prev;
      pen = b.prev_pen;
    }
    std::string out;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) out += *it;
    return out;
  }

  FrameGoal goal_;
  BoundOptions options_;
  int cols_;
  int rows_;
  std::vector<Column> want_;
  std::vector<Column> has_;
  std::vector<bool> dirty_;
  std::vector<Run> runs_;
  std::vector<Run> cleared_;
  std::vector<int> tail_start_;
  std::vector<int> last_wide_;
  int last_keep_ = -1;
  std::vector<Pen> pens_;
  int start_pen_ = 0;
  int all_pens_ = 0;
  std::vector<int> sgr_;
  Pos start_pos_;
  int visibility_ = 0;
  bool every_order_ = false;
  std::map<Key, Rec> states_;
};

}  // namespace

Picture Picture::of(const console::Screen& screen) {
  Picture p;
  p.cols = screen.cols();
  p.rows = screen.rows();
  p.cells.reserve(static_cast<std::size_t>(p.cols) * static_cast<std::size_t>(p.rows));
  for (int y = 0; y < p.rows; ++y) {
    for (int x = 0; x < p.cols; ++x) p.cells.push_back(screen.at(x, y));
  }
  return p;
}

BoundResult bound(const Picture* shown, const TermState& start, const FrameGoal& goal,
                  const console::GlyphWidths& widths, const BoundOptions& options) {
  BoundResult r;
  if (goal.model == nullptr || goal.cols <= 0 || goal.rows <= 0) return r;
  Search search(shown, start, goal, widths, options);
  r.runs = search.runs();
  std::string reading;
  const int in_order = search.solve(false, options.want_bytes ? &reading : nullptr);
  int best = in_order;
  r.encoding = std::move(reading);
  if (r.runs <= std::min(options.every_order_up_to, 20)) {
    std::string any;
    const int every = search.solve(true, options.want_bytes ? &any : nullptr);
    r.every_order = true;
    if (every < best) {
      best = every;
      r.encoding = std::move(any);
    }
  }
  r.bytes = best < kInf ? static_cast<std::size_t>(best) : 0;
  return r;
}

// ---------------------------------------------------------------- tracker

void TermTracker::resize(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
  s_.x = -1;
  s_.y = -1;
  s_.pending = false;
}

void TermTracker::feed(std::string_view bytes) {
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (!pending_.empty()) {
      pending_ += ch;
      if (pending_[0] == '\x1b') {
        if (pending_.size() == 2 && pending_[1] != '[') {
          // ESC ( B and the like take one more byte; others end here.
          if (pending_[1] != '(' && pending_[1] != ')') pending_.clear();
          continue;
        }
        if (pending_.size() == 3 && (pending_[1] == '(' || pending_[1] == ')')) {
          pending_.clear();
          continue;
        }
        if (pending_.size() > 2 && c >= 0x40 && c <= 0x7e) {
          std::vector<int> params;
          bool private_mode = false;
          int n = -1;
          for (std::size_t i = 2; i + 1 < pending_.size(); ++i) {
            const char p = pending_[i];
            if (p == '?') {
              private_mode = true;
            } else if (p >= '0' && p <= '9') {
              n = (n < 0 ? 0 : n) * 10 + (p - '0');
              n = std::min(n, 100000);
            } else if (p == ';') {
              params.push_back(n);
              n = -1;
            }
          }
          params.push_back(n);
          const char final_byte = ch;
          pending_.clear();
          csi(final_byte, params, private_mode);
        }
        continue;
      }
      // UTF-8
      const auto lead = static_cast<unsigned char>(pending_[0]);
      const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      if (pending_.size() >= need) {
        std::size_t i = 0;
        const char32_t g = console::next_code_point(pending_, i);
        pending_.clear();
        print(g);
      }
      continue;
    }
    if (c == 0x1b || c >= 0xC0) {
      pending_ = ch;
    } else if (c == '\r') {
      if (s_.y >= 0) s_.x = 0;
      s_.pending = false;
    } else if (c == '\n') {
      if (s_.pending) s_.x = -1, s_.y = -1;
      if (s_.y >= 0 && s_.y < rows_ - 1) ++s_.y;
      s_.pending = false;
    } else if (c == '\b') {
      if (s_.pending) s_.x = -1, s_.y = -1;
      if (s_.y >= 0 && s_.x > 0) --s_.x;
      s_.pending = false;
    } else if (c >= 0x20 && c < 0x80) {
      print(c);
    }
  }
}

void TermTracker::print(char32_t c) {
  const int w = widths_.terminal_width(c) == 2 ? 2 : 1;
  if (s_.y < 0) return;
  if (s_.pending || s_.x + w > cols_) {
    s_.x = 0;
    if (s_.y < rows_ - 1) ++s_.y;
    s_.pending = false;
  }
  s_.x += w;
  if (s_.x >= cols_) {
    s_.x = cols_ - 1;
    s_.pending = true;
  }
}

void TermTracker::csi(char final_byte, const std::vector<int>& params, bool private_mode) {
  const auto arg = [&params](std::size_t i, int def) {
    return i < params.size() && params[i] > 0 ? params[i] : def;
  };
  if (private_mode) {
    if ((final_byte == 'h' || final_byte == 'l') && arg(0, 0) == 25) {
      s_.cursor_visible = final_byte == 'h' ? 1 : 0;
    }
    return;
  }
  const bool known = s_.y >= 0 && !s_.pending;
  switch (final_byte) {
    case 'H':
    case 'f':
      s_.y = std::min(arg(0, 1), rows_) - 1;
      s_.x = std::min(arg(1, 1), cols_) - 1;
      s_.pending = false;
      return;
    case 'A':
    case 'B':
    case 'C':
    case 'D':
      if (!known) {
        s_.x = -1;
        s_.y = -1;
        s_.pending = false;
        return;
      }
      if (final_byte == 'A') s_.y = std::max(0, s_.y - arg(0, 1));
      if (final_byte == 'B') s_.y = std::min(rows_ - 1, s_.y + arg(0, 1));
      if (final_byte == 'C') s_.x = std::min(cols_ - 1, s_.x + arg(0, 1));
      if (final_byte == 'D') s_.x = std::max(0, s_.x - arg(0, 1));
      return;
    case 'G':
      if (s_.y >= 0) s_.x = std::min(arg(0, 1), cols_) - 1;
      s_.pending = false;
      return;
    case 'd':
      if (s_.y >= 0) s_.y = std::min(arg(0, 1), rows_) - 1;
      s_.pending = false;
      return;
    case 'm':
      sgr(params);
      return;
    default:
      return;  // erases and the like leave the cursor where it is
  }
}

void TermTracker::sgr(const std::vector<int>& params) {
  const auto code = [](int index) { return ((index & 1) << 2) | (index & 2) | ((index & 4) >> 2); };
  for (const int raw : params) {
    const int p = raw < 0 ? 0 : raw;
    if (p == 0) {
      s_.fg = kPenDefault;
      s_.bg = kPenDefault;
    } else if (p >= 30 && p <= 37) {
      s_.fg = code(p - 30);
    } else if (p >= 90 && p <= 97) {
      s_.fg = code(p - 90) | 8;
    } else if (p == 39) {
      s_.fg = kPenDefault;
    } else if (p >= 40 && p <= 47) {
      s_.bg = code(p - 40);
    } else if (p >= 100 && p <= 107) {
      s_.bg = code(p - 100) | 8;
    } else if (p == 49) {
      s_.bg = kPenDefault;
    } else {
      s_.fg = kPenUnknown;  // an attribute the bound does not know
      s_.bg = kPenUnknown;
    }
  }
}

std::string escaped(std::string_view s) {
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0x1b) {
      out += "\\e";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\b') {
      out += "\\b";
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace bench
