// UTF-8: one code point encoded, for the screen read back as text, and the
// end of a piece of output that holds a whole number of characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace harness {

// Appends c as UTF-8; a surrogate or a value past U+10FFFF as U+FFFD.
inline void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The length of utf8 less a character at its end whose rest is still to come
// (a lead byte followed by fewer continuation bytes than it announces). Bytes
// that are not UTF-8 count as whole: they are shown as they are.
inline size_t complete_utf8_length(std::string_view utf8) {
  for (size_t back = 1; back <= 3 && back <= utf8.size(); ++back) {
    const auto b = static_cast<unsigned char>(utf8[utf8.size() - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    size_t len = 1;
    if ((b & 0xE0) == 0xC0) len = 2;
    if ((b & 0xF0) == 0xE0) len = 3;
    if ((b & 0xF8) == 0xF0) len = 4;
    return len > back ? utf8.size() - back : utf8.size();
  }
  return utf8.size();
}

}  // namespace harness
