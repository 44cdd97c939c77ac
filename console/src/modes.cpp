// The console's terminal modes and their undo.
#include "modes.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "console/backend.h"

namespace console {
namespace {

constexpr std::string_view kKittyPush = "\x1b[>11u";  // disambiguate, event types, all keys
constexpr std::string_view kKittyPop = "\x1b[<u";
constexpr std::string_view kColoursReset = "\x1b[m";
constexpr std::string_view kCursorShow = "\x1b[?25h";
constexpr std::string_view kLineEnd = "\r\n";

// The crash handler's bytes. The size is set to 0 while the bytes change,
// so a handler that runs meanwhile writes nothing rather than a mix.
std::array<char, 128> g_crash_bytes{};
std::atomic<std::size_t> g_crash_size{0};
std::atomic<const TerminalModes*> g_publisher{nullptr};
static_assert(std::atomic<std::size_t>::is_always_lock_free);

}  // namespace

std::string_view crash_restore_bytes() {
  return {g_crash_bytes.data(), g_crash_size.load()};
}

TerminalModes::TerminalModes() {
  // The newest console owns the crash bytes (there is one in a program).
  g_publisher.store(this);
  publish(on_);
}

TerminalModes::~TerminalModes() {
  const TerminalModes* self = this;
  if (g_publisher.compare_exchange_strong(self, nullptr)) g_crash_size.store(0);
}

void TerminalModes::push_keyboard() {
  if (keyboard_) return;
  keyboard_ = true;
  pending_ += kKittyPush;
}

void TerminalModes::pop_keyboard() {
  if (!keyboard_) return;
  keyboard_ = false;
  pending_ += kKittyPop;
}

void TerminalModes::ask_size(int cols, int rows) {
  asked_ = WindowSize{cols, rows};
}

void TerminalModes::started_at(int cols, int rows) {
  start_ = WindowSize{cols, rows};
  now_ = start_;
}

void TerminalModes::now_at(int cols, int rows) {
  if (now_ == WindowSize{cols, rows}) return;
  now_ = WindowSize{cols, rows};
  publish(on_);
}

void TerminalModes::picture_ends_at(std::optional<int> row) {
  picture_end_ = row;
}

std::string TerminalModes::below_picture() const {
  if (!picture_end_) return std::string(kLineEnd);
  // On the picture's last row, then a line end: the line below, scrolled
  // into view when the picture reaches the bottom.
  return "\x1b[" + std::to_string(*picture_end_ + 1) + "H" + std::string(kLineEnd);
}

std::optional<TerminalModes::WindowSize> TerminalModes::size_to_give_back() const {
  if (!start_ || !asked_ || now_ != asked_ || asked_ == start_) return std::nullopt;
  return start_;
}

std::string TerminalModes::take_pending(bool colours_set, bool cursor_hidden) {
  const State wanted{keyboard_, colours_set, cursor_hidden};
  next_ = off_ ? State{} : wanted;
  // A crash during the write undoes what may be on before it or after it.
  publish(State{on_.keyboard || wanted.keyboard, on_.colours || wanted.colours,
                on_.cursor_hidden || wanted.cursor_hidden});
  taken_.swap(pending_);
  pending_.clear();
  return taken_;
}

void TerminalModes::sent(bool changes_out) {
  if (changes_out) {
    on_ = next_;
  } else {
    // A cut sequence is cancelled by the escape that starts its next copy.
    pending_.insert(0, taken_);
    on_ = State{on_.keyboard, next_.colours, next_.cursor_hidden};
  }
  taken_.clear();
  publish(on_);
}

std::string TerminalModes::undo_bytes(const State& s) {
  std::string out;
  if (s.keyboard) out += kKittyPop;
  if (s.colours) out += kColoursReset;
  if (s.cursor_hidden) out += kCursorShow;
  return out;
}

std::string TerminalModes::undo(bool colours_set, bool cursor_hidden) {
  off_ = true;
  return undo_bytes(State{keyboard_, colours_set, cursor_hidden});
}

std::string TerminalModes::leave(bool colours_set, bool cursor_hidden, bool below) {
  std::string out = undo(colours_set, cursor_hidden);
  if (below) out += below_picture();
  return out;
}

void TerminalModes::redo() {
  // After a stop from outside nothing was undone: the terminal still has
  // the modes, and a second push would leave one more to pop.
  if (!off_) return;
  off_ = false;
  if (keyboard_) pending_ += kKittyPush;
}

void TerminalModes::publish(const State& s) {
  if (g_publisher.load() != this) return;
  const Published now{s, picture_end_, size_to_give_back()};
  if (published_ == now) return;
  published_ = now;
  // A crash gives the window its first size back with the request of a byte
  // terminal: the crash handler that writes these bytes is the POSIX one.
  std::string bytes = undo_bytes(s) + below_picture();
  if (now.give_back) bytes += ByteTerminal::size_request(now.give_back->cols, now.give_back->rows);
  g_crash_size.store(0);
  const std::size_t n = std::min(bytes.size(), g_crash_bytes.size());
  std::copy_n(bytes.begin(), n, g_crash_bytes.begin());
  g_crash_size.store(n);
}

}  // namespace console
