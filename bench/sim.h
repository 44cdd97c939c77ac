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

class SimBackend : public console::Backend {
 public:
  // A terminal of the given size that takes the size a program asks for;
  // out_fd, when not -1, receives every write.
  explicit SimBackend(console::Size size = {80, 25}, int out_fd = -1);

  // Bytes arriving at virtual time t_ms (now, if earlier).
  void type_at(std::int64_t t_ms, std::string bytes);
  void set_driver(Driver* driver) { driver_ = driver; }
  std::int64_t now() const { return now_; }
  // True when no scripted input is still to come.
  bool idle() const { return script_.empty(); }
  // True when the wait with this deadline only polls.
  bool is_poll(std::optional<std::int64_t> deadline) const { return deadline && *deadline <= now_; }

  // Thread CPU time spent outside waits since the last call, in nanoseconds:
  // what the program itself used (the player runs inside the waits).
  std::int64_t take_program_cpu_ns();

  // ---- Backend ----
  void write(std::string_view bytes) override;
  console::WaitResult wait(std::optional<std::int64_t> deadline_ms, std::string& input) override;
  std::int64_t now_ms() override { return now_; }
  std::int64_t wall_seconds() override { return kStartWallSeconds + now_ / 1000; }
  console::Size size() override { return size_; }
  console::Charset charset() override { return console::Charset::kUtf8; }
  // Answers like a UTF-8 xterm: ambiguous glyphs one column, CJK two.
  console::ProbeResult probe(const std::vector<std::string>& glyphs) override;

 private:
  static constexpr std::int64_t kStartWallSeconds = 1'700'000'000;
  void stop_cpu_clock();
  void start_cpu_clock();

  console::Size size_;
  int out_fd_;
  Driver* driver_ = nullptr;
  std::int64_t now_ = 0;
  std::multimap<std::int64_t, std::string> script_;
  bool resized_ = false;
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
