#include "console/terminal.h"
#include "game.h"

int main() {
  return console::run_program("orvane", orvane::kOptions,
                              [](console::Console& con) { return orvane::Game(con).run(); });
}
