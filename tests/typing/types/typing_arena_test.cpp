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

// How long what an address holds lives, by the arena tracked for it: the run's, the units' (until
// the next unit), a kept unit's; and whether a kept unit's is another than the current arena.
TEST(Typing_arena, WhatAnAddressHoldsLivesAsItsTrackedArenaSays) {
  Arena run, units, kept;
  const int* in_run = run.make<int>(1);
  const int* in_units = units.make<int>(2);
  const int* in_kept = kept.make<int>(3);
  const int* in_process = Typing_arena::process().make<int>(4);
  Typing_arena::track(run, Typing_arena::lasting::run);
  Typing_arena::track(units, Typing_arena::lasting::units);
  Typing_arena::track(kept, Typing_arena::lasting::kept);
  struct expected {
    const int* p;
    bool lasts_the_run, outlives_units, kept_elsewhere;
  };
  for (const expected& e : {expected{in_run, true, true, false}, {in_process, true, true, false},
                            {in_units, false, false, false}, {in_kept, false, true, true}}) {
    EXPECT_EQ(Typing_arena::lasts_the_run(e.p), e.lasts_the_run) << *e.p;
    EXPECT_EQ(Typing_arena::outlives_units(e.p), e.outlives_units) << *e.p;
    EXPECT_EQ(Typing_arena::kept_elsewhere(e.p), e.kept_elsewhere) << *e.p;
  }
  {
    Typing_arena::scope in(kept);
    EXPECT_FALSE(Typing_arena::kept_elsewhere(in_kept));
  }
  for (Arena* a : {&run, &units, &kept}) Typing_arena::untrack(*a);
  EXPECT_FALSE(Typing_arena::outlives_units(in_kept));
  EXPECT_FALSE(Typing_arena::kept_elsewhere(in_kept));
}

}  // namespace
}  // namespace tavik::typing_arena_test
