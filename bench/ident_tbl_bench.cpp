// Identifier tables (arena AVL trees) against the reference-counted persistent Map, as the
// environment uses them: n identifiers added one by one with every version kept (an environment
// is copied at every binding), then every name looked up in the last version. n = 10^4 and 10^6,
// names added in a scattered order. items_per_second counts adds or finds; ns per operation is
// its inverse. The add figures include freeing every version (dropping the arena's objects, or
// the last references of the maps), which is part of what an environment costs.
//
// Yardsticks in the same run: appending n 32-byte records to a reserved vector (the floor of one
// node per add), and a binary search of a sorted vector of the names (a look-up without a tree).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "bench/scattered_idents.h"
#include "tavik/typing/types/ident.h"
#include "tavik/utils/map.h"

namespace {

using namespace tavik;

struct by_text {
  int operator()(const interned_string& a, const interned_string& b) const {
    int c = a.view().compare(b.view());
    return (c > 0) - (c < 0);
  }
};
using name_map = Map::t<interned_string, const Ident::t*, by_text>;

void BM_IdentTbl_Add(benchmark::State& state) {
  const auto& ids = bench_support::scattered_idents(state.range(0));
  Arena arena;
  std::vector<Ident::tbl<int64_t>> versions;
  versions.reserve(ids.size() + 1);
  for (auto _ : state) {
    {
      Typing_arena::scope in(arena);
      Ident::tbl<int64_t> t;
      for (size_t i = 0; i < ids.size(); ++i) {
        t = Ident::add(ids[i], static_cast<int64_t>(i), t);
        versions.push_back(t);
      }
    }
    benchmark::DoNotOptimize(versions.data());
    versions.clear();
    arena.reset();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ids.size()));
}

void BM_Map_Add(benchmark::State& state) {
  const auto& ids = bench_support::scattered_idents(state.range(0));
  std::vector<name_map> versions;
  versions.reserve(ids.size() + 1);
  for (auto _ : state) {
    name_map m;
    for (const Ident::t* id : ids) {
      m = m.add(id->name, id);
      versions.push_back(m);
    }
    benchmark::DoNotOptimize(versions.data());
    versions.clear();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ids.size()));
}

struct record {
  const void* a;
  const void* b;
  const void* c;
  int64_t d;
};

void BM_Yardstick_Append(benchmark::State& state) {
  const auto& ids = bench_support::scattered_idents(state.range(0));
  std::vector<record> out;
  out.reserve(ids.size());
  for (auto _ : state) {
    for (size_t i = 0; i < ids.size(); ++i) out.push_back({ids[i], &out, nullptr, int64_t(i)});
    benchmark::DoNotOptimize(out.data());
    out.clear();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ids.size()));
}

void BM_IdentTbl_Find(benchmark::State& state) {
  const auto& ids = bench_support::scattered_idents(state.range(0));
  Arena arena;
  Typing_arena::scope in(arena);
  Ident::tbl<int64_t> t;
  for (size_t i = 0; i < ids.size(); ++i) t = Ident::add(ids[i], static_cast<int64_t>(i), t);
  std::vector<std::string_view> names;
  for (const Ident::t* id : ids) names.push_back(id->name.view());
  std::reverse(names.begin(), names.end());
  for (auto _ : state) {
    int64_t sum = 0;
    for (std::string_view n : names) sum += Ident::find_name_opt(n, t)->data;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ids.size()));
}

void BM_Map_Find(benchmark::State& state) {
  const auto& ids = bench_support::scattered_idents(state.range(0));
  name_map m;
  for (const Ident::t* id : ids) m = m.add(id->name, id);
  std::vector<interned_string> names;
  for (const Ident::t* id : ids) names.push_back(id->name);
  std::reverse(names.begin(), names.end());
  for (auto _ : state) {
    int64_t sum = 0;
    for (const interned_string& n : names) sum += Ident::stamp(*m.find_opt(n));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ids.size()));
}

void BM_Yardstick_BinarySearch(benchmark::State& state) {
  const auto& ids = bench_support::scattered_idents(state.range(0));
  std::vector<std::string_view> sorted, names;
  for (const Ident::t* id : ids) sorted.push_back(id->name.view());
  names = sorted;
  std::sort(sorted.begin(), sorted.end());
  std::reverse(names.begin(), names.end());
  for (auto _ : state) {
    int64_t sum = 0;
    for (std::string_view n : names)
      sum += std::lower_bound(sorted.begin(), sorted.end(), n) - sorted.begin();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ids.size()));
}

BENCHMARK(BM_IdentTbl_Add)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdentTbl_Add)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Map_Add)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Map_Add)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Yardstick_Append)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdentTbl_Find)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Map_Find)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Yardstick_BinarySearch)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return tavik::bench_support::run_initialised(argc, argv); }
