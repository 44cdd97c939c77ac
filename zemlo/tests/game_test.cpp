// The screens and the loop on the test double: whole screens against the
// expected text, the order of spawns and keys, and the way back to the menu.
#include "game.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "console/fake.h"
#include "screen.h"

namespace zemlo {
namespace {

using console::ScriptedRandom;

// ---------------------------------------------------------------- expected text

std::string indent(int tabs) {
  return std::string(static_cast<std::size_t>(8 * tabs), ' ');
}

std::string lines(const std::vector<std::string>& rows) {
  std::string out;
  for (const std::string& row : rows) out += row + "\n";
  out.pop_back();
  return out;
}

const std::string kTop = indent(2) + "*****************************************";

const std::vector<std::string> kMenu = {
    kTop,
    indent(2) + "*              1、开始游戏              *",
    indent(2) + "*              2、游戏规则              *",
    indent(2) + "*              3、退出游戏              *",
    kTop,
};
const std::string kPrompt = "请输入1或2或3:[ ]";

const std::vector<std::string> kRules = {
    kTop,
    indent(2) + "******************        ***************",
    indent(2) + "******************游戏规则***************",
    indent(2) + "******************        ***************",
    kTop,
    "玩家可以选择上、下、左、右或W、A、S、D去移动滑块",
    "玩家选择的方向上若有相同的数字则合并",
    "合并所得的所有新生成数字相加即为该步的有效得分",
    "玩家选择的方向行或列前方有空格则出现位移",
    "每移动一步，空位随机出现一个2或4",
    "棋盘被数字填满，无法进行有效移动，判负，游戏结束",
    "棋盘上出现Zemlo，获胜，游戏结束",
    "按上下左右去移动滑块",
    "请按任意键返回主菜单...",
};

// The board block and the score line after it, as the screen shows them.
std::vector<std::string> board_rows(const std::vector<std::string>& cells, std::string score) {
  const std::string rule = indent(3) + "---------------------";
  std::vector<std::string> out = {rule};
  for (const std::string& row : cells) {
    out.push_back(indent(3) + row);
    out.push_back(rule);
  }
  out.push_back(indent(3) + std::move(score));
  return out;
}

std::string game_screen(const std::vector<std::string>& cells, const std::string& score) {
  std::vector<std::string> out = {
      kTop,
      indent(2) + "*****************          **************",
      indent(2) + "***************** 游戏开始 **************",
      indent(2) + "*****************          **************",
      kTop,
      indent(2) + "      请按方向键或W、A、S、D移动滑块",
      indent(2) + "          按ESC返回至主菜单",
  };
  for (std::string& row : board_rows(cells, score)) out.push_back(std::move(row));
  return lines(out);
}

std::string end_screen(const std::string& spacer, const std::string& title,
                       const std::vector<std::string>& cells, const std::string& score) {
  std::vector<std::string> out = {kTop, indent(2) + spacer, indent(2) + title, indent(2) + spacer,
                                  kTop};
  for (std::string& row : board_rows(cells, score)) out.push_back(std::move(row));
  out.push_back("请按任意键返回主菜单...");
  return lines(out);
}

std::string menu_screen(const std::string& answer = " ]") {
  std::vector<std::string> out = kMenu;
  out.push_back("请输入1或2或3:[" + answer);
  return lines(out);
}

// ---------------------------------------------------------------- fixture

int tiles(const State& s) {
  int n = 0;
  for (const Line& row : s.num) {
    for (const int v : row) n += v != 0 ? 1 : 0;
  }
  return n;
}

// A program on the test double, spawning with a scripted generator.
struct Program {
  explicit Program(std::vector<int> draws = {0}, const console::FakeBackend::Traits& traits = {})
      : tc(traits), dice(std::move(draws)), game(tc.console()) {
    game.set_random(dice);
  }

  Program& type(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) tc.fake().type(k);
    return *this;
  }
  // Runs the program: its status, or nullopt when it was still waiting for
  // input at the end of the script.
  std::optional<int> run() {
    try {
      return game.run();
    } catch (const console::Closed& c) {
      EXPECT_EQ(c.status, 0);
      return std::nullopt;
    }
  }
  // Runs one game from the present state; true if it came back by itself.
  bool play() {
    try {
      game.Gameplay();
      return true;
    } catch (const console::Closed& c) {
      EXPECT_EQ(c.status, 0);
      return false;
    }
  }
  std::string text() const { return tc.screen().text(); }

  console::TestConsole tc;
  ScriptedRandom dice;
  Game game;
};

// ---------------------------------------------------------------- menu

TEST(Menu, FirstMenuIsPrintedBelowWhatTheTerminalShows) {
  console::FakeBackend::Traits traits;
  traits.start_y = 3;
  Program p({0}, traits);
  EXPECT_EQ(p.run(), std::nullopt);
  EXPECT_EQ(p.text(), "\n\n\n" + menu_screen());
  // The cursor waits on the blank between the brackets.
  EXPECT_EQ(p.tc.screen().cursor_x(), 15);
  EXPECT_EQ(p.tc.screen().cursor_y(), 8);
}

TEST(Menu, AnswerEchoesBetweenTheBrackets) {
  Program p;
  p.type({"1"});
  EXPECT_EQ(p.run(), std::nullopt);
  EXPECT_EQ(p.text(), menu_screen("1]"));
}

TEST(Menu, EnterAloneKeepsWaiting) {
  Program p;
  p.type({"\n", "\n"});
  EXPECT_EQ(p.run(), std::nullopt);
  EXPECT_EQ(p.tc.screen().row_text(5).substr(0, kPrompt.size()), kPrompt);
  EXPECT_EQ(p.dice.log, "");  // no game began
}

// The prompt line after an answer typed over its blank and closing bracket.
std::string answered(const std::string& typed) {
  return "请输入1或2或3:[" + typed + (typed.size() == 1 ? "]" : "");
}

TEST(Menu, ThreeOrAnyOtherNumberEndsTheProgramLeavingTheScreen) {
  for (const std::string answer : {"3", "4", "0", "-1", "+7", "2147483647"}) {
    Program p;
    p.type({answer + "\n"});
    EXPECT_EQ(p.run(), 0) << answer;
    EXPECT_EQ(p.text(), lines(kMenu) + "\n" + answered(answer)) << answer;
    EXPECT_EQ(p.dice.log, "") << answer;
  }
}

// An answer that is not a number asks again, on the next line, as often as
// it takes; the rest of that line is gone.
TEST(Menu, AnswerThatIsNoNumberAsksAgain) {
  for (const std::string junk : {"abc", "99999999999", "-", "+", "x1"}) {
    Program p;
    p.type({junk + "\n", "3\n"});
    EXPECT_EQ(p.run(), 0) << junk;
    EXPECT_EQ(p.text(), lines(kMenu) + "\n" + answered(junk) + "\n" + answered("3")) << junk;
  }
  Program p;
  p.type({"abc\n", "def\n"});
  EXPECT_EQ(p.run(), std::nullopt);  // still asking when the input ends
  EXPECT_EQ(p.text(),
            lines(kMenu) + "\n" + answered("abc") + "\n" + answered("def") + "\n" + kPrompt);
}

// ---------------------------------------------------------------- rules screen

TEST(Rules, ShowsTheRulesAndAnyKeyLeadsToACleanMenu) {
  Program p;
  p.type({"2\n"});
  EXPECT_EQ(p.run(), std::nullopt);
  EXPECT_EQ(p.text(), lines(kRules));

  Program q;
  q.type({"2\n", "x"});
  EXPECT_EQ(q.run(), std::nullopt);
  EXPECT_EQ(q.text(), menu_screen());
}

// The menu after the first one ends the program on any number but 1, 2, 3.
TEST(Rules, OtherNumberAtALaterMenuEndsTheProgram) {
  Program p;
  p.type({"2\n", "x", "9\n"});
  EXPECT_EQ(p.run(), 0);
}

// An arrow key dismisses a waiting screen with its prefix byte; its letter is
// the next key read, and moves the first board of the game started next.
TEST(Rules, ArrowLetterLeftWaitingMovesTheNextGame) {
  Program p;
  p.type({"2\n", "\x1b[B", "1\n"});
  EXPECT_EQ(p.run(), std::nullopt);
  EXPECT_EQ(p.game.state().move, 1);
  EXPECT_EQ(p.game.state().num[3][0], 4);
  EXPECT_EQ(p.game.state().num[3][1], 4);
}

// ---------------------------------------------------------------- the game

TEST(Game, FirstScreenShowsTwoTilesAndNothingCounted) {
  Program p({0, 3});  // every cell draw entry 0, every value 2
  p.type({"1\n"});
  EXPECT_EQ(p.run(), std::nullopt);
  EXPECT_EQ(p.text(), game_screen({"|   2|   2|    |    |", "|    |    |    |    |",
                                   "|    |    |    |    |", "|    |    |    |    |"},
                                  "你的成绩：0，移动了0步"));
  EXPECT_EQ(tiles(p.game.state()), 2);
}

TEST(Game, KeyThatChangesNothingSpawnsNothing) {
  Program p;  // 4 4 in the top-left corner
  p.type({"1\n", "w", "h", "p", "k", "m", "x", "\n", "\x1b[A"});
  EXPECT_EQ(p.run(), std::nullopt);
  EXPECT_EQ(p.dice.log, "srsrsrsr");  // the two starting tiles only
  EXPECT_EQ(p.game.state().move, 0);
  EXPECT_EQ(p.text(), game_screen({"|   4|   4|    |    |", "|    |    |    |    |",
                                   "|    |    |    |    |", "|    |    |    |    |"},
                                  "你的成绩：0，移动了0步"));
}

// Records what the loop did: S a spawn, M a key that moved the board, k one
// that did not.
std::string trace_of(Program& p) {
  auto trace = std::make_shared<std::string>();
  auto moves = std::make_shared<int>(0);
  p.game.set_observer([trace, moves](Event m, const State& s) {
    switch (m) {
      case Event::kMenu:
        *trace += '|';
        *moves = 0;
        break;
      case Event::kSpawn:
        *trace += 'S';
        break;
      case Event::kKey:
        *trace += s.move != *moves ? 'M' : 'k';
        *moves = s.move;
        break;
    }
  });
  p.run();
  return *trace;
}

TEST(Game, EveryEffectiveMoveBringsExactlyOneTile) {
  Program p({0, 5, 7, 3, 11, 2, 13});
  p.type({"1\n", "\x1b[B", "\x1b[C", "a", "W", "\x1b[D", "d", "\x1b[A", "S", "x", "\x1b[B", "D",
          "s", "\x1b[C", "A", "w", "\x1b[D"});
  const std::string trace = trace_of(p);
  // Two starting tiles; then one tile after each move and before the next key.
  EXPECT_TRUE(std::regex_match(trace, std::regex(R"(\|SS(k|MS)*M?)"))) << trace;
  EXPECT_GE(p.game.state().move, 8) << trace;
}

TEST(Game, FunctionAndNavigationKeysArePrefixAndCodeLikeTheArrows) {
  // Each is two bytes, a pass each: the prefix matches nothing, and the code
  // moves only where it is in the direction table (F7 gives 'A', F10 'D',
  // Delete 'S').
  const struct {
    const char* name;
    std::string bytes;
    const char* trace;
  } cases[] = {
      {"F1", "\x1bOP", "|SSkk"},       {"F5", "\x1b[15~", "|SSkk"},
      {"F12", "\x1b[24~", "|SSkk"},    {"Home", "\x1b[H", "|SSkk"},
      {"Page Up", "\x1b[5~", "|SSkk"}, {"Insert", "\x1b[2~", "|SSkk"},
      {"F7", "\x1b[18~", "|SSkMS"},    {"F10", "\x1b[21~", "|SSkMS"},
      {"Delete", "\x1b[3~", "|SSkMS"},
  };
  for (const auto& c : cases) {
    Program p;  // 4 4 in the top-left corner
    p.type({"1\n", c.bytes});
    EXPECT_EQ(trace_of(p), c.trace) << c.name;
  }
}

TEST(Game, ChineseTypedInAGbkLocaleIsNoKey) {
  // 癢 is B0 57 in GBK: its trail byte is a 'W', which must not move the board.
  Program p({0}, {.charset = console::Charset::kGbk});
  p.type({"1\n", "\xb0W", "\xb0W", "d"});
  EXPECT_EQ(trace_of(p), "|SSMS");
}

TEST(Game, EscLeavesForACleanMenuAndTheNextGameStartsAfresh) {
  Program p;
  p.type({"1\n", "a", "\x1b"});
  EXPECT_EQ(p.run(), std::nullopt);
  EXPECT_EQ(p.text(), menu_screen());
  EXPECT_EQ(p.game.state().score, 0);

  Program q;
  q.type({"1\n", "a", "\x1b", "1\n"});
  EXPECT_EQ(q.run(), std::nullopt);
  EXPECT_EQ(q.text(), game_screen({"|   4|   4|    |    |", "|    |    |    |    |",
                                   "|    |    |    |    |", "|    |    |    |    |"},
                                  "你的成绩：0，移动了0步"));
  EXPECT_EQ(q.game.state().move, 0);
}

// ---------------------------------------------------------------- win and lose

TEST(Game, WinningMoveGoesStraightToTheWinScreen) {
  Program p;  // starting tiles: 4 4 in the top row
  p.game.state().num[1] = {1024, 1024, 0, 0};
  p.type({"a"});
  EXPECT_FALSE(p.play());  // waiting on the win screen
  EXPECT_EQ(p.text(), end_screen("******************         **************",
                                 "****************** You Win **************",
                                 {"|   8|    |    |    |", "|2048|    |    |    |",
                                  "|    |    |    |    |", "|    |    |    |    |"},
                                 "你的成绩：2056,移动了1步"));
  EXPECT_EQ(p.dice.log, "srsrsrsr");  // no tile after the winning move

  Program q;
  q.game.state().num[1] = {1024, 1024, 0, 0};
  q.type({"a", "x"});
  EXPECT_TRUE(q.play());
  EXPECT_EQ(q.text(), "");  // cleared for the menu
}

// Starting tiles 2 and 4 make the top row 2 4 8 _; moved right, the spawn
// of a 4 in the top-left corner blocks the board.
struct Blocked : Program {
  Blocked() : Program({0, 3, 0, 0, 0}) {
    State& s = game.state();
    s.num[0] = {0, 0, 8, 0};
    s.num[1] = {16, 32, 64, 128};
    s.num[2] = {2, 4, 8, 16};
    s.num[3] = {32, 64, 128, 256};
  }
};

const std::vector<std::string> kBlockedCells = {"|   4|   2|   4|   8|", "|  16|  32|  64| 128|",
                                                "|   2|   4|   8|  16|", "|  32|  64| 128| 256|"};

TEST(Game, BoardBlockedByASpawnIsShownOnceThenLost) {
  Blocked shown;
  shown.type({"d"});
  EXPECT_FALSE(shown.play());
  EXPECT_EQ(shown.text(), game_screen(kBlockedCells, "你的成绩：0，移动了1步"));
  EXPECT_EQ(shown.game.state().gamef, 0);

  Blocked lost;
  lost.type({"d", "x"});
  EXPECT_FALSE(lost.play());  // waiting on the lose screen
  EXPECT_EQ(lost.text(), end_screen("*****************          **************",
                                    "***************** You Fail **************", kBlockedCells,
                                    "你的成绩：0,移动了1步"));
  EXPECT_EQ(lost.game.state().gamef, 1);
}

TEST(Game, KeysThatEndTheBlockedGame) {
  struct Case {
    std::vector<std::string> keys;
    bool back;  // the game came back by itself, the screen cleared
    int gamef;
  };
  const Case cases[] = {
      {{"d", "x", "y"}, true, 1},  // a one-byte key: the lose screen waits for another
      {{"d", "\x1b[A"}, true, 1},  // lost on the prefix; the letter dismisses the screen
      {{"d", "\x1b"}, true, 0},    // Esc gives the game up instead
  };
  for (const Case& c : cases) {
    Blocked b;
    b.type(c.keys);
    EXPECT_EQ(b.play(), c.back) << c.keys.back();
    EXPECT_EQ(b.text(), "") << c.keys.back();
    EXPECT_EQ(b.game.state().gamef, c.gamef) << c.keys.back();
  }
}

}  // namespace
}  // namespace zemlo
