// Glyph widths as the terminal draws them.
#include "glyph_widths.h"

#include "screen.h"

namespace console {

bool is_east_asian_wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
         (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

const std::vector<std::string>& GlyphWidths::probe_set() {
  // A CJK character that stands for every wide glyph, then the
  // ambiguous-width glyphs the games draw.
  static const std::vector<std::string> set = {"游", "□", "■", "★", "●", "═",
                                               "║",  "╔", "╗", "╚", "╝", "↑"};
  return set;
}

void GlyphWidths::apply(const std::vector<int>& measured) {
  const auto& set = probe_set();
  int measured_ambiguous = 0;
  int wide_ambiguous = 0;
  for (std::size_t k = 0; k < set.size() && k < measured.size(); ++k) {
    const int w = measured[k];
    if (w != 1 && w != 2) continue;
    std::size_t i = 0;
    const char32_t c = next_code_point(set[k], i);
    if (k == 0) {
      wide_ = w;
      continue;
    }
    widths_[c] = w;
    ++measured_ambiguous;
    if (w == 2) ++wide_ambiguous;
  }
  // A terminal that draws every measured ambiguous glyph wide is CJK-configured.
  if (measured_ambiguous > 0 && wide_ambiguous == measured_ambiguous) ambiguous_ = 2;
}

int GlyphWidths::terminal_width(char32_t c) const {
  if (c < 0x80) return 1;
  if (auto it = widths_.find(c); it != widths_.end()) return it->second;
  if (is_east_asian_wide(c)) return wide_;
  return ambiguous_;
}

}  // namespace console
