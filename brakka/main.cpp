#include "console/terminal.h"
#include "game.h"

int main() {
  return console::run_program("brakka", brakka::kOptions,
                              [](console::Console& con) { return brakka::Game(con).run(); });
}
