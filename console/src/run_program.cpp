// run_program, the same on every platform: the platform gives the backend,
// the refusal's one line, and the death by a signal.
#include <cstdio>
#include <exception>
#include <string>

#include "console/terminal.h"
#include "platform.h"

namespace console {

int run_program(const char* name, Options options, const std::function<int(Console&)>& program) {
  int status = 0;
  int signo = 0;
  std::string refusal;
  try {
    std::unique_ptr<Backend> backend = platform::open_terminal(refusal);
    if (backend == nullptr) {
      status = 1;  // refusal says why
    } else {
      Console con(std::move(backend), options);
      try {
        status = program(con);
      } catch (const Closed& closed) {
        status = closed.status;
        signo = closed.signal;
      }
    }
  } catch (const Closed& closed) {
    status = closed.status;
    signo = closed.signal;
  } catch (const std::exception& e) {
    refusal = e.what();
    status = 1;
  }
  if (!refusal.empty()) platform::refuse(name, refusal);
  platform::ended(name, status, refusal);
  // Ended by a signal: the terminal is restored, and the process now ends of
  // that signal, as the shell expects of it (a loop around the program stops
  // on Ctrl+C). So does a signal that came while the program ended.
  if (signo == 0) signo = platform::pending_termination();
  if (signo != 0) {
    std::fflush(nullptr);
    platform::die_of(signo);
    return 128 + signo;
  }
  return status;
}

}  // namespace console
