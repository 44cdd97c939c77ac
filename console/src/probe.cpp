// The start-up probe of a byte terminal (ByteTerminal::probe): the requests
// that ask the terminal the console's questions, in one write, the wait for
// the replies, and what they say.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/backend.h"
#include "console/terminal.h"
#include "decoder.h"

namespace console {
namespace {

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

Probe::Probe(const std::vector<std::string>& glyphs) : glyphs_(glyphs.size()) {
  // A glyph of at most three columns, printed at the top left, neither
  // wraps nor scrolls. Each is printed from there anew and followed by CAN,
  // which ends any control sequence or string and is nothing elsewhere: on
  // a terminal that shows UTF-8's bytes, some of those bytes are C1 controls
  // (0x85 a line feed, 0x90 and 0x9D the start of a string that would
  // swallow what follows). (ESC \ would end a string too, but a terminal
  // that reads it as a stray ESC logs an error.) For the same reason the
  // first glyph, the CJK character, whose bytes hold no C1 control, and the
  // far corner go first.
  const auto measure = [&](const std::string& g) {
    query_ += "\x1b[H";
    query_ += g;
    query_ += "\x18\x1b[6n";
  };
  query_ = "\x1b[6n";  // where the shell left the cursor
  query_ +=
      "\x1b"
      "7\x1b[?1049h";
  if (!glyphs.empty()) measure(glyphs.front());
  query_ += "\x1b[9999;9999H\x1b[6n";  // the far corner: the size
  for (std::size_t k = 1; k < glyphs.size(); ++k) measure(glyphs[k]);
  // Blanks where the glyphs went, for a terminal without the alternate screen.
  query_ +=
      "\x1b[H   \x1b[?1049l\x1b"
      "8\x1b[?u\x1b[c";
}

void Probe::take(const KeyEvent& event) {
  if (event.type != KeyEvent::Type::kReply) return;
  if (event.reply == 'R') positions_.emplace_back(event.arg2 - 1, event.arg1 - 1);
  if (event.reply == 'u') kitty_ = true;
  if (event.reply == 'c') done_ = true;
}

ProbeAnswers Probe::answers() const {
  ProbeAnswers result;
  result.keyboard_protocol = kitty_;
  result.advances.resize(glyphs_);
  if (!positions_.empty()) {
    result.cursor_x = positions_[0].first;
    result.cursor_y = positions_[0].second;
  }
  // The reports in the order asked: the cursor, the first glyph, the far
  // corner, the other glyphs. A glyph's advance is how far it moved the
  // cursor from the top row's first column; a report elsewhere is no answer.
  const auto report = [&](std::size_t k) -> std::optional<std::pair<int, int>> {
    if (k < positions_.size()) return positions_[k];
    return std::nullopt;
  };
  const auto advance = [&](std::size_t k) {
    const auto r = report(k);
    return r && r->second == 0 ? std::optional<int>(r->first) : std::nullopt;
  };
  if (glyphs_ == 0) return result;
  result.advances[0] = advance(1);
  if (const auto corner = report(2); corner && corner->first >= 0 && corner->second >= 0) {
    result.cols = corner->first + 1;
    result.rows = corner->second + 1;
  }
  for (std::size_t k = 1; k < glyphs_; ++k) result.advances[k] = advance(k + 2);
  return result;
}

}  // namespace

ProbeAnswers ByteTerminal::probe(const std::vector<std::string>& glyphs) {
  Probe probe(glyphs);
  write(probe.query());
  // Only replies count; keys typed now are dropped. The end of input and
  // the signals that end or stop the program end the wait and are handed
  // on; a new size is read afterwards anyway. A reply cut off at the
  // deadline is waited for to its end (or its bytes' timeout), so that its
  // rest is not read as keys.
  Decoder decoder(charset());
  WaitResult held;
  const std::int64_t deadline = now_ms() + kProbeTimeoutMs;
  std::vector<KeyEvent> events;
  for (;;) {
    const std::int64_t now = now_ms();
    const std::optional<std::int64_t> pending = decoder.deadline();
    if (probe.done() || held.closed || held.terminate != 0) break;
    if (now >= deadline && !pending) break;
    std::string input;
    const WaitResult r = wait(std::max(deadline, pending.value_or(deadline)), input);
    events.clear();
    if (!input.empty()) decoder.feed(input, now_ms(), events);
    decoder.tick(now_ms(), events);
    for (const KeyEvent& e : events) probe.take(e);
    if (held.terminate == 0) held.terminate = r.terminate;
    held.closed = held.closed || r.closed;
    held.suspend = held.suspend || r.suspend;
  }
  ProbeAnswers answers = probe.answers();
  answers.meanwhile = held;
  return answers;
}

std::string ByteTerminal::size_request(int cols, int rows) {
  return "\x1b[8;" + std::to_string(rows) + ";" + std::to_string(cols) + "t";
}

void ByteTerminal::request_size(int cols, int rows) {
  write(size_request(cols, rows));
}

// Declared in terminal.h; here, beside the probe, on every platform.
bool addresses_cursor(std::string_view term) {
  // The terminal descriptions that have no cursor addressing (terminfo's
  // cup): an editor's shell buffer or a log through a pty (dumb and its
  // variants, Emacs's dumb-emacs-ansi among them), printing terminals and
  // teletypes. Anything else is taken to be xterm-compatible, as every
  // emulator in use is.
  if (term == "dumb" || term.starts_with("dumb-")) return false;
  constexpr std::array<std::string_view, 11> kNoCursor = {
      "unknown", "glasstty", "elks-glasstty", "lpr",   "printer", "9term",
      "tty33",   "tty35",    "tty37",         "tty40", "tty43"};
  return std::find(kNoCursor.begin(), kNoCursor.end(), term) == kNoCursor.end();
}

}  // namespace console
