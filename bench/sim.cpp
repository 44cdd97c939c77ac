#include "sim.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "console/screen.h"

namespace bench {

namespace {

std::int64_t clock_ns(clockid_t id) {
  timespec ts{};
  ::clock_gettime(id, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

PtyPair open_pty(int cols, int rows) {
  PtyPair p;
  p.master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (p.master < 0 || ::grantpt(p.master) != 0 || ::unlockpt(p.master) != 0) {
    if (p.master >= 0) ::close(p.master);
    throw std::runtime_error("no pseudo-terminal");
  }
  const char* name = ::ptsname(p.master);
  p.slave = name != nullptr ? ::open(name, O_RDWR | O_NOCTTY) : -1;
  if (p.slave < 0) {
    ::close(p.master);
    throw std::runtime_error("cannot open the pseudo-terminal's slave");
  }
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  ::ioctl(p.slave, TIOCSWINSZ, &ws);
  return p;
}

std::int64_t thread_cpu_ns() {
  return clock_ns(CLOCK_THREAD_CPUTIME_ID);
}

std::int64_t process_cpu_ns() {
  return clock_ns(CLOCK_PROCESS_CPUTIME_ID);
}

SimBackend::SimBackend(console::Size size, int out_fd)
    : size_(size), out_fd_(out_fd), cpu_mark_ns_(thread_cpu_ns()) {}

void SimBackend::type_at(std::int64_t t_ms, std::string bytes) {
  script_.emplace(std::max(t_ms, now_), std::move(bytes));
}

void SimBackend::stop_cpu_clock() {
  cpu_outside_ns_ += thread_cpu_ns() - cpu_mark_ns_;
}

void SimBackend::start_cpu_clock() {
  cpu_mark_ns_ = thread_cpu_ns();
}

std::int64_t SimBackend::take_program_cpu_ns() {
  const std::int64_t n = cpu_outside_ns_;
  cpu_outside_ns_ = 0;
  return n;
}

void SimBackend::write(std::string_view bytes) {
  if (out_fd_ >= 0) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(out_fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EINTR) {
        break;
      }
    }
  }
  // A terminal that takes the window size the program asks for.
  const std::string_view prefix = "\x1b[8;";
  for (std::size_t at = bytes.find(prefix); at != std::string_view::npos;
       at = bytes.find(prefix, at + 1)) {
    int rows = 0;
    int cols = 0;
    const std::string args(bytes.substr(at + prefix.size(), 16));
    if (std::sscanf(args.c_str(), "%d;%dt", &rows, &cols) == 2 && rows > 0 && cols > 0 &&
        (cols != size_.cols || rows != size_.rows)) {
      size_ = {cols, rows};
      resized_ = true;
    }
  }
  if (driver_ != nullptr) {
    stop_cpu_clock();
    driver_->wrote(bytes);
    start_cpu_clock();
  }
}

console::WaitResult SimBackend::wait(std::optional<std::int64_t> deadline_ms, std::string& input) {
  stop_cpu_clock();
  if (driver_ != nullptr) driver_->waiting(*this, deadline_ms);
  console::WaitResult result;
  if (resized_) {
    resized_ = false;
    result.resized = true;
  } else if (script_.empty() || (deadline_ms && script_.begin()->first > *deadline_ms)) {
    // Nothing arrives before the deadline; with no deadline and nothing
    // scripted the player has left: the input ends.
    if (deadline_ms) {
      now_ = std::max(now_, *deadline_ms);
    } else {
      result.closed = true;
    }
  } else {
    now_ = std::max(now_, script_.begin()->first);
    while (!script_.empty() && script_.begin()->first <= now_) {
      input += script_.begin()->second;
      script_.erase(script_.begin());
    }
  }
  start_cpu_clock();
  return result;
}

console::ProbeResult SimBackend::probe(const std::vector<std::string>& glyphs) {
  console::ProbeResult r;
  r.answered = true;
  r.cursor_x = 0;
  r.cursor_y = 0;
  for (const std::string& g : glyphs) {
    std::size_t i = 0;
    const char32_t c = console::next_code_point(g, i);
    r.widths.push_back(c < 0x80 ? 1 : (console::is_east_asian_wide(c) ? 2 : 1));
  }
  return r;
}

}  // namespace bench
