// Paths normalised through module aliases, required globals, the copy of value types, and the
// iteration over the types reachable from an environment.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tests/support/type_builder.h"
#include "tests/typing/env_sigs.h"
#include "tests/typing/idents.h"
#include "tests/typing/zqi_units.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/env/persistent_env.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/load_path.h"

namespace tavik {
namespace {

namespace tb = test::types;
using test::env_sigs::bind_module;
using test::env_sigs::sig_builder;

// Only the path is stored, so the target need not exist: units_env aliases Gone, a unit for which
// it writes no interface.
const Types::module_type* alias_of(const Path::t* p) {
  return tb::make(Types::Mty_alias{.path = p});
}

// Keeps the order in which the environment returns the globals, so a comparison checks order as
// well as content.
std::vector<std::string> global_names() {
  std::vector<std::string> out;
  for (const Ident::t* id : Env::get_required_globals()) out.emplace_back(Ident::name(id).view());
  return out;
}

// Module aliases are followed through their components; the strengthening of the module-type
// operations is not needed here and stands as the identity.
class EnvNormalize : public test::Fresh_state {
 protected:
  // The hook is a global function variable. Its old value is saved before it is replaced, so that
  // TearDown can put it back for later tests in the same process.
  void SetUp() override {
    Fresh_state::SetUp();
    saved_ = Env::strengthen_ref;
    Env::strengthen_ref = [](bool, const Env::t*, const Subst::lazy_module_type* m,
                             const Path::t*) { return m; };
  }
  void TearDown() override { Env::strengthen_ref = saved_; }

  // On the load path: U = sig module M = C  module D = Gone end, C = sig type t end.
  const Env::t* units_env() {
    // Both interfaces are written before the load path is set, so a listing of the directory made
    // at that point already holds them. No file is written for Gone, which makes U.D a dangling
    // alias.
    sig_builder c;
    c.type(test::scoped("t", 1, 1), tb::type_decl({}));
    test::zqi_units::write(dir.file("c.zqi"), test::zqi_units::infos("C", c.items_list()));
    sig_builder u;
    u.module(test::scoped("M", 2, 1), alias_of(tb::path("C")))
        .module(test::scoped("D", 3, 1), alias_of(tb::path("Gone")));
    test::zqi_units::write(dir.file("u.zqi"), test::zqi_units::infos("U", u.items_list()));
    Load_path::init({dir.path()});
    // The unit is added by name only. The iteration test adds V in the same way and finds that it
    // was never looked up, so reading U is left to the first path that goes through it.
    return Env::add_persistent_structure(Ident::create_persistent("U"), Env::empty());
  }

  test::temp_dir dir;
  decltype(Env::strengthen_ref) saved_;
};

// Traced: A gives [A]; the local L is ignored; B goes in front, giving [B, A]; the second A is a
// persistent identifier rather than a global one but counts as the same name, so nothing is added.
// With transparent modules on, E is not recorded either, while the names already listed stay.
TEST_F(EnvNormalize, RequiredGlobalsAreGlobalDistinctAndNewestFirst) {
  Env::add_required_global(test::global("A"));
  Env::add_required_global(test::local("L", 1));
  Env::add_required_global(test::global("B"));
  Env::add_required_global(Ident::create_persistent("A"));
  EXPECT_EQ(global_names(), (std::vector<std::string>{"B", "A"}));
  Clflags::transparent_modules = true;
  Env::add_required_global(test::global("E"));
  EXPECT_EQ(global_names(), (std::vector<std::string>{"B", "A"}));
  Env::reset_required_globals();
  EXPECT_TRUE(Env::get_required_globals().empty());
}

// In U.M.t the module M is an alias of C, so the path becomes C.t in all three rows. What differs
// is the side effect: U, the unit whose alias was followed, becomes required only with a location
// and without transparent modules. C itself is not listed.
TEST_F(EnvNormalize, AliasesOfUnitsAreFollowedAndRequiredOnlyWhenStrict) {
  const Env::t* env = units_env();
  const Path::t* umt = tb::path("U.M.t");
  struct row {
    bool located;
    bool transparent;
    std::vector<std::string> required;
  };
  const row rows[] = {
      {true, false, {"U"}},
      {true, true, {}},
      {false, false, {}},
  };
  for (const row& r : rows) {
    // The list of required globals outlives a row. Without this reset the U recorded by the first
    // row would still be there in the second, which expects none.
    Env::reset_required_globals();
    Clflags::transparent_modules = r.transparent;
    std::optional<Location::t> loc;
    // Strictness depends on whether a location is present, not on which one it is: Location::none
    // is a value, so it makes the optional non-empty and selects the strict mode.
    if (r.located) loc = Location::none;
    EXPECT_EQ(Path::name(Env::normalize_type_path(loc, env, umt)), "C.t") << r.located;
    EXPECT_EQ(global_names(), r.required) << r.located << r.transparent;
  }
}

TEST_F(EnvNormalize, MissingUnitsFailOnlyWithALocation) {
  const Env::t* env = units_env();
  const Path::t* ud = tb::path("U.D");
  // Without a location the alias is still expanded, and the result is a path to a unit that cannot
  // be found. The caller gets no sign of that.
  EXPECT_TRUE(Path::same(Env::normalize_module_path(std::nullopt, env, ud), tb::path("Gone")));
  try {
    Env::normalize_module_path(Location::none, env, ud);
    // Reached only if the strict call returns, so a missing exception cannot pass unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const Env::Error& e) {
    const auto* m = std::get_if<Env::Missing_module>(&e.err());
    ASSERT_NE(m, nullptr);
    // A pointer comparison: the error keeps the caller's own path next to the expanded one, and
    // the message can then show both.
    EXPECT_EQ(m->path, ud);
    EXPECT_EQ(Path::name(m->expanded), "Gone");
  }
  // Here the root unit itself is missing, so there is no alias to expand. The lenient call hands
  // back the same pointer and the strict one throws.
  const Path::t* nowhere = tb::path("Nowhere.t");
  EXPECT_EQ(Env::normalize_type_path(std::nullopt, env, nowhere), nowhere);
  EXPECT_THROW(Env::normalize_type_path(Location::none, env, nowhere), Env::Error);
}

TEST_F(EnvNormalize, LocalAliasesAndPathsLeftAlone) {
  // N = sig type t = A of { x : int } module type S = T module type T = sig end
  //       module type Abs end;  M = N;  P = M.
  const Ident::t* n = test::scoped("N", 1, 1);
  const Ident::t* m = test::scoped("M", 2, 1);
  const Ident::t* p = test::scoped("P", 3, 1);
  const Ident::t* s = test::scoped("S", 4, 1);
  const Ident::t* t = test::scoped("T", 5, 1);
  // Inside N, S is defined by the bare identifier T, which means something only within N. Abs has
  // no definition, so normalisation has to stop there.
  sig_builder ns;
  ns.type(test::scoped("t", 6, 1), tb::type_decl({}))
      .modtype(t, sig_builder{}.mty())
      .modtype(s, tb::make(Types::Mty_ident{.path = Path::ident(t)}))
      .modtype(test::scoped("Abs", 7, 1), std::nullopt);
  const Env::t* env = bind_module(n, ns.mty(), Env::empty());
  // The aliases form a chain, P to M to N, so a path through P needs two steps before it reaches
  // N.
  env = bind_module(m, alias_of(Path::ident(n)), env);
  env = bind_module(p, alias_of(Path::ident(m)), env);
  const Path::t* pn = Path::ident(n);

  struct row {
    const Path::t* in;
    std::string out;
  };
  // P.t goes through M to N.t. T is a bare identifier with no module part, so there is nothing to
  // rewrite.
  const row types[] = {
      {Path::dot(Path::ident(p), "t"), "N.t"},
      // The inline record t.A: only the module part before t.
      {Path::dot(Path::dot(Path::ident(m), "t"), "A"), "N.t.A"},
      {Path::ident(t), "T"},
  };
  // Each path is tried without and with a location, since the two modes must agree when nothing is
  // missing.
  for (const row& r : types)
    for (auto loc : {std::optional<Location::t>(), std::optional(Location::none)})
      EXPECT_EQ(Path::name(Env::normalize_type_path(loc, env, r.in)), r.out) << r.out;
  // Holds although half of the calls were strict: these paths start at local modules, and only
  // global ones are recorded.
  EXPECT_TRUE(Env::get_required_globals().empty());

  // Nothing to follow: the very same path.
  const Path::t* nt = Path::dot(pn, "t");
  // These compare pointers, not structure: when no alias is met the argument itself comes back and
  // no equal copy is built.
  EXPECT_EQ(Env::normalize_type_path(Location::none, env, nt), nt);
  EXPECT_EQ(Env::normalize_module_path(Location::none, env, pn), pn);
  EXPECT_EQ(Env::normalize_path_prefix(std::nullopt, env, nt), nt);

  // Two steps: the module part P becomes N, then N.S is replaced by its definition T, which seen
  // from outside N is N.T.
  EXPECT_EQ(Path::name(Env::normalize_modtype_path(env, Path::dot(Path::ident(p), "S"))), "N.T");
  const Path::t* abs = Path::dot(pn, "Abs");
  EXPECT_EQ(Env::normalize_modtype_path(env, abs), abs);
  // A name that N lacks is no error for module types. The path is returned with its module part
  // normalised and the last name as it was.
  EXPECT_EQ(Path::name(Env::normalize_modtype_path(env, Path::dot(pn, "Unknown"))), "N.Unknown");

  // A functor application names neither a type nor a prefix with a last component, so both
  // functions reject it by an assertion, even in the lenient mode.
  const Path::t* app = Path::apply(pn, pn);
  EXPECT_THROW(Env::normalize_type_path(std::nullopt, env, app), Assert_failure);
  EXPECT_THROW(Env::normalize_path_prefix(std::nullopt, env, app), Assert_failure);
}

TEST_F(EnvNormalize, CopiedValueTypesAreSharedAsTheOriginalsWere) {
  // x and y hold the very same type node. The copy has to keep that sharing, as two separate
  // copies would no longer be unified together.
  Types::type_expr* shared = tb::constr("int");
  const Ident::t* x = test::local("x", 1);
  const Ident::t* y = test::local("y", 2);
  const Ident::t* z = test::local("z", 3);
  const Env::t* env0 =
      Env::add_value(y, tb::value(shared), Env::add_value(x, tb::value(shared), Env::empty()));
  env0 = Env::enter_unbound_value("u", constant_node<Env::Masked_self_variable>(), env0);
  const Env::t* env = Env::add_value(z, tb::value(tb::constr("bool")), Env::empty());
  // The call has two stages: the first takes env0, whose values are copied, and the second takes
  // env, which receives them.
  const Env::t* copied = Env::make_copy_of_types(env0)(env);

  Types::type_expr* tx = Env::find_value(Path::ident(x), copied)->val_type;
  EXPECT_NE(tx, shared);
  EXPECT_EQ(Env::find_value(Path::ident(y), copied)->val_type, tx);
  // A repeated lookup returns the same node, so the copy is made once and not anew for each
  // search.
  EXPECT_EQ(Env::find_value(Path::ident(x), copied)->val_type, tx);
  EXPECT_EQ(Env::find_value(Path::ident(x), env0)->val_type, shared);
  EXPECT_TRUE(Env::bound_value("u", copied));
  // The values of env are replaced, not merged: z was bound only in env and is gone from the
  // result.
  EXPECT_THROW(Env::find_value(Path::ident(z), copied), Not_found);
  ASSERT_EQ(copied->summary->kind, Env::Summary_copy_types::kind_v);
  // Everything but the values comes from env: its summary is the one extended and its table of
  // types is used unchanged.
  EXPECT_EQ(as<Env::Summary_copy_types>(copied->summary)->previous, env->summary);
  EXPECT_EQ(copied->types.current, env->types.current);
}

// What an iteration visits, as "short path = full path" texts.
struct type_visits {
  std::vector<std::string> seen;
  // The visitor captures this object by pointer, so the object must outlive each iteration that
  // uses it and must not be moved meanwhile.
  Env::type_visitor visitor() {
    return [this](const Path::t* p1, std::pair<const Path::t*, const Types::type_declaration*> p2) {
      seen.push_back(Path::name(p1) + " = " + Path::name(p2.first));
    };
  }
  // Empties the record as it returns it, so that each check sees only the visits of its own level.
  std::vector<std::string> take() { return std::exchange(seen, {}); }
};

// Each pair from run_iter_cont is a module path and the continuation that visits that module. The
// names are checked, while conts_of keeps the other half to start the next level.
std::vector<std::string> names_of(const std::vector<std::pair<const Path::t*, Env::iter_cont>>& l) {
  std::vector<std::string> out;
  for (const auto& [p, c] : l) out.push_back(Path::name(p));
  return out;
}

std::vector<Env::iter_cont> conts_of(
    const std::vector<std::pair<const Path::t*, Env::iter_cont>>& l) {
  std::vector<Env::iter_cont> out;
  for (const auto& [p, c] : l) out.push_back(c);
  return out;
}

TEST_F(EnvNormalize, IterationVisitsModulesLevelByLevelWithoutLoadingUnits) {
  sig_builder u;
  u.type(test::scoped("x", 1, 1), tb::type_decl({}));
  test::zqi_units::write(dir.file("u.zqi"), test::zqi_units::infos("U", u.items_list()));
  // V gets the same type x as U, so a visit that loaded V through L would have something to show.
  test::zqi_units::write(dir.file("v.zqi"), test::zqi_units::infos("V", u.items_list()));
  Load_path::init({dir.path()});
  // type t;  module A = sig type a  module B = sig type b end end;  module K = A;
  // module L = V (never loaded);  the units U (loaded) and V (named only).
  const Ident::t* a = test::scoped("A", 2, 1);
  sig_builder b;
  b.type(test::scoped("b", 3, 1), tb::type_decl({}));
  sig_builder as;
  as.type(test::scoped("a", 4, 1), tb::type_decl({})).module(test::scoped("B", 5, 1), b.mty());
  const Env::t* env =
      Env::add_type(false, test::scoped("t", 6, 1), tb::type_decl({}), Env::empty());
  env = Env::add_persistent_structure(Ident::create_persistent("U"), env);
  env = Env::add_persistent_structure(Ident::create_persistent("V"), env);
  env = bind_module(a, as.mty(), env);
  env = bind_module(test::scoped("K", 7, 1), alias_of(Path::ident(a)), env);
  env = bind_module(test::scoped("L", 8, 1), alias_of(tb::path("V")), env);
  // Looking up U loads it. V is left as a bare name, which is why level 1 lists U and not V.
  Env::find_pers_mod("U");

  type_visits v;
  // iter_types visits the types of the outermost level at once and defers the modules.
  // run_iter_cont collects what was deferred while its continuations run, so the call has to be
  // made inside one.
  auto level1 = Env::run_iter_cont({[&] { Env::iter_types(v.visitor())(env); }});
  EXPECT_EQ(v.take(), (std::vector<std::string>{"t = t"}));
  EXPECT_EQ(names_of(level1), (std::vector<std::string>{"A", "K", "L", "U"}));
  auto level2 = Env::run_iter_cont(conts_of(level1));
  // K is an alias of A, yet its types appear as K.a on both sides: the iteration does not
  // normalise paths. L contributes nothing, because visiting it would mean loading V.
  EXPECT_EQ(v.take(), (std::vector<std::string>{"A.a = A.a", "K.a = K.a", "U.x = U.x"}));
  EXPECT_EQ(names_of(level2), (std::vector<std::string>{"A.B", "K.B"}));
  EXPECT_FALSE(Persistent_env::looked_up(Env::persistent_env(), "V"));
  auto level3 = Env::run_iter_cont(conts_of(level2));
  EXPECT_EQ(v.take(), (std::vector<std::string>{"A.B.b = A.B.b", "K.B.b = K.B.b"}));
  EXPECT_TRUE(level3.empty());
  EXPECT_TRUE(Env::run_iter_cont({}).empty());

  EXPECT_EQ(Env::used_persistent().elements(), (std::vector<std::string>{"U"}));
  // Adding a value leaves the tables of types alone, so the environments still count as the same.
  // Adding a type, as in the next check, makes them differ.
  EXPECT_TRUE(
      Env::same_types(env, Env::add_value(test::local("y", 9), tb::value(tb::constr("int")), env)));
  EXPECT_FALSE(
      Env::same_types(env, Env::add_type(false, test::local("y", 9), tb::type_decl({}), env)));
}

TEST_F(EnvNormalize, ShadowedTypesAreListedInnermostFirst) {
  // type t (1);  M (1) = sig type t  module N = sig type t end end;  type t (2);
  // M (2) = sig type t end
  const Ident::t* t1 = test::scoped("t", 1, 1);
  const Ident::t* t2 = test::scoped("t", 2, 1);
  const Ident::t* m1 = test::scoped("M", 3, 1);
  const Ident::t* m2 = test::scoped("M", 4, 1);
  sig_builder n;
  n.type(test::scoped("t", 5, 1), tb::type_decl({}));
  sig_builder s1;
  s1.type(test::scoped("t", 6, 1), tb::type_decl({})).module(test::scoped("N", 7, 1), n.mty());
  sig_builder s2;
  s2.type(test::scoped("t", 8, 1), tb::type_decl({}));
  const Env::t* env = Env::add_type(false, t1, tb::type_decl({}), Env::empty());
  env = bind_module(m1, s1.mty(), env);
  env = Env::add_type(false, t2, tb::type_decl({}), env);
  env = bind_module(m2, s2.mty(), env);

  auto same_paths = [](const std::vector<const Path::t*>& got,
                       const std::vector<const Path::t*>& want) {
    // Sizes are compared first, so the index below stays in range for both lists. The elements are
    // then compared in order, because the order is what these checks are about.
    if (got.size() != want.size()) return false;
    for (size_t i = 0; i < got.size(); ++i)
      if (!Path::same(got[i], want[i])) return false;
    return true;
  };
  EXPECT_TRUE(same_paths(Env::find_shadowed_types(Path::ident(t2), env),
                         {Path::ident(t2), Path::ident(t1)}));
  EXPECT_TRUE(same_paths(Env::find_shadowed_types(Path::dot(Path::ident(m2), "t"), env),
                         {Path::dot(Path::ident(m2), "t"), Path::dot(Path::ident(m1), "t")}));
  // The inner M has no N, so the search skips it and finds only the N of the outer M. The path
  // asked for is therefore not itself in the result.
  const Path::t* mnt = Path::dot(Path::dot(Path::ident(m2), "N"), "t");
  EXPECT_TRUE(same_paths(Env::find_shadowed_types(mnt, env),
                         {Path::dot(Path::dot(Path::ident(m1), "N"), "t")}));
  EXPECT_TRUE(Env::find_shadowed_types(Path::apply(Path::ident(m1), Path::ident(m2)), env).empty());
}

}  // namespace
}  // namespace tavik
