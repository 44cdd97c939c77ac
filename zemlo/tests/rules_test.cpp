// The rules as data: merges and moves, the key table, spawning, the lose test.
#include "rules.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

#include "console/fake.h"

namespace zemlo {
namespace {

using console::ScriptedRandom;

constexpr Direction kAll[] = {Direction::kUp, Direction::kDown, Direction::kLeft,
                              Direction::kRight};

const char* name(Direction d) {
  switch (d) {
    case Direction::kUp:
      return "up";
    case Direction::kDown:
      return "down";
    case Direction::kLeft:
      return "left";
    case Direction::kRight:
      return "right";
  }
  return "?";
}

bool is_column(Direction d) {
  return d == Direction::kUp || d == Direction::kDown;
}

// Line l of the board as the direction cuts it: index 0 at the top or left.
Line line_of(const Board& num, Direction d, std::size_t l) {
  Line out{};
  for (std::size_t k = 0; k < kSize; ++k) out[k] = is_column(d) ? num[k][l] : num[l][k];
  return out;
}

Board with_line(Direction d, std::size_t l, const Line& line) {
  Board num{};
  for (std::size_t k = 0; k < kSize; ++k) (is_column(d) ? num[k][l] : num[l][k]) = line[k];
  return num;
}

std::string str(const Line& line) {
  std::string out;
  for (const int v : line) out += (v == 0 ? std::string("_") : std::to_string(v)) + ' ';
  return out;
}

// ---------------------------------------------------------------- merge and move

// A line moved toward its start (up, left) and toward its end (down, right):
// the result, the score it adds and the changes counted in ifappear.
struct MergeCase {
  Line in;
  Line to_start;
  Line to_end;
  int score;
  int changes_to_start;
  int changes_to_end;
};

constexpr int kBig = kWinTile / 2;

const MergeCase kMerges[] = {
    {{2, 2, 2, 2}, {4, 4, 0, 0}, {0, 0, 4, 4}, 8, 3, 4},
    {{4, 4, 8, 0}, {8, 8, 0, 0}, {0, 0, 8, 8}, 8, 2, 3},  // the new 8 does not merge again
    {{2, 0, 0, 2}, {4, 0, 0, 0}, {0, 0, 0, 4}, 4, 1, 2},  // pairs form across gaps
    {{2, 2, 2, 0}, {4, 2, 0, 0}, {0, 0, 4, 2}, 4, 2, 3},  // merged from the start, either way
    {{4, 2, 2, 2}, {4, 4, 2, 0}, {0, 4, 4, 2}, 4, 2, 3},
    {{8, 0, 8, 8}, {16, 8, 0, 0}, {0, 0, 16, 8}, 16, 2, 2},
    {{2, 2, 4, 4}, {4, 8, 0, 0}, {0, 0, 4, 8}, 12, 3, 4},
    {{0, 0, 0, 2}, {2, 0, 0, 0}, {0, 0, 0, 2}, 0, 1, 0},
    {{2, 4, 8, 16}, {2, 4, 8, 16}, {2, 4, 8, 16}, 0, 0, 0},
    {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, 0},
    {{kBig, kBig, 0, 0}, {kWinTile, 0, 0, 0}, {0, 0, 0, kWinTile}, kWinTile, 1, 2},
};

// Every case in every row and column, in all four directions: the other
// lines stay empty, and score, ifappear, move and gamew follow the line.
TEST(Slide, MergesAndPacksEveryLineOfTheTable) {
  for (const MergeCase& mc : kMerges) {
    for (const Direction d : kAll) {
      const bool to_start = d == Direction::kUp || d == Direction::kLeft;
      for (std::size_t l = 0; l < kSize; ++l) {
        SCOPED_TRACE(str(mc.in) + name(d) + " line " + std::to_string(l));
        State s;
        s.num = with_line(d, l, mc.in);
        slide(s, d);
        const Line& want = to_start ? mc.to_start : mc.to_end;
        const int changes = to_start ? mc.changes_to_start : mc.changes_to_end;
        EXPECT_EQ(s.num, with_line(d, l, want)) << str(line_of(s.num, d, l));
        EXPECT_EQ(s.score, mc.score);
        EXPECT_EQ(s.ifappear, changes);
        EXPECT_EQ(s.move, changes != 0 ? 1 : 0);
        EXPECT_EQ(s.gamew, mc.score == kWinTile ? 1 : 0);
      }
    }
  }
}

TEST(Slide, UnchangedBoardCountsNothing) {
  State s;
  for (Line& row : s.num) row = {2, 4, 8, 16};
  s.score = 100;
  s.move = 7;
  s.ifappear = 5;  // left over from an earlier key
  const Board before = s.num;
  for (const Direction d : {Direction::kLeft, Direction::kRight}) {
    slide(s, d);
    EXPECT_EQ(s.num, before) << name(d);
    EXPECT_EQ(s.ifappear, 0) << name(d);
    EXPECT_EQ(s.score, 100) << name(d);
    EXPECT_EQ(s.move, 7) << name(d);
  }
}

TEST(Slide, MoveRisesOnceHoweverManyLinesChange) {
  State s;
  for (Line& row : s.num) row = {2, 2, 0, 4};
  slide(s, Direction::kLeft);
  EXPECT_EQ(s.move, 1);
  EXPECT_EQ(s.score, 16);
  EXPECT_EQ(s.ifappear, 8);  // per row: one merge, the 4 stored one place over
  for (const Line& row : s.num) EXPECT_EQ(row, (Line{4, 4, 0, 0}));
  slide(s, Direction::kUp);  // 4 over 4 in both columns
  EXPECT_EQ(s.move, 2);
  EXPECT_EQ(s.num[0], (Line{8, 8, 0, 0}));
  EXPECT_EQ(s.num[1], (Line{8, 8, 0, 0}));
  EXPECT_EQ(s.num[2], (Line{0, 0, 0, 0}));
}

TEST(Slide, WinFlagIsSetByTheWinningMergeOnlyAndNeverCleared) {
  State s;
  s.num[0] = {2, 2, 0, 0};
  s.num[1] = {kBig, kBig, 4, 4};
  slide(s, Direction::kRight);
  EXPECT_EQ(s.gamew, 1);
  EXPECT_EQ(s.num[1], (Line{0, 0, kWinTile, 8}));
  EXPECT_EQ(s.score, 4 + kWinTile + 8);
  s.num = {};
  s.num[2] = {2, 2, 0, 0};
  slide(s, Direction::kLeft);  // an ordinary merge leaves the flag as it was
  EXPECT_EQ(s.gamew, 1);
}

// ---------------------------------------------------------------- keys

TEST(DirectionOf, TwelveKeysSteerAndNoOtherByteDoes) {
  const auto want = [](int byte) -> std::optional<Direction> {
    switch (byte) {
      case 0x48:
      case 0x57:
      case 0x77:
        return Direction::kUp;
      case 0x50:
      case 0x53:
      case 0x73:
        return Direction::kDown;
      case 0x4B:
      case 0x41:
      case 0x61:
        return Direction::kLeft;
      case 0x4D:
      case 0x44:
      case 0x64:
        return Direction::kRight;
      default:
        return std::nullopt;
    }
  };
  int steering = 0;
  for (int byte = 0; byte < 256; ++byte) {
    const auto key = static_cast<signed char>(byte);
    EXPECT_EQ(direction_of(key), want(byte)) << "byte " << byte;
    if (direction_of(key)) ++steering;
  }
  EXPECT_EQ(steering, 12);
  for (const char c : std::string("hpkm\x1b")) {
    EXPECT_EQ(direction_of(static_cast<signed char>(c)), std::nullopt) << c;
  }
  EXPECT_EQ(direction_of(static_cast<signed char>(0xE0)), std::nullopt);
}

// ---------------------------------------------------------------- spawning

// A spawn at a clock that always reads second 0.
int appear(Board& num, ScriptedRandom& random) {
  return zemlo::appear(num, random, [] { return 0U; });
}

int tiles(const Board& num) {
  int n = 0;
  for (const Line& row : num) {
    for (const int v : row) n += v != 0 ? 1 : 0;
  }
  return n;
}

TEST(Appear, StartingTilesNeverTakeTheBottomRightCell) {
  for (int draw = 0; draw < 3 * 15 * 14; ++draw) {
    ScriptedRandom dice({draw});
    Board num{};
    appear(num, dice);
    // Entry draw % 15 of the 16 cells in reading order.
    const int first = draw % 15;
    EXPECT_NE(num[static_cast<std::size_t>(first / 4)][static_cast<std::size_t>(first % 4)], 0);
    appear(num, dice);
    ASSERT_EQ(tiles(num), 2) << draw;
    EXPECT_EQ(num[3][3], 0) << draw;
    EXPECT_EQ(dice.log, "srsrsrsr");
  }
}

TEST(Appear, PicksAmongAllButTheLastFreeCell) {
  // Free cells (0,1), (1,3), (2,0), (3,2): entries rand() % 3.
  Board full{};
  for (Line& row : full) row = {2, 4, 2, 4};
  const std::size_t free[][2] = {{0, 1}, {1, 3}, {2, 0}, {3, 2}};
  for (const auto& f : free) full[f[0]][f[1]] = 0;
  for (int draw = 0; draw < 6; ++draw) {
    Board num = full;
    ScriptedRandom dice({draw, 3});
    appear(num, dice);
    const auto& at = free[draw % 3];
    EXPECT_EQ(num[at[0]][at[1]], 2) << draw;
    EXPECT_EQ(num[3][2], 0) << draw;
  }
}

TEST(Appear, TwoFreeCellsAlwaysTakeTheFirst) {
  for (const int draw : {0, 1, 2, 32767}) {
    Board num{};
    for (Line& row : num) row = {2, 4, 8, 16};
    num[1][2] = 0;
    num[3][1] = 0;
    ScriptedRandom dice({draw, 5});
    appear(num, dice);
    EXPECT_EQ(num[1][2], 2) << draw;
    EXPECT_EQ(num[3][1], 0) << draw;
    EXPECT_EQ(dice.log, "srsr");
  }
}

TEST(Appear, OneFreeCellTakesTheTileWithoutACellDraw) {
  Board num{};
  for (Line& row : num) row = {2, 4, 8, 16};
  num[2][3] = 0;
  ScriptedRandom dice({1});
  EXPECT_EQ(appear(num, dice), 4);
  EXPECT_EQ(num[2][3], 4);
  EXPECT_EQ(dice.log, "ssr");  // seeded twice, drawn once, for the value
}

TEST(Appear, ValueIsFourForDrawsZeroToTwoModNine) {
  for (int draw = 0; draw < 27; ++draw) {
    Board num{};
    num[0] = {2, 4, 8, 16};
    num[1] = {2, 4, 8, 16};
    num[2] = {2, 4, 8, 16};
    num[3] = {2, 4, 8, 0};
    ScriptedRandom dice({draw});
    const int want = draw % 9 > 2 ? 2 : 4;
    EXPECT_EQ(appear(num, dice), want) << draw;
    EXPECT_EQ(num[3][3], want) << draw;
  }
}

TEST(Appear, FullBoardIsLeftAloneAndDrawsNothing) {
  Board num{};
  for (Line& row : num) row = {2, 4, 8, 16};
  const Board before = num;
  ScriptedRandom dice;
  EXPECT_EQ(appear(num, dice), 0);
  EXPECT_EQ(num, before);
  EXPECT_EQ(dice.log, "");
}

// ---------------------------------------------------------------- lose test

// A full board with no two equal cells at all.
Board distinct() {
  Board num{};
  int v = 2;
  for (Line& row : num) {
    for (int& c : row) {
      c = v;
      v *= 2;
    }
  }
  return num;
}

int gamef_of(const Board& num) {
  State s;
  s.num = num;
  s.gamef = 7;  // the test sets it either way
  lose_test(s);
  return s.gamef;
}

TEST(LoseTest, ChessboardIsLost) {
  Board num{};
  for (std::size_t r = 0; r < kSize; ++r) {
    for (std::size_t c = 0; c < kSize; ++c) num[r][c] = (r + c) % 2 == 0 ? 2 : 4;
  }
  EXPECT_EQ(gamef_of(num), 1);
  EXPECT_EQ(gamef_of(distinct()), 1);
}

TEST(LoseTest, AnyOneEqualPairKeepsTheGameGoing) {
  for (std::size_t r = 0; r < kSize; ++r) {
    for (std::size_t c = 0; c < kSize; ++c) {
      if (c + 1 < kSize) {
        Board num = distinct();
        num[r][c + 1] = num[r][c];
        EXPECT_EQ(gamef_of(num), 0) << "row " << r << " columns " << c << "," << c + 1;
      }
      if (r + 1 < kSize) {
        Board num = distinct();
        num[r + 1][c] = num[r][c];
        EXPECT_EQ(gamef_of(num), 0) << "column " << c << " rows " << r << "," << r + 1;
      }
    }
  }
}

TEST(LoseTest, AnyEmptyCellKeepsTheGameGoing) {
  for (std::size_t r = 0; r < kSize; ++r) {
    for (std::size_t c = 0; c < kSize; ++c) {
      Board num = distinct();
      num[r][c] = 0;
      EXPECT_EQ(gamef_of(num), 0) << r << "," << c;
    }
  }
  EXPECT_EQ(gamef_of(Board{}), 0);
}

}  // namespace
}  // namespace zemlo
