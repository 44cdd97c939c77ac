// The start-up probe: what the console asks the terminal before it draws,
// and what it makes of the answers. A pure protocol: it builds the bytes to
// send and takes the decoded replies; the console sends and waits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "decoder.h"

namespace console {

// What the probe found out about the terminal.
struct ProbeResult {
  bool kitty = false;           // it speaks the kitty keyboard protocol
  std::optional<int> cursor_x;  // where the cursor stood before the program drew
  std::optional<int> cursor_y;
  std::vector<int> widths;  // per probed glyph: columns it advanced, 0 if unknown
  // How far the last probed glyph (a CJK character) moved the cursor, when
  // the terminal said: 1 or 2 from a terminal that decodes the encoding it
  // was sent in; 3 from one that shows UTF-8's bytes one by one.
  std::optional<int> last_advance;
  std::optional<int> cols;  // the terminal's size, as its far corner says
  std::optional<int> rows;
};

// Asks where the cursor stands; then, on the alternate screen, where nothing
// the shell shows can be overwritten, wrap or scroll, prints each glyph at
// the start of the top row and asks where the cursor went; moves to the far
// corner and asks again (the size); goes back to the main screen and the
// saved cursor, so the screen and the cursor are exactly as they were; asks
// about the keyboard protocol (on the main screen, which has a stack of its
// own); and ends with a device-attributes request: every terminal answers
// that one, so its reply says that no other reply is still to come. A
// terminal without the alternate screen keeps the blanks of the top row's
// first three cells.
class Probe {
 public:
  // How long the console waits for the replies.
  static constexpr std::int64_t kTimeoutMs = 100;

  // glyphs: one glyph each, already in the terminal's encoding.
  explicit Probe(const std::vector<std::string>& glyphs);

  const std::string& query() const { return query_; }
  // A decoded reply of the terminal; other events are no business of the probe.
  void take(const KeyEvent& event);
  // The device-attributes reply has come: nothing more will.
  bool done() const { return done_; }
  // What the replies so far say; glyphs without an answer have width 0.
  ProbeResult result() const;

 private:
  std::size_t glyphs_;
  std::string query_;
  std::vector<std::pair<int, int>> positions_;  // 0-based column and row of each report
  bool kitty_ = false;
  bool done_ = false;
};

}  // namespace console
