// Throughput of the serialised value reader and writer on large values.
#include <benchmark/benchmark.h>

#include <string>

#include "runtime/extern.h"
#include "runtime/intern.h"
#include "runtime/marshal.h"
#include "utils/layout.h"

namespace {

using namespace tavik;

// A balanced tree of 10^6 blocks with small integers at the leaves.
Obj::t tree(Obj::heap& h, int depth, int& n) {
  if (depth == 0) return Obj::t::of_int(n++ % 100);
  Obj::t l = tree(h, depth - 1, n);
  Obj::t r = tree(h, depth - 1, n);
  return h.block_of(1, {l, r, Obj::t::of_int(depth)});
}

// 20 levels: 2^20 - 1 blocks.
Obj::t big_tree(Obj::heap& h) {
  int n = 0;
  return tree(h, 20, n);
}

// A list of 100 MB of strings of 100 bytes.
std::vector<std::string> string_list() {
  std::vector<std::string> l;
  for (int i = 0; i < 1000000; ++i) l.push_back(std::string(100, static_cast<char>('a' + i % 26)));
  return l;
}

void BM_WriteTree(benchmark::State& state) {
  Obj::heap h;
  Obj::t v = big_tree(h);
  size_t bytes = 0;
  for (auto _ : state) {
    std::string s = Obj::vesk_output_value_to_bytes(v);
    bytes += s.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WriteTree)->Unit(benchmark::kMillisecond);

void BM_ReadTree(benchmark::State& state) {
  Obj::heap h;
  std::string s = Obj::vesk_output_value_to_bytes(big_tree(h));
  for (auto _ : state) {
    Obj::heap back;
    benchmark::DoNotOptimize(Obj::vesk_input_val_from_bytes(s, 0, back));
  }
  state.SetBytesProcessed(static_cast<int64_t>(s.size() * state.iterations()));
}
BENCHMARK(BM_ReadTree)->Unit(benchmark::kMillisecond);

void BM_WriteStringList(benchmark::State& state) {
  std::vector<std::string> l = string_list();
  size_t bytes = 0;
  for (auto _ : state) bytes += Marshal::to_bytes(l).size();
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WriteStringList)->Unit(benchmark::kMillisecond);

void BM_ReadStringList(benchmark::State& state) {
  std::string s = Marshal::to_bytes(string_list());
  for (auto _ : state) {
    Arena a;
    benchmark::DoNotOptimize(Marshal::from_bytes<std::vector<std::string>>(s, a));
  }
  state.SetBytesProcessed(static_cast<int64_t>(s.size() * state.iterations()));
}
BENCHMARK(BM_ReadStringList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
