// Deep nesting from outside text: parentheses around expressions, patterns and type expressions
// (bare, or each around a node), and long runs of attributes, cost memory linear in their number,
// and the source printer and the raw dump get through the deepest trees (tests run on the
// programs' large stack). Nesting past the parser's limit, in any form, is a syntax error, and
// what parses goes through every walk over trees on the programs' stack, and through them or
// to Stack_overflow on a main thread's. Time is measured by bench/nesting_bench.cpp.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/lexer.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tavik/parsing/pprintast.h"
#include "tavik/parsing/printast.h"
#include "tavik/parsing/ast_iterator.h"
#include "tavik/parsing/ast_mapper.h"
#include "tavik/parsing/syntaxerr.h"
#include "tavik/parsing/veskinternaltolvarlib.h"
#include "tests/parsing/round_trip.h"
#include "tests/support/global_state.h"
#include "tests/support/parsetree_tools.h"
#include "tests/support/process.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/program.h"

namespace tavik::test {
namespace {

// n copies of s, by doubling: the texts run to tens of megabytes, and the tests' own code is
// not optimised.
std::string repeat(std::string_view s, size_t n) {
  const size_t length = s.size() * n;
  std::string out;
  out.reserve(length);
  if (n == 0) return out;
  out.append(s);
  while (out.size() * 2 <= length) out.append(out);
  out.append(out, 0, length - out.size());
  return out;
}

// A structure of one item around n levels of a shape.
struct shape {
  const char* name;
  std::string (*text)(size_t n);
};
const shape shapes[] = {
    {"bare expression", [](size_t n) { return "let _ = " + repeat("(", n) + "x" + repeat(")", n); }},
    {"bare pattern", [](size_t n) { return "let " + repeat("(", n) + "x" + repeat(")", n) + " = y"; }},
    {"bare type", [](size_t n) { return "type t = " + repeat("(", n) + "int" + repeat(")", n); }},
    {"applied expression", [](size_t n) { return "let _ = " + repeat("f (", n) + "x" + repeat(")", n); }},
    {"applied pattern", [](size_t n) { return "let " + repeat("A (", n) + "x" + repeat(")", n) + " = y"; }},
    {"applied type", [](size_t n) { return "type t = " + repeat("(", n) + "int" + repeat(") list", n); }},
    {"attributes of an expression", [](size_t n) { return "let _ = x" + repeat(" [@a]", n); }},
    {"attributes of a pattern", [](size_t n) { return "let x" + repeat(" [@a]", n) + " = y"; }},
    {"attributes of a type", [](size_t n) { return "type t = int" + repeat(" [@a]", n); }},
};

class Nesting : public Fresh_state {};

// The bytes a parse of the text takes in a fresh arena.
size_t parse_bytes(const std::string& text) {
  Arena arena;
  Lexer::use_arena(arena);
  Ast_helper::arena_scope scope(arena);
  parse_text([](Lexing::lexbuf& lb) { return Parse::implementation(lb); }, text, "the text");
  Lexer::use_default_arena();
  return arena.allocated_bytes();
}

TEST_F(Nesting, MemoryGrowsLinearlyWithTheDepth) {
  constexpr size_t n = 50000;
  for (const shape& s : shapes) {
    size_t once = parse_bytes(s.text(n)), twice = parse_bytes(s.text(2 * n));
    EXPECT_LT(static_cast<double>(twice), 2.5 * static_cast<double>(once)) << s.name;
  }
}

// 10^5 levels print and dump, and the printed text reads back as the same tree.
TEST_F(Nesting, PrintersGetThroughTheDeepestTrees) {
  auto implementation = [](Lexing::lexbuf& lb) { return Parse::implementation(lb); };
  for (const shape& s : shapes) {
    Parsetree::structure str = parse_text(implementation, s.text(100000), "the text");
    std::string text = printed([&](Format::formatter& f) { Pprintast::structure(f, str); });
    std::string dumped = printed([&](Format::formatter& f) { Printast::implementation(f, str); });
    EXPECT_NE(dumped.find("structure_item"), std::string::npos) << s.name;
    Parsetree::structure back = parse_text(implementation, text, "the printed text");
    EXPECT_EQ(tree_difference(str, back, location_check::ignored), "") << s.name;
  }
}

// Nested forms as the parser meets them: n levels around a leaf, or n links of a chain.
struct nested_form {
  const char* name;
  std::string (*text)(size_t n);
};
std::string nest(std::string_view open, std::string_view leaf, std::string_view close, size_t n) {
  return repeat(open, n) + std::string(leaf) + repeat(close, n);
}
const nested_form nested_forms[] = {
    {"parentheses", [](size_t n) { return "let _ = " + nest("(", "x", ")", n); }},
    {"brackets", [](size_t n) { return "let _ = " + nest("[", "x", "]", n); }},
    {"arrays", [](size_t n) { return "let _ = " + nest("[|", "x", "|]", n); }},
    {"let", [](size_t n) { return "let _ = " + repeat("let x = 1 in ", n) + "x"; }},
    {"fun", [](size_t n) { return "let _ = " + repeat("fun x -> ", n) + "x"; }},
    {"if", [](size_t n) { return "let _ = " + repeat("if c then ", n) + "x"; }},
    {"match", [](size_t n) { return "let _ = " + repeat("match x with _ -> ", n) + "x"; }},
    {"scrutinees", [](size_t n) { return "let _ = " + nest("match ", "x", " with _ -> x", n); }},
    {"record update", [](size_t n) { return "let _ = " + nest("{", "r", " with a = 1}", n); }},
    {"sequence", [](size_t n) { return "let _ = " + repeat("x; ", n) + "x"; }},
    {"struct", [](size_t n) { return nest("module M = struct ", "", " end", n); }},
    {"sig", [](size_t n) { return nest("module type S = sig module M : sig ", "", " end end", n); }},
    {"functor types", [](size_t n) { return "module type S = " + repeat("S -> ", n) + "S"; }},
    {"constraints", [](size_t n) { return "module type S = S" + repeat(" with type t = int", n); }},
    {"functor applications", [](size_t n) { return "module M = F" + repeat("(X)", n); }},
    {"field chain", [](size_t n) { return "let _ = x" + repeat(".f", n); }},
    {"method chain", [](size_t n) { return "let _ = x" + repeat("#m", n); }},
    {"index chain", [](size_t n) { return "let _ = x" + repeat(".(0)", n); }},
    {"local opens", [](size_t n) { return "let _ = " + nest("M.(", "x", ")", n); }},
    {"paths", [](size_t n) { return "let _ = " + repeat("M.", n) + "x"; }},
    {"arrows", [](size_t n) { return "type t = " + repeat("a -> ", n) + "a"; }},
    {"type applications", [](size_t n) { return "type t = a" + repeat(" list", n); }},
    {"left infix chain", [](size_t n) { return "let _ = x" + repeat(" + x", n); }},
    {"right infix chain", [](size_t n) { return "let _ = x" + repeat(" :: x", n); }},
    {"applications", [](size_t n) { return "let _ = " + nest("f (", "x", ")", n); }},
    {"patterns", [](size_t n) { return "let " + nest("A (", "x", ")", n) + " = y"; }},
    {"or-patterns", [](size_t n) { return "let x" + repeat(" | x", n) + " = y"; }},
    {"classes", [](size_t n) { return "class c = " + nest("object inherit ", "d", " end", n); }},
};

// What became of a text on a stack of `stack_bytes` (in a child process, so that a signal shows
// as a status), one word per step: "refused" (a syntax error), or "parsed" then, for each walk
// over the tree, "ok" or "overflow" (Stack_overflow). Texts are tried in turn, one line each
// (moved into the lexer in the child: they run to hundreds of megabytes).
std::string nested_form_outcome(std::vector<std::string> texts, size_t stack_bytes) {
  process_result r = run_forked([&] {
    std::string outcome;
    run_with_stack(stack_bytes, [&] {
      for (std::string& text : texts) {
        Arena arena;
        Lexer::use_arena(arena);
        Ast_helper::arena_scope scope(arena);
        Lexing::lexbuf lb = Lexing::from_string(std::move(text));
        Location::init(lb, "a.qx");
        Parsetree::structure str;
        try {
          str = Parse::implementation(lb);
        } catch (const Syntaxerr::Error&) {
          outcome += "refused\n";
          continue;
        }
        outcome += "parsed";
        auto walk = [&](auto work) {
          try {
            work();
            outcome += " ok";
          } catch (const Stack_overflow&) {
            outcome += " overflow";
          }
        };
        auto to_text = [](auto print) {
          std::string out;
          Format::formatter ppf(out);
          print(ppf);
          Format::pp_print_flush(ppf);
        };
        walk([&] { to_text([&](Format::formatter& f) { Pprintast::structure(f, str); }); });
        walk([&] { to_text([&](Format::formatter& f) { Printast::implementation(f, str); }); });
        walk([&] { Ast_iterator::default_iterator.structure(Ast_iterator::default_iterator, str); });
        walk([&] { Ast_mapper::default_mapper.structure(Ast_mapper::default_mapper, str); });
        outcome += "\n";
      }
    });
    std_out().output_string(outcome);
  });
  return r.status == 0 ? r.out : "ended with status " + std::to_string(r.status);
}

// A million levels of any form is past the limit: a syntax error, even on a main thread's stack
// (the parser's own stack is in memory: its work does not depend on the thread's).
TEST_F(Nesting, AMillionLevelsAreASyntaxError) {
  std::vector<std::string> texts;
  std::string refused;
  for (const nested_form& f : nested_forms) {
    texts.push_back(f.text(1000000));
    refused += "refused\n";
  }
  EXPECT_EQ(nested_form_outcome(std::move(texts), size_t{8} << 20), refused);
}

// Whether the text parses.
bool nested_form_parses(const std::string& text) {
  Arena arena;
  Lexer::use_arena(arena);
  Ast_helper::arena_scope scope(arena);
  Lexing::lexbuf lb = Lexing::from_string(text);
  Location::init(lb, "a.qx");
  bool parses = true;
  try {
    Parse::implementation(lb);
  } catch (const Syntaxerr::Error&) {
    parses = false;
  }
  Lexer::use_default_arena();
  return parses;
}

// Lists the tree keeps flat are no nesting: past the limit in length, they parse.
TEST_F(Nesting, LongFlatListsParse) {
  const size_t n = VeskinternalTolvarLib::max_nesting + 1;
  for (const std::string& text : {
           repeat("type t\n", n),
           "module type S = sig " + repeat("type t\n", n) + "end",
           "class c = object " + repeat("val x = 1\n", n) + "end",
           "type t" + repeat(" [@@a]", n),
           "let _ = match x with" + repeat(" | _ -> x", n),
           "let _ = function" + repeat(" | A -> x", n),
           "let _ = try x with" + repeat(" | E -> x", n),
           "let _ = (" + repeat("x, ", n) + "x)",
           "let _ = x" + repeat(" [@a]", n),
           "let x" + repeat(" [@a]", n) + " = y",
           "type t = int" + repeat(" [@a]", n),
           "let _ = [|" + repeat("x; ", n) + "|]",
           "let _ = {" + repeat("a = x; ", n) + "}",
           "let _ = {r with " + repeat("a = x; ", n) + "}",
           "let _ = {< " + repeat("a = x; ", n) + ">}",
           "let _ = f" + repeat(" x", n),
           "let _ = f" + repeat(" ~a:x", n),
           "let _ = x" + repeat(" and x = y", n) + " in x",
           "let x = y" + repeat(" and x = y", n),
           "let (" + repeat("x, ", n) + "x) = y",
           "let [|" + repeat("x; ", n) + "|] = y",
           "let {" + repeat("a; ", n) + "} = y",
           "type t = {" + repeat("a : int; ", n) + "}",
           "type t =" + repeat(" | A", n),
           "type t +=" + repeat(" | A", n),
           "type t = int" + repeat(" * int", n),
           "type t = A of int" + repeat(" * int", n),
           "type t = (" + repeat("int, ", n) + "int) u",
           "type (" + repeat("'a, ", n) + "'b) t",
           "type t = [ `A" + repeat(" | `A", n) + " ]",
           "type t = < " + repeat("a : int; ", n) + ">",
           "type t = int" + repeat(" and t = int", n),
           "type t = int" + repeat(" constraint 'a = int", n),
           "let f : 'a" + repeat(" 'a", n) + ". int = x",
           "module type S = S with type t = int" + repeat(" and type t = int", n),
           "external f : int = \"f\"" + repeat(" \"f\"", n),
       })
    EXPECT_TRUE(nested_form_parses(text)) << text.substr(0, 40);
}

// Long flat lists, and the deepest nesting the parser takes, print (the text reads back as a
// tree that prints the same) and write as a tree file that reads back as a tree that writes the
// same bytes. The deep trees are also compared node by node, both ways (the comparison is too
// slow for the long lists).
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t long_list = 100000;
#else
constexpr size_t long_list = 1000000;
#endif
TEST_F(Nesting, LongListsAndTheDeepestTreesPrintAndWrite) {
  auto implementation = [](Lexing::lexbuf& lb) { return Parse::implementation(lb); };
  auto to_text = [](const Parsetree::structure& str) {
    return printed([&](Format::formatter& f) { Pprintast::structure(f, str); });
  };
  const size_t deepest = VeskinternalTolvarLib::max_nesting - 10;
  const std::pair<std::string, bool> cases[] = {
      {"let _ = [|" + repeat("x; ", long_list) + "|]", false},
      {"let _ = match x with" + repeat(" | _ -> x", long_list), false},
      {"let _ = {" + repeat("a = x; ", long_list) + "}", false},
      {"let _ = " + nest("(", "x", ")", deepest), true},
      {"let _ = x" + repeat(" + x", 70000), true},
      {"let _ = " + nest("[", "x", "]", 39999), true},
  };
  for (const auto& [text, compared] : cases) {
    const std::string what = text.substr(0, 20);
    Arena arena;
    Lexer::use_arena(arena);
    Ast_helper::arena_scope scope(arena);
    Parsetree::structure str = parse_text(implementation, text, "the text");
    std::string printed_text = to_text(str);
    Parsetree::structure reprinted = parse_text(implementation, printed_text, "the printed text");
    EXPECT_TRUE(to_text(reprinted) == printed_text) << what;
    std::string bytes = Parsetree::structure_to_bytes(str);
    Parsetree::structure back = Parsetree::structure_of_bytes(bytes, arena);
    EXPECT_TRUE(Parsetree::structure_to_bytes(back) == bytes) << what;
    if (compared) {
      EXPECT_EQ(tree_difference(str, reprinted, location_check::ignored), "") << what;
      EXPECT_EQ(tree_difference(str, back), "") << what;
    }
    Lexer::use_default_arena();
  }
}

// Past the limit, the error points into the construct too deep, not where the input ends.
TEST_F(Nesting, TheLimitsErrorPointsIntoTheDeepConstruct) {
  const size_t n = VeskinternalTolvarLib::max_nesting + 10;
  for (const std::string& deep : {nest("(", "x", ")", n), repeat("x :: ", n) + "[]",
                                  "[" + repeat("x; ", n) + "]", repeat("x; ", n) + "x"}) {
    std::string text = "let _ = " + deep + "\nlet y = 1\nlet z = 2\n";
    Arena arena;
    Lexer::use_arena(arena);
    Ast_helper::arena_scope scope(arena);
    Lexing::lexbuf lb = Lexing::from_string(text);
    Location::init(lb, "a.qx");
    try {
      Parse::implementation(lb);
      ADD_FAILURE() << "parsed: " << deep.substr(0, 20);
    } catch (const Syntaxerr::Error& e) {
      const auto* item = std::get_if<Syntaxerr::Unexpected_item>(&e.err());
      ASSERT_NE(item, nullptr) << deep.substr(0, 20);
      EXPECT_EQ(item->what, "nesting this deep");
      // Within the first line, which holds the construct.
      EXPECT_EQ(item->loc.start_pos().line_number, 1) << deep.substr(0, 20);
      EXPECT_EQ(item->loc.end_pos().line_number, 1) << deep.substr(0, 20);
      EXPECT_GE(item->loc.start_pos().char_offset, 8) << deep.substr(0, 20);
    }
    Lexer::use_default_arena();
  }
}

// Deep forms within the limit (the deepest below a share of it: the walks at the limit itself
// take minutes, and more under the sanitizers) get through every walk on the programs' stack,
// and through it or to a clean Stack_overflow on a main thread's.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t walked_share = 64;
#else
constexpr size_t walked_share = 16;
#endif
TEST_F(Nesting, WhatParsesIsWalkedOrRefusedCleanly) {
  for (const nested_form& f : nested_forms) {
    std::string text;
    for (size_t levels = VeskinternalTolvarLib::max_nesting / walked_share;
         text.empty() && levels > 1000;
         levels = levels * 3 / 4)
      if (std::string t = f.text(levels); nested_form_parses(t)) text = std::move(t);
    ASSERT_FALSE(text.empty()) << f.name;
    EXPECT_EQ(nested_form_outcome({text}, large_stack_size), "parsed ok ok ok ok\n") << f.name;
    const std::string small = nested_form_outcome({text}, size_t{8} << 20);
    EXPECT_TRUE(small.starts_with("parsed") && small.find("status") == std::string::npos)
        << f.name << ": " << small;
  }
}

}  // namespace
}  // namespace tavik::test
