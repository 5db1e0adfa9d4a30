// Modules in the environment: components computed when forced (prefixed paths, positions,
// constructors of several types, abstract module types), functor applications and their caches,
// alias scraping, compilation units entered and loaded, and the finds by path.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/shape.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"
#include "tavik/utils/load_path.h"

namespace tavik {
namespace {

namespace tb = test::types;
using Types::type_expr;

using test::env_sigs::bind_modtype;
using test::env_sigs::bind_module;
using test::env_sigs::sig_builder;

// Gives the printed path of the constructor at the head of a type, or "?" for a type of another
// form, so a wrong type shows up as a failed string comparison instead of a null dereference.
std::string head_path(type_expr* ty) {
  const auto* c = dyn_as<Types::Tconstr>(Types::get_desc(ty));
  return c ? Path::name(c->path) : "?";
}

// Renders an address as text such as "A.[1]", slot 1 of the block of A, so expectations can be
// written as strings.
std::string address_text(const Env::address* a) {
  return Format::asprintf("%a", Env::print_address, a);
}

// Builds the path root.name, one level deep; deeper paths wrap the result in Path::dot again.
const Path::t* dotted(const Ident::t* root, const char* name) {
  return Path::dot(Path::ident(root), name);
}

// Two hooks of Env are global and some tests replace them. The fixture keeps the values found at
// its construction and puts them back after the test body.
class EnvModules : public test::Fresh_state {
 protected:
  // Runs even when an ASSERT has cut the test short. One test installs a closure that captures a
  // local vector by reference; left in place, it would be called with a dangling reference by
  // whatever strengthens next.
  void TearDown() override {
    Env::strengthen_ref = saved_strengthen_;
    Env::check_well_formed_module_ref = saved_well_formed_;
  }
  // Member initialisers run when the fixture is constructed, before the test body, so they read
  // the hooks as they were before any replacement.
  decltype(Env::strengthen_ref) saved_strengthen_ = Env::strengthen_ref;
  decltype(Env::check_well_formed_module_ref) saved_well_formed_ =
      Env::check_well_formed_module_ref;
};

TEST_F(EnvModules, ComponentsArePrefixedByTheModulesPath) {
  const Ident::t* t = test::scoped("t", 10, 1);
  const Ident::t* a = test::scoped("A", 11, 1);
  sig_builder inner;
  // The inner signature names t of the enclosing one. Seen from outside, A.M.y must have type A.t,
  // not A.M.t, so prefixing a submodule has to carry along what was renamed in the outer
  // signature.
  inner.value(test::scoped("y", 12, 1), tb::value(tb::constr(Path::ident(t))));
  sig_builder s;
  s.type(t, tb::type_decl({}))
      .value(test::scoped("x", 13, 1), tb::value(tb::constr(Path::ident(t))))
      .module(test::scoped("M", 14, 1), inner.mty());
  const Env::t* env = bind_module(a, s.mty(), Env::empty());

  EXPECT_EQ(head_path(Env::find_value(dotted(a, "x"), env)->val_type), "A.t");
  EXPECT_NE(Env::find_type(dotted(a, "t"), env), nullptr);
  const Path::t* am = dotted(a, "M");
  EXPECT_EQ(head_path(Env::find_value(Path::dot(am, "y"), env)->val_type), "A.t");
  // The module is found but the name is not: a miss inside known components raises the same
  // Not_found as an unbound identifier.
  EXPECT_THROW(Env::find_value(dotted(a, "z"), env), Not_found);
  // The components are computed once.
  const Env::module_components* mc = Env::find_module_components(am, env);
  EXPECT_EQ(std::get<Env::Comps_structure>(Env::get_components(mc)).comps,
            std::get<Env::Comps_structure>(Env::get_components(mc)).comps);
}

// The finds the type algebra makes at every node it expands answer a miss with none, and a hit
// as the raising finds do.
TEST_F(EnvModules, FindsWithoutExceptionsAnswerMissesWithNone) {
  const Ident::t* a = test::scoped("A", 11, 1);
  // A declaration is taken by value here so that its privacy can be changed before it goes into
  // the signature: p is a private abbreviation of int, next to the abstract t and the public
  // abbreviation u.
  Types::type_declaration priv = *tb::type_decl({}, constant_node<Types::Type_abstract>(),
                                                tb::constr(Predef::path_int));
  priv.type_private = Asttypes::private_flag::Private;
  sig_builder s;
  s.type(test::scoped("t", 12, 1), tb::type_decl({}))
      .type(test::scoped("u", 13, 1), tb::type_decl({}, constant_node<Types::Type_abstract>(),
                                                    tb::constr(Predef::path_int)))
      .type(test::scoped("p", 14, 1), tb::make(std::move(priv)));
  const Env::t* env = bind_module(a, s.mty(), Env::empty());
  // B is not bound in env, so this lookup already fails at the module, before the name t matters.
  // The row with "zz" fails one step later, inside the known module A.
  const Path::t* unknown_module = dotted(test::scoped("B", 15, 1), "t");

  // What the finds should answer for one path: whether a declaration exists, whether it expands
  // for ordinary use, and whether it expands when private abbreviations are looked through as
  // well.
  struct expectation {
    const Path::t* path;
    bool known, expands, expands_privately;
  };
  // The row for p tells the two expansions apart: its manifest is int, but it is private, so the
  // plain find gives none and the other one succeeds. The last row is unknown because env grew
  // from the empty environment, which has no predefined types.
  for (const expectation& e : {expectation{dotted(a, "t"), true, false, false},
                               expectation{dotted(a, "u"), true, true, true},
                               expectation{dotted(a, "p"), true, false, true},
                               expectation{dotted(a, "zz"), false, false, false},
                               expectation{unknown_module, false, false, false},
                               expectation{Predef::path_int, false, false, false}}) {
    std::string what = Path::name(e.path);
    const Types::type_declaration* d = Env::find_type_opt(e.path, env);
    EXPECT_EQ(d != nullptr, e.known) << what;
    if (d) {
      // Compares pointers: both finds must return the same declaration node, not an equal copy.
      EXPECT_EQ(d, Env::find_type(e.path, env)) << what;
    }
    std::optional<Env::type_expansion> x = Env::find_type_expansion_if_any(e.path, env);
    EXPECT_EQ(x.has_value(), e.expands) << what;
    if (x) {
      // Element 1 of an expansion is the type that the path expands to.
      EXPECT_EQ(std::get<1>(*x), std::get<1>(Env::find_type_expansion(e.path, env)));
    }
    EXPECT_EQ(Env::find_type_expansion_opt_if_any(e.path, env).has_value(), e.expands_privately)
        << what;
  }
  // The same path that missed above is found once the environment holds the predefined types.
  EXPECT_NE(Env::find_type_opt(Predef::path_int, Env::initial_safe_string()), nullptr);
  EXPECT_NE(Env::find_module_lazy_opt(Path::ident(a), env), nullptr);
  EXPECT_EQ(Env::find_module_lazy_opt(unknown_module, env), nullptr);
  EXPECT_EQ(Env::find_structure_components_opt(Path::ident(test::scoped("B", 15, 1)), env),
            nullptr);
}

TEST_F(EnvModules, PositionsNumberTheRunTimeBlock) {
  const Ident::t* a = test::scoped("A", 1, 1);
  const Ident::t* exn = test::scoped("exn", 2, 1);
  // The null description is enough here, since what counts is that the value is of the primitive
  // kind and therefore takes no slot.
  const Types::value_kind* prim = tb::make(Types::Val_primitive{.prim = nullptr});
  sig_builder s;
  // Slots go, in order, to the items that exist at run time: x gets 0, N gets 1, the first E gets
  // 2 and the second E gets 3. The primitive p, the type t and the module type S are passed over
  // without advancing the count.
  s.value(test::scoped("x", 3, 1), tb::value(tb::var()))
      .value(test::scoped("p", 4, 1), tb::value(tb::var(), prim))
      .type(test::scoped("t", 5, 1), tb::type_decl({}))
      .module(test::scoped("N", 6, 1), sig_builder{}.mty())
      .modtype(test::scoped("S", 7, 1), std::nullopt)
      .ext(test::scoped("E", 8, 1), tb::extension(Path::ident(exn), {}, tb::args_tuple({})))
      .ext(test::scoped("E", 9, 1), tb::extension(Path::ident(exn), {}, tb::args_tuple({})));
  const Env::t* env = bind_module(a, s.mty(), Env::empty());

  EXPECT_EQ(address_text(Env::find_value_address(dotted(a, "x"), env)), "A.[0]");
  EXPECT_EQ(address_text(Env::find_module_address(dotted(a, "N"), env)), "A.[1]");
  // Of two constructors E, the newest.
  EXPECT_EQ(address_text(Env::find_constructor_address(dotted(a, "E"), env)), "A.[3]");
  // p is a member of A with a type, yet has no slot, so asking for its address raises Not_found.
  EXPECT_THROW(Env::find_value_address(dotted(a, "p"), env), Not_found);
  EXPECT_EQ(address_text(Env::find_module_address(Path::ident(a), env)), "A");
  // A value bound by its own identifier is at that identifier; a primitive is nowhere.
  const Ident::t* y = test::scoped("y", 10, 1);
  const Ident::t* q = test::scoped("q", 11, 1);
  // The inner call runs first: y is added to env, then q on top of it, and local holds both.
  const Env::t* local = Env::add_value(q, tb::value(tb::var(), prim),
                                       Env::add_value(y, tb::value(tb::var()), env));
  EXPECT_EQ(address_text(Env::find_value_address(Path::ident(y), local)), "y");
  EXPECT_THROW(Env::find_value_address(Path::ident(q), local), Not_found);
}

TEST_F(EnvModules, ConstructorsOfSeveralTypesShareTheirName) {
  const Ident::t* a = test::scoped("A", 1, 1);
  // Builds a variant whose constructors take no arguments, declared in the order given.
  auto variant = [](std::initializer_list<const char*> names) {
    std::vector<const Types::constructor_declaration*> cs;
    for (const char* n : names) cs.push_back(tb::constructor(n, tb::args_tuple({})));
    return tb::make(Types::Type_variant{.cstrs = tb::arena().make_list(cs),
                                        .repr = Types::variant_representation::Variant_regular});
  };
  sig_builder s;
  s.type(test::scoped("t", 2, 1), tb::type_decl({}, variant({"C", "D"})))
      .type(test::scoped("u", 3, 1), tb::type_decl({}, variant({"C"})));
  const Env::t* env = bind_module(a, s.mty(), Env::empty());
  const Env::structure_components* sc = Env::find_structure_components(Path::ident(a), env);
  // The map keeps a list for each constructor name. C is declared by t and then by u, and the list
  // starts with the later declaration, so u is at index 0 and t at index 1.
  const auto* cs = sc->constructors.find_opt("C");
  ASSERT_NE(cs, nullptr);
  // Must stop the test on failure, because the next lines index the list.
  ASSERT_EQ(cs->size(), 2u);
  EXPECT_EQ(head_path((*cs)[0]->description->cdesc_res), "A.u");
  EXPECT_EQ(head_path((*cs)[1]->description->cdesc_res), "A.t");
  // The descriptions reached through the type are its own constructors, C and D for t; the C that
  // u declares later does not displace one of them.
  const auto* descrs = dyn_as<Env::Type_variant>(Env::find_type_descrs(dotted(a, "t"), env));
  ASSERT_NE(descrs, nullptr);
  EXPECT_EQ(descrs->cstrs.size(), 2u);
}

// The maps of a structure's components are sorted by name; a name bound twice keeps its last
// value, and a constructor name all of its constructors, newest first. Small and large
// signatures (sorted in two ways) agree. A submodule sees the module types before it.
TEST_F(EnvModules, ComponentMapsAreSortedByNameTheLastBindingFirst) {
  auto variant = [](const char* name) {
    return tb::make(
        Types::Type_variant{.cstrs = tb::list({tb::constructor(name, tb::args_tuple({}))}),
                            .repr = Types::variant_representation::Variant_regular});
  };
  // The body is run with a short and a long signature, since the sorting method depends on size.
  // Each round builds its own identifiers and environment.
  for (int n : {3, 40}) {
    SCOPED_TRACE(n);
    const Ident::t* a = test::scoped("A", 1, 1);
    const Ident::t* st = test::scoped("S", 2, 1);
    sig_builder inner;
    inner.value(test::scoped("y", 3, 1), tb::value(tb::constr(Predef::path_int)));
    sig_builder s;
    // S comes first and N, which refers to it, last, so the type of N can be resolved only if the
    // components are computed in an environment that already holds the earlier items.
    s.modtype(st, inner.mty());
    std::vector<std::string> names;
    // Starts above the stamps 1 to 3 used before, and grows with each item, so that no two
    // identifiers of the signature share a stamp.
    int stamp = 10;
    // Names in decreasing order, each value bound twice: first as a string, then as an int.
    for (int i = n - 1; i >= 0; --i) {
      // With 100 added, the names all have four characters, and their order does not depend on how
      // names of different lengths compare. For n = 3 the declarations come as v102, v101, v100.
      std::string name = "v" + std::to_string(100 + i);
      names.push_back(name);
      // For n = 3 this loop uses stamps 10 to 15, alternating values and types; the second loop
      // gives 16 to 18 to the int bindings, and N gets 19.
      s.value(test::scoped(name.c_str(), stamp++, 1), tb::value(tb::constr(Predef::path_string)));
      s.type(test::scoped(("t" + std::to_string(i)).c_str(), stamp++, 1),
             tb::type_decl({}, variant("C")));
    }
    for (const std::string& name : names)
      s.value(test::scoped(name.c_str(), stamp++, 1), tb::value(tb::constr(Predef::path_int)));
    s.module(test::scoped("N", stamp++, 1), tb::make(Types::Mty_ident{.path = Path::ident(st)}));
    const Env::t* env = bind_module(a, s.mty(), Env::empty());
    const Env::structure_components* sc = Env::find_structure_components(Path::ident(a), env);

    std::vector<std::string> bound;
    // The signature declares 2n values but the map must hold n. Finding string here would mean
    // that the first binding of a name had won.
    for (const auto& [name, data] : sc->values.bindings) {
      bound.push_back(std::string(name.view()));
      EXPECT_EQ(head_path(data->description->val_type), "int") << name.view();
    }
    // names was filled in decreasing order, so sorting it gives the expected order. The comparison
    // of whole vectors also catches a duplicate left in the map.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(bound, names);
    const auto* cs = sc->constructors.find_opt("C");
    ASSERT_NE(cs, nullptr);
    ASSERT_EQ(cs->size(), static_cast<size_t>(n));
    // Declared t(n-1) first, t0 last: the newest first.
    EXPECT_EQ(head_path((*cs)[0]->description->cdesc_res), "A.t0");
    // For n = 3 the list reads A.t0, A.t1, A.t2, the reverse of the order of declaration.
    EXPECT_EQ(head_path((*cs)[n - 1]->description->cdesc_res), "A.t" + std::to_string(n - 1));
    EXPECT_EQ(sc->types.bindings.size(), static_cast<size_t>(n));
    // Reaching y goes from N through the module type S to its signature.
    EXPECT_EQ(head_path(Env::find_value(Path::dot(dotted(a, "N"), "y"), env)->val_type), "int");
  }
}

TEST_F(EnvModules, AbstractModuleTypesAndDanglingAliasesHaveNoComponents) {
  const Ident::t* s = test::scoped("S", 1, 1);
  const Ident::t* b = test::scoped("B", 2, 1);
  const Ident::t* c = test::scoped("C", 3, 1);
  // No definition is given for S, which makes it abstract: a module of type S has nothing that
  // could be listed.
  const Env::t* env = bind_modtype(s, std::nullopt, Env::empty());
  env = bind_module(b, tb::make(Types::Mty_ident{.path = Path::ident(s)}), env);
  // The target of the alias is never bound. Binding C still succeeds; the missing module comes to
  // light when the components are forced.
  env = bind_module(c, tb::make(Types::Mty_alias{.path = Path::ident(test::scoped("Gone", 4, 1))}),
                    env);
  // This form of the query returns the reason for the failure as a value, so the two cases can be
  // told apart: abstract for B, and for C an alias with the path that could not be followed.
  Env::components_result rb = Env::get_components_res(Env::find_module_components(Path::ident(b), env));
  ASSERT_TRUE(rb.is_error());
  EXPECT_TRUE(std::holds_alternative<Env::Comps_abstract>(rb.error()));
  Env::components_result rc = Env::get_components_res(Env::find_module_components(Path::ident(c), env));
  ASSERT_TRUE(rc.is_error());
  EXPECT_EQ(Path::name(std::get<Env::Comps_alias>(rc.error()).path), "Gone");
  // Asked for as a structure, they have none.
  EXPECT_EQ(Env::find_structure_components(Path::ident(b), env), Env::empty_structure());
}

TEST_F(EnvModules, FunctorApplicationsAreComputedOnceAndScrapedThroughAliases) {
  // The check does nothing here, so the results below depend on the application alone.
  Env::check_well_formed_module_ref = [](const Env::t*, const Location::t&, const std::string&,
                                         const Types::module_type*) {};
  std::vector<std::string> strengthened;
  // Records the path of each strengthening and returns the module type unchanged, so the test can
  // count the calls and still see the plain signature.
  Env::strengthen_ref = [&strengthened](bool, const Env::t*, const Subst::lazy_module_type* m,
                                        const Path::t* p) {
    strengthened.push_back(Path::name(p));
    return m;
  };
  // The functor is F (X : sig type t end) : sig type u = X.t end. Applied to A, the parameter X is
  // replaced by A, so u becomes A.t.
  const Ident::t* f = test::scoped("F", 1, 1);
  const Ident::t* x = test::scoped("X", 2, 1);
  const Ident::t* a = test::scoped("A", 3, 1);
  const Ident::t* t = test::scoped("t", 4, 1);
  sig_builder param;
  param.type(test::scoped("t", 5, 1), tb::type_decl({}));
  sig_builder res;
  res.type(test::scoped("u", 6, 1),
           tb::type_decl({}, constant_node<Types::Type_abstract>(),
                         tb::constr(Path::dot(Path::ident(x), "t"))));
  const Types::module_type* fmty = tb::make(Types::Mty_functor{
      .param = tb::make(Types::Param_named{.id = x, .mty = param.mty()}), .res = res.mty()});
  sig_builder arg;
  arg.type(t, tb::type_decl({}));
  // A is bound by the inner call, before F, and both are visible when the application is resolved.
  const Env::t* env = bind_module(f, fmty, bind_module(a, arg.mty(), Env::empty()));

  const Path::t* app = Path::apply(Path::ident(f), Path::ident(a));
  const Env::module_components* first = Env::find_module_components(app, env);
  // Pointer equality shows that the second find reuses the components of the first instead of
  // applying the functor again.
  EXPECT_EQ(Env::find_module_components(app, env), first);
  const Types::type_declaration* u = Env::find_type(Path::dot(app, "u"), env);
  EXPECT_EQ(head_path(*u->type_manifest), "A.t");

  const Env::functor_components* fc = Env::find_functor_components(Path::ident(f), env);
  // The type of an application is remembered as well as its components: two requests with equal
  // paths, each built anew, give the same node.
  const Types::module_type* m1 = Env::modtype_of_functor_appl(fc, Path::ident(f), Path::ident(a));
  EXPECT_EQ(Env::modtype_of_functor_appl(fc, Path::ident(f), Path::ident(a)), m1);

  // An alias to the application scrapes to the application's type, strengthened by its path.
  const Types::module_type* scraped =
      Env::scrape_alias(env, tb::make(Types::Mty_alias{.path = app}));
  // The whole list is compared, so this also says that the finds and applications above
  // strengthened nothing and that scraping did so exactly once.
  EXPECT_EQ(strengthened, std::vector<std::string>{"F(A)"});
  // The kind is checked before the cast below, which relies on it.
  ASSERT_EQ(scraped->kind, Types::Mty_signature::kind_v);
  const auto& items = as<Types::Mty_signature>(scraped)->sig;
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(head_path(*as<Types::Sig_type>(items[0])->decl->type_manifest), "A.t");
}

TEST_F(EnvModules, CompilationUnitsEnterAndLoadOnDemand) {
  const Ident::t* list = Ident::create_persistent("List");
  const Env::t* e0 = Env::empty();
  const Env::t* e1 = Env::add_persistent_structure(list, e0);
  // With no other List in scope, the unit is entered in the module table while the summary stays
  // the same node: there is nothing to record.
  EXPECT_EQ(e1->summary, e0->summary);
  EXPECT_TRUE(std::holds_alternative<Env::Module_persistent>(
      Env::Name_table::find_same(list, e1->rare->modules)));

  const Env::t* local = bind_module(test::scoped("List", 1, 1), sig_builder{}.mty(), e0);
  // Here a local module has the same name. Entering the unit changes what List means, so the
  // summary must record the step.
  const Env::t* e2 = Env::add_persistent_structure(list, local);
  EXPECT_EQ(e2->summary->kind, Env::Summary_persistent::kind_v);

  // From here on, entering a unit that nothing shadows returns the environment itself. A local
  // List still forces a new environment, unless List is the unit being compiled, in which case
  // nothing is entered.
  Clflags::transparent_modules = true;
  EXPECT_EQ(Env::add_persistent_structure(list, e0), e0);
  EXPECT_NE(Env::add_persistent_structure(list, local), local);
  Env::Current_unit::set("List");
  EXPECT_EQ(Env::add_persistent_structure(list, local), local);
  // An identifier that is not persistent cannot stand for a unit, and is refused as an invalid
  // argument.
  EXPECT_THROW(Env::add_persistent_structure(test::local("L", 1), e0), Invalid_argument);
}

TEST_F(EnvModules, UnitsAreReadFromTheLoadPath) {
  test::temp_dir dir;
  // The file name starts in lower case while the unit is called Unit; the lookup has to bridge the
  // two.
  test::zqi_units::write(dir.path() + "/unit.zqi",
                         test::zqi_units::infos("Unit", test::zqi_units::sample("u")));
  // The load path must be set before the first find, which is what needs the file.
  Load_path::init({dir.path()});
  const Ident::t* unit = Ident::create_persistent("Unit");
  const Env::t* env = Env::add_persistent_structure(unit, Env::empty());
  const Env::module_data* md = Env::find_ident_module(unit, env);
  EXPECT_EQ(Env::find_ident_module(unit, env), md);  // loaded once
  const Path::t* up = Path::ident(unit);
  EXPECT_EQ(address_text(Env::find_module_address(up, env)), "Unit");
  // Positions follow the same rule for a unit read from a file: Mu comes after two items that take
  // a slot.
  EXPECT_EQ(address_text(Env::find_module_address(Path::dot(up, "Mu"), env)), "Unit.[2]");
  EXPECT_EQ(head_path(Env::find_value(Path::dot(Path::dot(up, "Mu"), "xu"), env)->val_type), "int");
  const auto* descrs = dyn_as<Env::Type_variant>(Env::find_type_descrs(Path::dot(up, "tu"), env));
  ASSERT_NE(descrs, nullptr);
  EXPECT_EQ(descrs->cstrs.size(), 2u);
  // Types inside the unit are prefixed by its name, as those of a bound module are.
  EXPECT_EQ(head_path(descrs->cstrs[0]->cdesc_res), "Unit.tu");
  // No file was written for Missing, and the failure to find one is reported as Not_found.
  EXPECT_THROW(Env::find_ident_module(Ident::create_persistent("Missing"), env), Not_found);

  // Clearing the cache also forgets that the unit was ever looked up, so a later lookup starts
  // afresh.
  Env::reset_cache();
  EXPECT_FALSE(Persistent_env::looked_up(Env::persistent_env(), "Unit"));
}

TEST_F(EnvModules, ComponentsThatFailWhileLoadingIsForbiddenComputeAgainAfter) {
  Env::strengthen_ref = [](bool, const Env::t*, const Subst::lazy_module_type* m,
                           const Path::t*) { return m; };
  test::temp_dir dir;
  test::zqi_units::write(dir.path() + "/unit.zqi",
                         test::zqi_units::infos("Unit", test::zqi_units::sample("u")));
  Load_path::init({dir.path()});
  const Ident::t* c = test::scoped("C", 1, 1);
  const Env::t* env = bind_module(
      c, tb::make(Types::Mty_alias{.path = Path::ident(Ident::create_persistent("Unit"))}),
      Env::add_persistent_structure(Ident::create_persistent("Unit"), Env::empty()));
  // Gets the components without forcing them. Had they been computed here, the file would already
  // be read and the call below could not fail.
  const Env::module_components* mc = Env::find_module_components(Path::ident(c), env);
  bool failed_inside = false;
  // Forces the alias to Unit while reading unit files is forbidden. This error comes from the
  // moment, not from the module, so it must not be remembered as the result.
  Env::without_zqis([&] { failed_inside = Env::get_components_res(mc).is_error(); });
  EXPECT_TRUE(failed_inside);
  // The same components are forced again, now with loading allowed, and succeed; a stored error
  // would be returned here instead.
  EXPECT_TRUE(Env::get_components_res(mc).is_ok());
  EXPECT_NO_THROW(Env::find_value(Path::dot(Path::ident(c), "idu"), env));
}

// A signature from a file may hold what the typer never makes: an absent module whose type is
// not an alias. Forcing its components fails an internal assertion, as an exception.
TEST_F(EnvModules, AbsentModulesMustBeAliases) {
  const Ident::t* a = test::scoped("A", 1, 1);
  sig_builder s;
  // Marks N as absent although it has a signature of its own, so there is no other module at which
  // it could be found.
  s.module(test::scoped("N", 2, 1), sig_builder{}.mty(), Types::module_presence::Mod_absent);
  // Binding A does not look into its items, so the bad one passes here and fails at the find
  // below.
  const Env::t* env = bind_module(a, s.mty(), Env::empty());
  EXPECT_THROW(Env::find_structure_components(Path::ident(a), env), Assert_failure);
}

TEST_F(EnvModules, FindsByPathOnLocalBindings) {
  const Ident::t* t = test::scoped("t", 1, 1);
  // A copy of the empty environment, edited table by table to reach states directly. The copy
  // shares what rare points to, so writes to that part go through own_rare.
  Env::t e = *Env::empty();
  const Types::type_declaration* declared = tb::type_decl({});
  e.types = Env::Name_table::add(
      t, static_cast<const Env::type_data*>(tb::make(Env::type_data{
             declared, constant_node<Env::Type_abstract>(), Shape::leaf(Shape::Uid::internal)})),
      e.types);
  const Types::type_declaration* constraint = tb::type_decl({}, constant_node<Types::Type_abstract>(),
                                                            tb::constr("int"));
  // A local constraint gives t a second declaration, with manifest int, beside the one in the type
  // table, which has none.
  std::pair<const Path::t*, const Types::type_declaration*> binding{Path::ident(t), constraint};
  Env::detail::own_rare(&e)->local_constraints.bindings = tb::arena().make_list({binding});
  const Ident::t* v = test::local("v", 2);
  // The name v is in the table but its entry says that it is unbound. Finds must treat this as a
  // miss, not hand out an entry without a value.
  e.values = Env::Name_table::add(v, Env::value_entry{Env::Value_unbound{}}, e.values);
  Env::detail::own_rare(&e)->functor_args =
      Ident::add(test::scoped("X", 3, 1), Env::unit_data{}, e.rare->functor_args);

  // The constraint takes precedence in find_type, while find_type_full still reports the
  // declaration in the table. The expansion to int can come only from the constraint.
  EXPECT_EQ(Env::find_type(Path::ident(t), &e), constraint);
  EXPECT_EQ(Env::find_type_full(Path::ident(t), &e)->declaration, declared);
  EXPECT_EQ(head_path(std::get<1>(Env::find_type_expansion(Path::ident(t), &e))), "int");
  EXPECT_THROW(Env::find_value(Path::ident(v), &e), Not_found);
  EXPECT_THROW(Env::find_shape(&e, Shape::Sig_component_kind::t::Value, v), Not_found);
  // The answer depends on the root of the path, so X.Y counts because X does.
  EXPECT_TRUE(Env::is_functor_arg(Path::dot(Path::ident(test::scoped("X", 3, 1)), "Y"), &e));
  EXPECT_FALSE(Env::is_functor_arg(Path::ident(t), &e));
  // U was never entered in this environment. A persistent identifier still gets the shape of a
  // unit of that name, and the two shapes are compared by their printed form.
  EXPECT_EQ(Format::asprintf("%a", Shape::print, Shape::for_persistent_unit("U")),
            Format::asprintf("%a", Shape::print,
                             Env::find_shape(&e, Shape::Sig_component_kind::t::Module,
                                             Ident::create_persistent("U"))));
}

}  // namespace
}  // namespace tavik
