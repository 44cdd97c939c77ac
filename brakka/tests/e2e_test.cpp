// The real program in a pseudo-terminal, read through a headless terminal.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "harness/pty_session.h"

namespace {

using harness::Key;
using harness::PtySession;

// Columns of the well that show a block glyph.
std::set<int> block_columns(const PtySession& s) {
  std::set<int> cols;
  for (int y = 5; y <= 23; ++y) {
    for (int x = 6; x <= 37; ++x) {
      if (s.cell(x, y) == "□") cols.insert(x);
    }
  }
  return cols;
}

TEST(BrakkaE2e, DrawsTheScreenMovesAFallingPieceAndLeavesOnEsc) {
  harness::SessionOptions opts;
  opts.cols = 80;
  opts.rows = 25;
  PtySession s({BRAKKA_PROGRAM}, opts);
  ASSERT_TRUE(s.wait_for_text("speed : 300ms")) << s.screen_text();

  EXPECT_EQ(s.find_text("Brakka"), (std::pair{17, 2}));
  EXPECT_EQ(s.find_text("**********下一个方块："), (std::pair{43, 11}));
  EXPECT_EQ(s.find_text("Esc ：退出游戏"), (std::pair{43, 19}));
  // The arrow takes two columns as on the console it was made for: padded
  // where the terminal draws it one column wide.
  EXPECT_EQ(s.cell(43, 21), "↑");
  EXPECT_EQ(s.find_text("键：变体"), (std::pair{45, 21}));
  EXPECT_EQ(s.find_text("空格：暂停游戏"), (std::pair{43, 23}));
  EXPECT_EQ(s.find_text("level : 1"), (std::pair{43, 5}));
  EXPECT_EQ(s.find_text("score : 0"), (std::pair{43, 7}));
  EXPECT_EQ(s.find_text("speed : 300ms"), (std::pair{43, 9}));
  EXPECT_EQ(s.cell(4, 4), "╔");
  EXPECT_EQ(s.cell(38, 4), "╗");
  EXPECT_EQ(s.cell(4, 24), "╚");
  EXPECT_EQ(s.cell(38, 24), "╝");
  for (int x = 6; x <= 36; x += 2) {
    EXPECT_EQ(s.cell(x, 4), "═") << x;
    EXPECT_EQ(s.cell(x, 24), "═") << x;
  }
  for (int y = 5; y <= 23; ++y) {
    EXPECT_EQ(s.cell(4, y), "║") << y;
    EXPECT_EQ(s.cell(38, y), "║") << y;
  }

  // A piece falls into view, and the left arrow shifts it one block.
  ASSERT_TRUE(s.wait_for([&] { return !block_columns(s).empty(); })) << s.screen_text();
  const std::set<int> before = block_columns(s);
  s.send_key(Key::Left);
  const bool moved = s.wait_for([&] {
    const std::set<int> now = block_columns(s);
    return !now.empty() && *now.begin() == *before.begin() - 2;
  });
  EXPECT_TRUE(moved) << s.screen_text();

  s.send_key(Key::Esc);
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(s.screen_text(), "Exit.");
}

}  // namespace
