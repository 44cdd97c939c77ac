// The pseudo-terminal session: process start-up (keeper and program), the
// read/write loop, and the screen read through libvterm.
#include "harness/pty_session.h"

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

extern char** environ;  // POSIX leaves its declaration to the program

namespace harness {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kStartTimeout{10000};  // for the program to be executed
constexpr milliseconds kDrainTimeout{2000};   // for the rest of the output after the exit
constexpr milliseconds kReapTimeout{5000};    // for the keeper to end after a SIGKILL
constexpr int kMaxSide = 1000;

// Descriptors in the keeper and, until exec, in the program. 0 to 2 are the
// pty slave.
constexpr int kStatusFd = 3;     // keeper to test: the program's pid, then its wait statuses
constexpr int kExecErrorFd = 4;  // program to test, close-on-exec: errno of a failed exec

constexpr uint32_t kWideTail = 0xFFFFFFFF;  // libvterm's right half of a wide glyph

[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

void set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) throw_errno("fcntl O_NONBLOCK");
}

// Milliseconds from now until `until`, rounded up, for poll().
int poll_ms(Clock::time_point until) {
  const auto left = std::chrono::ceil<milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

void check_size(int cols, int rows) {
  if (cols < 1 || rows < 1 || cols > kMaxSide || rows > kMaxSide) {
    throw std::invalid_argument("terminal size out of range: " + std::to_string(cols) + "x" +
                                std::to_string(rows));
  }
}

// Cooked mode as `stty sane` leaves a terminal, with UTF-8 erase.
termios sane_termios(termios t) {
  t.c_iflag = BRKINT | ICRNL | IXON | IMAXBEL | IUTF8;
  t.c_oflag = OPOST | ONLCR;
  t.c_cflag = CS8 | CREAD | HUPCL;
  t.c_lflag = ISIG | ICANON | IEXTEN | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE;
  std::fill(std::begin(t.c_cc), std::end(t.c_cc), _POSIX_VDISABLE);
  t.c_cc[VINTR] = 0x03;
  t.c_cc[VQUIT] = 0x1c;
  t.c_cc[VERASE] = 0x7f;
  t.c_cc[VKILL] = 0x15;
  t.c_cc[VEOF] = 0x04;
  t.c_cc[VSTART] = 0x11;
  t.c_cc[VSTOP] = 0x13;
  t.c_cc[VSUSP] = 0x1a;
  t.c_cc[VREPRINT] = 0x12;
  t.c_cc[VDISCARD] = 0x0f;
  t.c_cc[VWERASE] = 0x17;
  t.c_cc[VLNEXT] = 0x16;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, B38400);
  cfsetospeed(&t, B38400);
  return t;
}

void append_utf8(std::string& out, uint32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// --- Start-up ------------------------------------------------------------
// Everything the forked processes need is prepared before fork(), so that
// between fork and exec they make system calls only.

struct Launch {
  std::string path;
  std::vector<std::string> args;
  std::vector<std::string> envs;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

bool env_name_is(std::string_view entry, std::string_view name) {
  return entry.size() > name.size() && entry.substr(0, name.size()) == name &&
         entry[name.size()] == '=';
}

std::string_view env_name(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

// argv[0] as given when it holds a '/', else the first executable of that
// name in PATH (or the name itself, for exec to report ENOENT).
std::string find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = std::move(dir);
    candidate += '/';
    candidate += name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return name;
}

Launch prepare_launch(std::vector<std::string> args, const std::vector<std::string>& extra_env) {
  if (args.empty()) throw std::invalid_argument("PtySession: empty argv");
  for (const std::string& entry : extra_env) {
    if (entry.find('=') == std::string::npos || entry.front() == '=') {
      throw std::invalid_argument("PtySession: environment entry without NAME=: " + entry);
    }
  }
  Launch launch;
  launch.path = find_program(args.front());
  launch.args = std::move(args);

  auto overridden = [&](std::string_view entry) {
    const std::string_view name = env_name(entry);
    if (name == "LANG" || name == "TERM" || name == "COLUMNS" || name == "LINES" ||
        name.substr(0, 3) == "LC_") {
      return true;
    }
    return std::any_of(extra_env.begin(), extra_env.end(),
                       [&](const std::string& e) { return env_name(e) == name; });
  };
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (!overridden(*e)) launch.envs.emplace_back(*e);
  }
  auto given = [&](std::string_view name) {
    return std::any_of(extra_env.begin(), extra_env.end(),
                       [&](const std::string& e) { return env_name_is(e, name); });
  };
  if (!given("LANG")) launch.envs.emplace_back("LANG=C.UTF-8");
  if (!given("TERM")) launch.envs.emplace_back("TERM=xterm-256color");
  launch.envs.insert(launch.envs.end(), extra_env.begin(), extra_env.end());

  for (std::string& a : launch.args) launch.argv.push_back(a.data());
  launch.argv.push_back(nullptr);
  for (std::string& e : launch.envs) launch.envp.push_back(e.data());
  launch.envp.push_back(nullptr);
  return launch;
}

void write_all_raw(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<size_t>(n);
  }
}

// The program: its own process group, in the foreground of the pty, every
// signal at its default and none blocked, then exec.
[[noreturn]] void run_program(const Launch& launch) {
  ::close(kStatusFd);
  ::setpgid(0, 0);
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &ttou, nullptr);  // tcsetpgrp from the background would stop us
  ::tcsetpgrp(0, ::getpid());
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
  }
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // the keeper died: so do we
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(launch.path.c_str(), launch.argv.data(), launch.envp.data());
  const int err = errno;
  write_all_raw(kExecErrorFd, &err, sizeof err);
  ::_exit(127);
}

// The keeper: session leader with the pty as controlling terminal, parent
// of the program. A shell's part, so that the program's process group is
// not orphaned (the kernel discards SIGTSTP, SIGTTIN and SIGTTOU in an
// orphaned group, which would make stopping impossible). It reports the
// program's pid and every wait status (stopped, continued, ended) to the
// test, passes a hang-up on to the program as a shell does, and ends when
// the program ends.
[[noreturn]] void run_keeper(int slave, int status_w, int exec_w, pid_t test_pid,
                             const Launch& launch) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != test_pid) ::_exit(1);

  // Copies above every descriptor in use, then into place; nothing else
  // stays open (other sessions' pty masters above all).
  const int high = std::max({slave, status_w, exec_w, kExecErrorFd}) + 1;
  const int s = ::fcntl(slave, F_DUPFD, high);
  const int w = ::fcntl(status_w, F_DUPFD, high);
  const int e = ::fcntl(exec_w, F_DUPFD, high);
  if (s < 0 || w < 0 || e < 0) ::_exit(1);
  ::dup2(s, 0);
  ::dup2(s, 1);
  ::dup2(s, 2);
  ::dup2(w, kStatusFd);
  ::dup3(e, kExecErrorFd, O_CLOEXEC);
  if (::close_range(kExecErrorFd + 1, ~0U, 0) != 0) {
    for (int fd = kExecErrorFd + 1; fd < 65536; ++fd) ::close(fd);
  }

  ::signal(SIGCHLD, SIG_DFL);  // not SIG_IGN: the program must not be reaped unseen
  ::signal(SIGPIPE, SIG_IGN);  // the test may have gone
  sigset_t waited;
  sigemptyset(&waited);
  sigaddset(&waited, SIGCHLD);
  sigaddset(&waited, SIGHUP);
  ::sigprocmask(SIG_BLOCK, &waited, nullptr);

  ::setsid();
  ::ioctl(0, TIOCSCTTY, 0);
  const pid_t program = ::fork();
  if (program == 0) run_program(launch);
  if (program > 0) ::setpgid(program, program);
  write_all_raw(kStatusFd, &program, sizeof program);
  if (program < 0) ::_exit(1);
  ::close(0);
  ::close(1);
  ::close(2);
  ::close(kExecErrorFd);

  while (true) {
    const int sig = ::sigwaitinfo(&waited, nullptr);
    if (sig == SIGHUP) {
      ::kill(-program, SIGHUP);
      ::kill(-program, SIGCONT);
      continue;
    }
    if (sig != SIGCHLD) continue;
    int status = 0;
    pid_t r = 0;
    while ((r = ::waitpid(program, &status, WNOHANG | WUNTRACED | WCONTINUED)) > 0) {
      write_all_raw(kStatusFd, &status, sizeof status);
      if (WIFEXITED(status) || WIFSIGNALED(status)) ::_exit(0);
    }
    if (r < 0 && errno == ECHILD) ::_exit(0);
  }
}

// The keeper and the program, killed and reaped when they go out of scope.
struct Processes {
  pid_t keeper = -1;
  pid_t program = -1;
  bool program_ended = false;

  Processes() = default;
  Processes(const Processes&) = delete;
  Processes& operator=(const Processes&) = delete;
  ~Processes() { end(); }

  void end() {
    if (keeper <= 0) return;
    if (program > 0 && !program_ended) {
      ::kill(-program, SIGKILL);
      ::kill(program, SIGKILL);
    } else if (program <= 0) {
      ::kill(keeper, SIGKILL);  // takes the program with it (its parent-death signal)
    }
    // The keeper reaps the program and ends by itself; a keeper that does
    // not is killed.
    const auto deadline = Clock::now() + kReapTimeout;
    int status = 0;
    while (Clock::now() < deadline) {
      const pid_t r = ::waitpid(keeper, &status, WNOHANG);
      if (r == keeper || (r < 0 && errno != EINTR)) {
        keeper = -1;
        return;
      }
      ::usleep(1000);
    }
    ::kill(keeper, SIGKILL);
    while (::waitpid(keeper, &status, 0) < 0 && errno == EINTR) {
    }
    keeper = -1;
  }
};

struct VTermFree {
  void operator()(VTerm* vt) const { vterm_free(vt); }
};

constexpr const char* kStatusLost =
    "harness: the keeper process ended without the program's status\n";

}  // namespace

// --- The session ---------------------------------------------------------

struct IconvClose {
  void operator()(void* cd) const { ::iconv_close(static_cast<iconv_t>(cd)); }
};

struct PtySession::Impl {
  enum class Step { kIdle, kEvent, kNothingLeft };

  Impl(std::vector<std::string> argv, const SessionOptions& options);
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() = default;

  // libvterm writes replies and key bytes here.
  static void on_vterm_output(const char* s, size_t len, void* user) {
    static_cast<Impl*>(user)->vterm_out.append(s, len);
  }
  static int on_termprop(VTermProp prop, VTermValue* val, void* user) {
    Impl* self = static_cast<Impl*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = val->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN) self->alt_screen = val->boolean != 0;
    return 1;
  }

  void feed(const char* data, size_t size);
  // Output for the screen (decoded as GBK when the terminal is), with the
  // replies to its probes queued for the program.
  void show(const char* data, size_t size);
  int kitty_flags() const { return kitty_stack.empty() ? 0 : kitty_stack.back(); }
  void write_pending();
  void read_master();
  void read_status();
  void on_status(int status);
  Step step(Clock::time_point until);
  void drain_ready();
  void flush_input(Clock::time_point deadline);
  bool nothing_left() const { return !status.is_open() && (!master.is_open() || master_eof); }

  VTermScreenCell get_cell(int col, int row) const;
  void check_cell(int col, int row) const;
  // The row's text and, for each glyph, its byte offset and column.
  std::string row_glyphs(int row, std::vector<std::pair<size_t, int>>* starts) const;

  int cols;
  int rows;
  bool answer_probes;
  std::unique_ptr<VTerm, VTermFree> vt;
  VTermScreen* screen = nullptr;
  VTermScreenCallbacks callbacks{};
  bool cursor_visible = true;
  bool alt_screen = false;

  // GBK output: the converter, and the start of a character split between reads.
  std::unique_ptr<void, IconvClose> gbk;
  std::string gbk_pending;

  // The kitty keyboard protocol: on, the pushed flags, a sequence split between reads.
  bool kitty = false;
  std::vector<int> kitty_stack;
  std::string kitty_pending;

  std::string vterm_out;   // libvterm's latest replies or key bytes
  std::string to_program;  // bytes waiting for the master
  std::string output;      // every byte the program wrote

  Fd master;
  bool master_eof = false;
  Fd status;
  std::string status_bytes;  // a partly read status
  termios at_start{};
  std::optional<int> exit_status;
  bool is_stopped = false;
  Processes procs;  // last: killed before the descriptors close
};

PtySession::Impl::Impl(std::vector<std::string> argv, const SessionOptions& options)
    : cols(options.cols),
      rows(options.rows),
      answer_probes(options.answer_probes),
      kitty(options.kitty_keyboard) {
  check_size(cols, rows);
  const Launch launch = prepare_launch(std::move(argv), options.env);

  vt.reset(vterm_new(rows, cols));
  if (!vt) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(vt.get(), 1);
  vterm_output_set_callback(vt.get(), &Impl::on_vterm_output, this);
  screen = vterm_obtain_screen(vt.get());
  callbacks.settermprop = &Impl::on_termprop;
  vterm_screen_set_callbacks(screen, &callbacks, this);
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  std::string shown;
  for (const char c : options.initial_text) {
    if (c == '\n') shown += '\r';
    shown += c;
  }
  vterm_input_write(vt.get(), shown.data(), shown.size());
  vterm_out.clear();  // nobody asked
  if (options.gbk) {
    iconv_t cd = ::iconv_open("UTF-8", "GB18030");
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure value
    if (cd == reinterpret_cast<iconv_t>(-1)) throw_errno("iconv_open GB18030");
    gbk.reset(cd);
  }

  master = Fd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master.is_open()) throw_errno("posix_openpt");
  if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) throw_errno("grantpt");
  std::array<char, 128> slave_name{};
  if (::ptsname_r(master.get(), slave_name.data(), slave_name.size()) != 0) {
    throw_errno("ptsname_r");
  }
  Fd slave(::open(slave_name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave.is_open()) throw_errno(std::string("open ") + slave_name.data());
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  if (::ioctl(master.get(), TIOCSWINSZ, &ws) != 0) throw_errno("TIOCSWINSZ");
  termios t{};
  if (::tcgetattr(slave.get(), &t) != 0) throw_errno("tcgetattr");
  t = sane_termios(t);
  if (::tcsetattr(slave.get(), TCSANOW, &t) != 0 || ::tcgetattr(slave.get(), &at_start) != 0) {
    throw_errno("tcsetattr");
  }

  std::array<int, 2> status_pipe{};
  std::array<int, 2> exec_pipe{};
  if (::pipe2(status_pipe.data(), O_CLOEXEC) != 0) throw_errno("pipe2");
  status = Fd(status_pipe[0]);
  Fd status_w(status_pipe[1]);
  if (::pipe2(exec_pipe.data(), O_CLOEXEC) != 0) throw_errno("pipe2");
  Fd exec_r(exec_pipe[0]);
  Fd exec_w(exec_pipe[1]);

  const pid_t test_pid = ::getpid();
  procs.keeper = ::fork();
  if (procs.keeper < 0) throw_errno("fork");
  if (procs.keeper == 0) run_keeper(slave.get(), status_w.get(), exec_w.get(), test_pid, launch);
  slave.reset();
  status_w.reset();
  exec_w.reset();
  set_nonblocking(master.get());
  set_nonblocking(status.get());

  // The program's pid comes first on the status pipe.
  const auto deadline = Clock::now() + kStartTimeout;
  while (procs.program == -1 && status.is_open() && Clock::now() < deadline) {
    pollfd p{status.get(), POLLIN, 0};
    if (::poll(&p, 1, poll_ms(deadline)) > 0) read_status();
  }
  if (procs.program <= 0) throw std::runtime_error("harness: the program could not be forked");

  // End of file on the exec pipe: exec succeeded; an errno: it failed.
  int exec_errno = 0;
  size_t got = 0;
  while (Clock::now() < deadline) {
    pollfd p{exec_r.get(), POLLIN, 0};
    if (::poll(&p, 1, poll_ms(deadline)) <= 0) continue;
    const ssize_t n =
        ::read(exec_r.get(), reinterpret_cast<char*>(&exec_errno) + got, sizeof exec_errno - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    if (got == sizeof exec_errno) break;
  }
  if (got == sizeof exec_errno) {
    throw std::system_error(exec_errno, std::generic_category(), "exec " + launch.path);
  }
}

void PtySession::Impl::feed(const char* data, size_t size) {
  output.append(data, size);
  if (!kitty) {
    show(data, size);
    return;
  }
  // The keyboard protocol's sequences are the terminal's business, not the
  // screen's: each is handled where it stands, so its reply keeps its place
  // among the replies to the probes around it.
  kitty_pending.append(data, size);
  const std::string& p = kitty_pending;
  size_t start = 0;
  size_t i = 0;
  while (i < p.size()) {
    if (p[i] != '\x1b') {
      ++i;
      continue;
    }
    size_t k = i + 1;
    if (k < p.size() && p[k] == '[') ++k;
    if (k < p.size() && (p[k] == '?' || p[k] == '>' || p[k] == '<')) ++k;
    while (k < p.size() && p[k] >= '0' && p[k] <= '9' && k - i < 16) ++k;
    if (k >= p.size()) break;  // perhaps the start of one: wait for the rest
    const bool is_kitty =
        k >= i + 3 && p[i + 1] == '[' && (p[i + 2] == '?' || p[i + 2] == '>' || p[i + 2] == '<');
    if (!is_kitty || p[k] != 'u') {
      i = k;
      continue;
    }
    show(p.data() + start, i - start);
    const std::string digits = p.substr(i + 3, k - i - 3);
    const int n = digits.empty() ? -1 : std::atoi(digits.c_str());
    switch (p[i + 2]) {
      case '?':
        if (answer_probes) to_program += "\x1b[?" + std::to_string(kitty_flags()) + "u";
        break;
      case '>':
        kitty_stack.push_back(std::max(n, 0));
        break;
      default:  // '<'
        for (int popped = 0; popped < std::max(n, 1) && !kitty_stack.empty(); ++popped) {
          kitty_stack.pop_back();
        }
        break;
    }
    start = i = k + 1;
  }
  show(p.data() + start, i - start);
  kitty_pending.erase(0, i);
}

void PtySession::Impl::show(const char* data, size_t size) {
  if (size == 0) return;
  if (gbk) {
    // What a GBK terminal shows: each character decoded, an invalid byte as U+FFFD.
    gbk_pending.append(data, size);
    std::string utf8;
    char* in = gbk_pending.data();
    size_t in_left = gbk_pending.size();
    std::array<char, 4096> buf{};
    while (in_left > 0) {
      char* out = buf.data();
      size_t out_left = buf.size();
      const size_t r = ::iconv(static_cast<iconv_t>(gbk.get()), &in, &in_left, &out, &out_left);
      utf8.append(buf.data(), buf.size() - out_left);
      if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
      if (errno == EINVAL) break;  // an incomplete character: wait for its rest
      utf8 += "\xef\xbf\xbd";
      ++in;
      --in_left;
    }
    gbk_pending.erase(0, gbk_pending.size() - in_left);
    vterm_input_write(vt.get(), utf8.data(), utf8.size());
  } else {
    vterm_input_write(vt.get(), data, size);
  }
  // The replies to every probe in this piece of output, in order.
  if (answer_probes) to_program += vterm_out;
  vterm_out.clear();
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
  std::array<char, 4096> buf{};
  const ssize_t n = ::read(master.get(), buf.data(), buf.size());
  if (n > 0) {
    feed(buf.data(), static_cast<size_t>(n));
    write_pending();
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    master_eof = true;  // EIO: every slave descriptor is closed
    to_program.clear();
  }
}

void PtySession::Impl::read_status() {
  std::array<char, 256> buf{};
  const ssize_t n = ::read(status.get(), buf.data(), buf.size());
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (n <= 0) {
    // The keeper has ended (it holds the pipe until it exits): reap it.
    status.reset();
    int st = 0;
    while (::waitpid(procs.keeper, &st, 0) < 0 && errno == EINTR) {
    }
    procs.keeper = -1;
    if (!exit_status) std::fputs(kStatusLost, stderr);
    return;
  }
  status_bytes.append(buf.data(), static_cast<size_t>(n));
  while (status_bytes.size() >= sizeof(int)) {
    int value = 0;
    std::memcpy(&value, status_bytes.data(), sizeof value);
    status_bytes.erase(0, sizeof value);
    if (procs.program == -1) {
      procs.program = value;
    } else {
      on_status(value);
    }
  }
}

void PtySession::Impl::on_status(int st) {
  if (WIFSTOPPED(st)) {
    is_stopped = true;
  } else if (WIFCONTINUED(st)) {
    is_stopped = false;
  } else if (WIFEXITED(st)) {
    exit_status = WEXITSTATUS(st);
  } else if (WIFSIGNALED(st)) {
    exit_status = 128 + WTERMSIG(st);
  }
  if (exit_status) {
    procs.program_ended = true;
    is_stopped = false;
  }
}

PtySession::Impl::Step PtySession::Impl::step(Clock::time_point until) {
  std::array<pollfd, 2> fds{};
  nfds_t n = 0;
  const bool use_master = master.is_open() && !master_eof;
  if (use_master) {
    fds[n++] =
        pollfd{master.get(), static_cast<short>(POLLIN | (to_program.empty() ? 0 : POLLOUT)), 0};
  }
  if (status.is_open()) fds[n++] = pollfd{status.get(), POLLIN, 0};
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
      if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) read_master();
    } else {
      read_status();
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

VTermScreenCell PtySession::Impl::get_cell(int col, int row) const {
  check_cell(col, row);
  VTermScreenCell c{};
  vterm_screen_get_cell(screen, VTermPos{row, col}, &c);
  return c;
}

void PtySession::Impl::check_cell(int col, int row) const {
  if (col < 0 || row < 0 || col >= cols || row >= rows) {
    throw std::out_of_range("cell (" + std::to_string(col) + ", " + std::to_string(row) +
                            ") outside the " + std::to_string(cols) + "x" + std::to_string(rows) +
                            " screen");
  }
}

std::string PtySession::Impl::row_glyphs(int row,
                                         std::vector<std::pair<size_t, int>>* starts) const {
  check_cell(0, row);
  std::string text;
  for (int col = 0; col < cols; ++col) {
    const VTermScreenCell c = get_cell(col, row);
    if (c.chars[0] == kWideTail) continue;
    if (starts != nullptr) starts->emplace_back(text.size(), col);
    if (c.chars[0] == 0) {
      text += ' ';
      continue;
    }
    for (size_t i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) {
      append_utf8(text, c.chars[i]);
    }
  }
  return text;
}

// --- PtySession ----------------------------------------------------------

PtySession::PtySession(std::vector<std::string> argv, const SessionOptions& opts)
    : impl_(std::make_unique<Impl>(std::move(argv), opts)) {}

PtySession::~PtySession() = default;
PtySession::PtySession(PtySession&&) noexcept = default;
PtySession& PtySession::operator=(PtySession&&) noexcept = default;

void PtySession::send(std::string_view bytes) {
  impl_->to_program.append(bytes);
  impl_->flush_input(Clock::now() + kTimeout);
}

namespace {

// A key in the kitty keyboard protocol's form, for the flags in force, or ""
// when these flags report nothing for it. event: 1 press, 3 release.
std::string kitty_key(Key key, int flags, int event) {
  const bool all_keys = (flags & 8) != 0;
  if (event == 3 && (flags & 2) == 0) return "";
  const std::string ev = event == 1 ? "" : ";1:" + std::to_string(event);
  char arrow = 0;
  int code = 0;
  const char* legacy = "";
  switch (key) {
    case Key::Up:
      arrow = 'A';
      break;
    case Key::Down:
      arrow = 'B';
      break;
    case Key::Right:
      arrow = 'C';
      break;
    case Key::Left:
      arrow = 'D';
      break;
    case Key::Esc:
      code = 27;
      break;
    case Key::Enter:
      code = 13;
      legacy = "\r";
      break;
    case Key::Space:
      code = 32;
      legacy = " ";
      break;
    case Key::Backspace:
      code = 127;
      legacy = "\x7f";
      break;
    case Key::Tab:
      code = 9;
      legacy = "\t";
      break;
  }
  if (arrow != 0) {
    return event == 1 ? std::string("\x1b[") + arrow : std::string("\x1b[1;1:3") + arrow;
  }
  // Without "all keys as escape codes" the text keys stay as they were and
  // report no release; Esc is always a code once the protocol is on.
  if (!all_keys && code != 27) return event == 1 ? legacy : "";
  return "\x1b[" + std::to_string(code) + ev + "u";
}

}  // namespace

int PtySession::kitty_flags() const {
  return impl_->kitty_flags();
}

void PtySession::key_down(Key key) {
  if (impl_->kitty && impl_->kitty_flags() != 0) {
    send(kitty_key(key, impl_->kitty_flags(), 1));
    return;
  }
  send_key(key);
}

void PtySession::key_up(Key key) {
  if (impl_->kitty && impl_->kitty_flags() != 0) send(kitty_key(key, impl_->kitty_flags(), 3));
}

void PtySession::send_key(Key key) {
  if (impl_->kitty && impl_->kitty_flags() != 0) {
    key_down(key);
    key_up(key);
    return;
  }
  VTerm* vt = impl_->vt.get();
  impl_->vterm_out.clear();
  switch (key) {
    case Key::Up:
      vterm_keyboard_key(vt, VTERM_KEY_UP, VTERM_MOD_NONE);
      break;
    case Key::Down:
      vterm_keyboard_key(vt, VTERM_KEY_DOWN, VTERM_MOD_NONE);
      break;
    case Key::Left:
      vterm_keyboard_key(vt, VTERM_KEY_LEFT, VTERM_MOD_NONE);
      break;
    case Key::Right:
      vterm_keyboard_key(vt, VTERM_KEY_RIGHT, VTERM_MOD_NONE);
      break;
    case Key::Esc:
      vterm_keyboard_key(vt, VTERM_KEY_ESCAPE, VTERM_MOD_NONE);
      break;
    case Key::Enter:
      vterm_keyboard_key(vt, VTERM_KEY_ENTER, VTERM_MOD_NONE);
      break;
    case Key::Space:
      vterm_keyboard_unichar(vt, ' ', VTERM_MOD_NONE);
      break;
    case Key::Backspace:
      vterm_keyboard_key(vt, VTERM_KEY_BACKSPACE, VTERM_MOD_NONE);
      break;
    case Key::Tab:
      vterm_keyboard_key(vt, VTERM_KEY_TAB, VTERM_MOD_NONE);
      break;
  }
  std::string bytes;
  bytes.swap(impl_->vterm_out);
  send(bytes);
}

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

int PtySession::cols() const {
  return impl_->cols;
}
int PtySession::rows() const {
  return impl_->rows;
}

std::string PtySession::row_text(int row) const {
  std::string text = impl_->row_glyphs(row, nullptr);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string PtySession::screen_text() const {
  std::string text;
  for (int row = 0; row < impl_->rows; ++row) {
    if (row > 0) text += '\n';
    text += row_text(row);
  }
  text.erase(text.find_last_not_of('\n') + 1);
  return text;
}

std::string PtySession::cell(int col, int row) const {
  const VTermScreenCell c = impl_->get_cell(col, row);
  if (c.chars[0] == kWideTail) return "";
  if (c.chars[0] == 0) return " ";
  std::string glyph;
  for (size_t i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) {
    append_utf8(glyph, c.chars[i]);
  }
  return glyph;
}

int PtySession::fg(int col, int row) const {
  const VTermScreenCell c = impl_->get_cell(col, row);
  if (VTERM_COLOR_IS_DEFAULT_FG(&c.fg)) return kDefaultColor;
  return VTERM_COLOR_IS_INDEXED(&c.fg) ? c.fg.indexed.idx : kDirectColor;
}

int PtySession::bg(int col, int row) const {
  const VTermScreenCell c = impl_->get_cell(col, row);
  if (VTERM_COLOR_IS_DEFAULT_BG(&c.bg)) return kDefaultColor;
  return VTERM_COLOR_IS_INDEXED(&c.bg) ? c.bg.indexed.idx : kDirectColor;
}

std::optional<std::pair<int, int>> PtySession::find_text(std::string_view utf8) const {
  if (utf8.empty()) return std::nullopt;
  for (int row = 0; row < impl_->rows; ++row) {
    std::vector<std::pair<size_t, int>> starts;
    const std::string text = impl_->row_glyphs(row, &starts);
    size_t at = text.find(utf8);
    while (at != std::string::npos) {
      // Only a match that starts on a glyph boundary counts.
      const auto it = std::find_if(starts.begin(), starts.end(),
                                   [&](const std::pair<size_t, int>& s) { return s.first == at; });
      if (it != starts.end()) return std::make_pair(it->second, row);
      at = text.find(utf8, at + 1);
    }
  }
  return std::nullopt;
}

std::pair<int, int> PtySession::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt.get()), &pos);
  return {pos.col, pos.row};
}

bool PtySession::cursor_visible() const {
  return impl_->cursor_visible;
}
bool PtySession::alt_screen() const {
  return impl_->alt_screen;
}

void PtySession::resize(int cols, int rows) {
  check_size(cols, rows);
  impl_->drain_ready();  // what was written at the old size lands at the old size
  impl_->cols = cols;
  impl_->rows = rows;
  vterm_set_size(impl_->vt.get(), rows, cols);
  if (impl_->master.is_open()) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    if (::ioctl(impl_->master.get(), TIOCSWINSZ, &ws) != 0) throw_errno("TIOCSWINSZ");
  }
}

void PtySession::signal(int signo) {
  impl_->drain_ready();
  if (impl_->exit_status) return;
  if (::kill(-impl_->procs.program, signo) != 0 && errno != ESRCH) throw_errno("kill");
}

void PtySession::close_master() {
  impl_->master.reset();
  impl_->to_program.clear();
}

std::optional<int> PtySession::wait_exit(std::chrono::milliseconds timeout) {
  Impl& s = *impl_;
  const auto deadline = Clock::now() + timeout;
  while (!s.exit_status && Clock::now() < deadline) {
    if (s.step(deadline) == Impl::Step::kNothingLeft) break;
  }
  if (!s.exit_status) return std::nullopt;
  const auto drain_deadline = Clock::now() + kDrainTimeout;
  while (s.master.is_open() && !s.master_eof && Clock::now() < drain_deadline) {
    if (s.step(drain_deadline) == Impl::Step::kNothingLeft) break;
  }
  return s.exit_status;
}

bool PtySession::stopped(std::chrono::milliseconds timeout) {
  Impl& s = *impl_;
  const auto deadline = Clock::now() + timeout;
  while (!s.is_stopped && !s.exit_status && Clock::now() < deadline) {
    if (s.step(deadline) == Impl::Step::kNothingLeft) break;
  }
  return s.is_stopped;
}

void PtySession::resume() {
  impl_->is_stopped = false;
  if (!impl_->exit_status) ::kill(-impl_->procs.program, SIGCONT);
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
pid_t PtySession::pid() const {
  return impl_->procs.program;
}

// --- Helpers -------------------------------------------------------------

namespace {

struct FlagName {
  tcflag_t flag;
  const char* name;
};

constexpr std::array kIflags{
    FlagName{BRKINT, "BRKINT"},   FlagName{ICRNL, "ICRNL"}, FlagName{INLCR, "INLCR"},
    FlagName{IGNCR, "IGNCR"},     FlagName{INPCK, "INPCK"}, FlagName{ISTRIP, "ISTRIP"},
    FlagName{IXON, "IXON"},       FlagName{IXOFF, "IXOFF"}, FlagName{IXANY, "IXANY"},
    FlagName{IMAXBEL, "IMAXBEL"}, FlagName{IUTF8, "IUTF8"}, FlagName{PARMRK, "PARMRK"},
    FlagName{IGNBRK, "IGNBRK"}};
constexpr std::array kOflags{FlagName{OPOST, "OPOST"}, FlagName{ONLCR, "ONLCR"},
                             FlagName{OCRNL, "OCRNL"}, FlagName{ONLRET, "ONLRET"}};
constexpr std::array kCflags{FlagName{CSIZE, "CSIZE"},   FlagName{PARENB, "PARENB"},
                             FlagName{CREAD, "CREAD"},   FlagName{HUPCL, "HUPCL"},
                             FlagName{CSTOPB, "CSTOPB"}, FlagName{CLOCAL, "CLOCAL"}};
constexpr std::array kLflags{
    FlagName{ISIG, "ISIG"},       FlagName{ICANON, "ICANON"}, FlagName{ECHO, "ECHO"},
    FlagName{ECHOE, "ECHOE"},     FlagName{ECHOK, "ECHOK"},   FlagName{ECHONL, "ECHONL"},
    FlagName{ECHOCTL, "ECHOCTL"}, FlagName{ECHOKE, "ECHOKE"}, FlagName{IEXTEN, "IEXTEN"},
    FlagName{NOFLSH, "NOFLSH"},   FlagName{TOSTOP, "TOSTOP"}};

template <size_t N>
void compare_flags(std::string& out, const char* field, tcflag_t a, tcflag_t b,
                   const std::array<FlagName, N>& names) {
  if (a == b) return;
  std::array<char, 64> head{};
  std::snprintf(head.data(), head.size(), "%s: 0x%x vs 0x%x (", field, a, b);
  out += head.data();
  const tcflag_t differ = a ^ b;
  tcflag_t named = 0;
  bool first = true;
  for (const FlagName& f : names) {
    if ((differ & f.flag) == 0) continue;
    out += first ? "" : " ";
    out += f.name;
    named |= f.flag;
    first = false;
  }
  if ((differ & ~named) != 0) {
    std::array<char, 32> rest{};
    std::snprintf(rest.data(), rest.size(), "%s0x%x", first ? "" : " ", differ & ~named);
    out += rest.data();
  }
  out += ")\n";
}

const char* cc_name(size_t i) {
  switch (i) {
    case VINTR:
      return "VINTR";
    case VQUIT:
      return "VQUIT";
    case VERASE:
      return "VERASE";
    case VKILL:
      return "VKILL";
    case VEOF:
      return "VEOF";
    case VTIME:
      return "VTIME";
    case VMIN:
      return "VMIN";
    case VSTART:
      return "VSTART";
    case VSTOP:
      return "VSTOP";
    case VSUSP:
      return "VSUSP";
    default:
      return nullptr;
  }
}

}  // namespace

std::string termios_difference(const termios& a, const termios& b) {
  std::string out;
  compare_flags(out, "c_iflag", a.c_iflag, b.c_iflag, kIflags);
  compare_flags(out, "c_oflag", a.c_oflag, b.c_oflag, kOflags);
  compare_flags(out, "c_cflag", a.c_cflag & ~static_cast<tcflag_t>(CBAUD),
                b.c_cflag & ~static_cast<tcflag_t>(CBAUD), kCflags);
  compare_flags(out, "c_lflag", a.c_lflag, b.c_lflag, kLflags);
  for (size_t i = 0; i < NCCS; ++i) {
    if (a.c_cc[i] == b.c_cc[i]) continue;
    std::array<char, 64> line{};
    const char* name = cc_name(i);
    if (name != nullptr) {
      std::snprintf(line.data(), line.size(), "c_cc[%s]: %u vs %u\n", name, a.c_cc[i], b.c_cc[i]);
    } else {
      std::snprintf(line.data(), line.size(), "c_cc[%zu]: %u vs %u\n", i, a.c_cc[i], b.c_cc[i]);
    }
    out += line.data();
  }
  if (cfgetispeed(&a) != cfgetispeed(&b) || cfgetospeed(&a) != cfgetospeed(&b)) {
    out += "speed differs\n";
  }
  return out;
}

std::string printable(std::string_view bytes) {
  std::string out;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case 0x1b:
        out += "\\e";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          std::array<char, 8> hex{};
          std::snprintf(hex.data(), hex.size(), "\\x%02x", c);
          out += hex.data();
        } else {
          out += ch;
        }
    }
  }
  return out;
}

}  // namespace harness
