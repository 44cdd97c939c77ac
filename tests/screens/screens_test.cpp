// Every program in windows that change size under it: shrunk and grown back
// with no key, too small (at the start, while keys are typed, and when it
// ends) and back to a size it fits in.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "harness/pty_session.h"

namespace {

using harness::PtySession;
using harness::SessionOptions;
using std::chrono::milliseconds;

struct Program {
  const char* name;
  const char* path;
  const char* first_screen;  // text that shows the program is up
  int min_cols;              // 0: prints as a stream, no minimum
  int min_rows;
  bool pausable;  // Space stops its clock: the screen stands still
};

void PrintTo(const Program& p, std::ostream* os) {
  *os << p.name;
}

std::vector<Program> programs() {
  std::vector<Program> all;
#ifdef BRAKKA_BIN
  all.push_back({"brakka", BRAKKA_BIN, "Brakka", 65, 25, true});
#endif
#ifdef ZEMLO_BIN
  all.push_back({"zemlo", ZEMLO_BIN, "1、开始游戏", 0, 0, false});
#endif
#ifdef ORVANE_BIN
  all.push_back({"orvane", ORVANE_BIN, "请选择[1 2]:[ ]", 63, 29, false});
#endif
  return all;
}

std::vector<Program> sized_programs() {
  std::vector<Program> sized;
  for (const Program& p : programs()) {
    if (p.min_cols > 0) sized.push_back(p);
  }
  return sized;
}

std::string name_of(const ::testing::TestParamInfo<Program>& info) {
  return info.param.name;
}

SessionOptions big() {
  SessionOptions o;
  o.cols = 100;
  o.rows = 30;
  return o;
}

std::string need_of(const Program& p) {
  return std::to_string(p.min_cols) + "x" + std::to_string(p.min_rows);
}

// Starts p at 100 x 30 and waits for a screen that stands still.
void start_still(PtySession& s, const Program& p) {
  ASSERT_TRUE(s.wait_for_text(p.first_screen)) << s.screen_text();
  if (p.pausable) s.send_key(harness::Key::Space);
  ASSERT_TRUE(s.wait_quiet(milliseconds(400))) << s.screen_text();
}

class Screens : public ::testing::TestWithParam<Program> {};
class SizedScreens : public Screens {};

TEST_P(Screens, ShrunkAndGrownBackTheWholeScreenComesBackWithoutAKey) {
  const Program& p = GetParam();
  struct Small {
    int cols;
    int rows;
  };
  // Smaller but large enough, and too small (for a program with a minimum).
  const std::vector<Small> sizes = {{std::max(p.min_cols + 1, 50), std::max(p.min_rows, 12)},
                                    {30, 8}};
  for (const Small& small : sizes) {
    PtySession s({p.path}, big());
    start_still(s, p);
    const std::string before = s.screen_text();
    s.resize(small.cols, small.rows);
    s.pump(milliseconds(300));
    s.resize(100, 30);
    EXPECT_TRUE(s.wait_for([&] { return s.screen_text() == before; }, milliseconds(3000)))
        << "after " << small.cols << "x" << small.rows << ":\n"
        << s.screen_text() << "\nwanted:\n"
        << before;
    s.signal(SIGTERM);
    EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
  }
}

TEST_P(SizedScreens, KeysTypedWhileTooSmallAreDropped) {
  const Program& p = GetParam();
  // Each would end the program or change its screen: Space ends brakka's
  // pause, 2 and Enter leave orvane's menu, Esc leaves a game of brakka.
  for (const bool still : {true, false}) {
    if (!still && !p.pausable) continue;
    PtySession s({p.path}, big());
    if (still) {
      start_still(s, p);
    } else {
      ASSERT_TRUE(s.wait_for_text(p.first_screen)) << s.screen_text();
    }
    const std::string before = s.screen_text();
    s.resize(30, 8);
    ASSERT_TRUE(s.wait_for_text(need_of(p))) << s.screen_text();
    if (still) {
      s.send(" 2\r");
      s.pump(milliseconds(300));
    }
    s.send("\x1b");  // a lone Esc
    s.pump(milliseconds(300));
    s.resize(100, 30);
    if (still) {
      EXPECT_TRUE(s.wait_for([&] { return s.screen_text() == before; })) << s.screen_text();
    }
    EXPECT_FALSE(s.wait_exit(milliseconds(800)).has_value()) << p.name << " took a key";
    if (still) {
      EXPECT_EQ(s.screen_text(), before);
    }
    s.signal(SIGTERM);
    EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
  }
}

TEST_P(SizedScreens, TooSmallShowsTheNeededSizeAndComesBack) {
  const Program& p = GetParam();
  PtySession s({p.path}, big());
  ASSERT_TRUE(s.wait_for_text(p.first_screen));
  s.resize(p.min_cols - 1, p.min_rows);
  ASSERT_TRUE(s.wait_for_text(need_of(p))) << s.screen_text();
  s.resize(100, 30);
  // The first screen drawn again, and the message gone with it (whichever
  // of the two the redraw reaches first).
  ASSERT_TRUE(s.wait_for([&] {
    return s.find_text(p.first_screen).has_value() && !s.find_text(need_of(p)).has_value();
  })) << s.screen_text();
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
}

TEST_P(SizedScreens, TooSmallAtStartWaitsForTheTerminal) {
  const Program& p = GetParam();
  SessionOptions o;
  o.cols = p.min_cols;
  o.rows = p.min_rows - 1;
  PtySession s({p.path}, o);
  ASSERT_TRUE(s.wait_for_text(need_of(p))) << s.screen_text();
  s.resize(100, 30);
  ASSERT_TRUE(s.wait_for_text(p.first_screen)) << s.screen_text();
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
}

// Ended while the size message shows, by a signal or by Ctrl+C typed, in a
// window far too small or one column short: the last frame is drawn again,
// clipped to the window, in place of the message, and the shell's prompt
// comes at the start of the line below its lowest row that fits (the last
// row when the frame fills the window), with nothing scrolled away.
TEST_P(SizedScreens, EndedWhileTooSmallItLeavesItsLastFrameAndThePromptBelowIt) {
  const Program& p = GetParam();
  struct Case {
    const char* how;
    int signo;  // sent, or typed as Ctrl+C for SIGINT
    int cols;
    int rows;
  };
  const Case cases[] = {
      {"SIGTERM, 30 x 8", SIGTERM, 30, 8},
      {"Ctrl+C, 30 x 8", SIGINT, 30, 8},
      {"SIGTERM, one column short", SIGTERM, p.min_cols - 1, p.min_rows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    PtySession s({p.path}, big());
    start_still(s, p);
    const std::string top = s.row_text(0).substr(0, 20);
    int lowest = 0;  // of the frame's rows that fit the window
    for (int y = 0; y < c.rows; ++y) {
      if (s.row_text(y).find_first_not_of(' ') < static_cast<std::size_t>(c.cols)) lowest = y;
    }
    s.resize(c.cols, c.rows);
    ASSERT_TRUE(s.wait_for_text(need_of(p)))
        << s.screen_text() << "\n"
        << harness::printable(s.output().substr(s.output().size() - 300));
    if (c.signo == SIGINT) {
      s.send("\x03");  // Ctrl+C typed
    } else {
      s.signal(c.signo);
    }
    EXPECT_EQ(s.wait_exit(), 128 + c.signo);
    EXPECT_FALSE(s.find_text(need_of(p)).has_value()) << s.screen_text();
    EXPECT_EQ(s.row_text(0).substr(0, 20), top) << s.screen_text();
    EXPECT_EQ(s.cursor(), std::make_pair(0, std::min(lowest + 1, c.rows - 1))) << s.screen_text();
  }
}

TEST_P(Screens, AWindowOf65535By65535TakesNoMemoryToSpeakOf) {
  const Program& p = GetParam();
  PtySession s({p.path}, big());
  start_still(s, p);
  const std::string before = s.screen_text();
  // A model of that size would want tens of gigabytes, and the program
  // ended with an abort in place of its one-line error.
  s.report_size(65535, 65535);
  EXPECT_FALSE(s.wait_exit(milliseconds(800)).has_value()) << s.screen_text();
  s.report_size(100, 30);  // back: everything is drawn again
  EXPECT_TRUE(s.wait_for([&] { return s.screen_text() == before; })) << s.screen_text();
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
}

// ---------------------------------------------------------------- terminals

TEST_P(Screens, AnEightBitTerminalGetsOneLineAndStatus1) {
  const Program& p = GetParam();
  SessionOptions o = big();
  o.eight_bit = true;  // UTF-8's bytes shown one by one
  o.initial_text = "$ game\n";
  PtySession s({p.path}, o);
  EXPECT_EQ(s.wait_exit(), 1);
  const std::string line = std::string(p.name) + ": the terminal must use UTF-8 or GBK";
  EXPECT_TRUE(s.find_text(line).has_value()) << s.screen_text();
  EXPECT_EQ(s.row_text(0), "$ game") << s.screen_text();
  EXPECT_EQ(harness::termios_difference(s.termios_at_start(), s.termios_now()), "");
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_FALSE(s.alt_screen());
}

TEST_P(Screens, ATerminalThatCannotPlaceTheCursorGetsOneLineAndStatus1) {
  const Program& p = GetParam();
  for (const char* term : {"dumb", "dumb-emacs-ansi", "glasstty"}) {
    SessionOptions o = big();
    o.env = {std::string("TERM=") + term};
    PtySession s({p.path}, o);
    EXPECT_EQ(s.wait_exit(), 1) << term;
    const std::string line =
        std::string(p.name) + ": the terminal (TERM=" + term + ") cannot place the cursor";
    EXPECT_TRUE(s.find_text(line).has_value()) << term << "\n" << s.screen_text();
    // Not one escape sequence: such a terminal would show them.
    EXPECT_EQ(s.output().find('\x1b'), std::string::npos) << harness::printable(s.output());
  }
}

TEST_P(Screens, ALocaleWhoseEncodingCannotHoldTheTextGetsOneLineAndStatus1) {
  const Program& p = GetParam();
  // Big5 is traditional Chinese: the games' simplified characters are not in it.
  const std::vector<std::string> big5 = harness::chinese_locale_env("BIG5");
  if (big5.empty()) GTEST_SKIP() << "no zh_CN.BIG5 locale (localedef)";
  SessionOptions o = big();
  o.env = big5;
  PtySession s({p.path}, o);
  EXPECT_EQ(s.wait_exit(), 1);
  const std::string line = std::string(p.name) + ": the terminal must use UTF-8 or GBK";
  EXPECT_TRUE(s.find_text(line).has_value()) << s.screen_text();
  EXPECT_EQ(harness::termios_difference(s.termios_at_start(), s.termios_now()), "");
}

TEST_P(Screens, AZeroByZeroPtyGetsTheTerminalsOwnSize) {
  const Program& p = GetParam();
  SessionOptions o = big();
  o.size_unknown = true;
  PtySession s({p.path}, o);
  ASSERT_TRUE(s.wait_for_text(p.first_screen)) << s.screen_text();
  if (p.min_cols > 0) {
    EXPECT_FALSE(s.find_text(need_of(p)).has_value()) << s.screen_text();
  }
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
}

TEST_P(Screens, TheProbeFromTheLastColumnLeavesTheScreenAndTheCursorAsTheyWere) {
  const Program& p = GetParam();
  SessionOptions o = big();
  // The shell's screen is full, its cursor in the last column of the bottom
  // row: a glyph printed there would wrap and scroll everything up a line.
  for (int k = 0; k < 29; ++k) o.initial_text += "line " + std::to_string(k) + "\n";
  o.initial_text += "$ " + std::string(97, '.');
  o.answer_probes = false;  // the program waits for the answers: the screen is the probe's
  PtySession s({p.path}, o);
  ASSERT_TRUE(s.wait_for([&] { return s.output().find("\x1b[c") != std::string::npos; }));
  EXPECT_EQ(s.row_text(0), "line 0") << s.screen_text();
  EXPECT_EQ(s.row_text(29), "$ " + std::string(97, '.')) << s.screen_text();
  EXPECT_EQ(s.cursor(), std::make_pair(99, 29)) << s.screen_text();
  s.signal(SIGTERM);
  s.wait_exit();
}

INSTANTIATE_TEST_SUITE_P(Programs, Screens, ::testing::ValuesIn(programs()), name_of);
INSTANTIATE_TEST_SUITE_P(Programs, SizedScreens, ::testing::ValuesIn(sized_programs()), name_of);

}  // namespace
