// Limited generalisation, the universal variables free in each node, and full genericity.
#include "tavik/typing/algebra/ctype_limited.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/ctype_helpers.h"
#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/types/btype.h"

namespace tavik::ctype_limited_test {
namespace {

using namespace Ctype;
using Btype::generic_level;
using Types::type_expr;
constexpr auto at = test::ctype::at_level;
using test::types::arrow;
using test::types::constr;
using test::types::tuple;

// The current level is 2 here, which sets the outcomes the tests look for: a node that contains
// the root becomes generic, other nodes above 2 are lowered to 2, and nodes at 2 or below keep
// their level.
class CtypeLimited : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    init_def(2);
  }
};

type_expr* var_at(int level) { return test::types::var(std::nullopt, level); }

TEST_F(CtypeLimited, ARootOutsideTheTypeGeneralizesNothing) {
  type_expr *a = var_at(5), *old = var_at(1);
  type_expr* t = at(arrow(a, at(tuple({old, var_at(4)}), 3)), 4);
  // The root is a fresh variable that t does not contain, so no node qualifies. The arrow goes
  // from 4 to 2, a from 5 to 2 and the tuple from 3 to 2.
  limited_generalize(var_at(5), t);
  EXPECT_EQ(t->level, 2);
  EXPECT_EQ(a->level, 2);
  EXPECT_EQ(as<Types::Tarrow>(t->desc)->res->level, 2);
  EXPECT_EQ(old->level, 1);  // at or below the current level: untouched
}

TEST_F(CtypeLimited, TheRootAndWhatContainsItBecomeGeneric) {
  type_expr* root = var_at(5);
  type_expr* arg = at(tuple({root, var_at(5)}), 5);
  // Sits beside arg under fn but does not contain root. Being part of a generic type is not
  // enough: res goes from 5 to 2, and its level 1 variable stays as it is.
  type_expr* res = at(arrow(var_at(5), var_at(1)), 5);
  type_expr* fn = at(arrow(arg, res), 5);
  type_expr* outer = at(constr("M.t", {fn}), 5);
  // A generic node makes its containers generic too.
  type_expr* gen = var_at(generic_level);
  type_expr* holder = at(tuple({gen}), 4);
  type_expr* t = at(tuple({outer, holder}), 4);
  limited_generalize(root, t);
  for (type_expr* n : {root, arg, fn, outer, t, gen, holder}) EXPECT_EQ(n->level, generic_level);
  EXPECT_EQ(res->level, 2);
  EXPECT_EQ(as<Types::Ttuple>(arg->desc)->types[1]->level, 2);
  EXPECT_EQ(as<Types::Tarrow>(res->desc)->res->level, 1);
}

TEST_F(CtypeLimited, TheRowVariableOfAGeneralizedVariantIsGeneralized) {
  type_expr* more = var_at(5);
  type_expr* root = var_at(5);
  // The row variable does not contain root, so containment alone would leave it at level 2. It has
  // to follow its variant, which turns generic because tag A holds root.
  type_expr* v = at(test::types::variant(
                        test::types::row({{"A", Types::rf_present(root)}}, more, false)),
                    5);
  limited_generalize(root, v);
  EXPECT_EQ(v->level, generic_level);
  EXPECT_EQ(more->level, generic_level);
}

TEST_F(CtypeLimited, InvertedGraphs) {
  type_expr* a = var_at(1);
  type_expr* pair = tuple({a, a});
  type_expr* t = arrow(pair, a);
  inverted_graph g;
  // The empty list says that t has no parent. A node met again gains another parent in its
  // existing record, so three records are enough although a is reached three times.
  inv_type(g, {}, t);
  EXPECT_EQ(g.nodes.size(), 3u);
  inverted_node* na = Btype::Node_table::find(g.table, a);
  inverted_node* np = Btype::Node_table::find(g.table, pair);
  inverted_node* nt = Btype::Node_table::find(g.table, t);
  EXPECT_TRUE(nt->parents.empty());
  EXPECT_EQ(np->parents, std::vector<inverted_node*>{nt});
  // a is reached three times: from the arrow last, so its record lists the arrow first.
  ASSERT_EQ(na->parents.size(), 3u);
  EXPECT_EQ(na->parents[0], nt);
  EXPECT_EQ(na->parents[1], np);
  EXPECT_EQ(na->parents[2], np);
}

TEST_F(CtypeLimited, UniversalVariables) {
  type_expr* u = test::types::univar("u");
  type_expr* w = test::types::univar("w");
  type_expr* list_u = constr("list", {u});
  type_expr* pair = tuple({list_u, w});
  type_expr* poly = test::types::poly(pair, {u});
  type_expr* t = arrow(poly, w);
  // Gives a lookup from a node to the universal variables free in it. w occurs inside pair and
  // again directly under t, so binding u at poly has to remove u and leave w.
  auto univars = compute_univars(t);
  auto elements = [&](type_expr* n) { return Btype::elements(univars(n)); };
  EXPECT_EQ(elements(u), std::vector<type_expr*>{u});
  EXPECT_EQ(elements(list_u), std::vector<type_expr*>{u});
  EXPECT_EQ(elements(pair), (std::vector<type_expr*>{u, w}));
  // Bound by the polymorphic type: not free there nor above.
  EXPECT_EQ(elements(poly), std::vector<type_expr*>{w});
  EXPECT_EQ(elements(t), std::vector<type_expr*>{w});
  // A node that is not part of t gets the empty set.
  EXPECT_TRUE(elements(constr("int")).empty());
}

TEST_F(CtypeLimited, FullyGeneric) {
  type_expr* g = var_at(generic_level);
  type_expr* gen_arrow = at(arrow(g, g), generic_level);
  EXPECT_TRUE(fully_generic(gen_arrow));
  type_expr* young = var_at(3);
  // The arrow itself is generic, so the answer has to come from below it: young at level 3 makes
  // it false.
  type_expr* mixed = at(arrow(g, young), generic_level);
  EXPECT_FALSE(fully_generic(mixed));
  // A walk that marked nodes with negative levels and left them so would fail here, after the true
  // answer as well as after the false one.
  for (type_expr* n : {g, gen_arrow, young, mixed}) EXPECT_GE(n->level, 0);
}

}  // namespace
}  // namespace tavik::ctype_limited_test
