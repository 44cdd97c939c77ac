// The field, the snake's drawing, the food and the step, on the test console.
#include <gtest/gtest.h>

#include "support.h"

namespace orvane {
namespace {

using testing::cells_of;
using testing::Table;

constexpr std::uint16_t kWall = 5;
constexpr std::uint16_t kFloor = 3;
constexpr std::uint16_t kSnake = 14;
constexpr std::uint16_t kFood = 12;

TEST(CreateMap, CornersWallsAndInteriorWithTheirColours) {
  Table t;
  t.game.createMap();
  struct Case {
    int x, y;
    const char* glyph;
    std::uint16_t attr;
  };
  const Case cases[] = {
      {0, 0, "□", kWall},    {56, 0, "□", kWall},   {0, 26, "□", kWall},  {56, 26, "□", kWall},
      {28, 0, "□", kWall},   {0, 13, "□", kWall},   {56, 25, "□", kWall}, {30, 26, "□", kWall},
      {2, 1, "■", kFloor},   {54, 25, "■", kFloor}, {54, 1, "■", kFloor}, {2, 25, "■", kFloor},
      {28, 13, "■", kFloor}, {1, 0, "", kWall},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(t.screen().glyph(c.x, c.y), c.glyph) << c.x << "," << c.y;
    EXPECT_EQ(t.screen().attr_at(c.x, c.y), c.attr) << c.x << "," << c.y;
  }
  // Nothing right of column 57 or below row 26.
  for (int y = 0; y < t.screen().rows(); ++y) {
    for (int x = (y <= 26 ? 58 : 0); x < t.screen().cols(); ++x) {
      ASSERT_EQ(t.screen().at(x, y), console::Cell{}) << x << "," << y;
    }
  }
  std::string top;
  for (int i = 0; i < 29; ++i) top += "□";
  std::string row0 = t.screen().row_text(0);
  row0.erase(row0.find_last_not_of(' ') + 1);
  EXPECT_EQ(row0, top);
}

TEST(Initsnake, InitsnakeMakesFiveNodesAndDrawsThemHeadToTail) {
  Table t;
  t.game.createMap();
  t.game.initsnake();
  EXPECT_EQ(cells_of(t.st().head.get()),
            (std::vector<Point>{{32, 5}, {30, 5}, {28, 5}, {26, 5}, {24, 5}}));
  for (int x = 24; x <= 32; x += 2) {
    EXPECT_EQ(t.screen().glyph(x, 5), "★") << x;
    EXPECT_EQ(t.screen().attr_at(x, 5), kSnake) << x;
  }
  EXPECT_EQ(t.screen().glyph(22, 5), "■");
  EXPECT_EQ(t.screen().glyph(34, 5), "■");
  // The tail was drawn last: the cursor stands just after it.
  EXPECT_EQ(t.screen().cursor_x(), 26);
  EXPECT_EQ(t.screen().cursor_y(), 5);
}

TEST(Initsnake, ANewGameReleasesTheOldList) {
  Table t;
  t.game.initsnake();
  for (int i = 0; i < 3; ++i) {
    t.st().status = kDown;
    t.st().food = testing::food_at(32, 6 + i);
    t.game.snakemove();  // eats: one node longer
  }
  EXPECT_EQ(length(t.st().head.get()), 8U);
  t.game.initsnake();
  EXPECT_EQ(length(t.st().head.get()), 5U);
}

TEST(Createfood, DrawnOffTheSnakeAndTheSameCellWithinOneSecond) {
  Table t;
  t.game.createMap();
  t.game.initsnake();
  t.game.createfood();
  ASSERT_TRUE(t.st().food);
  const Point first{t.st().food->x, t.st().food->y};
  EXPECT_TRUE(in_food_area(first.x, first.y));
  EXPECT_FALSE(on_snake(t.st().head.get(), first.x, first.y));
  EXPECT_EQ(t.screen().glyph(first.x, first.y), "●");
  EXPECT_EQ(t.screen().attr_at(first.x, first.y), kFood);

  const snakenode* old_record = t.st().food.get();
  t.game.createfood();
  EXPECT_EQ((Point{t.st().food->x, t.st().food->y}), first);
  EXPECT_NE(t.st().food.get(), old_record);  // a new record each placement

  // A later second draws other candidates; the old glyph is not erased.
  Point later = first;
  for (int s = 0; s < 10 && later == first; ++s) {
    t.con().sleep_ms(1000);
    t.game.createfood();
    later = {t.st().food->x, t.st().food->y};
  }
  ASSERT_NE(later, first);
  EXPECT_EQ(t.screen().glyph(later.x, later.y), "●");
  EXPECT_EQ(t.screen().glyph(first.x, first.y), "●");
}

TEST(Createfood, NoFreeCellMeansNoFoodAndTheGameGoesOn) {
  // The head at (54, 24) is about to eat the food on the one free cell of
  // the food area, (52, 24).
  Table t;
  std::vector<Point> cells{{54, 24}};
  for (int x = kFoodLeft; x <= kFoodRight; x += 2) {
    for (int y = kFoodTop; y <= kFoodBottom; ++y) {
      if (!(x == 52 && y == 24)) cells.push_back({x, y});
    }
  }
  t.set_up(cells, kLeft, Point{52, 24});
  ASSERT_TRUE(t.game.snakemove());
  EXPECT_EQ(t.st().score, 10);
  EXPECT_FALSE(t.st().food);
  EXPECT_EQ(t.count(Event::kFood), 1);
  EXPECT_EQ(t.screen().text().find("●"), std::string::npos);
  EXPECT_TRUE(t.game.snakemove());
  EXPECT_EQ(length(t.st().head.get()), cells.size() + 1);
  EXPECT_EQ(t.st().score, 10);
}

TEST(Step, FirstStepRedrawsAllButTheNewTailAndErasesTheOldTail) {
  Table t;
  t.game.createMap();
  t.game.initsnake();
  t.st().food = testing::food_at(2, 24);
  t.st().status = kRight;
  for (int x = 26; x <= 32; x += 2) t.mark(x, 5);
  ASSERT_TRUE(t.game.snakemove());
  EXPECT_EQ(cells_of(t.st().head.get()),
            (std::vector<Point>{{34, 5}, {32, 5}, {30, 5}, {28, 5}, {26, 5}}));
  for (int x = 28; x <= 34; x += 2) {
    EXPECT_EQ(t.screen().glyph(x, 5), "★") << x;
    EXPECT_EQ(t.screen().attr_at(x, 5), kSnake) << x;
  }
  EXPECT_EQ(t.screen().glyph(26, 5), "Ｘ");  // the new tail is not drawn again
  EXPECT_EQ(t.screen().glyph(24, 5), "■");
  EXPECT_EQ(t.screen().attr_at(24, 5), kFloor);
  EXPECT_EQ(t.st().score, 0);
}

TEST(Step, EatingInEachDirection) {
  struct Case {
    int status;
    int dx, dy;
  };
  const Case cases[] = {{kUp, 0, -1}, {kDown, 0, 1}, {kLeft, -2, 0}, {kRight, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    Table t;
    std::vector<Point> snake;
    snake.reserve(5);
    for (int k = 0; k < 5; ++k) snake.push_back({26 - k * c.dx, 12 - k * c.dy});
    const Point meal{26 + c.dx, 12 + c.dy};
    t.set_up(snake, c.status, meal);
    for (const Point& p : snake) t.mark(p.x, p.y);
    ASSERT_TRUE(t.game.snakemove());
    std::vector<Point> expected{meal};
    expected.insert(expected.end(), snake.begin(), snake.end());
    EXPECT_EQ(cells_of(t.st().head.get()), expected);
    for (const Point& p : expected) {
      EXPECT_EQ(t.screen().glyph(p.x, p.y), "★") << p.x << "," << p.y;
      EXPECT_EQ(t.screen().attr_at(p.x, p.y), kSnake);
    }
    EXPECT_EQ(t.st().score, 10);
    EXPECT_EQ(t.count(Event::kFood), 1);
    ASSERT_TRUE(t.st().food);
    EXPECT_FALSE(on_snake(t.st().head.get(), t.st().food->x, t.st().food->y));
    EXPECT_EQ(t.screen().glyph(t.st().food->x, t.st().food->y), "●");
  }
}

TEST(Step, TheWallEndsTheGameOneStepLate) {
  struct Case {
    Point head;
    int status;
    Point on_wall;
  };
  // Three nodes in a row behind the head.
  const Case cases[] = {{{54, 5}, kRight, {56, 5}},
                        {{2, 5}, kLeft, {0, 5}},
                        {{20, 1}, kUp, {20, 0}},
                        {{20, 25}, kDown, {20, 26}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    Table t;
    const int dx = c.on_wall.x - c.head.x;
    const int dy = c.on_wall.y - c.head.y;
    const std::vector<Point> snake{
        c.head, {c.head.x - dx, c.head.y - dy}, {c.head.x - 2 * dx, c.head.y - 2 * dy}};
    t.set_up(snake, c.status, Point{30, 12});
    ASSERT_TRUE(t.game.snakemove());
    EXPECT_EQ(t.screen().glyph(c.on_wall.x, c.on_wall.y), "★");
    EXPECT_EQ(t.st().endgamestatus, 0);
    const std::string before = t.screen().text();
    EXPECT_FALSE(t.game.snakemove());
    EXPECT_EQ(t.st().endgamestatus, kEndedAtWall);
    EXPECT_EQ(cells_of(t.st().head.get()), (std::vector<Point>{c.on_wall, snake[0], snake[1]}));
    EXPECT_EQ(t.screen().text(), before);
  }
}

TEST(Step, TheBodyIsNoObstacleAndASharedTailCellShowsFloor) {
  Table t;
  // A ring: the tail (10, 10) shares its cell with the node after the head.
  t.set_up({{10, 9}, {10, 10}, {12, 10}, {12, 11}, {10, 11}, {10, 10}}, kLeft, Point{30, 20});
  ASSERT_TRUE(t.game.snakemove());  // head (8, 9)
  EXPECT_EQ(t.screen().glyph(10, 10), "■");
  EXPECT_EQ(t.screen().attr_at(10, 10), kFloor);
  EXPECT_EQ(t.screen().glyph(10, 11), "★");
  EXPECT_TRUE(on_snake(t.st().head.get(), 10, 10));

  // Turning back onto its own body: the game goes on.
  t.st().status = kRight;
  ASSERT_TRUE(t.game.snakemove());  // head (10, 9), on a node
  t.st().status = kDown;
  ASSERT_TRUE(t.game.snakemove());  // head (10, 10), on a node
  EXPECT_EQ(t.st().endgamestatus, 0);
  EXPECT_EQ(length(t.st().head.get()), 6U);
  EXPECT_EQ(t.screen().glyph(10, 10), "★");
}

}  // namespace
}  // namespace orvane
