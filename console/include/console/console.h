// The console every game is written against.
//
// A `Console` offers the operations of a classic text console: cursor placement,
// 4-bit colours, clearing, key input with and without waiting, the asynchronous
// key state, sleeping, the clock, and printf/puts/putchar/scanf("%d")-style
// text. It keeps a model of the screen and sends the
// terminal only what changed, once per frame (the output between two waits).
//
// A `Console` runs over a `Backend`: the real terminal (see terminal.h) or the
// test double (see fake.h), which has a virtual clock and scripted input. Game
// code sees no difference.
//
// Waiting calls (getch, sleep_ms, read_int, pause, and kbhit/async_key_state
// which poll) throw `console::Closed` when the program has to end: the input
// was closed (status 0) or a terminating signal arrived (status 128 + signal).
// `main` catches it (see run_program in terminal.h); nothing else needs to.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "console/backend.h"
#include "console/keys.h"

namespace console {

// Thrown by a waiting call when the program must end now.
struct Closed {
  int status;      // exit status for main: 0 for end of input, 128 + n for signal n
  int signal = 0;  // the signal that ends the program, 0 for none
};

// Thrown by the Console's constructor when the terminal cannot show the
// program: it shows the bytes of UTF-8 rather than its characters, or the
// locale's encoding is neither UTF-8 nor GBK. The terminal is left as
// it was; what() is the one line to tell the user.
class Unsupported : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a program tells the console about itself before it draws.
struct Options {
  // Smallest terminal, in columns and rows, in which the program's
  // cursor-addressed screen fits. 0 means none: the program prints as a stream.
  int min_cols = 0;
  int min_rows = 0;
  // Every glyph beyond ASCII that the program draws, in UTF-8. The console
  // measures how wide the terminal draws them before the program starts
  // (one of the wide ones stands for all wide ones); a glyph not named here
  // is taken to be drawn one column wide, and padded.
  std::string_view text = {};
  // The glyphs whose line runs on to the right, each followed by the glyph
  // that continues it, in UTF-8 ("╔═" : a box's corner, then its edge).
  // Where the terminal draws such a glyph one column wide, the column after
  // it shows the continuation rather than a blank, so the line is unbroken.
  std::string_view padding = {};
};

// The C standard's sample generator, as srand and rand compute it: seed()
// starts a sequence and next() gives its numbers, 0 to 32767. A value that a
// game owns and seeds from the console's clock (time_seconds) where it would
// call srand(time(0)). Tests may hand a game a generator of their own that
// scripts the numbers (ScriptedRandom in fake.h).
class Random {
 public:
  virtual ~Random() = default;
  virtual void seed(unsigned seed) { state_ = seed; }
  virtual int next() {
    state_ = state_ * 1103515245U + 12345U;
    return static_cast<int>((state_ / 65536U) % 32768U);
  }

 private:
  std::uint32_t state_ = 1;
};

class Console {
 public:
  explicit Console(std::unique_ptr<Backend> backend, Options options = {});
  ~Console();  // restores the terminal
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // ---- Output. Nothing reaches the terminal until the next wait. ----

  // Cursor to column x, row y (0-based). Output that falls outside the
  // terminal after a gotoxy is clipped; it never wraps or scrolls.
  void gotoxy(int x, int y);
  // Text attribute of later output: the console's 4-bit code, 1 blue, 2 green,
  // 4 red, 8 bright; upper nibble the background (0, black).
  void color(int attr);
  // Blank the whole screen; cursor to (0, 0).
  void cls();
  // Ask for a window of cols x rows; afterwards the screen is blank.
  void set_size(int cols, int rows);
  // UTF-8 text at the cursor. \n starts a new line (scrolling at the bottom),
  // \t advances to the next multiple of 8 with blanks, \b moves one column left.
  // Every non-ASCII glyph takes two columns.
  void print(std::string_view utf8);
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void puts(std::string_view utf8);  // print, then a newline
  void putchar(int c);               // one ASCII byte

  // ---- Input ----

  // Print the pause prompt and wait for one key.
  void pause();
  // True when a key byte is waiting. Never waits, ends no frame.
  bool kbhit();
  // Wait for one key and return its byte, without echo. An arrow key gives
  // 0xE0 and then 'H' (up), 'P' (down), 'K' (left) or 'M' (right) from two
  // calls; Esc 27, Enter 13, Backspace 8, space 32, letters and digits as ASCII.
  int getch();
  // The key's state: bit 15 while the key is down, bit 0 when it was pressed
  // since the previous query of that key. vk is one of the kVk codes of keys.h.
  int async_key_state(int vk);
  // Line input with scanf("%d") semantics: skips blank lines, echoes what is
  // typed at the cursor with backspace editing, reads an optional sign and
  // digits. Returns nullopt for a line that holds no number or one out of the
  // int range, and discards the rest of that line. What follows a number on
  // its line stays for the next read_int.
  std::optional<int> read_int();

  // ---- Time ----

  // Wait ms milliseconds (0 or less: no wait). Always ends a frame.
  void sleep_ms(int ms);
  // The calendar clock in whole seconds, as time(0).
  std::int64_t time_seconds();

  // ---- For tests and tools ----

  // Send what changed now, as a wait would.
  void flush();

 private:
  // The console's workings, the library's own; its tests and tools look
  // inside through console/src/inspect.h, which Inside serves.
  struct Impl;
  friend struct Inside;
  std::unique_ptr<Impl> impl_;
};

}  // namespace console
