// Inclusion of module types and signatures: coercions (positions, externals, aliases, functors,
// the identity simplification), the pairing of components, recoverable and unrecoverable
// failures, named module types and aliases, functor parameters, equivalence of module types,
// shapes, marks, value dependencies and the environment's check of functor applications.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/parsing/longident.h"
#include "tests/support/global_state.h"
#include "tests/support/sig_source.h"
#include "tests/typing/env_sigs.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/inclusion/includemod.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typedtree/zqt_format.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/primitive.h"
#include "tavik/typing/types/shape.h"
#include "tavik/typing/types/shape_uid.h"
#include "tavik/typing/types/subst.h"
#include "tavik/typing/types/typing_arena.h"

namespace tavik::includemod_test {
namespace {

namespace S = test::sig_source;
namespace IM = Includemod;
using IM::mark;

// Starting point of the environments in these tests. The signature texts mention int and string
// without declaring them, so an empty environment would not do.
const Env::t* initial() { return Env::initial_safe_string(); }

// "id", "struct(p:c,... | name:p,...)", "functor(a,r)", "prim name", "alias path(c)".
std::string show(IM::coercion c) {
  // Recurses into nested coercions, so a single expected string checks the whole tree. Renaming a
  // word or changing a separator here means editing the tables below.
  switch (c->kind) {
    case Typedtree::Coerce_identity::kind_v: return "id";
    case Typedtree::Coerce_structure::kind_v: {
      const auto* s = as<Typedtree::Coerce_structure>(c);
      std::string out = "struct(";
      bool first = true;
      // Components come in the target's order, each with its position in the source: for source y,
      // x and target x, y the text is struct(1:id,0:id |). A position of -1 stands where the
      // source has no run-time component to read, as for externals and absent modules.
      for (const auto& [pos, cc] : s->components) {
        out += (first ? "" : ",") + std::to_string(pos) + ":" + show(cc);
        first = false;
      }
      out += " |";
      // The part after the bar lists the source's modules by name and position. A "!" is added
      // when the coercion is not the identity; no expected string has one, so such an entry shows
      // up as a mismatch.
      for (const auto& [id, pos, cc] : s->aliases)
        out += " " + std::string(id->name.view()) + ":" + std::to_string(pos) + (show(cc) == "id" ? "" : "!");
      return out + ")";
    }
    case Typedtree::Coerce_functor::kind_v: {
      const auto* f = as<Typedtree::Coerce_functor>(c);
      return "functor(" + show(f->arg) + "," + show(f->res) + ")";
    }
    case Typedtree::Coerce_primitive::kind_v:
      // Prints only the name of the primitive. The environment kept in pc_env is not visible in
      // the text, which is why a test of its own looks at it.
      return "prim " + as<Typedtree::Coerce_primitive>(c)->pc_desc->name;
    case Typedtree::Coerce_alias::kind_v: {
      const auto* a = as<Typedtree::Coerce_alias>(c);
      return "alias " + Path::name(a->path) + "(" + show(a->coercion) + ")";
    }
  }
  // Reached for a kind that has no case above. The result equals no expected text, so a new kind
  // of coercion fails the comparison instead of passing unnoticed.
  return "?";
}

std::string show(const IM::core_module_type_symptom& s) {
  // The branches are picked by type at compile time and each returns. An alternative added to the
  // symptom needs its own branch, since control would otherwise run off the end of a lambda that
  // must return a string.
  return std::visit(
      [](const auto& x) -> std::string {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, IM::Expected_alias>) return "expected alias";
        if constexpr (std::is_same_v<X, IM::Expected_path>) return "expected path";
        if constexpr (std::is_same_v<X, IM::Aliases_differ>) return "aliases differ";
        if constexpr (std::is_same_v<X, IM::Abstract_type>) return "abstract";
        if constexpr (std::is_same_v<X, IM::Unbound_path>) return "unbound " + Path::name(x.path);
      },
      s);
}

// Declared ahead because the printers call each other in a cycle: a module item holds a module
// type symptom, which may hold a signature symptom, which holds items again.
std::string show(const IM::module_type_symptom& s);

std::string show_item(const IM::sigitem_symptom& s) {
  if (const auto* c = std::get_if<IM::Core_item>(&s)) {
    // Indexed by the position of the alternative inside the variant, so the words must stay in the
    // order in which the variant lists its types. Reordering either one alone prints the wrong
    // word.
    static const char* const names[] = {"value", "type", "extension", "class type", "class"};
    return names[c->symptom.index()];
  }
  if (const auto* d = std::get_if<IM::Declaration_item>(&s)) {
    // The same dependence on the order of alternatives as above: index 0 is a permutation, 1 is
    // Not_greater, then not less and incomparable.
    static const char* const names[] = {"permutation", "not greater", "not less", "incomparable"};
    return std::string("module type ") + names[d->symptom.index()];
  }
  // What is neither a core item nor a declaration must be a module. std::get throws for anything
  // else, so an unexpected alternative cannot be printed as a module.
  return "module " + show(std::get<IM::Module_item>(s).diff.symptom);
}

std::string show(const IM::signature_symptom& s) {
  // Three lists are written one after the other: missing items, failed items with their reasons,
  // and items left unchecked. Empty lists add nothing, so one missing x gives "sig( missing x )"
  // and the spaces in expected strings matter.
  std::string out = "sig(";
  for (const Types::signature_item* m : s.missings)
    out += " missing " + std::string(Types::signature_item_id(m)->name.view());
  for (const auto& [id, e] : s.incompatibles) out += " " + std::string(id->name.view()) + ": " + show_item(e);
  // A leftover is a pair of items that was never compared because an earlier failure stopped the
  // check. Only the name on the first side is printed.
  for (const auto& [i1, i2, pos] : s.leftovers)
    out += " left " + std::string(Types::signature_item_id(i1)->name.view());
  return out + " )";
}

std::string show(const IM::module_type_symptom& s) {
  return std::visit(
      [](const auto& x) -> std::string {
        using X = std::decay_t<decltype(x)>;
        // Here the symptom is held by value and goes to the core overload, while a signature
        // symptom sits behind a pointer and is dereferenced before printing.
        if constexpr (std::is_same_v<X, IM::Core_symptom>) return show(x.symptom);
        if constexpr (std::is_same_v<X, IM::Signature_symptom>) return show(*x.symptom);
        if constexpr (std::is_same_v<X, IM::Functor_symptom>) {
          // A functor fails either in its parameters or in its result. For parameters only the
          // lengths of the two lists are shown, got before expected: a functor of one parameter
          // against a plain signature gives "params 1/0".
          if (const auto* p = std::get_if<IM::Parameters>(x.symptom.get()))
            return "params " + std::to_string(p->got.first.size()) + "/" +
                   std::to_string(p->expected.first.size());
          return "result " + show(std::get<IM::Result>(*x.symptom).diff.symptom);
        }
        if constexpr (std::is_same_v<X, IM::Alias_not_allowed>) return "alias not allowed";
        if constexpr (std::is_same_v<X, IM::After_expansion>)
          return "after expansion: " + show(x.diff->symptom);
      },
      s);
}

// Holds one environment per test, in which both sides are read and compared, so a path such as N
// means the same module on either side.
class Includemod : public test::Fresh_state {
 protected:
  // The items of `decls` form the environment of both module types.
  void declare(std::string_view decls) { env = S::enter(decls, env).second; }
  // Reads the text in the environment as it stands at the call, so a test must call declare before
  // it builds module types that use the declared names.
  const Types::module_type* mty(std::string_view text) { return S::modtype(text, env); }
  // The coercion, or the symptom of the failure.
  std::string check(std::string_view t1, std::string_view t2, mark m = mark::Both) {
    // Success and failure both come back as text, which lets one table mix rows of either sort.
    // The "error: " prefix keeps a symptom from being taken for a coercion.
    try {
      return show(IM::modtypes(Location::none, env, m, mty(t1), mty(t2)));
    } catch (const IM::Error& e) {
      // Only a module type mismatch is expected here. For another explanation std::get throws, and
      // the test fails rather than comparing a misleading string.
      return "error: " + show(std::get<IM::Module_type_mismatch>(e.expl).diff.symptom);
    }
  }
  const Env::t* env = initial();
};

TEST_F(Includemod, CoercionsFollowTheRuntimeComponentsOfTheTarget) {
  struct row {
    const char* first;
    const char* second;
    const char* expected;
  };
  // Positions count the source's run-time components from 0. In the third row A is 0, x is 1, y is
  // 2, z is 3 and B is 4; the target keeps x and z, hence 1 and 3, with the modules listed as B:4
  // A:0. In the functor row the argument goes from {a, z} to {a}, keeping 0, and the result from
  // {b, c} to {c}, keeping 1.
  const row rows[] = {
      {"sig val x : int end", "sig val x : int end", "id"},
      // The same run-time components in the same order: types and module types do not count.
      {"sig type t val x : int module type S = sig end val y : int end",
       "sig val x : int val y : int end", "id"},
      // A value dropped from the middle; the source's present modules, last first.
      {"sig module A : sig end val x : int val y : int val z : int module B : sig end end",
       "sig val x : int val z : int end", "struct(1:id,3:id | B:4 A:0)"},
      // A prefix is not the identity when the source has more run-time components.
      {"sig val x : int val y : int val z : int end", "sig val x : int val y : int end",
       "struct(0:id,1:id |)"},
      {"sig val y : int val x : int end", "sig val x : int val y : int end",
       "struct(1:id,0:id |)"},
      // Externals: no run-time component of their own.
      {"sig external x : int -> int = \"p\" end", "sig val x : int -> int end",
       "struct(-1:prim p |)"},
      {"sig external x : int -> int = \"p\" end", "sig external x : int -> int = \"p\" end", "id"},
      {"sig val a : int external x : int -> int = \"p\" val b : int end",
       "sig val a : int val b : int end", "id"},
      // Submodules coerce in place.
      {"sig module M : sig val a : int val b : int end end", "sig module M : sig val b : int end end",
       "struct(0:struct(1:id |) | M:0)"},
      // Functors: the argument from the target's parameter to the source's.
      {"functor (X : sig val a : int end) -> sig val b : int val c : int end",
       "functor (X : sig val a : int val z : int end) -> sig val c : int end",
       "functor(struct(0:id |),struct(1:id |))"},
      {"functor (X : sig end) -> sig end", "functor (Y : sig end) -> sig end", "id"},
      {"functor () -> sig end", "functor () -> sig end", "id"},
  };
  // The two texts are streamed into the message because all rows share this line. EXPECT rather
  // than ASSERT lets the later rows run after a failing one.
  for (const row& r : rows) EXPECT_EQ(check(r.first, r.second), r.expected) << r.first << " / " << r.second;
}

// A primitive's coercion keeps the environment the items were compared in, with the source's
// values (the comparisons leave them out only when nothing can keep the environment).
TEST_F(Includemod, APrimitivesCoercionKeepsTheSourcesValues) {
  // Kept in a variable because the test later takes the identifier of a out of this very
  // signature. The value is looked up by that identifier, not merely by its name.
  const Types::module_type* src = mty("sig val a : int external x : int -> int = \"p\" end");
  IM::coercion c =
      IM::modtypes(Location::none, env, mark::Both, src, mty("sig val x : int -> int end"));
  ASSERT_EQ(show(c), "struct(-1:prim p |)");
  // The target has the single component x, so entry 0 is its coercion. The ASSERT above guarantees
  // the shape that these casts rely on.
  const auto* prim =
      as<Typedtree::Coerce_primitive>(as<Typedtree::Coerce_structure>(c)->components[0].second);
  const Ident::t* a = as<Types::Sig_value>(as<Types::Mty_signature>(src)->sig[0])->id;
  // The lookup throws when the identifier is not bound, so returning normally shows that a, which
  // the target does not even mention, was in the kept environment.
  EXPECT_NO_THROW(Env::find_value(Path::ident(a), prim->pc_env));
}

TEST_F(Includemod, AnAbsentModuleImplementsAPresentOneThroughItsAlias) {
  declare("module N : sig val a : int val b : int end");
  // M is only an alias in the source and has no component there, hence -1. The module is fetched
  // through the path N and then coerced: N holds a at 0 and b at 1, so b is taken from 1.
  EXPECT_EQ(check("sig module M = N end", "sig module M : sig val b : int end end"),
            "struct(-1:alias N(struct(1:id |)) |)");
  // With the same alias on both sides nothing has to be built, so no alias coercion appears.
  EXPECT_EQ(check("sig module M = N end", "sig module M = N end"), "id");
}

TEST_F(Includemod, ValueFailuresAreRecoverableOthersStopTheCheck) {
  const char* expected = "sig val a : int val b : int type t = int val c : int end";
  // Every pair disagrees. The three value failures do not end the check, which therefore reaches
  // the type and reports all four.
  EXPECT_EQ(check("sig val a : string val b : string val c : string type t = string end",
                  "sig val a : int val b : int val c : int type t = int end"),
            "error: sig( a: value b: value c: value t: type )");
  // The same disagreements with the type first. Its failure stops the check at once, so a, b and c
  // are reported as left over although they would have failed too.
  EXPECT_EQ(check("sig type t = string val a : string val b : string val c : string end",
                  "sig type t = int val a : int val b : int val c : int end"),
            "error: sig( t: type left a left b left c )");
  // Missing components, last first; the others are still checked.
  EXPECT_EQ(check("sig val b : string end", expected),
            "error: sig( missing c missing t missing a b: value )");
}

TEST_F(Includemod, RowTypesAreLookedUpUnderTheirTypesName) {
  // The row type pairs with the type itself, so a missing row type is never reported apart.
  EXPECT_EQ(check("sig type t = private [> `A | `B ] end", "sig type t = private [> `A ] end"), "id");
  // A private open row brings a hidden row type along with t. Only t is listed as missing, not two
  // components.
  EXPECT_EQ(check("sig end", "sig type t = private [> `A ] end"), "error: sig( missing t )");
}

TEST_F(Includemod, NamedModuleTypesAndAliases) {
  declare(
      "module type S = sig val x : int end module type T = S module type A module type B "
      "module M : sig val x : int end module N : sig val x : int end");
  struct row {
    const char* first;
    const char* second;
    const char* expected;
  };
  // A has no definition, so a comparison that needs one ends with "abstract". S expands to a
  // signature with one value; against an empty signature that gives struct( |) and not the
  // identity, because the source has a run-time component that the target lacks. An alias X = M
  // meets a present X : S through alias M, with id inside because M has the same contents as S.
  const row rows[] = {
      // Paths that normalise alike: nothing else is looked at.
      {"S", "T", "id"},
      {"A", "A", "id"},
      {"A", "B", "error: abstract"},
      {"A", "sig end", "error: abstract"},
      {"S", "sig end", "struct( |)"},
      {"sig end", "A", "error: expected path"},
      {"functor (X : S) -> sig end", "A", "error: params 1/0"},
      {"sig val x : int end", "S", "id"},
      {"sig module X = M end", "sig module X = M end", "id"},
      {"sig module X = M end", "sig module X = N end", "error: sig( X: module aliases differ )"},
      {"sig module X = M end", "sig module X : S end", "struct(-1:alias M(id) |)"},
      {"sig module X = M end", "sig module X : sig val x : string end end",
       "error: sig( X: module after expansion: sig( x: value ) )"},
      {"sig module X : S end", "sig module X = M end", "error: sig( X: module expected alias )"},
      {"functor (X : S) -> sig end", "sig end", "error: params 1/0"},
      {"sig end", "functor (X : S) -> sig end", "error: params 0/1"},
  };
  for (const row& r : rows) EXPECT_EQ(check(r.first, r.second), r.expected) << r.first << " / " << r.second;
  // An alias of a missing unit: its path could not be followed.
  const Types::module_type* missing =
      Typing_arena::current().make(Types::Mty_alias{.path = Path::ident(Ident::create_persistent("Missing_unit"))});
  try {
    IM::modtypes(Location::none, env, mark::Both, missing, mty("sig end"));
    // Reached only when the call returned normally. Without it the test would pass silently if no
    // exception were thrown; the same pattern recurs in the tests below.
    FAIL();
  } catch (const IM::Error& e) {
    EXPECT_EQ(show(std::get<IM::Module_type_mismatch>(e.expl).diff.symptom), "unbound Missing_unit");
  }
}

TEST_F(Includemod, AliasesToFunctorParametersCannotBeExpected) {
  // Inside the body of a functor of parameter X.
  env = Env::add_module(Ident::create_scoped(1, "X"), Types::module_presence::Mod_present,
                        mty("sig end"), env, true);
  // Both texts are equal, and for an ordinary module such a pair gives "id", as X = M does above.
  // The refusal comes only from X being bound as a functor parameter.
  EXPECT_EQ(check("sig module Y = X end", "sig module Y = X end"),
            "error: sig( Y: module alias not allowed )");
}

TEST_F(Includemod, FunctorFailuresCollectTheParameterLists) {
  // S offers only t. A source functor whose parameter asks for t and u cannot take the argument
  // that the target's parameter S promises, which is how the first two failures arise.
  declare("module type S = sig type t end");
  // A parameter that does not fit: the parameter lists of both sides, nested ones included.
  EXPECT_EQ(check("functor (X : sig type t type u end) -> functor (Y : S) -> sig end",
                  "functor (X : S) -> functor (Y : S) -> sig end"),
            "error: params 2/2");
  // Here the first parameters agree and the second ones do not. The report still holds both lists
  // in full, so it reads 2/2 and not 1/1.
  EXPECT_EQ(check("functor (X : S) -> functor (Y : sig type t type u end) -> sig end",
                  "functor (X : S) -> functor (Y : S) -> sig end"),
            "error: params 2/2");
  // A unit parameter and a named one are both counted, so the lengths agree at 1/1 although the
  // kinds of parameter do not.
  EXPECT_EQ(check("functor () -> sig end", "functor (X : S) -> sig end"), "error: params 1/1");
  // The parameters fit, so the failure is reported for the result and carries the symptom found
  // inside it.
  EXPECT_EQ(check("functor (X : S) -> sig end", "functor (X : S) -> sig val x : int end"),
            "error: result sig( missing x )");
}

TEST_F(Includemod, AParameterNamedOnlyOnTheSecondSideGetsAFreshIdentifier) {
  const Ident::t* x = Ident::create_scoped(1, "X");
  const Types::module_type* s = mty("sig end");
  // Returns the environment extended with the parameter and the substitution to apply to the
  // second side's body. With no name on the first side, a new identifier has to be made for both
  // bodies to share.
  auto [env1, sub] = IM::Workers::equate_one_functor_param(Subst::identity, env, s, std::nullopt, x);
  // Applying the substitution to X shows what the second body will refer to after it.
  const Path::t* p = Subst::module_path(sub, Path::ident(x));
  const Ident::t* fresh = as<Path::Path_ident>(p)->ident;
  // Identifiers are compared by address here: the new one is another object than x although it
  // carries the same name.
  EXPECT_NE(fresh, x);
  EXPECT_EQ(fresh->name.view(), "X");
  // The new identifier must also be bound in the returned environment, with the parameter's module
  // type; otherwise the rewritten body would mention an unknown module.
  EXPECT_EQ(Env::find_module(p, env1)->md_type->kind, Types::Mty_signature::kind_v);
  // Named on both sides: the first is bound, the second maps to it; on the first side only: no
  // mapping.
  const Ident::t* y = Ident::create_scoped(1, "Y");
  auto [env2, sub2] = IM::Workers::equate_one_functor_param(Subst::identity, env, s, y, x);
  EXPECT_TRUE(Path::same(Subst::module_path(sub2, Path::ident(x)), Path::ident(y)));
  auto [env3, sub3] = IM::Workers::equate_one_functor_param(Subst::identity, env, s, y, std::nullopt);
  // The second body cannot mention a parameter it does not name, so the substitution comes back as
  // it was passed in.
  EXPECT_EQ(sub3, Subst::identity);
  EXPECT_NO_THROW(Env::find_module(Path::ident(y), env3));
}

TEST_F(Includemod, ModuleTypeDeclarationsMustBeEquivalent) {
  struct row {
    const char* first;
    const char* second;
    const char* expected;
  };
  // Both directions are tried. If only first to second holds, the answer is "not greater": t = int
  // fits an abstract t, but not the reverse. If only second to first holds, it is "not less", and
  // if neither does, "incomparable". "Permutation" means that both hold but the run-time order
  // differs, as with x, y against y, x. An abstract target accepts any definition.
  const row rows[] = {
      {"sig module type S = sig type t end end", "sig module type S = sig type t end end", "id"},
      {"sig module type S = sig type t end end", "sig module type S end", "id"},
      {"sig module type S end", "sig module type S = sig end end",
       "error: sig( S: module type incomparable )"},
      {"sig module type S = sig type t = int end end", "sig module type S = sig type t end end",
       "error: sig( S: module type not greater )"},
      {"sig module type S = sig type t end end", "sig module type S = sig type t = int end end",
       "error: sig( S: module type not less )"},
      {"sig module type S = sig type t = int end end", "sig module type S = sig type t = string end end",
       "error: sig( S: module type incomparable )"},
      {"sig module type S = sig val x : int val y : int end end",
       "sig module type S = sig val y : int val x : int end end",
       "error: sig( S: module type permutation )"},
  };
  for (const row& r : rows) EXPECT_EQ(check(r.first, r.second), r.expected) << r.first << " / " << r.second;
  // Inside an equivalence, one direction only.
  const Types::module_type* m1 = mty("sig type t = int end");
  const Types::module_type* m2 = mty("sig type t end");
  // With the first argument true only m1 into m2 is tried, and t = int does fit an abstract t.
  EXPECT_TRUE(IM::Workers::check_modtype_equiv(true, Location::none, env, mark::Both, m1, m2).is_ok());
  // The same pair with false is checked both ways. The reverse direction fails because an abstract
  // t is not known to be int.
  auto r = IM::Workers::check_modtype_equiv(false, Location::none, env, mark::Both, m1, m2);
  ASSERT_TRUE(r.is_error());
  EXPECT_TRUE(std::holds_alternative<IM::Not_greater>(r.error()));
  // The exported form names the module type.
  const Ident::t* id = Ident::create_scoped(1, "S");
  try {
    IM::check_modtype_equiv(Location::none, env, id, m1, m2);
    FAIL();
  } catch (const IM::Error& e) {
    // Unlike the worker, which returns its result, this form throws and adds the identifier and
    // the first module type, the same objects that were passed in.
    const auto& s = std::get<IM::Substitution_mismatch>(e.expl);
    EXPECT_EQ(s.id, id);
    EXPECT_EQ(s.got, m1);
    EXPECT_TRUE(std::holds_alternative<IM::Not_greater>(s.symptom));
  }
}

TEST_F(Includemod, ShapesFollowTheSecondSignature) {
  const Types::Uid uid = Shape::Uid::mk(std::string_view("Unit"));
  // The unit's own shape starts with no items. Whatever is found in the resulting structure
  // further down was therefore put there by the check.
  const Shape::t* unit = Shape::str(uid, Shape::Map::empty);
  Types::signature impl = S::signature("val x : int val y : int module M : sig val z : int end", env);
  // The same exported items: the module's own shape.
  EXPECT_EQ(IM::compunit(env, mark::Both, "a.qx", impl, "a.qxi", impl, unit).second, unit);
  // Fewer: a structure of the kept items, with the module's uid.
  Types::signature intf = S::signature("val y : int", env);
  // x is at 0, y at 1 and M at 2, so keeping y alone reads position 1.
  auto [c, s] = IM::compunit(env, mark::Both, "a.qx", impl, "a.qxi", intf, unit);
  EXPECT_EQ(show(c), "struct(1:id | M:2)");
  // Being another object than unit is what shows that a new structure was built; the checks after
  // this one look inside it.
  ASSERT_NE(s, unit);
  EXPECT_TRUE(s->uid && Shape::Uid::equal(*s->uid, uid));
  const auto* str = as<Shape::Struct>(s->desc);
  // The items are looked up with the implementation's identifiers: impl[1] is the kept y and
  // impl[0] the dropped x.
  EXPECT_NE(Shape::find_item(*str, Shape::Item::value(Types::signature_item_id(impl[1]))), nullptr);
  EXPECT_EQ(Shape::find_item(*str, Shape::Item::value(Types::signature_item_id(impl[0]))), nullptr);
}

// The source's component of a name is its last one, whether a few components are searched or
// many looked up in a table; a check that drops items gives the shapes of the kept ones, a
// submodule's from its own check.
TEST_F(Includemod, ComponentsPairWithTheLastOfTheirNameInSmallAndLargeSignatures) {
  const Types::Uid uid = Shape::Uid::mk(std::string_view("Unit"));
  const Shape::t* unit = Shape::str(uid, Shape::Map::empty);
  for (int n : {2, 20}) {
    SCOPED_TRACE(n);
    // The leading type takes an index in the signature but no run-time position. So v0 is item 1
    // at position 0, and every later value is likewise one apart.
    std::string items = "type t";
    for (int i = 0; i < n; ++i) items += " val v" + std::to_string(i) + " : int";
    Types::signature impl =
        S::signature(items + " val v1 : string module M : sig val a : int val b : int end", env);
    // The second v1 follows n values and sits at position n, with M right after it. For n = 2 the
    // text is struct(2:id | M:3); the earlier v1 at position 1 is not chosen.
    EXPECT_EQ(show(IM::signatures(env, mark::Both, impl, S::signature("val v1 : string", env))),
              "struct(" + std::to_string(n) + ":id | M:" + std::to_string(n + 1) + ")");
    // The earlier v1 is an int and would fit, but the last one is a string. The failure shows that
    // an earlier component of the name is not tried instead.
    EXPECT_EQ(check("sig " + items + " val v1 : string end", "sig val v1 : int end"),
              "error: sig( v1: value )");
    // v1 is found and fits, so only w is reported.
    EXPECT_EQ(check("sig " + items + " end", "sig val v1 : int val w : int end"),
              "error: sig( missing w )");

    auto [c, sh] =
        IM::compunit(env, mark::Both, "a.qx", impl, "a.qxi",
                     S::signature("type t val v0 : int module M : sig val b : int end", env), unit);
    const std::string m_pos = std::to_string(n + 1);
    // v0 is read from 0 and M from n + 1, where its own coercion keeps b at 1 and drops a. The
    // type t leaves no trace in the coercion, though it does in the shape.
    EXPECT_EQ(show(c), "struct(0:id," + m_pos + ":struct(1:id |) | M:" + m_pos + ")");
    const auto* str = as<Shape::Struct>(sh->desc);
    EXPECT_EQ(str->items.bindings.size(), 3u);
    EXPECT_NE(Shape::find_item(*str, Shape::Item::type_(Types::signature_item_id(impl[0]))),
              nullptr);
    // Item n + 2 is M: the type at 0, the n values, the second v1 at n + 1, then the module.
    const Shape::t* m =
        Shape::find_item(*str, Shape::Item::module_(Types::signature_item_id(impl[n + 2])));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->desc->kind, Shape::Struct::kind_v);  // M lost an item: a structure of its own
  }
}

TEST_F(Includemod, ExportedOperationsRaiseTheirExplanations) {
  Types::signature s1 = S::signature("val x : int", env);
  Types::signature s2 = S::signature("val x : string", env);
  try {
    IM::compunit(env, mark::Both, "a.qx", s1, "a.qxi", s2, Shape::empty_struct);
    FAIL();
  } catch (const IM::Error& e) {
    const auto& u = std::get<IM::Unit_mismatch>(e.expl);
    // The two names given to compunit are only carried into the explanation, so the report can say
    // which sides disagreed.
    EXPECT_EQ(u.got, "a.qx");
    EXPECT_EQ(u.expected, "a.qxi");
    EXPECT_EQ(show(u.symptom), "sig( x: value )");
    // The exception holds the environment of the check itself, which is needed to print the types
    // in it.
    EXPECT_EQ(e.env, env);
  }
  try {
    IM::signatures(env, mark::Both, s1, s2);
    FAIL();
  } catch (const IM::Error& e) {
    EXPECT_EQ(show(std::get<IM::Signature_mismatch>(e.expl).symptom), "sig( x: value )");
  }
  Types::signature t1 = S::signature("type t = int", env);
  Types::signature t2 = S::signature("type t = string", env);
  // The declaration's identifier is kept to verify below that the error refers to this object and
  // not to a copy.
  const auto* ty1 = as<Types::Sig_type>(t1[0]);
  try {
    IM::type_declarations(Location::none, env, mark::Both, ty1->id, ty1->decl,
                          as<Types::Sig_type>(t2[0])->decl);
    FAIL();
  } catch (const IM::Error& e) {
    const auto& t = std::get<IM::Type_declaration_mismatch>(e.expl);
    EXPECT_EQ(t.id, ty1->id);
    EXPECT_TRUE(std::holds_alternative<IM::Type_item>(t.symptom));
  }
  // Created here and bound nowhere, so expanding it as an alias has nothing to find.
  const Path::t* nowhere = Path::ident(Ident::create_local("Nowhere"));
  try {
    IM::expand_module_alias(false, env, nowhere);
    FAIL();
  } catch (const IM::Error& e) {
    EXPECT_EQ(show(std::get<IM::Alias_expansion_failure>(e.expl).symptom), "unbound Nowhere");
  }
  // This operation returns its failure instead of throwing: an empty optional means that the
  // inclusion holds, a value pairs the environment with the explanation.
  auto r = IM::check_modtype_inclusion(Location::none, env, mty("sig end"),
                                       Path::ident(Ident::create_local("P")), mty("sig val x : int end"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first, env);
  EXPECT_TRUE(std::holds_alternative<IM::Module_type_mismatch>(r->second));
  // x is simply dropped, so the inclusion holds and there is nothing to report.
  EXPECT_FALSE(IM::check_modtype_inclusion(Location::none, env, mty("sig val x : int end"),
                                           Path::ident(Ident::create_local("P")), mty("sig end")));
}

TEST_F(Includemod, StrengtheningLetsAnAbstractTypeMeetItsOwnPath) {
  auto [sg, e] = S::enter("module M : sig type t end", initial());
  const auto* md = as<Types::Sig_module>(sg[0]);
  // Asks for a t equal to M.t. The plain signature of M has an abstract t, which does not say so
  // by itself.
  const Types::module_declaration* wanted = Typing_arena::current().make(Types::module_declaration{
      .md_type = S::modtype("sig type t = M.t end", e),
      .md_attributes = {},
      .md_loc = Location::none,
      .md_uid = Shape::Uid::internal});
  // Strengthening with the path M first turns the abstract t into t = M.t, which is exactly what
  // is wanted, and no run-time change is needed.
  EXPECT_EQ(show(IM::strengthened_module_decl(Location::none, false, e, mark::Both, md->decl,
                                              Path::ident(md->id), wanted)),
            "id");
  // Without the module's path, t is not M.t.
  EXPECT_NE(check("sig type t end", "sig type t = int end"), "id");
}

TEST_F(Includemod, ValuePairsAreRecordedAndTheFirstSideMarked) {
  // The recorded pairs live outside the fixture's members, so the list is emptied before its size
  // is checked.
  Zqt_format::clear();
  Types::signature s1 = S::signature("val x : int val y : int", env);
  // Pairs of the same location are not recorded.
  IM::signatures(env, mark::Both, s1, s1);
  EXPECT_TRUE(Zqt_format::value_deps().empty());
  // The two leading spaces move x to another location than it has in s1. Without them the pair
  // would count as having the same location and would not be recorded.
  Types::signature s2 = S::signature("  val x : int", env);
  IM::signatures(env, mark::Both, s1, s2);
  ASSERT_EQ(Zqt_format::value_deps().size(), 1u);
  EXPECT_EQ(Zqt_format::value_deps()[0].first, as<Types::Sig_value>(s1[0])->decl);
  EXPECT_EQ(Zqt_format::value_deps()[0].second, as<Types::Sig_value>(s2[0])->decl);
  // A later check's pairs come first.
  Types::signature s3 = S::signature("   val y : int", env);
  IM::signatures(env, mark::Both, s1, s3);
  // Now two pairs are present: y from this check at 0, then x from the one before at 1.
  const std::vector<Zqt_format::value_dependency> deps = Zqt_format::value_deps();
  ASSERT_EQ(deps.size(), 2u);
  EXPECT_EQ(deps[0].first, as<Types::Sig_value>(s1[1])->decl);
  EXPECT_EQ(deps[0].second, as<Types::Sig_value>(s3[0])->decl);
  EXPECT_EQ(deps[1].first, as<Types::Sig_value>(s1[0])->decl);
}

// The base queues the checks for unused names. They report nothing until run_checks is called, so
// the marks have to be made before that.
class Includemod_marks : public test::env_sigs::queued_checks {};

TEST_F(Includemod_marks, OnlyBothAndPositiveMarkTheFirstSide) {
  for (mark m : {mark::Both, mark::Positive, mark::Negative, mark::Neither}) {
    // A new signature for each mark, so that a value marked in one round cannot hide the warning
    // in the next.
    Types::signature s1 = S::signature("val x : int", initial());
    const auto* v = as<Types::Sig_value>(s1[0]);
    // Adding the value with this kind of warning registers it as unused until something marks it.
    // The order matters: register, compare the signatures, then run the checks.
    Env::add_value(v->id, v->decl, initial(), Env::unused_warning::Value_declaration);
    IM::signatures(initial(), m, s1, S::signature("val x : int", initial()));
    const std::string out = run_checks();
    // Warning 32 reports an unused value, so its absence means that the comparison marked x as
    // used.
    const bool marked = out.find("Warning 32") == std::string::npos;
    EXPECT_EQ(marked, IM::mark_positive(m)) << static_cast<int>(m) << out;
  }
  // Exchanging the two sides exchanges Positive and Negative. Both and Neither treat the sides
  // alike and stay as they are.
  EXPECT_EQ(IM::negate_mark(mark::Positive), mark::Negative);
  EXPECT_EQ(IM::negate_mark(mark::Negative), mark::Positive);
  EXPECT_EQ(IM::negate_mark(mark::Both), mark::Both);
  EXPECT_EQ(IM::negate_mark(mark::Neither), mark::Neither);
}

TEST_F(Includemod, FunctorApplicationsInPathsAreCheckedThroughTheEnvironment) {
  declare(
      "module F : functor (X : sig val x : int end) -> sig end "
      "module A : sig val x : int end module B : sig end");
  auto path = [&](const char* name) {
    return Env::lookup_module_path(Location::none, true, Longident::parse(Typing_arena::current(), name), env);
  };
  const Types::module_type* param = mty("sig val x : int end");
  const Longident::t* lid = Longident::parse(Typing_arena::current(), "F");
  // The full argument list of the application F(B), each path with its module type. The call also
  // gets separately the one argument to be tested against the parameter.
  std::vector<std::pair<const Path::t*, const Types::module_type*>> args{
      {path("B"), Env::find_module(path("B"), env)->md_type}};
  // The forward reference is filled at start-up.
  EXPECT_NO_THROW(Env::check_functor_application_ref(true, Location::none, lid, path("F"), args,
                                                     path("A"), Env::find_module(path("A"), env)->md_type,
                                                     param, env));
  // B has no x and does not fit. With the first argument false the failure is a plain Not_found,
  // without details.
  EXPECT_THROW(IM::check_functor_application_in_path(false, Location::none, lid, path("F"), args,
                                                     path("B"), args[0].second, param, env),
               Not_found);
  try {
    IM::check_functor_application_in_path(true, Location::none, lid, path("F"), args, path("B"),
                                          args[0].second, param, env);
    FAIL();
  } catch (const IM::Apply_error& e) {
    // With true the same failure carries a description of the application: the name as written,
    // the functor's type and the arguments.
    EXPECT_EQ(e.err.lid_app, std::optional<const Longident::t*>(lid));
    EXPECT_EQ(e.err.mty_f->kind, Types::Mty_functor::kind_v);
    ASSERT_EQ(e.err.args.size(), 1u);
    EXPECT_TRUE(Path::same(std::get<IM::Path_argument>(e.err.args[0].first).path, path("B")));
  }
}

TEST_F(Includemod, ComponentKeys) {
  Types::signature sg = S::signature(
      "val v : int type t exception E type ext = .. type ext += X module M : sig end "
      "module type S",
      env);
  std::string kinds;
  for (const Types::signature_item* it : sg) {
    IM::item_ident id = IM::item_ident_name(it);
    // A "*" marks an item that has a run-time component. Both E and X are extension constructors
    // and both take one, but the exception is described by a word of its own; types and module
    // types take none.
    kinds += std::string(IM::kind_of_field_desc(id.key)) + (IM::is_runtime_component(it) ? "*" : "") + ";";
  }
  EXPECT_EQ(kinds, "value*;type;exception*;type;extension constructor*;module*;module type;");
}

}  // namespace
}  // namespace tavik::includemod_test
