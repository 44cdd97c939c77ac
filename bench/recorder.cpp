#include "recorder.h"

#include <cstdio>
#include <cstdlib>

#include "inspect.h"

namespace bench {

namespace {

// What a cell shows: the terminal's earlier contents count as blank.
console::Cell shown(const console::Cell& c) {
  return c.foreign ? console::Cell{} : c;
}

}  // namespace

Recorder::Recorder(console::FakeBackend& fake, Player& player, int curses_cols, int curses_rows)
    : fake_(fake),
      player_(player),
      mirror_(curses_cols, curses_rows, widths_),
      slang_(curses_cols, curses_rows, widths_),
      termbox_(curses_cols, curses_rows, widths_),
      tracker_(curses_cols, curses_rows, widths_),
      trace_(std::getenv("BENCH_TRACE") != nullptr) {
  // The test double's cursor starts at the top left; the start-up probe
  // leaves it there.
  tracker_.start_at(0, 0);
  frame_start_ = tracker_.state();
}

void Recorder::wrote(std::string_view bytes) {
  bytes_ += bytes.size();
  total_bytes_ += bytes.size();
  // The window-size request goes out as a call of its own, before the first
  // frame: its bytes count, but it is not one of the frame's writes.
  const bool size_request =
      bytes.size() < 20 && bytes.starts_with("\x1b[8;") && bytes.ends_with('t');
  if (!size_request) ++writes_;
  tracker_.feed(bytes);
  if (trace_) frame_text_ += bytes;
  // The console shows the cursor while the program waits for typing, and
  // hides it otherwise; the last switch in the frame counts.
  const std::size_t shown = bytes.rfind("\x1b[?25h");
  const std::size_t hidden = bytes.rfind("\x1b[?25l");
  if (shown != std::string_view::npos || hidden != std::string_view::npos) {
    cursor_visible_ =
        hidden == std::string_view::npos || (shown != std::string_view::npos && shown > hidden);
  }
}

void Recorder::listen() {
  fake_.on_write = [this](std::string_view bytes) { wrote(bytes); };
  fake_.on_wait = [this](std::optional<std::int64_t> deadline, bool poll) {
    waiting(deadline, poll);
  };
}

void Recorder::waiting(std::optional<std::int64_t> deadline, bool poll) {
  if (poll) return;
  close_frame(deadline);
  player_.decide(fake_, deadline);
}

void Recorder::finish() {
  close_frame(std::nullopt);
}

void Recorder::close_frame(std::optional<std::int64_t> deadline) {
  cpu_ns_ += fake_.take_program_cpu_ns();
  if (terminal_ != nullptr) received_ += terminal_->drain();
  if (con_ == nullptr) return;
  const console::Screen& model = console::screen_of(*con_);
  const int cols = model.cols();
  const int rows = model.rows();
  const auto before = [&](int x, int y) {
    if (x >= prev_cols_ || y >= prev_rows_) return console::Cell{};
    return prev_[static_cast<std::size_t>(y) * static_cast<std::size_t>(prev_cols_) +
                 static_cast<std::size_t>(x)];
  };

  // The glyphs that changed, by their left cell.
  dirty_.clear();
  std::size_t glyph_bytes = 0;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      const console::Cell now = shown(model.at(x, y));
      const bool differs = !(now == before(x, y));
      if (!differs) continue;
      int head = x;
      if (now.tail && x > 0) head = x - 1;
      if (!dirty_.empty() && dirty_.back() == std::pair{head, y}) continue;
      dirty_.emplace_back(head, y);
      const console::Cell& h = model.at(head, y);
      glyph_bytes += h.foreign ? 1 : console::to_utf8(h.ch).size();
    }
  }
  const bool moved = model.cursor_x() != prev_cx_ || model.cursor_y() != prev_cy_;
  const bool changed =
      !dirty_.empty() || cursor_visible_ != prev_cursor_visible_ || (cursor_visible_ && moved);

  if (writes_ > 0 || changed) {
    Frame f;
    f.bytes = bytes_;
    f.writes = writes_;
    f.cpu_ns = cpu_ns_;
    f.glyph_bytes = glyph_bytes;
    f.changed = changed;
    // The bound first: its search is the bench's own work, far more than a
    // frame's drawing, and what it leaves in the caches should not fall on
    // one library's drawing more than on the others'.
    const Picture now = Picture::of(model);
    const console::Size size = fake_.size();
    BoundOptions options;
    options.want_bytes = trace_;
    const BoundResult b = bound(
        shown_ ? &*shown_ : nullptr, frame_start_,
        FrameGoal{&now, size.cols, size.rows, cursor_visible_, model.cursor_x(), model.cursor_y()},
        widths_, options);
    f.bound_bytes = b.bytes;
    f.bound_every_order = b.every_order;
    f.bound_runs = b.runs;
    {
      if (!alone_started_) {
        alone_.adopt_foreign(size.cols, size.rows, 0, 0);  // as the console starts
        alone_started_ = true;
      }
      console::Screen copy = model;
      const std::int64_t t0 = thread_cpu_ns();
      const std::string out = alone_.render(copy, console::widths_of(*con_), size, cursor_visible_);
      f.render_cpu_ns = thread_cpu_ns() - t0;
      f.render_same = out.size() == f.bytes;
    }
    const CursesMirror::Result r =
        mirror_.frame(model, dirty_, cursor_visible_, model.cursor_x(), model.cursor_y(), trace_);
    f.curses_bytes = r.bytes;
    f.curses_writes = r.writes;
    f.curses_cpu_ns = r.cpu_ns;
    f.slang =
        slang_.frame(model, dirty_, cursor_visible_, model.cursor_x(), model.cursor_y(), trace_);
    f.termbox =
        termbox_.frame(model, dirty_, cursor_visible_, model.cursor_x(), model.cursor_y(), trace_);
    // The peers cleared the screen when they started: that belongs to the
    // first frame they draw, as the console's own clearing does.
    if (frames_.empty()) {
      f.curses_bytes += mirror_.startup_bytes();
      f.slang.bytes += slang_.startup_bytes();
      f.termbox.bytes += termbox_.startup_bytes();
    }
    player_.classify(f, fake_, deadline);
    if (trace_) {
      std::fprintf(stderr,
                   "frame %zu t=%lld kind=%d len=%d writes=%d glyphs=%zu cpu=%lld renderer=%lld\n"
                   "  console %zu: %s\n  ncurses %zu: %s\n",
                   frames_.size(), static_cast<long long>(fake_.now()), f.kind, f.length, f.writes,
                   f.glyph_bytes, static_cast<long long>(f.cpu_ns),
                   static_cast<long long>(f.render_cpu_ns), f.bytes, escaped(frame_text_).c_str(),
                   f.curses_bytes, escaped(r.text).c_str());
      std::fprintf(stderr, "  S-Lang %zu: %s\n  termbox %zu: %s\n  bound %zu%s: %s\n",
                   f.slang.bytes, escaped(f.slang.text).c_str(), f.termbox.bytes,
                   escaped(f.termbox.text).c_str(), f.bound_bytes,
                   b.every_order ? "" : " (reading order)", escaped(b.encoding).c_str());
      f.slang.text.clear();
      f.termbox.text.clear();
      frame_text_.clear();
    }
    frames_.push_back(f);
    bytes_ = 0;
    writes_ = 0;
    cpu_ns_ = 0;
  }

  prev_cols_ = cols;
  prev_rows_ = rows;
  prev_.resize(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      prev_[static_cast<std::size_t>(y) * static_cast<std::size_t>(cols) +
            static_cast<std::size_t>(x)] = shown(model.at(x, y));
    }
  }
  shown_ = Picture::of(model);
  frame_start_ = tracker_.state();
  prev_cx_ = model.cursor_x();
  prev_cy_ = model.cursor_y();
  prev_cursor_visible_ = cursor_visible_;
}

}  // namespace bench
