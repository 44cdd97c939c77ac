#include "frames_players.h"

#include <algorithm>
#include <array>

#include "brakka/rules.h"
#include "brakka/tests/player.h"
#include "console/keys.h"

namespace bench {

namespace {

// What a terminal without the kitty protocol sends for the arrows.
constexpr const char* kArrowUp = "\x1b[A";
constexpr const char* kArrowDown = "\x1b[B";
constexpr const char* kArrowRight = "\x1b[C";
constexpr const char* kArrowLeft = "\x1b[D";
constexpr const char* kEsc = "\x1b";

}  // namespace

// ================================================================= orvane

OrvanePlayer::OrvanePlayer(orvane::Game& game) : game_(game) {
  game_.set_observer([this](orvane::Event e, const orvane::State&) {
    switch (e) {
      case orvane::Event::kMenu:
        prompt_ = true;
        break;
      case orvane::Event::kEndScreen:
        end_screen_ = true;
        break;
      case orvane::Event::kNewGame:
        in_game_ = true;
        break;
      case orvane::Event::kEnded:
        in_game_ = false;
        break;
      case orvane::Event::kStep:
        ++steps_;
        break;
      case orvane::Event::kFood:
        break;
    }
  });
}

void OrvanePlayer::classify(Frame& f, SimBackend&, std::optional<std::int64_t>) {
  const orvane::State& st = game_.state();
  f.tick_ms = st.sleeptime;
  f.kind = steps_ != steps_seen_ && in_game_ ? kStep : kScreen;
  f.length = static_cast<int>(orvane::length(st.head.get()));
  longest_ = std::max(longest_, f.length);
  steps_seen_ = steps_;
}

// The direction for the step after the coming one: toward the food, never
// onto the wall, never straight back (the game takes that key as a request
// for new food). The body is no obstacle.
int OrvanePlayer::choose(const orvane::State& st) const {
  using orvane::kDown;
  using orvane::kLeft;
  using orvane::kRight;
  using orvane::kUp;
  const auto opposite = [](int d) {
    return d == kUp ? kDown : d == kDown ? kUp : d == kLeft ? kRight : kLeft;
  };
  const std::optional<orvane::Point> head = orvane::next_head(*st.head, st.status);
  if (!head) return st.status;
  orvane::snakenode at;
  at.x = head->x;
  at.y = head->y;
  const bool has_food = st.food != nullptr;
  const bool eats = has_food && st.food->x == head->x && st.food->y == head->y;
  const bool full = static_cast<int>(orvane::length(st.head.get())) >= kTarget;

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
    const std::optional<orvane::Point> to = orvane::next_head(at, d);
    if (!to || orvane::on_wall(to->x, to->y)) continue;
    if (full && has_food && st.food->x == to->x && st.food->y == to->y) continue;
    return d;
  }
  return st.status;
}

void OrvanePlayer::decide(SimBackend& sim, std::optional<std::int64_t> deadline) {
  const orvane::State& st = game_.state();
  if (!sim.idle()) return;  // a key is on its way
  if (!deadline) {
    // A prompt: the menu (play) or the end screen (leave), one key at a time.
    if (typing_.empty() && prompt_) typing_ = {"1", "\r"};
    if (typing_.empty() && end_screen_) typing_ = {"2", "\r"};
    prompt_ = false;
    end_screen_ = false;
    if (!typing_.empty()) {
      sim.type_at(sim.now() + kKeyGapMs, typing_.front());
      typing_.pop_front();
    }
    return;
  }
  // Only the wait before a step, not the wait resumed after a key.
  if (!in_game_ || !st.head || *deadline - sim.now() != st.sleeptime || leaving_) return;
  if (static_cast<int>(orvane::length(st.head.get())) >= kTarget &&
      ++steps_at_target_ > kStepsAtTarget) {
    sim.type_at(sim.now() + st.sleeptime / 2, kEsc);
    leaving_ = true;
    return;
  }
  const int d = choose(st);
  if (d == st.status) return;
  // A press in the middle of the wait: the key state holds it for 250 ms, so
  // the next tick sees it down and the one after does not.
  const char* key = d == orvane::kUp     ? kArrowUp
                    : d == orvane::kDown ? kArrowDown
                    : d == orvane::kLeft ? kArrowLeft
                                         : kArrowRight;
  sim.type_at(sim.now() + st.sleeptime / 2, key);
}

// ================================================================= brakka

void BrakkaPlayer::plan() {
  const brakka::testing::Placement best = brakka::testing::best_placement(game_);
  target_x_ = best.x;
  target_flag_ = best.flag;
  planned_count_ = game_.p.count;
}

// The first row at which the player moves a piece: most of it is in view.
constexpr int kMoveFromRow = brakka::kWellTop + 1;

// The erase animation's waits are 1 ms; the Esc key's own wait is 30 ms.
constexpr std::int64_t kAnimationMs = 10;

void BrakkaPlayer::classify(Frame& f, SimBackend& sim, std::optional<std::int64_t> deadline) {
  const brakka::Brakka& p = game_.p;
  f.tick_ms = std::max(p.speed, 1);
  // The erase animation waits 1 ms per cell: its frames go out within the
  // tick that follows.
  f.animation = deadline && *deadline - sim.now() < kAnimationMs;
  if (f.animation) {
    f.kind = kClear;
    return;
  }
  if (last_.count == 0) {
    f.kind = kScreen;
  } else if (p.score != last_.score) {
    f.kind = kClear;
    rows_ += (p.score - last_.score) / 100;
  } else if (p.count != last_.count) {
    f.kind = kSpawn;
  } else if (p.x != last_.x || p.flag != last_.flag) {
    f.kind = kShift;
  } else {
    f.kind = kFall;
  }
  if (!deadline) f.kind = kScreen;
  last_ = p;
}

void BrakkaPlayer::decide(SimBackend& sim, std::optional<std::int64_t> deadline) {
  const brakka::Brakka& p = game_.p;
  if (!sim.idle()) return;  // a key is on its way
  if (!deadline) {
    sim.type_at(sim.now() + kKeyGapMs, " ");  // the blank screen after the end: any key
    return;
  }
  if (*deadline - sim.now() != p.speed || left_) return;  // not a tick's wait
  // Keys arrive as the tick's wait ends, so the tick that follows reads them.
  if (p.count > kPieces) {
    sim.type_at(*deadline, kEsc);
    left_ = true;
    return;
  }
  if (second_byte_) {  // the game reads the arrow's second byte this tick
    second_byte_ = false;
    return;
  }
  // Shifts and turns once the piece is in view, as a player sees it: a key
  // that is read costs the piece its fall, so it still gets there.
  if (p.y < kMoveFromRow) return;
  if (p.count != planned_count_) plan();
  const char* key = nullptr;
  if (p.flag != target_flag_) {
    key = kArrowUp;
  } else if (p.x < target_x_) {
    key = kArrowRight;
  } else if (p.x > target_x_) {
    key = kArrowLeft;
  }
  if (key != nullptr) {
    sim.type_at(*deadline, key);
    second_byte_ = true;
  }
}

// ================================================================= zemlo

ZemloPlayer::ZemloPlayer(zemlo::Game& game) : game_(game) {
  game_.set_observer([this](zemlo::Event m, const zemlo::State& s) {
    if (m == zemlo::Event::kMenu) menu_ = true;
    if (m == zemlo::Event::kKey && (s.gamef == 1 || s.gamew == 1)) ended_ = true;
  });
}

void ZemloPlayer::classify(Frame& f, SimBackend&, std::optional<std::int64_t>) {
  f.tick_ms = static_cast<int>(kKeyGapMs);
  f.kind = moved_ && !ended_ ? kMove : kScreen;
  moved_ = false;
}

void ZemloPlayer::decide(SimBackend& sim, std::optional<std::int64_t> deadline) {
  if (deadline || !sim.idle()) return;  // the Esc key's own short wait, or a key on its way
  const std::int64_t at = sim.now() + kKeyGapMs;
  if (typing_.empty() && menu_) {
    typing_ =
        moves_ < kMoves ? std::deque<std::string>{"1", "\r"} : std::deque<std::string>{"3", "\r"};
    if (moves_ < kMoves) ++games_;
  }
  menu_ = false;
  if (!typing_.empty()) {
    sim.type_at(at, typing_.front());
    typing_.pop_front();
    return;
  }
  if (ended_) {
    ended_ = false;
    sim.type_at(at, " ");
    return;
  }
  if (moves_ >= kMoves) {
    sim.type_at(at, kEsc);
    return;
  }
  static constexpr std::array<const char*, 4> kArrows = {kArrowUp, kArrowDown, kArrowLeft,
                                                         kArrowRight};
  sim.type_at(at, kArrows[std::uniform_int_distribution<std::size_t>(0, 3)(random_)]);
  ++moves_;
  moved_ = true;
}

}  // namespace bench
