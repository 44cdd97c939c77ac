// Sizes on the test double: a window that shrinks and grows keeps what the
// program drew, the too-small state drops every key, a program that ends in
// it still shows its last frame, and no window size takes the program's memory.
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/fake.h"
#include "console/keys.h"
#include "inspect.h"

namespace console {
namespace {

// The test double, with every byte written also kept in a string that
// outlives the console.
struct Recorder : FakeBackend {
  using FakeBackend::FakeBackend;
  std::string* sink = nullptr;
  void write(std::string_view b) override {
    FakeBackend::write(b);
    *sink += b;
  }
};

std::string line(int k) {
  return "line " + std::to_string(k) + " of what the program drew";
}

TEST(Resize, AWindowShrunkAndGrownBackShowsEverythingAgainWithoutAKey) {
  struct Case {
    const char* name;
    Options options;
    Size small;
  };
  const std::vector<Case> cases = {
      {"stream, narrower", {}, {30, 25}},         {"stream, shorter", {}, {80, 6}},
      {"stream, smaller both ways", {}, {20, 4}}, {"sized, still fits", {40, 12}, {45, 14}},
      {"sized, too small", {40, 12}, {20, 6}},
  };
  for (const Case& c : cases) {
    TestConsole tc({.cols = 80, .rows = 25}, c.options);
    Console& con = tc.console();
    con.cls();
    for (int k = 0; k < 12; ++k) con.puts(line(k));
    tc.fake().resize_at(100, c.small.cols, c.small.rows);
    tc.fake().resize_at(200, 80, 25);
    tc.fake().type_at(1000, "k");
    const std::size_t before = tc.fake().writes().size();
    EXPECT_EQ(con.getch(), 'k') << c.name;
    // The model kept every line whole.
    for (int k = 0; k < 12; ++k) EXPECT_EQ(tc.screen().row_text(k).find(line(k)), 0U) << c.name;
    // The frame that followed the last resize, before the key, drew them all.
    const std::vector<std::string>& w = tc.fake().writes();
    ASSERT_GT(w.size(), before + 1) << c.name;
    const std::string& grown = w.back();
    EXPECT_NE(grown.find("\x1b[2J"), std::string::npos) << c.name;
    for (int k = 0; k < 12; ++k) EXPECT_NE(grown.find(line(k)), std::string::npos) << c.name;
  }
}

TEST(Resize, StreamOutputScrollsAtTheBottomOfTheWindow) {
  TestConsole tc({.cols = 20, .rows = 5});
  Console& con = tc.console();
  con.cls();
  for (int k = 0; k < 8; ++k) con.puts("row " + std::to_string(k));
  con.flush();
  EXPECT_EQ(tc.screen().row_text(0).substr(0, 5), "row 4");
  EXPECT_EQ(tc.screen().cursor_y(), 4);
}

TEST(Resize, TheModelStaysSaneInAHugeWindow) {
  // A window of 65535 x 65535 would take tens of gigabytes as a model.
  TestConsole tc({.cols = 80, .rows = 25}, Options{65, 25});
  Console& con = tc.console();
  tc.fake().resize_at(100, 65535, 65535);
  tc.fake().resize_at(300, 80, 25);
  con.cls();
  con.gotoxy(60, 20);
  con.print("panel");
  con.sleep_ms(200);
  EXPECT_LE(tc.screen().cols(), 1000);
  EXPECT_LE(tc.screen().rows(), 1000);
  con.gotoxy(70000, 70000);
  con.print("far away");
  con.sleep_ms(200);
  EXPECT_EQ(tc.screen().glyph(60, 20), "p");
  EXPECT_NE(tc.fake().writes().back().find("panel"), std::string::npos);

  TestConsole huge({.cols = 65535, .rows = 65535});
  huge.console().print("started");
  huge.console().sleep_ms(1);
  EXPECT_NE(huge.fake().output().find("started"), std::string::npos);
}

TEST(TooSmall, EveryKeyTypedMeanwhileIsDropped) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::int64_t, std::string>> typed;  // while too small
  };
  const std::vector<Case> cases = {
      {"a key", {{200, " "}}},
      {"a lone Esc", {{200, "\x1b"}}},
      {"Esc just before the window is large again", {{395, "\x1b"}}},
      {"an arrow", {{200, "\x1b[A"}}},
      {"an arrow cut across the resize", {{398, "\x1b["}, {401, "A"}}},
      {"text", {{200, "1\r"}, {250, "q"}}},
  };
  for (const Case& c : cases) {
    TestConsole tc({.cols = 80, .rows = 25}, Options{65, 25});
    Console& con = tc.console();
    con.cls();
    con.print("the game");
    tc.fake().resize_at(100, 40, 10);
    for (const auto& [t, bytes] : c.typed) tc.fake().type_at(t, bytes);
    tc.fake().resize_at(400, 80, 25);
    tc.fake().type_at(2000, "k");
    EXPECT_EQ(con.getch(), 'k') << c.name;
    EXPECT_FALSE(con.kbhit()) << c.name;
  }
}

TEST(TooSmall, AKeyReleasedMeanwhileIsNotHeldAfterwards) {
  // Under the keyboard protocol a key is down from its press to its release
  // report; the release came while the window was too small, and was dropped
  // with everything else typed then.
  TestConsole tc({.cols = 80, .rows = 25, .kitty = true}, Options{65, 25});
  Console& con = tc.console();
  EXPECT_EQ(con.async_key_state(kVkUp) & 0x8000, 0);
  tc.fake().hold(kVkUp, 50, 300);
  tc.fake().resize_at(100, 40, 10);
  tc.fake().resize_at(1000, 80, 25);
  con.sleep_ms(80);
  EXPECT_NE(con.async_key_state(kVkUp) & 0x8000, 0);
  con.sleep_ms(100);  // too small from 100 to 1000: no game time passes
  EXPECT_EQ(tc.fake().now(), 1000 + 80);
  EXPECT_EQ(con.async_key_state(kVkUp) & 0x8000, 0);
}

TEST(TooSmall, ProgramEndingThenStillShowsItsLastFrameAndNewline) {
  enum class End { kReturn, kSignal, kInputClosed };
  struct Case {
    const char* name;
    End end;
  };
  const std::vector<Case> cases = {
      {"returns, started too small", End::kReturn},
      {"ended by a signal", End::kSignal},
      {"input closed", End::kInputClosed},
  };
  for (const Case& c : cases) {
    std::string all;
    {
      const bool small = c.end == End::kReturn;
      auto backend = std::make_unique<Recorder>(
          FakeBackend::Traits{.cols = small ? 40 : 80, .rows = small ? 10 : 25});
      backend->sink = &all;
      FakeBackend* fake = backend.get();
      Console con(std::move(backend), Options{65, 25});
      con.cls();
      con.print("Exit.");
      if (c.end != End::kReturn) {
        fake->resize_at(100, 40, 10);
        if (c.end == End::kSignal) fake->signal_at(200, SIGTERM);
        if (c.end == End::kInputClosed) fake->close_at(200);
        EXPECT_THROW(con.getch(), Closed) << c.name;
      }
    }
    const std::size_t exit = all.rfind("Exit.");
    ASSERT_NE(exit, std::string::npos) << c.name;
    EXPECT_GT(exit, all.rfind("65x25")) << c.name;
    EXPECT_NE(all.find("\r\n", exit), std::string::npos) << c.name;
  }
}

TEST(Unwinding, NoFrameIsDrawnWhileAnExceptionUnwinds) {
  std::string all;
  try {
    auto backend = std::make_unique<Recorder>(FakeBackend::Traits{});
    backend->sink = &all;
    Console con(std::move(backend));
    con.cls();
    con.color(12);
    con.print("half a frame");
    throw std::runtime_error("out of memory");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(all.find("half a frame"), std::string::npos);
  EXPECT_NE(all.find("\r\n"), std::string::npos);
}

}  // namespace
}  // namespace console
