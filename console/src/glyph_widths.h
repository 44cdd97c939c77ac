// How many columns the terminal gives glyphs: as measured by the start-up
// probe, with the defaults of a terminal that was not measured.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace console {

// East Asian Wide or Fullwidth: two columns on every terminal.
bool is_east_asian_wide(char32_t c);

// Box-drawing glyphs whose line runs on to the right.
constexpr bool continues_right(char32_t c) {
  return c == U'═' || c == U'╔' || c == U'╚';
}

// What follows a glyph that the terminal draws one column wide, so that it
// takes two as on the console: the line, where a box line runs on to the
// right, and a blank otherwise.
constexpr char32_t padding_for(char32_t c) {
  return continues_right(c) ? U'═' : U' ';
}

// How many columns this terminal gives each glyph the program draws.
class GlyphWidths {
 public:
  // The glyphs the start-up probe measures: one CJK character standing for
  // all wide ones, then every ambiguous-width glyph the games draw.
  static const std::vector<std::string>& probe_set();

  // Take the probe's measurements, one per glyph of probe_set() (0: no
  // answer); glyphs without an answer keep their defaults.
  void apply(const std::vector<int>& measured);
  // Columns the terminal advances for c.
  int terminal_width(char32_t c) const;
  void set(char32_t c, int width) { widths_[c] = width; }

 private:
  std::unordered_map<char32_t, int> widths_;
  int ambiguous_ = 1;  // unmeasured non-wide glyphs: padded to two columns
  int wide_ = 2;
};

}  // namespace console
