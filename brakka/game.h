// One game of brakka on a console: the fixed screen, the falling piece and
// the preview drawn into the grid and onto the screen, row clearing with its
// animation, and the game loop.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "console/seams.h"
#include "rules.h"

namespace brakka {

// Every glyph beyond ASCII the game draws (console::Options::text).
inline constexpr std::string_view kText = "↑═║╔╗╚╝□一下个体停出变块戏方暂格游空退键：";

// What the game tells the console: its smallest terminal, its glyphs, and
// the box glyphs whose top or bottom edge runs on to the right.
inline constexpr console::Options kOptions{65, 25, kText, "══╔═╚═"};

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

// One game of brakka on a console, from the frame to "Exit.". The routines
// of the game are its members, over the state it holds.
class Game : public console::Seams<Event, State> {
 public:
  explicit Game(console::Console& con) : con_(con) {}

  // The whole program: frame, one game, then "Exit." on a cleared screen.
  // Returns the exit status, 0.
  int run();

  // Title, panel texts and the frame of the well; marks walls and floor in the grid.
  void make_frame();
  // Counts a draw and seeds random() with the clock's second; the first call
  // draws flag and next, every later one next only.
  void get_flag();
  // Stamps the piece of p into the grid, draws the blocks of its window that
  // lie below the top edge, and prints the panel.
  void print_brakka();
  // Takes the piece out of the grid and blanks the empty cells of its window.
  void clear_brakka();
  // Removes every full row with its erase animation, drops what lies above it,
  // and scores.
  void del_full();
  // One game, from the first piece until Esc or the stack reaching the top.
  void start_game();

  State& state() { return st_; }
  const State& state() const { return st_; }

 private:
  void pause_game();
  void print_panel();
  void put(int x, int y, const char* text);
  void panel_line(int y, std::string text);

  console::Console& con_;
  State st_;
};

}  // namespace brakka
