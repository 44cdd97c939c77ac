// The East Asian "ambiguous" glyphs drawn two columns wide, as a
// CJK-configured terminal draws them, on top of libvterm, which draws them
// one column wide and cannot be told otherwise (its cursor advances by its
// own width table, whatever its callbacks say). So each such glyph goes to
// libvterm as a stand-in that libvterm draws two columns wide, the same code
// point moved to plane 3 (unassigned, and wide to libvterm), and is read
// back as itself. Cursor reports, wrapping and the screen's cells then
// follow the wide glyph: it occupies two cells, the right one its tail.
#pragma once

#include <string>
#include <string_view>

namespace harness {

// Unicode's East Asian Width "A" (Unicode 14), without the combining marks,
// format characters and private use: □ ■ ★ ● ═ ║ ╔ ╗ ╚ ╝ ↑ and the rest.
bool is_east_asian_ambiguous(char32_t c);

class WideGlyphs {
 public:
  // UTF-8 output with every ambiguous glyph replaced by its stand-in; a
  // character split between two pieces is held until its rest comes, and
  // bytes that are not UTF-8 pass as they are.
  std::string widen(std::string_view utf8);
  // The glyph a stand-in stands for; any other code point as it is.
  static char32_t original(char32_t c);

 private:
  std::string pending_;
};

}  // namespace harness
