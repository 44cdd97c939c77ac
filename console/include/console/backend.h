// What a Console needs from the terminal it runs on: it moves bytes, and
// reports sizes and signals. Two implementations: the real terminal
// (terminal.h) and the test double (fake.h). The console's start-up probe
// goes through write and wait like everything else: a backend answers
// cursor-position and device-attributes requests as a terminal does.
#pragma once

#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Backends report, and programs end with, the POSIX signal numbers. Where
// the platform has no such signal (Windows), its Linux number stands in.
#ifndef SIGHUP
#define SIGHUP 1
#endif
#ifndef SIGQUIT
#define SIGQUIT 3
#endif
#ifndef SIGCONT
#define SIGCONT 18
#endif
#ifndef SIGTSTP
#define SIGTSTP 20
#endif
#ifndef SIGWINCH
#define SIGWINCH 28
#endif

namespace console {

struct Size {
  int cols = 80;
  int rows = 24;
};

// The encoding the terminal expects: UTF-8, GBK (GB18030), or another
// multibyte encoding of the locale (Backend::codeset names it for iconv).
enum class Charset { kUtf8, kGbk, kOther };

// What a wait ended with. Several fields may be set at once.
struct WaitResult {
  bool closed = false;     // the input has ended (end of file, hangup, error)
  int terminate = 0;       // a terminating signal's number, 0 for none
  bool suspend = false;    // the user asked to stop the program (job control)
  bool resized = false;    // the terminal's size may have changed
  bool continued = false;  // stopped from outside (SIGSTOP), and going on now
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Write all of bytes (the backend retries short writes).
  virtual void write(std::string_view bytes) = 0;
  // True once after a write that gave up before all its bytes were out (the
  // terminal stopped reading, or the program is ending): what the terminal
  // shows is then unknown.
  virtual bool take_output_lost() { return false; }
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
  // For Charset::kOther: the encoding's name, as iconv knows it.
  virtual std::string codeset() { return {}; }
  // True when the input reports the press and the release of every key, in
  // the kitty keyboard protocol's forms, whatever modes the console sets (the
  // Windows console's key events): the key state is then exact.
  virtual bool reports_releases() { return false; }
  // Stop the process until it is continued; the Console has already undone
  // its own terminal modes and redraws afterwards.
  virtual void suspend() {}
  // Leave the terminal as it was found (the Console has written its own undo).
  virtual void restore() {}
};

}  // namespace console
