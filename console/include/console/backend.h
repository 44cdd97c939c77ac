// What a Console needs from the terminal it runs on: it moves bytes,
// reports sizes and signals, and answers the console's questions about the
// terminal (how far glyphs move the cursor, its size) and its request for a
// window size. A terminal reached through a byte stream answers them with
// the terminal's own requests and replies: ByteTerminal, which the POSIX
// terminal and the test double (fake.h) are; the Windows console answers
// through its API.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace console {

// Backends report, and programs end with, the POSIX signal numbers. Those
// the console speaks of beyond the C standard's (SIGINT, SIGTERM): the
// platform's, and where it has no such signal (Windows), Linux's.
#ifdef SIGHUP
inline constexpr int kSigHup = SIGHUP;
inline constexpr int kSigQuit = SIGQUIT;
inline constexpr int kSigCont = SIGCONT;
inline constexpr int kSigTstp = SIGTSTP;
inline constexpr int kSigWinch = SIGWINCH;
#else
inline constexpr int kSigHup = 1;
inline constexpr int kSigQuit = 3;
inline constexpr int kSigCont = 18;
inline constexpr int kSigTstp = 20;
inline constexpr int kSigWinch = 28;
#endif

struct Size {
  int cols = 80;
  int rows = 24;
};

// The encoding the terminal expects: UTF-8, GBK (GB18030), or another
// multibyte encoding of the locale, in which the console refuses to run.
enum class Charset { kUtf8, kGbk, kOther };

// What a wait ended with. Several fields may be set at once.
struct WaitResult {
  bool closed = false;     // the input has ended (end of file, hangup, error)
  int terminate = 0;       // a terminating signal's number, 0 for none
  bool suspend = false;    // the user asked to stop the program (job control)
  bool resized = false;    // the terminal's size may have changed
  bool continued = false;  // stopped from outside (SIGSTOP), and going on now
  // The terminal takes output again after a write gave up on it (see
  // take_output_lost): what it shows is to be sent whole now.
  bool writable = false;
};

// What the start-up probe found out about the terminal.
struct ProbeAnswers {
  // Where the cursor stood before the program drew, 0-based.
  std::optional<int> cursor_x;
  std::optional<int> cursor_y;
  // Per glyph asked about, in order: how many columns printing it from the
  // window's top left moved the cursor (nullopt: no answer). A terminal that
  // shows UTF-8's bytes one by one moves it by one for each byte it draws.
  std::vector<std::optional<int>> advances;
  // The size by the terminal's own word, for a system that knows none.
  std::optional<int> cols;
  std::optional<int> rows;
  bool keyboard_protocol = false;  // it speaks the kitty keyboard protocol
  // What ended or stopped the program, or the input, while the answers
  // were awaited: the console acts on it at its first wait.
  WaitResult meanwhile;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Write all of bytes (the backend retries short writes).
  virtual void write(std::string_view bytes) = 0;
  // Once after a write that gave up before all its bytes were out (the
  // terminal stopped reading, or the program is ending): how many of them
  // did go out. What the terminal shows is then unknown.
  virtual std::optional<std::size_t> take_output_lost() { return std::nullopt; }
  // Wait until input arrives (appended to input), something in WaitResult
  // happens, or the monotonic clock reaches deadline_ms (nullopt: no deadline).
  virtual WaitResult wait(std::optional<std::int64_t> deadline_ms, std::string& input) = 0;
  // Monotonic milliseconds.
  virtual std::int64_t now_ms() = 0;
  // Calendar time in seconds, as time(0).
  virtual std::int64_t wall_seconds() = 0;
  // The terminal's present size; 0 x 0 when the system does not know it
  // (the console then asks the terminal itself).
  virtual Size size() = 0;
  virtual Charset charset() = 0;
  // True when the input reports the press and the release of every key, in
  // the kitty keyboard protocol's forms, whatever modes the console sets (the
  // Windows console's key events): the key state is then exact.
  virtual bool reports_releases() { return false; }
  // False when Ctrl+Z can stop nothing: the terminal is not the program's
  // controlling terminal (a session without one, under setsid), so its
  // Ctrl+C, Ctrl+\ and Ctrl+Z come as keys and no shell waits for a stop.
  virtual bool job_control() { return true; }
  // Stop the process until it is continued; the Console has already undone
  // its own terminal modes and redraws afterwards.
  virtual void suspend() {}
  // Leave the terminal as it was found (the Console has written its own undo).
  virtual void restore() {}

  // ---- The console's questions, asked once, before the program draws.
  // glyphs: one glyph each, in the terminal's encoding; the first a wide
  // (CJK) character, whose advance tells whether the terminal decodes that
  // encoding at all. The screen and the cursor are left as they were; keys
  // typed meanwhile are dropped. At most about 100 ms.
  virtual ProbeAnswers probe(const std::vector<std::string>& glyphs) = 0;
  // Ask for a window of cols x rows. The terminal may take it, later (a
  // resize then says so), or not at all.
  virtual void request_size(int cols, int rows) = 0;
};

// A terminal at the other end of a byte stream (a POSIX terminal, the test
// double, a terminal emulator in a browser): the console's questions go out
// as the terminal's requests, in one write, and its replies come back
// through wait() (cursor-position reports, closed by a device-attributes
// reply, which every terminal gives).
class ByteTerminal : public Backend {
 public:
  // How long the probe waits for the replies.
  static constexpr std::int64_t kProbeTimeoutMs = 100;

  ProbeAnswers probe(const std::vector<std::string>& glyphs) override;
  void request_size(int cols, int rows) override;
  // The bytes of the window-size request.
  static std::string size_request(int cols, int rows);
};

}  // namespace console
