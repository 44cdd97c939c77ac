// One step of the snake: a new head in front, then either a meal (the snake
// grows) or the tail pulled after it.
#include "game.h"

namespace orvane {

// Looks at the head from before the step: the step that takes the head onto
// the wall is drawn like any other, and the game ends at the next one.
bool Game::cantcrosswall() {
  if (on_wall(st_.head->x, st_.head->y)) {
    st_.endgamestatus = kEndedAtWall;
    return true;
  }
  return false;
}

bool Game::snakemove() {
  if (!st_.head) return false;
  if (cantcrosswall()) return false;
  const auto to = next_head(*st_.head, st_.status);
  if (!to) return true;
  auto node = std::make_unique<snakenode>();
  node->x = to->x;
  node->y = to->y;
  node->next = std::move(st_.head);
  st_.head = std::move(node);

  if (st_.food && to->x == st_.food->x && to->y == st_.food->y) {
    // A meal: every node is drawn again and the last one stays.
    for (const snakenode* q = st_.head.get(); q != nullptr; q = q->next.get()) draw_node(*q);
    st_.score += st_.add;
    createfood();
  } else {
    // Every node but the new tail (already on the screen) is drawn again,
    // from the head back; then the floor comes back on the old tail's cell,
    // even where another node shares it, and the old tail is released.
    snakenode* q = st_.head.get();
    while (q->next->next) {
      draw_node(*q);
      q = q->next.get();
    }
    con_.gotoxy(q->next->x, q->next->y);
    con_.color(3);
    con_.print("■");
    q->next.reset();
  }
  notify(Event::kStep);
  return true;
}

}  // namespace orvane
