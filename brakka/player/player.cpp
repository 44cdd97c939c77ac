#include "brakka/player/player.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "brakka/rules.h"

namespace brakka::player {

namespace {

struct Evaluation {
  double score = -std::numeric_limits<double>::infinity();
  int x = 0;
  int flag = 0;
};

// How good the grid is with the piece q landed in it (stamped into g).
double evaluate(const brakka::Grid& g, const brakka::Brakka& q) {
  using brakka::kWellBottom;
  using brakka::kWellColumns;
  using brakka::kWellLeft;
  using brakka::kWellTop;
  constexpr int kRows = kWellBottom - kWellTop + 1;
  // The well after removing full rows, bottom row first.
  std::array<std::array<bool, kWellColumns>, kRows> kept{};
  int n = 0;
  int lines = 0;
  for (int row = kWellBottom; row >= kWellTop; --row) {
    if (brakka::row_full(g, row)) {
      ++lines;
      continue;
    }
    for (int c = 0; c < kWellColumns; ++c) {
      kept[static_cast<std::size_t>(n)][static_cast<std::size_t>(c)] =
          brakka::cell_at(g, kWellLeft + 2 * c, row) == brakka::kBlock;
    }
    ++n;
  }
  int aggregate = 0;
  int holes = 0;
  int bumpiness = 0;
  int previous = -1;
  for (int c = 0; c < kWellColumns; ++c) {
    int height = 0;
    for (int r = 0; r < kRows; ++r) {
      if (kept[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]) height = r + 1;
    }
    for (int r = 0; r < height; ++r) {
      if (!kept[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]) ++holes;
    }
    aggregate += height;
    if (previous >= 0) bumpiness += std::abs(height - previous);
    previous = height;
  }
  double score = -0.51 * aggregate + 0.76 * lines - 0.36 * holes - 0.18 * bumpiness;
  // A piece that lands this high ends the game.
  if (q.y - 2 <= brakka::kTopEdge) score -= 1e6;
  return score;
}

}  // namespace

Placement best_placement(const State& state) {
  const brakka::Brakka& p = state.p;
  brakka::Grid grid = state.a;
  brakka::make_brakka(grid, p, {brakka::kEmpty, brakka::kEmpty, brakka::kEmpty, brakka::kEmpty});
  Evaluation best;
  int code = p.flag;
  for (int turns = 0; turns < 4; ++turns) {
    for (int x = brakka::kWellLeft; x <= brakka::kWellRight; x += 2) {
      brakka::Brakka q = p;
      q.flag = code;
      q.x = x;
      if (brakka::if_moveable(grid, q) != 1) continue;
      for (;;) {
        ++q.y;
        if (brakka::if_moveable(grid, q) != 1) break;
      }
      --q.y;
      brakka::Grid landed = grid;
      brakka::make_brakka(landed, q,
                          {brakka::kBlock, brakka::kBlock, brakka::kBlock, brakka::kBlock});
      const double s = evaluate(landed, q);
      if (s > best.score) best = {s, x, code};
    }
    code = brakka::turn(code);
    if (code == p.flag) break;
  }
  if (std::isinf(best.score)) return {p.x, p.flag};  // no place fits
  return {best.x, best.flag};
}

std::string Player::key(const State& s) {
  const Brakka& p = s.p;
  if (p.count != planned_count_) {
    planned_count_ = p.count;
    ++pieces_;
    careful_ = chance(style_.careful_percent);
    if (careful_) target_ = best_placement(s);
  }
  if (second_byte_) {  // the game reads the arrow's second byte this tick
    second_byte_ = false;
    return "";
  }
  if (p.y < style_.from_row) return "";
  if (style_.stray_percent > 0 && chance(style_.stray_percent)) {
    return chance(50) ? "\x1b[" : "P";  // a fragment, or the down arrow's byte
  }
  enum { kNone, kTurn, kLeftward, kRightward } move = kNone;
  if (careful_) {
    if (p.flag != target_.flag) {
      move = kTurn;
    } else if (p.x < target_.x) {
      move = kRightward;
    } else if (p.x > target_.x) {
      move = kLeftward;
    }
  } else if (chance(30)) {
    move = std::array{kTurn, kLeftward,
                      kRightward}[std::uniform_int_distribution<std::size_t>(0, 2)(rng_)];
  }
  if (move == kNone) return "";
  if (!style_.arrows) return move == kTurn ? "H" : move == kLeftward ? "K" : "M";
  second_byte_ = true;
  return move == kTurn ? "\x1b[A" : move == kLeftward ? "\x1b[D" : "\x1b[C";
}

}  // namespace brakka::player
