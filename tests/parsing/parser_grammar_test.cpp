// The language's grammar gives the automaton its parser is known by: LALR(1), every conflict
// decided by precedence, and these counts of states, entries and default reductions. A change to
// the grammar or to the generator that moves any of them changes the parser's error behaviour.
#include <gtest/gtest.h>

#include "tests/support/process.h"

namespace tavik {
namespace {

TEST(ParserGrammar, AutomatonFigures) {
  test::temp_dir dir;
  test::process_result r =
      test::run_command({TOLVAR_PATH, "--stats", "--output", dir.file("parser"), PARSER_GRAMMAR_PATH});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "states: 1863\n"
            "terminals: 124\n"
            "nonterminals: 223\n"
            "productions: 867\n"
            "conflicts resolved: 1066\n"
            "default reductions: 659\n"
            "opcode-3 shifts: 19\n"
            "error shifts: 82\n"
            "error reductions: 288\n"
            "shift entries: 10856\n"
            "reduce entries: 9787\n");
}

}  // namespace
}  // namespace tavik
