// The screen model: the console's rules for writing text.
#include "screen.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace console {
namespace {

TEST(Screen, TabStopsEveryEightColumnsAndBackspace) {
  Screen s(40, 5);
  s.clear();
  s.write("\tA\t\tB");
  EXPECT_EQ(s.glyph(8, 0), "A");
  EXPECT_EQ(s.glyph(24, 0), "B");
  s.write("\nabc\b\bX");
  EXPECT_EQ(s.row_text(1).substr(0, 3), "aXc");
  s.write("\n\b\bY");  // \b at the left edge stays there
  EXPECT_EQ(s.glyph(0, 2), "Y");
  // The menu prompt: two backspaces put the cursor inside the brackets.
  s.write("\n请输入1或2或3:[ ]\b\b");
  EXPECT_EQ(s.cursor_x(), 15);
  EXPECT_EQ(s.glyph(15, 3), " ");
}

// A stop beyond the right edge: the tab ends at the edge, on the same line,
// and the next glyph starts the next line. Tabs at the edge do nothing more.
TEST(Screen, TabsAtTheRightEdgeStopThere) {
  Screen s(20, 4);
  s.clear();
  s.write("\t\tabc\t\t\tX");
  EXPECT_EQ(s.glyph(16, 0), "a");
  EXPECT_EQ(s.glyph(0, 1), "X");
  EXPECT_EQ(s.glyph(19, 0), " ");
  s.write("\n" + std::string(20, '-') + "\tY");
  EXPECT_EQ(s.glyph(0, 3), "Y");
  // Cursor-addressed, the tab goes on past the edge, where output is clipped.
  s.move_to(18, 0);
  s.write("\tZ");
  EXPECT_EQ(s.cursor_x(), 25);
  EXPECT_EQ(s.glyph(19, 0), " ");
}

TEST(Screen, WideGlyphsTakeTwoColumns) {
  Screen s(20, 3);
  s.clear();
  s.write("a□b游");
  EXPECT_EQ(s.glyph(1, 0), "□");
  EXPECT_EQ(s.glyph(2, 0), "");  // right half
  EXPECT_EQ(s.glyph(3, 0), "b");
  EXPECT_EQ(s.glyph(4, 0), "游");
  EXPECT_EQ(s.cursor_x(), 6);
  // Two blanks over a wide glyph erase it whole; one blank over its right half too.
  s.move_to(1, 0);
  s.write(" ");
  EXPECT_EQ(s.row_text(0).substr(0, 4), "a  b");
  s.move_to(5, 0);
  s.write("x");
  EXPECT_EQ(s.glyph(4, 0), " ");
  EXPECT_EQ(s.glyph(5, 0), "x");
}

// write() takes runs of glyphs in one go; put() takes one code point at a
// time. Over the same cells both must leave the same cells and cursor,
// including where a run cuts a wide glyph already there in half.
TEST(Screen, WriteMatchesPuttingEachCodePoint) {
  struct Case {
    int x;
    bool addressed;
    std::string text;
  };
  // Over the row "a游□x游□": a at 0, 游 at 1-2, □ at 3-4, x at 5, 游 at 6-7, □ at 8-9.
  const Case cases[] = {
      {2, true, "□游b"},  // starts on a tail, ends on a head
      {4, true, "游"},    // over the tail of one glyph and an ASCII cell
      {7, true, "游"},    // over the tail of one glyph and the head of the next
      {1, true, "游b"},   // ASCII after the run's wide glyphs, over a head
      {7, true, "游游"},  // the second cut by the right edge: clipped
      {9, true, "游x"},
      {7, false, "游游游"},  // wraps whole to the next line
      {9, false, "a游b"},
      {0, false, "\n\n\n游游\n游"},  // scrolls
      {0, true, "a\xc0\x8a游"},      // an overlong newline
      {0, true,
       "\xc1\x81游\x7f\xff\xc2\x85"
       "b"},  // overlong 'A', DEL, a bad byte, C1
      {3, true, "游\t游\b□"},
      {6, true, "游\t游"},      // a tab past the right edge: clipped
      {6, false, "a\tb\t\tc"},  // tabs at the right edge stop there
  };
  const std::string base = "a游□x游□";
  for (const Case& c : cases) {
    Screen fast(10, 3);
    Screen slow(10, 3);
    for (Screen* s : {&fast, &slow}) {
      s->clear();
      s->set_attr(0x1F);
      s->write(base);
      s->set_attr(0x2E);
      if (c.addressed) {
        s->move_to(c.x, 0);
      } else {
        s->start_at(c.x, 0);
      }
    }
    fast.write(c.text);
    for (std::size_t i = 0; i < c.text.size();) slow.put(next_code_point(c.text, i));
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fast.cursor_x(), slow.cursor_x());
    EXPECT_EQ(fast.cursor_y(), slow.cursor_y());
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(fast.at(x, y), slow.at(x, y)) << "at " << x << ", " << y;
      }
    }
  }
}

TEST(Screen, AddressedOutputIsClippedStreamOutputWrapsAndScrolls) {
  Screen s(10, 3);
  s.clear();
  s.move_to(8, 0);
  s.write("abcd");
  EXPECT_EQ(s.row_text(0), "        ab");
  EXPECT_EQ(s.row_text(1), "          ");
  s.move_to(0, 5);
  s.write("zz\n");  // below the screen: nothing, no scrolling
  EXPECT_EQ(s.take_scrolled(), 0);
  s.clear();
  s.write("0123456789AB\nline2\nline3");
  EXPECT_EQ(s.take_scrolled(), 1);
  EXPECT_EQ(s.row_text(0), "AB        ");
  EXPECT_EQ(s.row_text(2), "line3     ");
  // A wide glyph that does not fit at the end of a line wraps whole.
  s.clear();
  s.write("123456789游");
  EXPECT_EQ(s.glyph(0, 1), "游");
}

// The lowest row with anything drawn (where the shell's lines go below the
// picture) after each way of writing, scrolling, clearing and resizing: the
// same as a look at every cell.
TEST(Screen, LastDrawnRowIsTheLowestWithAGlyphOrAColour) {
  struct Case {
    const char* name;
    void (*draw)(Screen&);
  };
  const Case cases[] = {
      {"nothing", [](Screen&) {}},
      {"a run", [](Screen& s) { s.write("\n\nab"); }},
      {"one glyph by put",
       [](Screen& s) {
         s.move_to(3, 4);
         s.put(U'x');
       }},
      {"a wide glyph by put",
       [](Screen& s) {
         s.move_to(0, 3);
         s.put(U'游');
       }},
      {"blanks only", [](Screen& s) { s.write("\n\n\n   \t"); }},
      {"coloured blanks",
       [](Screen& s) {
         s.set_attr(0x1F);
         s.move_to(0, 2);
         s.write("  ");
       }},
      {"a coloured tab",
       [](Screen& s) {
         s.set_attr(0x1F);
         s.move_to(0, 4);
         s.write("\t");
       }},
      {"drawn over with blanks",
       [](Screen& s) {
         s.write("a\nb\nc");
         s.move_to(0, 2);
         s.write(" ");
       }},
      {"scrolled up", [](Screen& s) { s.write("a\n\n\n\nb\n\n"); }},
      {"cleared",
       [](Screen& s) {
         s.write("\n\n\nab");
         s.clear();
       }},
      {"the terminal's contents",
       [](Screen& s) {
         s.write("\n\nab");
         s.mark_foreign();
       }},
      {"below the screen",
       [](Screen& s) {
         s.move_to(0, 7);
         s.write("ab");
       }},
      {"shrunk to the cursor's line",
       [](Screen& s) {
         s.write("a\nb\nc\nd");
         s.resize(6, 2);
       }},
      {"shrunk, then grown",
       [](Screen& s) {
         s.write("\n\n\nab");
         s.resize(6, 2);
         s.resize(6, 5);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen s(6, 5);
    s.clear();
    c.draw(s);
    for (const int rows : {5, 3}) {
      int scanned = -1;
      for (int y = 0; y < std::min(rows, s.rows()); ++y) {
        for (int x = 0; x < s.cols(); ++x) {
          const Cell& cell = s.at(x, y);
          if (!cell.foreign && (cell.ch != U' ' || cell.attr != kDefaultAttr)) scanned = y;
        }
      }
      EXPECT_EQ(s.last_drawn_row(s.cols(), rows), scanned) << "in " << rows << " rows";
    }
  }
}

TEST(Screen, ResizeKeepsTopLeftAndTheCursorLine) {
  Screen s(10, 4);
  s.clear();
  s.write("a\nb\nc\nd");
  s.resize(6, 2);
  EXPECT_EQ(s.row_text(0), "c     ");
  EXPECT_EQ(s.row_text(1), "d     ");
  EXPECT_EQ(s.cursor_y(), 1);
}

TEST(Screen, Utf8Decoding) {
  const std::string s = "A□\xff游";
  std::size_t i = 0;
  EXPECT_EQ(next_code_point(s, i), U'A');
  EXPECT_EQ(next_code_point(s, i), U'□');
  EXPECT_EQ(next_code_point(s, i), 0xFFFDu);
  EXPECT_EQ(next_code_point(s, i), U'游');
  EXPECT_EQ(i, s.size());
  const std::string cut = "\xe6\xb8";
  i = 0;
  EXPECT_EQ(next_code_point(cut, i), 0xFFFDu);
  EXPECT_EQ(to_utf8(U'游'), "游");
}

}  // namespace
}  // namespace console
