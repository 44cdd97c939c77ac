// Many games with random keys, and many with a player who spreads the pieces
// over the well so that rows fill and are removed; the game's invariants are
// checked at every sleep and every wait for a key.
#include <gtest/gtest.h>

#include <random>

#include "game_check.h"
#include "player.h"

namespace brakka {
namespace {

TEST(Soak, RandomKeysKeepTheWellSound) {
  std::mt19937 rng(20240501);
  long waits = 0;
  long ticks = 0;
  long rows = 0;  // removed, over all games
  for (int game = 0; game < 40; ++game) {
    testing::Rig rig;
    testing::type_random_keys(*rig.fake, rng, 2000);
    std::string fault;
    rig.fake->on_wait = [&](std::optional<std::int64_t> deadline) {
      ++waits;
      if (deadline && *deadline - rig.fake->now() == rig.g.p.speed) ++ticks;
      // A poll (kbhit) changes nothing in the grid: the sleeps and the
      // waits for a key are where the game is looked at.
      if (deadline && *deadline <= rig.fake->now()) return;
      if (fault.empty()) fault = testing::check_game(rig.g);
    };
    const auto status = rig.play();
    rows += rig.g.p.score / 100;
    ASSERT_EQ(fault, "") << "game " << game;
    if (status) {
      EXPECT_EQ(rig.con->screen().text(), "Exit.") << "game " << game;
    }
  }
  // The games are long enough to mean something.
  EXPECT_GT(ticks, 20'000);
  RecordProperty("rows", static_cast<int>(rows));
  RecordProperty("waits", static_cast<int>(waits));
}

// A player who chooses a place for each piece (the column and turn that
// leave the flattest well) and types, at every tick, the one key that brings
// the piece nearer to it, with now and then a stray byte: rows fill and are
// removed, many times over. Each game ends with Esc after 250 pieces.
TEST(Soak, PiecesPlacedWithCareFillAndRemoveRows) {
  std::mt19937 rng(20241224);
  std::uniform_int_distribution<int> percent(0, 99);
  long rows = 0;
  long pieces = 0;
  for (int game = 0; game < 6; ++game) {
    testing::Rig rig;
    int seen_count = 0;
    testing::Placement target;
    std::int64_t last_tick = -1;
    std::string fault;
    rig.fake->on_wait = [&](std::optional<std::int64_t> deadline) {
      if (deadline && *deadline <= rig.fake->now()) return;
      if (fault.empty()) fault = testing::check_game(rig.g);
      const Brakka& p = rig.g.p;
      if (!deadline) {  // the end: the blank screen waits for a key
        rig.fake->type_at(rig.fake->now(), "x");
        return;
      }
      // Once per tick: the wait is entered again whenever input arrives.
      if (*deadline - rig.fake->now() != p.speed || *deadline == last_tick) return;
      last_tick = *deadline;
      if (p.count != seen_count) {
        seen_count = p.count;
        ++pieces;
        target = testing::best_placement(rig.g);
      }
      std::string key;
      if (p.count > 250) {
        key = "\x1b";  // enough: leave
      } else if (percent(rng) < 3) {
        key = percent(rng) < 50 ? "\x1b[" : "P";  // change nothing but the tick
      } else if (p.flag != target.flag) {
        key = "H";
      } else if (p.x < target.x) {
        key = "M";
      } else if (p.x > target.x) {
        key = "K";
      }
      if (!key.empty()) rig.fake->type_at(rig.fake->now(), key);
    };
    const auto status = rig.play();
    ASSERT_EQ(fault, "") << "game " << game;
    ASSERT_EQ(status, 0) << "game " << game;
    EXPECT_EQ(rig.con->screen().text(), "Exit.");
    rows += rig.g.p.score / 100;
  }
  EXPECT_GT(pieces, 1000);
  EXPECT_GT(rows, 200);  // and with them the levels, up to a wait of 100 ms or so
  RecordProperty("pieces", static_cast<int>(pieces));
  RecordProperty("rows", static_cast<int>(rows));
}

}  // namespace
}  // namespace brakka
