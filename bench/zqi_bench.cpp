// Compiled interfaces of 10^6 type nodes: writing one (through a temporary file, the own digest
// taken from the file as written, then the rename) and reading it back (every shape checked, the
// signature rebuilt in an arena), against memcpy of the file's bytes in the same run.
//
// The signature: 10^4 values, each of type int -> ... -> int -> 'a list (49 arrows, 50 type
// constructors, one variable: 100 nodes). Each node is an object of its own held by pointer, so
// the writer enters every one in its sharing table. items_per_second counts type nodes.
// The reader's arena is reset and reused between rounds, and each benchmark runs once before it
// is timed, so fresh pages are not counted.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tavik/parsing/asttypes.h"
#include "tavik/typing/env/zqi_format.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/shape_uid.h"
#include "tavik/typing/types/types.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/misc_files.h"

namespace tavik::zqi_bench {

constexpr int64_t kValues = 10000;
constexpr int64_t kArrows = 49;
constexpr int64_t kNodes = kValues * (2 * kArrows + 2);

struct payload {
  Arena arena;
  Zqi_format::zqi_infos infos;
  std::string dir, file, bytes;

  payload() {
    char name[] = "/tmp/zqi-bench-XXXXXX";
    dir = mkdtemp(name);
    file = dir + "/big.zqi";
    Typing_arena::scope in(arena);
    const Path::t* int_path = Path::ident(Ident::create_persistent("int"));
    const Path::t* list_path = Path::ident(Ident::create_persistent("list"));
    auto constr = [&](const Path::t* p, arena_list<Types::type_expr*> args) {
      return Types::newty2(1, Types::make_desc(Types::Tconstr{
                                  .path = p,
                                  .args = args,
                                  .abbrev = arena.make<Types::abbrev_memo_cell>(
                                      constant_node<Types::Memo_empty>())}));
    };
    std::vector<const Types::signature_item*> items;
    for (int64_t i = 0; i < kValues; ++i) {
      Types::type_expr* a = Types::newty2(1, Types::make_desc(Types::Tvar{}));
      Types::type_expr* t = constr(list_path, arena.make_list({a}));
      for (int64_t k = 0; k < kArrows; ++k)
        t = Types::newty2(1, Types::make_desc(Types::Tarrow{
                                 .label = constant_node<Asttypes::Nolabel>(),
                                 .arg = constr(int_path, {}),
                                 .res = t,
                                 .commu = Types::commu_ok}));
      auto* decl = arena.make(Types::value_description{.val_type = t,
                                                       .val_kind = constant_node<Types::Val_regular>(),
                                                       .val_loc = Location::none,
                                                       .val_attributes = {},
                                                       .val_uid = Shape::Uid::internal});
      items.push_back(arena.make(Types::Sig_value{.id = Ident::create_local("v" + std::to_string(i)),
                                                  .decl = decl,
                                                  .vis = Types::visibility::Vis_exported}));
    }
    infos = {.unit_name = "Big",
             .signature = arena.make_list(items),
             .crcs = {{"Stdlib", std::string(16, 'd')}},
             .flags = {Zqi_format::Flag_alerts{}}};
    write();
    auto in_ch = open_in_bin(file);
    bytes = in_ch->really_input_string(static_cast<size_t>(in_ch->length()));
  }
  ~payload() {
    Misc::remove_file(file);
    rmdir(dir.c_str());
  }
  Digest::t write() const {
    return Misc::output_to_file_via_temporary(
        file,
        [&](const std::string& temp, out_channel& oc) {
          return Zqi_format::output_zqi(temp, oc, infos);
        },
        Open_binary);
  }
};

payload& data() {
  static payload p;
  return p;
}

void per_node(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kNodes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data().bytes.size()));
  state.counters["file_MB"] = static_cast<double>(data().bytes.size()) / 1e6;
}

void BM_ZqiWrite(benchmark::State& state) {
  const payload& p = data();
  p.write();
  for (auto _ : state) benchmark::DoNotOptimize(p.write());
  per_node(state);
}

void BM_ZqiRead(benchmark::State& state) {
  const payload& p = data();
  Arena arena;
  auto round = [&] {
    {
      Typing_arena::scope in(arena);
      Zqi_format::zqi_infos back = Zqi_format::read_zqi(p.file);
      benchmark::DoNotOptimize(back.signature.size());
    }
    arena.reset();
  };
  round();
  for (auto _ : state) round();
  per_node(state);
}

void BM_Yardstick_Memcpy(benchmark::State& state) {
  bench_support::memcpy_bytes(state, data().bytes);
  state.counters["file_MB"] = static_cast<double>(data().bytes.size()) / 1e6;
}

BENCHMARK(BM_Yardstick_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZqiWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZqiRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace tavik::zqi_bench

int main(int argc, char** argv) { return tavik::bench_support::run_initialised(argc, argv); }
