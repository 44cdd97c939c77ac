// The snake game on a console: the field and its drawing, the step of the
// snake, the game loop with its keys, and the screens around it.
#pragma once

#include <string_view>

#include "console/console.h"
#include "console/seams.h"
#include "rules.h"

namespace orvane {

// Every glyph beyond ASCII the game draws (console::Options::text).
inline constexpr std::string_view kText =
    "■□●★。一不中了入出分到号吧墙始字对局开录得您戏我择撞数新是束游玩的目结编要请起输退选重！，：";

// What the game tells the console: its smallest terminal and its glyphs.
inline constexpr console::Options kOptions{63, 29, kText};

// What the player chose at the end screen.
enum class Choice { kReplay, kQuit, kOther };

// Something the game has just done, for tests, players and the fuzzer to
// look at.
enum class Event {
  kNewGame,    // a new snake was made and drawn
  kFood,       // a food was placed (or none could be)
  kStep,       // the snake made a step
  kEnded,      // the game loop returned; endgamestatus says why
  kMenu,       // the welcome menu is drawn and waits for an entry
  kEndScreen,  // the end screen is drawn and waits for an entry
};

// One run of the program: its state and its screens. The routines of the
// game are its members, over the state it holds.
class Game : public console::Seams<Event, State> {
 public:
  explicit Game(console::Console& con) : con_(con) {}

  // The whole program: sizes the console, shows the welcome menu, plays, shows
  // the end screen. Returns the exit status, 0 on every way out.
  int run();

  // ---- The field, the snake and the food ----
  void createMap();
  void initsnake();
  // Places a new food off the snake and draws it; the old food's glyph stays.
  void createfood();

  // ---- Movement ----
  // One step of the snake with its drawing. False when the head stood on the
  // wall before the step: then the game has ended and nothing moved.
  bool snakemove();
  // True, with endgamestatus set, when the head stands on a wall cell.
  bool cantcrosswall();

  // ---- The game loop ----
  // Heads right, then runs ticks until Esc or the wall ends the game.
  void keyboardControl();
  // One pass of the game loop: reverse key, turn, pause or Esc, wait, step.
  // False when the game has ended.
  bool tick();

  // ---- Screens ----
  // The welcome menu, shown until it gets 1 or 2. True when 1 was chosen and
  // a game has been played to its end; false for 2.
  bool welcometogame();
  // The end screen with its prompt; returns the player's choice. A replay has
  // already cleared the screen and reset the score.
  Choice endgame();
  Choice choose();

  State& state() { return st_; }
  const State& state() const { return st_; }

 private:
  bool key_down(int vk);
  void draw_node(const snakenode& node);

  console::Console& con_;
  State st_;
};

}  // namespace orvane
