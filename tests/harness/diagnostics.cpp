// Failure messages: termios settings compared flag by flag, bytes spelled out.
#include "harness/diagnostics.h"

#include <array>
#include <cstdio>

namespace harness {
namespace {

struct FlagName {
  tcflag_t flag;
  const char* name;
};

constexpr std::array kIflags{
    FlagName{BRKINT, "BRKINT"},   FlagName{ICRNL, "ICRNL"}, FlagName{INLCR, "INLCR"},
    FlagName{IGNCR, "IGNCR"},     FlagName{INPCK, "INPCK"}, FlagName{ISTRIP, "ISTRIP"},
    FlagName{IXON, "IXON"},       FlagName{IXOFF, "IXOFF"}, FlagName{IXANY, "IXANY"},
    FlagName{IMAXBEL, "IMAXBEL"}, FlagName{IUTF8, "IUTF8"}, FlagName{PARMRK, "PARMRK"},
    FlagName{IGNBRK, "IGNBRK"}};
constexpr std::array kOflags{FlagName{OPOST, "OPOST"}, FlagName{ONLCR, "ONLCR"},
                             FlagName{OCRNL, "OCRNL"}, FlagName{ONLRET, "ONLRET"}};
constexpr std::array kCflags{FlagName{CSIZE, "CSIZE"},   FlagName{PARENB, "PARENB"},
                             FlagName{CREAD, "CREAD"},   FlagName{HUPCL, "HUPCL"},
                             FlagName{CSTOPB, "CSTOPB"}, FlagName{CLOCAL, "CLOCAL"}};
constexpr std::array kLflags{
    FlagName{ISIG, "ISIG"},       FlagName{ICANON, "ICANON"}, FlagName{ECHO, "ECHO"},
    FlagName{ECHOE, "ECHOE"},     FlagName{ECHOK, "ECHOK"},   FlagName{ECHONL, "ECHONL"},
    FlagName{ECHOCTL, "ECHOCTL"}, FlagName{ECHOKE, "ECHOKE"}, FlagName{IEXTEN, "IEXTEN"},
    FlagName{NOFLSH, "NOFLSH"},   FlagName{TOSTOP, "TOSTOP"}};

template <size_t N>
void compare_flags(std::string& out, const char* field, tcflag_t a, tcflag_t b,
                   const std::array<FlagName, N>& names) {
  if (a == b) return;
  std::array<char, 64> head{};
  std::snprintf(head.data(), head.size(), "%s: 0x%x vs 0x%x (", field, a, b);
  out += head.data();
  const tcflag_t differ = a ^ b;
  tcflag_t named = 0;
  bool first = true;
  for (const FlagName& f : names) {
    if ((differ & f.flag) == 0) continue;
    out += first ? "" : " ";
    out += f.name;
    named |= f.flag;
    first = false;
  }
  if ((differ & ~named) != 0) {
    std::array<char, 32> rest{};
    std::snprintf(rest.data(), rest.size(), "%s0x%x", first ? "" : " ", differ & ~named);
    out += rest.data();
  }
  out += ")\n";
}

const char* cc_name(size_t i) {
  switch (i) {
    case VINTR:
      return "VINTR";
    case VQUIT:
      return "VQUIT";
    case VERASE:
      return "VERASE";
    case VKILL:
      return "VKILL";
    case VEOF:
      return "VEOF";
    case VTIME:
      return "VTIME";
    case VMIN:
      return "VMIN";
    case VSTART:
      return "VSTART";
    case VSTOP:
      return "VSTOP";
    case VSUSP:
      return "VSUSP";
    default:
      return nullptr;
  }
}

}  // namespace

std::string termios_difference(const termios& a, const termios& b) {
  std::string out;
  compare_flags(out, "c_iflag", a.c_iflag, b.c_iflag, kIflags);
  compare_flags(out, "c_oflag", a.c_oflag, b.c_oflag, kOflags);
  compare_flags(out, "c_cflag", a.c_cflag & ~static_cast<tcflag_t>(CBAUD),
                b.c_cflag & ~static_cast<tcflag_t>(CBAUD), kCflags);
  compare_flags(out, "c_lflag", a.c_lflag, b.c_lflag, kLflags);
  for (size_t i = 0; i < NCCS; ++i) {
    if (a.c_cc[i] == b.c_cc[i]) continue;
    std::array<char, 64> line{};
    const char* name = cc_name(i);
    if (name != nullptr) {
      std::snprintf(line.data(), line.size(), "c_cc[%s]: %u vs %u\n", name, a.c_cc[i], b.c_cc[i]);
    } else {
      std::snprintf(line.data(), line.size(), "c_cc[%zu]: %u vs %u\n", i, a.c_cc[i], b.c_cc[i]);
    }
    out += line.data();
  }
  if (cfgetispeed(&a) != cfgetispeed(&b) || cfgetospeed(&a) != cfgetospeed(&b)) {
    out += "speed differs\n";
  }
  return out;
}

std::string printable(std::string_view bytes) {
  std::string out;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case 0x1b:
        out += "\\e";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          std::array<char, 8> hex{};
          std::snprintf(hex.data(), hex.size(), "\\x%02x", c);
          out += hex.data();
        } else {
          out += ch;
        }
    }
  }
  return out;
}

}  // namespace harness
