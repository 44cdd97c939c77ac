// The test double: it answers the requests a program sends as a terminal
// does, wherever its cursor stands.
#include "console/fake.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace console {
namespace {

// The test double answers as a terminal does, wherever its cursor stands.
TEST(FakeTerminal, AnswersRequestsWhereItsCursorIs) {
  struct Case {
    std::vector<std::string> writes;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{"\x1b[6n"}, "\x1b[3;2R"},
      {{"\x1b[?6n"}, "\x1b[?3;2R"},
      {{"\x1b[5;10H\x1b[6n"}, "\x1b[5;10R"},
      {{"ab\r\n\x1b[6n"}, "\x1b[4;1R"},
      {{"游□\x1b[6n"}, "\x1b[3;5R"},
      {{"\x1b"
        "7xyz\x1b"
        "8\x1b[6n"},
       "\x1b[3;2R"},
      {{"\x1b[", "6", "n"}, "\x1b[3;2R"},
      {{"\x1b[H\x1b[2B\x1b[4C\x1b[A\b\x1b[6n"}, "\x1b[2;4R"},
      {{"\x1b[c"}, "\x1b[?62;22c"},
      {{"\x1b[?u"}, "\x1b[?0u"},
      {{"\x1b[>11u\x1b[?u\x1b[<u\x1b[?u"}, "\x1b[?11u\x1b[?0u"},
  };
  for (const Case& c : cases) {
    FakeBackend fake({.kitty = true, .start_x = 1, .start_y = 2});
    for (const std::string& w : c.writes) fake.write(w);
    std::string got;
    while (got.size() < c.want.size()) {
      const WaitResult r = fake.wait(std::nullopt, got);
      if (r.closed) break;
    }
    EXPECT_EQ(got, c.want) << c.writes[0];
  }
}

}  // namespace
}  // namespace console
