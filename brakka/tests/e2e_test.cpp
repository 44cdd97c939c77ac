// The real program in a pseudo-terminal, read through a headless terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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

// "" when the cell holds glyph, else what it holds. The screen can reach the
// terminal in several reads, so the test waits for the whole of it.
std::string differs(const PtySession& s, int x, int y, const std::string& glyph) {
  const std::string at = s.cell(x, y);
  if (at == glyph) return "";
  return "(" + std::to_string(x) + ", " + std::to_string(y) + ") holds \"" + at + "\", not " +
         glyph;
}

// "" when the well's frame stands whole, else its first cell that differs.
std::string frame_differs(const PtySession& s) {
  std::string d = differs(s, 4, 4, "╔") + differs(s, 38, 4, "╗") + differs(s, 4, 24, "╚") +
                  differs(s, 38, 24, "╝");
  for (int x = 6; x <= 36 && d.empty(); x += 2) d = differs(s, x, 4, "═") + differs(s, x, 24, "═");
  for (int y = 5; y <= 23 && d.empty(); ++y) d = differs(s, 4, y, "║") + differs(s, 38, y, "║");
  return d;
}

// "" when the title and every text of the panel stand where they belong,
// else the first that does not.
std::string panel_differs(const PtySession& s) {
  const std::vector<std::pair<std::string, std::pair<int, int>>> texts = {
      {"Brakka", {17, 2}},
      {"level : 1", {43, 5}},
      {"score : 0", {43, 7}},
      {"speed : 300ms", {43, 9}},
      {"**********下一个方块：", {43, 11}},
      {"Esc ：退出游戏", {43, 19}},
      {"键：变体", {45, 21}},
      {"空格：暂停游戏", {43, 23}},
  };
  for (const auto& [text, at] : texts) {
    if (s.find_text(text) != at) return text + " is not at its place";
  }
  // The arrow takes two columns as on the console it was made for: padded
  // where the terminal draws it one column wide.
  return differs(s, 43, 21, "↑");
}

TEST(BrakkaE2e, DrawsTheScreenMovesAFallingPieceAndLeavesOnEsc) {
  harness::SessionOptions opts;
  opts.cols = 80;
  opts.rows = 25;
  PtySession s({BRAKKA_PROGRAM}, opts);
  ASSERT_TRUE(s.wait_for_text("speed : 300ms")) << s.screen_text();
  s.wait_for([&] { return panel_differs(s).empty() && frame_differs(s).empty(); });
  EXPECT_EQ(panel_differs(s), "") << s.screen_text();
  EXPECT_EQ(frame_differs(s), "") << s.screen_text();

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
