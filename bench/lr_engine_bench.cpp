// Throughput of the LR engine over generated tables: the expression language of the parser tests
// (tests/parsing/calc.grammar), with and without its lexer, against memcpy of the same source.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/calc.h"

namespace {

using namespace tavik;
using namespace tavik::test_calc;

// About 1 MB of statements; every operator, parentheses and identifiers.
const std::string& source() {
  static const std::string text = [] {
    std::string s;
    while (s.size() < (1u << 20)) s += "12 + 3 * (4 - 5) / 7 - abc; -(8 * x) + 96 / (2 + 1); ";
    return s + "0";
  }();
  return text;
}

// Scans the buffer in place, as the language's lexer will.
token lex(Lexing::lexbuf& lb) {
  const char* s = lb.lex_buffer.data();
  size_t i = lb.lex_curr_pos;
  while (s[i] == ' ') ++i;
  lb.lex_start_pos = i;
  token t;
  char c = s[i];
  if (c == '\0') {
    t = token::END();
  } else if (c >= '0' && c <= '9') {
    long v = 0;
    while (s[i] >= '0' && s[i] <= '9') v = 10 * v + (s[i++] - '0');
    t = token::INT(v);
  } else if (c >= 'a' && c <= 'z') {
    size_t b = i;
    while (s[i] >= 'a' && s[i] <= 'z') ++i;
    t = token::IDENT(std::string_view(s + b, i - b));
  } else {
    ++i;
    switch (c) {
      case '+': t = token::PLUS(); break;
      case '-': t = token::MINUS(); break;
      case '*': t = token::STAR(); break;
      case '/': t = token::SLASH(); break;
      case '(': t = token::LPAREN(); break;
      case ')': t = token::RPAREN(); break;
      case ';': t = token::SEMI(); break;
      default: t = token::BAD(); break;
    }
  }
  lb.lex_curr_pos = i;
  lb.lex_start_p.char_offset = static_cast<int64_t>(lb.lex_start_pos);
  lb.lex_curr_p.char_offset = static_cast<int64_t>(i);
  return t;
}

void BM_ParseWithLexer(benchmark::State& state) {
  for (auto _ : state) {
    Lexing::lexbuf lb = Lexing::from_string(source());
    benchmark::DoNotOptimize(program(lex, lb));
    trail.clear();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source().size()));
}
BENCHMARK(BM_ParseWithLexer)->Unit(benchmark::kMillisecond);

// The engine and the actions alone: tokens read from an array.
void BM_ParseTokens(benchmark::State& state) {
  std::vector<token> tokens;
  Lexing::lexbuf lb = Lexing::from_string(source());
  do tokens.push_back(lex(lb));
  while (tokens.back().kind != terminal::END);
  for (auto _ : state) {
    size_t next = 0;
    Lexing::lexbuf positions = Lexing::from_string("");
    benchmark::DoNotOptimize(program([&](Lexing::lexbuf&) { return tokens[next++]; }, positions));
    trail.clear();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source().size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * tokens.size()));
}
BENCHMARK(BM_ParseTokens)->Unit(benchmark::kMillisecond);

// The yardstick: copying the source once.
void BM_Memcpy(benchmark::State& state) {
  std::string copy(source().size(), '\0');
  for (auto _ : state) {
    std::memcpy(copy.data(), source().data(), source().size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source().size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
