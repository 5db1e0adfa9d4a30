// Environments as typing uses them: n value bindings added one at a time, each making a new
// environment record (every version kept, as typed trees keep them), then every name looked up
// by name in the last environment; and look-ups through 20 open layers. n = 10^4 and 10^6, names
// in a scattered order. items_per_second counts adds or look-ups; ns per operation is its
// inverse. The add figures include dropping the arena, which is what the versions cost.
//
// Yardstick in the same run: the identifier table alone (one `Ident::add` per binding, no
// environment record; one `Ident::find_name_opt` per look-up).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "bench/scattered_idents.h"
#include "tavik/typing/env/env_core.h"

namespace {

using namespace tavik;

std::vector<std::string_view> reversed_names(const std::vector<const Ident::t*>& ids) {
  std::vector<std::string_view> names;
  for (size_t i = ids.size(); i-- > 0;) names.push_back(ids[i]->name.view());
  return names;
}

const Env::value_data* some_value() {
  static const Env::value_data d{};
  return &d;
}

// One new environment per binding, as the adders make them.
const Env::t* add_values(const std::vector<const Ident::t*>& ids, const Env::t* env,
                         std::vector<const Env::t*>* versions) {
  Arena& arena = Typing_arena::current();
  for (const Ident::t* id : ids) {
    Env::t* e = arena.make<Env::t>(*env);
    e->values = Env::Name_table::add(id, Env::value_entry{Env::Value_bound{some_value()}},
                                     env->values);
    env = e;
    if (versions) versions->push_back(env);
  }
  return env;
}

void BM_Env_AddValues(benchmark::State& state) {
  const auto& ids = bench_support::scattered_idents(state.range(0));
  Arena arena;
  std::vector<const Env::t*> versions;
  versions.reserve(ids.size());
  for (auto _ : state) {
    {
      Typing_arena::scope in(arena);
      add_values(ids, Env::empty(), &versions);
    }
    benchmark::DoNotOptimize(versions.data());
    versions.clear();
    arena.reset();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ids.size()));
}

// Every name looked up by name. The paths the look-ups return are made in an arena of their own,
// dropped between iterations outside the timing.
void lookups(benchmark::State& state, const std::vector<std::string_view>& names,
             const Env::Name_table::t<Env::value_entry, const Env::value_data*>& values) {
  Arena paths;
  for (auto _ : state) {
    int64_t found = 0;
    {
      Typing_arena::scope in(paths);
      for (std::string_view n : names)
        found += Env::Name_table::find_name_opt(Env::wrap_value, false, n, values).has_value();
    }
    benchmark::DoNotOptimize(found);
    state.PauseTiming();
    paths.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}

void BM_Env_FindValueByName(benchmark::State& state) {
  const auto& ids = bench_support::scattered_idents(state.range(0));
  Arena arena;
  Typing_arena::scope in(arena);
  const Env::t* env = add_values(ids, Env::empty(), nullptr);
  std::vector<std::string_view> names = reversed_names(ids);
  lookups(state, names, env->values);
}

// 20 opens, each of a module of 16 values, above the n bindings: half the look-ups name a
// component of the deepest open, half a binding under all of them.
void BM_Env_FindThrough20Opens(benchmark::State& state) {
  const auto& ids = bench_support::scattered_idents(state.range(0));
  Arena arena;
  Typing_arena::scope in(arena);
  const Env::t* env = add_values(ids, Env::empty(), nullptr);
  Env::t* e = arena.make<Env::t>(*env);
  std::vector<std::string> component_names;
  for (int layer = 0; layer < 20; ++layer) {
    std::vector<std::pair<interned_string, const Env::value_data*>> comps;
    for (int i = 0; i < 16; ++i) {
      std::string name = "c" + std::to_string(layer) + "_" + std::to_string(10 + i);
      comps.emplace_back(interned_string(name), some_value());
      if (layer == 0) component_names.push_back(name);
    }
    auto* map = arena.make<Env::name_map<const Env::value_data*>>(
        Env::name_map<const Env::value_data*>{arena.make_list(comps)});
    const Path::t* root = Path::ident(Ident::create_persistent("M" + std::to_string(layer)));
    e->values = Env::Name_table::add_open(nullptr, nullptr, root, map, e->values);
  }
  std::vector<std::string_view> names;
  for (size_t i = 0; i < ids.size(); ++i)
    names.push_back(i % 2 ? ids[i]->name.view()
                          : std::string_view(component_names[i % component_names.size()]));
  lookups(state, names, e->values);
}

void BM_Yardstick_IdentAdd(benchmark::State& state) {
  const auto& ids = bench_support::scattered_idents(state.range(0));
  Arena arena;
  std::vector<Ident::tbl<Env::value_entry>> versions;
  versions.reserve(ids.size());
  for (auto _ : state) {
    {
      Typing_arena::scope in(arena);
      Ident::tbl<Env::value_entry> t;
      for (const Ident::t* id : ids) {
        t = Ident::add(id, Env::value_entry{Env::Value_bound{some_value()}}, t);
        versions.push_back(t);
      }
    }
    benchmark::DoNotOptimize(versions.data());
    versions.clear();
    arena.reset();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ids.size()));
}

void BM_Yardstick_IdentFind(benchmark::State& state) {
  const auto& ids = bench_support::scattered_idents(state.range(0));
  Arena arena;
  Typing_arena::scope in(arena);
  Ident::tbl<Env::value_entry> t;
  for (const Ident::t* id : ids) t = Ident::add(id, Env::value_entry{Env::Value_bound{some_value()}}, t);
  std::vector<std::string_view> names = reversed_names(ids);
  for (auto _ : state) {
    int64_t found = 0;
    for (std::string_view n : names) found += Ident::find_name_opt(n, t) != nullptr;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ids.size()));
}

BENCHMARK(BM_Env_AddValues)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Yardstick_IdentAdd)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Env_FindValueByName)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Env_FindThrough20Opens)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Yardstick_IdentFind)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return tavik::bench_support::run_initialised(argc, argv); }
