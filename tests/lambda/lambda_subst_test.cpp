/*
 * Rewrites small lambda terms by substitution, duplication, renaming and mapping, and checks the
 * results. A result is judged by its printed text, by pointer identity where nothing should have
 * been rebuilt, or by its free variables. Terms live in the fixture's arena, and printed names
 * carry stamps, so the order in which identifiers are created shows up in the expected strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tavik/lambda/lambda.h"
#include "tavik/lambda/printlambda.h"
#include "tests/lambda/terms.h"
#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tests/typing/idents.h"
#include "tavik/typing/env/env_add.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"

namespace tavik {
namespace {

using namespace Lambda;
using test::cint;
using test::local;
using test::var;

class TermRebuilding : public test::Fresh_state {
 protected:
  void SetUp() override {
    test::Fresh_state::SetUp();
    // Makes printed names carry their stamp, as in "x/1"; the expected strings below depend on it.
    // It is set after the base setup so that nothing done there comes later.
    Clflags::unique_ids = true;
  }
  Arena arena_;
  // Declared after arena_, so it is opened on a constructed arena and closed before that arena is
  // destroyed.
  Typing_arena::scope in_arena_{arena_};
};

std::string shown(const lambda* l) { return Format::asprintf("%a", Printlambda::lam, l); }

// Environment callback for subst that ignores the new identifier and hands back the same
// environment pointer.
const Env::t* keep_env(const Ident::t*, const Types::value_description*, const Env::t* env) {
  return env;
}

// Turns the Not_found of a failed lookup into false; any other exception goes through to the
// caller.
bool knows(const Env::t* env, const Ident::t* id) {
  try {
    Env::find_value(Path::ident(id), env);
    return true;
  } catch (const Not_found&) {
    return false;
  }
}

TEST_F(TermRebuilding, SubstitutionReplacesFreeOccurrencesOnly) {
  const Ident::t *x = local("x", 1), *y = local("y", 2);
  const lambda* t2 = test::add(var(y), cint(1));
  const substitution s = substitution().add(x, t2);
  // The first x is free and becomes y + 1. The second is bound by the let, so it must stay x/1
  // although x is in the substitution.
  const lambda* free = test::seq(var(x), test::let_(x, cint(0), var(x)));
  const lambda* r = subst(keep_env, s, free);
  EXPECT_EQ(as<Lseq>(r)->first, t2);  // the replacement itself
  EXPECT_EQ(shown(r), "(seq (+ y/2 1) (let (x/1 = 0) x/1))");
  // Assigned variables are never substituted.
  try {
    // Here x is both a key of the substitution and the target of an assignment, which an arbitrary
    // term such as y + 1 cannot replace, so the call must assert.
    subst(keep_env, s, test::assign(x, cint(1)));
    ADD_FAILURE();
  } catch (const Assert_failure& e) {
    EXPECT_EQ(e.to_string(), "Assert_failure(\"lambda/lambda\", 786, 8)");
  }
}

TEST_F(TermRebuilding, FreshBindersKeepTheirNames) {
  // Stamps follow creation order: y gets 5 and f gets 8, and the copied binders then take 9 to 12.
  // Creating another identifier earlier would shift the expected text.
  const Ident::t *x = Ident::create_local("x"), *y = Ident::create_local("y"),
                 *z = Ident::create_local("z"), *m = Ident::create_local("m"),
                 *f = Ident::create_local("f");
  const lambda* body = test::mutlet(
      m, var(x),
      test::seq(test::assign(m, var(y)),
                test::seq(make(Lifused{.id = x, .body = test::mutvar(m)}),
                          test::catch_(var(z), 1, {y}, test::add(var(y), var(x))))));
  const lambda* l = test::let_(x, var(z), body);
  // Reuses x as a parameter although the let in l binds it too. The two binders must come out
  // distinct, as x/9 and x/12.
  const lambda* fn = lfunction(function_kind::Curried, arena_.make_list<param>({{x, Generic_value{}}}),
                               Generic_value{}, var(x), default_function_attribute(),
                               Debuginfo::Unknown_location{});
  // The last argument asks for fresh binders as well as the replacement of z by f. The assigned y
  // is free and stays y/5, while the handler's own y becomes y/11.
  const lambda* r = subst(keep_env, substitution().add(z, var(f)), test::seq(l, fn), true);
  EXPECT_EQ(shown(r),
            "(seq\n"
            "  (let (x/9 = f/8 m/10 =mut x/9)\n"
            "    (seq (assign m/10 y/5) (ifused x/9 *m/10)\n"
            "      (catch f/8 with (1 y/11) (+ y/11 x/9))))\n"
            "  (function x/12 x/12))");
  std::vector<std::string> free;
  free_variables(r).iter([&](const Ident::t* id) { free.push_back(Ident::unique_name(id)); });
  EXPECT_EQ(free, (std::vector<std::string>{"y_5", "f_8"}));

  // Copies of copies share no binder.
  const lambda* d1 = duplicate(l);
  const lambda* d2 = duplicate(l);
  EXPECT_FALSE(Ident::same(as<Llet>(d1)->id, as<Llet>(d2)->id));
  EXPECT_EQ(Ident::name(as<Llet>(d1)->id), "x");
  EXPECT_EQ(free_variables(d1).elements(), free_variables(l).elements());
}

TEST_F(TermRebuilding, EventEnvironmentsLearnNewIdentifiers) {
  namespace tb = test::types;
  const Ident::t *x = local("x", 1), *y = local("y", 2);
  const Types::value_description* vd = tb::value(tb::constr("int"));
  // The environment knows x but not y, which lets the renaming below show whether y was added.
  const Env::t* env = Env::add_value(x, vd, Env::empty());
  auto event = [&](const lambda* body) {
    return make(Levent{.body = body,
                       .ev = {.loc = Debuginfo::Unknown_location{},
                              .kind = Event_before{},
                              .repr = arena_.make(repr_cell{.contents = 0}),
                              .env = env}});
  };
  // A copy: a fresh binder keeps its name, so the event's environment stays as it was; the
  // copy shares the event's cell.
  const lambda* l = test::let_(x, cint(1), event(var(x)));
  const lambda* d = duplicate(l);
  auto* ev = as<Levent>(as<Llet>(d)->body);
  EXPECT_FALSE(Ident::same(as<Llet>(d)->id, x));
  EXPECT_EQ(ev->ev.env, env);
  EXPECT_EQ(ev->ev.repr, as<Levent>(as<Llet>(l)->body)->ev.repr);

  // A renaming: the event knows the new name too.
  const lambda* r = rename(Ident::Map::t<const Ident::t*>().add(x, y), event(var(x)));
  EXPECT_EQ(as<Lvar>(as<Levent>(r)->body)->id, y);
  EXPECT_TRUE(knows(as<Levent>(r)->ev.env, y));
  EXPECT_TRUE(knows(as<Levent>(r)->ev.env, x));
  // Binders kept as they are leave the environment alone.
  const lambda* same = subst(keep_env, {}, test::let_(x, cint(1), event(var(x))));
  EXPECT_EQ(as<Levent>(as<Llet>(same)->body)->ev.env, env);
}

TEST_F(TermRebuilding, ShallowAndDeepMaps) {
  const Ident::t* x = local("x", 1);
  // Leaves have no direct sub-terms, so the function is not applied and the same pointer comes
  // back instead of 9.
  for (const lambda* leaf : {var(x), test::mutvar(x), cint(3)})
    EXPECT_EQ(shallow_map([](const lambda*) { return cint(9); }, leaf), leaf);

  std::vector<std::string> order;
  // Records each visited term and returns it unchanged. The order shows sub-terms visited from
  // right to left, and a parent after its children.
  auto note = [&](const lambda* l) {
    order.push_back(Format::asprintf("%a", Printlambda::lam, l));
    return l;
  };
  const lambda* l = test::seq(test::if_(cint(1), cint(2), cint(3)), cint(4));
  EXPECT_EQ(compare(map(note, l), l), 0);
  EXPECT_EQ(order, (std::vector<std::string>{"4", "3", "2", "1", "(if 1 2 3)", "(seq (if 1 2 3) 4)"}));

  // A rewrite applies at every depth, bottom-up.
  auto bump = [](const lambda* t) -> const lambda* {
    if (auto* c = dyn_as<Lconst>(t))
      if (auto* b = dyn_as<Const_base>(c->constant))
        if (auto* i = std::get_if<Asttypes::Const_int>(&b->constant)) return cint(i->value + 10);
    return t;
  };
  EXPECT_EQ(shown(map(bump, test::let_(x, cint(1), test::add(var(x), cint(2))))),
            "(let (x/1 = 11) (+ x/1 12))");
  // A shallow map reaches just the direct arguments: 1 becomes 11, but the inner sum is passed
  // whole to bump, so 2 and 3 stay.
  EXPECT_EQ(shown(shallow_map(bump, test::add(cint(1), test::add(cint(2), cint(3))))),
            "(+ 11 (+ 2 3))");
}

// Program-long chains are rebuilt without deep recursion, on an ordinary thread's stack.
TEST_F(TermRebuilding, LongChains) {
  const Ident::t* y = local("y", 1);
  const lambda* l = var(y);
  for (int i = 0; i < 100000; ++i) {
    const Ident::t* x = local("x", 10 + i);
    // Odd steps add a let and a sequence, even steps a sequence, so 100000 steps nest 150000
    // nodes.
    l = i % 2 ? test::let_(x, cint(i), test::seq(var(x), l)) : test::seq(cint(i), l);
  }
  const lambda *copied = nullptr, *mapped = nullptr;
  std::thread t([&] {
    // The new thread opens its own scope on the fixture's arena. The main thread waits in join
    // meanwhile, so the two do not allocate at once.
    Typing_arena::scope in_arena(arena_);
    copied = duplicate(l);
    mapped = map([](const lambda* t) { return t; }, l);
  });
  t.join();
  // An identity function must give back the very same term, not an equal copy.
  EXPECT_EQ(mapped, l);
  EXPECT_EQ(free_variables(copied).elements().size(), 1u);
}

}  // namespace
}  // namespace tavik
