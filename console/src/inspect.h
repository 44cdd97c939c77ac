// What the library's tests and tools may look at inside a Console: the
// screen model the program draws into, and the glyph widths it measured.
#pragma once

#include "console/console.h"
#include "glyph_widths.h"
#include "screen.h"

namespace console {

const Screen& screen_of(const Console& con);
const GlyphWidths& widths_of(const Console& con);

}  // namespace console
