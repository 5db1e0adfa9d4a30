// Usefulness of cases and or-alternatives, unreachable and refutation cases, the patterns that
// cover a type, and the precision order.
#include "tavik/typing/declarations/parmatch_useful.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/typing/pattern_fixture.h"
#include "tavik/typing/declarations/printpat.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"
#include "tavik/utils/program.h"

namespace tavik::parmatch_useful_test {
namespace {

namespace T = Typedtree;
using Parmatch::matrix;
using Parmatch::row;
using T::pattern;

class Parmatch_useful : public test::Pattern_test {
 protected:
  void SetUp() override {
    Pattern_test::SetUp();
    declare(
        "type t = A | B | C\n"
        "type u = P of t | Q of int * t\n"
        "type _ g = I : int g | S : string g | T : t g\n"
        "type empty = |\n"
        "type r = { a : int; mutable b : t }");
  }

  // The warnings of check_unused over the cases of `source`; the predicate types each
  // candidate against `type` and notes it in `candidates`, the refutation flag first, and the
  // line of its case in `asked`.
  std::string unused(const char* source, const char* type) {
    Types::type_expr* expected = this->type(type);
    Parmatch::check_unused(
        [&](bool refute, const Parmatch::constructor_table& cs, const Parmatch::label_table& ls,
            const Parsetree::pattern* p) {
          candidates += (refute ? "refute " : "") + this->source(p) + "\n";
          asked.push_back(p->ppat_loc.start_pos().line_number);
          return typer->candidate(p, expected, cs, ls);
        },
        typer->cases(source, expected));
    return warnings();
  }

  // A match over tuples of `width` (n by default) `component`s whose case i tests the i-th of
  // the last n components with `test`, wildcards elsewhere, each case on a line of its own after
  // "match v with", then `last` on the next.
  struct tuple_match {
    std::string source, type;
    std::vector<std::string> rows;  // the patterns of the cases, `last` not among them
  };
  static tuple_match one_component_per_case(int n, const std::string& component,
                                            const std::string& test, const std::string& last,
                                            int width = 0) {
    width = std::max(width, n);
    tuple_match m;
    m.source = "match v with\n";
    for (int i = 0; i < n; ++i) {
      std::string row = "(";
      for (int j = 0; j < width; ++j)
        row += std::string(j ? ", " : "") + (j == width - n + i ? test : "_");
      m.rows.push_back(row + ")");
      m.source += "| " + m.rows.back() + " -> ()\n";
    }
    for (int j = 0; j < width; ++j) m.type += (j ? " * " : "") + component;
    m.source += "| " + last;
    return m;
  }

  // Over `type _ g = A : int g | B : int g | C : string g`, n such cases testing `(A | B)` on
  // `int g`, then `_`: every case after the first leaves only values with C in a component
  // tested before, which do not type (warning 56 at each). The warnings, and those expected.
  std::pair<std::string, std::string> unreachable_after_the_first(int n, int width = 0) {
    declare("type _ g = A : int g | B : int g | C : string g");
    const tuple_match m = one_component_per_case(n, "int g", "(A | B)", "_ -> ()", width);
    std::string expected;
    auto warning_at = [&](int line, size_t length) {
      expected += "File \"test.qx\", line " + std::to_string(line) + ", characters 2-" +
                  std::to_string(2 + length) +
                  ":\nWarning 56 [unreachable-case]: this match case is unreachable.\n"
                  "Consider replacing it with a refutation case '<pat> -> .'\n";
    };
    for (int i = 1; i < n; ++i) warning_at(i + 2, m.rows[i].size());
    warning_at(n + 2, 1);
    return {unused(m.source.c_str(), m.type.c_str()), expected};
  }

  std::string candidates;
  std::vector<int> asked;
};

// The report of each warning, with the characters it points to.
TEST_F(Parmatch_useful, UnusedCasesAndSubPatterns) {
  const struct {
    const char *source, *type, *warnings;
  } cases[] = {
      {"match v with A -> () | B -> () | A -> ()", "t",
       "File \"test.qx\", line 1, characters 33-34:\n"
       "Warning 11 [redundant-case]: this match case is unused.\n"},
      {"match v with A -> () | A | B -> ()", "t",
       "File \"test.qx\", line 1, characters 23-24:\n"
       "Warning 12 [redundant-subpat]: this sub-pattern is unused.\n"},
      {"match v with A -> () | B -> () | A | B -> ()", "t",
       "File \"test.qx\", line 1, characters 33-38:\n"
       "Warning 11 [redundant-case]: this match case is unused.\n"},
      // every alternative of each column still selects some value
      {"match v with A, A -> () | (A | B), (A | B) -> ()", "t * t", ""},
      // (C, A) is left for the third case
      {"match v with (A | B), A -> () | (A | B), (A | B) -> () | _, A -> ()", "t * t",
       "File \"test.qx\", line 1, characters 42-43:\n"
       "Warning 12 [redundant-subpat]: this sub-pattern is unused.\n"},
      // only (B, B) is left: both alternatives A are unused
      {"match v with A, _ -> () | _, A -> () | (A | B), (A | B) -> ()", "t * t",
       "File \"test.qx\", line 1, characters 40-41:\n"
       "Warning 12 [redundant-subpat]: this sub-pattern is unused.\n"
       "File \"test.qx\", line 1, characters 49-50:\n"
       "Warning 12 [redundant-subpat]: this sub-pattern is unused.\n"},
      {"match v with _, A -> () | B, _ -> () | (A | B), (A | C) -> ()", "t * t",
       "File \"test.qx\", line 1, characters 44-45:\n"
       "Warning 12 [redundant-subpat]: this sub-pattern is unused.\n"
       "File \"test.qx\", line 1, characters 49-50:\n"
       "Warning 12 [redundant-subpat]: this sub-pattern is unused.\n"},
      // guarded cases take no values away
      {"match v with A when f x -> () | A -> ()", "t", ""},
      {"match v with P A -> () | Q (_, B) -> () | P (A | B) -> () | Q (1, (B | C)) -> ()", "u",
       "File \"test.qx\", line 1, characters 45-46:\n"
       "Warning 12 [redundant-subpat]: this sub-pattern is unused.\n"
       "File \"test.qx\", line 1, characters 67-68:\n"
       "Warning 12 [redundant-subpat]: this sub-pattern is unused.\n"},
      {"match v with x -> () | P _ -> ()", "u",
       "File \"test.qx\", line 1, characters 23-26:\n"
       "Warning 11 [redundant-case]: this match case is unused.\n"},
      {"match v with { a = 1; _ } -> () | { b = A; _ } -> () | { a = 1; b = A } -> ()", "r",
       "File \"test.qx\", line 1, characters 55-71:\n"
       "Warning 11 [redundant-case]: this match case is unused.\n"},
      {"match v with 1 -> () | 2 -> () | 1 -> () | _ -> () | 3 -> ()", "int",
       "File \"test.qx\", line 1, characters 33-34:\n"
       "Warning 11 [redundant-case]: this match case is unused.\n"
       "File \"test.qx\", line 1, characters 53-54:\n"
       "Warning 11 [redundant-case]: this match case is unused.\n"},
      {"match v with `A -> () | `B -> () | `A | `B -> ()", "[ `A | `B ]",
       "File \"test.qx\", line 1, characters 35-42:\n"
       "Warning 11 [redundant-case]: this match case is unused.\n"},
      // earlier cases of other constructors are skipped, aliased and or-patterns are not
      {"match v with (A as x) -> () | (B | C) -> () | C -> () | A -> ()", "t",
       "File \"test.qx\", line 1, characters 46-47:\n"
       "Warning 11 [redundant-case]: this match case is unused.\n"
       "File \"test.qx\", line 1, characters 56-57:\n"
       "Warning 11 [redundant-case]: this match case is unused.\n"},
      {"match v with P A -> () | Q (1, _) -> () | P (B as y) -> () | P (A | B | C) -> ()", "u",
       "File \"test.qx\", line 1, characters 64-69:\n"
       "Warning 12 [redundant-subpat]: this sub-pattern is unused.\n"},
      {"match v with [| |] -> () | [| _ |] -> () | [| x |] -> ()", "int array",
       "File \"test.qx\", line 1, characters 43-50:\n"
       "Warning 11 [redundant-case]: this match case is unused.\n"},
      {"match v with lazy A -> () | lazy (A | B) -> ()", "t lazy_t",
       "File \"test.qx\", line 1, characters 34-35:\n"
       "Warning 12 [redundant-subpat]: this sub-pattern is unused.\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(unused(c.source, c.type), c.warnings) << c.source;
}

// Alternatives that the source did not write (both ghost) are not expanded, so never reported.
// Alternatives that the source did not write (both ghost) are not expanded, so never reported.
TEST_F(Parmatch_useful, GhostAlternativesAreNotReported) {
  Types::type_expr* t = type("t");
  std::vector<const T::case_*> cs = typer->cases("match v with A -> () | A | B -> ()", t);
  auto* o = as<T::Tpat_or>(cs[1]->c_lhs->pat_desc);
  Arena& a = Typing_arena::current();
  auto ghost = [&](const pattern* p) {
    T::pattern n = *p;
    n.pat_loc = p->pat_loc.with_ghost(true);
    return a.make(std::move(n));
  };
  T::pattern ghostly = *cs[1]->c_lhs;
  ghostly.pat_desc = a.make(T::Tpat_or{.left = ghost(o->left), .right = ghost(o->right), .row = {}});
  T::case_ c = *cs[1];
  c.c_lhs = a.make(std::move(ghostly));
  cs[1] = a.make(std::move(c));
  Parmatch::check_unused(
      [&](bool, auto& constructors, auto& labels, auto* p) {
        return typer->candidate(p, t, constructors, labels);
      },
      cs);
  EXPECT_EQ(warnings(), "");
}

TEST_F(Parmatch_useful, UnreachableAndRefutationCases) {
  // Values left that do not type: warning 56, not 11; the candidate is their or-pattern (its
  // right side named first).
  EXPECT_EQ(unused("match v with I -> () | _ -> ()", "int g"),
            "File \"test.qx\", line 1, characters 23-24:\n"
            "Warning 56 [unreachable-case]: this match case is unreachable.\n"
            "Consider replacing it with a refutation case '<pat> -> .'\n");
  EXPECT_EQ(candidates, "(#$S1) | (#$T0)\n");
  // The first case is never refined so.
  candidates.clear();
  EXPECT_EQ(unused("match v with _ -> ()", "int g"), "");
  EXPECT_EQ(candidates, "");
  // A refutation case: when unused, nothing; else the predicate hears that it is one, and its
  // answer is not used here.
  EXPECT_EQ(unused("match v with I -> () | _ -> .", "int g"), "");
  EXPECT_EQ(candidates, "refute (#$S3) | (#$T2)\n");
  candidates.clear();
  EXPECT_EQ(unused("match v with I -> () | I -> .", "int g"), "");
  EXPECT_EQ(candidates, "");
  EXPECT_EQ(unused("match v with _ -> .", "t"), "");
  EXPECT_EQ(candidates, "refute _\n");
  // Only what the case adds is a candidate.
  candidates.clear();
  EXPECT_EQ(unused("match v with P A -> () | P _ -> ()", "u"), "");
  EXPECT_EQ(candidates, "(#$P4)\n((#$B6) | (#$C5))\n");
}

// A check that the predicate gives up takes a case that is no refutation as reachable; a
// refutation it cannot take as right, and the values left unchecked are reported at the case.
// So is a refutation whose search runs out of the memory the arena allows, its memory back.
TEST_F(Parmatch_useful, ChecksGivenUp) {
  Types::type_expr* expected = type("int g");
  auto given_up = [&](const char* source) {
    Parmatch::check_unused([](bool, auto&, auto&, auto*) -> std::optional<const pattern*> {
      throw Parmatch::Candidate_given_up();
    }, typer->cases(source, expected));
  };
  given_up("match v with I -> () | _ -> ()");
  EXPECT_EQ(warnings(), "");
  try {
    given_up("match v with I -> () | _ -> .");
    ADD_FAILURE() << "taken as refuted";
  } catch (const Parmatch::Refutation_unchecked& r) {
    std::string example;
    Format::formatter f(example);
    Printpat::top_pretty(f, r.example);
    Format::pp_print_flush(f);
    EXPECT_EQ(example, "(S|T)");
    EXPECT_EQ(r.loc.start_offset(), 23);
  }
  Arena& a = Typing_arena::current();
  const std::vector<const T::case_*> cs = typer->cases("match v with I -> () | _ -> .", expected);
  const size_t before = a.counted_bytes(), limit = a.limit();
  a.set_limit(before + 64);
  try {
    Parmatch::check_unused([](bool, auto&, auto&, auto*) { return std::optional<const pattern*>{}; }, cs);
    ADD_FAILURE() << "taken as refuted";
  } catch (const Parmatch::Refutation_unchecked& r) {
    EXPECT_EQ(r.example, cs[1]->c_lhs);
  }
  a.set_limit(limit);
  EXPECT_LE(a.counted_bytes(), before + 64);
}

TEST_F(Parmatch_useful, NothingIsCheckedWhenWarning11IsOff) {
  Warnings::parse_options(false, "-11");
  EXPECT_EQ(unused("match v with A -> () | A | B -> () | A -> ()", "t"), "");
  EXPECT_EQ(candidates, "");
  // A refutation case has the cases checked all the same.
  EXPECT_EQ(unused("match v with A -> () | A | B -> () | A -> () | C -> .", "t"),
            "File \"test.qx\", line 1, characters 23-24:\n"
            "Warning 12 [redundant-subpat]: this sub-pattern is unused.\n");
  EXPECT_EQ(candidates, "(#$B0)\nrefute (#$C1)\n");
  // Without warning 56 a case is not refined.
  Warnings::parse_options(false, "+11-56");
  candidates.clear();
  EXPECT_EQ(unused("match v with I -> () | _ -> ()", "int g"), "");
  EXPECT_EQ(candidates, "");
}

TEST_F(Parmatch_useful, PatternsCoveringAType) {
  declare("type one = O of int\ntype _ h = Hi : int h | Hs : string h");
  auto cover = [&](const char* type) -> std::string {
    Parmatch::pattern_of_type r = Parmatch::ppat_of_type(typer->env, this->type(type));
    if (std::holds_alternative<Parmatch::Empty_type>(r)) return "empty";
    if (std::holds_alternative<Parmatch::Any_type>(r)) return "any";
    const auto& c = std::get<Parmatch::Pattern_cover>(r);
    return std::string(c.split == Parmatch::pattern_cover_split::single ? "single " : "several ") +
           source(c.cover.pat);
  };
  EXPECT_EQ(cover("r"), "single { (#$a0) = _; (#$b1) = _;_}");
  EXPECT_EQ(cover("t"), "any");
  EXPECT_EQ(cover("one"), "single (#$O2)\n_");
  EXPECT_EQ(cover("int h"), "several (#$Hi4) | (#$Hs3)");
  EXPECT_EQ(cover("empty"), "empty");
  EXPECT_EQ(cover("int * t"), "single (_, _)");
  EXPECT_EQ(cover("int"), "any");
  EXPECT_EQ(cover("'a"), "any");
  // forced, every constructor
  std::string forced;
  for (const pattern* p : Parmatch::pats_of_type(true, typer->env, type("t"))) forced += show(p) + " ";
  EXPECT_EQ(forced, "A B C ");
}

TEST_F(Parmatch_useful, PrecisionOrder) {
  const struct {
    const char *p, *q, *type;
    bool le;
  } cases[] = {
      {"_", "P (A | B)", "u", true},
      {"x", "Q (1, C)", "u", true},
      {"A", "A | B", "t", false},
      {"A | B", "A", "t", true},
      {"A | B | C", "x", "t", true},
      {"P _", "P A", "u", true},
      {"P A", "P _", "u", false},
      {"P A", "Q (1, A)", "u", false},
      {"(A as x)", "A", "t", true},
      {"Q (1, _)", "Q (2, _)", "u", false},
      {"[| _ |]", "[| A |]", "t array", true},
      {"[| _ |]", "[| A; B |]", "t array", false},
      {"{ a = 1; _ }", "{ a = 1; b = A }", "r", true},
      {"{ b = A; _ }", "{ a = 1; _ }", "r", false},
      {"`B _", "`B 1", "[ `A | `B of int ]", true},
      {"`A", "`B _", "[ `A | `B of int ]", false},
      {"lazy _", "lazy A", "t lazy_t", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Parmatch::le_pat(pat(c.p, c.type), pat(c.q, c.type)), c.le) << c.p << " <= " << c.q;
  EXPECT_TRUE(Parmatch::irrefutable(pat("(x, _)", "int * int")));
  EXPECT_TRUE(Parmatch::irrefutable(pat("{ a = _; b = x }", "r")));
  EXPECT_FALSE(Parmatch::irrefutable(pat("A", "t")));
  EXPECT_TRUE(Parmatch::irrefutable(pat("A | B | C", "t")));

  auto mins = [&](std::initializer_list<const char*> rows) {
    matrix m;
    for (const char* r : rows) m.push_back({pat(r, "t")});
    std::string out;
    for (const row& r : Parmatch::get_mins(
             [](const row& a, const row& b) { return Parmatch::le_pats(a, b); }, m))
      out += show_row(r) + ";";
    return out;
  };
  EXPECT_EQ(mins({"A", "_", "B"}), "_;");
  EXPECT_EQ(mins({"A", "B", "A"}), "B;A;");
  EXPECT_EQ(mins({"A", "A | B", "C"}), "(A|B);C;");
  EXPECT_EQ(mins({}), "");
}

// The minima skip the comparisons of rows whose first patterns are different constants,
// constructors or tags; they must stay those of every comparison made, across aliases,
// variables, or-patterns and constants equal under another spelling.
TEST_F(Parmatch_useful, MinimaByTheKeysOfTheFirstColumn) {
  const struct {
    std::vector<const char*> rows;  // columns separated by " / "
    const char *type, *mins;
  } cases[] = {
      {{"A", "B", "A", "C", "B"}, "t", "A;C;B;"},
      {{"(A as x)", "B", "A"}, "t", "B;A;"},
      {{"A", "(B as y)", "x", "C"}, "t", "x;"},
      {{"A", "A | B", "C", "B"}, "t", "(A|B);C;"},
      {{"C", "B | C", "A", "C"}, "t", "(B|C);A;"},
      {{"P A", "Q (1, _)", "P _", "Q (1, A)", "P B"}, "u", "Q (1, _);P _;"},
      {{"P A", "P B", "Q (1, A)", "P _", "P A", "Q (1, _)", "P B"}, "u", "P _;Q (1, _);"},
      {{"1", "(2 as k)", "1", "2"}, "int", "1;2;"},
      {{"0.", "-0.", "1e0", "1.", "2."}, "float", "-0.;1.;2.;"},
      {{"\"a\"", "\"b\"", "\"a\""}, "string", "\"b\";\"a\";"},
      {{"'a'", "'b'", "'a'"}, "char", "'b';'a';"},
      {{"`A", "`B 1", "`B _", "`A"}, "[ `A | `B of int ]", "`B _;`A;"},
      {{"A / B", "B / _", "A / _", "B / A"}, "t", "B _;A _;"},
      {{"A / A", "_ / A", "B / B", "C / _"}, "t", "_ A;B B;C _;"},
      // Repeated rows, each judged by the next one first; a next row apart, not below, or
      // without a key.
      {{"1", "1", "1", "2", "1", "1"}, "int", "2;1;"},
      {{"P A", "P A", "P B", "P _", "P A"}, "u", "P _;"},
      {{"A", "A", "x", "A"}, "t", "x;"},
      {{"A / B", "A / _", "A / B", "B / B", "A / B"}, "t", "A _;B B;"},
  };
  for (const auto& c : cases) {
    matrix m;
    for (const char* r : c.rows) {
      row columns;
      std::string_view rest = r;
      for (size_t at; (at = rest.find(" / ")) != std::string_view::npos; rest.remove_prefix(at + 3))
        columns.push_back(pat(rest.substr(0, at), c.type));
      columns.push_back(pat(rest, c.type));
      m.push_back(columns);
    }
    auto show_all = [&](const matrix& rows) {
      std::string out;
      for (const row& r : rows) out += show_row(r) + ";";
      return out;
    };
    EXPECT_EQ(show_all(Parmatch::row_mins(m)), c.mins) << c.rows.front();
    EXPECT_EQ(show_all(Parmatch::get_mins(
                  [](const row& a, const row& b) { return Parmatch::le_pats(a, b); }, m)),
              c.mins)
        << c.rows.front();
  }
}

TEST_F(Parmatch_useful, SatisfiableAndTheValuesLeft) {
  auto m_of = [&](std::initializer_list<const char*> rows, const char* type) {
    matrix m;
    for (const char* r : rows) m.push_back({pat(r, type)});
    return m;
  };
  auto left = [&](const matrix& m, const char* v, const char* type) {
    std::string out;
    for (const row& r : Parmatch::list_satisfying_vectors(m, {pat(v, type)})) out += show_row(r) + ";";
    return out;
  };
  EXPECT_TRUE(Parmatch::satisfiable(m_of({"A"}, "t"), {pat("_", "t")}));
  EXPECT_FALSE(Parmatch::satisfiable(m_of({"A", "B | C"}, "t"), {pat("_", "t")}));
  EXPECT_EQ(left(m_of({"A"}, "t"), "_", "t"), "(B|C);");
  EXPECT_EQ(left(m_of({"A"}, "t"), "B | A | C", "t"), "B;C;");
  EXPECT_EQ(left(m_of({"P A", "Q (1, _)"}, "u"), "_", "u"), "P (B|C);Q (_, _);");
  EXPECT_EQ(left(m_of({"1"}, "int"), "_", "int"), "_;");
  EXPECT_EQ(left(m_of({"1", "x"}, "int"), "_", "int"), "");
  EXPECT_EQ(left(m_of({}, "t"), "A", "t"), "A;");
  EXPECT_EQ(left(m_of({"(A, _)"}, "t * t"), "(_, B)", "t * t"), "((B|C), B);");
  EXPECT_TRUE(Parmatch::satisfiable({}, {}));
  EXPECT_FALSE(Parmatch::satisfiable({{}}, {}));
  // An alternative written again, in the vector or in a row, is searched once: the values left
  // come without repeats, in the order of their first alternatives.
  EXPECT_EQ(left(m_of({"A"}, "t"), "(B | A) | (B | (C | B))", "t"), "B;C;");
  EXPECT_EQ(left(m_of({"(((A | B) | (A | A)), _)"}, "t * t"), "((A | A), (B | B)) | ((A | C), _)",
                 "t * t"),
            "(C, _);");
  EXPECT_EQ(left(m_of({"((P A | P A), _)", "((Q (1, _) | P A), (A | A))"}, "u * t"),
                 "(P _, (A | B)) | ((P _ | P _), B)", "u * t"),
            "(P (B|C), (A|B));(P (B|C), B);");
  EXPECT_FALSE(Parmatch::satisfiable(m_of({"A | B"}, "t"), {pat("(A | B) | (B | (A | B))", "t")}));
  EXPECT_TRUE(Parmatch::satisfiable(m_of({"A | A"}, "t"), {pat("(A | A) | (A | B)", "t")}));
}

// A row of wildcards leaves no value over: a search that grows long (2^n branches for n
// columns each tested alone in a row of its own) ends there instead of walking every branch.
TEST_F(Parmatch_useful, LongSearchesEndAtARowOfWildcards) {
  const int n = 40;
  std::string type = "t";
  for (int i = 1; i < n; ++i) type += " * t";
  auto tuple = [&](int at) {
    std::string s = "(";
    for (int i = 0; i < n; ++i) s += std::string(i ? ", " : "") + (i == at ? "A" : "_");
    return s + ")";
  };
  matrix m;
  for (int i = 0; i < n; ++i) m.push_back({pat(tuple(i).c_str(), type.c_str())});
  m.push_back({pat("_", type.c_str())});
  const row everything{pat("_", type.c_str())};
  EXPECT_TRUE(Parmatch::list_satisfying_vectors(m, everything).empty());
  EXPECT_FALSE(Parmatch::satisfiable(m, everything));
  // Without the row of wildcards the values left are found as before.
  m.pop_back();
  EXPECT_TRUE(Parmatch::satisfiable(m, everything));
}

// Before it ends at once the branches whose values an earlier case covers, the search for the
// values such a case leaves over walks some 3^n of them: one that long still ends, and exactly.
TEST_F(Parmatch_useful, CasesTestingOneComponentEachAreUnreachableAtAnySize) {
  for (int n : {2, 7, 8, 9, 12, 14}) {
    const auto [warnings, expected] = unreachable_after_the_first(n);
    EXPECT_EQ(warnings, expected) << n << " components";
  }
}

// A case can leave many values over: n cases over n-tuples that each test one component with
// `P (A | B)`, leaving `P C` and `Q _` there, leave 2^n values to a last `_`. For an ordinary
// case that search is given up, and the case taken as reachable: no candidate typed, no warning
// 56. A refutation's is made in full. The searches after a given-up one are exact again.
TEST_F(Parmatch_useful, LongSearchesForLeftOverValuesAreGivenUpButNotForRefutations) {
  const int n = 10, last_line = n + 2;
  const tuple_match ordinary = one_component_per_case(n, "u", "P (A | B)", "_ -> ()");
  EXPECT_EQ(unused(ordinary.source.c_str(), ordinary.type.c_str()), "");
  std::vector<int> searched_in_full;  // the cases before the last, up to 2^(n-1) values each
  for (int line = 3; line < last_line; ++line) searched_in_full.push_back(line);
  EXPECT_EQ(asked, searched_in_full);

  asked.clear();
  const tuple_match refuted = one_component_per_case(n, "u", "P (A | B)", "_ -> .");
  EXPECT_EQ(unused(refuted.source.c_str(), refuted.type.c_str()), "");
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back(), last_line);
  EXPECT_NE(candidates.find("refute "), std::string::npos);

  const auto [warnings, expected] = unreachable_after_the_first(14);
  EXPECT_EQ(warnings, expected);

  // However much it costs, a search is never given up before it would end branches at rows of
  // wildcards: here the last case leaves 32 values over in fewer calls, each value rebuilt at
  // each of 600 levels.
  asked.clear();
  const tuple_match wide = one_component_per_case(5, "u", "P (A | B)", "_ -> ()", 600);
  EXPECT_EQ(unused(wide.source.c_str(), wide.type.c_str()), "");
  EXPECT_EQ(asked, (std::vector<int>{3, 4, 5, 6, 7}));
}

// A long search pays for the rows it builds, a pattern per column of each. After 1,300
// components that no case tests, every row has a wildcard there: the search drops those
// columns in place and builds nothing for them, and every case gets its warning as after none.
// When the first case tests them with `(_, _)`, each level rebuilds every row with the rest of
// its columns, some 10^7 patterns for the last cases, whose searches are given up.
TEST_F(Parmatch_useful, LongSearchesPayForTheRowsTheyBuild) {
  const int n = 12, width = 1300;
  {
    const auto [warnings, expected] = unreachable_after_the_first(n, width);
    EXPECT_EQ(warnings, expected);
  }
  declare("type _ g = A : int g | B : int g | C : string g");
  std::string source = "match v with\n", type;
  for (int j = 0; j < width + n; ++j)
    type += (j ? " * " : "") + std::string(j < width ? "(int * int)" : "int g");
  for (int i = 0; i < n; ++i) {
    source += "| (";
    for (int j = 0; j < width + n; ++j)
      source += (j ? ", " : "") + std::string(j == width + i        ? "(A | B)"
                                              : j < width && i == 0 ? "(_, _)"
                                                                    : "_");
    source += ") -> ()\n";
  }
  source += "| _ -> ()";
  asked.clear();
  const std::string warnings = unused(source.c_str(), type.c_str());
  std::vector<int> warned;
  for (size_t at = warnings.find("line "); at != std::string::npos;
       at = warnings.find("line ", at + 1))
    warned.push_back(std::stoi(warnings.substr(at + 5)));
  EXPECT_EQ(warned, (std::vector<int>{3, 4, 5, 6, 7}));
  EXPECT_EQ(asked, warned);
}

// A deep pattern ends the analyses in Stack_overflow on a small stack, never in a crash.
TEST_F(Parmatch_useful, DeepPatternsOnASmallStack) {
  Arena& a = Typing_arena::current();
  const pattern* p = pat("Some x", "int option");
  auto* some = as<T::Tpat_construct>(p->pat_desc);
  for (int i = 0; i < 100000; ++i) {
    T::pattern n = *p;
    n.pat_desc = a.make(T::Tpat_construct{
        .lid = some->lid, .desc = some->desc, .args = a.make_list({p}), .existentials = {}});
    p = a.make(std::move(n));
  }
  const T::expression* rhs = typer->cases("match v with _ -> ()", type("int"))[0]->c_rhs;
  const T::case_* c = a.make(T::case_{.c_lhs = p, .c_guard = std::nullopt, .c_rhs = rhs});
  run_with_stack(size_t{256} << 10, [&] {
    EXPECT_THROW(Parmatch::check_unused([](bool, auto&, auto&, auto*) {
      return std::optional<const pattern*>{};
    }, {c, c}), Stack_overflow);
    EXPECT_THROW(Parmatch::le_pat(p, p), Stack_overflow);
    EXPECT_THROW(Parmatch::satisfiable({{p}}, {p}), Stack_overflow);
  });
}

}  // namespace
}  // namespace tavik::parmatch_useful_test
