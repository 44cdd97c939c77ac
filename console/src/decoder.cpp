// The input decoder: terminal bytes and their arrival time in, key events out.
#include <cctype>
#include <charconv>

#include "console/keys.h"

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
    case 0x00:
      return std::nullopt;
    default:
      break;
  }
  const std::string bytes(1, static_cast<char>(b));
  if (b == ' ') return key(type, kVkSpace, bytes);
  if (std::isalpha(b) != 0) return key(type, std::toupper(b), bytes);
  if (std::isdigit(b) != 0) return key(type, b, bytes);
  if (b < 0x20 || b < 0x7F) {
    KeyEvent e = key(KeyEvent::Type::kText, 0, bytes);
    if (type == KeyEvent::Type::kRelease) return std::nullopt;
    return e;
  }
  return std::nullopt;
}

std::optional<KeyEvent> arrow(char final, KeyEvent::Type type) {
  const std::string none;
  switch (final) {
    case 'A':
      return key(type, kVkUp, type == KeyEvent::Type::kRelease ? none : "\xE0H");
    case 'B':
      return key(type, kVkDown, type == KeyEvent::Type::kRelease ? none : "\xE0P");
    case 'C':
      return key(type, kVkRight, type == KeyEvent::Type::kRelease ? none : "\xE0M");
    case 'D':
      return key(type, kVkLeft, type == KeyEvent::Type::kRelease ? none : "\xE0K");
    default:
      return std::nullopt;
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

}  // namespace

void Decoder::feed(std::string_view bytes, std::int64_t now_ms, std::vector<KeyEvent>& out) {
  const bool had_pending = !pending_.empty();
  pending_.append(bytes);
  std::size_t used_total = 0;
  while (discarding_ && !pending_.empty()) {
    const auto b = static_cast<unsigned char>(pending_[0]);
    if (b >= 0x20 && b <= 0x3F) {
      pending_.erase(0, 1);
    } else {
      if (b >= 0x40 && b <= 0x7E) pending_.erase(0, 1);
      discarding_ = false;
    }
  }
  while (!pending_.empty()) {
    const std::size_t used = decode_one(false, out);
    if (used == 0) break;
    pending_.erase(0, used);
    used_total += used;
  }
  if (!pending_.empty() && (!had_pending || used_total > 0)) pending_since_ = now_ms;
}

void Decoder::tick(std::int64_t now_ms, std::vector<KeyEvent>& out) {
  if (pending_.empty() || now_ms - pending_since_ < kEscTimeoutMs) return;
  while (!pending_.empty()) {
    std::size_t used = decode_one(true, out);
    if (used == 0) used = pending_.size();
    pending_.erase(0, used);
  }
}

std::optional<std::int64_t> Decoder::deadline() const {
  if (pending_.empty()) return std::nullopt;
  return pending_since_ + kEscTimeoutMs;
}

std::size_t Decoder::decode_one(bool final, std::vector<KeyEvent>& out) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(pending_[k]); };
  const unsigned char b = at(0);
  if (b >= 0x80) return 1;  // text beyond ASCII gives no key
  if (b != 0x1B) {
    if (auto e = ascii_key(b, KeyEvent::Type::kPress)) out.push_back(*e);
    return 1;
  }
  if (pending_.size() == 1) {
    if (!final) return 0;
    out.push_back(key(KeyEvent::Type::kPress, kVkEscape, "\x1b"));
    return 1;
  }
  const unsigned char next = at(1);
  if (next == '[') {
    const std::size_t used = decode_csi(2, out);
    if (used == 0 && final) return pending_.size();  // a cut-off sequence: nothing
    return used;
  }
  if (next == 'O') {
    if (pending_.size() < 3) return final ? pending_.size() : 0;
    if (auto e = arrow(static_cast<char>(at(2)), KeyEvent::Type::kPress)) out.push_back(*e);
    return 3;
  }
  if (next == 'P' || next == ']' || next == '_' || next == '^' || next == 'X') {
    // A string sequence, ended by BEL or ESC backslash.
    for (std::size_t k = 2; k < pending_.size(); ++k) {
      if (at(k) == 0x07) return k + 1;
      if (at(k) == 0x1B && k + 1 < pending_.size()) return at(k + 1) == '\\' ? k + 2 : k;
      if (k >= 4096) return k;
    }
    return final ? pending_.size() : 0;
  }
  if (next == 0x1B) {
    out.push_back(key(KeyEvent::Type::kPress, kVkEscape, "\x1b"));
    return 1;
  }
  // Alt and a key: the key.
  return 1;
}

std::size_t Decoder::decode_csi(std::size_t start, std::vector<KeyEvent>& out) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(pending_[k]); };
  std::size_t k = start;
  // Legacy mouse report: CSI M and three bytes.
  if (k < pending_.size() && at(k) == 'M') {
    return pending_.size() >= k + 4 ? k + 4 : 0;
  }
  while (k < pending_.size() && at(k) >= 0x30 && at(k) <= 0x3F) ++k;
  const std::size_t params_end = k;
  while (k < pending_.size() && at(k) >= 0x20 && at(k) <= 0x2F) ++k;
  if (k >= pending_.size()) {
    if (k <= kMaxSequence) return 0;
    discarding_ = true;  // the rest of this sequence is skipped as it arrives
    return k;
  }
  const unsigned char fin = at(k);
  if (fin < 0x40 || fin > 0x7E) return k;  // malformed: drop what came before
  const std::size_t used = k + 1;
  if (params_end != k) return used;  // intermediates: nothing we know
  std::string_view p(pending_.data() + start, params_end - start);
  char marker = 0;
  if (!p.empty() && (p[0] == '?' || p[0] == '>' || p[0] == '<' || p[0] == '=')) {
    marker = p[0];
    p.remove_prefix(1);
  }
  const Params params = parse_params(p);
  switch (fin) {
    case 'R':
      if (marker == 0 || marker == '?')
        out.push_back(reply('R', params.field[0][0], params.field[1][0]));
      return used;
    case 'c':
      if (marker == '?') out.push_back(reply('c', params.field[0][0], 0));
      return used;
    case 'u': {
      if (marker == '?') {
        out.push_back(reply('u', params.field[0][0], 0));
        return used;
      }
      if (marker != 0) return used;
      const int code = params.field[0][0];
      const int mods = params.field[1][0] > 0 ? params.field[1][0] - 1 : 0;
      const KeyEvent::Type type = event_type(params.field[1][1]);
      const bool ctrl = (mods & 4) != 0;
      const bool shift = (mods & 1) != 0;
      if (ctrl && (code == 'c' || code == 'z')) {
        if (type == KeyEvent::Type::kPress) {
          out.push_back(
              key(code == 'c' ? KeyEvent::Type::kInterrupt : KeyEvent::Type::kSuspend, 0, ""));
        }
        return used;
      }
      if (code <= 0 || code > 0x7E) return used;
      unsigned char byte = static_cast<unsigned char>(code);
      if (shift && std::islower(byte) != 0) byte = static_cast<unsigned char>(std::toupper(byte));
      if (ctrl && std::isalpha(byte) != 0)
        byte = static_cast<unsigned char>(std::toupper(byte) - '@');
      if (auto e = ascii_key(byte, type)) {
        if (ctrl && std::isalpha(static_cast<unsigned char>(code)) != 0) {
          e->vk = std::toupper(code);
        }
        if (type == KeyEvent::Type::kRelease) e->bytes.clear();
        out.push_back(*e);
      } else if (type == KeyEvent::Type::kRelease) {
        if (auto pressed = ascii_key(byte, KeyEvent::Type::kPress); pressed && pressed->vk != 0) {
          out.push_back(key(KeyEvent::Type::kRelease, pressed->vk, ""));
        }
      }
      return used;
    }
    case 'A':
    case 'B':
    case 'C':
    case 'D':
      if (marker != 0) return used;
      if (auto e = arrow(static_cast<char>(fin), event_type(params.field[1][1]))) out.push_back(*e);
      return used;
    default:
      return used;  // function keys, Home, End, mouse, focus: nothing
  }
}

}  // namespace console
