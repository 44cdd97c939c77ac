// The asynchronous key state, and the queue of key bytes that getch reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>

namespace console {

// The state of each key as async_key_state reports it. With exact reports
// (press and release) it is the true state. Otherwise a press counts as held
// for kHoldMs, renewed by every auto-repeat, and only until the program next
// waits after a query has found it held: a tap is down for every query of the
// tick that sees it, and up in the tick after, however short the tick.
// A paired press (its release came with it, as hosts that turn typed bytes
// into key events report every key) is held that way even with exact
// reports, and so is a tap released unseen when release() is told to keep
// it.
class KeyStates {
 public:
  static constexpr std::int64_t kHoldMs = 250;

  void press(int vk, std::int64_t now_ms, bool paired = false);
  // Auto-repeat: still down, but not a new press.
  void repeat(int vk, std::int64_t now_ms);
  // keep_unseen_tap: a press that no query has seen yet is not let go
  // here but once the program waits after a query has seen it, so that the
  // tick which looks sees the tap whole, at every query of the key.
  void release(int vk, bool keep_unseen_tap = false);
  // Bit 15: down now; bit 0: pressed since the previous query of this key.
  int query(int vk, std::int64_t now_ms, bool exact);
  // The program waits: a press-hold key that a query found held is let go.
  void end_frame();
  void clear();

 private:
  struct State {
    bool down = false;
    bool pressed = false;
    bool seen_held = false;  // a query found it held since its last press or repeat
    bool paired = false;     // its release came with the press: held as without reports
    bool kept = false;       // released unseen with keep_unseen_tap: down until seen and a wait
    std::int64_t held_until = 0;
  };
  std::unordered_map<int, State> keys_;
};

// The key bytes waiting for getch, in arrival order. A two-byte key that getch
// has started stays split: its second byte waits for the next getch, and line
// input does not take it.
class TextQueue {
 public:
  static constexpr std::size_t kMaxKeys = 256;  // typed-ahead keys kept (and one Enter)

  void push(std::string bytes);
  bool empty() const { return !held_ && keys_.empty(); }
  int getch();  // precondition: !empty()
  bool has_key() const { return !keys_.empty(); }
  std::string take_key();  // the next whole key; precondition: has_key()
  void clear_keys() { keys_.clear(); }

 private:
  std::deque<std::string> keys_;
  std::optional<unsigned char> held_;
};

}  // namespace console
