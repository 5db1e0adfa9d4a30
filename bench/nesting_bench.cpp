// Parsing deep nesting: n parentheses around an expression, a pattern and a type expression,
// bare ("((x))") and each holding a node ("A (A (x))", "((int) list) list"), and n attributes
// after one expression. Each must cost time and memory linear in n: the benchmark reports the
// complexity fitted over n and the bytes the arena handed out per level.
//
// Yardstick measured in the same run: memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/lexer.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/lexing.h"

namespace tavik::nesting_bench {

enum shape : int64_t { bare_expression, bare_pattern, bare_type, applied_expression,
                       applied_pattern, applied_type, trailing_attributes };

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::string text(shape s, size_t n) {
  switch (s) {
    case bare_expression:
    case bare_pattern: return repeat("(", n) + "x" + repeat(")", n);
    case bare_type: return repeat("(", n) + "int" + repeat(")", n);
    case applied_expression: return repeat("f (", n) + "x" + repeat(")", n);
    case applied_pattern: return repeat("A (", n) + "x" + repeat(")", n);
    case applied_type: return repeat("(", n) + "int" + repeat(") list", n);
    case trailing_attributes: return "x" + repeat(" [@a]", n);
  }
  return "";
}

// Parses the text as its shape's kind of phrase in `arena`.
void parse(shape s, const std::string& source, Arena& arena) {
  Lexing::lexbuf lb = Lexing::from_string(source);
  Lexer::use_arena(arena);
  Ast_helper::arena_scope scope(arena);
  Location::init(lb, "nested.qx");
  switch (s) {
    case bare_pattern:
    case applied_pattern: benchmark::DoNotOptimize(Parse::pattern(lb)); break;
    case bare_type:
    case applied_type: benchmark::DoNotOptimize(Parse::core_type(lb)); break;
    case bare_expression:
    case applied_expression:
    case trailing_attributes: benchmark::DoNotOptimize(Parse::expression(lb)); break;
  }
  Lexer::use_default_arena();
}

// n = range(0) levels of the shape.
void BM_Nesting(benchmark::State& state, shape s) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string source = text(s, n);
  size_t bytes = 0;
  for (auto _ : state) {
    auto arena = std::make_unique<Arena>();
    parse(s, source, *arena);
    bytes = arena->allocated_bytes();
    state.PauseTiming();
    arena.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(static_cast<int64_t>(n));
  state.counters["arena_bytes_per_level"] = static_cast<double>(bytes) / static_cast<double>(n);
}

constexpr int64_t kFewest = 12500, kMost = 100000;
#define TAVIK_NESTING(s)                                                                     \
  BENCHMARK_CAPTURE(BM_Nesting, s, s)                                                        \
      ->RangeMultiplier(2)                                                                   \
      ->Range(kFewest, kMost)                                                                \
      ->Complexity(benchmark::oN)                                                            \
      ->Unit(benchmark::kMillisecond);
TAVIK_NESTING(bare_expression)
TAVIK_NESTING(bare_pattern)
TAVIK_NESTING(bare_type)
TAVIK_NESTING(applied_expression)
TAVIK_NESTING(applied_pattern)
TAVIK_NESTING(applied_type)
TAVIK_NESTING(trailing_attributes)

void BM_MemcpyYardstick(benchmark::State& state) {
  bench_support::memcpy_bytes(state, text(applied_type, static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_MemcpyYardstick)->Arg(kMost)->Unit(benchmark::kMicrosecond);

}  // namespace tavik::nesting_bench

int main(int argc, char** argv) { return tavik::bench_support::run_initialised(argc, argv); }
