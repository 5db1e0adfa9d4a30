// Hashtbl against std::unordered_map: 10^6 adds, then 10^6 finds (half of them misses), on
// integer and text keys. items_per_second counts operations (adds and finds); ns per operation
// is its inverse.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "tavik/utils/hashtbl.h"

namespace {

using namespace tavik;

constexpr int64_t n = 1000000;

// Scattered integer keys, the same in every run.
std::vector<int64_t> int_keys() {
  std::vector<int64_t> keys;
  keys.reserve(2 * n);
  uint64_t x = 88172645463325252ULL;
  for (int64_t i = 0; i < 2 * n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    keys.push_back(static_cast<int64_t>(x >> 2));
  }
  return keys;
}

std::vector<std::string> text_keys() {
  std::vector<std::string> keys;
  keys.reserve(2 * n);
  for (int64_t k : int_keys()) keys.push_back("ident_" + std::to_string(k % 100000000));
  return keys;
}

template <class Table>
constexpr bool is_std = !requires(Table t) {
  t.find_opt(0);
};

// Adds the first n keys, then (unless add_only) looks up all 2n: the second n mostly miss.
// With `reuse`, one table is cleared between runs and keeps its memory, so fresh pages (which
// cost microseconds each on a loaded machine) are left out of the figure.
template <class Table, class Key>
void run(benchmark::State& state, const std::vector<Key>& keys, bool add_only, bool reuse) {
  int64_t found = 0;
  Table kept(16);
  for (auto _ : state) {
    Table fresh(16);
    Table& t = reuse ? kept : fresh;
    t.clear();
    for (int64_t i = 0; i < n; ++i) {
      if constexpr (is_std<Table>)
        t.emplace(keys[i], i);
      else
        t.add(keys[i], i);
    }
    if (!add_only) {
      for (int64_t i = 0; i < 2 * n; ++i) {
        if constexpr (is_std<Table>)
          found += t.find(keys[i]) != t.end();
        else
          found += t.find_opt(keys[i]) != nullptr;
      }
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * (add_only ? n : 3 * n));
}

using int_tbl = Hashtbl::t<int64_t, int64_t>;
using int_map = std::unordered_map<int64_t, int64_t>;
using text_tbl = Hashtbl::t<std::string, int64_t>;
using text_map = std::unordered_map<std::string, int64_t>;

void BM_HashtblInt_Add(benchmark::State& s) { run<int_tbl>(s, int_keys(), true, false); }
void BM_UnorderedMapInt_Add(benchmark::State& s) { run<int_map>(s, int_keys(), true, false); }
void BM_HashtblInt_AddFind(benchmark::State& s) { run<int_tbl>(s, int_keys(), false, false); }
void BM_UnorderedMapInt_AddFind(benchmark::State& s) { run<int_map>(s, int_keys(), false, false); }
void BM_HashtblInt_AddFind_Reused(benchmark::State& s) { run<int_tbl>(s, int_keys(), false, true); }
void BM_UnorderedMapInt_AddFind_Reused(benchmark::State& s) {
  run<int_map>(s, int_keys(), false, true);
}
void BM_HashtblText_AddFind(benchmark::State& s) { run<text_tbl>(s, text_keys(), false, false); }
void BM_UnorderedMapText_AddFind(benchmark::State& s) {
  run<text_map>(s, text_keys(), false, false);
}

BENCHMARK(BM_HashtblInt_Add)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapInt_Add)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashtblInt_AddFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapInt_AddFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashtblInt_AddFind_Reused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapInt_AddFind_Reused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashtblText_AddFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapText_AddFind)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
