// Bound names, folds over namespaces, summaries and the reduced form of environments.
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
#include "typing/env.h"
#include "typing/persistent_env.h"
#include "utils/load_path.h"

namespace tavik {
namespace {

namespace tb = test::types;

// Checks what the bound-name questions of Env answer for small environments built by hand: which
// namespace says yes, whether names entered as unbound still count, and when asking for a module
// loads a unit. Each step takes an environment and yields another, so the tests chain steps or
// copy the empty one. The module test depends on the load path and the current unit being set
// before its first question.
class EnvFold : public test::Fresh_state {};

// One binding of the name "n" in each namespace in turn: only that namespace's question is yes.
TEST_F(EnvFold, BoundNamesAskOneNamespaceEach) {
  using Env::Name_table::add;
  const Ident::t* n = test::local("n", 1);
  Arena& a = Typing_arena::current();
  auto with = [](auto set) {
    // The edit goes into a copy of the empty environment, so each case holds exactly one binding
    // and the shared empty one stays as it was.
    Env::t* e = Typing_arena::current().make<Env::t>(*Env::empty());
    set(*e);
    return static_cast<const Env::t*>(e);
  };
  const Env::t* envs[] = {
      with([&](Env::t& e) {
        e.values = add(n, Env::value_entry{Env::Value_bound{a.make<Env::value_data>()}}, e.values);
      }),
      with([&](Env::t& e) { e.types = add(n, static_cast<const Env::type_data*>(a.make<Env::type_data>()), e.types); }),
      with([&](Env::t& e) {
        e.module_types = add(n, static_cast<const Env::modtype_data*>(a.make<Env::modtype_data>()), e.module_types);
      }),
      with([&](Env::t& e) { e.classes = add(n, static_cast<const Env::class_data*>(a.make<Env::class_data>()), e.classes); }),
      with([&](Env::t& e) {
        e.class_types = add(n, static_cast<const Env::cltype_data*>(a.make<Env::cltype_data>()), e.class_types);
      }),
  };
  using question = bool (*)(std::string_view, const Env::t*);
  // The order must follow envs: question j has to say yes exactly when i == j, so a new namespace
  // goes at the same index in both arrays.
  const question questions[] = {Env::bound_value, Env::bound_type, Env::bound_modtype,
                                Env::bound_class, Env::bound_cltype};
  for (size_t i = 0; i < std::size(envs); ++i)
    for (size_t j = 0; j < std::size(questions); ++j) {
      EXPECT_EQ(questions[j]("n", envs[i]), i == j) << "binding " << i << ", question " << j;
      // No environment binds m, so a question that merely saw a non-empty table would fail here.
      EXPECT_FALSE(questions[j]("m", envs[i])) << j;
    }
}

TEST_F(EnvFold, NamesBoundAsUnboundAreBound) {
  const Env::t* e = Env::enter_unbound_value(
      "g", tb::make(Env::Ghost_recursive_value{.loc = Location::none}), Env::empty());
  e = Env::enter_unbound_value("v", constant_node<Env::Masked_instance_variable>(), e);
  EXPECT_TRUE(Env::bound_value("g", e));
  EXPECT_TRUE(Env::bound_value("v", e));
  e = Env::enter_unbound_module("M", Env::module_unbound_reason::Illegal_recursion, e);
  EXPECT_TRUE(Env::bound_module("M", e));
}

TEST_F(EnvFold, BoundModulesLoadUnitsButNeverTheCurrentOne) {
  test::temp_dir dir;
  test::zqi_units::write(dir.file("unit.zqi"),
                         test::zqi_units::infos("Unit", test::zqi_units::sample("u")));
  test::zqi_units::write(dir.file("self.zqi"),
                         test::zqi_units::infos("Self", test::zqi_units::sample("s")));
  Load_path::init({dir.path()});
  // A self.zqi lies on the load path, so only the name of the current unit can make the question
  // about Self answer no.
  Env::Current_unit::set("Self");
  const Env::t* e = test::env_sigs::bind_module(test::scoped("Local", 1, 1),
                                                test::env_sigs::sig_builder{}.mty(), Env::empty());

  EXPECT_TRUE(Env::bound_module("Local", e));
  EXPECT_FALSE(Env::bound_module("Self", e));
  EXPECT_FALSE(Persistent_env::looked_up(Env::persistent_env(), "Self"));
  EXPECT_FALSE(Env::bound_module("Missing", e));
  // Unit must be absent from the cache here, or finding it two lines later would not prove that
  // bound_module loaded it.
  EXPECT_FALSE(Persistent_env::find_in_cache(Env::persistent_env(), "Unit").has_value());
  EXPECT_TRUE(Env::bound_module("Unit", e));
  EXPECT_TRUE(Persistent_env::find_in_cache(Env::persistent_env(), "Unit").has_value());
}

}  // namespace
}  // namespace tavik
