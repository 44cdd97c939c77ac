// The scripted players of the frames benchmark: a fixed session of each game.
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
#include <random>
#include <string>

#include "brakka/game.h"
#include "orvane/game.h"
#include "recorder.h"
#include "zemlo/game.h"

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
  void classify(Frame& f, SimBackend& sim, std::optional<std::int64_t> deadline) override;
  void decide(SimBackend& sim, std::optional<std::int64_t> deadline) override;
  int steps() const { return steps_; }
  int longest() const { return longest_; }

 private:
  int choose(const orvane::State& st) const;
  orvane::Game& game_;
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
  void classify(Frame& f, SimBackend& sim, std::optional<std::int64_t> deadline) override;
  void decide(SimBackend& sim, std::optional<std::int64_t> deadline) override;
  int rows_cleared() const { return rows_; }

 private:
  void plan();
  brakka::Game& game_;
  int planned_count_ = 0;
  int target_x_ = 0;
  int target_flag_ = 0;
  bool second_byte_ = false;  // an arrow's second byte waits to be read
  bool left_ = false;
  // The game as the previous tick left it.
  brakka::Brakka last_{};
  int rows_ = 0;
};

class ZemloPlayer : public Player {
 public:
  static constexpr int kMoves = 1000;

  explicit ZemloPlayer(zemlo::Game& game);
  void classify(Frame& f, SimBackend& sim, std::optional<std::int64_t> deadline) override;
  void decide(SimBackend& sim, std::optional<std::int64_t> deadline) override;
  int moves() const { return moves_; }
  int games() const { return games_; }

 private:
  zemlo::Game& game_;
  std::mt19937 random_{2048};
  std::deque<std::string> typing_;
  bool menu_ = false;
  bool ended_ = false;
  bool moved_ = false;  // the frame that ends now follows a move
  int moves_ = 0;
  int games_ = 0;
};

}  // namespace bench
