// The welcome menu, the end screen with its prompt, and the order in which
// the screens and games follow one another.
#include "game.h"

namespace orvane {

int run(console::Console& con) {
  Game game(con);
  return game.run();
}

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
    notify(Event::kMenu);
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
  notify(Event::kEndScreen);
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
