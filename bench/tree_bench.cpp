// Building, writing and reading a tree of the parse tree's shape (10^6 expressions), with lists
// and texts held in the arena (the representation trees use) and, for comparison, in
// std::vector and std::string (nodes that own heap memory and need destructors).
//
// Yardstick measured in the same run: memcpy of as many bytes as the serialised tree.
//
// Runs warm: freed memory stays with the process (mallopt below), so the figures compare the
// representations rather than the kernel's cost of fresh pages, which otherwise dominates and
// varies with the allocator's state from one run to the next.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavik/runtime/marshal.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/layout.h"
#include "tavik/utils/location_t.h"

namespace tavik::tree_bench {

constexpr int64_t kExpressions = 1000000;

#define TREE_COMMA ,

namespace in_arena {
template <class T>
arena_list<T> list(Arena& a, std::initializer_list<T> items) {
  return a.make_list(items);
}
inline arena_string text(Arena& a, std::string_view s) { return a.make_string(s); }
#define TREE_LIST(T) arena_list<T>
#define TREE_STRING arena_string
#include "bench/tree_shapes.inc"
#undef TREE_LIST
#undef TREE_STRING
static_assert(std::is_trivially_destructible_v<expression> &&
              std::is_trivially_destructible_v<Pexp_apply>);
}  // namespace in_arena

namespace on_heap {
template <class T>
std::vector<T> list(Arena&, std::initializer_list<T> items) {
  return items;
}
inline std::string text(Arena&, std::string_view s) { return std::string(s); }
#define TREE_LIST(T) std::vector<T>
#define TREE_STRING std::string
#include "bench/tree_shapes.inc"
#undef TREE_LIST
#undef TREE_STRING
}  // namespace on_heap

template <class Expression, class Build>
void build_tree(benchmark::State& state, Build build) {
  size_t bytes = 0;
  for (auto _ : state) {
    Arena a;
    int64_t offset = 0;
    benchmark::DoNotOptimize(build(a, kExpressions, offset));
    bytes = a.allocated_bytes();
  }
  state.SetItemsProcessed(state.iterations() * kExpressions);
  // What nodes own on the heap (vectors, long strings) is not counted.
  state.counters["arena_bytes_per_expression"] = static_cast<double>(bytes) / kExpressions;
}

template <class Expression, class Build>
void write_tree(benchmark::State& state, Build build) {
  Arena a;
  int64_t offset = 0;
  const Expression* root = build(a, kExpressions, offset);
  size_t bytes = 0;
  for (auto _ : state) bytes = Marshal::to_bytes(root).size();
  state.SetItemsProcessed(state.iterations() * kExpressions);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["bytes_per_expression"] = static_cast<double>(bytes) / kExpressions;
}

template <class Expression, class Build>
void read_tree(benchmark::State& state, Build build) {
  std::string bytes;
  {
    Arena a;
    int64_t offset = 0;
    bytes = Marshal::to_bytes(build(a, kExpressions, offset));
  }
  for (auto _ : state) {
    Arena a;
    benchmark::DoNotOptimize(Marshal::from_bytes<const Expression*>(bytes, a));
  }
  state.SetItemsProcessed(state.iterations() * kExpressions);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_BuildInArena(benchmark::State& s) { build_tree<in_arena::expression>(s, in_arena::tree); }
void BM_BuildOnHeap(benchmark::State& s) { build_tree<on_heap::expression>(s, on_heap::tree); }
void BM_WriteInArena(benchmark::State& s) { write_tree<in_arena::expression>(s, in_arena::tree); }
void BM_WriteOnHeap(benchmark::State& s) { write_tree<on_heap::expression>(s, on_heap::tree); }
void BM_ReadInArena(benchmark::State& s) { read_tree<in_arena::expression>(s, in_arena::tree); }
void BM_ReadOnHeap(benchmark::State& s) { read_tree<on_heap::expression>(s, on_heap::tree); }

void BM_MemcpyYardstick(benchmark::State& state) {
  Arena a;
  int64_t offset = 0;
  size_t n = Marshal::to_bytes(in_arena::tree(a, kExpressions, offset)).size();
  std::string from(n, 'x'), to(n, 'y');
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

BENCHMARK(BM_BuildInArena)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildOnHeap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteInArena)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOnHeap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadInArena)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOnHeap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyYardstick)->Unit(benchmark::kMillisecond);

}  // namespace tavik::tree_bench

int main(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, INT32_MAX);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
