// Arbitrary bytes, cut into reads at arbitrary places and times, through the
// decoder, once as UTF-8 and once as GBK input: it must never crash, never
// hold more than a bounded amount, settle everything once time passes, and
// never let a fragment of an escape sequence or of a character out as key
// bytes: what a key gives getch is one ASCII byte, or a prefix and a code of
// the runtime's table.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "decoder.h"

namespace {

bool known_two_bytes(const std::string& bytes) {
  const auto prefix = static_cast<unsigned char>(bytes[0]);
  const auto code = static_cast<unsigned char>(bytes[1]);
  return std::any_of(console::kExtendedKeys.begin(), console::kExtendedKeys.end(),
                     [&](const console::ExtendedKey& k) {
                       return k.code == code &&
                              (k.prefix == prefix || prefix == console::kPadPrefix);
                     });
}

void run(const std::uint8_t* data, std::size_t size, console::Charset charset) {
  console::Decoder decoder(charset);
  std::vector<console::KeyEvent> events;
  std::int64_t now = 0;
  std::size_t i = 0;
  while (i < size) {
    // First byte of each chunk: its length and the time that passes before it.
    const std::size_t len = 1 + (data[i] & 0x0F);
    now += std::int64_t{data[i] >> 4} * 16;  // 0 to 240 ms: within and beyond the Esc timeout
    ++i;
    const std::size_t take = std::min(len, size - i);
    if (auto due = decoder.deadline(); due && *due < now) decoder.tick(*due, events);
    decoder.feed(std::string_view(reinterpret_cast<const char*>(data + i), take), now, events);
    decoder.tick(now, events);
    i += take;
  }
  decoder.tick(now + console::Decoder::kEscTimeoutMs, events);
  if (decoder.deadline()) std::abort();  // everything pending was settled
  for (const console::KeyEvent& e : events) {
    if (e.bytes.size() > 2) std::abort();
    if (e.bytes.size() == 2 && !known_two_bytes(e.bytes)) std::abort();
    if (e.bytes.size() == 1 && static_cast<unsigned char>(e.bytes[0]) >= 0x80) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  run(data, size, console::Charset::kUtf8);
  run(data, size, console::Charset::kGbk);
  return 0;
}
