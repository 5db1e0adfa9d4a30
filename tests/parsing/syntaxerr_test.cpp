// Syntax errors: the location each kind carries, and the exceptions' printed forms.
#include "tavik/parsing/syntaxerr.h"

#include <gtest/gtest.h>

#include "tavik/utils/lexing.h"

namespace tavik::Syntaxerr {
namespace {

Location::t at(int32_t offset) {
  Lexing::position p{interned_string("a.tv"), 1, 0, offset};
  Lexing::position q = p;
  q.char_offset = offset + 1;
  return {p, q, false};
}

TEST(Syntaxerr, LocationOfEveryKind) {
  const error errors[] = {
      Unclosed_delimiter{at(1), "(", at(9), ")"},
      Expected_item{at(1), "expr"},
      Unexpected_item{at(1), "type"},
      Unsupported_applicative_path{at(1)},
      Reserved_type_variable{at(1), "a"},
      Generic_syntax_error{at(1)},
      Broken_invariant{at(1), "empty record"},
      Bad_package_type{at(1), "only module type identifier and with type constraints"},
  };
  // For an unclosed delimiter that is the opening one, not where the closing one was expected.
  for (const error& e : errors) EXPECT_EQ(location_of_error(e), at(1)) << e.index();
}

TEST(Syntaxerr, IllFormedAst) {
  try {
    ill_formed_ast(at(4), "");
    FAIL() << "no exception";
  } catch (const Error& e) {
    const auto* b = std::get_if<Broken_invariant>(&e.err());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->loc, at(4));
    EXPECT_EQ(b->text, "");
    EXPECT_EQ(e.to_string(), "Syntaxerr.Error(_)");
  }
  EXPECT_EQ(Escape_error().to_string(), "Syntaxerr.Escape_error");
}

}  // namespace
}  // namespace tavik::Syntaxerr
