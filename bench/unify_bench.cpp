// Unification of 10^6 generated pairs of types: pairs that unify (about 15 nodes a side) and
// pairs that fail at depth 1, 16 or 64 (a chain of arrows ending in int on one side and string on
// the other). Pairs are built in chunks of 10^4 outside the timing, in an arena reset after each
// chunk. items_per_second counts pairs; ns per pair is its inverse.
//
// Three ways in: the worker with nothing logged (no snapshot alive), the worker under a snapshot
// per pair as the entry point takes it (every change logged; the counter log_peak is the longest
// the change log grew for one pair), and the public entry point, whose failures leave as the
// exception Unify with every type of the trace paired with its expansion.
//
// The same failures against the initial environment (BM_UnifyInitialEnv), whose look-ups answer
// for int, string and list as a typer's do: every level tries to expand both sides and misses.
// BM_UnifyDeepList fails `int list^n` against `string list^n` once per iteration, the clash at
// the bottom, to show how the cost grows with the depth.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "bench/bench_support.h"
#include "tavik/parsing/asttypes.h"
#include "tavik/typing/algebra/ctype_env.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/env/env_lookup.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/types.h"
#include "tavik/utils/program.h"

namespace {

using namespace tavik;
using namespace tavik::Types;

constexpr int64_t pairs_per_run = 1000000;
constexpr int64_t chunk = 10000;

type_expr* node(const type_desc* d) { return newty2(1, d); }
type_expr* tvar() { return node(make_desc(Tvar{})); }
type_expr* constr0(const Path::t* p) {
  return node(make_desc(Tconstr{
      .path = p,
      .args = {},
      .abbrev = Typing_arena::current().make<abbrev_memo_cell>(constant_node<Memo_empty>())}));
}
type_expr* constr1(const Path::t* p, type_expr* a) {
  return node(make_desc(Tconstr{
      .path = p,
      .args = Typing_arena::current().make_list({a}),
      .abbrev = Typing_arena::current().make<abbrev_memo_cell>(constant_node<Memo_empty>())}));
}
type_expr* arrow(type_expr* a, type_expr* r) {
  return node(make_desc(
      Tarrow{.label = constant_node<Asttypes::Nolabel>(), .arg = a, .res = r, .commu = commu_ok}));
}
type_expr* tuple(std::initializer_list<type_expr*> ts) {
  return node(make_desc(Ttuple{.types = Typing_arena::current().make_list(ts)}));
}
type_expr* int_() { return constr0(Predef::path_int); }
type_expr* string_() { return constr0(Predef::path_string); }

// Two sides of 15 nodes that unify: variables on both sides, shared ones included.
std::pair<type_expr*, type_expr*> success_pair() {
  type_expr* a = tvar();
  type_expr* b = tvar();
  type_expr* t1 = arrow(tuple({a, int_(), b}),
                        arrow(constr1(Predef::path_list, a), tuple({int_(), b, string_()})));
  type_expr* c = tvar();
  type_expr* d = tvar();
  type_expr* t2 = arrow(tuple({int_(), c, d}),
                        arrow(constr1(Predef::path_list, tvar()), tuple({c, string_(), d})));
  return {t1, t2};
}

// int -> ... -> int against int -> ... -> string, the clash `depth` comparisons down.
std::pair<type_expr*, type_expr*> failure_pair(int depth) {
  type_expr* t1 = int_();
  type_expr* t2 = string_();
  for (int i = 1; i < depth; ++i) {
    t1 = arrow(int_(), t1);
    t2 = arrow(tvar(), t2);
  }
  return {t1, t2};
}

namespace N = Ctype::env_needs;

// The cells as start-up filled them, from the environment itself.
struct env_cells {
  decltype(N::has_local_constraints) has_local_constraints;
  decltype(N::find_type) find_type;
  decltype(N::find_type_expansion) find_type_expansion;
  decltype(N::find_type_expansion_opt) find_type_expansion_opt;
  decltype(N::normalize_type_path) normalize_type_path;
};
std::optional<env_cells> cells_of_startup;
void keep_cells_of_startup() {
  if (!cells_of_startup)
    cells_of_startup = env_cells{N::has_local_constraints, N::find_type, N::find_type_expansion,
                                 N::find_type_expansion_opt, N::normalize_type_path};
}

// What the cells of the environment answer for a unit with no declarations of its own.
void empty_environment() {
  keep_cells_of_startup();
  N::has_local_constraints = [](const Env::t*) { return false; };
  N::find_type = [](const Path::t*, const Env::t*) -> const type_declaration* { return nullptr; };
  N::find_type_expansion = [](const Path::t*, const Env::t*) -> std::optional<N::type_expansion> {
    return std::nullopt;
  };
  N::find_type_expansion_opt = N::find_type_expansion;
  N::normalize_type_path = [](const Env::t*, const Path::t* p) { return p; };
}

// The environment itself, at its initial state.
const Env::t* initial_environment() {
  keep_cells_of_startup();
  N::has_local_constraints = cells_of_startup->has_local_constraints;
  N::find_type = cells_of_startup->find_type;
  N::find_type_expansion = cells_of_startup->find_type_expansion;
  N::find_type_expansion_opt = cells_of_startup->find_type_expansion_opt;
  N::normalize_type_path = cells_of_startup->normalize_type_path;
  return Env::initial_safe_string();
}

enum class way { Unlogged, Logged, Entry };

void run(benchmark::State& state, way how, bool initial_env = false) {
  const Env::t* env0 = nullptr;
  if (initial_env)
    env0 = initial_environment();
  else
    empty_environment();
  Ctype::init_def(1);
  int depth = static_cast<int>(state.range(0));
  Arena arena;
  std::vector<std::pair<type_expr*, type_expr*>> pairs;
  pairs.reserve(chunk);
  size_t log_peak = 0;
  int64_t failures = 0;
  for (auto _ : state) {
    for (int64_t done = 0; done < pairs_per_run; done += chunk) {
      state.PauseTiming();
      arena.reset();
      Typing_arena::scope in(arena);
      pairs.clear();
      for (int64_t i = 0; i < chunk; ++i)
        pairs.push_back(depth == 0 ? success_pair() : failure_pair(depth));
      state.ResumeTiming();
      const Env::t* env = env0;
      for (auto& [t1, t2] : pairs) {
        switch (how) {
          case way::Unlogged: failures += Ctype::unify_rec(&env, t1, t2).failed(); break;
          case way::Logged: {
            Types::snapshot snap = Types::snapshot_now();
            failures += Ctype::unify_rec(&env, t1, t2).failed();
            log_peak = std::max(log_peak, Types::detail::log_size());
            break;
          }
          case way::Entry: try { Ctype::unify(env, t1, t2);
            } catch (const Ctype::Unify&) {
              ++failures;
            }
            break;
        }
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * pairs_per_run);
  state.counters["failed"] =
      static_cast<double>(failures) / static_cast<double>(state.iterations());
  if (how == way::Logged) state.counters["log_peak"] = static_cast<double>(log_peak);
}

void BM_UnifyRecUnlogged(benchmark::State& state) { run(state, way::Unlogged); }
void BM_UnifyRecLogged(benchmark::State& state) { run(state, way::Logged); }
void BM_UnifyEntry(benchmark::State& state) { run(state, way::Entry); }
void BM_UnifyInitialEnv(benchmark::State& state) { run(state, way::Unlogged, true); }

// `int list^n` against `string list^n` through the entry point, in the initial environment.
void BM_UnifyDeepList(benchmark::State& state) {
  const Env::t* env = initial_environment();
  Ctype::init_def(1);
  int depth = static_cast<int>(state.range(0));
  Arena arena;
  int64_t failures = 0;
  for (auto _ : state) {
    state.PauseTiming();
    arena.reset();
    Typing_arena::scope in(arena);
    type_expr* t1 = int_();
    type_expr* t2 = string_();
    for (int i = 0; i < depth; ++i) {
      t1 = constr1(Predef::path_list, t1);
      t2 = constr1(Predef::path_list, t2);
    }
    state.ResumeTiming();
    try {
      Ctype::unify(env, t1, t2);
    } catch (const Ctype::Unify&) {
      ++failures;
    }
  }
  state.counters["failed"] =
      static_cast<double>(failures) / static_cast<double>(state.iterations());
}

// Depth 0: the pairs that unify.
BENCHMARK(BM_UnifyRecUnlogged)->Arg(0)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnifyRecLogged)->Arg(0)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnifyEntry)->Arg(0)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnifyInitialEnv)->Arg(0)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnifyDeepList)->Arg(16)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

// On the programs' large stack: the deep types recurse once per level.
int main(int argc, char** argv) {
  int status = 0;
  tavik::run_with_large_stack(
      [&] { status = tavik::bench_support::run_initialised(argc, argv); });
  return status;
}
