// The test double: a Backend with a virtual clock and scripted input. Waits
// advance the clock without real waiting, so a whole game runs in milliseconds.
// When the script is used up, a wait without deadline ends the input, and so
// the program (console::Closed with status 0).
//
// Like a terminal, it follows the cursor through what is written (cursor
// positioning, save and restore, CR, LF, glyphs advancing by the width it
// gives them) and answers cursor-position, device-attributes and keyboard-
// protocol requests in bytes, after a chosen delay, whole or in pieces.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/backend.h"
#include "console/console.h"

namespace console {

// The screen model the program draws into (the library's own screen.h, on
// the include path of the targets that use the test double).
class Screen;

class FakeBackend : public ByteTerminal {
 public:
  // Which requests the terminal answers.
  enum class Replies {
    kAll,
    kAttributesOnly,  // device attributes, no cursor positions
    kNone,            // silent
  };
  struct Traits {
    int cols = 80;
    int rows = 25;
    bool kitty = false;           // reports key presses and releases
    bool releases = false;        // reports them always, without the protocol (Windows)
    bool ambiguous_wide = false;  // □ ■ ★ ● ═ ║ ↑ … drawn two columns wide
    int start_x = 0;              // cursor before the program drew
    int start_y = 0;
    std::int64_t start_wall_seconds = 1'700'000'000;
    std::int64_t type_gap_ms = 50;  // between two type() calls
    std::int64_t give_up_ms =
        std::int64_t{24} * 3600 * 1000;  // virtual time after which input ends
    Charset charset = Charset::kUtf8;
    Replies replies = Replies::kAll;
    std::map<char32_t, int> widths{};  // columns of single glyphs, over the rules above
    std::int64_t reply_delay_ms = 0;   // from the request to its answer
    std::size_t reply_piece = 0;       // answers arrive in reads of this many bytes (0: whole)
    bool keep_writes = true;           // false: writes are not recorded (long runs)
    int copy_fd = -1;                  // a descriptor (a pipe) that receives every write too
    bool count_cpu = false;            // keep take_program_cpu_ns's account
    bool size_unknown = false;         // size() says 0 x 0; the cursor still stops at cols x rows
    // An 8-bit terminal: it shows each byte from 0xA0 up as a glyph of one
    // column (UTF-8 as its bytes) and takes 0x80 to 0x9F as controls.
    bool shows_bytes = false;
    bool job_control = true;  // false: not the controlling terminal (Ctrl+Z stops nothing)
  };

  FakeBackend() : FakeBackend(Traits{}) {}
  explicit FakeBackend(Traits traits);

  // ---- Script ----
  // Bytes typed type_gap_ms after the previous type() (or now, if later);
  // after bytes that end in a lone Esc, kEscTimeoutMs later still, so that
  // they are read as the Esc key.
  void type(std::string bytes);
  // Bytes arriving at virtual time t_ms.
  void type_at(std::int64_t t_ms, std::string bytes);
  // The key vk is held from down_ms to up_ms. With kitty or releases, as
  // press and release reports; otherwise as the legacy key at down_ms, auto-repeated
  // every 33 ms from 500 ms after the press while held.
  void hold(int vk, std::int64_t down_ms, std::int64_t up_ms);
  // The terminal takes a new size at t_ms.
  void resize_at(std::int64_t t_ms, int cols, int rows);
  // Signal n arrives at t_ms: terminating, kSigTstp to suspend, kSigCont as
  // after a stop from outside, kSigWinch.
  void signal_at(std::int64_t t_ms, int signo);
  // The input ends at t_ms.
  void close_at(std::int64_t t_ms);
  // The next write stops after keep bytes, as one to a terminal that stopped
  // reading gives up: the rest never arrives, and take_output_lost() says so.
  // The terminal reads again at once: the next wait says so (writable).
  void cut_next_write(std::size_t keep) { cut_ = keep; }

  // ---- Hooks ----
  // Called with every write, after the double has taken it in.
  std::function<void(std::string_view bytes)> on_write;
  // Called as every wait begins, with its deadline (nullopt: until input
  // comes) and whether it only polls: the program looks and goes on. A
  // player scripts its keys here (type_at).
  std::function<void(std::optional<std::int64_t> deadline, bool poll)> on_wait;

  // ---- What happened ----
  // The writes, but for those that asked the terminal something (the
  // start-up probe), which are in queries().
  const std::vector<std::string>& writes() const { return writes_; }
  const std::vector<std::string>& queries() const { return queries_; }
  std::string output() const;  // writes() joined
  std::int64_t now() const { return now_; }
  // True when no scripted input is still to come.
  bool idle() const { return script_.empty(); }
  // Where the terminal's cursor is.
  int cursor_x() const { return cursor_x_; }
  int cursor_y() const { return cursor_y_; }
  // Glyphs put on the main screen (not the alternate one), and how often
  // the main screen scrolled: a wrap or a line feed on the bottom row.
  int main_glyphs() const { return main_glyphs_; }
  int scrolls() const { return scrolls_; }
  // Escape sequences outside a control string that are none the double
  // knows (ESC and a byte other than [, 7 or 8): what a terminal that reads
  // them as a stray ESC logs as an error.
  int stray_escapes() const { return stray_escapes_; }
  // How many kitty keyboard pushes the terminal holds, not popped.
  int keyboard_depth() const { return static_cast<int>(keyboard_flags_.size()); }
  // How many times the program stopped itself (Ctrl+Z).
  int suspends() const { return suspends_; }
  // Ink: a glyph beyond ASCII that this terminal advances one column (□ ■ ★
  // ●, not the lines of a box, which join their neighbours) is painted over
  // the next column as well, as mlterm and xterm with some fonts do; the ink
  // stays there until that column is written or erased, other than by the
  // print that comes right after the glyph (its padding, which the glyph
  // covers). kMixedInk: ink of more than one glyph.
  static constexpr char32_t kMixedInk = 0x110000;
  // Whose ink covers column (x, y) of the main screen: 0 for none.
  char32_t ink(int x, int y) const;
  // The first column whose ink the model does not account for (ink is
  // right only in the padding of the glyph to its left, of that glyph),
  // described; "" when there is none.
  std::string stray_ink(const Screen& model) const;
  // With count_cpu: the thread's CPU time since the last call, in
  // nanoseconds, outside waits that block, hooks, and what the double does
  // with a write once the bytes are copied to copy_fd (the terminal's
  // share): what the program itself used. A poll, with its hook, counts as
  // the program's; so does the copy.
  std::int64_t take_program_cpu_ns();

  // ---- Backend ----
  void write(std::string_view bytes) override;
  WaitResult wait(std::optional<std::int64_t> deadline_ms, std::string& input) override;
  std::int64_t now_ms() override { return now_; }
  std::int64_t wall_seconds() override;
  Size size() override { return traits_.size_unknown ? Size{0, 0} : size_; }
  Charset charset() override { return traits_.charset; }
  bool reports_releases() override { return traits_.releases; }
  bool job_control() override { return traits_.job_control; }
  void suspend() override { ++suspends_; }
  std::optional<std::size_t> take_output_lost() override {
    return std::exchange(lost_, std::nullopt);
  }

 private:
  struct Event {
    std::string bytes;
    int signo = 0;
    bool close = false;
    std::optional<Size> size;
  };
  // Follows the cursor through bytes and appends the answers to the
  // requests among them to replies; true when there was a request.
  bool interpret(std::string_view bytes, std::string& replies);
  void control_sequence(std::string_view params, char final, std::string& replies, bool& asked);
  // Puts glyph c (0: a glyph the double does not decode) at the cursor.
  void print(char32_t c, int columns);
  void line_feed();
  // Ink of the main screen, sized as the terminal is now (a new size clears it).
  std::vector<char32_t>& ink_grid();
  void erase_ink(int x0, int x1, int y);
  int glyph_width(char32_t c) const;
  // What the wait gives: the next reply or scripted event, or the deadline.
  WaitResult next_input(std::optional<std::int64_t> deadline_ms, std::string& input);
  // The program's CPU account: paused while the double waits or runs a hook.
  void pause_cpu();
  void resume_cpu();

  Traits traits_;
  Size size_;
  std::int64_t now_ = 0;
  std::int64_t script_time_ = 0;
  std::multimap<std::int64_t, Event> script_;
  std::vector<std::string> writes_;
  std::vector<std::string> queries_;
  std::deque<std::pair<std::int64_t, std::string>> replies_;  // arrival time, bytes
  std::string unparsed_;  // an incomplete sequence or glyph at the end of a write
  int cursor_x_ = 0;
  int cursor_y_ = 0;
  int saved_x_ = 0;
  int saved_y_ = 0;
  bool alternate_ = false;  // on the alternate screen (CSI ? 1049 h)
  bool in_string_ = false;  // shows_bytes: inside a control string a C1 byte began
  int alt_saved_x_ = 0;
  int alt_saved_y_ = 0;
  int main_glyphs_ = 0;
  std::vector<char32_t> ink_;
  Size ink_size_{0, 0};
  int spill_x_ = -1;  // the column the last glyph painted over, if nothing came since
  int spill_y_ = -1;
  char32_t spill_ = 0;
  int scrolls_ = 0;
  int stray_escapes_ = 0;
  std::vector<int> keyboard_flags_;  // the kitty protocol's stack
  bool closed_ = false;
  std::optional<std::size_t> cut_;  // the next write's length, when cut
  std::optional<std::size_t> lost_;
  bool reads_again_ = false;  // a write was cut; the next wait reports the terminal writable
  int suspends_ = 0;
  bool resized_ = false;
  bool after_esc_ = false;  // the previous type() ended with an ESC byte
  std::int64_t cpu_mark_ns_ = 0;
  std::int64_t cpu_program_ns_ = 0;
};

// A Console on a FakeBackend, with the backend at hand for scripting.
class TestConsole {
 public:
  explicit TestConsole(FakeBackend::Traits traits = {}, Options options = {});
  FakeBackend& fake() { return *fake_; }
  Console& console() { return *console_; }
  const Screen& screen() const;

 private:
  FakeBackend* fake_;  // owned by console_
  std::unique_ptr<Console> console_;
};

// A generator for tests: next() gives the numbers of a script in turn, over
// and over, whatever the seeds; log records the calls in order ('s' for a
// seed, 'r' for a number).
class ScriptedRandom : public Random {
 public:
  explicit ScriptedRandom(std::vector<int> script = {0}) : script_(std::move(script)) {}
  void seed(unsigned /*seed*/) override { log += 's'; }
  int next() override {
    log += 'r';
    return script_.empty() ? 0 : script_[next_++ % script_.size()];
  }

  std::string log;

 private:
  std::vector<int> script_;
  std::size_t next_ = 0;
};

}  // namespace console
