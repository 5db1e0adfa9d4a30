// Moving levels: generalisation, level and scope updates with their escapes, lowering of
// contravariant variables, and generalisation over class types.
#include "tavik/typing/algebra/ctype_generalize.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/ctype_helpers.h"
#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tavik/typing/algebra/ctype_env.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/clflags.h"

namespace tavik::ctype_generalize_test {
namespace {

using namespace Ctype;
using Btype::generic_level;
using Types::type_expr;
constexpr auto node_at = test::ctype::at_level;
using test::types::arrow;
using test::types::constr;
using test::types::tuple;
using test::types::var;

// Stand-ins for the environment and for expansion: declarations and expansions by path name.
struct fake_env {
  // Every table here is keyed by the text of Path::name, so an identifier made by
  // scoped_path("local", 9) is found under "local" whatever its scope.
  std::map<std::string, const Types::type_declaration*> decls;
  // The function receives the type node being expanded and returns its replacement. A name with no
  // entry counts as a constructor that cannot be expanded, which is how the "stuck" cases are
  // made.
  std::map<std::string, std::function<type_expr*(type_expr*)>> expansions;
  std::map<std::string, const Path::t*> modtype_aliases;
  std::map<std::string, const Path::t*> module_aliases;
  // Counts successful expansions over a whole test, never reset between steps, so later checks
  // compare against the running total.
  int expansions_done = 0;
};
// The installed hooks capture nothing and reach the tables of the running test through this
// pointer. It is set in SetUp and null again after TearDown, so the hooks must not run outside
// that span.
fake_env* the_env = nullptr;

// Swaps four global hooks for lookups in env_ and puts the real ones back afterwards. A test only
// fills the tables it needs; anything not entered behaves as unknown or not expandable.
class CtypeGeneralize : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    the_env = &env_;
    // The originals have to be saved before the assignments below, otherwise TearDown would
    // restore the fakes.
    saved_find_type_ = env_needs::find_type;
    saved_expand_ = try_expand_safe_ref;
    saved_modtype_ = env_needs::find_modtype;
    saved_normalize_ = env_needs::normalize_module_path;
    env_needs::find_type = [](const Path::t* p, const Env::t*) -> const Types::type_declaration* {
      auto it = the_env->decls.find(Path::name(p));
      return it == the_env->decls.end() ? nullptr : it->second;
    };
    try_expand_safe_ref = [](const Env::t*, type_expr* t) -> std::optional<type_expr*> {
      // For anything but a constructor c is null, and the lookup is skipped by starting from
      // end(), so such a type has no expansion.
      auto* c = dyn_as<Types::Tconstr>(Types::get_desc(t));
      auto it = c ? the_env->expansions.find(Path::name(c->path)) : the_env->expansions.end();
      if (it == the_env->expansions.end()) return std::nullopt;
      ++the_env->expansions_done;
      return it->second(t);
    };
    env_needs::find_modtype = [](const Path::t* p,
                                 const Env::t*) -> const Types::modtype_declaration* {
      auto it = the_env->modtype_aliases.find(Path::name(p));
      if (it == the_env->modtype_aliases.end()) return nullptr;
      // The alias is expressed as a module type declaration whose body is just a reference to
      // another path. A chain of aliases is therefore followed by looking up each target in turn.
      return test::types::make(Types::modtype_declaration{
          .mtd_type = test::types::make(Types::Mty_ident{.path = it->second}),
          .mtd_attributes = {},
          .mtd_loc = Location::none,
          .mtd_uid = Shape::Uid::internal});
    };
    env_needs::normalize_module_path = [](const Env::t*, const Path::t* p) {
      auto it = the_env->module_aliases.find(Path::name(p));
      // An unaliased path comes back as the same pointer, not a copy.
      return it == the_env->module_aliases.end() ? p : it->second;
    };
  }
  void TearDown() override {
    env_needs::find_type = saved_find_type_;
    try_expand_safe_ref = saved_expand_;
    env_needs::find_modtype = saved_modtype_;
    env_needs::normalize_module_path = saved_normalize_;
    // UpdateScope turns this flag on and leaves it on; resetting it here keeps it from changing
    // the results of later tests.
    Clflags::principal = false;
    the_env = nullptr;
  }
  // A declaration of `name` whose parameters have these variances.
  void declare(const std::string& name, std::vector<Types::Variance::t> variances,
               bool abstract = true) {
    std::vector<type_expr*> params;
    // Each parameter is a fresh variable. Only their number and the variances matter to these
    // tests, since expansions come from a separate table and not from the declaration.
    for (size_t i = 0; i < variances.size(); ++i) params.push_back(var());
    Types::type_declaration d = *test::types::type_decl({});
    d.type_params = test::types::arena().make_list(params);
    d.type_arity = static_cast<int>(params.size());
    d.type_variance = test::types::arena().make_list(variances);
    // With abstract set to false the kind becomes Type_open. Otherwise the kind that type_decl
    // gave is kept.
    if (!abstract) d.type_kind = constant_node<Types::Type_open>();
    env_.decls[name] = test::types::make(std::move(d));
  }
  // The result is only a token to pass around: it points at a fake_env, not at an Env::t, and the
  // hooks ignore their environment argument. Code that read it as a real environment would read
  // unrelated memory.
  const Env::t* env() const { return reinterpret_cast<const Env::t*>(&env_); }

  fake_env env_;

 private:
  decltype(env_needs::find_type) saved_find_type_;
  decltype(try_expand_safe_ref) saved_expand_;
  decltype(env_needs::find_modtype) saved_modtype_;
  decltype(env_needs::normalize_module_path) saved_normalize_;
};

// Level and scope are independent inputs here. The scope is the lower bound: a variable made with
// level 5 and scope 4 can come down to level 4 but not to 3.
type_expr* var_at(int level, int scope = 0) {
  type_expr* v = var(std::nullopt, level);
  Types::set_scope(v, scope);
  return v;
}
// A path whose head identifier has this scope.
const Path::t* scoped_path(const char* name, int scope) {
  // A scope above the target level makes the path too young to appear there; these tests use scope
  // 9 against target level 4.
  return Path::ident(Ident::create_scoped(scope, name));
}
Types::abbrev_memo_cell* memo_of(type_expr* t) {
  // Valid only for a constructor type, since as<> takes the description to be a Tconstr. The same
  // holds for memo_empty and fill_memo, which go through here.
  return as<Types::Tconstr>(Types::get_desc(t))->abbrev;
}
bool memo_empty(type_expr* t) {
  return memo_of(t)->contents->kind == Types::abbrev_memo::kind_t::Memo_empty;
}
// Records expansion as the known expansion of t under the arbitrary name M.x. This makes the
// expansion reachable from t without it being one of its arguments.
void fill_memo(type_expr* t, type_expr* expansion) {
  Btype::memorize_abbrev(memo_of(t), Asttypes::private_flag::Public, test::types::path("M.x"),
                         t, expansion);
}

type_expr* generic_leaf() { return node_at(constr("M.g", {}), generic_level); }

TEST_F(CtypeGeneralize, Generalize) {
  // Makes 2 the current level, so generalize raises the nodes at 3, 4 and 5 to the generic level
  // and leaves those at 2 and 1 where they are.
  init_def(2);
  type_expr *young = var_at(3), *old = var_at(2), *older = var_at(1);
  type_expr* expansion = var_at(5);
  type_expr* app = node_at(constr("M.t", {young, old}), 3);
  // The expansion is reachable only through this memo, so its reaching the generic level shows
  // that generalize follows memos as well as arguments.
  fill_memo(app, expansion);
  type_expr* t = node_at(arrow(app, older), 4);
  generalize(t);
  for (type_expr* n : {t, app, young, expansion}) EXPECT_EQ(n->level, generic_level);
  EXPECT_EQ(old->level, 2);
  EXPECT_EQ(older->level, 1);

  // Nothing above the current level: nothing changes, and a node below stops the walk.
  type_expr* below = node_at(arrow(var_at(5), var_at(5)), 2);
  generalize(below);
  EXPECT_EQ(below->level, 2);
  // The argument is above the current level and would have been raised if visited; it stays at 5
  // because its parent at level 2 ended the walk.
  EXPECT_EQ(as<Types::Tarrow>(below->desc)->arg->level, 5);
  // Its snapshot still counts: a node made before, changed after, is restored by a backtrack
  // to an older snapshot; so is one under a generic type, whose walk stops at once too.
  for (type_expr* stop : {below, generic_leaf()}) {
    Btype::snapshot older_snap = Btype::snapshot_now();
    // Made after older_snap on purpose: its return from 1 to 3 then depends on the snapshot that
    // generalize takes, not on older_snap.
    type_expr* made = var_at(3);
    generalize(stop);
    Types::set_level(made, 1);
    Btype::backtrack(older_snap);
    EXPECT_EQ(made->level, 3);
  }

  // Cycles end.
  type_expr* cyc = var_at(4);
  type_expr* a = node_at(arrow(cyc, cyc), 4);
  // From here on the arrow a is its own argument and result, so the walk terminates only if it
  // recognises a node it has already handled.
  Types::link_type(cyc, a);
  generalize(a);
  EXPECT_EQ(a->level, generic_level);
}

TEST_F(CtypeGeneralize, GeneralizeStructure) {
  init_def(2);
  type_expr *v1 = var_at(3), *v2 = var_at(4);
  type_expr* app = node_at(constr("M.t", {v1}), 3);
  // Unlike generalize, generalize_structure drops the memo of an ordinary constructor instead of
  // carrying the expansion along.
  fill_memo(app, var_at(3));
  type_expr* obj_app = node_at(constr("M.#c", {v2}), 3);
  fill_memo(obj_app, var_at(3));
  // v2 appears directly in the tuple as well as under obj_app. Its drop from 4 to 2 is therefore
  // no sign that obj_app was entered.
  type_expr* t = node_at(arrow(app, node_at(tuple({v2, obj_app}), 3)), 3);
  generalize_structure(t);
  EXPECT_EQ(t->level, generic_level);
  EXPECT_EQ(app->level, generic_level);
  EXPECT_TRUE(memo_empty(app));
  // Variables come down to the current level; object abbreviations are left alone.
  EXPECT_EQ(v1->level, 2);
  EXPECT_EQ(v2->level, 2);
  EXPECT_EQ(obj_app->level, 3);
  EXPECT_FALSE(memo_empty(obj_app));
}

TEST_F(CtypeGeneralize, GeneralizeSpine) {
  init_def(2);
  type_expr* obj = node_at(test::types::object(test::types::nil()), 3);
  type_expr* variant_t =
      node_at(test::types::variant(test::types::row({}, var_at(3), true)), 3);
  type_expr* v = var_at(3);
  type_expr* app = node_at(constr("M.t", {obj}), 2);  // at the current level: processed
  fill_memo(app, var_at(3));
  // Level 1 is strictly below the current level 2, while app sits exactly at 2. The pair fixes the
  // boundary: equal is processed, lower stops the walk.
  type_expr* below = node_at(tuple({var_at(3)}), 1);
  type_expr* poly = node_at(test::types::poly(v, {}), 3);
  type_expr* t = node_at(arrow(app, node_at(tuple({variant_t, poly, below}), 3)), 3);
  generalize_spine(t);
  // The last entry is the inner tuple, which has no variable of its own. The poly node becomes
  // generic although its body v, being a variable, stays at 3.
  for (type_expr* n : {t, app, poly, as<Types::Tarrow>(t->desc)->res})
    EXPECT_EQ(n->level, generic_level);
  EXPECT_TRUE(memo_empty(app));
  // Objects, variants and variables are not entered or changed; nodes below stop the walk.
  EXPECT_EQ(obj->level, 3);
  EXPECT_EQ(variant_t->level, 3);
  EXPECT_EQ(v->level, 3);
  EXPECT_EQ(below->level, 1);
}

TEST_F(CtypeGeneralize, UpdateLevel) {
  // The level becomes the smaller of level and to, unless the scope is greater than to. With scope
  // 4, target 4 succeeds and gives level 4, but target 3 escapes and the variable keeps level 5.
  struct {
    int level, scope, to;
    int expected_level;
    bool escapes;
  } cases[] = {
      {5, 0, 3, 3, false},
      {5, 0, 7, 5, false},
      {5, 4, 4, 4, false},
      {5, 4, 3, 5, true},
  };
  for (const auto& k : cases) {
    type_expr* v = var_at(k.level, k.scope);
    escape_outcome r = update_level(env(), k.to, v);
    EXPECT_EQ(r.failed(), k.escapes) << k.to;
    EXPECT_EQ(v->level, k.expected_level) << k.to;
    if (k.escapes) {
      EXPECT_EQ(r.failure(), escape(Errortrace::Equation<type_expr*>{v}));
      // The failed call left v unchanged, so the same request fails the same way again. This
      // variant wraps that escape in a one-entry trace tagged with the caller's exception kind.
      auto f = update_level_for(trace_exn::Moregen_exn, env(), k.to, v);
      ASSERT_TRUE(f.failed());
      EXPECT_EQ(f.failure().exn, trace_exn::Moregen_exn);
      EXPECT_EQ(f.failure().trace.trace(),
                Errortrace::trace<type_expr*>{Errortrace::Escape<type_expr*>{r.failure()}});
    }
  }
  // Every node of the type above the level comes down.
  type_expr *a = var_at(6), *b = var_at(2);
  type_expr* t = node_at(arrow(a, node_at(tuple({b}), 6)), 6);
  EXPECT_TRUE(update_level(env(), 4, t).ok());
  EXPECT_EQ(t->level, 4);
  EXPECT_EQ(a->level, 4);
  EXPECT_EQ(b->level, 2);
}

TEST_F(CtypeGeneralize, UpdateLevelExpandsLocalConstructors) {
  type_expr* arg = var_at(6);
  type_expr* body = node_at(tuple({arg}), 6);
  // The expansion reuses the same arg node as the constructor. After t is linked to body, arg
  // still belongs to the type and so must come down to 4 with it.
  env_.expansions["local"] = [body](type_expr*) { return body; };
  type_expr* t = node_at(constr(scoped_path("local", 9), {arg}), 6);
  EXPECT_TRUE(update_level(env(), 4, t).ok());
  EXPECT_EQ(Types::repr(t), body);  // linked to its expansion
  EXPECT_EQ(body->level, 4);
  EXPECT_EQ(arg->level, 4);

  // No expansion is registered for this name, so the path of scope 9 cannot be removed from a type
  // at level 4. The escape then names the constructor path rather than the type node.
  type_expr* stuck = node_at(constr(scoped_path("stuck", 9), {}), 6);
  const Path::t* stuck_path = as<Types::Tconstr>(stuck->desc)->path;
  escape_outcome r = update_level(env(), 4, stuck);
  ASSERT_TRUE(r.failed());
  EXPECT_EQ(r.failure(), escape(Errortrace::Constructor{stuck_path}));
}

// An argument of empty variance that is too young makes the first walk expand; an escape in
// the first walk makes the second one expand everything.
TEST_F(CtypeGeneralize, UpdateLevelRetriesExpandingEverything) {
  declare("M.phantom", {Types::Variance::null});
  declare("M.covariant", {Types::Variance::covariant});
  // Level 0 is below every target used here, so replacing a type by int_t always satisfies the
  // level update.
  type_expr* int_t = node_at(constr("int"), 0);
  env_.expansions["M.phantom"] = [int_t](type_expr*) { return int_t; };
  env_.expansions["M.covariant"] = [int_t](type_expr*) { return int_t; };

  type_expr* young = var_at(6);
  type_expr* phantom = node_at(constr("M.phantom", {young}), 6);
  EXPECT_TRUE(update_level(env(), 4, phantom).ok());
  EXPECT_EQ(Types::repr(phantom), int_t);
  // The argument vanished with the expansion. It is no longer part of the type, so nothing needed
  // to lower it.
  EXPECT_EQ(young->level, 6);
  EXPECT_EQ(env_.expansions_done, 1);

  // The argument's scope escapes: the first walk fails and is undone, the second expands.
  type_expr* scoped = var_at(6, 5);
  type_expr* cov = node_at(constr("M.covariant", {scoped}), 6);
  type_expr* outer = node_at(tuple({cov}), 6);
  EXPECT_TRUE(update_level(env(), 4, outer).ok());
  EXPECT_EQ(Types::repr(cov), int_t);
  EXPECT_EQ(scoped->level, 6);
  EXPECT_EQ(outer->level, 4);
  // One expansion from the phantom case plus one here: M.covariant was expanded only in the second
  // walk.
  EXPECT_EQ(env_.expansions_done, 2);

  // Without an expansion the second walk fails too, and its changes up to the failure stay.
  type_expr* scoped2 = var_at(6, 5);
  // This name has neither a declaration nor an expansion, so both walks must go into the argument
  // and meet its scope.
  type_expr* app = node_at(constr("M.unknown", {scoped2}), 6);
  escape_outcome r = update_level(env(), 4, app);
  ASSERT_TRUE(r.failed());
  EXPECT_EQ(r.failure(), escape(Errortrace::Equation<type_expr*>{scoped2}));
  // The constructor was lowered before its argument failed. A caller that needs the graph
  // unchanged after a failure has to undo the changes itself, or use check_scope_escape.
  EXPECT_EQ(app->level, 4);
}

TEST_F(CtypeGeneralize, UpdateLevelForgetsYoungNames) {
  const Path::t* young = scoped_path("c", 9);
  // The name is only a shorthand for a structure the object already carries, so a path that is too
  // young is dropped and the update still succeeds. A constructor with such a path would have to
  // expand or escape.
  type_expr* obj = node_at(
      test::types::object(test::types::nil(), test::types::abbrev(young, {})), 6);
  EXPECT_TRUE(update_level(env(), 4, obj).ok());
  EXPECT_EQ(as<Types::Tobject>(obj->desc)->name->contents, std::nullopt);
  EXPECT_EQ(obj->level, 4);

  type_expr* v = node_at(test::types::variant(test::types::row(
                             {}, var_at(6), true, std::nullopt, test::types::abbrev(young, {}))),
                         6);
  EXPECT_TRUE(update_level(env(), 4, v).ok());
  EXPECT_EQ(Types::row_name(as<Types::Tvariant>(v->desc)->row), std::nullopt);

  // The self type reached through the placeholder method.
  type_expr* self = var_at(6, 9);
  type_expr* f = node_at(test::types::field(Btype::dummy_method, self, test::types::nil()), 6);
  escape_outcome r = update_level(env(), 4, f);
  ASSERT_TRUE(r.failed());
  EXPECT_EQ(r.failure(), escape(Errortrace::Self{}));
}

TEST_F(CtypeGeneralize, PackagePaths) {
  const Path::t* s = test::types::path("M.S");
  const Path::t* s2 = test::types::path("N.S2");
  // M.S leads to N.S2 as a module type, then the prefix N is normalised to O, giving O.S2. P.T has
  // no entry in either table and keeps its name, and Q has no prefix to normalise.
  env_.modtype_aliases["M.S"] = s2;
  env_.module_aliases["N"] = test::types::path("O");
  EXPECT_EQ(Path::name(normalize_package_path(env(), s)), "O.S2");
  EXPECT_EQ(Path::name(normalize_package_path(env(), test::types::path("P.T"))), "P.T");
  const Path::t* single = test::types::path("Q");
  EXPECT_EQ(normalize_package_path(env(), single), single);

  // A package type whose path is too young: replaced by the normalised path, or an escape.
  const Path::t* local = Path::dot(scoped_path("L", 9), "S");
  // This adds one more step to the chain: L.S, M.S, N.S2, O.S2. The final path no longer mentions
  // L, whose scope is 9, so it is acceptable at level 4.
  env_.modtype_aliases["L.S"] = s;
  type_expr* pkg = node_at(test::types::type_node(Types::make_desc(
                               Types::Tpackage{.path = local, .constraints = {}})),
                           6);
  EXPECT_TRUE(update_level(env(), 4, pkg).ok());
  EXPECT_EQ(Path::name(as<Types::Tpackage>(pkg->desc)->path), "O.S2");
  // K.S has no alias, so normalising it still leaves the head of scope 9, and the escape reports
  // the path the package was built with.
  const Path::t* stuck = Path::dot(scoped_path("K", 9), "S");
  type_expr* pkg2 = node_at(test::types::type_node(Types::make_desc(
                                Types::Tpackage{.path = stuck, .constraints = {}})),
                            6);
  escape_outcome r = update_level(env(), 4, pkg2);
  ASSERT_TRUE(r.failed());
  EXPECT_EQ(r.failure(), escape(Errortrace::Module_type{stuck}));
}

TEST_F(CtypeGeneralize, UpdateScope) {
  type_expr* inner = var_at(9, 1);
  type_expr* t = node_at(tuple({inner}), 9);
  EXPECT_TRUE(update_scope(5, t).ok());
  EXPECT_EQ(t->scope, 5);
  // With principal off only the top node takes the new scope; the sub-type keeps 1. A scope is
  // never lowered either, so asking for 3 next leaves t at 5.
  EXPECT_EQ(inner->scope, 1);
  EXPECT_TRUE(update_scope(3, t).ok());  // already newer
  EXPECT_EQ(t->scope, 5);
  // With principal on the update also goes into sub-types, which takes inner from 1 to 7. Both
  // nodes are at level 9, so a scope of 7 is allowed.
  Clflags::principal = true;
  EXPECT_TRUE(update_scope(7, t).ok());
  EXPECT_EQ(inner->scope, 7);
  // A node older than the scope escapes.
  type_expr* old = var_at(2);
  escape_outcome r = update_scope(3, old);
  ASSERT_TRUE(r.failed());
  EXPECT_EQ(r.failure(), escape(Errortrace::Equation<type_expr*>{old}));
  auto f = update_scope_for(trace_exn::Equality_exn, 3, old);
  ASSERT_TRUE(f.failed());
  EXPECT_EQ(f.failure().exn, trace_exn::Equality_exn);
  EXPECT_EQ(f.failure().trace.size(), 1u);
}

TEST_F(CtypeGeneralize, CheckScopeEscapeLeavesTheGraphAsItWas) {
  type_expr* arg = var_at(6);
  // Each expansion builds a new tuple around the shared arg. A link left behind on local, or a
  // lowered arg, would therefore show up in the checks below.
  env_.expansions["local"] = [arg](type_expr*) { return node_at(tuple({arg}), 6); };
  type_expr* local = node_at(constr(scoped_path("local", 9), {arg}), 6);
  // Its scope 8 is above the tested level 4. It sits beside local, which passes only by expansion,
  // so the failing check covers both kinds of node.
  type_expr* bad = var_at(6, 8);
  type_expr* ok_t = node_at(arrow(local, var_at(6)), 6);
  EXPECT_NO_THROW(check_scope_escape(env(), 4, ok_t));
  EXPECT_EQ(Types::repr(local), local);

  type_expr* bad_t = node_at(arrow(local, bad), 6);
  std::vector<int> before{bad_t->level, local->level, bad->level, arg->level};
  try {
    check_scope_escape(env(), 4, bad_t);
    ADD_FAILURE() << "no escape";
  } catch (const Escape& e) {
    EXPECT_EQ(e.escape.kind, (Errortrace::escape_kind<type_expr*>{Errortrace::Equation<type_expr*>{bad}}));
    // The kind points at the exact node that escaped, while the context holds the whole type the
    // caller asked about.
    EXPECT_EQ(e.escape.context, bad_t);
  }
  EXPECT_EQ((std::vector<int>{bad_t->level, local->level, bad->level, arg->level}), before);
  EXPECT_EQ(Types::repr(local), local);
  // A local constructor that does not expand.
  type_expr* stuck = node_at(constr(scoped_path("stuck", 9), {}), 6);
  // The _res form returns the outcome where check_scope_escape throws Escape; it too must leave
  // the level at 6.
  escape_outcome r = check_scope_escape_res(env(), 4, stuck);
  ASSERT_TRUE(r.failed());
  EXPECT_TRUE(std::holds_alternative<Errortrace::Constructor>(r.failure().kind));
  EXPECT_EQ(stuck->level, 6);
}

// A node without sub-types is answered without the walk: the same outcome, the graph as it was
// (links, levels, marks), and the abbreviation memos emptied exactly when the walk's backtrack
// would empty them (it undid a mark or a compression).
TEST_F(CtypeGeneralize, CheckScopeEscapeOnNodesWithoutSubTypes) {
  env_.expansions["local0"] = [](type_expr*) { return var_at(6); };
  struct leaf_case {
    const char* what;
    std::function<type_expr*()> make;
    bool escapes, memos_emptied;
  };
  auto marked = [](type_expr* t) {
    // The mark makes the node look already visited. The marked cases therefore report no escape in
    // spite of scope 5 or a path of scope 9, and with nothing to undo the memos stay filled.
    Btype::flip_mark_node(t);
    return t;
  };
  const leaf_case cases[] = {
      {"a variable", [] { return var_at(6); }, false, true},
      {"a variable behind a link", [] { return test::types::link(var_at(6)); }, false, true},
      {"a variable behind two links",
       [] { return test::types::link(test::types::link(var_at(6))); }, false, true},
      {"a variable of a younger scope", [] { return var_at(6, 5); }, true, true},
      {"a marked variable", [&] { return marked(var_at(6, 5)); }, false, false},
      {"a constant", [] { return node_at(constr("M.c", {}), 6); }, false, true},
      {"a constant of a younger scope",
       [] {
         type_expr* t = node_at(constr("M.c", {}), 6);
         Types::set_scope(t, 5);
         return t;
       },
       true, true},
      {"a local constant that expands",
       [] { return node_at(constr(scoped_path("local0", 9), {}), 6); }, false, true},
      {"a local constant that does not",
       [] { return node_at(constr(scoped_path("stuck0", 9), {}), 6); }, true, true},
      {"a marked local constant",
       [&] { return marked(node_at(constr(scoped_path("stuck0", 9), {}), 6)); }, false, false},
  };
  for (const leaf_case& c : cases) {
    type_expr* t = c.make();
    // This node is unrelated to t. Its memo reveals whether a backtrack cleared memos globally,
    // and it is rebuilt for every case because most cases empty it.
    type_expr* memo_holder = node_at(constr("M.m", {}), 1);
    fill_memo(memo_holder, var_at(1));
    // Read straight from the field, as an accessor that follows links could shorten the chain and
    // disturb what is being measured.
    const Types::type_desc* desc = t->desc;
    type_expr* end = t;  // followed without compressing
    while (const auto* l = dyn_as<Types::Tlink>(end->desc)) end = l->type;
    const Types::type_desc* end_desc = end->desc;
    const int level = end->level, scope = end->scope;
    EXPECT_EQ(check_scope_escape_res(env(), 4, t).failed(), c.escapes) << c.what;
    EXPECT_EQ(memo_empty(memo_holder), c.memos_emptied) << c.what;
    // Comparing description pointers catches a link chain left compressed, which comparing the
    // represented types would miss.
    EXPECT_EQ(t->desc, desc) << c.what;
    EXPECT_EQ(end->desc, end_desc) << c.what;
    EXPECT_EQ(end->level, level) << c.what;
    EXPECT_EQ(end->scope, scope) << c.what;
  }
}

TEST_F(CtypeGeneralize, LowerContravariant) {
  init_def(2);
  *nongen_level = 2;
  // Of the three parameters only the first, of unknown variance, may be contravariant, so a drops
  // to 2 while b stays at 5.
  declare("M.inv", {Types::Variance::unknown, Types::Variance::covariant, Types::Variance::null},
          false);
  struct {
    const char* what;
    std::function<type_expr*(type_expr*, type_expr*)> make;
    bool a_lowered, b_lowered;
  } cases[] = {
      {"arrow", [](type_expr* a, type_expr* b) { return node_at(arrow(a, b), 5); }, true, false},
      {"unknown constructor",
       [](type_expr* a, type_expr* b) { return node_at(constr("M.unknown", {a, b}), 5); }, true,
       true},
      {"variances", [](type_expr* a,
                       type_expr* b) { return node_at(constr("M.inv", {a, b, var_at(5)}), 5); },
       true, false},
      {"tuple", [](type_expr* a, type_expr* b) { return node_at(tuple({a, b}), 5); }, false,
       false},
      {"nested arrow",
       [](type_expr* a, type_expr* b) {
         // Here a is an argument of an argument, so its position is covariant again, yet it is
         // lowered. Once the walk is under a contravariant position it lowers every variable
         // there, b included.
         return node_at(arrow(node_at(arrow(a, b), 5), var_at(5)), 5);
       },
       true, true},
  };
  for (const auto& k : cases) {
    type_expr *a = var_at(5), *b = var_at(5);
    lower_contravariant(env(), k.make(a, b));
    EXPECT_EQ(a->level, k.a_lowered ? 2 : 5) << k.what;
    EXPECT_EQ(b->level, k.b_lowered ? 2 : 5) << k.what;
  }
  // Only variables move.
  type_expr *a = var_at(5), *b = var_at(1);
  type_expr* t = node_at(arrow(a, node_at(tuple({b}), 5)), 5);
  // The target is an upper bound: a falls from 5 to 3, b is already at 1 and stays, and the arrow
  // keeps level 5 although it is above the target.
  lower_variables_only(env(), 3, t);
  EXPECT_EQ(a->level, 3);
  EXPECT_EQ(b->level, 1);
  EXPECT_EQ(t->level, 5);
}

TEST_F(CtypeGeneralize, ClassTypes) {
  init_def(1);
  type_expr *p = var_at(3), *arg = var_at(3), *self = var_at(3), *row = var_at(3),
            *iv = var_at(3), *m = var_at(3);
  auto pub = constant_node<Types::Meth_public>();
  const Types::class_signature* sign = test::types::class_sig(
      self, row, {{"v", {Asttypes::mutable_flag::Immutable, Asttypes::virtual_flag::Concrete, iv}}},
      {{"m", {pub, Asttypes::virtual_flag::Concrete, m}}});
  const Types::class_type* sig_ty = test::types::make(Types::Cty_signature{.sign = sign});
  const Types::class_type* arrow_ty = test::types::make(
      Types::Cty_arrow{.label = test::types::nolabel(), .arg = arg, .res = sig_ty});
  // The constructor holds both its arguments and its expansion, and the expansion is an arrow
  // ending in the signature. One value thus exercises all three forms of class type.
  const Types::class_type* cty = test::types::make(Types::Cty_constr{
      .path = test::types::path("M.c"), .args = test::types::list({p}), .abbrev = arrow_ty});
  std::vector<type_expr*> met;
  generalize_class_type_([&](type_expr* t) { met.push_back(t); }, cty);
  // Fixes the visiting order: constructor arguments, then the arrow's argument, then self, row,
  // instance variables and methods of the signature. Each type is passed to the callback once.
  EXPECT_EQ(met, (std::vector<type_expr*>{p, arg, self, row, iv, m}));
  // The current level is 1 and the collected variables are at 3, so all of them must become
  // generic. The list met from the first walk serves as the set to check.
  generalize_class_type(cty);
  for (type_expr* t : met) EXPECT_EQ(t->level, generic_level);
}

}  // namespace
}  // namespace tavik::ctype_generalize_test
