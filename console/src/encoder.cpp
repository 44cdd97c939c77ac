// The output encoding: UTF-8 as it is, GBK (its extension GB18030) through
// iconv. The Windows console always runs in UTF-8: there, no other charset
// is converted, and a glyph beyond ASCII in one is "?".
#include "encoder.h"

#ifndef _WIN32
#include <iconv.h>
#endif

#include <array>

#include "screen.h"

namespace console {

Encoder::Encoder(Charset charset) : charset_(charset) {
#ifndef _WIN32
  if (charset_ == Charset::kGbk) {
    // iconv_open reports failure as (iconv_t)-1; errno alone says nothing,
    // since a successful open may leave it set by the module search.
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_ = cd;  // NOLINT(performance-no-int-to-ptr)
  }
#endif
}

Encoder::~Encoder() {
#ifndef _WIN32
  if (iconv_ != nullptr) iconv_close(static_cast<iconv_t>(iconv_));
#endif
}

const std::string& Encoder::encode(char32_t c) {
  if (auto it = cache_.find(c); it != cache_.end()) return it->second;
  std::string utf8 = to_utf8(c);
  std::string out(1, '?');
  if (charset_ == Charset::kUtf8 || c < 0x80) {
    out = std::move(utf8);
  } else if (iconv_ != nullptr) {
#ifndef _WIN32
    std::array<char, 16> buf{};
    char* in = utf8.data();
    std::size_t in_left = utf8.size();
    char* outp = buf.data();
    std::size_t out_left = buf.size();
    iconv(static_cast<iconv_t>(iconv_), nullptr, nullptr, nullptr, nullptr);
    const std::size_t r = iconv(static_cast<iconv_t>(iconv_), &in, &in_left, &outp, &out_left);
    if (r != static_cast<std::size_t>(-1) && in_left == 0) {
      out.assign(buf.data(), static_cast<std::size_t>(outp - buf.data()));
    }
#endif
  }
  return cache_.emplace(c, std::move(out)).first->second;
}

}  // namespace console
