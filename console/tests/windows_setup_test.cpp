// The Windows backend's decisions about the console it finds.
#include "windows_setup.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace console {
namespace {

TEST(WindowsHost, OnlyTheClassicWindowFollowsASizeRequest) {
  struct Case {
    ConsoleHost host;
    bool follows;
  };
  const Case cases[] = {
      {{.terminal_session = false, .has_window = true, .window_visible = true}, true},
      // Windows Terminal, also where its pseudo-console's window is reported.
      {{.terminal_session = true, .has_window = true, .window_visible = true}, false},
      {{.terminal_session = true, .has_window = true, .window_visible = false}, false},
      // Any other pseudo-console: a hidden window, or none.
      {{.terminal_session = false, .has_window = true, .window_visible = false}, false},
      {{.terminal_session = false, .has_window = false, .window_visible = false}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(window_follows_size_request(c.host), c.follows)
        << c.host.terminal_session << c.host.has_window << c.host.window_visible;
  }
}

// cmd's console: 120 x 9001 cells, a window of 120 x 30.
TEST(WindowsHost, TheWindowGivenBackShowsTheCursorsRow) {
  struct Case {
    CellRect found;
    int cursor_row;
    CellRect back;
  };
  const Case cases[] = {
      // The cursor in the found window's place: that window.
      {{0, 0, 119, 29}, 29, {0, 0, 119, 29}},
      {{0, 100, 119, 129}, 110, {0, 100, 119, 129}},
      // Scrolled far down before the game, the game's picture near the top:
      // the window ends on the cursor's row.
      {{0, 4000, 119, 4029}, 29, {0, 0, 119, 29}},
      {{0, 4000, 119, 4029}, 40, {0, 11, 119, 40}},
      // Below the found window.
      {{0, 0, 119, 29}, 45, {0, 16, 119, 45}},
      // Never past the buffer's end.
      {{0, 8990, 119, 9019}, 9000, {0, 8971, 119, 9000}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(window_to_give_back(c.found, 120, 9001, c.cursor_row), c.back)
        << c.found.top << " " << c.cursor_row;
  }
  // A window wider or taller than the buffer shrinks to it.
  EXPECT_EQ(window_to_give_back({5, 0, 124, 49}, 80, 25, 3), (CellRect{0, 0, 79, 24}));
}

TEST(WindowsHost, ARefusalWaitsForAKeyWhenTheProgramIsAloneOnItsConsole) {
  EXPECT_TRUE(waits_for_a_key_before_closing(1, true));    // a double-click
  EXPECT_FALSE(waits_for_a_key_before_closing(2, true));   // started from cmd
  EXPECT_FALSE(waits_for_a_key_before_closing(1, false));  // no console to read a key from
  EXPECT_FALSE(waits_for_a_key_before_closing(0, true));   // the count failed
}

TEST(WindowsHost, AFontWithTheChineseGlyphsIsSetWhereTheCurrentOneLacksThem) {
  const std::set<std::u16string> all = {u"simsun.ttc", u"simsunb.ttf", u"msgothic.ttc"};
  struct Case {
    std::u16string current;
    std::set<std::u16string> installed;
    FontChoice choice;
  };
  using K = FontChoice::Kind;
  const Case cases[] = {
      // The defaults of non-Chinese Windows, and the raster font.
      {u"Consolas", all, {K::kSet, u"NSimSun"}},
      {u"Lucida Console", all, {K::kSet, u"NSimSun"}},
      {u"Terminal", all, {K::kSet, u"NSimSun"}},
      // The next font installed.
      {u"Consolas", {u"simsunb.ttf", u"msgothic.ttc"}, {K::kSet, u"SimSun-ExtB"}},
      {u"Consolas", {u"msgothic.ttc"}, {K::kSet, u"MS Gothic"}},
      {u"Consolas", {}, {K::kNoneInstalled, u""}},
      // A font that has the glyphs stays, by any name.
      {u"NSimSun", all, {}},
      {u"nsimsun", {}, {}},
      {u"MS Gothic", all, {}},
      {u"新宋体", all, {}},
      {u"ＭＳ ゴシック", all, {}},
      {u"Sarasa Mono SC", all, {}},
      // Nothing known about the font (Wine on a terminal names none).
      {u"", all, {}},
  };
  for (const Case& c : cases) {
    const FontChoice got = choose_font(
        c.current, [&](const std::u16string& file) { return c.installed.contains(file); });
    EXPECT_EQ(got, c.choice) << std::string(c.current.begin(), c.current.end());
  }
}

}  // namespace
}  // namespace console
