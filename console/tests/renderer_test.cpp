// The renderer: what reaches the terminal for a model.
#include "renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "console/fake.h"

namespace console {
namespace {

TEST(Renderer, ConsoleColoursMapToSgr) {
  const int want[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  for (int code = 0; code < 16; ++code) {
    EXPECT_EQ(sgr(std::nullopt, pen_of(static_cast<std::uint16_t>(code))),
              "\x1b[" + std::to_string(want[code]) + ";40m")
        << code;
    // Background nibble: add 10.
    EXPECT_EQ(sgr(std::nullopt, pen_of(static_cast<std::uint16_t>(code << 4 | 7))),
              "\x1b[37;" + std::to_string(want[code] + 10) + "m")
        << code;
  }
  // Only what changed is sent.
  EXPECT_EQ(sgr(pen_of(12), pen_of(14)), "\x1b[93m");
  EXPECT_EQ(sgr(pen_of(12), pen_of(kDefaultAttr)), "\x1b[m");
}

struct Fixture {
  Screen model{20, 4};
  Renderer r{Charset::kUtf8};
  GlyphWidths widths;
  Fixture() {
    model.clear();
    r.render(model, widths, {20, 4}, false);
  }
  std::string frame() { return r.render(model, widths, {20, 4}, false); }
};

TEST(Renderer, NothingChangedSendsNothing) {
  Fixture f;
  EXPECT_EQ(f.frame(), "");
  f.model.clear();
  EXPECT_EQ(f.frame(), "");
  f.model.move_to(3, 1);
  f.model.write("hi");
  // Three blanks printed again and a line feed: shorter than a move.
  EXPECT_EQ(f.frame(), "   \nhi");
  // The same content drawn again after a clear: nothing.
  f.model.clear();
  f.model.move_to(3, 1);
  f.model.write("hi");
  EXPECT_EQ(f.frame(), "");
}

TEST(Renderer, ShortCursorMotionAndColourOnlyOnChange) {
  Fixture f;
  f.model.move_to(2, 2);
  f.model.set_attr(14);
  f.model.write("★");
  f.model.move_to(6, 2);
  f.model.write("★");
  const std::string out = f.frame();
  // One colour code for both, and a short move between them.
  EXPECT_EQ(out, "  \n\n\x1b[93;40m★ \x1b[2C★ ");
  f.model.move_to(2, 2);
  f.model.set_attr(3);
  f.model.write("■");
  // A changed glyph is sent with its filler, which the old glyph may have
  // painted over.
  EXPECT_EQ(f.frame(), "\x1b[6D\x1b[36m■ ");
  f.model.move_to(6, 2);
  f.model.set_attr(0x13);  // on blue: the filler's background changes too
  f.model.write("■");
  EXPECT_EQ(f.frame(), "\x1b[2C\x1b[44m■ ");
}

// ECH is sent only on a row where the terminal shows no two-column glyph
// from the erase to the row's end: mlterm erases the wrong cells there.
TEST(Renderer, NoEraseOfCharactersBeforeTwoColumnGlyphs) {
  struct Case {
    const char* name;
    const char* row;  // what the terminal shows first, from column 0
    int x;            // ten blanks from here on; the row's rest stays
    bool wide_ambiguous;
    bool ech;
  };
  const Case cases[] = {
      {"ASCII only", "ab0123456789cdefghij", 2, false, true},
      {"a CJK character right of the erase", "ab0123456789cd您的", 2, false, false},
      {"CJK characters erased", "ab您的得分是xyzuvw", 2, false, false},
      {"CJK left of the erase only", "您的0123456789cdefgh", 4, false, true},
      {"a box glyph padded to two columns", "ab0123456789cd□x", 2, false, true},
      {"a box glyph the terminal draws wide", "ab0123456789cd□x", 2, true, false},
  };
  for (const Case& c : cases) {
    Screen model{20, 2};
    Renderer r{Charset::kUtf8};
    GlyphWidths widths;
    if (c.wide_ambiguous) widths.set(U'□', 2);
    model.clear();
    model.move_to(0, 0);
    model.write(c.row);
    r.render(model, widths, {20, 2}, false);
    const std::string before = model.row_text(0);
    model.move_to(c.x, 0);
    model.write("          ");
    const std::string out = r.render(model, widths, {20, 2}, false);
    EXPECT_EQ(out.find("10X") != std::string::npos, c.ech) << c.name << ": " << out;
    // Whatever the bytes, the rest of the row is still there.
    EXPECT_NE(model.row_text(0).find_last_not_of(' '), std::string::npos) << c.name;
    EXPECT_NE(before, model.row_text(0)) << c.name;
  }
}

// Blank areas are erased, not printed: a long run inside a row by ECH, the
// rest of a row by EL, the rest of the screen by ED; short runs as spaces.
TEST(Renderer, BlanksAreErasedTheShortWay) {
  Fixture f;
  for (int y = 0; y < 4; ++y) {
    f.model.move_to(0, y);
    f.model.write("abcdefghijklmnopqrs");
  }
  f.frame();
  f.model.move_to(2, 0);
  f.model.write("          ");  // ten blanks between "ab" and "mn..."
  f.model.move_to(15, 1);
  f.model.write("   ");  // three: cheaper as spaces
  EXPECT_EQ(f.frame(), "\x1b[;3H\x1b[10X\n\x1b[13C   ");
  // Rows 2 and 3 from column 4 on, then row 3 whole: one erase to the end.
  f.model.move_to(4, 2);
  f.model.write("               ");
  f.model.move_to(0, 3);
  f.model.write("                   ");
  EXPECT_EQ(f.frame(), "\x1b[3;5H\x1b[J");
  // The screen now shows exactly the model: nothing more to send.
  EXPECT_EQ(f.frame(), "");
  // Row 0 blank whole: one erase of the line.
  f.model.move_to(0, 0);
  f.model.write("  ");
  f.model.move_to(12, 0);
  f.model.write("       ");
  EXPECT_EQ(f.frame(), "\x1b[H\x1b[K");
}

// A terminal for the renderer's bytes: the sequences it sends, each glyph
// as wide as the terminal draws it.
class Glass {
 public:
  Glass(int cols, int rows, const GlyphWidths& widths)
      : cols_(cols),
        rows_(rows),
        cells_(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows)),
        widths_(widths) {}

  void feed(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
      const char b = s[i];
      if (b == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
        std::size_t k = i + 2;
        while (k < s.size() && (s[k] < 0x40 || s[k] > 0x7e)) ++k;
        control(s.substr(i + 2, k - i - 2), s[k]);
        i = k + 1;
      } else if (b == '\r') {
        x_ = 0;
        ++i;
      } else if (b == '\n') {
        y_ = std::min(y_ + 1, rows_ - 1);
        ++i;
      } else if (b == '\b') {
        x_ = std::max(x_ - 1, 0);
        ++i;
      } else {
        const char32_t c = next_code_point(s, i);
        const int w = c < 0x80 ? 1 : widths_.terminal_width(c);
        for (int k = 0; k < w && x_ + k < cols_; ++k) at(x_ + k, y_) = {k == 0 ? c : 0, attr_};
        x_ = std::min(x_ + w, cols_ - 1);
      }
    }
  }

  // "" when the terminal shows the model: each glyph in its colours, a blank
  // in its background, the padding of a glyph drawn one column wide a blank
  // (or the line) in the glyph's background.
  std::string differs(const Screen& model) const {
    for (int y = 0; y < rows_; ++y) {
      for (int x = 0; x < cols_; ++x) {
        const Cell& m = model.at(x, y);
        if (m.foreign || m.tail) continue;
        const Shown& t = at(x, y);
        const std::string where = " at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        if (t.ch != m.ch) return "glyph" + where;
        if (!same_background(t.attr, m.attr)) return "background" + where;
        if (m.ch != U' ' && t.attr != m.attr) return "colour" + where;
        if (m.ch >= 0x80 && widths_.terminal_width(m.ch) == 1) {
          const Shown& pad = at(x + 1, y);
          if (pad.ch != widths_.padding_for(m.ch) || !same_background(pad.attr, m.attr)) {
            return "padding" + where;
          }
        }
      }
    }
    return "";
  }

 private:
  struct Shown {
    char32_t ch = U' ';
    std::uint16_t attr = kDefaultAttr;
  };
  static bool same_background(std::uint16_t a, std::uint16_t b) {
    return (a == kDefaultAttr || b == kDefaultAttr) ? a == b : (a >> 4) == (b >> 4);
  }
  std::size_t index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(cols_) +
           static_cast<std::size_t>(x);
  }
  Shown& at(int x, int y) { return cells_[index(x, y)]; }
  const Shown& at(int x, int y) const { return cells_[index(x, y)]; }
  void erase(int x0, int x1, int y) {
    for (int x = x0; x < x1; ++x) at(x, y) = {U' ', kDefaultAttr};
  }
  void control(std::string_view params, char final) {
    std::vector<int> n{0};
    for (const char c : params) {
      if (c == ';') n.push_back(0);
      if (c >= '0' && c <= '9') n.back() = n.back() * 10 + (c - '0');
    }
    const auto arg = [&](std::size_t k) { return k < n.size() && n[k] > 0 ? n[k] : 1; };
    if (!params.empty() && params[0] == '?') return;  // the cursor shown or hidden
    switch (final) {
      case 'H':
        y_ = std::min(arg(0), rows_) - 1;
        x_ = std::min(arg(1), cols_) - 1;
        break;
      case 'A':
        y_ = std::max(y_ - arg(0), 0);
        break;
      case 'B':
        y_ = std::min(y_ + arg(0), rows_ - 1);
        break;
      case 'C':
        x_ = std::min(x_ + arg(0), cols_ - 1);
        break;
      case 'D':
        x_ = std::max(x_ - arg(0), 0);
        break;
      case 'X':
        erase(x_, std::min(x_ + arg(0), cols_), y_);
        break;
      case 'K':
        erase(n[0] == 0 ? x_ : 0, n[0] == 1 ? x_ + 1 : cols_, y_);
        break;
      case 'J':
        for (int y = n[0] == 0 ? y_ : 0; y < rows_; ++y)
          erase(n[0] == 0 && y == y_ ? x_ : 0, cols_, y);
        break;
      case 'm':
        for (const int p : n) {
          const auto colour = [](int code, int base) { return terminal_colour(code - base); };
          const int fg = attr_ == kDefaultAttr ? 7 : (attr_ & 0x0F);
          const int bg = attr_ == kDefaultAttr ? 0 : (attr_ >> 4);
          if (p == 0) attr_ = kDefaultAttr;
          if (p >= 30 && p <= 37) attr_ = static_cast<std::uint16_t>(bg << 4 | colour(p, 30));
          if (p >= 90 && p <= 97) attr_ = static_cast<std::uint16_t>(bg << 4 | colour(p, 90) | 8);
          if (p >= 40 && p <= 47) attr_ = static_cast<std::uint16_t>(colour(p, 40) << 4 | fg);
          if (p >= 100 && p <= 107)
            attr_ = static_cast<std::uint16_t>((colour(p, 100) | 8) << 4 | fg);
        }
        break;
      default:
        break;
    }
  }

  int cols_;
  int rows_;
  std::vector<Shown> cells_;
  const GlyphWidths& widths_;
  int x_ = 0;
  int y_ = 0;
  std::uint16_t attr_ = kDefaultAttr;
};

// The encoding's smaller savings, each on a small frame: the frame reaches
// the model, in at most so many bytes (what the saving brings it down to).
TEST(Renderer, ShortestWaysToTheChangedCells) {
  struct Put {
    int x;
    int y;
    const char* text;
    std::uint16_t attr = kDefaultAttr;
  };
  struct Case {
    const char* name;
    std::vector<Put> before;  // drawn in a first frame
    std::vector<Put> change;  // the frame under test
    std::size_t most;
  };
  const Case cases[] = {
      // Reading order would take \e[;2Hb\e[4;17Hc.
      {"the change next to the cursor first, though later in reading order",
       {{15, 3, "a"}},
       {{1, 0, "b"}, {16, 3, "c"}},
       7},
      // Reading order: \e[8D\e[36m■ \e[93m★ .
      {"the glyph in the present colours first, then back for the other",
       {{10, 1, "★", 0x0E}},
       {{3, 1, "■", 0x03}, {5, 1, "★", 0x0E}},
       21},
      {"a blank on the present background needs no colour code",
       {{2, 1, "x", 0x1E}},
       {{3, 1, " ", 0x17}},
       1},
      {"no filler where the column after shows its blank already", {}, {{4, 2, "■"}}, 9},
      {"a filler printed again before a line feed, not stepped over",
       {},
       {{0, 0, "■"}, {2, 1, "y"}},
       6},
      {"one move and one colour code for two glyphs", {}, {{2, 2, "★", 14}, {6, 2, "★", 14}}, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    Glass glass(20, 4, f.widths);
    glass.feed("\x1b[H\x1b[2J");
    for (const auto* puts : {&c.before, &c.change}) {
      for (const Put& p : *puts) {
        f.model.move_to(p.x, p.y);
        f.model.set_attr(p.attr);
        f.model.write(p.text);
      }
      const std::string out = f.frame();
      glass.feed(out);
      EXPECT_EQ(glass.differs(f.model), "") << testing::PrintToString(out);
      if (puts == &c.change) {
        EXPECT_LE(out.size(), c.most) << testing::PrintToString(out);
      }
    }
  }
}

// More stretches than every order of them can be tried for, drawn from the
// cursor standing after a "z" at the bottom right.
TEST(Renderer, ManyStretchesShorterThanReadingOrder) {
  struct AfterZ {
    Screen model{20, 6};
    Renderer r{Charset::kUtf8};
    GlyphWidths widths;
    AfterZ() {
      model.clear();
      frame();
      model.move_to(15, 5);
      model.write("z");
      frame();
    }
    std::string frame() { return r.render(model, widths, {20, 6}, false); }
  };
  {
    // Six: the best order over subsets of them, when that is shorter than
    // reading order (26 bytes, as the nearest first here).
    AfterZ t;
    t.model.move_to(16, 5);
    t.model.write("a");
    t.model.move_to(16, 4);
    t.model.write("b");
    t.model.move_to(12, 3);
    t.model.write("c");
    for (const int x : {1, 4, 7}) {
      t.model.move_to(x, 0);
      t.model.write("d");
    }
    EXPECT_EQ(t.frame(), "a\x1b[A\bb\x1b[4;13Hc\x1b[;2Hd  d  d");
  }
  {
    // Eleven, more than the best order is searched for: the nearest next one
    // each time. The two at the bottom first, then the top row printed
    // through (reading order would take 31 bytes:
    // "\x1b[;2Hd d d d d d d d d\x1b[6;18Ha b").
    AfterZ t;
    t.model.move_to(17, 5);
    t.model.write("a b");
    for (int x = 1; x <= 17; x += 2) {
      t.model.move_to(x, 0);
      t.model.write("d");
    }
    EXPECT_EQ(t.frame(), " a b\x1b[;2Hd d d d d d d d d");
  }
}

// Seven stretches where the nearest next one each time is not the shortest
// way: from (13,4) the nearest first takes 32 bytes
// ("\x1b[Hd\n\x1b[16Ca\x1b[4;6Hfb\n\x1b[6Dg c\x1b[9Ce"), the best order 28.
TEST(Renderer, ManyStretchesInTheBestOrder) {
  Screen model(20, 6);
  model.clear();
  Renderer r(Charset::kUtf8);
  GlyphWidths widths;
  r.render(model, widths, {20, 6}, false);
  model.move_to(14, 3);
  model.write("z");
  r.render(model, widths, {20, 6}, false);  // the cursor stands after the "z"
  const struct {
    int x;
    int y;
    const char* glyph;
  } writes[] = {{17, 1, "a"}, {6, 3, "b"}, {3, 4, "c"}, {0, 0, "d"},
                {13, 4, "e"}, {5, 3, "f"}, {1, 4, "g"}};
  for (const auto& w : writes) {
    model.move_to(w.x, w.y);
    model.write(w.glyph);
  }
  EXPECT_EQ(r.render(model, widths, {20, 6}, false),
            "\n\b\be\r\x1b[Cg c \x1b[Afb\x1b[Hd\n\x1b[16Ca");
}

// Two stretches so long that their orders could come to more bytes than the
// order search counts in: drawn in the nearest order, and the terminal shows
// the model.
TEST(Renderer, StretchesTooLongForTheOrderSearch) {
  const int cols = 4000;
  Screen model(cols, 3);
  model.clear();
  Renderer r(Charset::kUtf8);
  GlyphWidths widths;
  Glass glass(cols, 3, widths);
  glass.feed(r.render(model, widths, {cols, 3}, false));
  std::string row;
  for (int k = 0; k < cols / 2; ++k) row += "中";
  for (const int y : {0, 2}) {
    model.move_to(0, y);
    model.write(row);
  }
  const std::string out = r.render(model, widths, {cols, 3}, false);
  glass.feed(out);
  EXPECT_EQ(glass.differs(model), "");
  EXPECT_LT(out.size(), 2 * row.size() + 20);
}

// A frame that changes much: the changes down to a row, one erase below, and
// the rest drawn on the blank screen, when that is shorter.
TEST(Renderer, MuchChangedEraseBelowAndDrawTheRest) {
  Screen model(40, 12);
  model.clear();
  Renderer r(Charset::kUtf8);
  GlyphWidths widths;
  for (int y = 0; y < 12; ++y) {
    model.move_to(0, y);
    model.write(std::string(40, 'x'));
  }
  r.render(model, widths, {40, 12}, false);
  const std::string text = "0123456789012345678901234";
  for (int y = 2; y < 12; ++y) {
    model.move_to(0, y);
    model.write(text + std::string(15, ' '));
  }
  // Each row would otherwise end with its own erase (\e[K).
  std::string want = "\x1b[3H\x1b[J" + text;
  for (int y = 3; y < 12; ++y) want += "\n\r" + text;
  EXPECT_EQ(r.render(model, widths, {40, 12}, false), want);
}

TEST(Renderer, AmbiguousGlyphPaddingOnNarrowAndWideTerminals) {
  Screen model(20, 2);
  model.clear();
  model.write("╔═╗□游");
  GlyphWidths narrow;
  narrow.set_padding("══╔═");
  Renderer rn(Charset::kUtf8);
  rn.render(model, narrow, {20, 2}, false);
  GlyphWidths wide;
  const std::vector<char32_t> probed = GlyphWidths::probe_set("╔═╗□游");
  wide.apply(probed, std::vector<std::optional<int>>(probed.size(), 2));
  Renderer rw(Charset::kUtf8);
  const std::string w = rw.render(model, wide, {20, 2}, false);
  EXPECT_NE(w.find("╔═╗□游"), std::string::npos);
  Screen again(20, 2);
  again.clear();
  again.write("╔═╗□游");
  Renderer rn2(Charset::kUtf8);
  const std::string n = rn2.render(again, narrow, {20, 2}, false);
  // Lines declared to run on do so through their padding; other glyphs get a
  // blank; CJK none.
  EXPECT_NE(n.find("╔═══╗ □ 游"), std::string::npos) << n;
}

// A terminal may paint a glyph it draws one column wide over its filler
// too (mlterm in a Chinese locale, xterm with some fonts), and keeps that
// ink until the filler's column is written: when such a glyph changes, its
// filler goes out again, and no ink stays outside the model.
TEST(Renderer, ChangedPaddedGlyphsLeaveNoInk) {
  struct Case {
    const char* name;
    const char* before;  // drawn at (2, 1), then `after` written over it there
    const char* after;
    std::uint16_t attr;
  };
  const Case cases[] = {
      {"the glyph leaves", "□", "  ", kDefaultAttr},
      {"another glyph", "□", "●", kDefaultAttr},
      {"a letter", "■", "a ", kDefaultAttr},
      {"another colour, the same background", "★", "★", 0x0E},
      {"a row moves on by one glyph", "□■★●", "  □■★●", kDefaultAttr},
      {"blanks of the glyph's background", "■", "  ", 0x07},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBackend term({.cols = 20, .rows = 4});
    Screen model(20, 4);
    model.clear();
    Renderer r(Charset::kUtf8);
    GlyphWidths widths;
    model.move_to(2, 1);
    model.write(c.before);
    term.write(r.render(model, widths, {20, 4}, false));
    EXPECT_EQ(term.stray_ink(model), "");
    model.move_to(2, 1);
    model.set_attr(c.attr);
    model.write(c.after);
    term.write(r.render(model, widths, {20, 4}, false));
    EXPECT_EQ(term.stray_ink(model), "");
  }
}

#ifndef _WIN32  // the Windows console always runs in UTF-8
TEST(Renderer, GbkOutputThroughIconv) {
  Screen model(20, 2);
  model.clear();
  model.write("游戏□");
  Renderer r(Charset::kGbk);
  GlyphWidths widths;
  widths.set(U'□', 2);
  const std::string out = r.render(model, widths, {20, 2}, false);
  EXPECT_NE(out.find("\xd3\xce\xcf\xb7\xa1\xf5"), std::string::npos);
}
#endif

TEST(Renderer, ClippedToTheTerminal) {
  Screen model(30, 6);
  model.clear();
  model.move_to(18, 1);
  model.write("abcdef");
  model.move_to(0, 5);
  model.write("row5");
  Renderer r(Charset::kUtf8);
  GlyphWidths widths;
  const std::string out = r.render(model, widths, {20, 4}, false);
  EXPECT_NE(out.find("ab"), std::string::npos);
  EXPECT_EQ(out.find("abc"), std::string::npos);
  EXPECT_EQ(out.find("row5"), std::string::npos);
}

TEST(Renderer, ScrollMovesTheTerminalToo) {
  Screen model(10, 3);
  Renderer r(Charset::kUtf8);
  GlyphWidths widths;
  model.mark_foreign();
  model.start_at(0, 2);
  r.adopt_foreign(10, 3, 0, 2);
  model.write("menu\nnext");
  const std::string out = r.render(model, widths, {10, 3}, false);
  // The shell's lines scroll away with a real line feed at the bottom.
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(out.find('\n'), std::string::npos);
}

// The program clears the screen it started on, below the shell's lines: the
// shorter of one clear and redrawing everything, or erasing what differs.
TEST(Renderer, ClearingTheShellsLinesTakesTheShorterWay) {
  Screen model(10, 3);
  Renderer r(Charset::kUtf8);
  GlyphWidths widths;
  model.mark_foreign();
  model.start_at(0, 1);
  r.adopt_foreign(10, 3, 0, 1);
  model.write("menu");
  const std::string first = r.render(model, widths, {10, 3}, true);
  EXPECT_EQ(first.find("\x1b[2J"), std::string::npos);  // the shell's lines stay
  // The same text at the top: one erase from its end covers the rest.
  model.clear();
  model.write("menu");
  EXPECT_EQ(r.render(model, widths, {10, 3}, true), "\x1b[Hmenu\x1b[J");

  // Text at the bottom under two rows of the shell's: one clear is shorter.
  Screen low(10, 3);
  Renderer r2(Charset::kUtf8);
  low.mark_foreign();
  low.start_at(0, 2);
  r2.adopt_foreign(10, 3, 0, 2);
  low.write("menu");
  r2.render(low, widths, {10, 3}, true);
  low.clear();
  low.move_to(0, 2);
  low.write("x");
  const std::string second = r2.render(low, widths, {10, 3}, true);
  EXPECT_NE(second.find("\x1b[2J"), std::string::npos) << testing::PrintToString(second);
  EXPECT_LT(second.size(), 16u);
}

// Rows that start with blanks, where the terminal shows the shell's lines:
// ECH may not go there (the row may hold two-column glyphs), but EL 1 from
// the first glyph erases the blanks in a few bytes; the rest of the row,
// which the program never wrote, stays the shell's.
TEST(Renderer, LeadingBlanksOverTheShellsLinesEraseToTheLeft) {
  struct Case {
    const char* name;
    int indent;
    const char* expected;
  };
  const Case cases[] = {
      {"sixteen blanks", 16, "\x1b[16C\x1b[m\x1b[1Kmenu\n\x1b[4D\x1b[1Kx\x1b[?25h"},
      {"three blanks: printed", 3, "\x1b[m   menu\n\r   x\x1b[?25h"},
  };
  for (const Case& c : cases) {
    Screen model(30, 2);
    Renderer r(Charset::kUtf8);
    GlyphWidths widths;
    model.mark_foreign();
    model.start_at(0, 0);
    r.adopt_foreign(30, 2, 0, 0);
    std::string text(static_cast<std::size_t>(c.indent), ' ');
    text += "menu\n";
    text.append(static_cast<std::size_t>(c.indent), ' ');
    text += "x";
    model.write(text);
    const std::string out = r.render(model, widths, {30, 2}, true);
    EXPECT_EQ(out, c.expected) << c.name << ": " << testing::PrintToString(out);
    EXPECT_EQ(out.find("\x1b[K"), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace console
