// Environments rebuilt from summaries: every kind of entry replayed, the cache and its key (by
// identity, then by structure, cycles included), opens of missing modules and inconsistent
// summaries reported as located errors, and a replay whose depth does not grow with the summary.
#include "tavik/typing/typedtree/envaux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tavik/parsing/location.h"
#include "tavik/parsing/longident.h"
#include "tests/support/process.h"
#include "tests/support/type_show.h"
#include "tests/typing/env_sigs.h"
#include "tests/typing/idents.h"
#include "tests/typing/zqi_units.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/subst.h"
#include "tavik/utils/format.h"
#include "tavik/utils/load_path.h"
#include "tavik/utils/program.h"

namespace tavik::envaux_test {
namespace {

namespace tb = test::types;
using test::env_sigs::sig_builder;
using Types::module_presence;

class Envaux_ : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    test::zqi_units::write(dir_.file("unit.zqi"),
                           test::zqi_units::infos("Unit", test::zqi_units::sample("u")));
    Load_path::init({dir_.path()});
  }
  static std::vector<Env::summary::kind_t> kinds(const Env::summary* s) {
    std::vector<Env::summary::kind_t> out;
    for (; s; s = Env::previous_summary(s)) out.push_back(s->kind);
    return out;
  }
  static const Env::summary* open_entry(const Path::t* p, const Env::summary* prev) {
    return Env::make_summary(Env::Summary_open{.previous = prev, .path = p});
  }

  test::temp_dir dir_;
};

const Types::class_type* empty_class_type() {
  return tb::make(Types::Cty_signature{.sign = tb::class_sig(tb::var(), tb::var(), {}, {})});
}

TEST_F(Envaux_, EveryKindOfEntryIsReplayed) {
  const Ident::t* v = test::scoped("v", 1, 1);
  const Ident::t* t = test::scoped("t", 2, 1);
  const Ident::t* x = test::scoped("X", 3, 1);
  const Ident::t* m = test::scoped("M", 4, 1);
  const Ident::t* s = test::scoped("S", 5, 1);
  const Ident::t* c = test::scoped("c", 6, 1);
  const Ident::t* ct = test::scoped("ct", 7, 1);
  const Ident::t* f = test::scoped("F", 8, 1);
  const Ident::t* unit = Ident::create_persistent("Unit");

  const Env::t* e = Env::add_value(v, tb::value(tb::constr(Predef::path_int)), Env::empty());
  e = Env::add_type(false, t, tb::type_decl({}, constant_node<Types::Type_open>()), e);
  e = Env::add_extension(false, false, x,
                         tb::extension(Path::ident(t), {}, tb::args_tuple({})), e);
  e = Env::add_module(m, module_presence::Mod_present, sig_builder{}.mty(), e);
  e = Env::add_modtype(s, tb::modtype_decl(std::nullopt), e);
  e = Env::add_class(c, tb::class_decl({}, empty_class_type(), Path::ident(c), std::nullopt), e);
  e = Env::add_cltype(ct, tb::class_type_decl({}, empty_class_type(), Path::ident(ct)), e);
  // The unit's entry is recorded only where a local module of its name hides it.
  e = Env::add_module(test::scoped("Unit", 9, 1), module_presence::Mod_present,
                      sig_builder{}.mty(), e);
  e = Env::add_persistent_structure(unit, e);
  e = Env::open_signature(Asttypes::override_flag::Override, Path::ident(unit), e).value();
  e = Env::add_module(f, module_presence::Mod_present, sig_builder{}.mty(), e, true);
  e = Env::make_copy_of_types(e)(e);
  e = Env::enter_unbound_value("g", constant_node<Env::Masked_self_variable>(), e);
  e = Env::enter_unbound_module("U", Env::module_unbound_reason::Illegal_recursion, e);
  const Path::t* local = tb::path("L.t");
  e = Env::add_local_type(local, tb::type_decl({}), e);
  const Env::summary* summary = Env::summary_of(e);
  // Every tag, the empty summary included.
  std::vector<Env::summary::kind_t> tags = kinds(summary);
  for (int k = 0; k <= static_cast<int>(Env::summary::kind_t::Summary_module_unbound); ++k)
    EXPECT_NE(std::find(tags.begin(), tags.end(), static_cast<Env::summary::kind_t>(k)),
              tags.end())
        << k;

  const Env::t* r = Envaux::env_from_summary(summary, Subst::identity);
  EXPECT_EQ(kinds(Env::summary_of(r)), tags);
  EXPECT_EQ(tb::show(Env::find_value(Path::ident(v), r)->val_type), "int");
  EXPECT_NO_THROW(Env::find_type(Path::ident(t), r));
  EXPECT_NO_THROW(Env::find_ident_constructor(x, r));
  EXPECT_NO_THROW(Env::find_module(Path::ident(m), r));
  EXPECT_NO_THROW(Env::find_modtype(Path::ident(s), r));
  EXPECT_NO_THROW(Env::find_class(Path::ident(c), r));
  EXPECT_NO_THROW(Env::find_cltype(Path::ident(ct), r));
  EXPECT_TRUE(Env::is_functor_arg(Path::ident(f), r));
  EXPECT_FALSE(Env::is_functor_arg(Path::ident(m), r));
  EXPECT_EQ(Path::name(Env::find_value_by_name(
                           Longident::parse(Typing_arena::current(), "idu"), r)
                           .first),
            "Unit.idu");
  EXPECT_TRUE(Env::bound_value("g", r));
  EXPECT_TRUE(Env::bound_module("U", r));
  EXPECT_TRUE(Env::has_local_constraints(r));

  EXPECT_EQ(Envaux::env_from_summary(Env::empty()->summary, Subst::identity), Env::empty());
  EXPECT_EQ(Envaux::env_of_only_summary(Env::keep_only_summary(e))
                ->rare->local_constraints.bindings.size(),
            1u);
}

TEST_F(Envaux_, RebuiltEnvironmentsAndTheirPrefixesAreCached) {
  const Ident::t* v = test::scoped("v", 1, 1);
  const Env::t* e1 = Env::add_value(v, tb::value(tb::var()), Env::empty());
  const Env::t* e2 = Env::add_type(false, test::scoped("t", 2, 1), tb::type_decl({}), e1);
  const Env::t* r = Envaux::env_from_summary(e2->summary, Subst::identity);
  EXPECT_EQ(Envaux::env_from_summary(e2->summary, Subst::identity), r);
  // Both prefixes and the empty summary were entered on the way.
  EXPECT_EQ(Envaux::env_cache.length(), 3u);
  const Env::t* r1 = Envaux::env_from_summary(e1->summary, Subst::identity);
  EXPECT_EQ(Envaux::env_cache.length(), 3u);
  EXPECT_EQ(Env::previous_summary(r->summary), r1->summary);

  // A copy of the summary, equal by structure, finds the same environment.
  const auto* top = as<Env::Summary_type>(e2->summary);
  const Env::summary* copy = Env::make_summary(Env::Summary_type{
      .previous = Env::make_summary(*as<Env::Summary_value>(e1->summary)),
      .id = top->id,
      .decl = tb::make(Types::type_declaration(*top->decl)),
  });
  EXPECT_EQ(Envaux::env_from_summary(copy, Subst::identity), r);

  // Another substitution rebuilds.
  const Subst::t* sub = Subst::add_type_path(tb::path("A.t"), tb::path("B.t"), Subst::identity);
  EXPECT_NE(Envaux::env_from_summary(e2->summary, sub), r);
  EXPECT_EQ(Envaux::env_cache.length(), 6u);

  Envaux::reset_cache();
  EXPECT_EQ(Envaux::env_cache.length(), 0u);
  EXPECT_NE(Envaux::env_from_summary(e2->summary, Subst::identity), r);
}

// The key compares graphs with cycles in finite time, and tells different ones apart.
TEST_F(Envaux_, KeysCompareCyclicTypesByStructure) {
  // 'a as ('a -> 'a), on a node of the given id (a new one by default).
  auto loop = [](std::optional<int64_t> id = std::nullopt) {
    Types::type_expr* a = tb::var("a");
    if (id) a = Types::Writable_node::create(a->desc, a->level, a->scope, *id);
    Types::Writable_node::set_desc(
        a, Types::make_desc(Types::Tarrow{
               .label = tb::nolabel(), .arg = a, .res = a, .commu = Types::commu_ok}));
    return a;
  };
  auto entry = [](const Ident::t* id, Types::type_expr* ty) {
    return Env::make_summary(Env::Summary_value{
        .previous = Env::empty()->summary, .id = id, .decl = tb::value(ty)});
  };
  const Ident::t* id = test::scoped("f", 1, 1);
  Types::type_expr* a = loop();
  // A twin of a, down to its id: nodes keep their ids in keys.
  Types::type_expr* b = loop(a->id);
  Envaux::key_equal eq;
  Envaux::key_hash hash;
  const Envaux::key ka{entry(id, a), Subst::identity};
  const Envaux::key kb{entry(id, b), Subst::identity};
  EXPECT_TRUE(eq(ka, kb));
  EXPECT_EQ(hash(ka), hash(kb));
  EXPECT_FALSE(eq(ka, {entry(id, loop()), Subst::identity}));
  EXPECT_FALSE(eq(ka, {entry(test::scoped("f", 2, 1), a), Subst::identity}));
  EXPECT_FALSE(eq(ka, {ka.summary, Subst::add_module_path(tb::path("A"), tb::path("B"),
                                                          Subst::identity)}));
}

TEST_F(Envaux_, AMissingModuleIsAnErrorLocatedInTheInputFile) {
  const Env::t* e = Env::add_value(test::scoped("v", 1, 1), tb::value(tb::var()), Env::empty());
  const Env::summary* s = open_entry(tb::path("Unit"), e->summary);
  const Env::summary* bad = Env::make_summary(Env::Summary_value{
      .previous = open_entry(tb::path("Missing"), s),
      .id = test::scoped("w", 2, 1),
      .decl = tb::value(tb::var())});
  // The substituted path is the one reported.
  const Subst::t* sub =
      Subst::add_module_path(tb::path("Missing"), tb::path("Renamed"), Subst::identity);
  try {
    Envaux::env_from_summary(bad, sub);
    FAIL() << "no error";
  } catch (const Envaux::Error& err) {
    EXPECT_EQ(Path::name(std::get<Envaux::Module_not_found>(err.err()).path), "Renamed");
    EXPECT_EQ(err.to_string(), "Envaux.Error(_)");
    Location::input_name = "main.qx";
    std::string report;
    Format::formatter ppf(report);
    Location::report_exception(ppf, std::current_exception());
    Format::pp_print_flush(ppf);
    EXPECT_EQ(report, "File \"main.qx\", line 1:\nError: Cannot find module Renamed.\n\n");
  }
  // What came before the failing open stays cached; the open and what follows do not.
  EXPECT_NE(Envaux::env_cache.find_opt({s, sub}), nullptr);
  EXPECT_EQ(Envaux::env_cache.find_opt({as<Env::Summary_value>(bad)->previous, sub}), nullptr);
  EXPECT_EQ(Envaux::env_cache.length(), 3u);
}

// A functor argument must follow its module's entry; a summary where it does not cannot be
// replayed and says which module it lacks.
TEST_F(Envaux_, AnInconsistentSummaryIsAnErrorNotACrash) {
  const Ident::t* f = test::scoped("F", 1, 1);
  const Env::summary* lone =
      Env::make_summary(Env::Summary_functor_arg{.previous = Env::empty()->summary, .id = f});
  const Env::t* other = Env::add_module(test::scoped("F", 2, 1), module_presence::Mod_present,
                                        sig_builder{}.mty(), Env::empty());
  const Env::summary* mismatched =
      Env::make_summary(Env::Summary_functor_arg{.previous = other->summary, .id = f});
  for (const Env::summary* s : {lone, mismatched}) {
    try {
      Envaux::env_from_summary(s, Subst::identity);
      ADD_FAILURE() << "no error";
    } catch (const Envaux::Error& err) {
      EXPECT_EQ(Path::name(std::get<Envaux::Module_not_found>(err.err()).path), "F");
    }
  }
}

// The replay is a loop: a summary far longer than a small stack allows for a recursion over
// its entries is rebuilt on that stack.
TEST_F(Envaux_, LongSummariesAreReplayedWithoutDeepRecursion) {
  const Env::summary* s = Env::empty()->summary;
  constexpr int entries = 20000;
  for (int i = 0; i < entries; ++i)
    s = Env::make_summary(Env::Summary_value_unbound{
        .previous = s,
        .name = interned_string("v" + std::to_string(i)),
        .reason = constant_node<Env::Masked_instance_variable>()});
  const Env::t* r = nullptr;
  run_with_stack(size_t{256} << 10, [&] { r = Envaux::env_from_summary(s, Subst::identity); });
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(Env::bound_value("v0", r));
  EXPECT_TRUE(Env::bound_value("v19999", r));
  EXPECT_EQ(Envaux::env_cache.length(), size_t{entries} + 1);
}

}  // namespace
}  // namespace tavik::envaux_test
