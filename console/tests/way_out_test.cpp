// The ways out on the test double: by a signal, by the end of input, while
// the window is too small; the window's size given back; stops and
// continues; a write that gives up.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/fake.h"
#include "modes.h"

namespace console {
namespace {

// A console on a double it owns, whose every write, the destructor's
// included, is kept here with the terminal's cursor after it.
struct Session {
  Session(const FakeBackend::Traits& traits, Options options) {
    auto backend = std::make_unique<FakeBackend>(traits);
    fake = backend.get();
    fake->on_write = [this](std::string_view bytes) {
      all += bytes;
      last_write = bytes;
      cursor = {fake->cursor_x(), fake->cursor_y()};
    };
    con = std::make_unique<Console>(std::move(backend), options);
  }
  // Runs the program until it ends, then the console's way out.
  template <typename Program>
  void until_closed(Program program) {
    try {
      program(*con);
      ADD_FAILURE() << "the program did not end";
    } catch (const Closed& c) {
      closed = c;
    }
    con.reset();
  }

  std::string all;
  std::string last_write;
  std::pair<int, int> cursor;
  Closed closed{-1};
  FakeBackend* fake = nullptr;  // owned by con
  std::unique_ptr<Console> con;
};

// Every way out, by a signal, at the end of input, while too small, puts the
// cursor on the first column of the line below the picture, wherever the
// program had it; so does a stop, with the modes undone before the move.
TEST(WayOut, TheCursorGoesBelowThePicture) {
  struct Case {
    const char* name;
    int signo;         // 0: the input ends
    const char* keys;  // typed at 100 ms instead
    int min_cols;      // 90: too small for the 80-column terminal
    std::pair<int, int> cursor;
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, "", 0, {0, 11}},
      {"SIGHUP", kSigHup, "", 0, {0, 11}},
      {"SIGQUIT", kSigQuit, "", 0, {0, 11}},
      {"Ctrl+C under the protocol", 0, "\x1b[99;5u", 0, {0, 11}},
      {"Ctrl+Z under the protocol", 0, "\x1b[122;5u", 0, {0, 11}},
      {"end of input", 0, "", 0, {0, 11}},  // not at the program's cursor (5, 3)
      // The last frame, clipped to the window, stands in place of the message.
      {"SIGTERM while too small", SIGTERM, "", 90, {0, 11}},
      {"end of input while too small", 0, "", 90, {0, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session run({.cols = 80, .rows = 25, .kitty = true},
                Options{c.min_cols, c.min_cols > 0 ? 10 : 0});
    if (c.signo != 0) run.fake->signal_at(100, c.signo);
    if (*c.keys != 0) run.fake->type_at(100, c.keys);
    if (c.signo == 0 && *c.keys == 0) run.fake->close_at(100);
    const bool stop = std::string_view(c.keys) == "\x1b[122;5u";
    std::pair<int, int> stopped_at;
    int suspends = 0;
    if (stop) {
      run.fake->on_write = [&](std::string_view) {
        suspends = run.fake->suspends();
        if (suspends == 0) stopped_at = {run.fake->cursor_x(), run.fake->cursor_y()};
      };
      run.fake->close_at(200);
    }
    run.until_closed([](Console& con) {
      con.cls();
      con.color(0x1E);
      con.gotoxy(0, 10);
      con.print("well");
      con.gotoxy(5, 3);
      con.async_key_state(kVkUp);
      con.getch();
    });
    if (stop) {
      ASSERT_EQ(suspends, 1);
      EXPECT_EQ(stopped_at, c.cursor);
      continue;
    }
    EXPECT_EQ(run.cursor, c.cursor);
    // Colours reset before the move, so a scroll brings no coloured line.
    const std::string& tail = run.last_write;
    if (c.min_cols == 0) {
      EXPECT_LT(tail.find("\x1b[m"), tail.find("\r\n"));
    }
  }
}

TEST(WayOut, TheWindowGetsTheSizeItHadAtStartUp) {
  struct Case {
    const char* name;
    bool ask;   // the program asks for 100 x 30
    bool user;  // then the user resizes the window
    int signo;  // 0: the input ends
    bool give_back;
  };
  const Case cases[] = {
      {"asked, normal end", true, false, 0, true},
      {"asked, SIGTERM", true, false, SIGTERM, true},
      {"asked, then resized by the user", true, true, 0, false},
      {"never asked", false, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session run({.cols = 80, .rows = 25}, Options{});
    if (c.user) run.fake->resize_at(50, 120, 40);
    if (c.signo != 0) {
      run.fake->signal_at(100, c.signo);
    } else {
      run.fake->close_at(100);
    }
    std::string crash_bytes;
    run.until_closed([&](Console& con) {
      if (c.ask) con.set_size(100, 30);
      con.gotoxy(0, 0);
      con.print("field");
      con.sleep_ms(60);
      crash_bytes = crash_restore_bytes();
      con.getch();
    });
    const std::string give_back = "\x1b[8;25;80t";
    EXPECT_EQ(run.last_write.find(give_back) != std::string::npos, c.give_back) << run.last_write;
    EXPECT_EQ(crash_bytes.find(give_back) != std::string::npos, c.give_back) << crash_bytes;
  }
}

// Each Ctrl+Z and continue while the window is too small: the stop, the
// redraw and the wait for the size take no deeper stack each time.
TEST(WayOut, StopsWhileTooSmallDoNotNest) {
  struct Deep : FakeBackend {
    using FakeBackend::FakeBackend;
    void suspend() override {
      FakeBackend::suspend();
      const auto at = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
      lowest = std::min(lowest, at);
      highest = std::max(highest, at);
    }
    std::uintptr_t lowest = UINTPTR_MAX;
    std::uintptr_t highest = 0;
  };
  auto backend = std::make_unique<Deep>(FakeBackend::Traits{.cols = 40, .rows = 20});
  Deep* fake = backend.get();
  constexpr int kCycles = 19000;
  for (int k = 0; k < kCycles; ++k) fake->signal_at(10 + k, kSigTstp);
  fake->resize_at(10 + kCycles, 80, 25);
  Console con(std::move(backend), Options{65, 25});
  con.cls();
  con.print("board");
  con.sleep_ms(1);
  EXPECT_EQ(fake->suspends(), kCycles);
  EXPECT_LT(fake->highest - fake->lowest, 4096U);
  EXPECT_NE(fake->output().rfind("board"), std::string::npos);
}

// On a terminal that is not the controlling one, Ctrl+C and Ctrl+\ arrive as
// bytes (or the protocol's keys) and end the program as their signals would;
// Ctrl+Z stops nothing and is no key either.
TEST(WayOut, WithoutJobControlTheControlKeysAreKeys) {
  struct Case {
    const char* name;
    const char* keys;
    int signo;  // 0: the program goes on to read 'x'
  };
  const Case cases[] = {
      {"Ctrl+C", "\x03", SIGINT},
      {"Ctrl+backslash", "\x1c", kSigQuit},
      {"Ctrl+Z", "\x1ax", 0},
      {"Ctrl+Z under the protocol", "\x1b[122;5ux", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session run({.kitty = true, .job_control = false}, Options{});
    run.fake->type_at(100, c.keys);
    int key = 0;
    int suspends = 0;
    run.until_closed([&](Console& con) {
      con.print("board");
      key = con.getch();
      suspends = run.fake->suspends();
      con.getch();
    });
    EXPECT_EQ(suspends, 0);
    EXPECT_EQ(run.closed.signal, c.signo);
    EXPECT_EQ(key, c.signo == 0 ? 'x' : 0);
  }
}

// Ctrl+Z while the start-up probe waits for its answers: kept, and acted on
// once the probe is done.
TEST(WayOut, CtrlZDuringTheProbeStopsAfterIt) {
  TestConsole tc({.reply_delay_ms = 50});
  tc.fake().signal_at(10, kSigTstp);
  Console& con = tc.console();
  EXPECT_EQ(tc.fake().suspends(), 0);
  con.print("x");
  con.sleep_ms(1);
  EXPECT_EQ(tc.fake().suspends(), 1);
}

// Stopped and continued from outside three times with the keyboard protocol
// pushed: still one push, which the end pops.
TEST(WayOut, AContinueFromOutsideKeepsTheProtocolBalanced) {
  Session run({.kitty = true}, Options{});
  for (int k = 0; k < 3; ++k) run.fake->signal_at(100 + 100 * k, kSigCont);
  run.con->async_key_state(kVkUp);
  run.con->sleep_ms(500);
  EXPECT_EQ(run.fake->keyboard_depth(), 1);
  run.con->sleep_ms(1);
  run.con.reset();
  EXPECT_GT(run.all.rfind("\x1b[<u"), run.all.rfind("\x1b[>11u"));
}

// A frame that did not get through whole: the next one draws the whole
// screen, not only what changed since.
TEST(WayOut, AfterAWriteThatGaveUpTheWholeScreenIsSent) {
  TestConsole tc;
  Console& con = tc.console();
  con.cls();
  con.gotoxy(0, 0);
  con.print("first line");
  con.gotoxy(0, 5);
  con.print("second line");
  con.flush();
  tc.fake().cut_next_write(3);
  con.gotoxy(0, 9);
  con.print("third");
  con.flush();  // cut: only its first bytes arrive
  con.flush();  // nothing changed in the model since
  const std::string& again = tc.fake().writes().back();
  EXPECT_NE(again.find("first line"), std::string::npos) << again;
  EXPECT_NE(again.find("second line"), std::string::npos);
  EXPECT_NE(again.find("third"), std::string::npos);
}

// A write that gave up before its keyboard push or pop was out whole (none
// of it, or a cut sequence): the next write sends it again, and the
// terminal's stack is what the program asked for.
TEST(WayOut, AKeyboardChangeCutShortIsSentAgain) {
  for (const std::size_t keep : {std::size_t{0}, std::size_t{3}}) {
    SCOPED_TRACE(keep);
    Session run({.kitty = true}, Options{});
    run.con->sleep_ms(10);
    run.fake->cut_next_write(keep);
    run.con->async_key_state(kVkUp);  // pushes
    run.con->sleep_ms(100);
    EXPECT_EQ(run.fake->keyboard_depth(), 1);
    run.fake->cut_next_write(keep);
    run.fake->type_at(run.fake->now() + 50, "x");
    EXPECT_EQ(run.con->getch(), 'x');  // pops
    run.con->sleep_ms(100);
    EXPECT_EQ(run.fake->keyboard_depth(), 0);
    run.con.reset();
    const auto count = [&](std::string_view text) {
      int n = 0;
      for (auto at = run.all.find(text); at != std::string::npos; at = run.all.find(text, at + 1)) {
        ++n;
      }
      return n;
    };
    EXPECT_EQ(count("\x1b[>11u"), 1) << "a push too many, which no pop undoes";
    EXPECT_EQ(count("\x1b[<u"), 1);
  }
}

// A screen that waits for a key, whose frame was given up on a terminal
// that read nothing: once the terminal reads again, the whole screen is
// sent, before any key.
TEST(WayOut, AFrameGivenUpIsSentWholeWhenTheTerminalReadsAgain) {
  const char* const waits[] = {"getch", "read_int", "pause"};
  for (const std::string wait : waits) {
    SCOPED_TRACE(wait);
    TestConsole tc;
    Console& con = tc.console();
    con.flush();
    std::string whole_before_key;
    tc.fake().on_write = [&](std::string_view bytes) {
      if (tc.fake().now() < 1000 && bytes.find("row 0") != std::string_view::npos &&
          bytes.find("row 5") != std::string_view::npos) {
        whole_before_key = bytes;
      }
    };
    for (int y = 0; y < 6; ++y) {
      con.gotoxy(2, y);
      con.printf("row %d", y);
    }
    tc.fake().cut_next_write(3);
    tc.fake().type_at(1000, "1\r");
    if (wait == "getch") con.getch();
    if (wait == "read_int") con.read_int();
    if (wait == "pause") con.pause();
    EXPECT_NE(whole_before_key, "");
  }
}

}  // namespace
}  // namespace console
