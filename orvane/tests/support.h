// Fixtures shared by the snake game's tests: a console of the game's size on
// the test double, hand-made snakes, and a record of what the game did.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "console/fake.h"
#include "game.h"
#include "rules.h"
#include "screen.h"

namespace orvane::testing {

inline console::FakeBackend::Traits traits(bool kitty = false) {
  console::FakeBackend::Traits t;
  t.cols = 100;
  t.rows = 30;
  t.kitty = kitty;
  t.ambiguous_wide = true;
  return t;
}

inline console::Options options() {
  return orvane::kOptions;
}

// A snake from a list of cells, the head first.
inline std::unique_ptr<snakenode> snake_of(const std::vector<Point>& cells) {
  std::unique_ptr<snakenode> head;
  for (auto it = cells.rbegin(); it != cells.rend(); ++it) {
    auto node = std::make_unique<snakenode>();
    node->x = it->x;
    node->y = it->y;
    node->next = std::move(head);
    head = std::move(node);
  }
  return head;
}

inline std::vector<Point> cells_of(const snakenode* head) {
  std::vector<Point> cells;
  for (const snakenode* q = head; q != nullptr; q = q->next.get()) cells.push_back({q->x, q->y});
  return cells;
}

inline std::unique_ptr<snakenode> food_at(int x, int y) {
  auto f = std::make_unique<snakenode>();
  f->x = x;
  f->y = y;
  return f;
}

// What the game reported, with the virtual time of each report.
struct Recorded {
  Event event;
  std::int64_t at_ms;
  std::vector<Point> snake;
  std::optional<Point> food;
  int status;
  int score;
  int endgamestatus;
};

// A game on a 100 x 30 test console that records every report.
class Table {
 public:
  explicit Table(bool kitty = false) : tc(traits(kitty), options()), game(tc.console()) {
    tc.console().set_size(100, 30);
    game.set_observer([this](Event e, const State& s) {
      std::optional<Point> f;
      if (s.food) f = Point{s.food->x, s.food->y};
      log.push_back(
          {e, tc.fake().now(), cells_of(s.head.get()), f, s.status, s.score, s.endgamestatus});
      if (also) also(e, game);
    });
  }

  console::Console& con() { return tc.console(); }
  const console::Screen& screen() const { return tc.screen(); }
  State& st() { return game.state(); }
  int count(Event e) const {
    int n = 0;
    for (const Recorded& r : log) n += r.event == e ? 1 : 0;
    return n;
  }
  // The times at which the snake made its steps.
  std::vector<std::int64_t> step_times() const {
    std::vector<std::int64_t> t;
    for (const Recorded& r : log) {
      if (r.event == Event::kStep) t.push_back(r.at_ms);
    }
    return t;
  }
  // A fresh field with the given snake drawn, heading `status`, and food at
  // `food` (not drawn).
  void set_up(const std::vector<Point>& snake, int status, Point food) {
    game.createMap();
    for (const Point& p : snake) {
      con().gotoxy(p.x, p.y);
      con().color(14);
      con().print("★");
    }
    st().head = snake_of(snake);
    st().status = status;
    st().food = food_at(food.x, food.y);
  }
  // Writes a marker over a cell, to see later whether the cell was drawn again.
  void mark(int x, int y) {
    con().gotoxy(x, y);
    con().color(7);
    con().print("Ｘ");
  }

  // Runs the whole program; nullopt when the script ran out first.
  std::optional<int> run() {
    try {
      return game.run();
    } catch (const console::Closed&) {
      return std::nullopt;
    }
  }

  console::TestConsole tc;
  Game game;
  std::vector<Recorded> log;
  // Called after each report is logged, to change the game for a test.
  std::function<void(Event, Game&)> also;
};

}  // namespace orvane::testing
