// Equality of types up to a renaming of variables: renamings kept one to one, the failures and
// their traces, objects and variant rows, private abbreviations, and the graph left untouched.
#include "tavik/typing/algebra/ctype_equal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ctype_env_stand_in.h"
#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tests/support/type_show.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/types/btype.h"
#include "tavik/utils/clflags.h"

namespace tavik::ctype_equal_test {
namespace {

using namespace Ctype;
using test::types::arrow;
using test::types::constr;
using test::types::field;
using test::types::nil;
using test::types::object;
using test::types::show;
using test::types::tuple;
using test::types::var;
using Types::type_expr;

class CtypeEqual : public test::Fresh_state {
 protected:
  const Env::t* env() const { return Env::empty(); }
  // The failure of equal, or none.
  std::optional<Errortrace::equality_error> failure(bool rename,
                                                    std::initializer_list<type_expr*> l1,
                                                    std::initializer_list<type_expr*> l2) {
    try {
      equal(env(), rename, test::types::list(l1), test::types::list(l2));
      return std::nullopt;
    } catch (const Equality& e) {
      return e.error;
    }
  }
  bool eq(bool rename, type_expr* a, type_expr* b) {
    return is_equal(env(), rename, test::types::list({a}), test::types::list({b}));
  }
  test::ctype::env_stand_in stand_in_;
};

// The last element of the trace, shown: "got / expected" for a Diff.
std::string last_diff(const Errortrace::equality_error& e) {
  auto* d = std::get_if<Errortrace::Diff<Errortrace::expanded_type>>(&e.trace.back());
  if (!d) return "not a diff";
  return show(d->diff.got.ty) + " / " + show(d->diff.expected.ty);
}

TEST_F(CtypeEqual, RenamingIsOneToOne) {
  type_expr *a = var("a"), *b = var("b"), *c = var("c"), *d = var("d");
  struct row {
    type_expr *t1, *t2;
    bool rename, equal;
  };
  const std::vector<row> table = {
      {arrow(a, b), arrow(c, d), true, true},
      {arrow(a, a), arrow(c, d), true, false},  // 'a is already 'c
      {arrow(a, b), arrow(c, c), true, false},  // 'c is already 'a
      {arrow(a, b), arrow(a, b), false, true},  // the same variables
      {arrow(a, b), arrow(c, d), false, false},
      {a, a, false, true},
      {constr("int"), constr("int"), false, true},
      {constr("int"), constr("string"), true, false},
      {tuple({a, constr("int")}), tuple({c, constr("int")}), true, true},
      {tuple({a, a}), tuple({c, c, c}), true, false},
  };
  for (size_t i = 0; i < table.size(); ++i)
    EXPECT_EQ(eq(table[i].rename, table[i].t1, table[i].t2), table[i].equal) << i;

  // The renaming failed at the second pair: the trace ends with it, the renaming holds the first.
  auto e = failure(true, {arrow(a, a)}, {arrow(c, d)});
  ASSERT_TRUE(e);
  EXPECT_EQ(last_diff(*e), "'a / 'd");
  EXPECT_EQ(e->trace.size(), 2u);  // the arrows, then the variables
  ASSERT_EQ(e->subst.size(), 1u);
  EXPECT_EQ(e->subst[0], std::pair(a, c));
}

TEST_F(CtypeEqual, ListsOfDifferentLengthsFailWithAnEmptyTrace) {
  auto e = failure(true, {var(), var()}, {var()});
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->trace.empty());
  EXPECT_FALSE(is_equal(env(), true, test::types::list({var()}), {}));
  // Elements are compared first to last: the first unequal pair opens the trace.
  auto f = failure(false, {constr("int"), constr("bool")}, {constr("string"), constr("char")});
  ASSERT_TRUE(f);
  EXPECT_EQ(last_diff(*f), "int / string");
}

TEST_F(CtypeEqual, LabelsMustMatchUnlessLabelsAreIgnored) {
  auto labelled = [](const Asttypes::arg_label* l) {
    return test::types::arrow(constr("int"), constr("int"), l);
  };
  type_expr* plain = labelled(test::types::nolabel());
  type_expr* x = labelled(test::types::labelled("x"));
  type_expr* opt = labelled(test::types::optional("x"));
  EXPECT_FALSE(eq(false, x, plain));
  EXPECT_TRUE(eq(false, x, labelled(test::types::labelled("x"))));
  Clflags::no_labels = true;
  EXPECT_TRUE(eq(false, x, plain));
  EXPECT_FALSE(eq(false, opt, plain));
  Clflags::no_labels = false;
}

TEST_F(CtypeEqual, ObjectTypes) {
  type_expr* int_t = constr("int");
  type_expr* rv = var("r");
  // One row variable: the fields are not looked at.
  EXPECT_TRUE(eq(false, object(field("m", int_t, rv)), object(field("m", constr("bool"), rv))));

  // A method missing on the second side.
  auto e = failure(false, {object(field("a", int_t, field("b", int_t, nil())))},
                   {object(field("a", int_t, nil()))});
  ASSERT_TRUE(e);
  EXPECT_EQ(e->trace.back(),
            (Errortrace::elt<Errortrace::expanded_type>(Errortrace::Obj{
                Errortrace::Missing_field{Errortrace::position::Second, interned_string("b")}})));

  // An unresolved private method against a public one: the kinds fail outside the field's
  // guard, so the trace ends with the two object types.
  type_expr* o1 = object(field("m", int_t, nil(), Types::field_private()));
  type_expr* o2 = object(field("m", int_t, nil()));
  auto k = failure(false, {o1}, {o2});
  ASSERT_TRUE(k);
  EXPECT_EQ(k->trace.size(), 1u);
  EXPECT_EQ(last_diff(*k), show(o1) + " / " + show(o2));

  // Different method types: the field's element, then the Diff of the method types.
  auto m = failure(false, {object(field("m", int_t, nil()))},
                   {object(field("m", constr("bool"), nil()))});
  ASSERT_TRUE(m);
  ASSERT_EQ(m->trace.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<Errortrace::Incompatible_fields>(m->trace[1]));
  EXPECT_EQ(last_diff(*m), "int / bool");
}

TEST_F(CtypeEqual, VariantRows) {
  using test::types::row;
  using test::types::variant;
  type_expr* int_t = constr("int");
  auto closed =
      [&](std::initializer_list<std::pair<std::string_view, const Types::row_field*>> fs) {
        return variant(row(fs, nil(), true));
      };
  auto present = [](std::optional<type_expr*> t) { return Types::rf_present(t); };
  // Absent tags on one side only do not count.
  EXPECT_TRUE(eq(false, closed({{"A", present(std::nullopt)}, {"B", Types::rf_absent}}),
                 closed({{"A", present(std::nullopt)}})));
  EXPECT_TRUE(eq(false, closed({{"A", present(int_t)}}), closed({{"A", present(constr("int"))}})));

  struct row_case {
    type_expr *t1, *t2;
    Errortrace::variant why;
  };
  type_expr* open = variant(row({{"A", present(std::nullopt)}}, var(), false));
  const std::vector<row_case> table = {
      {open, closed({{"A", present(std::nullopt)}}),
       Errortrace::Openness{Errortrace::position::First}},
      {closed({{"A", present(int_t)}}), closed({{"A", present(constr("bool"))}}),
       Errortrace::Incompatible_types_for{interned_string("A")}},
      {closed({{"A", present(int_t)}}), closed({{"A", present(std::nullopt)}}),
       Errortrace::Incompatible_types_for{interned_string("A")}},
      {closed({{"A", Types::rf_either_of(int_t)}}), closed({{"A", present(int_t)}}),
       Errortrace::Presence_not_guaranteed_for{Errortrace::position::First, interned_string("A")}},
  };
  for (size_t i = 0; i < table.size(); ++i) {
    auto e = failure(false, {table[i].t1}, {table[i].t2});
    ASSERT_TRUE(e) << i;
    // The variant element follows the Diff of the two types (and, for a tag's argument types,
    // precedes theirs).
    ASSERT_GE(e->trace.size(), 2u) << i;
    EXPECT_EQ(e->trace[1],
              (Errortrace::elt<Errortrace::expanded_type>(Errortrace::Variant{table[i].why})))
        << i;
  }
  // A tag present on one side only.
  auto e = failure(false, {closed({{"A", present(std::nullopt)}, {"B", present(std::nullopt)}})},
                   {closed({{"A", present(std::nullopt)}})});
  ASSERT_TRUE(e);
  auto* v = std::get_if<Errortrace::Variant>(&e->trace.back());
  ASSERT_TRUE(v);
  auto* tags = std::get_if<Errortrace::Tags_not_allowed>(&v->variant);
  ASSERT_TRUE(tags);
  EXPECT_EQ(tags->pos, Errortrace::position::Second);
  ASSERT_EQ(tags->tags.size(), 1u);
  EXPECT_EQ(tags->tags[0].first, "B");
}

TEST_F(CtypeEqual, ConjunctiveTypesOfUnequalCounts) {
  using test::types::row;
  using test::types::variant;
  type_expr* int_t = constr("int");
  auto either = [](std::initializer_list<type_expr*> ts) {
    return Types::rf_either(std::nullopt, false, test::types::list(ts), false);
  };
  auto ty = [&](std::initializer_list<type_expr*> ts) {
    return variant(row({{"A", either(ts)}}, var("r"), true));
  };
  type_expr* r = var("r");
  auto with_more = [&](std::initializer_list<type_expr*> ts) {
    return variant(row({{"A", either(ts)}}, r, true));
  };
  // [int] against [int; int]: the first with every later one, then every later one with the
  // first.
  EXPECT_TRUE(eq(false, with_more({int_t}), with_more({int_t, constr("int")})));
  EXPECT_FALSE(eq(false, with_more({int_t}), with_more({int_t, constr("bool")})));
  EXPECT_TRUE(eq(false, with_more({int_t, constr("bool")}), with_more({int_t, constr("bool")})));
  // Distinct row variables without renaming.
  EXPECT_FALSE(eq(false, ty({int_t}), ty({int_t})));
  EXPECT_TRUE(eq(true, ty({int_t}), ty({int_t})));
}

TEST_F(CtypeEqual, TheGraphIsLeftAsItWas) {
  type_expr* inner = var("a");
  type_expr* middle = test::types::link(inner);
  type_expr* outer = test::types::link(middle);
  type_expr* t1 = arrow(outer, outer);
  type_expr* c = var("c");
  EXPECT_TRUE(eq(true, t1, arrow(c, c)));
  EXPECT_EQ(as<Types::Tlink>(outer->desc)->type, middle);
  EXPECT_TRUE(Btype::is_Tvar(inner));
  EXPECT_TRUE(Btype::is_Tvar(c));
  // A failure too (its trace is expanded afterwards, which may compress paths again).
  EXPECT_FALSE(eq(true, t1, arrow(c, constr("int"))));
  EXPECT_EQ(Types::repr(outer), inner);
  EXPECT_TRUE(Btype::is_Tvar(inner));
  EXPECT_TRUE(Btype::is_Tvar(c));
}

TEST_F(CtypeEqual, UniversalVariablesArePairedByTheirPolymorphicTypes) {
  using test::types::poly;
  using test::types::univar;
  auto id_type = [] {
    type_expr* u = univar("u");
    return poly(arrow(u, u), {u});
  };
  // Without renaming: universal variables are identified through their binders.
  EXPECT_TRUE(eq(false, id_type(), id_type()));
  type_expr *u = univar("u"), *v = univar("v");
  type_expr* two = poly(arrow(u, v), {u, v});
  EXPECT_FALSE(eq(false, two, id_type()));
  type_expr *w = univar("w"), *x = univar("x");
  EXPECT_TRUE(eq(false, two, poly(arrow(w, x), {w, x})));
  // Identified on first meeting, whatever the order of the binders; one to one.
  EXPECT_TRUE(eq(false, two, poly(arrow(w, x), {x, w})));
  EXPECT_FALSE(eq(false, two, poly(arrow(w, w), {w, x})));
  // No variables: the bodies.
  EXPECT_TRUE(eq(false, poly(constr("int"), {}), poly(constr("int"), {})));
}

TEST_F(CtypeEqual, PrivateAbbreviationsExpandOneByOne) {
  stand_in_.abbreviate("M.p", {}, constr("int"), true);
  stand_in_.abbreviate("M.q", {}, constr("M.p"), true);
  type_expr* q = constr("M.q");
  EXPECT_FALSE(eq(true, q, constr("int")));
  EXPECT_NO_THROW(equal_private(env(), {}, q, {}, constr("int")));
  // The failure reported is that of the first attempt.
  try {
    equal_private(env(), {}, q, {}, constr("bool"));
    FAIL();
  } catch (const Equality& e) {
    EXPECT_EQ(last_diff(e.error), "M.q / bool");
  }
}

}  // namespace
}  // namespace tavik::ctype_equal_test
