// The rules of zemlo: the 4 x 4 board, the line merge, the four directions,
// the spawn of new tiles and the lose test. Plain functions on plain state;
// nothing here touches the console.
#pragma once

#include <array>
#include <functional>
#include <optional>

namespace console {
class Random;
}  // namespace console

namespace zemlo {

inline constexpr int kSize = 4;
// The tile that wins the game; no larger tile ever arises.
inline constexpr int kWinTile = 0x800;

using Line = std::array<int, kSize>;
// num[row][column]; row 0 is the top, column 0 the left. 0 is an empty cell.
using Board = std::array<Line, kSize>;

// One game's board, counters and flags.
struct State {
  Board num{};
  int score = 0;     // sum of the tiles that merges have produced this game
  int move = 0;      // direction keys that changed the board this game
  int ifappear = 0;  // changes made by the last direction key; non-zero: a tile is due
  int gamew = 0;     // 1 once a merge has made the winning tile
  int gamef = 0;     // 1 when the lose test found the board stuck
};

// Empty board, all counters and flags 0: how every game begins.
void reset(State& s);

// Merges one line in place. Pairs form from index 0 upward across empty
// cells; each tile merges at most once; the sum stays at the lower index and
// the higher one becomes 0. Each merge adds its sum to score and 1 to
// ifappear, and a sum of kWinTile sets gamew. Packing is left to the caller.
void add(State& s, Line& b);

enum class Direction { kUp, kDown, kLeft, kRight };

// The direction a key byte steers, matched case-sensitively: H W w up,
// P S s down, K A a left, M D d right (H P K M being the second bytes of the
// arrow keys). Every other byte, the arrow prefix included, steers nothing.
std::optional<Direction> direction_of(signed char key);

// Performs one direction: every line is merged (always from its top or left
// end) and packed toward the direction's side. ifappear becomes the number of
// merges plus tiles stored at a new place; move rises by one if that is non-zero.
void slide(State& s, Direction d);

// Sets gamef to 1 when all cells hold tiles and no two cells sharing an
// edge are equal, otherwise to 0.
void lose_test(State& s);

bool has_empty(const Board& num);

// Places one 2 or 4 in an empty cell: seeds random with second() (the
// calendar second, as srand(time(0))), picks entry next() % (n - 1) of the n
// free cells in reading order (entry 0 without a draw when n is 1, so with
// two or more free cells the last is never chosen), seeds again and draws the
// value: 4 when next() % 9 is 0, 1 or 2, else 2. Returns the value placed, or
// 0 (and draws nothing) when the board has no empty cell.
int appear(Board& num, console::Random& random, const std::function<unsigned()>& second);

}  // namespace zemlo
