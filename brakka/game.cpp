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

void put(console::Console& con, int x, int y, const char* text) {
  con.gotoxy(x, y);
  con.print(text);
}

// A live panel line, blanked to the panel's width so that a shorter value
// leaves nothing of the longer one behind it.
void panel_line(console::Console& con, int y, std::string text) {
  if (text.size() < kPanelWidth) text.append(kPanelWidth - text.size(), ' ');
  con.gotoxy(kPanelX, y);
  con.print(text);
}

void print_panel(const Brakka& p, console::Console& con) {
  panel_line(con, 5, "level : " + std::to_string(p.level));
  panel_line(con, 7, "score : " + std::to_string(p.score));
  // The panel shows the wait a tick really takes: none once speed reaches 0.
  panel_line(con, 9, "speed : " + std::to_string(p.speed > 0 ? p.speed : 0) + "ms");
}

// Waits for the space that ends the pause; every other key is swallowed.
void pause_game(Game& g, console::Console& con) {
  print_brakka(g, con);
  do {
    g.notify(Event::kPause);
  } while (con.getch() != kSpace);
}

}  // namespace

// ---------------------------------------------------------------- the fixed screen

void make_frame(Game& g, console::Console& con) {
  put(con, 17, 2, "Brakka");
  put(con, 43, 11, "**********下一个方块：");
  put(con, 43, 17, "**********");
  put(con, 43, 21, "↑键：变体");
  put(con, 43, 23, "空格：暂停游戏");
  put(con, 43, 19, "Esc ：退出游戏");
  put(con, kLeftWall, kTopEdge, "╔");
  put(con, kRightWall, kTopEdge, "╗");
  put(con, kLeftWall, kFloor, "╚");
  put(con, kRightWall, kFloor, "╝");

  auto& a = g.a;
  a[kLeftWall][kFloor] = kWall;
  a[kRightWall][kFloor] = kWall;
  for (int i = kWellLeft; i <= kWellRight; i += 2) put(con, i, kTopEdge, "═");
  for (int i = kWellLeft; i <= kWellRight; i += 2) {
    put(con, i, kFloor, "═");
    a[static_cast<std::size_t>(i)][kFloor] = kWall;
  }
  for (int i = kWellTop; i <= kWellBottom; ++i) {
    put(con, kLeftWall, i, "║");
    a[kLeftWall][static_cast<std::size_t>(i)] = kWall;
  }
  for (int i = kWellTop; i <= kWellBottom; ++i) {
    put(con, kRightWall, i, "║");
    a[kRightWall][static_cast<std::size_t>(i)] = kWall;
  }
}

// ---------------------------------------------------------------- new codes

void get_flag(Game& g, console::Console& con) {
  Brakka& p = g.p;
  console::Random& random = g.random();
  p.count += 1;
  random.seed(static_cast<unsigned>(con.time_seconds()));
  if (p.count == 1) p.flag = random.next() % kCodes + 1;
  p.next = random.next() % kCodes + 1;
}

// ---------------------------------------------------------------- the piece

void print_brakka(Game& g, console::Console& con) {
  const Brakka& p = g.p;
  g.b.fill(kBlock);
  make_brakka(g.a, p, g.b);
  // The whole window is walked: settled blocks in it are drawn again, walls
  // left alone, and nothing at or above the top edge is drawn.
  for (int i = p.x - 2; i <= p.x + 4; i += 2) {
    for (int j = p.y - 2; j <= p.y + 1; ++j) {
      if (cell_at(g.a, i, j) == kBlock && j > kTopEdge) put(con, i, j, kBlockGlyph);
    }
  }
  print_panel(p, con);
}

void clear_brakka(Game& g, console::Console& con) {
  const Brakka& p = g.p;
  g.b.fill(kEmpty);
  make_brakka(g.a, p, g.b);
  for (int i = p.x - 2; i <= p.x + 4; i += 2) {
    for (int j = p.y - 2; j <= p.y + 1; ++j) {
      if (cell_at(g.a, i, j) == kEmpty && j > kTopEdge) put(con, i, j, kBlankCell);
    }
  }
}

// ---------------------------------------------------------------- full rows

void del_full(Game& g, console::Console& con) {
  auto& a = g.a;
  auto cell = [&a](int x, int y) -> int& {
    return a[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
  };
  int removed = 0;
  for (int j = kWellBottom; j >= kWellTop; --j) {
    // The same row is examined again after a removal: it now holds what was above it.
    while (row_full(a, j)) {
      for (int k = kWellLeft; k <= kWellRight; k += 2) {
        cell(k, j) = kEmpty;
        put(con, k, j, kBlankCell);
        con.sleep_ms(1);
      }
      // Bottom up, so that every block moves exactly one row.
      for (int r = j - 1; r >= kWellTop; --r) {
        for (int c = kWellLeft; c <= kWellRight; c += 2) {
          if (cell(c, r) != kBlock) continue;
          cell(c, r) = kEmpty;
          put(con, c, r, kBlankCell);
          cell(c, r + 1) = kBlock;
          put(con, c, r + 1, kBlockGlyph);
        }
      }
      ++removed;
    }
  }
  score_rows(g.p, removed);
}

// ---------------------------------------------------------------- the game loop

void start_game(Game& g, console::Console& con) {
  Brakka& p = g.p;
  p.count = 0;
  p.speed = 300;
  p.score = 0;
  p.level = 1;
  for (;;) {
    // Spawn: the preview shows the next code, the new piece starts above the well.
    get_flag(g, con);
    const int temp = p.flag;
    p.x = kPreviewX;
    p.y = kPreviewY;
    p.flag = p.next;
    print_brakka(g, con);
    p.x = kSpawnX;
    p.y = kSpawnY;
    p.flag = temp;

    // Ticks until the piece lands. A key that is read costs the fall step
    // unless its shift or turn does not fit.
    for (;;) {
      print_brakka(g, con);
      g.notify(Event::kTick);
      con.sleep_ms(p.speed);
      clear_brakka(g, con);
      const int temp1 = p.x;
      const int temp2 = p.flag;
      if (con.kbhit()) {
        const int key = con.getch();
        if (key == kEsc) return;
        if (key == kSpace) {
          pause_game(g, con);
          continue;
        }
        if (key == kLeft) {
          p.x -= 2;
        } else if (key == kRight) {
          p.x += 2;
        } else if (key == kUp) {
          p.flag = turn(p.flag);
        }
        if (if_moveable(g.a, p) == 1) continue;
        p.x = temp1;
        p.flag = temp2;
      }
      p.y += 1;
      if (if_moveable(g.a, p) == 1) continue;
      p.y -= 1;
      break;
    }

    // Landing: the piece stays as settled blocks.
    print_brakka(g, con);
    del_full(g, con);
    // The stack has reached the top when the landed piece's window reaches
    // the top edge, that is when its reference row is 6 or less.
    if (p.y - 2 <= kTopEdge) {
      con.cls();
      g.notify(Event::kOver);
      con.getch();
      return;
    }
    p.flag = p.next;
    p.x = kPreviewX;
    p.y = kPreviewY;
    clear_brakka(g, con);
  }
}

int run(Game& g, console::Console& con) {
  con.cls();
  make_frame(g, con);
  start_game(g, con);
  con.cls();
  con.print("Exit.");
  return 0;
}

}  // namespace brakka
