// Where the types layer allocates: in the arena of the innermost scope, else in the outermost
// arena, which a driver moves between units; a scope that began before the move ends in the
// outermost arena as it is when the scope goes. What is made for an object of a longer-lived
// arena is made in that object's arena.
#include "tavik/typing/types/typing_arena.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tavik/utils/arena.h"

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

// Within another arena, scopes nest and end as they do anywhere, the arena in force before comes
// back on every way out, and caches keyed by address stay: nothing is freed.
TEST(Typing_arena, WithinAnArenaEveryWayOutRestoresTheOneBefore) {
  Arena kept, unit, inner;
  Typing_arena::scope in_unit(unit);
  const unsigned long generation = Typing_arena::generation();
  const int* made = Typing_arena::within(kept, [&] {
    {
      Typing_arena::scope s(inner);
      EXPECT_EQ(&Typing_arena::current(), &inner);
    }
    return Typing_arena::make(int{7});
  });
  EXPECT_TRUE(kept.owns(made));
  EXPECT_EQ(&Typing_arena::current(), &unit);
  EXPECT_EQ(Typing_arena::generation(), generation + 2);  // the inner scope only
  EXPECT_THROW(Typing_arena::within(kept, []() -> int { throw std::runtime_error("x"); }),
               std::runtime_error);
  EXPECT_EQ(&Typing_arena::current(), &unit);
}

// The owner of an address is the current arena, else a tracked one that holds it; untracked
// arenas are not searched.
TEST(Typing_arena, TheOwnerOfAnAddressIsTheTrackedArenaThatHoldsIt) {
  Arena kept, unit, other;
  const int* in_kept = kept.make<int>(1);
  const int* in_other = other.make<int>(2);
  const int* predefined = Typing_arena::process().make<int>(3);
  Typing_arena::track(kept, Typing_arena::lasting::kept);
  {
    Typing_arena::scope s(unit);
    EXPECT_EQ(&Typing_arena::owner_of(in_kept), &kept);
    EXPECT_EQ(&Typing_arena::owner_of(predefined), &Typing_arena::process());
    EXPECT_EQ(&Typing_arena::owner_of(in_other), &unit);
  }
  Typing_arena::untrack(kept);
  Typing_arena::scope s(unit);
  EXPECT_EQ(&Typing_arena::owner_of(in_kept), &unit);
}

}  // namespace
}  // namespace tavik::typing_arena_test
