// What the terminal shows after each frame is exactly what the program drew.
// A test double whose writes go into the harness's terminal (libvterm, a
// real terminal emulator) compares, after every frame, each visible cell of the emulator's screen
// with the console's model: glyph, position and colour.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "brakka/game.h"
#include "console/console.h"
#include "console/fake.h"
#include "harness/diagnostics.h"
#include "harness/terminal.h"
#include "inspect.h"
#include "orvane/game.h"
#include "renderer.h"
#include "zemlo/game.h"

namespace {

using console::Cell;
using console::Console;
using console::FakeBackend;

class VtermBackend : public FakeBackend {
 public:
  explicit VtermBackend(const Traits& traits)
      : FakeBackend(traits), term_(terminal_options(traits)) {
    // The cursor where the shell left it.
    term_.feed("\x1b[" + std::to_string(traits.start_y + 1) + ";" +
               std::to_string(traits.start_x + 1) + "H");
  }

  // text: every glyph beyond ASCII the program says it draws; each one
  // drawn must be among them.
  void attach(Console* con, std::string_view text) {
    con_ = con;
    text_ = text;
  }
  int frames() const { return frames_; }
  const std::string& first_mismatch() const { return mismatch_; }
  long glyphs_checked() const { return checked_; }

  void write(std::string_view bytes) override {
    FakeBackend::write(bytes);
    const console::Size s = size();
    if (s.cols != term_.cols() || s.rows != term_.rows()) term_.resize(s.cols, s.rows);
    term_.feed(bytes);
    term_.take_replies();  // the test double answers the probes itself
    last_.assign(bytes);
    ++frames_;
    if (con_ != nullptr && mismatch_.empty()) compare();
  }

 private:
  static harness::TerminalOptions terminal_options(const Traits& traits) {
    harness::TerminalOptions o;
    o.cols = traits.cols;
    o.rows = traits.rows;
    o.ambiguous_wide = traits.ambiguous_wide;
    return o;
  }

  static bool same_background(int bg, std::uint16_t attr) {
    if (attr == console::kDefaultAttr) return bg == harness::kDefaultColor;
    return bg == console::terminal_colour((attr >> 4) & 0x0F);
  }

  void fail(int x, int y, const std::string& what) {
    std::ostringstream os;
    os << "frame " << frames_ << " cell (" << x << ", " << y << "): " << what
       << "\nmodel row: " << console::screen_of(*con_).row_text(y)
       << "\nlast frame: " << harness::printable(last_);
    mismatch_ = os.str();
  }

  void compare() {
    const console::Screen& model = console::screen_of(*con_);
    const int cols = term_.cols();
    const int rows = term_.rows();
    if (model.cols() < cols || model.rows() < rows) return;
    // A glyph this terminal paints over its padding leaves no remnant.
    if (const std::string stray = stray_ink(model); !stray.empty()) {
      fail(0, 0, stray);
      return;
    }
    for (int y = 0; y < rows && mismatch_.empty(); ++y) {
      for (int x = 0; x < cols && mismatch_.empty(); ++x) {
        const Cell& m = model.at(x, y);
        if (m.foreign || m.tail) continue;
        if (m.ch >= 0x80 && x + 1 >= cols) continue;  // half a glyph: clipped
        const std::string shown = term_.cell(x, y);
        const std::string drawn = console::to_utf8(m.ch);
        if (m.ch >= 0x80 && !text_.empty() && text_.find(drawn) == std::string_view::npos) {
          fail(x, y, "\"" + drawn + "\" is not in the program's text (Options::text)");
          return;
        }
        if (shown != drawn) {
          fail(x, y, "glyph \"" + shown + "\" shown, \"" + (drawn + "\" drawn"));
          return;
        }
        if (!same_background(term_.bg(x, y), m.attr)) {
          fail(x, y, "background differs from " + std::to_string(m.attr));
          return;
        }
        if (m.ch >= 0x80 && !term_.cell(x + 1, y).empty()) {
          // Drawn one column wide by this terminal: padded, never overdrawn,
          // the padding in the glyph's background.
          const std::string pad = term_.cell(x + 1, y);
          if (pad != " " && pad != "═") {
            fail(x + 1, y, "padding overwritten");
          } else if (!same_background(term_.bg(x + 1, y), m.attr)) {
            fail(x + 1, y, "padding's background differs from " + std::to_string(m.attr));
          }
        }
        if (m.ch != U' ') {
          ++checked_;
          const int fg = term_.fg(x, y);
          if (m.attr == console::kDefaultAttr) {
            if (fg != harness::kDefaultColor) fail(x, y, "coloured, drawn in default colours");
          } else if (fg != console::terminal_colour(m.attr & 0x0F)) {
            fail(x, y, "colour differs from " + std::to_string(m.attr));
          }
        }
      }
    }
  }

  harness::Terminal term_;
  Console* con_ = nullptr;
  std::string_view text_;
  int frames_ = 0;
  long checked_ = 0;
  std::string mismatch_;
  std::string last_;  // the latest frame's bytes
};

struct Session {
  VtermBackend* backend;
  std::unique_ptr<Console> con;
};

// A session on a terminal that draws the ambiguous glyphs one column wide
// (the console pads them) or two (it must not).
Session make(FakeBackend::Traits traits, console::Options options, bool wide) {
  traits.ambiguous_wide = wide;
  auto backend = std::make_unique<VtermBackend>(traits);
  VtermBackend* raw = backend.get();
  auto con = std::make_unique<Console>(std::move(backend), options);
  raw->attach(con.get(), options.text);
  return {raw, std::move(con)};
}

template <typename Play>
void run_to_end(Session& s, Play play) {
  try {
    play(*s.con);
  } catch (const console::Closed&) {
  }
  EXPECT_EQ(s.backend->first_mismatch(), "");
  EXPECT_GT(s.backend->frames(), 20);
  EXPECT_GT(s.backend->glyphs_checked(), 1000);
}

// Every session in both kinds of terminal.
class Frames : public ::testing::TestWithParam<bool> {};

std::string terminal_name(const ::testing::TestParamInfo<bool>& param) {
  return param.param ? "wide" : "narrow";
}

INSTANTIATE_TEST_SUITE_P(Terminals, Frames, ::testing::Values(false, true), terminal_name);

TEST_P(Frames, BrakkaEveryFrameMatches) {
  FakeBackend::Traits t;
  t.cols = 80;
  t.rows = 25;
  Session s = make(t, brakka::kOptions, GetParam());
  std::mt19937 rng(7);
  const char* keys[] = {"\x1b[D", "\x1b[C", "\x1b[A", "\x1b[B", "K", "M", "H", " "};
  for (int k = 0; k < 600; ++k) {
    std::string key = keys[rng() % 8];
    if (key == " ") key = "  ";  // pause and resume at once
    s.backend->type_at(static_cast<std::int64_t>(k) * 170, key);
  }
  run_to_end(s, [](Console& con) { brakka::Game(con).run(); });
}

TEST_P(Frames, ZemloEveryFrameMatches) {
  FakeBackend::Traits t;
  t.cols = 80;
  t.rows = 25;
  t.start_y = 3;
  Session s = make(t, zemlo::kOptions, GetParam());
  std::mt19937 rng(11);
  const char* keys[] = {"w", "a", "s", "d", "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D"};
  s.backend->type("1\r");
  for (int k = 0; k < 1500; ++k) {
    if (k % 400 == 399) {
      s.backend->type("\x1b");
      s.backend->type(k % 800 == 399 ? "2\r" : "1\r");
      s.backend->type("x");
      s.backend->type("1\r");
    }
    s.backend->type(keys[rng() % 8]);
  }
  run_to_end(s, [](Console& con) { zemlo::Game(con).run(); });
}

TEST_P(Frames, OrvaneEveryFrameMatches) {
  FakeBackend::Traits t;
  t.cols = 100;
  t.rows = 30;
  Session s = make(t, orvane::kOptions, GetParam());
  std::mt19937 rng(5);
  s.backend->type_at(0, "3\r");
  s.backend->type_at(300, "x");
  s.backend->type_at(600, "1\r");
  const int vks[] = {console::kVkUp, console::kVkDown, console::kVkLeft, console::kVkRight};
  for (int k = 0; k < 40; ++k) {
    const std::int64_t at = 1000 + static_cast<std::int64_t>(k) * 900;
    s.backend->hold(vks[rng() % 4], at, at + 100);
  }
  s.backend->type_at(40000, "1\r");
  s.backend->type_at(40500, "1\r");
  run_to_end(s, [](Console& con) { orvane::Game(con).run(); });
}

// Random drawing on the console, the way the games draw: placed and streamed
// text in every colour, box and shape glyphs, Chinese text, blanks of every
// length, clears and scrolling, a frame ended at random, on terminals from 12
// to 81 columns, resized now and then. Each seed is a different session; every frame must leave
// the terminal showing the model.
TEST_P(Frames, RandomDrawingEveryFrameMatches) {
  const std::vector<std::string> pieces = {"□",
                                           "■",
                                           "★",
                                           "●",
                                           "═",
                                           "║",
                                           "╔",
                                           "╗",
                                           "╚",
                                           "╝",
                                           "↑",
                                           "游戏",
                                           "下一个方块：",
                                           " ",
                                           "  ",
                                           "        ",
                                           "                    ",
                                           "ab",
                                           "score : 100",
                                           "|",
                                           "\t",
                                           "\b",
                                           "**********"};
  std::string text;  // every glyph drawn, declared as a program does
  for (const std::string& piece : pieces) text += piece;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    FakeBackend::Traits t;
    t.cols = 12 + static_cast<int>(rng() % 70);  // narrow ones too: text wraps
    t.rows = 5 + static_cast<int>(rng() % 20);
    t.start_y = static_cast<int>(rng() % static_cast<unsigned>(t.rows));
    Session s = make(t, console::Options{.text = text}, GetParam());
    Console& con = *s.con;
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    for (int step = 0; step < 3000 && s.backend->first_mismatch().empty(); ++step) {
      switch (pick(12)) {
        case 0:
          con.gotoxy(static_cast<int>(pick(90)), static_cast<int>(pick(28)));
          break;
        case 1:
          con.color(static_cast<int>(pick(256)));
          break;
        case 2:
          con.color(7);
          break;
        case 3:
          if (pick(20) == 0) con.cls();
          if (pick(40) == 0) {  // the window is resized: the next wait sees it
            s.backend->resize_at(s.backend->now(), 12 + static_cast<int>(pick(70)),
                                 5 + static_cast<int>(pick(20)));
          }
          break;
        case 4:
          con.puts(pieces[pick(pieces.size())]);  // a line and a newline: may scroll
          break;
        case 5:
          con.sleep_ms(static_cast<int>(pick(3)));  // the frame ends
          break;
        default:
          con.print(pieces[pick(pieces.size())]);
          break;
      }
    }
    con.sleep_ms(1);
    EXPECT_EQ(s.backend->first_mismatch(), "");
    EXPECT_GT(s.backend->frames(), 20);
  }
}

}  // namespace
