// What a game offers the code that watches it (its tests, players, the
// fuzzers, the benchmarks): the generator it draws from, which a test may
// replace with one of its own, and an observer told of the moments the game
// reports. A game derives from Seams with its own Event and State.
#pragma once

#include <functional>
#include <utility>

#include "console/console.h"

namespace console {

template <class Event, class State>
class Seams {
 public:
  using Observer = std::function<void(Event, const State&)>;

  // The game's own generator, or the one a test has set in its place.
  Random& random() { return random_ != nullptr ? *random_ : own_random_; }
  void set_random(Random& random) { random_ = &random; }
  void set_observer(Observer observer) { observer_ = std::move(observer); }

 protected:
  Seams() = default;
  void notify(Event event, const State& state) const {
    if (observer_) observer_(event, state);
  }

 private:
  Random own_random_;
  Random* random_ = nullptr;
  Observer observer_;
};

}  // namespace console
