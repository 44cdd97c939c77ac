// The harness's own tests: it drives harness_probe_echo and a few standard
// tools (cat, env, sh) and checks what a game's tests will rely on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness/pty_session.h"

namespace harness {
namespace {

using namespace std::chrono_literals;

constexpr const char* kProbe = HARNESS_PROBE_ECHO;

// The probe, started and through its start-up lines.
PtySession start_probe(std::vector<std::string> args = {}, const SessionOptions& opts = {}) {
  args.insert(args.begin(), kProbe);
  PtySession s(std::move(args), opts);
  // "ready" and its line end may come in two reads: wait for the cursor on
  // the line below it, where the probe program waits for keys.
  EXPECT_TRUE(s.wait_for([&] {
    const auto at = s.find_text("ready");
    return at.has_value() && s.cursor() == std::make_pair(0, at->second + 1);
  })) << s.screen_text();
  return s;
}

// The probe's latest line: the one above the cursor.
std::string last_line(const PtySession& s) {
  return s.row_text(s.cursor().second - 1);
}

size_t count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

// --- Probes -------------------------------------------------------------

TEST(PtySessionProbes, AnsweredInOrderWithTheCursorWhereEachWasAsked) {
  PtySession s = start_probe();
  EXPECT_EQ(s.row_text(0), "abxyz");
  EXPECT_EQ(s.row_text(1), "replies: \\e[?1;3R\\e[1;6R\\e[?1;2c");
  EXPECT_NE(s.output().find("ab\x1b[?6nxyz\x1b[6n\x1b[c"), std::string::npos)
      << printable(s.output());
}

TEST(PtySessionProbes, InitialTextIsOnTheScreenBeforeTheProgram) {
  SessionOptions opts;
  opts.initial_text = "$ ./probe\n";
  PtySession s = start_probe({}, opts);
  EXPECT_EQ(s.row_text(0), "$ ./probe");
  EXPECT_EQ(s.row_text(1), "abxyz");
  EXPECT_EQ(s.row_text(2), "replies: \\e[?2;3R\\e[2;6R\\e[?1;2c");
}

TEST(PtySessionProbes, TheTestCanPlayTheTerminalInstead) {
  SessionOptions opts;
  opts.answer_probes = false;
  PtySession s({kProbe}, opts);
  ASSERT_TRUE(s.wait_for([&] { return s.output().find("\x1b[c") != std::string::npos; }));
  s.send("\x1b[?9;40R\x1b[?1;2c");
  ASSERT_TRUE(s.wait_for_text("ready")) << s.screen_text();
  // Only the test's replies: the harness added none of its own.
  EXPECT_EQ(s.row_text(1), "replies: \\e[?9;40R\\e[?1;2c");
}

// --- Screen -------------------------------------------------------------

TEST(PtySessionScreen, TextCellsColoursAndCursor) {
  PtySession s = start_probe();
  EXPECT_EQ(s.screen_text(),
            "abxyz\nreplies: \\e[?1;3R\\e[1;6R\\e[?1;2c\nglyphs: 中R!\nsize 80x25\ntty ok\nready");
  EXPECT_EQ(s.row_text(2), "glyphs: 中R!");
  EXPECT_EQ(s.cell(8, 2), "中");
  EXPECT_EQ(s.cell(9, 2), "");  // right half of the wide glyph
  EXPECT_EQ(s.cell(10, 2), "R");
  EXPECT_EQ(s.cell(12, 2), " ");
  EXPECT_EQ(s.fg(10, 2), 9);  // SGR 91
  EXPECT_EQ(s.fg(11, 2), kDefaultColor);
  EXPECT_EQ(s.fg(8, 2), kDefaultColor);
  EXPECT_EQ(s.bg(10, 2), kDefaultColor);
  EXPECT_EQ(s.find_text("R!"), std::make_pair(10, 2));
  EXPECT_EQ(s.find_text("中R"), std::make_pair(8, 2));
  EXPECT_EQ(s.find_text("not there"), std::nullopt);
  EXPECT_EQ(s.cursor(), std::make_pair(0, 6));
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_FALSE(s.alt_screen());
  EXPECT_EQ(s.row_text(24), "");
}

TEST(PtySessionScreen, CellsOutsideTheScreenThrow) {
  PtySession s = start_probe();
  EXPECT_THROW(s.cell(80, 0), std::out_of_range);
  EXPECT_THROW(s.fg(-1, 0), std::out_of_range);
  EXPECT_THROW(s.bg(0, 25), std::out_of_range);
  EXPECT_THROW(s.row_text(25), std::out_of_range);
  EXPECT_THROW(s.row_text(-1), std::out_of_range);
}

TEST(PtySessionScreen, AltScreenAndCursorVisibilityFollowTheProgram) {
  SessionOptions opts;
  opts.initial_text = "shell$ ";
  PtySession s(
      {"sh", "-c", "printf '\\033[?1049h\\033[?25lGAME'; read x; printf '\\033[?25h\\033[?1049l'"},
      opts);
  ASSERT_TRUE(s.wait_for_text("GAME")) << s.screen_text();
  EXPECT_TRUE(s.alt_screen());
  EXPECT_FALSE(s.cursor_visible());
  EXPECT_EQ(s.screen_text(), "       GAME");  // 1049 keeps the cursor where it was
  s.send("\r");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_FALSE(s.alt_screen());
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_EQ(s.screen_text(), "shell$");
  EXPECT_EQ(s.cursor(), std::make_pair(7, 0));
}

// --- The terminal as a shell hands it over -----------------------------

TEST(PtySessionTty, ProgramOwnsTheTerminalInItsOwnSessionAndGroup) {
  SessionOptions opts;
  opts.cols = 100;
  opts.rows = 30;
  PtySession s = start_probe({}, opts);
  EXPECT_EQ(s.row_text(3), "size 100x30");
  EXPECT_EQ(s.row_text(4), "tty ok");  // stdio are ttys, its group is in the foreground
  EXPECT_NE(::getsid(s.pid()), ::getsid(0));
  EXPECT_EQ(::getpgid(s.pid()), s.pid());

  const termios start = s.termios_at_start();
  EXPECT_NE(start.c_lflag & ICANON, 0U);
  EXPECT_NE(start.c_lflag & ECHO, 0U);
  EXPECT_NE(start.c_lflag & ISIG, 0U);
  EXPECT_NE(start.c_iflag & ICRNL, 0U);
  EXPECT_EQ(start.c_oflag & (OPOST | ONLCR), static_cast<tcflag_t>(OPOST | ONLCR));
  // The probe runs in raw mode now.
  EXPECT_NE(termios_difference(s.termios_now(), start).find("ICANON"), std::string::npos);
}

TEST(PtySessionTty, CookedModeKeysSignalTheForegroundGroup) {
  PtySession s({"cat"});  // found in PATH
  s.send("\x1a");         // Ctrl+Z
  ASSERT_TRUE(s.stopped());
  s.resume();
  s.send("hello\r");
  EXPECT_TRUE(s.wait_for([&] { return s.row_text(1) == "hello"; })) << s.screen_text();
  EXPECT_EQ(s.row_text(0), "^Zhello");  // the line discipline's echo
  s.send("\x03");                       // Ctrl+C
  EXPECT_EQ(s.wait_exit(), 128 + SIGINT);
}

TEST(PtySessionTty, ResizeSendsSigwinch) {
  PtySession s = start_probe();
  s.resize(100, 30);
  EXPECT_TRUE(s.wait_for_text("winch 100x30")) << s.screen_text();
  EXPECT_EQ(s.cols(), 100);
  EXPECT_EQ(s.rows(), 30);
  EXPECT_NO_THROW(s.cell(99, 29));
  s.resize(40, 10);
  EXPECT_TRUE(s.wait_for_text("winch 40x10")) << s.screen_text();
  EXPECT_THROW(s.cell(40, 0), std::out_of_range);
  EXPECT_THROW(s.resize(0, 10), std::invalid_argument);
}

// --- Keys ---------------------------------------------------------------

TEST(PtySessionKeys, SendKeyWritesWhatXtermSends) {
  PtySession s = start_probe();
  const std::vector<std::pair<Key, std::string>> keys = {
      {Key::Up, "key 1b 5b 41"},   {Key::Down, "key 1b 5b 42"}, {Key::Right, "key 1b 5b 43"},
      {Key::Left, "key 1b 5b 44"}, {Key::Esc, "key 1b"},        {Key::Enter, "key 0d"},
      {Key::Space, "key 20"},      {Key::Backspace, "key 7f"},  {Key::Tab, "key 09"}};
  for (const auto& [key, bytes] : keys) {
    SCOPED_TRACE(bytes);
    s.send_key(key);
    const std::string echoed = bytes;
    EXPECT_TRUE(s.wait_for([&] { return last_line(s) == echoed; })) << s.screen_text();
  }
  s.send("中");
  EXPECT_TRUE(s.wait_for([&] { return last_line(s) == "key e4 b8 ad"; })) << s.screen_text();
}

TEST(PtySessionKeys, ArrowsFollowApplicationCursorMode) {
  PtySession s = start_probe();
  s.send("k");
  ASSERT_TRUE(s.wait_for_text("app-cursor on"));
  s.send_key(Key::Up);
  EXPECT_TRUE(s.wait_for([&] { return last_line(s) == "key 1b 4f 41"; })) << s.screen_text();
}

TEST(PtySessionKeys, KittyKeyboardProtocolFlagsAndReports) {
  harness::SessionOptions opts;
  opts.kitty_keyboard = true;
  PtySession s({HARNESS_PROBE_ECHO}, opts);
  ASSERT_TRUE(s.wait_for_text("ready")) << s.screen_text();
  EXPECT_EQ(s.kitty_flags(), 0);
  s.send("p");
  ASSERT_TRUE(s.wait_for([&] { return last_line(s).rfind("kitty: \\e[?11u\\e[?", 0) == 0; }))
      << s.screen_text();
  EXPECT_EQ(s.kitty_flags(), 11);
  EXPECT_EQ(s.kitty_depth(), 1);
  const std::vector<std::pair<bool, std::string>> events = {
      {true, "key 1b 5b 42"},                     // Down pressed
      {false, "key 1b 5b 31 3b 31 3a 33 42"},     // and released
      {true, "key 1b 5b 33 32 75"},               // Space: CSI 32 u
      {false, "key 1b 5b 33 32 3b 31 3a 33 75"},  // CSI 32;1:3 u
  };
  for (const auto& event : events) {
    // No structured binding: clang before 16 cannot capture one in a lambda.
    const bool down = event.first;
    const std::string& bytes = event.second;
    SCOPED_TRACE(bytes);
    const Key key = bytes.find("42") != std::string::npos ? Key::Down : Key::Space;
    if (down) {
      s.key_down(key);
    } else {
      s.key_up(key);
    }
    EXPECT_TRUE(s.wait_for([&] { return last_line(s) == bytes; })) << s.screen_text();
  }
  s.send("o");
  ASSERT_TRUE(s.wait_for([&] { return last_line(s).rfind("kitty: \\e[?0u", 0) == 0; }))
      << s.screen_text();
  EXPECT_EQ(s.kitty_flags(), 0);
  // Popped: keys are plain again, and a release sends nothing.
  s.key_down(Key::Esc);
  s.key_up(Key::Esc);
  EXPECT_TRUE(s.wait_for([&] { return last_line(s) == "key 1b"; })) << s.screen_text();
}

TEST(PtySessionKeys, WithoutTheKittyProtocolItsQueryIsUnanswered) {
  PtySession s = start_probe();
  s.send("p");
  ASSERT_TRUE(s.wait_for([&] { return last_line(s).rfind("kitty: \\e[?", 0) == 0; }))
      << s.screen_text();
  EXPECT_EQ(last_line(s).find('u'), std::string::npos) << last_line(s);
  EXPECT_EQ(s.kitty_flags(), 0);
}

// --- Exit, signals, hang-up, suspension ---------------------------------

TEST(PtySessionExit, ExitStatusAndRestoredTerminal) {
  PtySession s = start_probe({"7"});
  s.send("q");
  EXPECT_EQ(s.wait_exit(), 7);
  EXPECT_EQ(s.killed_by(), std::nullopt);
  EXPECT_EQ(last_line(s), "bye");  // the last output is read before wait_exit returns
  EXPECT_EQ(termios_difference(s.termios_now(), s.termios_at_start()), "");
  s.send("ignored");  // the program has gone: dropped
  s.signal(SIGTERM);  // likewise
  EXPECT_EQ(s.wait_exit(), 7);
}

TEST(PtySessionExit, SignalEndsWith128PlusItsNumber) {
  for (const int signo : {SIGTERM, SIGINT, SIGKILL}) {
    SCOPED_TRACE(signo);
    PtySession s = start_probe();
    s.signal(signo);
    EXPECT_EQ(s.wait_exit(), 128 + signo);
    EXPECT_EQ(s.killed_by(), signo);
  }
}

TEST(PtySessionExit, CloseMasterHangsUp) {
  PtySession s = start_probe();
  s.close_master();
  EXPECT_EQ(s.wait_exit(), 128 + SIGHUP);
  EXPECT_EQ(s.row_text(0), "abxyz");  // still readable
  EXPECT_NO_THROW(s.send("x"));
  EXPECT_THROW(s.termios_now(), std::logic_error);
}

TEST(PtySessionExit, ProgramThatStopsItselfAndResumes) {
  PtySession s = start_probe({"3"});
  s.send("s");
  ASSERT_TRUE(s.stopped());
  EXPECT_EQ(termios_difference(s.termios_now(), s.termios_at_start()), "");
  s.resume();
  EXPECT_TRUE(s.wait_for_text("resumed"));
  EXPECT_FALSE(s.stopped(0ms));
  EXPECT_NE(termios_difference(s.termios_now(), s.termios_at_start()), "");  // raw again
  s.send("q");
  EXPECT_EQ(s.wait_exit(), 3);
}

TEST(PtySessionExit, DestructorKillsAndReapsTheProgram) {
  for (const bool stop_first : {false, true}) {
    SCOPED_TRACE(stop_first);
    pid_t pid = 0;
    {
      PtySession s = start_probe();
      pid = s.pid();
      if (stop_first) {
        s.send("s");
        ASSERT_TRUE(s.stopped());
      }
    }
    errno = 0;
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // no child left behind, not even a zombie
    EXPECT_EQ(errno, ECHILD);
  }
}

// --- Waits and flow -----------------------------------------------------

TEST(PtySessionWaits, EndWithTheConditionOrFalse) {
  PtySession s = start_probe();
  EXPECT_TRUE(s.wait_quiet(100ms));
  EXPECT_FALSE(s.wait_for_text("never printed", 200ms));
  EXPECT_FALSE(s.stopped(100ms));
  EXPECT_EQ(s.wait_exit(100ms), std::nullopt);
  s.send("q");
  EXPECT_EQ(s.wait_exit(), 0);
  // Nothing more can come: false without waiting out the timeout.
  EXPECT_FALSE(s.wait_for_text("never printed"));
}

TEST(PtySessionWaits, NeverQuietWhileTheProgramWrites) {
  PtySession s({"yes"});
  EXPECT_FALSE(s.wait_quiet(200ms, 400ms));
}

TEST(PtySessionWaits, LargeInputToAProgramThatWritesAsMuchBack) {
  // cat blocks writing its output unless the harness reads while it sends.
  PtySession s({"sh", "-c", "stty -echo && echo go && exec cat"});
  ASSERT_TRUE(s.wait_for_text("go"));
  const std::string line(60, 'x');
  std::string input;
  for (int i = 0; i < 2000; ++i) input += line + "\r";
  s.send(input);
  s.send("\x04");  // end of input
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(count(s.output(), line + "\r\n"), 2000U);
}

// --- Environment and bad arguments ---------------------------------------

TEST(PtySessionEnv, LocaleAndTerminalAreSetForTheProgram) {
  ::setenv("LC_ALL", "POSIX", 1);  // the test's own locale must not leak in
  struct Case {
    std::vector<std::string> env;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const std::vector<Case> cases = {
      {{}, {"\nLANG=C.UTF-8\r", "\nTERM=xterm-256color\r"}, {"LC_ALL="}},
      {{"LANG=C", "EXTRA=yes"},
       {"\nLANG=C\r", "\nEXTRA=yes\r", "\nTERM=xterm-256color\r"},
       {"LANG=C.UTF-8", "LC_ALL="}},
  };
  for (const Case& c : cases) {
    SessionOptions opts;
    opts.env = c.env;
    PtySession s({"env"}, opts);
    EXPECT_EQ(s.wait_exit(), 0);
    const std::string out = "\n" + s.output();
    for (const std::string& p : c.present) EXPECT_NE(out.find(p), std::string::npos) << p;
    for (const std::string& a : c.absent) EXPECT_EQ(out.find(a), std::string::npos) << a;
  }
  ::unsetenv("LC_ALL");
}

TEST(PtySessionErrors, BadArgumentsThrow) {
  EXPECT_THROW(PtySession(std::vector<std::string>{}), std::invalid_argument);
  SessionOptions narrow;
  narrow.cols = 0;
  EXPECT_THROW(PtySession({kProbe}, narrow), std::invalid_argument);
  SessionOptions tall;
  tall.rows = 1001;
  EXPECT_THROW(PtySession({kProbe}, tall), std::invalid_argument);
  SessionOptions bad_env;
  bad_env.env = {"NO_VALUE"};
  EXPECT_THROW(PtySession({kProbe}, bad_env), std::invalid_argument);
  EXPECT_THROW(PtySession({"/nonexistent/program"}), std::system_error);
  EXPECT_THROW(PtySession({"no-such-program-in-path"}), std::system_error);
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // the failed starts were reaped
}

// --- The terminal on its own ---------------------------------------------

// "a", then □, then "b", and a cursor report: where b lands and what the
// report says, in each kind of terminal and with the output cut anywhere.
TEST(TerminalWidths, AmbiguousGlyphsTakeOneColumnOrTwoInEveryCombination) {
  struct Case {
    const char* name;
    bool gbk;
    bool kitty;
    bool wide;
    std::vector<std::string> pieces;
    int b_col;
    std::string replies;
  };
  const std::string box = "\xe2\x96\xa1";  // □ in UTF-8
  const std::string box_gbk = "\xa1\xf5";  // and in GBK
  const std::vector<Case> cases = {
      {"narrow", false, false, false, {"a" + box + "b\x1b[6n"}, 2, "\x1b[1;4R"},
      {"narrow, cut in the glyph",
       false,
       false,
       false,
       {"a\xe2", "\x96",
        "\xa1"
        "b\x1b[6n"},
       2,
       "\x1b[1;4R"},
      {"narrow kitty, cut in the glyph",
       false,
       true,
       false,
       {"\x1b[?ua\xe2\x96",
        "\xa1"
        "b\x1b[6n"},
       2,
       "\x1b[?0u\x1b[1;4R"},
      {"wide", false, false, true, {"a" + box + "b\x1b[6n"}, 3, "\x1b[1;5R"},
      {"wide, cut in the glyph",
       false,
       false,
       true,
       {"a\xe2", "\x96",
        "\xa1"
        "b\x1b[6n"},
       3,
       "\x1b[1;5R"},
      {"narrow GBK", true, false, false, {"a" + box_gbk + "b\x1b[6n"}, 2, "\x1b[1;4R"},
      {"wide GBK, cut in the glyph",
       true,
       false,
       true,
       {"a\xa1",
        "\xf5"
        "b\x1b[6n"},
       3,
       "\x1b[1;5R"},
      {"wide GBK kitty",
       true,
       true,
       true,
       {"\x1b[>11u\x1b[?u", "a\xa1",
        "\xf5"
        "b\x1b[6n\x1b[?",
        "u"},
       3,
       "\x1b[?11u\x1b[1;5R\x1b[?11u"},
      {"wide kitty", false, true, true, {"\x1b[?ua" + box + "b\x1b[6n"}, 3, "\x1b[?0u\x1b[1;5R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalOptions opts;
    opts.gbk = c.gbk;
    opts.kitty_keyboard = c.kitty;
    opts.ambiguous_wide = c.wide;
    Terminal t(opts);
    for (const std::string& piece : c.pieces) t.feed(piece);
    EXPECT_EQ(t.take_replies(), c.replies);
    EXPECT_EQ(t.take_replies(), "");
    EXPECT_EQ(t.row_text(0), "a□b");
    EXPECT_EQ(t.cell(1, 0), "□");
    EXPECT_EQ(t.cell(2, 0), c.wide ? "" : "b");  // the right half of a wide glyph
    EXPECT_EQ(t.cell(c.b_col, 0), "b");
    EXPECT_EQ(t.find_text("b"), std::make_pair(c.b_col, 0));
    EXPECT_EQ(t.cursor(), std::make_pair(c.b_col + 1, 0));
  }
}

// Every glyph the games draw, a CJK character and a letter of width "N".
TEST(TerminalWidths, TheGamesGlyphsInANarrowAndAWideTerminal) {
  const std::vector<std::string> glyphs = {"□", "■", "★", "●", "═",  "║", "╔",
                                           "╗", "╚", "╝", "↑", "游", "ä"};
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "narrow");
    TerminalOptions opts;
    opts.ambiguous_wide = wide;
    Terminal t(opts);
    std::string line;
    for (const std::string& g : glyphs) line += g;
    t.feed(line + "x");
    int col = 0;
    for (const std::string& g : glyphs) {
      EXPECT_EQ(t.cell(col, 0), g) << col;
      col += (wide && g != "ä") || g == "游" ? 2 : 1;
    }
    EXPECT_EQ(t.cell(col, 0), "x");
    EXPECT_EQ(t.row_text(0), line + "x");
  }
}

// A wide glyph that does not fit in the last column goes to the next line,
// as on a real terminal; text shown before the program is widened too.
TEST(TerminalWidths, AWideGlyphWrapsWholeAndInitialTextIsWide) {
  TerminalOptions opts;
  opts.cols = 5;
  opts.rows = 3;
  opts.ambiguous_wide = true;
  Terminal t(opts);
  t.show_text("★★\n");
  EXPECT_EQ(t.cell(2, 0), "★");
  EXPECT_EQ(t.cell(3, 0), "");
  t.feed("abcd■");
  EXPECT_EQ(t.row_text(1), "abcd");
  EXPECT_EQ(t.cell(0, 2), "■");
  EXPECT_EQ(t.cell(1, 2), "");
  EXPECT_EQ(t.cursor(), std::make_pair(2, 2));
}

// --- Helpers for failure messages ---------------------------------------

TEST(PtySessionHelpers, TermiosDifferenceNamesWhatDiffers) {
  PtySession s = start_probe();
  const termios a = s.termios_at_start();
  termios b = a;
  EXPECT_EQ(termios_difference(a, b), "");
  b.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  b.c_cc[VMIN] = 0;
  const std::string diff = termios_difference(a, b);
  EXPECT_NE(diff.find("c_lflag"), std::string::npos) << diff;
  EXPECT_NE(diff.find("(ICANON ECHO)"), std::string::npos) << diff;
  EXPECT_NE(diff.find("c_cc[VMIN]: 1 vs 0"), std::string::npos) << diff;
}

TEST(PtySessionHelpers, PrintableSpellsOutControls) {
  EXPECT_EQ(printable("\x1b[A\r\n\t\x7f\\中"), "\\e[A\\r\\n\\t\\x7f\\\\中");
}

}  // namespace
}  // namespace harness
