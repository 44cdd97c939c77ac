// The start-up probe's query and the arithmetic of its replies.
#include "probe.h"

namespace console {

Probe::Probe(const std::vector<std::string>& glyphs) : glyphs_(glyphs.size()) {
  query_ = "\x1b[6n";  // where the shell left the cursor
  query_ +=
      "\x1b"
      "7\x1b[?1049h";
  for (const std::string& g : glyphs) {
    // From the top left, a glyph of at most three columns neither wraps nor
    // scrolls. Each from there anew: on a terminal that shows UTF-8's bytes,
    // some of them are controls (0x85 is a line feed).
    query_ += "\x1b[H";
    query_ += g;
    query_ += "\x1b[6n";
  }
  query_ += "\x1b[9999;9999H\x1b[6n";  // the far corner: the size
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

ProbeResult Probe::result() const {
  ProbeResult result;
  result.kitty = kitty_;
  if (!positions_.empty()) {
    result.cursor_x = positions_[0].first;
    result.cursor_y = positions_[0].second;
  }
  // A glyph's width is how far it moved the cursor from the top row's first
  // column; a report elsewhere is no answer.
  for (std::size_t k = 0; k < glyphs_; ++k) {
    int w = 0;
    if (k + 1 < positions_.size() && positions_[k + 1].second == 0) {
      w = positions_[k + 1].first;
      if (glyphs_ > 0 && k + 1 == glyphs_) result.last_advance = w;
      if (w != 1 && w != 2) w = 0;
    }
    result.widths.push_back(w);
  }
  const std::size_t corner = glyphs_ + 1;
  if (corner < positions_.size() && positions_[corner].first >= 0 &&
      positions_[corner].second >= 0) {
    result.cols = positions_[corner].first + 1;
    result.rows = positions_[corner].second + 1;
  }
  return result;
}

}  // namespace console
