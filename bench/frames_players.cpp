#include "frames_players.h"

#include <algorithm>
#include <array>

#include "brakka/rules.h"
#include "console/keys.h"

namespace bench {

namespace {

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

void OrvanePlayer::classify(Frame& f, console::FakeBackend&, std::optional<std::int64_t>) {
  const orvane::State& st = game_.state();
  f.tick_ms = st.sleeptime;
  f.kind = steps_ != steps_seen_ && in_game_ ? kStep : kScreen;
  f.length = static_cast<int>(orvane::length(st.head.get()));
  longest_ = std::max(longest_, f.length);
  steps_seen_ = steps_;
}

void OrvanePlayer::decide(console::FakeBackend& fake, std::optional<std::int64_t> deadline) {
  const orvane::State& st = game_.state();
  if (!fake.idle()) return;  // a key is on its way
  if (!deadline) {
    // A prompt: the menu (play) or the end screen (leave), one key at a time.
    if (typing_.empty() && prompt_) typing_ = {"1", "\r"};
    if (typing_.empty() && end_screen_) typing_ = {"2", "\r"};
    prompt_ = false;
    end_screen_ = false;
    if (!typing_.empty()) {
      fake.type_at(fake.now() + kKeyGapMs, typing_.front());
      typing_.pop_front();
    }
    return;
  }
  // Only the wait before a step, not the wait resumed after a key.
  if (!in_game_ || !st.head || *deadline - fake.now() != st.sleeptime || leaving_) return;
  if (static_cast<int>(orvane::length(st.head.get())) >= kTarget &&
      ++steps_at_target_ > kStepsAtTarget) {
    fake.type_at(fake.now() + st.sleeptime / 2, kEsc);
    leaving_ = true;
    return;
  }
  const int d = player_.steer(st);
  if (d == st.status) return;
  // A press in the middle of the wait: the key state holds it for 250 ms, so
  // the next tick sees it down and the one after does not.
  fake.type_at(fake.now() + st.sleeptime / 2, orvane::player::Player::arrow(d));
}

// ================================================================= brakka

// The erase animation's waits are 1 ms; the Esc key's own wait is 150 ms.
constexpr std::int64_t kAnimationMs = 10;

void BrakkaPlayer::classify(Frame& f, console::FakeBackend& fake,
                            std::optional<std::int64_t> deadline) {
  const brakka::Brakka& p = game_.state().p;
  f.tick_ms = std::max(p.speed, 1);
  // The erase animation waits 1 ms per cell: its frames go out within the
  // tick that follows.
  f.animation = deadline && *deadline - fake.now() < kAnimationMs;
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

void BrakkaPlayer::decide(console::FakeBackend& fake, std::optional<std::int64_t> deadline) {
  const brakka::Brakka& p = game_.state().p;
  if (!fake.idle()) return;  // a key is on its way
  if (!deadline) {
    fake.type_at(fake.now() + kKeyGapMs, " ");  // the blank screen after the end: any key
    return;
  }
  if (*deadline - fake.now() != p.speed || left_) return;  // not a tick's wait
  // Keys arrive as the tick's wait ends, so the tick that follows reads them.
  if (p.count > kPieces) {
    fake.type_at(*deadline, kEsc);
    left_ = true;
    return;
  }
  const std::string key = player_.key(game_.state());
  if (!key.empty()) fake.type_at(*deadline, key);
}

// ================================================================= zemlo

ZemloPlayer::ZemloPlayer(zemlo::Game& game) : game_(game) {
  game_.set_observer([this](zemlo::Event e, const zemlo::State& s) {
    player_.observe(e, s);
    if (e == zemlo::Event::kKey && (s.gamef == 1 || s.gamew == 1)) ended_ = true;
    if (e == zemlo::Event::kMenu) ended_ = false;
  });
}

void ZemloPlayer::classify(Frame& f, console::FakeBackend&, std::optional<std::int64_t>) {
  f.tick_ms = static_cast<int>(kKeyGapMs);
  f.kind = moved_ && !ended_ ? kMove : kScreen;
  moved_ = false;
}

void ZemloPlayer::decide(console::FakeBackend& fake, std::optional<std::int64_t> deadline) {
  if (deadline || !fake.idle()) return;  // the Esc key's own short wait, or a key on its way
  if (typing_.empty()) {
    const long moves = player_.moves();
    const std::string in = player_.input();
    moved_ = player_.moves() != moves;
    // A menu answer goes in a key at a time, as it is typed.
    if (!in.empty() && in.back() == '\r') {
      for (const char c : in) typing_.emplace_back(1, c);
    } else if (!in.empty()) {
      typing_.push_back(in);
    }
  }
  if (typing_.empty()) return;
  fake.type_at(fake.now() + kKeyGapMs, typing_.front());
  typing_.pop_front();
}

}  // namespace bench
