// The output encoding: glyphs into the terminal's charset (UTF-8, or GBK
// through iconv).
#pragma once

#include <string>
#include <unordered_map>

#include "console/backend.h"

namespace console {

// Turns glyphs into the terminal's encoding.
class Encoder {
 public:
  explicit Encoder(Charset charset);
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  // The bytes of c; "?" when the charset has no such glyph.
  const std::string& encode(char32_t c);

 private:
  Charset charset_;
  void* iconv_ = nullptr;  // iconv_t, opened for GBK
  std::unordered_map<char32_t, std::string> cache_;
};

}  // namespace console
