#include "zemlo/player/player.h"

#include <array>
#include <cstddef>

namespace zemlo::player {

void Player::observe(Event event, const State& s) {
  if (event == Event::kMenu) screen_ = Screen::kMenu;
  if (event == Event::kKey && (s.gamef == 1 || s.gamew == 1)) {
    screen_ = Screen::kKeyToMenu;  // the end screen: any key
    s.gamew == 1 ? ++wins_ : ++losses_;
  }
}

std::string Player::input() {
  if (left_) return "";
  switch (screen_) {
    case Screen::kMenu:
      if (moves_ >= style_.moves) {
        left_ = true;
        return "3\r";
      }
      if (chance(style_.rules_percent)) {
        screen_ = Screen::kKeyToMenu;
        return "2\r";
      }
      screen_ = Screen::kGame;
      ++games_;
      return "1\r";
    case Screen::kKeyToMenu:  // the rules or an end screen, until the menu comes
      return " ";
    case Screen::kGame:
      break;
  }
  if (moves_ >= style_.moves ||
      (style_.give_up > 0 && std::bernoulli_distribution(style_.give_up)(rng_))) {
    screen_ = Screen::kKeyToMenu;
    return "\x1b";
  }
  static constexpr std::array<const char*, 4> kArrows = {"\x1b[A", "\x1b[B", "\x1b[D", "\x1b[C"};
  static constexpr std::array<const char*, 8> kLetters = {"w", "s", "a", "d", "W", "S", "A", "D"};
  const auto k = std::uniform_int_distribution<std::size_t>(0, 3)(rng_);
  ++moves_;
  if (!chance(style_.letters_percent)) return kArrows[k];
  return kLetters[k + (chance(50) ? 4 : 0)];
}

}  // namespace zemlo::player
