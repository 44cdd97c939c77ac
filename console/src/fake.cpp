// The test double: virtual time and scripted input.
#include "console/fake.h"

#include <csignal>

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
    : traits_(traits), size_{traits.cols, traits.rows}, script_time_(-traits.type_gap_ms) {}

void FakeBackend::type(std::string bytes) {
  script_time_ = std::max(script_time_ + traits_.type_gap_ms, now_);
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
  if (traits_.kitty) {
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
  writes_.emplace_back(bytes);
  // A terminal that honours the window-size request.
  if (traits_.honours_size_request) {
    const std::string_view prefix = "\x1b[8;";
    for (std::size_t at = bytes.find(prefix); at != std::string_view::npos;
         at = bytes.find(prefix, at + 1)) {
      int rows = 0;
      int cols = 0;
      if (std::sscanf(std::string(bytes.substr(at + prefix.size(), 16)).c_str(), "%d;%dt", &rows,
                      &cols) == 2 &&
          rows > 0 && cols > 0) {
        size_ = {cols, rows};
        resized_ = true;
      }
    }
  }
}

WaitResult FakeBackend::wait(std::optional<std::int64_t> deadline_ms, std::string& input) {
  ++waits_;
  WaitResult result;
  if (resized_) {
    resized_ = false;
    result.resized = true;
    return result;
  }
  if (closed_) {
    result.closed = true;
    return result;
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
    if (e.signo == SIGTSTP) {
      result.suspend = true;
    } else if (e.signo == SIGWINCH) {
      result.resized = true;
    } else if (e.signo != 0) {
      result.terminate = e.signo;
    }
    if (result.suspend || result.terminate != 0) break;
  }
  return result;
}

std::int64_t FakeBackend::wall_seconds() {
  return traits_.start_wall_seconds + now_ / 1000;
}

ProbeResult FakeBackend::probe(const std::vector<std::string>& glyphs) {
  ProbeResult r;
  if (!traits_.answers) return r;
  r.answered = true;
  r.kitty = traits_.kitty;
  r.cursor_x = traits_.start_x;
  r.cursor_y = traits_.start_y;
  for (const std::string& g : glyphs) {
    std::size_t i = 0;
    const char32_t c = next_code_point(g, i);
    if (c < 0x80) {
      r.widths.push_back(1);
    } else if (is_east_asian_wide(c)) {
      r.widths.push_back(2);
    } else {
      r.widths.push_back(traits_.ambiguous_wide ? 2 : 1);
    }
  }
  return r;
}

TestConsole::TestConsole(FakeBackend::Traits traits, Options options) {
  auto fake = std::make_unique<FakeBackend>(traits);
  fake_ = fake.get();
  console_ = std::make_unique<Console>(std::move(fake), options);
}

}  // namespace console
