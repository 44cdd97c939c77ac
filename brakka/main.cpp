#include "console/terminal.h"
#include "game.h"

int main() {
  return console::run_program("brakka", console::Options{65, 25, brakka::kText},
                              [](console::Console& con) { return brakka::Game(con).run(); });
}
