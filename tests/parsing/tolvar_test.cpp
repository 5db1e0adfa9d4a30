// The table generator: its automata on textbook grammars, conflict resolution, its failures, and
// the program's command line.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "tavik/parsing/tolvar/emit.h"
#include "tavik/parsing/tolvar/grammar.h"
#include "tavik/parsing/tolvar/lr.h"
#include "tests/support/process.h"

namespace tavik::tolvar {
namespace {

grammar read(const std::string& text) { return read_grammar("g.grammar", text); }

// The failure message of building the tables, or "" when they build.
std::string failure_of(const std::string& text) {
  try {
    build_tables(read(text));
  } catch (const failure& f) {
    return f.what();
  }
  return "";
}

int find_terminal(const grammar& g, const std::string& name) {
  for (size_t i = 0; i < g.terminals.size(); ++i)
    if (g.terminals[i].name == name) return static_cast<int>(i);
  return -1;
}

int find_nonterminal(const grammar& g, const std::string& name) {
  for (size_t i = 0; i < g.nonterminals.size(); ++i)
    if (g.nonterminals[i].name == name) return static_cast<int>(i);
  return -1;
}

// The names of the lookahead set of production p in the state that holds its complete item
// (the first such state).
std::string lookaheads(const grammar& g, const tables& t, int p) {
  for (const auto& reds : t.lookaheads)
    for (const auto& [q, set] : reds)
      if (q == p) {
        std::string out;
        for (size_t i = 0; i <= g.terminals.size(); ++i)
          if (set.has(static_cast<int>(i))) out += (out.empty() ? "" : " ") + (i == g.terminals.size() ? "#" : g.terminals[i].name);
        return out;
      }
  return "none";
}

// S -> L = R | R ; L -> * R | id ; R -> L. SLR(1) finds a shift/reduce conflict on '=' after
// an L; LALR(1) does not, because R -> L. there is followed only by the end of the phrase.
const char* const lalr_not_slr = R"(
%token EQ STAR ID
%start s
%%
s: | 1: l EQ r { } | 2: r { } ;
l: | 3: STAR r { } | 4: ID { } ;
r: | 5: l { } ;
)";

TEST(Tolvar, LalrButNotSlrGrammar) {
  grammar g = read(lalr_not_slr);
  tables t = build_tables(g);
  EXPECT_EQ(t.stats.states, 10);  // the textbook automaton
  EXPECT_EQ(t.stats.conflicts_resolved, 0);
  // After `l` in the start state: shift EQ, or reduce r -> l on the end of the phrase only.
  int after_l = t.lr0.states[static_cast<size_t>(t.lr0.start_states[0])].target({false, find_nonterminal(g, "l")});
  ASSERT_GE(after_l, 0);
  const auto& reds = t.lookaheads[static_cast<size_t>(after_l)];
  ASSERT_EQ(reds.size(), 1u);
  EXPECT_EQ(reds[0].first, 5);
  EXPECT_FALSE(reds[0].second.has(find_terminal(g, "EQ")));
  EXPECT_EQ(lookaheads(g, t, 4), "EQ #");  // l -> ID. on both
  EXPECT_EQ(t.action[static_cast<size_t>(after_l)][static_cast<size_t>(find_terminal(g, "EQ"))] & 3, 2);
}

TEST(Tolvar, LrOneButNotLalrGrammarIsAReduceReduceConflict) {
  // LR(1) keeps the states after `a c` and `b c` apart; merging their cores mixes d and e.
  std::string msg = failure_of(R"(
%token A B C D E
%start s
%%
s: | 1: A x D { } | 2: B y D { } | 3: A y E { } | 4: B x E { } ;
x: | 5: C { } ;
y: | 6: C { } ;
)");
  EXPECT_NE(msg.find("reduce/reduce conflict in state"), std::string::npos) << msg;
  EXPECT_NE(msg.find("on D between production 5 \"x: C\" (g.grammar:6) and production 6 \"y: C\" (g.grammar:7)"),
            std::string::npos)
      << msg;
  EXPECT_NE(msg.find("on E between"), std::string::npos) << msg;
}

const char* const expressions = R"(
%token NUM PLUS STAR POW EQ LP RP
%left PLUS
%left STAR
%right POW
%nonassoc EQ
%nonassoc UMINUS
%token MINUS
%start e
%%
e: | 1: e PLUS e { } | 2: e STAR e { } | 3: e POW e { } | 4: e EQ e { }
   | 5: MINUS e %prec UMINUS { } | 6: LP e RP { } | 7: NUM { } ;
)";

TEST(Tolvar, ExpressionGrammarResolvedByPrecedence) {
  grammar g = read(expressions);
  tables t = build_tables(g);
  // Each binary production meets the four operators, unary minus meets them too.
  EXPECT_EQ(t.stats.conflicts_resolved, 20);
  auto decided = [&](int p, const char* term) {
    for (const decided_conflict& c : t.conflicts)
      if (c.production == p && c.terminal == find_terminal(g, term)) return c.outcome;
    ADD_FAILURE() << p << " " << term;
    return decision::error;
  };
  EXPECT_EQ(decided(1, "PLUS"), decision::reduce);   // left
  EXPECT_EQ(decided(1, "STAR"), decision::shift);    // tighter
  EXPECT_EQ(decided(2, "PLUS"), decision::reduce);   // looser
  EXPECT_EQ(decided(3, "POW"), decision::shift);     // right
  EXPECT_EQ(decided(4, "EQ"), decision::error);      // non-associative: an error entry
  EXPECT_EQ(decided(5, "POW"), decision::reduce);    // %prec UMINUS
  // The non-associative entry is no action at all, and keeps its state from reducing by default.
  for (const decided_conflict& c : t.conflicts)
    if (c.outcome == decision::error) {
      EXPECT_EQ(t.action[static_cast<size_t>(c.state)][static_cast<size_t>(c.terminal)], 0);
      EXPECT_EQ(t.default_reduction[static_cast<size_t>(c.state)], 0);
    }
}

TEST(Tolvar, UnresolvedShiftReduceConflictNamesBothSides) {
  std::string msg = failure_of(R"(
%token NUM PLUS
%start e
%%
e: | 1: e PLUS e { } | 2: NUM { } ;
)");
  EXPECT_NE(msg.find("g.grammar:5: unresolved shift/reduce conflict in state"), std::string::npos) << msg;
  EXPECT_NE(msg.find("on PLUS between shifting (e: e . PLUS e) and reducing production 1 \"e: e PLUS e\": "
                     "neither has a precedence level"),
            std::string::npos)
      << msg;
  // With a level on the token only, the production still has none... unless it ends with it.
  msg = failure_of(R"(
%token NUM PLUS
%left PLUS
%start e
%%
e: | 1: e PLUS e NUM { } | 2: e PLUS e { } | 3: NUM { } ;
)");
  EXPECT_NE(msg.find("reducing production 2"), std::string::npos) << msg;
  EXPECT_EQ(msg.find("reducing production 1"), std::string::npos) << msg;
}

TEST(Tolvar, DecisionsMustAgreeAcrossStates) {
  grammar g = read(expressions);
  std::vector<std::string> errors;
  check_decisions(g, {{3, 1, 2, decision::reduce}, {5, 1, 2, decision::reduce}, {9, 2, 2, decision::reduce}}, errors);
  EXPECT_TRUE(errors.empty());
  check_decisions(g, {{3, 1, 2, decision::reduce}, {8, 1, 2, decision::shift}, {9, 1, 2, decision::shift}}, errors);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0],
            "g.grammar:11: production 1 \"e: e PLUS e\" meets PLUS in conflicts decided differently: reduce in state "
            "3, shift in state 8");
}

TEST(Tolvar, DefaultReductionsAndShiftsThatKeepTheLookahead) {
  grammar g = read(R"(
%token ITEM END SEMI
%start file
%start phrase
%%
file: | 2: items END { } ;
items: | 3: { } | 4: ITEM items { } ;
phrase: | 5: ITEM SEMI { } | 6: END { } ;
)");
  tables t = build_tables(g);
  // Start productions come first, in the order of the entry points' names, with the left-hand
  // sides numbered downwards.
  EXPECT_EQ(g.production_text(0), "file': file");
  EXPECT_EQ(g.productions[0].lhs, 1);
  EXPECT_EQ(g.production_text(1), "phrase': phrase");
  EXPECT_EQ(g.productions[1].lhs, 0);
  // END after the items, SEMI after ITEM and END alone end a phrase: their shifts keep the
  // lookahead, and the states they lead to reduce by default.
  EXPECT_EQ(t.stats.opcode3_shifts, 3);
  for (const auto& row : t.action)
    for (int64_t a : row)
      if ((a & 3) == 3) {
        EXPECT_NE(t.default_reduction[static_cast<size_t>(a >> 2)], 0);
      }
  // Reductions of `items` need the lookahead (ITEM or END); the rest reduce by default.
  EXPECT_EQ(t.stats.default_reductions, 6);
  for (size_t s = 0; s < t.action.size(); ++s)
    if (t.default_reduction[s] != 0) {
      for (int64_t a : t.action[s]) EXPECT_EQ(a, 0);
    }
}

TEST(Tolvar, ErrorTerminalInTheTables) {
  grammar g = read(R"(
%token A B
%start s
%%
s: | 1: A x error { } ;
x: | 2: B { } | 3: { } ;
)");
  tables t = build_tables(g);
  // After A: shift B, or reduce x -> . when the error terminal follows; after A x: shift it.
  EXPECT_EQ(t.stats.error_shifts, 1);
  EXPECT_EQ(t.stats.error_reductions, 1);
  EXPECT_EQ(t.stats.shift_entries, 3);
  EXPECT_EQ(t.stats.reduce_entries, 1);
  // x -> B. and the end of the phrase reduce by default whatever the lookahead, the error
  // terminal included; the error terminal's shift ends the phrase, so it keeps the lookahead.
  EXPECT_EQ(t.stats.default_reductions, 3);
  EXPECT_EQ(t.stats.opcode3_shifts, 1);
}

TEST(Tolvar, GrammarErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"%token A\n%%\ns: | 1: A { } ;\n", "g.grammar:1: no start symbol"},
      {"%token A\n%start s\n%%\ns: | 1: A b { } ;\n", "g.grammar:4: undefined symbol b"},
      {"%token A\n%start s\n%%\ns: | 1: A { } | 1: A A { } ;\n", "production number 1 is used twice"},
      {"%token A\n%start s\n%%\ns: | 0: A { } ;\n", "production number 0 is out of range"},
      {"%token A\n%start s\n%%\ns: | 1: A %prec Z { } ;\n", "%prec Z: no precedence level"},
      {"%token A\n%start s\n%%\ns: | 1: A { ;\n", "g.grammar:4: unterminated action"},
      {"%token A\n%start s\n%%\ns: | 1: A { } ;\nA: | 2: { } ;\n", "A is a token and cannot have rules"},
      {"%token A\n%start s\n%%\ns: | A { } ;\n", "g.grammar:4: expected a production number"},
      {"%token A\n%nonassoc P\n%start s\n%%\ns: | 1: P { } ;\n", "undefined symbol P (it only names a precedence level)"},
      {"%token A A\n%start s\n%%\ns: | 1: A { } ;\n", "token A is declared twice"},
      {"%frob A\n", "unknown directive %frob"},
      {"%token A\n%start s t\n%%\ns: | 2: A { } ;\n", "start symbol t has no rules"},
  };
  for (auto [text, expected] : cases) {
    std::string msg;
    try {
      read(text);
    } catch (const failure& f) {
      msg = f.what();
    }
    EXPECT_NE(msg.find(expected), std::string::npos) << text << "\n--> " << msg;
  }
}

TEST(Tolvar, ActionNotation) {
  grammar g = read(R"g(
%token <int> NUM
%token PLUS
%start <int> e
%type <int> t
%%
e: | 1: t PLUS t { return $1 + $3 + $startpos(2).line_number + int($endpos.char_offset) + sizeof($loc); } ;
t: | 2: NUM { return $1; /* $9 in a comment */ } | 3: { (void)"$9 in a string"; return $symbolstartpos.line_number; } ;
)g");
  generated out = emit(g, build_tables(g), {"calc", "out/calc"});
  EXPECT_NE(out.source.find(
                "(c2->value.get<int>()) + (c0->value.get<int>()) + (c1->start_pos()).line_number + "
                "int((c0->end_pos()).char_offset)"),
            std::string::npos)
      << out.source;
  EXPECT_NE(out.source.find("$9 in a comment"), std::string::npos);
  EXPECT_NE(out.source.find("\"$9 in a string\""), std::string::npos);
  EXPECT_NE(out.source.find("#line 8 \"g.grammar\""), std::string::npos);
  // An empty production starts and ends at the end of the cell below, and is marked empty.
  EXPECT_NE(
      out.source.find("new_cell(*env.cells, env.current, true, Semantic_value::of<int>(value), "
                      "::tavik::Location::t::at_end(env.top_cell->span), env.top_cell)"),
      std::string::npos);
  EXPECT_NE(out.source.find("new_cell(*env.cells, c2->state, false,"), std::string::npos);
  EXPECT_EQ(emit(g, build_tables(g), {"calc", "out/calc"}).source, out.source);  // deterministic

  for (const char* bad : {"$4", "$0", "$where", "$startpos(3"}) {
    grammar b = read(std::string("%token A\n%start s\n%%\ns: | 1: A A A { return ") + bad + "; } ;\n");
    std::string msg;
    try {
      emit(b, build_tables(b), {"p", "p"});
    } catch (const failure& f) {
      msg = f.what();
    }
    EXPECT_NE(msg.find("g.grammar:4: "), std::string::npos) << bad << ": " << msg;
    EXPECT_NE(msg.find("in the action of production 1"), std::string::npos) << bad << ": " << msg;
  }
}

// The token type stands in a header of its own with the payload types' code, without the engine;
// the main header includes it. Payload and value types may be pointers.
TEST(Tolvar, TokenHeader) {
  grammar g = read(R"g(
%token_header{ struct payload_t { int n; }; %}
%header{ struct header_only_t {}; %}
%token <const payload_t*> P
%token A
%start <const payload_t*> s
%%
s: | 1: P A { } ;
)g");
  generated out = emit(g, build_tables(g), {"calc", "out/calc"});
  EXPECT_NE(out.tokens.find("struct payload_t { int n; };"), std::string::npos) << out.tokens;
  EXPECT_NE(out.tokens.find("static token P(const payload_t* const& v)"), std::string::npos) << out.tokens;
  EXPECT_NE(out.tokens.find("static token A()"), std::string::npos);
  EXPECT_EQ(out.tokens.find("veskinternaltolvarlib.h"), std::string::npos);
  EXPECT_EQ(out.tokens.find("header_only_t"), std::string::npos);
  EXPECT_NE(out.header.find("#include \"calc_tokens.h\""), std::string::npos) << out.header;
  EXPECT_EQ(out.header.find("struct payload_t"), std::string::npos);
  // A stub of a pointer type gives the null pointer.
  EXPECT_NE(out.source.find("Semantic_value::of<const payload_t*>({})"), std::string::npos) << out.source;
}

TEST(Tolvar, CommandLine) {
  test::temp_dir dir;
  test::write_file(dir.file("e.grammar"), expressions);
  test::process_result r = test::run_command({TOLVAR_PATH, "--stats", "--output", dir.file("e"), dir.file("e.grammar")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "states: 16\nterminals: 9\nnonterminals: 2\nproductions: 8\nconflicts resolved: 20\n"
            "default reductions: 3\nopcode-3 shifts: 0\nerror shifts: 0\nerror reductions: 0\n"
            "shift entries: 37\nreduce entries: 12\n");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"e.cpp", "e.grammar", "e.h", "e_tokens.h"}));

  // A conflict fails the run and writes nothing.
  test::write_file(dir.file("bad.grammar"), "%token N P\n%start e\n%%\ne: | 1: e P e { } | 2: N { } ;\n");
  r = test::run_command({TOLVAR_PATH, "--output", dir.file("bad"), dir.file("bad.grammar")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("unresolved shift/reduce conflict"), std::string::npos) << r.err;
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"bad.grammar", "e.cpp", "e.grammar", "e.h", "e_tokens.h"}));

  r = test::run_command({TOLVAR_PATH, dir.file("missing.grammar")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing.grammar: cannot read"), std::string::npos);
  r = test::run_command({TOLVAR_PATH, "--frob"});
  EXPECT_EQ(r.status, 2);
}

// A run whose output is what the files already hold leaves them untouched (the build then does
// not recompile their users); a different output replaces them.
TEST(Tolvar, UnchangedOutputIsNotRewritten) {
  namespace fs = std::filesystem;
  test::temp_dir dir;
  test::write_file(dir.file("e.grammar"), expressions);
  auto run = [&](const char* name_space) {
    test::process_result r = test::run_command(
        {TOLVAR_PATH, "--namespace", name_space, "--output", dir.file("e"), dir.file("e.grammar")});
    ASSERT_EQ(r.status, 0) << r.err;
  };
  const char* outputs[] = {"e_tokens.h", "e.h", "e.cpp"};
  run("first");
  const fs::file_time_type old = fs::last_write_time(dir.file("e.h")) - std::chrono::hours(1);
  for (const char* f : outputs) fs::last_write_time(dir.file(f), old);
  run("first");
  for (const char* f : outputs) EXPECT_EQ(fs::last_write_time(dir.file(f)), old) << f;
  run("second");
  for (const char* f : outputs) {
    EXPECT_NE(fs::last_write_time(dir.file(f)), old) << f;
    EXPECT_NE(test::read_file(dir.file(f)).find("second"), std::string::npos) << f;
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"e.cpp", "e.grammar", "e.h", "e_tokens.h"}));
}

}  // namespace
}  // namespace tavik::tolvar
