// What run_program asks of the platform it runs on. Each platform's backend
// (terminal.cpp, windows.cpp, browser.cpp) defines these.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "console/backend.h"

namespace console::platform {

// The backend of the program's terminal; nullptr, with why the program
// cannot run there (one line), when there is none to run on.
std::unique_ptr<Backend> open_terminal(std::string& why);
// Tells the user, in one line that starts with the program's name, why the
// program does not run on.
void refuse(std::string_view name, std::string_view why);
// The program has ended with status, the terminal restored: what else the
// platform does then (refusal: the line given to refuse, or empty).
void ended(std::string_view name, int status, std::string_view refusal);
// A terminating signal that arrived and was not acted on, or 0.
int pending_termination();
// Ends the process by signo's default action, where the platform has one;
// returns where it has not.
void die_of(int signo);

}  // namespace console::platform
