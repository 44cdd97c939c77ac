// The decoder as data: byte sequences in, key events out.
#include <gtest/gtest.h>

#include "console/keys.h"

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

// Feeds the pieces one after another (1 ms apart), then lets time pass.
std::vector<Simple> decode(const std::vector<std::string>& pieces) {
  Decoder d;
  std::vector<KeyEvent> events;
  std::int64_t t = 0;
  for (const std::string& p : pieces) d.feed(p, t++, events);
  d.tick(t + Decoder::kEscTimeoutMs, events);
  std::vector<Simple> out;
  for (const KeyEvent& e : events) {
    if (e.type != Type::kReply) out.push_back({e.type, e.vk, e.bytes});
  }
  return out;
}

const Simple kUp{Type::kPress, kVkUp, "\xE0H"};
const Simple kDown{Type::kPress, kVkDown, "\xE0P"};
const Simple kLeft{Type::kPress, kVkLeft, "\xE0K"};
const Simple kRight{Type::kPress, kVkRight, "\xE0M"};
const Simple kEsc{Type::kPress, kVkEscape, "\x1b"};
const Simple kSpace{Type::kPress, kVkSpace, " "};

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
      {"function keys give nothing", {"\x1b[15~\x1bOP\x1b[1;2P\x1b[3~\x1b[H"}, {}},
      {"legacy mouse report", {"\x1b[M !!a"}, {{Type::kPress, 'A', "a"}}},
      {"SGR mouse report", {"\x1b[<0;10;5M"}, {}},
      {"cut-off sequence gives nothing", {"\x1b[12;"}, {}},
      {"malformed sequence then a key",
       {"\x1b[1\x01x"},
       {{Type::kText, 0, "\x01"}, {Type::kPress, 'X', "x"}}},
      {"alt and a key gives the key", {"\x1bq"}, {{Type::kPress, 'Q', "q"}}},
      {"text beyond ASCII gives nothing", {"\xe6\xb8\xb8z"}, {{Type::kPress, 'Z', "z"}}},
      {"OSC string swallowed", {"\x1b]11;rgb:0/0/0\x07k"}, {{Type::kPress, 'K', "k"}}},
      {"kitty press and release", {"\x1b[A\x1b[1;1:3A"}, {kUp, {Type::kRelease, kVkUp, ""}}},
      {"kitty repeat", {"\x1b[1;1:2D"}, {{Type::kRepeat, kVkLeft, "\xE0K"}}},
      {"kitty Esc and space",
       {"\x1b[27u\x1b[27;1:3u\x1b[32u"},
       {kEsc, {Type::kRelease, kVkEscape, ""}, kSpace}},
      {"kitty shifted letter", {"\x1b[97;2u"}, {{Type::kPress, 'A', "A"}}},
      {"kitty Ctrl+C", {"\x1b[99;5u\x1b[99;5:3u"}, {{Type::kInterrupt, 0, ""}}},
      {"kitty Ctrl+Z", {"\x1b[122;5u"}, {{Type::kSuspend, 0, ""}}},
      {"kitty modifier key alone", {"\x1b[57441;2u"}, {}},
      {"Ctrl+C byte", {"\x03"}, {{Type::kInterrupt, 0, ""}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.pieces), c.want) << c.name;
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

TEST(KeyStates, ExactAndPressHold) {
  KeyStates k;
  // Exact: down until released; the press bit is read once.
  k.press(kVkUp, 0);
  EXPECT_EQ(k.query(kVkUp, 1000, true), 0x8001);
  EXPECT_EQ(k.query(kVkUp, 1000, true), 0x8000);
  k.release(kVkUp);
  EXPECT_EQ(k.query(kVkUp, 1000, true), 0);
  // A tap between two queries: only the first query sees it.
  k.press(kVkLeft, 0);
  k.release(kVkLeft);
  EXPECT_EQ(k.query(kVkLeft, 10, true), 1);
  EXPECT_EQ(k.query(kVkLeft, 10, true), 0);
  // Press-hold: held for kHoldMs after the press.
  k.press(kVkDown, 100);
  EXPECT_EQ(k.query(kVkDown, 100 + KeyStates::kHoldMs - 1, false), 0x8001);
  EXPECT_EQ(k.query(kVkDown, 100 + KeyStates::kHoldMs, false), 0);
  EXPECT_EQ(k.query(kVkSpace, 0, false), 0);
  // Press-hold: once a query has found it held, the next frame lets it go;
  // a key not yet seen stays, and a repeat holds it again.
  k.press(kVkLeft, 1000);
  k.press(kVkRight, 1000);
  EXPECT_EQ(k.query(kVkLeft, 1010, false), 0x8001);
  EXPECT_EQ(k.query(kVkLeft, 1010, false), 0x8000);  // the same tick: still held
  k.end_frame();
  EXPECT_EQ(k.query(kVkLeft, 1020, false), 0);
  EXPECT_EQ(k.query(kVkRight, 1020, false), 0x8001);
  k.repeat(kVkLeft, 1030);
  EXPECT_EQ(k.query(kVkLeft, 1040, false), 0x8000);
  // Exact state is never let go by a frame.
  k.press(kVkEscape, 2000);
  EXPECT_EQ(k.query(kVkEscape, 2000, true), 0x8001);
  k.end_frame();
  EXPECT_EQ(k.query(kVkEscape, 9000, true), 0x8000);
}

TEST(TextQueue, ArrowSecondByteWaitsForGetchOnly) {
  TextQueue q;
  q.push("\xE0H");
  q.push("1");
  EXPECT_EQ(q.getch(), 0xE0);
  ASSERT_TRUE(q.has_key());
  EXPECT_EQ(q.take_key(), "1");  // line input takes whole keys
  EXPECT_FALSE(q.empty());
  EXPECT_EQ(q.getch(), 'H');
  EXPECT_TRUE(q.empty());
}

}  // namespace
}  // namespace console
