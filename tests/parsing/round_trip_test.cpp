// End to end: sample sources that use every construct of the grammar (tests/data/parsing/) are
// parsed, printed with the source printer and parsed again. The two trees must be the same but
// for their locations, and printing the second must give the first text back.
//
// Trees are compared field by field with every `Location::t` and location stack left out
// (test::tree_difference, locations ignored): the printed text lays the source out anew and adds
// parentheses, which moves every location and pushes some onto location stacks, but must change
// nothing else. That comparison is exact where the raw dump is not (the dump leaves out variance,
// injectivity and a few locations' owners); when it fails, the raw dumps without locations are
// compared too, so the report shows the differing lines.
//
// A last test checks that the samples reduce every production of the grammar, so that the round
// trip covers the whole language.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tavik/parsing/parser.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/parsing/pprintast.h"
#include "tavik/parsing/printast.h"
#include "tavik/parsing/syntaxerr.h"
#include "tests/parsing/parsed_dump.h"
#include "tests/parsing/round_trip.h"
#include "tests/support/global_state.h"
#include "tests/support/parsetree_tools.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"
#include "tavik/utils/lexing.h"

namespace tavik {
namespace {

using test::check_implementation;
using test::check_interface;
using test::check_round_trip;
using test::first_difference;
using test::printed;

std::string read_sample(std::string_view name) {
  const char* dir = std::getenv("TAVIK_TEST_DATA");
  if (!dir) {
    ADD_FAILURE() << "TAVIK_TEST_DATA is not set: run the tests through ctest";
    return "";
  }
  std::ifstream in(std::string(dir) + "/parsing/" + std::string(name), std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read the sample " << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The phrases read one by one through the toplevel's entry point up to the end of the input,
// leaving out the empty ones that a ";;" alone makes (a printed phrase starts with one when its
// first item is an expression).
std::vector<const Parsetree::toplevel_phrase*> toplevel_phrases(Lexing::lexbuf& lb) {
  std::vector<const Parsetree::toplevel_phrase*> out;
  try {
    for (;;) {
      const Parsetree::toplevel_phrase* p = Parse::toplevel_phrase(lb);
      if (auto* d = dyn_as<Parsetree::Ptop_def>(p); !d || !d->items.empty()) out.push_back(p);
    }
  } catch (const End_of_file&) {
  }
  return out;
}

template <class Phrases>
std::string phrases_difference(const Phrases& a, const Phrases& b) {
  if (a.size() != b.size()) return "the numbers of phrases differ";
  for (size_t i = 0; i < a.size(); ++i)
    if (std::string d = test::tree_difference(a[i], b[i], test::location_check::ignored);
        !d.empty())
      return "phrase " + std::to_string(i) + " " + d;
  return "";
}

template <class Phrases>
void print_phrases(Format::formatter& f, const Phrases& l) {
  for (const Parsetree::toplevel_phrase* p : l) Pprintast::top_phrase(f, p);
}

// A script is printed phrase by phrase, each ended by ";;"; the printed text must also read back
// phrase by phrase through the toplevel's entry point.
void check_script(const std::string& source) {
  using phrases = arena_list<const Parsetree::toplevel_phrase*>;
  auto use_file = [](Lexing::lexbuf& lb) { return Parse::use_file(lb); };
  check_round_trip(
      source, use_file, print_phrases<phrases>,
      [](Format::formatter& f, const phrases& l) {
        for (const Parsetree::toplevel_phrase* p : l) Printast::top_phrase(f, p);
      },
      phrases_difference<phrases>);
  phrases whole = test::parse_text(use_file, source, "the sample");
  std::string text = printed([&](Format::formatter& f) { print_phrases(f, whole); });
  std::vector<const Parsetree::toplevel_phrase*> one_by_one =
      test::parse_text(toplevel_phrases, text, "the printed sample");
  EXPECT_EQ(phrases_difference(std::vector(whole.begin(), whole.end()), one_by_one), "");
}

// ---- Which productions the samples use ----

// A production of the grammar as its source writes it.
struct production {
  std::string lhs, rhs;
  bool refused;  // an error production, or one whose action raises
};

// The productions of parsing/parser.grammar by number.
std::vector<production> grammar_productions() {
  std::ifstream in(PARSER_GRAMMAR_PATH);
  std::vector<production> out;
  static const std::regex lhs_line(R"(^([a-z_]+):\s*$)");
  static const std::regex rule(R"(^\s*[:|] ([0-9]+):\s*(.*?)\s*\{(.*)$)");
  static const std::regex raises(
      R"((^|\s)error$|\b(not_expecting|expecting|unclosed|syntax_error)\(|\bthrow\b)");
  std::string lhs;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, lhs_line)) {
      lhs = m[1];
    } else if (std::regex_match(line, m, rule)) {
      size_t n = std::stoul(m[1]);
      if (out.size() <= n) out.resize(n + 1);
      std::string rhs = m[2], action = m[3];
      out[n] = {lhs, rhs, std::regex_search(rhs, raises) || std::regex_search(action, raises)};
    }
  }
  return out;
}

using Interpreter = Parser::TolvarInterpreter;

// Parses the text from the entry's start checkpoint as Parse does, marking each production the
// parser reduces.
template <class Start>
void mark_reductions(Start start, const std::string& text, std::vector<bool>& reduced) {
  Location::input_name = "a.qx";
  Lexing::lexbuf lb = Lexing::from_string(text);
  Location::init(lb, "a.qx");
  Parse::wrap(
      [&](Parse::token_function token, Lexing::lexbuf& b) {
        using kind = Interpreter::kind;
        Arena cells;
        Interpreter::checkpoint cp = start(b.lex_curr_p, cells);
        for (;;) {
          switch (cp.kind) {
            case kind::InputNeeded: {
              Parser::token t = token(b);
              cp = Interpreter::offer(cp, {t, b.lex_start_p, b.lex_curr_p});
              break;
            }
            case kind::AboutToReduce:
              reduced.at(cp.production) = true;
              [[fallthrough]];
            case kind::Shifting:
            case kind::HandlingError:
              cp = Interpreter::resume(cp, VeskinternalTolvarLib::Strategy::Simplified);
              break;
            case kind::Accepted: return 0;
            case kind::Rejected: throw Interpreter::Error();
          }
        }
      },
      lb);
}

class Round_trip_test : public test::Fresh_state {};

TEST_F(Round_trip_test, Implementation) { check_implementation(read_sample("sample.qx")); }

TEST_F(Round_trip_test, Interface) { check_interface(read_sample("sample.qxi")); }

TEST_F(Round_trip_test, Script) { check_script(read_sample("script.qx")); }

// Forms the source printer once printed as text that read back as another tree or not at all.
TEST_F(Round_trip_test, FormsThatOnceReadBackAsAnotherTree) {
  for (const char* source : {
           "let _ = x :: [] 1",
           "let _ = 1 .x",
           "let _ = 1 .x <- 2",
           "let _ = ( .+()<- ) 0 x 1",
           "let _ = 0x1 .(i)",
           "let _ = x <- (a; b)",
           "let _ = {< x = (a; b); y = (let z = 1 in z) >}",
           "let _ = ( .%[;..] ) a i",
           "let _ = ( .%[;..] ) a [| i |]",
           "let _ = ( .%[;..] ) a [| |]",
           "let _ = ( .%[;..] ) a ([| i; j |] [@attr])",
           "let _ = a.%{(i; j); let k = 1 in k}",
           "let _ = Bigarray.Genarray.get a [| i |]",
           "let _ = Bigarray.Genarray.get a [| i; j |]",
           "let _ = Bigarray.Genarray.get a [| i; j; k |]",
           "let _ = Bigarray.Genarray.get a [| |]",
           "let _ = Bigarray.Array1.get a (i, j)",
           "let _ = (A).x",
           "let _ = (A).(0)",
           "let _ = (A).x <- 1",
           "let _ = (M.A).x",
           "let _ = (A).M.%{i}",
           "let _ = 0 (\xDE).\xFF",  // an ISO-Latin1 capital
           "let _ = (A) 1",
           "let _ = (`A) x",
           "let _ = ([]) x",
           "let _ = (A) x y",
           "let _ = fun ?x:(1) -> y",
           "let _ = fun ?x:('c') ?y:(\"s\") ?z:([]) -> y",
           "let _ = fun ?x:(`A) ?y:({ a }) ?z:([| _ |]) ?w:(M.(A)) -> y",
           "class c ?x:(1) ?y:(`A) = object end",
           "let _ = f (while a do b done) ~l:(for i = 1 to 2 do () done)",
           "let _ = `A (while a do b done)",
           "{%%lsr|quoted|}\nlet _ = {%a.mod t|x|t} + {%land| |}",
           "module type S = T with module type U = (T with type t = int) with type u = int",
           "module type S = T with module type U = (A -> B)",
           "module type S = T with module type U := (T with type t = int) with type u = int",
           // An empty variant closing a payload: "|]" would be one token.
           "[%%a type t = | ]",
           "type t = int [@@a type u = | ]",
           "let _ = x [@a type u = | ] [@@b type v = | ]\n[@@@c type w = | and y = | ]",
       }) {
    SCOPED_TRACE(source);
    check_implementation(source);
  }
  check_interface("{%%lsr|quoted|}\n[@@@a]\nval x : {%asr.b|t|}");
  check_interface("type %a t = |\n[%%b: type u := | ]\nval x : [%c: type v = | ] -> int");
}

// The samples, with a few phrases for the entry points that read one name, type or term, reduce
// every production of the grammar but those that only report a syntax error.
TEST_F(Round_trip_test, SamplesUseEveryProduction) {
  std::vector<production> grammar = grammar_productions();
  ASSERT_EQ(grammar.size(), 867u);
  std::vector<bool> reduced(grammar.size());
  namespace I = Parser::Incremental;
  mark_reductions(I::implementation, read_sample("sample.qx"), reduced);
  mark_reductions(I::interface, read_sample("sample.qxi"), reduced);
  mark_reductions(I::use_file, read_sample("script.qx"), reduced);
  mark_reductions(I::use_file, "let x = 1", reduced);
  for (const char* phrase : {"f x [@@a];;", "let x = 1 let y = 2;;", "#quit;;", ";;"})
    mark_reductions(I::toplevel_phrase, phrase, reduced);
  EXPECT_THROW(mark_reductions(I::toplevel_phrase, "", reduced), End_of_file);
  struct entry_texts {
    Interpreter::checkpoint (*start)(const Lexing::position&, Arena&);
    std::initializer_list<const char*> texts;
  };
  for (const entry_texts& e : {
           entry_texts{I::parse_expression, {"f x"}},
           entry_texts{I::parse_pattern, {"Some x"}},
           entry_texts{I::parse_core_type, {"int list"}},
           entry_texts{I::parse_module_expr, {"F (X)"}},
           entry_texts{I::parse_module_type, {"S with type t = int"}},
           entry_texts{I::parse_any_longident,
                       {"x", "M.x", "(::)", "M.(::)", "( + )", "M.( + )", "[]", "()", "true",
                        "false", "M"}},
           entry_texts{I::parse_constr_longident,
                       {"A", "M.A", "(::)", "M.(::)", "[]", "()", "true", "false"}},
           entry_texts{I::parse_mod_ext_longident, {"F(X).M"}},
           entry_texts{I::parse_mod_longident, {"M.N"}},
           entry_texts{I::parse_mty_longident, {"S", "F(X).S"}},
           entry_texts{I::parse_val_longident, {"x", "M.( + )"}},
       })
    for (const char* text : e.texts) mark_reductions(e.start, text, reduced);
  std::string unused;
  for (size_t p = Parser::Tables::start; p < grammar.size(); ++p)
    if (!reduced[p] && !grammar[p].refused)
      unused += std::to_string(p) + ": " + grammar[p].lhs + ": " + grammar[p].rhs + "\n";
  EXPECT_EQ(unused, "");
}

}  // namespace
}  // namespace tavik
