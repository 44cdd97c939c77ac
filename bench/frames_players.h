// The frames benchmark's sessions: each game's scripted player (the games'
// player/ folders) in a fixed session, and what kind each frame is.
//   orvane: heads greedily for the food (the body is no obstacle) until the
//           snake has 300 nodes, runs on for a while at that length, leaves.
//   brakka: places each piece where a simple heuristic (height, holes,
//           bumpiness, rows cleared) likes it best; leaves after 200 pieces.
//   zemlo:  random directions, 1 at the menu, any key at an end screen;
//           leaves after 1,000 moves.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "brakka/game.h"
#include "brakka/player/player.h"
#include "orvane/game.h"
#include "orvane/player/player.h"
#include "recorder.h"
#include "zemlo/game.h"
#include "zemlo/player/player.h"

namespace bench {

// Kinds of frames, for the tables.
enum Kind : int {
  kScreen = 0,  // menus, prompts, the first drawing, end screens
  kStep,        // orvane: a step of the snake
  kFall,        // brakka: the piece fell a row, or nothing moved
  kShift,       // brakka: a shift or a turn
  kSpawn,       // brakka: a piece landed and the next one appeared
  kClear,       // brakka: rows were removed
  kMove,        // zemlo: a move on the board
};

// Keys typed into prompts, one every kKeyGapMs.
inline constexpr std::int64_t kKeyGapMs = 200;

class OrvanePlayer : public Player {
 public:
  static constexpr int kTarget = 300;  // nodes
  static constexpr int kStepsAtTarget = 100;

  explicit OrvanePlayer(orvane::Game& game);
  void classify(Frame& f, console::FakeBackend& fake,
                std::optional<std::int64_t> deadline) override;
  void decide(console::FakeBackend& fake, std::optional<std::int64_t> deadline) override;
  int steps() const { return steps_; }
  int longest() const { return longest_; }

 private:
  orvane::Game& game_;
  orvane::player::Player player_{{.length = kTarget}};
  std::deque<std::string> typing_;
  bool prompt_ = false;
  bool end_screen_ = false;
  bool in_game_ = false;
  bool leaving_ = false;
  int steps_ = 0;
  int steps_seen_ = 0;  // at the previous frame
  int steps_at_target_ = 0;
  int longest_ = 0;
};

class BrakkaPlayer : public Player {
 public:
  static constexpr int kPieces = 200;

  explicit BrakkaPlayer(brakka::Game& game) : game_(game) {}
  void classify(Frame& f, console::FakeBackend& fake,
                std::optional<std::int64_t> deadline) override;
  void decide(console::FakeBackend& fake, std::optional<std::int64_t> deadline) override;
  int rows_cleared() const { return rows_; }

 private:
  brakka::Game& game_;
  // Shifts and turns once most of the piece is in view, as a player sees it.
  brakka::player::Player player_{{.arrows = true, .from_row = brakka::kWellTop + 1}};
  bool left_ = false;
  // The game as the previous tick left it.
  brakka::Brakka last_{};
  int rows_ = 0;
};

class ZemloPlayer : public Player {
 public:
  static constexpr int kMoves = 1000;

  explicit ZemloPlayer(zemlo::Game& game);
  void classify(Frame& f, console::FakeBackend& fake,
                std::optional<std::int64_t> deadline) override;
  void decide(console::FakeBackend& fake, std::optional<std::int64_t> deadline) override;
  long moves() const { return player_.moves(); }
  long games() const { return player_.games(); }

 private:
  zemlo::Game& game_;
  zemlo::player::Player player_{{.moves = kMoves}};
  std::deque<std::string> typing_;
  bool ended_ = false;
  bool moved_ = false;  // the frame that ends now follows a move
};

}  // namespace bench
