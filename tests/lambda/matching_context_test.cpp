// Match contexts, default environments, jump summaries, the builders of static exits and the
// tests of shared actions.
#include "tavik/lambda/matching_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lambda/matching_fixture.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik {
namespace {

namespace T = Typedtree;
using Matching::Context::row;

// Contexts and matrices are compared as printed text, so an expected string checks the patterns,
// their order and the side of the row they sit on.
class Context_test : public test::Matching_test {
 protected:
  // The separator goes in only once there is text, so an empty list prints as "" and a context row
  // with nothing on either side prints as " | ".
  std::string shown(const std::vector<const T::pattern*>& ps) {
    std::string out;
    for (const T::pattern* p : ps) out += (out.empty() ? "" : " ") + show(p);
    return out;
  }
  // Each row as "left | right".
  std::vector<std::string> rows(const Matching::Context::t& c) {
    std::vector<std::string> out;
    for (const row& r : c) out.push_back(shown(r.left) + " | " + shown(r.right));
    return out;
  }
  // A matrix holding one empty row gives one empty string, while a matrix without rows gives an
  // empty list. Tests below depend on telling the two apart.
  std::vector<std::string> rows(const Matching::matrix& m) {
    std::vector<std::string> out;
    for (const auto& r : m) out.push_back(shown(r));
    return out;
  }
  // Only the head is kept; the argument patterns that deconstruct returns with it are dropped, so
  // "D _" and "D 1" serve equally well as sources.
  Patterns::head head_of(std::string_view source, std::string_view type) {
    return Patterns::deconstruct(Patterns::view(pat(source, type))).first;
  }
  const T::pattern* t(std::string_view source) { return pat(source, "t"); }
  const T::pattern* i(std::string_view source) { return pat(source, "int"); }
};

using strings = std::vector<std::string>;

TEST_F(Context_test, StartShiftAndCombine) {
  // Even with no columns there is one row. A context without rows is a different thing: it says
  // that no value can get here.
  EXPECT_EQ(rows(Matching::Context::start(0)), strings{" | "});
  EXPECT_EQ(rows(Matching::Context::start(3)), strings{" | _ _ _"});
  Matching::Context::t c{{{t("A")}, {i("1"), i("2"), i("3")}}};
  // The left side keeps the most recently shifted pattern first: 1 lands in front of A, and rshift
  // takes from that same end.
  EXPECT_EQ(rows(Matching::Context::lshift(c)), strings{"1 A | 2 3"});
  EXPECT_EQ(rows(Matching::Context::rshift(c)), strings{" | A 1 2 3"});
  Matching::Context::t two{{{i("1"), i("2"), t("A")}, {i("3")}}};
  // The two patterns move as a block and keep their order; two single rshifts would give "2 1 3"
  // on the right.
  EXPECT_EQ(rows(Matching::Context::rshift_num(2, two)), strings{"A | 1 2 3"});
  EXPECT_THROW(Matching::Context::Row::rshift({{}, {}}), Assert_failure);
  EXPECT_THROW(Matching::Context::Row::lshift({{}, {}}), Assert_failure);

  // A head over wildcards takes its arguments back; mutable fields are forgotten.
  Matching::Context::t e{{{pat("E (_, _)", "t")}, {i("1"), i("2"), i("3")}}};
  // The constructor has two arguments, so it takes 1 and 2 from the right and leaves 3 as the next
  // column.
  EXPECT_EQ(rows(Matching::Context::combine(e)), strings{" | E (1, 2) 3"});
  Matching::Context::t r{{{pat("{a = _; b = _; c = _; d = _; e = _}", "r")},
                          {i("1"), i("2"), i("3"), i("4"), i("5")}}};
  // All five field patterns are consumed, but the 3 for the mutable c is dropped and the record is
  // left open, since a mutable field may have changed since it was read.
  EXPECT_EQ(rows(Matching::Context::combine(r)), strings{" | {a=1; b=2; d=4; e=5; _ }"});
}

TEST_F(Context_test, SpecialisingByHeads) {
  Matching::Context::t c{{{}, {t("(A | B)"), i("1")}}};
  // The head moves to the left and the or-pattern is narrowed to the alternative that fits. For C
  // neither alternative fits, so the row disappears.
  EXPECT_EQ(rows(Matching::Context::specialize(head_of("A", "t"), c)), strings{"A | 1"});
  EXPECT_TRUE(Matching::Context::specialize(head_of("C", "t"), c).empty());
  Matching::Context::t v{{{}, {t("x"), i("1")}}};
  // A variable accepts any head, so it supplies one wildcard for each of the two arguments of E,
  // ahead of the remaining column.
  EXPECT_EQ(rows(Matching::Context::specialize(head_of("E (_, _)", "t"), v)), strings{"E (_, _) | _ _ 1"});
  // Or-patterns give a row per alternative, aliases read through.
  Matching::Context::t o{{{}, {t("(D 1 | (D 2 as y) | A)")}}};
  // D 1 and D 2 each leave their argument on the right; the alternative A cannot match D and
  // yields no row.
  EXPECT_EQ(rows(Matching::Context::specialize(head_of("D _", "t"), o)), (strings{"D _ | 1", "D _ | 2"}));
  EXPECT_THROW(Matching::Context::specialize(head_of("A", "t"), {{{}, {}}}), Misc::Fatal_error);
}

TEST_F(Context_test, PruningPastTheRowLimit) {
  // Rows (k, k): shifted exactly below the limit, the shifted column forgotten from it on.
  auto numbered = [&](int n) {
    // The second column differs from row to row, so no row covers another even after the first
    // column is forgotten.
    Matching::Context::t c;
    for (int k = 0; k < n; ++k) c.push_back({{}, {i(std::to_string(k)), i(std::to_string(k))}});
    return c;
  };
  Matching::Context::t exact = Matching::Context::lshift(numbered(31));
  ASSERT_EQ(exact.size(), 31u);
  EXPECT_EQ(rows(exact)[30], "30 | 30");
  // The limit in force here is 32 rows, so 31 stay exact and 32 do not. The size is still 32
  // because the second columns keep the rows distinct.
  Matching::Context::t forgot = Matching::Context::lshift(numbered(32));
  ASSERT_EQ(forgot.size(), 32u);
  EXPECT_EQ(rows(forgot)[5], "_ | 5");
  // Rows that differ only in the shifted column collapse once it is forgotten.
  Matching::Context::t same;
  for (int k = 0; k < 40; ++k) same.push_back({{}, {i(std::to_string(k)), t("A")}});
  EXPECT_EQ(rows(Matching::Context::lshift(same)), strings{"_ | A"});
  // Raised last, because the checks above rely on the lower limit. With 40 rows under a limit of
  // 50, the column is kept and nothing collapses.
  Clflags::match_context_rows = 50;
  EXPECT_EQ(Matching::Context::lshift(same).size(), 40u);
}

TEST_F(Context_test, NarrowingSelectingAndUnion) {
  Matching::Context::t c{{{}, {i("2")}}, {{}, {i("_")}}};
  // The row with 2 is incompatible with 1 and is dropped; the wildcard row is narrowed to 1.
  EXPECT_EQ(rows(Matching::Context::lub(i("1"), c)), strings{" | 1"});
  EXPECT_THROW(Matching::Context::lub(i("1"), {{{}, {}}}), Misc::Fatal_error);

  Matching::Context::t three{{{}, {t("A"), i("1")}}, {{}, {t("_"), i("2")}}, {{}, {t("(A | B)"), i("3")}}};
  Matching::matrix m{{t("_")}, {t("B")}};
  // Matrix rows form the outer loop and context rows the inner one. Of the six pairs only B
  // against A is incompatible, which leaves five rows, each with the narrowed pattern shifted to
  // the left.
  EXPECT_EQ(rows(Matching::Context::select_columns(m, three)),
            (strings{"A | 1", "_ | 2", "(A|B) | 3", "B | 2", "B | 3"}));

  Matching::Context::t general{{{}, {t("_"), i("1")}}};
  Matching::Context::t special{{{}, {t("A"), i("1")}}, {{}, {t("A"), i("2")}}};
  // "A 1" is already covered by "_ 1" and is left out; "A 2" is not, because its second column
  // differs.
  EXPECT_EQ(rows(Matching::Context::union_(general, special)), (strings{" | _ 1", " | A 2"}));
  // One compatible context row is enough: (A | C) with 2 fits the second row. B fits neither,
  // whatever the other column holds.
  EXPECT_TRUE(Matching::Context::matches(special, {{t("(A | C)"), i("2")}}));
  EXPECT_FALSE(Matching::Context::matches(special, {{t("B"), t("_")}}));
}

TEST_F(Context_test, DefaultEnvironments) {
  using namespace Matching;
  const Default_environment::t none = Default_environment::empty();
  // An empty matrix can accept nothing, so no entry is made for its exit.
  EXPECT_TRUE(Default_environment::cons({}, 3, none).empty());
  EXPECT_FALSE(Default_environment::pop(none));

  // A matrix that matches everything ends the environment.
  Default_environment::t d = Default_environment::cons(
      {{t("B")}}, 1, Default_environment::cons({{t("_")}}, 2, Default_environment::cons({{t("A")}}, 3, none)));
  // Exit 1 accepts only B and loses its single row. Exit 2 is left with an empty row, which
  // accepts everything, so exit 3 behind it can never be reached and is not kept.
  Default_environment::t s = Default_environment::specialize(head_of("A", "t"), d);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].exit, 2);
  EXPECT_EQ(s[0].rows, matrix{initial_row{}});

  // Specialises an environment of one single-row matrix. An empty result means the whole entry
  // vanished, not that a row without columns was left.
  auto spec = [&](std::string_view head, std::string_view type, initial_row r) {
    Default_environment::t e = Default_environment::specialize(head_of(head, type), {{{std::move(r)}, 4}});
    return e.empty() ? strings{} : rows(e[0].rows);
  };
  // With no arguments to tell the alternatives apart, one row stands for both.
  EXPECT_EQ(spec("A", "t", {t("(A | A)"), i("7")}), strings{"7"});
  // A single argument lets the alternatives merge into one or-pattern and keep one row.
  EXPECT_EQ(spec("D _", "t", {t("(D 1 | D 2)"), i("7")}), strings{"(1|2) 7"});
  // With two arguments a merge would give (1|3) (2|4), which also accepts 1 with 4, so each
  // alternative needs its own row.
  EXPECT_EQ(spec("(_, _)", "int * int", {pat("((1, 2) | (3, 4))", "int * int"), i("7")}),
            (strings{"1 2 7", "3 4 7"}));
  EXPECT_EQ(spec("B", "t", {t("(A | C)"), i("7")}), strings{});

  Default_environment::t pc = Default_environment::pop_compat(
      i("1"), {{{{i("1"), i("11")}, {i("2"), i("12")}, {i("_"), i("13")}}, 5}});
  // Rows whose first pattern is compatible with 1 stay, minus that column: the first and the
  // wildcard one.
  EXPECT_EQ(rows(pc.at(0).rows), (strings{"11", "13"}));
  // Dropping the last column makes both rows empty. They come back as a single empty row, since
  // the first already accepts everything.
  EXPECT_EQ(rows(Default_environment::pop_column(pc).at(0).rows), strings{""});

  auto popped = Default_environment::pop(pc);
  ASSERT_TRUE(popped);
  EXPECT_EQ(popped->first.exit, 5);
  EXPECT_TRUE(popped->second.empty());
}

TEST_F(Context_test, Flattening) {
  using namespace Matching;
  const T::pattern* pair = pat("((1, 2) | _)", "int * int");
  // Each alternative becomes a row, and a wildcard is widened to one wildcard per tuple component.
  EXPECT_EQ(rows(flatten_matrix(2, {{pair}})), (strings{"1 2", "_ _"}));
  EXPECT_EQ(rows(Default_environment::flatten(2, {{{{pat("(x as y)", "int * int")}}, 1}})[0].rows),
            strings{"_ _"});
  // Flattening needs exactly one column, and a pattern in it that can be split into components;
  // the constant 1 cannot.
  EXPECT_THROW(flatten_matrix(2, {{pair, pair}}), Misc::Fatal_error);
  EXPECT_THROW(flatten_pat_line(2, i("1"), {}), Misc::Fatal_error);
}

TEST_F(Context_test, JumpSummaries) {
  using namespace Matching;
  const Context::t a{{{}, {t("A")}}}, b{{{}, {t("B")}}}, c{{{}, {t("C")}}}, any{{{}, {t("_")}}};
  // Lists only the exit numbers, in the order they are stored, which the tests below expect to be
  // decreasing.
  auto exits = [](const Jumps::t& s) {
    std::vector<int64_t> out;
    for (const auto& [e, ctx] : s) out.push_back(e);
    return out;
  };
  // A jump that no value can take is not recorded.
  EXPECT_TRUE(Jumps::singleton(3, Context::empty()).empty());
  const Jumps::t s{{9, a}, {3, b}};
  EXPECT_EQ(exits(Jumps::add(5, Context::empty(), s)), (std::vector<int64_t>{9, 3}));
  EXPECT_EQ(exits(Jumps::add(5, c, s)), (std::vector<int64_t>{9, 5, 3}));
  EXPECT_EQ(exits(Jumps::add(1, c, s)), (std::vector<int64_t>{9, 3, 1}));
  // The exit is already present, so the contexts are joined, new rows first, instead of a second
  // entry being added.
  Jumps::t nine = Jumps::add(9, c, s);
  EXPECT_EQ(exits(nine), (std::vector<int64_t>{9, 3}));
  EXPECT_EQ(rows(nine[0].second), (strings{" | C", " | A"}));

  // Both summaries hold exit 7; the wildcard context covers A, so one row remains.
  Jumps::t u = Jumps::union_({{7, a}, {2, b}}, {{7, any}, {4, c}});
  EXPECT_EQ(exits(u), (std::vector<int64_t>{7, 4, 2}));
  EXPECT_EQ(rows(u[0].second), strings{" | _"});
  // One pass joins neighbours in pairs: five summaries become 2 + 2 + 1, that is three. The call
  // to unions below ends with a single summary.
  EXPECT_EQ(Jumps::merge({{{1, a}}, {{2, a}}, {{3, a}}, {{4, a}}, {{5, a}}}).size(), 3u);
  EXPECT_EQ(exits(Jumps::unions({{{1, a}}, {{5, a}}, {{3, a}}, {{4, a}}, {{2, a}}})),
            (std::vector<int64_t>{5, 4, 3, 2, 1}));
  EXPECT_TRUE(Jumps::unions({}).empty());

  auto [ctx3, rest] = Jumps::extract(3, s);
  EXPECT_EQ(rows(ctx3), strings{" | B"});
  EXPECT_EQ(exits(rest), std::vector<int64_t>{9});
  // Exit 5 would sit between 9 and 3 but is absent: its context is empty and the summary comes
  // back unchanged.
  auto [none, same] = Jumps::extract(5, s);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(exits(same), (std::vector<int64_t>{9, 3}));
  EXPECT_EQ(exits(Jumps::remove(9, s)), std::vector<int64_t>{3});
  EXPECT_EQ(rows(Jumps::map(Context::lshift, s)[1].second), strings{"B | "});
}

TEST_F(Context_test, StaticExits) {
  using namespace Matching;
  const Lambda::lambda* body_of_exit = nullptr;
  // Each call takes a number, so the two calls in this test use 1 and 2 and the catch built after
  // them prints exit 3. Another call in between would change that text.
  const int64_t before = Lambda::next_raise_count();
  const Lambda::lambda* direct =
      make_catch(make_exit(7), [&](const Lambda::lambda* d) { return body_of_exit = d; });
  EXPECT_EQ(lam(direct), "(exit 7)");
  EXPECT_EQ(Lambda::next_raise_count(), before + 1);  // no number taken in between
  EXPECT_EQ(lam(make_catch(act(5), [](const Lambda::lambda* d) { return test::seq(d, d); })),
            "(catch (seq (exit 3) (exit 3)) with (3) 5)");

  const Ident::t* x = Ident::create_local("x");
  const Lambda::lambda* aliased = test::let_(x, act(1), make_exit(7), Lambda::let_kind::Let_alias);
  EXPECT_EQ(as_simple_exit(aliased), 7);
  // Only an alias binding is looked through; a strict one, or an exit that carries arguments, is
  // not a simple exit.
  EXPECT_FALSE(as_simple_exit(test::let_(x, act(1), make_exit(7))));
  EXPECT_FALSE(as_simple_exit(test::exit_(7, {act(1)})));
  auto [seven, identity] = make_catch_delayed(aliased);
  EXPECT_EQ(seven, 7);
  const Lambda::lambda* two = act(2);
  // The handler is itself a jump to 7, so no catch is needed and the wrapper returns its argument,
  // the very same term.
  EXPECT_EQ(identity(two), two);

  const Lambda::lambda* nine = act(9);
  auto [i, wrap] = make_catch_delayed(nine);
  // A body that is just the jump to this handler is replaced by the handler itself. A jump to
  // another exit is returned bare, and anything else gets a real catch.
  EXPECT_EQ(wrap(test::exit_(i, {act(1)})), nine);
  EXPECT_EQ(lam(wrap(make_exit(i + 1))), "(exit " + std::to_string(i + 1) + ")");
  EXPECT_EQ(lam(wrap(act(0))), "(catch 0 with (" + std::to_string(i) + ") 9)");
}

TEST_F(Context_test, SharedActions) {
  using namespace Matching;
  const Lambda::lambda* loop = Lambda::make(Lambda::Lwhile{.cond = act(0), .body = act(0)});
  const Lambda::lambda* same[] = {act(3), act(3)};
  // The two terms are built separately, so they are matched by structure and not by address.
  EXPECT_EQ(lam(*same_actions(same)), "3");
  const Lambda::lambda* looping[] = {loop, loop};
  // A loop is not accepted as shared even against itself. A lone action, below, is returned
  // without any comparison.
  EXPECT_FALSE(same_actions(looping));
  const Lambda::lambda* one[] = {loop};
  EXPECT_EQ(same_actions(one), loop);
  EXPECT_FALSE(same_actions({}));
  const Lambda::lambda* differ[] = {act(3), act(4)};
  EXPECT_FALSE(same_actions(differ));
  EXPECT_EQ(raw_action(loop), loop);

  const Lambda::lambda* v = arg_var("v");
  // The second column is 1 in every clause, so only the first pattern and the action decide the
  // outcomes below.
  auto clause = [&](const char* source, int64_t a) {
    return half_simplify_nonempty(v, typed(source, "t", a, {i("1")}));
  };
  const view_clause c = clause("A", 1);
  EXPECT_TRUE(safe_before(c, {}));
  std::vector<view_clause> compatible{clause("(A | B)", 2)};
  // Both clauses accept A but their actions differ, so swapping them would change the result. With
  // equal actions, or patterns that share no value, the order does not matter.
  EXPECT_FALSE(safe_before(c, compatible));
  std::vector<view_clause> same_action{clause("(A | B)", 1)};
  EXPECT_TRUE(safe_before(c, same_action));
  std::vector<view_clause> disjoint{clause("B", 2), clause("D _", 3)};
  EXPECT_TRUE(safe_before(c, disjoint));
}

}  // namespace
}  // namespace tavik
