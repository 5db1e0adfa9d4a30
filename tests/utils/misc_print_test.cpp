/*
 * Tests two-column printing, conditional printing of a value, and the configuration printers that
 * end the process. The first two write through a formatter into a string, while the last run under
 * run_forked so that their exit status and output can be examined.
 */
#include "tavik/utils/misc_print.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tavik/utils/config.h"
#include "tavik/utils/format.h"

namespace tavik {
namespace {

using lines = std::vector<std::pair<std::string, std::string>>;

std::string two_columns(const lines& l, std::optional<int> max, std::string_view sep = "|") {
  std::string out;
  Format::formatter ppf(out);
  Misc::pp_two_columns(ppf, l, sep, max);
  // Without the flush, text still held by the formatter could be absent from the returned string.
  Format::pp_print_flush(ppf);
  return out;
}

lines numbered(int n) {
  lines l;
  for (int i = 0; i < n; ++i) l.emplace_back(std::to_string(i), "r" + std::to_string(i));
  return l;
}

// The left column is padded on the left to its widest entry, and an empty entry still gets the
// separator.
TEST(TwoColumns, Layout) {
  EXPECT_EQ(two_columns({{"a", "x"}, {"abc", "y"}}, std::nullopt), "  a | x\nabc | y\n");
  EXPECT_EQ(two_columns({{"a", "x"}, {"", "y"}}, std::nullopt, "->"), "a -> x\n  -> y\n");
  EXPECT_EQ(two_columns({}, std::nullopt), "");
  struct {
    int n;
    // The limit counts printed lines, including the "..." line. With 7 rows and a limit of 4,
    // three rows remain: two from the start and one from the end. A limit of 0 prints nothing.
    int max;
    std::string out;
  } cases[] = {
      {7, 4, "0 | r0\n1 | r1\n...\n6 | r6\n"},
      {7, 5, "0 | r0\n1 | r1\n...\n5 | r5\n6 | r6\n"},
      {3, 1, "...\n"},
      {3, 0, ""},
      {3, 3, "0 | r0\n1 | r1\n2 | r2\n"},
      {3, 9, "0 | r0\n1 | r1\n2 | r2\n"},
      {4, 2, "0 | r0\n...\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(two_columns(numbered(c.n), c.max), c.out) << c.n << " " << c.max;
}

TEST(PrintIf, OnlyWhenTheFlagHolds) {
  std::string out;
  Format::formatter ppf(out);
  auto pp = [](Format::formatter& f, const int& v) { Format::fprintf(f, "<%d>", v); };
  bool flag = false;
  int value = 7;
  // Comparing addresses shows that the argument itself is returned, not a copy.
  EXPECT_EQ(&Misc::print_if(ppf, flag, pp, value), &value);
  EXPECT_EQ(out, "");
  flag = true;
  EXPECT_EQ(Misc::print_if(ppf, flag, pp, value), 7);
  EXPECT_EQ(out, "<7>\n");
}

TEST(ShowConfig, VariablesAndExit) {
  auto all = test::run_forked([] { Misc::show_config_and_exit(); });
  EXPECT_EQ(all.status, 0);
  EXPECT_TRUE(all.out.starts_with("version: " + std::string(Config::version) + "\n")) << all.out;
  auto one = test::run_forked([] { Misc::show_config_variable_and_exit("architecture"); });
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.out, Config::architecture);
  auto unknown = test::run_forked([] { Misc::show_config_variable_and_exit("no_such_thing"); });
  // An unknown name is reported by the exit status alone; both output streams stay empty.
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err, "");
}

}  // namespace
}  // namespace tavik
