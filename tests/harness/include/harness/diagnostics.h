// Readable failure messages: terminal modes and raw output spelled out.
#pragma once

#include <termios.h>

#include <string>
#include <string_view>

namespace harness {

// "" when a and b set the same modes, control characters and speeds;
// otherwise one line per field that differs, naming the flags, e.g.
// "c_lflag: 0x8a3b vs 0x8a38 (ICANON ECHO)". For EXPECT_EQ(..., "").
std::string termios_difference(const termios& a, const termios& b);

// bytes with control characters spelled out ("\e", "\r", "\n", "\t",
// "\x7f"), for readable failure messages about a program's output.
std::string printable(std::string_view bytes);

}  // namespace harness
