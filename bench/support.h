// What the benchmark programs share: the test double as they set it up,
// pseudo-terminals, and CPU clocks.
#pragma once

#include <cstdint>
#include <memory>

#include "console/backend.h"
#include "console/console.h"
#include "console/fake.h"

namespace bench {

// The test double as the benchmarks use it: a terminal of the given size that
// takes the size a program asks for, answers the start-up probe like a UTF-8
// xterm (ambiguous glyphs one column, CJK two), keeps no record of the
// output, so runs of any length stay in flat memory, copies every write to
// copy_fd (when not -1), keeps the program's CPU account, and never ends the
// input on its own. A player scripts keys in its on_wait hook.
std::unique_ptr<console::FakeBackend> make_fake(console::Size size = {80, 25}, int copy_fd = -1);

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
