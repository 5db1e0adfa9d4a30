// The weighted diff engine on two sequences of 2,000 elements (4 million cells), with two
// yardsticks in the same run: the textbook edit-distance recurrence over the same table size
// (which keeps one row, not the table), and touching as much fresh memory as the engine's table
// takes (18 bytes a cell here: the caller's state, the weight and the step), which on a machine
// with costly page faults is most of the engine's time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <variant>
#include <vector>

#include "tavik/utils/diffing.h"

namespace {

using namespace tavik;

struct defs {
  using left = int;
  using right = int;
  using eq = std::monostate;
  using diff = std::monostate;
  using state = int;
};
using D = Diffing::Make<defs>;

struct ops {
  static int weight(const D::change& c) {
    switch (c.index()) {
      case 2: return 0;  // kept
      case 3: return 2;  // altered
      default: return 1;
    }
  }
  static result<std::monostate, std::monostate> test(const int&, const int& l, const int& r) {
    if (l == r) return Ok(std::monostate{});
    return Error(std::monostate{});
  }
  static int update(const D::change&, const int& s) { return s + 1; }
};

// Two related sequences: the second is the first with one element in ten replaced.
std::pair<std::vector<int>, std::vector<int>> inputs(int n) {
  std::vector<int> a, b;
  uint32_t x = 12345;
  for (int i = 0; i < n; ++i) {
    x = x * 1103515245 + 12345;
    a.push_back(static_cast<int>(x >> 16) % 50);
    b.push_back(i % 10 == 3 ? -1 : a.back());
  }
  return {a, b};
}

void BM_Diff2000(benchmark::State& state) {
  auto [a, b] = inputs(2000);
  for (auto _ : state) benchmark::DoNotOptimize(D::Make_fixed<ops>::diff(0, a, b));
  state.SetItemsProcessed(state.iterations() * 2001 * 2001);  // cells
}
BENCHMARK(BM_Diff2000)->Unit(benchmark::kMillisecond);

// Yardstick: the plain recurrence, one row of integers at a time.
void BM_EditDistance2000(benchmark::State& state) {
  auto [a, b] = inputs(2000);
  for (auto _ : state) {
    std::vector<int64_t> prev(b.size() + 1), cur(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) prev[j] = static_cast<int64_t>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
      cur[0] = static_cast<int64_t>(i);
      for (size_t j = 1; j <= b.size(); ++j)
        cur[j] =
            std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 2)});
      std::swap(prev, cur);
    }
    benchmark::DoNotOptimize(prev.back());
  }
  state.SetItemsProcessed(state.iterations() * 2001 * 2001);
}
BENCHMARK(BM_EditDistance2000)->Unit(benchmark::kMillisecond);

void BM_FreshTableMemory2000(benchmark::State& state) {
  const size_t bytes = size_t{2001} * 2001 * 18;
  for (auto _ : state) {
    std::vector<char> table(bytes);
    benchmark::DoNotOptimize(table.data());
  }
  state.SetItemsProcessed(state.iterations() * 2001 * 2001);
}
BENCHMARK(BM_FreshTableMemory2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
