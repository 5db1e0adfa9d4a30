// The foundation of the type algebra: levels and scopes, new nodes, modes and GADT tracing, and
// the small tests on paths and declarations.
#include "tavik/typing/algebra/ctype_levels.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tavik/typing/algebra/ctype_env.h"
#include "tavik/typing/types/btype.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/local_store.h"

namespace tavik::ctype_levels_test {
namespace {

using namespace Ctype;
using Types::type_expr;

class CtypeLevels : public test::Fresh_state {};

using stack_t = std::vector<std::pair<int, int>>;

// The stack lists pairs of current and non-generic level, oldest first, so the last pair is the
// one end_def restores. The label tells which step of a longer test failed.
void expect_levels(int current, int nongen, const stack_t& stack, const char* what) {
  EXPECT_EQ(*current_level, current) << what;
  EXPECT_EQ(*nongen_level, nongen) << what;
  EXPECT_EQ(*saved_levels, stack) << what;
}

TEST_F(CtypeLevels, DefinitionsPushAndPopLevels) {
  expect_levels(0, 0, {}, "start");
  EXPECT_EQ(*global_level, 1);
  init_def(3);
  expect_levels(3, 3, {}, "init_def");
  // begin_def saves the pair (3, 3) and raises both levels to 4.
  begin_def();
  expect_levels(4, 4, {{3, 3}}, "begin_def");
  // Only the current level goes up here. The non-generic level stays at 4, which leaves a gap
  // between the two.
  begin_class_def();
  expect_levels(5, 4, {{3, 3}, {4, 4}}, "begin_class_def");
  // This closes the gap by lifting the non-generic level to 5 while the current level stays. It
  // also pushes a pair, so it needs an end_def of its own.
  raise_nongen_level();
  expect_levels(5, 5, {{3, 3}, {4, 4}, {5, 4}}, "raise_nongen_level");
  // Whatever happens in between, end_def restores the pair pushed last.
  init_def(9);
  // The new scope is one above the level 9 just set. Neither call pushes anything, so the end_def
  // that follows still finds the pair (5, 4).
  EXPECT_EQ(create_scope(), 10);
  end_def();
  expect_levels(5, 4, {{3, 3}, {4, 4}}, "end_def");
  end_def();
  end_def();
  expect_levels(3, 3, {}, "all popped");
  try {
    // Popping an empty stack fails in the manner of taking the head of an empty list. The levels
    // are checked afterwards because a failed pop must not change them.
    end_def();
    ADD_FAILURE() << "end_def on an empty stack";
  } catch (const tavik::Failure& e) {
    EXPECT_EQ(e.to_string(), "Failure(\"hd\")");
  }
  expect_levels(3, 3, {}, "after the failure");
}

TEST_F(CtypeLevels, ScopesShareTheLevelCounter) {
  begin_def();
  init_def(5);
  // A scope is simply the next level: from 5 the first call returns 6 and the second 7, and each
  // value also becomes the current and the non-generic level. The stack keeps just the pair pushed
  // by begin_def.
  EXPECT_EQ(create_scope(), 6);
  EXPECT_EQ(create_scope(), 7);
  expect_levels(7, 7, {{0, 0}}, "two scopes");
  EXPECT_EQ(get_current_level(), 7);
}

TEST_F(CtypeLevels, SavedLevelsComeBackWhole) {
  begin_def();
  begin_class_def();
  *global_level = 8;
  // At this point the levels are 2 and 1, the stack holds (0, 0) and (1, 1), and the global level
  // is 8.
  levels saved = save_levels();
  // Popping here shortens the live stack. The saved one must not be affected, since set_levels is
  // expected to bring back both pairs.
  end_def();
  init_def(20);
  *global_level = 2;
  set_levels(saved);
  expect_levels(2, 1, {{0, 0}, {1, 1}}, "restored");
  EXPECT_EQ(*global_level, 8);
}

TEST_F(CtypeLevels, GlobalLevel) {
  init_def(4);
  // The call returns the old global level, 1, and moves the global level up to the current one, 4.
  // The caller needs the returned value to undo the step with restore_global_level.
  EXPECT_EQ(increase_global_level(), 1);
  EXPECT_EQ(*global_level, 4);
  restore_global_level(1);
  EXPECT_EQ(*global_level, 1);
  reset_global_level();
  // Resetting does not go back to the initial value 1: it sets the global level to one above the
  // current level, here 4 + 1.
  EXPECT_EQ(*global_level, 5);
}

// A fresh store puts the levels back; the modes are not in it.
TEST_F(CtypeLevels, AFreshStoreResetsLevelsButNotModes) {
  begin_def();
  *global_level = 6;
  assume_injective_flag = true;
  unification_mode = unification_mode_t::Pattern;
  Local_store::with_store(Local_store::fresh(), [] {
    // Outside, begin_def has raised the levels to 1 and the global level is 6. Inside the fresh
    // store the starting values 0, 0 and 1 are seen again.
    expect_levels(0, 0, {}, "fresh store");
    EXPECT_EQ(*global_level, 1);
    EXPECT_TRUE(assume_injective_flag);
    EXPECT_EQ(unification_mode, unification_mode_t::Pattern);
  });
}

TEST_F(CtypeLevels, NewNodes) {
  // The current level (3) and the global level (2) differ on purpose, so the table shows which of
  // them a constructor function uses: new_global_var takes 2, while newvar and newty take 3.
  init_def(3);
  *global_level = 2;
  auto kind = [](type_expr* t) { return Types::get_desc(t)->kind; };
  using K = Types::type_desc::kind_t;
  const Path::t* p = test::types::path("M.t");
  type_expr* f = test::types::nil();
  // Scope is 0 unless the caller passes one: new_scoped_ty(7, ...) and newstub(5) carry their
  // argument as scope, not as level. newvar2 is the reverse and takes its level from the argument.
  struct {
    type_expr* node;
    int level, scope;
    K kind;
  } cases[] = {
      {newty(Types::make_desc(Types::Ttuple{})), 3, 0, K::Ttuple},
      {new_scoped_ty(7, Types::make_desc(Types::Ttuple{})), 3, 7, K::Ttuple},
      {newvar(), 3, 0, K::Tvar},
      {newvar2(100000000), 100000000, 0, K::Tvar},
      {newvar2(1, interned_string("a")), 1, 0, K::Tvar},
      {new_global_var(), 2, 0, K::Tvar},
      {newstub(5), 3, 5, K::Tvar},
      {newobj(f), 3, 0, K::Tobject},
      {newconstr(p, {}), 3, 0, K::Tconstr},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(k.node->level, k.level);
    EXPECT_EQ(k.node->scope, k.scope);
    EXPECT_EQ(kind(k.node), k.kind);
  }
  EXPECT_EQ(as<Types::Tvar>(newvar(interned_string("x"))->desc)->name,
            interned_string("x"));
  EXPECT_EQ(as<Types::Tvar>(newstub(0)->desc)->name, std::nullopt);
  // Name cells and memos are fresh and empty.
  auto* o1 = as<Types::Tobject>(newobj(f)->desc);
  auto* o2 = as<Types::Tobject>(newobj(f)->desc);
  // Two objects over the same fields must not have a common name cell, or naming one of them would
  // name the other as well.
  EXPECT_NE(o1->name, o2->name);
  EXPECT_EQ(o1->name->contents, std::nullopt);
  EXPECT_EQ(o1->fields, f);
  auto* c = as<Types::Tconstr>(newconstr(p, test::types::list({f}))->desc);
  EXPECT_EQ(c->path, p);
  EXPECT_EQ(c->args.size(), 1u);
  EXPECT_EQ(c->abbrev->contents->kind, Types::abbrev_memo::kind_t::Memo_empty);
  // Both calls use the same path, and the memo cells still have to be distinct.
  EXPECT_NE(c->abbrev, as<Types::Tconstr>(newconstr(p, {})->desc)->abbrev);
}

TEST_F(CtypeLevels, TheDummyType) {
  EXPECT_EQ(dummy_type->level, 0);
  EXPECT_EQ(dummy_type->scope, 0);
  // dyn_as gives null for another kind, so the ASSERT stops the test before the pointer is used.
  auto* t = dyn_as<Types::Ttuple>(dummy_type->desc);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->types.empty());
}

// The four settings are gathered into one value, so a test compares them in a single step and
// cannot overlook one that was not restored.
struct modes {
  unification_mode_t mode;
  bool can_generate, injective, recursive;
  bool operator==(const modes&) const = default;
};
modes current_modes() {
  return {unification_mode, can_generate_equations(), assume_injective_flag,
          allow_recursive_equations_flag};
}

TEST_F(CtypeLevels, PatternModeIsRestoredOnReturnAndOnRaise) {
  const modes outside{unification_mode_t::Expression, false, false, false};
  EXPECT_EQ(current_modes(), outside);
  Btype::Node_pairs::t equated = Btype::create(4);
  // The two flags are injectivity and recursive equations, in that order. Allowed holds the
  // address of the table and not a copy, so the table has to outlive the call.
  int r = set_mode_pattern(Allowed{&equated}, true, false, [&] {
    EXPECT_EQ(current_modes(), (modes{unification_mode_t::Pattern, true, true, false}));
    EXPECT_EQ(std::get<Allowed>(equation_generation).equated_types, &equated);
    // Nested: the inner settings, then the outer ones again.
    set_mode_pattern(Forbidden{}, false, true, [&] {
      EXPECT_EQ(current_modes(), (modes{unification_mode_t::Pattern, false, false, true}));
    });
    EXPECT_EQ(current_modes(), (modes{unification_mode_t::Pattern, true, true, false}));
    return 7;
  });
  // The function's own result is passed through set_mode_pattern.
  EXPECT_EQ(r, 7);
  EXPECT_EQ(current_modes(), outside);
  EXPECT_THROW(set_mode_pattern(Allowed{&equated}, true, true, [] { throw Not_found(); }),
               Not_found);
  EXPECT_EQ(current_modes(), outside);
}

// Stand-ins for the environment: two distinct environments, one with local constraints.
struct fake_env_store {
  // Two members give two different addresses, and the addresses are all that is used: the stubs
  // compare these pointers and never read through them.
  int with_constraints, without;
};
fake_env_store fake_envs;
const Env::t* env_with_constraints() {
  return reinterpret_cast<const Env::t*>(&fake_envs.with_constraints);
}
const Env::t* plain_env() { return reinterpret_cast<const Env::t*>(&fake_envs.without); }

// Puts the environment stand-ins in place for one test.
class CtypeWithEnv : public CtypeLevels {
 protected:
  void SetUp() override {
    CtypeLevels::SetUp();
    // The three hooks are saved before being replaced. TearDown reads them back by position, so
    // the order here must match the indices there.
    saved_ = {env_needs::has_local_constraints, env_needs::initial_env, env_needs::find_type};
    env_needs::has_local_constraints = [](const Env::t* e) { return e == env_with_constraints(); };
    env_needs::initial_env = plain_env;
    // The stub has three outcomes: a declaration for int, an exception for broken, and null for
    // other names. It also checks that the lookup is made in the initial environment.
    env_needs::find_type = [](const Path::t* p, const Env::t* e) -> const Types::type_declaration* {
      EXPECT_EQ(e, plain_env());
      std::string name = Path::name(p);
      if (name == "int") return test::types::type_decl({});
      if (name == "broken") throw tavik::Failure("broken");
      return nullptr;
    };
  }
  void TearDown() override {
    env_needs::has_local_constraints = std::get<0>(saved_);
    env_needs::initial_env = std::get<1>(saved_);
    env_needs::find_type = std::get<2>(saved_);
  }
  std::tuple<decltype(env_needs::has_local_constraints), decltype(env_needs::initial_env),
             decltype(env_needs::find_type)>
      saved_;
};

// A memo cell holding one entry, remembered for the clean-up.
Types::abbrev_memo_cell* filled_memo() {
  Types::abbrev_memo_cell* cell = test::types::memo_cell();
  // One variable serves as both the abbreviated type and the expansion, since the tests ask only
  // whether the cell has an entry.
  type_expr* t = test::types::var();
  Btype::memorize_abbrev(cell, Asttypes::private_flag::Public, test::types::path("M.t"), t, t);
  return cell;
}
bool is_empty(const Types::abbrev_memo_cell* cell) {
  return cell->contents->kind == Types::abbrev_memo::kind_t::Memo_empty;
}

TEST_F(CtypeWithEnv, TracingGadtInstances) {
  Types::abbrev_memo_cell* memo = filled_memo();
  // Without local constraints: tracing stays off and the memos are kept.
  EXPECT_EQ(wrap_trace_gadt_instances(plain_env(), [] { return trace_gadt_instances; }), false);
  EXPECT_FALSE(is_empty(memo));
  // With them: on while the function runs, memos emptied, off afterwards; nested wrappers leave
  // it on until the outermost one ends.
  wrap_trace_gadt_instances(env_with_constraints(), [&] {
    EXPECT_TRUE(trace_gadt_instances);
    EXPECT_TRUE(is_empty(memo));
    // This memo is filled after tracing was switched on. The nested wrapper finds tracing on
    // already, so it neither empties the memo nor switches tracing off when it ends.
    Types::abbrev_memo_cell* again = filled_memo();
    wrap_trace_gadt_instances(env_with_constraints(), [] {});
    EXPECT_TRUE(trace_gadt_instances);
    EXPECT_FALSE(is_empty(again));
  });
  EXPECT_FALSE(trace_gadt_instances);
  // A function that raises leaves tracing as it was set.
  EXPECT_THROW(wrap_trace_gadt_instances(env_with_constraints(), [] { throw Not_found(); }),
               Not_found);
  EXPECT_TRUE(trace_gadt_instances);
  // The check answers true only when it has just switched tracing on itself. Its answer is what
  // reset_trace_gadt_instances expects: false leaves tracing alone and true turns it off.
  EXPECT_FALSE(check_trace_gadt_instances(env_with_constraints()));
  reset_trace_gadt_instances(false);
  EXPECT_TRUE(trace_gadt_instances);
  reset_trace_gadt_instances(true);
  EXPECT_FALSE(trace_gadt_instances);
}

// Where a failure stops (a unit's structure or signature), the tracing it left on is off again;
// a normal exit leaves it as the work left it.
TEST_F(CtypeWithEnv, ADefinitionsGuardPutsTracingBackAfterARaise) {
  // The guard lives inside the tested block, so unwinding destroys it before the macro catches the
  // exception. Tracing is therefore already off when the next check runs.
  EXPECT_THROW(
      {
        definitions_guard guard;
        wrap_trace_gadt_instances(env_with_constraints(), [] { throw Not_found(); });
      },
      Not_found);
  EXPECT_FALSE(trace_gadt_instances);
  {
    definitions_guard guard;
    // True means that this call switched tracing on. The block then ends normally, and the guard
    // leaves the flag set.
    EXPECT_TRUE(check_trace_gadt_instances(env_with_constraints()));
  }
  EXPECT_TRUE(trace_gadt_instances);
  reset_trace_gadt_instances(true);
}

TEST_F(CtypeLevels, ProperAbbrevs) {
  Types::abbrev_memo_cell* own = test::types::memo_cell();
  const Path::t* t = test::types::path("M.t");
  const Path::t* obj = test::types::path("M.#c");
  auto arg = test::types::list({test::types::var()});
  // The common simple_abbrevs cell is used when there are no arguments, the path is no object
  // type, and both tracing and principal mode are off. The checks below break one of these
  // conditions at a time and expect the caller's own cell.
  EXPECT_EQ(proper_abbrevs(t, {}, own), simple_abbrevs);
  EXPECT_EQ(proper_abbrevs(t, arg, own), own);
  EXPECT_EQ(proper_abbrevs(obj, {}, own), own);
  trace_gadt_instances = true;
  EXPECT_EQ(proper_abbrevs(t, {}, own), own);
  // Tracing is switched off again before principal mode is tried, so that the last check depends
  // on principal mode alone.
  trace_gadt_instances = false;
  Clflags::principal = true;
  EXPECT_EQ(proper_abbrevs(t, {}, own), own);
  Clflags::principal = false;
}

TEST_F(CtypeLevels, ObjectTypesAndModules) {
  // The decision rests on the first character of the last path component: M.#c is an object type,
  // while c# and M#.c are not. A plain identifier belongs to the current module and a dotted path
  // does not.
  struct {
    const Path::t* path;
    bool object, current_module;
  } cases[] = {
      {Path::ident(Ident::create_local("#c")), true, true},
      {Path::ident(Ident::create_local("c#")), false, true},
      {test::types::path("M.#c"), true, false},
      {test::types::path("M#.c"), false, false},
      {Path::ident(Ident::create_local("t")), false, true},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(is_object_type(k.path), k.object) << Path::name(k.path);
    EXPECT_EQ(in_current_module(k.path), k.current_module) << Path::name(k.path);
  }
  // A functor application may stand before the dot, because only the final name t is examined. The
  // application alone has no final name, so asking about it fails an assertion.
  const Path::t* app = Path::apply(test::types::path("F"), test::types::path("X"));
  EXPECT_FALSE(is_object_type(Path::dot(app, "t")));
  EXPECT_THROW(is_object_type(app), Assert_failure);
}

TEST_F(CtypeWithEnv, InPervasives) {
  EXPECT_TRUE(in_pervasives(Path::ident(Ident::create_predef("int"))));
  // The stub returns null for this name, which counts as not predefined.
  EXPECT_FALSE(in_pervasives(Path::ident(Ident::create_local("unknown"))));
  // A dotted path is not looked up, even under a predefined type's name.
  EXPECT_FALSE(in_pervasives(test::types::path("M.int")));
  // Only a missing declaration means false. An exception from the lookup is passed on and not
  // taken for an absent type.
  EXPECT_THROW(in_pervasives(Path::ident(Ident::create_local("broken"))), tavik::Failure);
}

TEST_F(CtypeLevels, Datatypes) {
  using test::types::type_decl;
  auto* lbl = test::types::label("x", test::types::var());
  EXPECT_FALSE(is_datatype(type_decl({})));
  // A manifest does not make an abstract declaration a datatype: the kind alone decides.
  EXPECT_FALSE(is_datatype(type_decl({}, constant_node<Types::Type_abstract>(),
                                     test::types::var())));
  EXPECT_TRUE(is_datatype(type_decl({}, constant_node<Types::Type_open>())));
  EXPECT_TRUE(is_datatype(type_decl(
      {}, test::types::make(Types::Type_record{
              .labels = test::types::list({lbl}),
              .repr = constant_node<Types::Record_regular>()}))));
  // A variant without constructors still counts, so the test cannot be replaced by one for a
  // non-empty list of constructors.
  EXPECT_TRUE(is_datatype(type_decl(
      {}, test::types::make(Types::Type_variant{.cstrs = {},
                                                .repr = Types::variant_representation{}}))));
}

}  // namespace
}  // namespace tavik::ctype_levels_test
