// Module-type operations: strengthening (types, submodules, module types, functors, the
// environment's hook), removal of dependencies with its covariant fall-back, alias removal and
// neutralisation, the paths of functor arguments, enrichment, the questions and level lowering.
#include "tavik/typing/inclusion/mtype.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tests/support/type_show.h"
#include "tests/typing/env_sigs.h"
#include "tests/typing/idents.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/shape_uid.h"
#include "tavik/utils/clflags.h"

namespace tavik::mtype_test {
namespace {

namespace tb = test::types;
using test::env_sigs::bind_module;
using test::env_sigs::bind_modtype;
using test::env_sigs::sig_builder;
using Types::module_presence;
using Types::module_type;
using Types::signature;
using Types::type_declaration;

class MtypeTest : public test::Fresh_state {};

// Works on a copy, so the original declaration stays public. Tests that use both, such as
// int_abbrev below, depend on this.
const type_declaration* with_private(const type_declaration* d) {
  type_declaration c = *d;
  c.type_private = Asttypes::private_flag::Private;
  return tb::make(std::move(c));
}

// A variant of one constant constructor, enough to give a declaration a kind that is not abstract.
const Types::type_kind* variant_of(const char* cstr) {
  return tb::make(Types::Type_variant{.cstrs = tb::list({tb::constructor(cstr, tb::args_tuple({}))}),
                                      .repr = Types::variant_representation::Variant_regular});
}

signature sig_of(const module_type* mty) { return as<Types::Mty_signature>(mty)->sig; }

const Types::signature_item* item_named(const module_type* mty, std::string_view name) {
  // Returns the first item of that name whatever its kind, and null when there is none. Names
  // should therefore be unique within a signature that is searched with it.
  for (const Types::signature_item* it : sig_of(mty)) {
    const Ident::t* id = nullptr;
    // The identifier is a field of each concrete item type, so the dispatch is needed to reach it
    // without knowing the kind.
    tavik_dispatch(*it, [&](const auto& x) { id = x.id; });
    if (id->name.view() == name) return it;
  }
  return nullptr;
}
const type_declaration* type_named(const module_type* mty, std::string_view name) {
  // Gives null for an item of another kind, so a test can tell a wrong item from a wrong
  // declaration.
  const auto* t = dyn_as<Types::Sig_type>(item_named(mty, name));
  return t ? t->decl : nullptr;
}
const Types::Sig_module* module_named(const module_type* mty, std::string_view name) {
  return dyn_as<Types::Sig_module>(item_named(mty, name));
}
// The fixed word "none" lets an absent manifest be compared as text like any other.
std::string manifest(const type_declaration* d) {
  return d->type_manifest ? tb::show(*d->type_manifest) : "none";
}

// ---- Strengthening ----

TEST_F(MtypeTest, StrengtheningMakesAbstractTypesEqualToThePathsOnesAndDropsRowTypes) {
  const type_declaration* u = tb::type_decl({}, constant_node<Types::Type_abstract>(),
                                            tb::constr(Predef::path_int));
  const type_declaration* x =
      with_private(tb::type_decl({}, variant_of("X"), tb::constr("Other.x")));
  sig_builder s;
  // One item per rule: t is abstract with a parameter, u a public abbreviation, v a private
  // abbreviation, w a private variant without a manifest, x a private variant that has one, and
  // r#row a row type, recognised by its name.
  s.type(test::scoped("t", 1, 1), tb::type_decl({tb::var("a")}))
      .type(test::scoped("u", 2, 1), u)
      .type(test::scoped("v", 3, 1),
            with_private(tb::type_decl({}, constant_node<Types::Type_abstract>(),
                                       tb::constr(Predef::path_int))))
      .type(test::scoped("w", 4, 1), with_private(tb::type_decl({}, variant_of("W"))))
      .type(test::scoped("x", 5, 1), x)
      .type(test::scoped("r#row", 6, 1), tb::type_decl({}));
  const Path::t* m = Path::ident(test::scoped("M", 7, 1));
  const module_type* res = Mtype::strengthen(false, Env::empty(), s.mty(), m);

  // Six items go in and only the row type is dropped.
  EXPECT_EQ(sig_of(res).size(), 5u);
  EXPECT_EQ(item_named(res, "r#row"), nullptr);
  struct expectation {
    const char* name;
    std::string manifest;
    Asttypes::private_flag priv;
  };
  // v loses its private int and becomes publicly equal to M.v, since that equation is exact. w
  // keeps its constructors and so stays private, but gains the manifest. u and x already have
  // manifests that are left alone.
  const expectation cases[] = {
      {"t", "M.t('a)", Asttypes::private_flag::Public},
      {"u", "int", Asttypes::private_flag::Public},
      {"v", "M.v", Asttypes::private_flag::Public},
      {"w", "M.w", Asttypes::private_flag::Private},
      {"x", "Other.x", Asttypes::private_flag::Private},
  };
  for (const expectation& c : cases) {
    const type_declaration* d = type_named(res, c.name);
    ASSERT_NE(d, nullptr) << c.name;
    EXPECT_EQ(manifest(d), c.manifest) << c.name;
    EXPECT_EQ(d->type_private, c.priv) << c.name;
  }
  EXPECT_EQ(type_named(res, "u"), u);  // kept, not copied
  EXPECT_EQ(type_named(res, "x"), x);
  // The added manifest does not replace the definition: w is still a variant.
  EXPECT_EQ(type_named(res, "w")->type_kind->kind, Types::Type_variant::kind_v);
  const type_declaration* t = type_named(res, "t");
  // The argument of M.t is the declaration's own parameter node, not another variable that merely
  // prints as 'a. Otherwise the two would not be instantiated together.
  EXPECT_EQ(as<Types::Tconstr>(Types::repr(*t->type_manifest)->desc)->args[0], t->type_params[0]);
  // The new manifest is at the generic level like the rest of a declaration, so each use can take
  // its own instance.
  EXPECT_EQ(Types::repr(*t->type_manifest)->level, Btype::generic_level);
}

// What strengthening leaves alone comes back as it was, before and after an item it changes or
// a row type it drops.
TEST_F(MtypeTest, UnchangedItemsAreKeptAsTheyAre) {
  // The same declaration serves for u and v, one before and one after the item that changes, so a
  // copy made at either end is noticed.
  const type_declaration* u =
      tb::type_decl({}, constant_node<Types::Type_abstract>(), tb::constr(Predef::path_int));
  const Types::value_description* x = tb::value(tb::constr(Predef::path_int));
  const Path::t* m = Path::ident(test::scoped("M", 10, 1));
  struct row {
    bool row_first;
    bool abstract_middle;
    std::vector<std::string> names;
  };
  // The four combinations of a dropped item in front and a changed one in the middle, including
  // the case where the signature is not altered at all.
  for (const row& r :
       {row{false, false, {"u", "x", "v"}}, row{true, false, {"u", "x", "v"}},
        row{true, true, {"u", "a", "x", "v"}}, row{false, true, {"u", "a", "x", "v"}}}) {
    SCOPED_TRACE(testing::Message() << r.row_first << r.abstract_middle);
    sig_builder s;
    if (r.row_first) s.type(test::scoped("r#row", 1, 1), tb::type_decl({}));
    s.type(test::scoped("u", 2, 1), u);
    if (r.abstract_middle) s.type(test::scoped("a", 3, 1), tb::type_decl({}));
    s.value(test::scoped("x", 4, 1), x).type(test::scoped("v", 5, 1), u);
    const module_type* res = Mtype::strengthen(false, Env::empty(), s.mty(), m);
    std::vector<std::string> names;
    for (const Types::signature_item* it : sig_of(res)) {
      const Ident::t* id = nullptr;
      tavik_dispatch(*it, [&](const auto& i) { id = i.id; });
      names.emplace_back(id->name.view());
    }
    EXPECT_EQ(names, r.names);
    // Compared by address: equal contents in a new object would not be enough.
    EXPECT_EQ(type_named(res, "u"), u);
    EXPECT_EQ(type_named(res, "v"), u);
    EXPECT_EQ(as<Types::Sig_value>(item_named(res, "x"))->decl, x);
    if (r.abstract_middle) {
      EXPECT_EQ(manifest(type_named(res, "a")), "M.a");
    }
  }
}

TEST_F(MtypeTest, SubmodulesAndModuleTypesFollowTheAliasableFlag) {
  sig_builder inner;
  inner.type(test::scoped("a", 1, 1), tb::type_decl({}));
  // Already an alias, to a module unrelated to M.
  const module_type* already = tb::make(Types::Mty_alias{.path = tb::path("Q")});
  sig_builder s;
  s.module(test::scoped("N", 2, 1), inner.mty())
      .module(test::scoped("A", 3, 1), already)
      .modtype(test::scoped("S", 4, 1), sig_builder{}.mty())
      .modtype(test::scoped("T", 5, 1), std::nullopt);
  const Path::t* m = Path::ident(test::scoped("M", 6, 1));

  // The flag tells whether modules inside M may be turned into aliases of M's components.
  for (bool aliasable : {true, false}) {
    SCOPED_TRACE(aliasable);
    const module_type* res = Mtype::strengthen(aliasable, Env::empty(), s.mty(), m);
    const module_type* n = module_named(res, "N")->decl->md_type;
    // When allowed, N becomes an alias of M.N. Otherwise it keeps its signature and the types
    // inside are strengthened, with the path growing to M.N.a.
    if (aliasable) {
      ASSERT_EQ(n->kind, Types::Mty_alias::kind_v);
      EXPECT_EQ(Path::name(as<Types::Mty_alias>(n)->path), "M.N");
    } else {
      EXPECT_EQ(manifest(type_named(n, "a")), "M.N.a");
    }
    // An existing alias keeps its target Q for both values of the flag and is not redirected to
    // M.A.
    const module_type* a = module_named(res, "A")->decl->md_type;
    ASSERT_EQ(a->kind, Types::Mty_alias::kind_v);
    EXPECT_EQ(Path::name(as<Types::Mty_alias>(a)->path), "Q");
    auto modtype = [&](const char* name) {
      return as<Types::Sig_modtype>(item_named(res, name))->decl->mtd_type;
    };
    // A defined module type is replaced by the name M.S only when aliases are allowed, and
    // otherwise keeps its definition. The abstract T becomes M.T either way, as it had no
    // definition to keep.
    if (aliasable)
      EXPECT_EQ(Path::name(as<Types::Mty_ident>(*modtype("S"))->path), "M.S");
    else
      EXPECT_EQ((*modtype("S"))->kind, Types::Mty_signature::kind_v);
    EXPECT_EQ(Path::name(as<Types::Mty_ident>(*modtype("T"))->path), "M.T");
  }
}

TEST_F(MtypeTest, FunctorsAreStrengthenedByTheirApplicationToTheParameter) {
  sig_builder res;
  res.type(test::scoped("t", 1, 1), tb::type_decl({}));
  const module_type* param = sig_builder{}.mty();
  // The scope of 7 differs from that of the other identifiers, so the test can see where the scope
  // of a generated one comes from.
  const Path::t* p = Path::ident(test::scoped("P", 2, 7));
  auto functor = [&](std::optional<const Ident::t*> id) {
    return tb::make(Types::Mty_functor{
        .param = tb::make(Types::Param_named{.id = id, .mty = param}), .res = res.mty()});
  };

  // The result is strengthened as P applied to its parameter, which needs a name to stand in the
  // path. An unnamed parameter gets the name Arg and takes the scope 7 of P.
  const auto* anon = as<Types::Mty_functor>(Mtype::strengthen(false, Env::empty(), functor({}), p));
  const auto* arg = as<Types::Param_named>(anon->param);
  ASSERT_TRUE(arg->id.has_value());
  EXPECT_EQ((*arg->id)->name.view(), "Arg");
  EXPECT_EQ(Ident::scope(*arg->id), 7);
  EXPECT_EQ(manifest(type_named(anon->res, "t")), "P(Arg).t");

  // A parameter that has a name keeps it, and the path reads P(X).t. The flag for aliases is true
  // here and makes no difference to a type.
  const auto* named = as<Types::Mty_functor>(
      Mtype::strengthen(true, Env::empty(), functor(test::scoped("X", 3, 1)), p));
  EXPECT_EQ(manifest(type_named(named->res, "t")), "P(X).t");

  // Without applicative functors, two applications to the same argument do not share their types,
  // so P(Arg).t would say nothing useful. The parameter stays unnamed and t stays abstract.
  Clflags::applicative_functors = false;
  const auto* off = as<Types::Mty_functor>(Mtype::strengthen(false, Env::empty(), functor({}), p));
  EXPECT_FALSE(as<Types::Param_named>(off->param)->id.has_value());
  EXPECT_EQ(manifest(type_named(off->res, "t")), "none");
}

TEST_F(MtypeTest, NamedModuleTypesAreExpandedFirstUnlessAbstract) {
  sig_builder s;
  s.type(test::scoped("t", 1, 1), tb::type_decl({}));
  const Ident::t* defined = test::scoped("S", 2, 1);
  const Ident::t* abstract = test::scoped("A", 3, 1);
  // Binds S with a definition first, then A without one on top of it.
  const Env::t* env = bind_modtype(abstract, std::nullopt, bind_modtype(defined, s.mty(), Env::empty()));
  const Path::t* m = Path::ident(test::scoped("M", 4, 1));

  // The name S is replaced by its signature, because only there can the manifest M.t be written.
  const module_type* res =
      Mtype::strengthen(false, env, tb::make(Types::Mty_ident{.path = Path::ident(defined)}), m);
  EXPECT_EQ(manifest(type_named(res, "t")), "M.t");
  // A has no signature to go into, so the same name comes back.
  const module_type* kept =
      Mtype::strengthen(false, env, tb::make(Types::Mty_ident{.path = Path::ident(abstract)}), m);
  EXPECT_EQ(Path::name(as<Types::Mty_ident>(kept)->path), "A");
}

// A named module type met inside is expanded in the environment of the walk: extended with the
// functor's parameter, and with the modules and module types of the signature before it, all
// of which the strengthening adds only when something looks there.
TEST_F(MtypeTest, NamedModuleTypesInsideAreExpandedWithWhatTheWalkBound) {
  sig_builder a_sig;
  a_sig.type(test::scoped("a", 1, 1), tb::type_decl({}));
  const Ident::t* x = test::scoped("X", 2, 1);
  const Ident::t* t = test::scoped("T", 3, 1);
  const Ident::t* q = test::scoped("Q", 4, 1);
  const Path::t* p = Path::ident(test::scoped("P", 5, 1));
  auto named = [](const Path::t* path) { return tb::make(Types::Mty_ident{.path = path}); };
  // Reports how N came out: the manifest of its type a when N was expanded to a signature, or the
  // name that was left when it was not.
  auto n_manifest = [&](const module_type* mty) {
    const module_type* n = module_named(mty, "N")->decl->md_type;
    return n->kind == Types::Mty_signature::kind_v
               ? manifest(type_named(n, "a"))
               : "unexpanded " + Path::name(as<Types::Mty_ident>(n)->path);
  };

  // Through the functor's parameter.
  sig_builder param;
  // The parameter's signature defines T, so X.T can be expanded once X is bound.
  param.modtype(t, a_sig.mty());
  sig_builder res;
  res.module(test::scoped("N", 6, 1), named(Path::dot(Path::ident(x), "T")));
  // The walk starts from an empty environment. X.T can only be found there if the functor's
  // parameter was added before its result was visited.
  const auto* f = as<Types::Mty_functor>(Mtype::strengthen(
      false, Env::empty(),
      tb::make(Types::Mty_functor{
          .param = tb::make(Types::Param_named{.id = x, .mty = param.mty()}), .res = res.mty()}),
      p));
  EXPECT_EQ(n_manifest(f->res), "P(X).N.a");

  // Through a module type, then a module, bound before in the signature.
  sig_builder by_modtype;
  // T is referred to by the very identifier it is declared with, one item earlier in the same
  // signature.
  by_modtype.modtype(t, a_sig.mty()).module(test::scoped("N", 7, 1), named(Path::ident(t)));
  EXPECT_EQ(n_manifest(Mtype::strengthen(false, Env::empty(), by_modtype.mty(), p)), "P.N.a");
  sig_builder by_module;
  by_module.module(q, param.mty())
      .module(test::scoped("N", 8, 1), named(Path::dot(Path::ident(q), "T")));
  EXPECT_EQ(n_manifest(Mtype::strengthen(false, Env::empty(), by_module.mty(), p)), "P.N.a");
  // What was not bound stays as it is.
  sig_builder unbound;
  // The same reference as in the case before, but without the item that declares Q. The failed
  // lookup is no error; the name is kept.
  unbound.module(test::scoped("N", 9, 1), named(Path::dot(Path::ident(q), "T")));
  EXPECT_EQ(n_manifest(Mtype::strengthen(false, Env::empty(), unbound.mty(), p)), "unexpanded Q.T");

  // An absent module that is not an alias breaks the environment's rule at once, looked into
  // or not.
  sig_builder absent;
  absent.module(test::scoped("N", 10, 1), a_sig.mty(), module_presence::Mod_absent);
  EXPECT_THROW(Mtype::strengthen(true, Env::empty(), absent.mty(), p), Assert_failure);
}

// The environment strengthens the modules it finds through the hook start-up fills.
TEST_F(MtypeTest, TheEnvironmentStrengthensThroughItsHook) {
  sig_builder s;
  s.type(test::scoped("t", 1, 1), tb::type_decl({}));
  const Ident::t* m = test::scoped("M", 2, 1);
  // M is stored with its plain signature, so the manifest M.t in what comes back was added during
  // the lookup.
  const Env::t* env = bind_module(m, s.mty(), Env::empty());
  const module_type* found = Env::find_strengthened_module(false, Path::ident(m), env);
  EXPECT_EQ(manifest(type_named(found, "t")), "M.t");
}

// ---- Removal of dependencies ----

class MtypeNondep : public MtypeTest {
 protected:
  // module type S = X.S, where X.S expands to nothing known.
  const Types::signature_item* dependent_modtype() {
    const Types::modtype_declaration* d = tb::modtype_decl(
        tb::make(Types::Mty_ident{.path = Path::dot(Path::ident(x_), "S")}));
    // Copied to give the declaration a known uid and a real location. The test can then tell which
    // of the two survives when the declaration becomes abstract.
    Types::modtype_declaration c = *d;
    c.mtd_uid = uid_;
    c.mtd_loc = test::env_sigs::real_loc();
    return tb::make(Types::Sig_modtype{
        .id = test::scoped("S", 20, 1), .decl = tb::make(std::move(c)), .vis = {}});
  }
  const module_type* sig_with(const Types::signature_item* item) {
    return tb::make(Types::Mty_signature{.sig = tb::list({item})});
  }
  const module_type* functor(const module_type* param, const module_type* res) {
    return tb::make(Types::Mty_functor{
        .param = tb::make(Types::Param_named{.id = test::scoped("P", 21, 1), .mty = param}),
        .res = res});
  }
  // The identifier named by the failure, or "" when it worked.
  std::string failure(const module_type* mty) {
    // Only the exception is of interest, so the result is discarded. An empty string stands for
    // success and cannot be confused with the name of an identifier.
    try {
      (void)Mtype::nondep_supertype(Env::empty(), ids(), mty);
      return "";
    } catch (const Ctype::Nondep_cannot_erase& e) {
      return e.id->name.str();
    }
  }
  // A view of the single member x_, not a copy, so it is valid as long as the fixture is.
  Mtype::ident_list ids() const { return {&x_, 1}; }

  // The identifier to be removed. It is unbound unless a test binds it, which decides whether X.S
  // can be expanded.
  const Ident::t* x_ = test::scoped("X", 10, 1);
  Types::Uid uid_ = Shape::Uid::mk("Unit");
};

TEST_F(MtypeNondep, ModuleTypesThatCannotBeCleanedBecomeAbstractOnlyInCovariantPositions) {
  // The declaration keeps its name and uid, so uses still lead to it, while its location is reset
  // to none.
  auto abstracted = [&](const module_type* res) {
    const auto* item = as<Types::Sig_modtype>(sig_of(res)[0]);
    EXPECT_FALSE(item->decl->mtd_type.has_value());
    EXPECT_EQ(item->decl->mtd_loc, Location::none);
    EXPECT_TRUE(Shape::Uid::equal(item->decl->mtd_uid, uid_));
    EXPECT_EQ(item->id->name.view(), "S");
  };
  // At the top and in a functor's result, a module type may be replaced by a less precise one, so
  // the definition X.S can be given up and S left abstract.
  abstracted(Mtype::nondep_supertype(Env::empty(), ids(), sig_with(dependent_modtype())));
  const auto* f = as<Types::Mty_functor>(Mtype::nondep_supertype(
      Env::empty(), ids(), functor(sig_builder{}.mty(), sig_with(dependent_modtype()))));
  abstracted(f->res);

  // In a parameter's signature it fails; inside another module-type declaration it fails
  // that declaration, which becomes abstract in its turn.
  EXPECT_EQ(failure(functor(sig_with(dependent_modtype()), sig_builder{}.mty())), "X");
  // O is defined as a signature that itself contains S = X.S, so the failure starts one
  // declaration deeper.
  const module_type* nested = sig_with(tb::make(Types::Sig_modtype{
      .id = test::scoped("O", 22, 1),
      .decl = tb::modtype_decl(sig_with(dependent_modtype())),
      .vis = {}}));
  const auto* outer =
      as<Types::Sig_modtype>(sig_of(Mtype::nondep_supertype(Env::empty(), ids(), nested))[0]);
  EXPECT_EQ(outer->id->name.view(), "O");
  EXPECT_FALSE(outer->decl->mtd_type.has_value());
  // In a parameter neither S nor O may be made abstract, so the failure passes through both and
  // names X.
  EXPECT_EQ(failure(functor(nested, sig_builder{}.mty())), "X");
  // A named module type or an alias that depends on X and expands to nothing.
  EXPECT_EQ(failure(tb::make(Types::Mty_ident{.path = Path::dot(Path::ident(x_), "S")})), "X");
  EXPECT_EQ(failure(tb::make(Types::Mty_alias{.path = Path::dot(Path::ident(x_), "N")})), "X");
}

TEST_F(MtypeNondep, DependentNamesAndAliasesAreReplacedByWhatTheyStandFor) {
  sig_builder n;
  n.type(test::scoped("t", 30, 1),
         tb::type_decl({}, constant_node<Types::Type_abstract>(), tb::constr(Predef::path_int)));
  sig_builder xs;
  xs.module(test::scoped("N", 31, 1), n.mty()).modtype(test::scoped("S", 32, 1), n.mty());
  // This time X is bound, with a module N and a module type S of the same contents. Names that
  // start with X can be replaced by what they stand for.
  const Env::t* env = bind_module(x_, xs.mty(), Env::empty());

  const module_type* alias = tb::make(Types::Mty_alias{.path = Path::dot(Path::ident(x_), "N")});
  // The alias is passed as absent, but the signature that replaces it no longer points to another
  // module. The presence must change with it, which is why both are returned.
  auto [pres, mty] = Mtype::nondep_mty_with_presence(env, Mtype::position::Covariant, ids(),
                                                     module_presence::Mod_absent, alias);
  EXPECT_EQ(pres, module_presence::Mod_present);
  EXPECT_EQ(manifest(type_named(mty, "t")), "int");
  const module_type* named = Mtype::nondep_supertype(
      env, ids(), tb::make(Types::Mty_ident{.path = Path::dot(Path::ident(x_), "S")}));
  EXPECT_EQ(manifest(type_named(named, "t")), "int");
  // Nothing to remove: the very same module type.
  const module_type* other = tb::make(Types::Mty_alias{.path = tb::path("Y")});
  // The path does not mention X. Y is not bound either, which does no harm because it is never
  // expanded, and the object itself is returned.
  EXPECT_EQ(Mtype::nondep_supertype(env, ids(), other), other);
}

// ---- Aliases ----

TEST_F(MtypeTest, AliasRemovalGivesBackTheSameValueWhenNothingIsExpanded) {
  sig_builder target;
  target.type(test::scoped("t", 1, 1), tb::type_decl({}));
  const Ident::t* q = test::scoped("Q", 2, 1);
  const Env::t* env = bind_module(q, target.mty(), Env::empty());
  sig_builder inner;
  inner.module(test::scoped("A", 3, 1), tb::make(Types::Mty_alias{.path = Path::ident(q)}));
  sig_builder outer;
  outer.module(test::scoped("B", 4, 1), inner.mty())
      .modtype(test::scoped("S", 5, 1), sig_builder{}.mty());
  const module_type* mty = outer.mty();
  // With keep true every alias is excluded from expansion. The scrape function hands back what it
  // gets, so the contents of Q can only come from the environment. The call itself sets changed.
  auto args = [](bool keep) {
    return Mtype::remove_aliases_args{
        .changed = false,
        .exclude = [keep](const Ident::t*, const Path::t*) { return keep; },
        .scrape = [](const Env::t*, const module_type* m) { return m; }};
  };

  Mtype::remove_aliases_args keep = args(true);
  // Nothing is expanded, so the presence passed in and the same object come back and changed stays
  // false. Callers can use this to tell that there was no work.
  auto kept = Mtype::remove_aliases_mty(env, keep, module_presence::Mod_absent, mty);
  EXPECT_EQ(kept.first, module_presence::Mod_absent);
  EXPECT_EQ(kept.second, mty);
  EXPECT_FALSE(keep.changed);
  // A signature without any alias also comes back as itself, even though nothing is excluded.
  const module_type* plain = sig_builder{}.value(test::scoped("v", 6, 1), tb::value(tb::var())).mty();
  Mtype::remove_aliases_args none = args(false);
  EXPECT_EQ(Mtype::remove_aliases_mty(env, none, module_presence::Mod_present, plain).second,
            plain);

  Mtype::remove_aliases_args expand = args(false);
  auto removed = Mtype::remove_aliases_mty(env, expand, module_presence::Mod_absent, mty);
  EXPECT_TRUE(expand.changed);
  // Once the signature has really changed, the result is reported as present, though it went in as
  // absent.
  EXPECT_EQ(removed.first, module_presence::Mod_present);
  // The alias sits two levels down, in A inside B, and is now the signature of Q with its type t.
  const module_type* a = module_named(module_named(removed.second, "B")->decl->md_type, "A")
                             ->decl->md_type;
  EXPECT_NE(type_named(a, "t"), nullptr);
}

TEST_F(MtypeTest, TypeOfAnAliasChainIsTheLastModulesTypeStrengthenedWithAliasesAbsent) {
  const Ident::t* d = test::scoped("D", 1, 1);
  const Ident::t* b = test::scoped("B", 2, 1);
  const Ident::t* a = test::scoped("A", 3, 1);
  sig_builder bs;
  bs.module(test::scoped("C", 4, 1), tb::make(Types::Mty_alias{.path = Path::ident(d)}))
      .type(test::scoped("t", 5, 1), tb::type_decl({}));
  // The chain is bound from its far end: D, then B, which mentions D, then A as an alias of B.
  const Env::t* env = bind_module(d, sig_builder{}.mty(), Env::empty());
  env = bind_module(b, bs.mty(), env);
  env = bind_module(a, tb::make(Types::Mty_alias{.path = Path::ident(b)}), env);

  const module_type* res = Mtype::scrape_for_type_of(
      false, env, tb::make(Types::Mty_alias{.path = Path::ident(a)}));
  // The path is that of the last module of the chain: following A leads to B, so t equals B.t and
  // not A.t.
  EXPECT_EQ(manifest(type_named(res, "t")), "B.t");
  // C inside B is an alias of its own. It remains one and is marked absent rather than being
  // expanded to D.
  EXPECT_EQ(module_named(res, "C")->presence, module_presence::Mod_absent);
  EXPECT_EQ(module_named(res, "C")->decl->md_type->kind, Types::Mty_alias::kind_v);

  // An alias to a module not found stays as it is.
  const module_type* lost = tb::make(Types::Mty_alias{.path = tb::path("Lost")});
  // A failed lookup is not reported; the same object is returned.
  EXPECT_EQ(Mtype::scrape_for_type_of(false, env, lost), lost);
}

TEST_F(MtypeTest, ArgumentPathsOfApplications) {
  struct path_case {
    const Path::t* path;
    std::vector<std::string> args;
  };
  const Path::t* ab = tb::path("A.B");
  const Path::t* f = tb::path("F");
  const Path::t* g = tb::path("G");
  // A path without an application has no arguments. For F(A.B).t the argument and its prefix A are
  // collected, but not F. For F(G(A)).t the argument is itself an application, so G(A), G and A
  // are all included.
  const path_case cases[] = {
      {ab, {}},
      {Path::dot(Path::apply(f, ab), "t"), {"A", "A.B"}},
      {Path::dot(Path::apply(f, Path::apply(g, tb::path("A"))), "t"), {"A", "G", "G(A)"}},
  };
  for (const path_case& c : cases) {
    std::vector<std::string> got;
    Mtype::get_arg_paths(c.path).iter([&](const Path::t* p) { got.push_back(Path::name(p)); });
    // Sorted before the comparison, so the test does not depend on the order in which the set is
    // walked.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.args) << Path::name(c.path);
  }

  // sig module X : sig module Y : sig end end  module Z = X.Y  type t = F(Z).t end:
  // Z, and through it X.Y, that is Y, must stay aliases.
  const Ident::t* x = test::scoped("X", 1, 1);
  const Ident::t* y = test::scoped("Y", 2, 1);
  const Ident::t* z = test::scoped("Z", 3, 1);
  sig_builder xs;
  xs.module(y, sig_builder{}.mty());
  sig_builder s;
  s.module(x, xs.mty())
      .module(z, tb::make(Types::Mty_alias{.path = Path::dot(Path::ident(x), "Y")}))
      .type(test::scoped("t", 4, 1),
            tb::type_decl({}, constant_node<Types::Type_abstract>(),
                          tb::constr(Path::dot(Path::apply(f, Path::ident(z)), "t"))));
  std::vector<std::string> ids;
  Mtype::collect_arg_paths(s.mty()).iter([&](const Ident::t* i) { ids.push_back(i->name.str()); });
  std::sort(ids.begin(), ids.end());
  // X is not among them, although the alias goes through it: only the last component Y of X.Y is
  // collected, next to the argument Z.
  EXPECT_EQ(ids, (std::vector<std::string>{"Y", "Z"}));
}

// ---- Enrichment and questions ----

TEST_F(MtypeTest, EnrichmentAddsTheManifestOnlyWhenCompatible) {
  const Ident::t* p = test::scoped("P", 1, 1);
  sig_builder ps;
  ps.type(test::scoped("t", 2, 1), tb::type_decl({}));
  const Env::t* env = bind_module(p, ps.mty(), Env::initial_safe_string());
  const Path::t* pt = Path::dot(Path::ident(p), "t");
  const Ident::t* id = test::scoped("t", 3, 1);

  // Abstract and without parameters like P.t, so the two are compatible and the manifest can be
  // added.
  const type_declaration* abstract = tb::type_decl({});
  EXPECT_EQ(manifest(Mtype::enrich_typedecl(env, pt, id, abstract)), "P.t");
  // A variant cannot be equal to int, so the declaration comes back unchanged and no error is
  // raised.
  const type_declaration* variant = tb::type_decl({}, variant_of("V"));
  EXPECT_EQ(Mtype::enrich_typedecl(env, Predef::path_int, id, variant), variant);
  // One parameter against none for P.t: the arities differ and nothing is added.
  const type_declaration* unary = tb::type_decl({tb::var()});
  EXPECT_EQ(Mtype::enrich_typedecl(env, pt, id, unary), unary);
  // A path that cannot be found is treated like an incompatible one.
  EXPECT_EQ(Mtype::enrich_typedecl(env, tb::path("Nowhere.t"), id, abstract), abstract);

  sig_builder s;
  s.type(id, abstract);
  // The same enrichment for a whole signature: each type is compared with the component of its
  // name in P, so t becomes P.t.
  const module_type* enriched = Mtype::enrich_modtype(env, Path::ident(p), s.mty());
  EXPECT_EQ(manifest(type_named(enriched, "t")), "P.t");
}

TEST_F(MtypeTest, QuestionsAboutTypesAndCode) {
  const Ident::t* m = test::scoped("M", 1, 1);
  sig_builder inner;
  inner.type(test::scoped("u", 2, 1), tb::type_decl({}));
  sig_builder s;
  s.type(test::scoped("t", 3, 1), tb::type_decl({}))
      .module(test::scoped("N", 4, 1), inner.mty())
      .type(test::scoped("v", 5, 1), tb::type_decl({}));
  std::vector<std::string> paths;
  for (const Path::t* p : Mtype::type_paths(Env::empty(), Path::ident(m), s.mty()))
    paths.push_back(Path::name(p));
  // The order is that of the declarations, with the types of a submodule listed where it stands: u
  // of N comes between t and v.
  EXPECT_EQ(paths, (std::vector<std::string>{"M.t", "M.N.u", "M.v"}));

  const module_type* values =
      sig_builder{}.value(test::scoped("x", 6, 1), tb::value(tb::var())).mty();
  // A value has to exist at run time, while the types and the submodule of types in s do not.
  EXPECT_FALSE(Mtype::no_code_needed(Env::empty(), values));
  EXPECT_TRUE(Mtype::no_code_needed(Env::empty(), s.mty()));
  // The same values need no code here, because an absent module has no component of its own.
  EXPECT_TRUE(Mtype::no_code_needed_mod(Env::empty(), module_presence::Mod_absent, values));
  EXPECT_FALSE(Mtype::no_code_needed(
      Env::empty(), tb::make(Types::Mty_alias{.path = Path::ident(m)})));

  struct contains_case {
    const char* what;
    const module_type* mty;
    bool expected;
  };
  const type_declaration* int_abbrev =
      tb::type_decl({}, constant_node<Types::Type_abstract>(), tb::constr(Predef::path_int));
  // The answer is true wherever a type may be introduced. An unknown name counts, since it could
  // stand for anything; a public abbreviation does not, but a private one does, as it hides its
  // equation. An inline record defines a type along with its constructor, and a functor is judged
  // by its result.
  const contains_case cases[] = {
      {"unknown named", tb::make(Types::Mty_ident{.path = tb::path("Unknown.S")}), true},
      {"alias", tb::make(Types::Mty_alias{.path = Path::ident(m)}), false},
      {"manifest only", sig_builder{}.type(test::scoped("a", 7, 1), int_abbrev).mty(), false},
      {"private abbreviation",
       sig_builder{}.type(test::scoped("a", 8, 1), with_private(int_abbrev)).mty(), true},
      {"abstract", s.mty(), true},
      {"module type", sig_builder{}.modtype(test::scoped("S", 9, 1), std::nullopt).mty(), true},
      {"inline record",
       sig_builder{}
           .ext(test::scoped("E", 10, 1),
                tb::extension(tb::path("Ext.t"), {},
                              tb::args_record({tb::label("f", tb::constr(Predef::path_int))})))
           .mty(),
       true},
      {"functor result",
       tb::make(Types::Mty_functor{.param = constant_node<Types::Param_unit>(), .res = s.mty()}),
       true},
  };
  for (const contains_case& c : cases)
    EXPECT_EQ(Mtype::contains_type(Env::empty(), c.mty), c.expected) << c.what;
}

TEST_F(MtypeTest, LoweringLevelsTouchesOnlyNonGenericVariablesAboveTheLevel) {
  // Lowering is to level 2, so 5, 7 and 9 have to come down, 1 is already lower, and the generic
  // level must be left out although it is above.
  Types::type_expr* high = tb::var("a", 5);
  Types::type_expr* deep = tb::var("d", 7);
  Types::type_expr* gen = tb::var("g", Btype::generic_level);
  Types::type_expr* low = tb::var("l", 1);
  // This node is shared: it is the type of c, a part of pair and the manifest of t in the
  // submodule, so the walk meets it three times.
  Types::type_expr* list = tb::constr(Predef::path_list, {deep});
  Types::type_expr* inner = tb::var("i", 9);
  Types::type_expr* pair = tb::tuple({list, tb::constr(Predef::path_list, {inner})});
  sig_builder sub;
  sub.value(test::scoped("e", 4, 1), tb::value(pair))
      .type(test::scoped("t", 5, 1), tb::type_decl({}, constant_node<Types::Type_abstract>(), list));
  sig_builder s;
  s.value(test::scoped("a", 1, 1), tb::value(high))
      .value(test::scoped("b", 2, 1), tb::value(tb::arrow(gen, low)))
      .value(test::scoped("c", 3, 1), tb::value(list))
      .module(test::scoped("M", 6, 1), sub.mty());
  // The variables are changed in place and nothing is returned, so the test looks at the nodes it
  // kept. deep and inner are reached only through list types, inner also through the submodule.
  Mtype::lower_nongen(2, s.mty());
  EXPECT_EQ(high->level, 2);
  EXPECT_EQ(deep->level, 2);
  EXPECT_EQ(inner->level, 2);
  EXPECT_EQ(gen->level, Btype::generic_level);
  // The level is only ever lowered: a variable at 1 is not raised to 2.
  EXPECT_EQ(low->level, 1);
  // Unmarked again, the nodes met several times included.
  EXPECT_EQ(list->level, 1);
  EXPECT_EQ(pair->level, 1);
  // The second part of the pair has no variable of its own here, so it is reached through the
  // description. A mark left on it would make a later walk skip it.
  EXPECT_TRUE(Btype::not_marked_node(as<Types::Ttuple>(pair->desc)->types[1]));
}

}  // namespace
}  // namespace tavik::mtype_test
