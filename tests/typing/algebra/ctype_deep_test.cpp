// The type algebra's walks over types as deep as a source can write them (`int list list ...`):
// on the programs' stack they finish; on a thread with an ordinary 8 MiB stack they finish or
// raise Stack_overflow, and then leave every node as it was (descriptions, levels, scopes: no
// half-done unification, no marks left).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tavik/typing/algebra/ctype_closed.h"
#include "tavik/typing/algebra/ctype_equal.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_moregen.h"
#include "tavik/typing/algebra/ctype_trace.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/env/env_lookup.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/program.h"

namespace tavik::ctype_deep_test {
namespace {

using Types::type_expr;

// `leaf list^depth`, every node at `level`.
type_expr* deep_list(int depth, type_expr* leaf, int level) {
  type_expr* t = leaf;
  for (int i = 0; i < depth; ++i)
    t = test::types::type_node(
        Types::make_desc(Types::Tconstr{.path = Predef::path_list,
                                        .args = test::types::list({t}),
                                        .abbrev = test::types::memo_cell()}),
        level);
  return t;
}
type_expr* int_at(int level) {
  return test::types::type_node(
      Types::make_desc(Types::Tconstr{
          .path = Predef::path_int, .args = {}, .abbrev = test::types::memo_cell()}),
      level);
}
type_expr* string_at(int level) {
  return test::types::type_node(
      Types::make_desc(Types::Tconstr{
          .path = Predef::path_string, .args = {}, .abbrev = test::types::memo_cell()}),
      level);
}

// Every node reachable from the roots with what a walk may change in it, read without
// recursion or marks.
using node_state = std::tuple<type_expr*, const Types::type_desc*, int, int>;
std::vector<node_state> state_of(std::initializer_list<type_expr*> roots) {
  std::vector<node_state> out;
  std::unordered_set<type_expr*> seen;
  std::vector<type_expr*> todo(roots);
  while (!todo.empty()) {
    type_expr* t = todo.back();
    todo.pop_back();
    if (!seen.insert(t).second) continue;
    out.emplace_back(t, t->desc, t->level, t->scope);
    if (auto* l = dyn_as<Types::Tlink>(t->desc)) {
      todo.push_back(l->type);
    } else if (auto* c = dyn_as<Types::Tconstr>(t->desc)) {
      for (type_expr* a : c->args) todo.push_back(a);
    }
  }
  return out;
}
bool unchanged(const std::vector<node_state>& before) {
  for (auto& [t, desc, level, scope] : before)
    if (t->desc != desc || t->level != level || t->scope != scope) return false;
  return true;
}

enum class outcome { Finished, Overflow };

// One walk of the algebra over two deep types it is given.
struct deep_walk {
  const char* what;
  // Builds the two types at the depth.
  std::function<std::pair<type_expr*, type_expr*>(int depth)> make;
  std::function<void(type_expr*, type_expr*)> run;
  // Whether the programs' stack is tried at 10^5 levels too (the clash of two deep types costs
  // a walk of the rest of the type at every level: quadratic).
  bool linear = true;
};

class CtypeDeep : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    Ctype::init_def(1);
  }
  Arena arena_;
  Typing_arena::scope in_arena_{arena_};
  const Env::t* env_ = Env::initial_safe_string();

  std::vector<deep_walk> walks() {
    const Env::t* env = env_;
    // The second younger than the first: unification lowers its levels as it goes.
    auto ints_and_strings = [](int n) {
      return std::pair{deep_list(n, int_at(1), 1), deep_list(n, string_at(2), 2)};
    };
    auto two_equal = [](int level) {
      return [level](int n) {
        return std::pair{deep_list(n, int_at(level), level), deep_list(n, int_at(level), level)};
      };
    };
    auto var_and_deep = [](int n) {
      return std::pair{test::types::var(), deep_list(n, int_at(1), 1)};
    };
    auto deep_with_var = [](int n) {
      type_expr* v = test::types::var(std::nullopt, Btype::generic_level);
      return std::pair{v, deep_list(n, v, Btype::generic_level)};
    };
    return {
        {"unify two types that clash at the bottom", ints_and_strings,
         [env](type_expr* a, type_expr* b) {
           try {
             Ctype::unify(env, a, b);
             ADD_FAILURE() << "int list^n and string list^n unified";
           } catch (const Ctype::Unify&) {
           }
         },
         false},
        {"unify a variable with a deep type", var_and_deep,
         [env](type_expr* v, type_expr* t) { Ctype::unify(env, v, t); }},
        {"instance of a generic deep type", deep_with_var,
         [](type_expr*, type_expr* t) { (void)Ctype::instance(t); }},
        {"generalize", [](int n) { return std::pair{int_at(2), deep_list(n, int_at(2), 2)}; },
         [](type_expr*, type_expr* t) { Ctype::generalize(t); }},
        {"equality", two_equal(1),
         [env](type_expr* a, type_expr* b) {
           EXPECT_TRUE(Ctype::is_equal(env, false, test::types::list({a}),
                                       test::types::list({b})));
         }},
        {"more general", two_equal(Btype::generic_level),
         [env](type_expr* a, type_expr* b) {
           EXPECT_TRUE(Ctype::is_moregeneral(env, false, a, b));
         }},
        {"free variables", deep_with_var,
         [](type_expr* v, type_expr* t) {
           EXPECT_EQ(Ctype::free_variables(std::nullopt, t), std::vector<type_expr*>{v});
         }},
        {"deep occurrence", deep_with_var,
         [](type_expr* v, type_expr* t) { EXPECT_TRUE(Ctype::deep_occur(v, t)); }},
        {"mark and unmark", two_equal(1),
         [](type_expr* a, type_expr*) {
           Btype::mark_type(a);
           Btype::unmark_type(a);
         }},
        {"the toolbox's iterator", two_equal(1),
         [](type_expr* a, type_expr*) {
           Btype::type_iterators.it_type_expr(Btype::type_iterators, a);
         }},
    };
  }
};

// The quadratic walk at 10^4 levels takes a minute under the sanitizers: a fifth of it there.
#if defined(__SANITIZE_ADDRESS__)
constexpr int quadratic_depth = 2000;
#else
constexpr int quadratic_depth = 10000;
#endif

TEST_F(CtypeDeep, OnTheProgramsStackTheWalksFinish) {
  for (const deep_walk& w : walks())
    for (int depth : {10000, 100000}) {
      if (!w.linear) {
        if (depth > 10000) continue;
        depth = quadratic_depth;
      }
      auto [a, b] = w.make(depth);
      EXPECT_NO_THROW(w.run(a, b)) << w.what << " at " << depth;
    }
}

TEST_F(CtypeDeep, OnAnOrdinaryStackTheyFinishOrRaiseStackOverflowWithNothingChanged) {
  for (const deep_walk& w : walks())
    for (int depth : {10000, 100000}) {
      auto [a, b] = w.make(depth);
      type_expr* t1 = a;
      type_expr* t2 = b;
      std::vector<node_state> before = state_of({t1, t2});
      outcome got = outcome::Finished;
      run_with_stack(size_t{8} << 20, [&] {
        try {
          w.run(t1, t2);
        } catch (const Stack_overflow&) {
          got = outcome::Overflow;
        }
      });
      if (got == outcome::Overflow) {
        EXPECT_TRUE(unchanged(before)) << w.what << " at " << depth;
      }
      // Marking and unmarking keep their work on a stack of their own.
      if (std::string(w.what) == "mark and unmark") {
        EXPECT_EQ(got, outcome::Finished);
      }
      if (std::string(w.what).starts_with("unify") && depth == 100000) {
        EXPECT_EQ(got, outcome::Overflow) << w.what;
      }
    }
}

}  // namespace
}  // namespace tavik::ctype_deep_test
