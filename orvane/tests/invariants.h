// Rules every run of the snake game keeps, checked from outside at each
// report of the game. Shared by the soak test and the fuzzer.
#pragma once

#include <string>
#include <vector>

#include "game.h"
#include "rules.h"

namespace orvane::testing {

class Invariants {
 public:
  // The first rule the report breaks, or "" when all hold.
  std::string observe(Event e, const State& s) {
    std::vector<Point> snake;
    for (const snakenode* q = s.head.get(); q != nullptr; q = q->next.get()) {
      snake.push_back({q->x, q->y});
    }
    std::string broken = check(e, s, snake);
    // Moved, not copied: a copy would keep the capacity of the longest snake
    // so far, and the soak test watches the heap.
    if (e == Event::kNewGame || e == Event::kStep) last_ = std::move(snake);
    if (e == Event::kNewGame) {
      ++games_;
      dead_ = false;
    }
    if (e == Event::kEnded && s.endgamestatus == kEndedAtWall) dead_ = true;
    return broken;
  }
  int games() const { return games_; }

 private:
  static std::string where(const Point& p) {
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
  }

  std::string check(Event e, const State& s, const std::vector<Point>& snake) {
    if (e == Event::kMenu || e == Event::kEndScreen) return "";
    if (s.add != 10 || s.sleeptime != 200) return "add or sleeptime changed";
    if (e == Event::kNewGame) {
      const std::vector<Point> first{{32, 5}, {30, 5}, {28, 5}, {26, 5}, {24, 5}};
      if (snake != first) return "a new game's snake is not the five nodes of row 5";
      if (s.score != 0) return "a new game starts with score " + std::to_string(s.score);
      return "";
    }
    if (games_ == 0) return "a report before any game";
    if (dead_ && (e == Event::kStep || e == Event::kFood)) {
      return "a game that ended at the wall went on";
    }
    if (s.score < 0 || s.score % 10 != 0) return "score " + std::to_string(s.score);
    if (snake.size() != 5U + static_cast<std::size_t>(s.score / 10)) {
      return "length " + std::to_string(snake.size()) + " with score " + std::to_string(s.score);
    }
    for (const Point& p : snake) {
      if (p.x < kWallLeft || p.x > kWallRight || p.y < kWallTop || p.y > kWallBottom ||
          p.x % 2 != 0) {
        return "a node outside the field at " + where(p);
      }
    }
    if (s.food) {
      const Point f{s.food->x, s.food->y};
      if (!in_food_area(f.x, f.y)) return "food outside the food area at " + where(f);
      if (on_snake(s.head.get(), f.x, f.y)) return "food on the snake at " + where(f);
    } else if (e != Event::kNewGame) {
      for (int x = kFoodLeft; x <= kFoodRight; x += 2) {
        for (int y = kFoodTop; y <= kFoodBottom; ++y) {
          if (!on_snake(s.head.get(), x, y))
            return "no food although " + where({x, y}) + " is free";
        }
      }
    }
    if (e == Event::kStep) {
      // One new head, one cell from the old head in the direction of travel;
      // behind it the old snake, less its tail unless the snake ate.
      const auto to = next_head(Point{last_.front()}, s.status);
      if (snake.front() != to) return "the head jumped to " + where(snake.front());
      const bool ate = snake.size() == last_.size() + 1;
      if (!ate && snake.size() != last_.size()) return "the length changed by more than one";
      for (std::size_t i = 1; i < snake.size(); ++i) {
        if (snake[i] != last_[i - 1]) return "the body did not follow the head";
      }
    }
    if (e == Event::kEnded) {
      if (s.endgamestatus == kEndedAtWall && !on_wall(snake.front().x, snake.front().y)) {
        return "ended at the wall with the head at " + where(snake.front());
      }
      if (s.endgamestatus != kEndedAtWall && s.endgamestatus != kEndedByEsc) {
        return "ended with endgamestatus " + std::to_string(s.endgamestatus);
      }
    }
    return "";
  }

  static std::optional<Point> next_head(Point head, int status) {
    snakenode n;
    n.x = head.x;
    n.y = head.y;
    return orvane::next_head(n, status);
  }

  std::vector<Point> last_;
  int games_ = 0;
  bool dead_ = false;
};

}  // namespace orvane::testing
