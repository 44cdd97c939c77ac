// The input decoder: terminal bytes and their arrival time in, key events
// out; no I/O.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"
#include "console/keys.h"

namespace console {

// The getch codes of the function and navigation keys.
struct ExtendedKey {
  int vk;
  int prefix;  // kArrowPrefix or kPadPrefix; the number pad's keys take kPadPrefix
  int code;
};

inline constexpr std::array<ExtendedKey, 22> kExtendedKeys = {{
    {kVkF1, kPadPrefix, 59},       {kVkF1 + 1, kPadPrefix, 60},     {kVkF1 + 2, kPadPrefix, 61},
    {kVkF1 + 3, kPadPrefix, 62},   {kVkF1 + 4, kPadPrefix, 63},     {kVkF1 + 5, kPadPrefix, 64},
    {kVkF1 + 6, kPadPrefix, 65},   {kVkF1 + 7, kPadPrefix, 66},     {kVkF1 + 8, kPadPrefix, 67},
    {kVkF1 + 9, kPadPrefix, 68},   {kVkF1 + 10, kArrowPrefix, 133}, {kVkF12, kArrowPrefix, 134},
    {kVkHome, kArrowPrefix, 71},   {kVkUp, kArrowPrefix, 72},       {kVkPrior, kArrowPrefix, 73},
    {kVkLeft, kArrowPrefix, 75},   {kVkRight, kArrowPrefix, 77},    {kVkEnd, kArrowPrefix, 79},
    {kVkDown, kArrowPrefix, 80},   {kVkNext, kArrowPrefix, 81},     {kVkInsert, kArrowPrefix, 82},
    {kVkDelete, kArrowPrefix, 83},
}};

// The two getch bytes of vk, or "" when it has none. number_pad: the key is
// the number pad's (NumLock off), which gives kPadPrefix.
inline std::string extended_bytes(int vk, bool number_pad = false) {
  for (const ExtendedKey& k : kExtendedKeys) {
    if (k.vk != vk) continue;
    const int prefix = number_pad ? kPadPrefix : k.prefix;
    return {static_cast<char>(prefix), static_cast<char>(k.code)};
  }
  return {};
}

struct KeyEvent {
  enum class Type {
    kPress,      // a key went down (or a legacy key arrived)
    kRepeat,     // auto-repeat of a held key
    kRelease,    // a key went up (kitty keyboard protocol only)
    kText,       // a key that gives getch bytes but has no virtual-key code
    kInterrupt,  // Ctrl+C reported as a key, or its byte where it is no signal
    kSuspend,    // Ctrl+Z, likewise
    kQuit,       // Ctrl+backslash, likewise
    kReply,      // a terminal's answer to a query
  };
  Type type = Type::kPress;
  int vk = 0;         // virtual-key code, 0 for none
  std::string bytes;  // what getch delivers for it: empty, one byte, or a prefix and a code
  char reply = 0;     // for kReply: 'R' cursor position, 'u' keyboard flags, 'c' attributes
  int arg1 = 0;       // 'R': row (1-based); 'u': flags
  int arg2 = 0;       // 'R': column (1-based)

  bool operator==(const KeyEvent&) const = default;
};

// Turns terminal input into key events: legacy keys and escape sequences,
// kitty keyboard protocol reports, and replies to queries. Fragments of
// sequences never come out as keys; unknown sequences give nothing. Typed
// text beyond ASCII gives nothing either, a whole character at a time in the
// terminal's encoding (UTF-8, or GBK and its extension GB18030). In UTF-8 a
// byte 0x80 to 0x9F that begins no character is a C1 control, read as its
// 7-bit form (ESC and a letter): an 8-bit OSC, DCS, APC, PM or SOS is
// skipped to its end as theirs are.
class Decoder {
 public:
  // How long a lone ESC waits for the rest of a sequence before it is Esc, and
  // how long a cut-off sequence or character, or a control string, waits for
  // its next byte before it is given up. Long enough for the bytes of one key that a network link
  // has spread apart (tens of milliseconds on a link with jitter), shorter
  // than a game's tick (200 to 300 ms), so an Esc still acts by the next
  // tick. Under the kitty keyboard protocol Esc is a sequence of its own and
  // comes at once.
  static constexpr std::int64_t kEscTimeoutMs = 150;

  explicit Decoder(Charset charset = Charset::kUtf8) : gbk_(charset == Charset::kGbk) {}

  void feed(std::string_view bytes, std::int64_t now_ms, std::vector<KeyEvent>& out);
  // Time has passed: an ESC left alone long enough becomes the Esc key, and
  // whatever else waits for more bytes is given up.
  void tick(std::int64_t now_ms, std::vector<KeyEvent>& out);
  // The time at which tick will have something to do, if any.
  std::optional<std::int64_t> deadline() const;

 private:
  enum class Skip {
    kNone,
    kCsi,        // the rest of an overlong control sequence
    kString,     // a control string (OSC, DCS, APC, PM, SOS) up to BEL, ESC backslash or ST
    kStringEsc,  // inside one, right after an ESC
  };
  // Decodes pending_ from index i; returns the index after what it decoded.
  // final: nothing more will come, so what is incomplete is settled too.
  std::size_t decode(std::size_t i, bool final, std::vector<KeyEvent>& out);
  // Decodes one key or sequence at pending_[i]; returns bytes used, 0 if incomplete.
  std::size_t decode_one(std::size_t i, bool final, std::vector<KeyEvent>& out);
  std::size_t decode_csi(std::size_t i, std::vector<KeyEvent>& out);
  std::size_t decode_ss3(std::size_t i, bool final, std::vector<KeyEvent>& out);
  std::size_t text_length(std::size_t i, bool final) const;
  // Skips bytes from index i while skip_ says so; returns the index after them.
  std::size_t skip(std::size_t i);

  bool gbk_;
  std::string pending_;  // undecoded bytes; always empty while skip_ is set
  Skip skip_ = Skip::kNone;
  std::size_t string_trail_ = 0;   // in a control string: continuation bytes still to come
  std::int64_t last_byte_ms_ = 0;  // when the latest bytes arrived
};

}  // namespace console
