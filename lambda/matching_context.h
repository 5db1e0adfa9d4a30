// What the match compiler knows around a matrix (part of `Matching`): match contexts (the
// values that can still reach a point of the code), default environments (the handlers a
// failing test may jump to, each with the rows it tries), jump summaries (the exits a piece of
// code may take, with the context of each), the builders of static exits, the tests that two
// clauses lead to one action, and the printers of the debug trace.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tavik/lambda/matching_matrix.h"

namespace tavik::Matching {

// ---- Match contexts ----

namespace Context {

// The columns already examined (`left`, the most recent first) and those still to examine
// (`right`, first column first). Variables and aliases read as wildcards.
struct row {
  std::vector<const pattern*> left;
  std::vector<const pattern*> right;
};
// The values matched by at least one row; empty: none.
using t = std::vector<row>;

namespace Row {
// r1 is at least as general as r2.
bool le(const row& r1, const row& r2);
row lshift(const row& r);
// The first right pattern dropped, a wildcard on the left in its place.
row lforget(const row& r);
row rshift(const row& r);
row rshift_num(int64_t n, const row& r);
// The first left pattern (a head over wildcards) rebuilt with its arguments from the right,
// mutable fields read as wildcards.
row combine(const row& r);
void eprintf(const row& r);
}  // namespace Row

inline t empty() { return {}; }
inline bool is_empty(const t& c) { return c.empty(); }
// One row of n wildcards on the right.
t start(int64_t n);
void eprintf(const t& c);
// Exact below `Clflags::match_context_rows` rows; else the column forgotten and the rows
// reduced to the most general.
t lshift(const t& c);
t rshift(const t& c);
t rshift_num(int64_t n, const t& c);
t combine(const t& c);
t specialize(const head& h, const t& c);
// The matrix's columns, each row of the matrix against each row, moved to the left.
t select_columns(const matrix& m, const t& c);
// The first right pattern narrowed by p; rows with nothing in common dropped.
t lub(const pattern* p, const t& c);
bool matches(const t& c, const matrix& m);
t union_(const t& a, const t& b);

}  // namespace Context

// ---- Default environments ----

namespace Default_environment {

inline t empty() { return {}; }
inline bool is_empty(const t& d) { return d.empty(); }
// Unchanged for an empty matrix.
t cons(const matrix& m, int64_t exit, const t& d);
t specialize(const head& h, const t& d);
t pop_column(const t& d);
// The rows whose first pattern is compatible with p, without their first column.
t pop_compat(const pattern* p, const t& d);
std::optional<std::pair<entry, t>> pop(const t& d);
t flatten(int64_t size, const t& d);
void pp(const t& d);

// The engine: each matrix specialised by a head of `arity` whose rows `match` (a simple
// pattern and the rest of a row to the new row, or none) accepts.
using row_matcher =
    std::function<std::optional<initial_row>(const simple_view& p, const initial_row& rest)>;
matrix specialize_matrix(int64_t arity, const row_matcher& match, const matrix& m);
t specialize_(int64_t arity, const row_matcher& match, const t& d);

}  // namespace Default_environment

// The rows of n columns that a pattern of a flattened tuple stands for, in front of `rows`.
matrix flatten_pat_line(int64_t size, const pattern* p, matrix rows);
matrix flatten_matrix(int64_t size, const matrix& m);

// ---- Jump summaries ----

namespace Jumps {

// (exit, context) in strictly decreasing order of exits, no empty context.
using t = std::vector<std::pair<int64_t, Context::t>>;

inline t empty() { return {}; }
inline bool is_empty(const t& s) { return s.empty(); }
t singleton(int64_t i, const Context::t& c);
t add(int64_t i, const Context::t& c, const t& s);
t union_(const t& a, const t& b);
// One pass of the balanced merge: neighbours merged pairwise.
std::vector<t> merge(const std::vector<t>& l);
t unions(const std::vector<t>& l);
t map(const std::function<Context::t(const Context::t&)>& f, const t& s);
t remove(int64_t i, const t& s);
// The context of i (empty when absent) and the summary without it.
std::pair<Context::t, t> extract(int64_t i, const t& s);
void eprintf(const t& s);

}  // namespace Jumps

// ---- Static exits and shared actions ----

const Lambda::lambda* make_exit(int64_t i);
// k's code with a jump wherever it needs d: d itself when it is a jump without arguments, else
// a fresh exit whose handler is d.
const Lambda::lambda* make_catch(const Lambda::lambda* d,
                                 const std::function<const Lambda::lambda*(const Lambda::lambda*)>& k);
// The exit of a jump without arguments, seen through alias lets.
std::optional<int64_t> as_simple_exit(const Lambda::lambda* l);
using wrapper = std::function<const Lambda::lambda*(const Lambda::lambda*)>;
// An exit number for the handler and the wrapper that puts the handler around a body.
std::pair<int64_t, wrapper> make_catch_delayed(const Lambda::lambda* handler);
// The action's key, or the action itself when it has none.
const Lambda::lambda* raw_action(const Lambda::lambda* l);
// The action all of them share (by key), or none.
std::optional<const Lambda::lambda*> same_actions(std::span<const Lambda::lambda* const> actions);
// Whether the clause may move above every clause of the list without changing which action a
// value reaches.
bool safe_before(const view_clause& c, std::span<const view_clause> l);

// The action store over terms: keys made by `Lambda::make_key`, ordered by the general
// comparison.
struct StoreExp {
  using key = const Lambda::lambda*;
  using action = const Lambda::lambda*;
  static int compare_key(key a, key b);
  static std::optional<key> make_key(action a) { return Lambda::make_key(a); }
};

// ---- Debug trace (printed only when the compiler's own debug switch is on) ----

inline constexpr bool debug = false;
void pretty_cases(const std::vector<initial_clause>& cases);
void pretty_pm(const clause_matrix<initial_clause>& pm);
void pretty_precompiled(const half_compiled& pm);
void pretty_precompiled_res(const half_compiled& first,
                            const std::vector<std::pair<int64_t, half_compiled_ptr>>& nexts);

}  // namespace tavik::Matching
