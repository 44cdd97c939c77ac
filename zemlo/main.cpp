// zemlo, the tile-merge game.
#include "console/terminal.h"
#include "game.h"

int main() {
  return console::run_program("zemlo", zemlo::kOptions,
                              [](console::Console& con) { return zemlo::Game(con).run(); });
}
