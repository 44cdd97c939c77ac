// Many games with random keys held at random times and random entries at the
// prompts, every report checked against the game's rules, and the heap
// measured at the start of every game; and one long run of the scripted
// player whose length the environment sets (SOAK_COUNT steps), with the
// memory sampled along the way. The random games draw every frame, so that
// their heap check sees the renderer under long play too; the long run checks
// the game alone and sends no frame to the terminal (the screen model still
// takes every change).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/fake.h"
#include "console/keys.h"
#include "heap.h"
#include "inspect.h"
#include "invariants.h"
#include "orvane/player/player.h"
#include "support.h"

namespace orvane {
namespace {

class Soak {
 public:
  Soak(unsigned seed, int games)
      : rng_(seed),
        games_wanted_(games),
        fake_(make_fake()),
        con_(take_fake(), testing::options()),
        game_(con_) {
    game_.set_observer([this](Event e, const State& s) { observe(e, s); });
  }

  // Plays until the program ends or the script runs out.
  void run() {
    try {
      status_ = game_.run();
    } catch (const console::Closed&) {
    }
  }

  std::string broken;
  std::vector<std::size_t> heap_at_new_game;
  int games() const { return rules_.games(); }
  std::optional<int> status() const { return status_; }
  std::int64_t now() const { return fake_ptr_->now(); }

 private:
  std::unique_ptr<console::FakeBackend> make_fake() {
    console::FakeBackend::Traits t =
        testing::traits(std::uniform_int_distribution<int>(0, 1)(rng_) == 1);
    t.give_up_ms = 1'200'000;
    // No record of the bytes written, which would grow with every frame and
    // hide the game's own use of the heap.
    t.keep_writes = false;
    return std::make_unique<console::FakeBackend>(t);
  }
  std::unique_ptr<console::Backend> take_fake() {
    fake_ptr_ = fake_.get();
    return std::move(fake_);
  }
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  void observe(Event e, const State& s) {
    const std::string b = rules_.observe(e, s);
    if (!b.empty() && broken.empty()) broken = b;
    const std::int64_t now = fake_ptr_->now();
    switch (e) {
      case Event::kNewGame:
        if (const auto bytes = heap::bytes_in_use()) heap_at_new_game.push_back(*bytes);
        keep_space_ahead(now);
        break;
      case Event::kStep:
        keep_space_ahead(now);
        maybe_hold_a_key(now);
        break;
      case Event::kMenu: {
        const int r = pick(0, 79);
        if (r == 0) {
          fake_ptr_->type_at(now + 100, "2\r");
        } else if (r <= 3) {
          static const char* const kOther[] = {"3\r", "x\r", "  \r\r-7 1\r", "1x\r"};
          fake_ptr_->type_at(now + 100, kOther[pick(0, 3)]);
          fake_ptr_->type_at(now + 200, pick(0, 1) == 0 ? "k" : "\x1b[A");
        } else {
          fake_ptr_->type_at(now + 100, "1\r");
        }
        break;
      }
      case Event::kEndScreen: {
        const int r = pick(0, 39);
        if (rules_.games() >= games_wanted_) {
          fake_ptr_->type_at(now + 100, "2\r");
        } else if (r == 0) {
          fake_ptr_->type_at(now + 100, pick(0, 1) == 0 ? "3\r" : "no\r");
          fake_ptr_->type_at(now + 200, "k");  // the pause prompt's key
        } else {
          fake_ptr_->type_at(now + 100, "1\r");
        }
        break;
      }
      default:
        break;
    }
  }

  // Now and then a key held at some moment before the next tick; Esc and
  // others rarely.
  void maybe_hold_a_key(std::int64_t now) {
    static const int kKeys[] = {console::kVkUp, console::kVkDown, console::kVkLeft,
                                console::kVkRight};
    if (pick(0, 2) != 0) return;
    int vk = kKeys[pick(0, 3)];
    if (pick(0, 30) == 0) vk = console::kVkEscape;
    if (pick(0, 60) == 0) vk = 'A';  // no key of the game; typed at a prompt, it spoils the entry
    const std::int64_t at = now + pick(1, 199);
    const std::int64_t len = pick(0, 9) == 0 ? pick(300, 700) : pick(5, 150);
    fake_ptr_->hold(vk, at, at + len);
  }

  // Space is tapped every few seconds, always some seconds ahead of the
  // game, so that every pause ends; the script never holds more than a few.
  void keep_space_ahead(std::int64_t now) {
    if (next_space_ < now) next_space_ = now + pick(500, 3000);
    while (next_space_ < now + 10'000) {
      fake_ptr_->hold(console::kVkSpace, next_space_, next_space_ + pick(5, 60));
      next_space_ += pick(2000, 4000);
    }
  }

  std::mt19937 rng_;
  int games_wanted_;
  std::unique_ptr<console::FakeBackend> fake_;
  console::FakeBackend* fake_ptr_ = nullptr;
  console::Console con_;
  Game game_;
  testing::Invariants rules_;
  std::optional<int> status_;
  std::int64_t next_space_ = 0;
};

TEST(Soak, RandomKeysAndEntriesKeepTheRulesAndTheHeapSteady) {
  int total_games = 0;
  int long_runs = 0;
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    Soak soak(seed, 60);
    soak.run();
    ASSERT_EQ(soak.broken, "");
    EXPECT_EQ(soak.status().value_or(0), 0);
    total_games += soak.games();
    // The heap at the start of a game does not grow with the games played
    // before: a leaked or kept snake would add at least 80 bytes a game, and
    // so raise the least heap of the later games too. Buffers that grow to
    // the largest size seen make a little noise; the script's keys still to
    // come (about a hundred bytes each) make spikes, which the least values
    // leave out.
    const auto& heap = soak.heap_at_new_game;
    if (heap.size() >= 20) {
      const auto half = heap.begin() + static_cast<std::ptrdiff_t>(heap.size() / 2);
      const std::size_t first = *std::min_element(heap.begin() + 1, half);
      const std::size_t second = *std::min_element(half, heap.end());
      EXPECT_LE(second, first + 1024) << heap.size() << " games";
      ++long_runs;
    }
  }
  if (heap::bytes_in_use()) {
    EXPECT_GE(long_runs, 5);
  }
  EXPECT_GE(total_games, 300);
}

// Programs played one after another until SOAK_COUNT steps: the snake turns
// at random, mostly away from the wall, sometimes into it; now and then a
// pause, rarely Esc; a new game from most end screens, and now and then the
// program is left and started again. Keys go in as the snake steps: typed
// in the middle of the coming tick's wait, they are read at the tick after.
TEST(Soak, LongRunOfThePlayer) {
  heap::Samples steps(heap::soak_count(3000));
  std::mt19937 rng(3003);
  const auto pick = [&rng](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  const auto chance = [&rng](double p) { return std::bernoulli_distribution(p)(rng); };
  player::Player player({.roams = true}, 3003);
  long games = 0;
  long programs = 0;
  while (!steps.done()) {
    console::FakeBackend::Traits t = testing::traits();
    t.give_up_ms = std::int64_t{1000} * 3600 * 1000;
    t.keep_writes = false;
    auto backend = std::make_unique<console::FakeBackend>(t);
    console::FakeBackend& fake = *backend;
    console::Console con(std::move(backend), testing::options());
    console::draw_every(con, 0);
    Game game(con);
    testing::Invariants rules;
    std::string broken;
    game.set_observer([&](Event e, const State& s) {
      if (broken.empty()) broken = rules.observe(e, s);
      const std::int64_t now = fake.now();
      const bool done = steps.done();
      switch (e) {
        case Event::kMenu:
          fake.type_at(now + pick(50, 300), done ? "2\r" : "1\r");
          return;
        case Event::kEndScreen:
          fake.type_at(now + pick(50, 300), done || chance(0.05) ? "2\r" : "1\r");
          return;
        case Event::kNewGame:
          ++games;
          return;
        case Event::kStep:
          break;
        default:
          return;
      }
      steps.count();
      if (done) return;  // the snake runs into the wall
      const std::int64_t mid = now + s.sleeptime / 2;
      if (chance(0.0005)) {
        fake.type_at(mid, " ");  // a pause, and the space that ends it
        fake.type_at(mid + pick(400, 3000), " ");
      } else if (chance(0.0002)) {
        fake.type_at(mid, "\x1b");
      } else if (const int d = player.steer(s); d != s.status) {
        fake.type_at(mid, player::Player::arrow(d));
      }
    });
    ++programs;
    const long before = steps.counted();
    try {
      EXPECT_EQ(game.run(), 0);
    } catch (const console::Closed&) {
      // the input ran out at a prompt the player does not answer
    }
    ASSERT_EQ(broken, "") << "program " << programs;
    ASSERT_GT(steps.counted(), before) << "program " << programs << " made no step";
  }
  std::printf("orvane: %ld steps, %ld games in %ld runs of the program\n%s", steps.counted(), games,
              programs, steps.describe().c_str());
}

}  // namespace
}  // namespace orvane
