// A program on the console that draws one screen larger than a terminal
// holds unread (500 x 200 letters, about 100 KB) when a key comes, and then
// waits for another key. The robustness tests stop reading its terminal
// meanwhile, so that the frame is given up on.
#include "console/console.h"
#include "console/terminal.h"

namespace {

constexpr int kCols = 500;
constexpr int kRows = 200;

}  // namespace

int main() {
  return console::run_program("big_screen", {}, [](console::Console& con) {
    con.print("ready");
    con.getch();
    for (int y = 0; y < kRows; ++y) {
      con.gotoxy(0, y);
      for (int x = 0; x < kCols; ++x) con.putchar('a' + (x * 7 + y) % 26);
    }
    con.getch();
    return 0;
  });
}
