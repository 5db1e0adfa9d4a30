// Instances of constructors, labels and polymorphic types, fresh abstract names and
// reification, expanded traces, and the small tests of local abstract types.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/ctype_helpers.h"
#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tavik/typing/algebra/ctype_env.h"
#include "tavik/typing/algebra/ctype_instance_poly.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_trace.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/shape_uid.h"
#include "tavik/typing/types/types_decls.h"

namespace tavik::ctype_gadt_test {
namespace {

using namespace Ctype;
using Btype::generic_level;
using Types::type_expr;
using test::ctype::gen;
using test::types::arrow;
using test::types::constr;
using test::types::tuple;

// The environment stand-in: an environment is the number of types entered before it.
struct entered_types {
  // Grows together with scopes, one element for each enter_type call, so the same index in both
  // describes the same type and back() is the newest.
  std::vector<std::string> names;
  std::vector<int> scopes;
  // Keyed by the printed path, such as "M.abbr". A name that is not listed counts as unknown, so a
  // test registers just the types it needs.
  std::map<std::string, const Types::type_declaration*> decls;
  // Separate from decls: a type expands if it is listed here, whatever manifest its declaration
  // has.
  std::map<std::string, env_needs::type_expansion> abbrevs;
  // Only the addresses matter: &envs[n] stands for the environment after n types were entered.
  // With the empty environment in slot 0, there is room for 63 entered types in one test.
  int envs[64];
};
// The hooks installed by SetUp capture nothing, so they reach the running test's data through this
// pointer. It is set between SetUp and TearDown and null otherwise.
entered_types* the_types = nullptr;

// Runs the instantiation, reification and trace functions without a real environment. SetUp swaps
// the environment hooks for small functions over entered_types, which record what was entered and
// look types up by name, and TearDown puts the previous hooks back. The test data is a member, so
// each test starts with nothing entered and nothing declared.
class CtypeGadt : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    // Sets the current level to 2. Instances are made at this level, which ConstructorInstances
    // checks on its result type.
    init_def(2);
    the_types = &types_;
    // The hooks are global, so they are saved before the first one is replaced.
    saved_ = {env_needs::enter_type, env_needs::get_unit_name, env_needs::find_type,
              env_needs::find_type_expansion, env_needs::normalize_type_path, unify_var_ref};
    unify_var_ref = test::ctype::unify_var_by_linking;
    env_needs::enter_type = [](std::string_view name, const Types::type_declaration*,
                               const Env::t*, int scope) {
      the_types->names.emplace_back(name);
      the_types->scopes.push_back(scope);
      // The name was pushed above, so the size already counts the new type: the first call returns
      // &envs[1], the second &envs[2].
      return std::pair{Ident::create_scoped(scope, name),
                       reinterpret_cast<const Env::t*>(&the_types->envs[the_types->names.size()])};
    };
    env_needs::get_unit_name = [] { return interned_string("Unit"); };
    env_needs::find_type = [](const Path::t* p, const Env::t*) -> const Types::type_declaration* {
      auto it = the_types->decls.find(Path::name(p));
      return it == the_types->decls.end() ? nullptr : it->second;
    };
    env_needs::find_type_expansion =
        [](const Path::t* p, const Env::t*) -> std::optional<env_needs::type_expansion> {
      auto it = the_types->abbrevs.find(Path::name(p));
      if (it == the_types->abbrevs.end()) return std::nullopt;
      return it->second;
    };
    env_needs::normalize_type_path = [](const Env::t*, const Path::t* p) { return p; };
  }
  void TearDown() override {
    std::tie(env_needs::enter_type, env_needs::get_unit_name, env_needs::find_type,
             env_needs::find_type_expansion, env_needs::normalize_type_path, unify_var_ref) =
        saved_;
    the_types = nullptr;
  }
  const Env::t* env0() { return reinterpret_cast<const Env::t*>(&types_.envs[0]); }

  entered_types types_;

 private:
  // The elements are in the same order as the lists in SetUp and TearDown. A hook that is replaced
  // in SetUp has to be added in all three places, or it would leak into later tests.
  std::tuple<decltype(env_needs::enter_type), decltype(env_needs::get_unit_name),
             decltype(env_needs::find_type), decltype(env_needs::find_type_expansion),
             decltype(env_needs::normalize_type_path),
             decltype(unify_var_ref)>
      saved_;
};

// The rows depend on each other, as each request counts up for its own name. $C is given as it
// stands the first time and then becomes $C1 and $C2. A request that is empty or ends in a dollar
// sign gets a number from the start, so a$ gives a$0 and then a$1.
TEST_F(CtypeGadt, FreshAbstractNames) {
  struct {
    const char* request;
    const char* given;
  } cases[] = {{"$C", "$C"}, {"$C", "$C1"}, {"a$", "a$0"}, {"a$", "a$1"},
               {"", "0"},    {"", "1"},     {"$C", "$C2"}, {"b", "b"}};
  for (const auto& k : cases) EXPECT_EQ(get_new_abstract_name(k.request), k.given) << k.request;
  // After the reset the count for $C begins again, and the plain name is free once more.
  reset_reified_var_counter();
  EXPECT_EQ(get_new_abstract_name("$C"), "$C");

  const Types::type_declaration* d = new_local_type();
  EXPECT_TRUE(d->type_is_newtype);
  EXPECT_EQ(d->type_kind->kind, Types::type_kind::kind_t::Type_abstract);
  EXPECT_EQ(d->type_manifest, std::nullopt);
  EXPECT_EQ(d->type_expansion_scope, 0);
  type_expr* m = constr("int");
  // The optional pair supplies the manifest and the expansion scope, here 7. Without it the type
  // is abstract with scope 0.
  const Types::type_declaration* d2 = new_local_type(Location::none, std::pair{m, 7});
  EXPECT_EQ(d2->type_manifest, m);
  EXPECT_EQ(d2->type_expansion_scope, 7);
  // Each new local type gets an identity of its own, even though both come from the same function.
  EXPECT_FALSE(Shape::Uid::equal(d->type_uid, d2->type_uid));
}

// Takes a copy of a ready-made description and overwrites the name, arguments and existentials.
// The arity is computed from args, so the two cannot disagree.
const Types::constructor_description* cstr(const char* name, std::vector<type_expr*> args,
                                           type_expr* res, std::vector<type_expr*> exs) {
  Types::constructor_description c =
      *test::types::cstr_description(test::types::make(Types::Tag_constant{.n = 0}), res, {});
  c.cdesc_name = interned_string(name);
  c.cdesc_args = test::types::arena().make_list(args);
  c.cdesc_arity = static_cast<int>(args.size());
  c.cdesc_existentials = test::types::arena().make_list(exs);
  return test::types::make(std::move(c));
}

TEST_F(CtypeGadt, ConstructorInstances) {
  type_expr* ex = gen(test::types::var());
  type_expr* named = gen(test::types::var("a"));
  type_expr* res = gen(constr("M.t"));
  // ex appears twice, alone and inside the tuple. This makes it possible to check that one
  // existential gets one abstract type, not one for each occurrence.
  const Types::constructor_description* c =
      cstr("C", {ex, gen(tuple({ex, named}))}, res, {ex, named});
  // The name is a dollar sign and the constructor's name; a named variable adds _' and its own
  // name, which gives $C_'a.
  EXPECT_EQ(existential_name(c, ex), "$C");
  EXPECT_EQ(existential_name(c, named), "$C_'a");

  const Env::t* env = env0();
  // The environment goes in by address, because each existential enters a type and moves env on.
  // Two existentials take it from slot 0 to slot 2, both types having the requested scope 5.
  auto [args, r, exs] = instance_constructor(Make_existentials_abstract{&env, 5}, c);
  EXPECT_EQ(types_.names, (std::vector<std::string>{"$C", "$C_'a"}));
  EXPECT_EQ(types_.scopes, (std::vector<int>{5, 5}));
  EXPECT_EQ(env, reinterpret_cast<const Env::t*>(&types_.envs[2]));
  auto* abs = as<Types::Tconstr>(Types::get_desc(args[0]));
  EXPECT_EQ(Path::name(abs->path), "$C");
  // The two occurrences of ex may be reached through links, so both sides go through repr before
  // the pointers are compared.
  EXPECT_EQ(Types::repr(as<Types::Ttuple>(Types::get_desc(args[1]))->types[0]),
            Types::repr(args[0]));
  EXPECT_EQ(Types::repr(exs[0]), Types::repr(args[0]));
  EXPECT_EQ(r->level, 2);

  // In this mode the existentials become plain variables. No type is entered, so the count of
  // names stays at the 2 from the call before.
  auto [args2, r2, exs2] = instance_constructor(Keep_existentials_flexible{}, c);
  EXPECT_EQ(types_.names.size(), 2u);
  EXPECT_EQ(Types::get_desc(args2[0])->kind, Types::type_desc::kind_t::Tvar);
  EXPECT_EQ(exs2[0], args2[0]);
}

TEST_F(CtypeGadt, PolymorphicInstances) {
  // u is the quantified variable to be replaced, and ground is closed and generic. ground appears
  // three times in body, twice directly and once as the result of the arrow, so that sharing can
  // be tested.
  type_expr* u = test::types::univar("u");
  type_expr* ground = gen(constr("list", {gen(constr("int"))}));
  type_expr* old = constr("bool");  // not generic: shared
  type_expr* body = gen(tuple({u, ground, ground, old, gen(arrow(u, ground))}));
  auto [vars, copy] = instance_poly(false, false, test::types::list({u}), body);
  ASSERT_EQ(vars.size(), 1u);
  EXPECT_EQ(Types::get_desc(vars[0])->kind, Types::type_desc::kind_t::Tvar);
  auto* ts = as<Types::Ttuple>(Types::get_desc(copy));
  // Position 0 of the copy and the argument of the arrow must both be the variable that was
  // returned for u.
  EXPECT_EQ(ts->types[0], vars[0]);
  // The closed generic subterm is copied once, after the body, and every occurrence links to it.
  type_expr* g = Types::repr(ts->types[1]);
  EXPECT_NE(g, ground);
  EXPECT_EQ(Types::repr(ts->types[2]), g);
  EXPECT_EQ(Types::repr(as<Types::Tarrow>(Types::get_desc(ts->types[4]))->res), g);
  EXPECT_EQ(as<Types::Tarrow>(Types::get_desc(ts->types[4]))->arg, vars[0]);
  EXPECT_EQ(ts->types[3], old);
  // The list of postponed copies is global. It has to be empty when instance_poly returns, or the
  // links that wait for those copies would stay unfinished.
  EXPECT_TRUE(delayed_copies.empty());
  // Names on request.
  auto [named, c2] = instance_poly(true, false, test::types::list({u}), body);
  EXPECT_EQ(as<Types::Tvar>(Types::get_desc(named[0]))->name, interned_string("u"));
  (void)c2;

  // Nested polymorphic types bind their own variables.
  type_expr* w = test::types::univar("w");
  // w is bound by the inner polymorphic type, while u is free in it. The copy must give w a new
  // bound variable and turn u into the returned instance variable; confusing the two would let w
  // escape its binder.
  type_expr* inner = gen(test::types::poly(gen(arrow(w, u)), {w}));
  auto [vs, c3] = instance_poly(false, false, test::types::list({u}), inner);
  auto* p = as<Types::Tpoly>(Types::get_desc(c3));
  ASSERT_EQ(p->univars.size(), 1u);
  EXPECT_NE(p->univars[0], w);
  auto* a = as<Types::Tarrow>(Types::get_desc(p->body));
  EXPECT_EQ(a->arg, p->univars[0]);
  EXPECT_EQ(a->res, vs[0]);
}

TEST_F(CtypeGadt, LabelInstances) {
  // The variable a is both the parameter of the record type and the type of its field, so an
  // instance must keep the two connected.
  type_expr* a = gen(test::types::var("a"));
  type_expr* record = gen(constr("M.r", {a}));
  Types::label_description l{.ldesc_name = interned_string("x"),
                             .ldesc_res = record,
                             .ldesc_arg = a,
                             .ldesc_mut = Asttypes::mutable_flag::Immutable,
                             .ldesc_pos = 0,
                             .ldesc_all = nullptr,
                             .ldesc_repres = constant_node<Types::Record_regular>(),
                             .ldesc_private = Asttypes::private_flag::Public,
                             .ldesc_loc = Location::none,
                             .ldesc_attributes = {},
                             .ldesc_uid = Shape::Uid::internal};
  // The description is passed as a copy so that l can be changed and used again below. A field
  // without quantified variables returns no variables, and its argument is the same node as the
  // record's parameter.
  auto [vars, arg, res] = instance_label(false, test::types::make(Types::label_description(l)));
  EXPECT_TRUE(vars.empty());
  EXPECT_EQ(as<Types::Tconstr>(Types::get_desc(res))->args[0], arg);

  type_expr* u = test::types::univar("u");
  // The field now has its own quantified variable u next to the record's a. u must come back as
  // the one instance variable, and a must still be shared with the record type.
  l.ldesc_arg = gen(test::types::poly(gen(arrow(u, a)), {u}));
  auto [pvars, parg, pres] = instance_label(false, test::types::make(Types::label_description(l)));
  ASSERT_EQ(pvars.size(), 1u);
  auto* f = as<Types::Tarrow>(Types::get_desc(parg));
  EXPECT_EQ(f->arg, pvars[0]);
  EXPECT_EQ(Types::repr(f->res), Types::repr(as<Types::Tconstr>(Types::get_desc(pres))->args[0]));
}

TEST_F(CtypeGadt, Reification) {
  // Variables at level 3 are newer than this level and can be reified. The one at level 1 further
  // down is older and cannot.
  gadt_equations_level = 2;
  type_expr* anon1 = test::types::var(std::nullopt, 3);
  type_expr* anon2 = test::types::var(std::nullopt, 3);
  type_expr* a1 = test::types::var("a", 3);
  type_expr* a2 = test::types::var("a", 3);
  const Env::t* env = env0();
  // Two unnamed variables, two different variables that are both named a, and anon1 a second time.
  type_expr* t = tuple({anon1, arrow(a1, anon2), a2, anon1});
  ASSERT_TRUE(reify(&env, t).ok());
  // Names are given in the order of the walk: anon1 is $0, a1 is $'a, anon2 is $1, and a2 is $'a1
  // as its name is taken. The second anon1 is already a constructor and enters nothing.
  EXPECT_EQ(types_.names, (std::vector<std::string>{"$0", "$'a", "$1", "$'a1"}));
  // The new types get the equations level, 2, as their scope, while the rewritten variables keep
  // their own level 3.
  EXPECT_EQ(types_.scopes, (std::vector<int>{2, 2, 2, 2}));
  EXPECT_EQ(Path::name(as<Types::Tconstr>(Types::get_desc(anon1))->path), "$0");
  EXPECT_EQ(Types::get_level(anon1), 3);

  // An open variant row gets a reified row.
  type_expr* more = test::types::var("r", 3);
  type_expr* v = test::types::variant(
      test::types::row({{"A", Types::rf_present(test::types::var(std::nullopt, 3))}}, more, false));
  ASSERT_TRUE(reify(&env, v).ok());
  const Types::row_desc* row = as<Types::Tvariant>(Types::get_desc(v))->row;
  // The row variable is replaced as well, and the row records the new type as the reason why it is
  // fixed. The type's name comes from the row variable r.
  auto fixed = Types::row_fixed(row);
  ASSERT_TRUE(fixed);
  EXPECT_EQ(Path::name(as<Types::Reified>(*fixed)->path), "$'r");

  // Older than the equations: linked, then a Constructor escape naming the new type.
  type_expr* old = test::types::var(std::nullopt, 1);
  // The variable is turned into the new constructor first and the level is checked afterwards. On
  // failure the change therefore remains, which is why old is a Tconstr below and the escape names
  // the newest entered type.
  auto r = reify(&env, old);
  ASSERT_TRUE(r.failed());
  EXPECT_EQ(r.failure().exn, trace_exn::Unify_exn);
  auto tr = r.failure().trace.trace();
  ASSERT_EQ(tr.size(), 1u);
  auto* e = std::get_if<Errortrace::Escape<type_expr*>>(&tr[0]);
  ASSERT_TRUE(e);
  auto* k = std::get_if<Errortrace::Constructor>(&e->escape.kind);
  ASSERT_TRUE(k);
  EXPECT_EQ(Path::name(k->path), types_.names.back());
  EXPECT_EQ(Types::get_desc(old)->kind, Types::type_desc::kind_t::Tconstr);
  // Without a level set, asking for it is a programming error and must raise, not return some
  // default.
  gadt_equations_level.reset();
  EXPECT_THROW(get_gadt_equations_level(), Assert_failure);
}

TEST_F(CtypeGadt, ExpandedTraces) {
  type_expr* a = gen(test::types::var("a"));
  // M.pair has one parameter and stands for a * a, so the type int M.pair expands to int * int.
  types_.abbrevs["M.pair"] = {test::types::list({a}), gen(tuple({a, a})), 0};
  type_expr* abbrev = constr("M.pair", {constr("int")});
  type_expr* plain = constr("int");
  Errortrace::expanded_type e = expand_type(env0(), plain);
  EXPECT_EQ(e.ty, plain);
  // A type that is not an abbreviation is its own expansion: both members hold the same node.
  EXPECT_EQ(e.expanded, plain);

  // One element of each kind that the conversion treats differently: Diff has its types expanded,
  // while Rec_occur is passed on unchanged.
  Errortrace::trace<type_expr*> raw{Errortrace::Diff<type_expr*>{{abbrev, plain}},
                                   Errortrace::Rec_occur{a, plain}};
  Errortrace::unification_error u = expand_to_unification_error(env0(), raw);
  ASSERT_EQ(u.size(), 2u);
  auto& d = std::get<Errortrace::Diff<Errortrace::expanded_type>>(u[0]).diff;
  // ty keeps the type as it was written, and the tuple goes into expanded, so a message can show
  // both forms.
  EXPECT_EQ(d.got.ty, abbrev);
  EXPECT_EQ(Types::get_desc(d.got.expanded)->kind, Types::type_desc::kind_t::Ttuple);
  EXPECT_EQ(d.expected.expanded, plain);
  EXPECT_EQ(u[1], (Errortrace::elt<Errortrace::expanded_type>{Errortrace::Rec_occur{a, plain}}));
  EXPECT_EQ(expand_to_equality_error(env0(), raw, {{a, plain}}).subst.size(), 1u);
  EXPECT_EQ(expand_to_moregen_error(env0(), raw).size(), 2u);
  // An error without any element would have nothing to report, so an empty trace is refused.
  EXPECT_THROW(expand_to_unification_error(env0(), {}), Assert_failure);

  // The unexpanded form puts the given type in both members and does no lookup. expanded_diff
  // differs just in replacing the second one by the expansion.
  auto un = unexpanded_diff(abbrev, plain);
  EXPECT_EQ(std::get<Errortrace::Diff<Errortrace::expanded_type>>(un).diff.got.expanded, abbrev);
  auto ex = expanded_diff(env0(), abbrev, plain);
  EXPECT_NE(std::get<Errortrace::Diff<Errortrace::expanded_type>>(ex).diff.got.expanded, abbrev);
  Errortrace::Subtype::trace<type_expr*> sub{{{abbrev, plain}}};
  EXPECT_EQ(expand_subtype_trace(env0(), sub)[0].diff.got.ty, abbrev);

  // This relies on the calls above: expanding abbrev has stored the result in the node's own
  // cache. The cache is searched by path, so another path finds nothing.
  EXPECT_TRUE(has_cached_expansion(test::types::path("M.pair"),
                                   as<Types::Tconstr>(abbrev->desc)->abbrev->contents));
  EXPECT_FALSE(has_cached_expansion(test::types::path("M.other"),
                                    as<Types::Tconstr>(abbrev->desc)->abbrev->contents));
}

TEST_F(CtypeGadt, DeepOccur) {
  // Three levels are at work: t0 has 3, holder has 1 and t has 4. holder does contain t0, but its
  // level is lower than that of t0.
  type_expr* t0 = test::types::var(std::nullopt, 3);
  type_expr* holder = test::types::type_node(Types::make_desc(Types::Ttuple{
                                                 .types = test::types::list({t0})}),
                                             1);
  type_expr* t = test::types::type_node(Types::make_desc(Types::Ttuple{
                                            .types = test::types::list({holder, t0})}),
                                        4);
  // Found through the second element of t, since the walk does not look inside holder.
  EXPECT_TRUE(deep_occur(t0, t));
  EXPECT_FALSE(deep_occur(t0, holder));  // only below a lower level
  // Visited nodes are marked through their level. Levels of zero or more show that the marks were
  // removed again, both after a hit and after a miss.
  for (type_expr* n : {t0, holder, t}) EXPECT_GE(n->level, 0);
}

// On a node without sub-types deep_occur answers without its walk: the same answer, and the
// same marks afterwards, as the walk gives for that node under a tuple that it enters.
TEST_F(CtypeGadt, DeepOccurOnNodesWithoutSubTypes) {
  using test::types::type_node;
  // leaf builds the node from a given variable, because it is called twice with different ones.
  // The direct check and the walk must not share nodes, or marks left by one would change the
  // other.
  struct situation {
    const char* what;
    type_expr* (*leaf)(type_expr* t0);
    bool marked;  // the leaf is marked before the check
  };
  const situation cases[] = {
      {"the variable itself", [](type_expr* t0) { return t0; }, false},
      {"a link to it",
       [](type_expr* t0) { return type_node(Types::make_desc(Types::Tlink{.type = t0}), 4); },
       false},
      {"another variable above", [](type_expr*) { return test::types::var(std::nullopt, 5); },
       false},
      {"a variable below", [](type_expr*) { return test::types::var(std::nullopt, 1); }, false},
      {"a constant constructor above",
       [](type_expr*) { return type_node(test::types::constr("int")->desc, 5); }, false},
      {"a constant constructor below", [](type_expr*) { return test::types::constr("int"); },
       false},
      {"nil", [](type_expr*) { return type_node(constant_node<Types::Tnil>(), 4); }, false},
      {"a universal variable",
       [](type_expr*) { return type_node(Types::make_desc(Types::Tunivar{}), 4); }, false},
      {"the variable itself, marked", [](type_expr* t0) { return t0; }, true},
      {"a marked constant constructor",
       [](type_expr*) { return type_node(test::types::constr("int")->desc, 5); }, true},
  };
  // Each case is run twice: on the leaf itself, and on an equal leaf inside a tuple. The tuple has
  // level 6, above the variable's 3, so the walk enters it.
  for (const situation& c : cases) {
    type_expr* t0 = test::types::var(std::nullopt, 3);
    type_expr* leaf = c.leaf(t0);
    type_expr* u0 = test::types::var(std::nullopt, 3);
    type_expr* under = c.leaf(u0);
    type_expr* holder =
        type_node(Types::make_desc(Types::Ttuple{.types = test::types::list({under})}), 6);
    // Both copies are marked in the same way, so that the two runs start from equal states.
    if (c.marked) {
      Btype::flip_mark_node(leaf);
      Btype::flip_mark_node(under);
    }
    EXPECT_EQ(deep_occur(t0, leaf), deep_occur(u0, holder)) << c.what;
    // Comparing the levels also compares the marks, for the leaf and for the variable searched
    // for.
    EXPECT_EQ(Types::get_level(leaf), Types::get_level(under)) << c.what;
    EXPECT_EQ(Types::get_level(t0), Types::get_level(u0)) << c.what;
    // This holds for the leaves that were marked beforehand too: they come back without their
    // mark.
    EXPECT_GE(Types::get_level(leaf), 0) << c.what;
  }
}

TEST_F(CtypeGadt, LocalAbstractTypes) {
  using test::types::type_decl;
  // Works on a copy, so the declaration passed in stays as it was and the changed one is stored as
  // a new node.
  auto with = [](const Types::type_declaration* d, auto&& change) {
    Types::type_declaration c = *d;
    change(c);
    return test::types::make(std::move(c));
  };
  // The next two declarations differ from a plain abstract type in one member each: M.newtype has
  // an expansion scope, and local has the newtype flag. The table shows that is_newtype goes by
  // the first, while either makes the type instantiable here.
  types_.decls["M.newtype"] = with(type_decl({}), [](auto& d) { d.type_expansion_scope = 3; });
  types_.decls["local"] = with(type_decl({}), [](auto& d) { d.type_is_newtype = true; });
  types_.decls["plain"] = type_decl({});
  types_.decls["M.abstract"] = type_decl({});
  types_.decls["M.record"] = type_decl({}, test::types::make(Types::Type_record{
                                                .labels = {},
                                                .repr = constant_node<Types::Record_regular>()}));
  types_.decls["M.abbr"] = type_decl({});
  // The declaration above is a plain abstract one. That M.abbr stands for M.record is known from
  // this entry alone.
  types_.abbrevs["M.abbr"] = {{}, gen(constr("M.record")), 0};
  struct {
    // local and plain are bare local names, the others are members of M. An abstract type is
    // instantiable as M.abstract but not as plain, so where the name lives matters as well. An
    // unknown path answers false to both questions.
    const Path::t* path;
    bool newtype, instantiable;
  } cases[] = {
      {test::types::path("M.newtype"), true, true},
      {Path::ident(Ident::create_local("local")), false, true},
      {Path::ident(Ident::create_local("plain")), false, false},
      {test::types::path("M.abstract"), false, true},
      {test::types::path("M.record"), false, false},
      {test::types::path("M.unknown"), false, false},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(is_newtype(env0(), k.path), k.newtype) << Path::name(k.path);
    EXPECT_EQ(is_instantiable(env0(), k.path), k.instantiable) << Path::name(k.path);
  }
  // bytes and string are compatible in both directions although their paths differ. Other paths
  // have to be the same.
  EXPECT_TRUE(compatible_paths(Predef::path_bytes, Predef::path_string));
  EXPECT_TRUE(compatible_paths(Predef::path_string, Predef::path_bytes));
  EXPECT_TRUE(compatible_paths(Predef::path_bytes, Predef::path_bytes));
  EXPECT_FALSE(compatible_paths(Predef::path_string, Predef::path_int));
  EXPECT_FALSE(compatible_paths(test::types::path("M.a"), test::types::path("M.b")));

  EXPECT_TRUE(expands_to_datatype(env0(), constr("M.record")));
  // The abbreviation has to be expanded first, as its own declaration is abstract. Abstract types,
  // unknown paths and variables give false without an error.
  EXPECT_TRUE(expands_to_datatype(env0(), constr("M.abbr")));
  EXPECT_FALSE(expands_to_datatype(env0(), constr("M.abstract")));
  EXPECT_FALSE(expands_to_datatype(env0(), constr("M.unknown")));
  EXPECT_FALSE(expands_to_datatype(env0(), test::types::var()));
}

}  // namespace
}  // namespace tavik::ctype_gadt_test
