// A scripted brakka player, shared by the tests and the benchmarks: where each
// piece goes (every column and turn is tried, and the landed well scored by
// its height, holes, bumpiness and the rows it clears), and the key of each
// tick that brings the piece there.
#pragma once

#include <random>
#include <string>

#include "brakka/game.h"

namespace brakka::player {

struct Placement {
  int x = 0;     // the reference cell's column
  int flag = 0;  // the shape code
};

// The best place for the piece of s.p, which is stamped into s.a (as it is
// while the game waits for a tick); the piece's own place if none fits.
Placement best_placement(const State& s);

// How the player plays.
struct Style {
  bool arrows = false;        // the arrow keys; otherwise capital K, M and H
  int careful_percent = 100;  // pieces taken to their best place; the rest get random keys
  int stray_percent = 0;      // ticks with a key that changes nothing but the tick
  int from_row = 0;           // no key while the piece's reference row is above this one
};

class Player {
 public:
  explicit Player(Style style = {}, unsigned seed = 1) : style_(style), rng_(seed) {}

  // The bytes to type at a tick (Event::kTick), to be read at the end of its
  // wait; "" for none. An arrow is read over two ticks, a byte each, so the
  // tick after one gets no key.
  std::string key(const State& s);
  // Pieces seen so far.
  int pieces() const { return pieces_; }

 private:
  // Draws only for a real chance, so that a player without chances
  // replays the same sequence of other draws.
  bool chance(int percent) {
    if (percent <= 0 || percent >= 100) return percent >= 100;
    return std::uniform_int_distribution<int>(0, 99)(rng_) < percent;
  }

  Style style_;
  std::mt19937 rng_;
  int planned_count_ = -1;
  bool careful_ = true;
  Placement target_;
  bool second_byte_ = false;
  int pieces_ = 0;
};

}  // namespace brakka::player
