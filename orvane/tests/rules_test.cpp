// The rules on plain state: field geometry, the snake list, the head's step
// and the choice of the food's cell.
#include "rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "console/fake.h"
#include "support.h"

namespace orvane {
namespace {

using testing::cells_of;
using testing::snake_of;

// Hands out scripted values and fails the test when they run out.
class Script : public console::Random {
 public:
  explicit Script(std::vector<int> values) : values_(std::move(values)) {}
  int next() override {
    if (next_ >= values_.size()) {
      ADD_FAILURE() << "the generator was asked for more values than scripted";
      return 0;
    }
    return values_[next_++];
  }
  std::size_t used() const { return next_; }

 private:
  std::vector<int> values_;
  std::size_t next_ = 0;
};

// The C standard's sample generator, as the console provides it.
console::Random sample_rand(unsigned seed) {
  console::Random random;
  random.seed(seed);
  return random;
}

// Every cell of the food area, column by column, except those listed.
std::vector<Point> food_area_except(const std::vector<Point>& left_free) {
  std::vector<Point> cells;
  for (int x = kFoodLeft; x <= kFoodRight; x += 2) {
    for (int y = kFoodTop; y <= kFoodBottom; ++y) {
      bool keep = true;
      for (const Point& p : left_free) keep = keep && !(p == Point{x, y});
      if (keep) cells.push_back({x, y});
    }
  }
  return cells;
}

TEST(Field, WallInteriorAndFoodArea) {
  struct Case {
    int x, y;
    bool wall, food;
  };
  const Case cases[] = {
      {0, 0, true, false},    {56, 0, true, false},  {0, 26, true, false},   {56, 26, true, false},
      {28, 0, true, false},   {0, 13, true, false},  {56, 13, true, false},  {28, 26, true, false},
      {2, 1, false, true},    {52, 24, false, true}, {54, 24, false, false}, {52, 25, false, false},
      {54, 25, false, false}, {2, 25, false, false}, {3, 5, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(on_wall(c.x, c.y), c.wall) << c.x << "," << c.y;
    EXPECT_EQ(in_food_area(c.x, c.y), c.food) << c.x << "," << c.y;
  }
}

TEST(Snake, NewSnakeRunsFromHeadToTailInRowFive) {
  const auto head = new_snake();
  EXPECT_EQ(cells_of(head.get()),
            (std::vector<Point>{{32, 5}, {30, 5}, {28, 5}, {26, 5}, {24, 5}}));
}

TEST(Snake, NextHeadInEachDirection) {
  const auto head = snake_of({{10, 7}});
  EXPECT_EQ(next_head(*head, kUp), (Point{10, 6}));
  EXPECT_EQ(next_head(*head, kDown), (Point{10, 8}));
  EXPECT_EQ(next_head(*head, kLeft), (Point{8, 7}));
  EXPECT_EQ(next_head(*head, kRight), (Point{12, 7}));
  EXPECT_FALSE(next_head(*head, 0).has_value());
  EXPECT_FALSE(next_head(*head, 5).has_value());
}

TEST(Snake, LongListIsReleasedWithoutDeepRecursion) {
  // Nested destructors would need one stack frame per node.
  std::unique_ptr<snakenode> head;
  for (int i = 0; i < 1'000'000; ++i) {
    auto node = std::make_unique<snakenode>();
    node->next = std::move(head);
    head = std::move(node);
  }
  EXPECT_EQ(length(head.get()), 1'000'000U);
  head.reset();
  SUCCEED();
}

TEST(Food, OddColumnsAreDrawnAgain) {
  // 1 -> x 3, 7 -> x 9: odd, drawn again; 10 -> x 12; then the row 5 -> y 6.
  Script rand({1, 7, 10, 5});
  const auto head = new_snake();
  EXPECT_EQ(choose_food(head.get(), rand), (Point{12, 6}));
  EXPECT_EQ(rand.used(), 4U);
}

TEST(Food, CandidateOnTheSnakeIsDroppedAndTheSequenceGoesOn) {
  // First candidate (28, 5) is a node; the second (30, 6) is free.
  // Head and tail are rejected just like the middle.
  struct Case {
    std::vector<int> values;
    Point expected;
  };
  const Case cases[] = {
      {{26, 4, 28, 5}, {30, 6}},  // (28, 5), a middle node
      {{30, 4, 2, 0}, {4, 1}},    // (32, 5), the head
      {{22, 4, 2, 0}, {4, 1}},    // (24, 5), the tail
  };
  for (const Case& c : cases) {
    Script rand(c.values);
    const auto head = new_snake();
    EXPECT_EQ(choose_food(head.get(), rand), c.expected);
    EXPECT_EQ(rand.used(), c.values.size());
  }
}

TEST(Food, AlwaysInTheFoodAreaOffTheSnakeAndSameSeedSameCell) {
  const auto head = snake_of({{2, 1}, {4, 1}, {52, 24}, {52, 23}, {2, 24}, {30, 12}});
  for (unsigned seed = 1'700'000'000U; seed < 1'700'020'000U; ++seed) {
    console::Random a = sample_rand(seed);
    const auto cell = choose_food(head.get(), a);
    ASSERT_TRUE(cell.has_value());
    ASSERT_TRUE(in_food_area(cell->x, cell->y)) << cell->x << "," << cell->y;
    ASSERT_FALSE(on_snake(head.get(), cell->x, cell->y));
    console::Random b = sample_rand(seed);
    ASSERT_EQ(choose_food(head.get(), b), cell);
  }
}

TEST(Food, AfterTooManyRejectionsAFreeCellIsTaken) {
  // The snake covers all of the food area but (40, 17) and (2, 3): the random
  // candidates keep landing on it, then the free cells are taken in column
  // order with the next value.
  const auto head = snake_of(food_area_except({{40, 17}, {2, 3}}));
  std::vector<int> values;
  for (int i = 0; i < kFoodTries; ++i) {
    values.push_back(0);  // x 2
    values.push_back(0);  // y 1, on the snake
  }
  values.push_back(1);  // the second free cell: (40, 17)
  Script rand(values);
  EXPECT_EQ(choose_food(head.get(), rand), (Point{40, 17}));
  EXPECT_EQ(rand.used(), values.size());
}

TEST(Food, AGeneratorThatGivesOnlyOddColumnsEndsToo) {
  const auto head = new_snake();
  console::ScriptedRandom ones({1});  // x 3 every time
  const auto cell = choose_food(head.get(), ones);
  const auto calls = static_cast<int>(ones.log.size());
  ASSERT_TRUE(cell.has_value());
  EXPECT_EQ(*cell, (Point{2, 2}));  // free cell number 1 of the first column
  EXPECT_EQ(calls, kFoodTries * kColumnDraws + 1);
}

TEST(Food, NoneWhenTheSnakeCoversTheWholeFoodArea) {
  // Nodes may share cells and may stand outside the food area.
  auto cells = food_area_except({});
  cells.push_back({54, 25});
  cells.push_back({2, 1});
  const auto head = snake_of(cells);
  console::Random rand = sample_rand(7);
  EXPECT_FALSE(choose_food(head.get(), rand).has_value());
}

}  // namespace
}  // namespace orvane
