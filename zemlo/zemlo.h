// zemlo on the console: the menu, the rules screen, the game loop and the end
// screens, printed as a stream from the top of the screen (or, for the first
// menu, from wherever the terminal's cursor stood).
#pragma once

#include <functional>

#include "board.h"
#include "console/console.h"

namespace zemlo {

// Spawning dice on the console's generator: srand(time(0)) and rand().
class ConsoleDice : public Dice {
 public:
  explicit ConsoleDice(console::Console& con) : con_(con) {}
  void seed() override;
  int rand() override;

 private:
  console::Console& con_;
};

// One run of the program: its state and its screens.
class Game {
 public:
  // Points at which the state is complete, for tests and the fuzzer.
  enum class Moment {
    kMenu,   // the start sequence has reset the state; the menu follows
    kSpawn,  // a tile has been placed
    kKey,    // a key byte has been handled (and the lose test run)
  };
  using Watch = std::function<void(Moment, const State&)>;

  explicit Game(console::Console& con);
  // Spawns with the given dice instead of the console's generator.
  Game(console::Console& con, Dice& dice);

  // The start sequence and the menu, again after every screen that hands
  // back to it, until the player leaves. Returns the exit status, 0.
  int run();

  // One game from the present state: the two starting tiles, the loop, and
  // the end screen or, on Esc, a cleared screen.
  void Gameplay();

  State& state() { return s_; }
  void set_watch(Watch watch) { watch_ = std::move(watch); }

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
  void notify(Moment m);

  console::Console& con_;
  ConsoleDice console_dice_;
  Dice& dice_;
  State s_;
  signed char key_ = 0;  // the last key byte; bytes from 0x80 up are negative
  Watch watch_;
};

// The program: a Game on the given console.
int run(console::Console& con);

}  // namespace zemlo
