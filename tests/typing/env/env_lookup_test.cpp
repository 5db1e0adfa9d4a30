// Lookups by long identifier: how failures are reported, modules and functor applications,
// values and their unbound reasons, labels and constructors with their use actions, "*predef*",
// instance variables, the public forms and the finds by name.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tavik/parsing/longident.h"
#include "tests/support/global_state.h"
#include "tests/typing/env_sigs.h"
#include "tests/typing/idents.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/env/persistent_env.h"
#include "tavik/typing/types/btype.h"
#include "tavik/utils/clflags.h"

namespace tavik {
namespace {

namespace tb = test::types;
using test::env_sigs::bind_module;
using test::env_sigs::sig_builder;

// The node is made in the current typing arena and lives no longer than that arena's contents.
const Longident::t* lid(std::string_view text) {
  return Longident::parse(Typing_arena::current(), text);
}
// Applications such as F(A) are put together by hand here; the texts given to lid hold names and
// dots alone.
const Longident::t* lid_app(const Longident::t* f, const Longident::t* a) {
  return Typing_arena::current().make(Longident::Lid_apply{.functor = f, .argument = a});
}

// The lookup error a lookup raises, as its constructor's index and the long identifier it names.
std::string failure_of(const std::function<void()>& lookup) {
  // The three outcomes are "ok", "Not_found" for a lookup that was told not to report errors, and
  // a text for a reported one. Other exceptions pass through and fail the test.
  try {
    lookup();
    return "ok";
  } catch (const Not_found&) {
    return "Not_found";
  } catch (const Env::Error& e) {
    // This kind of error is not a Lookup_failure and has to be told apart first. For an Env::Error
    // of any third kind, the std::get below throws.
    if (const auto* v = std::get_if<Env::Invalid_value_name>(&e.err()))
      return "Invalid_value_name " + v->name;
    const auto& f = std::get<Env::Lookup_failure>(e.err());
    // The names stand in the order of the alternatives of the error variant, because the index of
    // the variant picks the name. An alternative inserted or moved there needs the same change
    // here and in the numeric indices used by the last test.
    static const char* const names[] = {
        "Unbound_value", "Unbound_type_constructor", "Unbound_constructor",
        "Unbound_record_field", "Unbound_module", "Unbound_class", "Unbound_module_type",
        "Unbound_class_type", "Unbound_instance_variable", "Not_an_instance_variable",
        "Inaccessible_instance_variable", "Inaccessible_self_variable",
        "Inaccessible_ancestor_variable", "Structure_applied", "Abstract_module_applied",
        "Functor_has_no_components", "Abstract_module_has_no_components",
        "Generative_functor_in_type", "Dangling_module_alias",
        "Illegal_recursive_module_reference"};
    std::string out = names[f.error.index()];
    // The visitor adds what the alternative at hand has: the last part of its long identifier, and
    // a note if it carries the hint about a missing rec. For A.M the text is "Unbound_module M
    // (dotted)", and an alternative with neither field gives its bare name.
    std::visit(
        [&out](const auto& x) {
          if constexpr (requires { x.lid; })
            out += " " + Longident::flatten(x.lid).back() +
                   (x.lid->kind == Longident::Lid_dot::kind_v ? " (dotted)" : "");
          if constexpr (requires { x.hint; })
            out += std::holds_alternative<Env::Missing_rec_keyword>(x.hint) ? " rec hint" : "";
        },
        f.error);
    return out;
  }
}

class EnvLookup : public test::Fresh_state {
 protected:
  void SetUp() override {
    // The base set-up runs first, so the hooks saved next are those of the fresh state.
    Fresh_state::SetUp();
    saved_check_ = Env::check_functor_application_ref;
    saved_wf_ = Env::check_well_formed_module_ref;
    Env::check_functor_application_ref =
        [this](bool, const Location::t&, const Longident::t*, const Path::t*,
               const std::vector<std::pair<const Path::t*, const Types::module_type*>>&,
               const Path::t* arg, const Types::module_type*, const Types::module_type*,
               const Env::t*) { checks.push_back(Path::name(arg)); };
    // Well-formedness is not under test here, so every module type passes.
    Env::check_well_formed_module_ref = [](const Env::t*, const Location::t&, const std::string&,
                                           const Types::module_type*) {};
  }
  void TearDown() override {
    Env::check_functor_application_ref = saved_check_;
    Env::check_well_formed_module_ref = saved_wf_;
  }
  static Location::t real_loc() { return test::env_sigs::real_loc(); }
  std::vector<std::string> checks;
  decltype(Env::check_functor_application_ref) saved_check_;
  decltype(Env::check_well_formed_module_ref) saved_wf_;
};

// F: a functor (X : sig end) -> sig module B : sig val c : int end; val r : int end;
// G: generative; A: a structure with a value a; S: an abstract module type; Abs : S.
const Env::t* modules_env() {
  sig_builder inner;
  inner.value(test::scoped("c", 1, 1), tb::value(tb::constr("int")));
  // This result signature is shared by F and G, which differ in their parameter alone. A lookup
  // that accepts one and refuses the other does so because of the parameter.
  sig_builder res;
  res.module(test::scoped("B", 2, 1), inner.mty()).value(test::scoped("r", 3, 1),
                                                         tb::value(tb::constr("int")));
  const Types::module_type* f = tb::make(Types::Mty_functor{
      .param = tb::make(Types::Param_named{.id = test::scoped("X", 4, 1),
                                           .mty = sig_builder{}.mty()}),
      .res = res.mty()});
  // The unit parameter is what makes G generative, so a type path may not go through its
  // application.
  const Types::module_type* g = tb::make(
      Types::Mty_functor{.param = constant_node<Types::Param_unit>(), .res = res.mty()});
  sig_builder a;
  a.value(test::scoped("a", 5, 1), tb::value(tb::constr("int")));
  const Ident::t* s = test::scoped("S", 6, 1);
  const Env::t* env = Env::empty();
  env = bind_module(test::scoped("F", 7, 1), f, env);
  env = bind_module(test::scoped("G", 8, 1), g, env);
  env = bind_module(test::scoped("A", 9, 1), a.mty(), env);
  // The module type S has no definition. Abs, whose type is the path of S, therefore has neither
  // components nor a functor to apply.
  env = test::env_sigs::bind_modtype(s, std::nullopt, env);
  env = bind_module(test::scoped("Abs", 10, 1), tb::make(Types::Mty_ident{.path = Path::ident(s)}),
                    env);
  return env;
}

TEST_F(EnvLookup, ModuleFailuresNameThePartThatFailed) {
  const Env::t* env = modules_env();
  const Location::t loc = real_loc();
  // With errors set to false, a failed lookup raises the bare Not_found and says nothing about the
  // part that failed.
  auto module = [&](const Longident::t* l, bool errors = true) {
    return failure_of([&] { Env::Lookup::lookup_module(errors, false, loc, l, env); });
  };
  // Types have a lookup of their own here because the failure for a generative functor arises
  // inside a type path, such as G(A).t.
  auto type = [&](const Longident::t* l) {
    return failure_of([&] { Env::Lookup::lookup_type_full(true, false, loc, l, env); });
  };
  struct row {
    std::string got, expected;
  };
  // The text names the part that stopped the lookup, not the whole path: F.B.C already stops at F,
  // which is a functor, while A.M gets through A and fails on M. All the lookups run while the
  // table is built.
  const row rows[] = {
      {module(lid("A")), "ok"},
      {module(lid("F.B.C")), "Functor_has_no_components F"},
      {module(lid("Abs.M")), "Abstract_module_has_no_components Abs"},
      {module(lid("A.M")), "Unbound_module M (dotted)"},
      {module(lid("A.M"), false), "Not_found"},
      {type(tb::arena().make(Longident::Lid_dot{.prefix = lid_app(lid("G"), lid("A")),
                                                .name = tb::arena().make_string("t")})),
       "Generative_functor_in_type G"},
      {module(lid_app(lid("A"), lid("A"))), "Structure_applied A"},
      {module(lid_app(lid("Abs"), lid("A"))), "Abstract_module_applied Abs"},
      // In F(Q)(R) both arguments are unbound: R is looked up first.
      {module(lid_app(lid_app(lid("F"), lid("Q")), lid("R"))), "Unbound_module R"},
  };
  for (const row& r : rows) EXPECT_EQ(r.got, r.expected);
}

TEST_F(EnvLookup, ErrorsCarryTheFailingLookupsLocationAndEnvironment) {
  const Env::t* env = modules_env();
  // The call must raise: if it returns, FAIL ends the test at once.
  try {
    Env::lookup_module(real_loc(), lid("A.M"), env);
    FAIL();
  } catch (const Env::Error& e) {
    const auto& f = std::get<Env::Lookup_failure>(e.err());
    // The failure has to hold the very environment that was searched, hence the comparison of
    // pointers.
    EXPECT_EQ(f.env, env);
    EXPECT_FALSE(f.loc.ghost());
  }
}

TEST_F(EnvLookup, ApplicationsAreCheckedOnce) {
  const Env::t* env = modules_env();
  // The path is F(A).B.c, built from the inside out: the application, then B in its result, then c
  // in B.
  const Longident::t* fa_b_c = tb::arena().make(Longident::Lid_dot{
      .prefix = tb::arena().make(Longident::Lid_dot{.prefix = lid_app(lid("F"), lid("A")),
                                                    .name = tb::arena().make_string("B")}),
      .name = tb::arena().make_string("c")});
  auto [p, vd] = Env::Lookup::lookup_value(true, false, real_loc(), fa_b_c, env);
  EXPECT_EQ(Path::name(p), "F(A).B.c");
  // The path goes two levels below the application, and still the argument A is checked a single
  // time.
  EXPECT_EQ(checks, std::vector<std::string>{"A"});
  Env::Lookup::lookup_value(true, false, real_loc(), fa_b_c, env);
  EXPECT_EQ(checks.size(), 1u);  // the application's components are cached
  // The application can also be looked up as a module of its own, and its type is then the
  // signature that F returns.
  auto [mp, md] = Env::lookup_module(real_loc(), lid_app(lid("F"), lid("A")), env);
  EXPECT_EQ(Path::name(mp), "F(A)");
  EXPECT_EQ(md->md_type->kind, Types::Mty_signature::kind_v);
}

TEST_F(EnvLookup, ModulePathsWithoutLoading) {
  // Without loading, the unit is only recorded: its interface is looked for after typing.
  auto saved = Persistent_env::add_delayed_check_ref;
  // The checks put off until after typing are gathered here and not run; the test looks at their
  // number alone.
  std::vector<std::function<void()>> later;
  Persistent_env::add_delayed_check_ref = [&later](std::function<void()> c) {
    later.push_back(std::move(c));
  };
  const Env::t* env = Env::empty();
  // With this flag on and loading turned off, a name without any interface file is accepted as a
  // path, and a check is queued for later.
  Clflags::transparent_modules = true;
  const Path::t* p = Env::lookup_module_path(real_loc(), false, lid("Nowhere"), env);
  EXPECT_EQ(Path::name(p), "Nowhere");
  // The unit has not been searched for yet, so its absence has gone unnoticed so far.
  EXPECT_FALSE(Persistent_env::looked_up(Env::persistent_env(), "Nowhere"));
  EXPECT_EQ(later.size(), 1u);
  // The same name with loading turned on is looked for at once, and the missing interface becomes
  // an error.
  EXPECT_EQ(failure_of([&] { Env::lookup_module_path(real_loc(), true, lid("Nowhere"), env); }),
            "Unbound_module Nowhere");
  // The current unit cannot name itself, even when nothing would be loaded for it.
  Env::Current_unit::set("Self");
  EXPECT_EQ(failure_of([&] { Env::lookup_module_path(real_loc(), false, lid("Self"), env); }),
            "Unbound_module Self");
  // A module bound as illegally recursive is found by name, but the lookup reports the stored
  // reason and does not treat the name as unbound.
  const Env::t* rec = Env::enter_unbound_module("R", Env::module_unbound_reason::Illegal_recursion,
                                                env);
  EXPECT_EQ(failure_of([&] { Env::lookup_module(real_loc(), lid("R"), rec); }),
            "Illegal_recursive_module_reference");
  Persistent_env::add_delayed_check_ref = saved;
}

TEST_F(EnvLookup, ValuesAndTheirUnboundReasons) {
  const Env::t* env = modules_env();
  const Types::value_description* v = tb::value(tb::var());
  env = Env::add_value(test::local("v", 1), v, env);
  Location::t def = real_loc();
  // The environments build on each other: ghost adds g to env, and self adds s to ghost. The value
  // v can therefore be looked up in all three.
  const Env::t* ghost = Env::enter_unbound_value(
      "g", tb::make(Env::Ghost_recursive_value{.loc = def}), env);
  const Env::t* self = Env::enter_unbound_value(
      "s", constant_node<Env::Masked_self_variable>(), ghost);
  struct row {
    std::string got, expected;
  };
  // The missing-rec hint depends on where the lookup is made from. From a real location g gives
  // the hint, from this one the plain unbound error.
  Location::t ghost_loc = Location::none;
  // An instance variable lookup tells two failures apart: s and v have entries of another sort and
  // are "Not_an_instance_variable", while nope has no entry at all. The ill-formed name a#b is an
  // error of its own for lookup_value, but the find by name turns it into Not_found.
  const row rows[] = {
      {failure_of([&] { Env::lookup_value(real_loc(), lid("v"), env); }), "ok"},
      {failure_of([&] { Env::lookup_value(real_loc(), lid("A.a"), env); }), "ok"},
      {failure_of([&] { Env::lookup_value(real_loc(), lid("A.z"), env); }),
       "Unbound_value z (dotted)"},
      {failure_of([&] { Env::lookup_value(real_loc(), lid("g"), ghost); }),
       "Unbound_value g rec hint"},
      {failure_of([&] { Env::lookup_value(ghost_loc, lid("g"), ghost); }), "Unbound_value g"},
      {failure_of([&] { Env::lookup_value(real_loc(), lid("s"), self); }),
       "Inaccessible_self_variable s"},
      {failure_of([&] { Env::lookup_instance_variable(real_loc(), "s", self); }),
       "Not_an_instance_variable"},
      {failure_of([&] { Env::lookup_instance_variable(real_loc(), "v", self); }),
       "Not_an_instance_variable"},
      {failure_of([&] { Env::lookup_instance_variable(real_loc(), "nope", self); }),
       "Unbound_instance_variable"},
      {failure_of([&] { Env::lookup_value(real_loc(), lid("a#b"), env); }),
       "Invalid_value_name a#b"},
      {failure_of([&] { Env::find_value_by_name(lid("a#b"), env); }), "Not_found"},
  };
  for (const row& r : rows) EXPECT_EQ(r.got, r.expected);
}

TEST_F(EnvLookup, ConstructorsAndLabels) {
  // type t = C | D; type r = { f : int }, under M, and C bound again locally.
  const Ident::t* m = test::scoped("M", 1, 1);
  const Ident::t* t = test::scoped("t", 2, 1);
  const Ident::t* r = test::scoped("r", 3, 1);
  auto variant = tb::make(Types::Type_variant{
      .cstrs = tb::list({tb::constructor("C", tb::args_tuple({})),
                         tb::constructor("D", tb::args_tuple({}))}),
      .repr = Types::variant_representation::Variant_regular});
  auto record = tb::make(Types::Type_record{
      .labels = tb::list({tb::label("f", tb::constr("int"))}),
      .repr = constant_node<Types::Record_regular>()});
  sig_builder s;
  s.type(t, tb::type_decl({}, variant)).type(r, tb::type_decl({}, record));
  const Env::t* env = bind_module(m, s.mty(), Env::empty());

  // The lookup_all_ forms hand a failure back as a value and do not raise it, so the caller can
  // decide later whether to report it.
  auto cs = Env::lookup_all_constructors(real_loc(), Env::constructor_usage::Constr_construct,
                                         lid("M.C"), env);
  ASSERT_TRUE(cs.is_ok());
  EXPECT_EQ(cs.value().size(), 1u);
  auto missing = Env::lookup_all_labels(real_loc(), Env::label_usage::Label_read, lid("M.g"), env);
  ASSERT_TRUE(missing.is_error());
  EXPECT_EQ(missing.error().error.index(), 3u);  // Unbound_record_field
  // Here the module before the dot is what is missing, and that failure too comes back as a value.
  auto no_unit =
      Env::lookup_all_labels(real_loc(), Env::label_usage::Label_read, lid("Missing.g"), env);
  EXPECT_TRUE(no_unit.is_error());
  EXPECT_EQ(Env::lookup_label(real_loc(), Env::label_usage::Label_read, lid("M.f"), env)
                ->ldesc_name,
            "f");

  const Path::t* tp = Path::dot(Path::ident(m), "t");
  const Path::t* rp = Path::dot(Path::ident(m), "r");
  // The pair counts the constructors and the labels of the type at a path. The two constructors of
  // t give (2, 0) and the one label of r gives (0, 1).
  auto from = [&](const Path::t* p) {
    return std::pair{
        Env::lookup_all_constructors_from_type(real_loc(), Env::constructor_usage::Constr_pattern,
                                               p, env)
            .size(),
        Env::lookup_all_labels_from_type(real_loc(), Env::label_usage::Label_read, p, env)
            .size()};
  };
  EXPECT_EQ(from(tp), (std::pair<size_t, size_t>{2, 0}));
  EXPECT_EQ(from(rp), (std::pair<size_t, size_t>{0, 1}));
  // A path that leads to no type gives two empty lists and raises nothing.
  EXPECT_EQ(from(Path::dot(Path::ident(m), "nope")), (std::pair<size_t, size_t>{0, 0}));

  // "*predef*" names the predefined constructors even when they are shadowed.
  const Env::t* shadowing = Env::add_type(
      false, test::scoped("o", 4, 1),
      tb::type_decl({}, tb::make(Types::Type_variant{
                            .cstrs = tb::list({tb::constructor("None", tb::args_tuple({}))}),
                            .repr = Types::variant_representation::Variant_regular})),
      Env::initial_safe_string());
  // The predefined None belongs to option and the shadowing one to the type o, so the path of the
  // result type tells which of them was found.
  const Types::constructor_description* none = Env::lookup_constructor(
      real_loc(), Env::constructor_usage::Constr_construct, lid("*predef*.None"), shadowing);
  EXPECT_EQ(Path::name(Btype::cstr_type_path(none)), "option");
  // Without the prefix the newest None is found. The find by name and the reporting lookup must
  // agree on it, down to the same result type object.
  EXPECT_EQ(Env::find_constructor_by_name(lid("None"), shadowing)->cdesc_res,
            Env::lookup_constructor(real_loc(), Env::constructor_usage::Constr_construct,
                                    lid("None"), shadowing)
                ->cdesc_res);

  // A miss is the same failure whether it is returned or raised, reported in the environment
  // searched: the initial one under "*predef*".
  struct miss {
    const char* name;
    bool label;
    // The environment searched, and further down the one the failure has to carry. They differ in
    // the "*predef*" row alone, where the search moves to the initial environment.
    const Env::t* in;
    size_t kind;  // index in lookup_error
    const Env::t* reported_in;
  };
  // These are positions in the error variant, counted from 0 as in the list of names in
  // failure_of: value, type, constructor, record field.
  const size_t unbound_constructor = 2, unbound_record_field = 3;
  const miss misses[] = {
      {"g", true, env, unbound_record_field, env},
      {"E", false, env, unbound_constructor, env},
      {"M.E", false, env, unbound_constructor, env},
      {"*predef*.Nope", false, shadowing, unbound_constructor, Env::initial_safe_string()},
  };
  // Each name is looked up twice, by the form that returns its failure and by the one that raises
  // it, and both must give the same kind and environment.
  for (const miss& m : misses) {
    SCOPED_TRACE(m.name);
    // The failure is copied out of the result, which ends with the branch it is made in.
    std::optional<Env::Lookup_failure> returned;
    if (m.label) {
      auto r = Env::lookup_all_labels(real_loc(), Env::label_usage::Label_read, lid(m.name), m.in);
      if (r.is_error()) returned = r.error();
    } else {
      auto r = Env::lookup_all_constructors(real_loc(), Env::constructor_usage::Constr_construct,
                                            lid(m.name), m.in);
      if (r.is_error()) returned = r.error();
    }
    // The optional has to be checked with ASSERT, since the lines after it read its content.
    ASSERT_TRUE(returned.has_value());
    EXPECT_EQ(returned->error.index(), m.kind);
    EXPECT_EQ(returned->env, m.reported_in);
    std::optional<Env::Lookup_failure> raised;
    try {
      if (m.label)
        Env::lookup_label(real_loc(), Env::label_usage::Label_read, lid(m.name), m.in);
      else
        Env::lookup_constructor(real_loc(), Env::constructor_usage::Constr_construct, lid(m.name),
                                m.in);
    } catch (const Env::Error& e) {
      // An Env::Error of another kind leaves raised empty, and the assertion below then reports it
      // under the traced name.
      if (const auto* f = std::get_if<Env::Lookup_failure>(&e.err())) raised = *f;
    }
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->error.index(), m.kind);
    EXPECT_EQ(raised->env, m.reported_in);
  }
}

}  // namespace
}  // namespace tavik
