// The snake game on the console: the field, the snake and the food, the
// step, the game loop with its keys, and the screens around it.
#include "game.h"

#include <memory>
#include <utility>

#include "console/keys.h"

namespace orvane {

namespace {
constexpr int kWallColour = 5;
constexpr int kFloorColour = 3;
constexpr int kSnakeColour = 14;
constexpr int kFoodColour = 12;
constexpr int kPausePollMs = 300;
}  // namespace

// ---------------------------------------------------------------- field
// The field, the snake's first drawing and the food.

void Game::draw_node(const snakenode& node) {
  con_.gotoxy(node.x, node.y);
  con_.color(kSnakeColour);
  con_.print("★");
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
  notify(Event::kNewGame, st_);
}

// Seeded from the clock at every placement, so placements within one second
// draw the same candidates. The former food's glyph is left where it is.
void Game::createfood() {
  random().seed(static_cast<unsigned>(con_.time_seconds()));
  const auto cell = choose_food(st_.head.get(), random());
  if (!cell) {
    st_.food.reset();  // the snake covers the whole food area: no food for now
    notify(Event::kFood, st_);
    return;
  }
  con_.gotoxy(cell->x, cell->y);
  auto food = std::make_unique<snakenode>();
  food->x = cell->x;
  food->y = cell->y;
  st_.food = std::move(food);
  con_.color(kFoodColour);
  con_.print("●");
  notify(Event::kFood, st_);
}

// ---------------------------------------------------------------- step
// One step of the snake: a new head in front, then either a meal (the snake
// grows) or the tail pulled after it.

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
    con_.color(kFloorColour);
    con_.print("■");
    q->next.reset();
  }
  notify(Event::kStep, st_);
  return true;
}

// ---------------------------------------------------------------- game loop
// The game loop: keys are sampled through their state, in a fixed order of
// queries, once per tick; then the wait and the step.

// Every test makes its own query: one key may be asked twice in a tick, and
// the first query takes the "pressed since" bit.
bool Game::key_down(int vk) {
  return con_.async_key_state(vk) != 0;
}

void Game::keyboardControl() {
  st_.status = kRight;
  while (tick()) {
  }
  notify(Event::kEnded, st_);
}

bool Game::tick() {
  using console::kVkDown;
  using console::kVkLeft;
  using console::kVkRight;
  using console::kVkUp;
  int& status = st_.status;

  // The key opposite to the direction of travel places a new food.
  if ((key_down(kVkUp) && status == kDown) || (key_down(kVkDown) && status == kUp) ||
      (key_down(kVkLeft) && status == kRight) || (key_down(kVkRight) && status == kLeft)) {
    createfood();
  }

  // The first key that is down and not opposite to the direction turns.
  if (key_down(kVkUp) && status != kDown) {
    status = kUp;
  } else if (key_down(kVkDown) && status != kUp) {
    status = kDown;
  } else if (key_down(kVkLeft) && status != kRight) {
    status = kLeft;
  } else if (key_down(kVkRight) && status != kLeft) {
    status = kRight;
  }

  // During a pause only Space is looked at; Esc waits for the next tick.
  if (key_down(console::kVkSpace)) {
    do {
      con_.sleep_ms(kPausePollMs);
    } while (!key_down(console::kVkSpace));
  } else if (key_down(console::kVkEscape)) {
    st_.endgamestatus = kEndedByEsc;
    return false;
  }

  con_.sleep_ms(st_.sleeptime);
  return snakemove();
}

// ---------------------------------------------------------------- screens
// The welcome menu, the end screen with its prompt, and the order in which
// the screens and games follow one another.

bool Game::welcometogame() {
  for (;;) {
    con_.gotoxy(23, 2);
    con_.color(14);
    con_.print("Orvane");
    con_.color(15);
    for (int y = 6; y <= 12; ++y) {
      for (int x = 7; x <= 54; ++x) {
        con_.gotoxy(x, y);
        if (y == 6 || y == 12) {
          con_.putchar('-');
        } else if (x == 7 || x == 54) {
          con_.putchar('|');
        }
      }
    }
    con_.color(11);
    con_.gotoxy(15, 8);
    con_.print("1.开始游戏");
    con_.gotoxy(35, 8);
    con_.print("2.退出游戏");
    con_.gotoxy(15, 10);
    con_.color(12);
    con_.print("请选择[1 2]:[ ]\b\b");  // the entry is echoed inside the brackets
    con_.color(14);
    notify(Event::kMenu, st_);
    const auto n = con_.read_int();
    if (n == 1) {
      con_.cls();
      createMap();
      initsnake();
      createfood();
      keyboardControl();
      return true;
    }
    if (n == 2) return false;
    // Anything else, a line without a number included: say so, wait for a
    // key, and show the whole menu again.
    con_.color(12);
    con_.gotoxy(40, 28);
    con_.print("请输入目录中的数字编号!");
    con_.getch();
    con_.cls();
  }
}

Choice Game::endgame() {
  con_.cls();
  if (st_.endgamestatus == kEndedAtWall) {
    con_.gotoxy(13, 3);
    con_.color(12);
    con_.print("对不起，您撞到墙了。游戏结束！");
  }
  con_.gotoxy(23, 7);
  con_.color(13);
  con_.printf("您的得分是 %d", st_.score);
  return choose();
}

Choice Game::choose() {
  con_.gotoxy(8, 11);
  con_.color(14);
  con_.print("我要重新玩一局-------1");
  con_.gotoxy(35, 11);
  con_.print("不玩了，退出吧-------2");
  con_.gotoxy(29, 13);
  con_.color(11);
  con_.print("选择：");
  notify(Event::kEndScreen, st_);
  const auto n = con_.read_int();
  if (n == 1) {
    con_.cls();
    st_.score = 0;
    st_.sleeptime = 200;
    st_.add = 10;
    return Choice::kReplay;
  }
  if (n == 2) return Choice::kQuit;
  return Choice::kOther;
}

// The screens follow one another in a loop. After the first game, and after a
// game replayed from an end screen reached at the wall, the run goes on the
// way it does after the first game: if that game ended by Esc, the game loop
// is entered once more on the same game (it returns at once while Esc is
// still down), then comes the end screen. A game replayed from the end screen
// of an Esc-ended game gets no end screen of its own when it ends by Esc. A
// game that ended at the wall never moves again: its end screen comes at
// once, and an entry other than 1 and 2 there leads to the pause prompt.
int Game::run() {
  con_.set_size(100, 30);
  if (!welcometogame()) return 0;
  bool replayed_after_esc = false;
  for (;;) {
    if (st_.endgamestatus == kEndedByEsc) {
      if (replayed_after_esc) break;
      keyboardControl();
    }
    const Choice choice = endgame();
    if (choice == Choice::kQuit) return 0;
    if (choice == Choice::kOther) break;
    replayed_after_esc = st_.endgamestatus == kEndedByEsc;
    if (!welcometogame()) return 0;
  }
  con_.pause();
  return 0;
}
}  // namespace orvane
