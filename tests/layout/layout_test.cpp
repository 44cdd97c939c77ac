// Every game's playfield lines up whether the terminal draws the ambiguous
// glyphs (□ ■ ★ ● ═ ║ ╔ ╗ ╚ ╝ ↑) one column wide or two. The console measures
// them at start-up, pads those the terminal draws narrow to the two columns
// the games give them, and pads none of those it draws wide: either way each
// glyph starts at the column the game put it at and takes that column and
// the next, and the walls, frames and panels stand where the game drew them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "harness/pty_session.h"

namespace {

using harness::Key;
using harness::PtySession;
using namespace std::chrono_literals;

struct Kind {
  const char* name;
  bool wide;
  bool gbk;
  bool kitty;
};

void PrintTo(const Kind& k, std::ostream* os) {
  *os << k.name;
}

class Layout : public ::testing::TestWithParam<Kind> {
 protected:
  // The program in a terminal of this kind; GTEST_SKIP in the caller when
  // it returns false (a GBK terminal without a GBK locale to run in).
  bool start(const char* program, int cols, int rows, const std::string& initial_text = "") {
    harness::SessionOptions o;
    o.cols = cols;
    o.rows = rows;
    o.initial_text = initial_text;
    o.ambiguous_wide = GetParam().wide;
    o.kitty_keyboard = GetParam().kitty;
    o.gbk = GetParam().gbk;
    if (o.gbk) {
      o.env = harness::chinese_locale_env("GBK");
      if (o.env.empty()) return false;
    }
    s_.emplace(std::vector<std::string>{program}, o);
    return true;
  }
  PtySession& s() { return *s_; }
  ::testing::AssertionResult brakkas_frame();
  ::testing::AssertionResult brakkas_panel();
  std::vector<std::pair<int, int>> brakkas_blocks();

  // The glyph g at (x, y), taking the column after it too: as its right half
  // in a wide terminal, as the console's padding (a blank, or ═ where a box
  // line runs on) in a narrow one.
  ::testing::AssertionResult two_columns(int x, int y, const std::string& g) {
    const std::string at = s().cell(x, y);
    const std::string next = s().cell(x + 1, y);
    const bool padded = next == " " || next == "═";
    if (at == g && (GetParam().wide ? next.empty() : padded)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << x << ", " << y << ") holds \"" << at
                                         << "\" then \"" << next << "\", not " << g << "\n"
                                         << s().screen_text();
  }

 private:
  std::optional<PtySession> s_;
};

std::string kind_name(const ::testing::TestParamInfo<Kind>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Terminals, Layout,
                         ::testing::Values(Kind{"narrow", false, false, false},
                                           Kind{"wide", true, false, false},
                                           Kind{"wide_gbk", true, true, false},
                                           Kind{"wide_kitty", true, false, true},
                                           Kind{"narrow_gbk_kitty", false, true, true}),
                         kind_name);

// The well's frame: each glyph at its place, two columns wide; the first
// that is not, when one is not.
::testing::AssertionResult Layout::brakkas_frame() {
  struct Glyph {
    int x;
    int y;
    const char* g;
  };
  std::vector<Glyph> frame = {{4, 4, "╔"}, {38, 4, "╗"}, {4, 24, "╚"}, {38, 24, "╝"}};
  for (int x = 6; x <= 36; x += 2) {
    frame.push_back({x, 4, "═"});
    frame.push_back({x, 24, "═"});
  }
  for (int y = 5; y <= 23; ++y) {
    frame.push_back({4, y, "║"});
    frame.push_back({38, y, "║"});
  }
  for (const Glyph& f : frame) {
    if (auto r = two_columns(f.x, f.y, f.g); !r) return r;
  }
  for (int y = 4; y <= 24; ++y) {
    if (s().cell(40, y) != " ") {  // nothing pushed past
      return ::testing::AssertionFailure()
             << "(40, " << y << ") holds \"" << s().cell(40, y) << "\"\n"
             << s().screen_text();
    }
  }
  return ::testing::AssertionSuccess();
}

// The title and the panel's texts at their places, the arrow two columns wide.
::testing::AssertionResult Layout::brakkas_panel() {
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
    if (s().find_text(text) != at) {
      return ::testing::AssertionFailure()
             << text << " is not at " << at.first << ", " << at.second << "\n"
             << s().screen_text();
    }
  }
  return two_columns(43, 21, "↑");
}

// The blocks of the falling piece, as (column, row): each must stand on an
// even column and take two.
std::vector<std::pair<int, int>> Layout::brakkas_blocks() {
  std::vector<std::pair<int, int>> cells;
  for (int y = 5; y <= 23; ++y) {
    for (int x = 5; x <= 37; ++x) {
      if (s().cell(x, y) == "□") cells.emplace_back(x, y);
    }
  }
  return cells;
}

// The well's frame, the panel and a falling piece that moves one block.
TEST_P(Layout, BrakkasWellPanelAndPiece) {
  if (!start(BRAKKA_PROGRAM, 80, 25)) GTEST_SKIP() << "no zh_CN.GBK locale";
  ASSERT_TRUE(s().wait_for_text("speed : 300ms")) << s().screen_text();
  // The screen can reach the terminal in several reads: wait for all of it.
  s().wait_for([&] { return brakkas_frame() && brakkas_panel(); });
  EXPECT_TRUE(brakkas_frame());
  EXPECT_TRUE(brakkas_panel());

  // The piece falls wholly into view (it starts above the well); its blocks
  // stand on the well's even columns, two columns each.
  ASSERT_TRUE(s().wait_for([&] { return brakkas_blocks().size() == 4; })) << s().screen_text();
  const auto before = brakkas_blocks();
  for (const auto& [x, y] : before) {
    EXPECT_EQ(x % 2, 0) << x;
    EXPECT_TRUE(two_columns(x, y, "□"));
  }
  const int left = std::min_element(before.begin(), before.end())->first;
  s().send_key(Key::Left);
  EXPECT_TRUE(s().wait_for([&] {
    const auto now = brakkas_blocks();
    return now.size() == 4 && std::min_element(now.begin(), now.end())->first == left - 2;
  })) << s().screen_text();
  for (const auto& [x, y] : brakkas_blocks()) EXPECT_TRUE(two_columns(x, y, "□"));

  s().send_key(Key::Esc);
  EXPECT_EQ(s().wait_exit(), 0);
}

// The menu below the shell's lines, and the board's frame and rows.
TEST_P(Layout, ZemlosMenuAndBoard) {
  if (!start(ZEMLO_PROGRAM, 80, 25, "$ zemlo\n")) GTEST_SKIP() << "no zh_CN.GBK locale";
  const std::string top = std::string(16, ' ') + std::string(41, '*');
  ASSERT_TRUE(s().wait_for_text("请输入1或2或3:[")) << s().screen_text();
  // Whole once the cursor stands in the prompt's brackets.
  s().wait_for([&] {
    return s().row_text(6) == "请输入1或2或3:[ ]" && s().cursor() == std::make_pair(15, 6);
  });
  EXPECT_EQ(s().row_text(0), "$ zemlo");
  EXPECT_EQ(s().row_text(1), top);
  EXPECT_EQ(s().row_text(6), "请输入1或2或3:[ ]");
  EXPECT_EQ(s().cursor(), std::make_pair(15, 6));

  s().send("1\r");
  ASSERT_TRUE(s().wait_for_text("你的成绩：0，移动了0步")) << s().screen_text();
  EXPECT_EQ(s().row_text(0), top);
  EXPECT_EQ(s().row_text(2), std::string(16, ' ') + "***************** 游戏开始 **************");
  // The board's rows: four cells "|%4d" after three tabs, closed by '|'.
  for (int row = 8; row <= 14; row += 2) {
    const std::string line = s().row_text(row);
    EXPECT_EQ(line.find('|'), 24U) << row << ": " << line;
    EXPECT_EQ(line.rfind('|'), 44U) << row << ": " << line;
  }
  s().send_key(Key::Esc);
  ASSERT_TRUE(s().wait_for_text("请输入1或2或3:[")) << s().screen_text();
  s().send("3\r");
  EXPECT_EQ(s().wait_exit(), 0);
}

// The walled field: □ all round, ■ ★ ● inside, each on an even column.
TEST_P(Layout, OrvanesFieldAndSnake) {
  if (!start(ORVANE_PROGRAM, 100, 30)) GTEST_SKIP() << "no zh_CN.GBK locale";
  ASSERT_TRUE(s().wait_for_text("请选择[1 2]:[ ]")) << s().screen_text();
  s().send("1\r");
  // The snake has moved on from where it starts, so the field has been
  // drawn and redrawn.
  ASSERT_TRUE(s().wait_for([&] { return s().cell(34, 5) == "★"; })) << s().screen_text();

  for (int x = 0; x <= 56; x += 2) {
    EXPECT_TRUE(two_columns(x, 0, "□"));
    EXPECT_TRUE(two_columns(x, 26, "□"));
  }
  int stars = 0;
  int food = 0;
  for (int y = 1; y <= 25; ++y) {
    EXPECT_TRUE(two_columns(0, y, "□"));
    EXPECT_TRUE(two_columns(56, y, "□"));
    for (int x = 2; x <= 54; x += 2) {
      const std::string g = s().cell(x, y);
      stars += g == "★" ? 1 : 0;
      food += g == "●" ? 1 : 0;
      EXPECT_TRUE(g == "■" || g == "★" || g == "●") << x << ", " << y << ": " << g;
      EXPECT_TRUE(two_columns(x, y, g));
    }
  }
  EXPECT_GE(stars, 5);  // one more if it has eaten
  EXPECT_LE(food, 1);
  for (int y = 0; y <= 26; ++y) EXPECT_EQ(s().cell(58, y), " ") << y;  // nothing pushed past

  // Esc held until the end screen shows, as a player's finger holds it: the
  // game looks at Esc once more right after the first sight of it.
  s().key_down(Key::Esc);
  ASSERT_TRUE(s().wait_for_text("您的得分是 ")) << s().screen_text();
  s().key_up(Key::Esc);
  EXPECT_EQ(s().find_text("您的得分是 "), (std::pair{23, 7}));
  EXPECT_EQ(s().find_text("撞到墙"), std::nullopt);  // ended by Esc, not at the wall
  s().send("2\r");
  EXPECT_EQ(s().wait_exit(), 0);
}

}  // namespace
