// The programs of the unpacked Debian package, each started by name from PATH
// in a pseudo-terminal: its first screen appears, the player leaves it the
// usual way, and it ends with status 0 and the terminal as it was.
//
// PACKAGE_BINDIR names the directory of the programs inside the scratch root
// (for example ROOT/usr/games); test-package.sh sets it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "harness/pty_session.h"

namespace {

using harness::PtySession;

struct Case {
  const char* program;
  int cols;
  int rows;
  const char* first_screen;  // text that shows the first screen is complete
  std::pair<int, int> title_at;
  const char* title;
  const char* leave;  // what the player types to leave
  const char* last_screen;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.program;
}

// Each program's own way out from its first screen: Esc in brakka's game,
// "3" at zemlo's menu, "2" at orvane's welcome menu.
const std::vector<Case> kCases = {
    {"brakka", 80, 25, "speed : 300ms", {17, 2}, "Brakka", "\x1b", "Exit."},
    {"zemlo", 80, 25, "请输入1或2或3:[", {31, 1}, "1、开始游戏", "3\r", ""},
    {"orvane", 100, 30, "请选择[1 2]:[", {23, 2}, "Orvane", "2\r", ""},
};

class PackagedProgram : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const char* bindir = std::getenv("PACKAGE_BINDIR");
    ASSERT_NE(bindir, nullptr) << "PACKAGE_BINDIR is not set";
    // Only the package's directory: a program found by name is the packaged one.
    ASSERT_EQ(::setenv("PATH", bindir, 1), 0);
  }
};

TEST_P(PackagedProgram, StartsFromPathShowsItsFirstScreenAndLeavesCleanly) {
  const Case& c = GetParam();
  harness::SessionOptions opts;
  opts.cols = c.cols;
  opts.rows = c.rows;
  PtySession s({c.program}, opts);
  ASSERT_TRUE(s.wait_for_text(c.first_screen)) << s.screen_text();
  const auto title = s.find_text(c.title);
  ASSERT_TRUE(title.has_value()) << s.screen_text();
  EXPECT_EQ(*title, c.title_at) << s.screen_text();

  s.send(c.leave);
  EXPECT_EQ(s.wait_exit(), 0) << s.screen_text();
  if (*c.last_screen != '\0') {
    EXPECT_EQ(s.screen_text(), c.last_screen);
  }
  EXPECT_EQ(harness::termios_difference(s.termios_now(), s.termios_at_start()), "");
  EXPECT_TRUE(s.cursor_visible());
}

INSTANTIATE_TEST_SUITE_P(Package, PackagedProgram, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param_info) {
                           return std::string(param_info.param.program);
                         });

}  // namespace
