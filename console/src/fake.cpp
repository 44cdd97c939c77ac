// The test double: virtual time and scripted input.
#include "console/fake.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <utility>

#include "decoder.h"
#include "glyph_widths.h"
#include "inspect.h"

namespace console {
namespace {

// Press, repeat and release reports of the kitty keyboard protocol (flags 1|2|8).
std::string kitty_report(int vk, int event) {
  const std::string ev = event == 1 ? "" : (event == 2 ? ";1:2" : ";1:3");
  switch (vk) {
    case kVkUp:
      return event == 1 ? "\x1b[A" : "\x1b[1" + ev + "A";
    case kVkDown:
      return event == 1 ? "\x1b[B" : "\x1b[1" + ev + "B";
    case kVkRight:
      return event == 1 ? "\x1b[C" : "\x1b[1" + ev + "C";
    case kVkLeft:
      return event == 1 ? "\x1b[D" : "\x1b[1" + ev + "D";
    default: {
      int code = vk;
      if (vk >= 'A' && vk <= 'Z') code = vk - 'A' + 'a';
      if (vk == kVkReturn) code = 13;
      if (vk == kVkBack) code = 127;
      return "\x1b[" + std::to_string(code) + ev + "u";
    }
  }
}

// What a terminal without the protocol sends for the key.
std::string legacy_bytes(int vk) {
  switch (vk) {
    case kVkUp:
      return "\x1b[A";
    case kVkDown:
      return "\x1b[B";
    case kVkRight:
      return "\x1b[C";
    case kVkLeft:
      return "\x1b[D";
    case kVkEscape:
      return "\x1b";
    case kVkReturn:
      return "\r";
    case kVkBack:
      return "\x7f";
    default:
      if (vk >= 'A' && vk <= 'Z') return std::string(1, static_cast<char>(vk - 'A' + 'a'));
      return std::string(1, static_cast<char>(vk));
  }
}

}  // namespace

FakeBackend::FakeBackend(Traits traits)
    : traits_(std::move(traits)),
      size_{traits_.cols, traits_.rows},
      script_time_(-traits_.type_gap_ms),
      cursor_x_(traits_.start_x),
      cursor_y_(traits_.start_y),
      saved_x_(cursor_x_),
      saved_y_(cursor_y_) {
  resume_cpu();
}

void FakeBackend::type(std::string bytes) {
  // After a lone Esc, the next key comes once the decoder has taken the Esc
  // as a key (it waits kEscTimeoutMs for more of a sequence): as a person's
  // next key does, rather than as the tail of an escape sequence.
  const std::int64_t gap = traits_.type_gap_ms + (after_esc_ ? Decoder::kEscTimeoutMs : 0);
  after_esc_ = !bytes.empty() && bytes.back() == '\x1b';
  script_time_ = std::max(script_time_ + gap, now_);
  type_at(script_time_, std::move(bytes));
}

void FakeBackend::type_at(std::int64_t t_ms, std::string bytes) {
  Event e;
  e.bytes = std::move(bytes);
  script_.emplace(t_ms, std::move(e));
}

void FakeBackend::hold(int vk, std::int64_t down_ms, std::int64_t up_ms) {
  constexpr std::int64_t kRepeatDelay = 500;
  constexpr std::int64_t kRepeatEvery = 33;
  if (traits_.kitty || traits_.releases) {
    type_at(down_ms, kitty_report(vk, 1));
    for (std::int64_t t = down_ms + kRepeatDelay; t < up_ms; t += kRepeatEvery) {
      type_at(t, kitty_report(vk, 2));
    }
    type_at(up_ms, kitty_report(vk, 3));
  } else {
    type_at(down_ms, legacy_bytes(vk));
    for (std::int64_t t = down_ms + kRepeatDelay; t < up_ms; t += kRepeatEvery) {
      type_at(t, legacy_bytes(vk));
    }
  }
}

void FakeBackend::resize_at(std::int64_t t_ms, int cols, int rows) {
  Event e;
  e.size = Size{cols, rows};
  script_.emplace(t_ms, std::move(e));
}

void FakeBackend::signal_at(std::int64_t t_ms, int signo) {
  Event e;
  e.signo = signo;
  script_.emplace(t_ms, std::move(e));
}

void FakeBackend::close_at(std::int64_t t_ms) {
  Event e;
  e.close = true;
  script_.emplace(t_ms, std::move(e));
}

std::string FakeBackend::output() const {
  std::string all;
  for (const std::string& w : writes_) all += w;
  return all;
}

void FakeBackend::write(std::string_view bytes) {
  if (cut_) {
    bytes = bytes.substr(0, std::min(*cut_, bytes.size()));
    cut_.reset();
    lost_ = bytes.size();
    reads_again_ = true;
  }
  // The write to the descriptor is the program's, as a write to a terminal
  // is. What the double then does with the bytes (a terminal's work: the
  // cursor followed, requests answered, a size taken) and the hook are not.
  for (std::size_t done = 0; traits_.copy_fd >= 0 && done < bytes.size();) {
    // At most 1 MiB a call: the count is unsigned int where write comes from io.h.
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size() - done, 1U << 20));
    const auto n = ::write(traits_.copy_fd, bytes.data() + done, chunk);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  pause_cpu();
  std::string replies;
  if (interpret(bytes, replies)) {
    queries_.emplace_back(bytes);
  } else if (traits_.keep_writes) {
    writes_.emplace_back(bytes);
  }
  if (!replies.empty()) {
    const std::int64_t at = now_ + traits_.reply_delay_ms;
    const std::size_t piece = traits_.reply_piece > 0 ? traits_.reply_piece : replies.size();
    for (std::size_t k = 0; k < replies.size(); k += piece) {
      replies_.emplace_back(at, replies.substr(k, piece));
    }
  }
  if (on_write) on_write(bytes);
  resume_cpu();
}

// ---------------------------------------------------------------- the terminal's cursor

int FakeBackend::glyph_width(char32_t c) const {
  if (auto it = traits_.widths.find(c); it != traits_.widths.end()) return it->second;
  if (c < 0x80) return 1;
  if (is_east_asian_wide(c)) return 2;
  return traits_.ambiguous_wide ? 2 : 1;
}

void FakeBackend::line_feed() {
  if (cursor_y_ + 1 >= size_.rows && !alternate_) {
    ++scrolls_;
    std::vector<char32_t>& g = ink_grid();
    const auto row = static_cast<std::ptrdiff_t>(ink_size_.cols);
    std::move(g.begin() + row, g.end(), g.begin());
    std::fill(g.end() - row, g.end(), 0);
  }
  cursor_y_ = std::min(cursor_y_ + 1, size_.rows - 1);
}

void FakeBackend::print(char32_t c, int columns) {
  if (cursor_x_ + columns > size_.cols) {  // does not fit: on the next line
    cursor_x_ = 0;
    line_feed();
  }
  const int x = cursor_x_;
  const int y = cursor_y_;
  const bool on_spill = x == spill_x_ && y == spill_y_;
  spill_x_ = -1;
  // After the last column the cursor stays on it, as a terminal's does.
  cursor_x_ = std::min(cursor_x_ + columns, size_.cols - 1);
  if (alternate_) return;
  ++main_glyphs_;
  std::vector<char32_t>& g = ink_grid();
  const int cols = ink_size_.cols;
  if (x >= cols || y >= ink_size_.rows) return;
  char32_t* row = &g[static_cast<std::size_t>(y) * static_cast<std::size_t>(cols)];
  std::fill(row + x, row + std::min(x + columns, cols), 0);
  if (on_spill) row[x] = spill_;  // the glyph before covers its padding
  const bool spills = c >= 0x80 && columns == 1 && (c < U'\u2500' || c > U'\u257f');
  if (spills && x + 1 < cols) {
    row[x + 1] = row[x + 1] == 0 || row[x + 1] == c ? c : kMixedInk;
    spill_x_ = x + 1;
    spill_y_ = y;
    spill_ = c;
  }
}

std::vector<char32_t>& FakeBackend::ink_grid() {
  // Ink is followed in the top left 1024 x 1024 cells, the most any
  // program's model covers.
  constexpr int kMost = 1024;
  const Size want{std::min(size_.cols, kMost), std::min(size_.rows, kMost)};
  if (ink_size_.cols != want.cols || ink_size_.rows != want.rows || ink_.empty()) {
    ink_size_ = want;
    ink_.assign(static_cast<std::size_t>(want.cols) * static_cast<std::size_t>(want.rows), 0);
  }
  return ink_;
}

void FakeBackend::erase_ink(int x0, int x1, int y) {
  std::vector<char32_t>& g = ink_grid();
  if (alternate_ || y < 0 || y >= ink_size_.rows) return;
  const auto at = static_cast<std::ptrdiff_t>(y) * ink_size_.cols;
  std::fill(g.begin() + at + std::clamp(x0, 0, ink_size_.cols),
            g.begin() + at + std::clamp(x1, 0, ink_size_.cols), 0);
}

char32_t FakeBackend::ink(int x, int y) const {
  if (x < 0 || y < 0 || x >= ink_size_.cols || y >= ink_size_.rows) return 0;
  return ink_[static_cast<std::size_t>(y) * static_cast<std::size_t>(ink_size_.cols) +
              static_cast<std::size_t>(x)];
}

std::string FakeBackend::stray_ink(const Screen& model) const {
  for (int y = 0; y < ink_size_.rows; ++y) {
    for (int x = 0; x < ink_size_.cols; ++x) {
      const char32_t c = ink(x, y);
      if (c == 0) continue;
      // Half a glyph does not fit in the last column: nothing is drawn there.
      const bool clipped = x + 1 == size_.cols && x < model.cols() && y < model.rows() &&
                           !model.at(x, y).tail && model.at(x, y).ch >= 0x80;
      const bool padding = x > 0 && x < model.cols() && y < model.rows() && model.at(x, y).tail &&
                           !model.at(x - 1, y).foreign && model.at(x - 1, y).ch == c;
      if (padding || clipped) continue;
      return "ink of " + (c == kMixedInk ? std::string("several glyphs") : to_utf8(c)) + " at (" +
             std::to_string(x) + ", " + std::to_string(y) + ")";
    }
  }
  return "";
}

bool FakeBackend::interpret(std::string_view bytes, std::string& replies) {
  constexpr std::size_t kMaxUnparsed = 256;  // an endless "sequence" is dropped
  // Only the incomplete rest of a write is kept, in storage of its own size:
  // a long run's memory does not grow with its largest frame.
  std::string joined;
  std::string_view s = bytes;
  if (!unparsed_.empty()) {
    joined = std::exchange(unparsed_, std::string()) + std::string(bytes);
    s = joined;
  }
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  bool asked = false;
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = at(i);
    if (in_string_) {
      // A control string an 8-bit terminal began at a C1 byte: everything up
      // to its terminator (ST, ESC \\, or BEL) or its cancel (CAN, SUB) is
      // swallowed.
      if (b == 0x9C || b == 0x07 || b == 0x18 || b == 0x1A) {
        in_string_ = false;
      } else if (b == 0x1B) {
        if (i + 1 >= s.size()) break;
        if (at(i + 1) == '\\') {
          in_string_ = false;
          ++i;
        }
      }
      ++i;
      continue;
    }
    if (b == 0x1B) {
      if (i + 1 >= s.size()) break;
      const unsigned char next = at(i + 1);
      if (next == '[') {
        std::size_t k = i + 2;
        while (k < s.size() && at(k) != 0x1B && (at(k) < 0x40 || at(k) > 0x7E)) ++k;
        if (k >= s.size()) break;
        if (at(k) == 0x1B) {  // an escape cancels the sequence, as in a terminal
          i = k;
          continue;
        }
        control_sequence(s.substr(i + 2, k - i - 2), s[k], replies, asked);
        i = k + 1;
        continue;
      }
      spill_x_ = -1;
      if (next == '7') {
        saved_x_ = cursor_x_;
        saved_y_ = cursor_y_;
      } else if (next == '8') {
        cursor_x_ = saved_x_;
        cursor_y_ = saved_y_;
      } else {
        ++stray_escapes_;
      }
      i += 2;
      continue;
    }
    if (b < 0x20 || b == 0x7F) {
      spill_x_ = -1;
      if (b == '\r') cursor_x_ = 0;
      if (b == '\n') line_feed();
      if (b == '\b') cursor_x_ = std::max(cursor_x_ - 1, 0);
      ++i;
      continue;
    }
    if (b < 0x80) {
      print(b, glyph_width(b));
      ++i;
      continue;
    }
    if (traits_.shows_bytes) {
      if (b >= 0xA0) print(0, 1);
      if (b == 0x85) {  // NEL
        cursor_x_ = 0;
        line_feed();
      }
      if (b == 0x90 || b == 0x98 || b == 0x9D || b == 0x9E || b == 0x9F) in_string_ = true;
      ++i;
      continue;
    }
    if (traits_.charset == Charset::kGbk) {
      // Two bytes, or four in GB18030's four-byte form; a GBK terminal draws
      // every such glyph two columns wide.
      const std::size_t n = i + 1 < s.size() && at(i + 1) >= 0x30 && at(i + 1) <= 0x39 ? 4 : 2;
      if (i + n > s.size()) break;
      print(0, 2);
      i += n;
      continue;
    }
    const std::size_t n = b >= 0xF0 ? 4 : (b >= 0xE0 ? 3 : (b >= 0xC0 ? 2 : 1));
    if (i + n > s.size()) break;
    std::size_t k = i;
    const char32_t c = next_code_point(s, k);
    print(c, glyph_width(c));
    i = k;
  }
  if (s.size() - i <= kMaxUnparsed) unparsed_ = std::string(s.substr(i));
  return asked;
}

void FakeBackend::control_sequence(std::string_view params, char final, std::string& replies,
                                   bool& asked) {
  char marker = 0;
  if (!params.empty() && std::string_view("?<>=").find(params[0]) != std::string_view::npos) {
    marker = params[0];
    params.remove_prefix(1);
  }
  std::vector<int> n;
  int value = 0;
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      value = std::min(value * 10 + (c - '0'), 100'000);
    } else if (c == ';') {
      n.push_back(value);
      value = 0;
    }
  }
  n.push_back(value);
  const auto arg = [&](std::size_t k, int fallback) {
    return k < n.size() && n[k] > 0 ? n[k] : fallback;
  };
  const bool positions = traits_.replies == Replies::kAll;
  spill_x_ = -1;
  switch (final) {
    case 'K':  // to the row's end, from its start, the whole row
      if (marker == 0)
        erase_ink(n[0] == 0 ? cursor_x_ : 0, n[0] == 1 ? cursor_x_ + 1 : size_.cols, cursor_y_);
      break;
    case 'J':  // below, above, everything
      if (marker != 0) break;
      for (int y = 0; y < size_.rows; ++y) {
        if ((n[0] == 0 && y < cursor_y_) || (n[0] == 1 && y > cursor_y_)) continue;
        const bool here = y == cursor_y_ && n[0] < 2;
        erase_ink(here && n[0] == 0 ? cursor_x_ : 0, here && n[0] == 1 ? cursor_x_ + 1 : size_.cols,
                  y);
      }
      break;
    case 'X':
      if (marker == 0) erase_ink(cursor_x_, cursor_x_ + arg(0, 1), cursor_y_);
      break;
    case 'H':
    case 'f':
      cursor_y_ = std::clamp(arg(0, 1) - 1, 0, size_.rows - 1);
      cursor_x_ = std::clamp(arg(1, 1) - 1, 0, size_.cols - 1);
      break;
    case 'A':
      cursor_y_ = std::max(cursor_y_ - arg(0, 1), 0);
      break;
    case 'h':
    case 'l':
      // The alternate screen, with the cursor saved on the way in and
      // restored on the way out, as xterm's mode 1049 does.
      if (marker != '?' || n[0] != 1049 || alternate_ == (final == 'h')) break;
      alternate_ = final == 'h';
      if (alternate_) {
        alt_saved_x_ = cursor_x_;
        alt_saved_y_ = cursor_y_;
      } else {
        cursor_x_ = alt_saved_x_;
        cursor_y_ = alt_saved_y_;
      }
      break;
    case 'B':
      cursor_y_ = std::min(cursor_y_ + arg(0, 1), size_.rows - 1);
      break;
    case 'C':
      cursor_x_ = std::min(cursor_x_ + arg(0, 1), size_.cols - 1);
      break;
    case 'D':
      cursor_x_ = std::max(cursor_x_ - arg(0, 1), 0);
      break;
    case 't':  // a terminal that takes the window size the program asks for
      if (marker == 0 && n.size() >= 3 && n[0] == 8 && n[1] > 0 && n[2] > 0 &&
          (n[2] != size_.cols || n[1] != size_.rows)) {
        size_ = {n[2], n[1]};
        resized_ = true;
      }
      break;
    case 'n':
      if (n[0] != 6 || (marker != 0 && marker != '?')) break;
      asked = true;
      if (positions) {
        replies += std::string("\x1b[") + (marker == '?' ? "?" : "") +
                   std::to_string(cursor_y_ + 1) + ";" + std::to_string(cursor_x_ + 1) + "R";
      }
      break;
    case 'c':
      if (marker != 0 || n[0] != 0) break;
      asked = true;
      if (traits_.replies != Replies::kNone) replies += "\x1b[?62;22c";
      break;
    case 'u':
      if (!traits_.kitty) break;
      if (marker == '?') {
        asked = true;
        const int flags = keyboard_flags_.empty() ? 0 : keyboard_flags_.back();
        if (positions) replies += "\x1b[?" + std::to_string(flags) + "u";
      } else if (marker == '>') {
        keyboard_flags_.push_back(n[0]);
      } else if (marker == '<') {
        const auto pops = static_cast<std::size_t>(arg(0, 1));
        keyboard_flags_.resize(keyboard_flags_.size() - std::min(pops, keyboard_flags_.size()));
      }
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- waits

WaitResult FakeBackend::wait(std::optional<std::int64_t> deadline_ms, std::string& input) {
  // A poll's hook only looks (a player acts at the waits that block), so
  // the program's account runs on through it: reading the thread's clock
  // is a system call, and a frame polls about ten times.
  const bool poll = deadline_ms && *deadline_ms <= now_;
  if (!poll) pause_cpu();
  if (on_wait) on_wait(deadline_ms, poll);
  const WaitResult result = next_input(deadline_ms, input);
  if (!poll) resume_cpu();
  return result;
}

WaitResult FakeBackend::next_input(std::optional<std::int64_t> deadline_ms, std::string& input) {
  WaitResult result;
  if (resized_) {
    resized_ = false;
    result.resized = true;
    return result;
  }
  if (reads_again_) {
    reads_again_ = false;
    result.writable = true;
    return result;
  }
  if (closed_) {
    result.closed = true;
    return result;
  }
  // The terminal's answers come before scripted input of the same time, one
  // piece a read.
  if (!replies_.empty()) {
    const std::int64_t t = replies_.front().first;
    const bool first = script_.empty() || t <= script_.begin()->first;
    if (first && (!deadline_ms || t <= *deadline_ms)) {
      now_ = std::max(now_, t);
      input += replies_.front().second;
      replies_.pop_front();
      return result;
    }
  }
  auto next = script_.begin();
  const bool have_event = next != script_.end();
  if (!have_event || (deadline_ms && next->first > *deadline_ms)) {
    if (!deadline_ms || *deadline_ms > traits_.give_up_ms) {
      if (deadline_ms) now_ = std::max(now_, std::min(*deadline_ms, traits_.give_up_ms));
      closed_ = true;
      result.closed = true;
      return result;
    }
    now_ = std::max(now_, *deadline_ms);
    return result;
  }
  if (next->first > traits_.give_up_ms) {
    closed_ = true;
    result.closed = true;
    return result;
  }
  now_ = std::max(now_, next->first);
  while (!script_.empty() && script_.begin()->first <= now_) {
    Event e = std::move(script_.begin()->second);
    script_.erase(script_.begin());
    input += e.bytes;
    if (e.size) {
      size_ = *e.size;
      result.resized = true;
    }
    if (e.close) {
      closed_ = true;
      result.closed = true;
    }
    if (e.signo == kSigTstp) {
      result.suspend = true;
    } else if (e.signo == kSigCont) {
      result.continued = true;
    } else if (e.signo == kSigWinch) {
      result.resized = true;
    } else if (e.signo != 0) {
      result.terminate = e.signo;
    }
    if (result.suspend || result.terminate != 0) break;
  }
  return result;
}

// ---------------------------------------------------------------- clocks

namespace {

std::int64_t thread_cpu_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

void FakeBackend::pause_cpu() {
  if (traits_.count_cpu) cpu_program_ns_ += thread_cpu_ns() - cpu_mark_ns_;
}

void FakeBackend::resume_cpu() {
  if (traits_.count_cpu) cpu_mark_ns_ = thread_cpu_ns();
}

std::int64_t FakeBackend::take_program_cpu_ns() {
  return std::exchange(cpu_program_ns_, 0);
}

std::int64_t FakeBackend::wall_seconds() {
  return traits_.start_wall_seconds + now_ / 1000;
}

TestConsole::TestConsole(FakeBackend::Traits traits, Options options) {
  auto fake = std::make_unique<FakeBackend>(std::move(traits));
  fake_ = fake.get();
  console_ = std::make_unique<Console>(std::move(fake), options);
}

const Screen& TestConsole::screen() const {
  return screen_of(*console_);
}

}  // namespace console
