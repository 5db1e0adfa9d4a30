// Bound names, folds over namespaces, summaries and the reduced form of environments.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tavik/parsing/longident.h"
#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tests/support/type_builder.h"
#include "tests/typing/env_sigs.h"
#include "tests/typing/idents.h"
#include "tests/typing/zqi_units.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/env/persistent_env.h"
#include "tavik/utils/load_path.h"

namespace tavik {
namespace {

namespace tb = test::types;

// The tests write process-wide state such as the load path, the current unit, the loaded units and
// the cache of reduced environments, so each test here runs on the Fresh_state fixture.
class EnvFold : public test::Fresh_state {};

// One binding of the name "n" in each namespace in turn: only that namespace's question is yes.
TEST_F(EnvFold, BoundNamesAskOneNamespaceEach) {
  using Env::Name_table::add;
  // One identifier serves all five environments, so the answers can differ by namespace alone and
  // not by name.
  const Ident::t* n = test::local("n", 1);
  Arena& a = Typing_arena::current();
  auto with = [](auto set) {
    // The copy gives set a mutable environment of its own. Env::empty() is shared and handed out
    // as const, so a binding must not be written into it.
    Env::t* e = Typing_arena::current().make<Env::t>(*Env::empty());
    set(*e);
    return static_cast<const Env::t*>(e);
  };
  const Env::t* envs[] = {
      with([&](Env::t& e) {
        // Entries of the value table are variants, bound or unbound, hence the wrapping in
        // Value_bound. Default-made data is enough here, since the questions ask whether the name
        // is there, not what it stands for.
        e.values = add(n, Env::value_entry{Env::Value_bound{a.make<Env::value_data>()}}, e.values);
      }),
      with([&](Env::t& e) {
        e.types = add(n, static_cast<const Env::type_data*>(a.make<Env::type_data>()), e.types);
      }),
      with([&](Env::t& e) {
        // After the plain copy, rare still points to the tables of Env::empty(), and own_rare
        // gives e its own before the write. The right side is evaluated first, so add reads the
        // shared table and its result lands in the owned one. Values and types sit in the
        // environment itself and need no such step.
        Env::detail::own_rare(&e)->module_types =
            add(n, static_cast<const Env::modtype_data*>(a.make<Env::modtype_data>()),
                e.rare->module_types);
      }),
      with([&](Env::t& e) {
        Env::detail::own_rare(&e)->classes =
            add(n, static_cast<const Env::class_data*>(a.make<Env::class_data>()), e.rare->classes);
      }),
      with([&](Env::t& e) {
        Env::detail::own_rare(&e)->class_types =
            add(n, static_cast<const Env::cltype_data*>(a.make<Env::cltype_data>()),
                e.rare->class_types);
      }),
  };
  using question = bool (*)(std::string_view, const Env::t*);
  // The order must match that of envs: question j belongs to binding j, and the loop below expects
  // yes exactly on the diagonal.
  const question questions[] = {Env::bound_value, Env::bound_type, Env::bound_modtype,
                                Env::bound_class, Env::bound_cltype};
  for (size_t i = 0; i < std::size(envs); ++i)
    for (size_t j = 0; j < std::size(questions); ++j) {
      EXPECT_EQ(questions[j]("n", envs[i]), i == j) << "binding " << i << ", question " << j;
      // The name "m" is bound in none of the environments, so a question that answered yes for any
      // non-empty table would fail here.
      EXPECT_FALSE(questions[j]("m", envs[i])) << j;
    }
}

// The bound_ questions ask whether a name has an entry. An entry that records why the name is
// unusable counts too, although looking the name up would fail.
TEST_F(EnvFold, NamesBoundAsUnboundAreBound) {
  const Env::t* e = Env::enter_unbound_value(
      "g", tb::make(Env::Ghost_recursive_value{.loc = Location::none}), Env::empty());
  e = Env::enter_unbound_value("v", constant_node<Env::Masked_instance_variable>(), e);
  // Both names are asked for after the second binding, which shows that the newer entry "v" leaves
  // "g" in place.
  EXPECT_TRUE(Env::bound_value("g", e));
  EXPECT_TRUE(Env::bound_value("v", e));
  e = Env::enter_unbound_module("M", Env::module_unbound_reason::Illegal_recursion, e);
  EXPECT_TRUE(Env::bound_module("M", e));
}

TEST_F(EnvFold, BoundModulesLoadUnitsButNeverTheCurrentOne) {
  test::temp_dir dir;
  // The file name starts with a small letter and the unit name with a capital; the load of Unit
  // further down has to find this file all the same.
  test::zqi_units::write(dir.file("unit.zqi"),
                         test::zqi_units::infos("Unit", test::zqi_units::sample("u")));
  // Self gets an interface on the load path on purpose: the "no" below then comes from its being
  // the current unit, not from a missing file.
  test::zqi_units::write(dir.file("self.zqi"),
                         test::zqi_units::infos("Self", test::zqi_units::sample("s")));
  Load_path::init({dir.path()});
  Env::Current_unit::set("Self");
  const Env::t* e = test::env_sigs::bind_module(test::scoped("Local", 1, 1),
                                                test::env_sigs::sig_builder{}.mty(), Env::empty());

  EXPECT_TRUE(Env::bound_module("Local", e));
  EXPECT_FALSE(Env::bound_module("Self", e));
  // The answer for Self comes without a search. If it had been looked up, the unit being compiled
  // could be read back from its own interface file.
  EXPECT_FALSE(Persistent_env::looked_up(Env::persistent_env(), "Self"));
  // A unit without a file gives a plain false; the question does not raise.
  EXPECT_FALSE(Env::bound_module("Missing", e));
  // This must come before the question about Unit. The pair of cache checks around that question
  // shows that the question itself does the loading.
  EXPECT_FALSE(Persistent_env::find_in_cache(Env::persistent_env(), "Unit").has_value());
  EXPECT_TRUE(Env::bound_module("Unit", e));
  EXPECT_TRUE(Persistent_env::find_in_cache(Env::persistent_env(), "Unit").has_value());
}

// Folds collect "name path" texts.
std::vector<std::string> value_names(const Longident::t* lid, const Env::t* env) {
  // The accumulator is taken and returned by value, so the texts stand in the order the fold
  // visits them. The path tells how a name was reached: "a O.a" is the value a seen through the
  // open of O.
  return Env::fold_values(
      [](interned_string n, const Path::t* p, const Types::value_description*,
         std::vector<std::string> acc) {
        acc.push_back(std::string(n.view()) + " " + Path::name(p));
        return acc;
      },
      lid, env, std::vector<std::string>{});
}

std::vector<std::string> module_names(const Longident::t* lid, const Env::t* env) {
  return Env::fold_modules(
      [](interned_string n, const Path::t* p, const Types::module_declaration* md,
         std::vector<std::string> acc) {
        // The fold has to hand over a declaration for every module it visits, including a unit
        // that was loaded from a file.
        EXPECT_NE(md, nullptr);
        acc.push_back(std::string(n.view()) + " " + Path::name(p));
        return acc;
      },
      lid, env, std::vector<std::string>{});
}

const Longident::t* lident(const char* text) {
  return Longident::parse(Typing_arena::current(), text);
}

// x;  open O (values a, c; constructors A twice, B);  b;  u unbound;  F a functor.
struct fold_fixture {
  const Ident::t* o = test::scoped("O", 1, 1);
  const Env::t* env;
  // The order of the bindings below fixes the layers that the fold tests expect, so moving one
  // changes their results.
  fold_fixture() {
    Types::type_expr* int_t = tb::constr("int");
    test::env_sigs::sig_builder os;
    // c is declared before a, yet the folds give a first: the order inside a layer does not follow
    // the declarations.
    os.value(test::scoped("c", 2, 1), tb::value(int_t))
        .value(test::scoped("a", 3, 1), tb::value(int_t))
        .type(test::scoped("t", 4, 1),
              tb::type_decl({}, tb::make(Types::Type_variant{
                                    .cstrs = tb::list({tb::constructor("A", tb::args_tuple({})),
                                                       tb::constructor("B", tb::args_tuple({}))}),
                                    .repr = Types::variant_representation::Variant_regular})))
        .type(test::scoped("u", 5, 1),
              tb::type_decl({}, tb::make(Types::Type_variant{
                                    .cstrs = tb::list({tb::constructor("A", tb::args_tuple({}))}),
                                    .repr = Types::variant_representation::Variant_regular})));
    // The functor returns the very signature that O has. If a fold wrongly looked through to a
    // functor's result, it would find a and c under F instead of nothing.
    const Types::module_type* f =
        tb::make(Types::Mty_functor{.param = constant_node<Types::Param_unit>(), .res = os.mty()});
    // x is bound before the open and so belongs to the oldest layer, which the fold reaches last.
    const Env::t* e = Env::add_value(test::scoped("x", 6, 1), tb::value(int_t), Env::empty());
    e = test::env_sigs::bind_module(o, os.mty(), e);
    e = test::env_sigs::bind_module(test::scoped("F", 7, 1), f, e);
    e = Env::open_signature(Env::use_callback{}, Path::ident(o), e).value();
    e = Env::add_value(test::scoped("b", 8, 1), tb::value(int_t), e);
    // u has an entry, but one with a reason instead of a value, so the value folds must leave it
    // out.
    env = Env::enter_unbound_value("u", constant_node<Env::Masked_self_variable>(), e);
  }
};

TEST_F(EnvFold, FoldsGoNewestLayerFirstOrThroughAModulesComponents) {
  fold_fixture f;
  EXPECT_EQ(value_names(nullptr, f.env),
            (std::vector<std::string>{"b b", "a O.a", "c O.c", "x x"}));
  // With a module given, the fold walks its components alone: neither b nor x appears, and the
  // paths are the same as through the open.
  EXPECT_EQ(value_names(lident("O"), f.env), (std::vector<std::string>{"a O.a", "c O.c"}));
  // A functor has no components and folds to nothing, while a module that cannot be found raises
  // Not_found. Callers have to handle the two differently.
  EXPECT_TRUE(value_names(lident("F"), f.env).empty());
  EXPECT_THROW(value_names(lident("Nowhere"), f.env), Not_found);
  // Within a layer, the table's fold order (a node, then its right, then its left subtree).
  EXPECT_EQ(module_names(nullptr, f.env), (std::vector<std::string>{"O O", "F F"}));

  // Each description adds its name, the path of the type it builds and a space, so constructor A
  // of type t in O gives "AO.t ". The type path is what tells the two constructors named A apart.
  auto constructors = [&f](const Longident::t* lid) {
    return Env::fold_constructors(
        [](const Types::constructor_description* d, std::string acc) {
          return acc + std::string(d->cdesc_name.view()) +
                 Path::name(as<Types::Tconstr>(Types::get_desc(d->cdesc_res))->path) + " ";
        },
        lid, f.env, std::string());
  };
  // Through the open every description counts; among components, the newest of each name.
  EXPECT_EQ(constructors(nullptr), "AO.t AO.u BO.t ");
  // Type u is declared after t, so its A is the newer one and hides that of t among the components
  // of O. B has no rival and stays.
  EXPECT_EQ(constructors(lident("O")), "AO.u BO.t ");
  // The comparison is a bool added to the count: 1 for t and 1 for u on top of the initial 0 gives
  // 2.
  EXPECT_EQ(Env::fold_types([](interned_string n, const Path::t*, const Types::type_declaration*,
                               int acc) { return acc + (n.view() == "t" || n.view() == "u"); },
                            lident("O"), f.env, 0),
            2);
}

TEST_F(EnvFold, ModuleFoldsNeverLoadUnits) {
  test::temp_dir dir;
  for (const char* unit : {"Unit", "Other"})
    test::zqi_units::write(dir.file(std::string(unit) + ".zqi"),
                           test::zqi_units::infos(unit, test::zqi_units::sample("u")));
  Load_path::init({dir.path()});
  // This puts the unit's name in the module table and reads no file; whether the unit is loaded is
  // kept in the persistent environment.
  const Env::t* env = Env::add_persistent_structure(Ident::create_persistent("Unit"), Env::empty());
  env = Env::add_persistent_structure(Ident::create_persistent("Other"), env);
  env = test::env_sigs::bind_module(test::scoped("Local", 1, 1),
                                    test::env_sigs::sig_builder{}.mty(), env);
  // Both units are in the table, but neither is loaded, so the fold passes over them and lists the
  // local module alone.
  EXPECT_EQ(module_names(nullptr, env), (std::vector<std::string>{"Local Local"}));
  EXPECT_FALSE(Persistent_env::looked_up(Env::persistent_env(), "Unit"));
  // Loading Unit changes the result of the next fold although env is the same object: the fold
  // asks at the time of the call whether a unit is loaded.
  Env::find_pers_mod("Unit");
  EXPECT_EQ(module_names(nullptr, env), (std::vector<std::string>{"Unit Unit", "Local Local"}));
  EXPECT_EQ(module_names(lident("Unit"), env), (std::vector<std::string>{"Mu Unit.Mu"}));
  EXPECT_FALSE(Persistent_env::looked_up(Env::persistent_env(), "Other"));

  // The units never loaded can go: from the module table and from the summary.
  const Env::t* kept = Env::filter_non_loaded_persistent([](const Ident::t*) { return true; }, env);
  // The predicate says which units to keep. When it keeps them all, the same environment comes
  // back, not an equal copy, hence the comparison of pointers.
  EXPECT_EQ(kept, env);
  const Env::t* filtered = Env::filter_non_loaded_persistent(
      [](const Ident::t* id) { return Ident::name(id).view() != "Other"; }, env);
  // Other is gone from the table, while Unit stays because the predicate accepted it.
  EXPECT_FALSE(
      Env::Name_table::find_name_opt(Env::wrap_module, false, "Other", filtered->rare->modules));
  EXPECT_TRUE(
      Env::Name_table::find_name_opt(Env::wrap_module, false, "Unit", filtered->rare->modules));
  EXPECT_EQ(filtered->summary, env->summary);  // no Summary_persistent for units only named
}

TEST_F(EnvFold, FilteringDropsOnlyTheSummaryEntriesOfUnitsRemoved) {
  // Units bound over local modules of their name get summary entries.
  const Ident::t* a = Ident::create_persistent("A");
  const Ident::t* b = Ident::create_persistent("B");
  const Env::t* env = Env::empty();
  // The local modules come first, so that each unit added later covers a module of the same name.
  // Dropping the unit must bring that module back.
  for (const char* name : {"A", "B"})
    env = test::env_sigs::bind_module(test::scoped(name, 1, 1), test::env_sigs::sig_builder{}.mty(),
                                      env);
  env = Env::add_persistent_structure(a, env);
  // The values v and w stand above the units in the summary, so that dropping A's entry means
  // rebuilding the entries on top of it.
  env = Env::add_value(test::local("v", 2), tb::value(tb::constr("int")), env);
  env = Env::add_persistent_structure(b, env);
  env = Env::add_value(test::local("w", 3), tb::value(tb::constr("int")), env);

  // Neither unit is loaded in this test, so the predicate decides alone: B is kept and A goes.
  const Env::t* f = Env::filter_non_loaded_persistent(
      [](const Ident::t* id) { return Ident::name(id).view() == "B"; }, env);
  std::vector<Env::summary::kind_t> kinds;
  // The walk runs from the newest entry to the oldest and ends on null, after Summary_empty has
  // been recorded.
  for (const Env::summary* s = f->summary; s; s = Env::previous_summary(s))
    kinds.push_back(s->kind);
  using K = Env::summary::kind_t;
  // The original chain is w, unit B, v, unit A, module B, module A, empty: seven entries. Without
  // unit A six remain, and module B moves from four steps below the top to three, which is why the
  // next check takes three steps on one side and four on the other.
  EXPECT_EQ(kinds, (std::vector<K>{K::Summary_value, K::Summary_persistent, K::Summary_value,
                                   K::Summary_module, K::Summary_module, K::Summary_empty}));
  // Below the entry dropped the summary is shared.
  EXPECT_EQ(Env::previous_summary(Env::previous_summary(Env::previous_summary(f->summary))),
            Env::previous_summary(
                Env::previous_summary(Env::previous_summary(Env::previous_summary(env->summary)))));
  // A's binding is the local module again.
  auto found = Env::Name_table::find_name(Env::wrap_module, false, "A", f->rare->modules);
  EXPECT_TRUE(std::holds_alternative<Env::Module_local>(found.second));
}

TEST_F(EnvFold, SummariesAndTheReducedForm) {
  const Env::t* e = Env::add_value(test::local("v", 1), tb::value(tb::constr("int")), Env::empty());
  // Without local constraints there is nothing to add, and the stored summary itself is returned.
  EXPECT_EQ(Env::summary_of(e), e->summary);
  // Neither the local type equation nor the signature flag leaves an entry in the summary. Both
  // have to be carried beside it, and the checks below follow them through the reduction and back.
  const Env::t* c =
      Env::in_signature(true, Env::add_local_type(tb::path("M.t"), tb::type_decl({}), e));
  const Env::summary* s = Env::summary_of(c);
  // summary_of puts the constraints in an entry of their own on top of c->summary; the summary
  // stored in c stays as it was.
  ASSERT_EQ(s->kind, Env::Summary_constraints::kind_v);
  EXPECT_EQ(as<Env::Summary_constraints>(s)->previous, c->summary);
  EXPECT_EQ(as<Env::Summary_constraints>(s)->constraints.bindings.size(), 1u);

  const Env::t* r = Env::keep_only_summary(c);
  EXPECT_EQ(r->summary, c->summary);
  EXPECT_EQ(r->rare->flags, c->rare->flags);
  EXPECT_TRUE(Env::has_local_constraints(r));
  // The value v is lost from the tables of the reduced form but still recorded in its summary,
  // from which the environment can be rebuilt.
  EXPECT_FALSE(Env::bound_value("v", r));
  EXPECT_EQ(r->values.current, Env::empty()->values.current);
  // A second reduction of the same environment gives the same object, from a cache that remembers
  // the last environment reduced.
  EXPECT_EQ(Env::keep_only_summary(c), r);
  // Reducing e replaces the cached pair for c, so asking for c again below has to build a new
  // object.
  const Env::t* r2 = Env::keep_only_summary(e);
  EXPECT_NE(r2, r);
  EXPECT_EQ(Env::keep_only_summary(e), r2);
  EXPECT_NE(Env::keep_only_summary(c), r);  // the cache holds one environment

  // Rebuilt from the summary, with the constraints and flags of the reduced form.
  const Env::summary* given = nullptr;
  const Env::t* back = Env::env_of_only_summary(
      [&](const Env::summary* sum, const Subst::t* sub) {
        // The callback stands in for the real rebuilding from a summary. It returns e, which has
        // neither constraints nor flags, so those found on back must have come from r.
        given = sum;
        EXPECT_EQ(sub, Subst::identity);
        return e;
      },
      r);
  EXPECT_EQ(given, c->summary);
  EXPECT_TRUE(Env::bound_value("v", back));
  EXPECT_EQ(back->rare->flags, c->rare->flags);
  EXPECT_TRUE(Env::has_local_constraints(back));

  test::reset_global_state();
  // The two halves of the cache go back to the empty environment together; clearing one alone
  // would pair an environment with the reduced form of another.
  EXPECT_EQ(*Env::last_env, Env::empty());
  EXPECT_EQ(*Env::last_reduced_env, Env::empty());

  // Between units the cache is emptied too: the next unit's environments live in memory the
  // last one's may have used.
  r = Env::keep_only_summary(c);
  // The cache knows an environment by its address. Had the pair been kept, a new environment at
  // the address of c would be given the old reduced form r.
  Env::reset_cache();
  EXPECT_EQ(*Env::last_env, Env::empty());
  EXPECT_NE(Env::keep_only_summary(c), r);
}

}  // namespace
}  // namespace tavik
