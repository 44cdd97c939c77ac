// The soak benchmark: each game played by a random player for a long run on
// the virtual clock (at least 100,000 ticks or moves), with the memory the
// process holds sampled from the start of the run to its end, which should
// stay flat. Built with GAMES_SANITIZE, it is also a long sanitizer run:
// AddressSanitizer and UndefinedBehaviorSanitizer stop the program at the
// first finding, and LeakSanitizer reports what is left at exit.
//
//   soak [--count N] [brakka|zemlo|orvane]...   (no game: all three)
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "brakka/game.h"
#include "brakka/rules.h"
#include "brakka/tests/player.h"
#include "console/console.h"
#include "orvane/game.h"
#include "sim.h"
#include "zemlo/game.h"

#if defined(__SANITIZE_ADDRESS__)
#define BENCH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BENCH_ASAN 1
#endif
#endif

#ifdef BENCH_ASAN
// AddressSanitizer's allocator knows the bytes in use.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace bench {
namespace {

// What a terminal without the kitty protocol sends for the arrows.
constexpr std::array<const char*, 4> kArrows = {"\x1b[A", "\x1b[B", "\x1b[D", "\x1b[C"};
constexpr const char* kEsc = "\x1b";

// ---------------------------------------------------------------- memory

struct Memory {
  long rss_kib = 0;    // resident now
  long peak_kib = 0;   // the most resident so far
  long heap_kib = -1;  // bytes allocated and not freed (AddressSanitizer builds), -1 unknown
};

// VmRSS and VmHWM of /proc/self/status: resident now, and the most so far.
Memory memory() {
  Memory m;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) m.rss_kib = std::strtol(line.c_str() + 6, nullptr, 10);
    if (line.rfind("VmHWM:", 0) == 0) m.peak_kib = std::strtol(line.c_str() + 6, nullptr, 10);
  }
#ifdef BENCH_ASAN
  m.heap_kib = static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#endif
  return m;
}

// Thrown from a wait when a game has stopped making progress: it unwinds
// the game as console::Closed would.
struct Stuck {};

// ---------------------------------------------------------------- players

// What every random player shares: the count of ticks or moves, the memory
// samples along the way, the bytes the console wrote.
class SoakPlayer : public Driver {
 public:
  SoakPlayer(long wanted, unsigned seed) : wanted_(wanted), rng_(seed) {}

  long count() const { return count_; }
  bool done() const { return count_ >= wanted_; }
  std::size_t bytes() const { return bytes_; }
  const std::vector<Memory>& samples() const { return samples_; }
  const Memory& start() const { return start_; }

  void wrote(std::string_view bytes) override { bytes_ += bytes.size(); }

 protected:
  // One more tick or move, at virtual time now.
  void counted(std::int64_t now) {
    if (count_ == 0) start_ = memory();
    ++count_;
    last_progress_ms_ = now;
    if (count_ * 10 % wanted_ == 0 && count_ <= wanted_) samples_.push_back(memory());
  }
  // Ends the game when nothing has been counted for an hour of game time.
  void check_progress(std::int64_t now) const {
    if (now - last_progress_ms_ > 3'600'000) throw Stuck{};
  }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

 private:
  long wanted_;
  long count_ = 0;
  std::int64_t last_progress_ms_ = 0;
  std::mt19937 rng_;
  std::size_t bytes_ = 0;
  Memory start_;
  std::vector<Memory> samples_;
};

// brakka: most pieces go where the placement heuristic puts them, the others
// get random shifts and turns; now and then a pause, rarely Esc. A new game
// follows every game's end.
class BrakkaSoak : public SoakPlayer {
 public:
  using SoakPlayer::SoakPlayer;
  void play(brakka::Game* g) {
    game_ = g;
    planned_count_ = -1;
    score_ = 0;
    second_byte_ = false;
  }
  long rows() const { return rows_; }
  long pieces() const { return pieces_; }

  void waiting(SimBackend& sim, std::optional<std::int64_t> deadline) override {
    if (sim.is_poll(deadline) || game_ == nullptr) return;
    check_progress(sim.now());
    const brakka::Brakka& p = game_->p;
    if (!deadline) {
      // The pause, or the blank screen after the stack reached the top.
      if (!sim.idle()) return;
      if (paused_ || !done()) sim.type_at(sim.now() + pick(50, 2000), " ");
      paused_ = false;
      return;
    }
    if (*deadline - sim.now() != p.speed) return;  // the erase animation, or Esc's own wait
    counted(sim.now());
    if (p.score != score_) rows_ += (p.score - score_) / 100;
    score_ = p.score;
    if (done() || !sim.idle()) return;
    if (second_byte_) {  // an arrow is read over two ticks, a byte each
      second_byte_ = false;
      return;
    }
    if (p.count != planned_count_) {
      planned_count_ = p.count;
      ++pieces_;
      skilled_ = chance(0.85);
      if (skilled_) target_ = brakka::testing::best_placement(*game_);
    }
    if (chance(0.0005)) {
      sim.type_at(*deadline, " ");  // pause
      paused_ = true;
      return;
    }
    if (chance(0.00002)) {
      sim.type_at(*deadline, kEsc);
      return;
    }
    const char* key = nullptr;
    if (skilled_ && p.y > brakka::kWellTop) {
      if (p.flag != target_.flag) {
        key = kArrows[0];
      } else if (p.x < target_.x) {
        key = kArrows[3];
      } else if (p.x > target_.x) {
        key = kArrows[2];
      }
    } else if (!skilled_ && chance(0.3)) {
      key = std::array<const char*, 3>{kArrows[0], kArrows[2],
                                       kArrows[3]}[static_cast<std::size_t>(pick(0, 2))];
    }
    if (key == nullptr) return;
    sim.type_at(*deadline, key);
    second_byte_ = true;
  }

 private:
  brakka::Game* game_ = nullptr;
  int planned_count_ = -1;
  bool skilled_ = false;
  bool paused_ = false;
  bool second_byte_ = false;
  brakka::testing::Placement target_;
  int score_ = 0;
  long rows_ = 0;
  long pieces_ = 0;
};

// zemlo: random directions (arrows and WASD), now and then the rules screen
// or Esc back to the menu, any key at an end screen.
class ZemloSoak : public SoakPlayer {
 public:
  using SoakPlayer::SoakPlayer;
  void watch(zemlo::Game& g) {
    g.set_observer([this](zemlo::Event m, const zemlo::State& s) {
      if (m == zemlo::Event::kMenu) state_ = State::kMenu;
      if (m == zemlo::Event::kKey && (s.gamef == 1 || s.gamew == 1)) {
        state_ = State::kEnd;
        s.gamew == 1 ? ++wins_ : ++losses_;
      }
    });
  }
  long games() const { return games_; }
  long wins() const { return wins_; }
  long losses() const { return losses_; }

  void waiting(SimBackend& sim, std::optional<std::int64_t> deadline) override {
    if (deadline || !sim.idle()) return;  // Esc's own wait, or a key on its way
    check_progress(sim.now());
    const std::int64_t at = sim.now() + pick(50, 300);
    switch (state_) {
      case State::kMenu:
        if (done()) {
          sim.type_at(at, "3\r");
        } else if (chance(0.03)) {
          sim.type_at(at, "2\r");
          state_ = State::kRules;
        } else {
          sim.type_at(at, "1\r");
          state_ = State::kGame;
          ++games_;
        }
        return;
      case State::kRules:
      case State::kEnd:
        sim.type_at(at, " ");
        state_ = State::kWaitMenu;
        return;
      case State::kWaitMenu:  // no menu came: a key to move on
        sim.type_at(at, " ");
        return;
      case State::kGame:
        break;
    }
    if (done() || chance(0.001)) {
      sim.type_at(at, kEsc);
      state_ = State::kWaitMenu;
      return;
    }
    static constexpr std::array<const char*, 8> kWasd = {"w", "s", "a", "d", "W", "S", "A", "D"};
    const auto k = static_cast<std::size_t>(pick(0, 3));
    sim.type_at(at, chance(0.7) ? kArrows[k] : kWasd[k + (chance(0.5) ? 4 : 0)]);
    counted(sim.now());
  }

 private:
  enum class State { kMenu, kRules, kGame, kEnd, kWaitMenu };
  State state_ = State::kMenu;
  long games_ = 0;
  long wins_ = 0;
  long losses_ = 0;
};

// orvane: the snake turns at random, mostly away from the wall, sometimes
// into it; now and then a pause, rarely Esc; a new game from every end
// screen, and now and then the program is left and started again.
class OrvaneSoak : public SoakPlayer {
 public:
  using SoakPlayer::SoakPlayer;
  void watch(orvane::Game& g) {
    game_ = &g;
    g.set_observer([this](orvane::Event e, const orvane::State& s) {
      switch (e) {
        case orvane::Event::kMenu:
          prompt_ = Prompt::kMenu;
          break;
        case orvane::Event::kEndScreen:
          prompt_ = Prompt::kEnd;
          break;
        case orvane::Event::kNewGame:
          ++games_;
          break;
        case orvane::Event::kStep:
          stepped_ = true;
          longest_ = std::max(longest_, static_cast<long>(orvane::length(s.head.get())));
          break;
        case orvane::Event::kEnded:
        case orvane::Event::kFood:
          break;
      }
    });
  }
  long games() const { return games_; }
  long longest() const { return longest_; }
  long pauses_asked() const { return pauses_asked_; }
  long pauses_entered() const { return pauses_entered_; }

  void waiting(SimBackend& sim, std::optional<std::int64_t> deadline) override {
    if (sim.is_poll(deadline) || game_ == nullptr) return;
    check_progress(sim.now());
    if (stepped_) {
      stepped_ = false;
      counted(sim.now());
    }
    if (!sim.idle()) return;
    if (!deadline) {
      // The menu, the end screen, or a key to go on.
      const std::int64_t at = sim.now() + pick(50, 300);
      if (prompt_ == Prompt::kMenu) {
        sim.type_at(at, done() ? "2\r" : "1\r");
      } else if (prompt_ == Prompt::kEnd) {
        sim.type_at(at, done() || chance(0.05) ? "2\r" : "1\r");
      } else if (!done()) {
        sim.type_at(at, " ");
      }
      prompt_ = Prompt::kNone;
      return;
    }
    const orvane::State& st = game_->state();
    const std::int64_t wait_ms = *deadline - sim.now();
    if (wait_ms == kPausePollMs) {
      // Paused: go on a little later. (A press in the last 50 ms before the
      // pause looks again is still held at the next tick: it pauses again.)
      if (!paused_) ++pauses_entered_;
      paused_ = true;
      sim.type_at(sim.now() + pick(100, 3000), " ");
      return;
    }
    if (!st.head || wait_ms != st.sleeptime) return;  // a wait resumed after a key
    paused_ = false;
    if (done()) return;  // the snake runs into the wall
    if (chance(0.0005)) {
      sim.type_at(sim.now() + st.sleeptime / 2, " ");
      ++pauses_asked_;
      return;
    }
    if (chance(0.0002)) {
      sim.type_at(sim.now() + st.sleeptime / 2, kEsc);
      return;
    }
    if (chance(0.01)) hungry_ = chance(0.6);  // spells of seeking the food, and of roaming
    const int d = steer(st);
    if (d == st.status) return;
    sim.type_at(sim.now() + st.sleeptime / 2, kArrows[static_cast<std::size_t>(d - 1)]);
  }

 private:
  enum class Prompt { kNone, kMenu, kEnd };

  // The direction for the coming step: mostly on, sometimes a random turn,
  // away from the wall but for a small chance; the key opposite to the
  // direction (which places a new food) now and then.
  int steer(const orvane::State& st) {
    // The key is read at the next tick: it turns the step after the coming one.
    const std::optional<orvane::Point> after = orvane::next_head(*st.head, st.status);
    if (!after) return st.status;
    orvane::snakenode from;
    from.x = after->x;
    from.y = after->y;
    const std::optional<orvane::Point> next = orvane::next_head(from, st.status);
    const bool wall_ahead = next && orvane::on_wall(next->x, next->y);
    if (hungry_ && st.food != nullptr && !wall_ahead) {
      // Toward the food: on while it lies ahead, else turn to it.
      const int dx = st.food->x - from.x;
      const int dy = st.food->y - from.y;
      const int across = dx > 0 ? orvane::kRight : orvane::kLeft;
      const int along = dy > 0 ? orvane::kDown : orvane::kUp;
      if ((dx != 0 && across == st.status) || (dy != 0 && along == st.status)) return st.status;
      if (dx != 0 && across != opposite(st.status)) return across;
      if (dy != 0 && along != opposite(st.status)) return along;
    }
    if (wall_ahead && chance(0.02)) return st.status;  // into the wall
    if (!wall_ahead && !chance(0.15)) return st.status;
    if (!wall_ahead && chance(0.02)) return opposite(st.status);
    std::array<int, 2> sides{};
    if (st.status == orvane::kUp || st.status == orvane::kDown) {
      sides = {orvane::kLeft, orvane::kRight};
    } else {
      sides = {orvane::kUp, orvane::kDown};
    }
    if (chance(0.5)) std::swap(sides[0], sides[1]);
    for (const int d : sides) {
      const std::optional<orvane::Point> to = orvane::next_head(from, d);
      if (to && !orvane::on_wall(to->x, to->y)) return d;
    }
    return st.status;
  }
  static int opposite(int d) {
    using orvane::kDown;
    using orvane::kLeft;
    using orvane::kRight;
    using orvane::kUp;
    return d == kUp ? kDown : d == kDown ? kUp : d == kLeft ? kRight : kLeft;
  }

  orvane::Game* game_ = nullptr;
  Prompt prompt_ = Prompt::kNone;
  static constexpr std::int64_t kPausePollMs = 300;  // how often a paused game looks at Space
  bool stepped_ = false;
  bool paused_ = false;
  bool hungry_ = true;
  long games_ = 0;
  long longest_ = 0;
  long pauses_asked_ = 0;
  long pauses_entered_ = 0;
};

// ---------------------------------------------------------------- runs

struct Run {
  std::string title;
  long count = 0;
  const char* unit = "";
  double virtual_hours = 0;
  double wall_seconds = 0;
  std::size_t bytes = 0;
  bool stuck = false;
  Memory start;
  std::vector<Memory> samples;  // every tenth of the run
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Plays one program on a console until the player has what it wanted;
// play_once(con) runs the program once and may be called again.
template <typename PlayOnce>
Run soak(SoakPlayer& player, console::Size size, console::Options options, PlayOnce play_once) {
  Run r;
  const auto t0 = std::chrono::steady_clock::now();
  auto backend = std::make_unique<SimBackend>(size);
  SimBackend& sim = *backend;
  sim.set_driver(&player);
  console::Console con(std::move(backend), options);
  try {
    // Once the player has what it wanted, it leaves the program, or types
    // no more, and the program ends at its next wait for input.
    while (!player.done()) play_once(con);
  } catch (const console::Closed&) {
  } catch (const Stuck&) {
    r.stuck = true;
  }
  r.wall_seconds = seconds_since(t0);
  r.virtual_hours = static_cast<double>(sim.now()) / 3.6e6;
  r.count = player.count();
  r.bytes = player.bytes();
  r.start = player.start();
  r.samples = player.samples();
  return r;
}

Run soak_brakka(long wanted) {
  BrakkaSoak player(wanted, 1001);
  long games = 0;
  Run r = soak(player, {80, 25}, kBrakkaOptions, [&](console::Console& con) {
    brakka::Game g;
    player.play(&g);
    ++games;
    brakka::run(g, con);
    player.play(nullptr);
  });
  r.unit = "ticks";
  r.title = "brakka: " + std::to_string(games) + " games, " + std::to_string(player.pieces()) +
            " pieces, " + std::to_string(player.rows()) + " rows cleared";
  return r;
}

Run soak_zemlo(long wanted) {
  ZemloSoak player(wanted, 2002);
  Run r = soak(player, {80, 25}, kZemloOptions, [&](console::Console& con) {
    zemlo::Game g(con);
    player.watch(g);
    g.run();
  });
  r.unit = "moves";
  r.title = "zemlo: " + std::to_string(player.games()) + " games (" +
            std::to_string(player.wins()) + " won, " + std::to_string(player.losses()) + " lost)";
  return r;
}

Run soak_orvane(long wanted) {
  OrvaneSoak player(wanted, 3003);
  long programs = 0;
  Run r = soak(player, {100, 30}, kOrvaneOptions, [&](console::Console& con) {
    orvane::Game g(con);
    player.watch(g);
    ++programs;
    g.run();
  });
  r.unit = "steps";
  r.title = "orvane: " + std::to_string(player.games()) + " games in " + std::to_string(programs) +
            " runs of the program, longest snake " + std::to_string(player.longest()) + " nodes; " +
            std::to_string(player.pauses_asked()) + " pauses asked for, " +
            std::to_string(player.pauses_entered()) + " entered";
  return r;
}

void print(const Run& r) {
  std::printf("%s\n", std::string(78, '-').c_str());
  std::printf("%s%s\n", r.title.c_str(), r.stuck ? "  (STUCK: no progress for an hour)" : "");
  std::printf("  %ld %s, %.1f hours of game time, %.2f s wall time, %.1f MB drawn\n", r.count,
              r.unit, r.virtual_hours, r.wall_seconds, static_cast<double>(r.bytes) / 1e6);
  std::printf("  %-16s %10s", "KiB", "start");
  for (std::size_t k = 0; k < r.samples.size(); ++k) {
    std::printf(" %6zu%%", (k + 1) * 10);
  }
  std::printf("\n");
  const auto row = [&](const char* name, long Memory::*field) {
    std::printf("  %-16s %10ld", name, r.start.*field);
    for (const Memory& m : r.samples) std::printf(" %7ld", m.*field);
    std::printf("\n");
  };
  row("RSS", &Memory::rss_kib);
  row("peak RSS", &Memory::peak_kib);
  if (r.start.heap_kib >= 0) row("heap in use", &Memory::heap_kib);
  if (!r.samples.empty()) {
    const Memory& end = r.samples.back();
    const Memory& first = r.samples.front();
    std::printf("  peak RSS, start to end: %+ld KiB; from 10%% to the end: %+ld KiB",
                end.peak_kib - r.start.peak_kib, end.peak_kib - first.peak_kib);
    if (r.start.heap_kib >= 0) {
      std::printf("; heap from 10%% to the end: %+ld KiB", end.heap_kib - first.heap_kib);
    }
    std::printf("\n");
  }
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  long wanted = 100'000;
  std::vector<std::string> games;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--count" && k + 1 < argc) {
      wanted = std::strtol(argv[++k], nullptr, 10);
    } else if (a == "brakka" || a == "zemlo" || a == "orvane") {
      games.push_back(a);
    } else {
      std::fprintf(stderr, "usage: soak [--count N] [brakka|zemlo|orvane]...\n");
      return 2;
    }
  }
  if (wanted < 10) wanted = 10;
  if (games.empty()) games = {"brakka", "zemlo", "orvane"};
#ifdef BENCH_ASAN
  const char* build = "AddressSanitizer build";
#else
  const char* build = "no sanitizer";
#endif
  std::printf("soak: random players on the virtual clock, %ld ticks or moves each (%s)\n", wanted,
              build);
  std::printf(
      "memory: RSS and peak RSS (VmRSS, VmHWM of /proc/self/status)%s; sampled at the\n"
      "first tick or move and after every tenth of the run\n",
      build[0] == 'A' ? ", heap from the sanitizer's allocator" : "");
  int failed = 0;
  for (const std::string& g : games) {
    const bench::Run r = g == "brakka"  ? bench::soak_brakka(wanted)
                         : g == "zemlo" ? bench::soak_zemlo(wanted)
                                        : bench::soak_orvane(wanted);
    bench::print(r);
    std::fflush(stdout);
    if (r.stuck || r.count < wanted) ++failed;
  }
  std::printf("%s\n", std::string(78, '-').c_str());
  std::printf("%s\n", failed == 0 ? "every game played its full count"
                                  : "SOME GAMES STOPPED SHORT OF THEIR COUNT");
  return failed == 0 ? 0 : 1;
}
