// The environment's data model: usage records and their complaints, summaries, what two
// environments differ by, modules named by compilation units, shadowing reports, flags, addresses,
// the unit being compiled, and the module's global state.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tavik/parsing/asttypes.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/longident.h"
#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tests/support/type_builder.h"
#include "tests/typing/idents.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/typers/typecore_delayed.h"
#include "tavik/typing/types/predef.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/format.h"

namespace tavik {
namespace {

using Asttypes::mutable_flag;
using Asttypes::private_flag;
using CU = Warnings::constructor_usage;
using FU = Warnings::field_usage;

// Each row runs a set of uses through add_constructor_usage on new flags, then asks for the
// complaint. No expected value means that the constructor is used well enough.
TEST(EnvUsage, ConstructorComplaints) {
  using K = Env::constructor_usage;
  struct row {
    bool rebind;
    private_flag priv;
    std::vector<K> uses;
    std::optional<CU> expected;
  };
  // With several uses the more specific complaint wins: a pattern alone gives Constr_not_built, an
  // export as private alone gives Constr_private_only, and both together give Constr_not_built
  // again.
  const row rows[] = {
      {false, private_flag::Public, {}, CU::Constr_unused},
      {false, private_flag::Public, {K::Constr_construct}, std::nullopt},
      {false, private_flag::Public, {K::Constr_pattern}, CU::Constr_not_built},
      {false, private_flag::Public, {K::Constr_exported_private}, CU::Constr_private_only},
      {false, private_flag::Public, {K::Constr_pattern, K::Constr_exported_private},
       CU::Constr_not_built},
      {false, private_flag::Public, {K::Constr_exported}, std::nullopt},
      // Private constructors and rebinds: any use at all is enough.
      {false, private_flag::Private, {}, CU::Constr_unused},
      {false, private_flag::Private, {K::Constr_pattern}, std::nullopt},
      {true, private_flag::Public, {K::Constr_exported_private}, std::nullopt},
      {true, private_flag::Public, {}, CU::Constr_unused},
  };
  for (const row& r : rows) {
    // New flags for each row, as uses only add up and would otherwise carry over into the next
    // one.
    Env::constructor_usage_flags cu = Env::constructor_usages();
    for (K k : r.uses) Env::add_constructor_usage(cu, k);
    EXPECT_EQ(Env::constructor_usage_complaint(r.rebind, r.priv, cu), r.expected)
        << "rebind " << r.rebind << ", " << r.uses.size() << " uses";
  }
  Env::constructor_usage_flags all = Env::constructor_usages();
  Env::add_constructor_usage(all, K::Constr_exported);
  // A full export stands for all three kinds of use at once. This is why the Constr_exported row
  // above has no complaint without a separate construction.
  EXPECT_TRUE(all.constructed && all.matched && all.exported_private);
}

// A field can be used in one way and still lack another, so the complaint depends on the two flags
// as much as on the uses.
TEST(EnvUsage, LabelComplaints) {
  using K = Env::label_usage;
  struct row {
    private_flag priv;
    mutable_flag mut;
    std::vector<K> uses;
    std::optional<FU> expected;
  };
  // The same single use is judged differently: Label_mutate leaves a private field unused, but
  // makes a public mutable one merely not read. Label_read is enough for an immutable field, while
  // a mutable one is then reported as not mutated.
  const row rows[] = {
      {private_flag::Private, mutable_flag::Mutable, {K::Label_mutate}, FU::Field_unused},
      {private_flag::Private, mutable_flag::Immutable, {K::Label_read}, std::nullopt},
      {private_flag::Public, mutable_flag::Immutable, {}, FU::Field_unused},
      {private_flag::Public, mutable_flag::Immutable, {K::Label_construct}, FU::Field_not_read},
      {private_flag::Public, mutable_flag::Immutable, {K::Label_exported_private}, std::nullopt},
      {private_flag::Public, mutable_flag::Mutable, {K::Label_read}, FU::Field_not_mutated},
      {private_flag::Public, mutable_flag::Mutable, {K::Label_mutate}, FU::Field_not_read},
      {private_flag::Public, mutable_flag::Mutable, {K::Label_construct}, FU::Field_not_read},
      {private_flag::Public, mutable_flag::Mutable, {}, FU::Field_unused},
      {private_flag::Public, mutable_flag::Mutable, {K::Label_read, K::Label_mutate},
       std::nullopt},
      {private_flag::Public, mutable_flag::Mutable, {K::Label_exported}, std::nullopt},
  };
  for (const row& r : rows) {
    Env::label_usage_flags lu = Env::label_usages();
    for (K k : r.uses) Env::add_label_usage(lu, k);
    EXPECT_EQ(Env::label_usage_complaint(r.priv, r.mut, lu), r.expected) << r.uses.size();
  }
  EXPECT_TRUE(Env::is_mutating_label_usage(K::Label_mutate));
  // Building a record sets the field too, but that does not count as mutating it.
  EXPECT_FALSE(Env::is_mutating_label_usage(K::Label_construct));
}

TEST(EnvSummary, MapSummaryRebuildsOnlyThePrevious) {
  const Env::summary* base = constant_node<Env::Summary_empty>();
  // A second summary, distinct from the empty one, so that a replaced `previous` can be recognised
  // by its address.
  const Env::summary* other =
      Env::make_summary(Env::Summary_functor_arg{.previous = base, .id = test::local("X", 1)});
  const Env::summary* s = Env::make_summary(
      Env::Summary_open{.previous = base, .path = test::types::path("M")});
  // The argument is ignored, so whatever map_summary passes through this function comes out as
  // `other`.
  auto to_other = [other](const Env::summary*) { return other; };

  const Env::summary* m = Env::map_summary(to_other, s);
  ASSERT_EQ(m->kind, Env::Summary_open::kind_v);
  EXPECT_EQ(as<Env::Summary_open>(m)->previous, other);
  // The rest of the node is carried over: the path is the same node, not an equal copy.
  EXPECT_EQ(as<Env::Summary_open>(m)->path, as<Env::Summary_open>(s)->path);
  // The summary given is left as it was; the change is made in a new node.
  EXPECT_EQ(as<Env::Summary_open>(s)->previous, base);
  // The empty summary has nothing before it, so it comes back as itself and not as `other`.
  EXPECT_EQ(Env::map_summary(to_other, base), base);
  EXPECT_EQ(Env::previous_summary(m), other);
  // Null marks the start of the chain, so a walk back through the summaries has to stop there.
  EXPECT_EQ(Env::previous_summary(base), nullptr);
}

// An environment built field by field, as the adders (later) will.
struct env_builder {
  // Starts as a copy of the shared empty environment, so the adders write to the builder and not
  // to the node that all users of Env::empty() see.
  Env::t e = *Env::empty();

  // Values, like types, sit directly in the environment, so the new table is simply stored in the
  // copy. Each adder returns the builder, which lets calls be chained.
  env_builder& value(const Ident::t* id) {
    e.values = Env::Name_table::add(
        id, Env::value_entry{Env::Value_bound{Typing_arena::current().make<Env::value_data>()}},
        e.values);
    return *this;
  }
  env_builder& constructor(const Ident::t* id, const Types::constructor_tag* tag) {
    auto* desc = Typing_arena::current().make<Types::constructor_description>();
    desc->cdesc_tag = tag;
    auto* cda = Typing_arena::current().make(Env::constructor_data{.description = desc});
    // Constructors, modules and classes lie behind `rare`, which environments may share, so they
    // are written through own_rare. The right side of the assignment is evaluated first, so the
    // table to extend is read from `rare` before own_rare is called.
    Env::detail::own_rare(&e)->constructors = Env::Component_table::add(
        id, static_cast<const Env::constructor_data*>(cda), e.rare->constructors);
    return *this;
  }
  env_builder& module(const Ident::t* id) {
    // The entry is a local one, which is how the module searches below tell a bound module from a
    // compilation unit.
    Env::detail::own_rare(&e)->modules = Env::Name_table::add(
        id, Env::module_entry{Env::Module_local{Typing_arena::current().make<Env::module_data>()}},
        e.rare->modules);
    return *this;
  }
  env_builder& klass(const Ident::t* id) {
    Env::detail::own_rare(&e)->classes = Env::Name_table::add(
        id, static_cast<const Env::class_data*>(Typing_arena::current().make<Env::class_data>()),
        e.rare->classes);
    return *this;
  }
  env_builder& type(const Ident::t* id) {
    e.types = Env::Name_table::add(
        id, static_cast<const Env::type_data*>(Typing_arena::current().make<Env::type_data>()),
        e.types);
    return *this;
  }
  // Gives a snapshot in the current arena: later calls on the builder do not change it, and it may
  // outlive the builder.
  const Env::t* get() const { return Typing_arena::current().make<Env::t>(e); }
};

// The path decides whether the extension is local: one that is a bare local identifier is, one
// with a dot such as "M.ext" is not.
const Types::constructor_tag* ext_tag(const Path::t* p) {
  return Typing_arena::current().make(Types::Tag_extension{.path = p, .constant = true});
}

TEST(EnvData, DiffListsNewLocalBindingsByNamespace) {
  const Ident::t* a = test::local("a", 1);
  const Ident::t* b = test::local("b", 2);
  const Ident::t* e_local = test::local("E", 3);
  const Ident::t* e_outer = test::local("F", 4);
  const Ident::t* c_plain = test::local("C", 5);
  const Ident::t* m = test::local("M", 6);
  const Ident::t* k = test::local("k", 7);
  env_builder one;
  one.value(a);
  // Taken before the builder is copied and extended, so env1 holds a alone, and it is the same
  // identifier a that env2 has.
  const Env::t* env1 = one.get();
  env_builder two = one;
  // The bindings are added in an order unlike the expected one, classes first, so the test shows
  // that the result follows the namespaces and not the order of adding.
  two.klass(k)
      .module(m)
      .value(b)
      .type(test::local("t", 8))
      .constructor(e_local, ext_tag(Path::ident(test::local("ext", 9))))
      .constructor(e_outer, ext_tag(test::types::path("Stdlib.exn")))
      .constructor(c_plain, Typing_arena::current().make(Types::Tag_constant{.n = 0}));
  const Env::t* env2 = two.get();

  // Of the seven new bindings four are listed: value, constructor, module, class. The type t is
  // left out, and so are F, whose extension path has a dot, and C, which is no extension. For E
  // the key itself is given, not the identifier inside its tag.
  EXPECT_EQ(Env::diff(env1, env2), (std::vector<const Ident::t*>{b, e_local, m, k}));
  EXPECT_TRUE(Env::diff(env2, env2).empty());
  // Bindings that only the first environment has are not reported.
  EXPECT_TRUE(Env::diff(env2, env1).empty());
}

TEST(EnvData, ExtensionConstructors) {
  env_builder b;
  b.constructor(test::local("E", 1), ext_tag(Path::ident(test::local("ext", 2))))
      .constructor(test::local("F", 3), ext_tag(test::types::path("M.ext")))
      .constructor(test::local("C", 4), Typing_arena::current().make(Types::Tag_block{.n = 0}));
  const Env::t* env = b.get();
  // Takes the innermost candidate. front() needs at least one, so only names bound above may be
  // asked for.
  auto find = [env](const char* name) {
    return Env::Component_table::find_all(false, name, env->rare->constructors).front().first;
  };
  EXPECT_TRUE(Env::is_ext(find("E")) && Env::is_local_ext(find("E")));
  EXPECT_TRUE(Env::is_ext(find("F")) && !Env::is_local_ext(find("F")));
  // A block tag belongs to an ordinary constructor; being local is a property of extensions, so
  // both answers are false.
  EXPECT_TRUE(!Env::is_ext(find("C")) && !Env::is_local_ext(find("C")));
}

// For tests that write the unit's name, the usage tables or the hooks. These live outside any
// environment, so without a reset before each test the outcome would depend on the order of the
// tests.
class EnvState : public test::Fresh_state {};

TEST_F(EnvState, UnboundCapitalisedNamesAreCompilationUnitsButNotTheCurrentOne) {
  const Ident::t* local_m = test::scoped("M", 1, 1);
  env_builder b;
  b.module(local_m);
  const Env::t* env = b.get();

  // A module bound in the table comes before a compilation unit of the same name.
  auto [p, e] = Env::find_name_module(false, "M", env->rare->modules);
  EXPECT_TRUE(Path::same(p, Path::ident(local_m)));
  EXPECT_TRUE(std::holds_alternative<Env::Module_local>(e));

  // Nothing binds "Unit", so the name is taken for a compilation unit: the entry holds no data and
  // the path is a persistent identifier.
  auto [pu, eu] = Env::find_name_module(false, "Unit", env->rare->modules);
  EXPECT_TRUE(std::holds_alternative<Env::Module_persistent>(eu));
  EXPECT_TRUE(Path::same(pu, Path::ident(Ident::create_persistent("Unit"))));
  EXPECT_TRUE(std::holds_alternative<Env::Module_persistent>(
      Env::find_same_module(Ident::create_persistent("Unit"), env->rare->modules)));
  // This identifier has the name of the bound M but another stamp. It is not persistent, so there
  // is no falling back on a compilation unit.
  EXPECT_THROW(Env::find_same_module(test::scoped("M", 2, 1), env->rare->modules), Not_found);

  // From here on the same two searches must fail: a unit cannot refer to itself by name while it
  // is being compiled.
  Env::Current_unit::set("Unit");
  EXPECT_THROW(Env::find_name_module(false, "Unit", env->rare->modules), Not_found);
  EXPECT_THROW(Env::find_same_module(Ident::create_persistent("Unit"), env->rare->modules),
               Not_found);
  EXPECT_TRUE(Env::Current_unit::is("Unit"));
  EXPECT_TRUE(Env::Current_unit::is_ident(Ident::create_persistent("Unit")));
  // A local identifier that happens to have the unit's name is not the unit.
  EXPECT_FALSE(Env::Current_unit::is_ident(test::local("Unit", 3)));
  EXPECT_TRUE(Env::Current_unit::is_path(Path::ident(Ident::create_persistent("Unit"))));
  // Only the unit's own path counts, not the path of something inside it.
  EXPECT_FALSE(Env::Current_unit::is_path(test::types::path("Unit.M")));
}

TEST_F(EnvState, ResetEmptiesTheCurrentUnit) {
  // The fixture's reset ran before this test, whatever the one before set.
  EXPECT_EQ(Env::Current_unit::get(), "");
  // Sets a name first, so that the empty one seen after the reset is due to the reset.
  Env::Current_unit::set("A");
  test::reset_global_state();
  EXPECT_EQ(Env::Current_unit::get(), "");
}

TEST_F(EnvState, ShadowingReportsNameTheKindHidden) {
  using namespace Env;  // the report kinds, as the table writes them
  // These data are left empty: for the kinds listed here the answer depends on a pair being
  // present and not on what it holds.
  const auto* cls = Typing_arena::current().make<class_data>();
  const auto* ty = Typing_arena::current().make<type_data>();
  struct row {
    shadowing_report report;
    std::optional<std::string> expected;
  };
  // A pair of two null pointers still counts as hiding something, while a report without a pair
  // gives no answer. Shadow_module and Shadow_component differ as kinds but share the word
  // "module".
  const row rows[] = {
      {{Shadow_value{{std::pair{value_entry{Value_unbound{}}, value_entry{Value_unbound{}}}}}},
       "value"},
      {{Shadow_value{}}, std::nullopt},
      {{Shadow_type{{std::pair{ty, ty}}}}, "type"},
      {{Shadow_module{{std::pair{module_entry{Module_persistent{}},
                                 module_entry{Module_persistent{}}}}}},
       "module"},
      {{Shadow_component{{std::pair<const module_data*, const module_data*>{nullptr, nullptr}}}},
       "module"},
      {{Shadow_module_type{{std::pair<const modtype_data*, const modtype_data*>{}}}},
       "module type"},
      {{Shadow_class{{std::pair{cls, cls}}}}, "class"},
      {{Shadow_class_type{{std::pair<const cltype_data*, const cltype_data*>{}}}}, "class type"},
      {{Shadow_class_type{}}, std::nullopt},
  };
  for (const row& r : rows)
    EXPECT_EQ(check_shadowing(empty(), r.report), r.expected) << r.report.kind.index();
}

TEST_F(EnvState, ShadowedConstructorsAndLabelsCountOnlyForAnotherTypeConstructor) {
  // The hook is global, so the real function is kept and put back at the end.
  auto saved = Env::same_constr_ref;
  // Same head constructor: the very same node, for this test.
  Env::same_constr_ref = [](const Env::t*, Types::type_expr* a, Types::type_expr* b) {
    return a == b;
  };
  Types::type_expr* t1 = test::types::constr("t");
  Types::type_expr* t2 = test::types::constr("u");
  // Only the result type is filled in, as that is what the two constructors are compared by.
  auto cstr = [](Types::type_expr* res) {
    auto* d = Typing_arena::current().make<Types::constructor_description>();
    d->cdesc_res = res;
    return static_cast<const Env::constructor_data*>(
        Typing_arena::current().make(Env::constructor_data{.description = d}));
  };
  auto label = [](Types::type_expr* res) {
    auto* d = Typing_arena::current().make<Types::label_description>();
    d->ldesc_res = res;
    return static_cast<const Types::label_description*>(d);
  };
  const Env::t* env = Env::empty();
  // The types t and u differ, so hiding one constructor by the other is reported.
  EXPECT_EQ(Env::check_shadowing(env, {Env::Shadow_constructor{{std::pair{cstr(t1), cstr(t2)}}}}),
            "constructor");
  // Two different descriptions with the same result type: the hiding stays within one type and is
  // not reported.
  EXPECT_EQ(Env::check_shadowing(env, {Env::Shadow_constructor{{std::pair{cstr(t1), cstr(t1)}}}}),
            std::nullopt);
  EXPECT_EQ(Env::check_shadowing(env, {Env::Shadow_label{{std::pair{label(t2), label(t1)}}}}),
            "label");
  EXPECT_EQ(Env::check_shadowing(env, {Env::Shadow_label{{std::pair{label(t2), label(t2)}}}}),
            std::nullopt);
  EXPECT_EQ(Env::check_shadowing(env, {Env::Shadow_label{}}), std::nullopt);
  // A failed EXPECT does not end the test, so this is reached after mismatches too. The test of
  // the forward references below needs the real function.
  Env::same_constr_ref = saved;
}

TEST(EnvData, FlagsConstraintsAndPaths) {
  const Env::t* e = Env::empty();
  const Env::t* s = Env::in_signature(true, e);
  EXPECT_TRUE(Env::is_in_signature(s));
  // in_signature gives another environment and leaves its argument alone; the empty one is shared
  // by all, so this matters.
  EXPECT_FALSE(Env::is_in_signature(e));
  EXPECT_FALSE(Env::is_in_signature(Env::in_signature(false, s)));
  // The flag is no binding, so setting or clearing it adds nothing to the summary.
  EXPECT_EQ(Env::in_signature(false, s)->summary, e->summary);

  EXPECT_FALSE(Env::has_local_constraints(e));
  Env::t c = *e;
  const Path::t* p = test::types::path("M.t");
  std::pair<const Path::t*, const Types::type_declaration*> binding{p, nullptr};
  // `c` is only a shallow copy of the empty environment, so its rare part is made its own before
  // the write. The declaration may be null here because the question is only whether there is any
  // binding.
  Env::detail::own_rare(&c)->local_constraints.bindings =
      Typing_arena::current().make_list({binding});
  EXPECT_TRUE(Env::has_local_constraints(&c));

  EXPECT_TRUE(Env::is_ident(test::types::path("M")));
  EXPECT_FALSE(Env::is_ident(p));

  const Types::module_declaration* md = Env::md(nullptr);
  EXPECT_TRUE(md->md_attributes.empty());
  // Without a uid given, the declaration gets the internal one, as for a module that has no place
  // in the source.
  EXPECT_TRUE(std::holds_alternative<Shape::Uid::Internal>(md->md_uid));
}

TEST(EnvData, PrintAddress) {
  const Env::address* root =
      Typing_arena::current().make(Env::Address_ident{.id = test::local("M", 4)});
  const Env::address* dot = Typing_arena::current().make(Env::Address_dot{.parent = root, .position = 3});
  // The parent is itself a position, so the printer has to go down to the root first: M, then
  // M.[3], then M.[3].[0]. The stamp 4 is not printed.
  const Env::address* dot2 = Typing_arena::current().make(Env::Address_dot{.parent = dot, .position = 0});
  EXPECT_EQ(Format::asprintf("%a", Env::print_address, root), "M");
  EXPECT_EQ(Format::asprintf("%a", Env::print_address, dot2), "M.[3].[0]");
}

TEST_F(EnvState, ResettingTheStoreForgetsUsageCallbacks) {
  Types::Uid uid = Shape::Uid::mk("Unit");
  int runs = 0;
  // The callback holds a local variable by reference, so it must not stay in the global table
  // after the test. The reset below removes it.
  Env::value_usage_table->add(uid, [&runs] { ++runs; });
  Env::register_uid(uid, Location::none);
  Env::required_globals->push_back(Ident::create_persistent("A"));
  *Env::last_env = Env::in_signature(true, Env::empty());
  (*Env::value_usage_table->find_opt(uid))();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(Env::get_uid_to_loc_tbl().length(), 1u);

  // One reset has to clear every one of the stores filled above: the usage callbacks, the
  // locations, the required globals and the last environments.
  test::reset_global_state();
  EXPECT_EQ(Env::value_usage_table->find_opt(uid), nullptr);
  EXPECT_EQ(Env::get_uid_to_loc_tbl().length(), 0u);
  EXPECT_TRUE(Env::required_globals->empty());
  // The comparison is of addresses: the reset puts back the shared empty environment itself.
  EXPECT_EQ(*Env::last_env, Env::empty());
  EXPECT_EQ(*Env::last_reduced_env, Env::empty());
}

// Finds see every registration made before them, however registrations and finds interleave,
// and the newest binding of a uid hides the older ones.
TEST_F(EnvState, UidLocationsAnswerFindsBetweenRegistrations) {
  auto loc = [](int line) {
    Lexing::position p{interned_string("a.qx"), line, 0, 0};
    return Location::t(p, p);
  };
  // -1 stands for no location, as the lines registered here are 0 or more.
  auto line_of = [](const Location::t* l) { return l ? l->start_pos().line_number : -1; };
  std::vector<Types::Uid> uids;
  // The uids are all made for one unit name and still differ, so each can have its own location.
  for (int i = 0; i < 40; ++i) uids.push_back(Shape::Uid::mk("Unit"));
  // The reference is taken once and used across later registrations and the reset, so the table
  // has to stay the same object throughout.
  const Env::uid_locations_table& tbl = Env::get_uid_to_loc_tbl();
  EXPECT_EQ(line_of(tbl.find_opt(uids[0])), -1);
  for (int i = 0; i < 20; ++i) Env::register_uid(uids[i], loc(i));
  EXPECT_EQ(line_of(tbl.find_opt(uids[3])), 3);
  EXPECT_EQ(line_of(tbl.find_opt(uids[25])), -1);
  for (int i = 20; i < 40; ++i) Env::register_uid(uids[i], loc(i));
  // A second location for a uid registered among the first twenty, after a find has already
  // answered 3 for it: an answer kept from that find would now be out of date.
  Env::register_uid(uids[3], loc(100));
  for (int i = 0; i < 40; ++i) EXPECT_EQ(line_of(tbl.find_opt(uids[i])), i == 3 ? 100 : i) << i;
  EXPECT_EQ(tbl.find(uids[3]).start_pos().line_number, 100);
  // 40 uids and one repeat: the older binding is hidden, not replaced, and still counts.
  EXPECT_EQ(tbl.length(), 41u);
  ASSERT_EQ(tbl.bindings().size(), 41u);
  EXPECT_TRUE(Shape::Uid::equal(tbl.bindings()[3].first, uids[3]));  // oldest first
  EXPECT_EQ(tbl.bindings()[3].second.start_pos().line_number, 3);
  EXPECT_THROW(tbl.find(Shape::Uid::mk("Unit")), Not_found);
  Env::reset_declaration_caches();
  EXPECT_EQ(line_of(tbl.find_opt(uids[3])), -1);
  EXPECT_EQ(tbl.length(), 0u);
  // The table must take registrations again after being emptied, and find them.
  Env::register_uid(uids[5], loc(5));
  EXPECT_EQ(line_of(tbl.find_opt(uids[5])), 5);
}

// The type algebra fills the constructor-equality hook, the type printer the printers of long
// identifiers and paths, and the module-type operations the strengthening at their start-up;
// the expression typer takes the delayed checks.
TEST(EnvForwardRefs, FilledByLaterModulesOrFailingPlaceholders) {
  const Env::t* e = Env::initial_safe_string();
  Types::type_expr* int1 = test::types::constr(Predef::path_int);
  // The two nodes for int are made separately, so the answer has to come from comparing the
  // constructors and not the addresses.
  EXPECT_TRUE(Env::same_constr_ref(e, int1, test::types::constr(Predef::path_int)));
  EXPECT_FALSE(Env::same_constr_ref(e, int1, test::types::constr(Predef::path_bool)));
  // A type variable has no head constructor, so it equals none.
  EXPECT_FALSE(Env::same_constr_ref(e, int1, test::types::var()));

  // check_functor_application_ref is filled by the inclusion checks and
  // check_well_formed_module_ref by module typing (their own tests call them); the expression
  // typer takes the delayed checks.
  int queued = 0;
  const std::function<void()> check = [&queued] { ++queued; };
  Env::add_delayed_check_ref(check);
  Typecore::force_delayed_checks();
  // The check ran once, and only when forced: adding it merely put it in the queue.
  EXPECT_EQ(queued, 1);
}

// The environment's start-up builds the initial environments while every reference it owns
// holds its placeholder, so building them must call none; it ends by registering the report of
// its errors. Run in a child, as start-up runs once per process.
TEST(EnvStartup, InitialEnvironmentsAreBuiltWhileReferencesArePlaceholders) {
  // The child overwrites a hook and registers cells a second time. In a process of its own this
  // cannot disturb the other tests.
  test::process_result p = test::run_forked([] {
    Location::init();  // no error converter registered
    // Puts in a function that answers true, so the check below fails unless Env::init itself
    // brings back the placeholder.
    Env::same_constr_ref = [](const Env::t*, Types::type_expr*, Types::type_expr*) { return true; };
    // The cells register again, in a registry of their own.
    Local_store::detail::scoped_registry cells;
    Env::init();
    // The results are gathered as text because EXPECT failures in the child would not be counted
    // by the parent, which compares the output instead.
    std::string out;
    auto check = [&out](bool ok, const char* what) {
      out += std::string(what) + (ok ? " ok\n" : " NO\n");
    };
    bool placeholder = false;
    try {
      // Null arguments will do, as the placeholder throws before it could look at them.
      Env::same_constr_ref(Env::empty(), nullptr, nullptr);
    } catch (const Assert_failure&) {
      placeholder = true;
    }
    check(placeholder, "placeholder");
    const Env::t* safe = Env::initial_safe_string();
    const Env::t* unsafe = Env::initial_unsafe_string();
    check(Env::bound_type("int", safe) && Env::bound_type("bytes", unsafe), "predefined types");
    check(safe != unsafe && !Env::same_types(safe, unsafe), "two environments");
    // The lookup starts from the empty environment, which binds nothing, so a constructor named
    // through "*predef*" has to be found without the environment's tables.
    check(Env::lookup_all_constructors(Location::none, Env::constructor_usage::Constr_construct,
                                       Longident::parse(Typing_arena::current(), "*predef*.None"),
                                       Env::empty(), false)
              .is_ok(),
          "predef constructors");
    const Env::t* reduced = Env::keep_only_summary(safe);
    // The summary is the same node but the tables are gone: "int", bound in the full environment,
    // is no longer found.
    check(reduced->summary == safe->summary && !Env::bound_type("int", reduced), "reduced");
    // Location::init left no converter behind, so a report here shows that Env::init registered
    // its own.
    check(Location::error_of_exn(Env::Error(Env::Invalid_value_name{Location::none, "x#"}))
              .has_value(),
          "error report");
    std_out().output_string(out);
  });
  EXPECT_EQ(p.status, 0) << p.err;
  // The lines come in the order of the checks, so a missing one shows where the child stopped.
  EXPECT_EQ(p.out,
            "placeholder ok\npredefined types ok\ntwo environments ok\npredef constructors ok\n"
            "reduced ok\nerror report ok\n");
}

}  // namespace
}  // namespace tavik
