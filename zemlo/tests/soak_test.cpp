// Hundreds of runs with random keys and random menu answers, and one long
// run of the scripted player whose length the environment sets (SOAK_COUNT
// moves) with the memory sampled along the way; the rules of the game are
// checked at every step. The many runs check the game alone and send no
// frame to the terminal (the screen model still takes every change); the long
// run draws every frame, and so keeps the renderer under long play.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "console/fake.h"
#include "game.h"
#include "heap.h"
#include "inspect.h"
#include "invariants.h"
#include "zemlo/player/player.h"

namespace zemlo {
namespace {

// Pieces of typed input: answers for the menu (numbers, signs, letters,
// blank lines, numbers out of range) and keys for the game.
const std::vector<std::string> kAnswers = {
    "1\n",  "1\n",   "1\n",           "1\n",          "2\n",   "3\n",           "0\n",
    "-1\n", "+1\n",  " 1 \n",         "abc\n",        "\n",    "99999999999\n", "1x\n",
    "-\n",  "\n1\n", "-2147483648\n", "2147483647\n", "\n2\n",
};
const std::vector<std::string> kKeys = {
    "w", "a",      "s",      "d",      "W",      "A", "S", "D", "H", "P",  "K",
    "M", "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "h", "p", "k", "m", "\r", " ",
};

// How often, in percent, each kind of piece comes; the rest are game keys.
struct Mix {
  unsigned answers;  // a menu answer
  unsigned escapes;  // Esc, then an answer for the menu it leads to
  unsigned strays;   // any one byte
};

void type_random(std::mt19937& rng, const Mix& mix, console::FakeBackend& fake) {
  const auto any = [&rng](const std::vector<std::string>& from) {
    return from[rng() % from.size()];
  };
  auto kind = rng() % 100;
  if (kind < mix.answers) {
    fake.type(any(kAnswers));
  } else if ((kind -= mix.answers) < mix.escapes) {
    fake.type("\x1b");
    fake.type(any(kAnswers));
  } else if ((kind -= mix.escapes) < mix.strays) {
    // Any byte but Ctrl+C and Ctrl+\, which end the program as an
    // interrupt and a quit would.
    const auto byte = static_cast<char>(rng() % 256);
    fake.type(std::string(1, byte == '\x03' || byte == '\x1c' ? 'q' : byte));
  } else {
    fake.type(any(kKeys));
  }
}

struct Totals {
  int menus = 0;
  int games = 0;
  int lost = 0;
};

// Runs the program `runs` times, each on a game and then `min_pieces` to
// `max_pieces` random pieces, and checks the rules at every step.
Totals soak(unsigned seed, int runs, int min_pieces, int max_pieces, const Mix& mix) {
  std::mt19937 rng(seed);
  Totals t;
  for (int run = 0; run < runs; ++run) {
    console::TestConsole tc;
    console::draw_every(tc.console(), 0);
    tc.fake().type("1\n");
    const auto span = static_cast<unsigned>(max_pieces - min_pieces + 1);
    const int pieces = min_pieces + static_cast<int>(rng() % span);
    for (int i = 0; i < pieces; ++i) type_random(rng, mix, tc.fake());
    Game game(tc.console());
    testing::Invariants rules;
    std::string broken;
    game.set_observer([&](Event m, const State& s) {
      if (broken.empty()) broken = rules.observe(m, s);
    });
    int status = -1;
    try {
      status = game.run();
    } catch (const console::Closed& c) {
      status = c.status;
    }
    EXPECT_EQ(broken, "") << "run " << run;
    // The run ends by an answer at the menu or by the end of the input.
    EXPECT_EQ(status, 0) << "run " << run;
    t.menus += rules.menus();
    t.games += rules.games();
    t.lost += rules.lost();
  }
  return t;
}

// Many short games, much of the input spent at the menu.
TEST(Soak, ShortGamesAndMenuAnswers) {
  const Totals t = soak(20240611, 300, 10, 60, Mix{6, 6, 4});
  EXPECT_GT(t.games, 300);
  EXPECT_GT(t.menus, t.games);
}

// Games played on until the board is stuck.
TEST(Soak, LongGamesToTheEnd) {
  const Totals t = soak(20240612, 30, 300, 500, Mix{1, 0, 1});
  EXPECT_GT(t.lost, 15);
}

// One program played for SOAK_COUNT moves: random directions (arrows and
// W A S D), now and then the rules screen or Esc back to the menu, any key at
// an end screen. What the player types goes in whenever the program is about
// to wait for it: after the menu, the game's first drawing, and the last key
// byte of what it typed before (an arrow is two).
TEST(Soak, LongRunOfThePlayer) {
  heap::Samples moves(heap::soak_count(3000));
  player::Player player(
      {.moves = moves.wanted(), .rules_percent = 3, .letters_percent = 30, .give_up = 0.001}, 2002);
  console::TestConsole tc({.keep_writes = false});
  Game game(tc.console());
  testing::Invariants rules;
  std::string broken;
  int bytes_due = 0;  // key bytes typed and not yet read
  int spawns = 0;     // since the menu
  game.set_observer([&](Event e, const State& s) {
    if (broken.empty()) broken = rules.observe(e, s);
    player.observe(e, s);
    spawns = e == Event::kMenu ? 0 : spawns + (e == Event::kSpawn ? 1 : 0);
    const bool first_drawing = e == Event::kSpawn && spawns == 2;
    if (e != Event::kMenu && e != Event::kKey && !first_drawing) return;
    if (e == Event::kKey && --bytes_due > 0) return;
    const std::string in = player.input();
    if (player.moves() > moves.counted()) moves.count();
    bytes_due = in.rfind("\x1b[", 0) == 0 ? 2 : 1;
    tc.fake().type(in);
    if (in == "2\r") tc.fake().type(player.input());  // the rules screen's key
  });
  EXPECT_EQ(game.run(), 0);
  EXPECT_EQ(broken, "");
  EXPECT_TRUE(player.left());
  EXPECT_EQ(moves.counted(), moves.wanted());
  std::printf("zemlo: %ld moves, %ld games (%ld won, %ld lost)\n%s", moves.counted(),
              player.games(), player.wins(), player.losses(), moves.describe().c_str());
}

}  // namespace
}  // namespace zemlo
