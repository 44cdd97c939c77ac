// Many games with random keys, many with a player who spreads the pieces over
// the well so that rows fill and are removed, and one long run whose length
// the environment sets (SOAK_COUNT ticks) with the memory sampled along the
// way; the game's invariants are checked at every sleep and every wait for a
// key. The first two check the game alone and send no frame to the terminal
// (the screen model still takes every change); the long run draws every
// frame, and so keeps the renderer under long play.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "brakka/player/player.h"
#include "heap.h"
#include "invariants.h"

namespace brakka {
namespace {

// Checks the game at every wait but a poll: a poll (kbhit) changes nothing
// in the grid, so the sleeps and the waits for a key are where the game is
// looked at. The first fault found is kept.
void check_at_every_wait(testing::Rig& rig, std::string& fault) {
  rig.fake->on_wait = [&rig, &fault](std::optional<std::int64_t> /*deadline*/, bool poll) {
    if (poll) return;
    if (fault.empty()) fault = testing::check_game(rig.g.state());
  };
}

TEST(Soak, RandomKeysKeepTheWellSound) {
  std::mt19937 rng(20240501);
  long waits = 0;
  long ticks = 0;
  long rows = 0;  // removed, over all games
  for (int game = 0; game < 40; ++game) {
    testing::Rig rig;
    console::draw_every(*rig.con, 0);
    testing::type_random_keys(*rig.fake, rng, 2000);
    std::string fault;
    rig.fake->on_wait = [&](std::optional<std::int64_t> deadline, bool poll) {
      ++waits;
      if (deadline && *deadline - rig.fake->now() == rig.g.state().p.speed) ++ticks;
      // A poll (kbhit) changes nothing in the grid: the sleeps and the
      // waits for a key are where the game is looked at.
      if (poll) return;
      if (fault.empty()) fault = testing::check_game(rig.g.state());
    };
    const auto status = rig.play();
    rows += rig.g.state().p.score / 100;
    ASSERT_EQ(fault, "") << "game " << game;
    if (status) {
      EXPECT_EQ(rig.screen().text(), "Exit.") << "game " << game;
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
  long rows = 0;
  long pieces = 0;
  for (int game = 0; game < 6; ++game) {
    testing::Rig rig;
    console::draw_every(*rig.con, 0);
    player::Player player({.stray_percent = 3}, 20241224 + static_cast<unsigned>(game));
    std::string fault;
    check_at_every_wait(rig, fault);
    rig.g.set_observer([&](Event e, const State& s) {
      const std::int64_t now = rig.fake->now();
      if (e == Event::kOver) rig.fake->type_at(now, "x");  // the blank screen waits for a key
      if (e != Event::kTick) return;
      const std::string key = s.p.count > 250 ? "\x1b" : player.key(s);  // enough: leave
      if (!key.empty()) rig.fake->type_at(now, key);
    });
    const auto status = rig.play();
    ASSERT_EQ(fault, "") << "game " << game;
    ASSERT_EQ(status, 0) << "game " << game;
    EXPECT_EQ(rig.screen().text(), "Exit.");
    rows += rig.g.state().p.score / 100;
    pieces += player.pieces();
  }
  EXPECT_GT(pieces, 1000);
  EXPECT_GT(rows, 200);  // and with them the levels, up to a wait of 100 ms or so
  RecordProperty("pieces", static_cast<int>(pieces));
  RecordProperty("rows", static_cast<int>(rows));
}

// One long run over as many games as it takes: most pieces are placed with
// care, the others get random shifts and turns, now and then a pause, rarely
// Esc. The memory is sampled at the first tick and after every tenth of the
// run; its figures are printed, for a long run to be read.
TEST(Soak, LongRunOverManyGames) {
  heap::Samples ticks(heap::soak_count(3000));
  std::mt19937 rng(1001);
  const auto chance = [&rng](double p) { return std::bernoulli_distribution(p)(rng); };
  long games = 0;
  long rows = 0;
  while (!ticks.done()) {
    testing::Rig rig({.keep_writes = false});
    player::Player player({.arrows = true, .careful_percent = 85, .from_row = kWellTop + 1},
                          static_cast<unsigned>(games));
    std::string fault;
    check_at_every_wait(rig, fault);
    rig.g.set_observer([&](Event e, const State& s) {
      const std::int64_t now = rig.fake->now();
      if (e == Event::kPause || e == Event::kOver) {
        rig.fake->type_at(now + 50 + static_cast<std::int64_t>(rng() % 2000), " ");
        return;
      }
      ticks.count();
      if (ticks.done() || chance(0.00002)) {
        rig.fake->type_at(now, "\x1b");  // enough, or rarely: leave
      } else if (chance(0.0005)) {
        rig.fake->type_at(now, " ");
      } else if (const std::string key = player.key(s); !key.empty()) {
        rig.fake->type_at(now, key);
      }
    });
    const auto status = rig.play();
    ASSERT_EQ(fault, "") << "game " << games;
    ASSERT_EQ(status, 0) << "game " << games;
    ++games;
    rows += rig.g.state().p.score / 100;
  }
  EXPECT_GT(rows, 0);
  std::printf("brakka: %ld ticks, %ld games, %ld rows cleared\n%s", ticks.counted(), games, rows,
              ticks.describe().c_str());
}

}  // namespace
}  // namespace brakka
