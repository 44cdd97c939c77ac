// The Windows console as a Backend, through kernel32's console API.
//
// Output: virtual-terminal processing and the UTF-8 output code page, so the
// renderer's frames go out as they do to a POSIX terminal, one write each.
// The console's questions (how far glyphs move the cursor) are answered from
// the screen-buffer info, and the size request is made through the console
// API. Wine's console on a Unix terminal, which passes the bytes on, gets
// them in a form of its own (WineTerminalPassthrough). Input: key events become press, repeat and
// release reports (winkeys.h), so the key state is exact. The modes and code pages found at start
// are restored on every way out: the end of the program, Ctrl+C, Ctrl+Break, closing the window
// (the control handler), a crash (the unhandled-exception filter, and abort).
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <exception>
#include <stdexcept>
#include <string>

#include "console/terminal.h"
#include "platform.h"
#include "windows_host.h"
#include "windows_setup.h"
#include "winkeys.h"

namespace console {
namespace {

// ---------------------------------------------------------------- restore
// The console as found. Read by the control handler, which runs on a thread
// of its own, and by the crash paths, so it is set once before they are
// installed and only g_ours changes afterwards.

struct Found {
  HANDLE in = nullptr;
  HANDLE out = nullptr;
  DWORD in_mode = 0;
  DWORD out_mode = 0;
  UINT in_cp = 0;
  UINT out_cp = 0;
  CONSOLE_CURSOR_INFO cursor{};
  bool have_cursor = false;
  FoundSize size;  // the buffer and the window
  FoundFont font;  // when the run set another
};
Found g_found;
std::atomic<bool> g_ours{false};         // the modes are the program's: restore them
std::atomic<bool> g_resized{false};      // a size request changed the buffer and the window
bool g_no_cjk_font = false;              // no font with the Chinese glyphs is installed
std::atomic<bool> g_passthrough{false};  // WineTerminalPassthrough was entered
constexpr char kCrashUndo[] = "\x1b[m\x1b[?25h\r\n";

HANDLE g_ctrl_event = nullptr;  // set by the control handler
HANDLE g_left_event = nullptr;  // set once the program has restored the console
std::atomic<int> g_ctrl_signal{0};

// Puts back the modes and code pages; the first call only. With undo, first
// resets colours and shows the cursor (for the crash paths: otherwise the
// console has written its own undo already).
void restore_found(bool undo) {
  if (!g_ours.exchange(false)) return;
  if (undo) {
    DWORD n = 0;
    WriteFile(g_found.out, kCrashUndo, sizeof kCrashUndo - 1, &n, nullptr);
  }
  SetConsoleMode(g_found.in, g_found.in_mode);
  SetConsoleMode(g_found.out, g_found.out_mode);
  SetConsoleCP(g_found.in_cp);
  SetConsoleOutputCP(g_found.out_cp);
  if (g_passthrough.exchange(false)) {
    // The host's cursor stands wherever the passthrough's cells left it on
    // its wide row; once shown, or clamped by the narrower buffer, the host
    // moves the terminal's cursor there, away from the start of the line
    // that the way out put it on. The start of that row is where it is.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(g_found.out, &info) != 0) {
      SetConsoleCursorPosition(g_found.out, COORD{0, info.dwCursorPosition.Y});
    }
  }
  if (g_found.have_cursor) SetConsoleCursorInfo(g_found.out, &g_found.cursor);
  if (g_resized.exchange(false)) give_back_size(g_found.out, g_found.size);
  give_back_font(g_found.out, g_found.font);
}

// Ctrl+C (when it comes as a signal at all: with processed input off it is a
// key), Ctrl+Break, closing the window, logging off, shutting down. The
// program's wait sees the signal and leaves in order. For the last three
// the process ends when this returns, so it waits for the program first.
BOOL WINAPI on_ctrl(DWORD type) {
  int signo = SIGTERM;
  if (type == CTRL_C_EVENT) signo = SIGINT;
  if (type == CTRL_BREAK_EVENT) signo = SIGBREAK;
  int none = 0;
  g_ctrl_signal.compare_exchange_strong(none, signo);
  SetEvent(g_ctrl_event);
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
    constexpr DWORD kGraceMs = 3000;
    WaitForSingleObject(g_left_event, kGraceMs);
    restore_found(false);
  }
  return TRUE;
}

LONG WINAPI on_crash(EXCEPTION_POINTERS* /*info*/) {
  restore_found(true);
  return EXCEPTION_CONTINUE_SEARCH;
}

void on_abort(int /*signo*/) {
  restore_found(true);  // abort goes on to end the process
}

// ---------------------------------------------------------------- Wine on a terminal

// Wine's console on a Unix terminal passes the sequences on without reading
// them, yet still lays every byte out in its own buffer, as text, and
// repaints the terminal from that buffer: each changed row from the leftmost
// change, wrapping at its width, with its own cursor moves and line ends. So
// every write must land in that buffer as fresh cells on one row: the buffer
// is made as wide as it goes, its cursor hidden (so that it does not move the
// terminal's), and line controls go as sequences. Only on such a host: its
// screen-buffer info does not follow the sequences, and it has no window of
// its own (no font). Wine's own console window is left alone: it shows the
// sequences as text either way. The buffer and the cursor are given back on
// every way out (restore_found).
class WineTerminalPassthrough {
 public:
  // The row width it writes into.
  static constexpr SHORT kWidth = 32000;

  static bool wanted(HANDLE out, bool cursor_follows) {
    CONSOLE_FONT_INFO font{};
    return !cursor_follows && GetCurrentConsoleFont(out, FALSE, &font) != 0 &&
           font.dwFontSize.X == 0 && font.dwFontSize.Y == 0;
  }

  // Widens the buffer and hides the host's cursor; false when the host
  // refuses, and then nothing changed.
  static bool enter(HANDLE out) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(out, &info) == 0) return false;
    const auto rows = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
    if (SetConsoleScreenBufferSize(out, COORD{kWidth, rows}) == 0) return false;
    g_resized = true;  // given back on the way out, with the window
    g_passthrough = true;
    CONSOLE_CURSOR_INFO hidden = g_found.cursor;
    if (hidden.dwSize == 0) hidden.dwSize = 25;
    hidden.bVisible = FALSE;
    SetConsoleCursorInfo(out, &hidden);
    return true;
  }

  static void write(HANDLE out, std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() + 16);
    for (const char c : bytes) {
      switch (c) {
        case '\r':
          text += "\x1b[G";
          break;
        case '\n':
          text +=
              "\x1b"
              "D";  // index: down one line, scrolling at the bottom
          break;
        case '\b':
          text += "\x1b[D";
          break;
        case '\t':
          text += "\x1b[I";
          break;
        case '\a':
        case '\0':
          break;
        default:
          text += c;
      }
    }
    if (text.empty()) return;
    // The terminal's cursor is saved after every write: when the row is full,
    // the host's cursor goes back to its start, and the host sends a carriage
    // return of its own before the next write, which restores it first.
    text +=
        "\x1b"
        "7";
    std::size_t cells = 0;
    for (const char c : text) {
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++cells;
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(out, &info) != 0 &&
        static_cast<std::size_t>(info.dwCursorPosition.X) + cells >=
            static_cast<std::size_t>(info.dwSize.X)) {
      SetConsoleCursorPosition(out, COORD{0, info.dwCursorPosition.Y});
      text.insert(0,
                  "\x1b"
                  "8");
    }
    write_all(out, text);
  }
};

// ---------------------------------------------------------------- backend

constexpr DWORD kInputMode = ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;  // no quick edit
constexpr DWORD kOutputMode =
    ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN;
// The longest blocking wait: the window's size is looked at this often, since
// a classic console window whose buffer is taller than the window changes
// height without an event.
constexpr DWORD kSizePollMs = 250;

class WindowsBackend final : public Backend {
 public:
  WindowsBackend(HANDLE in, HANDLE out) : in_(in), out_(out) {
    Found found;
    found.in = in;
    found.out = out;
    GetConsoleMode(in, &found.in_mode);
    GetConsoleMode(out, &found.out_mode);
    found.in_cp = GetConsoleCP();
    found.out_cp = GetConsoleOutputCP();
    found.have_cursor = GetConsoleCursorInfo(out, &found.cursor) != 0;
    found.size = read_found_size(out);
    window_follows_ = console_window_follows_size_request();
    // Only the classic console window draws with one font, without fallback.
    if (window_follows_) g_no_cjk_font = !set_font_for_the_run(out, found.font);
    g_found = found;
    if (g_ctrl_event == nullptr) g_ctrl_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_left_event == nullptr) g_left_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_ours = true;
    SetConsoleMode(in, kInputMode);
    const bool vt =
        SetConsoleMode(out, kOutputMode | (found.out_mode & ENABLE_WRAP_AT_EOL_OUTPUT)) != 0;
    SetConsoleOutputCP(CP_UTF8);
    if (!vt) {
      restore_found(false);
      throw std::runtime_error(
          "this console does not take terminal sequences (Windows 10 or later)");
    }
    SetConsoleCtrlHandler(on_ctrl, TRUE);
    old_filter_ = SetUnhandledExceptionFilter(on_crash);
    old_abort_ = std::signal(SIGABRT, on_abort);
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    ticks_per_ms_ = static_cast<double>(f.QuadPart) / 1000.0;
    last_size_ = size();
    cursor_follows_ = check_cursor_follows();
    passthrough_ = WineTerminalPassthrough::wanted(out, cursor_follows_) &&
                   WineTerminalPassthrough::enter(out);
  }

  ~WindowsBackend() override { restore(); }
  WindowsBackend(const WindowsBackend&) = delete;
  WindowsBackend& operator=(const WindowsBackend&) = delete;

  void write(std::string_view bytes) override {
    if (passthrough_) {
      WineTerminalPassthrough::write(out_, bytes);
    } else {
      write_all(out_, bytes);
    }
  }

  WaitResult wait(std::optional<std::int64_t> deadline_ms, std::string& input) override {
    WaitResult result;
    DWORD timeout = kSizePollMs;
    if (deadline_ms) {
      const std::int64_t left = *deadline_ms - now_ms();
      timeout = static_cast<DWORD>(std::clamp<std::int64_t>(left, 0, kSizePollMs));
    }
    const std::array<HANDLE, 2> handles = {in_, g_ctrl_event};
    const DWORD r = WaitForMultipleObjects(2, handles.data(), FALSE, timeout);
    if (r == WAIT_FAILED) {
      result.closed = true;
      return result;
    }
    if (WaitForSingleObject(g_ctrl_event, 0) == WAIT_OBJECT_0) {
      ResetEvent(g_ctrl_event);
      result.terminate = g_ctrl_signal.exchange(0);
    }
    read_input(input, result);
    const Size now = size();
    if (now.cols != last_size_.cols || now.rows != last_size_.rows) {
      last_size_ = now;
      result.resized = true;
    }
    return result;
  }

  std::int64_t now_ms() override {
    LARGE_INTEGER t{};
    QueryPerformanceCounter(&t);
    return static_cast<std::int64_t>(static_cast<double>(t.QuadPart) / ticks_per_ms_);
  }

  std::int64_t wall_seconds() override { return static_cast<std::int64_t>(std::time(nullptr)); }

  Size size() override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(out_, &info) == 0) return {80, 25};
    const int cols = info.srWindow.Right - info.srWindow.Left + 1;
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (cols <= 0 || rows <= 0) return {80, 25};
    return {cols, rows};
  }

  Charset charset() override { return Charset::kUtf8; }
  bool reports_releases() override { return true; }

  // The answers from the screen-buffer info: the cursor where it stands, and
  // after each glyph printed at the top left of the alternate screen. A
  // host whose info does not follow the sequences gives none (no answer
  // rather than a wrong one), so the default widths hold. No keyboard
  // protocol: key events carry releases anyway.
  ProbeAnswers probe(const std::vector<std::string>& glyphs) override {
    ProbeAnswers answers;
    answers.advances.resize(glyphs.size());
    if (!cursor_follows_) return answers;
    if (const auto at = cursor()) {
      answers.cursor_x = std::max(at->first, 0);
      answers.cursor_y = std::max(at->second, 0);
    }
    write_all(out_,
              "\x1b"
              "7\x1b[?1049h");
    for (std::size_t k = 0; k < glyphs.size(); ++k) {
      write_all(out_, "\x1b[H" + glyphs[k]);
      if (const auto at = cursor(); at && at->second == 0) answers.advances[k] = at->first;
    }
    write_all(out_,
              "\x1b[H   \x1b[?1049l\x1b"
              "8");
    return answers;
  }

  // The size request: the buffer and the window, where the host allows it
  // (the classic console host does; Windows Terminal keeps its own size).
  void request_size(int cols, int rows) override {
    if (!window_follows_) return;  // the window keeps its size; the console waits if too small
    if (cols <= 0 || rows <= 0 || cols > 1000 || rows > 1000) return;
    const SMALL_RECT& found = g_found.size.window;
    if (g_resized && cols == found.Right - found.Left + 1 && rows == found.Bottom - found.Top + 1) {
      // The size found, asked back on the way out: the buffer comes back too.
      g_resized = false;
      give_back_size(out_, g_found.size);
      return;
    }
    g_resized = true;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(out_, &info) == 0) return;
    const COORD largest = GetLargestConsoleWindowSize(out_);
    const int win_cols = largest.X > 0 ? std::min(cols, static_cast<int>(largest.X)) : cols;
    const int win_rows = largest.Y > 0 ? std::min(rows, static_cast<int>(largest.Y)) : rows;
    // The window must fit in the buffer at every step: shrink it first.
    const int now_cols = info.srWindow.Right - info.srWindow.Left + 1;
    const int now_rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    const SMALL_RECT smaller = {0, 0, static_cast<SHORT>(std::min(now_cols, win_cols) - 1),
                                static_cast<SHORT>(std::min(now_rows, win_rows) - 1)};
    SetConsoleWindowInfo(out_, TRUE, &smaller);
    // Wine on a terminal keeps its widest rows (WineTerminalPassthrough).
    const int buffer_cols = passthrough_ ? std::max<int>(cols, info.dwSize.X) : cols;
    SetConsoleScreenBufferSize(out_,
                               COORD{static_cast<SHORT>(buffer_cols), static_cast<SHORT>(rows)});
    const SMALL_RECT window = {0, 0, static_cast<SHORT>(win_cols - 1),
                               static_cast<SHORT>(win_rows - 1)};
    SetConsoleWindowInfo(out_, TRUE, &window);
  }

  void restore() override {
    if (restored_) return;
    restored_ = true;
    restore_found(false);
    SetEvent(g_left_event);
    SetConsoleCtrlHandler(on_ctrl, FALSE);
    SetUnhandledExceptionFilter(old_filter_);
    std::signal(SIGABRT, old_abort_);
  }

 private:
  // The cursor's cell in the window, if the screen-buffer info tells it.
  std::optional<std::pair<int, int>> cursor() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(out_, &info) == 0) return std::nullopt;
    return std::pair<int, int>{info.dwCursorPosition.X - info.srWindow.Left,
                               info.dwCursorPosition.Y - info.srWindow.Top};
  }

  // Whether the screen-buffer info follows the terminal sequences written:
  // saving and restoring the cursor leaves it in place. A host that passes
  // the sequences on without reading them (Wine's console on a Unix
  // terminal) counts their bytes as text, and then nothing is measured.
  bool check_cursor_follows() {
    const auto before = cursor();
    write_all(out_,
              "\x1b"
              "7"
              "\x1b"
              "8");
    const auto after = cursor();
    return before && after && *before == *after;
  }

  void read_input(std::string& input, WaitResult& result) {
    constexpr int kBatches = 4;  // then the program gets its turn
    for (int batch = 0; batch < kBatches; ++batch) {
      DWORD waiting = 0;
      if (GetNumberOfConsoleInputEvents(in_, &waiting) == 0) {
        result.closed = true;
        return;
      }
      if (waiting == 0) return;
      std::array<INPUT_RECORD, 64> records{};
      DWORD got = 0;
      const auto want = static_cast<DWORD>(std::min<std::size_t>(waiting, records.size()));
      if (ReadConsoleInputW(in_, records.data(), want, &got) == 0) {
        result.closed = true;
        return;
      }
      for (DWORD k = 0; k < got; ++k) {
        const INPUT_RECORD& r = records[k];
        if (r.EventType == KEY_EVENT) {
          const KEY_EVENT_RECORD& key = r.Event.KeyEvent;
          WinKeyEvent e;
          e.down = key.bKeyDown != 0;
          e.vk = key.wVirtualKeyCode;
          e.ch = static_cast<char32_t>(key.uChar.UnicodeChar);
          e.repeat = key.wRepeatCount;
          e.enhanced = (key.dwControlKeyState & ENHANCED_KEY) != 0;
          e.ctrl = (key.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
          e.alt = (key.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
          keys_.translate(e, input);
        } else if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) {
          result.resized = true;
        } else if (r.EventType == FOCUS_EVENT && r.Event.FocusEvent.bSetFocus == 0) {
          keys_.release_all(input);
        }
      }
    }
  }

  HANDLE in_;
  HANDLE out_;
  double ticks_per_ms_ = 1.0;
  bool cursor_follows_ = false;
  bool window_follows_ = false;  // a size request resizes the window
  bool passthrough_ = false;     // WineTerminalPassthrough
  bool restored_ = false;
  Size last_size_;
  WinKeyTranslator keys_;
  LPTOP_LEVEL_EXCEPTION_FILTER old_filter_ = nullptr;
  void (*old_abort_)(int) = SIG_DFL;
};

}  // namespace

namespace platform {

std::unique_ptr<Backend> open_terminal(std::string& why) {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!is_console(in) || !is_console(out)) {
    why = "standard input and output must be a console";
    return nullptr;
  }
  return std::make_unique<WindowsBackend>(in, out);
}

void refuse(std::string_view name, std::string_view why) {
  refuse_to_start(name, why);
}

void ended(std::string_view name, int /*status*/, std::string_view /*refusal*/) {
  if (g_no_cjk_font) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(name.size()), name.data(),
                 no_cjk_font_message().c_str());
  }
}

int pending_termination() {
  return 0;  // the control handler's signals reach the program as Closed
}

void die_of(int /*signo*/) {}  // no death by a signal: the status says it

}  // namespace platform

}  // namespace console
