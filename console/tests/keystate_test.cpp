// The key state of async_key_state (exact, and held for a while after a
// press where the terminal reports no release), and getch's queue.
#include "keystate.h"

#include <gtest/gtest.h>

#include "console/keys.h"

namespace console {
namespace {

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
  // Exact, a tap kept for the tick that finds it: down at every query until
  // the program waits; one seen down before its release, or not kept, goes.
  k.press(kVkEscape, 1500);
  k.release(kVkEscape, true);
  EXPECT_EQ(k.query(kVkEscape, 1600, true), 0x8001);
  EXPECT_EQ(k.query(kVkEscape, 1600, true), 0x8000);
  k.end_frame();
  EXPECT_EQ(k.query(kVkEscape, 1700, true), 0);
  k.press(kVkEscape, 1800);
  EXPECT_EQ(k.query(kVkEscape, 1800, true), 0x8001);
  k.release(kVkEscape, true);
  EXPECT_EQ(k.query(kVkEscape, 1800, true), 0);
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
