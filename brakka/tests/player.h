// Where a brakka player puts the falling piece: every column and turn is
// tried, and the landed well scored by its height, holes, bumpiness and the
// rows it clears.
#pragma once

#include "game.h"

namespace brakka::testing {

struct Placement {
  int x = 0;     // the reference cell's column
  int flag = 0;  // the shape code
};

// The best place for the piece of g.p, which is stamped into g.a (as it is
// while the game waits for a tick); the piece's own place if none fits.
Placement best_placement(const Game& g);

}  // namespace brakka::testing
