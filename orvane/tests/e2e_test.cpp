// orvane in a real pseudo-terminal, read back through a headless terminal
// (which, like most Western terminals, draws □ ■ ★ ● one column wide; the
// console pads each to the two columns the game's layout expects).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "harness/pty_session.h"

namespace {

using harness::Key;
using harness::PtySession;
using namespace std::chrono_literals;

constexpr const char* kPrompt = "请选择[1 2]:[ ]";
constexpr const char* kWallMessage = "对不起，您撞到墙了。游戏结束！";
constexpr const char* kChoices = "我要重新玩一局-------1     不玩了，退出吧-------2";

// Terminal colour indexes of the console's colour codes.
constexpr int kYellow = 11;        // 14
constexpr int kLightCyan = 14;     // 11
constexpr int kLightRed = 9;       // 12
constexpr int kLightMagenta = 13;  // 13
constexpr int kWhite = 15;         // 15
constexpr int kMagenta = 5;        // 5
constexpr int kCyan = 6;           // 3

std::string spaces(int n) {
  return std::string(static_cast<std::size_t>(n), ' ');
}

// Screens as rows of text: (row, text) each.
using Rows = std::vector<std::pair<int, std::string>>;

// "" when every row reads as given, else the first that does not. A screen
// can reach the terminal in several reads, so tests wait for this to be ""
// before they look at the screen's details.
std::string rows_differ(const PtySession& pty, const Rows& rows) {
  for (const auto& [row, text] : rows) {
    if (pty.row_text(row) != text) return "row " + std::to_string(row) + ": " + pty.row_text(row);
  }
  return "";
}

const Rows kMenu = {
    {2, spaces(23) + "Orvane"},
    {6, spaces(7) + std::string(48, '-')},
    {7, spaces(7) + "|" + spaces(46) + "|"},
    {8, spaces(7) + "|" + spaces(7) + "1.开始游戏" + spaces(10) + "2.退出游戏" + spaces(9) + "|"},
    {10, spaces(7) + "|" + spaces(7) + kPrompt + spaces(24) + "|"},
    {12, spaces(7) + std::string(48, '-')},
};

const Rows kEndScreenAtTheWall = {
    {3, spaces(13) + kWallMessage},
    {11, spaces(8) + kChoices},
    {13, spaces(29) + "选择："},
};

// orvane in a 100 x 30 terminal, with the kitty keyboard protocol or without.
PtySession start(bool kitty_keyboard = false) {
  harness::SessionOptions opts;
  opts.cols = 100;
  opts.rows = 30;
  opts.kitty_keyboard = kitty_keyboard;
  return PtySession({ORVANE_PROGRAM}, opts);
}

// Waits for the whole welcome menu, then checks it and its colours.
void expect_menu(PtySession& pty) {
  pty.wait_for([&] { return rows_differ(pty, kMenu).empty(); });
  EXPECT_EQ(rows_differ(pty, kMenu), "") << pty.screen_text();
  EXPECT_EQ(pty.fg(23, 2), kYellow);
  EXPECT_EQ(pty.fg(7, 6), kWhite);
  EXPECT_EQ(pty.fg(15, 8), kLightCyan);
  EXPECT_EQ(pty.fg(35, 8), kLightCyan);
  EXPECT_EQ(pty.fg(15, 10), kLightRed);
}

TEST(OrvaneE2e, WelcomeMenuThenAGameIntoTheRightWallThenTheEndScreenAndQuit) {
  PtySession pty = start();
  ASSERT_TRUE(pty.wait_for_text(kPrompt));
  expect_menu(pty);
  // The cursor goes into the brackets last.
  EXPECT_TRUE(pty.wait_for([&] { return pty.cursor() == std::make_pair(28, 10); }))
      << pty.cursor().first << ", " << pty.cursor().second;

  pty.send("1");
  pty.send_key(Key::Enter);
  // The first frame, whole: the field's last corner, the snake and the food
  // (which may be anywhere) are all in.
  ASSERT_TRUE(pty.wait_for([&] {
    return (pty.cell(32, 5) == "★" || pty.cell(34, 5) == "★") && pty.cell(56, 26) == "□" &&
           pty.find_text("●").has_value();
  })) << pty.screen_text();
  EXPECT_EQ(pty.cell(0, 0), "□");
  EXPECT_EQ(pty.fg(0, 0), kMagenta);
  EXPECT_EQ(pty.cell(56, 26), "□");
  EXPECT_EQ(pty.cell(54, 25), "■");
  EXPECT_EQ(pty.fg(54, 25), kCyan);
  EXPECT_EQ(pty.fg(32, 5), kYellow);

  // No keys: the snake runs right into the wall, 13 ticks of 200 ms.
  ASSERT_TRUE(pty.wait_for_text(kWallMessage, 10s));
  pty.wait_for([&] {
    return rows_differ(pty, kEndScreenAtTheWall).empty() && pty.cursor() == std::make_pair(35, 13);
  });
  EXPECT_EQ(rows_differ(pty, kEndScreenAtTheWall), "") << pty.screen_text();
  EXPECT_EQ(pty.fg(13, 3), kLightRed);
  EXPECT_EQ(pty.row_text(7).rfind(spaces(23) + "您的得分是 ", 0), 0U);
  EXPECT_EQ(pty.fg(23, 7), kLightMagenta);
  EXPECT_EQ(pty.fg(8, 11), kYellow);
  EXPECT_EQ(pty.fg(29, 13), kLightCyan);
  EXPECT_EQ(pty.cursor(), std::make_pair(35, 13));
  EXPECT_EQ(pty.screen_text().find("□"), std::string::npos);

  pty.send("2");
  pty.send_key(Key::Enter);
  EXPECT_EQ(pty.wait_exit(), 0);
  EXPECT_EQ(harness::termios_difference(pty.termios_now(), pty.termios_at_start()), "");
}

TEST(OrvaneE2e, EscShowsTheEndScreenWithoutTheWallMessageAndAReplayShowsTheMenu) {
  PtySession pty = start();
  ASSERT_TRUE(pty.wait_for_text(kPrompt));
  pty.send("1\r");
  ASSERT_TRUE(pty.wait_for([&] { return pty.cell(0, 0) == "□"; }));
  pty.pump(300ms);
  pty.send_key(Key::Esc);
  ASSERT_TRUE(pty.wait_for_text("您的得分是 "));
  // The choices come after the score: once they are in, the screen is whole.
  EXPECT_TRUE(pty.wait_for([&] { return pty.row_text(11) == spaces(8) + kChoices; }))
      << pty.screen_text();
  EXPECT_EQ(pty.row_text(3), "");

  pty.send("1\r");  // replay: the welcome menu on a cleared screen
  ASSERT_TRUE(pty.wait_for_text(kPrompt));
  expect_menu(pty);
  EXPECT_EQ(pty.find_text("您的得分是"), std::nullopt);

  pty.send("2\r");
  EXPECT_EQ(pty.wait_exit(), 0);
}

TEST(OrvaneE2e, AnInvalidEntryShowsTheMessageUntilAKeyThenTheMenuAgain) {
  PtySession pty = start();
  ASSERT_TRUE(pty.wait_for_text(kPrompt));
  pty.send("3\r");
  ASSERT_TRUE(pty.wait_for_text("请输入目录中的数字编号!"));
  EXPECT_EQ(pty.row_text(28), spaces(40) + "请输入目录中的数字编号!");
  EXPECT_EQ(pty.fg(40, 28), kLightRed);
  pty.send("k");
  ASSERT_TRUE(pty.wait_for([&] { return pty.row_text(28).empty(); }));
  expect_menu(pty);
  pty.send("2\r");
  EXPECT_EQ(pty.wait_exit(), 0);
}

// A terminal with the kitty keyboard protocol: the game asks for press and
// release reports while it runs, so a held arrow is held for exactly as long
// as it is down; the reports are switched off while a prompt reads typing,
// and on the way out.
TEST(OrvaneE2e, WithTheKittyProtocolAHeldArrowTurnsTheSnakeAndTypingIsPlainAgain) {
  PtySession pty = start(true);
  ASSERT_TRUE(pty.wait_for_text(kPrompt));
  EXPECT_EQ(pty.kitty_flags(), 0);
  pty.send("1\r");
  ASSERT_TRUE(pty.wait_for([&] { return pty.cell(0, 0) == "□" && pty.kitty_flags() == 11; }))
      << pty.kitty_flags();

  // The snake runs right along row 5; Down held over two ticks turns it.
  const auto below_row_5 = [&] {
    for (int y = 6; y <= 25; ++y) {
      for (int x = 2; x <= 54; x += 2) {
        if (pty.cell(x, y) == "★") return true;
      }
    }
    return false;
  };
  EXPECT_FALSE(below_row_5());
  pty.key_down(Key::Down);
  pty.pump(500ms);
  pty.key_up(Key::Down);
  EXPECT_TRUE(pty.wait_for(below_row_5)) << pty.screen_text();

  pty.key_down(Key::Esc);
  pty.key_up(Key::Esc);
  ASSERT_TRUE(pty.wait_for_text("您的得分是 "));
  EXPECT_TRUE(pty.wait_for([&] { return pty.kitty_flags() == 0; }));
  pty.send("2\r");
  EXPECT_EQ(pty.wait_exit(), 0);
  EXPECT_EQ(pty.kitty_flags(), 0);
  EXPECT_EQ(harness::termios_difference(pty.termios_now(), pty.termios_at_start()), "");
}

TEST(OrvaneE2e, WithTheKittyProtocolCtrlBackslashQuitsAsSigquitDoes) {
  // The protocol reports Ctrl+\ as a key, so no SIGQUIT comes: the program
  // ends as the signal would have ended it.
  PtySession pty = start(true);
  ASSERT_TRUE(pty.wait_for_text(kPrompt));
  pty.send("1\r");
  ASSERT_TRUE(pty.wait_for([&] { return pty.kitty_flags() == 11; }));
  pty.send("\x1b[92;5u");
  EXPECT_EQ(pty.wait_exit(), 128 + SIGQUIT);
  EXPECT_EQ(pty.killed_by(), SIGQUIT);
  EXPECT_EQ(pty.kitty_flags(), 0);
  EXPECT_TRUE(pty.cursor_visible());
  EXPECT_EQ(harness::termios_difference(pty.termios_now(), pty.termios_at_start()), "");
}

TEST(OrvaneE2e, WithTheKittyProtocolASignalInTheGamePopsTheFlags) {
  for (const int signo : {SIGTERM, SIGHUP}) {
    PtySession pty = start(true);
    ASSERT_TRUE(pty.wait_for_text(kPrompt));
    pty.send("1\r");
    ASSERT_TRUE(pty.wait_for([&] { return pty.kitty_flags() == 11; }));
    pty.signal(signo);
    EXPECT_EQ(pty.wait_exit(), 128 + signo);
    EXPECT_EQ(pty.killed_by(), signo);
    EXPECT_EQ(pty.kitty_depth(), 0) << "signal " << signo;
    EXPECT_TRUE(pty.cursor_visible());
  }
}

// Stopped and continued from outside (SIGSTOP cannot be caught, so nothing
// was popped before the stop): the flags are not pushed once more.
TEST(OrvaneE2e, WithTheKittyProtocolAStopFromOutsideKeepsTheFlagsBalanced) {
  PtySession pty = start(true);
  ASSERT_TRUE(pty.wait_for_text(kPrompt));
  pty.send("1\r");
  ASSERT_TRUE(pty.wait_for([&] { return pty.kitty_flags() == 11; }));
  for (int cycle = 0; cycle < 3; ++cycle) {
    pty.signal(SIGSTOP);
    ASSERT_TRUE(pty.stopped());
    pty.resume();
    // The continued program draws its whole screen again.
    const std::size_t seen = pty.output().size();
    ASSERT_TRUE(pty.wait_for([&] { return pty.output().size() > seen; }));
    ASSERT_TRUE(pty.wait_quiet(std::chrono::milliseconds(50)));
  }
  EXPECT_EQ(pty.kitty_depth(), 1);
  pty.signal(SIGSEGV);  // a crash pops what was pushed, no more
  EXPECT_EQ(pty.wait_exit(), 128 + SIGSEGV);
  EXPECT_EQ(pty.kitty_depth(), 0);
}

}  // namespace

namespace {

// orvane asks for 100 x 30; a terminal that takes the size gets the size it
// had back on every way out.
TEST(OrvaneE2e, TheWindowGetsItsSizeBackOnEveryWayOut) {
  enum class Way { kLeave, kSigterm, kSigsegv };
  for (const Way way : {Way::kLeave, Way::kSigterm, Way::kSigsegv}) {
    SCOPED_TRACE(static_cast<int>(way));
    harness::SessionOptions opts;
    opts.cols = 90;
    opts.rows = 32;
    opts.honour_size_requests = true;
    PtySession pty({ORVANE_PROGRAM}, opts);
    ASSERT_TRUE(pty.wait_for_text(kPrompt)) << pty.screen_text();
    EXPECT_EQ(std::make_pair(pty.cols(), pty.rows()), std::make_pair(100, 30));
    if (way == Way::kLeave) {
      pty.send("2\r");
      EXPECT_EQ(pty.wait_exit(), 0);
    } else {
      const int signo = way == Way::kSigterm ? SIGTERM : SIGSEGV;
      pty.signal(signo);
      EXPECT_EQ(pty.wait_exit(), 128 + signo);
    }
    ASSERT_FALSE(pty.size_requests().empty());
    EXPECT_EQ(pty.size_requests().back(), std::make_pair(90, 32));
    EXPECT_EQ(std::make_pair(pty.cols(), pty.rows()), std::make_pair(90, 32));
  }
}

}  // namespace
