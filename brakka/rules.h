// The rules of brakka that need no screen: the grid and its geometry, the
// record of one game, the shape table, stamping a piece into the grid, the
// collision test, the turn of the up key, full rows and the score.
#pragma once

#include <array>

namespace brakka {

// The grid records what occupies each console cell of the playing area,
// indexed a[x][y]: x the column, y the row, both 0..79.
inline constexpr int kGridSize = 80;
using Grid = std::array<std::array<int, kGridSize>, kGridSize>;

// Cell values.
inline constexpr int kEmpty = 0;
inline constexpr int kBlock = 1;  // a settled block, or the falling piece while stamped in
inline constexpr int kWall = 2;   // wall or floor

// The well. A block is one two-column glyph, so block columns are even.
inline constexpr int kWellLeft = 6;     // first block column
inline constexpr int kWellRight = 36;   // last block column
inline constexpr int kWellTop = 5;      // first block row
inline constexpr int kWellBottom = 23;  // last block row
inline constexpr int kLeftWall = 4;
inline constexpr int kRightWall = 38;
inline constexpr int kFloor = 24;
inline constexpr int kTopEdge = 4;  // drawn on the screen only, never marked in the grid
inline constexpr int kWellColumns = (kWellRight - kWellLeft) / 2 + 1;  // 16

// The state of one game.
struct Brakka {
  int x = 0;        // column of the reference cell
  int y = 0;        // row of the reference cell
  int flag = 0;     // shape code of the falling piece, 1..19
  int next = 0;     // shape code of the preview piece, 1..19
  int speed = 300;  // wait per tick in milliseconds
  int count = 0;    // number of draws of new codes so far
  int score = 0;
  int level = 1;
};

// Everything one game holds: the grid, the values a stamp writes, and the record.
struct State {
  Grid a{};
  std::array<int, 4> b{};
  Brakka p{};
};

// A cell of a piece relative to its reference cell: dx in columns (one block
// is 2), dy in rows, downwards positive.
struct Offset {
  int dx;
  int dy;
};

// Shape codes 1..19: six families, each code one turn position. Every code
// lists the reference cell first, then the cells that receive b[1], b[2],
// b[3]. All cells lie within dx -2..4 and dy -2..1, the window the drawing
// walks.
inline constexpr int kCodes = 19;
using ShapeCells = std::array<Offset, 4>;
inline constexpr std::array<ShapeCells, kCodes + 1> kShapes = {{
    {{{0, 0}, {0, 0}, {0, 0}, {0, 0}}},     // 0: no shape
    {{{0, 0}, {0, -1}, {2, -1}, {2, 0}}},   // 1: square, reference bottom left
    {{{0, 0}, {-2, 0}, {2, 0}, {4, 0}}},    // 2: bar lying, reference second from left
    {{{0, 0}, {0, -1}, {0, -2}, {0, 1}}},   // 3: bar standing, reference third from top
    {{{0, 0}, {-2, 0}, {2, 0}, {0, 1}}},    // 4: T, stem below
    {{{0, 0}, {0, -1}, {0, 1}, {-2, 0}}},   // 5: T, stem left
    {{{0, 0}, {0, -1}, {-2, 0}, {2, 0}}},   // 6: T, stem above
    {{{0, 0}, {0, -1}, {0, 1}, {2, 0}}},    // 7: T, stem right
    {{{0, 0}, {0, 1}, {-2, 0}, {2, 1}}},    // 8: Z lying
    {{{0, 0}, {0, -1}, {-2, 0}, {-2, 1}}},  // 9: Z standing
    {{{0, 0}, {0, -1}, {-2, -1}, {2, 0}}},  // 10: Z lying, one row higher
    {{{0, 0}, {0, 1}, {2, -1}, {2, 0}}},    // 11: Z standing, one column right
    {{{0, 0}, {0, -1}, {0, 1}, {-2, -1}}},  // 12: L, extra top left
    {{{0, 0}, {-2, 0}, {-2, 1}, {2, 0}}},   // 13: L, extra bottom left
    {{{0, 0}, {0, -1}, {0, 1}, {2, 1}}},    // 14: L, extra bottom right
    {{{0, 0}, {-2, 0}, {2, -1}, {2, 0}}},   // 15: L, extra top right
    {{{0, 0}, {0, 1}, {0, -1}, {2, -1}}},   // 16: J, extra top right
    {{{0, 0}, {-2, 0}, {-2, -1}, {2, 0}}},  // 17: J, extra top left
    {{{0, 0}, {0, -1}, {0, 1}, {-2, 1}}},   // 18: J, extra bottom left
    {{{0, 0}, {-2, 0}, {2, 1}, {2, 0}}},    // 19: J, extra bottom right
}};

// True for the shape codes 1..19.
inline bool valid_code(int code) {
  return code >= 1 && code <= kCodes;
}

// The value of a[x][y]; a cell outside the grid reads as wall.
int cell_at(const Grid& a, int x, int y);

// Writes b[0] into the piece's reference cell and, for a valid code, b[1..3]
// into its other three cells in the table's order. Cells outside the grid are
// left alone.
void make_brakka(Grid& a, const Brakka& p, const std::array<int, 4>& b);

// 1 when the piece of p (x, y, flag) fits, 0 when it does not. The piece
// itself must not be stamped in. Any non-zero cell blocks, and so does every
// cell outside the well's block columns, at any row, or outside the grid: a
// piece never leaves the well.
int if_moveable(const Grid& a, const Brakka& p);

// The code one press of the up key turns code into; codes outside 1..19 stay.
int turn(int code);

// True when all 16 block columns of the row hold a block.
bool row_full(const Grid& a, int row);

// Adds 100 points per removed row and raises the level, with 20 ms less wait
// per tick, when the score reaches or passes the next multiple of 1000.
void score_rows(Brakka& p, int rows);

}  // namespace brakka
