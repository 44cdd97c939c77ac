// The Windows console's key events as terminal input: the forms of a
// terminal that reports every press, repeat and release (the kitty keyboard
// protocol's, which the decoder reads). Pure: no I/O, no Windows headers, so
// it is tested on every platform.
#pragma once

#include <map>
#include <string>

namespace console {

// The fields of a KEY_EVENT_RECORD that matter here.
struct WinKeyEvent {
  bool down = false;      // bKeyDown
  int vk = 0;             // wVirtualKeyCode
  char32_t ch = 0;        // uChar.UnicodeChar
  int repeat = 1;         // wRepeatCount
  bool enhanced = false;  // ENHANCED_KEY: a grey key, not one of the number pad
  bool ctrl = false;      // LEFT_CTRL_PRESSED or RIGHT_CTRL_PRESSED
  bool alt = false;       // LEFT_ALT_PRESSED or RIGHT_ALT_PRESSED
};

class WinKeyTranslator {
 public:
  static constexpr int kMaxRepeat = 32;  // auto-repeats taken from one event

  // Appends the input bytes of one event: a press the first time a key goes
  // down, a repeat while it stays down, a release when it comes up. Keys
  // that give nothing to type and nothing to query (Shift, Ctrl, Alt, the
  // Windows keys, lock keys) give nothing; so does Ctrl+Z, which has no job
  // to stop here.
  void translate(const WinKeyEvent& e, std::string& out);
  // The console lost the focus: the keys held now send no release of their
  // own, so they are released here.
  void release_all(std::string& out);

 private:
  struct Form {
    int code = 0;    // the number before the first ';' (1 for arrows, F1, Home, End)
    char final = 0;  // 'u', '~' or the letter of a legacy key
    int mods = 1;    // 1 + modifiers
  };
  static bool form_of(const WinKeyEvent& e, Form& form);
  static void emit(const Form& form, int event, std::string& out);
  std::map<int, Form> down_;  // virtual-key code of each key held, with its form
};

}  // namespace console
