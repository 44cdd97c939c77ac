// zemlo in a real pseudo-terminal, read back through a headless terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <regex>
#include <string>

#include "harness/pty_session.h"

namespace {

using harness::Key;
using harness::PtySession;
using namespace std::chrono_literals;

const std::string kTop = std::string(16, ' ') + "*****************************************";
const std::string kPrompt = "请输入1或2或3:[";

PtySession start() {
  harness::SessionOptions opts;
  opts.initial_text = "$ ls\nnotes.txt\n$ zemlo\n";
  return PtySession({ZEMLO_PROGRAM}, opts);
}

// The move count of the game screen, if one is shown.
std::optional<int> moves_shown(const PtySession& pty) {
  std::smatch m;
  const std::string text = pty.screen_text();
  if (!std::regex_search(text, m, std::regex("移动了([0-9]+)步"))) return std::nullopt;
  return std::stoi(m[1]);
}

// Tiles on the game screen: its board rows are the screen's rows 8, 10, 12
// and 14, each four cells "|%4d" after three tabs.
int tiles_shown(const PtySession& pty) {
  int n = 0;
  for (int row = 8; row <= 14; row += 2) {
    const std::string line = pty.row_text(row);
    for (std::size_t i = line.find('|'); i != std::string::npos && i + 5 < line.size(); i += 5) {
      if (line.substr(i + 1, 4).find_first_not_of(' ') != std::string::npos) ++n;
    }
  }
  return n;
}

TEST(ZemloE2e, MenuGameEscMenuAndQuit) {
  PtySession pty = start();
  ASSERT_TRUE(pty.wait_for_text(kPrompt));
  // The menu can reach the terminal in several reads: it is whole once the
  // cursor stands in the prompt's brackets.
  pty.wait_for(
      [&] { return pty.row_text(8) == kPrompt + " ]" && pty.cursor() == std::make_pair(15, 8); });
  // Printed below what the terminal showed before.
  EXPECT_EQ(pty.row_text(0), "$ ls");
  EXPECT_EQ(pty.row_text(2), "$ zemlo");
  EXPECT_EQ(pty.row_text(3), kTop);
  EXPECT_EQ(pty.row_text(8), kPrompt + " ]");
  EXPECT_EQ(pty.cursor(), std::make_pair(15, 8));

  pty.send("1");
  pty.send_key(Key::Enter);
  ASSERT_TRUE(pty.wait_for_text("你的成绩：0，移动了0步"));
  EXPECT_EQ(pty.row_text(0), kTop);  // the game screen starts at the top
  EXPECT_EQ(pty.row_text(2), std::string(16, ' ') + "***************** 游戏开始 **************");
  // Cells on the screen's rows 8, 10, 12 and 14, after three tabs.
  EXPECT_EQ(tiles_shown(pty), 2) << pty.screen_text();

  // Right then left: at least one of them changes a board of two tiles.
  pty.send("d");
  pty.wait_quiet(200ms);
  pty.send("a");
  pty.wait_quiet(200ms);
  pty.send_key(Key::Up);
  pty.wait_quiet(200ms);
  pty.send_key(Key::Down);
  pty.wait_for([&] { return moves_shown(pty).value_or(0) >= 1; });
  const std::optional<int> moves = moves_shown(pty);
  ASSERT_TRUE(moves.has_value()) << pty.screen_text();
  EXPECT_GE(*moves, 1);
  EXPECT_LE(*moves, 4);

  pty.send_key(Key::Esc);
  ASSERT_TRUE(pty.wait_for([&] { return pty.row_text(5).starts_with(kPrompt); }))
      << pty.screen_text();
  EXPECT_EQ(pty.row_text(0), kTop);  // on a cleared screen
  EXPECT_EQ(pty.screen_text().find("游戏开始"), std::string::npos);

  pty.send("3");
  pty.send_key(Key::Enter);
  EXPECT_EQ(pty.wait_exit(), 0);
  // The screen is left as it was: the menu with its answer.
  EXPECT_EQ(pty.row_text(0), kTop);
  EXPECT_EQ(pty.row_text(3), std::string(16, ' ') + "*              3、退出游戏              *");
  EXPECT_EQ(pty.row_text(5), kPrompt + "3]");
}

TEST(ZemloE2e, NoNumberAsksAgainAndRulesLeadBackToTheMenu) {
  PtySession pty = start();
  ASSERT_TRUE(pty.wait_for_text(kPrompt));
  pty.send("abc");
  pty.send_key(Key::Enter);
  ASSERT_TRUE(pty.wait_for([&] { return pty.row_text(9) == kPrompt + " ]"; })) << pty.screen_text();
  EXPECT_EQ(pty.row_text(8), kPrompt + "abc");

  pty.send("2");
  pty.send_key(Key::Enter);
  ASSERT_TRUE(pty.wait_for_text("请按任意键返回主菜单..."));
  EXPECT_EQ(pty.row_text(2), std::string(16, ' ') + "******************游戏规则***************");

  pty.send_key(Key::Space);
  ASSERT_TRUE(pty.wait_for([&] { return pty.row_text(5) == kPrompt + " ]"; })) << pty.screen_text();
  pty.send("0");
  pty.send_key(Key::Enter);
  EXPECT_EQ(pty.wait_exit(), 0);
}

TEST(ZemloE2e, FunctionKeysEndTheWaitForAnyKey) {
  // F1 in xterm's form, then Delete: each a prefix and a code, as the console
  // runtime gives them; the prefix ends the rules screen's wait.
  for (const char* key : {"\x1bOP", "\x1b[3~"}) {
    PtySession pty = start();
    ASSERT_TRUE(pty.wait_for_text(kPrompt));
    pty.send("2\r");
    ASSERT_TRUE(pty.wait_for_text("请按任意键返回主菜单..."));
    pty.send(key);
    ASSERT_TRUE(pty.wait_for([&] { return pty.row_text(5) == kPrompt + " ]"; }))
        << harness::printable(key) << "\n"
        << pty.screen_text();
    pty.send("3\r");
    EXPECT_EQ(pty.wait_exit(), 0);
  }
}

TEST(ZemloE2e, AControlStringLongerThanAReadIsSkippedWhole) {
  // A terminal's answer (a window title, say) far longer than one read,
  // ending in what would answer the menu: none of it is typed text.
  PtySession pty = start();
  ASSERT_TRUE(pty.wait_for_text(kPrompt));
  pty.send("\x1b]2;" + std::string(20000, ' ') + "3\r\x07");
  pty.send("\x1bP" + std::string(9000, ' ') + "3\r\x1b\\");
  EXPECT_EQ(pty.wait_exit(300ms), std::nullopt) << pty.screen_text();
  EXPECT_EQ(pty.row_text(8), kPrompt + " ]");
  pty.send("3\r");
  EXPECT_EQ(pty.wait_exit(), 0);
}

// A terminal narrower than the screens' tab stops: the lines wrap as a
// console's do, and the game plays on. At 60 columns the menu's first line
// ends three columns before the edge, where its tab's stop (64) is beyond it.
TEST(ZemloE2e, ANarrowTerminalWrapsTheScreensAndTheGamePlays) {
  harness::SessionOptions opts;
  opts.cols = 60;
  opts.rows = 25;
  PtySession pty({ZEMLO_PROGRAM}, opts);
  ASSERT_TRUE(pty.wait_for_text(kPrompt)) << pty.screen_text();
  pty.send("1");
  pty.send_key(Key::Enter);
  ASSERT_TRUE(pty.wait_for_text("你的成绩：0，移动了0步")) << pty.screen_text();
  pty.send("a");
  pty.send("w");
  pty.send_key(Key::Esc);
  ASSERT_TRUE(pty.wait_for_text(kPrompt)) << pty.screen_text();
  pty.send("3");
  pty.send_key(Key::Enter);
  EXPECT_EQ(pty.wait_exit(), 0);
}

}  // namespace
