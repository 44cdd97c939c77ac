// The memory a test process holds, for the soak runs: resident set and its
// peak from /proc/self/status and, in an AddressSanitizer build, the bytes
// its allocator has handed out and not yet taken back.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define HEAP_SAMPLER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_SAMPLER_ASAN 1
#endif
#endif

#ifdef HEAP_SAMPLER_ASAN
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// Declared here: the sanitizer's header does not come with every compiler.
extern "C" std::size_t
__sanitizer_get_current_allocated_bytes();  // NOLINT(bugprone-reserved-identifier)
#endif
#endif

namespace heap {

// Bytes allocated and not freed; nullopt without AddressSanitizer.
inline std::optional<std::size_t> bytes_in_use() {
#ifdef HEAP_SAMPLER_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return std::nullopt;
#endif
}

struct Sample {
  long rss_kib = 0;    // resident now (VmRSS)
  long peak_kib = 0;   // the most resident so far (VmHWM)
  long heap_kib = -1;  // bytes_in_use() in KiB, -1 when unknown
};

inline Sample sample() {
  Sample s;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) s.rss_kib = std::strtol(line.c_str() + 6, nullptr, 10);
    if (line.rfind("VmHWM:", 0) == 0) s.peak_kib = std::strtol(line.c_str() + 6, nullptr, 10);
  }
  if (const auto bytes = bytes_in_use()) s.heap_kib = static_cast<long>(*bytes / 1024);
  return s;
}

// The count of a long soak run: the environment's SOAK_COUNT when it holds a
// number of at least 10, otherwise fallback (what ./test runs).
inline long soak_count(long fallback) {
  const char* text = std::getenv("SOAK_COUNT");
  if (text == nullptr) return fallback;
  const long n = std::strtol(text, nullptr, 10);
  return n >= 10 ? n : fallback;
}

// The memory over a soak run of a given count of ticks, moves or steps:
// sampled at the first and after every tenth of the run.
class Samples {
 public:
  explicit Samples(long wanted) : wanted_(wanted) {}

  // One more tick, move or step.
  void count() {
    ++counted_;
    if (counted_ == 1) start_ = sample();
    if (counted_ * 10 % wanted_ == 0 && counted_ <= wanted_) later_.push_back(sample());
  }
  long counted() const { return counted_; }
  long wanted() const { return wanted_; }
  bool done() const { return counted_ >= wanted_; }

  // The figures in KiB, a line a measure: the start, then each tenth.
  std::string describe() const {
    std::string out;
    const auto row = [&](const char* name, long Sample::*field) {
      out += name;
      out += ' ' + std::to_string(start_.*field);
      for (const Sample& s : later_) out += ' ' + std::to_string(s.*field);
      out += '\n';
    };
    row("RSS KiB", &Sample::rss_kib);
    row("peak RSS KiB", &Sample::peak_kib);
    if (start_.heap_kib >= 0) row("heap KiB", &Sample::heap_kib);
    return out;
  }

 private:
  long wanted_;
  long counted_ = 0;
  Sample start_;
  std::vector<Sample> later_;
};

}  // namespace heap
