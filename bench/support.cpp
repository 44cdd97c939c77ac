#include "support.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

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

std::unique_ptr<console::FakeBackend> make_fake(console::Size size, int copy_fd) {
  console::FakeBackend::Traits t;
  t.cols = size.cols;
  t.rows = size.rows;
  t.give_up_ms = std::numeric_limits<std::int64_t>::max();
  t.keep_writes = false;
  t.copy_fd = copy_fd;
  t.count_cpu = true;
  return std::make_unique<console::FakeBackend>(t);
}

}  // namespace bench
