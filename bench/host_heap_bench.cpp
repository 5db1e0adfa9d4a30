// A unit's fixed cost in a host whose C heap is fragmented: an editor or a build server that has
// allocated and freed a lot holds many free chunks, and nothing a unit does on the way may cost
// in proportion to them.
//
//   Host/clean   a one-line unit, started by Compile_common::with_info (the units before it
//                forgotten, the load path set, the initial environment made) and compiled
//                through the implementation pipeline, its compiled interface written
//   Host/holes   the same with 200,000 free chunks of 400 bytes in the heap, each between two
//                chunks in use so that none can merge with another
//
// The goal: Host/holes costs at most 3 times Host/clean. The same with a profile asked for
// ("-dtimings", "-dprofile"), whose memory columns measure the heap at every step, is
// Host/timings and Host/profile: the time column costs nothing that grows with the heap, the
// memory columns do.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tavik/driver/compile_common.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/profile.h"
#include "tavik/utils/program.h"

namespace tavik::host_heap_bench {

// A folder of its own holding the unit's source; the unit writes its artefacts beside it.
struct unit_files {
  std::string dir, source, prefix;
  unit_files() {
    char tmpl[] = "/tmp/host_heap_bench.XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    source = dir + "/a.qx";
    prefix = dir + "/a";
    FILE* f = std::fopen(source.c_str(), "w");
    if (!f) std::abort();
    std::fputs("let x = 1\n", f);
    std::fclose(f);
  }
};
const unit_files& files() {
  static const unit_files* f = new unit_files;
  return *f;
}

void type_unit() {
  Compile_common::with_info(false, "host_heap_bench", files().source, files().prefix, "zqo",
                            [](const Compile_common::info& i) {
                              Compile_common::implementation(i, [](auto&&, auto&&) {});
                            });
}

// Free chunks of `size` bytes, each between two chunks kept in use, until the object goes.
class heap_holes {
 public:
  heap_holes(size_t count, size_t size) {
    blocks_.reserve(2 * count);
    for (size_t i = 0; i < 2 * count; ++i) blocks_.push_back(std::malloc(size));
    for (size_t i = 0; i < blocks_.size(); i += 2) {
      std::free(blocks_[i]);
      blocks_[i] = nullptr;
    }
  }
  ~heap_holes() {
    for (void* b : blocks_) std::free(b);
  }
  heap_holes(const heap_holes&) = delete;
  heap_holes& operator=(const heap_holes&) = delete;

 private:
  std::vector<void*> blocks_;
};

void BM_unit(benchmark::State& state, bool holes, Clflags::profile_column_list columns) {
  Clflags::nopervasives = true;
  Clflags::no_std_include = true;
  Clflags::profile_columns = columns;
  type_unit();  // the first unit's memory, fresh pages, before any hole
  std::optional<heap_holes> h;
  if (holes) h.emplace(200000, 400);
  for (auto _ : state) type_unit();
  Compile_common::forget_units();
  Profile::reset();
  Clflags::profile_columns.clear();
}

void register_all() {
  const Clflags::profile_column_list none, time{Profile::column::Time},
      all(Profile::all_columns.begin(), Profile::all_columns.end());
  auto us = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); };
  us(benchmark::RegisterBenchmark("Host/clean", BM_unit, false, none));
  us(benchmark::RegisterBenchmark("Host/holes", BM_unit, true, none));
  us(benchmark::RegisterBenchmark("Host/timings_clean", BM_unit, false, time));
  us(benchmark::RegisterBenchmark("Host/timings_holes", BM_unit, true, time));
  us(benchmark::RegisterBenchmark("Host/profile_clean", BM_unit, false, all));
  us(benchmark::RegisterBenchmark("Host/profile_holes", BM_unit, true, all));
}

}  // namespace tavik::host_heap_bench

int main(int argc, char** argv) {
  tavik::host_heap_bench::register_all();
  int status = 0;
  tavik::run_with_large_stack([&] { status = tavik::bench_support::run_initialised(argc, argv); });
  return status;
}
