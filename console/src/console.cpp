// The console: the model the games draw into, frames, input modes, waits.
#include "console/console.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "decoder.h"
#include "glyph_widths.h"
#include "inspect.h"
#include "keystate.h"
#include "modes.h"
#include "renderer.h"
#include "screen.h"

namespace console {
namespace {

constexpr std::string_view kPausePrompt = "请按任意键继续. . .";
constexpr std::string_view kSizeMessage = "请将终端放大到 ";  // and the size
constexpr const char* kNeedsUtf8OrGbk = "the terminal must use UTF-8 or GBK";
constexpr std::size_t kMaxLine = 255;  // characters kept on one input line
constexpr std::int64_t kSizeRequestWaitMs = 150;

// Formats a format of text, "%%" and "%d" conversions with an optional
// width of one or two digits ("|%4d") into out, as vsnprintf would, and
// returns its length; -1 for a format with anything else (flags, precision,
// other conversions, a width of three digits) or longer than out.
int format_ints(const char* format, std::va_list args, std::span<char> out) {
  std::size_t n = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%' || *++p == '%') {
      if (n == out.size()) return -1;
      out[n++] = *p;
      continue;
    }
    std::size_t width = 0;
    if (*p >= '1' && *p <= '9') {
      width = static_cast<std::size_t>(*p++ - '0');
      if (*p >= '0' && *p <= '9') width = width * 10 + static_cast<std::size_t>(*p++ - '0');
    }
    if (*p != 'd') return -1;
    std::array<char, 11> digits;  // "-2147483648"
    char* end = std::to_chars(digits.data(), digits.data() + digits.size(), va_arg(args, int)).ptr;
    const auto k = static_cast<std::size_t>(end - digits.data());
    if (n + std::max(width, k) > out.size()) return -1;
    for (; width > k; --width) out[n++] = ' ';
    std::copy(digits.data(), end, out.begin() + static_cast<std::ptrdiff_t>(n));
    n += k;
  }
  return static_cast<int>(n);
}

// The terminal's share of the screen model stops here: a window of 65535 x
// 65535 must not take the program's memory. Wider than any window a person
// reads (a 4K screen in the smallest font is about 480 x 135).
constexpr Size kModelCap{500, 200};

// The model the program draws into: what it asked for (set_size, its
// minimum) and the largest the terminal has had, up to kModelCap. Like the
// classic console's buffer, it does not shrink with the window: a smaller
// window shows its top left part.
Size model_size(Size largest, Size logical, const Options& o) {
  const int need_cols = std::max({logical.cols, o.min_cols, 1});
  const int need_rows = std::max({logical.rows, o.min_rows, 1});
  return {std::max(need_cols, std::min(largest.cols, kModelCap.cols)),
          std::max(need_rows, std::min(largest.rows, kModelCap.rows))};
}

bool fits(Size term, const Options& o) {
  return term.cols >= o.min_cols && term.rows >= o.min_rows;
}

}  // namespace

// ---------------------------------------------------------------- the workings

struct Console::Impl {
  Impl(std::unique_ptr<Backend> backend, Options options);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  enum class InputMode { kText, kKeyState };
  void start();
  // Throws Unsupported when the terminal's encoding is neither UTF-8 nor GBK.
  void check_encoding();
  void finish();
  // Reads input and signals until done() holds or the game clock reaches
  // deadline (nullopt: no deadline). With deadline now, only polls.
  template <typename Done>
  void wait_until(std::optional<std::int64_t> deadline, Done done);
  // The backend's wait, or first what was held back during the probe.
  WaitResult wait_backend(std::optional<std::int64_t> deadline_ms, std::string& input);
  void process(const WaitResult& result, std::string_view input);
  void handle(const KeyEvent& event);
  void enter_mode(InputMode mode);
  // Key releases are reported: async_key_state is the true state.
  bool exact_keys() const;
  void present(bool show_cursor);
  // Writes the pending mode changes, then bytes, in one write (none when
  // both are empty).
  void send(std::string_view bytes);
  void check_size();
  void wait_for_size();
  void suspend();
  // After a stop: modes set again, key state forgotten, everything to be
  // drawn again by the next frame (process() draws it at once).
  void resume();
  // Ends the program by signal signo (throws Closed).
  [[noreturn]] void end_by(int signo);
  // The last terminal row the picture takes: the lowest row with anything
  // drawn, or the size message's row; nullopt when nothing is drawn.
  std::optional<int> picture_end() const;
  void poll();
  std::string read_line();
  std::int64_t game_now();

  std::unique_ptr<Backend> backend_;
  Options options_;
  // The terminal's size: the system's, or else what the start-up probe
  // found, or else (nothing answered) a size the program fits in.
  Size terminal_size();
  Size term_;
  Size probed_;         // the probe's size, for a system that says 0 x 0
  Size largest_;        // the largest the terminal has been, each side on its own
  Size logical_{0, 0};  // size asked for with set_size
  Screen screen_;
  Renderer renderer_;
  Decoder decoder_;
  KeyStates keys_;
  GlyphWidths widths_;
  TextQueue text_;
  TerminalModes modes_;
  WaitResult held_;        // signals and end of input seen during the probe
  std::string line_rest_;  // unread rest of the last input line
  InputMode mode_ = InputMode::kText;
  bool kitty_ = false;
  bool releases_reported_ = false;  // by the backend, without the kitty protocol
  bool too_small_ = false;
  bool show_cursor_ = true;
  bool finished_ = false;
  bool redraw_ = false;         // resumed: the whole screen is still to be drawn
  int ending_signal_ = 0;       // the signal the program ends by
  std::int64_t paused_ms_ = 0;  // time spent stopped or too small: not game time
  int draw_every_ = 1;          // frames shown: every nth and the last; 0: none (long test runs)
  int undrawn_ = 0;             // frames not shown since the last one that was
};

Console::Impl::Impl(std::unique_ptr<Backend> backend, Options options)
    : backend_(std::move(backend)),
      options_(options),
      term_(backend_->size()),
      largest_(term_),
      screen_(model_size(largest_, logical_, options_).cols,
              model_size(largest_, logical_, options_).rows),
      renderer_(backend_->charset()),
      decoder_(backend_->charset()) {
  start();
}

bool Console::Impl::exact_keys() const {
  return modes_.keyboard_pushed() || releases_reported_;
}

Console::Impl::~Impl() {
  finish();
}

void Console::Impl::check_encoding() {
  // Another multibyte encoding (EUC-JP, Big5, EUC-KR...) garbles UTF-8, and
  // none holds the console's own texts (simplified Chinese).
  if (backend_->charset() == Charset::kOther) throw Unsupported(kNeedsUtf8OrGbk);
}

void Console::Impl::start() {
  check_encoding();
  releases_reported_ = backend_->reports_releases();
  widths_.set_padding(options_.padding);
  const std::vector<char32_t> probed = GlyphWidths::probe_set(options_.text);
  std::vector<std::string> glyphs;
  glyphs.reserve(probed.size());
  for (const char32_t c : probed) glyphs.push_back(renderer_.encoder().encode(c));
  ProbeAnswers answers = backend_->probe(glyphs);
  held_ = answers.meanwhile;
  // A CJK character sent as UTF-8 that moves the cursor by anything but one
  // or two columns: the terminal shows bytes, and every screen would be
  // garbage (the box glyphs cannot tell, their middle bytes being C1
  // controls there).
  const int cjk = answers.advances.empty() ? 2 : answers.advances[0].value_or(2);
  if (backend_->charset() == Charset::kUtf8 && cjk != 1 && cjk != 2) {
    throw Unsupported(kNeedsUtf8OrGbk);
  }
  widths_.apply(probed, answers.advances);
  kitty_ = answers.keyboard_protocol;
  if (answers.cols && answers.rows && *answers.cols > 1 && *answers.rows > 1) {
    probed_ = {*answers.cols, *answers.rows};
  } else {
    probed_ = {std::max(80, options_.min_cols), std::max(24, options_.min_rows)};
  }
  term_ = terminal_size();
  largest_ = {std::max(largest_.cols, term_.cols), std::max(largest_.rows, term_.rows)};
  const Size model = model_size(largest_, logical_, options_);
  screen_.resize(model.cols, model.rows);
  // The program starts below whatever the terminal shows.
  screen_.mark_foreign();
  std::optional<int> cx = answers.cursor_x;
  std::optional<int> cy = answers.cursor_y;
  if (cx && cy) {
    screen_.start_at(*cx, *cy);
  } else {
    screen_.start_at(0, std::min(term_.rows, screen_.rows()) - 1);
    send("\r");
    cx = 0;
  }
  renderer_.adopt_foreign(term_.cols, term_.rows, cx, cy);
  modes_.started_at(term_.cols, term_.rows);
  check_size();
}

void Console::Impl::finish() {
  if (finished_) return;
  finished_ = true;
  std::string out;
  // The last frame, also in a window too small for the program (clipped to
  // it): what the program said last stays on the screen. Not while an
  // exception unwinds: it may be the want of memory, and drawing wants more.
  const bool unwinding = std::uncaught_exceptions() > 0;
  const bool drawn = !unwinding && draw_every_ != 0;
  // Every way out puts the shell's prompt below the picture. A program
  // that has drawn nothing keeps the cursor where it is, on a line of its
  // own.
  const bool by_signal_or_small = ending_signal_ != 0 || too_small_;
  if (drawn) {
    try {
      term_ = terminal_size();
      modes_.now_at(term_.cols, term_.rows);
      out += renderer_.render(screen_, widths_, term_, true);
      too_small_ = false;  // the frame stands in place of the message
    } catch (const std::exception&) {
      out.clear();
    }
  }
  const std::optional<int> end = picture_end();
  const bool below = by_signal_or_small || end.has_value();
  if (below) modes_.picture_ends_at(end);
  out += modes_.leave(renderer_.colours_set(), renderer_.cursor_hidden(), below);
  if (!below && (unwinding || screen_.cursor_x() != 0)) out += "\r\n";
  send(out);
  if (const auto size = modes_.size_to_give_back()) backend_->request_size(size->cols, size->rows);
  backend_->restore();
}

void Console::Impl::end_by(int signo) {
  ending_signal_ = signo;
  throw Closed{128 + signo, signo};
}

std::optional<int> Console::Impl::picture_end() const {
  if (too_small_) return std::max(0, (term_.rows - 1) / 2);  // where the message stands
  const int end = screen_.last_drawn_row(term_.cols, term_.rows);
  return end >= 0 ? std::optional<int>(end) : std::nullopt;
}

std::int64_t Console::Impl::game_now() {
  return backend_->now_ms() - paused_ms_;
}

// ---------------------------------------------------------------- frames

void Console::set_size(int cols, int rows) {
  Impl& m = *impl_;
  m.logical_ = {cols, rows};
  m.modes_.ask_size(cols, rows);
  m.backend_->request_size(cols, rows);
  m.check_size();
  m.screen_.clear();
  // Give a terminal that honours the request a moment to do so.
  if (m.term_.cols < cols || m.term_.rows < rows) {
    const std::int64_t deadline = m.game_now() + kSizeRequestWaitMs;
    m.wait_until(deadline, [&] { return m.term_.cols >= cols && m.term_.rows >= rows; });
  }
}

void Console::Impl::present(bool show_cursor) {
  if (finished_) return;
  show_cursor_ = show_cursor;
  wait_for_size();
  redraw_ = false;
  if (draw_every_ == 0 || ++undrawn_ < draw_every_) return;
  undrawn_ = 0;
  std::string frame = renderer_.render(screen_, widths_, term_, show_cursor);
  modes_.picture_ends_at(picture_end());
  send(frame);
}

void Console::Impl::send(std::string_view bytes) {
  std::string out = modes_.take_pending(renderer_.colours_set(), renderer_.cursor_hidden());
  const std::size_t changes = out.size();
  const std::string_view all = out.empty() ? bytes : std::string_view(out += bytes);
  if (!all.empty()) backend_->write(all);
  const std::optional<std::size_t> lost = backend_->take_output_lost();
  modes_.sent(!lost || *lost >= changes);
  if (lost) {
    // Part of it never reached the terminal: what it shows is unknown, and
    // the next frame draws everything.
    renderer_.forget_state();
    renderer_.invalidate();
  }
}

// ---------------------------------------------------------------- size

Size Console::Impl::terminal_size() {
  const Size now = backend_->size();
  return now.cols > 0 && now.rows > 0 ? now : probed_;
}

void Console::Impl::check_size() {
  const Size now = terminal_size();
  const bool changed = now.cols != term_.cols || now.rows != term_.rows;
  term_ = now;
  modes_.now_at(term_.cols, term_.rows);
  largest_ = {std::max(largest_.cols, term_.cols), std::max(largest_.rows, term_.rows)};
  const Size model = model_size(largest_, logical_, options_);
  screen_.resize(model.cols, model.rows);
  if (!fits(term_, options_)) {
    if (!too_small_ || changed) {
      const std::string message = std::string(kSizeMessage) + std::to_string(options_.min_cols) +
                                  "x" + std::to_string(options_.min_rows);
      send(renderer_.render_message(message, widths_, term_));
    }
    too_small_ = true;
    return;
  }
  if (too_small_) {
    too_small_ = false;
    renderer_.invalidate();
  }
}

void Console::Impl::wait_for_size() {
  // The terminal is too small: nothing runs, not even game time, until it is
  // large enough. Every key typed meanwhile is dropped, to its last byte: a
  // lone Esc or the start of a sequence is settled (and dropped) here before
  // the program goes on. Ctrl+C still ends, Ctrl+Z still stops.
  if (!too_small_) return;
  for (;;) {
    const std::optional<std::int64_t> pending = decoder_.deadline();
    if (!too_small_ && !pending) break;
    std::string input;
    const std::int64_t t0 = backend_->now_ms();
    const WaitResult r = wait_backend(pending, input);
    paused_ms_ += backend_->now_ms() - t0;
    std::vector<KeyEvent> events;
    decoder_.feed(input, backend_->now_ms(), events);
    decoder_.tick(backend_->now_ms(), events);
    bool stop = r.suspend;
    for (const KeyEvent& e : events) {
      if (e.type == KeyEvent::Type::kInterrupt) end_by(SIGINT);
      if (e.type == KeyEvent::Type::kQuit) end_by(kSigQuit);
      if (e.type == KeyEvent::Type::kSuspend && backend_->job_control()) stop = true;
    }
    if (r.terminate != 0) end_by(r.terminate);
    if (r.closed) throw Closed{0};
    // The stop's own drawing is this loop's: no wait nests in another.
    if (stop) {
      suspend();
    } else if (r.continued) {
      resume();
    }
    check_size();
  }
  // Keys held when the window shrank were released unseen.
  keys_.clear();
}

void Console::Impl::suspend() {
  // The shell's lines come below the picture, as after the way out: the
  // picture stays in view while the program is stopped.
  modes_.picture_ends_at(picture_end());
  send(modes_.leave(renderer_.colours_set(), renderer_.cursor_hidden(), true));
  const std::int64_t t0 = backend_->now_ms();
  backend_->suspend();
  paused_ms_ += backend_->now_ms() - t0;
  resume();
}

void Console::Impl::resume() {
  modes_.redo();
  keys_.clear();
  renderer_.forget_state();
  renderer_.invalidate();
  // The shell has had the screen: a message about the size is shown again.
  too_small_ = false;
  check_size();
  // Drawn by the caller's frame, not from here: a stop while the window is
  // too small would otherwise nest one wait for the size deeper each time.
  redraw_ = true;
}

// ---------------------------------------------------------------- input

void Console::Impl::enter_mode(InputMode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  keys_.clear();
  if (mode == InputMode::kKeyState) {
    if (kitty_) modes_.push_keyboard();
  } else {
    modes_.pop_keyboard();
    // Keys pressed while the program read key state are not typed text.
    text_.clear_keys();
  }
}

void Console::Impl::handle(const KeyEvent& event) {
  switch (event.type) {
    case KeyEvent::Type::kPress:
      if (event.vk != 0) keys_.press(event.vk, game_now());
      text_.push(event.bytes);
      break;
    case KeyEvent::Type::kRepeat:
      if (event.vk != 0) keys_.repeat(event.vk, game_now());
      text_.push(event.bytes);
      break;
    case KeyEvent::Type::kRelease:
      // A tap of Esc that no query has seen counts for the whole tick that
      // finds it, as on a terminal without release reports: a program looks
      // at Esc once a tick, and orvane once more right after the tick that
      // ended its game. Every other key keeps the exact state: an arrow's
      // tap is its first query's only.
      if (exact_keys()) keys_.release(event.vk, event.vk == kVkEscape);
      break;
    case KeyEvent::Type::kText:
      text_.push(event.bytes);
      break;
    case KeyEvent::Type::kInterrupt:
      end_by(SIGINT);
    case KeyEvent::Type::kQuit:
      end_by(kSigQuit);
    case KeyEvent::Type::kSuspend:
      // Without job control no shell would take over: the key does nothing.
      if (backend_->job_control()) suspend();
      break;
    case KeyEvent::Type::kReply:
      break;  // a late answer to the start-up probe
  }
}

void Console::Impl::process(const WaitResult& result, std::string_view input) {
  std::vector<KeyEvent> events;
  if (!input.empty()) decoder_.feed(input, backend_->now_ms(), events);
  decoder_.tick(backend_->now_ms(), events);
  for (std::size_t i = 0; i < events.size(); ++i) {
    // A release right behind its own press, from a backend that makes the
    // reports itself: a host that turns typed bytes into key events (Wine
    // on a terminal, a remote session) sends every key so, at once. Such a
    // key is held as a terminal's press without releases is.
    const KeyEvent& e = events[i];
    if (releases_reported_ && e.type == KeyEvent::Type::kPress && e.vk != 0 &&
        i + 1 < events.size() && events[i + 1].type == KeyEvent::Type::kRelease &&
        events[i + 1].vk == e.vk) {
      keys_.press(e.vk, game_now(), true);
      text_.push(e.bytes);
      ++i;
      continue;
    }
    handle(e);
  }
  if (result.terminate != 0) end_by(result.terminate);
  if (result.closed) throw Closed{0};
  if (result.suspend) suspend();
  if (result.continued) resume();
  if (result.resized) {
    // Drawn again at once: in full when the window has grown, and while it
    // is too small, the program waits here.
    check_size();
    present(show_cursor_);
  }
  // A frame given up on a terminal that read nothing: the whole screen now
  // that it reads again, also on a screen that waits for a key.
  if (redraw_ || result.writable) present(show_cursor_);
}

WaitResult Console::Impl::wait_backend(std::optional<std::int64_t> deadline_ms,
                                       std::string& input) {
  // What the probe held back is the first wait's result, before any waiting.
  if (held_.terminate != 0 || held_.closed || held_.suspend) {
    return std::exchange(held_, WaitResult{});
  }
  return backend_->wait(deadline_ms, input);
}

template <typename Done>
void Console::Impl::wait_until(std::optional<std::int64_t> deadline, Done done) {
  for (;;) {
    if (done()) return;
    // Too small (at the start, after set_size): nothing runs until it fits,
    // and then everything is drawn.
    if (too_small_) present(show_cursor_);
    const std::int64_t now = game_now();
    const bool expired = deadline && now >= *deadline;
    std::optional<std::int64_t> until;
    if (deadline) until = std::max(*deadline, now) + paused_ms_;
    if (auto esc = decoder_.deadline()) until = until ? std::min(*until, *esc) : *esc;
    if (expired) until = backend_->now_ms();  // poll what has arrived, then return
    std::string input;
    const WaitResult r = wait_backend(until, input);
    process(r, input);
    if (expired) return;
  }
}

void Console::Impl::poll() {
  wait_until(game_now(), [] { return false; });
}

bool Console::kbhit() {
  Impl& m = *impl_;
  m.enter_mode(Impl::InputMode::kText);
  if (!m.text_.empty()) return true;
  m.poll();
  return !m.text_.empty();
}

int Console::getch() {
  Impl& m = *impl_;
  m.enter_mode(Impl::InputMode::kText);
  if (m.text_.empty()) {
    m.present(true);
    m.wait_until(std::nullopt, [&] { return !m.text_.empty(); });
  }
  return m.text_.getch();
}

int Console::async_key_state(int vk) {
  Impl& m = *impl_;
  m.enter_mode(Impl::InputMode::kKeyState);
  m.poll();
  return m.keys_.query(vk, m.game_now(), m.exact_keys());
}

void Console::pause() {
  // The prompt of another program, which reads keys of its own: the second
  // byte of a key that getch has split stays for the program's next getch.
  Impl& m = *impl_;
  m.enter_mode(Impl::InputMode::kText);
  m.screen_.write(kPausePrompt);
  if (!m.text_.has_key()) {
    m.present(true);
    m.wait_until(std::nullopt, [&] { return m.text_.has_key(); });
  }
  m.text_.take_key();
  m.screen_.put(U'\n');
}

std::string Console::Impl::read_line() {
  std::string line;
  for (;;) {
    present(true);
    wait_until(std::nullopt, [&] { return text_.has_key(); });
    const std::string key = text_.take_key();
    if (key == "\r") {
      screen_.put(U'\n');
      return line;
    }
    if (key == "\b") {
      if (!line.empty()) {
        line.pop_back();
        screen_.write("\b \b");
      }
      continue;
    }
    if (key.size() == 1 && key[0] >= 0x20 && key[0] < 0x7F && line.size() < kMaxLine) {
      line += key;
      screen_.put(static_cast<char32_t>(key[0]));
    }
  }
}

std::optional<int> Console::read_int() {
  Impl& m = *impl_;
  m.enter_mode(Impl::InputMode::kText);
  // Like scanf("%d"): white space, line ends included, is passed over.
  std::string buffer = std::move(m.line_rest_);
  m.line_rest_.clear();
  std::size_t i = 0;
  for (;;) {
    while (i < buffer.size() && std::isspace(static_cast<unsigned char>(buffer[i])) != 0) ++i;
    if (i < buffer.size()) break;
    buffer = m.read_line();
    buffer += '\n';
    i = 0;
  }
  const auto discard_line = [&] {
    const std::size_t end = buffer.find('\n', i);
    m.line_rest_ = end == std::string::npos ? std::string() : buffer.substr(end + 1);
  };
  std::size_t j = i;
  bool negative = false;
  if (buffer[j] == '+' || buffer[j] == '-') {
    negative = buffer[j] == '-';
    ++j;
  }
  long long value = 0;
  std::size_t digits = 0;
  bool overflow = false;
  while (j < buffer.size() && std::isdigit(static_cast<unsigned char>(buffer[j])) != 0) {
    if (!overflow) {
      value = value * 10 + (buffer[j] - '0');
      const long long limit = negative ? -static_cast<long long>(std::numeric_limits<int>::min())
                                       : std::numeric_limits<int>::max();
      if (value > limit) overflow = true;
    }
    ++digits;
    ++j;
  }
  if (digits == 0 || overflow) {
    discard_line();
    return std::nullopt;
  }
  m.line_rest_ = buffer.substr(j);
  return static_cast<int>(negative ? -value : value);
}

// ---------------------------------------------------------------- time

void Console::sleep_ms(int ms) {
  Impl& m = *impl_;
  m.present(false);
  // Without release reports, a key the game has seen held counts for this
  // tick only: otherwise one tap could be seen again after a short wait.
  m.keys_.end_frame();
  if (ms <= 0) {
    m.poll();
    return;
  }
  m.wait_until(m.game_now() + ms, [] { return false; });
}

// ---------------------------------------------------------------- the interface

Console::Console(std::unique_ptr<Backend> backend, Options options)
    : impl_(std::make_unique<Impl>(std::move(backend), options)) {}

Console::~Console() = default;

void Console::gotoxy(int x, int y) {
  impl_->screen_.move_to(x, y);
}

void Console::color(int attr) {
  impl_->screen_.set_attr(static_cast<std::uint16_t>(attr & 0xFF));
}

void Console::cls() {
  impl_->screen_.clear();
}

void Console::print(std::string_view utf8) {
  impl_->screen_.write(utf8);
}

void Console::printf(const char* format, ...) {
  // Formatted once into a buffer on the stack, which holds what games print
  // at a time; formatted again into one of the right size when it is longer.
  // A format without conversions, and "%s", need no formatting; the integer
  // formats the games print on every frame are formatted here.
  std::va_list args;
  va_start(args, format);
  if (std::strchr(format, '%') == nullptr) {
    va_end(args);
    impl_->screen_.write(format);
    return;
  }
  if (std::strcmp(format, "%s") == 0) {
    const char* text = va_arg(args, const char*);
    va_end(args);
    impl_->screen_.write(text);
    return;
  }
  std::array<char, 256> small;
  std::va_list copy;
  va_copy(copy, args);
  int n = format_ints(format, copy, small);
  va_end(copy);
  if (n < 0) {
    va_copy(copy, args);
    n = std::vsnprintf(small.data(), small.size(), format, copy);
    va_end(copy);
  }
  if (n > 0 && static_cast<std::size_t>(n) < small.size()) {
    impl_->screen_.write(std::string_view(small.data(), static_cast<std::size_t>(n)));
  } else if (n > 0) {
    std::vector<char> buf(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    impl_->screen_.write(std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
  va_end(args);
}

void Console::puts(std::string_view utf8) {
  impl_->screen_.write(utf8);
  impl_->screen_.put(U'\n');
}

void Console::putchar(int c) {
  impl_->screen_.put(static_cast<char32_t>(c & 0xFF));
}

std::int64_t Console::time_seconds() {
  return impl_->backend_->wall_seconds();
}

void Console::flush() {
  impl_->present(true);
}

// The way into a Console's workings for inspect.h.
struct Inside {
  static Console::Impl& of(const Console& con) { return *con.impl_; }
};

const Screen& screen_of(const Console& con) {
  return Inside::of(con).screen_;
}

const GlyphWidths& widths_of(const Console& con) {
  return Inside::of(con).widths_;
}

void draw_every(Console& con, int n) {
  auto& m = Inside::of(con);
  m.draw_every_ = std::max(n, 0);
  m.undrawn_ = 0;
}

}  // namespace console
