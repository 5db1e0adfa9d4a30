// References to callables: functions, lambdas with state, results dropped where none is wanted.
#include "tavik/utils/function_ref.h"

#include <gtest/gtest.h>

#include <string>

namespace tavik::function_ref_test {
namespace {

int twice(int x) { return 2 * x; }
int apply(function_ref<int(int)> f, int x) { return f(x); }

TEST(FunctionRef, CallsWhatItRefersTo) {
  EXPECT_EQ(apply(twice, 4), 8);
  int (*pointer)(int) = twice;
  EXPECT_EQ(apply(pointer, 5), 10);
  int calls = 0;
  auto counting = [&](int x) { return x + ++calls; };
  EXPECT_EQ(apply(counting, 1), 2);
  EXPECT_EQ(apply(counting, 1), 3);  // the same lambda, not a copy
  EXPECT_EQ(calls, 2);
  const auto constant = [](int x) { return -x; };
  EXPECT_EQ(apply(constant, 3), -3);

  // A callable with a result stands where none is wanted; arguments pass as declared.
  std::string seen;
  auto append = [&](const std::string& s) -> size_t {
    seen += s;
    return seen.size();
  };
  function_ref<void(const std::string&)> sink = append;
  sink("ab");
  sink("c");
  EXPECT_EQ(seen, "abc");
  function_ref<void(std::string&)> edit = [](std::string& s) { s += "!"; };
  edit(seen);
  EXPECT_EQ(seen, "abc!");
}

}  // namespace
}  // namespace tavik::function_ref_test
