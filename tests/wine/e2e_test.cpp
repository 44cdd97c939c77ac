// The Windows programs under Wine, each in a pseudo-terminal read through
// the harness's terminal: the first screen glyph by glyph, a few keys, the
// way out with status 0 and the terminal as it was.
//
// Wine's console on a Unix terminal turns the terminal's bytes into key
// events, a press and at once a release for each key, so only getch and the
// "pressed since" bit of the key state can be seen here; held keys are
// tested in Wine's own console window (key_state_test).
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <utility>

#include "harness/pty_session.h"

namespace {

using harness::Key;
using harness::PtySession;
using namespace std::chrono_literals;

// The first start in a fresh prefix takes Wine several seconds.
constexpr auto kWineTimeout = 60s;

std::string spaces(int n) {
  return std::string(static_cast<std::size_t>(n), ' ');
}

PtySession start(const char* exe, int cols, int rows) {
  harness::SessionOptions opts;
  opts.cols = cols;
  opts.rows = rows;
  opts.env = {std::string("WINEPREFIX=") + WINE_PREFIX, "WINEDEBUG=-all"};
  return PtySession({WINE, exe}, opts);
}

void expect_restored(PtySession& s) {
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_EQ(harness::termios_difference(s.termios_now(), s.termios_at_start()), "");
}

// The shell's next line starts at the left edge of the given row: Wine's
// console moves the terminal's cursor to its own on the way out.
void expect_cursor_at_start_of(PtySession& s, int row) {
  EXPECT_EQ(s.cursor(), std::make_pair(0, row)) << s.screen_text();
}

// Columns of brakka's well that show a block glyph.
std::set<int> block_columns(const PtySession& s) {
  std::set<int> cols;
  for (int y = 5; y <= 23; ++y) {
    for (int x = 6; x <= 37; ++x) {
      if (s.cell(x, y) == "□") cols.insert(x);
    }
  }
  return cols;
}

TEST(Brakka, TheScreenAPieceShiftedLeftTwiceAndEsc) {
  PtySession s = start(BRAKKA_EXE, 80, 25);
  ASSERT_TRUE(s.wait_for_text("speed : 300ms", kWineTimeout)) << s.screen_text();
  EXPECT_EQ(s.find_text("Brakka"), (std::pair{17, 2}));
  EXPECT_EQ(s.find_text("**********下一个方块："), (std::pair{43, 11}));
  EXPECT_EQ(s.find_text("Esc ：退出游戏"), (std::pair{43, 19}));
  EXPECT_EQ(s.cell(43, 21), "↑");
  EXPECT_EQ(s.find_text("键：变体"), (std::pair{45, 21}));
  EXPECT_EQ(s.find_text("空格：暂停游戏"), (std::pair{43, 23}));
  EXPECT_EQ(s.find_text("level : 1"), (std::pair{43, 5}));
  EXPECT_EQ(s.find_text("score : 0"), (std::pair{43, 7}));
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

  ASSERT_TRUE(s.wait_for([&] { return !block_columns(s).empty(); })) << s.screen_text();
  const std::set<int> before = block_columns(s);
  // The left arrow (from Wine's console: the number pad's, 0 and 'K'), then
  // capital K, each shift the piece one block.
  s.send_key(Key::Left);
  EXPECT_TRUE(s.wait_for([&] {
    const std::set<int> now = block_columns(s);
    return !now.empty() && *now.begin() == *before.begin() - 2;
  })) << s.screen_text();
  s.send("K");
  EXPECT_TRUE(s.wait_for([&] {
    const std::set<int> now = block_columns(s);
    return !now.empty() && *now.begin() == *before.begin() - 4;
  })) << s.screen_text();

  s.send_key(Key::Esc);
  EXPECT_EQ(s.wait_exit(kWineTimeout), 0);
  EXPECT_EQ(s.screen_text(), "Exit.");
  expect_restored(s);
  expect_cursor_at_start_of(s, 1);
}

const std::string kZemloTop = spaces(16) + "*****************************************";
const std::string kZemloPrompt = "请输入1或2或3:[";

TEST(Zemlo, MenuGameArrowsEscAndQuit) {
  PtySession s = start(ZEMLO_EXE, 80, 25);
  ASSERT_TRUE(s.wait_for_text(kZemloPrompt, kWineTimeout)) << s.screen_text();
  const auto top = s.find_text("*****************************************");
  ASSERT_TRUE(top.has_value()) << s.screen_text();
  const int y = top->second;
  EXPECT_EQ(s.row_text(y), kZemloTop);
  EXPECT_EQ(s.row_text(y + 5), kZemloPrompt + " ]");

  s.send("1");
  s.send_key(Key::Enter);
  ASSERT_TRUE(s.wait_for_text("你的成绩：0，移动了0步")) << s.screen_text();
  EXPECT_EQ(s.row_text(0), kZemloTop);
  EXPECT_EQ(s.row_text(2), spaces(16) + "***************** 游戏开始 **************");

  // Every arrow in turn, then every letter: at least one of each four
  // changes a board of two tiles.
  for (const Key k : {Key::Right, Key::Left, Key::Up, Key::Down}) {
    s.send_key(k);
    s.wait_quiet(300ms);
  }
  EXPECT_EQ(s.find_text("移动了0步"), std::nullopt) << s.screen_text();
  const std::string after_arrows = s.screen_text();
  for (const char* k : {"d", "a", "w", "s"}) {
    s.send(k);
    s.wait_quiet(300ms);
  }
  EXPECT_NE(s.screen_text(), after_arrows);

  s.send_key(Key::Esc);
  ASSERT_TRUE(s.wait_for([&] { return s.row_text(5).starts_with(kZemloPrompt); }))
      << s.screen_text();
  s.send("3");
  s.send_key(Key::Enter);
  EXPECT_EQ(s.wait_exit(kWineTimeout), 0);
  EXPECT_EQ(s.row_text(5), kZemloPrompt + "3]");
  expect_restored(s);
  expect_cursor_at_start_of(s, 6);
}

constexpr const char* kOrvanePrompt = "请选择[1 2]:[ ]";

TEST(Orvane, MenuGameEscEndScreenAndQuit) {
  PtySession s = start(ORVANE_EXE, 100, 30);
  ASSERT_TRUE(s.wait_for_text(kOrvanePrompt, kWineTimeout)) << s.screen_text();
  EXPECT_EQ(s.row_text(2), spaces(23) + "Orvane");
  EXPECT_EQ(s.row_text(6), spaces(7) + std::string(48, '-'));
  EXPECT_EQ(s.row_text(7), spaces(7) + "|" + spaces(46) + "|");
  EXPECT_EQ(s.row_text(8), spaces(7) + "|" + spaces(7) + "1.开始游戏" + spaces(10) + "2.退出游戏" +
                               spaces(9) + "|");
  EXPECT_EQ(s.row_text(10), spaces(7) + "|" + spaces(7) + kOrvanePrompt + spaces(24) + "|");
  EXPECT_EQ(s.row_text(12), spaces(7) + std::string(48, '-'));
  EXPECT_EQ(s.fg(23, 2), 11);  // yellow, the console's 14
  EXPECT_EQ(s.fg(15, 8), 14);  // light cyan, 11

  s.send("1\r");
  ASSERT_TRUE(s.wait_for([&] { return s.cell(0, 0) == "□" && s.cell(56, 26) == "□"; }))
      << s.screen_text();
  EXPECT_NE(s.find_text("★"), std::nullopt);
  EXPECT_NE(s.find_text("●"), std::nullopt);

  // Space pauses (a tap is seen by the first query after it), Esc ends.
  s.send(" ");
  s.wait_quiet(400ms);
  s.send(" ");
  s.send_key(Key::Esc);
  ASSERT_TRUE(s.wait_for_text("您的得分是 ")) << s.screen_text();
  s.send("2\r");
  EXPECT_EQ(s.wait_exit(kWineTimeout), 0);
  expect_restored(s);
  expect_cursor_at_start_of(s, 14);  // below the prompt of row 13
}

// Rows of the field that show a node of the snake.
std::set<int> snake_rows(const PtySession& s) {
  std::set<int> rows;
  for (int y = 1; y < 26; ++y) {
    for (int x = 2; x < 56; ++x) {
      if (s.cell(x, y) == "★") rows.insert(y);
    }
  }
  return rows;
}

// Each key comes from Wine's console as a press and its release at once:
// held for a step, so the snake turns.
TEST(Orvane, KeysThatComeAsPressAndReleaseSteerTheSnake) {
  PtySession s = start(ORVANE_EXE, 100, 30);
  ASSERT_TRUE(s.wait_for_text(kOrvanePrompt, kWineTimeout)) << s.screen_text();
  s.send("1\r");
  ASSERT_TRUE(s.wait_for([&] { return snake_rows(s).size() == 1; })) << s.screen_text();
  const int row = *snake_rows(s).begin();
  s.send_key(Key::Down);
  EXPECT_TRUE(s.wait_for(
      [&] {
        const std::set<int> rows = snake_rows(s);
        return !rows.empty() && *rows.rbegin() > row;
      },
      3s))
      << s.screen_text();
  s.send_key(Key::Esc);
  ASSERT_TRUE(s.wait_for_text("您的得分是 ")) << s.screen_text();
  s.send("2\r");
  EXPECT_EQ(s.wait_exit(kWineTimeout), 0);
}

TEST(Orvane, CtrlCEndsWithTheConsoleRestored) {
  PtySession s = start(ORVANE_EXE, 100, 30);
  ASSERT_TRUE(s.wait_for_text(kOrvanePrompt, kWineTimeout)) << s.screen_text();
  s.send("1\r");
  ASSERT_TRUE(s.wait_for([&] { return s.cell(0, 0) == "□"; })) << s.screen_text();
  s.send("\x03");
  EXPECT_EQ(s.wait_exit(kWineTimeout), 130);
  expect_restored(s);
  expect_cursor_at_start_of(s, 27);  // below the field's bottom wall
}

// Wine's console on a terminal has a hidden window, as a pseudo-console
// has: orvane asks for no size there, takes the size the terminal has and
// waits with the message naming the size it needs.
TEST(Orvane, AWindowThatKeepsItsSizeShowsTheSizeMessage) {
  PtySession s = start(ORVANE_EXE, 80, 25);
  ASSERT_TRUE(s.wait_for_text("63x29", kWineTimeout)) << s.screen_text();
  EXPECT_EQ(s.find_text(kOrvanePrompt), std::nullopt);
  s.send("\x03");
  EXPECT_EQ(s.wait_exit(kWineTimeout), 130);
  expect_restored(s);
}

// A program alone on its console (Wine starts it so, as a double-click
// does) that refuses to start shows why and waits for a key; started from
// cmd, it ends at once.
TEST(Zemlo, OutputThatIsNotAConsoleIsRefused) {
  harness::SessionOptions opts;
  opts.env = {std::string("WINEPREFIX=") + WINE_PREFIX, "WINEDEBUG=-all"};
  const std::string line = "zemlo: standard input and output must be a console";
  {
    PtySession s({"/bin/sh", "-c", std::string(WINE) + " '" + ZEMLO_EXE + "' >/dev/null"}, opts);
    ASSERT_TRUE(s.wait_for_text("Press a key to close this window.", kWineTimeout))
        << s.screen_text();
    EXPECT_EQ(s.row_text(0), line);
    EXPECT_FALSE(s.wait_exit(500ms).has_value());
    s.send("x");
    EXPECT_EQ(s.wait_exit(kWineTimeout), 1);
  }
  {
    PtySession s({"/bin/sh", "-c", std::string(WINE) + " cmd /c '" + ZEMLO_EXE + "' >/dev/null"},
                 opts);
    EXPECT_EQ(s.wait_exit(kWineTimeout), 1);
    EXPECT_EQ(s.row_text(0), line);
    EXPECT_EQ(s.find_text("Press a key"), std::nullopt);
  }
}

}  // namespace
