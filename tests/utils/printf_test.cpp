/*
 * Compares what sprintf returns for a range of conversions with literal text, then checks that a
 * format which does not fit its arguments ends in Misc::Fatal_error. The misuse cases run in a
 * forked child, whose output and error channels are read back and compared.
 */
#include "tavik/utils/printf.h"

#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik {
namespace {

TEST(Printf, Conversions) {
  using Printf::sprintf;
  EXPECT_EQ(sprintf("%d|%5d|%-5d|%05d|%+d", 42, 42, 42, 42, 42), "42|   42|42   |00042|+42");
  EXPECT_EQ(sprintf("%03d %x %X %o %u", 31, 255, 255, 8, 7), "031 ff FF 10 7");
  EXPECT_EQ(sprintf("%ld %Ld %nd %li", 1, 2L, 3LL, 4), "1 2 3 4");
  EXPECT_EQ(sprintf("%s|%5s|%-5s|%S", "ab", "ab", "ab", "a\"b"), "ab|   ab|ab   |\"a\\\"b\"");
  EXPECT_EQ(sprintf("%c%C%B %b", 'x', '\n', true, false), "x'\\n'true false");
  EXPECT_EQ(sprintf("%.12g %f %.2f %e", 0.1, 1.5, 2.0, 1e10), "0.1 1.500000 2.00 1.000000e+10");
  EXPECT_EQ(sprintf("%F %F %F", 1.0, 0.5, 1e20), "1. 0.5 1e+20");
  // A star takes its width or precision from the argument before the value. 2.25 is an exact tie
  // and rounds to the even digit, 2.2.
  EXPECT_EQ(sprintf("%*d|%-*d|%.*f", 4, 7, 3, 7, 1, 2.25), "   7|7  |2.2");
  EXPECT_EQ(sprintf("100%% @[<hov2>kept@]"), "100% @[<hov2>kept@]");
}

TEST(Printf, MisuseIsInternalError) {
  using Printf::runtime;
  // The plus turns each lambda into a plain function pointer, which gives the list one element
  // type.
  for (auto bad : {+[] { Printf::sprintf(runtime("%d"), "text"); },
                   +[] { Printf::sprintf(runtime("%s %s"), "a"); },
                   +[] { Printf::sprintf(runtime("%s"), "a", 1); },
                   +[] { Printf::sprintf(runtime("%*d"), "a", 1); },
                   +[] { Printf::sprintf(runtime("%a"), 1, 1); }}) {
    auto r = test::run_forked([&] {
      try {
        bad();
      } catch (const Misc::Fatal_error&) {
        std_out().output_string("fatal");
      }
    });
    EXPECT_EQ(r.out, "fatal");
    EXPECT_EQ(r.err.rfind(">> Fatal error: Printf: ", 0), 0u) << r.err;
  }
}

}  // namespace
}  // namespace tavik
