// A scripted orvane player, shared by the tests and the benchmarks: the
// direction to steer the snake in, toward the food, never straight back and
// never onto the wall; or, roaming, with random turns and now and then the
// wall or the reverse key.
#pragma once

#include <random>

#include "orvane/game.h"

namespace orvane::player {

// How the player plays.
struct Style {
  int length = 0;      // with a length, the snake stops eating once it has that many nodes
  bool roams = false;  // spells of seeking the food and of roaming at random
};

class Player {
 public:
  explicit Player(Style style = {}, unsigned seed = 3003) : style_(style), rng_(seed) {}

  // The direction for the step after the coming one (a key typed now is read
  // at the next tick); st.status when no key is wanted.
  int steer(const State& st);
  // What a terminal without the kitty protocol sends for a direction's arrow.
  static const char* arrow(int direction);

 private:
  int seek(const State& st) const;
  int roam(const State& st);
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

  Style style_;
  std::mt19937 rng_;
  bool hungry_ = true;
};

int opposite(int direction);

}  // namespace orvane::player
