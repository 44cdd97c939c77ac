#include "rules.h"

#include <cstddef>

namespace brakka {

namespace {

bool in_grid(int x, int y) {
  return x >= 0 && x < kGridSize && y >= 0 && y < kGridSize;
}

std::size_t at(int v) {
  return static_cast<std::size_t>(v);
}

// Occupied for the collision test: anything but an empty cell of the well's
// block columns. Rows are not limited here: above row 5 there is no wall, and
// the floor ends the well below.
bool blocked(const Grid& a, int x, int y) {
  return x < kWellLeft || x > kWellRight || cell_at(a, x, y) != kEmpty;
}

}  // namespace

int cell_at(const Grid& a, int x, int y) {
  return in_grid(x, y) ? a[at(x)][at(y)] : kWall;
}

void make_brakka(Grid& a, const Brakka& p, const std::array<int, 4>& b) {
  // The reference cell is written for any code, the rest only for a real shape.
  const int cells = valid_code(p.flag) ? 4 : 1;
  const ShapeCells& shape = kShapes[valid_code(p.flag) ? at(p.flag) : 0];
  for (int k = 0; k < cells; ++k) {
    const int x = p.x + shape[at(k)].dx;
    const int y = p.y + shape[at(k)].dy;
    if (in_grid(x, y)) a[at(x)][at(y)] = b[at(k)];
  }
}

int if_moveable(const Grid& a, const Brakka& p) {
  if (blocked(a, p.x, p.y)) return 0;
  if (!valid_code(p.flag)) return 0;
  for (const Offset& c : kShapes[at(p.flag)]) {
    if (blocked(a, p.x + c.dx, p.y + c.dy)) return 0;
  }
  return 1;
}

int turn(int code) {
  // Each step keeps its family's range, so at most one of them changes the code.
  int c = code;
  if (c > 1 && c <= 3) c = (c + 1) % 2 + 2;
  if (c > 3 && c <= 7) c = (c + 1) % 4 + 4;
  if (c > 7 && c <= 11) c = (c + 1) % 4 + 8;
  if (c > 11 && c <= 15) c = (c + 1) % 4 + 12;
  if (c > 15 && c < 20) c = (c + 1) % 4 + 16;
  return c;
}

bool row_full(const Grid& a, int row) {
  int count = 0;
  for (int x = kWellLeft; x <= kWellRight; x += 2) {
    if (cell_at(a, x, row) == kBlock) ++count;
  }
  return count == kWellColumns;
}

void score_rows(Brakka& p, int rows) {
  p.score += 100 * rows;
  // One landing removes at most four rows, so at most one multiple of 1000 is
  // passed, and the level follows 1 + score / 1000.
  if (rows > 0 && (p.score % 1000 == 0 || p.score / 1000 > p.level - 1)) {
    p.speed -= 20;
    p.level += 1;
  }
}

}  // namespace brakka
