// The game loop against scripted key-down intervals, on a terminal that
// reports key releases (exact key state) and on one that does not (a press
// counts as held for a moment).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"
#include "support.h"

namespace orvane {
namespace {

using console::kVkDown;
using console::kVkEscape;
using console::kVkLeft;
using console::kVkRight;
using console::kVkSpace;
using console::kVkUp;

// A game on the field with the first snake and a food far from it, the
// console already reading key state (as it is once a game runs). Times are
// counted from the moment the rig is made. Tests call tick() one by one.
class Rig : public testing::Table {
 public:
  explicit Rig(bool kitty) : Table(kitty) {
    game.createMap();
    game.initsnake();
    st().food = testing::food_at(2, 24);
    st().status = kRight;             // as keyboardControl starts
    con().async_key_state(kVkSpace);  // into key-state reading
    t0 = tc.fake().now();
  }
  void hold(int vk, std::int64_t from, std::int64_t to) { tc.fake().hold(vk, t0 + from, t0 + to); }
  std::int64_t now() { return tc.fake().now() - t0; }
  bool food_before_step() const {
    for (const testing::Recorded& r : log) {
      if (r.event == Event::kStep) return false;
      if (r.event == Event::kFood) return true;
    }
    return false;
  }
  std::vector<std::int64_t> steps() const {
    std::vector<std::int64_t> s;
    for (const std::int64_t at : step_times()) s.push_back(at - t0);
    return s;
  }

  std::int64_t t0 = 0;
};

class Control : public ::testing::TestWithParam<bool> {
 protected:
  bool kitty() const { return GetParam(); }
};

TEST_P(Control, HeldKeysTurnOrPlaceFoodInTheirOrder) {
  struct Case {
    int before;
    std::vector<int> keys;
    int after;
    bool new_food;
  };
  const Case cases[] = {
      {kRight, {}, kRight, false},
      {kRight, {kVkRight}, kRight, false},          // the present direction
      {kRight, {kVkLeft}, kRight, true},            // the reverse key
      {kRight, {kVkUp}, kUp, false},                //
      {kRight, {kVkUp, kVkDown}, kUp, false},       // Up is tested first
      {kRight, {kVkDown, kVkLeft}, kDown, true},    // Left reverses, Down turns
      {kDown, {kVkUp, kVkLeft}, kLeft, true},       // Up reverses and is refused, Left turns
      {kDown, {kVkUp}, kDown, true},                //
      {kUp, {kVkDown}, kUp, true},                  //
      {kLeft, {kVkRight}, kLeft, true},             //
      {kLeft, {kVkUp, kVkRight}, kUp, true},        //
      {kUp, {kVkLeft, kVkRight}, kLeft, false},     //
      {kDown, {kVkRight}, kRight, false},           //
      {kUp, {kVkUp, kVkDown, kVkLeft}, kUp, true},  // Down reverses; Up is the present direction
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "heading " << c.before << " with " << c.keys.size()
                                      << " keys, first " << (c.keys.empty() ? 0 : c.keys[0]));
    Rig r(kitty());
    r.st().status = c.before;
    for (const int vk : c.keys) r.hold(vk, 10, 150);
    r.con().sleep_ms(50);
    ASSERT_TRUE(r.game.tick());
    EXPECT_EQ(r.st().status, c.after);
    EXPECT_EQ(r.food_before_step(), c.new_food);
    EXPECT_EQ(r.steps(), (std::vector<std::int64_t>{250}));
  }
}

TEST_P(Control, TheReverseKeyMovesTheFoodAndLeavesTheOldGlyph) {
  Rig r(kitty());
  console::ScriptedRandom random({10, 5, 20, 7});  // the food at (12, 6), then at (22, 8)
  r.game.set_random(random);
  r.game.createfood();
  const Point old_food{r.st().food->x, r.st().food->y};
  r.st().status = kRight;
  r.hold(kVkLeft, 10, 150);
  r.con().sleep_ms(50);
  ASSERT_TRUE(r.game.tick());
  const Point new_food{r.st().food->x, r.st().food->y};
  ASSERT_NE(new_food, old_food);
  EXPECT_EQ(r.st().status, kRight);
  EXPECT_EQ(r.screen().glyph(old_food.x, old_food.y), "●");
  EXPECT_EQ(r.screen().glyph(new_food.x, new_food.y), "●");
}

// A tap released between two ticks: its press is taken by the first query
// of the next tick, the reverse-key test's. With exact key state the turn's
// query then finds the key up; with the press-hold model it is still held.
TEST_P(Control, ATapBetweenTicks) {
  Rig r(kitty());
  ASSERT_TRUE(r.game.tick());  // queries at 0, step at 200
  r.hold(kVkUp, 60, 80);
  ASSERT_TRUE(r.game.tick());  // queries at 200
  EXPECT_EQ(r.st().status, kitty() ? kRight : kUp);
  EXPECT_FALSE(r.food_before_step());
}

TEST_P(Control, AKeyStillHeldAtTheTurnsQueryTurns) {
  Rig r(kitty());
  ASSERT_TRUE(r.game.tick());
  r.hold(kVkDown, 60, 300);
  ASSERT_TRUE(r.game.tick());
  EXPECT_EQ(r.st().status, kDown);
}

TEST_P(Control, SpacePausesUntilSpaceIsFoundAgainAtA300msPoll) {
  Rig r(kitty());
  r.hold(kVkSpace, 100, 120);  // seen by the tick at 200: paused, polls at 500, 800, 1100
  r.hold(kVkSpace, 900, 920);  // found at 1100, then the wait and the step
  ASSERT_TRUE(r.game.tick());
  ASSERT_TRUE(r.game.tick());
  EXPECT_EQ(r.steps(), (std::vector<std::int64_t>{200, 1300}));
}

// A tap that resumes the game just before a poll is not seen again by the
// next tick's Space query, 200 ms later: one press, one resume.
TEST_P(Control, ATapThatEndsThePauseDoesNotPauseAgain) {
  Rig r(kitty());
  r.hold(kVkSpace, 100, 120);    // paused by the tick at 200; polls at 500, 800, 1100
  r.hold(kVkSpace, 1080, 1090);  // found at 1100, then the wait and the step
  ASSERT_TRUE(r.game.tick());
  ASSERT_TRUE(r.game.tick());
  ASSERT_TRUE(r.game.tick());  // queries at 1300: Space is up
  EXPECT_EQ(r.steps(), (std::vector<std::int64_t>{200, 1300, 1500}));
}

TEST_P(Control, EscDuringAPauseIsSeenOnlyInTheTickAfterIt) {
  Rig r(kitty());
  r.hold(kVkSpace, 100, 120);
  r.hold(kVkEscape, 600, 620);
  r.hold(kVkSpace, 900, 920);
  ASSERT_TRUE(r.game.tick());
  ASSERT_TRUE(r.game.tick());  // the pause; Esc is not looked at
  EXPECT_EQ(r.st().endgamestatus, 0);
  const auto snake = testing::cells_of(r.st().head.get());
  EXPECT_FALSE(r.game.tick());  // at 1300: Esc, before any wait or step
  EXPECT_EQ(r.st().endgamestatus, kEndedByEsc);
  EXPECT_EQ(r.now(), 1300);
  EXPECT_EQ(testing::cells_of(r.st().head.get()), snake);
  EXPECT_EQ(r.steps(), (std::vector<std::int64_t>{200, 1300}));
}

TEST_P(Control, EscHeldWithSpaceIsNotSeenInThatTick) {
  Rig r(kitty());
  r.hold(kVkSpace, 10, 150);
  r.hold(kVkEscape, 10, 150);
  r.hold(kVkSpace, 300, 320);
  r.con().sleep_ms(50);
  EXPECT_TRUE(r.game.tick());  // paused at 50, found Space at 350, step at 550
  EXPECT_EQ(r.steps(), (std::vector<std::int64_t>{550}));
  EXPECT_EQ(r.st().endgamestatus, 0);
}

TEST(ControlKitty, AHeldSpaceGivesOneStepPer500ms) {
  Rig r(true);
  r.hold(kVkSpace, 100, 1300);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(r.game.tick());
  EXPECT_EQ(r.steps(), (std::vector<std::int64_t>{200, 700, 1200}));
}

TEST(ControlKitty, TheNumberPadsArrowsSteer) {
  // The protocol reports the pad's keys (NumLock off) with codes of their own.
  const struct {
    const char* press;
    const char* release;
    int status;
  } cases[] = {
      {"\x1b[57419u", "\x1b[57419;1:3u", kUp},
      {"\x1b[57420u", "\x1b[57420;1:3u", kDown},
  };
  for (const auto& c : cases) {
    Rig r(true);
    ASSERT_TRUE(r.game.tick());
    r.tc.fake().type_at(r.t0 + 60, c.press);
    r.tc.fake().type_at(r.t0 + 300, c.release);
    ASSERT_TRUE(r.game.tick());
    EXPECT_EQ(r.st().status, c.status) << c.press;
    EXPECT_FALSE(r.food_before_step());
  }
}

TEST_P(Control, EveryGameStartsHeadingRightAndRunsTo200msSteps) {
  Rig r(kitty());
  r.st().status = kUp;
  r.game.keyboardControl();  // no keys: right into the wall
  ASSERT_FALSE(r.log.empty());
  const auto steps = r.steps();
  ASSERT_EQ(steps.size(), 12U);  // from x 32 to x 56
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i], 200 * static_cast<std::int64_t>(i + 1));
  }
  EXPECT_EQ(r.st().head->x, 56);
  EXPECT_EQ(r.st().endgamestatus, kEndedAtWall);
  EXPECT_EQ(r.now(), 2600);  // the thirteenth tick ends the game after its wait
  EXPECT_EQ(r.log.back().event, Event::kEnded);
}

std::string terminal_name(const ::testing::TestParamInfo<bool>& p) {
  return p.param ? "Kitty" : "Legacy";
}

INSTANTIATE_TEST_SUITE_P(KeyState, Control, ::testing::Bool(), terminal_name);

}  // namespace
}  // namespace orvane
