// The frames benchmark: a fixed scripted session of each game on the console
// with a virtual clock, every frame written to a pseudo-terminal as the
// peers' frames are, measured against the same frames through ncurses,
// S-Lang and termbox and against the least bytes any encoder could send
// (bound.h); then CPU time while programs wait, on the real terminal backend.
//
//   frames [orvane|brakka|zemlo|idle]...   (no argument: all)
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "frames_players.h"
#include "idle.h"
#include "recorder.h"
#include "support.h"

namespace bench {
namespace {

// At 2400 baud (about 240 bytes a second) and at 1200 (120): orvane's 200 ms
// step, brakka's 300 ms tick, zemlo's key every 200 ms.
constexpr double kOrvaneBudget = 48;
constexpr double kBrakkaBudget = 72;
constexpr double kOrvaneBudget1200 = 24;
constexpr double kBrakkaBudget1200 = 36;
constexpr double kZemloBudget1200 = 24;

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

// The four libraries drawing the same frames.
enum Lib : int { kOurs, kCurses, kSlang, kTermbox, kLibs };
constexpr std::array<const char*, kLibs> kLibNames = {"console", "ncurses", "S-Lang", "termbox"};

double bytes_of(const Frame& f, int lib) {
  switch (lib) {
    case kOurs:
      return static_cast<double>(f.bytes);
    case kCurses:
      return static_cast<double>(f.curses_bytes);
    case kSlang:
      return static_cast<double>(f.slang.bytes);
    default:
      return static_cast<double>(f.termbox.bytes);
  }
}

double writes_of(const Frame& f, int lib) {
  switch (lib) {
    case kOurs:
      return f.writes;
    case kCurses:
      return f.curses_writes;
    case kSlang:
      return f.slang.writes;
    default:
      return f.termbox.writes;
  }
}

double cpu_of(const Frame& f, int lib) {
  switch (lib) {
    case kOurs:
      return static_cast<double>(f.cpu_ns);
    case kCurses:
      return static_cast<double>(f.curses_cpu_ns);
    case kSlang:
      return static_cast<double>(f.slang.cpu_ns);
    default:
      return static_cast<double>(f.termbox.cpu_ns);
  }
}

// A tick on the link: a frame together with the animation frames before it,
// whose bytes go out within its tick.
struct Tick {
  std::array<double, kLibs> bytes{};
  double bound = 0;
  double glyphs = 0;
  double cpu_ns = 0;
  int runs = 0;  // runs of cells that had to change
  int tick_ms = 1;
  int kind = kScreen;
  bool every_order = true;  // the bound tried every order of the runs in all its frames
};

std::vector<Tick> ticks_of(const std::vector<Frame>& frames) {
  std::vector<Tick> ticks;
  Tick t;
  bool clear = false;
  for (const Frame& f : frames) {
    for (int lib = 0; lib < kLibs; ++lib)
      t.bytes[static_cast<std::size_t>(lib)] += bytes_of(f, lib);
    t.bound += static_cast<double>(f.bound_bytes);
    t.glyphs += static_cast<double>(f.glyph_bytes);
    t.cpu_ns += static_cast<double>(f.cpu_ns);
    t.runs += f.bound_runs;
    t.every_order = t.every_order && f.bound_every_order;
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

// The slowest link (bytes a second) on which every tick's bytes go out
// within it, for each library and for the bound.
std::array<double, kLibs + 1> slowest_link(const std::vector<Tick>& ticks, bool in_play) {
  std::array<double, kLibs + 1> l{};
  for (const Tick& t : ticks) {
    if (in_play && t.kind == kScreen) continue;
    for (std::size_t lib = 0; lib < kLibs; ++lib) {
      l[lib] = std::max(l[lib], t.bytes[lib] * 1000.0 / t.tick_ms);
    }
    l[kLibs] = std::max(l[kLibs], t.bound * 1000.0 / t.tick_ms);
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
  std::size_t slang_startup = 0;
  std::size_t termbox_startup = 0;
  double seconds = 0;        // real time the session took
  std::size_t received = 0;  // bytes the terminal read
};

// What a session wrote, and what its terminal read.
struct Sent {
  std::size_t written = 0;
  std::size_t received = 0;
};

// ---------------------------------------------------------------- sessions

// One session on a terminal of the given size (ncurses gets the same size).
// describe(game, player) gives the session's title.
template <typename MakeGame, typename MakePlayer, typename Play, typename Describe>
Session play(const char* name, console::Options options, console::Size size, MakeGame make_game,
             MakePlayer make_player, Play run_game, Describe describe) {
  const auto t0 = std::chrono::steady_clock::now();
  // The console writes to a pseudo-terminal as the peers do, read between
  // frames, so that its writes cost what theirs do.
  PeerPty terminal(size.cols, size.rows);
  std::unique_ptr<console::FakeBackend> backend = make_fake(size, terminal.slave());
  console::FakeBackend& fake = *backend;
  auto con = std::make_unique<console::Console>(std::move(backend), options);
  auto game = make_game(*con);
  auto player = make_player(*game);
  Recorder rec(fake, *player, size.cols, size.rows);
  rec.attach(*con);
  rec.read_from(terminal);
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
  s.received = rec.received() + terminal.drain();
  s.name = name;
  s.title = describe(*game, *player);
  s.frames = rec.frames();
  s.bytes = rec.total_bytes();
  s.restore_bytes = s.bytes - before_restore;
  s.bytes += probe_bytes;
  s.curses_startup = rec.curses_startup_bytes();
  s.slang_startup = rec.slang_startup_bytes();
  s.termbox_startup = rec.termbox_startup_bytes();
  s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return s;
}

// ---------------------------------------------------------------- printing

void rule() {
  std::printf("%s\n", std::string(78, '-').c_str());
}

void print_common(const Session& s) {
  const std::vector<Frame>& fr = s.frames;
  std::array<Spread, kLibs> bytes;
  std::array<Spread, kLibs> writes;
  std::array<Spread, kLibs> cpu;
  for (int lib = 0; lib < kLibs; ++lib) {
    const auto k = static_cast<std::size_t>(lib);
    bytes[k] = spread_of(fr, [lib](const Frame& f) { return bytes_of(f, lib); });
    writes[k] = spread_of(fr, [lib](const Frame& f) { return writes_of(f, lib); });
    cpu[k] = spread_of(fr, [lib](const Frame& f) { return cpu_of(f, lib); });
  }
  const Spread bound = spread_of(fr, [](const Frame& f) { return f.bound_bytes; });
  const Spread glyphs = spread_of(fr, [](const Frame& f) { return f.glyph_bytes; });
  std::size_t silent = 0;     // written though nothing changed
  std::size_t unwritten = 0;  // changed but nothing written
  std::size_t reading_order = 0;
  for (const Frame& f : fr) {
    if (f.bytes > 0 && !f.changed) ++silent;
    if (f.bytes == 0 && f.changed) ++unwritten;
    if (!f.bound_every_order) ++reading_order;
  }
  const Spread& ours = bytes[kOurs];
  rule();
  std::printf("%s\n", s.title.c_str());
  std::printf("  %zu frames, %.0f bytes in all (restore at the end: %zu), %.2f s real time\n",
              fr.size(), ours.total + 0.0, s.restore_bytes, s.seconds);
  std::printf("  %-30s %9s %9s %9s %9s %9s\n", "", "console", "ncurses", "S-Lang", "termbox",
              "bound");
  const auto row = [&](const char* what, const char* fmt, auto get, bool with_bound) {
    std::printf("  %-30s", what);
    for (std::size_t lib = 0; lib < kLibs; ++lib) std::printf(fmt, get(lib));
    if (with_bound) std::printf(fmt, get(kLibs));
    std::printf("\n");
  };
  const auto of = [&](auto field) {
    return [&, field](std::size_t lib) { return lib < kLibs ? field(bytes[lib]) : field(bound); };
  };
  row("bytes per frame, mean", " %9.1f", of([](const Spread& x) { return x.mean; }), true);
  row("bytes per frame, p99", " %9.0f", of([](const Spread& x) { return x.p99; }), true);
  row("bytes per frame, max", " %9.0f", of([](const Spread& x) { return x.max; }), true);
  row("bytes, all frames", " %9.0f", of([](const Spread& x) { return x.total; }), true);
  row(
      "times the bound, all frames", " %9.2f",
      [&](std::size_t lib) { return bound.total > 0 ? bytes[lib].total / bound.total : 0.0; },
      false);
  row(
      "writes per frame, mean", " %9.2f", [&](std::size_t lib) { return writes[lib].mean; }, false);
  row(
      "writes per frame, max", " %9.0f", [&](std::size_t lib) { return writes[lib].max; }, false);
  row(
      "CPU us per frame, mean", " %9.2f", [&](std::size_t lib) { return cpu[lib].mean / 1e3; },
      false);
  row(
      "CPU us per frame, p99", " %9.2f", [&](std::size_t lib) { return cpu[lib].p99 / 1e3; },
      false);
  std::vector<double> alone;
  std::size_t same = 0;
  for (const Frame& f : fr) {
    alone.push_back(static_cast<double>(f.render_cpu_ns));
    same += f.render_same ? 1 : 0;
  }
  const Spread renderer_cpu = spread(alone);
  std::printf("  %-30s %9.2f %9.2f  (mean, p99; its bytes the console's in %zu of %zu frames)\n",
              "CPU us, the renderer alone", renderer_cpu.mean / 1e3, renderer_cpu.p99 / 1e3, same,
              fr.size());
  // The fastest peer: the lowest mean CPU of their drawing.
  std::size_t fastest = kCurses;
  for (std::size_t lib = kCurses; lib < kLibs; ++lib) {
    if (cpu[lib].mean < cpu[fastest].mean) fastest = lib;
  }
  const Spread& peer_cpu = cpu[fastest];
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf(
      "  %-30s renderer alone %.2f (mean), %.2f (p99); whole program %.2f (mean), %.2f (p99)\n",
      format("CPU times %s's", kLibNames[fastest]).c_str(), ratio(renderer_cpu.mean, peer_cpu.mean),
      ratio(renderer_cpu.p99, peer_cpu.p99), ratio(cpu[kOurs].mean, peer_cpu.mean),
      ratio(cpu[kOurs].p99, peer_cpu.p99));
  const std::vector<Tick> ticks = ticks_of(fr);
  const auto all = slowest_link(ticks, false);
  const auto in_play = slowest_link(ticks, true);
  row(
      "slowest link B/s, every frame", " %9.0f", [&](std::size_t lib) { return all[lib]; }, true);
  row(
      "slowest link B/s, in play", " %9.0f", [&](std::size_t lib) { return in_play[lib]; }, true);
  std::printf("  %-30s %zu written with nothing changed, %zu changed with nothing written\n",
              "frames checked", silent, unwritten);
  std::printf(
      "  (the changed glyphs alone: %.1f bytes a frame. The bound tried every order of the\n"
      "   runs in %zu frames, reading order in %zu. The peers' start-up, in their first\n"
      "   frame: ncurses %zu, S-Lang %zu, termbox %zu bytes. The peers' CPU is their\n"
      "   drawing calls and refresh, the console's the whole program; the renderer alone\n"
      "   is the console's renderer timed on the same frames' models, as the peers are)\n",
      glyphs.mean, fr.size() - reading_order, reading_order, s.curses_startup, s.slang_startup,
      s.termbox_startup);

  const char* n = s.name.c_str();
  std::string over;
  for (int lib = kCurses; lib < kLibs; ++lib) {
    const Spread& p = bytes[static_cast<std::size_t>(lib)];
    const auto one = [&](const char* what, double a, double b) {
      if (a > b)
        over += format(" %s %s %.1f > %.1f;", kLibNames[static_cast<std::size_t>(lib)], what, a, b);
    };
    one("mean", ours.mean, p.mean);
    one("p99", ours.p99, p.p99);
    one("max", ours.max, p.max);
  }
  target(format("%s: bytes per frame (mean, p99, max) at or below ncurses, S-Lang, termbox", n),
         over.empty()
             ? format("mean %.1f, p99 %.0f, max %.0f; the lowest peer: mean %.1f", ours.mean,
                      ours.p99, ours.max,
                      std::min({bytes[kCurses].mean, bytes[kSlang].mean, bytes[kTermbox].mean}))
             : "over:" + over,
         over.empty());
  target(format("%s: the renderer alone at or below the fastest peer's drawing (mean, p99)", n),
         format("%.2f and %.2f times %s's", ratio(renderer_cpu.mean, peer_cpu.mean),
                ratio(renderer_cpu.p99, peer_cpu.p99), kLibNames[fastest]),
         renderer_cpu.mean <= peer_cpu.mean && renderer_cpu.p99 <= peer_cpu.p99);
  target(
      format("%s: the whole program per frame within 1.5 times the fastest peer's drawing", n),
      format("%.2f times %s's (mean)", ratio(cpu[kOurs].mean, peer_cpu.mean), kLibNames[fastest]),
      cpu[kOurs].mean <= 1.5 * peer_cpu.mean);
  target(format("%s: one write per frame, none unchanged", n),
         format("max %.0f, %zu written unchanged", writes[kOurs].max, silent),
         writes[kOurs].max <= 1 && silent == 0);
}

// By kind of tick: the console against the bound, and the peers' means.
void print_kinds(const Session& s, const std::vector<std::pair<int, const char*>>& kinds,
                 const char* unit) {
  const std::vector<Tick> ticks = ticks_of(s.frames);
  std::printf("  per %-8s %6s %17s %11s %6s %6s %8s %8s %8s %7s\n", unit, "count",
              "console m/p99/max", "bound m/p99", "ratio", "worst", "ncurses", "S-Lang", "termbox",
              "CPU us");
  std::string exact;
  for (const auto& [kind, name] : kinds) {
    std::array<std::vector<double>, kLibs> v;
    std::vector<double> b;
    std::vector<double> c;
    double worst = 0;
    std::size_t exact_n = 0;
    double exact_ours = 0;
    double exact_bound = 0;
    for (const Tick& t : ticks) {
      if (t.kind != kind) continue;
      if (t.every_order) {
        ++exact_n;
        exact_ours += t.bytes[kOurs];
        exact_bound += t.bound;
      }
      for (std::size_t lib = 0; lib < kLibs; ++lib) v[lib].push_back(t.bytes[lib]);
      b.push_back(t.bound);
      c.push_back(t.cpu_ns / 1e3);
      if (t.bound > 0) worst = std::max(worst, t.bytes[kOurs] / t.bound);
    }
    const Spread x = spread(v[kOurs]);
    const Spread y = spread(b);
    std::printf("  %-12s %6zu %7.1f/%4.0f/%4.0f %6.1f/%4.0f %6.2f %6.2f %8.1f %8.1f %8.1f %7.1f\n",
                name, x.n, x.mean, x.p99, x.max, y.mean, y.p99,
                y.total > 0 ? x.total / y.total : 0.0, worst, spread(v[kCurses]).mean,
                spread(v[kSlang]).mean, spread(v[kTermbox]).mean, spread(c).mean);
    exact += format("%s%s %zu of %zu, ratio %.2f", exact.empty() ? "" : "; ", name, exact_n, x.n,
                    exact_bound > 0 ? exact_ours / exact_bound : 0.0);
  }
  std::printf("  (ratio: the console's bytes over the bound's; worst: the largest of a tick)\n");
  // Only where every order was tried is the bound a true least.
  std::printf("  (where the bound tried every order of the runs: %s)\n", exact.c_str());
}

// The steady ticks of a game against the bound: the mean within 1.10 times,
// no tick above 1.5 times.
void steady(const char* game, const char* what, const std::vector<Tick>& ticks,
            const std::vector<int>& kinds) {
  double ours = 0;
  double least = 0;
  double worst = 0;
  std::size_t n = 0;
  std::size_t above = 0;
  for (const Tick& t : ticks) {
    if (std::find(kinds.begin(), kinds.end(), t.kind) == kinds.end()) continue;
    ++n;
    ours += t.bytes[kOurs];
    least += t.bound;
    const double r = t.bound > 0 ? t.bytes[kOurs] / t.bound : (t.bytes[kOurs] > 0 ? 9.99 : 1.0);
    worst = std::max(worst, r);
    if (r > 1.5) ++above;
  }
  const double ratio = least > 0 ? ours / least : 0.0;
  target(format("%s: %s within 1.10 times the bound, none above 1.5 times", game, what),
         format("%.3f times (%.1f against %.1f a tick, %zu ticks), worst %.2f, %zu above 1.5",
                ratio, n > 0 ? ours / static_cast<double>(n) : 0.0,
                n > 0 ? least / static_cast<double>(n) : 0.0, n, worst, above),
         ratio <= 1.10 && above == 0);
}

// How the ticks of the given kinds fit a link's budget; with a target name,
// records the console's figures as a target. For the ticks over it, why:
// no encoder could do with fewer bytes (the bound is over too), or the
// console sends more than the bound.
void budget(const char* link, const char* what, const std::vector<Tick>& ticks,
            const std::vector<int>& kinds, double limit, const char* target_name = nullptr) {
  std::array<std::vector<double>, kLibs> v;
  std::size_t bound_over = 0;
  std::size_t ours_over = 0;
  double bound_over_glyphs = 0;
  double bound_over_runs = 0;
  double within_runs = 0;
  for (const Tick& t : ticks) {
    if (std::find(kinds.begin(), kinds.end(), t.kind) == kinds.end()) continue;
    for (std::size_t lib = 0; lib < kLibs; ++lib) v[lib].push_back(t.bytes[lib]);
    if (t.bytes[kOurs] <= limit) {
      within_runs += t.runs;
      continue;
    }
    ++ours_over;
    if (t.bound > limit) {
      ++bound_over;
      bound_over_glyphs += t.glyphs;
      bound_over_runs += t.runs;
    }
  }
  const std::size_t within = v[kOurs].size() - ours_over;
  const auto over = [limit](const std::vector<double>& x) {
    return std::count_if(x.begin(), x.end(), [limit](double b) { return b > limit; });
  };
  std::printf("  %s, %s <= %.0f bytes:\n", link, what, limit);
  for (std::size_t lib = 0; lib < kLibs; ++lib) {
    const Spread x = spread(v[lib]);
    std::printf("    %-8s max %4.0f, p99 %4.0f, %5td of %zu over%s\n", kLibNames[lib], x.max, x.p99,
                over(v[lib]), x.n, x.max <= limit ? "" : ": OVER");
  }
  if (ours_over > 0) {
    const double n = bound_over > 0 ? static_cast<double>(bound_over) : 1.0;
    std::printf(
        "    why the console's %zu: %zu where the bound is over too (no encoder fits: %.1f runs\n"
        "    of changed cells and %.1f bytes of changed glyphs alone, on average; the ticks\n"
        "    within have %.1f runs), %zu where the console sends more than the bound\n",
        ours_over, bound_over, bound_over_runs / n, bound_over_glyphs / n,
        within > 0 ? within_runs / static_cast<double>(within) : 0.0, ours_over - bound_over);
  }
  if (target_name != nullptr) {
    const Spread x = spread(v[kOurs]);
    target(target_name,
           format("max %.0f, p99 %.0f, %td of %zu over (%zu where no encoder fits)", x.max, x.p99,
                  over(v[kOurs]), x.n, bound_over),
           x.max <= limit);
  }
}

// A figure of the ticks of one kind on a link: the largest, and how many
// go over the budget.
void figure(const char* link, const char* what, const std::vector<Tick>& ticks, int kind,
            double limit) {
  std::vector<double> v;
  std::vector<double> b;
  for (const Tick& t : ticks) {
    if (t.kind != kind) continue;
    v.push_back(t.bytes[kOurs]);
    b.push_back(t.bound);
  }
  const Spread x = spread(v);
  const Spread y = spread(b);
  const auto over = [limit](const std::vector<double>& z) {
    return std::count_if(z.begin(), z.end(), [limit](double n) { return n > limit; });
  };
  std::printf(
      "  %s, %s (its own figure): mean %.1f, max %.0f bytes; %td of %zu over %.0f "
      "(the bound: mean %.1f, %td over)\n",
      link, what, x.mean, x.max, over(v), x.n, limit, y.mean, over(b));
}

// ---------------------------------------------------------------- games

Sent bench_orvane() {
  const Session s = play(
      "orvane", orvane::kOptions, console::Size{100, 30},  // the size orvane asks for
      [](console::Console& con) { return std::make_unique<orvane::Game>(con); },
      [](orvane::Game& g) { return std::make_unique<OrvanePlayer>(g); },
      [](orvane::Game& g, console::Console&) { g.run(); },
      [](orvane::Game&, OrvanePlayer& p) {
        return "orvane: greedy player, snake 5 to " + std::to_string(p.longest()) + " nodes, " +
               std::to_string(p.steps()) + " steps (200 ms each)";
      });
  print_common(s);
  const std::vector<Tick> ticks = ticks_of(s.frames);
  print_kinds(s, {{kStep, "step"}, {kScreen, "screens"}}, "tick");
  steady("orvane", "steps", ticks, {kStep});
  budget("2400 baud", "a step", ticks, {kStep}, kOrvaneBudget,
         "orvane: every step within 48 bytes (2400 baud)");
  budget("1200 baud", "a step", ticks, {kStep}, kOrvaneBudget1200,
         "orvane: every step within 24 bytes (1200 baud)");
  std::printf("  bytes per step by snake length   %7s %22s %22s %8s\n", "steps",
              "console mean/p99/max", "ncurses mean/p99/max", "bound");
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
    const Spread z = spread_of(at, [](const Frame& f) { return f.bound_bytes; });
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
  return {s.bytes, s.received};
}

Sent bench_brakka() {
  const Session s = play(
      "brakka", brakka::kOptions, console::Size{80, 25},
      [](console::Console& con) { return std::make_unique<brakka::Game>(con); },
      [](brakka::Game& g) { return std::make_unique<BrakkaPlayer>(g); },
      [](brakka::Game& g, console::Console&) { g.run(); },
      [](brakka::Game& g, BrakkaPlayer& p) {
        return "brakka: heuristic player, " + std::to_string(g.state().p.count - 1) + " pieces, " +
               std::to_string(p.rows_cleared()) + " rows cleared (tick 300 ms, " +
               std::to_string(g.state().p.speed) + " ms at the end)";
      });
  print_common(s);
  print_kinds(s,
              {{kFall, "fall"},
               {kShift, "shift/turn"},
               {kSpawn, "spawn"},
               {kClear, "clear+anim."},
               {kScreen, "screens"}},
              "tick");
  const std::vector<Tick> ticks = ticks_of(s.frames);
  steady("brakka", "falls", ticks, {kFall});
  steady("brakka", "shifts and turns", ticks, {kShift});
  steady("brakka", "spawns", ticks, {kSpawn});
  budget("2400 baud", "a tick (fall, shift, turn, spawn)", ticks, {kFall, kShift, kSpawn},
         kBrakkaBudget, "brakka: every tick but clears within 72 bytes (2400 baud)");
  budget("1200 baud", "a tick (fall, shift, turn, spawn)", ticks, {kFall, kShift, kSpawn},
         kBrakkaBudget1200, "brakka: every tick but clears within 36 bytes (1200 baud)");
  figure("1200 baud", "rows removed with their animation", ticks, kClear, kBrakkaBudget1200);
  return {s.bytes, s.received};
}

Sent bench_zemlo() {
  const Session s = play(
      "zemlo", zemlo::kOptions, console::Size{80, 25},
      [](console::Console& con) { return std::make_unique<zemlo::Game>(con); },
      [](zemlo::Game& g) { return std::make_unique<ZemloPlayer>(g); },
      [](zemlo::Game& g, console::Console&) { g.run(); },
      [](zemlo::Game&, ZemloPlayer& p) {
        return "zemlo: random player, " + std::to_string(p.moves()) + " moves in " +
               std::to_string(p.games()) + " games (a key each 200 ms)";
      });
  print_common(s);
  print_kinds(s, {{kMove, "move"}, {kScreen, "screens"}}, "key");
  const std::vector<Tick> ticks = ticks_of(s.frames);
  steady("zemlo", "moves", ticks, {kMove});
  // At 1200 baud a move takes more than its 200 ms: the goal is the bound.
  std::size_t above = 0;
  std::size_t n = 0;
  for (const Tick& t : ticks) {
    if (t.kind != kMove) continue;
    ++n;
    if (t.bytes[kOurs] > 1.10 * t.bound) ++above;
  }
  budget("1200 baud", "a move", ticks, {kMove}, kZemloBudget1200);
  target("zemlo: every move within 1.10 times its bound (1200 baud)",
         format("%zu of %zu moves above", above, n), above == 0);
  return {s.bytes, s.received};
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
  std::size_t written = 0;
  std::size_t received = 0;
  const auto add = [&](bench::Sent s) {
    written += s.written;
    received += s.received;
  };
  for (const std::string& w : what) {
    if (w == "orvane") {
      add(bench::bench_orvane());
    } else if (w == "brakka") {
      add(bench::bench_brakka());
    } else if (w == "zemlo") {
      add(bench::bench_zemlo());
    } else if (w == "idle") {
      bench::bench_idle();
    } else {
      std::fprintf(stderr, "frames: unknown part %s (orvane, brakka, zemlo, idle)\n", w.c_str());
      return 2;
    }
    std::fflush(stdout);
  }
  bench::rule();
  std::printf("bytes the terminals read: %zu of %zu written%s\n", received, written,
              received == written ? "" : "  (MISMATCH)");
  bench::print_targets();
  return 0;
}
