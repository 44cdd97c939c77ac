// The session's I/O: the program's output read from the pty master into the
// terminal, the terminal's replies and the test's keys written back, and the
// bounded waits built on one poll step.
#include "harness/pty_session.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "launch.h"

namespace harness {
namespace {

constexpr std::chrono::milliseconds kDrainTimeout{2000};  // for the rest of the output
constexpr size_t kReadSize = 4096;

// At most this many bytes of output per read: HARNESS_READ_BYTES (1 to 4096)
// when set. The kernel hands a pty's output over in pieces of its own choosing,
// more of them on a loaded machine; small reads make every test meet that.
size_t read_size() {
  const char* env = std::getenv("HARNESS_READ_BYTES");
  if (env == nullptr) return kReadSize;
  const long n = std::strtol(env, nullptr, 10);
  return n >= 1 && n <= static_cast<long>(kReadSize) ? static_cast<size_t>(n) : kReadSize;
}

}  // namespace

struct PtySession::Impl {
  enum class Step { kIdle, kEvent, kNothingLeft };

  Impl(std::vector<std::string> argv, const SessionOptions& options);

  // The program's output: kept, and shown on the terminal, whose replies are
  // queued for the program.
  void feed(const char* data, size_t size);
  void write_pending();
  void read_master();
  // One poll of the master and the keeper's pipe, until `until` at the latest.
  Step step(Clock::time_point until);
  // Reads what is ready now.
  void drain_ready();
  // Writes to_program, reading meanwhile; throws when it is not read by deadline.
  void flush_input(Clock::time_point deadline);

  // Records the size requests in output from scanned on; honours them.
  void take_size_requests();

  Terminal term;
  bool answer_probes;
  bool honour_size_requests;
  std::size_t scanned = 0;  // output before this holds no unrecorded size request
  std::vector<std::pair<int, int>> size_requests;
  std::string to_program;  // bytes waiting for the master
  std::string output;      // every byte the program wrote
  Fd master;
  size_t read_bytes = read_size();
  bool master_eof = false;
  bool reading = true;  // false: the terminal has stopped reading
  termios at_start{};
  std::optional<Job> job;  // last: the program is killed before the master closes
};

PtySession::Impl::Impl(std::vector<std::string> argv, const SessionOptions& options)
    : term(options),
      answer_probes(options.answer_probes),
      honour_size_requests(options.honour_size_requests) {
  term.show_text(options.initial_text);
  Pty pty = open_pty(options.cols, options.rows);
  if (options.size_unknown) {
    const winsize none{};
    if (::ioctl(pty.master.get(), TIOCSWINSZ, &none) != 0) throw_errno("TIOCSWINSZ");
  }
  master = std::move(pty.master);
  at_start = pty.at_start;
  job.emplace(std::move(argv), options.env, std::move(pty.slave));
  set_nonblocking(master.get());
}

void PtySession::Impl::feed(const char* data, size_t size) {
  output.append(data, size);
  term.feed(std::string_view(data, size));
  std::string replies = term.take_replies();
  if (answer_probes) to_program += replies;
  take_size_requests();
}

void PtySession::Impl::take_size_requests() {
  constexpr std::string_view kRequest = "\x1b[8;";
  for (;;) {
    const std::size_t at = output.find(kRequest, scanned);
    if (at == std::string::npos) {
      // A request may be cut off at the end: look at its start again.
      scanned = output.size() > kRequest.size() ? output.size() - kRequest.size() : 0;
      return;
    }
    std::size_t k = at + kRequest.size();
    int rows = 0;
    int cols = 0;
    int* field = &rows;
    while (k < output.size() && k - at < 24) {
      const char c = output[k];
      if (c >= '0' && c <= '9') {
        *field = std::min(*field * 10 + (c - '0'), 100000);
      } else if (c == ';' && field == &rows) {
        field = &cols;
      } else {
        break;
      }
      ++k;
    }
    if (k >= output.size()) {  // not all here yet
      scanned = at;
      return;
    }
    scanned = k;
    if (output[k] != 't' || field != &cols) continue;
    size_requests.emplace_back(cols, rows);
    if (!honour_size_requests || cols < 1 || rows < 1 || cols > 1000 || rows > 1000) continue;
    term.resize(cols, rows);
    if (master.is_open()) {
      winsize ws{};
      ws.ws_col = static_cast<unsigned short>(cols);
      ws.ws_row = static_cast<unsigned short>(rows);
      if (::ioctl(master.get(), TIOCSWINSZ, &ws) != 0) throw_errno("TIOCSWINSZ");
    }
  }
}

void PtySession::Impl::write_pending() {
  while (!to_program.empty() && master.is_open() && !master_eof) {
    const ssize_t n = ::write(master.get(), to_program.data(), to_program.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {  // EIO: the other side has gone
      to_program.clear();
      return;
    }
    to_program.erase(0, static_cast<size_t>(n));
  }
  if (!master.is_open() || master_eof) to_program.clear();
}

void PtySession::Impl::read_master() {
  std::array<char, kReadSize> buf{};
  const ssize_t n = ::read(master.get(), buf.data(), read_bytes);
  if (n > 0) {
    feed(buf.data(), static_cast<size_t>(n));
    write_pending();
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    master_eof = true;  // EIO: every slave descriptor is closed
    to_program.clear();
  }
}

PtySession::Impl::Step PtySession::Impl::step(Clock::time_point until) {
  std::array<pollfd, 2> fds{};
  nfds_t n = 0;
  // A terminal that has stopped reading still takes keys.
  const short events =
      static_cast<short>((reading ? POLLIN : 0) | (to_program.empty() ? 0 : POLLOUT));
  const bool use_master = master.is_open() && !master_eof && events != 0;
  if (use_master) fds[n++] = pollfd{master.get(), events, 0};
  if (job->status_fd() >= 0) fds[n++] = pollfd{job->status_fd(), POLLIN, 0};
  if (n == 0) return Step::kNothingLeft;
  const int ready = ::poll(fds.data(), n, poll_ms(until));
  if (ready < 0 && errno == EINTR) return Step::kEvent;
  if (ready < 0) throw_errno("poll");
  if (ready == 0) return Step::kIdle;
  for (nfds_t i = 0; i < n; ++i) {
    const short revents = fds[i].revents;
    if (revents == 0) continue;
    if (use_master && fds[i].fd == master.get()) {
      if ((revents & POLLOUT) != 0) write_pending();
      if (reading && (revents & (POLLIN | POLLHUP | POLLERR)) != 0) read_master();
      if (!reading && (revents & (POLLHUP | POLLERR)) != 0) to_program.clear();
    } else {
      job->read_status();
    }
  }
  return Step::kEvent;
}

void PtySession::Impl::drain_ready() {
  // Bounded, for a program that writes without end.
  const auto deadline = Clock::now() + kDrainTimeout;
  while (Clock::now() < deadline && step(Clock::now()) == Step::kEvent) {
  }
}

void PtySession::Impl::flush_input(Clock::time_point deadline) {
  write_pending();
  while (!to_program.empty()) {
    if (Clock::now() >= deadline) {
      to_program.clear();
      throw std::runtime_error("harness: the program reads no input");
    }
    if (step(deadline) == Step::kNothingLeft) to_program.clear();
  }
}

// --- PtySession: input -----------------------------------------------------

PtySession::PtySession(std::vector<std::string> argv, const SessionOptions& opts)
    : impl_(std::make_unique<Impl>(std::move(argv), opts)) {}

PtySession::~PtySession() = default;
PtySession::PtySession(PtySession&&) noexcept = default;
PtySession& PtySession::operator=(PtySession&&) noexcept = default;

void PtySession::send(std::string_view bytes) {
  impl_->to_program.append(bytes);
  impl_->flush_input(Clock::now() + kTimeout);
}

void PtySession::send_key(Key key) {
  key_down(key);
  key_up(key);
}

void PtySession::key_down(Key key) {
  send(impl_->term.key_down(key));
}

void PtySession::key_up(Key key) {
  send(impl_->term.key_up(key));
}

int PtySession::kitty_flags() const {
  return impl_->term.kitty_flags();
}

int PtySession::kitty_depth() const {
  return impl_->term.kitty_depth();
}

// --- PtySession: waits -----------------------------------------------------

void PtySession::pump(std::chrono::milliseconds for_how_long) {
  const auto deadline = Clock::now() + for_how_long;
  while (Clock::now() < deadline) {
    if (impl_->step(deadline) == Impl::Step::kNothingLeft) return;
  }
}

bool PtySession::wait_for(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!pred()) {
    if (Clock::now() >= deadline) return false;
    if (impl_->step(deadline) == Impl::Step::kNothingLeft) return pred();
  }
  return true;
}

bool PtySession::wait_for_text(std::string_view utf8, std::chrono::milliseconds timeout) {
  return wait_for([&] { return screen_text().find(utf8) != std::string::npos; }, timeout);
}

bool PtySession::wait_quiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  auto last_output = Clock::now();
  size_t seen = impl_->output.size();
  while (true) {
    const auto now = Clock::now();
    if (now - last_output >= quiet) return true;
    if (now >= deadline) return false;
    const Impl::Step r = impl_->step(std::min(last_output + quiet, deadline));
    if (impl_->output.size() != seen) {
      seen = impl_->output.size();
      last_output = Clock::now();
    }
    if (r == Impl::Step::kNothingLeft) return true;
  }
}

std::optional<int> PtySession::wait_exit(std::chrono::milliseconds timeout) {
  Impl& s = *impl_;
  const auto deadline = Clock::now() + timeout;
  while (!s.job->exit_status() && Clock::now() < deadline) {
    if (s.step(deadline) == Impl::Step::kNothingLeft) break;
  }
  if (!s.job->exit_status()) return std::nullopt;
  const auto drain_deadline = Clock::now() + kDrainTimeout;
  while (s.reading && s.master.is_open() && !s.master_eof && Clock::now() < drain_deadline) {
    if (s.step(drain_deadline) == Impl::Step::kNothingLeft) break;
  }
  return s.job->exit_status();
}

std::optional<int> PtySession::killed_by() const {
  return impl_->job->killed_by();
}

void PtySession::stop_reading() {
  impl_->drain_ready();  // what was written before is read
  impl_->reading = false;
}

void PtySession::resume_reading() {
  impl_->reading = true;
}

bool PtySession::stopped(std::chrono::milliseconds timeout) {
  Impl& s = *impl_;
  const auto deadline = Clock::now() + timeout;
  while (!s.job->stopped() && !s.job->exit_status() && Clock::now() < deadline) {
    if (s.step(deadline) == Impl::Step::kNothingLeft) break;
  }
  return s.job->stopped();
}

// --- PtySession: the screen ------------------------------------------------

int PtySession::cols() const {
  return impl_->term.cols();
}
int PtySession::rows() const {
  return impl_->term.rows();
}
std::string PtySession::row_text(int row) const {
  return impl_->term.row_text(row);
}
std::string PtySession::screen_text() const {
  return impl_->term.screen_text();
}
std::string PtySession::cell(int col, int row) const {
  return impl_->term.cell(col, row);
}
int PtySession::fg(int col, int row) const {
  return impl_->term.fg(col, row);
}
int PtySession::bg(int col, int row) const {
  return impl_->term.bg(col, row);
}
std::optional<std::pair<int, int>> PtySession::find_text(std::string_view utf8) const {
  return impl_->term.find_text(utf8);
}
std::pair<int, int> PtySession::cursor() const {
  return impl_->term.cursor();
}
bool PtySession::cursor_visible() const {
  return impl_->term.cursor_visible();
}
bool PtySession::alt_screen() const {
  return impl_->term.alt_screen();
}

// --- PtySession: the terminal and the process ------------------------------

void PtySession::resize(int cols, int rows) {
  impl_->drain_ready();            // what was written at the old size lands at the old size
  impl_->term.resize(cols, rows);  // first: a bad size throws before the pty changes
  if (impl_->master.is_open()) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    if (::ioctl(impl_->master.get(), TIOCSWINSZ, &ws) != 0) throw_errno("TIOCSWINSZ");
  }
}

void PtySession::report_size(int cols, int rows) {
  if (cols < 0 || rows < 0 || cols > 65535 || rows > 65535) {
    throw std::invalid_argument("pty size out of range");
  }
  impl_->drain_ready();
  if (impl_->master.is_open()) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    if (::ioctl(impl_->master.get(), TIOCSWINSZ, &ws) != 0) throw_errno("TIOCSWINSZ");
  }
}

void PtySession::signal(int signo) {
  impl_->drain_ready();
  impl_->job->signal(signo);
}

void PtySession::close_master() {
  impl_->master.reset();
  impl_->to_program.clear();
}

void PtySession::resume() {
  impl_->job->resume();
}

termios PtySession::termios_now() const {
  if (!impl_->master.is_open()) throw std::logic_error("termios_now after close_master");
  termios t{};
  // On Linux the master reports the slave's settings.
  if (::tcgetattr(impl_->master.get(), &t) != 0) throw_errno("tcgetattr");
  return t;
}

termios PtySession::termios_at_start() const {
  return impl_->at_start;
}
const std::string& PtySession::output() const {
  return impl_->output;
}
const std::vector<std::pair<int, int>>& PtySession::size_requests() const {
  return impl_->size_requests;
}
pid_t PtySession::pid() const {
  return impl_->job->program();
}

}  // namespace harness
