// Extending environments: what each add and enter binds and records in the summary, signatures,
// unbound names, and the registration of declarations for the unused-declaration warnings
// (checks queued on a fake delayed-check queue, run by the test).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tavik/parsing/location.h"
#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tests/typing/env_sigs.h"
#include "tests/typing/idents.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/shape.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/format.h"
#include "tavik/utils/warnings.h"

namespace tavik {
namespace {

namespace tb = test::types;

class EnvAdd : public test::env_sigs::queued_checks {
 protected:
  static Location::t real_loc() { return test::env_sigs::real_loc(); }
  static Types::Uid item_uid() { return Shape::Uid::mk("Unit"); }

  const Types::value_description* value_decl() const {
    auto* d = Typing_arena::current().make<Types::value_description>(*tb::value(tb::var()));
    d->val_loc = real_loc();
    d->val_uid = item_uid();
    return d;
  }
  // A variant type with constructors of their own uids, at a real location unless ghost.
  const Types::type_declaration* variant_decl(std::initializer_list<const char*> names,
                                              bool ghost = false) const {
    std::vector<const Types::constructor_declaration*> cs;
    for (const char* n : names) {
      auto* c = Typing_arena::current().make<Types::constructor_declaration>(
          *tb::constructor(n, tb::args_tuple({})));
      c->cd_uid = item_uid();
      c->cd_loc = real_loc();
      cs.push_back(c);
    }
    auto* d = Typing_arena::current().make<Types::type_declaration>(*tb::type_decl(
        {}, tb::make(Types::Type_variant{.cstrs = tb::arena().make_list(cs),
                                         .repr = Types::variant_representation::Variant_regular})));
    d->type_loc = real_loc();
    d->type_loc.set_ghost(ghost);
    d->type_uid = item_uid();
    return d;
  }

};

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST_F(EnvAdd, UnusedValuesAreReportedUnlessUsedOrNamedAside) {
  struct row {
    const char* name;
    bool used;
    bool reported;
  };
  const row rows[] = {
      {"x", false, true}, {"y", true, false}, {"_x", false, false}, {"#x", false, false}};
  for (const row& r : rows) {
    const Types::value_description* d = value_decl();
    Env::add_value(test::local(r.name, 1), d, Env::empty(), Env::unused_warning::Value_declaration);
    ASSERT_NE(Env::value_usage_table->find_opt(d->val_uid), nullptr) << r.name;
    if (r.used) (*Env::value_usage_table->find_opt(d->val_uid))();
    std::string out = run_checks();
    EXPECT_EQ(count_of(out, "Warning 32"), r.reported ? 1 : 0) << r.name << ": " << out;
  }
  // Without a warning maker nothing is registered.
  const Types::value_description* d = value_decl();
  Env::add_value(test::local("z", 2), d, Env::empty());
  EXPECT_EQ(Env::value_usage_table->find_opt(d->val_uid), nullptr);
}

TEST_F(EnvAdd, ValueNamesWithAHashAfterTheFirstByteAreRefused) {
  for (const char* bad : {"a#b", "x#"}) {
    try {
      Env::add_value(test::local(bad, 1), value_decl(), Env::empty());
      ADD_FAILURE() << bad;
    } catch (const Env::Error& e) {
      EXPECT_EQ(std::get<Env::Invalid_value_name>(e.err()).name, bad);
    }
  }
  for (const char* good : {"#x", "+#", "x'"})
    EXPECT_NO_THROW(Env::add_value(test::local(good, 1), value_decl(), Env::empty())) << good;
}

// Searches of a type by identifier follow the table they are given, however often the same
// search was made in another table, and in tables of an arena that was reset and reused at the
// same addresses.
TEST(EnvFindType, SearchesByIdentifierFollowTheTable) {
  const Ident::t* t = test::local("t", 1);
  const Ident::t* u = test::local("u", 2);
  const Types::type_declaration* d1 = tb::type_decl({});
  const Types::type_declaration* d2 = tb::type_decl({});
  const Env::t* e1 = Env::add_type(false, t, d1, Env::empty());
  const Env::t* e2 = Env::add_type(false, t, d2, e1);  // the same identifier bound again
  const Env::t* e3 = Env::add_type(false, u, d1, e2);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Env::find_type_opt(Path::ident(t), e1), d1);
    EXPECT_EQ(Env::find_type_opt(Path::ident(t), e2), d2);
    EXPECT_EQ(Env::find_type_opt(Path::ident(u), e2), nullptr);
    EXPECT_EQ(Env::find_type_opt(Path::ident(u), e3), d1);
    EXPECT_EQ(Env::find_type_opt(Path::ident(t), e3), d2);
    EXPECT_EQ(Env::find_type_opt(Path::ident(t), Env::empty()), nullptr);
  }
  // Each round builds its table at the same addresses, binding u, then t, then u.
  Arena a;
  for (int round = 0; round < 3; ++round) {
    {
      Typing_arena::scope in(a);
      const Env::t* e = Env::add_type(false, round == 1 ? t : u, d1, Env::empty());
      EXPECT_EQ(Env::find_type_opt(Path::ident(t), e), round == 1 ? d1 : nullptr) << round;
    }
    a.reset();
  }
}

TEST_F(EnvAdd, TypesRegisterThemselvesAndTheirConstructors) {
  const Types::type_declaration* t = variant_decl({"C", "D"});
  const Env::t* env = Env::add_type(true, test::local("t", 1), t, Env::empty());
  // Build one constructor, match the other.
  auto cstr_uid = [&](const char* name) {
    for (auto& [d, use] : Env::Component_table::find_all(false, name, env->rare->constructors))
      return d->description->cdesc_uid;
    return Types::Uid(Shape::Uid::internal);
  };
  (*Env::constructor_usage_table->find_opt(cstr_uid("C")))(Env::constructor_usage::Constr_construct);
  (*Env::constructor_usage_table->find_opt(cstr_uid("D")))(Env::constructor_usage::Constr_pattern);
  std::string out = run_checks();
  EXPECT_EQ(count_of(out, "Warning 34"), 1) << out;
  EXPECT_EQ(count_of(out, "Warning 37"), 1) << out;  // D is never built

  // A type named _t: registered, never reported; nor are its constructors.
  Env::add_type(true, test::local("_t", 2), variant_decl({"E"}), Env::empty());
  EXPECT_EQ(run_checks(), "");
  // A ghost type: neither it nor its constructors are registered.
  const Types::type_declaration* g = variant_decl({"G"}, true);
  Env::add_type(true, test::local("g", 3), g, Env::empty());
  EXPECT_EQ(Env::type_usage_table->find_opt(g->type_uid), nullptr);
  EXPECT_TRUE(queued.empty());
  // Stored into a signature: registered, its constructors' checks never report.
  Env::add_type(true, test::local("s", 4), variant_decl({"S"}), Env::in_signature(true, Env::empty()));
  EXPECT_EQ(count_of(run_checks(), "Warning 37"), 0);
  // The same declaration twice: one check.
  const Types::type_declaration* twice = variant_decl({});
  Env::add_type(true, test::local("u", 5), twice, Env::empty());
  Env::add_type(true, test::local("u", 6), twice, Env::empty());
  EXPECT_EQ(count_of(run_checks(), "Warning 34"), 1);
  // Without the check flag, nothing.
  Env::add_type(false, test::local("v", 7), variant_decl({"V"}), Env::empty());
  EXPECT_TRUE(queued.empty());
}

TEST_F(EnvAdd, ExtensionsAreCheckedWhateverTheirName) {
  auto ext = [&] {
    auto* e = Typing_arena::current().make<Types::extension_constructor>(
        *tb::extension(Predef::path_exn, {}, tb::args_tuple({})));
    e->ext_loc = real_loc();
    e->ext_uid = item_uid();
    return e;
  };
  const Env::t* env = Env::add_extension(true, false, test::local("_E", 1), ext(), Env::empty());
  std::string out = run_checks();
  EXPECT_EQ(count_of(out, "Warning 38"), 1) << out;
  EXPECT_EQ(env->summary->kind, Env::Summary_extension::kind_v);
  EXPECT_EQ(Env::Component_table::find_all(false, "_E", env->rare->constructors).size(), 1u);
}

TEST_F(EnvAdd, ModulesAndFunctorParameters) {
  const Ident::t* x = test::scoped("X", 1, 1);
  const Env::t* e = Env::add_module(x, Types::module_presence::Mod_present,
                                    tb::make(Types::Mty_signature{}), Env::empty(), true);
  EXPECT_TRUE(Env::is_functor_arg(Path::ident(x), e));
  ASSERT_EQ(e->summary->kind, Env::Summary_functor_arg::kind_v);
  EXPECT_EQ(Env::previous_summary(e->summary)->kind, Env::Summary_module::kind_v);
  EXPECT_TRUE(queued.empty());  // add_module never registers

  auto decl = [&] {
    auto* d = Typing_arena::current().make<Types::module_declaration>(
        *tb::module_decl(tb::make(Types::Mty_signature{})));
    d->md_loc = real_loc();
    d->md_uid = item_uid();
    return d;
  };
  Env::enter_module_declaration(1, "P", Types::module_presence::Mod_present, decl(),
                                Env::in_signature(true, Env::empty()), true);
  EXPECT_EQ(count_of(run_checks(), "Warning 67"), 1);
  Env::enter_module_declaration(1, "Q", Types::module_presence::Mod_present, decl(),
                                Env::empty(), true);
  EXPECT_EQ(count_of(run_checks(), "Warning 60"), 1);
}

TEST_F(EnvAdd, BindingsAndSummaries) {
  const Ident::t* x1 = test::local("x", 1);
  const Ident::t* x2 = test::local("x", 2);
  const Env::t* e = Env::add_value(x2, value_decl(), Env::add_value(x1, value_decl(), Env::empty()));
  EXPECT_TRUE(Path::same(Env::Name_table::find_name(Env::wrap_value, false, "x", e->values).first,
                         Path::ident(x2)));
  EXPECT_EQ(as<Env::Summary_value>(e->summary)->id, x2);
  EXPECT_EQ(as<Env::Summary_value>(Env::previous_summary(e->summary))->id, x1);

  // An unbound name hides the earlier binding and keeps its reason.
  const auto* reason = constant_node<Env::Masked_self_variable>();
  const Env::t* u = Env::enter_unbound_value("x", reason, e);
  auto found = Env::Name_table::find_name(Env::wrap_value, false, "x", u->values);
  ASSERT_TRUE(std::holds_alternative<Env::Value_unbound>(found.second));
  EXPECT_EQ(std::get<Env::Value_unbound>(found.second).reason, reason);
  EXPECT_EQ(u->summary->kind, Env::Summary_value_unbound::kind_v);
  const Env::t* m = Env::enter_unbound_module("M", Env::module_unbound_reason::Illegal_recursion, e);
  EXPECT_TRUE(std::holds_alternative<Env::Module_unbound>(
      Env::Name_table::find_name(Env::wrap_module, false, "M", m->rare->modules).second));

  // A local type equation changes neither tables nor summary.
  const Env::t* l = Env::add_local_type(tb::path("M.t"), tb::type_decl({}), e);
  EXPECT_EQ(l->summary, e->summary);
  EXPECT_EQ(l->types.current, e->types.current);
  EXPECT_TRUE(Env::has_local_constraints(l));
  const Env::t* l2 = Env::add_local_type(tb::path("A.t"), tb::type_decl({}), l);
  EXPECT_EQ(l2->rare->local_constraints.bindings.size(), 2u);
  EXPECT_EQ(Path::name(l2->rare->local_constraints.bindings[0].first), "A.t");
}

// The tables other than values and types are shared with the environment a binding is made
// from until a binding changes one of them, and then copied: the older environment never sees it.
TEST_F(EnvAdd, BindingsLeaveTheEnvironmentTheyAreMadeFromAsItWas) {
  auto has_module = [](const char* name, const Env::t* env) {
    return Env::Name_table::find_name_opt(Env::wrap_module, false, name, env->rare->modules)
        .has_value();
  };
  auto has_constructor = [](const char* name, const Env::t* env) {
    return !Env::Component_table::find_all(false, name, env->rare->constructors).empty();
  };
  const Env::t* m =
      Env::enter_unbound_module("M", Env::module_unbound_reason::Illegal_recursion, Env::empty());
  const Env::t* v = Env::add_value(test::local("x", 1), value_decl(), m);
  EXPECT_EQ(v->rare, m->rare);  // a value copies no other table

  const Env::t* n =
      Env::enter_unbound_module("N", Env::module_unbound_reason::Illegal_recursion, v);
  const Env::t* t = Env::add_type(false, test::local("t", 2), variant_decl({"C"}), v);
  const Env::t* s = Env::in_signature(true, v);
  EXPECT_TRUE(has_module("M", n) && has_module("N", n));
  EXPECT_TRUE(has_constructor("C", t));
  EXPECT_TRUE(Env::is_in_signature(s));
  for (const Env::t* old : {m, v}) {
    EXPECT_FALSE(has_module("N", old));
    EXPECT_FALSE(has_constructor("C", old));
    EXPECT_FALSE(Env::is_in_signature(old));
  }
  EXPECT_TRUE(has_module("M", t) && !has_module("N", t) && !has_module("N", s));
}

TEST_F(EnvAdd, SignaturesWithAndWithoutAModuleShape) {
  const Ident::t* v = test::scoped("v", 1, 1);
  const Ident::t* t = test::scoped("t", 2, 1);
  Types::signature sg = tb::arena().make_list<const Types::signature_item*>(
      {tb::make(Types::Sig_value{.id = v, .decl = value_decl(), .vis = {}}),
       tb::make(Types::Sig_type{.id = t, .decl = tb::type_decl({}), .rec = {}, .vis = {}})});

  auto [map, e] = Env::add_signature(Env::shape_map{}, nullptr, sg, Env::empty());
  EXPECT_TRUE(map.is_empty());
  // Each item gets the leaf of its own uid.
  EXPECT_EQ(Format::asprintf("%a", Shape::print,
                             Env::find_shape(e, Shape::Sig_component_kind::t::Value, v)),
            Format::asprintf("%a", Shape::print,
                             Shape::leaf(Env::find_value(Path::ident(v), e)->val_uid)));

  const Shape::t* ms = Shape::var(Shape::Uid::internal, test::scoped("M", 3, 1));
  auto [map2, e2] = Env::add_signature(Env::shape_map{}, ms, sg, Env::empty());
  EXPECT_EQ(map2.cardinal(), 2);

  auto [sg1, e3] = Env::enter_signature(4, sg, Env::empty());
  auto [sg2, e4] = Env::enter_signature(4, sg, Env::empty());
  const auto* i1 = as<Types::Sig_value>(sg1[0]);
  const auto* i2 = as<Types::Sig_value>(sg2[0]);
  EXPECT_NE(i1->id, i2->id);
  EXPECT_FALSE(Ident::same(i1->id, i2->id));
  // Values get local copies; the other items copies of the given scope.
  EXPECT_EQ(Ident::scope(as<Types::Sig_type>(sg1[1])->id), 4);
  EXPECT_NO_THROW(Env::find_value(Path::ident(i1->id), e3));
}

// What an inclusion check compares in: the signature without its values, every other item bound
// as the full addition binds it, and the values' names refused as they are.
TEST_F(EnvAdd, SignaturesButTheirValues) {
  const Ident::t* v = test::scoped("v", 1, 1);
  const Ident::t* t = test::scoped("t", 2, 1);
  const Ident::t* m = test::scoped("M", 3, 1);
  const Ident::t* s = test::scoped("S", 4, 1);
  test::env_sigs::sig_builder b;
  b.value(v, value_decl())
      .type(t, tb::type_decl({}))
      .module(m, test::env_sigs::sig_builder{}.mty())
      .modtype(s, std::nullopt);
  const Env::t* all = Env::add_signature(b.items_list(), Env::empty());
  const Env::t* but = Env::add_signature_but_values(b.items_list(), Env::empty());
  EXPECT_EQ(Env::find_type(Path::ident(t), but), Env::find_type(Path::ident(t), all));
  EXPECT_EQ(Env::find_module(Path::ident(m), but)->md_type->kind, Types::Mty_signature::kind_v);
  EXPECT_FALSE(Env::find_modtype(Path::ident(s), but)->mtd_type.has_value());
  EXPECT_NO_THROW(Env::find_value(Path::ident(v), all));
  EXPECT_THROW(Env::find_value(Path::ident(v), but), Not_found);

  test::env_sigs::sig_builder bad;
  bad.value(test::scoped("a#b", 5, 1), value_decl());
  EXPECT_THROW(Env::add_signature_but_values(bad.items_list(), Env::empty()), Env::Error);
}

}  // namespace
}  // namespace tavik
