// What a unit that fails leaves behind for its caller and the units typed after it in the same
// process: the binding levels and GADT tracing as they were, and no node of the environment left
// marked.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tavik/parsing/longident.h"
#include "tests/support/global_state.h"
#include "tests/support/module_source.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/env/env_lookup.h"
#include "tavik/typing/typers/typemod.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/typing_arena.h"

namespace tavik {
namespace {

class Failed_units : public test::Fresh_state {};

// The definition levels left open. What create_scope moved stays moved, as after a unit that
// succeeds: scopes only grow.
size_t open_levels() { return Ctype::saved_levels->size(); }

// Each fails inside levels entered for it: a let, a match, a function's body, a class, a module,
// a functor, a local module, a constraint, a type declaration, a GADT match, a signature item.
TEST_F(Failed_units, LeaveTheLevelsAsTheyFoundThem) {
  struct row {
    const char* source;
    bool interface;
  };
  const row rows[] = {
      {"let f x = let y = x in y 1 (x 1)", false},
      {"let f x = match x with 0 -> 1 | _ -> 'c'", false},
      {"type t = A of int let f = function A x -> x (x 1)", false},
      {"class c x = object val v = x method m : int = v 1 v end", false},
      {"module M = struct let f x = x (x 1) 'c' end", false},
      {"module F (X : sig end) = struct let x = (1 : char) end", false},
      {"let f = let module M = struct let x = (1 : char) end in M.x", false},
      {"let f (type a) (x : a) = (x : int)", false},
      {"type 'a t = 'a constraint 'a = int type s = char t", false},
      // Inside a match that refines a GADT, with the tracing of its instances on.
      {"type _ g = I : int g\n"
       "let f : type a. a g -> a -> a = fun g x -> match g with I -> (x : char)",
       false},
      {"val f : 'a -> 'a\nclass c : object method m : undefined end", true},
      {"module M : sig type 'a t = 'a constraint 'a = int type s = char t end", true},
  };
  for (const row& r : rows) {
    const size_t before = open_levels();
    const std::string report =
        r.interface ? test::report_of([&] {
          Typemod::transl_signature(Typemod::initial_env(Location::none, true, std::nullopt, {}),
                                    test::parse_interface(r.source));
        })
                    : test::module_source::typed(r.source);
    EXPECT_NE(report.find("Error"), std::string::npos) << r.source << "\n" << report;
    EXPECT_EQ(open_levels(), before) << r.source;
    EXPECT_EQ(*Ctype::current_level, *Ctype::nongen_level) << r.source;
    EXPECT_FALSE(Ctype::trace_gadt_instances) << r.source;
  }
}

// The nodes reachable from the items of module type S in env that are marked.
size_t marked_in(const Env::t* env, const char* name) {
  auto [path, mtd] =
      Env::lookup_modtype(Location::none, Longident::parse(Typing_arena::current(), name), env);
  const auto* sg = dyn_as<Types::Mty_signature>(*mtd->mtd_type);
  std::set<Types::type_expr*> seen;
  size_t marked = 0;
  auto visit = [&](auto& self, Types::type_expr* t) -> void {
    t = Types::repr(t);
    if (!seen.insert(t).second) return;
    if (t->level < 0) {
      ++marked;
      return;
    }
    Btype::iter_type_expr([&](Types::type_expr* s) { self(self, s); }, t);
  };
  for (const Types::signature_item* it : sg->sig) {
    if (auto* v = dyn_as<Types::Sig_value>(it)) visit(visit, v->decl->val_type);
    if (auto* t = dyn_as<Types::Sig_type>(it))
      if (t->decl->type_manifest) visit(visit, *t->decl->type_manifest);
  }
  return marked;
}

// A check that walks a signature marking its nodes and stops at the error it finds.
TEST_F(Failed_units, LeaveNoNodeOfTheEnvironmentMarked) {
  struct row {
    const char* declarations;
    const char* source;
  };
  const row rows[] = {
      {"type a = A\nmodule type S = sig module type T type u = a list val x : (module T) "
       "val y : u -> a end",
       "module type R = S with module type T := sig end"},
      {"type a = A\nmodule type S = sig module M : sig type t end val y : M.t -> a list "
       "module A = M end",
       "module type R = S with type M.t := int"},
  };
  for (const row& r : rows) {
    const Env::t* env = test::module_source::env_with(r.declarations);
    const std::string report =
        test::report_of([&] { test::module_source::type_source(env, r.source); });
    EXPECT_NE(report.find("Error"), std::string::npos) << r.source << "\n" << report;
    EXPECT_EQ(marked_in(env, "S"), 0u) << r.source;
  }
}

}  // namespace
}  // namespace tavik
