// The rules of zemlo on plain state.
#include "rules.h"

#include <cstddef>

#include "console/console.h"

namespace zemlo {

namespace {

// The cell at position k (0 at the top or left) of line l for a direction:
// columns for up and down, rows for left and right.
int& cell(Board& num, Direction d, std::size_t l, std::size_t k) {
  const bool column = d == Direction::kUp || d == Direction::kDown;
  return column ? num[k][l] : num[l][k];
}

}  // namespace

void reset(State& s) {
  s = State{};
}

void add(State& s, Line& b) {
  std::size_t i = 0;
  while (i + 1 < b.size()) {
    if (b[i] == 0) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < b.size() && b[j] == 0) ++j;
    if (j == b.size()) {
      ++i;
      continue;
    }
    if (b[j] != b[i]) {
      i = j;
      continue;
    }
    const int sum = b[i] + b[j];
    s.score += sum;
    b[i] = sum;
    if (sum == kWinTile) s.gamew = 1;
    b[j] = 0;
    ++s.ifappear;
    i = j + 1;
  }
}

std::optional<Direction> direction_of(signed char key) {
  switch (key) {
    case 'H':
    case 'W':
    case 'w':
      return Direction::kUp;
    case 'P':
    case 'S':
    case 's':
      return Direction::kDown;
    case 'K':
    case 'A':
    case 'a':
      return Direction::kLeft;
    case 'M':
    case 'D':
    case 'd':
      return Direction::kRight;
    default:
      return std::nullopt;
  }
}

void slide(State& s, Direction d) {
  const bool toward_start = d == Direction::kUp || d == Direction::kLeft;
  s.ifappear = 0;
  for (std::size_t l = 0; l < kSize; ++l) {
    Line b{};
    for (std::size_t k = 0; k < kSize; ++k) {
      b[k] = cell(s.num, d, l, k);
      cell(s.num, d, l, k) = 0;
    }
    add(s, b);
    // Pack: walk the buffer from the packing side and store each tile at the
    // next free position from that side.
    std::size_t next = 0;  // positions filled so far
    for (std::size_t n = 0; n < kSize; ++n) {
      const std::size_t k = toward_start ? n : kSize - 1 - n;
      if (b[k] == 0) continue;
      const std::size_t to = toward_start ? next : kSize - 1 - next;
      ++next;
      cell(s.num, d, l, to) = b[k];
      if (to != k) ++s.ifappear;
    }
  }
  if (s.ifappear != 0) ++s.move;
}

void lose_test(State& s) {
  const Board& a = s.num;
  constexpr std::size_t kLast = kSize - 1;
  s.gamef = 0;
  for (std::size_t r = 0; r < kSize; ++r) {
    for (std::size_t c = 0; c < kSize; ++c) {
      bool possible = false;
      if (r < kLast && c < kLast) {
        possible = a[r][c] == 0 || a[r][c] == a[r + 1][c] || a[r][c] == a[r][c + 1];
      } else if (r < kLast) {
        possible = a[r][c] == 0 || a[r][c] == a[r + 1][c];
      } else if (c < kLast) {
        possible = a[r][c] == 0 || a[r][c] == a[r][c + 1] || a[r][c + 1] == 0;
      } else {
        continue;  // the corner is covered by its two neighbours' tests
      }
      if (possible) {
        s.gamef = 0;
        return;
      }
      s.gamef = 1;
    }
  }
}

bool has_empty(const Board& num) {
  for (const Line& row : num) {
    for (const int v : row) {
      if (v == 0) return true;
    }
  }
  return false;
}

int appear(Board& num, console::Random& random, const std::function<unsigned()>& second) {
  if (!has_empty(num)) return 0;
  random.seed(second());
  // Free cells in reading order, each coded row * 10 + column.
  std::array<int, std::size_t{kSize} * kSize> free{};
  int n = 0;
  for (int r = 0; r < kSize; ++r) {
    for (int c = 0; c < kSize; ++c) {
      if (num[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] == 0) {
        free[static_cast<std::size_t>(n++)] = r * 10 + c;
      }
    }
  }
  const int entry = n == 1 ? 0 : random.next() % (n - 1);
  const int code = free[static_cast<std::size_t>(entry)];
  const int row = code / 10;
  const int column = code % 10;
  random.seed(second());
  const int value = random.next() % 9 > 2 ? 2 : 4;
  num[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = value;
  return value;
}

}  // namespace zemlo
