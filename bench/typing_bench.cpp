// Typing whole programs against parsing them: generated implementations of several shapes and
// sizes are parsed, then typed as a compilation unit is (the structure typer in the initial
// environment, no library: each program declares the externals it uses), in the same run over
// the same source.
//
// Shapes, n being the benchmark's argument:
// - "lets": n top-level functions and values, each using the ones before it;
// - "nested": one function whose body nests let, match and applied fun n levels deep;
// - "variant": a type of n constructors (one in 128 with arguments) and a function matching
//   every one of them;
// - "record": a record of n fields, built, read field by field, matched whole and updated;
// - "functors": n modules, most of them applications of a functor to the one before, the others
//   including it;
// Each shape must cost time and memory linear in n: the benchmarks report MB/s of source, the
// complexity fitted over n, and the bytes the arena handed out per line. Parsing alone is the
// yardstick (goal: typing at least a tenth of its speed).
//
// Runs on the programs' large stack, as the compiler does: the nested shape recurses n deep.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "driver/startup.h"
#include "parsing/ast_helper.h"
#include "parsing/lexer.h"
#include "parsing/location.h"
#include "parsing/parse.h"
#include "typing/env.h"
#include "typing/typemod.h"
#include "typing/typing_arena.h"
#include "utils/arena.h"
#include "utils/lexing.h"
#include "utils/program.h"

namespace tavik::typing_bench {

enum shape : int { lets, nested, variant, record, functors };

const char* const prelude =
    "external ( + ) : int -> int -> int = \"%addint\"\n"
    "external ( = ) : 'a -> 'a -> bool = \"%equal\"\n";

std::string num(size_t i) { return std::to_string(i); }

std::string let_chain(size_t n) {
  std::string s = "let x0 = 0\nlet f0 a b = a + b\n";
  for (size_t i = 1; i < n; ++i) {
    const std::string p = num(i - 1), k = num(i);
    s += "let f" + k + " a b = if a = x" + p + " then f" + p + " b a else f" + p + " (a + x" + p +
         ") b + 1\nlet x" + k + " = f" + k + " x" + p + " " + k + "\n";
  }
  return s;
}

std::string nesting(size_t n) {
  std::string s = "let f x =\n", close;
  for (size_t i = 0; i < n; ++i) {
    const std::string k = num(i);
    switch (i % 3) {
      case 0: s += "  let y" + k + " = x + " + k + " in\n"; break;
      case 1: s += "  match y" + num(i - 1) + " with 0 -> x | z" + k + " ->\n"; break;
      default:
        s += "  (fun w" + k + " ->\n";
        close = ") " + k + close;
    }
  }
  return s + "  x" + close + "\n";
}

std::string variant_matched(size_t n) {
  auto has_arg = [](size_t i) { return i % 128 == 127; };
  std::string s = "type t =\n";
  for (size_t i = 0; i < n; ++i) s += "  | C" + num(i) + (has_arg(i) ? " of int * t\n" : "\n");
  s += "let rec f = function\n";
  for (size_t i = 0; i < n; ++i)
    s += "  | C" + num(i) + (has_arg(i) ? " (a, b) -> a + f b\n" : " -> " + num(i) + "\n");
  s += "let g = function C0 -> 0 | C" + num(n - 1) + (has_arg(n - 1) ? " _" : "") + " -> 1 | _ -> 2\n";
  return s;
}

std::string record_fields(size_t n) {
  auto ty = [](size_t i) { return i % 2 ? "int" : "bool"; };
  std::string s = "type r = {\n";
  for (size_t i = 0; i < n; ++i) s += "  f" + num(i) + " : " + ty(i) + ";\n";
  s += "}\nlet make x b = {\n";
  for (size_t i = 0; i < n; ++i) s += "  f" + num(i) + " = " + (i % 2 ? "x" : "b") + ";\n";
  s += "}\nlet sum r = 0";
  for (size_t i = 1; i < n; i += 2) s += "\n  + r.f" + num(i);
  s += "\nlet all = function {\n";
  for (size_t i = 0; i < n; ++i) s += "  f" + num(i) + " = v" + num(i) + ";\n";
  s += "} -> v1";
  for (size_t i = 3; i < n; i += 2) s += "\n  + v" + num(i);
  return s + "\nlet update r = { r with f1 = 2; f0 = true }\n";
}

std::string functor_applications(size_t n) {
  std::string s =
      "module type S = sig type t val v : t val f : t -> t end\n"
      "module F (X : S) : S with type t = X.t * int = struct\n"
      "  type t = X.t * int\n  let v = (X.v, 0)\n  let f (a, b) = (X.f a, b + 1)\nend\n"
      "module M0 = struct type t = int let v = 0 let f x = x + 1 end\n";
  for (size_t i = 1; i < n; ++i) {
    const std::string p = num(i - 1), k = num(i);
    if (i % 4 == 0)
      s += "module M" + k + " = struct include M" + p + " let w = f v end\n";
    else
      s += "module M" + k + " = F (M" + p + ")\n";
  }
  return s;
}

std::string source(shape s, size_t n) {
  switch (s) {
    case lets: return prelude + let_chain(n);
    case nested: return prelude + nesting(n);
    case variant: return prelude + variant_matched(n);
    case record: return prelude + record_fields(n);
    case functors: return prelude + functor_applications(n);
  }
  return "";
}

size_t lines(const std::string& text) {
  size_t k = 0;
  for (char c : text) k += c == '\n';
  return k;
}

Parsetree::structure parse(const std::string& text, Arena& arena) {
  Lexing::lexbuf lb = Lexing::from_string(text);
  Location::init(lb, "bench.qx");
  Lexer::use_arena(arena);
  Ast_helper::arena_scope scope(arena);
  Parsetree::structure str = Parse::implementation(lb);
  Lexer::use_default_arena();
  return str;
}

void type(const Parsetree::structure& str) {
  const Env::t* env = Typemod::initial_env(Location::none, true, std::nullopt, {});
  benchmark::DoNotOptimize(Typemod::type_structure(false, false, std::nullopt, env, str).env);
}

// Back to the state after start-up: nothing may point into an arena once it is dropped.
void reset_all() {
  for (const startup_module& m : startup_modules())
    if (m.reset) m.reset();
}

void report(benchmark::State& state, const std::string& text, size_t n, size_t arena_bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(static_cast<int64_t>(n));
  state.counters["lines"] = static_cast<double>(lines(text));
  state.counters["arena_bytes_per_line"] =
      static_cast<double>(arena_bytes) / static_cast<double>(lines(text));
}

void BM_Parse(benchmark::State& state, shape s) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string text = source(s, n);
  size_t bytes = 0;
  for (auto _ : state) {
    auto arena = std::make_unique<Arena>();
    benchmark::DoNotOptimize(parse(text, *arena).size());
    bytes = arena->allocated_bytes();
    state.PauseTiming();
    arena.reset();
    state.ResumeTiming();
  }
  report(state, text, n, bytes);
}

// Typing alone: the parse before it and the clean-up after it are not timed.
void BM_Type(benchmark::State& state, shape s) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string text = source(s, n);
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto tree_arena = std::make_unique<Arena>();
    const Parsetree::structure str = parse(text, *tree_arena);
    auto arena = std::make_unique<Arena>();
    {
      Typing_arena::scope in_arena(*arena);
      state.ResumeTiming();
      type(str);
      state.PauseTiming();
      reset_all();
    }
    bytes = arena->allocated_bytes();
    arena.reset();
    tree_arena.reset();
    state.ResumeTiming();
  }
  report(state, text, n, bytes);
}

#define TYPING_BENCH(shape, lo, hi)                                                             \
  BENCHMARK_CAPTURE(BM_Parse, shape, shape)                                                     \
      ->RangeMultiplier(4)                                                                      \
      ->Range(lo, hi)                                                                           \
      ->Complexity(benchmark::oN)                                                               \
      ->Unit(benchmark::kMillisecond);                                                          \
  BENCHMARK_CAPTURE(BM_Type, shape, shape)                                                      \
      ->RangeMultiplier(4)                                                                      \
      ->Range(lo, hi)                                                                           \
      ->Complexity(benchmark::oN)                                                               \
      ->Unit(benchmark::kMillisecond)

// Up to about 10^5 lines each: typing keeps 2 to 11 KB per line, so 10^6 lines take some GiB.
TYPING_BENCH(lets, 1 << 10, 1 << 16);
TYPING_BENCH(nested, 1 << 10, 1 << 14);
TYPING_BENCH(variant, 1 << 8, 1 << 14);
TYPING_BENCH(record, 1 << 8, 1 << 14);
TYPING_BENCH(functors, 1 << 8, 1 << 14);

#undef TYPING_BENCH

}  // namespace tavik::typing_bench

int main(int argc, char** argv) {
  int status = 0;
  tavik::run_with_large_stack(
      [&] { status = tavik::bench_support::run_initialised(argc, argv); });
  return status;
}
