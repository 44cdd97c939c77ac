// The decoder as data: byte sequences in, key events out.
#include "decoder.h"

#include <gtest/gtest.h>

namespace console {
namespace {

using Type = KeyEvent::Type;

struct Simple {
  Type type;
  int vk;
  std::string bytes;
  bool operator==(const Simple&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Simple& s) {
  os << "{type " << static_cast<int>(s.type) << ", vk " << s.vk << ", bytes";
  for (char c : s.bytes) os << " " << static_cast<int>(static_cast<unsigned char>(c));
  return os << '}';
}

std::vector<Simple> simple(const std::vector<KeyEvent>& events) {
  std::vector<Simple> out;
  for (const KeyEvent& e : events) {
    if (e.type != Type::kReply) out.push_back({e.type, e.vk, e.bytes});
  }
  return out;
}

// Feeds the pieces one after another (1 ms apart), then lets time pass.
std::vector<Simple> decode(const std::vector<std::string>& pieces,
                           Charset charset = Charset::kUtf8) {
  Decoder d(charset);
  std::vector<KeyEvent> events;
  std::int64_t t = 0;
  for (const std::string& p : pieces) d.feed(p, t++, events);
  d.tick(t + Decoder::kEscTimeoutMs, events);
  return simple(events);
}

// getch's two bytes of a function or navigation key.
std::string two(int prefix, int code) {
  return {static_cast<char>(prefix), static_cast<char>(code)};
}

const Simple kUp{Type::kPress, kVkUp, "\xE0H"};
const Simple kDown{Type::kPress, kVkDown, "\xE0P"};
const Simple kLeft{Type::kPress, kVkLeft, "\xE0K"};
const Simple kRight{Type::kPress, kVkRight, "\xE0M"};
const Simple kEsc{Type::kPress, kVkEscape, "\x1b"};
const Simple kSpace{Type::kPress, kVkSpace, " "};
const Simple kF1{Type::kPress, kVkF1, two(0, 59)};
const Simple kF3{Type::kPress, kVkF1 + 2, two(0, 61)};
const Simple kF5{Type::kPress, kVkF1 + 4, two(0, 63)};
const Simple kF10{Type::kPress, kVkF1 + 9, two(0, 68)};
const Simple kF11{Type::kPress, kVkF1 + 10, two(0xE0, 133)};
const Simple kF12{Type::kPress, kVkF12, two(0xE0, 134)};
const Simple kHome{Type::kPress, kVkHome, two(0xE0, 71)};
const Simple kEnd{Type::kPress, kVkEnd, two(0xE0, 79)};
const Simple kPageUp{Type::kPress, kVkPrior, two(0xE0, 73)};
const Simple kPageDown{Type::kPress, kVkNext, two(0xE0, 81)};
const Simple kInsert{Type::kPress, kVkInsert, two(0xE0, 82)};
const Simple kDelete{Type::kPress, kVkDelete, two(0xE0, 83)};
const Simple kZ{Type::kPress, 'Z', "z"};

struct Case {
  const char* name;
  std::vector<std::string> pieces;
  std::vector<Simple> want;
};

TEST(Decoder, Table) {
  const std::vector<Case> cases = {
      {"arrows", {"\x1b[A\x1b[B\x1b[D\x1b[C"}, {kUp, kDown, kLeft, kRight}},
      {"application-mode arrows", {"\x1bOA\x1bOD"}, {kUp, kLeft}},
      {"modified arrow", {"\x1b[1;5A"}, {kUp}},
      {"letters digits space",
       {"aW1 "},
       {{Type::kPress, 'A', "a"}, {Type::kPress, 'W', "W"}, {Type::kPress, '1', "1"}, kSpace}},
      {"enter and backspace",
       {"\r\x7f"},
       {{Type::kPress, kVkReturn, "\r"}, {Type::kPress, kVkBack, "\b"}}},
      {"lone Esc after the timeout", {"\x1b"}, {kEsc}},
      {"Esc Esc", {"\x1b\x1b"}, {kEsc, kEsc}},
      {"Esc then an arrow", {"\x1b\x1b[A"}, {kEsc, kUp}},
      {"arrow split across reads", {"\x1b", "[", "A"}, {kUp}},
      {"arrow split after the CSI", {"\x1b[", "B"}, {kDown}},
      {"xterm F1 to F4",
       {"\x1bOP\x1bOQ\x1bOR\x1bOS"},
       {kF1, {Type::kPress, kVkF1 + 1, two(0, 60)}, kF3, {Type::kPress, kVkF1 + 3, two(0, 62)}}},
      {"xterm F5 to F12",
       {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"},
       {kF5,
        {Type::kPress, kVkF1 + 5, two(0, 64)},
        {Type::kPress, kVkF1 + 6, two(0, 65)},
        {Type::kPress, kVkF1 + 7, two(0, 66)},
        {Type::kPress, kVkF1 + 8, two(0, 67)},
        kF10,
        kF11,
        kF12}},
      {"F1 to F4 of older terminals", {"\x1b[11~\x1b[13~"}, {kF1, kF3}},
      {"navigation keys",
       {"\x1b[H\x1b[F\x1b[5~\x1b[6~\x1b[2~\x1b[3~"},
       {kHome, kEnd, kPageUp, kPageDown, kInsert, kDelete}},
      {"Home and End in their other forms",
       {"\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~"},
       {kHome, kEnd, kHome, kEnd, kHome, kEnd}},
      {"modifiers ignored",
       {"\x1b[1;5P\x1b[15;2~\x1b[1;3H\x1b[3;5~\x1bO2S\x1b[24;8~"},
       {kF1, kF5, kHome, kDelete, {Type::kPress, kVkF1 + 3, two(0, 62)}, kF12}},
      {"keys outside the table give nothing", {"\x1b[25~\x1b[200~\x1b[Z\x1bOa\x1b[?5~"}, {}},
      {"Begin has a key state but no getch bytes",
       {"\x1b[E\x1bOE"},
       {{Type::kPress, kVkClear, ""}, {Type::kPress, kVkClear, ""}}},
      {"kitty F1 to F4",
       {"\x1b[P\x1b[Q\x1b[13~\x1b[S"},
       {kF1, {Type::kPress, kVkF1 + 1, two(0, 60)}, kF3, {Type::kPress, kVkF1 + 3, two(0, 62)}}},
      {"kitty function key repeat and release",
       {"\x1b[1;1:2P\x1b[1;1:3P\x1b[3;5:2~\x1b[3;1:3~\x1b[1;2:3H"},
       {{Type::kRepeat, kVkF1, two(0, 59)},
        {Type::kRelease, kVkF1, ""},
        {Type::kRepeat, kVkDelete, two(0xE0, 83)},
        {Type::kRelease, kVkDelete, ""},
        {Type::kRelease, kVkHome, ""}}},
      {"kitty number pad without NumLock",
       {"\x1b[57417u\x1b[57418u\x1b[57419u\x1b[57420u\x1b[57421u\x1b[57422u\x1b[57423u"
        "\x1b[57424u\x1b[57425u\x1b[57426u\x1b[57427u"},
       {{Type::kPress, kVkLeft, two(0, 75)},
        {Type::kPress, kVkRight, two(0, 77)},
        {Type::kPress, kVkUp, two(0, 72)},
        {Type::kPress, kVkDown, two(0, 80)},
        {Type::kPress, kVkPrior, two(0, 73)},
        {Type::kPress, kVkNext, two(0, 81)},
        {Type::kPress, kVkHome, two(0, 71)},
        {Type::kPress, kVkEnd, two(0, 79)},
        {Type::kPress, kVkInsert, two(0, 82)},
        {Type::kPress, kVkDelete, two(0, 83)},
        {Type::kPress, kVkClear, ""}}},
      {"kitty number pad arrows repeat and release",
       {"\x1b[57417;1:2u\x1b[57417;1:3u\x1b[57420;3u"},
       {{Type::kRepeat, kVkLeft, two(0, 75)},
        {Type::kRelease, kVkLeft, ""},
        {Type::kPress, kVkDown, two(0, 80)}}},
      {"kitty number pad with NumLock",
       {"\x1b[57399u\x1b[57408;129u\x1b[57414u\x1b[57409u\x1b[57410u\x1b[57411u\x1b[57412u"
        "\x1b[57413u\x1b[57415u\x1b[57416u\x1b[57400;1:3u"},
       {{Type::kPress, '0', "0"},
        {Type::kPress, '9', "9"},
        {Type::kPress, kVkReturn, "\r"},
        {Type::kText, 0, "."},
        {Type::kText, 0, "/"},
        {Type::kText, 0, "*"},
        {Type::kText, 0, "-"},
        {Type::kText, 0, "+"},
        {Type::kText, 0, "="},
        {Type::kText, 0, ","},
        {Type::kRelease, '1', ""}}},
      {"application keypad",
       {"\x1bOp\x1bOy\x1bOM\x1bOk"},
       {{Type::kPress, '0', "0"},
        {Type::kPress, '9', "9"},
        {Type::kPress, kVkReturn, "\r"},
        {Type::kText, 0, "+"}}},
      {"SS3 cut by a sequence", {"\x1bO\x1b[A"}, {kUp}},
      {"legacy mouse report", {"\x1b[M !!a"}, {{Type::kPress, 'A', "a"}}},
      {"SGR mouse report", {"\x1b[<0;10;5M"}, {}},
      {"cut-off sequence gives nothing", {"\x1b[12;"}, {}},
      {"malformed sequence then a key",
       {"\x1b[1\x01x"},
       {{Type::kText, 0, "\x01"}, {Type::kPress, 'X', "x"}}},
      {"alt and a key gives the key", {"\x1bq"}, {{Type::kPress, 'Q', "q"}}},
      {"text beyond ASCII gives nothing", {"\xe6\xb8\xb8z"}, {{Type::kPress, 'Z', "z"}}},
      {"OSC string swallowed", {"\x1b]11;rgb:0/0/0\x07k"}, {{Type::kPress, 'K', "k"}}},
      {"every kind of control string",
       {"\x1bP1$r0m\x1b\\\x1b_Ga=q\x1b\\\x1b^pm\x07\x1bXsos\x1b\\z"},
       {kZ}},
      {"string terminator split across reads", {"\x1bPq#0;1\x1b", "\\z"}, {kZ}},
      {"string cut by a sequence", {"\x1b]0;title\x1b[A"}, {kUp}},
      {"strings far longer than a read",
       {"\x1b]52;c;" + std::string(4096, 'Q'), std::string(4096, 'r') + "3\r",
        std::string(9000, '1') + "3\r\x07z", "\x1bP" + std::string(70000, '3') + "\r\x1b\\z"},
       {kZ, kZ}},
      {"kitty press and release", {"\x1b[A\x1b[1;1:3A"}, {kUp, {Type::kRelease, kVkUp, ""}}},
      {"kitty repeat", {"\x1b[1;1:2D"}, {{Type::kRepeat, kVkLeft, "\xE0K"}}},
      {"kitty Esc and space",
       {"\x1b[27u\x1b[27;1:3u\x1b[32u"},
       {kEsc, {Type::kRelease, kVkEscape, ""}, kSpace}},
      {"kitty shifted letter", {"\x1b[97;2u"}, {{Type::kPress, 'A', "A"}}},
      {"kitty Ctrl+C", {"\x1b[99;5u\x1b[99;5:3u"}, {{Type::kInterrupt, 0, ""}}},
      {"kitty Ctrl+Z", {"\x1b[122;5u"}, {{Type::kSuspend, 0, ""}}},
      {"kitty Ctrl+backslash",
       {"\x1b[92;5u\x1b[92;5:3u\x1b[92;7u"},
       {{Type::kQuit, 0, ""}, {Type::kQuit, 0, ""}}},
      {"backslash without Ctrl", {"\x1b[92u"}, {{Type::kText, 0, "\\"}}},
      {"kitty modifier key alone", {"\x1b[57441;2u"}, {}},
      {"Ctrl+C, Ctrl+Z and Ctrl+backslash bytes",
       {"\x03\x1a\x1c"},
       {{Type::kInterrupt, 0, ""}, {Type::kSuspend, 0, ""}, {Type::kQuit, 0, ""}}},
      // 8-bit C1 controls, which begin no UTF-8 character: read as their
      // 7-bit forms are, strings skipped to BEL, ESC backslash or ST (0x9C).
      {"8-bit OSC to ST",
       {"\x9d"
        "0;title\x9c"
        "z"},
       {kZ}},
      {"8-bit OSC to BEL, in pieces", {"\x9d", "2;ti", "tle\x07", "z"}, {kZ}},
      {"8-bit DCS to ESC backslash", {"\x90q#0;2\x1b\\z"}, {kZ}},
      {"8-bit APC, PM and SOS", {"\x9fGa\x9c\x9epm\x9c\x98sos\x9cz"}, {kZ}},
      {"ST inside a character of the string ends nothing",
       {"\x9d"
        "0;\xc5\x9c"
        "kk\x9c"
        "z"},
       {kZ}},
      {"8-bit CSI and SS3 keys",
       {"\x9b"
        "A\x9b"
        "1;5D\x8fP"},
       {kUp, kLeft, kF1}},
      {"a character ending in a C1 byte is text",
       {"\xc3\x9b"
        "Az\xc2\x9d"
        "k"},
       {{Type::kPress, 'A', "A"}, kZ, {Type::kPress, 'K', "k"}}},
      {"other C1 bytes give nothing", {"\x85\x9cz"}, {kZ}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.pieces), c.want) << c.name;
  }
}

TEST(Decoder, TypedTextInTheLocalesEncoding) {
  struct Text {
    const char* name;
    Charset charset;
    std::vector<std::string> pieces;
    std::vector<Simple> want;
  };
  const Simple w{Type::kPress, 'W', "W"};
  const std::vector<Text> cases = {
      {"GBK character with an ASCII trail byte", Charset::kGbk, {"\xb0W"}, {}},
      {"GBK characters, then a key", Charset::kGbk, {"\xc4\xe3\xba\xc3\xb0\x57z"}, {kZ}},
      {"GBK character split across reads", Charset::kGbk, {"\xb0", "W", "z"}, {kZ}},
      {"GB18030 four-byte character", Charset::kGbk, {"\x81\x30\x81\x30\x95\x32\x82\x36z"}, {kZ}},
      {"GB18030 character byte by byte", Charset::kGbk, {"\x81", "0", "\x81", "1", "z"}, {kZ}},
      {"cut-off character: nothing", Charset::kGbk, {"\x81\x30\x81"}, {}},
      {"a lead byte before a key: the key",
       Charset::kGbk,
       {"\xb0\x1b[A\xb0\r"},
       {kUp, {Type::kPress, kVkReturn, "\r"}}},
      {"bytes that start no character", Charset::kGbk, {"\x80z\xffz"}, {kZ, kZ}},
      {"UTF-8 characters", Charset::kUtf8, {"\xe7\x99\xa2\xf0\x9f\x98", "\x80z"}, {kZ}},
      {"UTF-8: a stray byte is not a lead", Charset::kUtf8, {"\xb0W"}, {w}},
  };
  for (const Text& c : cases) {
    EXPECT_EQ(decode(c.pieces, c.charset), c.want) << c.name;
  }
}

// Bytes arriving at given times, as the console feeds them: a wait ends at
// the decoder's deadline if that comes first; a wait that ends with input
// feeds it and then lets the decoder see the time (bytes "": time only).
struct Arrival {
  std::int64_t t;
  std::string bytes;
};

std::vector<Simple> decode_at(const std::vector<Arrival>& arrivals,
                              Charset charset = Charset::kUtf8) {
  Decoder d(charset);
  std::vector<KeyEvent> events;
  for (const Arrival& a : arrivals) {
    if (auto due = d.deadline(); due && *due < a.t) d.tick(*due, events);
    d.feed(a.bytes, a.t, events);
    d.tick(a.t, events);
  }
  return simple(events);
}

TEST(Decoder, TimeoutsAtTheThreshold) {
  constexpr std::int64_t T = Decoder::kEscTimeoutMs;
  const std::string long_csi = "\x1b[" + std::string(70, '1');
  const Simple seven{Type::kPress, '7', "7"};
  struct Timed {
    const char* name;
    std::vector<Arrival> arrivals;
    std::vector<Simple> want;
  };
  const std::vector<Timed> cases = {
      {"Esc: nothing before the timeout", {{0, "\x1b"}, {T - 1, ""}}, {}},
      {"Esc at the timeout", {{0, "\x1b"}, {T, ""}}, {kEsc}},
      {"an arrow's tail just before the timeout", {{0, "\x1b"}, {T - 1, "[A"}}, {kUp}},
      {"an arrow's bytes spread out", {{0, "\x1b"}, {T - 1, "["}, {2 * T - 2, "1;5A"}}, {kUp}},
      {"Esc, then a key after the timeout", {{0, "\x1b"}, {T, ""}, {T, "z"}}, {kEsc, kZ}},
      {"kitty Esc at once", {{0, "\x1b[27u"}}, {kEsc}},
      {"cut-off sequence given up at the timeout", {{0, "\x1b[1;"}, {T, ""}, {T, "7"}}, {seven}},
      {"overlong CSI: a byte before the timeout is skipped", {{0, long_csi}, {T - 1, "7"}}, {}},
      {"overlong CSI: skipping ends at the timeout", {{0, long_csi}, {T, ""}, {T, "7"}}, {seven}},
      {"overlong CSI: its final byte ends it", {{0, long_csi}, {1, "~7"}}, {seven}},
      {"unterminated string: skipped until the timeout",
       {{0, "\x1b]0;a"}, {T - 1, "bc"}, {2 * T - 2, "7"}},
       {}},
      {"unterminated string: ends the timeout after its last byte",
       {{0, "\x1b]0;a"}, {T - 1, "bc"}, {2 * T - 1, ""}, {2 * T - 1, "7"}},
       {seven}},
      {"string terminator's ESC, then the timeout",
       {{0, "\x1bPx\x1b"}, {T, ""}, {T, "7"}},
       {seven}},
      {"GBK lead byte given up at the timeout", {{0, "\xb0"}, {T, ""}, {T, "7"}}, {seven}},
  };
  for (const Timed& c : cases) {
    EXPECT_EQ(decode_at(c.arrivals, Charset::kGbk), c.want) << c.name;
  }
}

TEST(Decoder, EscWaitsForTheTimeoutAndNoLonger) {
  Decoder d;
  std::vector<KeyEvent> events;
  d.feed("\x1b", 100, events);
  ASSERT_TRUE(d.deadline().has_value());
  EXPECT_EQ(*d.deadline(), 100 + Decoder::kEscTimeoutMs);
  d.tick(100 + Decoder::kEscTimeoutMs - 1, events);
  EXPECT_TRUE(events.empty());
  d.tick(100 + Decoder::kEscTimeoutMs, events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].vk, kVkEscape);
  EXPECT_FALSE(d.deadline().has_value());
}

TEST(Decoder, Replies) {
  Decoder d;
  std::vector<KeyEvent> events;
  d.feed("\x1b[?12;40R\x1b[3;7R\x1b[?1u\x1b[?62;22c", 0, events);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].reply, 'R');
  EXPECT_EQ(events[0].arg1, 12);
  EXPECT_EQ(events[0].arg2, 40);
  EXPECT_EQ(events[1].arg1, 3);
  EXPECT_EQ(events[1].arg2, 7);
  EXPECT_EQ(events[2].reply, 'u');
  EXPECT_EQ(events[2].arg1, 1);
  EXPECT_EQ(events[3].reply, 'c');
}

TEST(Decoder, EndlessGarbageStaysBounded) {
  Decoder d;
  std::vector<KeyEvent> events;
  d.feed("\x1b[", 0, events);
  for (int k = 0; k < 10000; ++k) d.feed("1;", 0, events);
  d.tick(1000, events);
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(d.deadline().has_value());
}

}  // namespace
}  // namespace console
