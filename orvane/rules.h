// The rules of the snake game on plain state: the field's geometry, the snake
// list, the step of the head and the choice of the food's cell. Nothing here
// draws; the screens (game.h) draw what these rules decide.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

namespace console {
class Random;
}  // namespace console

namespace orvane {

// ---- The field ----
// Every glyph of the field is two columns wide, so a cell is addressed by its
// left column, which is always even; rows count one by one.
inline constexpr int kWallLeft = 0;  // wall columns 0 and 56, rows 0 to 26
inline constexpr int kWallRight = 56;
inline constexpr int kWallTop = 0;  // wall rows 0 and 26, columns 0 to 56
inline constexpr int kWallBottom = 26;
// The interior, where the snake moves: columns 2 to 54, rows 1 to 25.
// The food area is the interior less its last column and its last row.
inline constexpr int kFoodLeft = 2;
inline constexpr int kFoodRight = 52;
inline constexpr int kFoodTop = 1;
inline constexpr int kFoodBottom = 24;
inline constexpr int kFoodCells = 26 * 24;

// Directions of travel, the values of `status`.
inline constexpr int kUp = 1;
inline constexpr int kDown = 2;
inline constexpr int kLeft = 3;
inline constexpr int kRight = 4;

// How a game ended, the values of `endgamestatus`.
inline constexpr int kEndedAtWall = 1;
inline constexpr int kEndedByEsc = 3;

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

// One cell of the snake, linked toward the tail; the food is a record of the
// same kind. Each node owns the rest of the list behind it.
struct snakenode {
  int x = 0;
  int y = 0;
  std::unique_ptr<snakenode> next;

  // Releases the rest of the list one node at a time, so that a long snake
  // cannot exhaust the stack with nested destructors.
  ~snakenode();
};

// Everything one game of the snake needs; one instance per game object.
struct State {
  std::unique_ptr<snakenode> head;  // the snake, from the head to the tail
  std::unique_ptr<snakenode> food;  // the current food; null when no cell was free
  int status = 0;                   // direction: kUp, kDown, kLeft or kRight
  int score = 0;
  int add = 10;           // points per food
  int sleeptime = 200;    // wait before every step, in milliseconds
  int endgamestatus = 0;  // kEndedAtWall or kEndedByEsc once a game has ended
};

bool on_wall(int x, int y);
bool in_food_area(int x, int y);
bool on_snake(const snakenode* head, int x, int y);
std::size_t length(const snakenode* head);

// The five-node snake of a new game: (32, 5) at the head to (24, 5) at the tail.
std::unique_ptr<snakenode> new_snake();

// The cell the head moves to in direction status; nullopt for a value that
// is no direction.
std::optional<Point> next_head(const snakenode& head, int status);

// Rejected candidates after which createfood stops drawing at random and
// picks among the free cells instead (a long snake leaves few free cells).
inline constexpr int kFoodTries = 100;
// Draws of one candidate's column that may come out odd before the
// candidate counts as rejected.
inline constexpr int kColumnDraws = 100;

// The cell for the next food, drawn from random (values 0 to 32767; the
// caller has seeded it): the column next() % 52 + 2, drawn again while it is
// odd, then the row next() % 24 + 1; a candidate on the snake is dropped and
// the next one of the same sequence taken. After kFoodTries rejections, one
// of the free cells of the food area (column by column) is taken with the
// next value. nullopt when the snake covers the whole food area.
std::optional<Point> choose_food(const snakenode* head, console::Random& random);

}  // namespace orvane
