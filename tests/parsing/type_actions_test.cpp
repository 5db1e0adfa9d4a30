// The grammar's actions for patterns, core types and type declarations: source snippets parsed
// through the entry points and compared through the raw dumps of their trees, and the syntax
// errors these rules raise.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/parsing/printast.h"
#include "tavik/parsing/syntaxerr.h"
#include "tests/parsing/parsed_dump.h"
#include "tests/support/global_state.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"

namespace tavik {
namespace {

using test::entry;
using test::parsed;

// The tests assign Clflags::locations and Location::input_name, which are not members of the
// fixture, and none of them puts the old value back. A test must therefore set what its expected
// text depends on before it parses, and must not lean on the order in which the tests run. The
// syntax error tests set neither, because the reports they expect are written with file and
// character ranges of their own.
class Type_actions_test : public test::Fresh_state {
 protected:
  // Runs a table of source and expected text pairs through one entry point. The entry decides
  // which grammar rule must accept the whole source, so the same snippet can be valid for one
  // entry and an error for another. The second string is either the dump of the tree or, for a
  // source that must fail, the full error report, so accepted and rejected input share one table
  // format.
  static void check(entry e, std::initializer_list<test::dump_case> cases) { test::check_dumps(e, cases); }
};

// ---- Patterns ----

// Every form, and how or-patterns, aliases, tuples, `::` and application group.
TEST_F(Type_actions_test, PatternForms) {
  // With locations off the dump holds only the shape of the tree, which keeps these cases
  // independent of columns. The blank before the newline in "pattern \n" is what remains where the
  // location would stand, so it belongs to the expected text and must be kept when a case is
  // edited. Ghost marks vanish as well, so a case here cannot tell a ghost node from a real one.
  Clflags::locations = false;
  // The first source reads as ((((x, _), y) as z) | `A (lazy w)) | exception E: the alias takes
  // the whole tuple, and or-patterns nest to the left, while :: nests to the right. Application
  // binds tighter than both :: and the comma, so "C p, q" is a pair whose first part is C p. The
  // sign of -1 is folded into the constant, and interval bounds print as hexadecimal character
  // codes, 61 for 'a' and 7a for 'z'. In lazy%e [@a] p the extension wraps the lazy pattern and
  // the attribute stays on the inner node.
  check(entry::pattern, {
    {"(x, _), y as z | `A (lazy w) | exception E",
       "pattern \n"
       "  Ppat_or\n"
       "  pattern \n"
       "    Ppat_or\n"
       "    pattern \n"
       "      Ppat_alias \"z\" \n"
       "      pattern \n"
       "        Ppat_tuple\n"
       "        [\n"
       "          pattern \n"
       "            Ppat_tuple\n"
       "            [\n"
       "              pattern \n"
       "                Ppat_var \"x\" \n"
       "              pattern \n"
       "                Ppat_any\n"
       "            ]\n"
       "          pattern \n"
       "            Ppat_var \"y\" \n"
       "        ]\n"
       "    pattern \n"
       "      Ppat_variant \"A\"\n"
       "      Some\n"
       "        pattern \n"
       "          Ppat_lazy\n"
       "          pattern \n"
       "            Ppat_var \"w\" \n"
       "  pattern \n"
       "    Ppat_exception\n"
       "    pattern \n"
       "      Ppat_construct \"E\" \n"
       "      None\n"},
    {"C (type a b) p :: x :: y",
       "pattern \n"
       "  Ppat_construct \"::\" \n"
       "  Some\n"
       "    []\n"
       "    pattern \n"
       "      Ppat_tuple\n"
       "      [\n"
       "        pattern \n"
       "          Ppat_construct \"C\" \n"
       "          Some\n"
       "            [\n"
       "              \"a\" \n"
       "              \"b\" \n"
       "            ]\n"
       "            pattern \n"
       "              Ppat_var \"p\" \n"
       "        pattern \n"
       "          Ppat_construct \"::\" \n"
       "          Some\n"
       "            []\n"
       "            pattern \n"
       "              Ppat_tuple\n"
       "              [\n"
       "                pattern \n"
       "                  Ppat_var \"x\" \n"
       "                pattern \n"
       "                  Ppat_var \"y\" \n"
       "              ]\n"
       "      ]\n"},
    {"C p, q",
       "pattern \n"
       "  Ppat_tuple\n"
       "  [\n"
       "    pattern \n"
       "      Ppat_construct \"C\" \n"
       "      Some\n"
       "        []\n"
       "        pattern \n"
       "          Ppat_var \"p\" \n"
       "    pattern \n"
       "      Ppat_var \"q\" \n"
       "  ]\n"},
    {"C | `A",
       "pattern \n"
       "  Ppat_or\n"
       "  pattern \n"
       "    Ppat_construct \"C\" \n"
       "    None\n"
       "  pattern \n"
       "    Ppat_variant \"A\"\n"
       "    None\n"},
    {"[| |], [| a; b |], 'a'..'z', -1, #t, M.(p), M.[], M.{ x }, [%e], x [@a]",
       "pattern \n"
       "  Ppat_tuple\n"
       "  [\n"
       "    pattern \n"
       "      Ppat_array\n"
       "      []\n"
       "    pattern \n"
       "      Ppat_array\n"
       "      [\n"
       "        pattern \n"
       "          Ppat_var \"a\" \n"
       "        pattern \n"
       "          Ppat_var \"b\" \n"
       "      ]\n"
       "    pattern \n"
       "      Ppat_interval PConst_char 61..PConst_char 7a\n"
       "    pattern \n"
       "      Ppat_constant PConst_int (-1,None)\n"
       "    pattern \n"
       "      Ppat_type\n"
       "      \"t\" \n"
       "    pattern \n"
       "      Ppat_open \"\"M\" \"\n"
       "      pattern \n"
       "        Ppat_var \"p\" \n"
       "    pattern \n"
       "      Ppat_open \"\"M\" \"\n"
       "      pattern \n"
       "        Ppat_construct \"[]\" \n"
       "        None\n"
       "    pattern \n"
       "      Ppat_open \"\"M\" \"\n"
       "      pattern \n"
       "        Ppat_record Closed\n"
       "        [\n"
       "          \"x\" \n"
       "            pattern \n"
       "              Ppat_var \"x\" \n"
       "        ]\n"
       "    pattern \n"
       "      Ppat_extension \"e\"\n"
       "      []\n"
       "    pattern \n"
       "      attribute \"a\"\n"
       "        []\n"
       "      Ppat_var \"x\" \n"
       "  ]\n"},
    {"(module M), (module _), lazy%e [@a] p, exception%e E",
       "pattern \n"
       "  Ppat_tuple\n"
       "  [\n"
       "    pattern \n"
       "      Ppat_unpack \"M\" \n"
       "    pattern \n"
       "      Ppat_unpack \"_\" \n"
       "    pattern \n"
       "      Ppat_extension \"e\"\n"
       "      pattern \n"
       "        attribute \"a\"\n"
       "          []\n"
       "        Ppat_lazy\n"
       "        pattern \n"
       "          Ppat_var \"p\" \n"
       "    pattern \n"
       "      Ppat_extension \"e\"\n"
       "      pattern \n"
       "        Ppat_exception\n"
       "        pattern \n"
       "          Ppat_construct \"E\" \n"
       "          None\n"
       "  ]\n"},
  });
}

// `{ l }` and `{ l : t }` pun the label (made ghost) into a variable at the label; `{ l = p }`
// keeps p, `{ l : t = p }` constrains it from the colon on; `; _` opens the record.
TEST_F(Type_actions_test, RecordPatterns) {
  // The first table pins only which pattern each field receives. Whether a label is ghost and
  // where a constraint begins show up only in positions, so those two points are left to the
  // second table of this test.
  Clflags::locations = false;
  // A qualified label keeps its path while the variable made from it takes the last component: M.y
  // : t is the field "M.y" holding the variable y constrained by t. The wildcard at the end adds
  // no entry to the field list; it only turns Closed into Open, unlike w = _, which is an ordinary
  // field holding Ppat_any. A trailing semicolon changes nothing, so "{ x; _; }" stays Open and "{
  // x; }" stays Closed.
  check(entry::pattern, {
    {"{ x; M.y : t; z : u = p; w = _; _ }",
       "pattern \n"
       "  Ppat_record Open\n"
       "  [\n"
       "    \"x\" \n"
       "      pattern \n"
       "        Ppat_var \"x\" \n"
       "    \"M.y\" \n"
       "      pattern \n"
       "        Ppat_constraint\n"
       "        pattern \n"
       "          Ppat_var \"y\" \n"
       "        core_type \n"
       "          Ptyp_constr \"t\" \n"
       "          []\n"
       "    \"z\" \n"
       "      pattern \n"
       "        Ppat_constraint\n"
       "        pattern \n"
       "          Ppat_var \"p\" \n"
       "        core_type \n"
       "          Ptyp_constr \"u\" \n"
       "          []\n"
       "    \"w\" \n"
       "      pattern \n"
       "        Ppat_any\n"
       "  ]\n"},
    {"{ x; _; }",
       "pattern \n"
       "  Ppat_record Open\n"
       "  [\n"
       "    \"x\" \n"
       "      pattern \n"
       "        Ppat_var \"x\" \n"
       "  ]\n"},
    {"{ x; }",
       "pattern \n"
       "  Ppat_record Closed\n"
       "  [\n"
       "    \"x\" \n"
       "      pattern \n"
       "        Ppat_var \"x\" \n"
       "  ]\n"},
  });
  // The flag is switched within the test, after the first table has been checked, because the
  // cases that follow compare positions. Moving this assignment above the first table would make
  // its expected strings, written without locations, fail.
  Clflags::locations = true;
  // In "{ M.x : t }" there is no pattern of its own, so the constraint starts at the label and
  // runs to the end of the type, 2 to 9, the variable sits at the label's 2 to 5, and the label
  // itself is marked ghost. In "{ x : t = p }" the label is real at 2 to 3 and the constraint
  // starts at the colon, 4 to 11. The dump prints the pattern p (10 to 11) before the type t (6 to
  // 7), although the type is written first.
  check(entry::pattern, {
    {"{ M.x : t }",
       "pattern (a.qx[1,0+0]..[1,0+11])\n"
       "  Ppat_record Closed\n"
       "  [\n"
       "    \"M.x\" (a.qx[1,0+2]..[1,0+5]) ghost\n"
       "      pattern (a.qx[1,0+2]..[1,0+9])\n"
       "        Ppat_constraint\n"
       "        pattern (a.qx[1,0+2]..[1,0+5])\n"
       "          Ppat_var \"x\" (a.qx[1,0+2]..[1,0+5])\n"
       "        core_type (a.qx[1,0+8]..[1,0+9])\n"
       "          Ptyp_constr \"t\" (a.qx[1,0+8]..[1,0+9])\n"
       "          []\n"
       "  ]\n"},
    {"{ x : t = p }",
       "pattern (a.qx[1,0+0]..[1,0+13])\n"
       "  Ppat_record Closed\n"
       "  [\n"
       "    \"x\" (a.qx[1,0+2]..[1,0+3])\n"
       "      pattern (a.qx[1,0+4]..[1,0+11])\n"
       "        Ppat_constraint\n"
       "        pattern (a.qx[1,0+10]..[1,0+11])\n"
       "          Ppat_var \"p\" (a.qx[1,0+10]..[1,0+11])\n"
       "        core_type (a.qx[1,0+6]..[1,0+7])\n"
       "          Ptyp_constr \"t\" (a.qx[1,0+6]..[1,0+7])\n"
       "          []\n"
       "  ]\n"},
  });
}

// Parentheses relocate the pattern inside (a local open does not); a list literal is ghost cons
// cells under one real node; the constructors of M.[] and M.() span the whole.
TEST_F(Type_actions_test, PatternLocations) {
  // A position prints as [line, start of the line + column], and a range excludes its end. In
  // these one-line sources the line start is 0, so the number after the plus sign is also the
  // offset in the source: 0+0 to 0+5 covers the five characters of "((p))".
  Clflags::locations = true;
  // In "((p))" the node grows to 0 to 5 while the name keeps 2 to 3. In "[a; b;]" each cons cell
  // runs from its element to the closing bracket, 1 to 7 and then 4 to 7, and the final [] sits on
  // the bracket itself, 6 to 7. For "x :: y" the constructor name is the operator at 2 to 4 and
  // only the argument tuple is ghost. M.(p) leaves p at 3 to 4, yet the inner node of M.() covers
  // 0 to 4 with its name at 2 to 4. A trailing attribute does not widen the pattern: "x [@a]" ends
  // at 1.
  check(entry::pattern, {
    {"((p))",
       "pattern (a.qx[1,0+0]..[1,0+5])\n"
       "  Ppat_var \"p\" (a.qx[1,0+2]..[1,0+3])\n"},
    {"(p : t)",
       "pattern (a.qx[1,0+0]..[1,0+7])\n"
       "  Ppat_constraint\n"
       "  pattern (a.qx[1,0+1]..[1,0+2])\n"
       "    Ppat_var \"p\" (a.qx[1,0+1]..[1,0+2])\n"
       "  core_type (a.qx[1,0+5]..[1,0+6])\n"
       "    Ptyp_constr \"t\" (a.qx[1,0+5]..[1,0+6])\n"
       "    []\n"},
    {"M.(p)",
       "pattern (a.qx[1,0+0]..[1,0+5])\n"
       "  Ppat_open \"\"M\" (a.qx[1,0+0]..[1,0+1])\"\n"
       "  pattern (a.qx[1,0+3]..[1,0+4])\n"
       "    Ppat_var \"p\" (a.qx[1,0+3]..[1,0+4])\n"},
    {"[a; b;]",
       "pattern (a.qx[1,0+0]..[1,0+7])\n"
       "  Ppat_construct \"::\" (a.qx[1,0+1]..[1,0+7]) ghost\n"
       "  Some\n"
       "    []\n"
       "    pattern (a.qx[1,0+1]..[1,0+7]) ghost\n"
       "      Ppat_tuple\n"
       "      [\n"
       "        pattern (a.qx[1,0+1]..[1,0+2])\n"
       "          Ppat_var \"a\" (a.qx[1,0+1]..[1,0+2])\n"
       "        pattern (a.qx[1,0+4]..[1,0+7]) ghost\n"
       "          Ppat_construct \"::\" (a.qx[1,0+4]..[1,0+7]) ghost\n"
       "          Some\n"
       "            []\n"
       "            pattern (a.qx[1,0+4]..[1,0+7]) ghost\n"
       "              Ppat_tuple\n"
       "              [\n"
       "                pattern (a.qx[1,0+4]..[1,0+5])\n"
       "                  Ppat_var \"b\" (a.qx[1,0+4]..[1,0+5])\n"
       "                pattern (a.qx[1,0+6]..[1,0+7]) ghost\n"
       "                  Ppat_construct \"[]\" (a.qx[1,0+6]..[1,0+7]) ghost\n"
       "                  None\n"
       "              ]\n"
       "      ]\n"},
    {"x :: y",
       "pattern (a.qx[1,0+0]..[1,0+6])\n"
       "  Ppat_construct \"::\" (a.qx[1,0+2]..[1,0+4])\n"
       "  Some\n"
       "    []\n"
       "    pattern (a.qx[1,0+0]..[1,0+6]) ghost\n"
       "      Ppat_tuple\n"
       "      [\n"
       "        pattern (a.qx[1,0+0]..[1,0+1])\n"
       "          Ppat_var \"x\" (a.qx[1,0+0]..[1,0+1])\n"
       "        pattern (a.qx[1,0+5]..[1,0+6])\n"
       "          Ppat_var \"y\" (a.qx[1,0+5]..[1,0+6])\n"
       "      ]\n"},
    {"M.()",
       "pattern (a.qx[1,0+0]..[1,0+4])\n"
       "  Ppat_open \"\"M\" (a.qx[1,0+0]..[1,0+1])\"\n"
       "  pattern (a.qx[1,0+0]..[1,0+4])\n"
       "    Ppat_construct \"()\" (a.qx[1,0+2]..[1,0+4])\n"
       "    None\n"},
    {"M.[]",
       "pattern (a.qx[1,0+0]..[1,0+4])\n"
       "  Ppat_open \"\"M\" (a.qx[1,0+0]..[1,0+1])\"\n"
       "  pattern (a.qx[1,0+0]..[1,0+4])\n"
       "    Ppat_construct \"[]\" (a.qx[1,0+2]..[1,0+4])\n"
       "    None\n"},
    {"x [@a]",
       "pattern (a.qx[1,0+0]..[1,0+1])\n"
       "  attribute \"a\"\n"
       "    []\n"
       "  Ppat_var \"x\" (a.qx[1,0+0]..[1,0+1])\n"},
  });
}

// Each pair of parentheses pushes the location it replaces; a ghost one is not kept.
TEST_F(Type_actions_test, ParenthesesStackPatternLocations) {
  // Parses the source as a pattern and renders the location stack of the outermost node as
  // "start-end " pairs. The dumps do not serve here: the one for "((p))" in PatternLocations shows
  // the final range and the name's range but not the range in between. The node's current location
  // is not part of the result, only those it had before.
  const auto stack_of = [](std::string_view source) {
    Lexing::lexbuf lb = Lexing::from_string(std::string(source));
    std::string out;
    // Entries are written in stored order, which is what lets the expectations check that the
    // latest replaced location comes first. Each entry ends with a blank, so the expected strings
    // do too, and an empty stack yields an empty string. As in the dumps, the end offset is
    // exclusive.
    for (const Location::t& l : Parse::pattern(lb)->ppat_loc_stack)
      out += std::to_string(l.start_pos().char_offset) + "-" +
             std::to_string(l.end_pos().char_offset) + " ";
    return out;
  };
  // The variable starts at 2-3. The inner parentheses push that and move the node to 1-4, then the
  // outer ones push 1-4 and move it to 0-5. Reading from the newest gives 1-4 before 2-3, and 0-5
  // is absent because it is still the node's own location.
  EXPECT_EQ(stack_of("((p))"), "1-4 2-3 ");
  // One pair of parentheses leaves one entry, and a wildcard is treated like a variable: its own
  // 1-2 is pushed when the node becomes 0-3.
  EXPECT_EQ(stack_of("(_)"), "1-2 ");
  // The list node is real and covers 1-4, so the parentheses push it. The cons cell from which
  // that node is built would run from the element to the closing bracket, 2-4, but it is ghost, so
  // turning it into the real list node leaves no entry. A second pair here would mean that ghost
  // locations had begun to reach the stack.
  EXPECT_EQ(stack_of("([a])"), "1-4 ");
  // The parentheses of a local open belong to the open itself. The outermost node is the
  // Ppat_open, created with its final range, so nothing has been replaced and the stack is empty.
  // This matches the M.(p) case of PatternLocations, where p keeps 3 to 4 instead of growing to
  // the parentheses.
  EXPECT_EQ(stack_of("M.(p)"), "");
}

// Three kinds of report are pinned: an unclosed bracket, which names the expected closer and also
// points back at its opener; a missing construct, which names what was expected; and the bare
// syntax error for input that no more specific rule covers. The wording and the final full stop
// differ between them, and the comparison includes both.
TEST_F(Type_actions_test, PatternSyntaxErrors) {
  // Input that ends too early is reported as an empty range at its end, so "(p" fails at 2-2,
  // whereas a wrong token is reported over its own characters. In "[x |]" the lexer reads |] as
  // one token, hence the range 3-5 and the missing plain bracket. For "M.(p" the opener is the
  // parenthesis at 2-3, not the module name. "M.(" stops where a pattern must begin, so it asks
  // for a pattern and does not mention the parenthesis.
  check(entry::pattern, {
    {"(p",
       "File \"a.qx\", line 1, characters 2-2:\n"
       "Error: Syntax error: ')' expected\n"
       "File \"a.qx\", line 1, characters 0-1:\n"
       "  This '(' might be unmatched\n"},
    {"(p ]",
       "File \"a.qx\", line 1, characters 3-4:\n"
       "Error: Syntax error: ')' expected\n"
       "File \"a.qx\", line 1, characters 0-1:\n"
       "  This '(' might be unmatched\n"},
    {"p as 1",
       "File \"a.qx\", line 1, characters 5-6:\n"
       "Error: Syntax error: identifier expected.\n"},
    {"p |",
       "File \"a.qx\", line 1, characters 3-3:\n"
       "Error: Syntax error: pattern expected.\n"},
    {"p ::",
       "File \"a.qx\", line 1, characters 4-4:\n"
       "Error: Syntax error: pattern expected.\n"},
    {"p,",
       "File \"a.qx\", line 1, characters 2-2:\n"
       "Error: Syntax error: pattern expected.\n"},
    {"(p :",
       "File \"a.qx\", line 1, characters 4-4:\n"
       "Error: Syntax error: type expected.\n"},
    {"(p : t",
       "File \"a.qx\", line 1, characters 6-6:\n"
       "Error: Syntax error: ')' expected\n"
       "File \"a.qx\", line 1, characters 0-1:\n"
       "  This '(' might be unmatched\n"},
    {"[x |]",
       "File \"a.qx\", line 1, characters 3-5:\n"
       "Error: Syntax error: ']' expected\n"
       "File \"a.qx\", line 1, characters 0-1:\n"
       "  This '[' might be unmatched\n"},
    {"[| x ]",
       "File \"a.qx\", line 1, characters 5-6:\n"
       "Error: Syntax error: '|]' expected\n"
       "File \"a.qx\", line 1, characters 0-2:\n"
       "  This '[|' might be unmatched\n"},
    {"M.(",
       "File \"a.qx\", line 1, characters 3-3:\n"
       "Error: Syntax error: pattern expected.\n"},
    {"M.(p",
       "File \"a.qx\", line 1, characters 4-4:\n"
       "Error: Syntax error: ')' expected\n"
       "File \"a.qx\", line 1, characters 2-3:\n"
       "  This '(' might be unmatched\n"},
    {"{ _ }",
       "File \"a.qx\", line 1, characters 2-3:\n"
       "Error: Syntax error\n"},
    {"[;]",
       "File \"a.qx\", line 1, characters 1-2:\n"
       "Error: Syntax error\n"},
  });
}

// ---- Core types ----

TEST_F(Type_actions_test, CoreTypeForms) {
  // Precedence and nesting are the subject here, and both show in the shape of the tree alone, so
  // positions are left out. CoreTypeLocationsAndComments covers where the nodes are placed.
  Clflags::locations = false;
  // An alias takes the whole arrow to its left, and arrows nest to the right. A product is one
  // flat tuple, so a * b * c has three members, not a pair within a pair. Postfix application
  // nests outwards, so "int list list" is list applied to int list, and "t list #c" passes t list
  // as the one argument of the class. "?y:" and the spaced "? z:" both give an Optional label.
  // Parentheses around a single argument, as in (int) t, leave the same tree as int t. Attributes
  // keep their written order.
  check(entry::core_type, {
    {"a -> b -> c as 'x",
       "core_type \n"
       "  Ptyp_alias \"x\"\n"
       "  core_type \n"
       "    Ptyp_arrow\n"
       "    Nolabel\n"
       "    core_type \n"
       "      Ptyp_constr \"a\" \n"
       "      []\n"
       "    core_type \n"
       "      Ptyp_arrow\n"
       "      Nolabel\n"
       "      core_type \n"
       "        Ptyp_constr \"b\" \n"
       "        []\n"
       "      core_type \n"
       "        Ptyp_constr \"c\" \n"
       "        []\n"},
    {"a * b * c -> d",
       "core_type \n"
       "  Ptyp_arrow\n"
       "  Nolabel\n"
       "  core_type \n"
       "    Ptyp_tuple\n"
       "    [\n"
       "      core_type \n"
       "        Ptyp_constr \"a\" \n"
       "        []\n"
       "      core_type \n"
       "        Ptyp_constr \"b\" \n"
       "        []\n"
       "      core_type \n"
       "        Ptyp_constr \"c\" \n"
       "        []\n"
       "    ]\n"
       "  core_type \n"
       "    Ptyp_constr \"d\" \n"
       "    []\n"},
    {"x:int -> ?y:int -> ? z: int -> unit",
       "core_type \n"
       "  Ptyp_arrow\n"
       "  Labelled \"x\"\n"
       "  core_type \n"
       "    Ptyp_constr \"int\" \n"
       "    []\n"
       "  core_type \n"
       "    Ptyp_arrow\n"
       "    Optional \"y\"\n"
       "    core_type \n"
       "      Ptyp_constr \"int\" \n"
       "      []\n"
       "    core_type \n"
       "      Ptyp_arrow\n"
       "      Optional \"z\"\n"
       "      core_type \n"
       "        Ptyp_constr \"int\" \n"
       "        []\n"
       "      core_type \n"
       "        Ptyp_constr \"unit\" \n"
       "        []\n"},
    {"int list list * (int, string) t * (int) t",
       "core_type \n"
       "  Ptyp_tuple\n"
       "  [\n"
       "    core_type \n"
       "      Ptyp_constr \"list\" \n"
       "      [\n"
       "        core_type \n"
       "          Ptyp_constr \"list\" \n"
       "          [\n"
       "            core_type \n"
       "              Ptyp_constr \"int\" \n"
       "              []\n"
       "          ]\n"
       "      ]\n"
       "    core_type \n"
       "      Ptyp_constr \"t\" \n"
       "      [\n"
       "        core_type \n"
       "          Ptyp_constr \"int\" \n"
       "          []\n"
       "        core_type \n"
       "          Ptyp_constr \"string\" \n"
       "          []\n"
       "      ]\n"
       "    core_type \n"
       "      Ptyp_constr \"t\" \n"
       "      [\n"
       "        core_type \n"
       "          Ptyp_constr \"int\" \n"
       "          []\n"
       "      ]\n"
       "  ]\n"},
    {"'a * _ * [%e]",
       "core_type \n"
       "  Ptyp_tuple\n"
       "  [\n"
       "    core_type \n"
       "      Ptyp_var a\n"
       "    core_type \n"
       "      Ptyp_any\n"
       "    core_type \n"
       "      Ptyp_extension \"e\"\n"
       "      []\n"
       "  ]\n"},
    {"#c * t #c * (t, u) #c * t list #c",
       "core_type \n"
       "  Ptyp_tuple\n"
       "  [\n"
       "    core_type \n"
       "      Ptyp_class \"c\" \n"
       "      []\n"
       "    core_type \n"
       "      Ptyp_class \"c\" \n"
       "      [\n"
       "        core_type \n"
       "          Ptyp_constr \"t\" \n"
       "          []\n"
       "      ]\n"
       "    core_type \n"
       "      Ptyp_class \"c\" \n"
       "      [\n"
       "        core_type \n"
       "          Ptyp_constr \"t\" \n"
       "          []\n"
       "        core_type \n"
       "          Ptyp_constr \"u\" \n"
       "          []\n"
       "      ]\n"
       "    core_type \n"
       "      Ptyp_class \"c\" \n"
       "      [\n"
       "        core_type \n"
       "          Ptyp_constr \"list\" \n"
       "          [\n"
       "            core_type \n"
       "              Ptyp_constr \"t\" \n"
       "              []\n"
       "          ]\n"
       "      ]\n"
       "  ]\n"},
    {"int [@a] [@b]",
       "core_type \n"
       "  attribute \"a\"\n"
       "    []\n"
       "  attribute \"b\"\n"
       "    []\n"
       "  Ptyp_constr \"int\" \n"
       "  []\n"},
  });
}

// Members in written order, `..` opening the type; a method takes the attributes on both sides
// of its semicolon and the comment after them.
TEST_F(Type_actions_test, ObjectTypes) {
  // The first table checks members and openness without positions, and the second turns them on
  // for documentation comments, whose string constants carry the range of the comment they come
  // from.
  Clflags::locations = false;
  // The five members of the tuple separate cases that differ by little: "< >" is Closed and "< ..
  // >" is Open, both with no methods. In the fourth, [@a] stands before the semicolon and [@b]
  // after it, and both land on m in that order. A method type may be polymorphic, which gives a
  // Ptyp_poly around the arrow; the same 'a. prefix on a plain core type is rejected in
  // CoreTypeSyntaxErrors. A bare type such as t becomes an Oinherit entry and keeps its place
  // before m.
  check(entry::core_type, {
    {"< > * < .. > * < m : int; .. > * < m : 'a. 'a -> 'a [@a]; [@b] > * < t; m : int >",
       "core_type \n"
       "  Ptyp_tuple\n"
       "  [\n"
       "    core_type \n"
       "      Ptyp_object Closed\n"
       "    core_type \n"
       "      Ptyp_object Open\n"
       "    core_type \n"
       "      Ptyp_object Open\n"
       "        method m\n"
       "          core_type \n"
       "            Ptyp_constr \"int\" \n"
       "            []\n"
       "    core_type \n"
       "      Ptyp_object Closed\n"
       "        method m\n"
       "          attribute \"a\"\n"
       "            []\n"
       "          attribute \"b\"\n"
       "            []\n"
       "          core_type \n"
       "            Ptyp_poly 'a\n"
       "            core_type \n"
       "              Ptyp_arrow\n"
       "              Nolabel\n"
       "              core_type \n"
       "                Ptyp_var a\n"
       "              core_type \n"
       "                Ptyp_var a\n"
       "    core_type \n"
       "      Ptyp_object Closed\n"
       "        Oinherit\n"
       "          core_type \n"
       "            Ptyp_constr \"t\" \n"
       "            []\n"
       "        method m\n"
       "          core_type \n"
       "            Ptyp_constr \"int\" \n"
       "            []\n"
       "  ]\n"},
  });
  // From here on the expected strings contain ranges, so the flag has to change between the two
  // tables and not before the first.
  Clflags::locations = true;
  // Comment A stands at 10 to 18, before the semicolon, and becomes a documentation attribute of
  // m. Comment B stands at 20 to 28, after the semicolon, and appears on neither method, so n is
  // expected without attributes. The type of m still ends at 9: a comment adds an attribute but
  // does not stretch the node beside it. TypeDeclarationLocationsAndComments expects the same
  // split for record fields.
  check(entry::core_type, {
    {"< m : int (** A *); (** B *) n : int >",
       "core_type (a.qx[1,0+0]..[1,0+38])\n"
       "  Ptyp_object Closed\n"
       "    method m\n"
       "      attribute \"tavik.doc\"\n"
       "        [\n"
       "          structure_item (a.qx[1,0+10]..[1,0+18])\n"
       "            Pstr_eval\n"
       "            expression (a.qx[1,0+10]..[1,0+18])\n"
       "              Pexp_constant PConst_string(\" A \",(a.qx[1,0+10]..[1,0+18]),None)\n"
       "        ]\n"
       "      core_type (a.qx[1,0+6]..[1,0+9])\n"
       "        Ptyp_constr \"int\" (a.qx[1,0+6]..[1,0+9])\n"
       "        []\n"
       "    method n\n"
       "      core_type (a.qx[1,0+33]..[1,0+36])\n"
       "        Ptyp_constr \"int\" (a.qx[1,0+33]..[1,0+36])\n"
       "        []\n"},
  });
}

// Exact, open and closed variants; `of &` makes a tag constant; the tags after `>` must be present.
TEST_F(Type_actions_test, PolymorphicVariantTypes) {
  // What matters in these trees is the closed flag, the row members and the optional list of
  // present tags, none of which needs positions.
  Clflags::locations = false;
  // Exact and upper-bounded variants both print Closed, and the last part tells them apart: None
  // for "[ `A ]", Some with an empty list for "[< | `A ]", and Some with A and B when tags follow
  // the > sign. The boolean after a tag says whether it may stand without an argument: true for `A
  // alone, true for "`A of & t" although t is listed, false for "`A of t & u". In that last case
  // the attribute goes to the tag, not to u. A leading bar lets a lone inherited type be written
  // as "[ | t ]".
  check(entry::core_type, {
    {"[ | t ] * [> ] * [> `A | t ] * [< `A | `B > `A `B ] * [< | `A ]",
       "core_type \n"
       "  Ptyp_tuple\n"
       "  [\n"
       "    core_type \n"
       "      Ptyp_variant closed=Closed\n"
       "      [\n"
       "        Rinherit\n"
       "          core_type \n"
       "            Ptyp_constr \"t\" \n"
       "            []\n"
       "      ]\n"
       "      None\n"
       "    core_type \n"
       "      Ptyp_variant closed=Open\n"
       "      []\n"
       "      None\n"
       "    core_type \n"
       "      Ptyp_variant closed=Open\n"
       "      [\n"
       "        Rtag \"A\" true\n"
       "          []\n"
       "        Rinherit\n"
       "          core_type \n"
       "            Ptyp_constr \"t\" \n"
       "            []\n"
       "      ]\n"
       "      None\n"
       "    core_type \n"
       "      Ptyp_variant closed=Closed\n"
       "      [\n"
       "        Rtag \"A\" true\n"
       "          []\n"
       "        Rtag \"B\" true\n"
       "          []\n"
       "      ]\n"
       "      Some\n"
       "        [\n"
       "          \"A\"\n"
       "          \"B\"\n"
       "        ]\n"
       "    core_type \n"
       "      Ptyp_variant closed=Closed\n"
       "      [\n"
       "        Rtag \"A\" true\n"
       "          []\n"
       "      ]\n"
       "      Some\n"
       "        []\n"
       "  ]\n"},
    {"[ `A of & t ] * [ `A of t & u [@a] ] * [ `A | t ] * [ `A ]",
       "core_type \n"
       "  Ptyp_tuple\n"
       "  [\n"
       "    core_type \n"
       "      Ptyp_variant closed=Closed\n"
       "      [\n"
       "        Rtag \"A\" true\n"
       "          [\n"
       "            core_type \n"
       "              Ptyp_constr \"t\" \n"
       "              []\n"
       "          ]\n"
       "      ]\n"
       "      None\n"
       "    core_type \n"
       "      Ptyp_variant closed=Closed\n"
       "      [\n"
       "        Rtag \"A\" false\n"
       "            attribute \"a\"\n"
       "              []\n"
       "          [\n"
       "            core_type \n"
       "              Ptyp_constr \"t\" \n"
       "              []\n"
       "            core_type \n"
       "              Ptyp_constr \"u\" \n"
       "              []\n"
       "          ]\n"
       "      ]\n"
       "      None\n"
       "    core_type \n"
       "      Ptyp_variant closed=Closed\n"
       "      [\n"
       "        Rtag \"A\" true\n"
       "          []\n"
       "        Rinherit\n"
       "          core_type \n"
       "            Ptyp_constr \"t\" \n"
       "            []\n"
       "      ]\n"
       "      None\n"
       "    core_type \n"
       "      Ptyp_variant closed=Closed\n"
       "      [\n"
       "        Rtag \"A\" true\n"
       "          []\n"
       "      ]\n"
       "      None\n"
       "  ]\n"},
  });
}

// Parentheses do not relocate a type; the comment after an arrow's argument documents it.
TEST_F(Type_actions_test, CoreTypeLocationsAndComments) {
  // Both rules tested here show up as ranges, so positions are needed: a parenthesised type must
  // not grow, and a comment must leave the range of the type it documents unchanged.
  Clflags::locations = true;
  // "(t)" keeps 1 to 2, whereas the pattern "((p))" in PatternLocations takes the range of its
  // parentheses. In the second source the comment at 4 to 14 is attached to the argument int,
  // which stays at 0 to 3, and not to the arrow around it. The inner arrow starts at its label,
  // 18, while the labelled argument bool starts after the colon, at 20, so a label belongs to the
  // arrow's range and not to the argument's.
  check(entry::core_type, {
    {"(t)",
       "core_type (a.qx[1,0+1]..[1,0+2])\n"
       "  Ptyp_constr \"t\" (a.qx[1,0+1]..[1,0+2])\n"
       "  []\n"},
    {"int (** doc *) -> x:bool -> unit",
       "core_type (a.qx[1,0+0]..[1,0+32])\n"
       "  Ptyp_arrow\n"
       "  Nolabel\n"
       "  core_type (a.qx[1,0+0]..[1,0+3])\n"
       "    attribute \"tavik.doc\"\n"
       "      [\n"
       "        structure_item (a.qx[1,0+4]..[1,0+14])\n"
       "          Pstr_eval\n"
       "          expression (a.qx[1,0+4]..[1,0+14])\n"
       "            Pexp_constant PConst_string(\" doc \",(a.qx[1,0+4]..[1,0+14]),None)\n"
       "      ]\n"
       "    Ptyp_constr \"int\" (a.qx[1,0+0]..[1,0+3])\n"
       "    []\n"
       "  core_type (a.qx[1,0+18]..[1,0+32])\n"
       "    Ptyp_arrow\n"
       "    Labelled \"x\"\n"
       "    core_type (a.qx[1,0+20]..[1,0+24])\n"
       "      Ptyp_constr \"bool\" (a.qx[1,0+20]..[1,0+24])\n"
       "      []\n"
       "    core_type (a.qx[1,0+28]..[1,0+32])\n"
       "      Ptyp_constr \"unit\" (a.qx[1,0+28]..[1,0+32])\n"
       "      []\n"},
  });
}

// These sources are near misses of forms accepted in the tests above. All of them end in the bare
// syntax error, so the character range is the only part of the report that shows which token
// stopped the parser.
TEST_F(Type_actions_test, CoreTypeSyntaxErrors) {
  // A label needs an arrow after it, so "x:int" fails at its end, 5-5. An alias or an attribute
  // cannot stand unparenthesised before an arrow, and the arrow is reported: 8-10 after 'c and
  // 9-11 after [@a]. A parenthesised list needs a type constructor or a class after it, so "(int,
  // string)" fails at 13-13. The two dots must come last in an object type, so the semicolon after
  // them is refused. "[ t ]" lacks the bar that a lone inherited type needs and fails on the
  // closing bracket.
  check(entry::core_type, {
    {"x:int",
       "File \"a.qx\", line 1, characters 5-5:\n"
       "Error: Syntax error\n"},
    {"a as 'c -> b",
       "File \"a.qx\", line 1, characters 8-10:\n"
       "Error: Syntax error\n"},
    {"int [@a] -> b",
       "File \"a.qx\", line 1, characters 9-11:\n"
       "Error: Syntax error\n"},
    {"(int, string)",
       "File \"a.qx\", line 1, characters 13-13:\n"
       "Error: Syntax error\n"},
    {"'a. 'a",
       "File \"a.qx\", line 1, characters 2-3:\n"
       "Error: Syntax error\n"},
    {"< .. ; m : int >",
       "File \"a.qx\", line 1, characters 5-6:\n"
       "Error: Syntax error\n"},
    {"[ t ]",
       "File \"a.qx\", line 1, characters 4-5:\n"
       "Error: Syntax error\n"},
  });
}

// ---- Type declarations ----

// Manifest, privacy and kind; constructors with and without bars, generalised and with inline
// records; fields; constraints in written order.
TEST_F(Type_actions_test, TypeDeclarations) {
  // Without locations a constructor or field begins with a line holding nothing but indentation,
  // and a field's name is followed on the same line by the indentation of its type, which explains
  // the wide gap after "x". These blanks are part of the compared text, so keep them when copying
  // or re-indenting a case.
  Clflags::locations = false;
  // A declaration may have both a manifest and a kind: t = u = A | B gives Some u together with a
  // variant, while "w = |" is a variant with no constructors, not an abstract type. Recursion is
  // recorded once for the group, privacy per declaration. "B of a * b" has two arguments, not one
  // tuple, and "C of (a -> b)" has one. A constructor written with a colon carries a result type,
  // printed as Some, even without arguments, as in D : t. Two constraints on the same 'a are both
  // kept, and := yields Psig_typesubst in place of Psig_type.
  check(entry::interface, {
    {"type t and u = int and v = private int and w = |",
       "[\n"
       "  signature_item \n"
       "    Psig_type Rec\n"
       "    [\n"
       "      type_declaration \"t\"  \n"
       "        ptype_params =\n"
       "          []\n"
       "        ptype_cstrs =\n"
       "          []\n"
       "        ptype_kind =\n"
       "          Ptype_abstract\n"
       "        ptype_private = Public\n"
       "        ptype_manifest =\n"
       "          None\n"
       "      type_declaration \"u\"  \n"
       "        ptype_params =\n"
       "          []\n"
       "        ptype_cstrs =\n"
       "          []\n"
       "        ptype_kind =\n"
       "          Ptype_abstract\n"
       "        ptype_private = Public\n"
       "        ptype_manifest =\n"
       "          Some\n"
       "            core_type \n"
       "              Ptyp_constr \"int\" \n"
       "              []\n"
       "      type_declaration \"v\"  \n"
       "        ptype_params =\n"
       "          []\n"
       "        ptype_cstrs =\n"
       "          []\n"
       "        ptype_kind =\n"
       "          Ptype_abstract\n"
       "        ptype_private = Private\n"
       "        ptype_manifest =\n"
       "          Some\n"
       "            core_type \n"
       "              Ptyp_constr \"int\" \n"
       "              []\n"
       "      type_declaration \"w\"  \n"
       "        ptype_params =\n"
       "          []\n"
       "        ptype_cstrs =\n"
       "          []\n"
       "        ptype_kind =\n"
       "          Ptype_variant\n"
       "            []\n"
       "        ptype_private = Public\n"
       "        ptype_manifest =\n"
       "          None\n"
       "    ]\n"
       "]\n"},
    {"type nonrec t = u = A | B of a * b | C of (a -> b) and u = | A",
       "[\n"
       "  signature_item \n"
       "    Psig_type Nonrec\n"
       "    [\n"
       "      type_declaration \"t\"  \n"
       "        ptype_params =\n"
       "          []\n"
       "        ptype_cstrs =\n"
       "          []\n"
       "        ptype_kind =\n"
       "          Ptype_variant\n"
       "            [\n"
       "              \n"
       "                \"A\" \n"
       "                []\n"
       "                None\n"
       "              \n"
       "                \"B\" \n"
       "                [\n"
       "                  core_type \n"
       "                    Ptyp_constr \"a\" \n"
       "                    []\n"
       "                  core_type \n"
       "                    Ptyp_constr \"b\" \n"
       "                    []\n"
       "                ]\n"
       "                None\n"
       "              \n"
       "                \"C\" \n"
       "                [\n"
       "                  core_type \n"
       "                    Ptyp_arrow\n"
       "                    Nolabel\n"
       "                    core_type \n"
       "                      Ptyp_constr \"a\" \n"
       "                      []\n"
       "                    core_type \n"
       "                      Ptyp_constr \"b\" \n"
       "                      []\n"
       "                ]\n"
       "                None\n"
       "            ]\n"
       "        ptype_private = Public\n"
       "        ptype_manifest =\n"
       "          Some\n"
       "            core_type \n"
       "              Ptyp_constr \"u\" \n"
       "              []\n"
       "      type_declaration \"u\"  \n"
       "        ptype_params =\n"
       "          []\n"
       "        ptype_cstrs =\n"
       "          []\n"
       "        ptype_kind =\n"
       "          Ptype_variant\n"
       "            [\n"
       "              \n"
       "                \"A\" \n"
       "                []\n"
       "                None\n"
       "            ]\n"
       "        ptype_private = Public\n"
       "        ptype_manifest =\n"
       "          None\n"
       "    ]\n"
       "]\n"},
    {"type t = u = private { x : int } and v = .. and w = private ..",
       "[\n"
       "  signature_item \n"
       "    Psig_type Rec\n"
       "    [\n"
       "      type_declaration \"t\"  \n"
       "        ptype_params =\n"
       "          []\n"
       "        ptype_cstrs =\n"
       "          []\n"
       "        ptype_kind =\n"
       "          Ptype_record\n"
       "            [\n"
       "              \n"
       "                Immutable\n"
       "                \"x\"                 core_type \n"
       "                  Ptyp_constr \"int\" \n"
       "                  []\n"
       "            ]\n"
       "        ptype_private = Private\n"
       "        ptype_manifest =\n"
       "          Some\n"
       "            core_type \n"
       "              Ptyp_constr \"u\" \n"
       "              []\n"
       "      type_declaration \"v\"  \n"
       "        ptype_params =\n"
       "          []\n"
       "        ptype_cstrs =\n"
       "          []\n"
       "        ptype_kind =\n"
       "          Ptype_open\n"
       "        ptype_private = Public\n"
       "        ptype_manifest =\n"
       "          None\n"
       "      type_declaration \"w\"  \n"
       "        ptype_params =\n"
       "          []\n"
       "        ptype_cstrs =\n"
       "          []\n"
       "        ptype_kind =\n"
       "          Ptype_open\n"
       "        ptype_private = Private\n"
       "        ptype_manifest =\n"
       "          None\n"
       "    ]\n"
       "]\n"},
    {"type 'a t = A : int t | C : 'a 'b. 'a * 'b -> ('a, 'b) t | D : t | E of { x : int; mutable y : int }",
       "[\n"
       "  signature_item \n"
       "    Psig_type Rec\n"
       "    [\n"
       "      type_declaration \"t\"  \n"
       "        ptype_params =\n"
       "          [\n"
       "            core_type \n"
       "              Ptyp_var a\n"
       "          ]\n"
       "        ptype_cstrs =\n"
       "          []\n"
       "        ptype_kind =\n"
       "          Ptype_variant\n"
       "            [\n"
       "              \n"
       "                \"A\" \n"
       "                []\n"
       "                Some\n"
       "                  core_type \n"
       "                    Ptyp_constr \"t\" \n"
       "                    [\n"
       "                      core_type \n"
       "                        Ptyp_constr \"int\" \n"
       "                        []\n"
       "                    ]\n"
       "              \n"
       "                \"C\" \n"
       "                pcd_vars = 'a 'b\n"
       "                [\n"
       "                  core_type \n"
       "                    Ptyp_var a\n"
       "                  core_type \n"
       "                    Ptyp_var b\n"
       "                ]\n"
       "                Some\n"
       "                  core_type \n"
       "                    Ptyp_constr \"t\" \n"
       "                    [\n"
       "                      core_type \n"
       "                        Ptyp_var a\n"
       "                      core_type \n"
       "                        Ptyp_var b\n"
       "                    ]\n"
       "              \n"
       "                \"D\" \n"
       "                []\n"
       "                Some\n"
       "                  core_type \n"
       "                    Ptyp_constr \"t\" \n"
       "                    []\n"
       "              \n"
       "                \"E\" \n"
       "                [\n"
       "                  \n"
       "                    Immutable\n"
       "                    \"x\"                     core_type \n"
       "                      Ptyp_constr \"int\" \n"
       "                      []\n"
       "                  \n"
       "                    Mutable\n"
       "                    \"y\"                     core_type \n"
       "                      Ptyp_constr \"int\" \n"
       "                      []\n"
       "                ]\n"
       "                None\n"
       "            ]\n"
       "        ptype_private = Public\n"
       "        ptype_manifest =\n"
       "          None\n"
       "    ]\n"
       "]\n"},
    {"type 'a t constraint 'a = int constraint 'a = bool",
       "[\n"
       "  signature_item \n"
       "    Psig_type Rec\n"
       "    [\n"
       "      type_declaration \"t\"  \n"
       "        ptype_params =\n"
       "          [\n"
       "            core_type \n"
       "              Ptyp_var a\n"
       "          ]\n"
       "        ptype_cstrs =\n"
       "          [\n"
       "            <constraint> \n"
       "              core_type \n"
       "                Ptyp_var a\n"
       "              core_type \n"
       "                Ptyp_constr \"int\" \n"
       "                []\n"
       "            <constraint> \n"
       "              core_type \n"
       "                Ptyp_var a\n"
       "              core_type \n"
       "                Ptyp_constr \"bool\" \n"
       "                []\n"
       "          ]\n"
       "        ptype_kind =\n"
       "          Ptype_abstract\n"
       "        ptype_private = Public\n"
       "        ptype_manifest =\n"
       "          None\n"
       "    ]\n"
       "]\n"},
    {"type t := int and u := A | B",
       "[\n"
       "  signature_item \n"
       "    Psig_typesubst\n"
       "    [\n"
       "      type_declaration \"t\"  \n"
       "        ptype_params =\n"
       "          []\n"
       "        ptype_cstrs =\n"
       "          []\n"
       "        ptype_kind =\n"
       "          Ptype_abstract\n"
       "        ptype_private = Public\n"
       "        ptype_manifest =\n"
       "          Some\n"
       "            core_type \n"
       "              Ptyp_constr \"int\" \n"
       "              []\n"
       "      type_declaration \"u\"  \n"
       "        ptype_params =\n"
       "          []\n"
       "        ptype_cstrs =\n"
       "          []\n"
       "        ptype_kind =\n"
       "          Ptype_variant\n"
       "            [\n"
       "              \n"
       "                \"A\" \n"
       "                []\n"
       "                None\n"
       "              \n"
       "                \"B\" \n"
       "                []\n"
       "                None\n"
       "            ]\n"
       "        ptype_private = Public\n"
       "        ptype_manifest =\n"
       "          None\n"
       "    ]\n"
       "]\n"},
    {"type t += A | B of int",
       "[\n"
       "  signature_item \n"
       "    Psig_typext\n"
       "    type_extension\n"
       "      ptyext_path = \"t\" \n"
       "      ptyext_params =\n"
       "        []\n"
       "      ptyext_constructors =\n"
       "        [\n"
       "          extension_constructor \n"
       "            pext_name = \"A\"\n"
       "            pext_kind =\n"
       "              Pext_decl\n"
       "                []\n"
       "                None\n"
       "          extension_constructor \n"
       "            pext_name = \"B\"\n"
       "            pext_kind =\n"
       "              Pext_decl\n"
       "                [\n"
       "                  core_type \n"
       "                    Ptyp_constr \"int\" \n"
       "                    []\n"
       "                ]\n"
       "                None\n"
       "        ]\n"
       "      ptyext_private = Public\n"
       "]\n"},
  });
  // Rebinding a constructor, B = C, is tested through the implementation entry because an
  // interface refuses it, as TypeDeclarationSyntaxErrors shows for "type t += A = B". One
  // extension may mix a declared constructor and a rebound one, giving Pext_decl for A and
  // Pext_rebind for B. The word private before A applies to the extension as a whole, so it
  // appears once, in ptyext_private.
  check(entry::implementation, {
    {"type t += private A | B = C",
       "[\n"
       "  structure_item \n"
       "    Pstr_typext\n"
       "    type_extension\n"
       "      ptyext_path = \"t\" \n"
       "      ptyext_params =\n"
       "        []\n"
       "      ptyext_constructors =\n"
       "        [\n"
       "          extension_constructor \n"
       "            pext_name = \"A\"\n"
       "            pext_kind =\n"
       "              Pext_decl\n"
       "                []\n"
       "                None\n"
       "          extension_constructor \n"
       "            pext_name = \"B\"\n"
       "            pext_kind =\n"
       "              Pext_rebind\n"
       "                \"C\" \n"
       "        ]\n"
       "      ptyext_private = Private\n"
       "]\n"},
  });
}

// Every variance and injectivity mark, as separate tokens and as one operator token; the
// parameters in written order.
TEST_F(Type_actions_test, TypeParameters) {
  // This test calls the parser itself and does not go through check, so it names the input itself,
  // with the same name that the expected texts of the other tests contain.
  Location::input_name = "a.qx";
  // The marks come in three layouts: alone, as in +'a; joined, as in +!'d and !+'e, where the
  // lexer sees one operator; and spaced, as in + ! 'h, where it sees two tokens. Each layout has
  // to lead to the same pair of variance and injectivity, whichever mark is written first. The
  // last two parameters carry no mark, and one of them has no name either.
  Lexing::lexbuf lb = Lexing::from_string("type (+'a, -'b, !'c, +!'d, !+'e, -!'f, !-'g, + ! 'h, ! - 'i, _, 'j) t");
  const Parsetree::signature sg = Parse::interface(lb);
  // The cast gives null when the item is not a type declaration. The ASSERT form matters here: it
  // leaves the test at once, whereas an EXPECT would record the failure and go on to dereference
  // the null pointer below.
  const auto* item = dyn_as<Parsetree::Psig_type>(sg[0]->psig_desc);
  ASSERT_NE(item, nullptr);
  std::string marks;
  // Each parameter pairs a core type with a second pair, variance first and injectivity second.
  // The loop writes name, variance, injectivity and a blank in that fixed order, whatever the
  // order in the source, so +!'d and !+'e both end in "+!" and can be compared directly.
  for (const auto& [type, vi] : item->decls[0]->ptype_params) {
    // An anonymous parameter is not a Ptyp_var, so the cast gives null and "_" stands in for the
    // name. Its marks are still read below, because they belong to the parameter and not to the
    // variable.
    const auto* var = dyn_as<Parsetree::Ptyp_var>(type->ptyp_desc);
    marks += var ? std::string(var->name) : "_";
    // Any variance other than the two named ones adds nothing, so an unmarked parameter shows its
    // bare name and !'c, which has injectivity only, shows as "c!".
    marks += vi.first == Asttypes::variance::Covariant       ? "+"
             : vi.first == Asttypes::variance::Contravariant ? "-"
                                                              : "";
    marks += vi.second == Asttypes::injectivity::Injective ? "! " : " ";
  }
  // Reading back against the source: !'c gives "c!", -!'f and !-'g give "f-!" and "g-!", and the
  // spaced ! - 'i gives "i-!" just like the joined form. "_" and "j" stay bare. The string ends in
  // a blank because the loop adds one after the last parameter as well.
  EXPECT_EQ(marks, "a+ b- c! d+! e+! f-! g-! h+! i-! _ j ");
}

// Locations of constructors (the bar inside), of fields (from `mutable` when written, the
// semicolon inside) and of constraints (over the two types); documentation comments.
TEST_F(Type_actions_test, TypeDeclarationLocationsAndComments) {
  // Constructors, fields and constraints each have a range of their own besides those of their
  // names and types. With the flag on, that range fills the line which is blank in
  // TypeDeclarations.
  Clflags::locations = true;
  // B runs from its bar to the end of its attribute, 11 to 19, with its name at 13 to 14; A has no
  // bar and covers 9 to 10. Field x runs from mutable at 11 through the semicolon, to 27. Comment
  // A, before the semicolon, documents x, while comment B, after it, reaches neither field. The
  // constraint starts after its keyword, 21 to 29. In the last source the comment has blank lines
  // on both sides, so it becomes a text attribute of u, whose own range still starts at "and":
  // [5,31+0] is offset 31.
  check(entry::interface, {
    {"type t = A | B [@a]",
       "[\n"
       "  signature_item (a.qx[1,0+0]..[1,0+19])\n"
       "    Psig_type Rec\n"
       "    [\n"
       "      type_declaration \"t\" (a.qx[1,0+5]..[1,0+6]) (a.qx[1,0+0]..[1,0+19])\n"
       "        ptype_params =\n"
       "          []\n"
       "        ptype_cstrs =\n"
       "          []\n"
       "        ptype_kind =\n"
       "          Ptype_variant\n"
       "            [\n"
       "              (a.qx[1,0+9]..[1,0+10])\n"
       "                \"A\" (a.qx[1,0+9]..[1,0+10])\n"
       "                []\n"
       "                None\n"
       "              (a.qx[1,0+11]..[1,0+19])\n"
       "                \"B\" (a.qx[1,0+13]..[1,0+14])\n"
       "                attribute \"a\"\n"
       "                  []\n"
       "                []\n"
       "                None\n"
       "            ]\n"
       "        ptype_private = Public\n"
       "        ptype_manifest =\n"
       "          None\n"
       "    ]\n"
       "]\n"},
    {"type t = { mutable x : int; y : 'a. 'a -> 'a [@a] }",
       "[\n"
       "  signature_item (a.qx[1,0+0]..[1,0+51])\n"
       "    Psig_type Rec\n"
       "    [\n"
       "      type_declaration \"t\" (a.qx[1,0+5]..[1,0+6]) (a.qx[1,0+0]..[1,0+51])\n"
       "        ptype_params =\n"
       "          []\n"
       "        ptype_cstrs =\n"
       "          []\n"
       "        ptype_kind =\n"
       "          Ptype_record\n"
       "            [\n"
       "              (a.qx[1,0+11]..[1,0+27])\n"
       "                Mutable\n"
       "                \"x\" (a.qx[1,0+19]..[1,0+20])                core_type (a.qx[1,0+23]..[1,0+26])\n"
       "                  Ptyp_constr \"int\" (a.qx[1,0+23]..[1,0+26])\n"
       "                  []\n"
       "              (a.qx[1,0+28]..[1,0+49])\n"
       "                attribute \"a\"\n"
       "                  []\n"
       "                Immutable\n"
       "                \"y\" (a.qx[1,0+28]..[1,0+29])                core_type (a.qx[1,0+32]..[1,0+44])\n"
       "                  Ptyp_poly 'a\n"
       "                  core_type (a.qx[1,0+36]..[1,0+44])\n"
       "                    Ptyp_arrow\n"
       "                    Nolabel\n"
       "                    core_type (a.qx[1,0+36]..[1,0+38])\n"
       "                      Ptyp_var a\n"
       "                    core_type (a.qx[1,0+42]..[1,0+44])\n"
       "                      Ptyp_var a\n"
       "            ]\n"
       "        ptype_private = Public\n"
       "        ptype_manifest =\n"
       "          None\n"
       "    ]\n"
       "]\n"},
    {"type t = { x : int (** A *); (** B *) y : int }",
       "[\n"
       "  signature_item (a.qx[1,0+0]..[1,0+47])\n"
       "    Psig_type Rec\n"
       "    [\n"
       "      type_declaration \"t\" (a.qx[1,0+5]..[1,0+6]) (a.qx[1,0+0]..[1,0+47])\n"
       "        ptype_params =\n"
       "          []\n"
       "        ptype_cstrs =\n"
       "          []\n"
       "        ptype_kind =\n"
       "          Ptype_record\n"
       "            [\n"
       "              (a.qx[1,0+11]..[1,0+28])\n"
       "                attribute \"tavik.doc\"\n"
       "                  [\n"
       "                    structure_item (a.qx[1,0+19]..[1,0+27])\n"
       "                      Pstr_eval\n"
       "                      expression (a.qx[1,0+19]..[1,0+27])\n"
       "                        Pexp_constant PConst_string(\" A \",(a.qx[1,0+19]..[1,0+27]),None)\n"
       "                  ]\n"
       "                Immutable\n"
       "                \"x\" (a.qx[1,0+11]..[1,0+12])                core_type (a.qx[1,0+15]..[1,0+18])\n"
       "                  Ptyp_constr \"int\" (a.qx[1,0+15]..[1,0+18])\n"
       "                  []\n"
       "              (a.qx[1,0+38]..[1,0+45])\n"
       "                Immutable\n"
       "                \"y\" (a.qx[1,0+38]..[1,0+39])                core_type (a.qx[1,0+42]..[1,0+45])\n"
       "                  Ptyp_constr \"int\" (a.qx[1,0+42]..[1,0+45])\n"
       "                  []\n"
       "            ]\n"
       "        ptype_private = Public\n"
       "        ptype_manifest =\n"
       "          None\n"
       "    ]\n"
       "]\n"},
    {"type 'a t constraint 'a = int",
       "[\n"
       "  signature_item (a.qx[1,0+0]..[1,0+29])\n"
       "    Psig_type Rec\n"
       "    [\n"
       "      type_declaration \"t\" (a.qx[1,0+8]..[1,0+9]) (a.qx[1,0+0]..[1,0+29])\n"
       "        ptype_params =\n"
       "          [\n"
       "            core_type (a.qx[1,0+5]..[1,0+7])\n"
       "              Ptyp_var a\n"
       "          ]\n"
       "        ptype_cstrs =\n"
       "          [\n"
       "            <constraint> (a.qx[1,0+21]..[1,0+29])\n"
       "              core_type (a.qx[1,0+21]..[1,0+23])\n"
       "                Ptyp_var a\n"
       "              core_type (a.qx[1,0+26]..[1,0+29])\n"
       "                Ptyp_constr \"int\" (a.qx[1,0+26]..[1,0+29])\n"
       "                []\n"
       "          ]\n"
       "        ptype_kind =\n"
       "          Ptype_abstract\n"
       "        ptype_private = Public\n"
       "        ptype_manifest =\n"
       "          None\n"
       "    ]\n"
       "]\n"},
    {"type t = int\n\n(** floating *)\n\nand u = int",
       "[\n"
       "  signature_item (a.qx[1,0+0]..[5,31+11])\n"
       "    Psig_type Rec\n"
       "    [\n"
       "      type_declaration \"t\" (a.qx[1,0+5]..[1,0+6]) (a.qx[1,0+0]..[1,0+12])\n"
       "        ptype_params =\n"
       "          []\n"
       "        ptype_cstrs =\n"
       "          []\n"
       "        ptype_kind =\n"
       "          Ptype_abstract\n"
       "        ptype_private = Public\n"
       "        ptype_manifest =\n"
       "          Some\n"
       "            core_type (a.qx[1,0+9]..[1,0+12])\n"
       "              Ptyp_constr \"int\" (a.qx[1,0+9]..[1,0+12])\n"
       "              []\n"
       "      type_declaration \"u\" (a.qx[5,31+4]..[5,31+5]) (a.qx[5,31+0]..[5,31+11])\n"
       "        attribute \"tavik.text\"\n"
       "          [\n"
       "            structure_item (a.qx[3,14+0]..[3,14+15])\n"
       "              Pstr_eval\n"
       "              expression (a.qx[3,14+0]..[3,14+15])\n"
       "                Pexp_constant PConst_string(\" floating \",(a.qx[3,14+0]..[3,14+15]),None)\n"
       "          ]\n"
       "        ptype_params =\n"
       "          []\n"
       "        ptype_cstrs =\n"
       "          []\n"
       "        ptype_kind =\n"
       "          Ptype_abstract\n"
       "        ptype_private = Public\n"
       "        ptype_manifest =\n"
       "          Some\n"
       "            core_type (a.qx[5,31+8]..[5,31+11])\n"
       "              Ptyp_constr \"int\" (a.qx[5,31+8]..[5,31+11])\n"
       "              []\n"
       "    ]\n"
       "]\n"},
  });
}

// Most of these sources differ by one token from a declaration accepted in TypeDeclarations. Two
// of them, a wrong variance mark and a misplaced nonrec, get a message of their own; the others
// get the bare syntax error, where the range identifies the offending token.
TEST_F(Type_actions_test, TypeDeclarationSyntaxErrors) {
  // "+-" reaches the grammar as one operator, so 5-7 is reported as a whole. A group cannot mix =
  // and :=, and the second declaration's sign is blamed in both directions, at 20-21 and at 19-21.
  // For a nonrec substitution the word nonrec is blamed, 5-11, although := comes later. An arrow
  // as a constructor argument needs parentheses, so "C of a -> b" stops at the arrow, 16-18. After
  // a colon one arrow may separate arguments from result, so the second arrow of "C : a -> b -> t"
  // fails at 20-22; several arguments are joined with * instead.
  check(entry::interface, {
    {"type +-'a t",
       "File \"a.qx\", line 1, characters 5-7:\n"
       "Error: Syntax error: type_variance expected.\n"},
    {"type nonrec t := int",
       "File \"a.qx\", line 1, characters 5-11:\n"
       "Error: Syntax error: nonrec flag not expected.\n"},
    {"type t := int and u = bool",
       "File \"a.qx\", line 1, characters 20-21:\n"
       "Error: Syntax error\n"},
    {"type t = int and u := bool",
       "File \"a.qx\", line 1, characters 19-21:\n"
       "Error: Syntax error\n"},
    {"type t = C of a -> b",
       "File \"a.qx\", line 1, characters 16-18:\n"
       "Error: Syntax error\n"},
    {"type t = C : a -> b -> t",
       "File \"a.qx\", line 1, characters 20-22:\n"
       "Error: Syntax error\n"},
    {"type t += A = B",
       "File \"a.qx\", line 1, characters 12-13:\n"
       "Error: Syntax error\n"},
  });
}

}  // namespace
}  // namespace tavik
