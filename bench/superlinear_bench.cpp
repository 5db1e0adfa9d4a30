// Typing the shapes whose cost grows faster than the program, at a few sizes each, with the
// fitted complexity printed, so that a change of their exponent or of their constant shows:
//  "functorchain": `module Mi = F (Mi-1)`, a functor whose type is its argument's, so that each
//    argument's check expands the whole chain of abbreviations behind it (n^2 expansions);
//  "pvmatch": a closed polymorphic variant of n tags matched over its n tags (each case unifies
//    with the whole row);
//  "gadtnest": n nested matches refining a GADT (each level looks its variables up through the
//    copies of the levels around it);
//  "withand": `S with type t0 = int and ...` over n types of S (each constraint is checked in an
//    environment holding the whole signature);
//  "orflat": an or-pattern of n constants (each alternative is checked against those before it);
//  "samecases": n identical constant cases (each case is useless against those before it);
//  "manyargs": a functor of n parameters applied to n arguments at once, `F (A) (A) ... (A)`
//    (each application substitutes its argument into the type of the functor left to apply);
//  "tuplecases": n cases over n-tuples, each testing one component, `| (Some _, _, ...) -> i`,
//    then `_` (each case is checked column by column against those before it, and the search
//    for the values it leaves over walks the branches they cover up to its shortcut);
//  "tuplegadt": the same testing `(A | B)` on `int g`, for `type _ g = A : int g | B : int g |
//    C : string g`: every case but the first is unreachable (warning 56), which that search
//    finds only past its shortcut;
//  "tupleleft": the same testing `Some (A | B)` on `t option`, for `type t = A | B | C`: the k-th
//    case leaves 2^(k-1) values over, and the searches of the later ones are given up;
//  "tuplewide": 12 cases testing `(A | B)` on `int g` as "tuplegadt" does, on the last 12 of n
//    components (each search carries the n columns down its levels, and the check of each
//    candidate splits the wildcards of the other components into the constructors of `g`);
//  "orrepeated": `(A | B) | (B | (A | B))` in each of n components after a case testing the
//    first with `A` (its repeated alternatives are reported unused, and each is searched once);
//  "orrefuted": `(`Q | `R)` in each of n components of a closed variant, then one of an empty
//    type, refuted after a case testing the first with the tag P: its candidate holds 2^n values, all
//    failing at the last component, which the check skips once one of them has failed.
// Typing runs with the default warnings (the unused-case checks run only then), printed into a
// text that is dropped, and ends as a unit's does, with its shape reduced; parsing the same
// source is measured beside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "bench/bench_support.h"
#include "tavik/driver/startup.h"
#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/lexer.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/typers/typemod.h"
#include "tavik/typing/types/shape.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/format.h"
#include "tavik/utils/lexing.h"
#include "tavik/utils/program.h"
#include "tavik/utils/warnings.h"

namespace tavik::superlinear_bench {

enum class shape {
  functorchain,
  pvmatch,
  gadtnest,
  withand,
  orflat,
  samecases,
  manyargs,
  tuplecases,
  tuplegadt,
  tupleleft,
  tuplewide,
  orrepeated,
  orrefuted
};

// `declarations`, then a match of n cases over `width`-tuples of `component` (n-tuples by
// default), the i-th testing the i-th of the last n components with `test`, then `_`.
std::string one_component_per_case(int n, const char* declarations, const char* component,
                                   const char* test, int width = 0) {
  width = std::max(width, n);
  std::string out = std::string(declarations) + "let f (x : ";
  for (int j = 0; j < width; ++j) out += std::string(j ? " * " : "") + component;
  out += ") = match x with\n";
  for (int i = 0; i < n; ++i) {
    out += "  | (";
    for (int j = 0; j < width; ++j)
      out += std::string(j ? ", " : "") + (j == width - n + i ? test : "_");
    out += ") -> " + std::to_string(i) + "\n";
  }
  return out + "  | _ -> 0\n";
}

// `declarations`, then a match over n components of `component` and, when `last` is given, one
// of it: a case testing the first component with `first`, then one with `test` in each of the n
// and `_` in the last, whose right-hand side is `rhs`.
std::string every_component(int n, const char* declarations, const char* component,
                            const char* first, const char* test, const char* last,
                            const char* rhs) {
  std::string type, p1, p2;
  for (int j = 0; j < n; ++j) {
    type += std::string(j ? " * " : "") + component;
    p1 += std::string(j ? ", " : "") + (j ? "_" : first);
    p2 += std::string(j ? ", " : "") + test;
  }
  if (last) {
    type += std::string(" * ") + last;
    p1 += ", _";
    p2 += ", _";
  }
  return std::string(declarations) + "let f (x : " + type + ") = match x with\n  | (" + p1 +
         ") -> 1\n  | (" + p2 + ") -> " + rhs + "\n";
}

std::string generate(shape s, int n) {
  auto num = [](int i) { return std::to_string(i); };
  std::string out;
  switch (s) {
    case shape::functorchain:
      out =
          "module type S = sig type t val x : t end\n"
          "module F (X : S) = struct type t = X.t let x = X.x end\n"
          "module M0 = struct type t = int let x = 0 end\n";
      for (int i = 1; i < n; ++i) out += "module M" + num(i) + " = F (M" + num(i - 1) + ")\n";
      break;
    case shape::pvmatch:
      out = "let f (x : [";
      for (int i = 0; i < n; ++i) out += (i ? " | `A" : " `A") + num(i);
      out += " ]) = match x with\n";
      for (int i = 0; i < n; ++i) out += "  | `A" + num(i) + " -> " + num(i) + "\n";
      break;
    case shape::gadtnest:
      out =
          "type _ t = I : int t | B : bool t\nlet f : type a. a t -> a t -> a -> a = fun x y v "
          "->\n";
      for (int i = 0; i < n; ++i) out += "  match x with I -> (\n";
      out += "  v" + std::string(static_cast<size_t>(n), ')') + "\n";
      break;
    case shape::withand:
      out = "module type S = sig\n";
      for (int i = 0; i < n; ++i) out += "  type t" + num(i) + "\n";
      out += "end\nmodule type T = S with type t0 = int";
      for (int i = 1; i < n; ++i) out += "\n  and type t" + num(i) + " = int";
      out += "\n";
      break;
    case shape::orflat:
      out = "let f x = match x with\n  | 0";
      for (int i = 1; i < n; ++i) out += " | " + num(i);
      out += " -> 1\n  | _ -> 0\n";
      break;
    case shape::samecases:
      out = "let f x = match x with\n";
      for (int i = 0; i < n; ++i) out += "  | 0 -> 1\n";
      out += "  | _ -> 0\n";
      break;
    case shape::manyargs:
      out = "module type S = sig type t end\nmodule A = struct type t = int end\nmodule F";
      for (int i = 0; i < n; ++i) out += " (X" + num(i) + " : S)";
      out += " = struct end\nmodule R = F";
      for (int i = 0; i < n; ++i) out += " (A)";
      out += "\n";
      break;
    case shape::tuplecases: out = one_component_per_case(n, "", "int option", "Some _"); break;
    case shape::tuplegadt:
      out = one_component_per_case(n, "type _ g = A : int g | B : int g | C : string g\n", "int g",
                                   "(A | B)");
      break;
    case shape::tupleleft:
      out = one_component_per_case(n, "type t = A | B | C\n", "t option", "Some (A | B)");
      break;
    case shape::tuplewide:
      out = one_component_per_case(12, "type _ g = A : int g | B : int g | C : string g\n", "int g",
                                   "(A | B)", n);
      break;
    case shape::orrepeated:
      out = every_component(n, "type _ g = A : int g | B : int g | C : string g\n", "int g", "A",
                            "((A | B) | (B | (A | B)))", nullptr, "2");
      break;
    case shape::orrefuted:
      out = every_component(n, "type _ e = E1 : int e | E2 : string e\n", "[ `P | `Q | `R ]",
                            "`P", "(`Q | `R)", "char e", ".");
      break;
  }
  return out;
}

Parsetree::structure parse(Arena& arena, const std::string& text) {
  Lexing::lexbuf lb = Lexing::from_string(text);
  Location::init(lb, "bench.qx");
  Lexer::use_arena(arena);
  Ast_helper::arena_scope scope(arena);
  Parsetree::structure str = Parse::implementation(lb);
  Lexer::use_default_arena();
  return str;
}

void reset_all() {
  for (const startup_module& m : startup_modules())
    if (m.reset) m.reset();
  static std::string dropped;
  static Format::formatter sink(dropped);
  Format::pp_print_flush(sink);
  dropped.clear();
  Location::warning_formatter = &sink;
}

void parse_only(benchmark::State& state, shape s) {
  const std::string text = generate(s, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Arena arena;
    benchmark::DoNotOptimize(parse(arena, text).size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(state.range(0));
}

void parse_and_type(benchmark::State& state, shape s) {
  const std::string text = generate(s, static_cast<int>(state.range(0)));
  reset_all();
  size_t arena_bytes = 0;
  for (auto _ : state) {
    {
      Arena arena;
      Typing_arena::scope unit(arena);
      Parsetree::structure str = parse(arena, text);
      const Env::t* env = Typemod::initial_env(Location::none, true, std::nullopt, {});
      Typemod::structure_result r = Typemod::type_structure(false, false, std::nullopt, env, str);
      benchmark::DoNotOptimize(Shape::local_reduce(r.shape));
      state.PauseTiming();
      arena_bytes = arena.allocated_bytes();
    }
    reset_all();  // nothing may point into the dropped arena
    state.ResumeTiming();
  }
  Location::warning_formatter = &Format::err_formatter();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(state.range(0));
  state.counters["arena_bytes"] = static_cast<double>(arena_bytes);
}

void register_all() {
  struct family {
    shape s;
    const char* name;
    int smallest, largest;
  };
  const family families[] = {{shape::functorchain, "functorchain", 1 << 7, 1 << 11},
                             {shape::pvmatch, "pvmatch", 1 << 7, 1 << 11},
                             {shape::gadtnest, "gadtnest", 1 << 7, 1 << 11},
                             {shape::withand, "withand", 1 << 5, 1 << 9},
                             {shape::orflat, "orflat", 1 << 8, 1 << 12},
                             {shape::samecases, "samecases", 1 << 6, 1 << 10},
                             {shape::manyargs, "manyargs", 1 << 6, 1 << 10},
                             {shape::tuplecases, "tuplecases", 10, 160},
                             {shape::tuplegadt, "tuplegadt", 8, 128},
                             {shape::tupleleft, "tupleleft", 8, 128},
                             {shape::tuplewide, "tuplewide", 16, 1024},
                             {shape::orrepeated, "orrepeated", 2, 8},
                             {shape::orrefuted, "orrefuted", 4, 16}};
  for (const family& f : families) {
    bench_support::over_sizes(
        benchmark::RegisterBenchmark((std::string("Parse/") + f.name).c_str(), parse_only, f.s),
        f.smallest, f.largest);
    bench_support::over_sizes(
        benchmark::RegisterBenchmark((std::string("ParseAndType/") + f.name).c_str(),
                                     parse_and_type, f.s),
        f.smallest, f.largest);
  }
}

}  // namespace tavik::superlinear_bench

// On the programs' large stack: the typers recurse once per level of nesting.
int main(int argc, char** argv) {
  tavik::superlinear_bench::register_all();
  int status = 0;
  tavik::run_with_large_stack([&] { status = tavik::bench_support::run_initialised(argc, argv); });
  return status;
}
