// The console in a web page (Emscripten): bytes out to the page's terminal
// emulator (xterm.js), its replies and typed text in, key presses and
// releases from the page's key events, the browser's clocks. The page's side
// is web/terminal.js, handed to the module as Module.io.
//
// A wait gives the page back its event loop: the program's stack is unwound
// (Asyncify) while a promise waits for input, a new size or the deadline, so
// the page stays responsive and a waiting program costs no CPU. The
// console's questions go to xterm.js as a terminal's requests (ByteTerminal),
// and the page grants the size request.
#include <emscripten.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "console/terminal.h"
#include "platform.h"
#include "winkeys.h"

// The page's side of the backend, in JavaScript.
// NOLINTBEGIN
// clang-format off

EM_JS(void, web_write, (const char* bytes, int length), {
  Module.io.write(HEAPU8.slice(bytes, bytes + length));
});

// Resolves at once when something is queued; deadline < 0: no deadline.
EM_ASYNC_JS(void, web_wait, (double deadline_ms), { await Module.io.wait(deadline_ms); });

// Takes the next queued item: 0 none; 1 bytes (up to capacity into buffer,
// their count in fields[0]); 2 a key event (fields: down, keyCode, the
// character it types, numberPad, ctrl, alt); 3 every key released.
EM_JS(int, web_take, (char* buffer, int capacity, int* fields), {
  const item = Module.io.take(capacity);
  if (!item) return 0;
  if (item.bytes) {
    HEAPU8.set(item.bytes, buffer);
    HEAP32[fields >> 2] = item.bytes.length;
    return 1;
  }
  if (item.key) {
    const k = item.key;
    const values = [ k.down ? 1 : 0, k.keyCode, k.ch, k.numberPad ? 1 : 0, k.ctrl ? 1 : 0,
                     k.alt ? 1 : 0 ];
    for (let i = 0; i < values.length; ++i) HEAP32[(fields >> 2) + i] = values[i];
    return 2;
  }
  return 3;
});

// The terminal's size.
EM_JS(void, web_size, (int* cols, int* rows), {
  HEAP32[cols >> 2] = Module.io.cols();
  HEAP32[rows >> 2] = Module.io.rows();
});

// True once after the terminal's size changed.
EM_JS(int, web_take_resized, (), {
  return Module.io.takeResized() ? 1 : 0;
});

EM_JS(void, web_ended, (int status, const char* error), {
  Module.io.ended(status, UTF8ToString(error));
});

// clang-format on
// NOLINTEND

namespace console {
namespace {

constexpr int kChunk = 4096;
constexpr std::int64_t kYieldMs = 50;

class BrowserBackend : public ByteTerminal {
 public:
  void write(std::string_view bytes) override {
    if (!bytes.empty()) web_write(bytes.data(), static_cast<int>(bytes.size()));
  }

  WaitResult wait(std::optional<std::int64_t> deadline_ms, std::string& input) override {
    WaitResult result;
    if (drain(input, result)) return result;
    // A poll (the deadline has come) takes what the page queued without
    // giving up the page's event loop: a game asks for several keys' state
    // every tick, and its pace would suffer. A program that only polls still
    // lets the page run every kYieldMs.
    const std::int64_t now = now_ms();
    if (deadline_ms && *deadline_ms <= now && now - last_yield_ms_ < kYieldMs) return result;
    web_wait(deadline_ms ? static_cast<double>(*deadline_ms) : -1.0);
    last_yield_ms_ = now_ms();
    drain(input, result);
    return result;
  }

  std::int64_t now_ms() override { return static_cast<std::int64_t>(emscripten_get_now()); }
  std::int64_t wall_seconds() override { return static_cast<std::int64_t>(std::time(nullptr)); }

  Size size() override {
    Size s;
    web_size(&s.cols, &s.rows);
    return s;
  }

  Charset charset() override { return Charset::kUtf8; }
  // Presses and releases come from the page's key events.
  bool reports_releases() override { return true; }

 private:
  // Moves what the page queued into input; false when nothing was there.
  bool drain(std::string& input, WaitResult& result) {
    bool any = false;
    if (web_take_resized() != 0) {
      result.resized = true;
      any = true;
    }
    std::array<char, kChunk> buffer{};
    std::array<int, 6> fields{};
    for (;;) {
      const int kind = web_take(buffer.data(), kChunk, fields.data());
      if (kind == 0) break;
      any = true;
      if (kind == 1) {
        input.append(buffer.data(), static_cast<std::size_t>(fields[0]));
      } else if (kind == 2) {
        WinKeyEvent e;
        e.down = fields[0] != 0;
        e.vk = fields[1];
        e.ch = static_cast<char32_t>(fields[2]);
        e.enhanced = fields[3] == 0;
        e.ctrl = fields[4] != 0;
        e.alt = fields[5] != 0;
        keys_.translate(e, input);
      } else {
        keys_.release_all(input);
      }
    }
    return any;
  }

  WinKeyTranslator keys_;
  std::int64_t last_yield_ms_ = 0;
};

}  // namespace

std::unique_ptr<Backend> make_terminal_backend(int /*in_fd*/, int /*out_fd*/) {
  return std::make_unique<BrowserBackend>();
}

namespace platform {

std::unique_ptr<Backend> open_terminal(std::string& /*why*/) {
  return std::make_unique<BrowserBackend>();
}

void refuse(std::string_view name, std::string_view why) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(name.size()), name.data(),
               static_cast<int>(why.size()), why.data());
}

void ended(std::string_view name, int status, std::string_view refusal) {
  const std::string error =
      refusal.empty() ? std::string() : std::string(name) + ": " + std::string(refusal);
  web_ended(status, error.c_str());
}

int pending_termination() {
  return 0;
}

void die_of(int /*signo*/) {}

}  // namespace platform

}  // namespace console
