// Throughput of the pretty-printer: small boxed items formatted to a string.
#include <benchmark/benchmark.h>

#include <string>

#include "tavik/driver/startup.h"
#include "tavik/utils/format.h"

namespace {

using namespace tavik;

constexpr int kItems = 1000000;

// 10^6 items through one buffer formatter, the way a printer of a long list writes.
void BM_BoxedItemsToString(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    Format::formatter ppf(out);
    for (int i = 0; i < kItems; ++i) Format::fprintf(ppf, "@[<hov 2>item %d:@ %s@]@ ", i, "value");
    Format::pp_print_flush(ppf);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_BoxedItemsToString)->Unit(benchmark::kMillisecond);

// Nested boxes, a printer argument and breaks that are taken.
void pp_pair(Format::formatter& ppf, const int& n) {
  Format::fprintf(ppf, "@[<1>(%d,@ %S)@]", n, "x");
}

void BM_NestedItemsToString(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    Format::formatter ppf(out);
    Format::fprintf(ppf, "@[<v 0>");
    for (int i = 0; i < kItems; ++i)
      Format::fprintf(ppf, "@[<hv 2>let x%d =@ %a@]@,", i, pp_pair, i);
    Format::fprintf(ppf, "@]");
    Format::pp_print_flush(ppf);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_NestedItemsToString)->Unit(benchmark::kMillisecond);

// One short message per call, each on a fresh formatter.
void BM_Asprintf(benchmark::State& state) {
  size_t bytes = 0;
  int i = 0;
  for (auto _ : state) {
    std::string s = Format::asprintf("@[<hov 2>item %d:@ %s@]", i++, "value");
    bytes += s.size();
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Asprintf);

}  // namespace

int main(int argc, char** argv) {
  tavik::initialise();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
