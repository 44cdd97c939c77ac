// What the library's tests and tools may look at inside a Console: the
// screen model the program draws into, and the glyph widths it measured;
// and, for long runs that check the program rather than its output, how
// often it draws.
#pragma once

#include "console/console.h"
#include "glyph_widths.h"
#include "screen.h"

namespace console {

const Screen& screen_of(const Console& con);
const GlyphWidths& widths_of(const Console& con);

// From now on only every nth frame goes to the terminal, and the last one
// (n = 0: none at all): the screen model still takes every change, and the
// frames that are drawn are whole and right, only the ones between them are
// never sent.
void draw_every(Console& con, int n);

}  // namespace console
