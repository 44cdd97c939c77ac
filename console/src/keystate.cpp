// The asynchronous key state and the queue of key bytes for getch.
#include "keystate.h"

namespace console {

void KeyStates::press(int vk, std::int64_t now_ms, bool paired) {
  State& s = keys_[vk];
  s.down = !paired;
  s.paired = paired;
  s.kept = false;
  s.pressed = true;
  s.seen_held = false;
  s.held_until = now_ms + kHoldMs;
}

void KeyStates::repeat(int vk, std::int64_t now_ms) {
  State& s = keys_[vk];
  s.down = true;
  s.paired = false;
  s.seen_held = false;
  s.held_until = now_ms + kHoldMs;
}

void KeyStates::release(int vk, bool keep_unseen_tap) {
  auto it = keys_.find(vk);
  if (it == keys_.end()) return;
  State& s = it->second;
  s.kept = keep_unseen_tap && s.down && s.pressed;
  s.down = false;
  s.held_until = 0;
}

int KeyStates::query(int vk, std::int64_t now_ms, bool exact) {
  auto it = keys_.find(vk);
  if (it == keys_.end()) return 0;
  State& s = it->second;
  exact = exact && !s.paired;
  const bool down = exact ? s.down || s.kept : now_ms < s.held_until;
  const int result = (down ? 0x8000 : 0) | (s.pressed ? 1 : 0);
  s.pressed = false;
  if (down && (!exact || s.kept)) s.seen_held = true;
  return result;
}

void KeyStates::end_frame() {
  for (auto& [vk, s] : keys_) {
    if (!s.seen_held) continue;
    s.seen_held = false;
    s.held_until = 0;
    s.kept = false;
  }
}

void KeyStates::clear() {
  keys_.clear();
}

void TextQueue::push(std::string bytes) {
  if (bytes.empty()) return;
  // Typed far ahead: dropped, but for one Enter, so that a line pasted
  // longer than the queue still ends (as a terminal's own line editing
  // keeps the end of a line that overflows it).
  if (keys_.size() >= kMaxKeys && (bytes != "\r" || keys_.back() == "\r")) return;
  keys_.push_back(std::move(bytes));
}

int TextQueue::getch() {
  if (held_) {
    const int b = *held_;
    held_.reset();
    return b;
  }
  std::string k = std::move(keys_.front());
  keys_.pop_front();
  if (k.size() > 1) held_ = static_cast<unsigned char>(k[1]);
  return static_cast<unsigned char>(k[0]);
}

std::string TextQueue::take_key() {
  std::string k = std::move(keys_.front());
  keys_.pop_front();
  return k;
}

}  // namespace console
