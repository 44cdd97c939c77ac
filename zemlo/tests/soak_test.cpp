// Thousands of runs with random keys and random menu answers, the rules of
// the game checked at every step.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/fake.h"
#include "invariants.h"
#include "zemlo.h"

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
    "w",      "a",      "s",      "d",      "W", "A", "S", "D", "H",  "P", "K",    "M",
    "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "h", "p", "k", "m", "\r", " ", "\x1b",
};

std::string random_piece(std::mt19937& rng) {
  std::uniform_int_distribution<int> pick(0, 99);
  const int kind = pick(rng);
  if (kind < 8) return kAnswers[rng() % kAnswers.size()];
  if (kind < 12) return std::string(1, static_cast<char>(rng() % 256));
  return kKeys[rng() % kKeys.size()];
}

TEST(Soak, RandomRunsKeepTheRules) {
  std::mt19937 rng(20240611);
  int menus = 0;
  int games = 0;
  for (int run = 0; run < 400; ++run) {
    console::TestConsole tc;
    const int pieces = 50 + static_cast<int>(rng() % 400);
    tc.fake().type("1\n");
    for (int i = 0; i < pieces; ++i) tc.fake().type(random_piece(rng));
    Game game(tc.console());
    testing::Invariants rules;
    std::string broken;
    game.set_watch([&](Game::Moment m, const State& s) {
      if (broken.empty()) broken = rules.observe(m, s);
    });
    int status = -1;
    try {
      status = game.run();
    } catch (const console::Closed& c) {
      status = c.status;
    }
    ASSERT_EQ(broken, "") << "run " << run;
    // The run ends by an answer at the menu or by the end of the input.
    EXPECT_EQ(status, 0) << "run " << run;
    menus += rules.menus();
    games += rules.games();
  }
  EXPECT_GT(games, 400);  // the input reached many games, not only menus
  EXPECT_GT(menus, games);
}

}  // namespace
}  // namespace zemlo
