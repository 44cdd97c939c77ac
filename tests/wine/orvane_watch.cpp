// orvane on the Windows console, as orvane.exe plays it, with a record of
// every step in the file named by the one argument: "font FACE", the
// console's font while the program runs, then "new" when a game starts, then "step DIRECTION" after
// every step, "end" when it has ended, "end screen" when the end screen waits for an entry.
// key_state_test reads it to see what the keys did.
#include <windows.h>

#include <cstdio>
#include <memory>

#include "console/terminal.h"
#include "game.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvane_watch LOG\n");
    return 2;
  }
  const std::unique_ptr<std::FILE, FileCloser> log(std::fopen(argv[1], "w"));
  if (!log) return 2;
  return console::run_program("orvane_watch", orvane::kOptions, [&](console::Console& con) {
    CONSOLE_FONT_INFOEX font{};
    font.cbSize = sizeof font;
    if (GetCurrentConsoleFontEx(GetStdHandle(STD_OUTPUT_HANDLE), FALSE, &font) != 0) {
      std::fprintf(log.get(), "font %ls\n", font.FaceName);
    }
    orvane::Game game(con);
    game.set_observer([&](orvane::Event e, const orvane::State& s) {
      if (e == orvane::Event::kNewGame) std::fprintf(log.get(), "new\n");
      if (e == orvane::Event::kStep) std::fprintf(log.get(), "step %d\n", s.status);
      if (e == orvane::Event::kEnded) std::fprintf(log.get(), "end\n");
      if (e == orvane::Event::kEndScreen) std::fprintf(log.get(), "end screen\n");
      std::fflush(log.get());
    });
    return game.run();
  });
}
