// Removal of dependencies on identifiers (types, declarations, classes), the head-constructor
// test, the immediacy of a type, and the start-up wiring of both into their forward cells.
#include "tavik/typing/algebra/ctype_nondep.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ctype_env_stand_in.h"
#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tests/support/type_show.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/types_decls.h"

namespace tavik::ctype_nondep_test {
namespace {

using namespace Ctype;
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

class CtypeNondep : public test::Fresh_state {
 protected:
  // The abbreviations are registered in stand_in_ while env() is the empty environment, so what
  // expands in these tests is decided here.
  void SetUp() override {
    Fresh_state::SetUp();
    // M.t = int and N.drop('a) = int expand; M.u does not; M.p = int only privately.
    stand_in_.abbreviate("M.t", {}, constr("int"));
    stand_in_.abbreviate("N.drop", {var("a")}, constr("int"));
    // The last argument makes the abbreviation private, so plain nondep_type must not look through
    // it, whereas a covariant declaration may.
    stand_in_.abbreviate("M.p", {}, constr("int"), true);
  }
  const Env::t* env() const { return Env::empty(); }
  type_expr* nondep(type_expr* t) { return nondep_type(env(), ids(), t); }
  // The identifier that could not be erased, or "" when it worked.
  std::string failure_of(type_expr* t) {
    try {
      (void)nondep(t);
      return "";
    } catch (const Nondep_cannot_erase& e) {
      return Ident::name(e.id).str();
    }
  }
  // A view of the one member m_, without a copy. It stays valid as long as the fixture does.
  ident_list ids() const { return {&m_, 1}; }

  // The identifier to be removed. Paths such as M.t depend on it; N.drop, K.c and int do not.
  const Ident::t* m_ = Ident::create_persistent("M");
  test::ctype::env_stand_in stand_in_;
};

TEST_F(CtypeNondep, CopiesShareVariablesAndSharedNodes) {
  type_expr* a = var("a");
  type_expr* shared = arrow(a, constr("int"));
  // Nothing here mentions M, yet the result is a new tuple. The arrow used twice must become one
  // new arrow used twice, while the variable a is kept and not copied.
  type_expr* t = tuple({shared, shared, constr("list", {a})});
  type_expr* r = nondep(t);
  EXPECT_NE(Types::repr(r), t);
  EXPECT_EQ(show(r), show(t));
  auto ts = as<Types::Ttuple>(Types::get_desc(r))->types;
  EXPECT_EQ(Types::repr(ts[0]), Types::repr(ts[1]));
  EXPECT_NE(Types::repr(ts[0]), shared);
  EXPECT_EQ(as<Types::Tarrow>(Types::get_desc(ts[0]))->arg, a);
  EXPECT_EQ(Types::get_level(r), Btype::generic_level);

  // A cycle: int -> (the type itself).
  type_expr* v = var();
  type_expr* cyc = arrow(constr("int"), v);
  // Closes the cycle by making the arrow's result the arrow itself. On meeting the node again the
  // copy must find the one already begun, or it would never end; rc then points to itself.
  Types::link_type(v, cyc);
  type_expr* rc = Types::repr(nondep(cyc));
  EXPECT_EQ(Types::repr(as<Types::Tarrow>(rc->desc)->res), rc);
  // Both tables are shared between calls and have to be empty afterwards, or a later call could
  // pick up copies from this one.
  EXPECT_EQ(nondep_hash.length() + nondep_variants.length(), 0u);
}

TEST_F(CtypeNondep, DependenciesGoWithTheirAbbreviations) {
  struct row_case {
    type_expr* ty;
    std::string result;  // or the identifier when it fails
    bool fails;
  };
  // In the fourth row N.drop does not depend on M but its argument M.u does and cannot be
  // expanded. Expanding the application drops the argument and gives int. list offers no such way
  // out, so the same argument makes it fail.
  const std::vector<row_case> table = {
      {constr("M.t"), "int", false},
      {constr("M.u"), "M", true},
      {arrow(constr("M.t"), constr("M.t")), "(int -> int)", false},
      // An argument that cannot be rewritten: the whole application is expanded.
      {constr("N.drop", {constr("M.u")}), "int", false},
      {constr("list", {constr("M.u")}), "M", true},
      // Private abbreviations do not expand here.
      {constr("M.p"), "M", true},
  };
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].fails) {
      EXPECT_EQ(failure_of(table[i].ty), table[i].result) << i;
    } else {
      EXPECT_EQ(show(nondep(table[i].ty)), table[i].result) << i;
    }
    // Nothing of a call, failed or not, is seen by the next.
    EXPECT_EQ(nondep_hash.length() + nondep_variants.length(), 0u) << i;
  }
}

TEST_F(CtypeNondep, ObjectAndVariantNames) {
  type_expr* rv = var("r");
  // The name recorded on an object is a mere abbreviation, so a dependent one is dropped instead
  // of making the call fail. M.c goes, and K.c below stays.
  type_expr* o =
      object(field("m", constr("int"), rv), test::types::abbrev(test::types::path("M.c"), {rv}));
  type_expr* ro = Types::repr(nondep(o));
  EXPECT_FALSE(as<Types::Tobject>(ro->desc)->name->contents.has_value());
  type_expr* kept =
      object(field("m", constr("int"), rv), test::types::abbrev(test::types::path("K.c"), {rv}));
  EXPECT_TRUE(as<Types::Tobject>(Types::repr(nondep(kept))->desc)->name->contents.has_value());

  // Two variant types over one row variable give one result; a named row loses a dependent name.
  type_expr* more = var("v");
  const Types::row_desc* r = row({{"A", Types::rf_present(constr("M.t"))}}, more, false,
                                 std::nullopt, test::types::abbrev(test::types::path("M.v"), {}));
  type_expr* v1 = variant(r);
  type_expr* v2 = variant(r);
  // v1 and v2 are separate nodes over one row variable. As that variable is not copied, two
  // separate results would leave two variant types sharing it, so both must lead to the same new
  // node.
  type_expr* both = tuple({v1, v2});
  auto ts = as<Types::Ttuple>(Types::get_desc(nondep(both)))->types;
  EXPECT_EQ(Types::repr(ts[0]), Types::repr(ts[1]));
  const Types::row_desc* nr = as<Types::Tvariant>(Types::get_desc(ts[0]))->row;
  EXPECT_FALSE(Types::row_name(nr).has_value());
  // The argument of A was M.t, so the contents of the row are rewritten as well as its name.
  EXPECT_EQ(show(ts[0]), "[`A of int | ..]");
  EXPECT_EQ(Types::row_more(nr), more);  // variables are shared
}

TEST_F(CtypeNondep, TypeDeclarationsFallBackCovariantly) {
  // Sets the newtype flag and a scope of 7 on purpose. The result must have them reset to false
  // and 0, which could not be seen had the declaration started with those values.
  auto decl = [](std::optional<type_expr*> manifest, const Types::type_kind* kind) {
    const Types::type_declaration* d = test::types::type_decl({}, kind, manifest);
    Types::type_declaration copy = *d;
    copy.type_is_newtype = true;
    copy.type_expansion_scope = 7;
    return test::types::make(std::move(copy));
  };
  const Types::type_kind* abstract = constant_node<Types::Type_abstract>();
  // The constructor C carries M.u, which has no expansion, so the kind as a whole cannot be kept.
  auto* variant_kind = test::types::make(Types::Type_variant{
      .cstrs = test::types::list(
          {test::types::constructor("C", test::types::args_tuple({constr("M.u")}))}),
      .repr = Types::variant_representation::Variant_regular});

  // A manifest only a private expansion removes.
  const Types::type_declaration* p =
      nondep_type_decl(env(), ids(), true, decl(constr("M.p"), abstract));
  ASSERT_TRUE(p->type_manifest);
  EXPECT_EQ(show(*p->type_manifest), "int");
  // The manifest was found by looking through a private abbreviation, so the declaration has to
  // become private. Otherwise it would publish an equality with int that M.p hides.
  EXPECT_EQ(p->type_private, Asttypes::private_flag::Private);
  EXPECT_FALSE(p->type_is_newtype);
  EXPECT_EQ(p->type_expansion_scope, 0);

  // Nothing removes it: no manifest, the declaration's own flag.
  const Types::type_declaration* u =
      nondep_type_decl(env(), ids(), true, decl(constr("M.u"), abstract));
  // Dropping the manifest leaves an abstract type, which reveals less than the original. That is
  // acceptable in a covariant position, and since no private expansion was used the flag stays
  // public.
  EXPECT_FALSE(u->type_manifest);
  EXPECT_EQ(u->type_private, Asttypes::private_flag::Public);

  // A kind that cannot be rewritten becomes abstract.
  const Types::type_declaration* k =
      nondep_type_decl(env(), ids(), true, decl(std::nullopt, variant_kind));
  EXPECT_EQ(k->type_kind->kind, Types::type_kind::kind_t::Type_abstract);

  // Without covariance, each of them fails naming the identifier.
  for (auto* d : {decl(constr("M.p"), abstract), decl(std::nullopt, variant_kind)}) {
    try {
      (void)nondep_type_decl(env(), ids(), false, d);
      ADD_FAILURE();
    } catch (const Nondep_cannot_erase& e) {
      EXPECT_EQ(Ident::name(e.id), "M");
    }
    // The exception leaves in the middle of a copy, and the tables have to be emptied on that way
    // out too.
    EXPECT_EQ(nondep_hash.length() + nondep_variants.length(), 0u);
  }
}

TEST_F(CtypeNondep, ClassTypesDropDependentAbbreviations) {
  using test::types::class_sig;
  type_expr* self = var("self");
  auto* sig = test::types::make(Types::Cty_signature{
      .sign = class_sig(self, var("row"), {},
                        {{"m",
                          {constant_node<Types::Meth_public>(), Asttypes::virtual_flag::Concrete,
                           constr("M.t")}}})});
  // The path M.c depends on M, so the reference cannot stay and its stored signature takes its
  // place. The method type M.t inside that signature is then rewritten to int.
  auto* abbrev = test::types::make(
      Types::Cty_constr{.path = test::types::path("M.c"), .args = {}, .abbrev = sig});
  const Types::class_type* r = nondep_class_type(env(), ids(), abbrev);
  ASSERT_EQ(r->kind, Types::class_type::kind_t::Cty_signature);
  const Types::class_signature* s = as<Types::Cty_signature>(r)->sign;
  EXPECT_EQ(show(std::get<2>(s->csig_meths.bindings[0].second)), "int");
  // The self type is a variable, so it is the same node in the result.
  EXPECT_EQ(s->csig_self, self);
  // Empties the tables between the two calls. After nondep_class_declaration the test clears
  // nothing itself and expects nondep_hash to be empty.
  clear_hash();

  // K.c does not depend on M, but the class type and the type of new do, so both have to be
  // rewritten.
  auto* cd = test::types::class_decl({}, abbrev, test::types::path("K.c"), constr("M.t"));
  const Types::class_declaration* rd = nondep_class_declaration(env(), ids(), cd);
  EXPECT_EQ(show(*rd->cty_new), "int");
  EXPECT_EQ(nondep_hash.length(), 0u);
}

TEST_F(CtypeNondep, ConjunctiveParametersAreCollapsed) {
  // A tag whose argument is a conjunction of several types, not yet known to be present.
  auto either = [](std::initializer_list<type_expr*> ts) {
    return Types::rf_either(std::nullopt, false, test::types::list(ts), false);
  };
  type_expr *a = var("a"), *b = var("b");
  // Found below an arrow of the second parameter.
  type_expr* p = arrow(var(), variant(row({{"A", either({constr("int"), a, b})}}, var(), false)));
  // The types of a conjunction are unified with one another, so int & 'a & 'b makes both variables
  // int. The variant lies in the result of an arrow, so the walk must go below the top of a
  // parameter.
  collapse_conj_params(env(), test::types::list({var(), p}));
  EXPECT_EQ(show(a), "int");
  EXPECT_EQ(show(b), "int");
  type_expr* clash = variant(row({{"A", either({constr("int"), constr("bool")})}}, var(), false));
  // int and bool have no common instance, and the unification error reaches the caller.
  EXPECT_THROW(collapse_conj_params(env(), test::types::list({clash})), Unify);
}

TEST_F(CtypeNondep, ImmediacyAndHeadConstructors) {
  // Changes a copy of an ordinary declaration, as the builder has been given no immediacy.
  const Types::type_declaration* imm = [] {
    Types::type_declaration d = *test::types::type_decl({});
    d.type_immediate = Type_immediacy::t::Always;
    return test::types::make(std::move(d));
  }();
  stand_in_.decls["M.imm"] = imm;
  stand_in_.decls["M.any"] = test::types::type_decl({});
  using Type_immediacy::t;
  auto present = [](std::optional<type_expr*> ty) { return Types::rf_present(ty); };
  struct row_case {
    type_expr* ty;
    t expected;
  };
  // A closed variant whose tags have no arguments is always immediate. A tag with an argument
  // spoils that, even if the argument is int, and so does an open row, which may still gain such a
  // tag. M.unknown has no declaration and yields Unknown instead of an error.
  const std::vector<row_case> table = {
      {constr("M.imm"), t::Always},
      {constr("M.any"), t::Unknown},
      {constr("M.unknown"), t::Unknown},
      {variant(row({{"A", present(std::nullopt)}, {"B", Types::rf_either_of(std::nullopt)}}, nil(),
                   true)),
       t::Always},
      {variant(row({{"A", present(constr("int"))}}, nil(), true)), t::Unknown},
      {variant(row({{"A", present(std::nullopt)}}, var(), false)), t::Unknown},
      {arrow(var(), var()), t::Unknown},
  };
  for (size_t i = 0; i < table.size(); ++i)
    EXPECT_EQ(immediacy(env(), table[i].ty), table[i].expected) << i;

  // The heads are compared after expansion: M.t becomes int and so agrees with int. A variable has
  // no head constructor and agrees with nothing here.
  EXPECT_TRUE(same_constr(env(), constr("M.t"), constr("int")));
  EXPECT_FALSE(same_constr(env(), constr("int"), constr("string")));
  EXPECT_FALSE(same_constr(env(), var(), constr("int")));
  // Start-up put the test into the environment's cell, and nondep_type into the algebra's.
  EXPECT_TRUE(Env::same_constr_ref(env(), constr("M.t"), constr("int")));
  EXPECT_EQ(show(nondep_type_ref(env(), ids(), constr("M.t"))), "int");
}

}  // namespace
}  // namespace tavik::ctype_nondep_test
