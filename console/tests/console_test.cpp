// The console on the test double: input, frames, key state, sizes, restore.
#include "console/console.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <string>

#include "console/fake.h"
#include "screen.h"

namespace console {
namespace {

TEST(ReadInt, ScanfSemantics) {
  struct Case {
    const char* typed;
    std::vector<std::optional<int>> want;
  };
  const std::vector<Case> cases = {
      {"12\r", {12}},
      {"\r\r  \r7\r", {7}},
      {"-1\r", {-1}},
      {"+3\r", {3}},
      {"abc\r5\r", {std::nullopt, 5}},
      {"99999999999\r4\r", {std::nullopt, 4}},
      {"2147483647\r-2147483648\r", {2147483647, -2147483647 - 1}},
      {"2147483648\r", {std::nullopt}},
      {"13\x7f\x7f"
       "4\r",
       {4}},
      {"1 2\r", {1, 2}},  // the rest of a line stays for the next read
      {"12abc\r", {12, std::nullopt}},
      {"- 5\r", {std::nullopt}},
  };
  for (const Case& c : cases) {
    TestConsole tc;
    for (char ch : std::string(c.typed)) tc.fake().type(std::string(1, ch));
    for (const auto& want : c.want) EXPECT_EQ(tc.console().read_int(), want) << c.typed;
  }
}

// printf formats integer conversions itself and hands every other format to
// the C library: both must print what the C library prints.
TEST(Printf, PrintsWhatTheCLibraryPrints) {
  struct Case {
    std::string format;
    int a;
    int b;
  };
  const Case cases[] = {
      {"|%4d", 2048, 0},
      {"|%4d", 131072, 0},  // wider than its width
      {"|%4d", -5, 0},
      {"%d", -2147483647 - 1, 0},
      {"%d %d", 2147483647, 0},
      {"你的成绩：%d，移动了%d步", 1234, 56},
      {"%12d|%1d", -987, 7},
      {"100%% %d%%", 3, 0},
      {"%04d %-4d|", 42, -42},  // flags: the C library
      {"%x %5.3d", 255, 9},
      {"%123d", 5, 0},
      // Up to the stack buffer's end, and over it.
      {std::string(250, 'x') + "%4d", 12345, 0},
      {std::string(251, 'x') + "%4d", 12345, 0},
      {std::string(250, 'x') + "%d%12d", -7, 8},
      {"%d" + std::string(260, 'x'), 1, 0},
  };
  for (const Case& c : cases) {
    TestConsole tc({.cols = 300, .rows = 5});
    Console& con = tc.console();
    con.cls();
    con.printf(c.format.c_str(), c.a, c.b);
    std::string want(300, '\0');
    want.resize(static_cast<std::size_t>(
        std::snprintf(want.data(), want.size(), c.format.c_str(), c.a, c.b)));
    EXPECT_EQ(tc.screen().text(), want) << c.format;
  }
}

TEST(ReadInt, EchoesAtTheCursorWithBackspaceEditing) {
  TestConsole tc;
  Console& con = tc.console();
  con.cls();
  con.print("请输入1或2或3:[ ]\b\b");
  tc.fake().type("9");
  tc.fake().type("\x7f");
  tc.fake().type("2");
  tc.fake().type("\r");
  EXPECT_EQ(con.read_int(), 2);
  const std::string want = "请输入1或2或3:[2]";
  EXPECT_EQ(tc.screen().row_text(0).substr(0, want.size()), want);
  EXPECT_EQ(tc.screen().cursor_y(), 1);
}

// A line pasted longer than the keys kept ahead: its Enter still ends it
// (the digits past the line's length are dropped, the number is too large).
TEST(ReadInt, APastedLineLongerThanTheTypeAheadStillEnds) {
  TestConsole tc;
  tc.fake().type(std::string(300, '1') + "\r");
  EXPECT_EQ(tc.console().read_int(), std::nullopt);
  tc.fake().type("3\r");
  EXPECT_EQ(tc.console().read_int(), 3);
}

TEST(ReadInt, ClosedInputEndsTheProgram) {
  TestConsole tc;
  tc.fake().type("12");
  EXPECT_THROW(tc.console().read_int(), Closed);
}

TEST(Getch, ArrowSecondByteSurvivesLineInput) {
  TestConsole tc;
  Console& con = tc.console();
  tc.fake().type("\x1b[A");
  tc.fake().type("1\r");
  EXPECT_EQ(con.getch(), 0xE0);
  EXPECT_EQ(con.read_int(), 1);
  EXPECT_EQ(con.getch(), 'H');
}

TEST(Getch, KeysAsTheConsoleGivesThem) {
  TestConsole tc;
  Console& con = tc.console();
  tc.fake().type("\x1b[D\x1b[C\x1b[B");
  tc.fake().type("\x1b");
  tc.fake().type(" \rq\x7f\x1b[15~x");
  const std::vector<int> want = {0xE0, 'K', 0xE0, 'M', 0xE0, 'P', 27, ' ', 13, 'q', 8, 0, 63, 'x'};
  for (int w : want) EXPECT_EQ(con.getch(), w);
  EXPECT_THROW(con.getch(), Closed);
}

// The pause prompt reads keys of its own, as another program would: it
// waits for a new key and takes it whole, and the second byte of an arrow
// that getch has split stays for the program's next getch.
TEST(Getch, ThePauseWaitsForAKeyOfItsOwn) {
  TestConsole tc;
  Console& con = tc.console();
  tc.fake().type("\x1b[A");
  tc.fake().type_at(1000, "\x1bOP");  // F1 ends the pause
  tc.fake().type_at(1100, "\x1b[6;5~");
  EXPECT_EQ(con.getch(), 0xE0);
  con.pause();
  EXPECT_GE(tc.fake().now(), 1000);
  EXPECT_EQ(con.getch(), 'H');
  EXPECT_EQ(con.getch(), 0xE0);
  EXPECT_EQ(con.getch(), 81);
}

TEST(FrameWrites, OneWritePerFrameAndKbhitEndsNone) {
  TestConsole tc;
  Console& con = tc.console();
  con.cls();
  con.sleep_ms(10);
  const std::size_t before = tc.fake().writes().size();
  // A tick: draw, wait, erase, poll the keyboard, draw again, wait.
  con.gotoxy(10, 5);
  con.print("□");
  con.sleep_ms(300);
  EXPECT_EQ(tc.fake().writes().size(), before + 1);
  con.gotoxy(10, 5);
  con.print("  ");
  EXPECT_FALSE(con.kbhit());
  con.gotoxy(10, 6);
  con.print("□");
  con.sleep_ms(300);
  ASSERT_EQ(tc.fake().writes().size(), before + 2);
  // Erase and redraw went out together.
  const std::string& frame = tc.fake().writes().back();
  EXPECT_NE(frame.find("□"), std::string::npos);
  EXPECT_NE(frame.find(' '), std::string::npos);
  // Nothing changed: nothing written.
  con.sleep_ms(300);
  EXPECT_EQ(tc.fake().writes().size(), before + 2);
  EXPECT_EQ(tc.fake().now(), 10 + 900);
}

TEST(FrameWrites, SleepOfZeroOrLessDoesNotWait) {
  TestConsole tc;
  tc.console().sleep_ms(0);
  tc.console().sleep_ms(-40);
  EXPECT_EQ(tc.fake().now(), 0);
}

TEST(Lifetime, RestoresTheTerminalOnTheWayOut) {
  std::string last;
  {
    TestConsole tc({.kitty = true});
    tc.console().cls();
    tc.console().color(12);
    tc.console().print("Exit.");
    tc.console().async_key_state(kVkUp);
    tc.console().sleep_ms(1);
    EXPECT_NE(tc.fake().output().find("\x1b[>11u"), std::string::npos);
    // Destroyed below; keep a pointer to the output through a copy.
    const auto* fake = &tc.fake();
    (void)fake;
  }
  // The restore happens in the destructor; check it with an owned backend.
  auto backend = std::make_unique<FakeBackend>(FakeBackend::Traits{.kitty = true});
  FakeBackend* fake = backend.get();
  {
    Console con(std::move(backend));
    con.cls();
    con.color(12);
    con.print("Exit.");
    con.async_key_state(kVkUp);
    // The backend dies with the console; read the last write before that.
    con.flush();
    last = fake->writes().back();
  }
  EXPECT_NE(last.find("Exit."), std::string::npos);
}

TEST(Lifetime, FinalWriteUndoesEveryMode) {
  struct Recorder : FakeBackend {
    using FakeBackend::FakeBackend;
    std::string* sink = nullptr;
    void write(std::string_view b) override {
      FakeBackend::write(b);
      *sink += b;
    }
  };
  std::string all;
  {
    auto backend = std::make_unique<Recorder>(FakeBackend::Traits{.kitty = true});
    backend->sink = &all;
    Console con(std::move(backend));
    con.cls();
    con.color(12);
    con.print("Exit.");
    con.async_key_state(kVkUp);
    con.sleep_ms(5);
  }
  const std::string tail = all.substr(all.rfind("Exit."));
  EXPECT_NE(tail.find("\x1b[<u"), std::string::npos);
  EXPECT_NE(tail.find("\x1b[m"), std::string::npos);
  EXPECT_NE(tail.find("\x1b[?25h"), std::string::npos);
  EXPECT_NE(tail.find("\r\n"), std::string::npos);
}

// The kitty keyboard protocol, and a backend whose input always reports
// releases (the Windows console), which needs no protocol pushed.
TEST(KeyState, ExactWithTheKeyboardProtocolOrReportedReleases) {
  for (const FakeBackend::Traits& traits :
       {FakeBackend::Traits{.kitty = true}, FakeBackend::Traits{.releases = true}}) {
    TestConsole tc(traits);
    Console& con = tc.console();
    con.async_key_state(kVkUp);       // enter key-state mode
    tc.fake().hold(kVkUp, 100, 150);  // a tap between two queries
    tc.fake().hold(kVkLeft, 100, 700);
    con.sleep_ms(200);
    EXPECT_EQ(con.async_key_state(kVkUp), 1);  // pressed since, not down
    EXPECT_EQ(con.async_key_state(kVkUp), 0);
    EXPECT_EQ(con.async_key_state(kVkLeft), 0x8001);
    con.sleep_ms(600);
    EXPECT_EQ(con.async_key_state(kVkLeft), 0);
    // Only the protocol is pushed.
    EXPECT_EQ(tc.fake().output().find("\x1b[>11u") != std::string::npos, traits.kitty);
  }
}

// A host that turns typed bytes into key events gives each key's press and
// release at once: such a key is held until a tick has seen it, renewed by
// the next pair, while a real tap (its release later) stays exact.
TEST(KeyState, PressAndReleaseTogetherAreHeldForATick) {
  TestConsole tc({.releases = true});
  Console& con = tc.console();
  con.async_key_state(kVkDown);
  tc.fake().type_at(100, "\x1b[B\x1b[1;1:3B");
  con.sleep_ms(200);
  EXPECT_EQ(con.async_key_state(kVkDown), 0x8001);
  EXPECT_EQ(con.async_key_state(kVkDown), 0x8000);  // the whole tick
  con.sleep_ms(200);
  EXPECT_EQ(con.async_key_state(kVkDown), 0);
  // The terminal's auto-repeat, a pair each time, keeps it down.
  for (std::int64_t t = 450; t < 1000; t += 33) tc.fake().type_at(t, "\x1b[B\x1b[1;1:3B");
  con.sleep_ms(400);
  EXPECT_NE(con.async_key_state(kVkDown) & 0x8000, 0);
  con.sleep_ms(200);
  EXPECT_NE(con.async_key_state(kVkDown) & 0x8000, 0);
  // Not a pair: another key between, or the release in a later read.
  tc.fake().type_at(1100, "\x1b[A\x1b[C\x1b[1;1:3A\x1b[1;1:3C");
  tc.fake().type_at(1120, "\x1b[D");
  tc.fake().type_at(1130, "\x1b[1;1:3D");
  con.sleep_ms(300);
  for (const int vk : {kVkUp, kVkRight, kVkLeft}) EXPECT_EQ(con.async_key_state(vk), 1) << vk;
  // Typed text still reaches getch.
  tc.fake().type_at(1500, "\x1b[120u\x1b[120;1:3u");
  EXPECT_EQ(con.getch(), 'x');
}

TEST(KeyState, TheNumberPadUnderTheProtocol) {
  TestConsole tc({.kitty = true});
  Console& con = tc.console();
  con.async_key_state(kVkLeft);
  tc.fake().type_at(100, "\x1b[57417u");  // the pad's 4 without NumLock: Left
  tc.fake().type_at(300, "\x1b[57417;1:3u");
  con.sleep_ms(200);
  EXPECT_EQ(con.async_key_state(kVkLeft), 0x8001);
  con.sleep_ms(200);
  EXPECT_EQ(con.async_key_state(kVkLeft), 0);
}

TEST(KeyState, PressHoldWithoutTheProtocol) {
  TestConsole tc;
  Console& con = tc.console();
  con.async_key_state(kVkUp);
  tc.fake().hold(kVkUp, 100, 150);
  con.sleep_ms(200);
  EXPECT_EQ(con.async_key_state(kVkUp), 0x8001);  // a tap counts as held for a tick
  con.sleep_ms(200);
  EXPECT_EQ(con.async_key_state(kVkUp), 0);
  // Auto-repeat keeps a held key down.
  tc.fake().hold(kVkSpace, 500, 1500);
  con.sleep_ms(700);
  EXPECT_NE(con.async_key_state(kVkSpace) & 0x8000, 0);
  con.sleep_ms(400);
  EXPECT_NE(con.async_key_state(kVkSpace) & 0x8000, 0);
}

TEST(KeyState, KeysPressedDuringPlayAreNotTypedText) {
  TestConsole tc;
  Console& con = tc.console();
  con.async_key_state(kVkUp);
  tc.fake().hold(kVkSpace, 10, 20);
  con.sleep_ms(50);
  tc.fake().type("2\r");
  EXPECT_EQ(con.read_int(), 2);
}

TEST(Sizes, TooSmallShowsAMessageAndStopsTime) {
  TestConsole tc({.cols = 40, .rows = 20}, Options{65, 25});
  Console& con = tc.console();
  tc.fake().resize_at(5000, 80, 25);
  con.cls();
  con.gotoxy(50, 22);
  con.print("panel");
  con.sleep_ms(100);  // blocks until the terminal is large enough
  EXPECT_NE(tc.fake().writes().front().find("65x25"), std::string::npos);
  EXPECT_NE(tc.fake().output().find("panel"), std::string::npos);
  // The 5 s spent too small are not game time: the sleep still lasted 100 ms of it.
  EXPECT_EQ(tc.fake().now(), 5100);
}

TEST(Sizes, SetSizeAsksTheTerminal) {
  TestConsole tc({.cols = 80, .rows = 25}, Options{61, 29});
  Console& con = tc.console();
  con.set_size(100, 30);
  con.gotoxy(40, 28);
  con.print("x");
  con.sleep_ms(10);
  EXPECT_NE(tc.fake().output().find("\x1b[8;30;100t"), std::string::npos);
  EXPECT_EQ(tc.screen().glyph(40, 28), "x");
}

TEST(Signals, TerminatingSignalEndsWith128PlusN) {
  TestConsole tc;
  tc.fake().signal_at(100, SIGTERM);
  try {
    tc.console().sleep_ms(1000);
    FAIL() << "no Closed";
  } catch (const Closed& c) {
    EXPECT_EQ(c.status, 128 + SIGTERM);
  }
}

TEST(Signals, CtrlKeysUnderTheProtocolEndAsTheirSignalsDo) {
  struct Case {
    const char* report;
    int signo;
    bool too_small;
  };
  for (const Case c : {Case{"\x1b[99;5u", SIGINT, false}, Case{"\x1b[92;5u", kSigQuit, false},
                       Case{"\x1b[92;5u", kSigQuit, true}}) {
    TestConsole tc({.cols = 80, .rows = 25, .kitty = true}, Options{c.too_small ? 90 : 10, 10});
    tc.fake().type_at(100, c.report);
    try {
      tc.console().async_key_state(kVkUp);  // key-state mode: the protocol is pushed
      tc.console().sleep_ms(1000);
      FAIL() << c.report << " did not end the program";
    } catch (const Closed& closed) {
      EXPECT_EQ(closed.status, 128 + c.signo) << c.report;
    }
  }
}

TEST(Random, TheCStandardSampleGenerator) {
  Random random;
  random.seed(1);
  EXPECT_EQ(random.next(), 16838);
  EXPECT_EQ(random.next(), 5758);
  EXPECT_EQ(random.next(), 10113);
  // A copy goes on with the same sequence.
  Random copy = random;
  EXPECT_EQ(copy.next(), random.next());
}

}  // namespace
}  // namespace console
