// zemlo on the console: the menu, the rules screen, the game loop and the end
// screens, printed as a stream from the top of the screen (or, for the first
// menu, from wherever the terminal's cursor stood).
#pragma once

#include <string_view>

#include "console/console.h"
#include "console/seams.h"
#include "rules.h"

namespace zemlo {

// Every glyph beyond ASCII the game draws (console::Options::text).
inline constexpr std::string_view kText =
    "、一上下个为主了以任位你入出分列则判前加动单即去可右合同向回块填始字家左并开得意戏成或所择按效"
    "数新方无有机束格棋步每法游滑满玩现生的盘相移空结绩胜至若获菜行被规该请负输返进退选键随，：";

// What the game tells the console: its glyphs (it prints as a stream).
inline constexpr console::Options kOptions{.text = kText};

// Points at which the state is complete, for tests, players and the fuzzer.
enum class Event {
  kMenu,   // the start sequence has reset the state; the menu follows
  kSpawn,  // a tile has been placed
  kKey,    // a key byte has been handled (and the lose test run)
};

// One run of the program: its state and its screens. The routines of the
// game are its members, over the state it holds.
class Game : public console::Seams<Event, State> {
 public:
  // The menu's answers.
  enum class Choice { kPlay, kRules, kClose, kNone };

  explicit Game(console::Console& con) : con_(con) {}

  // The start sequence and the menu, again after every screen that hands
  // back to it, until the player leaves. Returns the exit status, 0.
  int run();

  // The start sequence: an empty board with nothing counted.
  void start();
  // Shows the menu and reads the answer.
  Choice menu();
  // The rules screen, until a key.
  void explation();
  // One game from the present state: the two starting tiles, the loop, and
  // the end screen or, on Esc, a cleared screen.
  void Gameplay();
  // The game screen: banner, board, score and moves.
  void prin();
  // The win and lose screens, until a key.
  void gamewin();
  void gamefaile();

  State& state() { return st_; }
  const State& state() const { return st_; }

 private:
  void banner(const char* spacer, const char* title);
  void board_block();
  void end_screen(const char* spacer, const char* title);
  void spawn();

  console::Console& con_;
  State st_;
  signed char key_ = 0;  // the last key byte; bytes from 0x80 up are negative
};

}  // namespace zemlo
