// Division of a clause matrix by the heads of its first column (part of `Matching`): one cell
// per head value, in which the first column is replaced by the head's argument patterns and the
// first argument by terms reading the parts of the value; then the compilation of the cells,
// of the handlers of precompiled or-patterns, and the sharing of a debug event's counter.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "tavik/lambda/matching_split.h"

namespace tavik::Matching {

// ---- Divisions ----

// The cells of a division, keyed by head value (a constant, a constructor description, a
// variant tag as a constructor tag, an array length).
template <class K>
struct division {
  arguments args;
  std::vector<std::pair<K, cell>> cells;
};

using constant_key = const Asttypes::constant*;
using constructor_key = const Types::constructor_description*;
using variant_key = const Types::constructor_tag*;  // Tag_constant or Tag_block of the hash
using array_key = int64_t;

// A typed first pattern and the rest of its row to the rest of the new row.
using pat_arg_builder =
    std::function<initial_row(const pattern* p, const initial_row& rest)>;

// ---- Keys ----

// Prints "BAD: <caller>" and the pattern on standard error and fails an assertion for a
// pattern that is not a constant.
constant_key get_key_constant(std::string_view caller, const pattern* p);
constructor_key get_key_constr(const pattern* p);
array_key get_key_array(const pattern* p);

// ---- Pattern arguments ----

initial_row drop_pat_arg(const pattern* p, const initial_row& rest);
initial_row get_pat_args_constr(const pattern* p, const initial_row& rest);
initial_row get_pat_args_lazy(const pattern* p, const initial_row& rest);
initial_row get_pat_args_tuple(int64_t arity, const pattern* p, const initial_row& rest);
initial_row get_pat_args_record(int64_t num_fields, const pattern* p, const initial_row& rest);
initial_row get_pat_args_array(const pattern* p, const initial_row& rest);
// The field patterns of a record pattern by label position, wildcards where none is given;
// Invalid_argument("index out of bounds") for a label outside the record's size.
initial_row record_matching_line(int64_t num_fields,
                                 const arena_list<record_field>& fields);

// ---- Expression arguments ----

arguments drop_expr_arg(const head& h, const argument& a, const arguments& rest);
arguments get_expr_args_constr(const Debuginfo::scopes* scopes, const head& h, const argument& a,
                               const arguments& rest);
arguments get_expr_args_variant_nonconst(const Debuginfo::scopes* scopes, const head& h,
                                         const argument& a, const arguments& rest);
arguments get_expr_args_lazy(const Debuginfo::scopes* scopes, const head& h, const argument& a,
                             const arguments& rest);
arguments get_expr_args_tuple(const Debuginfo::scopes* scopes, const head& h, const argument& a,
                              const arguments& rest);
arguments get_expr_args_record(const Debuginfo::scopes* scopes, const head& h, const argument& a,
                               const arguments& rest);
arguments get_expr_args_array(const Debuginfo::scopes* scopes, Lambda::array_kind kind,
                              const head& h, const argument& a, const arguments& rest);

// ---- Dividing ----

using cell_maker = std::function<cell(const arguments& args)>;
// The row goes to the first cell whose key equals k, else to a new cell made first.
template <class K>
void add_in_div(const cell_maker& make, const std::function<bool(const K&, const K&)>& eq,
                const K& k, initial_clause row, division<K>& d) {
  for (auto& [key, c] : d.cells)
    if (eq(k, key)) {
      c.pm.cases.insert(c.pm.cases.begin(), std::move(row));
      return;
    }
  cell c = make(d.args);
  c.pm.cases.push_back(std::move(row));
  d.cells.insert(d.cells.begin(), {k, std::move(c)});
}
// Instantiated for the four key types above.
template <class K>
division<K> divide(const arg_builder& expr_args, const std::function<bool(const K&, const K&)>& eq,
                   const std::function<K(const pattern*)>& key_of,
                   const pat_arg_builder& pat_args, const Context::t& ctx,
                   const clause_matrix<view_clause>& pm);
void add_line(initial_clause row, clause_matrix<initial_clause>& pm);
cell divide_line(const std::function<Context::t(const Context::t&)>& make_ctx,
                 const arg_builder& expr_args, const pat_arg_builder& pat_args, const head& h,
                 const Context::t& ctx, const clause_matrix<view_clause>& pm);

division<constant_key> divide_constant(const Context::t& ctx, const clause_matrix<view_clause>& pm);
division<constructor_key> divide_constructor(const Debuginfo::scopes* scopes, const Context::t& ctx,
                                             const clause_matrix<view_clause>& pm);
division<variant_key> divide_variant(const Debuginfo::scopes* scopes, const Types::row_desc* row,
                                     const Context::t& ctx, const clause_matrix<view_clause>& pm);
division<array_key> divide_array(const Debuginfo::scopes* scopes, Lambda::array_kind kind,
                                 const Context::t& ctx, const clause_matrix<view_clause>& pm);
cell divide_var(const Context::t& ctx, const clause_matrix<view_clause>& pm);
cell divide_lazy(const Debuginfo::scopes* scopes, const head& h, const Context::t& ctx,
                 const clause_matrix<view_clause>& pm);
cell divide_tuple(const Debuginfo::scopes* scopes, const head& h, const Context::t& ctx,
                  const clause_matrix<view_clause>& pm);
cell divide_record(const arena_array<const Types::label_description*>& labels,
                   const Debuginfo::scopes* scopes, const head& h, const Context::t& ctx,
                   const clause_matrix<view_clause>& pm);

// ---- Compiling the parts ----

using compiled = std::pair<const Lambda::lambda*, Jumps::t>;
// A cell's context and sub-matrix to its code; Unused when nothing reaches it.
using cell_compiler =
    std::function<compiled(const Context::t& ctx, const clause_matrix<initial_clause>& pm)>;

// The keyed terms of the cells compiled, in cell order, the union of their jump summaries (each
// context recombined), and the cells' heads over wildcards.
template <class K>
struct compiled_division {
  std::vector<std::pair<K, const Lambda::lambda*>> cases;
  Jumps::t total;
  std::vector<const pattern*> heads;
};

template <class K>
compiled_division<K> compile_list(const cell_compiler& compile,
                                  const std::vector<std::pair<K, cell>>& cells) {
  compiled_division<K> out;
  std::vector<Jumps::t> summaries;  // newest first, as they are merged
  for (const auto& [key, c] : cells) {
    if (Context::is_empty(c.ctx)) continue;
    compiled r;
    try {
      r = compile(c.ctx, c.pm);
    } catch (const Unused&) {
      continue;
    }
    summaries.insert(summaries.begin(), Jumps::map(Context::combine, r.second));
    out.cases.emplace_back(key, r.first);
    out.heads.push_back(Patterns::to_omega_pattern(c.head_));
  }
  out.total = Jumps::unions(summaries);
  return out;
}

// r wrapped in the handlers that can be reached from it, each compiled in the context of the
// rows it stands for.
compiled compile_orhandlers(const cell_compiler& compile, const Lambda::lambda* r,
                            const Jumps::t& total, const Context::t& ctx,
                            const std::vector<or_handler>& handlers);

// The action with the event at its head given the shared counter (counted once more).
const Lambda::lambda* event_branch(std::optional<const Lambda::repr_cell*> repr,
                                   const Lambda::lambda* l);

}  // namespace tavik::Matching
