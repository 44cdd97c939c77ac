// zemlo on the console: the menu, the rules screen, the game loop and the end
// screens, printed as a stream from the top of the screen (or, for the first
// menu, from wherever the terminal's cursor stood).
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "console/console.h"
#include "rules.h"

namespace zemlo {

// Every glyph beyond ASCII the game draws, for the console's check that a
// locale's encoding holds them all (console::Options::text).
inline constexpr std::string_view kText =
    "、一上下个为主了以任位你入出分列则判前加动单即去可右合同向回块填始字家左并开得意戏成或所择按效"
    "数新方无有机束格棋步每法游滑满玩现生的盘相移空结绩胜至若获菜行被规该请负输返进退选键随，：";

// Points at which the state is complete, for tests, players and the fuzzer.
enum class Event {
  kMenu,   // the start sequence has reset the state; the menu follows
  kSpawn,  // a tile has been placed
  kKey,    // a key byte has been handled (and the lose test run)
};

// One run of the program: its state and its screens.
class Game {
 public:
  explicit Game(console::Console& con) : con_(con) {}

  // The start sequence and the menu, again after every screen that hands
  // back to it, until the player leaves. Returns the exit status, 0.
  int run();

  // One game from the present state: the two starting tiles, the loop, and
  // the end screen or, on Esc, a cleared screen.
  void Gameplay();

  State& state() { return s_; }
  // The game's own generator, or the one a test has set in its place.
  console::Random& random() { return random_ != nullptr ? *random_ : own_random_; }
  void set_random(console::Random& random) { random_ = &random; }
  void set_observer(std::function<void(Event, const State&)> observer) {
    observer_ = std::move(observer);
  }

 private:
  enum class Choice { kPlay, kRules, kClose, kNone };

  void start();
  Choice menu();
  void explation();
  void banner(const char* spacer, const char* title);
  void board_block();
  void prin();
  void gamewin();
  void gamefaile();
  void end_screen(const char* spacer, const char* title);
  void spawn();
  void notify(Event event);

  console::Console& con_;
  State s_;
  signed char key_ = 0;  // the last key byte; bytes from 0x80 up are negative
  console::Random own_random_;
  console::Random* random_ = nullptr;
  std::function<void(Event, const State&)> observer_;
};

// The program: a Game on the given console.
int run(console::Console& con);

}  // namespace zemlo
