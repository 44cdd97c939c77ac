// What the peer libraries' mirrors share: a pseudo-terminal whose other end
// counts what a library writes, the writes themselves, and the runs of
// changed glyphs that each mirror hands its library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "glyph_widths.h"
#include "screen.h"

namespace bench {

// One frame drawn by a peer library.
struct PeerFrame {
  std::size_t bytes = 0;    // written to the terminal for this frame
  int writes = 0;           // write() calls it took
  std::int64_t cpu_ns = 0;  // spent in the library's drawing calls and refresh
  std::string text;         // the bytes, when asked for
};

// A pseudo-terminal of cols x rows whose slave side a library writes to, in
// raw mode (the bytes read are the bytes written).
class PeerPty {
 public:
  PeerPty(int cols, int rows);
  ~PeerPty();
  PeerPty(const PeerPty&) = delete;
  PeerPty& operator=(const PeerPty&) = delete;
  int slave() const { return slave_; }
  // Everything written so far and not yet read; appended to text if given.
  std::size_t drain(std::string* text = nullptr);

 private:
  int master_ = -1;
  int slave_ = -1;
};

// write() calls to a file descriptor since the program started: every
// write of the process goes through the counting wrapper.
int writes_to(int fd);

// The glyphs whose left cell is listed in dirty (in reading order), cut into
// runs of adjacent glyphs in one colour, each as UTF-8 with the filler the
// console gives glyphs that the terminal draws one column wide.
struct GlyphRun {
  int x = 0;
  int y = 0;
  std::uint16_t attr = console::kDefaultAttr;
  std::string text;
  std::vector<char32_t> cells;  // one per column: the glyph, then 0 for its second column
};
// widths: what pads a glyph drawn one column wide (the program's padding).
std::vector<GlyphRun> glyph_runs(const console::Screen& model,
                                 const std::vector<std::pair<int, int>>& dirty, int cols, int rows,
                                 const console::GlyphWidths& widths);

}  // namespace bench
