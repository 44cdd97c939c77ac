// Arbitrary typing at a scanf("%d")-style prompt on the test double: every
// read ends with a number or none, the echo stays on the screen model, and
// the end of input ends the program cleanly.
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "console/fake.h"
#include "inspect.h"

namespace {

// Drawing the frames costs more than the reads: one input in 256 (by its
// length) has every frame drawn, the others none; what is checked is the
// screen model.
int frames_drawn(std::size_t size) {
  return size % 256 == 0 ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  console::TestConsole tc({.cols = 40, .rows = 6});
  console::draw_every(tc.console(), frames_drawn(size));
  std::size_t i = 0;
  while (i < size) {
    const std::size_t len = 1 + (data[i] % 8);
    ++i;
    const std::size_t take = std::min(len, size - i);
    tc.fake().type(std::string(reinterpret_cast<const char*>(data + i), take));
    i += take;
  }
  console::Console& con = tc.console();
  try {
    for (int reads = 0; reads < 10000; ++reads) {
      con.print("请输入1或2或3:[ ]\b\b");
      (void)con.read_int();
      if (tc.screen().cursor_y() >= tc.screen().rows()) std::abort();
    }
  } catch (const console::Closed& closed) {
    // The end of input, Ctrl+C (0x03, or its kitty report), or Ctrl+\ as the
    // kitty protocol reports it, which quits as SIGQUIT does.
    if (closed.status != 0 && closed.status != 128 + SIGINT && closed.status != 128 + SIGQUIT) {
      std::fprintf(stderr, "ended with status %d\n", closed.status);
      std::abort();
    }
  }
  return 0;
}
