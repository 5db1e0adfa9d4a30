// Where the types layer allocates: in the arena of the innermost scope, else in the outermost
// arena, which a driver moves between units; a scope that began before the move ends in the
// outermost arena as it is when the scope goes.
#include "typing/types/typing_arena.h"

#include <gtest/gtest.h>

#include "utils/arena.h"

namespace tavik::typing_arena_test {
namespace {

TEST(Typing_arena, OutsideAnyScopeAllocationGoesToTheOutermostArena) {
  Arena last_unit, unit, inner;
  ASSERT_FALSE(Typing_arena::scoped());
  ASSERT_EQ(&Typing_arena::current(), &Typing_arena::process());
  const unsigned long before = Typing_arena::generation();
  Typing_arena::set_outermost(last_unit);
  EXPECT_EQ(&Typing_arena::current(), &last_unit);
  EXPECT_NE(Typing_arena::generation(), before);  // caches keyed by address are dropped
  {
    Typing_arena::scope s(unit);
    EXPECT_TRUE(Typing_arena::scoped());
    {
      Typing_arena::scope t(inner);
      EXPECT_EQ(&Typing_arena::current(), &inner);
    }
    EXPECT_EQ(&Typing_arena::current(), &unit);
    // Moved while the scope lives: the scope still allocates where it did.
    Typing_arena::set_outermost(Typing_arena::process());
    EXPECT_EQ(&Typing_arena::current(), &unit);
  }
  EXPECT_FALSE(Typing_arena::scoped());
  EXPECT_EQ(&Typing_arena::current(), &Typing_arena::process());
}

}  // namespace
}  // namespace tavik::typing_arena_test
