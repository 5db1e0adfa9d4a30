// Speed of the serialised value reader and writer on large values, against memcpy of as many
// bytes in the same run.
//
// Payloads: a balanced tree of 2^20 - 1 blocks in a value heap (the raw reader and writer), a list
// of 10^6 strings of 100 bytes, and a tree of the parse tree's shape with 2^21 nodes held by
// pointer (2^20 expressions, each a record and a constructor node) through the typed mapping.
//
// Each case runs warm and cold. Warm: the allocator keeps what is freed (no trimming, no
// mapping of its own) and arenas and heaps are reset and reused, so a run touches no fresh
// memory once the first is over. Cold: before each run the allocator gives freed memory back
// to the system and large blocks are mapped afresh, as in a program that reads or writes once;
// the library keeps only what it keeps by design (the reader's and writer's buffers).
// "faults" counts the page faults of one run (a fault may bring in a 4 KiB page or a 2 MiB one);
// "fresh_per_byte" is the growth of the peak resident memory during a run (the fresh memory it
// touched) per byte of serialised data.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tavik/runtime/extern.h"
#include "tavik/runtime/intern.h"
#include "tavik/runtime/marshal.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/layout.h"
#include "tavik/utils/location_t.h"

namespace tavik::values_bench {

#define TREE_COMMA ,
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

constexpr int64_t kExpressions = int64_t{1} << 20;
constexpr int64_t kTypedNodes = 2 * kExpressions;
constexpr int kRawDepth = 20;
constexpr int64_t kRawBlocks = (int64_t{1} << kRawDepth) - 1;

// ---- payloads, built once ----

Obj::t raw_tree(Obj::heap& h, int depth, int& n) {
  if (depth == 0) return Obj::t::of_int(n++ % 100);
  Obj::t l = raw_tree(h, depth - 1, n);
  Obj::t r = raw_tree(h, depth - 1, n);
  return h.block_of(1, {l, r, Obj::t::of_int(depth)});
}

struct payloads {
  Obj::heap heap;
  Obj::t raw;
  std::string raw_bytes;
  std::vector<std::string> strings;
  std::string string_bytes;
  Arena arena;
  const expression* typed;
  std::string typed_bytes;

  payloads() {
    int n = 0;
    raw = raw_tree(heap, kRawDepth, n);
    raw_bytes = Obj::vesk_output_value_to_bytes(raw);
    for (int i = 0; i < 1000000; ++i)
      strings.push_back(std::string(100, static_cast<char>('a' + i % 26)));
    string_bytes = Marshal::to_bytes(strings);
    int64_t offset = 0;
    typed = tree(arena, kExpressions, offset);
    typed_bytes = Marshal::to_bytes(typed);
  }
};

const payloads& data() {
  static const payloads p;
  return p;
}

// ---- warm and cold runs ----

enum class temperature { warm, cold };

void set_allocator(temperature t) {
  if (t == temperature::warm) {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
  } else {
    mallopt(M_MMAP_MAX, 65536);
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  }
}

long page_faults() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt + u.ru_majflt;
}

// A field of /proc/self/status, in bytes.
long status_bytes(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kib = 0;
  size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0) kib = std::atol(line + n);
  std::fclose(f);
  return kib * 1024;
}

// Starts measuring the peak resident memory from now; returns the memory resident now.
long reset_peak() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
  return status_bytes("VmRSS:");
}

// Runs `work` once per iteration, after one run that is not measured; cold runs start with
// freed memory given back.
template <class Work>
void run(benchmark::State& state, temperature t, size_t bytes, Work work) {
  set_allocator(t);
  work();
  long faults = 0, fresh = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (t == temperature::cold) malloc_trim(0);
    long resident = reset_peak();
    long before = page_faults();
    state.ResumeTiming();
    work();
    state.PauseTiming();
    faults += page_faults() - before;
    fresh += status_bytes("VmHWM:") - resident;
    state.ResumeTiming();
  }
  auto iterations = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["faults"] = static_cast<double>(faults) / iterations;
  state.counters["fresh_per_byte"] = static_cast<double>(fresh) / iterations / bytes;
}

// Time per node, printed in seconds with a unit prefix ("52n": 52 ns).
void per_node(benchmark::State& state, int64_t nodes) {
  state.counters["per_node"] = benchmark::Counter(
      static_cast<double>(nodes),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---- the raw reader and writer ----

void BM_RawTreeWrite(benchmark::State& state, temperature t, unsigned flags) {
  const payloads& p = data();
  size_t bytes = Obj::vesk_output_value_to_bytes(p.raw, flags).size();
  run(state, t, bytes,
      [&] { benchmark::DoNotOptimize(Obj::vesk_output_value_to_bytes(p.raw, flags)); });
  per_node(state, kRawBlocks);
}

void BM_RawTreeRead(benchmark::State& state, temperature t) {
  const payloads& p = data();
  Obj::heap reused;
  run(state, t, p.raw_bytes.size(), [&] {
    if (t == temperature::warm) {
      reused.reset();
      benchmark::DoNotOptimize(Obj::vesk_input_val_from_bytes(p.raw_bytes, 0, reused));
    } else {
      Obj::heap h;
      benchmark::DoNotOptimize(Obj::vesk_input_val_from_bytes(p.raw_bytes, 0, h));
    }
  });
  per_node(state, kRawBlocks);
}

// ---- the typed mapping ----

void BM_StringListWrite(benchmark::State& state, temperature t) {
  const payloads& p = data();
  run(state, t, p.string_bytes.size(),
      [&] { benchmark::DoNotOptimize(Marshal::to_bytes(p.strings)); });
}

template <class T>
void typed_read(benchmark::State& state, temperature t, const std::string& bytes) {
  Arena reused;
  run(state, t, bytes.size(), [&] {
    if (t == temperature::warm) {
      reused.reset();
      benchmark::DoNotOptimize(Marshal::from_bytes<T>(bytes, reused));
    } else {
      Arena a;
      benchmark::DoNotOptimize(Marshal::from_bytes<T>(bytes, a));
    }
  });
}

void BM_StringListRead(benchmark::State& state, temperature t) {
  typed_read<std::vector<std::string>>(state, t, data().string_bytes);
}

void BM_TypedTreeWrite(benchmark::State& state, temperature t) {
  const payloads& p = data();
  run(state, t, p.typed_bytes.size(),
      [&] { benchmark::DoNotOptimize(Marshal::to_bytes(p.typed)); });
  per_node(state, kTypedNodes);
}

void BM_TypedTreeRead(benchmark::State& state, temperature t) {
  typed_read<const expression*>(state, t, data().typed_bytes);
  per_node(state, kTypedNodes);
}

// ---- the yardstick ----

void BM_Memcpy(benchmark::State& state, const std::string payloads::*which) {
  const std::string& from = data().*which;
  std::string to(from.size(), 'y');
  set_allocator(temperature::warm);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * from.size()));
}

#define VALUES_BENCH(name, ...)                                                      \
  BENCHMARK_CAPTURE(name, warm, temperature::warm __VA_OPT__(, ) __VA_ARGS__)        \
      ->Unit(benchmark::kMillisecond);                                               \
  BENCHMARK_CAPTURE(name, cold, temperature::cold __VA_OPT__(, ) __VA_ARGS__)        \
      ->Unit(benchmark::kMillisecond)

BENCHMARK_CAPTURE(BM_Memcpy, raw_tree, &payloads::raw_bytes)->Unit(benchmark::kMillisecond);
VALUES_BENCH(BM_RawTreeWrite, 0u);
BENCHMARK_CAPTURE(BM_RawTreeWrite, warm_no_sharing, temperature::warm, unsigned{Obj::NO_SHARING})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawTreeWrite, cold_no_sharing, temperature::cold, unsigned{Obj::NO_SHARING})
    ->Unit(benchmark::kMillisecond);
VALUES_BENCH(BM_RawTreeRead);
BENCHMARK_CAPTURE(BM_Memcpy, string_list, &payloads::string_bytes)->Unit(benchmark::kMillisecond);
VALUES_BENCH(BM_StringListWrite);
VALUES_BENCH(BM_StringListRead);
BENCHMARK_CAPTURE(BM_Memcpy, typed_tree, &payloads::typed_bytes)->Unit(benchmark::kMillisecond);
VALUES_BENCH(BM_TypedTreeWrite);
VALUES_BENCH(BM_TypedTreeRead);

}  // namespace tavik::values_bench

BENCHMARK_MAIN();
