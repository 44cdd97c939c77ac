// zemlo's screens and program flow. Every screen is printed from the top with
// puts and printf after a clear, as a stream: no cursor placement, no colour.
#include "game.h"

#include <optional>

namespace zemlo {

namespace {

// The line that opens every screen.
constexpr const char* kTop = "\t\t*****************************************\t\t";
// The game screen's and the lose screen's spacer.
constexpr const char* kSpacer = "\t\t*****************          **************";
constexpr const char* kRule = "\t\t\t---------------------\n\t\t\t";

}  // namespace

// ---------------------------------------------------------------- program flow

// The start sequence: every game begins on an empty board with nothing
// counted. It clears nothing on the screen; whoever hands over has.
void Game::start() {
  reset(st_);
  notify(Event::kMenu, st_);
}

int Game::run() {
  // Each screen hands back here when it is done, so a run of any length
  // keeps a flat call stack.
  for (;;) {
    start();
    switch (menu()) {
      case Choice::kPlay:
        Gameplay();
        break;
      case Choice::kRules:
        explation();
        break;
      case Choice::kClose:  // leaves the screen as it is
      case Choice::kNone:
        return 0;
    }
  }
}

// Shows the menu and reads the answer. An answer that is no number (letters,
// or a number beyond the int range) is asked for again on the next line; any
// number but 1, 2 and 3 ends the program.
Game::Choice Game::menu() {
  con_.puts(kTop);
  con_.puts("\t\t*              1、开始游戏              *");
  con_.puts("\t\t*              2、游戏规则              *");
  con_.puts("\t\t*              3、退出游戏              *");
  con_.puts("\t\t*****************************************");
  std::optional<int> answer;
  while (!answer) {
    con_.printf("请输入1或2或3:[ ]\b\b");
    answer = con_.read_int();
  }
  switch (*answer) {
    case 1:
      return Choice::kPlay;
    case 2:
      return Choice::kRules;
    case 3:
      return Choice::kClose;
    default:
      return Choice::kNone;
  }
}

// ---------------------------------------------------------------- screens

void Game::explation() {
  con_.cls();
  con_.puts(kTop);
  con_.puts("\t\t******************        ***************");
  con_.puts("\t\t******************游戏规则***************");
  con_.puts("\t\t******************        ***************");
  con_.puts(kTop);
  con_.puts("玩家可以选择上、下、左、右或W、A、S、D去移动滑块");
  con_.puts("玩家选择的方向上若有相同的数字则合并");
  con_.puts("合并所得的所有新生成数字相加即为该步的有效得分");
  con_.puts("玩家选择的方向行或列前方有空格则出现位移");
  con_.puts("每移动一步，空位随机出现一个2或4");
  con_.puts("棋盘被数字填满，无法进行有效移动，判负，游戏结束");
  con_.puts("棋盘上出现Zemlo，获胜，游戏结束");
  con_.puts("按上下左右去移动滑块");
  con_.puts("请按任意键返回主菜单...");
  con_.getch();
  con_.cls();
}

// The five banner lines: top, spacer, title, spacer, top.
void Game::banner(const char* spacer, const char* title) {
  con_.puts(kTop);
  con_.puts(spacer);
  con_.puts(title);
  con_.puts(spacer);
  con_.puts(kTop);
}

// The board between hyphen rules, indented by three tabs. It ends with the
// indent, so the line after it stands indented too.
void Game::board_block() {
  con_.printf("%s", kRule);
  for (const Line& row : st_.num) {
    for (const int v : row) {
      if (v != 0) {
        con_.printf("|%4d", v);
      } else {
        con_.printf("|    ");
      }
    }
    con_.puts("|");
    con_.printf("%s", kRule);
  }
}

void Game::prin() {
  con_.cls();
  banner(kSpacer, "\t\t***************** 游戏开始 **************");
  con_.puts("\t\t      请按方向键或W、A、S、D移动滑块");
  con_.puts("\t\t          按ESC返回至主菜单");
  board_block();
  con_.printf("你的成绩：%d，移动了%d步\n", st_.score, st_.move);
}

void Game::end_screen(const char* spacer, const char* title) {
  con_.cls();
  banner(spacer, title);
  board_block();
  con_.printf("你的成绩：%d,移动了%d步\n", st_.score, st_.move);
  con_.puts("请按任意键返回主菜单...");
  con_.getch();
  con_.cls();
}

void Game::gamewin() {
  end_screen("\t\t******************         **************",
             "\t\t****************** You Win **************");
}

void Game::gamefaile() {
  end_screen(kSpacer, "\t\t***************** You Fail **************");
}

// ---------------------------------------------------------------- the game

void Game::spawn() {
  appear(st_.num, random(), [this] { return static_cast<unsigned>(con_.time_seconds()); });
  notify(Event::kSpawn, st_);
}

void Game::Gameplay() {
  spawn();
  spawn();
  for (;;) {
    // One tile after each move that changed the board. Such a move always
    // leaves a cell free, and the spawn settles the debt, so no later key
    // asks for another.
    if (st_.ifappear != 0) {
      if (has_empty(st_.num)) spawn();
      st_.ifappear = 0;
    }
    prin();
    key_ = static_cast<signed char>(con_.getch());
    if (key_ == 0x1B) {
      con_.cls();
      return;  // the game is given up; the start sequence follows
    }
    if (const std::optional<Direction> d = direction_of(key_)) slide(st_, *d);
    lose_test(st_);
    notify(Event::kKey, st_);
    if (st_.gamef == 1 || st_.gamew == 1) break;
  }
  if (st_.gamef == 1) {
    gamefaile();
  } else {
    gamewin();
  }
}

}  // namespace zemlo
