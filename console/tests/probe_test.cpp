// The start-up probe through the console's own waits, on test doubles that
// draw the glyphs as narrow, wide or mixed terminals do, answer late, in
// pieces, only in part, or not at all.

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/fake.h"
#include "console/terminal.h"
#include "glyph_widths.h"
#include "inspect.h"

namespace console {
namespace {

using Replies = FakeBackend::Replies;

// A program's glyphs: box lines, squares, a star, an arrow, and CJK.
constexpr std::string_view kGlyphs = "□■★●═║╔╗╚╝↑游戏";

TEST(Probe, MeasuresTheTerminalItRunsOn) {
  struct Case {
    const char* name;
    FakeBackend::Traits traits;
    std::map<char32_t, int> want;  // columns per glyph; others below
    int want_ambiguous;            // every other probed glyph but the CJK one
    bool cursor_known;
    std::int64_t start_ms;  // virtual time when the console is ready
  };
  FakeBackend::Traits narrow;
  FakeBackend::Traits wide;
  wide.ambiguous_wide = true;
  FakeBackend::Traits mixed;
  mixed.widths = {{U'□', 2}, {U'★', 2}, {U'游', 2}};
  FakeBackend::Traits split = wide;
  split.reply_piece = 3;
  split.reply_delay_ms = 40;
  FakeBackend::Traits silent;
  silent.replies = Replies::kNone;
  FakeBackend::Traits attributes_only = wide;
  attributes_only.replies = Replies::kAttributesOnly;
  FakeBackend::Traits late = wide;
  late.reply_delay_ms = 150;
  const std::vector<Case> cases = {
      {"narrow", narrow, {}, 1, true, 0},
      {"wide", wide, {}, 2, true, 0},
      {"mixed", mixed, {{U'□', 2}, {U'★', 2}}, 1, true, 0},
      {"split across reads", split, {}, 2, true, 40},
      {"silent", silent, {}, 1, false, ByteTerminal::kProbeTimeoutMs},
      {"attributes only", attributes_only, {}, 1, false, 0},
      {"later than the deadline", late, {}, 1, false, ByteTerminal::kProbeTimeoutMs},
  };
  for (const Case& c : cases) {
    FakeBackend::Traits t = c.traits;
    t.start_x = 7;
    t.start_y = 4;
    TestConsole tc(t, Options{.text = kGlyphs});
    const GlyphWidths& widths = widths_of(tc.console());
    for (char32_t g : GlyphWidths::probe_set(kGlyphs)) {
      if (g == U'游') {
        EXPECT_EQ(widths.terminal_width(g), 2) << c.name;
        continue;
      }
      const auto it = c.want.find(g);
      EXPECT_EQ(widths.terminal_width(g), it != c.want.end() ? it->second : c.want_ambiguous)
          << c.name << " U+" << std::hex << static_cast<unsigned>(g);
    }
    EXPECT_EQ(tc.fake().now(), c.start_ms) << c.name;
    if (c.cursor_known) {
      EXPECT_EQ(tc.screen().cursor_x(), 7) << c.name;
      EXPECT_EQ(tc.screen().cursor_y(), 4) << c.name;
    } else {
      EXPECT_EQ(tc.screen().cursor_x(), 0) << c.name;
      EXPECT_EQ(tc.screen().cursor_y(), t.rows - 1) << c.name;
    }
    // What the probe printed is gone again: the terminal's cursor is back.
    EXPECT_EQ(tc.fake().queries().size(), 1U) << c.name;
    // Replies that come late are no keys.
    tc.fake().type_at(500, "k");
    EXPECT_EQ(tc.console().getch(), 'k') << c.name;
  }
}

// What is measured comes from the program's text: its glyphs beyond ASCII
// that are not wide, each once, after one wide character that an 8-bit
// terminal would show as three columns (一 is E4 B8 80, 下 E4 B8 8B: 0x80 and
// 0x8B are controls there).
TEST(Probe, MeasuresTheGlyphsOfTheProgramsText) {
  struct Case {
    std::string_view text;
    std::vector<char32_t> want;
  };
  const Case cases[] = {
      {"", {U'请'}},
      {"ab 12", {U'请'}},
      {"一游□a□★", {U'游', U'□', U'★'}},
      {"一下", {U'请'}},
  };
  for (const Case& c : cases) EXPECT_EQ(GlyphWidths::probe_set(c.text), c.want) << c.text;
}

TEST(Probe, FindsTheKeyboardProtocolOnlyWhereItIs) {
  for (bool kitty : {false, true}) {
    TestConsole tc({.kitty = kitty});
    tc.console().async_key_state(kVkUp);
    tc.console().sleep_ms(10);
    EXPECT_EQ(tc.fake().output().find("\x1b[>11u") != std::string::npos, kitty) << kitty;
  }
}

// A reply that the deadline cuts in two: its rest, after the deadline, is
// still the terminal's, not keys.
TEST(Probe, AReplyCutOffAtItsDeadlineIsNoKeys) {
  auto backend = std::make_unique<FakeBackend>(FakeBackend::Traits{.replies = Replies::kNone});
  backend->type_at(ByteTerminal::kProbeTimeoutMs - 10, "\x1b[3;");
  backend->type_at(ByteTerminal::kProbeTimeoutMs + 20, "12R");
  backend->type_at(ByteTerminal::kProbeTimeoutMs + 100, "k");
  Console con(std::move(backend));
  EXPECT_EQ(con.getch(), 'k');
}

TEST(Probe, KeysTypedMeanwhileAreDropped) {
  FakeBackend::Traits t;
  t.reply_delay_ms = 20;
  auto backend = std::make_unique<FakeBackend>(t);
  backend->type_at(5, "q\x1b[A");
  backend->type_at(60, "z");
  Console con(std::move(backend));
  EXPECT_EQ(con.getch(), 'z');
}

TEST(Probe, ASignalMeanwhileEndsItAndThenTheProgram) {
  FakeBackend::Traits t;
  t.reply_delay_ms = 20;
  auto backend = std::make_unique<FakeBackend>(t);
  FakeBackend* fake = backend.get();
  backend->signal_at(5, SIGTERM);
  backend->type_at(10, "x");
  Console con(std::move(backend));
  EXPECT_EQ(fake->now(), 5);  // the probe stopped waiting
  try {
    con.getch();
    FAIL() << "no Closed";
  } catch (const Closed& c) {
    EXPECT_EQ(c.status, 128 + SIGTERM);
  }
}

// Each glyph's measure is closed so that neither a terminal that reads UTF-8
// nor one that shows its bytes (where 0x90 and 0x9D begin a string that would
// swallow every later request) is left waiting or logs an error.
TEST(Probe, ItsBytesEndEveryGlyphWithoutAStrayEscape) {
  // UTF-8 E6 B8 B8, E2 95 90, E2 95 9D, E2 96 A1: as bytes, the C1 controls
  // take no column.
  const std::vector<std::string> glyphs = {"游", "═", "╝", "□"};
  for (const bool shows_bytes : {false, true}) {
    FakeBackend fake({.shows_bytes = shows_bytes});
    const ProbeAnswers answers = fake.probe(glyphs);
    EXPECT_EQ(fake.stray_escapes(), 0) << shows_bytes;
    EXPECT_EQ(fake.now(), 0) << shows_bytes;  // the attributes came: no timeout
    const std::vector<std::optional<int>> want = shows_bytes
                                                     ? std::vector<std::optional<int>>{3, 1, 1, 2}
                                                     : std::vector<std::optional<int>>{2, 1, 1, 1};
    EXPECT_EQ(answers.advances, want) << shows_bytes;
    EXPECT_EQ(answers.cols, 80) << shows_bytes;
    EXPECT_EQ(answers.rows, 25) << shows_bytes;
  }
}

}  // namespace
}  // namespace console

namespace console {
namespace {

// ---------------------------------------------------------------- where it measures

TEST(Probe, FromAnywhereLeavesTheScreenAndTheCursorAsTheyWere) {
  struct Case {
    int x, y;
  };
  // The last column of the bottom row is where a glyph printed at the cursor
  // would wrap and scroll the screen.
  const Case places[] = {{0, 0}, {79, 24}, {78, 24}, {79, 0}, {7, 4}, {0, 24}};
  for (const bool wide : {false, true}) {
    for (const Case& c : places) {
      TestConsole tc({.ambiguous_wide = wide, .start_x = c.x, .start_y = c.y},
                     Options{.text = kGlyphs});
      const std::string where = std::to_string(c.x) + "," + std::to_string(c.y);
      EXPECT_EQ(tc.fake().cursor_x(), c.x) << where;
      EXPECT_EQ(tc.fake().cursor_y(), c.y) << where;
      EXPECT_EQ(tc.fake().main_glyphs(), 0) << where;
      EXPECT_EQ(tc.fake().scrolls(), 0) << where;
      EXPECT_EQ(widths_of(tc.console()).terminal_width(U'□'), wide ? 2 : 1) << where;
      EXPECT_EQ(widths_of(tc.console()).terminal_width(U'游'), 2) << where;
      EXPECT_EQ(tc.screen().cursor_x(), c.x) << where;
      EXPECT_EQ(tc.screen().cursor_y(), c.y) << where;
    }
  }
}

// ---------------------------------------------------------------- the size

TEST(Probe, ASystemThatKnowsNoSizeGetsTheTerminalsOwn) {
  struct Case {
    const char* name;
    Replies replies;
    Size want;  // the model the program draws into
    bool too_small;
  };
  const Case cases[] = {
      {"the far corner answers", Replies::kAll, {100, 40}, false},
      // Nothing says: a size the program fits in.
      {"no cursor reports", Replies::kAttributesOnly, {80, 25}, false},
      {"silent", Replies::kNone, {80, 25}, false},
  };
  for (const Case& c : cases) {
    TestConsole tc({.cols = 100, .rows = 40, .replies = c.replies, .size_unknown = true},
                   Options{65, 25});
    Console& con = tc.console();
    con.cls();
    con.gotoxy(60, 24);
    con.print("panel");
    tc.fake().type_at(1000, "k");
    EXPECT_EQ(con.getch(), 'k') << c.name;
    EXPECT_EQ(tc.fake().output().find("65x25"), std::string::npos) << c.name;
    EXPECT_NE(tc.fake().output().find("panel"), std::string::npos) << c.name;
    EXPECT_EQ(tc.screen().cols(), c.want.cols) << c.name;
    EXPECT_EQ(tc.screen().rows(), c.want.rows) << c.name;
  }
}

// ---------------------------------------------------------------- terminals that cannot show the
// text

TEST(Probe, ATerminalThatShowsBytesOrALocaleThatCannotHoldTheTextIsUnsupported) {
  struct Case {
    const char* name;
    FakeBackend::Traits traits;
    Options options;
    bool unsupported;
  };
  const Case cases[] = {
      {"UTF-8", {}, {}, false},
      {"an 8-bit terminal sent UTF-8", {.shows_bytes = true}, {}, true},
      // GBK is sent as GBK: two bytes, two columns.
      {"an 8-bit terminal in a GBK locale",
       {.charset = Charset::kGbk, .shows_bytes = true},
       {},
       false},
      {"no cursor reports: nothing to tell by",
       {.replies = Replies::kAttributesOnly, .shows_bytes = true},
       {},
       false},
      // EUC-JP, Big5, EUC-KR...: none holds the console's own texts.
      {"another multibyte locale", {.charset = Charset::kOther}, {.text = "游"}, true},
  };
  for (const Case& c : cases) {
    bool thrown = false;
    auto backend = std::make_unique<FakeBackend>(c.traits);
    std::size_t written = 0;
    backend->on_write = [&](std::string_view bytes) { written += bytes.size(); };
    try {
      Console con(std::move(backend), c.options);
    } catch (const Unsupported& e) {
      thrown = true;
      EXPECT_STREQ(e.what(), "the terminal must use UTF-8 or GBK") << c.name;
    }
    EXPECT_EQ(thrown, c.unsupported) << c.name;
    // A locale's encoding is refused before anything is sent.
    if (c.traits.charset == Charset::kOther) {
      EXPECT_EQ(written, 0U) << c.name;
    }
  }
}

TEST(Terminals, OnlyThoseThatDeclareNoCursorAddressingAreTurnedAway) {
  for (const char* term : {"dumb", "dumb-emacs-ansi", "unknown", "glasstty", "lpr", "tty33"}) {
    EXPECT_FALSE(addresses_cursor(term)) << term;
  }
  for (const char* term : {"xterm-256color", "xterm", "screen", "tmux-256color", "linux", "vt100",
                           "xterm-kitty", "mlterm", "rxvt-unicode", "", "dumber"}) {
    EXPECT_TRUE(addresses_cursor(term)) << term;
  }
}

}  // namespace
}  // namespace console
