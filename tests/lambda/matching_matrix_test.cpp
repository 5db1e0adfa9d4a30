// Clause matrices: half-simplification (records completed, variables and aliases made lets,
// absorbed or-alternatives dropped), the heads of clauses, matrices of the most general rows,
// explosion of or-patterns with fresh variables, and head matching.
#include "tavik/lambda/matching_matrix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lambda/matching_fixture.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik {
namespace {

namespace T = Typedtree;
using Matching::general_view;
using Patterns::view_kind;

// Shared helpers for the clause-matrix tests. Patterns and terms are compared in printed form
// wherever possible; where two distinct identifiers would print alike, the tests compare the
// identifiers themselves.
class Matrix_test : public test::Matching_test {
 protected:
  // The half-simple first pattern, printed, and the action.
  std::pair<std::string, std::string> half_simple(std::string_view source, std::string_view type,
                                                  const Lambda::lambda* arg) {
    // The action starts out as the constant 0, so any let in the printed action was added by the
    // simplification.
    Matching::view_clause c = Matching::half_simplify_nonempty(arg, typed(source, type, 0));
    return {show(Patterns::erase(c.row.first)), lam(c.action)};
  }
  // Views a typed pattern directly, with no half-simplification, so the sources passed here must
  // already be free of variables and aliases at the top.
  Matching::simple_view simple(std::string_view source, std::string_view type) {
    return Patterns::view(pat(source, type));
  }
};

TEST_F(Matrix_test, HalfSimplification) {
  const Lambda::lambda* x = arg_var("arg");
  struct row {
    const char* source;
    const char* type;
    const char* first;
    const char* action;
  };
  // In "(x | x)" the left alternative absorbs the right, and the variable that is left becomes a
  // let. In "((A as x) | (B as x))" neither side absorbs the other, so the or-pattern stays with
  // its aliases inside and the action gets no let. In the record row, the labels filled in hold
  // wildcards, which the printer leaves out, so b and d alone show.
  const std::vector<row> rows = {
      {"A", "t", "A", "0"},
      {"_", "t", "_", "0"},
      // The outermost alias is the innermost let; a variable is an alias of the wildcard.
      {"(x as y)", "t", "_", "(let (x =a arg y =a arg) 0)"},
      {"((D z as y) as w)", "t", "D z", "(let (y =a arg w =a arg) 0)"},
      // Only the left alternative absorbs the right one.
      {"(A | A)", "t", "A", "0"},
      {"(_ | A)", "t", "_", "0"},
      {"(A | _)", "t", "(A|_)", "0"},
      {"(A | B)", "t", "(A|B)", "0"},
      {"(x | x)", "t", "_", "(let (x =a arg) 0)"},
      {"((A as x) | (B as x))", "t", "((A as x)|(B as x))", "0"},
      {"{b = 1; d = 2}", "r", "{b=1; d=2; _ }", "0"},
  };
  for (const row& r : rows) {
    auto [first, action] = half_simple(r.source, r.type, x);
    EXPECT_EQ(first, r.first) << r.source;
    EXPECT_EQ(action, r.action) << r.source;
  }
  // The rest of the row is never touched.
  const T::pattern* rest = pat("(x as y)", "t");
  // The remaining column holds an alias, which would turn into lets if it were simplified too. The
  // comparison is on pointers, so even an equal copy would fail.
  Matching::view_clause c = Matching::half_simplify_clause(x, {{pat("A", "t"), rest}, act(1)});
  EXPECT_EQ(c.row.rest, std::vector<const T::pattern*>{rest});
  // A clause needs at least one column; an empty row trips an assertion.
  EXPECT_THROW(Matching::half_simplify_clause(x, {{}, act(1)}), Assert_failure);
}

TEST_F(Matrix_test, RecordsGetEveryLabel) {
  // The source gives d before b, yet the completed fields must follow the declaration order a, b,
  // c, d, e, because later steps match fields by position.
  Matching::view_clause c =
      Matching::half_simplify_nonempty(arg_var("arg"), typed("{d = 2; b = 1; _}", "r", 0));
  ASSERT_EQ(c.row.first.pat_desc.kind, view_kind::Record);
  auto* rec = as<T::Tpat_record>(c.row.first.pat_desc.node);
  // The source ends in `_`, and the pattern is still Open even though no label is missing any
  // more.
  EXPECT_EQ(rec->closed, Asttypes::closed_flag::Open);
  ASSERT_EQ(rec->fields.size(), 5u);
  const char* names[] = {"a", "b", "c", "d", "e"};
  for (size_t i = 0; i < 5; ++i) {
    const auto& [lid, label, p] = rec->fields[i];
    EXPECT_EQ(label->ldesc_name, names[i]);
    const bool given = i == 1 || i == 3;
    EXPECT_EQ(p->pat_desc->kind == T::Tpat_any::kind_v, !given) << i;
    // A filled-in field carries a placeholder name and no location; its real name is in the label
    // description, checked above.
    if (!given) {
      EXPECT_EQ(as<Longident::Lid_simple>(lid.txt)->name, "?temp?");
      EXPECT_TRUE(Location::is_none(lid.loc));
    }
  }
  // A record pattern rebuilt for head matching is closed.
  EXPECT_EQ(as<T::Tpat_record>(Matching::expand_record_simple(simple("{b = 1}", "r")).pat_desc.node)->closed,
            Asttypes::closed_flag::Closed);
  // With no field there is no label from which to find the others, so an empty list is a fatal
  // error, not an empty result.
  EXPECT_THROW(Matching::all_record_args({}), Misc::Fatal_error);
  Patterns::head empty = Patterns::omega_head;
  // A record head made by hand over the wildcard head, so it has no labels to expand.
  empty.pat_desc.kind = Patterns::head_kind::Record;
  EXPECT_THROW(Matching::expand_record_head(empty), Misc::Fatal_error);
}

TEST_F(Matrix_test, HeadsOfCases) {
  const Lambda::lambda* x = arg_var("arg");
  auto clauses = [&](std::vector<const char*> sources) {
    std::vector<Matching::view_clause> out;
    // Sources go through half-simplification first, so "x" reaches the functions below as a
    // wildcard and is skipped just like "_".
    for (const char* s : sources) out.push_back(Matching::half_simplify_nonempty(x, typed(s, "t", 0)));
    return out;
  };
  auto kind = [](const Patterns::head& h) { return h.pat_desc.kind; };
  using Patterns::head_kind;
  EXPECT_EQ(kind(Matching::what_is_cases_skip_any(clauses({"_", "x", "D 1"}))), head_kind::Construct);
  EXPECT_EQ(kind(Matching::what_is_first_case(clauses({"_", "D 1"}))), head_kind::Any);
  EXPECT_EQ(kind(Matching::what_is_cases_skip_any(clauses({"_", "x"}))), head_kind::Any);
  // An empty clause list gives the same answer as a list of wildcards alone.
  EXPECT_EQ(kind(Matching::what_is_cases_skip_any({})), head_kind::Any);

  // Only the most general rows stay, in order.
  std::vector<Matching::view_clause> cs = clauses({"A", "A", "B"});
  // The second row becomes (A, 1), which the first row (A, _) covers, so as_matrix drops it. (B,
  // _) is not covered by (A, _), which leaves two of the three rows.
  cs[1].row.rest = {pat("1", "int")};
  cs[0].row.rest = {Patterns::omega};
  cs[2].row.rest = {Patterns::omega};
  Matching::matrix m = Matching::as_matrix(cs);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(show(m[0][0]), "A");
  EXPECT_EQ(show(m[1][0]), "B");
  // Erasing, unlike as_matrix, keeps the covered row: three rows go in and three come out, each
  // with its first pattern put back in front of the rest.
  auto erased = Matching::erase_pm({cs, {{x, Lambda::let_kind::Let_alias}}, {}});
  ASSERT_EQ(erased.cases.size(), 3u);
  EXPECT_EQ(erased.cases[1].row.size(), 2u);
  EXPECT_EQ(show(erased.cases[1].row[1]), "1");
}

TEST_F(Matrix_test, ExplodingOrPatterns) {
  // Builds the action of an alternative from the identifiers that explosion hands over, so the
  // arguments of the exit show which variable each alternative supplies.
  auto exits = [](const std::vector<const Ident::t*>& ids) {
    std::vector<const Lambda::lambda*> args;
    for (const Ident::t* id : ids) args.push_back(test::var(id));
    return Lambda::make(Lambda::Lexit{.exit = 9, .args = test::term_arena().make_list(args)});
  };
  auto explode = [&](const T::pattern* p, const Lambda::lambda* arg,
                     std::vector<const Ident::t*> vars) {
    return Matching::Simple::explode_or_pat(arg, Patterns::view(p), exits, vars);
  };
  // Works on a bare exit; an action wrapped in a let has to be checked in printed form instead.
  auto exit_ids = [](const Lambda::lambda* l) {
    std::vector<const Ident::t*> ids;
    for (const Lambda::lambda* a : as<Lambda::Lexit>(l)->args) ids.push_back(as<Lambda::Lvar>(a)->id);
    return ids;
  };

  // Each alternative gets its own copy of an action variable.
  const T::pattern* p = pat("(D x | E (x, _))", "t");
  const Ident::t* x = T::pat_bound_idents(p).front();
  auto alts = explode(p, arg_var("v"), {x});
  ASSERT_EQ(alts.size(), 2u);
  EXPECT_EQ(show(Patterns::erase(alts[0].first)), "D x");
  EXPECT_EQ(show(Patterns::erase(alts[1].first)), "E (x, _)");
  const Ident::t* x1 = exit_ids(alts[0].second).at(0);
  const Ident::t* x2 = exit_ids(alts[1].second).at(0);
  EXPECT_FALSE(Ident::same(x1, x2));
  EXPECT_FALSE(Ident::same(x1, x));
  // The fresh identifier must be the one bound inside the alternative's pattern as well, or the
  // exit would pass a variable that nothing binds.
  EXPECT_TRUE(Ident::same(T::pat_bound_idents(Patterns::erase(alts[0].first)).at(0), x1));
  // A variable that is no action variable becomes a wildcard.
  EXPECT_EQ(show(Patterns::erase(explode(p, arg_var("v"), {})[0].first)), "D _");

  // An alias of the whole pattern is the matched value: the variable itself, or one copy bound
  // to the argument.
  const T::pattern* q = pat("((A as y) | (B as y))", "t");
  const Ident::t* y = T::pat_bound_idents(q).front();
  const Lambda::lambda* v = arg_var("v");
  // The argument is already a variable, so no let is needed: the exit receives v itself in place
  // of y.
  for (const auto& [alt, action] : explode(q, v, {y}))
    EXPECT_TRUE(Ident::same(exit_ids(action).at(0), as<Lambda::Lvar>(v)->id));
  // A field access is not a variable, so each alternative binds the value to its own copy of y
  // before the exit.
  auto bound = explode(q, field0(v), {y});
  ASSERT_EQ(bound.size(), 2u);
  EXPECT_EQ(lam(bound[0].second), "(let (y =a (field 0 v)) (exit 9 y))");
  EXPECT_EQ(lam(bound[1].second), "(let (y =a (field 0 v)) (exit 9 y))");
  // Both copies print as y because stamps are turned off, so the difference shows in the
  // identifiers alone.
  EXPECT_FALSE(Ident::same(as<Lambda::Llet>(bound[0].second)->id, as<Lambda::Llet>(bound[1].second)->id));

  std::vector<std::string> order;
  // The or-pattern is nested, and its alternatives come out as one flat list in source order, the
  // order in which clauses are tried.
  for (const auto& [alt, action] : explode(pat("(A | B | C)", "t"), v, {}))
    order.push_back(show(Patterns::erase(alt)));
  EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(Matrix_test, HeadMatching) {
  declare("type v = [ `P of int | `Q ]");
  const T::pattern* rest = pat("1", "int");
  // Returns the specialised row as text: the sub-patterns exposed by the head, then the untouched
  // rest. The rest is the pattern 1, so a successful result ends in "1".
  auto matched = [&](std::string_view head_source, std::string_view p_source, std::string_view type) {
    Patterns::head h = Patterns::deconstruct(simple(head_source, type)).first;
    std::optional<Matching::initial_row> r = Matching::matcher_opt(h, simple(p_source, type), {rest});
    if (!r) return std::string("NoMatch");
    std::string out;
    for (const T::pattern* q : *r) out += (out.empty() ? "" : " ") + show(q);
    return out;
  };
  struct row {
    const char* head;
    const char* pattern;
    const char* type;
    const char* result;
  };
  // A wildcard under a two-argument head expands to two wildcards, giving "_ _ 1". For the record,
  // d is the fourth of five labels, so 7 lands in the fourth column whatever label the head names.
  // An array's length is part of its head, so [| |] does not match [| _ |].
  const std::vector<row> rows = {
      {"_", "E (1, 2)", "t", "1"},
      {"E (_, _)", "_", "t", "_ _ 1"},
      {"E (_, _)", "E (3, 4)", "t", "3 4 1"},
      {"E (_, _)", "D 3", "t", "NoMatch"},
      {"A", "A", "t", "1"},
      {"A", "B", "t", "NoMatch"},
      {"3", "3", "int", "1"},
      {"3", "4", "int", "NoMatch"},
      {"(_, _)", "(5, _)", "int * int", "5 _ 1"},
      {"{a = _}", "{d = 7}", "r", "_ _ _ 7 _ 1"},
      {"`P _", "`P 8", "v", "8 1"},
      {"`P _", "`Q", "v", "NoMatch"},
      {"[| _ |]", "[| 9 |]", "int array", "9 1"},
      {"[| _ |]", "[| |]", "int array", "NoMatch"},
      {"lazy _", "lazy 6", "int lazy_t", "6 1"},
  };
  for (const row& r : rows) EXPECT_EQ(matched(r.head, r.pattern, r.type), r.result) << r.head << " / " << r.pattern;
  Patterns::head a = Patterns::deconstruct(simple("A", "t")).first;
  // The same mismatch that matcher_opt reports as an empty optional is thrown as an exception by
  // matcher.
  EXPECT_THROW(Matching::matcher(a, simple("B", "t"), {}), Matching::NoMatch);
}

TEST_F(Matrix_test, ListsAndMatrices) {
  const std::vector<int> l = {1, 2, 3};
  // Despite the name, the first part comes back in its original order: splitting {1, 2, 3} at 2
  // gives {1, 2} and {3}. A negative position acts like 0, while one past the end trips an
  // assertion.
  EXPECT_EQ(Matching::rev_split_at(2, l), (std::pair<std::vector<int>, std::vector<int>>{{1, 2}, {3}}));
  EXPECT_EQ(Matching::rev_split_at(0, l).second, l);
  EXPECT_EQ(Matching::rev_split_at(-1, l).first, std::vector<int>{});
  EXPECT_THROW(Matching::rev_split_at(4, l), Assert_failure);
  const T::pattern* one = pat("1", "int");
  // The wildcard column goes in front, so existing columns move one place to the right.
  Matching::matrix m = Matching::add_omega_column({{one}, {one}});
  EXPECT_EQ(Matching::ncols(m), 2);
  EXPECT_EQ(m[1], (Matching::initial_row{Patterns::omega, one}));
  // An empty matrix reports zero columns, so its intended width cannot be recovered from it.
  EXPECT_EQ(Matching::ncols({}), 0);
}

TEST_F(Matrix_test, CompatibilityOfPossiblyEqualConstructors) {
  declare("type ext = ..\ntype ext += X of int | Y of int");
  // An extension constructor can be a rebinding of another, so X and Y may be equal at run time
  // and their arguments decide: 1 against 1 is compatible. X 1 and X 2 differ in the argument, and
  // A and B of an ordinary variant are never equal.
  EXPECT_TRUE(Matching::may_compat(pat("X 1", "ext"), pat("Y 1", "ext")));
  EXPECT_FALSE(Matching::may_compat(pat("X 1", "ext"), pat("X 2", "ext")));
  EXPECT_FALSE(Matching::may_compat(pat("A", "t"), pat("B", "t")));
  EXPECT_EQ(Matching::string_of_lam(test::cint(3)), "3");
}

}  // namespace
}  // namespace tavik
