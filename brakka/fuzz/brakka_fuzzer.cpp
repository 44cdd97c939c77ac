// Drives a whole game of brakka on the test double from the fuzz input and
// aborts when a wait finds the game unsound (walls, stray blocks, a piece
// outside the well, anything outside the grid).
//
// The input is read in pairs: a gap before the key (in units of 4 ms), then
// the key: bytes 0..23 pick a key of the table below, any other byte is
// typed as it is. Two seconds after the last key the terminal closes. Keys
// come in the first kPlayMs of the game (later pairs are left out): each row
// a piece falls makes a frame, so the play time is what a run costs, and a
// capped run leaves the fuzzer many more inputs. The game is checked at every
// wait all the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "inspect.h"
#include "invariants.h"

namespace {

constexpr std::int64_t kPlayMs = 6'000;

const std::vector<std::string>& keys() {
  static const std::vector<std::string> k = {
      "\x1b[A",    "\x1b[B", "\x1b[C", "\x1b[D", "\x1bOA", "\x1bOD", "K",        "M",
      "H",         "P",      " ",      "\x1b",   "\x1b[",  "\x1bO",  "\x1b[1;",  "\x1b[27u",
      "\x1b[1;5C", "\xe0K",  "KKKK",   "MMMM",   "HHHH",   "  ",     "\x1b\x1b", "\r"};
  return k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  console::FakeBackend::Traits traits;
  traits.keep_writes = false;  // the game is checked on its state
  brakka::testing::Rig rig(traits);
  console::draw_every(*rig.con, fuzz::frames_drawn(size));
  std::int64_t t = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    if (t + 4 * static_cast<std::int64_t>(data[i]) > kPlayMs) break;
    t += 4 * static_cast<std::int64_t>(data[i]);
    const std::uint8_t key = data[i + 1];
    if (key < keys().size()) {
      rig.fake->type_at(t, keys()[key]);
    } else {
      rig.fake->type_at(t, std::string(1, static_cast<char>(key)));
    }
  }
  // The terminal closes a few ticks after the last key, so that an input
  // plays only as long as it has something to say.
  rig.fake->close_at(t + 2000);
  rig.fake->on_wait = [&rig](std::optional<std::int64_t> /*deadline*/, bool poll) {
    if (poll) return;  // nothing has changed
    const std::string fault = brakka::testing::check_game(rig.g.state());
    if (!fault.empty()) {
      std::fprintf(stderr, "brakka: %s\n", fault.c_str());
      std::abort();
    }
  };
  fuzz::expect_sound_end([&rig] { return rig.g.run(); });
  return 0;
}
