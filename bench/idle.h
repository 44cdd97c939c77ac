// CPU time while a program waits for the player, on the real terminal
// backend: the program runs on a pseudo-terminal opened here, whose other
// end answers the start-up probe like a UTF-8 xterm and types the keys.
#pragma once

#include <string>

namespace bench {

struct IdleResult {
  std::string what;           // the wait measured
  double wait_seconds = 0;    // how long it was measured
  double program_cpu_ms = 0;  // the program thread's CPU time meanwhile
  double process_cpu_ms = 0;  // the whole process's, the pseudo-terminal's reader included
  int frames = 0;             // writes of the program meanwhile
  double startup_ms = 0;      // console made (probe included) to the first frame
  bool started = false;       // the first frame came
  bool ended = false;         // the program ended as the keys asked it to
};

IdleResult idle_brakka_pause();
IdleResult idle_zemlo_prompt();
IdleResult idle_orvane_pause();

}  // namespace bench
