// What the Windows backend decides about the console it finds: whether a
// size request can reach the window, which window to give back on the way
// out, whether a refusal waits for a key, and which font to set for the run.
// Plain functions of plain facts, with no Windows headers, so that they are
// tested on every platform; windows.cpp gathers the facts and acts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace console {

// ---------------------------------------------------------------- size

// The host of the console. A size request (the buffer and the window)
// resizes the window only in the classic console window. Windows Terminal
// (it sets WT_SESSION) and any other pseudo-console (its window is a hidden
// one, kept for message queues) change their buffer but keep the window's
// size, which the buffer then no longer matches: there the program takes the
// size the window has, and waits with the size message when it is too small.
struct ConsoleHost {
  bool terminal_session = false;  // WT_SESSION is set
  bool has_window = false;        // GetConsoleWindow gives a window
  bool window_visible = false;    // and it is shown
};
bool window_follows_size_request(const ConsoleHost& host);

// A rectangle of buffer cells, both corners included (a SMALL_RECT).
struct CellRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const CellRect&) const = default;
};

// The window to give back once the buffer has its old size again: the old
// window's size and place; where that does not show the cursor's row (the
// shell's prompt comes there next), the window that ends on that row. Within
// the buffer in any case.
CellRect window_to_give_back(const CellRect& found, int buffer_cols, int buffer_rows,
                             int cursor_row);

// ---------------------------------------------------------------- start

// A program that refuses to start says why in one line. When it is the only
// process on its console (started by a double-click, the console is its own
// and closes with it), the line would vanish at once: it waits for a key.
bool waits_for_a_key_before_closing(unsigned long processes_on_console, bool console_input);

// ---------------------------------------------------------------- fonts

// A console font that holds the Chinese glyphs, and the file in the system's
// font folder that holds it.
struct CjkFont {
  std::u16string face;
  std::u16string file;
};
// The ones the classic console offers, in order of preference.
const std::vector<CjkFont>& cjk_console_fonts();

// Whether the face named has the Chinese glyphs: one of the fonts above or
// another known to have them, or a face named in a script other than Latin
// (a Chinese, Japanese or Korean name such as 新宋体).
bool face_has_cjk(std::u16string_view face);

// What to do about the font for the run: keep it, set another, or say in
// one line that no font with the glyphs is installed.
struct FontChoice {
  enum class Kind { kKeep, kSet, kNoneInstalled };
  Kind kind = Kind::kKeep;
  std::u16string face;  // for kSet
  bool operator==(const FontChoice&) const = default;
};
// installed(file) tells whether the system's font folder holds the file.
template <typename Installed>
FontChoice choose_font(std::u16string_view current_face, Installed&& installed) {
  if (current_face.empty() || face_has_cjk(current_face)) return {};
  for (const CjkFont& f : cjk_console_fonts()) {
    if (installed(f.file)) return {FontChoice::Kind::kSet, f.face};
  }
  return {FontChoice::Kind::kNoneInstalled, {}};
}

// The line said when no such font is installed.
std::string no_cjk_font_message();

}  // namespace console
