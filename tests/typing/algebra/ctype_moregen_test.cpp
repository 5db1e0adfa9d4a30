// The more-general check and matching.
#include "tavik/typing/algebra/ctype_moregen.h"

#include <gtest/gtest.h>

#include "tests/support/ctype_helpers.h"
#include "tests/typing/unify_env.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/predef.h"
#include "tavik/utils/clflags.h"

namespace tavik::ctype_moregen_test {
namespace {

using namespace Ctype;
using Errortrace::expanded_type;
using Errortrace::position;
using Types::type_expr;
using namespace test::types;
using test::types::field;
using test::types::var;
using test::types::row;

class CtypeMoregen : public test::unify_env::Unify_fixture {
 protected:
  // Uses the predefined path, so this is the built-in int rather than a constructor that merely
  // has its name.
  type_expr* int_() { return constr(Predef::path_int); }
  // ty made generic (a type scheme).
  static type_expr* scheme(type_expr* ty) {
    // At level 0 even variables of level 1 are young enough to be generalized. The scope ends on
    // return, which is why the tests find the level at 1 again.
    level_scope outer(0);
    generalize(ty);
    return ty;
  }
  bool more_general(type_expr* pat, type_expr* subj, bool inst_nongen = false) {
    return is_moregeneral(env(), inst_nongen, pat, subj);
  }
  // The last element of the failure's trace.
  Errortrace::trace<expanded_type> failure(type_expr* pat, type_expr* subj) {
    // Hands back the whole trace carried by the exception. When the check succeeds unexpectedly,
    // the test is marked as failed and the caller gets an empty trace.
    try {
      moregeneral(env(), false, pat, subj);
    } catch (const Moregen& e) {
      return e.error;
    }
    ADD_FAILURE() << "more general";
    return {};
  }
};

TEST_F(CtypeMoregen, ArrowsOfVariables) {
  // These build new nodes on each call, so no check can be influenced by what an earlier one did
  // to its types.
  auto same = [] {
    type_expr* a = var();
    return scheme(arrow(a, a));
  };
  auto distinct = [] { return scheme(arrow(var(), var())); };
  auto ints = [this] { return scheme(arrow(int_(), int_())); };
  // The pattern's variables may be instantiated, the subject's may not. 'a -> 'a fits int -> int,
  // and two distinct variables can both become the subject's one variable. The reverse fails
  // because 'a would have to equal two different subject variables.
  EXPECT_TRUE(more_general(same(), ints()));
  EXPECT_FALSE(more_general(ints(), same()));
  EXPECT_TRUE(more_general(distinct(), same()));
  EXPECT_FALSE(more_general(same(), distinct()));
  EXPECT_EQ(*current_level, 1);
  // After a failure the subject's instance is generic again; the schemes are untouched.
  type_expr* subj = distinct();
  type_expr* pat = same();
  Errortrace::trace<expanded_type> t = failure(pat, subj);
  ASSERT_FALSE(t.empty());
  auto* top = std::get_if<Errortrace::Diff<expanded_type>>(&t[0]);
  ASSERT_TRUE(top);
  EXPECT_EQ(Types::get_desc(top->diff.got.ty)->kind, Types::Tarrow::kind_v);
  EXPECT_EQ(Types::get_level(top->diff.expected.ty), Btype::generic_level);
  EXPECT_EQ(*current_level, 1);
  // The argument of the pattern is still a plain variable, so the failed check did its binding on
  // an instance.
  EXPECT_EQ(Types::get_desc(as<Types::Tarrow>(Types::get_desc(pat))->arg)->kind,
            Types::Tvar::kind_v);
}

TEST_F(CtypeMoregen, NonGeneralisableVariables) {
  type_expr* nongen = var(std::nullopt, 1);
  // Built directly at the generic level instead of through scheme, which would generalize the
  // level 1 variable inside as well and leave nothing non-generalisable to test.
  type_expr* pat =
      Types::newty2(Btype::generic_level, Types::make_desc(Types::Ttuple{.types = list({nongen})}));
  // Without inst_nongen the level 1 variable may not be instantiated. With it, the variable can
  // become int, but still not a variable that the subject quantifies.
  EXPECT_FALSE(more_general(pat, scheme(tuple({var()})), false));
  EXPECT_FALSE(more_general(pat, scheme(tuple({var()})), true));  // a subject variable
  EXPECT_TRUE(more_general(pat, scheme(tuple({int_()})), true));
}

TEST_F(CtypeMoregen, LabelsObjectsAndRows) {
  EXPECT_FALSE(
      more_general(scheme(arrow(var(), int_(), labelled("x"))), scheme(arrow(int_(), int_()))));
  // Ignoring labels lets a labelled argument x stand against an unlabelled one. An optional
  // argument is still refused.
  Clflags::no_labels = true;
  EXPECT_TRUE(
      more_general(scheme(arrow(var(), int_(), labelled("x"))), scheme(arrow(int_(), int_()))));
  EXPECT_FALSE(
      more_general(scheme(arrow(var(), int_(), optional("x"))), scheme(arrow(int_(), int_()))));
  // The flag is global, so it is put back before the object and row checks.
  Clflags::no_labels = false;
  // The row variable of the pattern takes up the extra method n. In the next check the pattern is
  // closed and demands n, which the subject lacks, so the trace names the second position.
  EXPECT_TRUE(more_general(scheme(object(field("m", int_(), var()))),
                           scheme(object(field("m", int_(), field("n", int_(), nil()))))));
  Errortrace::trace<expanded_type> missing =
      failure(scheme(object(field("m", int_(), field("n", int_(), nil())))),
              scheme(object(field("m", int_(), nil()))));
  EXPECT_EQ(missing.back(),
            (Errortrace::elt<expanded_type>{Errortrace::Obj{
                Errortrace::Missing_field{position::Second, interned_string("n")}}}));
  const Types::row_field* a = Types::rf_present(std::nullopt);
  // A closed pattern cannot cover an open subject, which may hold more tags than A; the second
  // position is the open one. The opposite direction works, since the open pattern's row variable
  // can take up B.
  Errortrace::trace<expanded_type> open = failure(scheme(variant(row({{"A", a}}, nil(), true))),
                                                  scheme(variant(row({{"A", a}}, var(), false))));
  EXPECT_EQ(open.back(), (Errortrace::elt<expanded_type>{
                             Errortrace::Variant{Errortrace::Openness{position::Second}}}));
  EXPECT_TRUE(more_general(scheme(variant(row({{"A", a}}, var(), false))),
                           scheme(variant(row({{"A", a}, {"B", a}}, nil(), true)))));
}

TEST_F(CtypeMoregen, PublicMethodAgainstPrivateOne) {
  // Leaves as an exception of its own type instead of a Moregen with a trace. The level check
  // below shows that this way out restores the current level too.
  EXPECT_THROW(moregeneral(env(), false, scheme(object(field("m", int_(), nil()))),
                           scheme(object(field("m", int_(), nil(), Types::field_private())))),
               Public_method_to_private_method);
  EXPECT_EQ(*current_level, 1);
}

TEST_F(CtypeMoregen, MatchingLeavesBothTypesAlone) {
  struct match_case {
    const char* what;
    type_expr* ty;
    type_expr* sch;
    bool expected;
  };
  type_expr* a = var();
  type_expr* b = var();
  type_expr* c = var();
  type_expr* d = var();
  type_expr* e = var();
  type_expr* f = var();
  type_expr* g = var();
  type_expr* h = var();
  // Variables of the scheme may be bound, those of the type may not. So 'a -> 'b does not match 'c
  // -> 'c, which would need 'a and 'b to be equal, and 'a does not match int list, which would
  // need 'a to be a list.
  const match_case cases[] = {
      {"int against 'a", int_(), var(), true},
      {"'a against int", var(), int_(), false},
      {"'a -> 'b against 'c -> 'd", arrow(a, b), arrow(c, d), true},
      {"'a -> 'b against 'c -> 'c", arrow(e, f), arrow(g, g), false},
      {"'a against int list", h, constr(Predef::path_list, {int_()}), false},
  };
  for (const match_case& m : cases) {
    EXPECT_EQ(does_match(env(), m.ty, m.sch), m.expected) << m.what;
    EXPECT_NE(Types::get_desc(m.ty)->kind, Types::Tlink::kind_v) << m.what;
    EXPECT_NE(Types::get_desc(m.sch)->kind, Types::Tlink::kind_v) << m.what;
  }
  try {
    // Uses e, f and g again after the table has matched them. The same failure can come out here
    // only if does_match left them distinct and unbound.
    matches(false, env(), arrow(e, f), arrow(g, g));
    ADD_FAILURE();
  } catch (const Matches_failure& err) {
    ASSERT_EQ(err.error.size(), 1u);
    auto* top = std::get_if<Errortrace::Diff<expanded_type>>(&err.error[0]);
    ASSERT_TRUE(top);
    // The expected side is reported as it is, with the same node as its expanded form.
    EXPECT_EQ(top->diff.expected.ty, top->diff.expected.expanded);
  }
  try {
    // An int and a tuple do not even unify, so this fails without the question of distinct
    // variables coming up.
    matches(false, env(), int_(), tuple({var()}));
    ADD_FAILURE();
  } catch (const Matches_failure& err) {
    EXPECT_EQ(err.error.size(), 1u);  // the unification trace
  }
}

TEST_F(CtypeMoregen, RigidifyAndDistinctVariables) {
  type_expr* a = var();
  type_expr* rv = var();
  type_expr* v = variant(row({{"A", Types::rf_present(a)}}, rv, false));
  // a occurs twice in the tuple and once more under tag A but is listed once. Together with the
  // row variable that makes two.
  std::vector<type_expr*> vars = rigidify(tuple({a, v, a}));
  EXPECT_EQ(vars.size(), 2u);  // 'a and the copy of the row variable
  const Types::row_desc* r = as<Types::Tvariant>(Types::get_desc(v))->row;
  // The row of v is read again after the call because rigidify changes the type in place: the row
  // now carries a reason for being fixed.
  EXPECT_TRUE(Btype::fixed_explanation(r));
  EXPECT_TRUE(Btype::not_marked_node(v));
  EXPECT_TRUE(all_distinct_vars(env(), std::vector<type_expr*>{var(), var()}));
  // A repeated variable fails the test just as a type that is no variable does.
  type_expr* x = var();
  EXPECT_FALSE(all_distinct_vars(env(), std::vector<type_expr*>{x, x}));
  EXPECT_FALSE(all_distinct_vars(env(), std::vector<type_expr*>{int_()}));
}

}  // namespace
}  // namespace tavik::ctype_moregen_test
