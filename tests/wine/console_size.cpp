// Writes the console's buffer size, window and font,
// "COLSxROWS LEFT,TOP-RIGHT,BOTTOM FACE", as a line appended to the file
// named by the one argument.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: console_size FILE\n");
    return 2;
  }
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(out, &info) == 0) return 1;
  CONSOLE_FONT_INFOEX font{};
  font.cbSize = sizeof font;
  if (GetCurrentConsoleFontEx(out, FALSE, &font) == 0) return 1;
  std::FILE* f = std::fopen(argv[1], "a");
  if (f == nullptr) return 2;
  std::fprintf(f, "%dx%d %d,%d-%d,%d %ls\n", info.dwSize.X, info.dwSize.Y, info.srWindow.Left,
               info.srWindow.Top, info.srWindow.Right, info.srWindow.Bottom, font.FaceName);
  std::fclose(f);
  return 0;
}
