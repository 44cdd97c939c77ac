// Arbitrary typing at a scanf("%d")-style prompt on the test double: every
// read ends with a number or none, the echo stays on the screen model, and
// the end of input ends the program cleanly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "console/console.h"
#include "console/fake.h"
#include "fuzz/support.h"
#include "inspect.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  console::TestConsole tc({.cols = 40, .rows = 6});
  console::draw_every(tc.console(), fuzz::frames_drawn(size));
  std::size_t i = 0;
  while (i < size) {
    const std::size_t len = 1 + (data[i] % 8);
    ++i;
    const std::size_t take = std::min(len, size - i);
    tc.fake().type(std::string(reinterpret_cast<const char*>(data + i), take));
    i += take;
  }
  console::Console& con = tc.console();
  // The reads end with the end of input, Ctrl+C (0x03, or its kitty report),
  // or Ctrl+\ as the kitty protocol reports it, which quits as SIGQUIT does.
  fuzz::expect_sound_end([&] {
    for (int reads = 0; reads < 10000; ++reads) {
      con.print("请输入1或2或3:[ ]\b\b");
      (void)con.read_int();
      if (tc.screen().cursor_y() >= tc.screen().rows()) std::abort();
    }
    return 0;
  });
  return 0;
}
