// A scripted zemlo player, shared by the tests and the benchmarks: 1 at the
// menu, random directions in the game, any key at the rules and end screens,
// and 3 once it has played its moves.
#pragma once

#include <random>
#include <string>

#include "zemlo/game.h"

namespace zemlo::player {

// How the player plays.
struct Style {
  long moves = 1000;        // moves to play, over as many games as that takes; then it leaves
  int rules_percent = 0;    // menu answers that ask for the rules screen
  int letters_percent = 0;  // moves typed as W, A, S or D (either case) instead of an arrow
  double give_up = 0;       // chance that a move is Esc, back to the menu, instead
};

class Player {
 public:
  explicit Player(Style style = {}, unsigned seed = 2048) : style_(style), rng_(seed) {}

  // What the game has just done: give it every report of the game's observer.
  void observe(Event event, const State& s);
  // What to type at the program's next wait for a key or a line; "" once the
  // player has left.
  std::string input();

  bool left() const { return left_; }
  long moves() const { return moves_; }
  long games() const { return games_; }
  long wins() const { return wins_; }
  long losses() const { return losses_; }

 private:
  enum class Screen { kMenu, kGame, kKeyToMenu };
  // Draws only for a real chance, so that a player without chances
  // replays the same sequence of other draws.
  bool chance(int percent) {
    if (percent <= 0 || percent >= 100) return percent >= 100;
    return std::uniform_int_distribution<int>(0, 99)(rng_) < percent;
  }

  Style style_;
  std::mt19937 rng_;
  Screen screen_ = Screen::kMenu;
  bool left_ = false;
  long moves_ = 0;
  long games_ = 0;
  long wins_ = 0;
  long losses_ = 0;
};

}  // namespace zemlo::player
