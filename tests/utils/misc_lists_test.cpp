/*
 * Tests the helpers for lists, options, arrays, tuples and mutable cells, with vectors standing
 * for lists and arrays. Besides results, many cases pin how a callback is used: the order of its
 * calls, how many there are, and whether it runs at all before an error. The callbacks therefore
 * record what they see in local variables that the test reads afterwards. Where an exception is
 * expected, FAIL follows the call inside the try block, so a normal return fails the test and the
 * handler checks the message.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tavik/utils/format.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_lists.h"

namespace tavik {
namespace {

using ints = std::vector<int>;

// A function that records the order in which it sees its arguments.
struct recorder {
  std::vector<int> seen;
  // The returned lambda holds a pointer to this recorder, so the recorder must stay alive and in
  // place while the lambda is in use.
  auto doubling() {
    return [this](int x) {
      seen.push_back(x);
      return 2 * x;
    };
  }
};

// The function sees 3, 2, 1, yet the results keep the list's order. The tail 7, 8 is appended
// unmapped and never reaches the function.
TEST(MiscLists, MapEndRunsBackwardAndAppendsTail) {
  recorder r;
  EXPECT_EQ(Misc::map_end(r.doubling(), ints{1, 2, 3}, ints{7, 8}), (ints{2, 4, 6, 7, 8}));
  EXPECT_EQ(r.seen, (ints{3, 2, 1}));
  EXPECT_EQ(Misc::map_end(r.doubling(), ints{}, ints{5}), (ints{5}));
}

TEST(MiscLists, MapLeftRightRunsForward) {
  recorder r;
  EXPECT_EQ(Misc::map_left_right(r.doubling(), ints{1, 2, 3}), (ints{2, 4, 6}));
  EXPECT_EQ(r.seen, (ints{1, 2, 3}));
}

// The call counts show that lengths are not compared up front: {1, 2} against {1} makes one call
// before the shorter list runs out. A mismatch ends the walk at once, so {1, 2, 3} against {1, 5,
// 3} makes two calls.
TEST(MiscLists, ForAll2AndEqualStopEarly) {
  struct {
    ints a, b;
    bool expected;
    int calls;
  } cases[] = {
      {{1, 2}, {1, 2}, true, 2},        {{1, 2}, {1}, false, 1}, {{1}, {1, 2}, false, 1},
      {{1, 2, 3}, {1, 5, 3}, false, 2}, {{}, {}, true, 0},       {{}, {1}, false, 0},
  };
  for (const auto& c : cases) {
    int calls = 0;
    auto eq = [&](int x, int y) {
      ++calls;
      return x == y;
    };
    EXPECT_EQ(Misc::for_all2(eq, c.a, c.b), c.expected);
    EXPECT_EQ(calls, c.calls);
    // eq counts into the same variable for both functions, so the count starts again from zero.
    calls = 0;
    EXPECT_EQ(Misc::Stdlib::List::equal(eq, c.a, c.b), c.expected);
    EXPECT_EQ(calls, c.calls);
  }
}

TEST(MiscLists, ReplicateRemoveSplitLast) {
  EXPECT_EQ(Misc::replicate_list(std::string("x"), 3), (std::vector<std::string>{"x", "x", "x"}));
  EXPECT_TRUE(Misc::replicate_list(1, 0).empty());
  // A negative count is treated like zero instead of raising.
  EXPECT_TRUE(Misc::replicate_list(1, -4).empty());

  // Just the first match goes: the second 2 stays at the end.
  EXPECT_EQ(Misc::list_remove(2, ints{1, 2, 3, 2}), (ints{1, 3, 2}));
  EXPECT_EQ(Misc::list_remove(9, ints{1, 2}), (ints{1, 2}));
  EXPECT_TRUE(Misc::list_remove(1, ints{}).empty());

  auto [init, last] = Misc::split_last(ints{1, 2, 3});
  EXPECT_EQ(init, (ints{1, 2}));
  EXPECT_EQ(last, 3);
  auto [none, only] = Misc::split_last(ints{4});
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(only, 4);
  try {
    Misc::split_last(ints{});
    FAIL();
  } catch (const Assert_failure& e) {
    // The opening quote in the pattern ties the match to the start of the quoted path, and the
    // rest of the message is left free to change.
    EXPECT_NE(e.to_string().find("\"utils/misc"), std::string::npos) << e.to_string();
  }
}

// The order is lexicographic: the first unequal pair decides, so {2} comes after the longer {1,
// 2}. Length counts when one list is a prefix of the other, and then the shorter comes first.
TEST(MiscLists, Compare) {
  auto cmp = [](int a, int b) { return a < b ? -1 : a > b ? 1 : 0; };
  // A comparison result other than -1 or 1 is passed through as it is.
  auto diff = [](int a, int b) { return a - b; };
  struct {
    ints a, b;
    int expected;
  } cases[] = {
      {{1}, {1, 2}, -1}, {{2}, {1, 2}, 1}, {{1, 2}, {1}, 1},       {{1, 2}, {1, 2}, 0},
      {{}, {}, 0},       {{}, {0}, -1},    {{1, 3}, {1, 2, 0}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(Misc::Stdlib::List::compare(cmp, c.a, c.b), c.expected);
  // 1 - 1 is 0, so the next pair decides, and 9 - 2 = 7 comes back without being reduced to 1.
  EXPECT_EQ(Misc::Stdlib::List::compare(diff, ints{1, 9}, ints{1, 2}), 7);
}

// The first list may be shorter than the second, whose surplus is returned untouched in rest. The
// other way round there is no partner for the extra element, and the call raises.
TEST(MiscLists, Map2Prefix) {
  auto add = [](int a, int b) { return a + b; };
  auto r = Misc::Stdlib::List::map2_prefix(add, ints{1, 2}, ints{10, 20, 30});
  EXPECT_EQ(r.mapped, (ints{11, 22}));
  EXPECT_EQ(r.rest, (ints{30}));
  auto same = Misc::Stdlib::List::map2_prefix(add, ints{1}, ints{1});
  EXPECT_EQ(same.mapped, (ints{2}));
  EXPECT_TRUE(same.rest.empty());
  try {
    Misc::Stdlib::List::map2_prefix(add, ints{1, 2, 3}, ints{1, 2});
    FAIL();
  } catch (const Invalid_argument& e) {
    EXPECT_EQ(e.to_string(), "Invalid_argument(\"map2_prefix\")");
  }
}

TEST(MiscLists, SplitAt) {
  using Misc::Stdlib::List::split_at;
  EXPECT_EQ(split_at(0, ints{1, 2}), std::make_pair(ints{}, ints{1, 2}));
  EXPECT_EQ(split_at(1, ints{1, 2}), std::make_pair(ints{1}, ints{2}));
  EXPECT_EQ(split_at(2, ints{1, 2}), std::make_pair(ints{1, 2}, ints{}));
  // Valid positions run from 0 to the length, here 2, so these are the nearest values outside on
  // either side.
  for (int n : {3, -1}) {
    try {
      split_at(n, ints{1, 2});
      FAIL() << n;
    } catch (const Invalid_argument& e) {
      EXPECT_EQ(e.text(), "split_at");
    }
  }
}

TEST(MiscLists, PrefixesAndCommonPrefix) {
  auto eq = [](int a, int b) { return a == b; };
  using Misc::Stdlib::List::is_prefix;
  EXPECT_TRUE(is_prefix(eq, ints{}, ints{}));
  EXPECT_TRUE(is_prefix(eq, ints{}, ints{1}));
  EXPECT_TRUE(is_prefix(eq, ints{1, 2}, ints{1, 2, 3}));
  EXPECT_TRUE(is_prefix(eq, ints{1, 2}, ints{1, 2}));
  EXPECT_FALSE(is_prefix(eq, ints{1, 3}, ints{1, 2, 3}));
  EXPECT_FALSE(is_prefix(eq, ints{1, 2, 3}, ints{1, 2}));

  auto r =
      Misc::Stdlib::List::find_and_chop_longest_common_prefix(eq, ints{1, 2, 3}, ints{1, 2, 4, 5});
  EXPECT_EQ(r.longest_common_prefix, (ints{1, 2}));
  EXPECT_EQ(r.first_without_longest_common_prefix, (ints{3}));
  EXPECT_EQ(r.second_without_longest_common_prefix, (ints{4, 5}));
  auto e = Misc::Stdlib::List::find_and_chop_longest_common_prefix(eq, ints{}, ints{});
  EXPECT_TRUE(e.longest_common_prefix.empty());
  EXPECT_TRUE(e.first_without_longest_common_prefix.empty());
  EXPECT_TRUE(e.second_without_longest_common_prefix.empty());

  // The prefix is taken from the first list when equality is looser than identity.
  auto same_parity = [](int a, int b) { return a % 2 == b % 2; };
  // 1 pairs with 3 and 2 with 4 by parity; then the first list is used up and 6 is left over.
  auto p = Misc::Stdlib::List::find_and_chop_longest_common_prefix(same_parity, ints{1, 2},
                                                                   ints{3, 4, 6});
  EXPECT_EQ(p.longest_common_prefix, (ints{1, 2}));
  EXPECT_EQ(p.second_without_longest_common_prefix, (ints{6}));
}

TEST(MiscLists, AllPresent) {
  using opts = std::vector<std::optional<int>>;
  EXPECT_EQ(Misc::Stdlib::List::some_if_all_elements_are_some(opts{1, 2}), (ints{1, 2}));
  // An empty input has no missing element, so the result is a present, empty list and not nullopt.
  EXPECT_EQ(Misc::Stdlib::List::some_if_all_elements_are_some(opts{}), ints{});
  EXPECT_EQ(Misc::Stdlib::List::some_if_all_elements_are_some(opts{1, std::nullopt}), std::nullopt);
  EXPECT_EQ(Misc::Stdlib::Array::all_somes(opts{3}), (ints{3}));
  EXPECT_EQ(Misc::Stdlib::Array::all_somes(opts{std::nullopt, 3}), std::nullopt);
}

void pp_int(Format::formatter& ppf, const int& n) { Format::fprintf(ppf, "%d", n); }
void pp_word(Format::formatter& ppf, const std::string& s) { Format::pp_print_string(ppf, s); }

TEST(MiscOptions, Print) {
  struct {
    // Besides setting the line width, a margin other than 78 makes the loop print "<" first, which
    // moves the opening column of the box to 1. "<(Some abcd)" takes 12 columns and fits a margin
    // of 13; with ten letters it does not fit 10, and the text breaks and indents by one.
    int margin;
    std::optional<std::string> value;
    const char* expected;
  } cases[] = {
      {78, std::nullopt, "None"},
      {78, "x", "(Some x)"},
      {78, "", "(Some )"},
      // The box opens at the current column, so a broken hint comes back to it.
      {10, "abcdefghij", "<(Some\n abcdefghij)"},
      {13, "abcd", "<(Some abcd)"},
  };
  for (const auto& c : cases) {
    std::string out;
    Format::formatter ppf(out);
    Format::pp_set_margin(ppf, c.margin);
    if (c.margin != 78) Format::pp_print_string(ppf, "<");
    Misc::Stdlib::Option::print(pp_word, ppf, c.value);
    // The formatter may hold text back until it knows where lines break, so out is complete only
    // after the flush.
    Format::pp_print_flush(ppf);
    EXPECT_EQ(out, c.expected) << c.margin;
  }
  // As a printer of its own, nested.
  auto pp_opt_int = [](Format::formatter& ppf, const std::optional<int>& o) {
    Misc::Stdlib::Option::print(pp_int, ppf, o);
  };
  auto pp_opt_opt = [&](Format::formatter& ppf, const std::optional<std::optional<int>>& o) {
    Misc::Stdlib::Option::print(pp_opt_int, ppf, o);
  };
  using nested = std::optional<std::optional<int>>;
  EXPECT_EQ(Format::asprintf("[%a]", pp_opt_opt, nested(std::optional<int>(3))),
            "[(Some (Some 3))]");
  // The outer option is present and holds an empty one, which must print differently from the
  // empty outer option below.
  EXPECT_EQ(Format::asprintf("[%a]", pp_opt_opt, nested(std::optional<int>())), "[(Some None)]");
  EXPECT_EQ(Format::asprintf("[%a]", pp_opt_opt, nested()), "[None]");
}

TEST(MiscArrays, Exists2AndForAlli) {
  std::vector<std::pair<int, int>> tried;
  auto both_even = [&](int a, int b) {
    tried.emplace_back(a, b);
    return a % 2 == 0 && b % 2 == 0;
  };
  EXPECT_TRUE(Misc::Stdlib::Array::exists2(both_even, ints{1, 2, 4}, ints{1, 2, 4}));
  // The search stops at the first pair that satisfies the predicate, so (4, 4) is never tried.
  EXPECT_EQ(tried, (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}}));
  EXPECT_FALSE(Misc::Stdlib::Array::exists2(both_even, ints{}, ints{}));
  // Emptied so that the later check can prove that unequal lengths are rejected before the
  // predicate runs. The first pair, (2, 2), would otherwise have satisfied it.
  tried.clear();
  try {
    Misc::Stdlib::Array::exists2(both_even, ints{2}, ints{2, 2});
    FAIL();
  } catch (const Invalid_argument& e) {
    EXPECT_EQ(e.text(), "Misc.Stdlib.Array.exists2");
  }
  EXPECT_TRUE(tried.empty());

  std::vector<int64_t> indices;
  auto below_index_plus_2 = [&](int64_t i, int x) {
    indices.push_back(i);
    return x < i + 2;
  };
  // 0 < 2 and 1 < 3 hold, but 5 < 4 does not, so the walk ends at index 2 and the last element is
  // not visited.
  EXPECT_FALSE(Misc::Stdlib::Array::for_alli(below_index_plus_2, ints{0, 1, 5, 0}));
  EXPECT_EQ(indices, (std::vector<int64_t>{0, 1, 2}));
  EXPECT_TRUE(Misc::Stdlib::Array::for_alli(below_index_plus_2, ints{}));
}

TEST(MiscTuples, Projections) {
  std::tuple<int, std::string, char> t3{1, "two", '3'};
  EXPECT_EQ(Misc::fst3(t3), 1);
  EXPECT_EQ(Misc::snd3(t3), "two");
  EXPECT_EQ(Misc::thd3(t3), '3');
  std::tuple<int, int, int, std::string> t4{1, 2, 3, "four"};
  EXPECT_EQ(Misc::fst4(t4), 1);
  EXPECT_EQ(Misc::snd4(t4), 2);
  EXPECT_EQ(Misc::thd4(t4), 3);
  EXPECT_EQ(Misc::for4(t4), "four");
}

TEST(MiscRefs, GetRefAndSetOrIgnore) {
  ints cell{1, 2};
  EXPECT_EQ(Misc::get_ref(cell), (ints{1, 2}));
  // get_ref hands over the content and leaves the cell empty, so a second call would not return
  // the same elements.
  EXPECT_TRUE(cell.empty());

  auto positive = [](int x) { return x > 0 ? std::optional<int>(x) : std::nullopt; };
  std::optional<int> held = 7;
  // positive gives nothing for -1, and the cell then keeps its old value instead of being cleared.
  Misc::set_or_ignore(positive, held, -1);
  EXPECT_EQ(held, 7);
  Misc::set_or_ignore(positive, held, 3);
  EXPECT_EQ(held, 3);
  std::optional<int> empty;
  Misc::set_or_ignore(positive, empty, 0);
  EXPECT_EQ(empty, std::nullopt);
}

}  // namespace
}  // namespace tavik
