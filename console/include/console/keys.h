// Keys: virtual-key codes, the input decoder (bytes and time in, key events
// out; no I/O), the asynchronous key state, and the queue that getch reads.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace console {

// Virtual-key codes of the keys the games query.
inline constexpr int kVkBack = 0x08;
inline constexpr int kVkReturn = 0x0D;
inline constexpr int kVkEscape = 0x1B;
inline constexpr int kVkSpace = 0x20;
inline constexpr int kVkLeft = 0x25;
inline constexpr int kVkUp = 0x26;
inline constexpr int kVkRight = 0x27;
inline constexpr int kVkDown = 0x28;
// Letters and digits use their upper-case ASCII code as virtual-key code.

// The byte before the second byte of an arrow key.
inline constexpr int kArrowPrefix = 0xE0;

struct KeyEvent {
  enum class Type {
    kPress,      // a key went down (or a legacy key arrived)
    kRepeat,     // auto-repeat of a held key
    kRelease,    // a key went up (kitty keyboard protocol only)
    kText,       // a key that gives getch bytes but has no virtual-key code
    kInterrupt,  // Ctrl+C reported as a key
    kSuspend,    // Ctrl+Z reported as a key
    kReply,      // a terminal's answer to a query
  };
  Type type = Type::kPress;
  int vk = 0;         // virtual-key code, 0 for none
  std::string bytes;  // what getch delivers for it: empty, one byte, or 0xE0 and a letter
  char reply = 0;     // for kReply: 'R' cursor position, 'u' keyboard flags, 'c' attributes
  int arg1 = 0;       // 'R': row (1-based); 'u': flags
  int arg2 = 0;       // 'R': column (1-based)

  bool operator==(const KeyEvent&) const = default;
};

// Turns terminal input into key events: legacy keys and escape sequences,
// kitty keyboard protocol reports, and replies to queries. Fragments of
// sequences never come out as keys; unknown sequences give nothing.
class Decoder {
 public:
  // How long a lone ESC waits for the rest of a sequence before it is Esc.
  static constexpr std::int64_t kEscTimeoutMs = 30;

  void feed(std::string_view bytes, std::int64_t now_ms, std::vector<KeyEvent>& out);
  // Time has passed: an ESC left alone long enough becomes the Esc key.
  void tick(std::int64_t now_ms, std::vector<KeyEvent>& out);
  // The time at which tick will have something to do, if any.
  std::optional<std::int64_t> deadline() const;

 private:
  // Decodes from the start of pending_; returns bytes used, 0 if incomplete.
  std::size_t decode_one(bool final, std::vector<KeyEvent>& out);
  std::size_t decode_csi(std::size_t start, std::vector<KeyEvent>& out);
  std::string pending_;
  std::int64_t pending_since_ = 0;
  bool discarding_ = false;  // inside an overlong sequence: skip to its end
};

// The state of each key as async_key_state reports it. With exact reports
// (press and release) it is the true state. Otherwise a press counts as held
// for kHoldMs, renewed by every auto-repeat, and only until the program next
// waits after a query has found it held: a tap is down for every query of the
// tick that sees it, and up in the tick after, however short the tick.
class KeyStates {
 public:
  static constexpr std::int64_t kHoldMs = 250;

  void press(int vk, std::int64_t now_ms);
  // Auto-repeat: still down, but not a new press.
  void repeat(int vk, std::int64_t now_ms);
  void release(int vk);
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
    std::int64_t held_until = 0;
  };
  std::unordered_map<int, State> keys_;
};

// The key bytes waiting for getch, in arrival order. A two-byte key that getch
// has started stays split: its second byte waits for the next getch, and line
// input does not take it.
class TextQueue {
 public:
  static constexpr std::size_t kMaxKeys = 256;  // typed-ahead keys kept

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
