// The real program in a pseudo-terminal, read through a headless terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "harness/pty_session.h"

namespace {

using harness::Key;
using harness::PtySession;

// The block glyphs in the well, as (column, row).
std::vector<std::pair<int, int>> blocks(const PtySession& s) {
  std::vector<std::pair<int, int>> cells;
  for (int y = 5; y <= 23; ++y) {
    for (int x = 6; x <= 37; ++x) {
      if (s.cell(x, y) == "□") cells.emplace_back(x, y);
    }
  }
  return cells;
}

int leftmost(const std::vector<std::pair<int, int>>& cells) {
  return std::min_element(cells.begin(), cells.end())->first;
}

TEST(BrakkaE2e, DrawsTheScreenMovesAFallingPieceAndLeavesOnEsc) {
  harness::SessionOptions opts;
  opts.cols = 80;
  opts.rows = 25;
  PtySession s({BRAKKA_PROGRAM}, opts);
  // Where the frame, the title and the panel's texts stand, in this terminal
  // and in four others, is tests/layout's (Layout.BrakkasWellPanelAndPiece).
  ASSERT_TRUE(s.wait_for_text("speed : 300ms")) << s.screen_text();

  // A piece falls wholly into view (it starts above the well), and the left
  // arrow shifts it one block.
  ASSERT_TRUE(s.wait_for([&] { return blocks(s).size() == 4; })) << s.screen_text();
  const int before = leftmost(blocks(s));
  s.send_key(Key::Left);
  const bool moved = s.wait_for([&] {
    const auto now = blocks(s);
    return now.size() == 4 && leftmost(now) == before - 2;
  });
  EXPECT_TRUE(moved) << s.screen_text();

  s.send_key(Key::Esc);
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(s.screen_text(), "Exit.");
}

}  // namespace
