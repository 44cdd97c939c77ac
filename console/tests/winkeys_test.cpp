// Windows console key events, through the translator and the decoder: what
// getch and the key state see.
#include "winkeys.h"

#include <gtest/gtest.h>

#include <vector>

#include "decoder.h"

namespace console {
namespace {

constexpr int kVkShift = 0x10;

WinKeyEvent down(int vk, char32_t ch = 0, bool enhanced = false) {
  WinKeyEvent e;
  e.down = true;
  e.vk = vk;
  e.ch = ch;
  e.enhanced = enhanced;
  return e;
}

WinKeyEvent up(int vk, char32_t ch = 0, bool enhanced = false) {
  WinKeyEvent e = down(vk, ch, enhanced);
  e.down = false;
  return e;
}

std::vector<KeyEvent> decode(const std::string& bytes) {
  Decoder d;
  std::vector<KeyEvent> out;
  d.feed(bytes, 0, out);
  d.tick(1000, out);
  return out;
}

KeyEvent ev(KeyEvent::Type type, int vk, std::string bytes) {
  KeyEvent e;
  e.type = type;
  e.vk = vk;
  e.bytes = std::move(bytes);
  return e;
}

using T = KeyEvent::Type;

TEST(WinKeys, PressRepeatAndReleaseReachTheKeyStateAndGetch) {
  struct Case {
    const char* what;
    std::vector<WinKeyEvent> events;
    std::vector<KeyEvent> want;
  };
  WinKeyEvent held_up = down(kVkUp, 0, true);
  held_up.repeat = 3;  // one record for a press and two auto-repeats
  WinKeyEvent ctrl_c = down('C', 3);
  ctrl_c.ctrl = true;
  WinKeyEvent ctrl_z = down('Z', 0x1A);
  ctrl_z.ctrl = true;
  WinKeyEvent altgr_q = down('Q', '@');  // AltGr is Ctrl and Alt together
  altgr_q.ctrl = true;
  altgr_q.alt = true;
  const std::vector<Case> cases = {
      {"grey arrow",
       {down(kVkUp, 0, true), up(kVkUp, 0, true)},
       {ev(T::kPress, kVkUp, "\xE0H"), ev(T::kRelease, kVkUp, "")}},
      {"held arrow",
       {held_up, down(kVkUp, 0, true), up(kVkUp, 0, true)},
       {ev(T::kPress, kVkUp, "\xE0H"), ev(T::kRepeat, kVkUp, "\xE0H"),
        ev(T::kRepeat, kVkUp, "\xE0H"), ev(T::kRepeat, kVkUp, "\xE0H"),
        ev(T::kRelease, kVkUp, "")}},
      {"letters as typed",
       {down('A', 'a'), up('A', 'a'), down(kVkShift), down('K', 'K'), up(kVkShift), up('K', 'k')},
       {ev(T::kPress, 'A', "a"), ev(T::kRelease, 'A', ""), ev(T::kPress, 'K', "K"),
        ev(T::kRelease, 'K', "")}},
      {"digit, space, Esc, Enter, Backspace",
       {down('1', '1'), down(kVkSpace, ' '), down(kVkEscape, 0x1B), down(kVkReturn, '\r'),
        down(kVkBack, 8)},
       {ev(T::kPress, '1', "1"), ev(T::kPress, kVkSpace, " "), ev(T::kPress, kVkEscape, "\x1b"),
        ev(T::kPress, kVkReturn, "\r"), ev(T::kPress, kVkBack, "\b")}},
      {"Esc without a character (Wine)", {down(kVkEscape)}, {ev(T::kPress, kVkEscape, "\x1b")}},
      {"Ctrl+C ends, Ctrl+Z does nothing", {ctrl_z, ctrl_c}, {ev(T::kInterrupt, 0, "")}},
      {"AltGr gives its character", {altgr_q}, {ev(T::kText, 0, "@")}},
      {"a release without a press: the Enter that started the program", {up(kVkReturn, '\r')}, {}},
      {"Shift alone", {down(kVkShift), up(kVkShift)}, {}},
  };
  for (const Case& c : cases) {
    WinKeyTranslator t;
    std::string bytes;
    for (const WinKeyEvent& e : c.events) t.translate(e, bytes);
    EXPECT_EQ(decode(bytes), c.want) << c.what;
  }
}

// The forms a terminal sends, so the decoder gives getch the console
// runtime's codes (its table of extended keys): the grey keys with 0xE0, the
// number pad's (NumLock off) with 0.
TEST(WinKeys, FunctionAndNavigationKeysInTheTerminalForms) {
  struct Case {
    WinKeyEvent event;
    const char* press;
  };
  const std::vector<Case> cases = {
      {down(kVkUp, 0, true), "\x1b[A"},
      {down(kVkUp), "\x1b[57419u"},
      {down(kVkLeft, 0, true), "\x1b[D"},
      {down(kVkLeft), "\x1b[57417u"},
      {down(kVkHome, 0, true), "\x1b[H"},
      {down(kVkHome), "\x1b[57423u"},
      {down(0x2E, 0, true), "\x1b[3~"},
      {down(0x22, 0, true), "\x1b[6~"},
      {down(kVkF1), "\x1b[P"},
      {down(kVkF1 + 2), "\x1b[13~"},
      {down(kVkF1 + 4), "\x1b[15~"},
      {down(kVkF1 + 11), "\x1b[24~"},
  };
  for (const Case& c : cases) {
    WinKeyTranslator t;
    std::string bytes;
    t.translate(c.event, bytes);
    EXPECT_EQ(bytes, c.press) << c.event.vk;
    const std::vector<KeyEvent> events = decode(bytes);
    ASSERT_EQ(events.size(), 1U) << c.event.vk;
    EXPECT_EQ(events[0].vk, c.event.vk);
    const bool pad = !c.event.enhanced && c.event.vk < kVkF1;
    EXPECT_EQ(events[0].bytes, extended_bytes(c.event.vk, pad)) << c.event.vk;
    WinKeyEvent release = c.event;
    release.down = false;
    bytes.clear();
    t.translate(release, bytes);
    EXPECT_NE(bytes.find(":3"), std::string::npos) << c.event.vk << ": " << bytes.substr(1);
  }
}

TEST(WinKeys, LosingTheFocusReleasesWhatIsHeld) {
  WinKeyTranslator t;
  std::string bytes;
  t.translate(down(kVkDown, 0, true), bytes);
  t.translate(down(kVkSpace, ' '), bytes);
  bytes.clear();
  t.release_all(bytes);
  const std::vector<KeyEvent> want = {ev(T::kRelease, kVkSpace, ""), ev(T::kRelease, kVkDown, "")};
  EXPECT_EQ(decode(bytes), want);
  bytes.clear();
  t.translate(up(kVkDown, 0, true), bytes);  // the late release: already done
  EXPECT_EQ(bytes, "");
}

}  // namespace
}  // namespace console
