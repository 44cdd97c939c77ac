// The kitty keyboard protocol as the harness's terminal speaks it.
#include "kitty_keyboard.h"

#include <algorithm>
#include <cstdlib>

namespace harness {

void KittyKeyboard::feed(std::string_view bytes, const std::function<void(std::string_view)>& show,
                         std::string& replies) {
  pending_.append(bytes);
  const std::string& p = pending_;
  size_t start = 0;
  size_t i = 0;
  while (i < p.size()) {
    if (p[i] != '\x1b') {
      ++i;
      continue;
    }
    size_t k = i + 1;
    if (k < p.size() && p[k] == '[') ++k;
    if (k < p.size() && (p[k] == '?' || p[k] == '>' || p[k] == '<')) ++k;
    while (k < p.size() && p[k] >= '0' && p[k] <= '9' && k - i < 16) ++k;
    if (k >= p.size()) break;  // perhaps the start of one: wait for the rest
    const bool is_kitty =
        k >= i + 3 && p[i + 1] == '[' && (p[i + 2] == '?' || p[i + 2] == '>' || p[i + 2] == '<');
    if (!is_kitty || p[k] != 'u') {
      i = k;
      continue;
    }
    show(std::string_view(p).substr(start, i - start));
    const std::string digits = p.substr(i + 3, k - i - 3);
    const int n = digits.empty() ? -1 : std::atoi(digits.c_str());
    switch (p[i + 2]) {
      case '?':
        replies += "\x1b[?" + std::to_string(flags()) + "u";
        break;
      case '>':
        stack_.push_back(std::max(n, 0));
        break;
      default:  // '<'
        for (int popped = 0; popped < std::max(n, 1) && !stack_.empty(); ++popped) {
          stack_.pop_back();
        }
        break;
    }
    start = i = k + 1;
  }
  show(std::string_view(p).substr(start, i - start));
  pending_.erase(0, i);
}

std::string KittyKeyboard::key(Key key, int event) const {
  const int flags = this->flags();
  const bool all_keys = (flags & 8) != 0;
  if (event == 3 && (flags & 2) == 0) return "";
  const std::string ev = event == 1 ? "" : ";1:" + std::to_string(event);
  char arrow = 0;
  int code = 0;
  const char* legacy = "";
  switch (key) {
    case Key::Up:
      arrow = 'A';
      break;
    case Key::Down:
      arrow = 'B';
      break;
    case Key::Right:
      arrow = 'C';
      break;
    case Key::Left:
      arrow = 'D';
      break;
    case Key::Esc:
      code = 27;
      break;
    case Key::Enter:
      code = 13;
      legacy = "\r";
      break;
    case Key::Space:
      code = 32;
      legacy = " ";
      break;
    case Key::Backspace:
      code = 127;
      legacy = "\x7f";
      break;
    case Key::Tab:
      code = 9;
      legacy = "\t";
      break;
  }
  if (arrow != 0) {
    return event == 1 ? std::string("\x1b[") + arrow : std::string("\x1b[1;1:3") + arrow;
  }
  // Without "all keys as escape codes" the text keys stay as they were and
  // report no release; Esc is always a code once the protocol is on.
  if (!all_keys && code != 27) return event == 1 ? legacy : "";
  return "\x1b[" + std::to_string(code) + ev + "u";
}

}  // namespace harness
