#include "peer.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cwchar>

#include "glyph_widths.h"
#include "support.h"

namespace {

constexpr int kMaxFd = 1024;
std::array<std::atomic<int>, kMaxFd> write_counts{};

}  // namespace

// Every write() of the process, the libraries' included, counted by file
// descriptor on its way to the system call.
extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  if (fd >= 0 && fd < kMaxFd) write_counts[static_cast<std::size_t>(fd)].fetch_add(1);
  return static_cast<ssize_t>(::syscall(SYS_write, fd, buf, n));
}

namespace bench {

int writes_to(int fd) {
  return fd >= 0 && fd < kMaxFd ? write_counts[static_cast<std::size_t>(fd)].load() : 0;
}

PeerPty::PeerPty(int cols, int rows) {
  const PtyPair pty = open_pty(cols, rows);
  master_ = pty.master;
  slave_ = pty.slave;
  termios t{};
  ::tcgetattr(slave_, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(slave_, TCSANOW, &t);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PeerPty::~PeerPty() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

std::size_t PeerPty::drain(std::string* text) {
  std::size_t total = 0;
  std::array<char, 65536> buf{};
  for (;;) {
    const ssize_t n = ::read(master_, buf.data(), buf.size());
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
    if (text != nullptr) text->append(buf.data(), static_cast<std::size_t>(n));
  }
  return total;
}

std::vector<GlyphRun> glyph_runs(const console::Screen& model,
                                 const std::vector<std::pair<int, int>>& dirty, int cols, int rows,
                                 const console::GlyphWidths& widths) {
  std::vector<GlyphRun> runs;
  cols = std::min(cols, model.cols());
  rows = std::min(rows, model.rows());
  std::size_t k = 0;
  while (k < dirty.size()) {
    const auto [x0, y] = dirty[k];
    if (y >= rows || x0 >= cols) {
      ++k;
      continue;
    }
    GlyphRun run;
    run.x = x0;
    run.y = y;
    run.attr = model.at(x0, y).foreign ? console::kDefaultAttr : model.at(x0, y).attr;
    int x = x0;
    while (k < dirty.size() && dirty[k].second == y && dirty[k].first == x && x < cols) {
      const console::Cell& c = model.at(x, y);
      const char32_t ch = c.foreign ? U' ' : c.ch;
      const std::uint16_t a = c.foreign ? console::kDefaultAttr : c.attr;
      if (a != run.attr) break;
      if (ch < 0x80) {
        run.text += static_cast<char>(ch);
        run.cells.push_back(ch);
        x += 1;
      } else {
        if (x + 1 >= cols) break;  // half a glyph does not fit
        run.text += console::to_utf8(ch);
        run.cells.push_back(ch);
        if (::wcwidth(static_cast<wchar_t>(ch)) == 1) {
          const char32_t pad = widths.padding_for(ch);
          run.text += console::to_utf8(pad);
          run.cells.push_back(pad);
        } else {
          run.cells.push_back(0);
        }
        x += 2;
      }
      ++k;
    }
    if (run.cells.empty()) {
      ++k;  // a glyph that does not fit
      continue;
    }
    runs.push_back(std::move(run));
  }
  return runs;
}

}  // namespace bench
