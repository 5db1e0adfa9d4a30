// Tables written by tolvar from calc.grammar drive the engine over a small expression language.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/parsing/calc.h"

namespace tavik::test_calc {
namespace {

// A lexer of the calc language scanning the buffer in place; counts its calls.
struct calc_lexer {
  int calls = 0;
  // Blanks are skipped before lex_start_pos is set, so a token's offsets cover only its own
  // characters. In "1 + 2" the plus sign gets start 2 and end 3.
  token operator()(Lexing::lexbuf& lb) {
    ++calls;
    const std::string& s = lb.lex_buffer;
    size_t i = lb.lex_curr_pos;
    while (s[i] == ' ') ++i;  // the buffer ends with '\0'
    lb.lex_start_pos = i;
    token t;
    // Comparing with the size, not testing for '\0', marks the end; i is not advanced here, so a
    // further call would return END again.
    if (i == s.size()) {
      t = token::END();
    } else if (std::isdigit(static_cast<unsigned char>(s[i]))) {
      long v = 0;
      while (std::isdigit(static_cast<unsigned char>(s[i]))) v = 10 * v + (s[i++] - '0');
      t = token::INT(v);
    } else if (std::isalpha(static_cast<unsigned char>(s[i]))) {
      size_t b = i;
      while (std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
      // The view points into lex_buffer itself; no temporary string is built.
      t = token::IDENT(std::string_view(s).substr(b, i - b));
    } else {
      // The increment consumes the character even when it is unknown. BAD is returned instead of
      // an exception, which leaves the rejection to the parser.
      switch (s[i++]) {
        case '+': t = token::PLUS(); break;
        case '-': t = token::MINUS(); break;
        case '*': t = token::STAR(); break;
        case '/': t = token::SLASH(); break;
        case '(': t = token::LPAREN(); break;
        case ')': t = token::RPAREN(); break;
        case ';': t = token::SEMI(); break;
        default: t = token::BAD(); break;
      }
    }
    // The scan works on the local i, so the position has to be stored back or the next call would
    // return the same token. Of the two positions only char_offset is updated; their other fields
    // keep what from_string gave them.
    lb.lex_curr_pos = i;
    lb.lex_start_p.char_offset = static_cast<int64_t>(lb.lex_start_pos);
    lb.lex_curr_p.char_offset = static_cast<int64_t>(i);
    return t;
  }
};

// If the parse throws, the exception passes straight through and *calls is left unwritten.
long eval(const std::string& text, int* calls = nullptr) {
  Lexing::lexbuf lb = Lexing::from_string(text);
  calc_lexer lexer;
  long v = expression(lexer, lb);
  if (calls) *calls = lexer.calls;
  return v;
}

TEST(GeneratedParser, PrecedenceAndAssociativity) {
  // Inputs are chosen so that a wrong grouping mostly changes the value: "1 - 2 - 3" is -4 grouped
  // from the left but 2 from the right. The identifier abc contributes 3 to its sum.
  const std::pair<const char*, long> cases[] = {
      {"1 + 2 * 3", 7},  {"1 - 2 - 3", -4},  {"2 * 3 + 4", 10}, {"12 / 2 / 3", 2}, {"- 2 * 3", -6},
      {"2 * - 3", -6},   {"(1 + 2) * 3", 9}, {"- - 4", 4},      {"abc + 1", 4},   {"7", 7},
  };
  for (auto [text, value] : cases) EXPECT_EQ(eval(text), value) << text;
}

TEST(GeneratedParser, TheEndOfThePhraseIsNotReadPast) {
  int calls = 0;
  EXPECT_EQ(eval("1 + 2", &calls), 3);
  EXPECT_EQ(calls, 4);  // 1, +, 2 and the end: nothing after it
}

TEST(GeneratedParser, ActionsSeeValuesAndPositions) {
  // The trail outlives a single parse, so text from an earlier one must be dropped before
  // comparing.
  trail.clear();
  EXPECT_EQ(eval("(1) + ( (2))"), 3);
  // Ranges are start-end with the end exclusive, and an inner pair is recorded before the one
  // around it: (2) spans 8-11, then the outer pair 6-12, including the blank after its
  // parenthesis.
  EXPECT_EQ(trail, "(0-3)(8-11)(6-12)");

  Lexing::lexbuf lb = Lexing::from_string("1; 2 ;3");
  calc_lexer lexer;
  EXPECT_EQ(program(lexer, lb), 3);
}

TEST(GeneratedParser, SyntaxErrors) {
  // Rejected where no error production applies.
  EXPECT_THROW(eval("1 +"), Parse_error);
  EXPECT_THROW(eval("1 2"), Parse_error);
  // The lexer turns '?' into BAD, and it is the parser that raises the error.
  EXPECT_THROW(eval("1 ? 2"), Parse_error);
  // An action raising Parse_error starts error handling, which finds nothing here.
  EXPECT_THROW(eval("1 / 0"), Parse_error);
  // Error productions: their actions raise their own errors.
  try {
    eval("3 * (+");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "unclosed ( at offset 4");
  }
  Lexing::lexbuf lb = Lexing::from_string("; 1");
  calc_lexer lexer;
  try {
    program(lexer, lb);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "expected an expression at offset 0");
  }
}

TEST(GeneratedParser, IncrementalEntry) {
  Arena arena;
  using kind = TolvarInterpreter::kind;
  // No lexer is involved here: the parser stops at InputNeeded and the caller hands it each token.
  TolvarInterpreter::checkpoint c = Incremental::expression(Lexing::position{interned_string("x"), 1, 0, 0}, arena);
  ASSERT_EQ(c.kind, kind::InputNeeded);
  const Lexing::position p{interned_string("x"), 1, 0, 0};
  for (token t : {token::INT(4), token::STAR(), token::INT(5), token::END()}) {
    // One offer may set off several reductions, so resume is repeated until the parser wants a
    // token or has accepted. These are the only two exits, so the token list must form a valid
    // expression.
    c = TolvarInterpreter::offer(c, {t, p, p});
    while (c.kind != kind::InputNeeded && c.kind != kind::Accepted) c = TolvarInterpreter::resume(c);
  }
  ASSERT_EQ(c.kind, kind::Accepted);
  EXPECT_EQ(c.value.get<long>(), 20);
}

}  // namespace
}  // namespace tavik::test_calc

namespace tavik::test_calc {
namespace {

namespace IT = VeskinternalTolvarLib::InspectionTables;

// Nonterminals of calc.grammar: the start productions' left-hand sides, then by name.
const char* const nonterminal_names[] = {"program'", "expression'", "expr", "expression", "exprs", "program"};
// Indexed by terminal number, with error at 0; the order has to match the generated tables or the
// printed names would be wrong.
const char* const terminal_names[] = {"error", "INT",  "PLUS", "MINUS", "STAR", "SLASH",
                                      "LPAREN", "RPAREN", "SEMI", "END",  "IDENT", "BAD"};

std::string printed;
struct user {
  static void print(std::string_view s) { printed += s; }
  // Terminals and nonterminals are numbered separately: index 2 is PLUS in one table and expr in
  // the other, so the flag must pick the table.
  static void print_symbol(IT::symbol s) {
    printed += s.terminal ? terminal_names[s.index] : nonterminal_names[s.index];
  }
  static constexpr bool has_print_element = false;
  static void print_element(const VeskinternalTolvarLib::StackElement&) {}
};
using Printers = VeskinternalTolvarLib::DebugPrinters::Make<Inspection, user, TolvarInterpreter>;

// Runs the expression parser over a prefix and returns it waiting for the next token. The tokens
// must leave the parse unfinished, since InputNeeded is the only way out of the loop. The caller
// owns the arena, which therefore outlives this call.
TolvarInterpreter::checkpoint after(std::initializer_list<token> tokens, Arena& arena) {
  using kind = TolvarInterpreter::kind;
  TolvarInterpreter::checkpoint c = Incremental::expression(Lexing::position{}, arena);
  for (token t : tokens) {
    c = TolvarInterpreter::offer(c, {t, {}, {}});
    while (c.kind != kind::InputNeeded) c = TolvarInterpreter::resume(c);
  }
  return c;
}

TEST(Inspection, GrammarAndStates) {
  const int expr = 2, exprs = 4;
  EXPECT_EQ(Inspection::lhs(7), expr);
  EXPECT_EQ(Inspection::rhs(7), (std::vector<IT::symbol>{{false, expr}, {true, 2}, {false, expr}}));
  EXPECT_TRUE(Inspection::rhs(14 - 0).size() == 1);
  EXPECT_FALSE(Inspection::nullable(exprs));
  EXPECT_TRUE(Inspection::first(expr, static_cast<int>(terminal::LPAREN)));
  EXPECT_FALSE(Inspection::first(expr, static_cast<int>(terminal::PLUS)));
  EXPECT_TRUE(Inspection::first(exprs, static_cast<int>(terminal::MINUS)));
  // For a terminal, the first set is just that terminal, here PLUS.
  EXPECT_TRUE(Inspection::xfirst({true, 2}, 2));
  // Counts the terminals: twelve names less error gives 11.
  EXPECT_EQ(Inspection::foreach_terminal_but_error([](int, int n) { return n + 1; }, 0), 11);

  Arena arena;
  TolvarInterpreter::checkpoint c = after({token::LPAREN(), token::INT(1), token::PLUS()}, arena);
  EXPECT_EQ(Inspection::incoming_symbol(c.env.current), (IT::symbol{true, static_cast<int>(terminal::PLUS)}));
  // An item is a production and a dot position: {7, 2} is expr -> expr PLUS . expr.
  EXPECT_EQ(Inspection::items(c.env.current), (std::vector<IT::item>{{7, 2}}));
  // By now INT has been reduced to expr, so the stack holds LPAREN, expr and PLUS; popping three
  // cells uncovers the initial state, which no symbol leads into.
  EXPECT_EQ(Inspection::items(TolvarInterpreter::pop_many(3, c.env)->current), (std::vector<IT::item>{{0, 0}}));
  EXPECT_THROW(Inspection::incoming_symbol(TolvarInterpreter::pop_many(3, c.env)->current), Assert_failure);

  // Feeding the missing operand, then a whole expression.
  auto fed = Inspection::feed({true, static_cast<int>(terminal::INT)}, {}, VeskinternalTolvarLib::Semantic_value::of(2L),
                              {}, c.env);
  EXPECT_EQ(Inspection::incoming_symbol(fed.current), (IT::symbol{true, static_cast<int>(terminal::INT)}));
  // Starts again from c.env, not from the result of the previous feed. Moving over expr takes the
  // dot of production 7 from 2 to 3; the state also holds items such as expr -> expr . PLUS expr,
  // hence the search.
  fed = Inspection::feed({false, expr}, {}, VeskinternalTolvarLib::Semantic_value::of(2L), {}, c.env);
  std::vector<IT::item> items = Inspection::items(fed.current);
  EXPECT_NE(std::find(items.begin(), items.end(), IT::item{7, 3}), items.end());
  try {
    // A closing parenthesis cannot directly follow PLUS, so this state has no transition on it.
    Inspection::feed({true, static_cast<int>(terminal::RPAREN)}, {}, {}, {}, c.env);
    FAIL();
  } catch (const Invalid_argument& e) {
    EXPECT_EQ(e.text(), "feed: outgoing transition does not exist");
  }
  // No transition on any other nonterminal, whatever the overlaid goto table holds there.
  for (int nt : {0, 1, 3, exprs, 5}) EXPECT_THROW(Inspection::feed({false, nt}, {}, {}, {}, c.env), Invalid_argument);
}

TEST(DebugPrinters, PrintStacksItemsAndStates) {
  Arena arena;
  TolvarInterpreter::checkpoint c = after({token::LPAREN(), token::INT(1), token::PLUS()}, arena);
  printed.clear();
  Printers::print_production(7);
  Printers::print_item({7, 2});
  Printers::print_item({7, 3});
  EXPECT_EQ(printed,
            "expr -> expr PLUS expr \n"
            "expr -> expr PLUS . expr \n"
            "expr -> expr PLUS expr . \n");
  printed.clear();
  Printers::print_env(c.env);
  // The stack is printed from bottom to top. The state number is taken from the environment so
  // that renumbered tables do not break the test.
  EXPECT_EQ(printed,
            " LPAREN expr PLUS\n"
            "Current LR(1) state: " +
                std::to_string(c.env.current) +
                "\n"
                "expr -> expr PLUS . expr \n\n");
  printed.clear();
  // Before any token the stack is empty, and a fixed text replaces the state number and items.
  Printers::print_current_state(Incremental::expression(Lexing::position{}, arena).env);
  EXPECT_EQ(printed, "Current LR(1) state: <some initial state>\n");
}

}  // namespace
}  // namespace tavik::test_calc
