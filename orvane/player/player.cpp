#include "orvane/player/player.h"

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

namespace orvane::player {

int opposite(int direction) {
  return direction == kUp ? kDown : direction == kDown ? kUp : direction == kLeft ? kRight : kLeft;
}

const char* Player::arrow(int direction) {
  return direction == kUp     ? "\x1b[A"
         : direction == kDown ? "\x1b[B"
         : direction == kLeft ? "\x1b[D"
                              : "\x1b[C";
}

int Player::steer(const State& st) {
  if (!st.head) return st.status;
  return style_.roams ? roam(st) : seek(st);
}

// Toward the food, never onto the wall, never straight back (the game takes
// that key as a request for new food). The body is no obstacle.
int Player::seek(const State& st) const {
  const std::optional<Point> head = next_head(*st.head, st.status);
  if (!head) return st.status;
  snakenode at;
  at.x = head->x;
  at.y = head->y;
  const bool has_food = st.food != nullptr;
  const bool eats = has_food && st.food->x == head->x && st.food->y == head->y;
  const bool full = style_.length > 0 && static_cast<int>(length(st.head.get())) >= style_.length;

  std::array<int, 6> prefs{};
  std::size_t n = 0;
  if (has_food && !eats && !full) {
    const int dx = st.food->x - head->x;
    const int dy = st.food->y - head->y;
    const int horizontal = dx > 0 ? kRight : kLeft;
    const int vertical = dy > 0 ? kDown : kUp;
    // Keep going while the food lies ahead: no key needed.
    if ((dx != 0 && horizontal == st.status) || (dy != 0 && vertical == st.status)) {
      prefs[n++] = st.status;
    }
    if (dx != 0) prefs[n++] = horizontal;
    if (dy != 0) prefs[n++] = vertical;
  }
  prefs[n++] = st.status;
  const bool vertical_now = st.status == kUp || st.status == kDown;
  prefs[n++] = vertical_now ? kLeft : kUp;
  prefs[n++] = vertical_now ? kRight : kDown;
  for (std::size_t k = 0; k < n; ++k) {
    const int d = prefs[k];
    if (d == opposite(st.status)) continue;
    const std::optional<Point> to = next_head(at, d);
    if (!to || on_wall(to->x, to->y)) continue;
    if (full && has_food && st.food->x == to->x && st.food->y == to->y) continue;
    return d;
  }
  return st.status;
}

// Mostly on, sometimes a random turn, away from the wall but for a small
// chance; the reverse key (which places a new food) now and then; spells of
// seeking the food between spells of roaming.
int Player::roam(const State& st) {
  if (chance(0.01)) hungry_ = chance(0.6);
  const std::optional<Point> after = next_head(*st.head, st.status);
  if (!after) return st.status;
  snakenode from;
  from.x = after->x;
  from.y = after->y;
  const std::optional<Point> ahead = next_head(from, st.status);
  const bool wall_ahead = ahead && on_wall(ahead->x, ahead->y);
  if (hungry_ && st.food != nullptr && !wall_ahead) {
    // Toward the food: on while it lies ahead, else turn to it.
    const int dx = st.food->x - from.x;
    const int dy = st.food->y - from.y;
    const int across = dx > 0 ? kRight : kLeft;
    const int along = dy > 0 ? kDown : kUp;
    if ((dx != 0 && across == st.status) || (dy != 0 && along == st.status)) return st.status;
    if (dx != 0 && across != opposite(st.status)) return across;
    if (dy != 0 && along != opposite(st.status)) return along;
  }
  if (wall_ahead && chance(0.02)) return st.status;  // into the wall
  if (!wall_ahead && !chance(0.15)) return st.status;
  if (!wall_ahead && chance(0.02)) return opposite(st.status);
  std::array<int, 2> sides{};
  if (st.status == kUp || st.status == kDown) {
    sides = {kLeft, kRight};
  } else {
    sides = {kUp, kDown};
  }
  if (chance(0.5)) std::swap(sides[0], sides[1]);
  for (const int d : sides) {
    const std::optional<Point> to = next_head(from, d);
    if (to && !on_wall(to->x, to->y)) return d;
  }
  return st.status;
}

}  // namespace orvane::player
