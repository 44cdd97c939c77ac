// What the fuzz targets that run code on the test double share: how often
// they draw, and the ways a run may end.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "console/console.h"

namespace fuzz {

// For console::draw_every. Drawing the frames costs far more than all the
// rest of a run: one input in 256 (by its length) has every frame drawn, as
// the program draws them, so that the renderer meets the program's screens
// here too; the others none (what is checked is the state and the screen
// model, which take every change either way).
inline int frames_drawn(std::size_t size) {
  return size % 256 == 0 ? 1 : 0;
}

// Runs run(), which returns an exit status, and aborts unless the run ends
// soundly: with status 0 (the end of input included), or as an interrupt or
// a quit would end it (Ctrl+C or Ctrl+\ typed, or their kitty reports).
template <class Run>
void expect_sound_end(Run&& run) {
  int status = 0;
  try {
    status = run();
  } catch (const console::Closed& closed) {
    status = closed.status;
  }
  if (status != 0 && status != 128 + SIGINT && status != 128 + SIGQUIT) {
    std::fprintf(stderr, "ended with status %d\n", status);
    std::abort();
  }
}

}  // namespace fuzz
