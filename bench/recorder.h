// Cuts a session into frames and measures each: what the console sent, the
// same changes through ncurses, and the bytes of the changed glyphs alone.
//
// A frame is the output between two waits that block (sleep, getch, line
// input): what the player sees change at once. Polls (kbhit, key state) end
// no frame. A wait that blocks with nothing written and nothing changed
// before it (a wait woken early by a key, and resumed) is no frame either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bound.h"
#include "console/console.h"
#include "console/fake.h"
#include "inspect.h"
#include "mirror.h"
#include "peer.h"
#include "renderer.h"
#include "slang_mirror.h"
#include "support.h"
#include "termbox_mirror.h"

namespace bench {

struct Frame {
  std::size_t bytes = 0;  // what the console wrote
  int writes = 0;
  std::int64_t cpu_ns = 0;         // the program's CPU time since the previous frame
  std::int64_t render_cpu_ns = 0;  // the console's renderer alone, on this frame's model
  bool render_same = false;        // and it sent as many bytes as the console did
  std::size_t glyph_bytes = 0;     // the changed glyphs alone, UTF-8
  std::size_t curses_bytes = 0;    // the same changes through ncurses
  int curses_writes = 0;
  std::int64_t curses_cpu_ns = 0;
  PeerFrame slang;                 // the same changes through S-Lang (no text kept)
  PeerFrame termbox;               // and through termbox
  std::size_t bound_bytes = 0;     // the least any encoder could send (bound.h)
  bool bound_every_order = false;  // every order of the runs tried
  int bound_runs = 0;              // runs of cells that had to change
  bool changed = false;            // the model (cells or cursor) changed
  int kind = 0;                    // the player's classification (see the players)
  int tick_ms = 0;                 // the time this frame has on the link
  bool animation = false;          // a short wait follows: its bytes share the next frame's tick
  int length = 0;                  // orvane: the snake's length
};

// What a game's player does at every blocking wait, and tells about frames.
class Player {
 public:
  virtual ~Player() = default;
  // What the frame that ends now shows; sets kind, tick_ms, animation, length.
  virtual void classify(Frame& f, console::FakeBackend& fake,
                        std::optional<std::int64_t> deadline) = 0;
  // Scripts the next keys.
  virtual void decide(console::FakeBackend& fake, std::optional<std::int64_t> deadline) = 0;
};

class Recorder {
 public:
  Recorder(console::FakeBackend& fake, Player& player, int curses_cols, int curses_rows);
  // The program's console: its glyph widths and padding are the peers' and the bound's.
  void attach(const console::Console& con) {
    con_ = &con;
    widths_ = console::widths_of(con);
  }
  // From now on, sees every write and wait of the test double.
  void listen();
  // The terminal the console writes to: read at every frame's end.
  void read_from(PeerPty& terminal) { terminal_ = &terminal; }
  std::size_t received() const { return received_; }

  void wrote(std::string_view bytes);
  void waiting(std::optional<std::int64_t> deadline, bool poll);
  // The program has ended and its screen has been flushed: that closes the last frame.
  void finish();

  const std::vector<Frame>& frames() const { return frames_; }
  std::size_t total_bytes() const { return total_bytes_; }
  std::size_t curses_startup_bytes() const { return mirror_.startup_bytes(); }
  std::size_t slang_startup_bytes() const { return slang_.startup_bytes(); }
  std::size_t termbox_startup_bytes() const { return termbox_.startup_bytes(); }

 private:
  void close_frame(std::optional<std::int64_t> deadline);

  console::FakeBackend& fake_;
  Player& player_;
  PeerPty* terminal_ = nullptr;
  std::size_t received_ = 0;
  console::GlyphWidths widths_;  // before the members that keep a reference to it
  CursesMirror mirror_;
  SlangMirror slang_;
  TermboxMirror termbox_;
  // What the console's bytes did to the terminal's cursor and colours, at
  // the end of the previous frame and now.
  TermTracker tracker_;
  TermState frame_start_;
  std::optional<Picture> shown_;  // the model as the previous frame left it
  // A renderer of the console's own kind that draws every frame's model
  // again, timed alone: the CPU figure to hold against the peers', which
  // time only their drawing.
  console::Renderer alone_{console::Charset::kUtf8};
  bool alone_started_ = false;
  const console::Console* con_ = nullptr;
  std::vector<Frame> frames_;
  // The frame being written.
  std::size_t bytes_ = 0;
  int writes_ = 0;
  std::int64_t cpu_ns_ = 0;
  std::size_t total_bytes_ = 0;
  // The model as the previous frame left it.
  std::vector<console::Cell> prev_;
  int prev_cols_ = 0;
  int prev_rows_ = 0;
  int prev_cx_ = -1;
  int prev_cy_ = -1;
  bool cursor_visible_ = true;
  bool prev_cursor_visible_ = true;
  std::vector<std::pair<int, int>> dirty_;
  // BENCH_TRACE set: every frame's bytes, both ways, go to stderr.
  bool trace_ = false;
  std::string frame_text_;
};

}  // namespace bench
