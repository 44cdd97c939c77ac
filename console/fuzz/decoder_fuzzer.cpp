// Arbitrary bytes, cut into reads at arbitrary places and times, through the
// decoder: it must never crash, never hold more than a bounded amount, and
// never let a fragment of an escape sequence out as key bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "console/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  console::Decoder decoder;
  std::vector<console::KeyEvent> events;
  std::int64_t now = 0;
  std::size_t i = 0;
  while (i < size) {
    // First byte of each chunk: its length and the time that passes before it.
    const std::size_t len = 1 + (data[i] & 0x0F);
    now += data[i] >> 4;
    ++i;
    const std::size_t take = std::min(len, size - i);
    decoder.feed(std::string_view(reinterpret_cast<const char*>(data + i), take), now, events);
    decoder.tick(now, events);
    i += take;
  }
  decoder.tick(now + 1000, events);
  if (decoder.deadline()) std::abort();  // everything pending was settled
  for (const console::KeyEvent& e : events) {
    if (e.bytes.size() > 2) std::abort();
    if (e.bytes.size() == 2 && static_cast<unsigned char>(e.bytes[0]) != console::kArrowPrefix) {
      std::abort();
    }
    if (e.bytes.size() == 1 && static_cast<unsigned char>(e.bytes[0]) >= 0x80) std::abort();
  }
  return 0;
}
