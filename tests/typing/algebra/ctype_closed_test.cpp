// Free variables and the closedness checks of types, declarations, extension constructors and
// classes.
#include "tavik/typing/algebra/ctype_closed.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tavik/typing/algebra/ctype_env.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/types_decls.h"

namespace tavik::ctype_closed_test {
namespace {

using namespace Ctype;
using Types::type_expr;
using test::types::arrow;
using test::types::constr;
using test::types::field;
using test::types::nil;
using test::types::object;
using test::types::var;

// Checks which free variables are found in hand-built types, and which one the closedness checks
// report for declarations, extension constructors and classes. Variables are marked by a negative
// level during a walk, and nodes are shared between cases, so leftover marks matter. After
// free_vars and a failed closed_type the marks remain and the tests clear them with
// Btype::unmark_type before reusing the nodes; the other checks are expected to clean up
// themselves, which any_marked confirms.
class CtypeClosed : public test::Fresh_state {};

// Whether any node reachable from ts is still marked (a negative level).
bool any_marked(std::initializer_list<type_expr*> ts) {
  bool marked = false;
  // Visited nodes are kept in a list of their own, since using marks would disturb the very state
  // being tested. The list is shared by all the roots and also ends the walk on cyclic types.
  std::vector<type_expr*> seen;
  // A std::function, so that the lambda can call itself through iter_type_expr, which hands it
  // each direct sub-type.
  std::function<void(type_expr*)> walk = [&](type_expr* t) {
    // Links are followed first, so the level tested is that of the node a link stands for.
    type_expr* r = Types::repr(t);
    if (std::find(seen.begin(), seen.end(), r) != seen.end()) return;
    seen.push_back(r);
    if (r->level < 0) {
      marked = true;
      return;  // its sub-types may not be walkable while marked; the answer is known
    }
    Btype::iter_type_expr(walk, r);
  };
  for (type_expr* t : ts) walk(t);
  return marked;
}

TEST_F(CtypeClosed, FreeVariablesNewestFirst) {
  type_expr *a = var("a"), *b = var("b");
  // Both variables occur more than once but are listed once. Reading from the left, a is met first
  // and b second, and the newest goes to the front: {b, a}.
  type_expr* t = arrow(a, test::types::tuple({b, a, constr("M.t", {b})}));
  EXPECT_EQ(free_variables(std::nullopt, t), (std::vector<type_expr*>{b, a}));
  EXPECT_FALSE(any_marked({t}));
  // The node as reached: a link to a variable is listed as the link.
  type_expr* l = test::types::link(a);
  // The link l is met before b and so ends up last, as itself and not as the a it points to.
  EXPECT_EQ(free_variables(std::nullopt, arrow(l, b)), (std::vector<type_expr*>{b, l}));
  EXPECT_EQ(free_variables(std::nullopt, constr("M.t")), std::vector<type_expr*>{});
}

TEST_F(CtypeClosed, RowVariablesAreNotReal) {
  using pairs = std::vector<std::pair<type_expr*, bool>>;
  type_expr* int_t = constr("int");
  // The field list ends in nil, so there is no row variable, and the field types mention no
  // variable either.
  type_expr* closed = object(field("m", int_t, field("n", arrow(int_t, int_t), nil())));
  EXPECT_EQ(free_vars(std::nullopt, closed), pairs{});
  type_expr *rv = var(), *a = var("a");
  type_expr* open = object(field("m", a, field("n", int_t, rv)));
  EXPECT_EQ(free_vars(std::nullopt, open), (pairs{{rv, false}, {a, true}}));
  // The visited nodes stay marked.
  EXPECT_TRUE(any_marked({open}));
  // The variable a is used again in the rows below; if it stayed marked, the next walk would take
  // it as already visited.
  Btype::unmark_type(open);

  // A static row's extension variable is not looked at; an open one's counts as a row variable.
  type_expr* more = var();
  type_expr* static_row = test::types::variant(
      test::types::row({{"A", Types::rf_present(a)}}, more, true));
  EXPECT_EQ(free_vars(std::nullopt, static_row), (pairs{{a, true}}));
  // A visited node would have a negative level, so the unchanged 1 shows that the walk never
  // reached this variable.
  EXPECT_EQ(more->level, 1);
  Btype::unmark_type(static_row);
  type_expr* open_row = test::types::variant(
      test::types::row({{"A", Types::rf_present(a)}}, more, false));
  EXPECT_EQ(free_vars(std::nullopt, open_row), (pairs{{more, false}, {a, true}}));
  Btype::unmark_type(open_row);
  // The row is closed, but tag A is still undecided (rf_either), so the row is not static and its
  // extension variable counts, unlike with rf_present above.
  type_expr* either_row = test::types::variant(
      test::types::row({{"A", Types::rf_either_of(a)}}, more, true));
  EXPECT_EQ(free_vars(std::nullopt, either_row), (pairs{{more, false}, {a, true}}));
  Btype::unmark_type(either_row);
}

TEST_F(CtypeClosed, AbbreviationsCountAsFreeInAnEnvironment) {
  // Static because the lookup below is a lambda without captures, which can still use a static
  // local.
  static type_expr* body;
  // The lookup hook is global state, so the old one is kept and put back at the end for the tests
  // that follow.
  auto saved = env_needs::find_type_expansion;
  env_needs::find_type_expansion =
      [](const Path::t* p, const Env::t*) -> std::optional<env_needs::type_expansion> {
    std::string name = Path::name(p);
    // The body is an ordinary variable at level 1, not a generic one, and this is what makes the
    // abbreviation itself count as free. M.gen differs only in having a generic body.
    if (name == "M.nongen") return env_needs::type_expansion{{}, body, 0};
    if (name == "M.gen") return env_needs::type_expansion{{}, Btype::newgenvar(), 0};
    if (name == "M.broken") throw tavik::Failure("broken");
    return std::nullopt;
  };
  body = var();
  auto* env = reinterpret_cast<const Env::t*>(&body);
  type_expr* a = var("a");
  type_expr *nongen = constr("M.nongen", {a}), *gen = constr("M.gen"), *unknown = constr("M.u");
  type_expr* t = test::types::tuple({gen, nongen, unknown});
  // The abbreviation nongen is listed first and its argument a after it, so a is in front. Neither
  // gen, whose body is generic, nor unknown, which has no expansion, is listed.
  EXPECT_EQ(free_vars(env, t),
            (std::vector<std::pair<type_expr*, bool>>{{a, true}, {nongen, true}}));
  // The walk with an environment must leave this shared variable empty again.
  EXPECT_EQ(really_closed, std::nullopt);
  // The next check walks the same t, so its marks have to go first.
  Btype::unmark_type(t);
  // Without an environment, abbreviations are not looked up.
  EXPECT_EQ(free_variables(std::nullopt, t), std::vector<type_expr*>{a});
  // An exception from the lookup must pass through free_vars and not be taken as "no expansion".
  EXPECT_THROW(free_vars(env, constr("M.broken")), tavik::Failure);
  env_needs::find_type_expansion = saved;
}

TEST_F(CtypeClosed, ClosedTypes) {
  type_expr *a = var("a"), *b = var("b");
  type_expr* a_to_b = arrow(a, b);
  auto r = closed_type(a_to_b);
  // An ASSERT, because failure() is read next. Of a and b, it is b, the last one met, that is
  // reported.
  ASSERT_TRUE(r.failed());
  EXPECT_EQ(r.failure().var, b);
  EXPECT_TRUE(r.failure().is_real);
  // The marks stay for the caller.
  EXPECT_TRUE(any_marked({a_to_b}));
  Btype::unmark_type(a_to_b);
  EXPECT_TRUE(closed_type(constr("int")).ok());

  type_expr* list_a = constr("list", {a});
  type_expr* list_b = constr("list", {b});
  // The parameter a is bound, so a list over a is closed, while b in list_b below is not a
  // parameter. The marks must be gone after either answer.
  EXPECT_TRUE(closed_parameterized_type(std::vector<type_expr*>{a}, list_a));
  EXPECT_FALSE(any_marked({a, list_a}));
  EXPECT_FALSE(closed_parameterized_type(std::vector<type_expr*>{a}, list_b));
  EXPECT_FALSE(any_marked({a, b, list_b}));
}

TEST_F(CtypeClosed, ClosedTypeDeclarations) {
  using namespace test::types;
  type_expr *a = var("a"), *b = var("b"), *c = var("c");
  auto variant = [](std::initializer_list<const Types::constructor_declaration*> cs) {
    return make(Types::Type_variant{.cstrs = list(cs),
                                    .repr = Types::variant_representation::Variant_regular});
  };
  auto record = [](std::initializer_list<const Types::label_declaration*> ls) {
    return make(Types::Type_record{.labels = list(ls),
                                   .repr = constant_node<Types::Record_regular>()});
  };
  // Each row gives a declaration and the variable expected to be reported, or nullopt if it is
  // closed. In "manifest after the kind" both b and c are free and b is reported, so the kind is
  // looked at before the manifest. In "explicit result not checked" b is no parameter, yet a
  // constructor with its own result type is passed over.
  struct {
    const char* what;
    const Types::type_declaration* decl;
    std::optional<type_expr*> found;
  } cases[] = {
      {"constructor argument", type_decl({a}, variant({constructor("A", args_tuple({a, b}))})), b},
      {"explicit result not checked",
       type_decl({a}, variant({constructor("A", args_tuple({b}), constr("t", {b}))})), std::nullopt},
      {"inline record",
       type_decl({a}, variant({constructor("A", args_record({label("x", a), label("y", c)}))})), c},
      {"second constructor",
       type_decl({a}, variant({constructor("A", args_tuple({a})), constructor("B", args_tuple({c}))})),
       c},
      {"record", type_decl({}, record({label("x", b)})), b},
      {"manifest after the kind", type_decl({}, record({label("x", b)}), c), b},
      {"manifest", type_decl({a}, constant_node<Types::Type_abstract>(), arrow(a, c)), c},
      {"closed", type_decl({a, b}, variant({constructor("A", args_tuple({a, b}))}), a),
       std::nullopt},
      {"open", type_decl({}, constant_node<Types::Type_open>()), std::nullopt},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(closed_type_decl(k.decl), k.found) << k.what;
    // The rows share a, b and c, so a mark left by one row could hide a variable from the next.
    EXPECT_FALSE(any_marked({a, b, c})) << k.what;
  }
}

TEST_F(CtypeClosed, ClosedExtensionConstructors) {
  using namespace test::types;
  type_expr *a = var("a"), *b = var("b");
  const Path::t* p = path("M.t");
  EXPECT_EQ(closed_extension_constructor(extension(p, {a}, args_tuple({a, b}))), b);
  EXPECT_FALSE(any_marked({a, b}));
  EXPECT_EQ(closed_extension_constructor(extension(p, {a}, args_record({label("x", b)}))), b);
  // The explicit result type M.t over b exempts the constructor, although b is not among the
  // parameters.
  EXPECT_EQ(closed_extension_constructor(extension(p, {a}, args_tuple({b}), constr("M.t", {b}))),
            std::nullopt);
  EXPECT_EQ(closed_extension_constructor(extension(p, {a}, args_tuple({a}))), std::nullopt);
  EXPECT_FALSE(any_marked({a, b}));
}

TEST_F(CtypeClosed, ClosedClasses) {
  using namespace test::types;
  type_expr *a = var("a"), *b = var("b");
  type_expr* row = var();
  // The self type ends in row, the variable also passed to class_sig as the self row; this one may
  // stay free.
  type_expr* self = object(field("m", a, row));
  auto pub = constant_node<Types::Meth_public>();
  auto priv = make(Types::Meth_private{.fkind = Types::field_private()});
  auto concrete = Asttypes::virtual_flag::Concrete;
  auto virt = Asttypes::virtual_flag::Virtual;
  type_expr* mb = arrow(a, b);
  // A private method may mention anything; the first public one that is not closed fails.
  auto sign = class_sig(self, row, {},
                        {{"m", {pub, concrete, a}}, {"n", {priv, concrete, b}},
                         {"o", {pub, virt, mb}}, {"p", {pub, concrete, b}}});
  std::optional<closed_class_failure> f = closed_class(std::vector<type_expr*>{a}, sign);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->free_variable, b);
  EXPECT_TRUE(f->is_real);
  EXPECT_EQ(f->meth, "o");
  // The failure carries the whole type of the method, a -> b, beside the variable found in it.
  EXPECT_EQ(f->meth_ty, mb);
  EXPECT_FALSE(any_marked({a, b, self, row}));
  // Without o and p, only the private n mentions b, so the class is closed.
  auto closed_sign = class_sig(self, row, {}, {{"m", {pub, concrete, a}}, {"n", {priv, concrete, b}}});
  EXPECT_EQ(closed_class(std::vector<type_expr*>{a}, closed_sign), std::nullopt);
  EXPECT_FALSE(any_marked({a, b, self, row}));
  // The self row is excluded, the methods' row variables are not.
  type_expr* other_row = var();
  // The type of m is an object ending in other_row, a different node from the self row, so
  // excluding the self row does not cover it.
  auto row_sign = class_sig(self, row, {}, {{"m", {pub, concrete, object(field("x", a, other_row))}}});
  f = closed_class(std::vector<type_expr*>{a}, row_sign);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->free_variable, other_row);
  EXPECT_FALSE(f->is_real);
}

}  // namespace
}  // namespace tavik::ctype_closed_test
