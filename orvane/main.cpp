#include "console/terminal.h"
#include "game.h"

int main() {
  return console::run_program("orvane", console::Options{63, 29, orvane::kText},
                              [](console::Console& con) { return orvane::Game(con).run(); });
}
