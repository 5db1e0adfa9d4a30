// Subtyping: the constraints the walk collects and their order, what it decides structurally,
// the eager failure on tuples, and the supertype builder with its expansion budget.
#include "tavik/typing/algebra/ctype_subtype.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/ctype_env_stand_in.h"
#include "tests/support/ctype_helpers.h"
#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tests/support/type_show.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/types/btype.h"

namespace tavik::ctype_subtype_test {
namespace {

using namespace Ctype;
using test::ctype::gen;
using test::types::arrow;
using test::types::constr;
using test::types::field;
using test::types::nil;
using test::types::object;
using test::types::row;
using test::types::show;
using test::types::tuple;
using test::types::var;
using test::types::variant;
using Types::type_expr;

class CtypeSubtype : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    init_def(1);
  }
  const Env::t* env() const { return Env::empty(); }
  // The constraints of t1 <: t2, shown "got <: expected", oldest first.
  std::vector<std::string> constraints(type_expr* t1, type_expr* t2) {
    Btype::Node_pairs::clear(visited_subtype_pairs);
    subtype_trace top{{{t1, t2}}, nullptr};
    subtype_constraints cstrs;
    subtype_rec(env(), &top, t1, t2, cstrs);
    std::vector<std::string> out;
    for (auto& c : cstrs) out.push_back(show(c.t1) + " <: " + show(c.t2));
    last_ = std::move(cstrs);
    return out;
  }
  using strings = std::vector<std::string>;
  subtype_constraints last_;
  test::ctype::env_stand_in stand_in_;
};

TEST_F(CtypeSubtype, ConstraintsComeInTheOrderTheyWereMet) {
  type_expr *a1 = var("a1"), *a2 = var("a2"), *r1 = var("r1"), *r2 = var("r2");
  // The argument pair first, in the reverse direction, then the result.
  EXPECT_EQ(constraints(arrow(a1, r1), arrow(a2, r2)), (strings{"'a2 <: 'a1", "'r1 <: 'r2"}));
  // The trace of the argument's constraint: the arrows, then got = the second argument.
  ASSERT_EQ(last_[0].trace.size(), 2u);
  EXPECT_EQ(last_[0].trace[1].diff.got, a2);

  type_expr *x = var("x"), *y = var("y");
  EXPECT_EQ(constraints(tuple({x, arrow(a1, r1)}), tuple({y, arrow(a2, r2)})),
            (strings{"'x <: 'y", "'a2 <: 'a1", "'r1 <: 'r2"}));
  // Nothing to check between a type and itself, or between equal constants.
  EXPECT_TRUE(constraints(x, x).empty());
  EXPECT_TRUE(constraints(constr("int"), constr("int")).empty());
  // Unknown constructors of one path: the whole pair.
  EXPECT_EQ(constraints(constr("t", {x}), constr("t", {y})), (strings{"t('x) <: t('y)"}));
}

TEST_F(CtypeSubtype, ParametersFollowTheirVariance) {
  Types::type_declaration d = *test::types::type_decl({var(), var(), var(), var()});
  d.type_variance = test::types::list<Types::Variance::t>(
      {Types::Variance::covariant, Types::Variance::conjugate(Types::Variance::covariant),
       Types::Variance::full, Types::Variance::null});
  stand_in_.decls["v"] = test::types::make(std::move(d));
  type_expr *a = var("a"), *b = var("b"), *c = var("c"), *e = var("e");
  type_expr *a2 = var("a2"), *b2 = var("b2"), *c2 = var("c2"), *e2 = var("e2");
  EXPECT_EQ(constraints(constr("v", {a, b, c, e}), constr("v", {a2, b2, c2, e2})),
            (strings{"'a <: 'a2", "'b2 <: 'b", "('c) <: ('c2)"}));
  // Arguments that do not match the declaration are refused.
  EXPECT_THROW(constraints(constr("v", {a}), constr("v", {a2})), Invalid_argument);
}

TEST_F(CtypeSubtype, ObjectsAndVariants) {
  type_expr* int_t = constr("int");
  type_expr *m1 = var("m1"), *m2 = var("m2"), *n = var("n");
  // Open rows on both sides: the pair whole.
  type_expr* o1 = object(field("m", m1, var("r1")));
  type_expr* o2 = object(field("m", m2, var("r2")));
  EXPECT_EQ(constraints(o1, o2), (strings{show(o1) + " <: " + show(o2)}));
  // Closed, with a method missing on the second side: only m compared, nothing for the rest.
  EXPECT_EQ(
      constraints(object(field("m", m1, field("n", n, nil()))), object(field("m", m2, nil()))),
      (strings{"'m1 <: 'm2"}));
  // A method missing on the first side: the rest against a chain of it.
  EXPECT_EQ(
      constraints(object(field("m", m1, nil())), object(field("m", m2, field("n", n, var("r"))))),
      (strings{"nil <: 'r", "nil <: n: 'n; '_", "'m1 <: 'm2"}));

  auto present = [](std::optional<type_expr*> t) { return Types::rf_present(t); };
  // An open first variant over an ordinary variable gives up: the pair whole.
  type_expr* v1 = variant(row({{"A", present(m1)}}, var("rv"), false));
  type_expr* v2 = variant(row({{"A", present(m2)}}, nil(), true));
  EXPECT_EQ(constraints(v1, v2), (strings{show(v1) + " <: " + show(v2)}));
  // A closed one is compared tag by tag; its absent tags do not count.
  type_expr* c1 = variant(row({{"A", present(m1)}, {"B", Types::rf_absent}}, nil(), true));
  type_expr* c2 = variant(row({{"A", present(m2)}, {"C", present(int_t)}}, nil(), true));
  EXPECT_EQ(constraints(c1, c2), (strings{"'m1 <: 'm2"}));
}

TEST_F(CtypeSubtype, TuplesOfDifferentLengthsFailAtOnce) {
  type_expr* t1 = tuple({var(), var()});
  type_expr* t2 = tuple({var(), var(), var()});
  try {
    (void)subtype(env(), arrow(t1, var()), arrow(t2, var()));
    FAIL();
  } catch (const Subtype& e) {
    ASSERT_EQ(e.error.trace.size(), 2u);
    EXPECT_EQ(e.error.trace[1].diff.got.ty, t2);  // the argument, contravariantly
    EXPECT_TRUE(e.error.unification_trace.empty());
  }
  // The walk stopped with pairs in the table: the next check, or a reset, empties it.
  EXPECT_FALSE(visited_subtype_pairs.pairs.empty());
  Ctype::reset();
  EXPECT_TRUE(visited_subtype_pairs.pairs.empty());
  // A type against itself: a check with nothing to do.
  type_expr* v = var();
  EXPECT_NO_THROW(subtype(env(), v, v)());
}

TEST_F(CtypeSubtype, TheDeferredCheckUnifiesInOrderAndStopsAtTheFirstFailure) {
  type_expr *a = var("a"), *b = var("b");
  std::function<void()> check = subtype(env(), arrow(constr("int"), a), arrow(b, constr("int")));
  // Nothing is unified before the check runs.
  EXPECT_TRUE(Btype::is_Tvar(a));
  check();
  EXPECT_EQ(show(b), "int");
  EXPECT_EQ(show(a), "int");

  // The argument's constraint runs first and stays; the result's fails and is reported with the
  // subtyping trace down to it, expanded, and no unification element beyond its own pair.
  type_expr* c = var("c");
  type_expr* t1 = arrow(constr("int"), constr("int"));
  type_expr* t2 = arrow(c, constr("bool"));
  std::function<void()> failing = subtype(env(), t1, t2);
  try {
    failing();
    FAIL();
  } catch (const Subtype& e) {
    ASSERT_EQ(e.error.trace.size(), 2u);
    EXPECT_EQ(e.error.trace[0].diff.got.ty, t1);
    EXPECT_EQ(show(e.error.trace[1].diff.got.ty), "int");
    EXPECT_EQ(show(e.error.trace[1].diff.expected.ty), "bool");
    EXPECT_TRUE(e.error.unification_trace.empty());
  }
  EXPECT_EQ(show(c), "int");
}

TEST_F(CtypeSubtype, EnlargeType) {
  type_expr* int_t = constr("int");
  type_expr* o = object(field("m", int_t, nil()));
  auto [bigger, warned] = enlarge_type(env(), o);
  EXPECT_EQ(show(bigger), "<m: int; '_>");
  EXPECT_FALSE(warned);

  type_expr* open = variant(row({{"A", Types::rf_present(std::nullopt)}}, var(), false));
  auto [same, w2] = enlarge_type(env(), open);
  EXPECT_EQ(same, open);
  EXPECT_FALSE(w2);

  // A static variant: its tags become either-fields of a row open at a fresh variable.
  type_expr* closed = variant(row({{"A", Types::rf_present(int_t)}}, nil(), true));
  EXPECT_EQ(show(enlarge_type(env(), closed).first), "[`A?&int]");

  // The budget: 4, an expansion lowers an even budget, an object an odd one. oa = <m: ob>,
  // ob = <n: oc>, oc = int: oc is reached with nothing left and could still expand.
  stand_in_.abbreviate("oa", {}, gen(object(field("m", constr("ob"), nil()))));
  stand_in_.abbreviate("ob", {}, gen(object(field("n", constr("oc"), nil()))));
  stand_in_.abbreviate("oc", {}, gen(constr("int")));
  stand_in_.decls["oc"] = test::types::type_decl({});
  auto [chain, w3] = enlarge_type(env(), constr("oa"));
  EXPECT_TRUE(w3);
  EXPECT_EQ(show(chain), "<m: <n: oc; '_>; '_>");
  // With one object less, the budget suffices (the expansion of oc changes nothing, so oc stays).
  auto [shorter, w4] = enlarge_type(env(), constr("ob"));
  EXPECT_FALSE(w4);
  EXPECT_EQ(show(shorter), "<n: oc; '_>");
}

TEST(CtypeSubtypeBudget, PredecessorsOfTheBudget) {
  struct row_case {
    int n, expand, enlarge;
  };
  for (auto [n, e, l] : std::vector<row_case>{
           {4, 3, 4}, {3, 3, 2}, {1, 1, 0}, {0, 0, 0}, {-1, -1, -1}, {-2, -2, -2}}) {
    EXPECT_EQ(pred_expand(n), e) << n;
    EXPECT_EQ(pred_enlarge(n), l) << n;
  }
}

}  // namespace
}  // namespace tavik::ctype_subtype_test
