// Rules every run must keep, checked from outside the game at each moment the
// game reports (a reset, a spawn, a handled key). Shared by the soak test and
// the fuzzer.
//
// The score is checked through a potential: a tile of value v weighs
// v * log2(v). A merge of two tiles of value a into 2a adds exactly 2a, its
// result, to the weight, and a spawn adds 2 (a 2) or 8 (a 4). So at every
// moment score = weight of the board - weight of all tiles spawned.
#pragma once

#include <string>

#include "game.h"

namespace zemlo::testing {

class Invariants {
 public:
  // The first rule the moment breaks, or "" when all hold.
  std::string observe(Event m, const State& s) {
    std::string broken = check(m, s);
    last_ = s;
    return broken;
  }
  int menus() const { return menus_; }
  int games() const { return games_; }
  int lost() const { return lost_; }

 private:
  static long long weight_of(int v) {
    long long w = 0;
    for (int t = v; t > 1; t /= 2) w += v;
    return w;
  }
  static bool is_tile(int v) { return v >= 2 && v <= kWinTile && (v & (v - 1)) == 0; }
  static long long weight(const Board& num) {
    long long w = 0;
    for (const Line& row : num) {
      for (const int v : row) w += weight_of(v);
    }
    return w;
  }
  static bool has_tile(const Board& num, int tile) {
    for (const Line& row : num) {
      for (const int v : row) {
        if (v == tile) return true;
      }
    }
    return false;
  }
  static int sum(const Board& num) {
    int t = 0;
    for (const Line& row : num) {
      for (const int v : row) t += v;
    }
    return t;
  }

  std::string check(Event m, const State& s) {
    for (const Line& row : s.num) {
      for (const int v : row) {
        if (v != 0 && !is_tile(v)) return "a cell holds " + std::to_string(v);
      }
    }
    switch (m) {
      case Event::kMenu:
        ++menus_;
        if (s.num != Board{} || s.score != 0 || s.move != 0 || s.ifappear != 0 || s.gamew != 0 ||
            s.gamef != 0) {
          return "the menu follows a state that is not reset";
        }
        starting_ = 0;
        spawned_ = 0;
        due_ = false;
        break;
      case Event::kSpawn: {
        if (starting_ < 2) {
          if (starting_ == 0) ++games_;
          ++starting_;
        } else if (!due_) {
          return "a tile without an effective move before it";
        }
        due_ = false;
        int changed = 0;
        int value = 0;
        for (std::size_t r = 0; r < kSize; ++r) {
          for (std::size_t c = 0; c < kSize; ++c) {
            if (s.num[r][c] == last_.num[r][c]) continue;
            ++changed;
            value = last_.num[r][c] == 0 ? s.num[r][c] : -1;
          }
        }
        if (changed != 1 || (value != 2 && value != 4)) return "a spawn that is not one 2 or 4";
        if (s.score != last_.score || s.move != last_.move) return "a spawn changed the counters";
        spawned_ += weight_of(value);
        break;
      }
      case Event::kKey:
        if (starting_ != 2) return "a key before the two starting tiles";
        if (due_) return "a key read while a tile was still due";
        if (sum(s.num) != sum(last_.num)) return "a move changed the sum of the tiles";
        if (s.move != last_.move && s.move != last_.move + 1) return "move rose by more than one";
        if ((s.move != last_.move) != (s.num != last_.num)) return "move and the board disagree";
        due_ = s.move != last_.move;
        if (s.gamef == 1) ++lost_;
        if (s.gamew == 1 && !has_tile(s.num, kWinTile)) return "a win without the winning tile";
        break;
    }
    if (s.score != weight(s.num) - spawned_) {
      return "score " + std::to_string(s.score) + " is not the sum of the merges";
    }
    return "";
  }

  State last_;
  long long spawned_ = 0;  // weight of the tiles spawned this game
  int starting_ = 0;       // starting tiles placed this game
  bool due_ = false;       // an effective move awaits its tile
  int menus_ = 0;
  int games_ = 0;
  int lost_ = 0;
};

}  // namespace zemlo::testing
