// The field, the snake's first drawing and the food.
#include "game.h"

namespace orvane {

namespace {
constexpr int kWallColour = 5;
constexpr int kFloorColour = 3;
constexpr int kFoodColour = 12;
}  // namespace

void Game::draw_node(const snakenode& node) {
  con_.gotoxy(node.x, node.y);
  con_.color(14);
  con_.print("★");
}

void Game::notify(Event event) {
  if (observer_) observer_(event, st_);
}

// The walls first (top and bottom, then the sides, still in the wall colour),
// then the interior column by column.
void Game::createMap() {
  for (int x = kWallLeft; x <= kWallRight; x += 2) {
    con_.gotoxy(x, kWallTop);
    con_.color(kWallColour);
    con_.print("□");
    con_.gotoxy(x, kWallBottom);
    con_.print("□");
  }
  for (int y = kWallTop + 1; y < kWallBottom; ++y) {
    con_.gotoxy(kWallLeft, y);
    con_.print("□");
    con_.gotoxy(kWallRight, y);
    con_.print("□");
  }
  for (int x = kWallLeft + 2; x < kWallRight; x += 2) {
    for (int y = kWallTop + 1; y < kWallBottom; ++y) {
      con_.gotoxy(x, y);
      con_.color(kFloorColour);
      con_.print("■");
    }
  }
}

// A new snake replaces (and so releases) the one of the game before.
void Game::initsnake() {
  st_.head = new_snake();
  for (const snakenode* q = st_.head.get(); q != nullptr; q = q->next.get()) draw_node(*q);
  notify(Event::kNewGame);
}

// Seeded from the clock at every placement, so placements within one second
// draw the same candidates. The former food's glyph is left where it is.
void Game::createfood() {
  con_.srand(static_cast<unsigned>(con_.time_seconds()));
  const auto cell = choose_food(st_.head.get(), [this] { return con_.rand(); });
  if (!cell) {
    st_.food.reset();  // the snake covers the whole food area: no food for now
    notify(Event::kFood);
    return;
  }
  con_.gotoxy(cell->x, cell->y);
  auto food = std::make_unique<snakenode>();
  food->x = cell->x;
  food->y = cell->y;
  st_.food = std::move(food);
  con_.color(kFoodColour);
  con_.print("●");
  notify(Event::kFood);
}

}  // namespace orvane
