// The game loop: keys are sampled through their state, in a fixed order of
// queries, once per tick; then the wait and the step.
#include "console/keys.h"
#include "game.h"

namespace orvane {

namespace {
constexpr int kPausePollMs = 300;
}  // namespace

// Every test makes its own query: one key may be asked twice in a tick, and
// the first query takes the "pressed since" bit.
bool Game::key_down(int vk) {
  return con_.async_key_state(vk) != 0;
}

void Game::keyboardControl() {
  st_.status = kRight;
  while (tick()) {
  }
  notify(Event::kEnded);
}

bool Game::tick() {
  using console::kVkDown;
  using console::kVkLeft;
  using console::kVkRight;
  using console::kVkUp;
  int& status = st_.status;

  // The key opposite to the direction of travel places a new food.
  if ((key_down(kVkUp) && status == kDown) || (key_down(kVkDown) && status == kUp) ||
      (key_down(kVkLeft) && status == kRight) || (key_down(kVkRight) && status == kLeft)) {
    createfood();
  }

  // The first key that is down and not opposite to the direction turns.
  if (key_down(kVkUp) && status != kDown) {
    status = kUp;
  } else if (key_down(kVkDown) && status != kUp) {
    status = kDown;
  } else if (key_down(kVkLeft) && status != kRight) {
    status = kLeft;
  } else if (key_down(kVkRight) && status != kLeft) {
    status = kRight;
  }

  // During a pause only Space is looked at; Esc waits for the next tick.
  if (key_down(console::kVkSpace)) {
    do {
      con_.sleep_ms(kPausePollMs);
    } while (!key_down(console::kVkSpace));
  } else if (key_down(console::kVkEscape)) {
    st_.endgamestatus = kEndedByEsc;
    return false;
  }

  con_.sleep_ms(st_.sleeptime);
  return snakemove();
}

}  // namespace orvane
