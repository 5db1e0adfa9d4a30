// Exhaustiveness: the counter-example reported for a match that misses values, the notes added
// to it, the caller's check of each candidate, and fragile matches.
#include "tavik/typing/declarations/parmatch_exhaust.h"
#include "tavik/typing/declarations/parmatch_useful.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/typing/pattern_fixture.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/program.h"

namespace tavik::parmatch_exhaust_test {
namespace {

namespace T = Typedtree;
using T::pattern;

class Parmatch_exhaust : public test::Pattern_test {
 protected:
  void SetUp() override {
    Pattern_test::SetUp();
    declare(
        "type t = A | B | C\n"
        "type u = P of t | Q | R of int * t | S\n"
        "type _ g = I : int g | St : string g | T1 : t g | T2 : t g\n"
        "type r = { a : t; b : bool }\n"
        "type e = ..\n"
        "type e += X | Y of int");
  }

  // "Total" or "Partial", then the warnings; the predicate types each candidate against the
  // matched type and counts it.
  std::string check(const char* source, Types::type_expr* expected) {
    const std::vector<const T::case_*> cs = typer->cases(source, expected);
    const Location::t loc = cs.empty() ? Location::none : cs.front()->c_lhs->pat_loc;
    const T::partial r = Parmatch::check_partial(
        [&](const Parmatch::constructor_table& c, const Parmatch::label_table& l,
            const Parsetree::pattern* p) {
          ++candidates;
          return typer->candidate(p, expected, c, l);
        },
        loc, cs);
    return (r == T::partial::Total ? "Total\n" : "Partial\n") + warnings();
  }
  std::string check(const char* source, const char* type) { return check(source, this->type(type)); }

  // The counter-example of warning 8, or what else was printed.
  std::string example(const char* source, const char* type) {
    const std::string out = check(source, type);
    const std::string head = "Here is an example of a case that is not matched:\n";
    const size_t at = out.find(head);
    return at == std::string::npos ? out : out.substr(at + head.size());
  }

  int candidates = 0;
};

TEST_F(Parmatch_exhaust, CounterExamples) {
  const struct {
    const char *source, *type, *example;
  } cases[] = {
      {"match v with A -> ()", "t", "(B|C)\n"},
      {"match v with A -> () | B -> ()", "t", "C\n"},
      // constant constructors first
      {"match v with S -> ()", "u", "(Q|P _|R (_, _))\n"},
      {"match v with P A -> () | Q -> () | R _ -> () | S -> ()", "u", "P (B|C)\n"},
      {"match v with 'a' -> () | 'b' -> ()", "char", "'c'\n"},
      {"match v with 0 -> () | 1 -> () | 3 -> ()", "int", "2\n"},
      {"match v with 0l -> ()", "int32", "1l\n"},
      {"match v with 1L -> ()", "int64", "0L\n"},
      {"match v with 0n | 1n -> ()", "nativeint", "2n\n"},
      // only the lengths of the strings count
      {"match v with \"\" -> () | \"x\" -> ()", "string", "\"**\"\n"},
      {"match v with \"ab\" -> ()", "string", "\"\"\n"},
      {"match v with 0. -> () | 2.0 -> ()", "float", "1.\n"},
      {"match v with 0.0 -> () | 1e0 -> () | 0x2p0 -> ()", "float", "3.\n"},
      {"match v with [| |] -> () | [| _ |] -> ()", "int array", "[| _ ; _ |]\n"},
      // every missing constructor of a column at once
      {"match v with (A, _) -> () | (_, B) -> ()", "t * t", "((B|C), (A|C))\n"},
      {"match v with { a = A; _ } -> ()", "r", "{a=(B|C); _ }\n"},
      // the groups before the constructors no case names
      {"match v with Some (A | B) -> ()", "t option", "Some C\n"},
      {"match v with None -> () | Some (A | B) -> ()", "t option", "Some C\n"},
      {"match v with [] -> () | [_] -> ()", "int list", "_::_::_\n"},
      {"match v with lazy A -> ()", "t lazy_t", "lazy (B|C)\n"},
      {"match v with `A -> () | `B -> ()", "[ `A | `B | `C of int ]", "`C _\n"},
      {"match v with `A -> () | `B -> ()", "[> `A | `B ]", "`AnyOtherTag\n"},
      {"match v with `A -> () | `AnyOtherTag -> ()", "[> `A | `AnyOtherTag ]",
       "`AnyOtherTag'\n"},
      {"match v with `A -> () | `AnyOtherTag -> () | `AnyOtherTag' -> ()",
       "[> `A | `AnyOtherTag | `AnyOtherTag' ]", "`AnyOtherTag''\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(example(c.source, c.type), c.example) << c.source;
}

TEST_F(Parmatch_exhaust, TheFirstUnusedCharacter) {
  std::string all_lower = "match v with 'a'";
  for (char c = 'b'; c <= 'z'; ++c) all_lower += std::string(" | '") + c + "'";
  EXPECT_EQ(example((all_lower + " -> ()").c_str(), "char"), "'A'\n");
  std::string every = "match v with";
  for (int c = 0; c < 256; ++c)
    every += std::string(c ? " | " : " ") + Printpat::pretty_const(Asttypes::Const_char{char(c)});
  EXPECT_EQ(check((every + " -> ()").c_str(), "char"), "Total\n");
}

TEST_F(Parmatch_exhaust, TheWarning) {
  EXPECT_EQ(check("match v with A -> ()", "t"),
            "Partial\n"
            "File \"test.qx\", line 1, characters 13-14:\n"
            "Warning 8 [partial-match]: this pattern-matching is not exhaustive.\n"
            "Here is an example of a case that is not matched:\n"
            "(B|C)\n");
  EXPECT_EQ(check("match v with A | B | C -> ()", "t"), "Total\n");
  EXPECT_EQ(check("match v with x -> ()", "t"), "Total\n");
  // Warning 8 off: the result alone.
  Warnings::parse_options(false, "-8");
  EXPECT_EQ(check("match v with A -> ()", "t"), "Partial\n");
}

TEST_F(Parmatch_exhaust, GuardedCases) {
  // The value left is matched by a guarded case.
  EXPECT_EQ(example("match v with A -> () | B when f x -> () | C -> ()", "t"),
            "B\n(However, some guarded clause may match this value.)\n");
  EXPECT_EQ(example("match v with A -> () | C when f x -> () | C -> ()", "t"), "B\n");
  // Every case guarded, or none at all.
  EXPECT_EQ(check("match v with A when f x -> () | _ when g -> ()", "t"),
            "Partial\n"
            "File \"test.qx\", line 1, characters 13-14:\n"
            "Warning 8 [partial-match]: this pattern-matching is not exhaustive.\n"
            "All clauses in this pattern-matching are guarded.\n");
  const T::partial none = Parmatch::check_partial(
      [](auto&, auto&, auto*) { return std::optional<const pattern*>{}; }, Location::none, {});
  EXPECT_EQ(none, T::partial::Partial);
  EXPECT_EQ(warnings(), "");
}

TEST_F(Parmatch_exhaust, ExtensibleTypes) {
  EXPECT_EQ(example("match v with X -> () | Y _ -> ()", "e"),
            "*extension*\n"
            "Matching over values of extensible variant types (the *extension* above)\n"
            "must include a wild card pattern in order to be exhaustive.\n");
  EXPECT_EQ(check("match v with X -> () | _ -> ()", "e"), "Total\n");
}

// Candidates that do not type are skipped: the next one is tried, and a match with none left
// is total.
TEST_F(Parmatch_exhaust, TheCallerJudgesTheCandidates) {
  EXPECT_EQ(check("match v with I -> ()", "int g"), "Total\n");
  EXPECT_EQ(candidates, 1);
  EXPECT_EQ(example("match v with T1 -> ()", "t g"), "T2\n");
  candidates = 0;
  EXPECT_EQ(check("match v with A -> ()", this->type("t")).substr(0, 8), "Partial\n");
  EXPECT_EQ(candidates, 1);
  // A predicate that rejects everything: total, nothing printed.
  const std::vector<const T::case_*> cs = typer->cases("match v with A -> ()", type("t"));
  EXPECT_EQ(Parmatch::check_partial([](auto&, auto&, auto*) { return std::optional<const pattern*>{}; },
                                    Location::none, cs),
            T::partial::Total);
  EXPECT_EQ(warnings(), "");
}

// What the check of each refused candidate made goes back, so that the search holds one
// candidate's memory at a time, and the accepted one's stays for its warning. A candidate whose
// check the predicate gave up may have values: it is the counter-example, as the search built
// it. A search that runs out of the memory the arena allows ends with the warning and no
// example, its memory back.
TEST_F(Parmatch_exhaust, CandidatesRefusedOrGivenUp) {
  const std::vector<const T::case_*> cs = typer->cases("match v with (A, A, A) -> ()", type("t * t * t"));
  Types::type_expr* expected = type("t * t * t");
  auto run = [&](const Parmatch::partial_predicate& pred) {
    const T::partial r = Parmatch::check_partial(pred, cs.front()->c_lhs->pat_loc, cs);
    return (r == T::partial::Total ? "Total\n" : "Partial\n") + warnings();
  };
  const std::string warning =
      "Partial\nFile \"test.qx\", line 1, characters 13-22:\n"
      "Warning 8 [partial-match]: this pattern-matching is not exhaustive.\n";
  Arena& a = Typing_arena::current();
  const size_t before = a.counted_bytes();
  int asked = 0;
  EXPECT_EQ(run([&](auto&, auto&, auto*) -> std::optional<const pattern*> {
              a.allocate(size_t{1} << 20, 8);
              ++asked;
              return std::nullopt;
            }),
            "Total\n");
  EXPECT_EQ(asked, 3);
  EXPECT_LT(a.counted_bytes(), before + (size_t{1} << 20));
  asked = 0;
  EXPECT_EQ(run([&](auto& c, auto& l, auto* p) -> std::optional<const pattern*> {
              a.allocate(size_t{1} << 20, 8);
              if (++asked < 3) return std::nullopt;
              return typer->candidate(p, expected, c, l);
            }),
            warning + "Here is an example of a case that is not matched:\n(A, A, (B|C))\n");
  EXPECT_EQ(run([](auto&, auto&, auto*) -> std::optional<const pattern*> {
              throw Parmatch::Candidate_given_up();
            }),
            warning + "Here is an example of a case that is not matched:\n((B|C), _, _)\n");
  const size_t limit = a.limit();
  a.set_limit(a.counted_bytes() + 64);
  const std::string out = run([](auto&, auto&, auto*) { return std::optional<const pattern*>{}; });
  a.set_limit(limit);
  EXPECT_EQ(out, warning);
}

// The private tag of a fixed row.
TEST_F(Parmatch_exhaust, FixedRows) {
  Arena& a = Typing_arena::current();
  const Types::row_desc* row = Types::create_row(
      a.make_list<std::pair<interned_string, const Types::row_field*>>(
          {{interned_string("A"), Types::rf_present(std::nullopt)},
           {interned_string("B"), Types::rf_present(std::nullopt)}}),
      Ctype::newvar(), false, constant_node<Types::Fixed_private>(), std::nullopt);
  Types::type_expr* fixed = Ctype::newty(Types::make_desc(Types::Tvariant{.row = row}));
  const std::string out = check("match v with `A -> () | `B -> ()", fixed);
  EXPECT_NE(out.find("\n`<some private tag>\n"), std::string::npos) << out;
  EXPECT_EQ(Parmatch::private_tag_name, "<some private tag>");
}

TEST_F(Parmatch_exhaust, FragileMatches) {
  const struct {
    const char *source, *type, *warnings;
  } cases[] = {
      {"match v with A -> () | _ -> ()", "t",
       "File \"test.qx\", line 1, characters 13-14:\n"
       "Warning 4 [fragile-match]: this pattern-matching is fragile.\n"
       "It will remain exhaustive when constructors are added to type t.\n"},
      {"match v with A -> () | B -> () | C -> ()", "t", ""},
      // each type at most once
      {"match v with P A -> () | P _ -> () | _ -> ()", "u",
       "File \"test.qx\", line 1, characters 13-16:\n"
       "Warning 4 [fragile-match]: this pattern-matching is fragile.\n"
       "It will remain exhaustive when constructors are added to type u.\n"
       "File \"test.qx\", line 1, characters 13-16:\n"
       "Warning 4 [fragile-match]: this pattern-matching is fragile.\n"
       "It will remain exhaustive when constructors are added to type t.\n"},
      {"match v with Some true -> () | Some false -> () | None -> ()", "bool option", ""},
      {"match v with [] -> () | () :: _ -> ()", "unit list", ""},
      {"match v with Some true -> () | _ -> ()", "bool option", ""},
      {"match v with X -> () | _ -> ()", "e", ""},
  };
  for (const auto& c : cases) {
    const std::string out = check(c.source, c.type);
    EXPECT_EQ(out, std::string("Total\n") + c.warnings) << c.source;
  }
  // Only for a total match, and only with warning 4 on.
  EXPECT_EQ(check("match v with A -> ()", "t").find("Warning 4"), std::string::npos);
  Warnings::parse_options(false, "-4");
  EXPECT_EQ(check("match v with A -> () | _ -> ()", "t"), "Total\n");
}

// A counter-example too deep to print on the stack leaves the warning without it; an internal
// error while writing it is not hidden.
TEST_F(Parmatch_exhaust, FailuresWhileWritingTheCounterExample) {
  Arena& a = Typing_arena::current();
  const pattern* deep = pat("Some x", "int option");
  auto* some = as<T::Tpat_construct>(deep->pat_desc);
  for (int i = 0; i < 100000; ++i) {
    T::pattern n = *deep;
    n.pat_desc = a.make(T::Tpat_construct{
        .lid = some->lid, .desc = some->desc, .args = a.make_list({deep}), .existentials = {}});
    deep = a.make(std::move(n));
  }
  const std::vector<const T::case_*> cs = typer->cases("match v with A -> ()", type("t"));
  run_with_stack(size_t{256} << 10, [&] {
    EXPECT_EQ(Parmatch::check_partial([&](auto&, auto&, auto*) { return std::optional{deep}; },
                                      cs.front()->c_lhs->pat_loc, cs),
              T::partial::Partial);
  });
  EXPECT_EQ(warnings(),
            "File \"test.qx\", line 1, characters 13-14:\n"
            "Warning 8 [partial-match]: this pattern-matching is not exhaustive.\n");
  // A computation pattern has no view: the guarded case's check fails its assertion.
  const std::vector<const T::case_*> guarded =
      typer->cases("match v with A -> () | B when g -> ()", type("t"));
  const pattern* odd = T::as_computation_pattern(pat("B", "t"));
  EXPECT_THROW(Parmatch::check_partial([&](auto&, auto&, auto*) { return std::optional{odd}; },
                                       Location::none, guarded),
               Assert_failure);
}

TEST_F(Parmatch_exhaust, DoMatch) {
  const Parmatch::matrix m = {{pat("A", "t"), pat("Some 1", "int option")},
                              {pat("B | C", "t"), pat("None", "int option")}};
  auto v = [&](const char* p1, const char* p2) {
    return Parmatch::row{pat(p1, "t"), pat(p2, "int option")};
  };
  EXPECT_TRUE(Parmatch::do_match(m, v("A", "Some 1")));
  EXPECT_FALSE(Parmatch::do_match(m, v("A", "Some 2")));
  EXPECT_TRUE(Parmatch::do_match(m, v("C", "None")));
  EXPECT_TRUE(Parmatch::do_match(m, v("A | B", "None")));  // B, None
  EXPECT_FALSE(Parmatch::do_match(m, v("_", "Some 3")));
  EXPECT_FALSE(Parmatch::do_match({}, v("A", "None")));
  EXPECT_TRUE(Parmatch::do_match({{}}, {}));
}

}  // namespace
}  // namespace tavik::parmatch_exhaust_test
