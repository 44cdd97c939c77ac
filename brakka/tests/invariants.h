// Test support shared by the unit tests, the soak test and the fuzzer: the
// invariants of a running game, a rig whose test double lets a test look at
// the game at every wait, and random key scripts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/fake.h"
#include "game.h"
#include "inspect.h"
#include "rules.h"

// The checks run at every wait of the long runs and are not what the fuzzer
// explores: they are left out of its coverage, which they would slow down.
#if defined(__clang__)
#define BRAKKA_CHECK_UNCOVERED __attribute__((no_sanitize("coverage")))
#else
#define BRAKKA_CHECK_UNCOVERED
#endif

namespace brakka::testing {

// A game on the test double, as the program runs it; the double's on_wait
// runs at the start of every wait: the moment a frame has just been sent and
// the game is standing still. With a script,
// the codes drawn are script values % 19 + 1 in turn instead of the clock's.
struct Rig {
  explicit Rig(const console::FakeBackend::Traits& traits = {}, const std::vector<int>& script = {})
      : random(script), tc(traits, brakka::kOptions), g(*con) {
    if (!script.empty()) g.set_random(random);
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;
  // The program's status, or nullopt when the input ran out first.
  std::optional<int> play() {
    try {
      return g.run();
    } catch (const console::Closed&) {
      return std::nullopt;
    }
  }

  const console::Screen& screen() const { return tc.screen(); }

  console::ScriptedRandom random;  // drawn from when the rig was given a script
  console::TestConsole tc;
  console::FakeBackend* fake = &tc.fake();
  console::Console* con = &tc.console();
  Game g;
};

BRAKKA_CHECK_UNCOVERED inline bool is_wall_cell(int x, int y) {
  if (x == kLeftWall || x == kRightWall) return y >= kWellTop && y <= kFloor;
  return y == kFloor && x >= kWellLeft && x <= kWellRight && x % 2 == 0;
}

BRAKKA_CHECK_UNCOVERED inline bool is_well_cell(int x, int y) {
  return x >= kWellLeft && x <= kWellRight && x % 2 == 0 && y >= kWellTop && y <= kWellBottom;
}

BRAKKA_CHECK_UNCOVERED inline bool covers(int px, int py, int code, int x, int y) {
  if (!valid_code(code)) return false;
  for (const Offset& c : kShapes[static_cast<std::size_t>(code)]) {
    if (px + c.dx == x && py + c.dy == y) return true;
  }
  return false;
}

// What is wrong with a game standing at a wait, or "" when nothing is. The
// walls are the 56 cells of the frame, the falling (or landed) piece lies
// inside the well's block columns and the grid, the preview piece is stamped
// in, and every other block lies in the well on an even column.
BRAKKA_CHECK_UNCOVERED inline std::string check_game(const State& s) {
  const Brakka& p = s.p;
  if (!valid_code(p.flag) || !valid_code(p.next)) return "shape code out of range";
  for (const Offset& c : kShapes[static_cast<std::size_t>(p.flag)]) {
    const int x = p.x + c.dx;
    const int y = p.y + c.dy;
    if (x < kWellLeft || x > kWellRight || x % 2 != 0 || y < 0 || y > kWellBottom) {
      return "piece cell outside the well at " + std::to_string(x) + "," + std::to_string(y);
    }
  }
  auto where = [](int x, int y) { return " at " + std::to_string(x) + "," + std::to_string(y); };
  // The frame first, at its own cells; then the whole grid, where all but a
  // few cells are empty (this runs at every wait of the long runs).
  int walls = 0;
  for (int y = kWellTop; y <= kFloor; ++y) {
    for (const int x : {kLeftWall, kRightWall}) {
      if (cell_at(s.a, x, y) != kWall) return "wall broken" + where(x, y);
      ++walls;
    }
  }
  for (int x = kWellLeft; x <= kWellRight; x += 2) {
    if (cell_at(s.a, x, kFloor) != kWall) return "wall broken" + where(x, kFloor);
    ++walls;
  }
  if (walls != 56) return "wall count " + std::to_string(walls);
  for (int x = 0; x < kGridSize; ++x) {
    const int* column = s.a[static_cast<std::size_t>(x)].data();
    for (int y = 0; y < kGridSize; ++y) {
      const int v = column[y];
      if (v == kEmpty) continue;
      if (v == kWall) {
        if (!is_wall_cell(x, y)) return "stray wall" + where(x, y);
        continue;
      }
      if (v != kBlock) return "unexpected value " + std::to_string(v) + where(x, y);
      if (!is_well_cell(x, y) && !covers(p.x, p.y, p.flag, x, y) &&
          !covers(kPreviewX, kPreviewY, p.next, x, y)) {
        return "stray block" + where(x, y);
      }
    }
  }
  for (const Offset& c : kShapes[static_cast<std::size_t>(p.next)]) {
    if (cell_at(s.a, kPreviewX + c.dx, kPreviewY + c.dy) != kBlock) return "preview not stamped";
  }
  return "";
}

// Random key input: arrows, the letters the game knows, space, Esc and its
// fragments, and stray bytes, at random gaps. Esc is rare so that games last.
inline void type_random_keys(console::FakeBackend& fake, std::mt19937& rng, int keys) {
  static const std::vector<std::string> kKeys = {
      "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D",    "\x1bOD", "K",
      "M",      "H",      "P",      "k",         "m",      "h",
      " ",      "\x1b[",  "\x1bO",  "\x1b[1;5C", "\xe0",   std::string(1, '\0'),
      "\r",     "7",      "\x7f"};
  std::uniform_int_distribution<int> pick(0, static_cast<int>(kKeys.size()) - 1);
  std::uniform_int_distribution<int> gap(0, 700);
  std::uniform_int_distribution<int> percent(0, 999);
  std::uniform_int_distribution<int> byte(0, 255);
  std::int64_t t = 0;
  for (int k = 0; k < keys; ++k) {
    t += gap(rng);
    const int roll = percent(rng);
    if (roll == 0) {
      fake.type_at(t, "\x1b");
    } else if (roll < 40) {
      fake.type_at(t, std::string(1, static_cast<char>(byte(rng))));
    } else {
      fake.type_at(t, kKeys[static_cast<std::size_t>(pick(rng))]);
    }
  }
}

}  // namespace brakka::testing
