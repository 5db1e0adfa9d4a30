// Deep nesting from outside text: parentheses around expressions, patterns and type expressions
// (bare, or each around a node), and long runs of attributes, cost memory linear in their number,
// and the source printer and the raw dump get through the deepest trees (tests run on the
// programs' large stack). Time is measured by bench/nesting_bench.cpp.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "parsing/ast_helper.h"
#include "parsing/lexer.h"
#include "parsing/location.h"
#include "parsing/parse.h"
#include "parsing/pprintast.h"
#include "parsing/printast.h"
#include "tests/parsing/round_trip.h"
#include "tests/support/global_state.h"
#include "tests/support/parsetree_tools.h"
#include "utils/arena.h"

namespace tavik::test {
namespace {

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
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

}  // namespace
}  // namespace tavik::test
