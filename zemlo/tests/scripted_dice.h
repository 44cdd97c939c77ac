// Dice for tests: each rand() gives the next number of a script, over and
// over, and the log records the calls in order ('s' seed, 'r' rand).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "board.h"

namespace zemlo::testing {

class ScriptedDice : public Dice {
 public:
  explicit ScriptedDice(std::vector<int> draws = {0}) : draws_(std::move(draws)) {}
  void seed() override { log += 's'; }
  int rand() override {
    log += 'r';
    return draws_[next_++ % draws_.size()];
  }

  std::string log;

 private:
  std::vector<int> draws_;
  std::size_t next_ = 0;
};

}  // namespace zemlo::testing
