// A head expanded once and repeated (Typecore::expanded_head) against the same type expanded
// twice: the same heads, and as many nodes made, whether the expansion makes nodes or not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/expression_source.h"
#include "tests/support/global_state.h"
#include "tests/support/module_source.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/typers/typecore_shared.h"
#include "tavik/typing/types/types.h"

namespace tavik {
namespace {

namespace src = test::expression_source;
using Types::type_expr;

class Typecore_expansion : public test::Fresh_state {};

// What expanding a type twice gives: the nodes made, whether both heads are one node, the heads
// shown. Each run starts from a fresh state, so that runs cannot share memoised expansions.
struct two_expansions {
  int64_t made;
  bool same_node;
  std::string first, second;
  bool operator==(const two_expansions&) const = default;
};

two_expansions expand_twice(const std::string& written, bool repeated) {
  test::reset_all_for_tests();
  const Env::t* env = test::module_source::env_with(
      "module N : sig type t type u = unit type 'a p type f = int -> int end\n"
      "module A = N\n"
      "type abbrev = int -> int\ntype 'a twice = 'a * 'a\n");
  type_expr* ty = src::type(env, written);
  const int64_t before = Types::last_node_id();
  type_expr* h1;
  type_expr* h2;
  if (repeated) {
    const Typecore::expanded_head x(env, ty);
    h1 = x.head();
    h2 = x.again();
  } else {
    h1 = Ctype::expand_head(env, ty);
    h2 = Ctype::expand_head(env, ty);
  }
  return {Types::last_node_id() - before, h1 == h2, test::show_type(h1), test::show_type(h2)};
}

TEST_F(Typecore_expansion, ARepeatedHeadIsWhatASecondExpansionGives) {
  const std::vector<std::string> types = {
      "int",         // no expansion
      "int -> int",  // not a constructor
      "abbrev",      // an abbreviation: the second expansion finds the first one's memo
      "int twice",   // one with an argument
      "N.t",         // abstract
      "A.t",         // abstract behind a module alias: each expansion makes a node
      "A.u",         // an abbreviation behind the alias
      "int A.p",
      "A.f",
  };
  for (const std::string& written : types) {
    const two_expansions by_hand = expand_twice(written, false);
    const two_expansions repeated = expand_twice(written, true);
    EXPECT_EQ(repeated.made, by_hand.made) << written;
    EXPECT_EQ(repeated.same_node, by_hand.same_node) << written;
    EXPECT_EQ(repeated.first, by_hand.first) << written;
    EXPECT_EQ(repeated.second, by_hand.second) << written;
  }
}

}  // namespace
}  // namespace tavik
