// Plays one whole run of zemlo on the test double from the fuzzer's bytes and
// aborts when a rule of the game breaks.
//
// Input: chunks, each one byte whose low two bits give the chunk's length
// (1 to 4) followed by that many bytes, typed together. So the fuzzer can
// form menu lines, escape sequences and lone keys alike. Each key redraws
// the whole screen, so a run plays at most kChunks chunks (the rest of a
// longer input is left out) and the fuzzer gets through many more inputs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/fake.h"
#include "fuzz/support.h"
#include "game.h"
#include "inspect.h"
#include "invariants.h"

namespace {

constexpr int kChunks = 96;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  console::FakeBackend::Traits traits;
  traits.keep_writes = false;  // the rules are checked on the game's state
  console::TestConsole tc(traits);
  console::draw_every(tc.console(), fuzz::frames_drawn(size));
  int chunks = 0;
  for (std::size_t i = 0; i < size && chunks < kChunks; ++chunks) {
    const std::size_t n = 1 + (data[i] & 3u);
    ++i;
    std::string chunk;
    for (std::size_t k = 0; k < n && i < size; ++k, ++i) chunk += static_cast<char>(data[i]);
    tc.fake().type(chunk);
  }
  zemlo::Game game(tc.console());
  zemlo::testing::Invariants rules;
  game.set_observer([&rules](zemlo::Event m, const zemlo::State& s) {
    const std::string broken = rules.observe(m, s);
    if (!broken.empty()) {
      std::fprintf(stderr, "broken: %s\n", broken.c_str());
      std::abort();
    }
  });
  // Ctrl+C (0x03, or its kitty report) ends the program as an interrupt
  // would, and Ctrl+\ (0x1C, or its kitty report) as a quit would.
  fuzz::expect_sound_end([&game] { return game.run(); });
  return 0;
}
