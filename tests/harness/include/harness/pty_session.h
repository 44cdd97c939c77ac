// End-to-end test harness: runs a real program on a pseudo-terminal, the way
// a shell in xterm would (job control included), and reads its screen
// through the harness's terminal (harness/terminal.h).
//
// Every wait is bounded: a broken program makes a test fail, never hang.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/diagnostics.h"  // termios_difference and printable, for failure messages
#include "harness/terminal.h"

namespace harness {

// The default bound of every wait. Only a broken program or test runs into
// it; it is generous so that a loaded, sanitised build never does.
inline constexpr std::chrono::milliseconds kTimeout{10000};

// A session's terminal (see TerminalOptions: size, GBK, the kitty keyboard
// protocol, wide ambiguous glyphs), and how the program is started on it.
struct SessionOptions : TerminalOptions {
  // Extra "NAME=value" entries for the program's environment. The program
  // inherits the test's environment without LANG, LC_*, TERM, COLUMNS and
  // LINES; LANG=C.UTF-8 and TERM=xterm-256color are set unless given here.
  std::vector<std::string> env;
  // Write the terminal's replies (cursor position reports, device
  // attributes, the kitty query's answer) back to the program. Off: the
  // test answers by send().
  bool answer_probes = true;
  // Take the window sizes the program asks for (CSI 8 ; rows ; cols t), as
  // many terminals do: the screen and the pty are resized (the program gets
  // SIGWINCH) once the output that asks has been read. Off: the requests are
  // only recorded (size_requests()), as libvterm and tmux ignore them.
  bool honour_size_requests = false;
  // Text on the screen before the program starts, as a shell would have left
  // it (each "\n" goes to the screen as "\r\n"); the program starts with the
  // cursor where this text ends.
  std::string initial_text;
  // The pty reports a size of 0 x 0 (TIOCGWINSZ), as a serial line or some
  // containers do; the terminal is cols x rows all the same, and answers a
  // cursor report from its far corner with that.
  bool size_unknown = false;
};

// The environment entries of a zh_CN locale in charset ("GBK", "GB18030")
// for the program: {"LOCPATH=...", "LANG=zh_CN.<charset>"}. The locale is
// made with localedef in a scratch directory, once (made under another name,
// then moved in place, so parallel tests may ask at once); empty when it
// cannot be made (no localedef or no locale sources). For a gbk session.
std::vector<std::string> chinese_locale_env(const std::string& charset);

class PtySession {
 public:
  // Starts argv[0] (searched in PATH when it has no '/') on a new pty of
  // opts.cols x opts.rows in sane cooked mode. Throws std::invalid_argument
  // for an empty argv, a bad size or an env entry without '=', and
  // std::system_error when the pty cannot be made or the program cannot be
  // executed.
  explicit PtySession(std::vector<std::string> argv, const SessionOptions& opts = {});
  // Kills the program's process group (SIGKILL) if it still runs, reaps it.
  // A moved-from session may only be destroyed or assigned to.
  ~PtySession();
  PtySession(PtySession&&) noexcept;
  PtySession& operator=(PtySession&&) noexcept;
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // --- Input. Both read the program's output while they wait to write, so
  // a program that writes without reading never deadlocks the test. Throws
  // std::runtime_error when the program reads nothing for kTimeout; bytes
  // for a program that has gone (or after close_master) are dropped.
  void send(std::string_view bytes);
  // A key pressed and released: key_down then key_up.
  void send_key(Key key);
  // A key going down and coming up, as separate events: with the kitty
  // protocol's event types (flag 2) a press and a release report; otherwise
  // key_down types the key once and key_up sends nothing.
  void key_down(Key key);
  void key_up(Key key);
  // The kitty keyboard flags the program has pushed and not popped; 0 when none.
  int kitty_flags() const;
  // How many of the program's pushes are not popped (0: none).
  int kitty_depth() const;

  // --- Output. Each reads what the program writes into the screen,
  // answering its probes on the way, in the order they were written.
  void pump(std::chrono::milliseconds for_how_long);
  // True as soon as pred() holds (checked first, then after every read);
  // false when the timeout passes, or at once when no output can come any
  // more (the program and the pty have both gone) and pred() is false.
  bool wait_for(const std::function<bool()>& pred, std::chrono::milliseconds timeout = kTimeout);
  // Waits until screen_text() contains utf8.
  bool wait_for_text(std::string_view utf8, std::chrono::milliseconds timeout = kTimeout);
  // Waits until the program has written nothing for `quiet`.
  bool wait_quiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout = kTimeout);

  // A terminal that stops reading: from stop_reading() until
  // resume_reading() nothing is read from the pty, so the program's writes
  // fill its buffer and then wait; waits watch only the process meanwhile
  // (wait_exit reads no rest); keys still go in, as a lagging terminal's
  // do. resume_reading() reads on.
  void stop_reading();
  void resume_reading();

  // --- The screen: as the Terminal's functions of the same names.
  int cols() const;
  int rows() const;
  std::string row_text(int row) const;
  std::string screen_text() const;
  std::string cell(int col, int row) const;  // " " blank, "" right half of a wide glyph
  int fg(int col, int row) const;            // kDefaultColor, 0-255 or kDirectColor
  int bg(int col, int row) const;
  std::optional<std::pair<int, int>> find_text(std::string_view utf8) const;
  std::pair<int, int> cursor() const;  // (col, row)
  bool cursor_visible() const;
  bool alt_screen() const;

  // --- The terminal and the process.
  // Resizes the screen and the pty (the kernel sends SIGWINCH to the
  // program). Output written before the call is read at the old size first.
  void resize(int cols, int rows);
  // The pty alone reports cols x rows (up to 65535 each, the kernel's
  // limit) and the program gets SIGWINCH; the terminal keeps its size. For
  // sizes no screen has.
  void report_size(int cols, int rows);
  // Sends signo to the program's process group; nothing once it has ended.
  void signal(int signo);
  // Closes the terminal side: the pty hangs up, the program gets SIGHUP.
  // The screen stays readable; input is dropped from now on.
  void close_master();
  // The exit status, or 128 + signal number when a signal ended it; nullopt
  // on timeout. Reads the program's output meanwhile, and once it has ended
  // reads the rest (until the pty reports end of output, at most 2 s more).
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = kTimeout);
  // After wait_exit: the signal that ended the program, nullopt when it
  // exited (with any status, 128 + n included).
  std::optional<int> killed_by() const;
  // True once the program is stopped (SIGTSTP, SIGSTOP...); waits for it up
  // to timeout. False if it runs on or ends meanwhile.
  bool stopped(std::chrono::milliseconds timeout = kTimeout);
  void resume();  // SIGCONT to the program's process group
  // The line discipline settings now (throws std::logic_error after
  // close_master), and those the harness set before the program started:
  // cooked mode with ICANON, ECHO, ISIG, ICRNL, IXON, OPOST|ONLCR.
  termios termios_now() const;
  termios termios_at_start() const;
  const std::string& output() const;  // every byte the program wrote
  // The window sizes the program asked for, (cols, rows), in order.
  const std::vector<std::pair<int, int>>& size_requests() const;
  pid_t pid() const;  // the program; also its process group

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace harness
