// A program on the console that writes without end: every frame a whole
// screen of new digits. The robustness tests stop reading its terminal, so
// that its writes fill the terminal's buffer and wait.
#include <cstdio>

#include "console/console.h"
#include "console/terminal.h"

int main() {
  return console::run_program("flood", {}, [](console::Console& con) {
    for (int frame = 0;; ++frame) {
      for (int y = 0; y < 24; ++y) {
        con.gotoxy(0, y);
        con.printf("frame %08d %066d", frame, frame * 24 + y);
      }
      con.sleep_ms(0);
    }
    return 0;
  });
}
