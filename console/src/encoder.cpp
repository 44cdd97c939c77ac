// The output encoding: GBK through iconv on POSIX, through the code page
// conversion of kernel32 on Windows.
#include "encoder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <algorithm>
#include <array>
#include <string_view>

#include "screen.h"

namespace console {

#ifdef _WIN32

// The Windows console is set to UTF-8; GBK, and a codeset named as one of
// its family, goes through code page 936 (and 54936 for what that lacks).
// No other codeset is converted: beyond ASCII it has nothing (see has).
Encoder::Encoder(Charset charset, const std::string& codeset) : charset_(charset) {
  constexpr std::array<std::string_view, 5> kGbkFamily = {"GBK", "GB18030", "GB2312", "CP936",
                                                          "EUC-CN"};
  if (charset_ == Charset::kOther &&
      std::find(kGbkFamily.begin(), kGbkFamily.end(), codeset) != kGbkFamily.end()) {
    charset_ = Charset::kGbk;
  }
}

Encoder::~Encoder() = default;

const std::string& Encoder::encode(char32_t c) {
  if (auto it = cache_.find(c); it != cache_.end()) return it->second;
  std::string out = to_utf8(c);
  if (charset_ == Charset::kOther && c >= 0x80) out.assign(1, '?');
  if (charset_ == Charset::kGbk && c >= 0x80) {
    std::array<wchar_t, 2> wide{};
    int n = 1;
    if (c >= 0x10000) {
      wide[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      wide[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      n = 2;
    } else {
      wide[0] = static_cast<wchar_t>(c);
    }
    // GBK (code page 936), and what it lacks from GB18030 (54936), the
    // superset that iconv is asked for on POSIX.
    constexpr UINT kGbk = 936;
    constexpr UINT kGb18030 = 54936;
    std::array<char, 16> buf{};
    BOOL defaulted = FALSE;
    int got = WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide.data(), n, buf.data(),
                                  static_cast<int>(buf.size()), nullptr, &defaulted);
    if (got <= 0 || defaulted != FALSE) {
      got = WideCharToMultiByte(kGb18030, 0, wide.data(), n, buf.data(),
                                static_cast<int>(buf.size()), nullptr, nullptr);
    }
    out = got > 0 ? std::string(buf.data(), static_cast<std::size_t>(got)) : std::string("?");
  }
  return cache_.emplace(c, std::move(out)).first->second;
}

#else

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

#endif

bool Encoder::has(char32_t c) {
  return c == U'?' || encode(c) != "?";
}

}  // namespace console
