// The start-up probe of a byte terminal: the requests that ask the
// terminal the console's questions, and what its replies say. A pure
// protocol: it builds the bytes to send and takes the decoded replies;
// ByteTerminal::probe sends them and waits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/backend.h"
#include "decoder.h"

namespace console {

// Asks where the cursor stands; then, on the alternate screen, where nothing
// the shell shows can be overwritten, wrap or scroll, prints each glyph at
// the start of the top row and asks where the cursor went (the first glyph
// first, then the far corner, the size, then the others); goes back to the
// main screen and the saved cursor, so the screen and the cursor are exactly
// as they were; asks about the keyboard protocol (on the main screen, which
// has a stack of its own); and ends with a device-attributes request: every
// terminal answers that one, so its reply says that no other reply is still
// to come. A terminal without the alternate screen keeps the blanks of the
// top row's first three cells.
class Probe {
 public:
  // glyphs: one glyph each, already in the terminal's encoding; the first a
  // CJK character.
  explicit Probe(const std::vector<std::string>& glyphs);

  const std::string& query() const { return query_; }
  // A decoded reply of the terminal; other events are no business of the probe.
  void take(const KeyEvent& event);
  // The device-attributes reply has come: nothing more will.
  bool done() const { return done_; }
  // What the replies so far say.
  ProbeAnswers answers() const;

 private:
  std::size_t glyphs_;
  std::string query_;
  std::vector<std::pair<int, int>> positions_;  // 0-based column and row of each report
  bool kitty_ = false;
  bool done_ = false;
};

}  // namespace console
