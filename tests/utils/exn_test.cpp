/*
 * Pins the printed forms of exceptions and the escaping of string and character literals that
 * appear in them. The texts are compared exactly, except for the assertion test, which checks just
 * the start.
 */
#include "tavik/utils/exn.h"

#include <gtest/gtest.h>

#include "tavik/utils/escape.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik {
namespace {

TEST(Exn, StandardForms) {
  EXPECT_EQ(Not_found().to_string(), "Not_found");
  EXPECT_EQ(End_of_file().to_string(), "End_of_file");
  EXPECT_EQ(Misc::Fatal_error().to_string(), "Misc.Fatal_error");
  EXPECT_EQ(Failure("input_value: truncated object").to_string(),
            "Failure(\"input_value: truncated object\")");
  EXPECT_EQ(Sys_error("x: No such file or directory").to_string(),
            "Sys_error(\"x: No such file or directory\")");
  EXPECT_EQ(Invalid_argument("a\"b\\c\n").to_string(), "Invalid_argument(\"a\\\"b\\\\c\\n\")");
  EXPECT_EQ(Assert_failure("utils/misc.cpp", 12, 4).to_string(),
            "Assert_failure(\"utils/misc.cpp\", 12, 4)");
  // An opaque argument prints as an underscore, an integer bare and a string quoted.
  EXPECT_EQ(exn_form("M.Error", {Exn_arg::opaque(), 3, "t"}), "M.Error(_, 3, \"t\")");
}

TEST(Exn, AssertThrowsWithSourcePosition) {
  try {
    TAVIK_ASSERT(1 + 1 == 3);
    FAIL();
  } catch (const Assert_failure& e) {
    // The comparison stops before the line number, so edits that move the assertion do not break
    // the test.
    EXPECT_EQ(e.to_string().rfind("Assert_failure(\"tests/utils/exn_test.cpp\", ", 0), 0u)
        << e.to_string();
  }
}

TEST(Escape, Literals) {
  // Control bytes without a short escape, and bytes past ASCII, become three decimal digits: 0x7f
  // gives \127 and 0xc8 gives \200.
  struct {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"q\"'", "\"q\\\"'\""},
      {"\t\r\b\n", "\"\\t\\r\\b\\n\""},
      {std::string("\0\x7f\xc8", 3), "\"\\000\\127\\200\""},
  };
  for (const auto& c : cases) EXPECT_EQ(string_literal(c.in), c.out);
  // Just the delimiting quote is escaped, so the single quote needs a backslash here but not in a
  // string literal.
  EXPECT_EQ(char_literal('\''), "'\\''");
  EXPECT_EQ(char_literal('"'), "'\"'");
  EXPECT_EQ(char_literal('\n'), "'\\n'");
  EXPECT_EQ(char_literal(static_cast<char>(200)), "'\\200'");
}

}  // namespace
}  // namespace tavik
