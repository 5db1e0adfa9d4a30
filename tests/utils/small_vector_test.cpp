// Vectors with their first elements in place: every operation gives what std::vector gives, on
// either side of the in-place capacity, and copies and moves leave both sides whole.
#include "tavik/utils/small_vector.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavik::small_vector_test {
namespace {

using sv = small_vector<std::string, 2>;

std::vector<std::string> contents(const sv& v) { return {v.begin(), v.end()}; }

// Each script is run on a small_vector and a std::vector, compared after every step. Strings
// long enough to live on the heap show a lost or doubled element (and the sanitizers a leak).
TEST(SmallVector, BehavesAsAVectorOnEitherSideOfItsCapacity) {
  enum op { Push, Pop, Erase_first, Erase_last, Insert_first, Clear, Push_own_front, Reserve };
  struct script {
    const char* what;
    std::vector<op> ops;
  };
  const std::vector<script> scripts = {
      {"within the capacity", {Push, Push, Pop, Push}},
      {"growing past it", {Push, Push, Push, Push, Push}},
      {"shrinking back below it", {Push, Push, Push, Pop, Pop, Pop, Push}},
      {"erasing in place", {Push, Push, Erase_first, Push, Erase_last}},
      {"erasing on the heap", {Push, Push, Push, Push, Erase_first, Erase_first, Erase_last}},
      {"inserting in front", {Insert_first, Push, Insert_first, Insert_first, Erase_first}},
      {"cleared and refilled", {Push, Push, Push, Clear, Push, Push, Push, Push}},
      // The element pushed is one the vector holds, at the moment it must grow.
      {"pushing its own element while growing", {Push, Push, Push_own_front, Push_own_front}},
      {"reserved ahead", {Reserve, Push, Push, Push}},
  };
  for (const script& s : scripts) {
    sv v;
    std::vector<std::string> model;
    int n = 0;
    for (op o : s.ops) {
      const std::string x = "element number " + std::to_string(n++) + " of a long enough text";
      switch (o) {
        case Push:
          v.push_back(x);
          model.push_back(x);
          break;
        case Pop:
          v.pop_back();
          model.pop_back();
          break;
        case Erase_first:
          v.erase(v.begin());
          model.erase(model.begin());
          break;
        case Erase_last:
          v.erase(v.end() - 1);
          model.erase(model.end() - 1);
          break;
        case Insert_first:
          EXPECT_EQ(*v.insert(v.begin(), x), x) << s.what;
          model.insert(model.begin(), x);
          break;
        case Clear:
          v.clear();
          model.clear();
          break;
        case Push_own_front:
          v.push_back(v.front());
          model.push_back(model.front());
          break;
        case Reserve:
          v.reserve(10);
          EXPECT_GE(v.capacity(), 10u) << s.what;
          break;
      }
      ASSERT_EQ(contents(v), model) << s.what << ", step " << n;
      ASSERT_EQ(v.empty(), model.empty()) << s.what;
      if (!model.empty()) {
        EXPECT_EQ(v.front(), model.front()) << s.what;
        EXPECT_EQ(v.back(), model.back()) << s.what;
      }
    }
    EXPECT_EQ(std::vector<std::string>(v.rbegin(), v.rend()),
              std::vector<std::string>(model.rbegin(), model.rend()))
        << s.what;
  }
}

TEST(SmallVector, CopiesAndMovesFromInPlaceAndHeapStorage) {
  for (size_t n : {0u, 1u, 2u, 3u, 7u}) {
    std::vector<std::string> model;
    for (size_t i = 0; i < n; ++i) model.push_back("a long enough element, number " + std::to_string(i));
    const sv original(model.begin(), model.end());
    ASSERT_EQ(contents(original), model) << n;

    sv copy = original;
    EXPECT_EQ(contents(copy), model) << n;
    EXPECT_EQ(contents(original), model) << n;

    sv moved = std::move(copy);
    EXPECT_EQ(contents(moved), model) << n;
    EXPECT_TRUE(copy.empty()) << n;  // NOLINT(bugprone-use-after-move): moved-from is empty
    copy.push_back("reused");        // and usable
    EXPECT_EQ(contents(copy), std::vector<std::string>{"reused"}) << n;

    sv assigned{"x", "y", "z"};
    assigned = original;
    EXPECT_EQ(contents(assigned), model) << n;
    sv move_assigned{"x"};
    move_assigned = std::move(assigned);
    EXPECT_EQ(contents(move_assigned), model) << n;
    EXPECT_TRUE(assigned.empty()) << n;  // NOLINT(bugprone-use-after-move)
  }
}

TEST(SmallVector, HoldsMoveOnlyElements) {
  small_vector<std::unique_ptr<int>, 1> v;
  for (int i = 0; i < 4; ++i) v.emplace_back(std::make_unique<int>(i));
  small_vector<std::unique_ptr<int>, 1> w = std::move(v);
  ASSERT_EQ(w.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(*w[i], i);
  w.erase(w.begin() + 1);
  EXPECT_EQ(*w[1], 2);
}

}  // namespace
}  // namespace tavik::small_vector_test
