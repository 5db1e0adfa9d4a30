// The fixed cost of a unit: typing an empty unit (and a tiny one using one value of the
// library) against a compiled interface the size of a standard library, opened as the drivers
// open theirs, before the unit's first line is typed.
//
// The interface is generated: about 1,900 lines of submodules (types, records, variants,
// exceptions, values, a nested submodule each), module types and functors over them, and
// top-level types, externals and values. Set-up types it as the unit Stdlib and writes
// stdlib.zqi into a temporary folder, which is then the whole load path.
//
// A unit is compiled as `Compile_common::with_info` starts one: the load path set (which resets
// the environment's caches, so every unit reads the interface again), the unit's name, the
// initial environment with Stdlib opened; then `Typemod::type_implementation` with no output
// files. The steps are also timed alone, in the order a unit meets them:
//   Unit/reset        the start-up list's resets (what the tests and the fuzzers run per unit)
//   Unit/load_path    the load path set and the caches reset
//   Unit/read         the compiled interface read (Zqi_format::read_zqi)
//   Unit/find         the unit found and entered in the store (read, checked, its data made)
//   Unit/components   the same, and its components computed (what an open forces)
//   Unit/initial_env  the initial environment with Stdlib opened
//   Unit/empty        an empty unit, initial environment included
//   Unit/tiny         a unit of one line using a value of a submodule
// Yardsticks in the same run: the initial environment and the empty unit without the library
// (`Unit/bare_*`). Each step runs in an arena of its own, reset between rounds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "tavik/driver/startup.h"
#include "tavik/parsing/lexer.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/env/persistent_env.h"
#include "tavik/typing/env/zqi_format.h"
#include "tavik/typing/typers/typemod.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/lexing.h"
#include "tavik/utils/load_path.h"
#include "tavik/utils/misc_files.h"
#include "tavik/utils/program.h"
#include "tavik/utils/warnings.h"

namespace tavik::unit_bench {

// The interface of the library: `lines` is the number of lines written.
std::string library_source(int& lines) {
  std::string s;
  lines = 0;
  auto line = [&](const std::string& l) {
    s += l;
    s += '\n';
    ++lines;
  };
  auto num = [](int i) { return std::to_string(i); };
  const char* ops[] = {"+", "-", "*", "/"};
  const char* prims[] = {"%addint", "%subint", "%mulint", "%divint"};
  for (int i = 0; i < 4; ++i)
    line(std::string("external ( ") + ops[i] + " ) : int -> int -> int = \"" + prims[i] + "\"");
  line("external ( = ) : 'a -> 'a -> bool = \"%equal\"");
  line("external ( <> ) : 'a -> 'a -> bool = \"%notequal\"");
  line("external ignore : 'a -> unit = \"%ignore\"");
  line("type 'a ref = { mutable contents : 'a }");
  line("type ('a, 'b) result = Ok of 'a | Error of 'b");
  line("type 'a seq = unit -> 'a node");
  line("and 'a node = Nil | Cons of 'a * 'a seq");
  line("exception Exit");
  line("exception Not_found_here of string");
  line("external ref : 'a -> 'a ref = \"%makemutable\"");
  line("external ( ! ) : 'a ref -> 'a = \"%field0\"");
  line("external ( := ) : 'a ref -> 'a -> unit = \"%setfield0\"");
  for (int i = 0; i < 120; ++i)
    line("val top" + num(i) + " : " +
         (i % 3 == 0   ? std::string("int -> int")
          : i % 3 == 1 ? std::string("'a list -> ('a -> 'b) -> 'b list")
                       : std::string("?step:int -> string -> (int, string) result")));
  line("module type OrderedType = sig type t val compare : t -> t -> int end");
  line("module type HashedType = sig");
  line("  type t");
  line("  val equal : t -> t -> bool");
  line("  val hash : t -> int");
  line("end");
  // Submodules, as the library's List, Array, String ... are.
  for (int m = 0; m < 24; ++m) {
    const std::string t = "M" + num(m);
    line("module " + t + " : sig");
    line("  type 'a t = 'a list");
    line("  type elt = int");
    line("  type shape = Leaf | Node of int * shape * shape | Other of { size : int; tag : string }");
    line("  type info = { name : string; mutable count : int; items : elt t }");
    line("  exception Failed_" + num(m) + " of string");
    for (int v = 0; v < 48; ++v) {
      switch (v % 6) {
        case 0: line("  val v" + num(v) + " : 'a t -> int"); break;
        case 1: line("  val v" + num(v) + " : ('a -> 'b) -> 'a t -> 'b t"); break;
        case 2: line("  val v" + num(v) + " : ?cmp:('a -> 'a -> int) -> 'a t -> 'a t"); break;
        case 3: line("  val v" + num(v) + " : f:('a -> 'b -> 'a) -> init:'a -> 'b t -> 'a"); break;
        case 4: line("  val v" + num(v) + " : info -> shape -> (elt, string) result"); break;
        default: line("  external v" + num(v) + " : 'a t -> 'a = \"%field0\""); break;
      }
    }
    line("  module Sub : sig");
    for (int v = 0; v < 8; ++v) line("    val w" + num(v) + " : elt -> shape");
    line("  end");
    line("end");
  }
  // Module types and functors over them, as Map, Set and Hashtbl are.
  for (int f = 0; f < 4; ++f) {
    const std::string n = num(f);
    line("module type S" + n + " = sig");
    line("  type key");
    line("  type +'a t");
    line("  val empty : 'a t");
    for (int v = 0; v < 30; ++v) {
      switch (v % 3) {
        case 0: line("  val op" + num(v) + " : key -> 'a -> 'a t -> 'a t"); break;
        case 1: line("  val op" + num(v) + " : (key -> 'a -> 'b -> 'b) -> 'a t -> 'b -> 'b"); break;
        default: line("  val op" + num(v) + " : 'a t -> (key * 'a) option"); break;
      }
    }
    line("end");
    line("module Make" + n + " (Ord : OrderedType) : S" + n + " with type key = Ord.t");
    line("module Hashed" + n + " (H : HashedType) : sig");
    line("  type 'a t");
    for (int v = 0; v < 12; ++v) line("  val h" + num(v) + " : 'a t -> H.t -> 'a option");
    line("end");
  }
  return s;
}

// The unit's tiny program: one value of a submodule.
constexpr const char* tiny_source = "let n = M7.v0 [1; 2; 3]\n";

struct library {
  std::string dir, file;
  int lines = 0;

  library() {
    char name[] = "/tmp/unit-bench-XXXXXX";
    dir = mkdtemp(name);
    file = dir + "/stdlib.zqi";
    const std::string text = library_source(lines);
    Arena arena;
    Typing_arena::scope in(arena);
    Load_path::init({dir});
    Env::reset_cache();
    Env::Current_unit::set("Stdlib");
    const Env::t* env = Typemod::initial_env(Location::none, true, std::nullopt, {});
    Lexing::lexbuf lb = Lexing::from_string(text);
    Location::init(lb, "stdlib.qxi");
    Lexer::use_arena(arena);
    const Typedtree::signature* tsg = Typemod::type_interface(env, Parse::interface(lb));
    Lexer::use_default_arena();
    Env::save_signature({}, tsg->sig_type, "Stdlib", file);
    Env::reset_cache();
  }
  ~library() {
    Misc::remove_file(file);
    rmdir(dir.c_str());
  }
};

const library& lib() {
  static library l;
  return l;
}

void reset_all() {
  for (const startup_module& m : startup_modules())
    if (m.reset) m.reset();
  Warnings::warnings_disabled = true;
  Clflags::no_file_writes = true;
}

// What with_info does before the unit's first line: the load path, the unit's name, the
// initial environment (`opened`: the library opened, as without "-nopervasives").
const Env::t* start_unit(bool opened) {
  Load_path::init({lib().dir});
  Env::reset_cache();
  Env::Current_unit::set("A");
  Ident::reinit();
  Shape::Uid::reinit();
  return Typemod::initial_env(Location::in_file("command line"), true,
                              opened ? std::optional<std::string>("Stdlib") : std::nullopt, {});
}

Parsetree::structure parse(Arena& arena, const std::string& text) {
  Lexing::lexbuf lb = Lexing::from_string(text);
  Location::init(lb, "a.qx");
  Lexer::use_arena(arena);
  Parsetree::structure str = Parse::implementation(lb);
  Lexer::use_default_arena();
  return str;
}

// One timed round of a step, apart so that an instruction count can be limited to the timed
// rounds (`valgrind --tool=callgrind --toggle-collect='*unit_bench::timed_round*'`, divided by
// the iterations); the round before timing is `first_round`.
template <class Step>
void round_of(Arena& arena, Step& step) {
  Typing_arena::scope in(arena);
  step(arena);
}
template <class Step>
[[gnu::noinline]] void first_round(Arena& arena, Step& step) {
  round_of(arena, step);
}
volatile int timed_rounds = 0;  // also keeps the linker from folding the two into one
template <class Step>
[[gnu::noinline]] void timed_round(Arena& arena, Step& step) {
  round_of(arena, step);
  timed_rounds = timed_rounds + 1;
}

// Runs `step` once per round in an arena reset between rounds (the global state reset too,
// since nothing may point into the arena once it is reset); one round before timing, so
// fresh pages are not counted.
template <class Step>
void rounds(benchmark::State& state, Step&& step) {
  lib();
  reset_all();
  Arena arena;
  auto clear = [&] {
    Env::reset_cache();
    reset_all();
    arena.reset();
  };
  first_round(arena, step);
  clear();
  for (auto _ : state) {
    timed_round(arena, step);
    state.PauseTiming();
    clear();
    state.ResumeTiming();
  }
  state.counters["library_lines"] = lib().lines;
}

void BM_reset(benchmark::State& state) {
  lib();
  for (auto _ : state) reset_all();
}

void BM_load_path(benchmark::State& state) {
  rounds(state, [](Arena&) {
    Load_path::init({lib().dir});
    Env::reset_cache();
  });
}

void BM_read(benchmark::State& state) {
  rounds(state, [](Arena&) {
    Zqi_format::zqi_infos infos = Zqi_format::read_zqi(lib().file);
    benchmark::DoNotOptimize(infos.signature.size());
  });
}

void BM_find(benchmark::State& state) {
  rounds(state, [](Arena&) {
    Load_path::init({lib().dir});
    Env::reset_cache();
    Env::Current_unit::set("A");
    benchmark::DoNotOptimize(Env::find_pers_mod("Stdlib"));
  });
}

void BM_components(benchmark::State& state) {
  rounds(state, [](Arena&) {
    Load_path::init({lib().dir});
    Env::reset_cache();
    Env::Current_unit::set("A");
    const Env::module_data* md = Env::find_pers_mod("Stdlib");
    benchmark::DoNotOptimize(Env::get_components(md->components));
  });
}

void BM_initial_env(benchmark::State& state, bool opened) {
  rounds(state, [opened](Arena&) { benchmark::DoNotOptimize(start_unit(opened)); });
}

void BM_unit(benchmark::State& state, bool opened, const char* text) {
  rounds(state, [opened, text](Arena& arena) {
    Parsetree::structure str = parse(arena, text);
    const Env::t* env = start_unit(opened);
    Typedtree::implementation impl = Typemod::type_implementation("a.qx", "a", "A", env, str);
    benchmark::DoNotOptimize(impl.str);
  });
}

void register_all() {
  auto us = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); };
  us(benchmark::RegisterBenchmark("Unit/reset", BM_reset));
  us(benchmark::RegisterBenchmark("Unit/load_path", BM_load_path));
  us(benchmark::RegisterBenchmark("Unit/read", BM_read));
  us(benchmark::RegisterBenchmark("Unit/find", BM_find));
  us(benchmark::RegisterBenchmark("Unit/components", BM_components));
  us(benchmark::RegisterBenchmark("Unit/initial_env", BM_initial_env, true));
  us(benchmark::RegisterBenchmark("Unit/empty", BM_unit, true, ""));
  us(benchmark::RegisterBenchmark("Unit/tiny", BM_unit, true, tiny_source));
  us(benchmark::RegisterBenchmark("Unit/bare_initial_env", BM_initial_env, false));
  us(benchmark::RegisterBenchmark("Unit/bare_empty", BM_unit, false, ""));
}

}  // namespace tavik::unit_bench

int main(int argc, char** argv) {
  tavik::unit_bench::register_all();
  int status = 0;
  tavik::run_with_large_stack([&] { status = tavik::bench_support::run_initialised(argc, argv); });
  return status;
}
