// The input decoder: terminal bytes and their arrival time in, key events out.
#include "decoder.h"

#include <array>
#include <cctype>
#include <charconv>

namespace console {
namespace {

constexpr std::size_t kMaxSequence = 64;  // longer "sequences" are garbage

KeyEvent key(KeyEvent::Type type, int vk, std::string bytes) {
  KeyEvent e;
  e.type = type;
  e.vk = vk;
  e.bytes = std::move(bytes);
  return e;
}

KeyEvent reply(char kind, int a, int b) {
  KeyEvent e;
  e.type = KeyEvent::Type::kReply;
  e.reply = kind;
  e.arg1 = a;
  e.arg2 = b;
  return e;
}

// The key of one ASCII byte typed on its own.
std::optional<KeyEvent> ascii_key(unsigned char b, KeyEvent::Type type) {
  switch (b) {
    case 0x0D:
    case 0x0A:
      return key(type, kVkReturn, "\r");
    case 0x7F:
    case 0x08:
      return key(type, kVkBack, "\b");
    case 0x1B:
      return key(type, kVkEscape, "\x1b");
    case 0x03:
      return key(KeyEvent::Type::kInterrupt, 0, "");
    case 0x1A:
      return key(KeyEvent::Type::kSuspend, 0, "");
    case 0x1C:
      return key(KeyEvent::Type::kQuit, 0, "");
    case 0x00:
      return std::nullopt;
    default:
      break;
  }
  const std::string bytes(1, static_cast<char>(b));
  if (b == ' ') return key(type, kVkSpace, bytes);
  if (std::isalpha(b) != 0) return key(type, std::toupper(b), bytes);
  if (std::isdigit(b) != 0) return key(type, b, bytes);
  if (b < 0x7F && type != KeyEvent::Type::kRelease) return key(KeyEvent::Type::kText, 0, bytes);
  return std::nullopt;
}

// A function or navigation key: its two getch bytes, none for a release.
KeyEvent extended(int vk, KeyEvent::Type type, bool number_pad = false) {
  return key(type, vk, type == KeyEvent::Type::kRelease ? "" : extended_bytes(vk, number_pad));
}

// The key of a letter-final sequence (CSI or SS3 with that final byte).
int letter_key(unsigned char final) {
  switch (final) {
    case 'A':
      return kVkUp;
    case 'B':
      return kVkDown;
    case 'C':
      return kVkRight;
    case 'D':
      return kVkLeft;
    case 'E':
      return kVkClear;
    case 'F':
      return kVkEnd;
    case 'H':
      return kVkHome;
    case 'P':
      return kVkF1;
    case 'Q':
      return kVkF1 + 1;
    case 'R':  // SS3 only: as CSI it is a cursor position report
      return kVkF1 + 2;
    case 'S':
      return kVkF1 + 3;
    default:
      return 0;
  }
}

// The key of CSI n ~.
int tilde_key(int n) {
  switch (n) {
    case 1:
    case 7:
      return kVkHome;
    case 2:
      return kVkInsert;
    case 3:
      return kVkDelete;
    case 4:
    case 8:
      return kVkEnd;
    case 5:
      return kVkPrior;
    case 6:
      return kVkNext;
    default:
      break;
  }
  if (n >= 11 && n <= 15) return kVkF1 + (n - 11);  // F1 to F5
  if (n >= 17 && n <= 21) return kVkF1 + (n - 12);  // F6 to F10
  if (n == 23 || n == 24) return kVkF1 + (n - 13);  // F11, F12
  return 0;
}

// The kitty protocol's number pad: the text key a code stands for, as ASCII.
int pad_text(int code) {
  if (code >= 57399 && code <= 57408) return '0' + (code - 57399);
  switch (code) {
    case 57409:
      return '.';
    case 57410:
      return '/';
    case 57411:
      return '*';
    case 57412:
      return '-';
    case 57413:
      return '+';
    case 57414:
      return '\r';
    case 57415:
      return '=';
    case 57416:
      return ',';
    default:
      return 0;
  }
}

// The kitty protocol's number pad with NumLock off: the key a code stands for.
int pad_key(int code) {
  constexpr std::array<int, 11> keys = {kVkLeft, kVkRight, kVkUp,     kVkDown,   kVkPrior, kVkNext,
                                        kVkHome, kVkEnd,   kVkInsert, kVkDelete, kVkClear};
  if (code < 57417 || code > 57427) return 0;
  return keys[static_cast<std::size_t>(code - 57417)];
}

// The application keypad's SS3 finals: the text key each stands for.
int keypad_text(unsigned char final) {
  if (final >= 'p' && final <= 'y') return '0' + (final - 'p');
  switch (final) {
    case 'M':
      return '\r';
    case 'j':
      return '*';
    case 'k':
      return '+';
    case 'l':
      return ',';
    case 'm':
      return '-';
    case 'n':
      return '.';
    case 'o':
      return '/';
    case 'X':
      return '=';
    default:
      return 0;
  }
}

// Splits "a:b:c;d:e;f" into fields; missing numbers are 0.
struct Params {
  int field[4][3] = {};
  int count = 0;
};

Params parse_params(std::string_view p) {
  Params out;
  int f = 0;
  int sub = 0;
  std::size_t i = 0;
  while (i <= p.size() && f < 4) {
    if (i == p.size() || p[i] == ';') {
      ++f;
      sub = 0;
      ++i;
      continue;
    }
    if (p[i] == ':') {
      ++sub;
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < p.size() && std::isdigit(static_cast<unsigned char>(p[j])) != 0) ++j;
    if (j > i && sub < 3) {
      int v = 0;
      auto [ptr, ec] = std::from_chars(p.data() + i, p.data() + j, v);
      (void)ptr;
      if (ec == std::errc{}) out.field[f][sub] = v;
    }
    i = j > i ? j : i + 1;
  }
  out.count = f;
  return out;
}

KeyEvent::Type event_type(int code) {
  if (code == 2) return KeyEvent::Type::kRepeat;
  if (code == 3) return KeyEvent::Type::kRelease;
  return KeyEvent::Type::kPress;
}

// A key report of the kitty protocol: CSI code ; mods:event u.
void decode_kitty(const Params& params, KeyEvent::Type type, std::vector<KeyEvent>& out) {
  int code = params.field[0][0];
  const int mods = params.field[1][0] > 0 ? params.field[1][0] - 1 : 0;
  const bool ctrl = (mods & 4) != 0;
  const bool shift = (mods & 1) != 0;
  if (ctrl && (code == 'c' || code == 'z' || code == '\\')) {
    if (type == KeyEvent::Type::kPress) {
      const KeyEvent::Type what = code == 'c'   ? KeyEvent::Type::kInterrupt
                                  : code == 'z' ? KeyEvent::Type::kSuspend
                                                : KeyEvent::Type::kQuit;
      out.push_back(key(what, 0, ""));
    }
    return;
  }
  if (const int vk = pad_key(code); vk != 0) {
    out.push_back(extended(vk, type, true));
    return;
  }
  if (const int text = pad_text(code); text != 0) code = text;
  if (code <= 0 || code > 0x7F) return;  // 0x7F: Backspace
  auto byte = static_cast<unsigned char>(code);
  if (shift && std::islower(byte) != 0) byte = static_cast<unsigned char>(std::toupper(byte));
  if (ctrl && std::isalpha(byte) != 0) byte = static_cast<unsigned char>(std::toupper(byte) - '@');
  if (auto e = ascii_key(byte, type)) {
    if (ctrl && std::isalpha(static_cast<unsigned char>(code)) != 0) e->vk = std::toupper(code);
    if (type == KeyEvent::Type::kRelease) e->bytes.clear();
    out.push_back(*e);
  } else if (type == KeyEvent::Type::kRelease) {
    if (auto pressed = ascii_key(byte, KeyEvent::Type::kPress); pressed && pressed->vk != 0) {
      out.push_back(key(KeyEvent::Type::kRelease, pressed->vk, ""));
    }
  }
}

bool in(unsigned char b, unsigned char lo, unsigned char hi) {
  return b >= lo && b <= hi;
}

// The bytes of the UTF-8 character that b begins; 1 for a byte that begins
// none.
std::size_t utf8_length(unsigned char b) {
  if (in(b, 0xC2, 0xDF)) return 2;
  if (in(b, 0xE0, 0xEF)) return 3;
  if (in(b, 0xF0, 0xF4)) return 4;
  return 1;
}

}  // namespace

void Decoder::feed(std::string_view bytes, std::int64_t now_ms, std::vector<KeyEvent>& out) {
  if (bytes.empty()) return;
  last_byte_ms_ = now_ms;
  pending_.append(bytes);
  pending_.erase(0, decode(0, false, out));
}

void Decoder::tick(std::int64_t now_ms, std::vector<KeyEvent>& out) {
  if (!deadline() || now_ms - last_byte_ms_ < kEscTimeoutMs) return;
  // Nothing more came: a lone ESC is the Esc key, the rest is given up (a
  // string or sequence whose end never came is no longer skipped).
  if (skip_ == Skip::kNone) decode(0, true, out);
  pending_.clear();
  skip_ = Skip::kNone;
}

std::optional<std::int64_t> Decoder::deadline() const {
  if (pending_.empty() && skip_ == Skip::kNone) return std::nullopt;
  return last_byte_ms_ + kEscTimeoutMs;
}

std::size_t Decoder::decode(std::size_t i, bool final, std::vector<KeyEvent>& out) {
  while (i < pending_.size()) {
    if (skip_ != Skip::kNone) {
      i = skip(i);
      continue;
    }
    const std::size_t used = decode_one(i, final, out);
    if (used == 0) break;
    i += used;
  }
  return i;
}

std::size_t Decoder::skip(std::size_t i) {
  const std::size_t n = pending_.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(pending_[i]);
    switch (skip_) {
      case Skip::kNone:
        return i;
      case Skip::kCsi:
        // Parameter and intermediate bytes belong to it; a final byte ends
        // it; anything else ends it and is read as itself.
        if (in(b, 0x20, 0x3F)) {
          ++i;
          continue;
        }
        if (in(b, 0x40, 0x7E)) ++i;
        skip_ = Skip::kNone;
        return i;
      case Skip::kString: {
        if (gbk_) {
          const std::size_t end = pending_.find_first_of("\x07\x1b", i);
          if (end == std::string::npos) return n;
          i = end + 1;
          skip_ = pending_[end] == '\x07' ? Skip::kNone : Skip::kStringEsc;
          continue;
        }
        // UTF-8: the 8-bit string terminator ends it too, where it is a byte
        // of its own and not inside a character of the string.
        for (; i < n; ++i) {
          const auto c = static_cast<unsigned char>(pending_[i]);
          if (string_trail_ > 0 && in(c, 0x80, 0xBF)) {
            --string_trail_;
            continue;
          }
          string_trail_ = 0;
          if (c == 0x07 || c == 0x9C || c == 0x1B) break;
          string_trail_ = utf8_length(c) - 1;
        }
        if (i == n) return n;
        skip_ = pending_[i] == '\x1b' ? Skip::kStringEsc : Skip::kNone;
        ++i;
        continue;
      }
      case Skip::kStringEsc:
        skip_ = Skip::kNone;
        if (b == '\\') return i + 1;
        // ESC and anything else ends the string too, and starts what follows.
        if (i > 0) {
          pending_[--i] = '\x1b';
        } else {
          pending_.insert(0, 1, '\x1b');
        }
        return i;
    }
  }
  return i;
}

// The length of the typed character beyond ASCII at pending_[i], which gives
// no key; 0 while it is incomplete.
std::size_t Decoder::text_length(std::size_t i, bool final) const {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(pending_[i + k]); };
  const std::size_t left = pending_.size() - i;
  const std::size_t cut = final ? left : 0;  // a cut-off character: nothing
  if (!gbk_) {
    // A lead byte and its continuation bytes; a byte that starts no
    // character goes alone, and what follows it is read as itself.
    const std::size_t length = utf8_length(at(0));
    for (std::size_t k = 1; k < length; ++k) {
      if (k >= left) return cut;
      if (!in(at(k), 0x80, 0xBF)) return 1;
    }
    return length;
  }
  if (!in(at(0), 0x81, 0xFE)) return 1;
  if (left < 2) return cut;
  if (in(at(1), 0x40, 0x7E) || in(at(1), 0x80, 0xFE)) return 2;
  if (!in(at(1), 0x30, 0x39)) return 1;  // not a trail byte: read as itself
  // GB18030's four-byte form: lead, digit, lead, digit.
  if (left < 3) return cut;
  if (!in(at(2), 0x81, 0xFE)) return 1;
  if (left < 4) return cut;
  if (!in(at(3), 0x30, 0x39)) return 1;
  return 4;
}

std::size_t Decoder::decode_one(std::size_t i, bool final, std::vector<KeyEvent>& out) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(pending_[k]); };
  const std::size_t left = pending_.size() - i;
  const unsigned char b = at(i);
  if (!gbk_ && in(b, 0x80, 0x9F)) {
    // A C1 control on its own, which no UTF-8 character begins with: the
    // 8-bit form of ESC and a letter, read as that is.
    switch (b) {
      case 0x9B:  // CSI
      case 0x8F:  // SS3
        pending_.replace(i, 1, b == 0x9B ? "\x1b[" : "\x1bO");
        return decode_one(i, final, out);  // counted in the bytes it became
      case 0x90:                           // DCS
      case 0x98:                           // SOS
      case 0x9D:                           // OSC
      case 0x9E:                           // PM
      case 0x9F:                           // APC
        skip_ = Skip::kString;
        string_trail_ = 0;
        return 1;
      default:
        return 1;
    }
  }
  if (b >= 0x80) return text_length(i, final);
  if (b != 0x1B) {
    if (auto e = ascii_key(b, KeyEvent::Type::kPress)) out.push_back(*e);
    return 1;
  }
  if (left == 1) {
    if (!final) return 0;
    out.push_back(key(KeyEvent::Type::kPress, kVkEscape, "\x1b"));
    return 1;
  }
  const unsigned char next = at(i + 1);
  if (next == '[') {
    const std::size_t used = decode_csi(i, out);
    if (used == 0 && final) return left;  // a cut-off sequence: nothing
    return used;
  }
  if (next == 'O') return decode_ss3(i, final, out);
  if (next == 'P' || next == ']' || next == '_' || next == '^' || next == 'X') {
    // A control string: skipped to its end, however long.
    skip_ = Skip::kString;
    string_trail_ = 0;
    return 2;
  }
  if (next == 0x1B) {
    out.push_back(key(KeyEvent::Type::kPress, kVkEscape, "\x1b"));
    return 1;
  }
  // Alt and a key: the key.
  return 1;
}

std::size_t Decoder::decode_ss3(std::size_t i, bool final, std::vector<KeyEvent>& out) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(pending_[k]); };
  std::size_t k = i + 2;
  while (k < pending_.size() && k - i < kMaxSequence && (in(at(k), '0', '9') || at(k) == ';')) ++k;
  if (k >= pending_.size()) return final || k - i >= kMaxSequence ? k - i : 0;
  const unsigned char fin = at(k);
  if (!in(fin, 0x40, 0x7E)) return k - i;  // malformed: what follows is read as itself
  if (const int vk = letter_key(fin); vk != 0) {
    out.push_back(extended(vk, KeyEvent::Type::kPress));
  } else if (const int text = keypad_text(fin); text != 0) {
    if (auto e = ascii_key(static_cast<unsigned char>(text), KeyEvent::Type::kPress)) {
      out.push_back(*e);
    }
  }
  return k + 1 - i;
}

std::size_t Decoder::decode_csi(std::size_t i, std::vector<KeyEvent>& out) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(pending_[k]); };
  const std::size_t start = i + 2;
  std::size_t k = start;
  // Legacy mouse report: CSI M and three bytes.
  if (k < pending_.size() && at(k) == 'M') {
    return pending_.size() >= k + 4 ? k + 4 - i : 0;
  }
  while (k < pending_.size() && in(at(k), 0x30, 0x3F)) ++k;
  const std::size_t params_end = k;
  while (k < pending_.size() && in(at(k), 0x20, 0x2F)) ++k;
  if (k >= pending_.size()) {
    if (k - i <= kMaxSequence) return 0;
    skip_ = Skip::kCsi;  // the rest of this sequence is skipped as it arrives
    return k - i;
  }
  const unsigned char fin = at(k);
  if (!in(fin, 0x40, 0x7E)) return k - i;  // malformed: drop what came before
  const std::size_t used = k + 1 - i;
  if (params_end != k) return used;  // intermediates: nothing we know
  std::string_view p(pending_.data() + start, params_end - start);
  char marker = 0;
  if (!p.empty() && (p[0] == '?' || p[0] == '>' || p[0] == '<' || p[0] == '=')) {
    marker = p[0];
    p.remove_prefix(1);
  }
  const Params params = parse_params(p);
  // Modifiers are ignored; the event type (kitty protocol) follows them.
  const KeyEvent::Type type = event_type(params.field[1][1]);
  switch (fin) {
    case 'R':
      if (marker == 0 || marker == '?')
        out.push_back(reply('R', params.field[0][0], params.field[1][0]));
      return used;
    case 'c':
      if (marker == '?') out.push_back(reply('c', params.field[0][0], 0));
      return used;
    case 'u':
      if (marker == '?') {
        out.push_back(reply('u', params.field[0][0], 0));
        return used;
      }
      if (marker == 0) decode_kitty(params, type, out);
      return used;
    case '~':
      if (marker != 0) return used;
      if (const int vk = tilde_key(params.field[0][0]); vk != 0) out.push_back(extended(vk, type));
      return used;
    default:
      if (marker != 0) return used;
      if (const int vk = letter_key(fin); vk != 0) out.push_back(extended(vk, type));
      return used;  // mouse, focus and the like: nothing
  }
}

}  // namespace console
