// Throughput of the lexer's token loop on about 10 MB of generated source (declarations,
// operators, literals, strings, comments and documentation comments), from a buffer holding the
// whole text and from one refilled 64 KB at a time as from a channel.
//
// Yardsticks measured in the same run over the same bytes: memcpy, and a byte scan counting
// line feeds.
//
// A lexeme longer than what one read gives: an 8 MB identifier read 4096 bytes at a time, and a
// 256 KB one read a byte at a time, against memcpy of the same bytes. Refilling must keep the
// whole lexeme's cost linear.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "bench/bench_support.h"
#include "tavik/parsing/docstrings.h"
#include "tavik/parsing/lexer.h"
#include "tavik/utils/arena.h"

namespace tavik::lexer_bench {

const std::string& source() {
  static const std::string text = [] {
    std::string s;
    for (int i = 0; s.size() < (10u << 20); ++i) {
      const std::string n = std::to_string(i % 997);
      s += "(** Folds [f] over the list, from the left. *)\n"
           "let rec fold_left_" +
           n +
           " f acc = function\n"
           "  | [] -> acc\n"
           "  | x :: xs -> fold_left_" +
           n +
           " f (f acc x) xs  (* a tail call *)\n\n"
           "type 'a tree_" +
           n + " = Leaf | Node of 'a tree_" + n + " * 'a * 'a tree_" + n +
           "\n\n"
           "let area_" +
           n +
           " ~width ?(height = 1.5e3) () =\n"
           "  float_of_int width *. height +. float_of_int (0x1F land " +
           n +
           ")\n\n"
           "module M" +
           n +
           " = struct\n"
           "  let s = \"a string with\\n escapes \\065 and \\u{1F600}\"\n"
           "  let c = 'c' and q = {|quoted|}\n"
           "  let ( let* ) x f = match x with Some v -> f v | None -> None\n"
           "  let _ = if a <> b && c >= 10L then [| 1; 2; 3 |] else [||]\n"
           "end\n\n";
    }
    return s;
  }();
  return text;
}

// Every token of the source through the token loop; the tokens' texts go to a fresh arena.
void lex_all(Lexing::lexbuf& lb) {
  Arena arena;
  Lexer::use_arena(arena);
  Docstrings::init();
  Lexer::init();
  int64_t tokens = 0;
  while (Lexer::token(lb).kind != Parser::terminal::END_OF_INPUT) ++tokens;
  benchmark::DoNotOptimize(tokens);
  Lexer::use_default_arena();
}

void BM_Lex(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Lexing::lexbuf lb = Lexing::from_string(source());
    state.ResumeTiming();
    lex_all(lb);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source().size()));
}
BENCHMARK(BM_Lex)->Unit(benchmark::kMillisecond);

void BM_LexRefilled(benchmark::State& state) {
  for (auto _ : state) {
    size_t at = 0;
    Lexing::lexbuf lb = Lexing::from_function([&](char* buf, size_t n) {
      size_t k = std::min({n, size_t{64} << 10, source().size() - at});
      std::memcpy(buf, source().data() + at, k);
      at += k;
      return k;
    });
    lex_all(lb);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source().size()));
}
BENCHMARK(BM_LexRefilled)->Unit(benchmark::kMillisecond);

// One identifier of `size` bytes.
const std::string& identifier(size_t size) {
  static std::string text;
  if (text.size() != size) text = "x" + std::string(size - 1, 'a');
  return text;
}

// The identifier of range(0) bytes, read range(1) bytes at a time.
void BM_LongIdentifier(benchmark::State& state) {
  const std::string& text = identifier(static_cast<size_t>(state.range(0)));
  const size_t chunk = static_cast<size_t>(state.range(1));
  for (auto _ : state) {
    size_t at = 0;
    Lexing::lexbuf lb = Lexing::from_function([&](char* buf, size_t n) {
      size_t k = std::min({n, chunk, text.size() - at});
      std::memcpy(buf, text.data() + at, k);
      at += k;
      return k;
    });
    lex_all(lb);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LongIdentifier)->Args({8 << 20, 4096})->Args({256 << 10, 1})->Unit(benchmark::kMillisecond);

void BM_LongIdentifierMemcpyYardstick(benchmark::State& state) {
  bench_support::memcpy_bytes(state, identifier(static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_LongIdentifierMemcpyYardstick)->Arg(8 << 20)->Arg(256 << 10)->Unit(benchmark::kMillisecond);

void BM_MemcpyYardstick(benchmark::State& state) { bench_support::memcpy_bytes(state, source()); }
BENCHMARK(BM_MemcpyYardstick)->Unit(benchmark::kMillisecond);

void BM_ByteScanYardstick(benchmark::State& state) { bench_support::scan_bytes(state, source()); }
BENCHMARK(BM_ByteScanYardstick)->Unit(benchmark::kMillisecond);

}  // namespace tavik::lexer_bench

int main(int argc, char** argv) { return tavik::bench_support::run_initialised(argc, argv); }
