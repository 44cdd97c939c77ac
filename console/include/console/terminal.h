// The real terminal: raw mode on a tty, signals through a self-pipe, and
// run_program, which every game's main calls.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "console/backend.h"
#include "console/console.h"

namespace console {

// Runs a program on the terminal of stdin and stdout, and returns its exit
// status. Prints a one-line error and returns 1 when either is not a terminal.
// The terminal is restored on every way out: a return, console::Closed
// (end of input, a signal), or an exception.
int run_program(const char* name, Options options, const std::function<int(Console&)>& program);

// False for a TERM value whose terminal declares that it cannot address the
// cursor (dumb and the like); run_program then prints a one-line error and
// returns 1.
bool addresses_cursor(std::string_view term);

// The terminal backend on the given descriptors (both must be ttys).
std::unique_ptr<Backend> make_terminal_backend(int in_fd, int out_fd);

}  // namespace console
