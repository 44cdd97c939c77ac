#include "game.h"

#include <string>

namespace brakka {

namespace {

constexpr int kEsc = 27;
constexpr int kSpace = 32;
constexpr int kLeft = 'K';   // second byte of the left arrow
constexpr int kRight = 'M';  // second byte of the right arrow
constexpr int kUp = 'H';     // second byte of the up arrow

constexpr const char* kBlockGlyph = "□";
constexpr const char* kBlankCell = "  ";

}  // namespace

void Game::put(int x, int y, const char* text) {
  con_.gotoxy(x, y);
  con_.print(text);
}

// A live panel line, blanked to the panel's width so that a shorter value
// leaves nothing of the longer one behind it.
void Game::panel_line(int y, std::string text) {
  if (text.size() < kPanelWidth) text.append(kPanelWidth - text.size(), ' ');
  con_.gotoxy(kPanelX, y);
  con_.print(text);
}

void Game::print_panel() {
  const Brakka& p = st_.p;
  panel_line(5, "level : " + std::to_string(p.level));
  panel_line(7, "score : " + std::to_string(p.score));
  // The panel shows the wait a tick really takes: none once speed reaches 0.
  panel_line(9, "speed : " + std::to_string(p.speed > 0 ? p.speed : 0) + "ms");
}

// Waits for the space that ends the pause; every other key is swallowed.
void Game::pause_game() {
  print_brakka();
  do {
    notify(Event::kPause, st_);
  } while (con_.getch() != kSpace);
}

// ---------------------------------------------------------------- the fixed screen

void Game::make_frame() {
  put(17, 2, "Brakka");
  put(43, 11, "**********下一个方块：");
  put(43, 17, "**********");
  put(43, 21, "↑键：变体");
  put(43, 23, "空格：暂停游戏");
  put(43, 19, "Esc ：退出游戏");
  put(kLeftWall, kTopEdge, "╔");
  put(kRightWall, kTopEdge, "╗");
  put(kLeftWall, kFloor, "╚");
  put(kRightWall, kFloor, "╝");

  auto& a = st_.a;
  a[kLeftWall][kFloor] = kWall;
  a[kRightWall][kFloor] = kWall;
  for (int i = kWellLeft; i <= kWellRight; i += 2) put(i, kTopEdge, "═");
  for (int i = kWellLeft; i <= kWellRight; i += 2) {
    put(i, kFloor, "═");
    a[static_cast<std::size_t>(i)][kFloor] = kWall;
  }
  for (int i = kWellTop; i <= kWellBottom; ++i) {
    put(kLeftWall, i, "║");
    a[kLeftWall][static_cast<std::size_t>(i)] = kWall;
  }
  for (int i = kWellTop; i <= kWellBottom; ++i) {
    put(kRightWall, i, "║");
    a[kRightWall][static_cast<std::size_t>(i)] = kWall;
  }
}

// ---------------------------------------------------------------- new codes

void Game::get_flag() {
  Brakka& p = st_.p;
  p.count += 1;
  random().seed(static_cast<unsigned>(con_.time_seconds()));
  if (p.count == 1) p.flag = random().next() % kCodes + 1;
  p.next = random().next() % kCodes + 1;
}

// ---------------------------------------------------------------- the piece

void Game::print_brakka() {
  const Brakka& p = st_.p;
  st_.b.fill(kBlock);
  make_brakka(st_.a, p, st_.b);
  // The whole window is walked: settled blocks in it are drawn again, walls
  // left alone, and nothing at or above the top edge is drawn.
  for (int i = p.x - 2; i <= p.x + 4; i += 2) {
    for (int j = p.y - 2; j <= p.y + 1; ++j) {
      if (cell_at(st_.a, i, j) == kBlock && j > kTopEdge) put(i, j, kBlockGlyph);
    }
  }
  print_panel();
}

void Game::clear_brakka() {
  const Brakka& p = st_.p;
  st_.b.fill(kEmpty);
  make_brakka(st_.a, p, st_.b);
  for (int i = p.x - 2; i <= p.x + 4; i += 2) {
    for (int j = p.y - 2; j <= p.y + 1; ++j) {
      if (cell_at(st_.a, i, j) == kEmpty && j > kTopEdge) put(i, j, kBlankCell);
    }
  }
}

// ---------------------------------------------------------------- full rows

void Game::del_full() {
  auto& a = st_.a;
  auto cell = [&a](int x, int y) -> int& {
    return a[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
  };
  int removed = 0;
  for (int j = kWellBottom; j >= kWellTop; --j) {
    // The same row is examined again after a removal: it now holds what was above it.
    while (row_full(a, j)) {
      for (int k = kWellLeft; k <= kWellRight; k += 2) {
        cell(k, j) = kEmpty;
        put(k, j, kBlankCell);
        con_.sleep_ms(1);
      }
      // Bottom up, so that every block moves exactly one row.
      for (int r = j - 1; r >= kWellTop; --r) {
        for (int c = kWellLeft; c <= kWellRight; c += 2) {
          if (cell(c, r) != kBlock) continue;
          cell(c, r) = kEmpty;
          put(c, r, kBlankCell);
          cell(c, r + 1) = kBlock;
          put(c, r + 1, kBlockGlyph);
        }
      }
      ++removed;
    }
  }
  score_rows(st_.p, removed);
}

// ---------------------------------------------------------------- the game loop

void Game::start_game() {
  Brakka& p = st_.p;
  p.count = 0;
  p.speed = 300;
  p.score = 0;
  p.level = 1;
  for (;;) {
    // Spawn: the preview shows the next code, the new piece starts above the well.
    get_flag();
    const int temp = p.flag;
    p.x = kPreviewX;
    p.y = kPreviewY;
    p.flag = p.next;
    print_brakka();
    p.x = kSpawnX;
    p.y = kSpawnY;
    p.flag = temp;

    // Ticks until the piece lands. A key that is read costs the fall step
    // unless its shift or turn does not fit.
    for (;;) {
      print_brakka();
      notify(Event::kTick, st_);
      con_.sleep_ms(p.speed);
      clear_brakka();
      const int temp1 = p.x;
      const int temp2 = p.flag;
      if (con_.kbhit()) {
        const int key = con_.getch();
        if (key == kEsc) return;
        if (key == kSpace) {
          pause_game();
          continue;
        }
        if (key == kLeft) {
          p.x -= 2;
        } else if (key == kRight) {
          p.x += 2;
        } else if (key == kUp) {
          p.flag = turn(p.flag);
        }
        if (if_moveable(st_.a, p) == 1) continue;
        p.x = temp1;
        p.flag = temp2;
      }
      p.y += 1;
      if (if_moveable(st_.a, p) == 1) continue;
      p.y -= 1;
      break;
    }

    // Landing: the piece stays as settled blocks.
    print_brakka();
    del_full();
    // The stack has reached the top when the landed piece's window reaches
    // the top edge, that is when its reference row is 6 or less.
    if (p.y - 2 <= kTopEdge) {
      con_.cls();
      notify(Event::kOver, st_);
      con_.getch();
      return;
    }
    p.flag = p.next;
    p.x = kPreviewX;
    p.y = kPreviewY;
    clear_brakka();
  }
}

int Game::run() {
  con_.cls();
  make_frame();
  start_game();
  con_.cls();
  con_.print("Exit.");
  return 0;
}

}  // namespace brakka
