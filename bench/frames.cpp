// The frames benchmark: a fixed scripted session of each game on the console
// with a virtual clock, every frame written to a real pipe, measured against
// the same frames through ncurses and against the bytes of the changed glyphs
// alone; then CPU time while programs wait, on the real terminal backend.
//
//   frames [orvane|brakka|zemlo|idle]...   (no argument: all)
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "frames_players.h"
#include "idle.h"
#include "recorder.h"
#include "support.h"

namespace bench {
namespace {

// At 2400 baud (about 240 bytes a second): orvane's 200 ms step, brakka's
// 300 ms tick.
constexpr double kOrvaneBudget = 48;
constexpr double kBrakkaBudget = 72;

// ---------------------------------------------------------------- targets

// One target of the benchmark, as read from its figures.
struct Target {
  std::string what;
  std::string figures;
  bool met = false;
};

std::vector<Target>& targets() {
  static std::vector<Target> all;
  return all;
}

void target(std::string what, std::string figures, bool met) {
  targets().push_back({std::move(what), std::move(figures), met});
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  std::array<char, 256> buf{};
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf.data(), buf.size(), fmt, args);
  va_end(args);
  return buf.data();
}

// ---------------------------------------------------------------- the pipe

// The read end of the pipe the sessions write to, drained on a thread.
class PipeReader {
 public:
  PipeReader() {
    int fds[2];
    if (::pipe(fds) != 0) std::perror("pipe");
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    thread_ = std::thread([this] {
      std::vector<char> buf(65536);
      for (;;) {
        const ssize_t n = ::read(read_fd_, buf.data(), buf.size());
        if (n <= 0) break;
        bytes_ += static_cast<std::size_t>(n);
      }
    });
  }
  ~PipeReader() { close(); }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;
  int fd() const { return write_fd_; }
  // Closes the write end and waits for the reader; returns the bytes read.
  std::size_t close() {
    if (write_fd_ >= 0) {
      ::close(write_fd_);
      write_fd_ = -1;
      thread_.join();
      ::close(read_fd_);
    }
    return bytes_;
  }

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
  std::thread thread_;
  std::atomic<std::size_t> bytes_{0};
};

// ---------------------------------------------------------------- figures

struct Spread {
  std::size_t n = 0;
  double mean = 0;
  double p99 = 0;
  double max = 0;
  double total = 0;
};

Spread spread(std::vector<double> v) {
  Spread s;
  s.n = v.size();
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  for (double x : v) s.total += x;
  s.mean = s.total / static_cast<double>(v.size());
  const auto idx = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(v.size()))) - 1;
  s.p99 = v[std::min(idx, v.size() - 1)];
  s.max = v.back();
  return s;
}

template <typename Get>
Spread spread_of(const std::vector<Frame>& frames, Get get) {
  std::vector<double> v;
  v.reserve(frames.size());
  for (const Frame& f : frames) v.push_back(static_cast<double>(get(f)));
  return spread(v);
}

// A tick on the link: a frame together with the animation frames before it,
// whose bytes go out within its tick.
struct Tick {
  double bytes = 0;
  double curses = 0;
  double glyphs = 0;
  double cpu_ns = 0;
  int tick_ms = 1;
  int kind = kScreen;
};

std::vector<Tick> ticks_of(const std::vector<Frame>& frames) {
  std::vector<Tick> ticks;
  Tick t;
  bool clear = false;
  for (const Frame& f : frames) {
    t.bytes += static_cast<double>(f.bytes);
    t.curses += static_cast<double>(f.curses_bytes);
    t.glyphs += static_cast<double>(f.glyph_bytes);
    t.cpu_ns += static_cast<double>(f.cpu_ns);
    clear = clear || f.kind == kClear;
    if (f.animation) continue;
    t.tick_ms = std::max(f.tick_ms, 1);
    t.kind = clear ? kClear : f.kind;
    ticks.push_back(t);
    t = Tick{};
    clear = false;
  }
  return ticks;
}

// The slowest link (bytes a second) on which every tick's bytes go out within it.
struct Link {
  double console = 0;
  double curses = 0;
};

Link slowest_link(const std::vector<Tick>& ticks, bool in_play) {
  Link l;
  for (const Tick& t : ticks) {
    if (in_play && t.kind == kScreen) continue;
    l.console = std::max(l.console, t.bytes * 1000.0 / t.tick_ms);
    l.curses = std::max(l.curses, t.curses * 1000.0 / t.tick_ms);
  }
  return l;
}

struct Session {
  std::string name;  // the game
  std::string title;
  std::vector<Frame> frames;
  std::size_t bytes = 0;          // all the console wrote, its probe and restore included
  std::size_t restore_bytes = 0;  // written by the console's destructor
  std::size_t curses_startup = 0;
  double seconds = 0;  // real time the session took
};

// ---------------------------------------------------------------- sessions

// One session on a terminal of the given size (ncurses gets the same size).
// describe(game, player) gives the session's title.
template <typename MakeGame, typename MakePlayer, typename Play, typename Describe>
Session play(const char* name, int pipe_fd, console::Options options, console::Size size,
             MakeGame make_game, MakePlayer make_player, Play run_game, Describe describe) {
  const auto t0 = std::chrono::steady_clock::now();
  std::unique_ptr<console::FakeBackend> backend = make_fake(size, pipe_fd);
  console::FakeBackend& fake = *backend;
  auto con = std::make_unique<console::Console>(std::move(backend), options);
  auto game = make_game(*con);
  auto player = make_player(*game);
  Recorder rec(fake, *player, size.cols, size.rows);
  rec.attach(*con);
  rec.listen();
  try {
    run_game(*game, *con);
  } catch (const console::Closed&) {
  }
  con->flush();  // what the program left on the screen, as the console's end sends it
  rec.finish();
  const std::size_t before_restore = rec.total_bytes();
  // The start-up probe's request, written before the recorder listened.
  std::size_t probe_bytes = 0;
  for (const std::string& q : fake.queries()) probe_bytes += q.size();
  con.reset();
  Session s;
  s.name = name;
  s.title = describe(*game, *player);
  s.frames = rec.frames();
  s.bytes = rec.total_bytes();
  s.restore_bytes = s.bytes - before_restore;
  s.bytes += probe_bytes;
  s.curses_startup = rec.curses_startup_bytes();
  s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return s;
}

// ---------------------------------------------------------------- printing

void rule() {
  std::printf("%s\n", std::string(78, '-').c_str());
}

void print_common(const Session& s) {
  const std::vector<Frame>& fr = s.frames;
  const Spread ours = spread_of(fr, [](const Frame& f) { return f.bytes; });
  const Spread curses = spread_of(fr, [](const Frame& f) { return f.curses_bytes; });
  const Spread glyphs = spread_of(fr, [](const Frame& f) { return f.glyph_bytes; });
  const Spread writes = spread_of(fr, [](const Frame& f) { return f.writes; });
  const Spread cpu = spread_of(fr, [](const Frame& f) { return f.cpu_ns; });
  const Spread ccpu = spread_of(fr, [](const Frame& f) { return f.curses_cpu_ns; });
  std::size_t silent = 0;     // written though nothing changed
  std::size_t unwritten = 0;  // changed but nothing written
  for (const Frame& f : fr) {
    if (f.bytes > 0 && !f.changed) ++silent;
    if (f.bytes == 0 && f.changed) ++unwritten;
  }
  rule();
  std::printf("%s\n", s.title.c_str());
  std::printf("  %zu frames, %.0f bytes in all (restore at the end: %zu), %.2f s real time\n",
              fr.size(), ours.total + 0.0, s.restore_bytes, s.seconds);
  std::printf("  %-34s %10s %10s %12s\n", "", "console", "ncurses", "glyphs only");
  std::printf("  %-34s %10.1f %10.1f %12.1f\n", "bytes per frame, mean", ours.mean, curses.mean,
              glyphs.mean);
  std::printf("  %-34s %10.0f %10.0f %12.0f\n", "bytes per frame, p99", ours.p99, curses.p99,
              glyphs.p99);
  std::printf("  %-34s %10.0f %10.0f %12.0f\n", "bytes per frame, max", ours.max, curses.max,
              glyphs.max);
  std::printf("  %-34s %10.0f %10.0f %12.0f\n", "bytes, all frames", ours.total, curses.total,
              glyphs.total);
  std::printf("  %-34s %10.2f %10.2f\n", "times the glyphs-only bytes",
              glyphs.total > 0 ? ours.total / glyphs.total : 0.0,
              glyphs.total > 0 ? curses.total / glyphs.total : 0.0);
  std::printf("  %-34s %6.2f, max %.0f\n", "writes per frame (mean, max)", writes.mean, writes.max);
  std::printf("  %-34s %10.2f %10.2f\n", "CPU us per frame, mean", cpu.mean / 1e3, ccpu.mean / 1e3);
  std::printf("  %-34s %10.2f %10.2f\n", "CPU us per frame, p99", cpu.p99 / 1e3, ccpu.p99 / 1e3);
  std::printf("  %-34s %zu written with nothing changed, %zu changed with nothing written\n",
              "frames checked", silent, unwritten);
  std::printf(
      "  (ncurses start-up, not in the frames: %zu bytes; its CPU is its drawing calls\n"
      "   and refresh(), the console's the whole program)\n",
      s.curses_startup);
  const std::vector<Tick> ticks = ticks_of(fr);
  const Link all = slowest_link(ticks, false);
  const Link in_play = slowest_link(ticks, true);
  std::printf("  %-34s %10.0f %10.0f\n", "slowest link B/s, every frame", all.console, all.curses);
  std::printf("  %-34s %10.0f %10.0f\n", "slowest link B/s, frames in play", in_play.console,
              in_play.curses);

  const char* n = s.name.c_str();
  const auto mark = [](double ours_v, double theirs_v) {
    return ours_v <= theirs_v ? "" : " (over)";
  };
  target(format("%s: bytes per frame at or below ncurses", n),
         format("mean %.1f vs %.1f, p99 %.0f vs %.0f%s, max %.0f vs %.0f%s", ours.mean, curses.mean,
                ours.p99, curses.p99, mark(ours.p99, curses.p99), ours.max, curses.max,
                mark(ours.max, curses.max)),
         ours.mean <= curses.mean && ours.p99 <= curses.p99 && ours.max <= curses.max);
  const double times = glyphs.total > 0 ? ours.total / glyphs.total : 0.0;
  target(format("%s: within 1.5 times the glyphs-only bytes", n),
         format("%.2f times (%.0f of %.0f bytes)", times, ours.total, glyphs.total), times <= 1.5);
  target(format("%s: one write per frame, none unchanged", n),
         format("max %.0f, %zu written unchanged", writes.max, silent),
         writes.max <= 1 && silent == 0);
}

void print_kinds(const Session& s, const std::vector<std::pair<int, const char*>>& kinds,
                 const char* unit) {
  const std::vector<Tick> ticks = ticks_of(s.frames);
  std::printf("  per %-10s %7s %22s %22s %8s %8s\n", unit, "count", "console mean/p99/max",
              "ncurses mean/p99/max", "glyphs", "CPU us");
  for (const auto& [kind, name] : kinds) {
    std::vector<double> a;
    std::vector<double> b;
    std::vector<double> c;
    std::vector<double> d;
    for (const Tick& t : ticks) {
      if (t.kind != kind) continue;
      a.push_back(t.bytes);
      b.push_back(t.curses);
      c.push_back(t.glyphs);
      d.push_back(t.cpu_ns / 1e3);
    }
    const Spread x = spread(a);
    const Spread y = spread(b);
    const Spread z = spread(c);
    const Spread w = spread(d);
    std::printf("  %-14s %7zu %9.1f/%5.0f/%5.0f %9.1f/%5.0f/%5.0f %8.1f %8.1f\n", name, x.n, x.mean,
                x.p99, x.max, y.mean, y.p99, y.max, z.mean, w.mean);
  }
}

// Prints how the ticks of the given kinds fit the 2400-baud budget; with a
// target name, records the console's figures as a target.
void budget(const char* what, const std::vector<Tick>& ticks, const std::vector<int>& kinds,
            double limit, const char* target_name = nullptr) {
  std::vector<double> a;
  std::vector<double> b;
  for (const Tick& t : ticks) {
    if (std::find(kinds.begin(), kinds.end(), t.kind) == kinds.end()) continue;
    a.push_back(t.bytes);
    b.push_back(t.curses);
  }
  const Spread x = spread(a);
  const Spread y = spread(b);
  const auto over = [limit](const std::vector<double>& v) {
    return std::count_if(v.begin(), v.end(), [limit](double n) { return n > limit; });
  };
  std::printf("  2400 baud, %s <= %.0f bytes:\n", what, limit);
  std::printf("    console max %.0f, p99 %.0f, %td of %zu over: %s\n", x.max, x.p99, over(a), x.n,
              x.max <= limit ? "within" : "OVER");
  std::printf("    ncurses max %.0f, p99 %.0f, %td of %zu over: %s\n", y.max, y.p99, over(b), y.n,
              y.max <= limit ? "within" : "OVER");
  if (target_name != nullptr) {
    target(target_name, format("max %.0f, p99 %.0f, %td of %zu over", x.max, x.p99, over(a), x.n),
           x.max <= limit);
  }
}

// ---------------------------------------------------------------- games

std::size_t bench_orvane(int pipe_fd) {
  const Session s = play(
      "orvane", pipe_fd, kOrvaneOptions, console::Size{100, 30},  // the size orvane asks for
      [](console::Console& con) { return std::make_unique<orvane::Game>(con); },
      [](orvane::Game& g) { return std::make_unique<OrvanePlayer>(g); },
      [](orvane::Game& g, console::Console&) { g.run(); },
      [](orvane::Game&, OrvanePlayer& p) {
        return "orvane: greedy player, snake 5 to " + std::to_string(p.longest()) + " nodes, " +
               std::to_string(p.steps()) + " steps (200 ms each)";
      });
  print_common(s);
  const std::vector<Tick> ticks = ticks_of(s.frames);
  budget("a step", ticks, {kStep}, kOrvaneBudget, "orvane: every step within 48 bytes (2400 baud)");
  std::printf("  bytes per step by snake length   %7s %22s %22s %8s\n", "steps",
              "console mean/p99/max", "ncurses mean/p99/max", "glyphs");
  // Each length lasts only until the next meal: a few lengths around each.
  std::vector<double> band_means;
  for (const int length : {5, 50, 150, 300}) {
    const int from = std::max(5, length - 5);
    const int to = std::min(300, length + 5);
    std::vector<Frame> at;
    for (const Frame& f : s.frames) {
      if (f.kind == kStep && f.length >= from && f.length <= to) at.push_back(f);
    }
    const std::string band = std::to_string(from) + " to " + std::to_string(to);
    const Spread x = spread_of(at, [](const Frame& f) { return f.bytes; });
    const Spread y = spread_of(at, [](const Frame& f) { return f.curses_bytes; });
    const Spread z = spread_of(at, [](const Frame& f) { return f.glyph_bytes; });
    std::printf("  %-32s %7zu %9.1f/%5.0f/%5.0f %9.1f/%5.0f/%5.0f %8.1f\n", band.c_str(), x.n,
                x.mean, x.p99, x.max, y.mean, y.p99, y.max, z.mean);
    if (x.n > 0) band_means.push_back(x.mean);
  }
  // Flat: no band's mean more than a quarter above the lowest.
  const auto [lo, hi] = std::minmax_element(band_means.begin(), band_means.end());
  const bool flat = band_means.size() == 4 && *hi <= 1.25 * *lo;
  target("orvane: flat bytes per step from 5 to 300 nodes",
         band_means.size() == 4 ? format("band means %.1f, %.1f, %.1f, %.1f", band_means[0],
                                         band_means[1], band_means[2], band_means[3])
                                : format("only %zu of 4 lengths reached", band_means.size()),
         flat);
  return s.bytes;
}

std::size_t bench_brakka(int pipe_fd) {
  const Session s = play(
      "brakka", pipe_fd, kBrakkaOptions, console::Size{80, 25},
      [](console::Console&) { return std::make_unique<brakka::Game>(); },
      [](brakka::Game& g) { return std::make_unique<BrakkaPlayer>(g); },
      [](brakka::Game& g, console::Console& con) { brakka::run(g, con); },
      [](brakka::Game& g, BrakkaPlayer& p) {
        return "brakka: heuristic player, " + std::to_string(g.p.count - 1) + " pieces, " +
               std::to_string(p.rows_cleared()) + " rows cleared (tick 300 ms, " +
               std::to_string(g.p.speed) + " ms at the end)";
      });
  print_common(s);
  print_kinds(s,
              {{kFall, "fall"},
               {kShift, "shift/turn"},
               {kSpawn, "spawn"},
               {kClear, "clear+anim."},
               {kScreen, "screens"}},
              "tick");
  budget("a tick (fall, shift, turn)", ticks_of(s.frames), {kFall, kShift}, kBrakkaBudget);
  budget("a tick (spawn too)", ticks_of(s.frames), {kFall, kShift, kSpawn}, kBrakkaBudget,
         "brakka: every tick but clears within 72 bytes (2400 baud)");
  return s.bytes;
}

std::size_t bench_zemlo(int pipe_fd) {
  const Session s = play(
      "zemlo", pipe_fd, kZemloOptions, console::Size{80, 25},
      [](console::Console& con) { return std::make_unique<zemlo::Game>(con); },
      [](zemlo::Game& g) { return std::make_unique<ZemloPlayer>(g); },
      [](zemlo::Game& g, console::Console&) { g.run(); },
      [](zemlo::Game&, ZemloPlayer& p) {
        return "zemlo: random player, " + std::to_string(p.moves()) + " moves in " +
               std::to_string(p.games()) + " games (a key each 200 ms)";
      });
  print_common(s);
  print_kinds(s, {{kMove, "move"}, {kScreen, "screens"}}, "key");
  return s.bytes;
}

void bench_idle() {
  rule();
  std::printf("CPU while waiting, real terminal backend on a pseudo-terminal\n");
  std::printf("  %-20s %7s %12s %12s %12s %7s %12s\n", "wait", "seconds", "program CPU", "ms per s",
              "process CPU", "writes", "start-up ms");
  for (const IdleResult& r : {idle_brakka_pause(), idle_zemlo_prompt(), idle_orvane_pause()}) {
    const double per_second = r.program_cpu_ms / r.wait_seconds;
    target(format("%s: under 1 ms CPU per waiting second", r.what.c_str()),
           format("%.3f ms per s (%.3f ms in %.0f s), %d writes", per_second, r.program_cpu_ms,
                  r.wait_seconds, r.frames),
           r.started && per_second < 1.0);
    target(format("%s: start-up to the first frame in a few ms", r.what.c_str()),
           format("%.2f ms", r.startup_ms), r.started && r.startup_ms < 10.0);
    std::printf("  %-20s %7.1f %9.3f ms %12.3f %9.3f ms %7d %12.2f%s\n", r.what.c_str(),
                r.wait_seconds, r.program_cpu_ms, per_second, r.process_cpu_ms, r.frames,
                r.startup_ms,
                !r.started ? "  (no first frame)"
                : r.ended  ? ""
                           : "  (did not end when asked)");
  }
  std::printf(
      "  (program CPU: the program's thread; process CPU adds the pseudo-terminal's reader.\n"
      "   writes: output reads meanwhile. start-up: console made, probe answered, to the\n"
      "   first frame's bytes)\n");
}

void print_targets() {
  if (targets().empty()) return;
  rule();
  std::printf("targets, as read from the figures above\n");
  std::size_t missed = 0;
  for (const Target& t : targets()) {
    std::printf("  %-6s %s\n         %s\n", t.met ? "met" : "MISSED", t.what.c_str(),
                t.figures.c_str());
    if (!t.met) ++missed;
  }
  std::printf("  %zu of %zu met\n", targets().size() - missed, targets().size());
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) std::setlocale(LC_ALL, "");
  std::vector<std::string> what(argv + 1, argv + argc);
  if (what.empty()) what = {"orvane", "brakka", "zemlo", "idle"};
  bench::PipeReader pipe;
  std::size_t written = 0;
  for (const std::string& w : what) {
    if (w == "orvane") {
      written += bench::bench_orvane(pipe.fd());
    } else if (w == "brakka") {
      written += bench::bench_brakka(pipe.fd());
    } else if (w == "zemlo") {
      written += bench::bench_zemlo(pipe.fd());
    } else if (w == "idle") {
      bench::bench_idle();
    } else {
      std::fprintf(stderr, "frames: unknown part %s (orvane, brakka, zemlo, idle)\n", w.c_str());
      return 2;
    }
    std::fflush(stdout);
  }
  const std::size_t piped = pipe.close();
  bench::rule();
  std::printf("bytes through the pipe: %zu of %zu written%s\n", piped, written,
              piped == written ? "" : "  (MISMATCH)");
  bench::print_targets();
  return 0;
}
