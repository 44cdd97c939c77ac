// The console window around a Windows program, through kernel32.
#include "windows_host.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "windows_setup.h"

namespace console {

bool console_window_follows_size_request() {
  ConsoleHost host;
  host.terminal_session = GetEnvironmentVariableW(L"WT_SESSION", nullptr, 0) > 0;
  HWND window = GetConsoleWindow();
  host.has_window = window != nullptr;
  if (host.has_window) {
    // user32 is asked at run time, so that the programs import kernel32 alone.
    using IsWindowVisibleFn = BOOL(WINAPI*)(HWND);
    HMODULE user32 = LoadLibraryW(L"user32.dll");
    const FARPROC proc = user32 != nullptr ? GetProcAddress(user32, "IsWindowVisible") : nullptr;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the API's own way
    const auto visible = reinterpret_cast<IsWindowVisibleFn>(reinterpret_cast<void (*)()>(proc));
    host.window_visible = visible == nullptr || visible(window) != 0;
  }
  return window_follows_size_request(host);
}

FoundSize read_found_size(HANDLE out) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(out, &info) == 0) return {};
  return {true, info.dwSize, info.srWindow};
}

void give_back_size(HANDLE out, const FoundSize& found) {
  if (!found.have) return;
  CONSOLE_SCREEN_BUFFER_INFO now{};
  if (GetConsoleScreenBufferInfo(out, &now) == 0) return;
  // The window fits in the buffer at every step: first as small as both
  // buffers hold, then the buffer, then the window.
  const SMALL_RECT small = {
      0, 0,
      static_cast<SHORT>(std::min<int>(now.srWindow.Right - now.srWindow.Left + 1, found.buffer.X) -
                         1),
      static_cast<SHORT>(std::min<int>(now.srWindow.Bottom - now.srWindow.Top + 1, found.buffer.Y) -
                         1)};
  SetConsoleWindowInfo(out, TRUE, &small);
  SetConsoleScreenBufferSize(out, found.buffer);
  CONSOLE_SCREEN_BUFFER_INFO after{};
  if (GetConsoleScreenBufferInfo(out, &after) == 0) return;
  const CellRect window = window_to_give_back(
      {found.window.Left, found.window.Top, found.window.Right, found.window.Bottom},
      after.dwSize.X, after.dwSize.Y, after.dwCursorPosition.Y);
  const SMALL_RECT rect = {static_cast<SHORT>(window.left), static_cast<SHORT>(window.top),
                           static_cast<SHORT>(window.right), static_cast<SHORT>(window.bottom)};
  SetConsoleWindowInfo(out, TRUE, &rect);
}

bool set_font_for_the_run(HANDLE out, FoundFont& found) {
  CONSOLE_FONT_INFOEX current{};
  current.cbSize = sizeof current;
  if (GetCurrentConsoleFontEx(out, FALSE, &current) == 0) return true;
  std::u16string face;
  for (const wchar_t c : current.FaceName) {
    if (c == 0) break;
    face += static_cast<char16_t>(c);
  }
  std::array<wchar_t, MAX_PATH> windows{};
  const UINT len = GetSystemWindowsDirectoryW(windows.data(), MAX_PATH);
  const std::wstring fonts =
      std::wstring(windows.data(), len > 0 && len < MAX_PATH ? len : 0) + L"\\Fonts\\";
  const FontChoice choice = choose_font(face, [&](const std::u16string& file) {
    const std::wstring path = fonts + std::wstring(file.begin(), file.end());
    return len > 0 && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  });
  if (choice.kind == FontChoice::Kind::kNoneInstalled) return false;
  if (choice.kind != FontChoice::Kind::kSet) return true;
  CONSOLE_FONT_INFOEX wanted = current;
  wanted.nFont = 0;
  wanted.dwFontSize.X = 0;  // the font's own width at this height
  if (wanted.dwFontSize.Y <= 0) wanted.dwFontSize.Y = 16;
  wanted.FontFamily = FF_MODERN | TMPF_TRUETYPE;
  wanted.FontWeight = FW_NORMAL;
  std::fill(std::begin(wanted.FaceName), std::end(wanted.FaceName), L'\0');
  std::copy_n(choice.face.begin(), std::min<std::size_t>(choice.face.size(), LF_FACESIZE - 1),
              std::begin(wanted.FaceName));
  if (SetCurrentConsoleFontEx(out, FALSE, &wanted) != 0) found = {true, current};
  return true;
}

void give_back_font(HANDLE out, const FoundFont& found) {
  if (!found.set) return;
  CONSOLE_FONT_INFOEX font = found.font;
  SetCurrentConsoleFontEx(out, FALSE, &font);
}

bool is_console(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

void write_all(HANDLE out, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    if (WriteFile(out, bytes.data(), chunk, &n, nullptr) == 0 || n == 0) return;
    bytes.remove_prefix(n);
  }
}

namespace {

bool is_modifier(WORD vk) {
  return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || vk == VK_LWIN || vk == VK_RWIN ||
         vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL;
}

}  // namespace

void refuse_to_start(std::string_view name, std::string_view why) {
  std::string line(name);
  line += ": ";
  line += why;
  line += "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  std::array<DWORD, 2> processes{};
  const DWORD count = GetConsoleProcessList(processes.data(), static_cast<DWORD>(processes.size()));
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  const bool console_input = is_console(in);
  if (!waits_for_a_key_before_closing(count, console_input)) {
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    return;
  }
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (out != INVALID_HANDLE_VALUE) {
    // The line again where it shows, when stderr goes elsewhere.
    if (!is_console(GetStdHandle(STD_ERROR_HANDLE))) write_all(out, line);
    write_all(out, "Press a key to close this window.\n");
  }
  DWORD mode = 0;
  GetConsoleMode(in, &mode);
  SetConsoleMode(in, ENABLE_EXTENDED_FLAGS);  // Ctrl+C is a key too
  FlushConsoleInputBuffer(in);
  for (;;) {
    INPUT_RECORD record{};
    DWORD got = 0;
    if (WaitForSingleObject(in, INFINITE) != WAIT_OBJECT_0) break;
    if (ReadConsoleInputW(in, &record, 1, &got) == 0) break;
    if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown != 0 &&
        !is_modifier(record.Event.KeyEvent.wVirtualKeyCode)) {
      break;
    }
  }
  SetConsoleMode(in, mode);
  CloseHandle(in);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
}

}  // namespace console
