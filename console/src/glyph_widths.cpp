// Glyph widths as the terminal draws them.
#include "glyph_widths.h"

#include <algorithm>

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

std::vector<char32_t> GlyphWidths::probe_set(std::string_view text) {
  // The wide one also tells a terminal that shows UTF-8's bytes one by one,
  // which then moves three columns: none of its bytes may be a C1 control
  // there (0x80 to 0x9F), or it would move fewer. The pause prompt's first
  // character, when the program draws no such glyph.
  const auto c1_free = [](char32_t c) {
    for (const char b : to_utf8(c)) {
      const auto u = static_cast<unsigned char>(b);
      if (u >= 0x80 && u < 0xA0) return false;
    }
    return true;
  };
  std::vector<char32_t> set = {U'请'};
  bool wide_found = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t c = next_code_point(text, i);
    if (c < 0x80) continue;
    if (is_east_asian_wide(c)) {
      if (!wide_found && c1_free(c)) {
        set[0] = c;
        wide_found = true;
      }
    } else if (std::find(set.begin() + 1, set.end(), c) == set.end()) {
      set.push_back(c);
    }
  }
  return set;
}

void GlyphWidths::apply(const std::vector<char32_t>& probed,
                        const std::vector<std::optional<int>>& measured) {
  int measured_ambiguous = 0;
  int wide_ambiguous = 0;
  for (std::size_t k = 0; k < probed.size() && k < measured.size(); ++k) {
    const int w = measured[k].value_or(0);
    if (w != 1 && w != 2) continue;
    if (k == 0) {
      wide_ = w;
      continue;
    }
    widths_[probed[k]] = w;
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

void GlyphWidths::set_padding(std::string_view pairs) {
  std::size_t i = 0;
  while (i < pairs.size()) {
    const char32_t glyph = next_code_point(pairs, i);
    if (i >= pairs.size()) break;
    padding_[glyph] = next_code_point(pairs, i);
  }
}

}  // namespace console
