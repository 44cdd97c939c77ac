// The terminal survives everything: each program, run for real in a
// pseudo-terminal, is signalled, stopped and hung up on, and must
// leave the terminal as it found it with the conventional exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "harness/pty_session.h"

namespace {

using harness::PtySession;
using harness::SessionOptions;

struct Program {
  const char* name;
  const char* path;
  const char* first_screen;  // text that shows the program is up
  const char* chinese;       // a Chinese text of the first screen
  int min_cols;              // 0: prints as a stream, no minimum
  int min_rows;
};

// Names the program in test output, in place of its bytes.
void PrintTo(const Program& p, std::ostream* os) {
  *os << p.name;
}

std::vector<Program> programs() {
  std::vector<Program> all;
#ifdef BRAKKA_BIN
  all.push_back({"brakka", BRAKKA_BIN, "Brakka", "**********下一个方块：", 65, 25});
#endif
#ifdef ZEMLO_BIN
  all.push_back({"zemlo", ZEMLO_BIN, "1、开始游戏", "2、游戏规则", 0, 0});
#endif
#ifdef ORVANE_BIN
  all.push_back({"orvane", ORVANE_BIN, "Orvane", "请选择[1 2]:[ ]", 63, 29});
#endif
  return all;
}

SessionOptions big() {
  SessionOptions o;
  o.cols = 100;
  o.rows = 30;
  return o;
}

class Robustness : public ::testing::TestWithParam<Program> {};

std::string name_of(const ::testing::TestParamInfo<Program>& info) {
  return info.param.name;
}

// Every signal whose default action ends the process. The terminating ones
// end the program through its normal way out; the crash signals restore the
// terminal in their handler. Either way the program then dies of the signal,
// as a shell expects (a loop around the program stops on Ctrl+C).
std::vector<int> ending_signals() {
  return {SIGINT,   SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM,  SIGVTALRM,
          SIGPROF,  SIGIO,   SIGPWR,  SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGRTMIN, SIGRTMIN + 5,
          SIGRTMAX, SIGILL,  SIGTRAP, SIGSYS,    SIGSEGV, SIGABRT, SIGBUS,   SIGFPE};
}

TEST_P(Robustness, EverySignalThatEndsTheProgramRestoresTheTerminal) {
  const Program& p = GetParam();
  for (int signo : ending_signals()) {
    SCOPED_TRACE(strsignal(signo));
    PtySession s({p.path}, big());
    ASSERT_TRUE(s.wait_for_text(p.first_screen)) << p.name << "\n" << s.screen_text();
    s.signal(signo);
    const auto status = s.wait_exit();
    ASSERT_TRUE(status.has_value()) << p.name << " did not end on signal " << signo;
    EXPECT_EQ(s.killed_by(), signo) << p.name << " status " << *status;
    EXPECT_EQ(harness::termios_difference(s.termios_at_start(), s.termios_now()), "");
    EXPECT_TRUE(s.cursor_visible());
    // Colours reset: the last bytes say so.
    EXPECT_NE(s.output().rfind("\x1b[m"), std::string::npos);
  }
}

// The lowest row with anything on it.
int last_row(const PtySession& s) {
  for (int r = s.rows() - 1; r > 0; --r) {
    if (!s.row_text(r).empty()) return r;
  }
  return 0;
}

// Ended by a signal, the program leaves the cursor at the start of the line
// below its picture, where the shell's prompt then comes; at the bottom row
// the screen scrolls by one to make that line.
TEST_P(Robustness, BySignalThePromptComesBelowThePicture) {
  const Program& p = GetParam();
  struct Case {
    int signo;  // 0: Ctrl+C typed
    int rows;
  };
  for (const Case c : {Case{SIGINT, 30}, Case{SIGTERM, 30}, Case{SIGHUP, 30}, Case{SIGQUIT, 30},
                       Case{0, 30}, Case{SIGTERM, std::max(p.min_rows, 12)}}) {
    SCOPED_TRACE(c.signo == 0 ? "Ctrl+C" : strsignal(c.signo));
    SCOPED_TRACE(c.rows);
    SessionOptions o = big();
    o.rows = c.rows;
    PtySession s({p.path}, o);
    ASSERT_TRUE(s.wait_for_text(p.first_screen)) << s.screen_text();
    ASSERT_TRUE(s.wait_quiet(std::chrono::milliseconds(100)));
    const int last = last_row(s);
    const std::string last_text = s.row_text(last);
    if (c.signo == 0) {
      s.send("\x03");
    } else {
      s.signal(c.signo);
    }
    ASSERT_TRUE(s.wait_exit().has_value());
    if (last + 1 < s.rows()) {
      EXPECT_EQ(s.cursor(), std::make_pair(0, last + 1)) << s.screen_text();
      EXPECT_EQ(s.row_text(last), last_text);
    } else {
      EXPECT_EQ(s.cursor(), std::make_pair(0, s.rows() - 1)) << s.screen_text();
      EXPECT_EQ(s.row_text(last - 1), last_text) << "scrolled by one";
    }
  }
}

// What a player does to reach a screen: wait for a text, then type.
struct Step {
  const char* wait_for;
  const char* keys;
  bool settles = true;  // the screen then waits for a key (not a game running)
};

struct Ending {
  const char* name;
  const char* path;
  std::vector<Step> steps;  // the last one ends the program
};

// Every normal way out of each program: its own end, not a signal.
std::vector<Ending> normal_endings() {
  std::vector<Ending> all;
#ifdef BRAKKA_BIN
  all.push_back({"brakka: Esc in the game", BRAKKA_BIN, {{"Brakka", "\x1b", false}}});
#endif
#ifdef ZEMLO_BIN
  all.push_back({"zemlo: 3 at the menu", ZEMLO_BIN, {{"请输入1或2或3:[", "3\r"}}});
#endif
#ifdef ORVANE_BIN
  all.push_back({"orvane: 2 at the welcome menu", ORVANE_BIN, {{"请选择[1 2]:[ ]", "2\r"}}});
  all.push_back({"orvane: 2 at the end screen",
                 ORVANE_BIN,
                 {{"请选择[1 2]:[ ]", "1\r"}, {"□", "\x1b", false}, {"选择：", "2\r"}}});
  all.push_back({"orvane: the pause prompt's key",
                 ORVANE_BIN,
                 {{"请选择[1 2]:[ ]", "1\r"},
                  {"□", "\x1b", false},
                  {"选择：", "3\r"},
                  {"请按任意键继续", "x"}}});
#endif
  return all;
}

// Each step: wait for its text (and, if it settles, for the screen to be
// quiet), then type its keys.
void take_steps(PtySession& s, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    ASSERT_TRUE(s.wait_for_text(step.wait_for)) << s.screen_text();
    if (step.settles) {
      ASSERT_TRUE(s.wait_quiet(std::chrono::milliseconds(200)));
    }
    s.send(step.keys);
  }
}

// Wherever the program leaves its cursor, the shell's prompt comes at the
// start of the line below the lowest row of its picture, as after a signal.
TEST(ProgramsWayOut, EveryNormalEndPutsThePromptBelowThePicture) {
  for (const Ending& e : normal_endings()) {
    SCOPED_TRACE(e.name);
    PtySession s({e.path}, big());
    ASSERT_NO_FATAL_FAILURE(take_steps(s, e.steps));
    ASSERT_EQ(s.wait_exit(), 0) << s.screen_text();
    int lowest = -1;
    for (int r = 0; r < s.rows() - 1; ++r) {
      if (!s.row_text(r).empty()) lowest = r;
    }
    EXPECT_EQ(s.cursor(), std::make_pair(0, lowest + 1)) << s.screen_text();
  }
}

#ifdef ORVANE_BIN
// orvane's closing prompt after an arrow ended the menu's message: getch
// took the arrow's first byte and left the second for the program; the
// prompt waits for a key of its own all the same.
TEST(ProgramsWayOut, OrvanesClosingPromptWaitsForANewKey) {
  PtySession s({ORVANE_BIN}, big());
  const std::vector<Step> steps = {{"请选择[1 2]:[ ]", "3\r"},
                                   {"请输入目录中的数字编号!", "\x1b[D"},
                                   {"请选择[1 2]:[ ]", "1\r"},
                                   {"□", "\x1b", false},
                                   {"选择：", "3\r"}};
  ASSERT_NO_FATAL_FAILURE(take_steps(s, steps));
  ASSERT_TRUE(s.wait_for_text("请按任意键继续")) << s.screen_text();
  EXPECT_FALSE(s.wait_exit(std::chrono::milliseconds(500)).has_value()) << "ended without a key\n"
                                                                        << s.screen_text();
  s.send("x");
  EXPECT_EQ(s.wait_exit(), 0);
}
#endif

#ifdef ORVANE_BIN
// Under the kitty keyboard protocol a quick Esc ends orvane's game: its
// press and release in one read, or 80 ms apart, count for the tick that
// looks, and for main's second entry of the game loop right after it.
TEST(KittyKeyboard, AQuickEscEndsOrvanesGame) {
  for (const int apart_ms : {0, 80}) {
    SCOPED_TRACE(apart_ms);
    SessionOptions o = big();
    o.kitty_keyboard = true;
    PtySession s({ORVANE_BIN}, o);
    ASSERT_TRUE(s.wait_for_text("请选择[1 2]:[ ]")) << s.screen_text();
    s.send("1\r");
    ASSERT_TRUE(s.wait_for([&] { return s.cell(0, 0) == "□" && s.kitty_flags() != 0; }))
        << s.screen_text();
    if (apart_ms == 0) {
      s.send("\x1b[27u\x1b[27;1:3u");
    } else {
      s.key_down(harness::Key::Esc);
      s.pump(std::chrono::milliseconds(apart_ms));
      s.key_up(harness::Key::Esc);
    }
    ASSERT_TRUE(s.wait_for_text("您的得分是")) << s.screen_text();
    EXPECT_FALSE(s.find_text("撞到墙").has_value()) << "the game went on into the wall";
    s.send("2\r");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(s.kitty_depth(), 0);
  }
}

// How often text occurs in bytes.
int count_of(const std::string& bytes, std::string_view text) {
  int n = 0;
  for (std::size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1)) {
    ++n;
  }
  return n;
}

// A terminal that lags: while it reads nothing, the program draws its whole
// screen again and again (the window grows by a column each time), so that
// its output waits in the pty, more than the pty itself holds unread.
void lag(PtySession& s, int& cols, int redraws) {
  s.stop_reading();
  for (int k = 0; k < redraws; ++k) {
    s.report_size(++cols, 30);
    s.pump(std::chrono::milliseconds(50));
  }
}

// When Ctrl+C, Ctrl+\ or Ctrl+Z comes, the kernel must not throw away the
// output that waits: it holds the keyboard protocol's push or pop, which
// the program counts as sent. Nor may the program give up on a terminal
// that lags on a moment after the key: its way out ends with the pop.
TEST(KittyKeyboard, ALaggingTerminalGetsEveryPushAndPop) {
  struct Case {
    const char* name;
    const char* key;
    int signo;  // 0: a stop
  };
  for (const Case c : {Case{"Ctrl+C", "\x03", SIGINT}, Case{"Ctrl+backslash", "\x1c", SIGQUIT},
                       Case{"Ctrl+Z", "\x1a", 0}}) {
    SCOPED_TRACE(c.name);
    SessionOptions o = big();
    o.kitty_keyboard = true;
    PtySession s({ORVANE_BIN}, o);
    ASSERT_TRUE(s.wait_for_text("请选择[1 2]:[ ]")) << s.screen_text();
    int cols = 100;
    if (c.signo != 0) {
      // The game pushes the flags; Esc ends it and the end screen pops them.
      s.send("1\r");
      ASSERT_TRUE(s.wait_for([&] { return s.kitty_flags() != 0; }));
      lag(s, cols, 12);  // more than the pty holds: the program waits on it
      s.send("\x1b[27u\x1b[27;1:3u");
    } else {
      // The game pushes the flags while the terminal lags.
      ASSERT_TRUE(s.wait_quiet(std::chrono::milliseconds(200)));
      lag(s, cols, 30);  // the menu is drawn in fewer bytes
      s.send("1\r");
    }
    s.pump(std::chrono::milliseconds(500));
    s.send(c.key);
    if (c.signo == 0) {
      ASSERT_TRUE(s.stopped());
    } else {
      s.pump(std::chrono::milliseconds(300));  // the terminal lags on a while
    }
    s.resume_reading();
    if (c.signo == 0) {
      s.pump(std::chrono::milliseconds(300));
      EXPECT_EQ(s.kitty_depth(), 0);
      s.resume();
      ASSERT_TRUE(s.wait_for([&] { return s.kitty_depth() == 1; }));
      s.signal(SIGTERM);
    }
    ASSERT_EQ(s.wait_exit(), 128 + (c.signo != 0 ? c.signo : SIGTERM)) << s.screen_text();
    EXPECT_EQ(s.kitty_depth(), 0);
    EXPECT_EQ(count_of(s.output(), "\x1b[>11u"), count_of(s.output(), "\x1b[<u"))
        << harness::printable(s.output());
  }
}

#endif

// Ctrl+Z in a window taller than the picture: the shell's lines come below
// the picture, which stays where it is; on continuing the whole screen is
// drawn again.
TEST_P(Robustness, CtrlZPutsTheShellsLinesBelowThePicture) {
  const Program& p = GetParam();
  SessionOptions o = big();
  o.rows = 40;
  PtySession s({p.path}, o);
  ASSERT_TRUE(s.wait_for_text(p.first_screen));
  s.wait_quiet(std::chrono::milliseconds(300), std::chrono::seconds(1));  // brakka's piece falls on
  const auto title = s.find_text(p.first_screen);
  const int last = last_row(s);
  const std::string last_text = s.row_text(last);
  s.send("\x1a");
  ASSERT_TRUE(s.stopped()) << p.name << " did not stop";
  ASSERT_TRUE(s.wait_for([&] { return s.cursor_visible(); }));
  s.pump(std::chrono::milliseconds(100));
  EXPECT_EQ(s.find_text(p.first_screen), title) << s.screen_text();
  EXPECT_EQ(s.row_text(last), last_text);
  EXPECT_EQ(s.cursor(), std::make_pair(0, last + 1));
  s.resume();
  ASSERT_TRUE(s.wait_for_text(p.first_screen)) << s.screen_text();
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
}

// Ctrl+Z while the start-up probe waits for the terminal's answers: the
// program stops once the probe is done, and draws its screen on continuing.
TEST_P(Robustness, CtrlZDuringTheStartUpProbeIsKept) {
  const Program& p = GetParam();
  SessionOptions o = big();
  o.answer_probes = false;
  PtySession s({p.path}, o);
  ASSERT_TRUE(s.wait_for([&] { return s.output().find("\x1b[c") != std::string::npos; }));
  s.send("\x1a");
  ASSERT_TRUE(s.stopped()) << p.name << " did not stop";
  EXPECT_EQ(harness::termios_difference(s.termios_at_start(), s.termios_now()), "");
  s.resume();
  ASSERT_TRUE(s.wait_for_text(p.first_screen)) << s.screen_text();
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
}

TEST_P(Robustness, CtrlCTypedAtTheKeyboard) {
  const Program& p = GetParam();
  PtySession s({p.path}, big());
  ASSERT_TRUE(s.wait_for_text(p.first_screen));
  s.send("\x03");
  const auto status = s.wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(s.killed_by(), SIGINT);
  EXPECT_EQ(harness::termios_difference(s.termios_at_start(), s.termios_now()), "");
}

TEST_P(Robustness, CtrlZStopsWithTheTerminalRestoredAndContinueRedraws) {
  const Program& p = GetParam();
  PtySession s({p.path}, big());
  ASSERT_TRUE(s.wait_for_text(p.first_screen));
  // Settled after its start; brakka's piece falls on every 300 ms, so a
  // quiet spell need not come.
  s.wait_quiet(std::chrono::milliseconds(300), std::chrono::seconds(1));
  s.send("\x1a");
  ASSERT_TRUE(s.stopped()) << p.name << " did not stop";
  EXPECT_EQ(harness::termios_difference(s.termios_at_start(), s.termios_now()), "") << p.name;
  // What it wrote before it stopped may still be on its way to the screen.
  EXPECT_TRUE(s.wait_for([&] { return s.cursor_visible(); })) << p.name;
  s.resume();
  // The whole screen comes back: the first screen's text is drawn again.
  ASSERT_TRUE(s.wait_for_text(p.first_screen)) << s.screen_text();
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
}

// Started in a session of its own (as under setsid -w), the program's terminal is not
// its controlling terminal: Ctrl+C and Ctrl+\ would signal nobody. They end
// it as their signals do, the terminal restored; Ctrl+Z does nothing.
TEST_P(Robustness, WithoutAControllingTerminalTheControlKeysAreKeys) {
  const Program& p = GetParam();
  for (const int signo : {SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signo));
    PtySession s({NO_CTTY_BIN, p.path}, big());
    ASSERT_TRUE(s.wait_for_text(p.first_screen)) << s.screen_text();
    s.wait_quiet(std::chrono::milliseconds(300), std::chrono::seconds(1));  // brakka's piece falls
    const std::string before = s.screen_text();
    const std::size_t written = s.output().size();
    s.send("\x1a");
    EXPECT_FALSE(s.wait_exit(std::chrono::milliseconds(300)).has_value());
    if (p.name != std::string("brakka")) {
      EXPECT_EQ(harness::printable(s.output().substr(written)), "") << "no stop, no redraw";
      EXPECT_EQ(s.screen_text(), before);
    }
    s.send(signo == SIGINT ? "\x03" : "\x1c");
    ASSERT_EQ(s.wait_exit(std::chrono::seconds(3)), 128 + signo) << s.screen_text();
    EXPECT_EQ(s.killed_by(), signo);
    EXPECT_EQ(harness::termios_difference(s.termios_at_start(), s.termios_now()), "");
    EXPECT_TRUE(s.cursor_visible());
  }
}

TEST_P(Robustness, InAGbkLocaleTheTextsAreWrittenInGbk) {
  const Program& p = GetParam();
  const std::vector<std::string> gbk = harness::chinese_locale_env("GBK");
  if (gbk.empty()) GTEST_SKIP() << "no zh_CN.GBK locale (localedef and the locales package)";
  SessionOptions o = big();
  o.gbk = true;
  o.env = gbk;
  PtySession s({p.path}, o);
  ASSERT_TRUE(s.wait_for_text(p.chinese)) << p.name << "\n" << s.screen_text();
  // "游戏" is on every first screen: written in GBK, not in UTF-8. The screen
  // can come in several reads, and 游戏 after the text waited for.
  const std::string gbk_youxi = "\xd3\xce\xcf\xb7";
  s.wait_for([&] { return s.output().find(gbk_youxi) != std::string::npos; });
  EXPECT_NE(s.output().find(gbk_youxi), std::string::npos) << p.name;
  EXPECT_EQ(s.output().find("\xe6\xb8\xb8"), std::string::npos) << p.name;  // UTF-8 of 游
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
  EXPECT_EQ(harness::termios_difference(s.termios_at_start(), s.termios_now()), "");
}

// Chinese typed at a menu's number entry, in the locale's encoding: each
// character is dropped whole, so its trail bytes (an ASCII letter in GBK,
// digits in GB18030's four-byte form) never join the number.
TEST(TypedText, ChineseInAGbkOrGb18030LocaleIsDroppedWhole) {
  struct Menu {
    const char* name;
    const char* path;
    const char* prompt;
    const char* quit;  // the entry that ends the program
  };
  std::vector<Menu> menus;
#ifdef ZEMLO_BIN
  menus.push_back({"zemlo", ZEMLO_BIN, "请输入1或2或3:[", "3\r"});
#endif
#ifdef ORVANE_BIN
  menus.push_back({"orvane", ORVANE_BIN, "请选择[1 2]:[", "2\r"});
#endif
  struct Typed {
    const char* charset;
    const char* text;
  };
  // 癢 is B0 57 in GBK; U+0080 is 81 30 81 30 in GB18030, U+00A5 81 30 84 36.
  for (const Typed t :
       {Typed{"GBK", "\xb0W\xc4\xe3"}, Typed{"GB18030", "\x81\x30\x81\x30\x81\x30\x84\x36"}}) {
    const std::vector<std::string> env = harness::chinese_locale_env(t.charset);
    if (env.empty()) GTEST_SKIP() << "no zh_CN." << t.charset << " locale (localedef)";
    for (const Menu& m : menus) {
      SessionOptions o = big();
      o.gbk = true;
      o.env = env;
      PtySession s({m.path}, o);
      ASSERT_TRUE(s.wait_for_text(m.prompt)) << m.name << "\n" << s.screen_text();
      s.send(t.text);
      s.send(m.quit);
      EXPECT_EQ(s.wait_exit(), 0) << m.name << " " << t.charset << "\n" << s.screen_text();
    }
  }
}

TEST_P(Robustness, HangupEndsPromptly) {
  const Program& p = GetParam();
  PtySession s({p.path}, big());
  ASSERT_TRUE(s.wait_for_text(p.first_screen));
  s.close_master();
  EXPECT_TRUE(s.wait_exit().has_value()) << p.name << " kept running without a terminal";
}

TEST_P(Robustness, ATerminalThatNeverAnswersStillStarts) {
  const Program& p = GetParam();
  SessionOptions o = big();
  o.answer_probes = false;
  PtySession s({p.path}, o);
  ASSERT_TRUE(s.wait_for_text(p.first_screen)) << s.screen_text();
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
}

TEST_P(Robustness, GarbageInputNeitherCrashesNorGarbles) {
  const Program& p = GetParam();
  PtySession s({p.path}, big());
  ASSERT_TRUE(s.wait_for_text(p.first_screen));
  // Escape-sequence fragments, unknown keys, mouse reports, high bytes.
  s.send("\x1b[\x1b[1;\x1bO\x1b[99999999999999999999~\x1b[M\x1b[<0;1;1M\xff\xfe\x80\x1b]0;x\x07");
  s.pump(std::chrono::milliseconds(200));
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
  EXPECT_EQ(harness::termios_difference(s.termios_at_start(), s.termios_now()), "");
}

TEST_P(Robustness, NotATerminalIsAnErrorWithStatus1) {
  const Program& p = GetParam();
  const std::string cmd = std::string(p.path) + " </dev/null >/dev/null 2>&1";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 1);
}

// A terminal that stops reading: the program's writes fill its buffer and
// wait. Whatever the terminal does, a signal that ends the program ends it
// (here within a few seconds, where it used to wait for the terminal for
// ever), with the terminal's modes restored at once.
class StalledTerminal : public Robustness {};

// The terminal stops reading; a program that writes on fills its buffer
// meanwhile, and its writes wait.
void stall(PtySession& s) {
  s.stop_reading();
  s.pump(std::chrono::milliseconds(200));
}

TEST_P(StalledTerminal, ASignalThatEndsTheProgramEndsIt) {
  const Program& p = GetParam();
  for (int signo : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGSEGV, SIGABRT}) {
    SCOPED_TRACE(strsignal(signo));
    PtySession s({p.path}, big());
    ASSERT_TRUE(s.wait_for_text(p.first_screen)) << s.screen_text();
    stall(s);
    s.signal(signo);
    ASSERT_TRUE(s.wait_exit(std::chrono::seconds(3)).has_value()) << "held by the terminal";
    EXPECT_EQ(s.killed_by(), signo);
    EXPECT_EQ(harness::termios_difference(s.termios_at_start(), s.termios_now()), "");
  }
}

// The process's pending signals, read again at each call.
class PendingSignals {
 public:
  explicit PendingSignals(pid_t pid)
      : fd_(::open(("/proc/" + std::to_string(pid) + "/status").c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~PendingSignals() {
    if (fd_ >= 0) ::close(fd_);
  }
  PendingSignals(const PendingSignals&) = delete;
  PendingSignals& operator=(const PendingSignals&) = delete;

  // True while signo is sent and not yet handled.
  bool has(int signo) {
    const ssize_t n = ::pread(fd_, buf_.data(), buf_.size() - 1, 0);
    if (n <= 0) return false;
    buf_[static_cast<std::size_t>(n)] = '\0';
    const unsigned long long bit = 1ULL << (signo - 1);
    for (const char* key : {"\nSigPnd:", "\nShdPnd:"}) {
      const char* at = std::strstr(buf_.data(), key);
      if (at != nullptr && (std::strtoull(at + std::strlen(key), nullptr, 16) & bit) != 0) {
        return true;
      }
    }
    return false;
  }

 private:
  int fd_;
  std::array<char, 4096> buf_{};
};

// Ctrl+Z stops the program too, whatever the terminal does; on continuing
// it draws its screen once the terminal reads again.
TEST_P(StalledTerminal, ASuspendStopsTheProgram) {
  const Program& p = GetParam();
  PtySession s({p.path}, big());
  ASSERT_TRUE(s.wait_for_text(p.first_screen)) << s.screen_text();
  stall(s);
  s.signal(SIGTSTP);
  ASSERT_TRUE(s.stopped(std::chrono::seconds(3))) << "held by the terminal";
  EXPECT_EQ(harness::termios_difference(s.termios_at_start(), s.termios_now()), "");
  s.resume();
  s.resume_reading();
  ASSERT_TRUE(s.wait_for_text(p.first_screen)) << s.screen_text();
  s.signal(SIGTERM);
  ASSERT_TRUE(s.wait_exit().has_value());
  EXPECT_EQ(s.killed_by(), SIGTERM);
}

// More resizes than a pipe of signal numbers holds, each handled before the
// next is sent, while the output waits; then a SIGTERM: it is not lost.
TEST_P(StalledTerminal, NoSignalIsLost) {
  const Program& p = GetParam();
  PtySession s({p.path}, big());
  ASSERT_TRUE(s.wait_for_text(p.first_screen)) << s.screen_text();
  stall(s);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  PendingSignals pending(s.pid());
  for (int k = 0; k < 70000 && std::chrono::steady_clock::now() < until; ++k) {
    ::kill(s.pid(), SIGWINCH);
    while (pending.has(SIGWINCH) && std::chrono::steady_clock::now() < until) {
    }
  }
  s.signal(SIGTERM);
  s.resume_reading();
  ASSERT_TRUE(s.wait_exit().has_value()) << "the SIGTERM was lost";
  EXPECT_EQ(s.killed_by(), SIGTERM);
  EXPECT_EQ(harness::termios_difference(s.termios_at_start(), s.termios_now()), "");
}

// A frame given up after the 5 s stall, on a screen that then waits for a
// key: once the terminal reads again the whole screen comes, with no key.
TEST(StalledScreen, AFrameGivenUpIsSentWholeOnceTheTerminalReads) {
  SessionOptions o;
  o.cols = 500;
  o.rows = 200;
  PtySession s({BIG_SCREEN_BIN}, o);
  ASSERT_TRUE(s.wait_for_text("ready")) << s.screen_text();
  ASSERT_TRUE(s.wait_quiet(std::chrono::milliseconds(100)));
  s.stop_reading();
  s.send("x");
  // The program's write gives up 5 s after it began (drawing the screen
  // takes a while under the sanitizers).
  s.pump(std::chrono::milliseconds(8000));
  s.resume_reading();
  const auto row = [](int y) {
    std::string text;
    for (int x = 0; x < 500; ++x) text += static_cast<char>('a' + (x * 7 + y) % 26);
    return text;
  };
  const auto whole = [&] {
    for (int y = 0; y < 200; ++y) {
      if (s.row_text(y) != row(y)) return false;
    }
    return true;
  };
  EXPECT_TRUE(s.wait_for(whole)) << s.screen_text().substr(0, 2000);
  s.send("q");
  EXPECT_EQ(s.wait_exit(), 0);
}

// The games, whose output seldom fills the buffer on its own, and a program
// whose output always does.
std::vector<Program> stalled_programs() {
  std::vector<Program> all = programs();
  all.push_back({"flood", FLOOD_BIN, "frame", "", 0, 0});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Programs, StalledTerminal, ::testing::ValuesIn(stalled_programs()),
                         name_of);
INSTANTIATE_TEST_SUITE_P(Programs, Robustness, ::testing::ValuesIn(programs()), name_of);

}  // namespace
