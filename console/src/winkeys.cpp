// Windows console key events as press, repeat and release reports.
#include "winkeys.h"

#include <algorithm>
#include <array>

namespace console {
namespace {

// Virtual-key codes of the Windows API (winuser.h).
constexpr int kBack = 0x08;
constexpr int kTab = 0x09;
constexpr int kReturn = 0x0D;
constexpr int kEscape = 0x1B;
constexpr int kSpace = 0x20;
constexpr int kPrior = 0x21;
constexpr int kNext = 0x22;
constexpr int kEnd = 0x23;
constexpr int kHome = 0x24;
constexpr int kLeft = 0x25;
constexpr int kUp = 0x26;
constexpr int kRight = 0x27;
constexpr int kDown = 0x28;
constexpr int kInsert = 0x2D;
constexpr int kDelete = 0x2E;
constexpr int kF1 = 0x70;
constexpr int kF12 = 0x7B;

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
    {kUp, 1, 'A', 57419},
    {kDown, 1, 'B', 57420},
    {kRight, 1, 'C', 57418},
    {kLeft, 1, 'D', 57417},
    {kHome, 1, 'H', 57423},
    {kEnd, 1, 'F', 57424},
    {kInsert, 2, '~', 57425},
    {kDelete, 3, '~', 57426},
    {kPrior, 5, '~', 57421},
    {kNext, 6, '~', 57422},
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
    case kBack:
      form = {127, 'u'};
      return true;
    case kTab:
      form = {9, 'u'};
      return true;
    case kReturn:
      form = {13, 'u'};
      return true;
    case kEscape:
      form = {27, 'u'};
      return true;
    case kSpace:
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
  if (e.vk >= kF1 && e.vk <= kF12) {
    const FnKey& k = kFnKeys[static_cast<std::size_t>(e.vk - kF1)];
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
