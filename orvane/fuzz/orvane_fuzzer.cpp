// Plays one whole run of orvane on the test double from the fuzzer's bytes
// and aborts when a rule of the game breaks.
//
// Input: the first byte picks the terminal (bit 0: it reports key releases;
// bit 1: it draws ambiguous glyphs two columns wide). Then operations, each
// an opcode byte whose top two bits say what it is:
//   00: bytes typed now: the low two bits give 1 to 4 bytes that follow;
//   01: a key held: the low three bits pick the key, the next byte gives the
//       start (times 10 ms after now), the one after the length (times 5 ms);
//   10: time passes: the low six bits times 50 ms;
//   11: as 10, times 1 s.
// "Now" is a script clock that only the time operations move; it stops at
// kPlayMs, and the input ends kGiveUpMs into the run. Each tick makes a frame,
// so an input's play time is what its run costs: capped, a run plays as many
// steps as a player makes in twelve seconds, and the fuzzer gets through many
// more inputs. No frame goes unchecked: the rules are checked at every report.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/fake.h"
#include "console/keys.h"
#include "fuzz/support.h"
#include "game.h"
#include "inspect.h"
#include "invariants.h"

namespace {

constexpr std::int64_t kPlayMs = 12'000;
constexpr std::int64_t kGiveUpMs = 20'000;  // a pause that nothing ends stops here

constexpr int kKeys[] = {
    console::kVkUp,    console::kVkDown,   console::kVkLeft,   console::kVkRight,
    console::kVkSpace, console::kVkEscape, console::kVkReturn, '1'};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  console::FakeBackend::Traits traits;
  traits.cols = 100;
  traits.rows = 30;
  traits.kitty = (data[0] & 1U) != 0;
  traits.ambiguous_wide = (data[0] & 2U) != 0;
  traits.give_up_ms = kGiveUpMs;
  traits.keep_writes = false;  // the rules are checked on the game's state
  console::TestConsole tc(traits, orvane::kOptions);
  console::draw_every(tc.console(), fuzz::frames_drawn(size));

  std::int64_t now = 0;
  for (std::size_t i = 1; i < size;) {
    const unsigned op = data[i++];
    switch (op >> 6) {
      case 0: {
        std::string bytes;
        for (unsigned k = 0; k <= (op & 3U) && i < size; ++k) bytes += static_cast<char>(data[i++]);
        tc.fake().type_at(now, bytes);
        break;
      }
      case 1: {
        const int vk = kKeys[op & 7U];
        const std::int64_t start = now + 10 * static_cast<std::int64_t>(i < size ? data[i++] : 0);
        const std::int64_t length = 5 * static_cast<std::int64_t>(i < size ? data[i++] : 0);
        tc.fake().hold(vk, start, start + length);
        break;
      }
      case 2:
        now = std::min(kPlayMs, now + 50 * static_cast<std::int64_t>(op & 63U));
        break;
      default:
        now = std::min(kPlayMs, now + 1000 * static_cast<std::int64_t>(op & 63U));
        break;
    }
  }

  orvane::Game game(tc.console());
  orvane::testing::Invariants rules;
  game.set_observer([&rules](orvane::Event e, const orvane::State& s) {
    const std::string broken = rules.observe(e, s);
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
