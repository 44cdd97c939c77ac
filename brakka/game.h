// One game of brakka on a console: the fixed screen, the falling piece and
// the preview drawn into the grid and onto the screen, row clearing with its
// animation, and the game loop.
#pragma once

#include <array>
#include <functional>
#include <string_view>
#include <utility>

#include "console/console.h"
#include "rules.h"

namespace brakka {

// Every glyph beyond ASCII the game draws, for the console's check that a
// locale's encoding holds them all (console::Options::text).
inline constexpr std::string_view kText = "↑═║╔╗╚╝□一下个体停出变块戏方暂格游空退键：";

// Where a new piece starts, and where the preview piece is shown.
inline constexpr int kSpawnX = 22;
inline constexpr int kSpawnY = 3;
inline constexpr int kPreviewX = 46;
inline constexpr int kPreviewY = 14;

// The side panel: its left column and the width every live line is blanked to
// (through column 64, the end of the preview header).
inline constexpr int kPanelX = 43;
inline constexpr int kPanelWidth = 22;

// Something the game has just done, for tests, players and the fuzzer to
// look at.
enum class Event {
  kTick,   // the piece is drawn and the wait of one tick begins
  kPause,  // paused: the game waits for the space that resumes it
  kOver,   // the stack reached the top: the blank screen waits for a key
};

// Everything one game holds: the grid, the values a stamp writes, the record,
// and the generator new codes are drawn from.
struct Game {
  Grid a{};
  std::array<int, 4> b{};
  Brakka p{};

  // The game's own generator, or the one a test has set in its place.
  console::Random& random() { return random_ != nullptr ? *random_ : own_random_; }
  void set_random(console::Random& random) { random_ = &random; }
  void set_observer(std::function<void(Event, const Game&)> observer) {
    observer_ = std::move(observer);
  }
  void notify(Event event) const {
    if (observer_) observer_(event, *this);
  }

 private:
  console::Random own_random_;
  console::Random* random_ = nullptr;
  std::function<void(Event, const Game&)> observer_;
};

// Title, panel texts and the frame of the well; marks walls and floor in the grid.
void make_frame(Game& g, console::Console& con);
// Counts a draw and seeds g.random() with the clock's second; the first call
// draws flag and next, every later one next only.
void get_flag(Game& g, console::Console& con);
// Stamps the piece of g.p into the grid, draws the blocks of its window that
// lie below the top edge, and prints the panel.
void print_brakka(Game& g, console::Console& con);
// Takes the piece out of the grid and blanks the empty cells of its window.
void clear_brakka(Game& g, console::Console& con);
// Removes every full row with its erase animation, drops what lies above it,
// and scores.
void del_full(Game& g, console::Console& con);
// One game, from the first piece until Esc or the stack reaching the top.
void start_game(Game& g, console::Console& con);
// The whole program: frame, one game, then "Exit." on a cleared screen. Returns 0.
int run(Game& g, console::Console& con);

}  // namespace brakka
