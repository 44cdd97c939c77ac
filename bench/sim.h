// The benchmarks' terminal: a Backend with a virtual clock and input that a
// player scripts while the program waits. Unlike the test double it keeps no
// record of what was written, so a session of any length runs in flat memory;
// what is written can go to a real file descriptor (a pipe) as well.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "console/backend.h"
#include "console/console.h"
#include "console/fake.h"

namespace bench {

// What each program's main tells its console (the smallest terminal its
// cursor-addressed screen needs).
inline constexpr console::Options kBrakkaOptions{65, 25};
inline constexpr console::Options kOrvaneOptions{63, 29};
inline constexpr console::Options kZemloOptions{};

class SimBackend;

// Told about every write and every wait of a SimBackend. A player scripts
// its keys in `waiting`, with SimBackend::type_at.
class Driver {
 public:
  virtual ~Driver() = default;
  virtual void wrote(std::string_view /*bytes*/) {}
  // Before the backend waits until deadline (nullopt: until input comes).
  // A deadline at or before now() is a poll: the program only looks.
  virtual void waiting(SimBackend& /*sim*/, std::optional<std::int64_t> /*deadline*/) {}
};

// The test double answers the start-up probe like a UTF-8 xterm: ambiguous
// glyphs one column, CJK two.
class SimBackend : public console::FakeBackend {
 public:
  // A terminal of the given size that takes the size a program asks for;
  // out_fd, when not -1, receives every write.
  explicit SimBackend(console::Size size = {80, 25}, int out_fd = -1);

  void set_driver(Driver* driver) { driver_ = driver; }
  // True when the wait with this deadline only polls.
  bool is_poll(std::optional<std::int64_t> deadline) const {
    return deadline && *deadline <= now();
  }

  // Thread CPU time spent outside waits since the last call, in nanoseconds:
  // what the program itself used (the player runs inside the waits).
  std::int64_t take_program_cpu_ns();

  // ---- Backend ----
  void write(std::string_view bytes) override;
  console::WaitResult wait(std::optional<std::int64_t> deadline_ms, std::string& input) override;

 private:
  void stop_cpu_clock();
  void start_cpu_clock();

  int out_fd_;
  Driver* driver_ = nullptr;
  std::int64_t cpu_mark_ns_ = 0;
  std::int64_t cpu_outside_ns_ = 0;
};

// A new pseudo-terminal of cols x rows, both sides open. Throws
// std::runtime_error, with nothing left open, when none can be had.
struct PtyPair {
  int master = -1;
  int slave = -1;
};
PtyPair open_pty(int cols, int rows);

// Thread CPU time of the calling thread, in nanoseconds.
std::int64_t thread_cpu_ns();
// Process CPU time, in nanoseconds.
std::int64_t process_cpu_ns();

}  // namespace bench
