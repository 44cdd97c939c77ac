// Windows console key events as press, repeat and release reports.
#include "winkeys.h"

#include <algorithm>
#include <array>

#include "console/keys.h"

namespace console {
namespace {

// The console's virtual-key codes (keys.h) are the Windows API's, which
// has Tab too.
constexpr int kVkTab = 0x09;

constexpr int kCtrlMods = 1 + 4;

// The grey navigation keys as a terminal sends them, and the same keys of
// the number pad (NumLock off) by the kitty protocol's keypad codes.
struct NavKey {
  int vk;
  int code;
  char final;
  int keypad_code;
};
constexpr std::array<NavKey, 10> kNavKeys = {{
    {kVkUp, 1, 'A', 57419},
    {kVkDown, 1, 'B', 57420},
    {kVkRight, 1, 'C', 57418},
    {kVkLeft, 1, 'D', 57417},
    {kVkHome, 1, 'H', 57423},
    {kVkEnd, 1, 'F', 57424},
    {kVkInsert, 2, '~', 57425},
    {kVkDelete, 3, '~', 57426},
    {kVkPrior, 5, '~', 57421},
    {kVkNext, 6, '~', 57422},
}};

// F1 to F12: F1, F2 and F4 by letter, F3 as CSI 13 ~ (CSI R is a cursor
// report), the rest by number.
struct FnKey {
  int code;
  char final;
};
constexpr std::array<FnKey, 12> kFnKeys = {{
    {1, 'P'},
    {1, 'Q'},
    {13, '~'},
    {1, 'S'},
    {15, '~'},
    {17, '~'},
    {18, '~'},
    {19, '~'},
    {20, '~'},
    {21, '~'},
    {23, '~'},
    {24, '~'},
}};

}  // namespace

bool WinKeyTranslator::form_of(const WinKeyEvent& e, Form& form) {
  switch (e.vk) {
    case kVkBack:
      form = {127, 'u'};
      return true;
    case kVkTab:
      form = {9, 'u'};
      return true;
    case kVkReturn:
      form = {13, 'u'};
      return true;
    case kVkEscape:
      form = {27, 'u'};
      return true;
    case kVkSpace:
      form = {32, 'u'};
      return true;
    default:
      break;
  }
  for (const NavKey& k : kNavKeys) {
    if (k.vk != e.vk) continue;
    form = e.enhanced ? Form{k.code, k.final} : Form{k.keypad_code, 'u'};
    return true;
  }
  if (e.vk >= kVkF1 && e.vk <= kVkF12) {
    const FnKey& k = kFnKeys[static_cast<std::size_t>(e.vk - kVkF1)];
    form = {k.code, k.final};
    return true;
  }
  // Ctrl and a letter (not AltGr, which is Ctrl and Alt together).
  if (e.ctrl && !e.alt && e.vk >= 'A' && e.vk <= 'Z') {
    if (e.vk == 'Z') return false;
    form = {e.vk - 'A' + 'a', 'u', kCtrlMods};
    return true;
  }
  // Any other key by the ASCII character it types, as the layout gives it.
  if (e.ch >= 0x20 && e.ch < 0x7F) {
    form = {static_cast<int>(e.ch), 'u'};
    return true;
  }
  return false;
}

void WinKeyTranslator::emit(const Form& form, int event, std::string& out) {
  out += "\x1b[";
  const bool legacy_letter = form.final != 'u' && form.final != '~';
  if (event == 1 && form.mods == 1) {
    if (!legacy_letter || form.code != 1) out += std::to_string(form.code);
  } else {
    out += std::to_string(form.code);
    out += ';';
    out += std::to_string(form.mods);
    if (event != 1) {
      out += ':';
      out += std::to_string(event);
    }
  }
  out += form.final;
}

void WinKeyTranslator::translate(const WinKeyEvent& e, std::string& out) {
  auto held = down_.find(e.vk);
  if (!e.down) {
    if (held == down_.end()) return;  // pressed before the program started
    emit(held->second, 3, out);
    down_.erase(held);
    return;
  }
  int repeats = std::clamp(e.repeat, 1, kMaxRepeat);
  if (held == down_.end()) {
    Form form;
    if (!form_of(e, form)) return;
    held = down_.emplace(e.vk, form).first;
    emit(form, 1, out);
    --repeats;
  }
  // A repeat keeps the form of the press, whatever Shift did meanwhile.
  for (int k = 0; k < repeats; ++k) emit(held->second, 2, out);
}

void WinKeyTranslator::release_all(std::string& out) {
  for (const auto& [vk, form] : down_) emit(form, 3, out);
  down_.clear();
}

}  // namespace console
