// The Windows backend's decisions about the console it finds.
#include "windows_setup.h"

#include <algorithm>
#include <array>

namespace console {

bool window_follows_size_request(const ConsoleHost& host) {
  return !host.terminal_session && host.has_window && host.window_visible;
}

CellRect window_to_give_back(const CellRect& found, int buffer_cols, int buffer_rows,
                             int cursor_row) {
  const int cols = std::clamp(found.right - found.left + 1, 1, std::max(buffer_cols, 1));
  const int rows = std::clamp(found.bottom - found.top + 1, 1, std::max(buffer_rows, 1));
  int left = std::clamp(found.left, 0, buffer_cols - cols);
  int top = found.top;
  if (cursor_row < top || cursor_row >= top + rows) top = cursor_row - rows + 1;
  top = std::clamp(top, 0, buffer_rows - rows);
  return {left, top, left + cols - 1, top + rows - 1};
}

bool waits_for_a_key_before_closing(unsigned long processes_on_console, bool console_input) {
  return processes_on_console == 1 && console_input;
}

const std::vector<CjkFont>& cjk_console_fonts() {
  static const std::vector<CjkFont> fonts = {
      {u"NSimSun", u"simsun.ttc"},
      {u"SimSun-ExtB", u"simsunb.ttf"},
      {u"MS Gothic", u"msgothic.ttc"},
  };
  return fonts;
}

namespace {

bool same_face(std::u16string_view a, std::u16string_view b) {
  const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

// Monospaced faces with the Chinese glyphs that a console may be set to,
// beyond the preferred ones, by their Latin names.
constexpr std::array<std::u16string_view, 10> kOtherCjkFaces = {
    u"SimSun",          u"SimHei",
    u"MS Mincho",       u"MingLiU",
    u"GulimChe",        u"Sarasa Mono SC",
    u"Sarasa Term SC",  u"Microsoft YaHei Mono",
    u"Source Han Mono", u"Noto Sans Mono CJK SC",
};

}  // namespace

bool face_has_cjk(std::u16string_view face) {
  for (const CjkFont& f : cjk_console_fonts()) {
    if (same_face(face, f.face)) return true;
  }
  for (const std::u16string_view f : kOtherCjkFaces) {
    if (same_face(face, f)) return true;
  }
  // A face named in its own script: the console's Chinese, Japanese and
  // Korean fonts are (新宋体, ＭＳ ゴシック, 굴림체); a Latin face is not.
  return std::any_of(face.begin(), face.end(), [](char16_t c) { return c >= 0x2E80; });
}

std::string no_cjk_font_message() {
  return "no console font with Chinese glyphs is installed (NSimSun, SimSun-ExtB or MS Gothic): "
         "the texts show as boxes";
}

}  // namespace console
