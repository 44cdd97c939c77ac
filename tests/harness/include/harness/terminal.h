// The terminal the harness plays: a headless screen (libvterm) that is fed a
// program's output and answers its probes (cursor position reports, device
// attributes) as xterm would. Optionally it decodes GBK, speaks the kitty
// keyboard protocol, or draws the East Asian "ambiguous" glyphs two columns
// wide; the options combine freely.
//
// It does no I/O: output goes in through feed(), replies and key bytes come
// out as strings. PtySession runs one on a pseudo-terminal; a test double can
// run one on a program's writes directly.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace harness {

// Keys as xterm sends them, following the modes the program set: Up is
// "\x1b[A", or "\x1bOA" once the program asked for application cursor keys.
// Enter "\r", Esc "\x1b", Space " ", Backspace "\x7f", Tab "\t".
enum class Key { Up, Down, Left, Right, Esc, Enter, Space, Backspace, Tab };

// Colour values of fg() and bg(), besides the indexed colours 0 to 255
// (SGR 30-37 give 0-7, 90-97 give 8-15).
inline constexpr int kDefaultColor = -1;
inline constexpr int kDirectColor = -2;  // a 24-bit colour (SGR 38;2;r;g;b)

struct TerminalOptions {
  int cols = 80;  // 1 to 1000
  int rows = 25;  // 1 to 1000
  // The terminal decodes the program's output as GBK (GB18030), as a
  // terminal set to that encoding does, instead of as UTF-8. The screen and
  // find_text() are UTF-8 all the same.
  bool gbk = false;
  // The terminal speaks the kitty keyboard protocol: it answers CSI ? u with
  // the flags in force and keeps the stack of CSI > flags u pushes and
  // CSI < n u pops. Keys then follow the flags (see key_down).
  bool kitty_keyboard = false;
  // The terminal draws the East Asian "ambiguous" glyphs (□ ■ ★ ● ═ ║ ╔ ↑
  // and the rest of Unicode's list) two columns wide, as a CJK-configured
  // terminal (xterm's cjkWidth) does; otherwise one column, as most Western
  // terminals do. CJK characters are two columns either way.
  bool ambiguous_wide = false;
  // An 8-bit terminal that does not decode UTF-8 (an xterm without its
  // UTF-8 mode): every byte from 0xA0 up is a character of its own, one
  // column wide, and 0x80 to 0x9F are C1 controls. A CJK character sent as
  // UTF-8 moves the cursor three columns. Not with gbk.
  bool eight_bit = false;
};

class Terminal {
 public:
  // Throws std::invalid_argument for a bad size.
  explicit Terminal(const TerminalOptions& options = {});
  ~Terminal();
  Terminal(Terminal&&) noexcept;
  Terminal& operator=(Terminal&&) noexcept;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // The program's output, in pieces as they come; a character or sequence
  // split between two pieces is taken whole.
  void feed(std::string_view bytes);
  // The replies to the probes fed so far and not yet taken, in the order the
  // probes were written.
  std::string take_replies();
  // Text put on the screen as a shell would have left it: UTF-8 whatever the
  // terminal decodes, each "\n" as "\r\n". Asks nothing, so answers nothing.
  void show_text(std::string_view utf8);
  // Resizes the screen; throws std::invalid_argument for a bad size.
  void resize(int cols, int rows);

  // The bytes a key sends. key_down: as xterm sends it, or, with the kitty
  // protocol and flags pushed, in the protocol's form; key_up: the release
  // report when the pushed flags ask for event types, otherwise "".
  std::string key_down(Key key);
  std::string key_up(Key key) const;
  // The kitty keyboard flags the program has pushed and not popped; 0 when none.
  int kitty_flags() const;
  // How many of the program's pushes are not popped (0: none).
  int kitty_depth() const;

  // --- The screen. Columns and rows count from 0 at the top left; a cell
  // outside the screen throws std::out_of_range.
  int cols() const;
  int rows() const;
  // The row as UTF-8: a blank cell is a space, a wide glyph appears once,
  // trailing blanks are trimmed.
  std::string row_text(int row) const;
  // All rows joined with '\n', trailing empty rows trimmed.
  std::string screen_text() const;
  // The glyph at a cell: " " when blank, "" for the right half of a wide
  // glyph (a wide glyph is addressed by its left column).
  std::string cell(int col, int row) const;
  int fg(int col, int row) const;  // kDefaultColor, 0-255 or kDirectColor
  int bg(int col, int row) const;
  // (col, row) of the first place utf8 appears on one row, if it does.
  std::optional<std::pair<int, int>> find_text(std::string_view utf8) const;
  std::pair<int, int> cursor() const;  // (col, row)
  bool cursor_visible() const;         // CSI ? 25 h / l
  bool alt_screen() const;             // CSI ? 1049 h / l (also 47, 1047)

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace harness
