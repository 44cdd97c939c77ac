// The bound on a frame's bytes: exact answers on small frames worked out by
// hand, and on random frames an encoding of exactly that many bytes that
// makes a terminal emulator show the model, never more bytes than the
// console's renderer sends for the same frame.
#include "bound.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/fake.h"
#include "renderer.h"

namespace bench {
namespace {

using console::Screen;

constexpr std::uint16_t kYellowOnBlack = 0x0E;
constexpr std::uint16_t kWhiteOnBlack = 0x07;

struct Case {
  const char* what;
  std::vector<std::string> before;  // rows of text, default colours
  // The change: text written at (x, y) in attr.
  struct Put {
    int x;
    int y;
    std::string text;
    std::uint16_t attr = console::kDefaultAttr;
  };
  std::vector<Put> puts;
  TermState start;
  std::string want;           // the bytes
  int every_order_up_to = 7;  // 0: reading order only
};

Screen screen_of(const std::vector<std::string>& rows, int cols, int n) {
  Screen s(cols, n);
  s.clear();
  for (std::size_t y = 0; y < rows.size(); ++y) {
    s.move_to(0, static_cast<int>(y));
    s.write(rows[y]);
  }
  return s;
}

TermState at(int x, int y, int fg = kPenDefault, int bg = kPenDefault) {
  TermState t;
  t.x = x;
  t.y = y;
  t.fg = fg;
  t.bg = bg;
  t.cursor_visible = 0;
  return t;
}

TEST(Bound, SmallFramesByHand) {
  const std::string row(20, 'x');
  const std::vector<Case> cases = {
      {"nothing changes", {"abc"}, {}, at(5, 2), ""},
      {"a glyph where the cursor is", {"abc"}, {{3, 1, "x"}}, at(3, 1), "x"},
      {"a move and a colour",
       {"abc"},
       {{9, 1, "x", kYellowOnBlack}},
       at(3, 1),
       "\x1b[6C\x1b[93;40mx"},
      {"blanks printed again rather than a move",
       {"abc"},
       {{5, 1, "x", kYellowOnBlack}},
       at(3, 1),
       "  \x1b[93;40mx"},
      // The pen has the blank's background already: no colour code.
      {"a blank on the same background",
       {},
       {{3, 1, "x", kYellowOnBlack}, {3, 1, " ", kWhiteOnBlack}},
       at(3, 1, 14, 0),
       " "},
      // The run to the right first, then the one at the far left.
      {"every order", {"abc"}, {{11, 0, "a"}, {2, 0, "b"}}, at(11, 0), "a\x1b[;3Hb"},
      {"reading order", {"abc"}, {{11, 0, "a"}, {2, 0, "b"}}, at(11, 0), "\x1b[9Db\x1b[8Ca", 0},
      {"printing over an unchanged cell", {"abc"}, {{0, 0, "X"}, {2, 0, "Z"}}, at(0, 0), "XbZ"},
      {"ECH after reprinting two cells",
       {row},
       {{2, 0, std::string(10, ' ')}},
       at(0, 0),
       "xx\x1b[10X"},
      {"EL", {"abcdefgh", "zz"}, {{3, 0, "     "}}, at(0, 0), "abc\x1b[K"},
      {"ED",
       {"abc", row, row, row},
       {{0, 1, std::string(20, ' ')}, {0, 2, std::string(20, ' ')}, {0, 3, std::string(20, ' ')}},
       at(0, 0),
       "\n\x1b[J"},
      // Unknown pen: the reset is the shortest way to the default colours.
      {"unknown colours", {"abc"}, {{1, 0, "Q"}}, at(1, 0, kPenUnknown, kPenUnknown), "\x1b[mQ"},
      // An unknown cursor: only an absolute move.
      {"unknown cursor", {"abc"}, {{4, 2, "Q"}}, TermState{-1, -1, false, 16, 16, 0}, "\x1b[3;5HQ"},
      // After the last column the next glyph would wrap: a carriage return first.
      {"after the last column",
       {"abc"},
       {{17, 3, "Q"}},
       TermState{19, 3, true, 16, 16, 0},
       "\r\x1b[17CQ"},
      // The reset is shorter than setting the background alone ("\e[49m").
      {"blank in the default background", {"", "   x"}, {{3, 1, " "}}, at(3, 1, 14, 0), "\x1b[m "},
      // No ECH on a row with a two-column glyph to its right.
      {"no ECH before a wide glyph",
       {row.substr(0, 14) + "游"},
       {{2, 0, std::string(10, ' ')}},
       at(2, 0),
       std::string(10, ' ')},
  };
  console::GlyphWidths widths;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Screen before = screen_of(c.before, 20, 4);
    Screen after = screen_of(c.before, 20, 4);
    for (const Case::Put& p : c.puts) {
      after.move_to(p.x, p.y);
      after.set_attr(p.attr);
      after.write(p.text);
    }
    const Picture shown = Picture::of(before);
    const Picture model = Picture::of(after);
    BoundOptions options;
    options.want_bytes = true;
    options.every_order_up_to = c.every_order_up_to;
    const BoundResult r = bound(&shown, c.start, FrameGoal{&model, 20, 4}, widths, options);
    EXPECT_EQ(escaped(r.encoding), escaped(c.want));
    EXPECT_EQ(r.bytes, c.want.size());
  }
}

TEST(Bound, CursorShownAtTheEnd) {
  console::GlyphWidths widths;
  Screen s(20, 4);
  s.clear();
  const Picture shown = Picture::of(s);
  s.move_to(6, 2);
  s.write("ok");
  const Picture model = Picture::of(s);
  TermState start = at(0, 0);
  start.cursor_visible = 0;
  BoundOptions options;
  options.want_bytes = true;
  const BoundResult r = bound(&shown, start, FrameGoal{&model, 20, 4, true, 3, 2}, widths, options);
  EXPECT_EQ(escaped(r.encoding), escaped("\x1b[3;7Hok\x1b[5D\x1b[?25h"));
  EXPECT_EQ(r.bytes, r.encoding.size());
}

TEST(Bound, TrackerFollowsTheCursorAndColours) {
  console::GlyphWidths widths;
  TermTracker t(20, 4, widths);
  t.feed("\x1b[2;5H");
  EXPECT_EQ(t.state().x, 4);
  EXPECT_EQ(t.state().y, 1);
  t.feed("\x1b[93;40m★\x1b[2C\b\n");
  EXPECT_EQ(t.state().x, 6);
  EXPECT_EQ(t.state().y, 2);
  EXPECT_EQ(t.state().fg, 14);
  EXPECT_EQ(t.state().bg, 0);
  t.feed("\x1b[;34m\x1b[?25h");
  EXPECT_EQ(t.state().fg, 1);
  EXPECT_EQ(t.state().bg, kPenDefault);
  EXPECT_EQ(t.state().cursor_visible, 1);
  t.feed("\x1b[4;19H游");  // ends in the last column: the next glyph wraps
  EXPECT_TRUE(t.state().pending);
  t.feed("\r");
  EXPECT_EQ(t.state().x, 0);
  EXPECT_FALSE(t.state().pending);
  t.feed("\x1b[5m");  // blinking: a pen the bound does not know
  EXPECT_EQ(t.state().fg, kPenUnknown);
}

// ---------------------------------------------------------------- random frames

struct VtDeleter {
  void operator()(VTerm* vt) const { vterm_free(vt); }
};

// "" when the emulator shows the model: glyphs, colours, fillers.
std::string differs(VTerm* vt, const Screen& model) {
  VTermScreen* vs = vterm_obtain_screen(vt);
  const auto cell = [vs](int x, int y) {
    VTermScreenCell c{};
    vterm_screen_get_cell(vs, VTermPos{y, x}, &c);
    return c;
  };
  const auto same_bg = [](const VTermScreenCell& v, std::uint16_t attr) {
    if (attr == console::kDefaultAttr) return static_cast<bool>(VTERM_COLOR_IS_DEFAULT_BG(&v.bg));
    return !VTERM_COLOR_IS_DEFAULT_BG(&v.bg) && VTERM_COLOR_IS_INDEXED(&v.bg) &&
           v.bg.indexed.idx == console::terminal_colour((attr >> 4) & 0x0F);
  };
  for (int y = 0; y < model.rows(); ++y) {
    for (int x = 0; x < model.cols(); ++x) {
      const console::Cell& m = model.at(x, y);
      if (m.tail || (m.ch >= 0x80 && x + 1 >= model.cols())) continue;
      const VTermScreenCell v = cell(x, y);
      const char32_t ch = v.chars[0] == 0 ? U' ' : v.chars[0];
      const std::string where = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
      if (ch != m.ch) return "glyph at " + where;
      if (!same_bg(v, m.attr)) return "background at " + where;
      if (m.ch != U' ') {
        const bool def = VTERM_COLOR_IS_DEFAULT_FG(&v.fg);
        if (m.attr == console::kDefaultAttr
                ? !def
                : (def || v.fg.indexed.idx != console::terminal_colour(m.attr & 0x0F))) {
          return "colour at " + where;
        }
      }
      if (m.ch >= 0x80 && v.width == 1) {
        const VTermScreenCell pad = cell(x + 1, y);
        if ((pad.chars[0] != U' ' && pad.chars[0] != U'═' && pad.chars[0] != 0) ||
            !same_bg(pad, m.attr)) {
          return "filler at " + where;
        }
      }
    }
  }
  return "";
}

// Random frames of a small screen: after the renderer has drawn one model,
// the next model differs here and there. The bound's own encoding must make
// libvterm show the next model in exactly the bound's bytes, and the
// renderer (an encoder with the same sequences) never sends fewer.
TEST(Bound, ReachedByItsEncodingAndNeverAboveTheRenderer) {
  const std::vector<std::string> pieces = {"a", "Z", " ",  "  ",     "      ",   "★",         "■",
                                           "═", "╔", "游", "下一个", "score 10", "          "};
  console::GlyphWidths widths;
  constexpr int kCols = 24;
  constexpr int kRows = 6;
  int every_order = 0;
  int frames = 0;
  // 15 sessions under ./test; BOUND_SEEDS=60 (or more) for a longer run.
  const char* seeds_env = std::getenv("BOUND_SEEDS");
  const unsigned seeds =
      seeds_env != nullptr ? static_cast<unsigned>(std::strtoul(seeds_env, nullptr, 10)) : 15;
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    std::unique_ptr<VTerm, VtDeleter> vt(vterm_new(kRows, kCols));
    vterm_set_utf8(vt.get(), 1);
    vterm_screen_reset(vterm_obtain_screen(vt.get()), 1);
    console::Renderer renderer(console::Charset::kUtf8);
    TermTracker tracker(kCols, kRows, widths);
    console::FakeBackend inked({.cols = kCols, .rows = kRows});
    Screen model(kCols, kRows);
    model.clear();
    const auto feed = [&](const std::string& bytes) {
      vterm_input_write(vt.get(), bytes.data(), bytes.size());
      tracker.feed(bytes);
    };
    const std::string first = renderer.render(model, widths, {kCols, kRows}, false);
    feed(first);
    inked.write(first);
    for (int frame = 0; frame < 12; ++frame) {
      const Picture shown = Picture::of(model);
      const TermState start = tracker.state();
      const std::size_t changes = 1 + pick(frame % 3 == 0 ? 12 : 4);
      for (std::size_t k = 0; k < changes; ++k) {
        model.move_to(static_cast<int>(pick(kCols)), static_cast<int>(pick(kRows)));
        model.set_attr(pick(3) == 0 ? console::kDefaultAttr
                                    : static_cast<std::uint16_t>(pick(256)));
        model.write(pieces[pick(pieces.size())]);
      }
      if (pick(15) == 0) model.clear();
      const Picture next = Picture::of(model);
      const bool show = pick(4) == 0;
      BoundOptions options;
      options.want_bytes = true;
      options.ech_before_wide = true;  // as the renderer may
      options.every_order_up_to = 6;   // a test under the sanitizers: quick enough
      const BoundResult r = bound(
          &shown, start, FrameGoal{&next, kCols, kRows, show, model.cursor_x(), model.cursor_y()},
          widths, options);
      every_order += r.every_order ? 1 : 0;
      ++frames;
      ASSERT_EQ(r.encoding.size(), r.bytes) << escaped(r.encoding);
      // The bound's encoding, on a second emulator in the same state.
      std::unique_ptr<VTerm, VtDeleter> check(vterm_new(kRows, kCols));
      vterm_set_utf8(check.get(), 1);
      vterm_screen_reset(vterm_obtain_screen(check.get()), 1);
      {
        // Bring it to the same state: draw the shown model, then put the
        // cursor and colours where the tracker says they are.
        console::Renderer again(console::Charset::kUtf8);
        Screen copy(kCols, kRows);
        copy.clear();
        for (int y = 0; y < kRows; ++y) {
          for (int x = 0; x < kCols; ++x) {
            const console::Cell& c = shown.at(x, y);
            if (c.tail) continue;
            copy.move_to(x, y);
            copy.set_attr(c.attr);
            copy.put(c.ch);
          }
        }
        std::string setup = again.render(copy, widths, {kCols, kRows}, start.cursor_visible == 1);
        if (start.y >= 0) {
          setup += "\x1b[" + std::to_string(start.y + 1) + ";" + std::to_string(start.x + 1) + "H";
          if (start.pending) {
            // Print the last column's glyph again, so that the next one wraps.
            const console::Cell& c = shown.at(kCols - 1, start.y);
            if (!c.tail && c.ch < 0x80) {
              setup += console::sgr(std::nullopt, console::pen_of(c.attr)) + console::to_utf8(c.ch);
            } else {
              setup.clear();  // a rare state to rebuild: skip this check
            }
          }
        }
        if (!setup.empty() && start.fg != kPenUnknown) {
          const std::uint16_t attr =
              start.fg == kPenDefault && start.bg == kPenDefault
                  ? console::kDefaultAttr
                  : static_cast<std::uint16_t>((start.bg == kPenDefault ? 0 : start.bg << 4) |
                                               (start.fg == kPenDefault ? 7 : start.fg));
          if ((start.fg == kPenDefault) == (start.bg == kPenDefault)) {
            setup += console::sgr(std::nullopt, console::pen_of(attr));
            vterm_input_write(check.get(), setup.data(), setup.size());
            vterm_input_write(check.get(), r.encoding.data(), r.encoding.size());
            EXPECT_EQ(differs(check.get(), model), "")
                << "frame " << frame << ": " << escaped(r.encoding);
            // Where glyphs drawn one column wide paint over their padding.
            console::FakeBackend inked_too({.cols = kCols, .rows = kRows});
            inked_too.write(setup);
            inked_too.write(r.encoding);
            EXPECT_EQ(inked_too.stray_ink(model), "")
                << "frame " << frame << ": " << escaped(r.encoding);
          }
        }
      }
      const std::string ours = renderer.render(model, widths, {kCols, kRows}, show);
      // Over every order of the runs, a lower bound; in reading order only,
      // a renderer that reorders may do better.
      if (r.every_order) {
        EXPECT_LE(r.bytes, ours.size())
            << "frame " << frame << "\n  bound:    " << escaped(r.encoding)
            << "\n  renderer: " << escaped(ours);
      }
      feed(ours);
      ASSERT_EQ(differs(vt.get(), model), "");
      inked.write(ours);
      ASSERT_EQ(inked.stray_ink(model), "") << escaped(ours);
    }
  }
  EXPECT_GT(every_order, frames / 4);
}

}  // namespace
}  // namespace bench
