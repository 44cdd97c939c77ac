#include "sim.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <limits>
#include <stdexcept>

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

namespace {

console::FakeBackend::Traits sim_traits(console::Size size) {
  console::FakeBackend::Traits t;
  t.cols = size.cols;
  t.rows = size.rows;
  t.give_up_ms = std::numeric_limits<std::int64_t>::max();
  t.keep_writes = false;
  return t;
}

}  // namespace

SimBackend::SimBackend(console::Size size, int out_fd)
    : FakeBackend(sim_traits(size)), out_fd_(out_fd), cpu_mark_ns_(thread_cpu_ns()) {}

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
  FakeBackend::write(bytes);
  if (driver_ != nullptr) {
    stop_cpu_clock();
    driver_->wrote(bytes);
    start_cpu_clock();
  }
}

console::WaitResult SimBackend::wait(std::optional<std::int64_t> deadline_ms, std::string& input) {
  stop_cpu_clock();
  if (driver_ != nullptr) driver_->waiting(*this, deadline_ms);
  const console::WaitResult result = FakeBackend::wait(deadline_ms, input);
  start_cpu_clock();
  return result;
}

}  // namespace bench
