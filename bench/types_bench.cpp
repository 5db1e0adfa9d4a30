// The type graph's hot operations on 10^7 nodes: creating nodes, linking them under a snapshot
// (each link logged), backtracking all the links, and the snapshot that every unification takes
// around one change. items_per_second counts nodes, links or undone changes; ns per operation
// is its inverse.
//
// Yardsticks in the same run: carving 16 and 24 bytes from an arena and filling them (the floor
// of a node and its description), appending a 32-byte record to a reserved vector and storing a
// pointer (the floor of a logged link), and walking such records backwards storing a pointer each
// (the floor of undoing). Each benchmark runs its work once before timing, so that fresh pages are
// not counted (arenas and the log keep their memory from one round to the next).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_support.h"
#include "tavik/typing/types/types.h"

namespace {

using namespace tavik;
using namespace tavik::Types;

constexpr int64_t n = 10000000;

void BM_CreateNodes(benchmark::State& state) {
  Arena arena;
  auto round = [&] {
    {
      Typing_arena::scope in(arena);
      type_expr* last = nullptr;
      for (int64_t i = 0; i < n; ++i) last = newty2(1, make_desc(Tvar{}));
      benchmark::DoNotOptimize(last);
    }
    arena.reset();
  };
  round();
  for (auto _ : state) round();
  state.SetItemsProcessed(state.iterations() * n);
}

struct desc_words {
  int64_t kind;
  const void* name;
};
struct node_words {
  const void* desc;
  int32_t level, scope;
  int64_t id;
};

void BM_Yardstick_CarveNodes(benchmark::State& state) {
  Arena arena;
  auto round = [&] {
    node_words* last = nullptr;
    for (int64_t i = 0; i < n; ++i) {
      auto* desc = static_cast<desc_words*>(arena.allocate(sizeof(desc_words), 8));
      *desc = {1, nullptr};
      last = static_cast<node_words*>(arena.allocate(sizeof(node_words), 8));
      *last = {desc, 1, 0, i};
    }
    benchmark::DoNotOptimize(last);
    arena.reset();
  };
  round();
  for (auto _ : state) round();
  state.SetItemsProcessed(state.iterations() * n);
}

// n + 1 variables made before any snapshot, so that every link is logged. Links allocate their
// descriptions in an arena of their own, emptied after each backtrack.
struct linked_graph {
  Arena node_arena, links;
  std::vector<type_expr*> nodes;

  linked_graph() {
    Typing_arena::scope in(node_arena);
    nodes.reserve(n + 1);
    for (int64_t i = 0; i <= n; ++i) nodes.push_back(newty2(1, make_desc(Tvar{})));
    snapshot s = snapshot_now();  // a first round, untimed
    link_all();
    undo(s);
  }
  // Node i linked to node i + 1, for every i.
  void link_all() {
    Typing_arena::scope in(links);
    for (int64_t i = 0; i < n; ++i) link_type(nodes[i], nodes[i + 1]);
  }
  void undo(const snapshot& s) {
    backtrack(nullptr, s);
    links.reset();
  }
};

linked_graph& graph() {
  static linked_graph g;
  return g;
}

void BM_LinkLogged(benchmark::State& state) {
  linked_graph& g = graph();
  for (auto _ : state) {
    snapshot s = snapshot_now();
    g.link_all();
    state.PauseTiming();
    g.undo(s);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Backtrack(benchmark::State& state) {
  linked_graph& g = graph();
  for (auto _ : state) {
    state.PauseTiming();
    snapshot s = snapshot_now();
    g.link_all();
    state.ResumeTiming();
    backtrack(nullptr, s);
    state.PauseTiming();
    g.links.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

struct entry {
  uint64_t head;
  const void* target;
  uint64_t old_value, new_value;
};

void BM_Yardstick_AppendRecords(benchmark::State& state) {
  const auto& nodes = graph().nodes;
  std::vector<entry> log;
  log.reserve(n);
  std::vector<const void*> slots(n + 1);
  auto round = [&] {
    for (int64_t i = 0; i < n; ++i) {
      log.push_back({0, nodes[i], reinterpret_cast<uintptr_t>(slots[i]), 0});
      slots[i] = nodes[i + 1];
    }
    benchmark::DoNotOptimize(log.data());
    log.clear();
  };
  round();
  for (auto _ : state) round();
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Yardstick_WalkBack(benchmark::State& state) {
  std::vector<entry> log(n);
  std::vector<const void*> slots(n);
  for (int64_t i = 0; i < n; ++i) log[i] = {0, &slots[i], uint64_t(i), 0};
  for (auto _ : state) {
    for (int64_t i = n; i-- > 0;)
      *static_cast<const void**>(const_cast<void*>(log[i].target)) =
          reinterpret_cast<const void*>(log[i].old_value);
    benchmark::DoNotOptimize(slots.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// What every unification pays for its snapshot: take one, change one old node, let it go (the
// log is emptied then).
void BM_SnapshotAroundOneChange(benchmark::State& state) {
  type_expr* t = graph().nodes[0];
  for (auto _ : state) {
    for (int64_t i = 0; i < n; ++i) {
      snapshot s = snapshot_now();
      set_level(t, static_cast<int>(i & 1));
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_CreateNodes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Yardstick_CarveNodes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkLogged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Yardstick_AppendRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Backtrack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Yardstick_WalkBack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotAroundOneChange)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return tavik::bench_support::run_initialised(argc, argv); }
