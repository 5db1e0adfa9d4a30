/*
 * Turns a grammar into LALR(1) parse tables, with build_tables driving the rest. It first has
 * build_lr0 number the states, then treats each transition on a nonterminal as a node and runs
 * digraph twice over one array of terminal sets, which holds what can be read next after the first
 * run and what can follow after the second. Those sets become the lookaheads of the reductions,
 * and from them the action rows, conflict decisions and default reductions are worked out state by
 * state. Grammar conflicts are gathered as text and thrown together, before the goto matrix and
 * the statistics are built.
 */
#include "tavik/parsing/tolvar/lr.h"

#include <algorithm>
#include <climits>
#include <map>
#include <tuple>

namespace tavik::tolvar {

// Both sets must have been built with the same size, since the loop runs over this set's words and
// indexes the other's with them. The fixpoint loop in first_sets stops on the returned flag.
bool terminal_set::add_all(const terminal_set& o) {
  bool changed = false;
  for (size_t i = 0; i < words_.size(); ++i) {
    uint64_t w = words_[i] | o.words_[i];
    changed |= w != words_[i];
    words_[i] = w;
  }
  return changed;
}

namespace {

// Transitions are ordered terminals first, each kind by number.
bool symbol_before(symbol a, symbol b) {
  // The defaulted ordering of symbol would put nonterminals first, because false sorts before
  // true. The sorting in build_lr0 and the binary search in target must therefore both go through
  // this function.
  if (a.terminal != b.terminal) return a.terminal;
  return a.index < b.index;
}

const production& prod_of(const grammar& g, int p) { return g.productions[static_cast<size_t>(p)]; }

}  // namespace

int lr0_state::target(symbol s) const {
  // The search relies on the transitions being sorted by symbol_before, which holds because
  // build_lr0 copies them out of a map with that order.
  auto it = std::lower_bound(transitions.begin(), transitions.end(), s,
                             [](const std::pair<symbol, int>& t, symbol x) { return symbol_before(t.first, x); });
  return it != transitions.end() && it->first == s ? it->second : -1;
}

automaton build_lr0(const grammar& g) {
  std::vector<std::vector<int>> productions_of(g.nonterminals.size());
  for (size_t p = 0; p < g.productions.size(); ++p)
    productions_of[static_cast<size_t>(g.productions[p].lhs)].push_back(static_cast<int>(p));

  automaton a;
  // Maps a sorted kernel to its state number. It lives across all entries, so an entry that
  // reaches a kernel already found by an earlier one shares that state.
  std::map<std::vector<std::pair<int, int>>, int> state_of_kernel;
  std::vector<int> work;
  // Returns the state for a kernel, creating and queueing it if it is new. Sorting first makes the
  // key independent of the order in which items were collected: (3,1),(1,2) and (1,2),(3,1) both
  // give the key (1,2),(3,1).
  auto intern = [&](std::vector<item> kernel) {
    std::sort(kernel.begin(), kernel.end(),
              [](item x, item y) { return std::tie(x.production, x.dot) < std::tie(y.production, y.dot); });
    std::vector<std::pair<int, int>> key;
    for (item i : kernel) key.emplace_back(i.production, i.dot);
    auto [it, added] = state_of_kernel.emplace(std::move(key), static_cast<int>(a.states.size()));
    if (added) {
      // This can reallocate the states, so no reference into them may be held across a call to
      // intern. The transitions, reductions and closure stay empty until the state comes up in the
      // work list.
      a.states.push_back({std::move(kernel), {}, {}, {}});
      work.push_back(it->second);
    }
    return it->second;
  };

  std::vector<char> expanded(g.nonterminals.size(), 0);
  for (const entry& e : g.entries) {
    a.start_states.push_back(intern({{e.production, 0}}));
    // Breadth first, so that the states of one entry are numbered together.
    for (size_t next = 0; next < work.size(); ++next) {
      const int s = work[next];
      std::vector<item> closure = a.states[static_cast<size_t>(s)].kernel;
      std::fill(expanded.begin(), expanded.end(), 0);
      // The closure grows inside this loop, and the items added are themselves expanded when the
      // index reaches them.
      for (size_t i = 0; i < closure.size(); ++i) {
        const production& p = prod_of(g, closure[i].production);
        if (closure[i].dot >= static_cast<int>(p.rhs.size()) || p.rhs[static_cast<size_t>(closure[i].dot)].terminal)
          continue;
        int nt = p.rhs[static_cast<size_t>(closure[i].dot)].index;
        // Each nonterminal is expanded once per state, which also ends the loop for left
        // recursion: in E: E PLUS T, the item with the dot before E asks for E again and is
        // skipped.
        if (expanded[static_cast<size_t>(nt)]) continue;
        expanded[static_cast<size_t>(nt)] = 1;
        for (int q : productions_of[static_cast<size_t>(nt)]) closure.push_back({q, 0});
      }
      // The map's order decides two things: the transitions come out sorted as target needs them,
      // and new successor states are numbered in symbol order.
      std::map<symbol, std::vector<item>, decltype(&symbol_before)> successors(&symbol_before);
      std::vector<int> reductions;
      for (item i : closure) {
        const production& p = prod_of(g, i.production);
        // An empty production has its dot at 0 and a length of 0, so it counts as a reduction in
        // the very state whose closure introduced it.
        if (i.dot == static_cast<int>(p.rhs.size())) reductions.push_back(i.production);
        else successors[p.rhs[static_cast<size_t>(i.dot)]].push_back({i.production, i.dot + 1});
      }
      std::sort(reductions.begin(), reductions.end());
      std::vector<std::pair<symbol, int>> transitions;
      for (auto& [sym, kernel] : successors) transitions.emplace_back(sym, intern(std::move(kernel)));
      // Taken only now, after the last intern call for this state, since those calls may have
      // moved the states.
      lr0_state& st = a.states[static_cast<size_t>(s)];
      st.transitions = std::move(transitions);
      st.reductions = std::move(reductions);
      st.closure = std::move(closure);
    }
    work.clear();
  }
  return a;
}

std::vector<char> nullable_nonterminals(const grammar& g) {
  std::vector<char> nullable(g.nonterminals.size(), 0);
  // Repeats until a pass changes nothing. Flags only go from 0 to 1, so this ends.
  for (bool changed = true; changed;) {
    changed = false;
    for (const production& p : g.productions) {
      if (nullable[static_cast<size_t>(p.lhs)]) continue;
      // True for an empty right-hand side, which is what seeds the first nullable nonterminals.
      bool all = std::all_of(p.rhs.begin(), p.rhs.end(),
                             [&](symbol s) { return !s.terminal && nullable[static_cast<size_t>(s.index)]; });
      if (all) nullable[static_cast<size_t>(p.lhs)] = changed = true;
    }
  }
  return nullable;
}

std::vector<terminal_set> first_sets(const grammar& g, const std::vector<char>& nullable) {
  // One member larger than the terminal count, the size build_tables also uses for its sets with
  // the end of the phrase.
  std::vector<terminal_set> first(g.nonterminals.size(), terminal_set(static_cast<int>(g.terminals.size()) + 1));
  for (bool changed = true; changed;) {
    changed = false;
    for (const production& p : g.productions) {
      terminal_set& f = first[static_cast<size_t>(p.lhs)];
      // Walks the right-hand side only as far as the symbols before can vanish. For A: B c with B
      // nullable, A gets the first terminals of B and also c; if B is not nullable, the walk stops
      // at B.
      for (symbol s : p.rhs) {
        if (s.terminal) {
          if (!f.has(s.index)) f.add(s.index), changed = true;
          break;
        }
        changed |= f.add_all(first[static_cast<size_t>(s.index)]);
        if (!nullable[static_cast<size_t>(s.index)]) break;
      }
    }
  }
  return first;
}

namespace {

// Sets F(x) to the union of F over everything reachable from x by R (DeRemer and Pennello's
// digraph algorithm: one pass, strongly connected components share one set).
void digraph(const std::vector<std::vector<int>>& R, std::vector<terminal_set>& F) {
  const size_t n = R.size();
  // 0 marks a node not yet visited, a positive number one still on the stack, and INT_MAX one
  // whose component is finished.
  std::vector<int> depth(n, 0);
  std::vector<int> stack;
  // The lambda receives itself as a parameter in order to recurse. The recursion can go as deep as
  // the longest chain of related nodes.
  auto traverse = [&](auto& self, int x) -> void {
    stack.push_back(x);
    const int d = static_cast<int>(stack.size());
    depth[static_cast<size_t>(x)] = d;
    for (int y : R[static_cast<size_t>(x)]) {
      if (depth[static_cast<size_t>(y)] == 0) self(self, y);
      // A smaller depth coming back means that x can reach a node below it on the stack and so
      // belongs to that node's component. Finished nodes hold INT_MAX and leave the minimum alone,
      // but their sets are still merged below.
      depth[static_cast<size_t>(x)] = std::min(depth[static_cast<size_t>(x)], depth[static_cast<size_t>(y)]);
      F[static_cast<size_t>(x)].add_all(F[static_cast<size_t>(y)]);
    }
    // An unchanged depth makes x the root of its component, and everything above it on the stack
    // belongs to it. With 0 -> 1 -> 0, node 1 drops from depth 2 to 1 and stays on the stack; node
    // 0 keeps depth 1, then pops 1 and gives it its own completed set.
    if (depth[static_cast<size_t>(x)] == d) {
      for (;;) {
        int top = stack.back();
        stack.pop_back();
        depth[static_cast<size_t>(top)] = INT_MAX;
        if (top == x) break;
        F[static_cast<size_t>(top)] = F[static_cast<size_t>(x)];
      }
    }
  };
  for (size_t x = 0; x < n; ++x)
    if (depth[x] == 0) traverse(traverse, static_cast<int>(x));
}

std::string quoted_production(const grammar& g, int p) {
  return "production " + std::to_string(p) + " \"" + g.production_text(p) + "\"";
}

std::string item_text(const grammar& g, item i) {
  const production& p = prod_of(g, i.production);
  std::string out = g.nonterminals[static_cast<size_t>(p.lhs)].name + ":";
  // Runs one step past the last symbol so that a dot at the end is printed too.
  for (size_t k = 0; k <= p.rhs.size(); ++k) {
    if (static_cast<int>(k) == i.dot) out += " .";
    if (k < p.rhs.size()) out += " " + g.symbol_name(p.rhs[k]);
  }
  return out;
}

const char* decision_name(decision d) {
  switch (d) {
    case decision::shift: return "shift";
    case decision::reduce: return "reduce";
    case decision::error: return "error";
  }
  return "";
}

}  // namespace

void check_decisions(const grammar& g, const std::vector<decided_conflict>& conflicts,
                     std::vector<std::string>& errors) {
  // Holds the first conflict seen for each pair of production and terminal, the one later
  // conflicts are compared with. The pointers refer into the caller's vector, which must not
  // change meanwhile.
  std::map<std::pair<int, int>, const decided_conflict*> first;
  std::map<std::pair<int, int>, bool> reported;
  for (const decided_conflict& c : conflicts) {
    auto [it, added] = first.emplace(std::pair(c.production, c.terminal), &c);
    // At most one message per pair. If production 5 meets terminal 3 with shift in states 10 and
    // 12 and reduce in 15 and 16, the message names states 10 and 15, and 16 is passed over.
    if (added || it->second->outcome == c.outcome || reported[it->first]) continue;
    reported[it->first] = true;
    errors.push_back(g.where(c.production) + ": " + quoted_production(g, c.production) + " meets " +
                     g.terminals[static_cast<size_t>(c.terminal)].name + " in conflicts decided differently: " +
                     decision_name(it->second->outcome) + " in state " + std::to_string(it->second->state) + ", " +
                     decision_name(c.outcome) + " in state " + std::to_string(c.state));
  }
}

tables build_tables(const grammar& g) {
  tables t;
  t.lr0 = build_lr0(g);
  const std::vector<lr0_state>& states = t.lr0.states;
  const int nterm = static_cast<int>(g.terminals.size());
  // The number just past the last terminal. Lookahead sets have room for it, but action rows have
  // no column for it, so it must not be used to index a row.
  const int end_of_phrase = nterm;
  const int nstates = static_cast<int>(states.size());

  const std::vector<char> nullable = nullable_nonterminals(g);
  auto nullable_from = [&](const production& p, size_t k) {
    for (; k < p.rhs.size(); ++k)
      if (p.rhs[k].terminal || !nullable[static_cast<size_t>(p.rhs[k].index)]) return false;
    return true;
  };

  // Nonterminal transitions, and the relations over them.
  struct transition {
    int state, nonterminal, target;
  };
  std::vector<transition> trans;
  // Finds the node number of a transition from its state and nonterminal. The relations below are
  // lists of these numbers.
  std::map<std::pair<int, int>, int> trans_index;
  for (int s = 0; s < nstates; ++s)
    for (auto [sym, target] : states[static_cast<size_t>(s)].transitions)
      if (!sym.terminal) {
        trans_index[{s, sym.index}] = static_cast<int>(trans.size());
        trans.push_back({s, sym.index, target});
      }
  const size_t ntrans = trans.size();
  // Starts with the terminals that can be shifted directly after the transition. The reads
  // relation then adds those reachable across nullable nonterminals.
  std::vector<terminal_set> F(ntrans, terminal_set(nterm + 1));
  std::vector<std::vector<int>> reads(ntrans), includes(ntrans);
  for (size_t x = 0; x < ntrans; ++x) {
    const int r = trans[x].target;
    for (auto [sym, target] : states[static_cast<size_t>(r)].transitions) {
      if (sym.terminal) F[x].add(sym.index);
      else if (nullable[static_cast<size_t>(sym.index)]) reads[x].push_back(trans_index.at({r, sym.index}));
    }
  }
  // Nothing in the automaton shifts the end of the phrase, so it is put in by hand after each
  // start symbol. It has to be there before the digraph runs, which spread it to the other
  // transitions.
  for (size_t k = 0; k < g.entries.size(); ++k)
    F[static_cast<size_t>(trans_index.at({t.lr0.start_states[k], g.entries[k].symbol}))].add(end_of_phrase);
  digraph(reads, F);

  // (p, A) includes (p', B) when B -> beta A gamma, gamma nullable, and beta leads from p' to p.
  std::vector<std::vector<int>> productions_of(g.nonterminals.size());
  for (size_t p = 0; p < g.productions.size(); ++p)
    productions_of[static_cast<size_t>(g.productions[p].lhs)].push_back(static_cast<int>(p));
  for (size_t y = 0; y < ntrans; ++y)
    for (int q : productions_of[static_cast<size_t>(trans[y].nonterminal)]) {
      const production& p = prod_of(g, q);
      // Follows the production from the state where its left-hand side is expected; s is the state
      // before symbol k. With B: a A and a transition on B in state 4, if a leads from 4 to 7,
      // then (7, A) includes (4, B), so whatever follows B in 4 also follows A in 7. The targets
      // exist because the closure of a state with a transition on B holds B's productions.
      int s = trans[y].state;
      for (size_t k = 0; k < p.rhs.size(); ++k) {
        if (!p.rhs[k].terminal && nullable_from(p, k + 1))
          includes[static_cast<size_t>(trans_index.at({s, p.rhs[k].index}))].push_back(static_cast<int>(y));
        s = states[static_cast<size_t>(s)].target(p.rhs[k]);
      }
    }
  digraph(includes, F);

  // Lookaheads of the reductions: Follow of the transitions they look back to.
  t.lookaheads.resize(static_cast<size_t>(nstates));
  // Creates an empty set for each reduction, in ascending production order, so that lookahead_of
  // only has to find them.
  for (int s = 0; s < nstates; ++s)
    for (int p : states[static_cast<size_t>(s)].reductions)
      t.lookaheads[static_cast<size_t>(s)].emplace_back(p, terminal_set(nterm + 1));
  auto lookahead_of = [&](int s, int p) -> terminal_set& {
    for (auto& [q, set] : t.lookaheads[static_cast<size_t>(s)])
      if (q == p) return set;
    throw failure("internal error: no reduction of production " + std::to_string(p) + " in state " +
                  std::to_string(s));
  };
  for (size_t x = 0; x < ntrans; ++x)
    for (int q : productions_of[static_cast<size_t>(trans[x].nonterminal)]) {
      // Walks the whole right-hand side to the state where the production is complete. An empty
      // one stays put and is reduced in the starting state. Several transitions may lead to the
      // same reduction, and their sets are united there, which is the merging that makes this LALR
      // rather than LR(1).
      int s = trans[x].state;
      for (symbol sym : prod_of(g, q).rhs) s = states[static_cast<size_t>(s)].target(sym);
      lookahead_of(s, q).add_all(F[x]);
    }
  for (size_t k = 0; k < g.entries.size(); ++k) {
    // The loop above reaches productions through transitions on their left-hand side; the start
    // production gets its lookahead directly, in the state after the start symbol.
    int accepting = states[static_cast<size_t>(t.lr0.start_states[k])].target({false, g.entries[k].symbol});
    lookahead_of(accepting, g.entries[k].production).add(end_of_phrase);
  }

  // Rows of the action table, conflicts decided by precedence.
  std::vector<std::string> errors;
  // A code keeps its kind in the low two bits, 1 for reduce and 2 or 3 for shift, and the
  // production or state above them. Shifting to state 5 is 5 << 2 | 2 = 22, reducing production 7
  // is 7 << 2 | 1 = 29. As the low bits are nonzero, state 0 and production 0 remain distinct from
  // an empty cell.
  t.action.assign(static_cast<size_t>(nstates), std::vector<int64_t>(static_cast<size_t>(nterm), 0));
  t.default_reduction.assign(static_cast<size_t>(nstates), 0);
  std::vector<char> reduces_at_end_only(static_cast<size_t>(nstates), 0);
  for (int s = 0; s < nstates; ++s) {
    const lr0_state& st = states[static_cast<size_t>(s)];
    std::vector<int64_t>& row = t.action[static_cast<size_t>(s)];
    const auto& las = t.lookaheads[static_cast<size_t>(s)];
    bool decided_as_error = false;
    // Goes one past the terminals so that two reductions competing at the end of the phrase are
    // reported as well.
    for (int term = 0; term <= nterm; ++term) {
      std::vector<int> reds;
      for (const auto& [p, la] : las)
        if (la.has(term)) reds.push_back(p);
      const std::string on = term == end_of_phrase ? "the end of the phrase"
                                                   : g.terminals[static_cast<size_t>(term)].name;
      // Precedence is not consulted between reductions, so this is an error whatever the levels.
      // The loop carries on in order to collect further conflicts.
      if (reds.size() >= 2) {
        std::string msg = g.where(reds[0]) + ": reduce/reduce conflict in state " + std::to_string(s) + " on " +
                          on + " between ";
        for (size_t k = 0; k < reds.size(); ++k)
          msg += (k == 0 ? "" : k + 1 == reds.size() ? " and " : ", ") + quoted_production(g, reds[k]) + " (" +
                 g.where(reds[k]) + ")";
        errors.push_back(msg);
        continue;
      }
      if (term == end_of_phrase) continue;  // never read: only default reductions act on it
      const int target = st.target({true, term});
      if (reds.empty()) {
        if (target >= 0) row[static_cast<size_t>(term)] = int64_t{target} << 2 | 2;
        continue;
      }
      const int p = reds[0];
      if (target < 0) {
        row[static_cast<size_t>(term)] = int64_t{p} << 2 | 1;
        continue;
      }
      const int pl = prod_of(g, p).level, tl = g.terminals[static_cast<size_t>(term)].level;
      // Level 0 means no precedence, so comparing it would let the other side win by accident.
      // Both levels must be set before a conflict can be decided.
      if (pl == 0 || tl == 0) {
        std::string shifting;
        for (item i : st.closure) {
          const production& ip = prod_of(g, i.production);
          if (i.dot < static_cast<int>(ip.rhs.size()) && ip.rhs[static_cast<size_t>(i.dot)] == symbol{true, term})
            shifting += (shifting.empty() ? "" : "; ") + item_text(g, i);
        }
        errors.push_back(g.where(p) + ": unresolved shift/reduce conflict in state " + std::to_string(s) + " on " +
                         on + " between shifting (" + shifting + ") and reducing " + quoted_production(g, p) + ": " +
                         (pl == 0 && tl == 0 ? "neither has a precedence level"
                          : pl == 0          ? "the production has no precedence level"
                                             : on + " has no precedence level"));
        continue;
      }
      // The higher level wins, and associativity settles a tie. For E: E MINUS E at level 1, a
      // STAR at level 2 is shifted; another MINUS at level 1 is reduced if the level is left
      // associative, shifted if right, and an error if nonassoc.
      decision d = pl < tl   ? decision::shift
                   : pl > tl ? decision::reduce
                             : g.levels[static_cast<size_t>(pl)].associativity == assoc::left  ? decision::reduce
                               : g.levels[static_cast<size_t>(pl)].associativity == assoc::right ? decision::shift
                                                                                                 : decision::error;
      t.conflicts.push_back({s, p, term, d});
      if (d == decision::shift) row[static_cast<size_t>(term)] = int64_t{target} << 2 | 2;
      if (d == decision::reduce) row[static_cast<size_t>(term)] = int64_t{p} << 2 | 1;
      // The cell stays 0, just like one without any action. The flag keeps a default reduction
      // from covering it and accepting what nonassoc forbids.
      if (d == decision::error) decided_as_error = true;
    }

    // A default reduction where the state can only reduce one production, the error terminal
    // and the end of the phrase included, and shifts nothing.
    int single = -1;
    bool more = false, shifts = false, any = false;
    // Remembers the first production and whether a different one turned up; the same production on
    // many terminals still counts as one.
    auto note = [&](int p) {
      if (single < 0) single = p;
      else if (single != p) more = true;
    };
    for (int64_t a : row) {
      if (a == 0) continue;
      any = true;
      if ((a & 3) >= 2) shifts = true;
      else note(static_cast<int>(a >> 2));
    }
    // Reductions at the end of the phrase have no cell in the row, so they are taken from the
    // lookahead sets.
    for (const auto& [p, la] : las)
      if (la.has(end_of_phrase)) note(p);
    if (single >= 0 && !more && !shifts && !decided_as_error) {
      t.default_reduction[static_cast<size_t>(s)] = single + 1;
      // Set when no token had an action, so the reduction came from the end of the phrase alone.
      // The pass further down reads it to turn a shift into such a state from 2 to 3, for instance
      // 22 to 23. That pass waits until all rows are done, since a shift may lead to a state with
      // a higher number.
      reduces_at_end_only[static_cast<size_t>(s)] = !any;
      std::fill(row.begin(), row.end(), 0);
    }
  }
  check_decisions(g, t.conflicts, errors);
  if (!errors.empty()) {
    std::string all;
    for (const std::string& e : errors) all += (all.empty() ? "" : "\n") + e;
    throw failure(all);
  }

  // A shift into a state that only reduces at the end of the phrase keeps its lookahead, so the
  // end of a phrase is recognised without reading past it.
  for (auto& row : t.action)
    for (int64_t& a : row)
      if ((a & 3) == 2 && reduces_at_end_only[static_cast<size_t>(a >> 2)]) a |= 3;

  // Targets are stored plus one, so that 0 can mean no transition although state 0 exists: target
  // 4 is stored as 5.
  t.goto_.assign(static_cast<size_t>(nstates), std::vector<int64_t>(g.nonterminals.size(), 0));
  for (const transition& x : trans)
    t.goto_[static_cast<size_t>(x.state)][static_cast<size_t>(x.nonterminal)] = x.target + 1;
  for (const production& p : g.productions) t.lhs.push_back(p.lhs);

  table_stats& st = t.stats;
  st.states = nstates;
  st.terminals = nterm;
  st.nonterminals = static_cast<int>(g.nonterminals.size());
  st.productions = static_cast<int>(g.productions.size());
  st.conflicts_resolved = static_cast<int>(t.conflicts.size());
  // Counted from the finished tables, so reductions folded into a default are not among the reduce
  // entries below.
  for (int64_t d : t.default_reduction) st.default_reductions += d != 0;
  for (const auto& row : t.action)
    for (size_t term = 0; term < row.size(); ++term) {
      int64_t a = row[term];
      if (a == 0) continue;
      bool shift = (a & 3) >= 2;
      st.shift_entries += shift;
      st.reduce_entries += !shift;
      st.opcode3_shifts += (a & 3) == 3;
      // Terminal 0 is `error`, so these two figures count the cells used in error recovery.
      if (term == 0) {
        st.error_shifts += shift;
        st.error_reductions += !shift;
      }
    }
  return t;
}

}  // namespace tavik::tolvar
