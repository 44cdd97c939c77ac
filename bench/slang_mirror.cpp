#include "slang_mirror.h"

// Its string parameters as const char*.
#define ENABLE_SLFUTURE_CONST 1
#include <slang.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <stdexcept>

#include "renderer.h"
#include "support.h"

namespace bench {

namespace {

// S-Lang's colour names, by the terminal's colour number (1 red, 2 green,
// 4 blue, 8 bright).
constexpr std::array<const char*, 16> kNames = {
    "black",      "red",           "green",      "brown",     "blue",        "magenta",
    "cyan",       "lightgray",     "gray",       "brightred", "brightgreen", "yellow",
    "brightblue", "brightmagenta", "brightcyan", "white"};

}  // namespace

SlangMirror::SlangMirror(int cols, int rows, const console::GlyphWidths& widths)
    : cols_(cols), rows_(rows), widths_(widths), pty_(cols, rows), ready_(257) {
  ::setenv("TERM", "xterm-256color", 1);
  fd_ = ::dup(pty_.slave());
  SLang_TT_Write_FD = fd_;
  SLutf8_enable(1);
  SLtt_get_terminfo();
  SLtt_Screen_Cols = cols;
  SLtt_Screen_Rows = rows;
  SLtt_Use_Ansi_Colors = 1;
  if (SLsmg_init_smg() < 0) throw std::runtime_error("S-Lang: SLsmg_init_smg failed");
  SLtt_set_color(0, nullptr, "default", "default");
  ready_[0] = true;
  SLsmg_cls();
  SLsmg_refresh();
  startup_bytes_ = pty_.drain();
}

SlangMirror::~SlangMirror() {
  SLsmg_reset_smg();
  pty_.drain();
  if (fd_ >= 0) ::close(fd_);
}

int SlangMirror::object_for(std::uint16_t attr) {
  if (attr == console::kDefaultAttr) return 0;
  const int obj = (attr & 0xFF) + 1;
  if (!ready_[static_cast<std::size_t>(obj)]) {
    SLtt_set_color(obj, nullptr,
                   kNames[static_cast<std::size_t>(console::terminal_colour(attr & 0x0F))],
                   kNames[static_cast<std::size_t>(console::terminal_colour((attr >> 4) & 0x0F))]);
    ready_[static_cast<std::size_t>(obj)] = true;
  }
  return obj;
}

PeerFrame SlangMirror::frame(const console::Screen& model,
                             const std::vector<std::pair<int, int>>& dirty, bool cursor_visible,
                             int cx, int cy, bool keep_text) {
  const std::vector<GlyphRun> runs = glyph_runs(model, dirty, cols_, rows_, widths_);
  const int writes_before = writes_to(fd_);
  const std::int64_t t0 = thread_cpu_ns();
  int end_x = 0;
  int end_y = 0;
  for (const GlyphRun& r : runs) {
    SLsmg_gotorc(r.y, r.x);
    SLsmg_set_color(static_cast<SLsmg_Color_Type>(object_for(r.attr)));
    SLsmg_write_string(r.text.c_str());
    end_x = r.x + static_cast<int>(r.cells.size());
    end_y = r.y;
  }
  const int want = cursor_visible ? 1 : 0;
  if (want != cursor_) {
    SLtt_set_cursor_visibility(want);
    cursor_ = want;
  }
  // A hidden cursor stays where the drawing left it.
  if (cursor_visible) {
    SLsmg_gotorc(std::min(cy, rows_ - 1), std::min(cx, cols_ - 1));
  } else if (!runs.empty()) {
    SLsmg_gotorc(end_y, std::min(end_x, cols_ - 1));
  }
  SLsmg_refresh();
  PeerFrame f;
  f.cpu_ns = thread_cpu_ns() - t0;
  f.writes = writes_to(fd_) - writes_before;
  f.bytes = pty_.drain(keep_text ? &f.text : nullptr);
  return f;
}

}  // namespace bench
