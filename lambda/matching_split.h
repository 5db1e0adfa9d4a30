// Splitting a clause matrix into groups compiled one after the other (part of `Matching`), and
// precompiling a group: plain, with its first column of wildcards dropped, or with its
// or-patterns exploded into jumps to shared handlers. Also the sub-matrices (cells) that a
// division of a matrix by its heads fills.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "tavik/lambda/matching_context.h"

namespace tavik::Matching {

// ---- Splitting ----

// The groups of half-simple clauses, or-patterns allowed in the first column.
split_result split_or(const Lambda::lambda* arg, const std::vector<view_clause>& cases,
                      const arguments& args, const Default_environment::t& def);
// The groups of simple clauses, followed by `following`.
split_result split_no_or(const std::vector<view_clause>& cases, const arguments& args,
                         const Default_environment::t& def,
                         const std::vector<std::pair<int64_t, half_compiled_ptr>>& following);

// Whether a row with this first pattern joins a group led by this head.
bool can_group(const head& h, const simple_view& p);
bool is_or(const pattern* p);
// Matches every value: a wildcard or variable, through aliases, either side of an or-pattern.
bool omega_like(const pattern* p);
bool simple_omega_like(const simple_view& p);
bool equiv_pat(const pattern* p, const pattern* q);
// The longest prefix of the clauses whose first pattern is equivalent to p, and the rest.
std::pair<std::vector<view_clause>, std::vector<view_clause>> extract_equiv_head(
    const pattern* p, std::span<const view_clause> cases);

namespace Or_matrix {
bool disjoint(const pattern* p, const pattern* q);
bool safe_below(std::span<const pattern* const> ps, const Lambda::lambda* action,
                std::span<const pattern* const> qs);
// A row (q, qs) placed below the clauses of l cannot be cut off by their or-patterns.
bool safe_below_or_matrix(std::span<const view_clause> l, const pattern* q,
                          std::span<const pattern* const> qs);
// Puts the clause into the or-group, next to an or-clause of the same or-pattern when it can, or
// at the end of the set-aside part.
void insert_or_append(const view_clause& c, std::vector<view_clause>& ors,
                      std::vector<view_clause>& no);
}  // namespace Or_matrix

// ---- Precompilation ----

Ident::Set::t pm_free_variables(const clause_matrix<initial_clause>& pm);
using following_groups = std::vector<std::pair<int64_t, half_compiled_ptr>>;
split_result do_not_precompile(const arguments& args, const std::vector<view_clause>& cases,
                               const Default_environment::t& def, const following_groups& k);
split_result precompile_var(const arguments& args, const std::vector<view_clause>& cases,
                            const Default_environment::t& def, const following_groups& k);
split_result precompile_or(const Lambda::lambda* arg, const std::vector<view_clause>& plain,
                           const std::vector<view_clause>& ors, const arguments& args,
                           const Default_environment::t& def, const following_groups& k);
// The rows a compiled form stands for.
matrix rebuild_matrix(const half_compiled& pm);

std::pair<half_compiled_ptr, following_groups> split_and_precompile_half_simplified(
    const Lambda::lambda* arg, const clause_matrix<view_clause>& pm);
std::pair<half_compiled_ptr, following_groups> split_and_precompile_simplified(
    const clause_matrix<view_clause>& pm);
// The debug trace's hook: does nothing.
void dbg_split_and_precompile(const clause_matrix<view_clause>& pm, const half_compiled& first,
                              const following_groups& nexts);

// ---- Cells ----

// A sub-matrix of a division, its context and the head that selected it.
struct cell {
  clause_matrix<initial_clause> pm;
  Context::t ctx;
  head head_;
};

// The argument list of a specialised matrix: the terms of the head's arguments (read from the
// first argument) in front of the others.
using arg_builder =
    std::function<arguments(const head& h, const argument& first, const arguments& rest)>;

cell make_matching(const arg_builder& get_expr_args, const head& h,
                   const Default_environment::t& def, const Context::t& ctx,
                   const arguments& args);
clause_matrix<initial_clause> make_line_matching(const arg_builder& get_expr_args, const head& h,
                                                 const Default_environment::t& def,
                                                 const arguments& args);

}  // namespace tavik::Matching
