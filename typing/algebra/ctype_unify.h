// Unification: two type graphs made equal by linking nodes in place. The worker has three steps
// (unify_rec: the cheap cases before any expansion; unify2: both heads expanded, levels and
// scopes aligned, sides chosen; unify3: the case analysis, local type equations in pattern
// mode), object fields and variant rows have their own steps, and the entry points turn a
// failure into Unify with an expanded trace.
//
// Every step takes an environment cell (`const Env::t**`): a local type equation added in
// pattern mode replaces the environment that the rest of the unification and the caller see.
// Inside the module a failure is the returned trace_failure (selector Unify_exn), outermost
// comparison first once turned round.
#pragma once

#include <span>

#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_occur.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/types.h"

namespace tavik::Ctype {

using unify_outcome = outcome<void, trace_failure>;

// Set while expand_head_rigid runs; lets two either-fields of one argument unify again.
extern bool rigid_variants;

// ---- The worker ----

// The same node, or, in pattern mode, a pair recorded in unify_eq_set.
bool unify_eq(type_expr* t1, type_expr* t2);
unify_outcome unify_rec(const Env::t** env, type_expr* t1, type_expr* t2);
unify_outcome unify2(const Env::t** env, type_expr* t1, type_expr* t2);
// t1x and t2x are the expanded heads of t1 and t2; t1 is t1x or t2 is not t2x.
unify_outcome unify3(const Env::t** env, type_expr* t1, type_expr* t1x, type_expr* t2,
                     type_expr* t2x);
// Links the variable t1 to t2; false when, in pattern mode, a universal variable prevents it.
outcome<bool, trace_failure> unify1_var(const Env::t* env, type_expr* t1, type_expr* t2);
unify_outcome unify3_var(const Env::t** env, type_expr* t1x, type_expr* t2, type_expr* t2x);
// Adds the pair to the table of equated pairs (an assertion fails when equations are forbidden).
void record_equation(type_expr* t1, type_expr* t2);
unify_outcome unify_list(const Env::t** env, std::span<type_expr* const> tl1,
                         std::span<type_expr* const> tl2);
// The row variable of two object rows merged at level.
type_expr* make_rowvar(int level, bool use1, type_expr* rest1, bool use2, type_expr* rest2);
// Each type's level lowered to rm's and scope raised to rm's.
unify_outcome update_levels(const Env::t** env, type_expr* rm, std::span<type_expr* const> tys);

// ---- Object fields and variant rows ----

unify_outcome unify_fields(const Env::t** env, type_expr* ty1, type_expr* ty2);
// Resolves the private kind of the two; an assertion fails on an absent kind.
void unify_kind(const Types::field_kind* k1, const Types::field_kind* k2);
// Raises Tags when the two rows hold two tags with one hash.
unify_outcome unify_row(const Env::t** env, const Types::row_desc* row1,
                        const Types::row_desc* row2);
unify_outcome unify_row_field(const Env::t** env, Btype::explanation fixed1,
                              Btype::explanation fixed2, type_expr* rm1, type_expr* rm2,
                              interned_string l, const Types::row_field* f1,
                              const Types::row_field* f2);

// ---- Entry points (raise Unify with an expanded trace) ----

// In the current mode, with no universal variables paired.
void unify(const Env::t* env, type_expr* t1, type_expr* t2);
// Over the caller's environment cell.
void unify_cell(const Env::t** env, type_expr* t1, type_expr* t2);
// With the given universal-variable pairs in force.
void unify_pairs(const Env::t** env, type_expr* t1, type_expr* t2, univar_pairs_t pairs);
// A variable with a type: linked at once when the occur check and the level update allow it.
void unify_var(const Env::t* env, type_expr* t1, type_expr* t2);
// unify_var of a fresh variable of the current level, dropped at once, with ty: ty's levels
// lowered to the current one. Most often without making the variable, which nothing could reach.
void unify_fresh_var(const Env::t* env, type_expr* ty);
// In pattern mode with equations allowed at the given level: the pairs equated. unify_eq_set
// and the equations level are cleaned on every exit.
Btype::Node_pairs::t unify_gadt(int equations_level, bool allow_recursive, const Env::t** env,
                                type_expr* t1, type_expr* t2);
// Head expansion with GADT instances traced.
type_expr* expand_head_trace(const Env::t* env, type_expr* t);

namespace detail {
// The state of unification back to its start (tests): the flags, the pairs, unify_eq_set.
void reset_unification();
// Whether unify_var binds a small type of the common kinds at once, without its walks (tests
// turn it off to compare the two).
extern bool bind_at_once;
}  // namespace detail

}  // namespace tavik::Ctype
