// Comparing and hashing terms as plain values (`Lambda::compare`, `Lambda::equal`,
// `Lambda::hash`): two equal terms built apart, a block made of n small terms (each an
// integer offset of a constant), so that the walk zips the fields of some 3n records.
//
// Yardstick measured in the same run: a walk over the same terms that only counts them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tavik/lambda/lambda.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/arena.h"

namespace tavik::lambda_compare_bench {

using Lambda::lambda;

// A block of n offsets of constants: the same shape for the same n.
const lambda* term(int64_t n) {
  std::vector<const lambda*> args;
  args.reserve(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    const lambda* constant = Lambda::make(Lambda::Lconst{.constant = Lambda::const_int(i)});
    args.push_back(Lambda::make(Lambda::Lprim{
        .prim = Lambda::make(Lambda::Poffsetint{.n = i % 7}),
        .args = Typing_arena::current().make_list({constant}),
        .loc = Debuginfo::Unknown_location{}}));
  }
  return Lambda::make(Lambda::Lprim{.prim = Lambda::make(Lambda::Pmakeblock{}),
                                    .args = Typing_arena::current().make_list(args),
                                    .loc = Debuginfo::Unknown_location{}});
}

struct terms {
  Arena arena;
  Typing_arena::scope in_arena{arena};
  const lambda* a;
  const lambda* b;
  explicit terms(int64_t n) : a(term(n)), b(term(n)) {}
};

void BM_Compare(benchmark::State& state) {
  terms t(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(Lambda::compare(t.a, t.b));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Equal(benchmark::State& state) {
  terms t(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(Lambda::equal(t.a, t.b));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Hash(benchmark::State& state) {
  terms t(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(Lambda::hash(t.a));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The yardstick: the arguments of both terms visited, their kinds summed.
void BM_VisitYardstick(benchmark::State& state) {
  terms t(state.range(0));
  for (auto _ : state) {
    int64_t sum = 0;
    for (const lambda* x : {t.a, t.b})
      for (const lambda* arg : static_cast<const Lambda::Lprim*>(x)->args)
        sum += static_cast<int64_t>(arg->kind);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Compare)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Equal)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Hash)->Arg(1000)->Arg(100000);
BENCHMARK(BM_VisitYardstick)->Arg(1000)->Arg(100000);

}  // namespace tavik::lambda_compare_bench

BENCHMARK_MAIN();
