// The game on the console's test double, in virtual time: the fixed screen,
// drawing the piece, row clearing, the draws of new codes, and the game loop
// with its keys, pause, landing and end.
#include "game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "console/fake.h"
#include "invariants.h"

namespace brakka {
namespace {

using testing::Rig;
using Cells = std::set<std::pair<int, int>>;

std::size_t at(int v) {
  return static_cast<std::size_t>(v);
}

std::vector<std::string> lines(const console::Screen& s) {
  std::vector<std::string> out;
  std::istringstream in(s.text());
  for (std::string line; std::getline(in, line);) out.push_back(line);
  out.resize(at(s.rows()));
  return out;
}

// The glyphs of row y from column x on, over width columns.
std::string text_at(const console::Screen& s, int x, int y, int width) {
  std::string out;
  for (int c = x; c < x + width && c < s.cols(); ++c) out += s.glyph(c, y);
  return out;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += s;
  return out;
}

Cells cells_of(int x, int y, int code) {
  Cells out;
  for (const Offset& c : kShapes[at(code)]) out.insert({x + c.dx, y + c.dy});
  return out;
}

// Block glyphs shown in the well.
Cells shown_blocks(const console::Screen& s) {
  Cells out;
  for (int x = kWellLeft; x <= kWellRight; x += 2) {
    for (int y = kWellTop; y <= kWellBottom; ++y) {
      if (s.glyph(x, y) == "□") out.insert({x, y});
    }
  }
  return out;
}

Cells grid_blocks(const Grid& a, int x0, int x1, int y0, int y1) {
  Cells out;
  for (int x = x0; x <= x1; ++x) {
    for (int y = y0; y <= y1; ++y) {
      if (cell_at(a, x, y) == kBlock) out.insert({x, y});
    }
  }
  return out;
}

Cells well_blocks(const Grid& a) {
  return grid_blocks(a, kWellLeft, kWellRight, kWellTop, kWellBottom);
}

// The script whose draws make every piece of a game the given code.
std::vector<int> script_for_code(int code) {
  return {code - 1};
}

void fill_row(Grid& a, int y, int skip_x = -1) {
  for (int x = kWellLeft; x <= kWellRight; x += 2) {
    if (x != skip_x) a[at(x)][at(y)] = kBlock;
  }
}

// One tick as seen during its wait: where the piece was and what showed.
struct Tick {
  std::int64_t now;
  Brakka p;
  Cells shown;           // block glyphs in the well
  Cells grid;            // blocks in the well's grid cells
  Cells preview;         // block glyphs in the preview box
  Cells preview_grid;    // blocks in the preview box's grid cells
  std::string panel[3];  // columns 43..64 of rows 5, 7, 9
  std::int64_t wall;     // the clock's second
};

// Records every tick of a game: the wait of `speed` milliseconds after the
// piece has been drawn.
struct TickRecorder {
  explicit TickRecorder(Rig& rig) : rig_(rig) {
    rig.fake->on_wait = [this](std::optional<std::int64_t> deadline, bool /*poll*/) {
      const Brakka& p = rig_.g.state().p;
      const std::int64_t now = rig_.fake->now();
      if (!deadline || *deadline - now != p.speed) return;
      const console::Screen& s = rig_.screen();
      Tick t{now, p,  shown_blocks(s),          well_blocks(rig_.g.state().a), {},
             {},  {}, rig_.fake->wall_seconds()};
      for (int x = 44; x <= 50; x += 2) {
        for (int y = 12; y <= 15; ++y) {
          if (s.glyph(x, y) == "□") t.preview.insert({x, y});
        }
      }
      t.preview_grid = grid_blocks(rig_.g.state().a, 40, 60, 10, 16);
      for (int k = 0; k < 3; ++k) t.panel[k] = text_at(s, kPanelX, 5 + 2 * k, kPanelWidth);
      ticks.push_back(t);
    };
  }
  std::vector<Tick> ticks;

 private:
  Rig& rig_;
};

// ---- Fixed screen ----

TEST(MakeFrame, MarksExactlyTheWallsAndFloor) {
  console::TestConsole tc;
  Game g{tc.console()};
  g.make_frame();
  int walls = 0;
  for (int x = 0; x < kGridSize; ++x) {
    for (int y = 0; y < kGridSize; ++y) {
      const int v = g.state().a[at(x)][at(y)];
      EXPECT_EQ(v, testing::is_wall_cell(x, y) ? kWall : kEmpty) << x << "," << y;
      walls += v == kWall ? 1 : 0;
    }
  }
  EXPECT_EQ(walls, 56);
  for (int x = 0; x < kGridSize; ++x) EXPECT_EQ(g.state().a[at(x)][kTopEdge], kEmpty);
}

TEST(MakeFrame, DrawsTitleFrameAndPanel) {
  console::TestConsole tc({.cols = 80, .rows = 25});
  Game g{tc.console()};
  g.make_frame();
  std::vector<std::string> want(25);
  want[2] = std::string(17, ' ') + "Brakka";
  want[4] = "    ╔" + repeat("═", 16) + "╗";
  const std::string side = "    ║" + std::string(32, ' ') + "║";
  for (int y = 5; y <= 23; ++y) want[at(y)] = side;
  want[11] += "   **********下一个方块：";
  want[17] += "   **********";
  want[19] += "   Esc ：退出游戏";
  want[21] += "   ↑键：变体";
  want[23] += "   空格：暂停游戏";
  want[24] = "    ╚" + repeat("═", 16) + "╝";
  EXPECT_EQ(lines(tc.screen()), want);
  // Every glyph takes two columns: the frame ends at column 39, the header at 64.
  EXPECT_EQ(tc.screen().glyph(38, 4), "╗");
  EXPECT_EQ(tc.screen().glyph(39, 4), "");
  EXPECT_EQ(tc.screen().glyph(63, 11), "：");
}

// ---- Drawing a piece ----

TEST(PrintBrakka, DrawsTheWindowBelowTheTopEdgeAndTheBlankedPanel) {
  console::TestConsole tc;
  Game g{tc.console()};
  g.make_frame();
  g.state().a[8][6] = kBlock;   // a settled block inside the window is drawn again
  g.state().a[16][6] = kBlock;  // one outside it is not
  g.state().p.x = 10;
  g.state().p.y = 5;
  g.state().p.flag = 3;  // cells (10, 3..6): rows 3 and 4 stay invisible
  g.state().p.level = 12;
  g.state().p.score = 11000;
  g.state().p.speed = 80;
  tc.console().gotoxy(kPanelX, 9);
  tc.console().print("speed : 100ms, and more");  // a longer old value
  g.print_brakka();
  EXPECT_EQ(shown_blocks(tc.screen()), (Cells{{8, 6}, {10, 5}, {10, 6}}));
  EXPECT_EQ(tc.screen().glyph(10, 4), "═");  // the top edge stays
  EXPECT_EQ(g.state().a[10][3], kBlock);     // yet the piece is in the grid
  EXPECT_EQ(text_at(tc.screen(), kPanelX, 5, kPanelWidth), "level : 12            ");
  EXPECT_EQ(text_at(tc.screen(), kPanelX, 7, kPanelWidth), "score : 11000         ");
  EXPECT_EQ(text_at(tc.screen(), kPanelX, 9, kPanelWidth), "speed : 80ms          ");

  g.clear_brakka();
  EXPECT_EQ(shown_blocks(tc.screen()), (Cells{{8, 6}}));
  EXPECT_EQ(well_blocks(g.state().a), (Cells{{8, 6}, {16, 6}}));
  EXPECT_EQ(g.state().a[10][3], kEmpty);
  EXPECT_EQ(tc.screen().glyph(10, 4), "═");
}

TEST(PrintBrakka, ShowsNoWaitOnceSpeedIsZeroOrLess) {
  for (int speed : {0, -20, -100}) {
    console::TestConsole tc;
    Game g{tc.console()};
    g.state().p = Brakka{.x = 20, .y = 10, .flag = 1, .speed = speed};
    g.print_brakka();
    EXPECT_EQ(text_at(tc.screen(), kPanelX, 9, kPanelWidth), "speed : 0ms           ") << speed;
  }
}

// ---- Row clearing ----

struct DelFull : ::testing::Test {
  DelFull() { g.make_frame(); }
  // Draws the grid's well as it stands, so the screen starts in agreement.
  void draw_well() {
    for (const auto& [x, y] : well_blocks(g.state().a)) {
      tc.console().gotoxy(x, y);
      tc.console().print("□");
    }
  }
  console::TestConsole tc;
  Game g{tc.console()};
};

TEST_F(DelFull, RemovesFullRowsAroundAPartialOneAndDropsWhatIsAbove) {
  fill_row(g.state().a, 23);
  fill_row(g.state().a, 21);
  g.state().a[10][22] = kBlock;
  g.state().a[20][22] = kBlock;
  g.state().a[8][20] = kBlock;
  g.state().a[30][15] = kBlock;
  g.state().a[12][5] = kBlock;
  g.state().a[14][4] = kBlock;  // above the well: never moved
  draw_well();
  const std::int64_t before = tc.fake().now();
  g.del_full();
  const Cells want = {{10, 23}, {20, 23}, {8, 22}, {30, 17}, {12, 7}};
  EXPECT_EQ(well_blocks(g.state().a), want);
  EXPECT_EQ(shown_blocks(tc.screen()), want);
  EXPECT_EQ(g.state().a[14][4], kBlock);
  EXPECT_EQ(g.state().p.score, 200);
  // The erase animation waits 1 ms per cell: 16 per removed row.
  EXPECT_EQ(tc.fake().now() - before, 32);
}

TEST_F(DelFull, LeavesARowOfFifteenBlocks) {
  fill_row(g.state().a, 23, 36);
  draw_well();
  g.del_full();
  EXPECT_EQ(well_blocks(g.state().a).size(), 15U);
  EXPECT_EQ(g.state().a[36][23], kEmpty);
  EXPECT_EQ(g.state().p.score, 0);
  EXPECT_EQ(g.state().a[kLeftWall][23], kWall);
  EXPECT_EQ(g.state().a[kRightWall][23], kWall);
}

TEST_F(DelFull, RemovesAFullTopRowAndNothingDropsIntoIt) {
  fill_row(g.state().a, 5);
  g.state().a[10][4] = kBlock;
  draw_well();
  g.del_full();
  EXPECT_TRUE(well_blocks(g.state().a).empty());
  EXPECT_TRUE(shown_blocks(tc.screen()).empty());
  EXPECT_EQ(g.state().a[10][4], kBlock);
  EXPECT_EQ(g.state().p.score, 100);
}

TEST_F(DelFull, FourRowsAtOnceAndTheLevelRule) {
  for (int y = 20; y <= 23; ++y) fill_row(g.state().a, y);
  g.state().p.score = 1900;
  g.state().p.level = 2;
  g.state().p.speed = 280;
  g.del_full();
  EXPECT_TRUE(well_blocks(g.state().a).empty());
  EXPECT_EQ(g.state().p.score, 2300);
  EXPECT_EQ(g.state().p.level, 3);
  EXPECT_EQ(g.state().p.speed, 260);

  g.state().p.score = 1000;  // a landing that removes nothing changes nothing
  g.del_full();
  EXPECT_EQ(g.state().p.score, 1000);
  EXPECT_EQ(g.state().p.level, 3);
  EXPECT_EQ(g.state().p.speed, 260);
}

// ---- Drawing new codes ----

TEST(GetFlag, SeedsWithTheSecondOnEveryCallAndDrawsTwoThenOne) {
  console::TestConsole tc;
  console::Console& con = tc.console();
  Game g{tc.console()};
  g.get_flag();
  EXPECT_EQ(g.state().p.count, 1);
  console::Random ref;
  ref.seed(static_cast<unsigned>(con.time_seconds()));
  const int first = ref.next() % kCodes + 1;
  const int second = ref.next() % kCodes + 1;
  EXPECT_EQ(g.state().p.flag, first);
  EXPECT_EQ(g.state().p.next, second);

  // Later calls draw next only, the first number after seeding: within one
  // second of the clock they all give the same code.
  g.state().p.flag = 99;
  for (int k = 2; k <= 4; ++k) {
    g.get_flag();
    EXPECT_EQ(g.state().p.count, k);
    EXPECT_EQ(g.state().p.flag, 99);
    EXPECT_EQ(g.state().p.next, first);
  }
}

TEST(GetFlag, DrawsFromTheGeneratorSetInPlaceOfItsOwn) {
  console::TestConsole tc;
  console::ScriptedRandom random({4, 20, 7});
  Game g{tc.console()};
  g.set_random(random);
  g.get_flag();
  EXPECT_EQ(g.state().p.flag, 5);
  EXPECT_EQ(g.state().p.next, 2);
  g.get_flag();
  EXPECT_EQ(g.state().p.flag, 5);
  EXPECT_EQ(g.state().p.next, 8);
  EXPECT_EQ(random.log, "srrsr");  // seeded at every call, before its draws
}

// ---- The game loop ----

TEST(Game, WithoutKeysPiecesFallStackAndTheGameEndsOnABlankScreen) {
  Rig rig;
  TickRecorder rec(rig);
  std::string last_text = "unset";
  rig.fake->on_wait = [&, inner = rig.fake->on_wait](std::optional<std::int64_t> d, bool poll) {
    inner(d, poll);
    last_text = rig.screen().text();
    EXPECT_EQ(testing::check_game(rig.g.state()), "");
  };
  EXPECT_EQ(rig.play(), std::nullopt);  // waits for a key after the end
  EXPECT_EQ(last_text, "");             // on a blank screen
  ASSERT_FALSE(rec.ticks.empty());
  EXPECT_LE(rec.ticks.back().p.y, 6);
  EXPECT_GT(rig.g.state().p.count, 2);

  console::Random ref;
  auto first_draw = [&ref](std::int64_t seconds) {
    ref.seed(static_cast<unsigned>(seconds));
    return ref.next() % kCodes + 1;
  };
  const std::int64_t start = console::FakeBackend::Traits{}.start_wall_seconds;
  ref.seed(static_cast<unsigned>(start));
  const int flag1 = ref.next() % kCodes + 1;
  const int next1 = ref.next() % kCodes + 1;

  const Tick* prev = nullptr;
  for (const Tick& t : rec.ticks) {
    SCOPED_TRACE("tick at " + std::to_string(t.now));
    // The well shows exactly what the grid holds, the preview exactly its code.
    EXPECT_EQ(t.shown, t.grid);
    EXPECT_EQ(t.preview, cells_of(kPreviewX, kPreviewY, t.p.next));
    EXPECT_EQ(t.preview_grid, cells_of(kPreviewX, kPreviewY, t.p.next));
    EXPECT_EQ(t.panel[0], "level : 1" + std::string(13, ' '));
    EXPECT_EQ(t.panel[1], "score : 0" + std::string(13, ' '));
    EXPECT_EQ(t.panel[2], "speed : 300ms" + std::string(9, ' '));
    if (prev == nullptr) {
      EXPECT_EQ(t.p.count, 1);
      EXPECT_EQ(t.p.flag, flag1);
      EXPECT_EQ(t.p.next, next1);
    }
    if (prev == nullptr || t.p.count != prev->p.count) {
      // A new piece: the old preview, at the top, invisible in its first tick.
      EXPECT_EQ(t.p.x, kSpawnX);
      EXPECT_EQ(t.p.y, kSpawnY);
      if (prev != nullptr) {
        EXPECT_EQ(t.p.count, prev->p.count + 1);
        EXPECT_EQ(t.p.flag, prev->p.next);
        EXPECT_EQ(t.p.next, first_draw(t.wall)) << "the first draw after seeding with the second";
      }
      for (const auto& c : cells_of(t.p.x, t.p.y, t.p.flag)) EXPECT_LE(c.second, kTopEdge);
    } else {
      // The same piece, one row lower each tick, cells appearing below row 4.
      EXPECT_EQ(t.p.y, prev->p.y + 1);
      EXPECT_EQ(t.p.x, prev->p.x);
      EXPECT_EQ(t.p.flag, prev->p.flag);
    }
    Cells visible;
    for (const auto& c : cells_of(t.p.x, t.p.y, t.p.flag)) {
      if (c.second > kTopEdge) visible.insert(c);
      EXPECT_TRUE(t.grid.count(c) != 0 || c.second <= kTopEdge);
    }
    for (const auto& c : visible) EXPECT_TRUE(t.shown.count(c) != 0);
    prev = &t;
  }
}

// When the first tick of a game with these traits starts, in virtual time.
std::int64_t first_tick(const console::FakeBackend::Traits& traits) {
  Rig dry(traits);
  TickRecorder rec(dry);
  dry.play();
  return rec.ticks.at(0).now;
}

constexpr std::int64_t kTick = 300;

struct Step {
  int dx;     // column, from the spawn
  int dy;     // row, from the spawn
  int turns;  // presses of the up key applied to the first code
};

TEST(Game, KeysShiftAndTurnAndCostTheFallStep) {
  struct Case {
    const char* name;
    std::string bytes;        // typed during the first tick
    std::vector<Step> steps;  // the piece in the ticks after it
  };
  const Case cases[] = {
      {"K", "K", {{-2, 0, 0}, {-2, 1, 0}}},
      {"M", "M", {{2, 0, 0}, {2, 1, 0}}},
      {"H", "H", {{0, 0, 1}, {0, 1, 1}}},
      {"left arrow", "\x1b[D", {{0, 0, 0}, {-2, 0, 0}, {-2, 1, 0}}},
      {"right arrow", "\x1b[C", {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}}},
      {"up arrow", "\x1b[A", {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}}},
      {"down arrow", "\x1b[B", {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}}},
      {"P", "P", {{0, 0, 0}, {0, 1, 0}}},
      {"lower-case k", "k", {{0, 0, 0}, {0, 1, 0}}},
      {"digit", "7", {{0, 0, 0}, {0, 1, 0}}},
      {"one byte per tick", "KKH", {{-2, 0, 0}, {-4, 0, 0}, {-4, 0, 1}, {-4, 1, 1}}},
      // Function and navigation keys: a prefix and a code, neither a key of the game.
      {"F1", "\x1bOP", {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}}},
      {"F7", "\x1b[18~", {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}}},
      {"F12", "\x1b[24~", {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}}},
      {"Home", "\x1b[H", {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}}},
      {"Delete", "\x1b[3~", {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}}},
  };
  const console::FakeBackend::Traits traits;
  const std::int64_t t0 = first_tick(traits);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(traits);
    TickRecorder rec(rig);
    rig.fake->type_at(t0 + kTick / 2, c.bytes);
    rig.play();
    ASSERT_GT(rec.ticks.size(), c.steps.size());
    const Brakka first = rec.ticks[0].p;
    for (std::size_t k = 0; k < c.steps.size(); ++k) {
      const Brakka& p = rec.ticks[k + 1].p;
      const Step& s = c.steps[k];
      int flag = first.flag;
      for (int n = 0; n < s.turns; ++n) flag = turn(flag);
      EXPECT_EQ(p.x, kSpawnX + s.dx) << "tick " << k + 1;
      EXPECT_EQ(p.y, kSpawnY + s.dy) << "tick " << k + 1;
      EXPECT_EQ(p.flag, flag) << "tick " << k + 1;
    }
  }
}

TEST(Game, APiecePushedAgainstAWallAboveTheWellStaysInsideAndFalls) {
  const console::FakeBackend::Traits traits;
  const std::int64_t t0 = first_tick(traits);
  for (const char* key : {"K", "M"}) {
    SCOPED_TRACE(key);
    Rig rig(traits);
    TickRecorder rec(rig);
    constexpr int kPresses = 14;
    rig.fake->type_at(t0 + kTick / 2, repeat(key, kPresses));
    rig.play();
    ASSERT_GT(rec.ticks.size(), kPresses + 1U);
    const int code = rec.ticks[0].p.flag;
    int lo = 0;
    int hi = 0;
    for (const Offset& c : kShapes[at(code)]) {
      lo = std::min(lo, c.dx);
      hi = std::max(hi, c.dx);
    }
    const int edge = key[0] == 'K' ? kWellLeft - lo : kWellRight - hi;
    const int shifts = std::abs(edge - kSpawnX) / 2;
    for (int k = 1; k <= kPresses + 1; ++k) {
      const Brakka& p = rec.ticks[at(k)].p;
      // Shifts that fit hold the piece on its row; the rest are undone and it falls.
      const int step = key[0] == 'K' ? -2 : 2;
      EXPECT_EQ(p.x, k <= shifts ? kSpawnX + step * k : edge) << k;
      EXPECT_EQ(p.y, kSpawnY + std::max(0, k - shifts)) << k;
      for (const auto& [x, y] : cells_of(p.x, p.y, p.flag)) {
        EXPECT_GE(x, kWellLeft);
        EXPECT_LE(x, kWellRight);
      }
    }
  }
}

TEST(Game, AShiftOrTurnThatDoesNotFitIsUndoneAndThePieceFalls) {
  // A standing bar (cells x, y-2..y+1) at row 10 meets a block beside it.
  const console::FakeBackend::Traits traits;
  const std::int64_t t0 = first_tick(traits);
  struct Case {
    const char* key;
    int block_x;  // 0: no block
    Brakka want;
  };
  const Case cases[] = {
      {"K", 0, {.x = 20, .y = 10, .flag = 3}}, {"K", 20, {.x = 22, .y = 11, .flag = 3}},
      {"M", 0, {.x = 24, .y = 10, .flag = 3}}, {"M", 24, {.x = 22, .y = 11, .flag = 3}},
      {"H", 0, {.x = 22, .y = 10, .flag = 2}}, {"H", 26, {.x = 22, .y = 11, .flag = 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " against " + std::to_string(c.block_x));
    Rig rig(traits, script_for_code(3));
    TickRecorder rec(rig);
    if (c.block_x != 0) rig.g.state().a[at(c.block_x)][10] = kBlock;
    rig.fake->type_at(t0 + 7 * kTick + kTick / 2, c.key);  // read after the tick at row 10
    rig.play();
    ASSERT_GT(rec.ticks.size(), 8U);
    ASSERT_EQ(rec.ticks[0].p.flag, 3);
    EXPECT_EQ(rec.ticks[7].p.y, 10);
    EXPECT_EQ(rec.ticks[8].p.x, c.want.x);
    EXPECT_EQ(rec.ticks[8].p.y, c.want.y);
    EXPECT_EQ(rec.ticks[8].p.flag, c.want.flag);
  }
}

TEST(Game, SpacePausesShowingThePieceSwallowsOtherKeysAndResumesWithoutAFall) {
  const console::FakeBackend::Traits traits;
  const std::int64_t t0 = first_tick(traits);
  Rig rig(traits);
  TickRecorder rec(rig);
  const std::int64_t paused = t0 + 5 * kTick;  // read after the tick at row 7
  rig.fake->type_at(paused - kTick / 2, " ");
  rig.fake->type_at(paused + 200, "\x1b");
  rig.fake->type_at(paused + 400, "K");
  rig.fake->type_at(paused + 500, "\x1b[D");
  rig.fake->type_at(paused + 600, "x");
  const std::int64_t resumed = paused + 5000;
  rig.fake->type_at(resumed, " ");
  Cells shown_while_paused;
  Brakka piece_while_paused;
  auto record = rig.fake->on_wait;
  rig.fake->on_wait = [&](std::optional<std::int64_t> deadline, bool poll) {
    record(deadline, poll);
    const std::int64_t now = rig.fake->now();
    if (now >= paused + 600 && now < resumed) {
      shown_while_paused = shown_blocks(rig.screen());
      piece_while_paused = rig.g.state().p;
    }
  };
  EXPECT_EQ(rig.play(), std::nullopt);  // Esc did not end the game
  ASSERT_GT(rec.ticks.size(), 7U);
  EXPECT_EQ(rec.ticks[4].p.y, 7);
  EXPECT_EQ(rec.ticks[5].now, resumed);
  EXPECT_EQ(rec.ticks[5].p.x, kSpawnX);  // K and the arrow were swallowed
  EXPECT_EQ(rec.ticks[5].p.y, 7);        // no fall step for the tick of the pause
  EXPECT_EQ(rec.ticks[6].p.y, 8);
  EXPECT_EQ(rec.ticks[6].p.x, kSpawnX);
  EXPECT_EQ(piece_while_paused.y, 7);
  Cells visible;
  for (const auto& c : cells_of(kSpawnX, 7, piece_while_paused.flag)) {
    if (c.second > kTopEdge) visible.insert(c);
  }
  EXPECT_FALSE(visible.empty());
  EXPECT_EQ(shown_while_paused, visible);
}

TEST(Game, EscEndsTheGameAtOnceWithExitAloneOnTheScreen) {
  const console::FakeBackend::Traits traits;
  const std::int64_t t0 = first_tick(traits);
  for (int tick : {0, 5}) {
    SCOPED_TRACE(tick);
    Rig rig(traits);
    rig.fake->type_at(t0 + tick * kTick + kTick / 2, "\x1b");
    EXPECT_EQ(rig.play(), 0);
    EXPECT_EQ(rig.screen().text(), "Exit.");
    EXPECT_EQ(rig.fake->now(), t0 + (tick + 1) * kTick);  // no wait after the key
  }
}

TEST(Game, TheGameEndsWhenAPieceLandsWithItsReferenceRowAtSixOrAbove) {
  // A square (cells x..x+2, y-1..y) lands on a block below its left column.
  struct Case {
    int block_y;
    int landed_y;
    bool ends;
  };
  for (const Case c : {Case{8, 7, false}, Case{7, 6, true}, Case{6, 5, true}}) {
    SCOPED_TRACE(c.block_y);
    Rig rig({}, script_for_code(1));
    TickRecorder rec(rig);
    rig.g.state().a[kSpawnX][at(c.block_y)] = kBlock;
    std::string text_at_end = "unset";
    auto record = rig.fake->on_wait;
    rig.fake->on_wait = [&](std::optional<std::int64_t> deadline, bool poll) {
      record(deadline, poll);
      if (!deadline) text_at_end = rig.screen().text();
    };
    rig.fake->type_at(1'000'000, "z");  // the key the end of the game waits for
    const auto status = rig.play();
    ASSERT_FALSE(rec.ticks.empty());
    EXPECT_EQ(rec.ticks[0].p.flag, 1);
    if (c.ends) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(rig.g.state().p.count, 1);
      EXPECT_EQ(rec.ticks.back().p.y, c.landed_y);
      EXPECT_EQ(text_at_end, "");  // a blank screen while it waits
      EXPECT_EQ(rig.screen().text(), "Exit.");
      EXPECT_GE(rig.fake->now(), 1'000'000);
    } else {
      EXPECT_GT(rig.g.state().p.count, 1);
      EXPECT_EQ(rig.g.state().a[kSpawnX][at(c.landed_y)], kBlock);
      EXPECT_EQ(rig.g.state().a[kSpawnX + 2][at(c.landed_y - 1)], kBlock);
    }
  }
}

}  // namespace
}  // namespace brakka
