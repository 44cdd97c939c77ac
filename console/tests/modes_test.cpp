// The terminal modes the console sets: what the crash handler's bytes undo,
// and how a stop undoes them and the continue sets them again.
#include "modes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "console/backend.h"
#include "console/console.h"
#include "console/fake.h"
#include "console/keys.h"

namespace console {
namespace {

TEST(Modes, CrashBytesUndoWhatIsOnAndNothingElse) {
  TestConsole tc({.kitty = true});
  Console& con = tc.console();
  EXPECT_EQ(crash_restore_bytes(), "\r\n");
  con.cls();
  con.sleep_ms(1);  // the cursor is hidden while the program sleeps
  EXPECT_EQ(crash_restore_bytes(), "\x1b[?25h\r\n");
  con.color(12);
  con.print("x");
  con.async_key_state(kVkUp);
  con.sleep_ms(1);
  // The picture is the "x" on the top row: the line below it follows.
  EXPECT_EQ(crash_restore_bytes(), "\x1b[<u\x1b[m\x1b[?25h\x1b[1H\r\n");
  // Back to typed text: the protocol is popped, the prompt shows the cursor.
  con.color(7);
  EXPECT_FALSE(con.kbhit());
  con.gotoxy(3, 5);
  con.print("y");
  con.flush();
  EXPECT_EQ(crash_restore_bytes(), "\x1b[m\x1b[6H\r\n");
  // The modes as they were, the picture longer: the line below it is lower.
  con.gotoxy(0, 8);
  con.print("z");
  con.flush();
  EXPECT_EQ(crash_restore_bytes(), "\x1b[m\x1b[9H\r\n");
}

TEST(Modes, AStopUndoesThemAndTheContinueSetsThemAgain) {
  for (int signo : {kSigTstp, kSigCont}) {
    TestConsole tc({.kitty = true});
    Console& con = tc.console();
    con.cls();
    con.print("board");
    con.async_key_state(kVkUp);
    con.sleep_ms(10);
    const std::size_t before = tc.fake().output().size();
    tc.fake().signal_at(50, signo);
    con.sleep_ms(100);
    const std::string after = tc.fake().output().substr(before);
    const std::size_t redraw = after.find("\x1b[2J");
    ASSERT_NE(redraw, std::string::npos) << signo;
    EXPECT_NE(after.find("board", redraw), std::string::npos) << signo;
    const std::size_t push = after.find("\x1b[>11u");
    if (signo == kSigTstp) {
      ASSERT_NE(push, std::string::npos);
      EXPECT_LT(push, redraw);
      EXPECT_LT(after.find("\x1b[<u"), push);
    } else {
      // Stopped from outside, nothing was popped: nothing is pushed again.
      EXPECT_EQ(push, std::string::npos);
      EXPECT_EQ(after.find("\x1b[<u"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace console
