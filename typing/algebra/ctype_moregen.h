// The more-general check (is every instance of the subject an instance of the pattern? only the
// pattern's variables may be bound) and matching (is a type an instance of a scheme, with both
// left unchanged).
//
// The pattern side is always first: `got` in a trace element is the pattern side, `First` names
// it. The subject is instantiated at generic_level - 1, whose variables are never bound.
#pragma once

#include <span>
#include <vector>

#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/types.h"

namespace tavik::Ctype {

using moregen_outcome = outcome<void, trace_failure>;

// The level of the subject's instance.
inline constexpr int subject_level = Btype::generic_level - 1;

// Whether the check may bind ty: generic only, or (inst_nongen) anything but the subject's.
bool may_instantiate(bool inst_nongen, type_expr* ty);
// Fails (empty trace) when ty holds a subject variable above level; then the universal-variable
// escape check and the level update to level.
moregen_outcome moregen_occur(const Env::t* env, int level, type_expr* ty);
// The recursive check, pattern side t1 first; callers empty univar_pairs before the outermost
// call.
moregen_outcome moregen(bool inst_nongen, Btype::Node_pairs::t& pairs, const Env::t* env,
                        type_expr* t1, type_expr* t2);
moregen_outcome moregen_list(bool inst_nongen, Btype::Node_pairs::t& pairs, const Env::t* env,
                             std::span<type_expr* const> tl1, std::span<type_expr* const> tl2);
moregen_outcome moregen_fields(bool inst_nongen, Btype::Node_pairs::t& pairs, const Env::t* env,
                               type_expr* ty1, type_expr* ty2);
// Raises Public_method_to_private_method; an assertion fails on an absent kind.
void moregen_kind(const Types::field_kind* k1, const Types::field_kind* k2);
moregen_outcome moregen_row(bool inst_nongen, Btype::Node_pairs::t& pairs, const Env::t* env,
                            const Types::row_desc* row1, const Types::row_desc* row2);

// Raises Moregen unless pat_sch is more general than subj_sch; the current level is back on
// every exit.
void moregeneral(const Env::t* env, bool inst_nongen, type_expr* pat_sch, type_expr* subj_sch);
bool is_moregeneral(const Env::t* env, bool inst_nongen, type_expr* pat_sch, type_expr* subj_sch);

// The type variables of ty, its open variant rows made rigid first (logged).
void rigidify_rec(Btype::Node_set::t& vars, type_expr* ty);
std::vector<type_expr*> rigidify(type_expr* ty);
// Whether the head expansions of tys are distinct variables.
bool all_distinct_vars(const Env::t* env, std::span<type_expr* const> tys);
// Raises Matches_failure unless ty is an instance of sch that binds none of ty's variables;
// both are left as they were in every outcome.
void matches(bool expand_error, const Env::t* env, type_expr* ty, type_expr* sch);
bool does_match(const Env::t* env, type_expr* ty, type_expr* sch);

}  // namespace tavik::Ctype
