// Many games with random keys, the game's invariants checked at every wait.
#include <gtest/gtest.h>

#include <random>

#include "game_check.h"

namespace brakka {
namespace {

TEST(Soak, RandomKeysKeepTheWellSound) {
  std::mt19937 rng(20240501);
  long waits = 0;
  long ticks = 0;
  for (int game = 0; game < 40; ++game) {
    testing::Rig rig;
    testing::type_random_keys(*rig.fake, rng, 2000);
    std::string fault;
    rig.fake->on_wait = [&](std::optional<std::int64_t> deadline) {
      ++waits;
      if (deadline && *deadline - rig.fake->now() == rig.g.p.speed) ++ticks;
      if (fault.empty()) fault = testing::check_game(rig.g);
    };
    const auto status = rig.play();
    ASSERT_EQ(fault, "") << "game " << game;
    if (status) {
      EXPECT_EQ(rig.con->screen().text(), "Exit.") << "game " << game;
    }
  }
  // The games are long enough to mean something.
  EXPECT_GT(ticks, 20'000);
  RecordProperty("waits", static_cast<int>(waits));
}

}  // namespace
}  // namespace brakka
