// The LALR(1) automaton of a grammar and its parse tables.
//
// build_lr0: one state per LR(0) kernel, explored entry by entry in the order of the start
// productions. build_tables: lookaheads by DeRemer and Pennello's relations, shift/reduce
// conflicts decided by precedence, default reductions, and the action and goto matrices in
// the codes of the table interpreter (parsing/veskinternaltolvarlib.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tavik/parsing/tolvar/grammar.h"

namespace tavik::tolvar {

// A set of terminals, with one more member past the last terminal: the end of the phrase, which
// follows the start symbols and is never read.
class terminal_set {
 public:
  explicit terminal_set(int size = 0) : words_(static_cast<size_t>((size + 63) / 64), 0) {}
  bool has(int t) const { return (words_[static_cast<size_t>(t) / 64] >> (t % 64)) & 1; }
  void add(int t) { words_[static_cast<size_t>(t) / 64] |= uint64_t{1} << (t % 64); }
  bool add_all(const terminal_set& o);  // whether anything was added
  bool operator==(const terminal_set&) const = default;

 private:
  std::vector<uint64_t> words_;
};

struct item {
  int production;
  int dot;
  bool operator==(const item&) const = default;
};

struct lr0_state {
  std::vector<item> kernel;
  std::vector<std::pair<symbol, int>> transitions;  // by symbol: terminals first, then nonterminals
  std::vector<int> reductions;                      // productions complete in the state's closure
  std::vector<item> closure;                        // the kernel and the items it implies
  int target(symbol s) const;                       // -1 without a transition
};

struct automaton {
  std::vector<lr0_state> states;
  std::vector<int> start_states;  // per entry, in the order of the start productions
};

automaton build_lr0(const grammar& g);

// Per nonterminal: whether it derives the empty word, and the terminals its words can start with.
std::vector<char> nullable_nonterminals(const grammar& g);
std::vector<terminal_set> first_sets(const grammar& g, const std::vector<char>& nullable);

// The figures of the tables, as `--stats` prints them.
struct table_stats {
  int states = 0, terminals = 0, nonterminals = 0, productions = 0;
  int conflicts_resolved = 0, default_reductions = 0, opcode3_shifts = 0;
  int error_shifts = 0, error_reductions = 0, shift_entries = 0, reduce_entries = 0;
};

// How a shift/reduce conflict on a token was decided.
enum class decision { shift, reduce, error };

struct decided_conflict {
  int state;
  int production;
  int terminal;
  decision outcome;
};

struct tables {
  automaton lr0;
  // Per state, its reductions with their lookahead sets (end of phrase = terminal count).
  std::vector<std::vector<std::pair<int, terminal_set>>> lookaheads;
  std::vector<std::vector<int64_t>> action;  // state x terminal: action code, 0 for none
  std::vector<std::vector<int64_t>> goto_;   // state x nonterminal: target + 1, 0 for none
  std::vector<int64_t> default_reduction;    // per state: production + 1, 0 for none
  std::vector<int64_t> lhs;                  // per production
  std::vector<decided_conflict> conflicts;
  table_stats stats;
};

// Throws `failure` naming every unresolved conflict.
tables build_tables(const grammar& g);

// Fails (appending to `errors`) for each production and token whose conflicts were decided
// differently in two states.
void check_decisions(const grammar& g, const std::vector<decided_conflict>& conflicts, std::vector<std::string>& errors);

}  // namespace tavik::tolvar
