// The output encoding.
#include "encoder.h"

#include <iconv.h>

#include <array>

#include "screen.h"

namespace console {

Encoder::Encoder(Charset charset, const std::string& codeset) : charset_(charset) {
  if (charset_ != Charset::kUtf8) {
    // iconv_open reports failure as (iconv_t)-1; errno alone says nothing,
    // since a successful open may leave it set by the module search.
    iconv_t cd = iconv_open(charset_ == Charset::kGbk ? "GB18030" : codeset.c_str(), "UTF-8");
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_ = cd;  // NOLINT(performance-no-int-to-ptr)
  }
}

Encoder::~Encoder() {
  if (iconv_ != nullptr) iconv_close(static_cast<iconv_t>(iconv_));
}

const std::string& Encoder::encode(char32_t c) {
  if (auto it = cache_.find(c); it != cache_.end()) return it->second;
  std::string utf8 = to_utf8(c);
  std::string out;
  if (charset_ == Charset::kUtf8 || c < 0x80) {
    out = std::move(utf8);
  } else if (iconv_ == nullptr) {
    out.assign(1, '?');
  } else {
    std::array<char, 16> buf{};
    char* in = utf8.data();
    std::size_t in_left = utf8.size();
    char* outp = buf.data();
    std::size_t out_left = buf.size();
    iconv(static_cast<iconv_t>(iconv_), nullptr, nullptr, nullptr, nullptr);
    const std::size_t r = iconv(static_cast<iconv_t>(iconv_), &in, &in_left, &outp, &out_left);
    if (r == static_cast<std::size_t>(-1) || in_left != 0) {
      out.assign(1, '?');
    } else {
      out.assign(buf.data(), static_cast<std::size_t>(outp - buf.data()));
    }
  }
  return cache_.emplace(c, std::move(out)).first->second;
}

bool Encoder::has(char32_t c) {
  return c == U'?' || encode(c) != "?";
}

}  // namespace console
