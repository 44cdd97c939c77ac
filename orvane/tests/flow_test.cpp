// The whole program on the test console: the welcome menu, games ended by
// Esc and at the wall, the end screen, replays and every way out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"
#include "decoder.h"
#include "support.h"

namespace orvane {
namespace {

using console::kVkEscape;
using testing::Table;

constexpr const char* kWallMessage = "对不起，您撞到墙了。游戏结束！";
constexpr const char* kPausePrompt = "请按任意键继续";

std::string spaces(int n) {
  return std::string(static_cast<std::size_t>(n), ' ');
}

std::string trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The welcome menu as the screen's text, before an entry.
std::string menu_text() {
  const std::string side = spaces(7) + "|" + spaces(46) + "|";
  const std::string edge = spaces(7) + std::string(48, '-');
  std::vector<std::string> rows(13);
  rows[2] = spaces(23) + "Orvane";
  rows[6] = edge;
  rows[7] = side;
  rows[8] =
      spaces(7) + "|" + spaces(7) + "1.开始游戏" + spaces(10) + "2.退出游戏" + spaces(9) + "|";
  rows[9] = side;
  rows[10] = spaces(7) + "|" + spaces(7) + "请选择[1 2]:[ ]" + spaces(24) + "|";
  rows[11] = side;
  rows[12] = edge;
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i) text += (i == 0 ? "" : "\n") + rows[i];
  return text;
}

// The end screen as the screen's text, before an entry.
std::string end_text(bool wall, int score) {
  std::vector<std::string> rows(14);
  if (wall) rows[3] = spaces(13) + kWallMessage;
  rows[7] = spaces(23) + "您的得分是 " + std::to_string(score);
  rows[11] = spaces(8) + "我要重新玩一局-------1" + spaces(5) + "不玩了，退出吧-------2";
  rows[13] = spaces(29) + "选择：";
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i) text += (i == 0 ? "" : "\n") + rows[i];
  return text;
}

int meals(const State& s) {
  return static_cast<int>(length(s.head.get())) - 5;
}

TEST(Welcome, TheMenuWithItsColoursAndTheCursorInTheBrackets) {
  Table t;
  EXPECT_EQ(t.run(), std::nullopt);  // waits for an entry
  EXPECT_EQ(t.screen().text(), menu_text());
  EXPECT_EQ(t.screen().attr_at(23, 2), 14);
  EXPECT_EQ(t.screen().attr_at(7, 6), 15);
  EXPECT_EQ(t.screen().attr_at(54, 9), 15);
  EXPECT_EQ(t.screen().attr_at(15, 8), 11);
  EXPECT_EQ(t.screen().attr_at(35, 8), 11);
  EXPECT_EQ(t.screen().attr_at(15, 10), 12);
  EXPECT_EQ(t.screen().cursor_x(), 28);
  EXPECT_EQ(t.screen().cursor_y(), 10);
}

TEST(Welcome, AnEntryOtherThan1Or2ShowsTheMessageOnceThenTheWholeMenu) {
  const char* entries[] = {"3\r", "0\r", "-1\r", "x\r", "abc 1\r", "99999999999\r"};
  for (const char* entry : entries) {
    SCOPED_TRACE(entry);
    Table t;
    t.tc.fake().type_at(0, entry);
    EXPECT_EQ(t.run(), std::nullopt);  // waits for a key
    EXPECT_EQ(trimmed(t.screen().row_text(28)), spaces(40) + "请输入目录中的数字编号!");
    EXPECT_EQ(t.screen().attr_at(40, 28), 12);
    EXPECT_EQ(t.screen().attr_at(28, 10), 14);  // the entry, echoed
  }
  for (const char* entry : entries) {
    SCOPED_TRACE(entry);
    Table t;
    t.tc.fake().type_at(0, entry);
    t.tc.fake().type_at(100, "k");
    EXPECT_EQ(t.run(), std::nullopt);  // waits for the next entry
    EXPECT_EQ(t.screen().text(), menu_text());
    EXPECT_EQ(t.count(Event::kMenu), 2);
    EXPECT_EQ(t.count(Event::kNewGame), 0);
  }
}

TEST(Welcome, AFunctionKeyEndsTheMessagesWaitAndItsCodeSpoilsNoEntry) {
  // F1 is 0 and then 59: the wait takes the prefix; the code waits for the
  // next getch and is no part of the next entry.
  Table t;
  t.tc.fake().type_at(0, "3\r");
  t.tc.fake().type_at(100, "\x1bOP");
  t.tc.fake().type_at(300, "2\r");
  EXPECT_EQ(t.run(), 0);
  EXPECT_EQ(t.count(Event::kMenu), 2);
  EXPECT_EQ(t.count(Event::kNewGame), 0);
}

TEST(Welcome, TwoEndsTheProgramAtOnce) {
  Table t;
  t.tc.fake().type_at(0, "2\r");
  t.tc.fake().type_at(100, "k");  // no pause prompt would take this
  EXPECT_EQ(t.run(), 0);
  EXPECT_EQ(t.screen().text().find(kPausePrompt), std::string::npos);
  EXPECT_EQ(t.count(Event::kNewGame), 0);
}

TEST(Welcome, OneStartsAGameOnAClearedField) {
  Table t;
  t.tc.fake().type_at(0, "1\r");
  t.also = [](Event e, Game& g) {
    if (e == Event::kFood) throw console::Closed{0};  // stop at the first food
    (void)g;
  };
  EXPECT_EQ(t.run(), std::nullopt);
  ASSERT_EQ(t.log.size(), 3U);
  EXPECT_EQ(t.log[1].event, Event::kNewGame);
  EXPECT_EQ(t.screen().glyph(0, 0), "□");
  EXPECT_EQ(t.screen().glyph(32, 5), "★");
  EXPECT_EQ(t.screen().text().find("Orvane"), std::string::npos);
}

class Flow : public ::testing::TestWithParam<bool> {
 protected:
  Flow() : t(GetParam()) {}
  Table t;
};

TEST_P(Flow, TheWallEndsTheGameWithTheMessageAndTheScore) {
  t.tc.fake().type_at(0, "1\r");
  EXPECT_EQ(t.run(), std::nullopt);  // waits at the end screen
  EXPECT_EQ(t.screen().text(), end_text(true, t.game.state().score));
  EXPECT_EQ(t.game.state().score, 10 * meals(t.game.state()));
  EXPECT_EQ(t.screen().attr_at(13, 3), 12);
  EXPECT_EQ(t.screen().attr_at(23, 7), 13);
  EXPECT_EQ(t.screen().attr_at(8, 11), 14);
  EXPECT_EQ(t.screen().attr_at(35, 11), 14);
  EXPECT_EQ(t.screen().attr_at(29, 13), 11);
  EXPECT_EQ(t.screen().cursor_x(), 35);
  EXPECT_EQ(t.screen().cursor_y(), 13);
  EXPECT_EQ(t.tc.fake().now(), 2600);  // 12 steps to the wall, the 13th tick ends it
}

TEST_P(Flow, AtTheWallsEndScreenTwoQuitsAndAnythingElseLeadsToThePausePrompt) {
  struct Case {
    const char* entry;
    bool pause_prompt;
  };
  const Case cases[] = {{"2\r", false}, {"3\r", true}, {"\r\r  x\r", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    Table u(GetParam());
    u.tc.fake().type_at(0, "1\r");
    u.tc.fake().type_at(3000, c.entry);
    u.tc.fake().type_at(3500, "k");
    EXPECT_EQ(u.run(), 0);
    EXPECT_EQ(u.screen().text().find(kPausePrompt) != std::string::npos, c.pause_prompt);
    // The game that ended at the wall never moved again.
    ASSERT_GE(u.log.size(), 2U);
    EXPECT_EQ(u.log.back().event, Event::kEndScreen);
    EXPECT_EQ(u.log[u.log.size() - 2].event, Event::kEnded);
    EXPECT_EQ(u.log.back().endgamestatus, kEndedAtWall);
    EXPECT_EQ(u.count(Event::kEnded), 1);
  }
}

TEST_P(Flow, EscEndsTheGameAndTheEndScreenLeavesOutTheWallMessage) {
  t.tc.fake().type_at(0, "1\r");
  // Seen by the tick at 600 (without release reports, the lone ESC byte is
  // the Esc key once the decoder's Esc timeout has passed).
  t.tc.fake().hold(kVkEscape, 600 - console::Decoder::kEscTimeoutMs - 10, 800);
  EXPECT_EQ(t.run(), std::nullopt);
  EXPECT_EQ(t.screen().text(), end_text(false, t.game.state().score));
  // main's second entry of the game loop found Esc still down and returned
  // at once: three steps in all.
  EXPECT_EQ(t.step_times(), (std::vector<std::int64_t>{200, 400, 600}));
  EXPECT_EQ(t.count(Event::kEnded), 2);
  EXPECT_EQ(t.game.state().endgamestatus, kEndedByEsc);
}

TEST_P(Flow, EscThenAReplayEndedByEscLeadsToThePausePromptWithoutASecondEndScreen) {
  t.tc.fake().type_at(0, "1\r");
  t.tc.fake().hold(kVkEscape, 500, 800);
  t.tc.fake().type_at(1000, "1\r");  // replay
  t.tc.fake().type_at(1100, "1\r");  // a new game from 1100
  t.tc.fake().hold(kVkEscape, 1550, 1900);
  t.tc.fake().type_at(2500, "k");  // the pause prompt's key
  EXPECT_EQ(t.run(), 0);
  const std::string text = t.screen().text();
  EXPECT_NE(text.find(kPausePrompt), std::string::npos);
  EXPECT_EQ(text.find("您的得分是"), std::string::npos);  // the game's field, not an end screen
  EXPECT_EQ(t.screen().glyph(0, 0), "□");
  EXPECT_EQ(t.count(Event::kNewGame), 2);
  EXPECT_EQ(t.count(Event::kEnded), 3);  // game, main's second entry, replayed game
}

TEST_P(Flow, AReplayStartsFromAZeroScore) {
  // The first game's first food goes where the snake eats it at once.
  bool moved = false;
  t.also = [&moved](Event e, Game& g) {
    if (e == Event::kFood && !moved) {
      moved = true;
      g.state().food = testing::food_at(36, 5);
    }
  };
  t.tc.fake().type_at(0, "1\r");
  t.tc.fake().type_at(3000, "1\r");
  t.tc.fake().type_at(3100, "1\r");
  EXPECT_EQ(t.run(), std::nullopt);
  ASSERT_EQ(t.count(Event::kNewGame), 2);
  const testing::Recorded* first_end = nullptr;
  const testing::Recorded* second_start = nullptr;
  for (const testing::Recorded& r : t.log) {
    if (r.event == Event::kEnded && first_end == nullptr) first_end = &r;
    if (r.event == Event::kNewGame && first_end != nullptr) second_start = &r;
  }
  ASSERT_NE(first_end, nullptr);
  ASSERT_NE(second_start, nullptr);
  EXPECT_GE(first_end->score, 10);
  EXPECT_EQ(second_start->score, 0);
  EXPECT_EQ(t.screen().text(), end_text(true, t.game.state().score));
  EXPECT_EQ(t.game.state().score, 10 * meals(t.game.state()));
}

TEST_P(Flow, AReplayFromTheWallEndedByEscShowsTheEndScreenWithoutTheMessage) {
  t.tc.fake().type_at(0, "1\r");  // to the wall, end screen at 2600
  t.tc.fake().type_at(3000, "1\r");
  t.tc.fake().type_at(3100, "1\r");  // a new game from 3100
  t.tc.fake().hold(kVkEscape, 3550, 3900);
  t.tc.fake().type_at(4500, "2\r");  // its choices as usual
  EXPECT_EQ(t.run(), 0);
  EXPECT_EQ(t.screen().text(), end_text(false, t.game.state().score) + "2");
  EXPECT_EQ(t.count(Event::kNewGame), 2);
}

// A tap of Esc released before the tick that looks: that tick ends the
// game, and main's second entry of the game loop finds Esc still down, with
// release reports as without them. In one read or 80 ms apart.
TEST_P(Flow, AnEscTapIsStillHeldAtMainsSecondEntry) {
  for (const std::int64_t up : {650, 730}) {
    SCOPED_TRACE(up);
    Table tap(GetParam());
    tap.tc.fake().type_at(0, "1\r");
    tap.tc.fake().hold(kVkEscape, 650, up);
    EXPECT_EQ(tap.run(), std::nullopt);
    EXPECT_EQ(tap.screen().text(), end_text(false, tap.game.state().score));
    EXPECT_EQ(tap.step_times(), (std::vector<std::int64_t>{200, 400, 600, 800}));
    EXPECT_EQ(tap.count(Event::kEnded), 2);
  }
}

std::string terminal_name(const ::testing::TestParamInfo<bool>& p) {
  return p.param ? "Kitty" : "Legacy";
}

INSTANTIATE_TEST_SUITE_P(KeyState, Flow, ::testing::Bool(), terminal_name);

}  // namespace
}  // namespace orvane
