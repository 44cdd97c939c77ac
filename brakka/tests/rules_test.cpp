// The rules that need no screen: shape table, stamping, collision test, turn
// rule, full rows and scoring.
#include "rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace brakka {
namespace {

using Cells = std::set<std::pair<int, int>>;

Cells cells_of(int x, int y, int code) {
  Cells out;
  for (const Offset& c : kShapes[static_cast<std::size_t>(code)]) out.insert({x + c.dx, y + c.dy});
  return out;
}

Cells nonzero_cells(const Grid& a) {
  Cells out;
  for (int x = 0; x < kGridSize; ++x) {
    for (int y = 0; y < kGridSize; ++y) {
      if (cell_at(a, x, y) != kEmpty) out.insert({x, y});
    }
  }
  return out;
}

Brakka piece(int x, int y, int flag) {
  Brakka p;
  p.x = x;
  p.y = y;
  p.flag = flag;
  return p;
}

constexpr std::array<int, 4> kIn = {1, 1, 1, 1};
constexpr std::array<int, 4> kOut = {0, 0, 0, 0};

// ---- Shape table ----

TEST(ShapeTable, EveryCodeHasOneReferenceCellAndFourDistinctCellsInItsWindow) {
  for (int code = 1; code <= kCodes; ++code) {
    SCOPED_TRACE(code);
    const auto& shape = kShapes[static_cast<std::size_t>(code)];
    EXPECT_EQ(shape[0].dx, 0);
    EXPECT_EQ(shape[0].dy, 0);
    EXPECT_EQ(std::count_if(shape.begin(), shape.end(),
                            [](const Offset& c) { return c.dx == 0 && c.dy == 0; }),
              1);
    EXPECT_EQ(cells_of(0, 0, code).size(), 4U);
    for (const Offset& c : shape) {
      EXPECT_GE(c.dx, -2);
      EXPECT_LE(c.dx, 4);
      EXPECT_EQ(c.dx % 2, 0);
      EXPECT_GE(c.dy, -2);
      EXPECT_LE(c.dy, 1);
    }
  }
}

TEST(ShapeTable, OnlyTheStandingBarReachesTwoRowsUpAndOnlyTheLyingBarFourColumnsRight) {
  for (int code = 1; code <= kCodes; ++code) {
    const auto& shape = kShapes[static_cast<std::size_t>(code)];
    const bool up2 = std::any_of(shape.begin(), shape.end(), [](auto c) { return c.dy == -2; });
    const bool right4 = std::any_of(shape.begin(), shape.end(), [](auto c) { return c.dx == 4; });
    EXPECT_EQ(up2, code == 3) << code;
    EXPECT_EQ(right4, code == 2) << code;
  }
}

TEST(ShapeTable, TurnFollowsTheFamilyCycles) {
  // code -> code after one press of the up key
  const std::array<int, kCodes + 1> expected = {0,  1, 3,  2,  5,  6,  7,  4,  9,  10,
                                                11, 8, 13, 14, 15, 12, 17, 18, 19, 16};
  for (int code = 1; code <= kCodes; ++code)
    EXPECT_EQ(turn(code), expected[static_cast<std::size_t>(code)]) << code;

  struct Family {
    int first, last, period;
  };
  for (const Family f : {Family{1, 1, 1}, Family{2, 3, 2}, Family{4, 7, 4}, Family{8, 11, 4},
                         Family{12, 15, 4}, Family{16, 19, 4}}) {
    for (int code = f.first; code <= f.last; ++code) {
      int c = code;
      for (int n = 1; n <= f.period; ++n) {
        c = turn(c);
        EXPECT_GE(c, f.first);
        EXPECT_LE(c, f.last);
        EXPECT_EQ(c == code, n == f.period) << "code " << code << " after " << n;
      }
    }
  }
  EXPECT_EQ(turn(0), 0);
  EXPECT_EQ(turn(20), 20);
}

// ---- Stamping ----

TEST(MakeBrakka, StampsExactlyTheFourTableCellsAndTakesThemOutAgain) {
  for (int code = 1; code <= kCodes; ++code) {
    SCOPED_TRACE(code);
    Grid a{};
    a[30][10] = kBlock;  // a settled block elsewhere stays
    const Brakka p = piece(20, 12, code);
    make_brakka(a, p, kIn);
    Cells want = cells_of(20, 12, code);
    want.insert({30, 10});
    EXPECT_EQ(nonzero_cells(a), want);
    for (const auto& [x, y] : cells_of(20, 12, code))
      EXPECT_EQ(a[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)], kBlock);
    make_brakka(a, p, kOut);
    EXPECT_EQ(nonzero_cells(a), (Cells{{30, 10}}));
  }
}

TEST(MakeBrakka, WritesBInTableOrderAndOnlyTheReferenceCellForAnUnknownCode) {
  Grid a{};
  make_brakka(a, piece(20, 12, 2), {5, 6, 7, 8});
  EXPECT_EQ(a[20][12], 5);
  EXPECT_EQ(a[18][12], 6);
  EXPECT_EQ(a[22][12], 7);
  EXPECT_EQ(a[24][12], 8);

  for (int code : {0, 20, -1}) {
    Grid c{};
    make_brakka(c, piece(20, 12, code), kIn);
    EXPECT_EQ(nonzero_cells(c), (Cells{{20, 12}})) << code;
  }
}

TEST(MakeBrakka, LeavesCellsOutsideTheGridAlone) {
  Grid a{};
  make_brakka(a, piece(78, 0, 2), kIn);  // cells at x 76..82, y 0
  EXPECT_EQ(nonzero_cells(a), (Cells{{76, 0}, {78, 0}}));
}

// ---- Collision test ----

TEST(IfMoveable, EveryCodeFitsAnEmptyWellWhereverItsCellsLieInTheBlockColumns) {
  Grid a{};
  for (int code = 1; code <= kCodes; ++code) {
    for (int x = kWellLeft; x <= kWellRight; x += 2) {
      for (int y = 2; y <= 30; ++y) {
        const Cells cells = cells_of(x, y, code);
        const bool inside = std::all_of(cells.begin(), cells.end(), [](auto c) {
          return c.first >= kWellLeft && c.first <= kWellRight;
        });
        EXPECT_EQ(if_moveable(a, piece(x, y, code)), inside ? 1 : 0)
            << code << " " << x << " " << y;
      }
    }
  }
}

TEST(IfMoveable, OneOccupiedCellBlocksExactlyThePiecesThatCoverIt) {
  const int x = 20;
  const int y = 12;
  for (int code = 1; code <= kCodes; ++code) {
    const Cells cells = cells_of(x, y, code);
    // every cell of the window, and one around it
    for (int cx = x - 4; cx <= x + 6; cx += 2) {
      for (int cy = y - 3; cy <= y + 2; ++cy) {
        for (int value : {kBlock, kWall, 7, -1}) {
          Grid a{};
          a[static_cast<std::size_t>(cx)][static_cast<std::size_t>(cy)] = value;
          const int want = cells.count({cx, cy}) != 0 ? 0 : 1;
          EXPECT_EQ(if_moveable(a, piece(x, y, code)), want)
              << "code " << code << " cell " << cx << "," << cy << " value " << value;
        }
      }
    }
  }
}

TEST(IfMoveable, UnknownCodesNeverFit) {
  Grid a{};
  for (int code : {0, 20, -5, 1000}) EXPECT_EQ(if_moveable(a, piece(20, 12, code)), 0) << code;
}

TEST(IfMoveable, APieceNeverLeavesTheWellAboveTheWalls) {
  // No wall is marked at row 4 and above, yet the well's columns still hold.
  Grid a{};
  struct Case {
    int x, y, code, want;
  };
  const Case cases[] = {
      {6, 2, 2, 0},   // a cell on column 4
      {8, 2, 2, 1},   // leftmost lying bar
      {32, 2, 2, 1},  // rightmost lying bar
      {34, 2, 2, 0},  // a cell on column 38
      {6, 3, 1, 1},  {36, 3, 1, 0}, {36, 3, 3, 1}, {38, 3, 3, 0}, {4, 3, 3, 0},
      {0, 3, 3, 0},  {78, 3, 3, 0}, {-2, 3, 3, 0}, {80, 3, 3, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(if_moveable(a, piece(c.x, c.y, c.code)), c.want)
        << c.x << "," << c.y << " code " << c.code;
  }
}

TEST(IfMoveable, CellsOutsideTheGridBlock) {
  Grid a{};
  EXPECT_EQ(if_moveable(a, piece(20, 79, 3)), 0);  // a cell on row 80
  EXPECT_EQ(if_moveable(a, piece(20, 1, 3)), 0);   // a cell on row -1
  EXPECT_EQ(if_moveable(a, piece(20, 78, 3)), 1);
  EXPECT_EQ(if_moveable(a, piece(20, 2, 3)), 1);
}

// ---- Full rows and score ----

TEST(RowFull, NeedsAllSixteenBlockColumnsAndIgnoresWalls) {
  Grid a{};
  for (int x = kWellLeft; x <= kWellRight; x += 2) a[static_cast<std::size_t>(x)][10] = kBlock;
  a[kLeftWall][10] = kWall;
  a[kRightWall][10] = kWall;
  EXPECT_TRUE(row_full(a, 10));
  a[20][10] = kEmpty;
  EXPECT_FALSE(row_full(a, 10));
  a[20][10] = kWall;  // a non-block does not count
  EXPECT_FALSE(row_full(a, 10));
  a[20][10] = kBlock;
  a[21][10] = kBlock;  // odd columns are not part of a row
  EXPECT_TRUE(row_full(a, 10));
}

TEST(ScoreRows, AddsAHundredPerRowAndRaisesTheLevelAtEachThousand) {
  struct Case {
    int score, level, speed, rows;
    int want_score, want_level, want_speed;
  };
  const Case cases[] = {
      {0, 1, 300, 1, 100, 1, 300},      {900, 1, 300, 1, 1000, 2, 280},
      {800, 1, 300, 1, 900, 1, 300},    {1000, 2, 280, 0, 1000, 2, 280},  // no row, no change
      {1900, 2, 280, 4, 2300, 3, 260},  // passes 2000 without landing on it
      {1500, 2, 280, 4, 1900, 2, 280},  {9700, 10, 120, 3, 10000, 11, 100},
      {14800, 15, 20, 2, 15000, 16, 0}, {15900, 16, 0, 1, 16000, 17, -20},
  };
  for (const Case& c : cases) {
    Brakka p;
    p.score = c.score;
    p.level = c.level;
    p.speed = c.speed;
    score_rows(p, c.rows);
    EXPECT_EQ(p.score, c.want_score) << c.score << " + " << c.rows;
    EXPECT_EQ(p.level, c.want_level) << c.score << " + " << c.rows;
    EXPECT_EQ(p.speed, c.want_speed) << c.score << " + " << c.rows;
  }
}

}  // namespace
}  // namespace brakka
