// The start-up probe's query and the arithmetic of its replies.
#include "probe.h"

namespace console {

Probe::Probe(const std::vector<std::string>& glyphs) : glyphs_(glyphs.size()) {
  query_ = "\x1b[6n";
  for (const std::string& g : glyphs) {
    query_ +=
        "\x1b"
        "7";
    query_ += g;
    query_ +=
        "\x1b[6n\x1b"
        "8";
  }
  query_ += "\x1b[K\x1b[?u\x1b[c";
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
  // A glyph's width is how far it moved the cursor from the start, on the
  // start's row; anything else is no answer.
  for (std::size_t k = 0; k < glyphs_; ++k) {
    int w = 0;
    if (k + 1 < positions_.size() && positions_[k + 1].second == positions_[0].second) {
      w = positions_[k + 1].first - positions_[0].first;
      if (w != 1 && w != 2) w = 0;
    }
    result.widths.push_back(w);
  }
  return result;
}

}  // namespace console
