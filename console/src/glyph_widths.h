// How many columns the terminal gives glyphs: as measured by the start-up
// probe, with the defaults of a terminal that was not measured; and what
// pads a glyph it draws one column wide.
#pragma once

#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace console {

// East Asian Wide or Fullwidth: two columns on every terminal.
bool is_east_asian_wide(char32_t c);

// How many columns this terminal gives each glyph the program draws.
class GlyphWidths {
 public:
  // The glyphs the start-up probe measures for a program that draws text
  // (UTF-8): one wide character standing for all wide ones (the first in
  // text whose UTF-8 holds no byte that an 8-bit terminal takes for a
  // control, else one of the console's own), then every other glyph beyond
  // ASCII in text, each once.
  static std::vector<char32_t> probe_set(std::string_view text);

  // Takes the probe's measurements, one per glyph of probed, the first the
  // wide one; glyphs without an answer (or one of neither 1 nor 2) keep
  // their defaults.
  void apply(const std::vector<char32_t>& probed, const std::vector<std::optional<int>>& measured);
  // Columns the terminal advances for c.
  int terminal_width(char32_t c) const;
  void set(char32_t c, int width) { widths_[c] = width; }

  // The glyphs whose line runs on to the right, each with the glyph that
  // continues it (UTF-8 pairs, as Options::padding).
  void set_padding(std::string_view pairs);
  // c's line runs on into the padding.
  bool continues_right(char32_t c) const { return padding_.contains(c); }
  // What follows c when the terminal draws it one column wide, so that it
  // takes two as on the console: its line's continuation, or a blank.
  char32_t padding_for(char32_t c) const {
    const auto it = padding_.find(c);
    return it != padding_.end() ? it->second : U' ';
  }

 private:
  std::unordered_map<char32_t, int> widths_;
  std::unordered_map<char32_t, char32_t> padding_;
  int ambiguous_ = 1;  // unmeasured non-wide glyphs: padded to two columns
  int wide_ = 2;
};

}  // namespace console
