// Scratch leases: a lease sees an empty T, a nested lease its own, and a T lent again keeps the
// memory its lists had.
#include "tavik/utils/scratch.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavik::scratch_test {
namespace {

struct lists {
  std::vector<int> v;
  void clear() { v.clear(); }
};

TEST(ScratchLease, NestedLeasesAreDistinctAndEachIsLentAgainEmptyWithItsMemory) {
  lists* outer_seen = nullptr;
  lists* inner_seen = nullptr;
  {
    scratch_lease<lists> outer;
    outer->v.assign(1000, 1);
    outer_seen = &*outer;
    {
      scratch_lease<lists> inner;
      EXPECT_NE(&*inner, outer_seen);
      EXPECT_TRUE(inner->v.empty());
      inner->v.push_back(2);
      inner_seen = &*inner;
    }
    EXPECT_EQ(outer->v.size(), 1000u);  // the inner lease left the outer's lists alone
  }
  scratch_lease<lists> again;
  EXPECT_EQ(&*again, outer_seen);
  EXPECT_TRUE(again->v.empty());
  EXPECT_GE(again->v.capacity(), 1000u);
  scratch_lease<lists> nested_again;
  EXPECT_EQ(&*nested_again, inner_seen);
  EXPECT_TRUE(nested_again->v.empty());
}

}  // namespace
}  // namespace tavik::scratch_test
