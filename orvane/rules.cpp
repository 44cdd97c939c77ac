#include "rules.h"

#include <array>
#include <vector>

#include "console/console.h"

namespace orvane {

snakenode::~snakenode() {
  // Each assignment detaches the following node before the current one goes,
  // so no destructor ever runs inside another.
  while (next) next = std::move(next->next);
}

bool on_wall(int x, int y) {
  return x == kWallLeft || x == kWallRight || y == kWallTop || y == kWallBottom;
}

bool in_food_area(int x, int y) {
  return x >= kFoodLeft && x <= kFoodRight && x % 2 == 0 && y >= kFoodTop && y <= kFoodBottom;
}

bool on_snake(const snakenode* head, int x, int y) {
  for (const snakenode* q = head; q != nullptr; q = q->next.get()) {
    if (q->x == x && q->y == y) return true;
  }
  return false;
}

std::size_t length(const snakenode* head) {
  std::size_t n = 0;
  for (const snakenode* q = head; q != nullptr; q = q->next.get()) ++n;
  return n;
}

std::unique_ptr<snakenode> new_snake() {
  auto tail = std::make_unique<snakenode>();
  tail->x = 24;
  tail->y = 5;
  std::unique_ptr<snakenode> head = std::move(tail);
  for (int i = 1; i <= 4; ++i) {
    auto node = std::make_unique<snakenode>();
    node->x = 24 + 2 * i;
    node->y = 5;
    node->next = std::move(head);
    head = std::move(node);
  }
  return head;
}

std::optional<Point> next_head(const snakenode& head, int status) {
  switch (status) {
    case kUp:
      return Point{head.x, head.y - 1};
    case kDown:
      return Point{head.x, head.y + 1};
    case kLeft:
      return Point{head.x - 2, head.y};
    case kRight:
      return Point{head.x + 2, head.y};
    default:
      return std::nullopt;
  }
}

namespace {

// The food area's cells that no node covers, column by column.
std::vector<Point> free_food_cells(const snakenode* head) {
  constexpr int kCols = (kFoodRight - kFoodLeft) / 2 + 1;
  constexpr int kRows = kFoodBottom - kFoodTop + 1;
  const auto at = [](int col, int row) {
    return static_cast<std::size_t>(col) * static_cast<std::size_t>(kRows) +
           static_cast<std::size_t>(row);
  };
  std::array<bool, static_cast<std::size_t>(kCols) * static_cast<std::size_t>(kRows)> taken{};
  for (const snakenode* q = head; q != nullptr; q = q->next.get()) {
    if (in_food_area(q->x, q->y)) taken[at((q->x - kFoodLeft) / 2, q->y - kFoodTop)] = true;
  }
  std::vector<Point> cells;
  for (int c = 0; c < kCols; ++c) {
    for (int r = 0; r < kRows; ++r) {
      if (!taken[at(c, r)]) cells.push_back(Point{kFoodLeft + 2 * c, kFoodTop + r});
    }
  }
  return cells;
}

}  // namespace

std::optional<Point> choose_food(const snakenode* head, console::Random& random) {
  for (int rejected = 0; rejected < kFoodTries; ++rejected) {
    int x = random.next() % 52 + 2;
    for (int draws = 1; x % 2 != 0 && draws < kColumnDraws; ++draws) x = random.next() % 52 + 2;
    if (x % 2 != 0) continue;
    const int y = random.next() % 24 + 1;
    if (in_food_area(x, y) && !on_snake(head, x, y)) return Point{x, y};
  }
  const std::vector<Point> cells = free_food_cells(head);
  if (cells.empty()) return std::nullopt;
  const auto pick = static_cast<unsigned>(random.next()) % cells.size();
  return cells[pick];
}

}  // namespace orvane
