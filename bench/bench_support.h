// What the benchmark programs of the library share: the yardsticks a benchmark of a reader
// measures in the same run over the same bytes, and a main that starts the library first.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "tavik/driver/startup.h"

namespace tavik::bench_support {

// A benchmark over the sizes from `smallest` to `largest` by fours, in milliseconds, with its
// fitted complexity: the form the typing benchmarks give each shape.
inline benchmark::internal::Benchmark* over_sizes(benchmark::internal::Benchmark* b,
                                                  int64_t smallest, int64_t largest) {
  return b->RangeMultiplier(4)
      ->Range(smallest, largest)
      ->Complexity()
      ->Unit(benchmark::kMillisecond);
}

// Runs the benchmarks the command line selects, the library started first.
inline int run_initialised(int argc, char** argv) {
  initialise();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// A seeded generator of numbers: the same on every platform, unlike the standard
// distributions, so generated sources are the same bytes in every run.
class xorshift64 {
 public:
  explicit xorshift64(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // In [0, n).
  int pick(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }

 private:
  uint64_t state_;
};

// ---- Yardsticks ----

// Copying the bytes.
inline void memcpy_bytes(benchmark::State& state, const std::string& bytes) {
  std::string copy(bytes.size(), '\0');
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// Scanning the bytes one at a time, counting line feeds.
inline void scan_bytes(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) {
    int64_t lines = 0;
    for (char c : bytes) lines += c == '\n';
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

}  // namespace tavik::bench_support
