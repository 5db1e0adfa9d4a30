// The match compiler's problem (part of `Matching`): clause matrices, rows of patterns with an
// action and one argument term per column; the forms a group of rows is precompiled into; the
// compatibility test of constructors that may be equal; and the first operations of every step
// on a matrix: half-simplification of the first column (variables, aliases, redundant
// or-alternatives gone), explosion of an or-pattern into its alternatives, and head matching.
//
// Rows share their patterns with the typed tree; the first pattern of a row is a typed pattern
// or one of its views (Patterns::general_view, whose kinds narrow as simplification goes on),
// the others stay typed patterns. New patterns and terms go to the types layer's current arena.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/lambda/lambda.h"
#include "tavik/typing/declarations/patterns.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/utils/exn.h"

namespace tavik::Matching {

using pattern = Typedtree::pattern;
using Patterns::general_view;
using Patterns::head;
using Patterns::non_empty_row;
using Patterns::simple_view;

// ---- Rows, clauses and matrices ----

using initial_row = std::vector<const pattern*>;
// Rows without actions, all of one length: sets of values.
using matrix = std::vector<initial_row>;

// A row and its action.
template <class Row>
struct clause {
  Row row;
  const Lambda::lambda* action;
};
using initial_clause = clause<initial_row>;
// A non-empty row whose first pattern is still typed.
using typed_clause = clause<non_empty_row<const pattern*>>;
// General, half-simple and simple clauses: the first pattern as a view, whose kinds the stage
// narrows (no Var or Alias once half-simple, no Or either once simple).
using view_clause = clause<non_empty_row<general_view>>;

// The term giving a column's value, and how it is bound when it must be named.
struct argument {
  const Lambda::lambda* term;
  Lambda::let_kind kind;
};
using arguments = std::vector<argument>;

// Where to go when no row matches: (rows a handler tries, its exit), nearest first; an empty
// first row matches everything, so nothing after it is reached. Operations in matching_context.h.
namespace Default_environment {
struct entry {
  matrix rows;
  int64_t exit;
};
using t = std::vector<entry>;
}  // namespace Default_environment

// The problem handed from stage to stage. `cases` in priority order; each row holds one pattern
// per argument.
template <class Clause>
struct clause_matrix {
  std::vector<Clause> cases;
  arguments args;
  Default_environment::t default_;
};

// ---- Precompiled groups ----

// The handler an exploded or-pattern jumps to: the rows that follow the or-pattern, matched
// with the variables the actions need as parameters.
struct or_handler {
  matrix origin;  // the or-pattern alone, as a one-row matrix
  int64_t exit;
  std::vector<Lambda::param> vars;
  clause_matrix<initial_clause> pm;
};

struct or_compiled {
  clause_matrix<view_clause> body;  // simple clauses, or-patterns replaced by jumps
  std::vector<or_handler> handlers;
  matrix group_matrix;
};

struct half_compiled;
using half_compiled_ptr = std::shared_ptr<const half_compiled>;
// Or-patterns precompiled into handlers.
struct Pm_or {
  or_compiled value;
};
// A first column of wildcards, precompiled without it.
struct Pm_var {
  half_compiled_ptr inner;
};
// Simple clauses, no precompilation.
struct Pm_plain {
  clause_matrix<view_clause> value;
};
struct half_compiled : std::variant<Pm_or, Pm_var, Pm_plain> {
  using variant::variant;
};

struct split_group {
  half_compiled_ptr compiled;
  matrix rows;  // the group's rows ("matrix")
  Default_environment::t outer_default;
};
// The first group, then (exit, group) for each group that follows, in order.
struct split_result {
  split_group first;
  std::vector<std::pair<int64_t, half_compiled_ptr>> following;
};

// ---- Exceptions ----

// A pattern that cannot match a head.
class NoMatch : public Constant_exn {
 public:
  NoMatch() : Constant_exn("Matching.NoMatch") {}
};

// A matrix, group or handler that no value can reach.
class Unused : public Constant_exn {
 public:
  Unused() : Constant_exn("Matching.Unused") {}
};

// A pattern of a matched tuple that is neither a tuple nor a wildcard.
class Cannot_flatten : public Constant_exn {
 public:
  Cannot_flatten() : Constant_exn("Matching.Cannot_flatten") {}
};

// ---- Compatibility ----

// Whether two patterns may match a common value, constructors being possibly equal when their
// arities agree and their tags are equal or both extensions.
bool may_compat(const pattern* p, const pattern* q);
bool may_compats(std::span<const pattern* const> ps, std::span<const pattern* const> qs);

// ---- Shared operations ----

// The printed form of the term.
std::string string_of_lam(const Lambda::lambda* l);

using record_field =
    std::tuple<Asttypes::loc<const Longident::t*>, const Types::label_description*,
               const pattern*>;
// Every label of the record in position order: the given field where there is one (the last
// given for a position), else "?temp?" with a wildcard.
arena_list<record_field> all_record_args(const arena_list<record_field>& fields);
head expand_record_head(const head& h);
// The action under an alias let binding `id` to `arg`, of p's value kind.
const Lambda::lambda* bind_alias(const pattern* p, const Ident::t* id, const Lambda::lambda* arg,
                                 const Lambda::lambda* action);
Debuginfo::scoped_location head_loc(const Debuginfo::scopes* scopes, const head& h);

template <class Row, class F>
auto map_on_row(F&& f, const clause<Row>& c) {
  return clause<decltype(f(c.row))>{f(c.row), c.action};
}
template <class Row, class F>
auto map_on_rows(F&& f, const std::vector<clause<Row>>& cs) {
  std::vector<clause<decltype(f(cs.front().row))>> out;
  out.reserve(cs.size());
  for (const clause<Row>& c : cs) out.push_back(map_on_row(f, c));
  return out;
}

// ---- Half-simplification ----

namespace Half_simple {
// Records with every label; an or-pattern whose left side matches all the right side matches
// is its left side.
const pattern* simpl_under_orpat(const pattern* p);
// Variables and aliases of the first pattern become lets around the action; or-patterns lose
// their absorbed alternatives; records get every label.
view_clause of_clause(const Lambda::lambda* arg, const view_clause& c);
}  // namespace Half_simple

view_clause half_simplify_nonempty(const Lambda::lambda* arg, const typed_clause& c);
// Assert_failure on an empty row.
view_clause half_simplify_clause(const Lambda::lambda* arg, const initial_clause& c);

// ---- Simple patterns ----

namespace Simple {
head head_of(const simple_view& p);  // the design's `Simple.head`
// The renaming applied to the sub-patterns, the pattern's own kind kept.
simple_view alpha(Typedtree::renaming r, const simple_view& p);
// The alternatives of a half-simple or-pattern, left to right, each with fresh copies of the
// action variables (the matched value itself for an alias of the whole pattern) and the action
// `mk_action` makes of them.
std::vector<std::pair<simple_view, const Lambda::lambda*>> explode_or_pat(
    const Lambda::lambda* arg, const general_view& p,
    const std::function<const Lambda::lambda*(const std::vector<const Ident::t*>&)>& mk_action,
    const std::vector<const Ident::t*>& vars);
}  // namespace Simple

// The head of the first clause's first pattern, skipping wildcard heads with `skip_any`; the any
// head when none is left.
head what_is_cases(bool skip_any, const std::vector<view_clause>& cases);
head what_is_first_case(const std::vector<view_clause>& cases);
head what_is_cases_skip_any(const std::vector<view_clause>& cases);

template <class F>
std::vector<initial_clause> erase_cases(F&& f, const std::vector<view_clause>& cases) {
  std::vector<initial_clause> out;
  out.reserve(cases.size());
  for (const view_clause& c : cases) {
    initial_row row;
    row.reserve(c.row.rest.size() + 1);
    row.push_back(f(c.row.first));
    row.insert(row.end(), c.row.rest.begin(), c.row.rest.end());
    out.push_back({std::move(row), c.action});
  }
  return out;
}
clause_matrix<initial_clause> erase_pm(const clause_matrix<view_clause>& pm);
// The rows erased, only the most general kept.
matrix as_matrix(const std::vector<view_clause>& cases);

// ---- Head matching ----

simple_view expand_record_simple(const simple_view& p);
matrix add_omega_column(const matrix& m);
// (the first n elements in order, the rest); Assert_failure when the list is shorter.
template <class T>
std::pair<std::vector<T>, std::vector<T>> rev_split_at(int64_t n, const std::vector<T>& l) {
  if (n <= 0) return {{}, l};
  TAVIK_ASSERT(static_cast<size_t>(n) <= l.size());
  return {std::vector<T>(l.begin(), l.begin() + n), std::vector<T>(l.begin() + n, l.end())};
}
// The arguments of p for head h in front of rest; NoMatch when p cannot match h.
initial_row matcher(const head& h, const simple_view& p, const initial_row& rest);
// The same without the exception: none when p cannot match h.
std::optional<initial_row> matcher_opt(const head& h, const simple_view& p,
                                       const initial_row& rest);
int64_t ncols(const matrix& m);

}  // namespace tavik::Matching
