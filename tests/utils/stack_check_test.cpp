// The check of the room left on the stack: recursion that checks at each level ends in
// Stack_overflow, never a crash, on a small stack as on a large one, and again after it was
// raised once.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include "tavik/utils/exn.h"
#include "tavik/utils/program.h"
#include "tavik/utils/stack_check.h"

namespace tavik::test {
namespace {

// Recurses `depth` levels (without end when negative) with a kilobyte of frame each, and
// answers how many it went through.
int stack_check_recurse(int depth) {
  check_stack();
  volatile char frame[1024];
  std::memset(const_cast<char*>(frame), 1, sizeof frame);
  if (depth == 0) return frame[0];
  return stack_check_recurse(depth - 1) + frame[1];
}

TEST(StackCheck, EndlessRecursionRaisesStackOverflow) {
  for (size_t stack : {size_t{256} << 10, size_t{8} << 20}) {
    SCOPED_TRACE(stack);
    run_with_stack(stack, [] {
      EXPECT_THROW(stack_check_recurse(-1), Stack_overflow);
      // The thread goes on, and the check with it.
      EXPECT_EQ(stack_check_recurse(10), 11);
      EXPECT_THROW(stack_check_recurse(-1), Stack_overflow);
    });
  }
}

TEST(StackCheck, RecursionWithinTheStackRuns) {
  // A few megabytes of an 8 MiB stack, as the main thread's; the reserve is at most 1 MiB.
  run_with_stack(size_t{8} << 20, [] { EXPECT_EQ(stack_check_recurse(5000), 5001); });
}

// How many levels of one kilobyte the stack takes below `lead_in` such levels, in a scope that
// begins there when `scoped`.
int levels_until_short(int lead_in, bool scoped) {
  if (lead_in > 0) {
    volatile char frame[1024];
    std::memset(const_cast<char*>(frame), 1, sizeof frame);
    return levels_until_short(lead_in - 1, scoped) + frame[0] - 1;
  }
  std::optional<stack_scope> scope;
  if (scoped) scope.emplace();
  int levels = 0;
  std::function<void()> down = [&] {
    check_stack();
    volatile char frame[1024];
    std::memset(const_cast<char*>(frame), 1, sizeof frame);
    ++levels;
    down();
  };
  try {
    down();
  } catch (const Stack_overflow&) {
  }
  return levels;
}

// A scope counts the depth from its own frame, so that the same work stops at the same level
// wherever the stack's frames began; the floor of the stack's end is back when it goes.
TEST(StackCheck, AScopeCountsFromItsOwnFrame) {
  run_with_stack(size_t{8} << 20, [] {
    const int unscoped = levels_until_short(0, false);
    const int scoped = levels_until_short(0, true);
    EXPECT_LT(scoped, unscoped);
    for (int lead_in : {1, 40, 300}) {
      SCOPED_TRACE(lead_in);
      EXPECT_EQ(levels_until_short(lead_in, true), scoped);
      EXPECT_LT(levels_until_short(lead_in, false), unscoped);
    }
    EXPECT_EQ(levels_until_short(0, false), unscoped);
  });
}

}  // namespace
}  // namespace tavik::test
