// The console window around a Windows program: whether it follows a size
// request, its buffer, window and font as found and given back, and the
// refusal that waits for a key where the window would close at once. The
// decisions are windows_setup.h's; this is the kernel32 side. The give-back
// functions call the console API only, so the control handler and the crash
// paths may run them.
#pragma once

#include <windows.h>

#include <string_view>

namespace console {

// True in the classic console window, false in Windows Terminal and other
// pseudo-consoles, whose window a size request does not reach.
bool console_window_follows_size_request();

// The buffer's size and the window, as found.
struct FoundSize {
  bool have = false;
  COORD buffer{};
  SMALL_RECT window{};
};
FoundSize read_found_size(HANDLE out);
// The found buffer size back, and the window of the found size, where the
// cursor's row shows.
void give_back_size(HANDLE out, const FoundSize& found);

// The font as found, when the run set another.
struct FoundFont {
  bool set = false;
  CONSOLE_FONT_INFOEX font{};
};
// Where the console's font has no Chinese glyphs, sets one that has them for
// the run. Returns false when no such font is installed.
bool set_font_for_the_run(HANDLE out, FoundFont& found);
void give_back_font(HANDLE out, const FoundFont& found);

// A handle of a console (not a file, a pipe, or none).
bool is_console(HANDLE h);
// Writes all of bytes to the console, in pieces the call takes.
void write_all(HANDLE out, std::string_view bytes);

// The program's one line on why it does not start, on stderr; when the
// program is the only one on its console, also on the console, and then a
// key is waited for before the window closes.
void refuse_to_start(std::string_view name, std::string_view why);

}  // namespace console
