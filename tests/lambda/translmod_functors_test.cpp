// Functors, recursive modules and packages.
#include <gtest/gtest.h>

#include <string>

#include "tests/lambda/translmod_fixture.h"

namespace tavik {
namespace {

namespace T = Typedtree;
using test::Translmod_fixture;

class FunctorTranslation : public Translmod_fixture {};

TEST_F(FunctorTranslation, Merging) {
  const struct {
    const char* source;
    const char* term;
  } cases[] = {
      // Nested functors: one function, the outer parameter first.
      {"module F (X : sig end) (Y : sig end) = struct end",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (F =\n"
       "       (module-defn(F) Foo a.qx(1):0-49\n"
       "         (function X Y is_a_functor (let (X =a X Y =a Y) (makeblock 0)))))\n"
       "    (makeblock 0 F)))"},
      // A generative functor: a parameter "*", and no path for what its body defines.
      {"module F = functor () -> struct type t = .. type t += A end",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (F =\n"
       "       (module-defn(F) Foo a.qx(1):0-59\n"
       "         (function * is_a_functor\n"
       "           (let (* =a * A = (makeblock 248 \"A\" (vesk_fresh_oo_id 0)))\n"
       "             (makeblock 0 A)))))\n"
       "    (makeblock 0 F)))"},
      // "_" keeps a path.
      {"module F (_ : sig end) = struct type t = .. type t += A end",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (F =\n"
       "       (module-defn(F) Foo a.qx(1):0-59\n"
       "         (function _ is_a_functor\n"
       "           (let\n"
       "             (_ =a _ A = (makeblock 248 \"Foo.F(_).A\" (vesk_fresh_oo_id 0)))\n"
       "             (makeblock 0 A)))))\n"
       "    (makeblock 0 F)))"},
      // Merging stops at a constraint.
      {"module F (X : sig end) = (functor (Y : sig end) -> struct end : functor (Y : sig end) -> sig end)",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (F =\n"
       "       (module-defn(F) Foo a.qx(1):0-97\n"
       "         (function X is_a_functor\n"
       "           (let (X =a X)\n"
       "             (function Y is_a_functor (let (Y =a Y) (makeblock 0)))))))\n"
       "    (makeblock 0 F)))"},
      // One level's inline attribute is the function's; the same on two levels too.
      {"module F = (functor (X : sig end) -> struct end) [@inline]",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (F =\n"
       "       (module-defn(F) Foo a.qx(1):0-58\n"
       "         (function X is_a_functor always_inline (let (X =a X) (makeblock 0)))))\n"
       "    (makeblock 0 F)))"},
      {"module F = (functor (X : sig end) -> ((functor (Y : sig end) -> struct end) [@inline always])) "
       "[@inline always]",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (F =\n"
       "       (module-defn(F) Foo a.qx(1):0-111\n"
       "         (function X Y is_a_functor always_inline\n"
       "           (let (X =a X Y =a Y) (makeblock 0)))))\n"
       "    (makeblock 0 F)))"},
      // An application: the argument coerced to the parameter's layout.
      {"module F (X : sig val x : int end) = struct let y = X.x end "
       "module G = F(struct let x = 1 let z = 2 end)",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (F =\n"
       "       (module-defn(F) Foo a.qx(1):0-59\n"
       "         (function X is_a_functor\n"
       "           (let (X =a X y =[int] (field 0 X)) (makeblock 0 y))))\n"
       "     G =\n"
       "       (module-defn(G) Foo a.qx(1):60-104\n"
       "         (apply F (let (x =[int] 1 z =[int] 2) (makeblock 0 x)))))\n"
       "    (makeblock 0 F G)))"},
  };
  for (const auto& c : cases) EXPECT_EQ(unit_code(c.source), c.term) << c.source;
}

TEST_F(FunctorTranslation, ConflictingInlineAttributes) {
  EXPECT_EQ(test::report_of([&] {
              unit("module F = (functor (X : sig end) -> ((functor (Y : sig end) -> struct end) "
                   "[@inline never])) [@inline always]");
            }),
            "File \"a.qx\", line 1, characters 47-74:\nError: Conflicting 'inline' attributes\n");
}

TEST_F(FunctorTranslation, CoercedLevels) {
  // Each level's argument coercion converts its parameter inside the one function; the innermost
  // result coercion converts the body.
  EXPECT_EQ(unit_code("module F = ((functor (X : sig val a : int val b : int end) (Y : sig end) -> "
                      "struct let c = X.b let d = 1 end) : functor (X : sig val b : int val a : int end) "
                      "(Y : sig end) -> sig val d : int end)"),
            "(setglobal Foo!\n"
            "  (let\n"
            "    (F =\n"
            "       (module-defn(F) Foo a.qx(1):0-195\n"
            "         (function X Y is_a_functor\n"
            "           (let\n"
            "             (X =a (makeblock 0 (field 1 X) (field 0 X))\n"
            "              Y =a Y\n"
            "              c =[int] (field 1 X)\n"
            "              d =[int] 1)\n"
            "             (makeblock 0 d)))))\n"
            "    (makeblock 0 F)))");
}

}  // namespace
}  // namespace tavik
