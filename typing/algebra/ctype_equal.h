// Equality of types up to an optional one-to-one renaming of type variables. The check binds
// nothing, and its entry forms undo every change they make to the graph (path compressions,
// memos and identified universal variables included) whether it succeeds or fails.
//
// The recursive forms return their failure as a raw trace (the Equality_exn selector); `equal`
// raises Equality with the trace expanded and the renaming made so far.
#pragma once

#include <utility>
#include <vector>

#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/types.h"

namespace tavik::Ctype {

using Types::type_expr;

// (first-side variable, second-side variable) pairs identified by one check, newest first.
using renaming = std::vector<std::pair<type_expr*, type_expr*>>;
using eq_outcome = outcome<void, trace_failure>;

// expand_head with rigid_variants set meanwhile.
type_expr* expand_head_rigid(const Env::t* env, type_expr* ty);

// Identifies two variables, or checks that they were identified with each other.
eq_outcome eqtype_subst(Btype::Node_pairs::t& pairs, renaming& subst, type_expr* t1, type_expr* t2);
// The recursive comparison (`eqtype` and `eqtype_list` inside the check).
eq_outcome eqtype_rec(bool rename, Btype::Node_pairs::t& pairs, renaming& subst, const Env::t* env,
                      type_expr* t1, type_expr* t2);
eq_outcome eqtype_list_rec(bool rename, Btype::Node_pairs::t& pairs, renaming& subst,
                           const Env::t* env, arena_list<type_expr*> tl1,
                           arena_list<type_expr*> tl2);
eq_outcome eqtype_fields(bool rename, Btype::Node_pairs::t& pairs, renaming& subst,
                         const Env::t* env, type_expr* ty1, type_expr* ty2);
eq_outcome eqtype_kind(const Types::field_kind* k1, const Types::field_kind* k2);
eq_outcome eqtype_row(bool rename, Btype::Node_pairs::t& pairs, renaming& subst, const Env::t* env,
                      const Types::row_desc* row1, const Types::row_desc* row2);

// The entry forms: universal-variable pairs emptied first, every change undone on every exit.
eq_outcome eqtype_list(bool rename, Btype::Node_pairs::t& pairs, renaming& subst, const Env::t* env,
                       arena_list<type_expr*> tl1, arena_list<type_expr*> tl2);
eq_outcome eqtype(bool rename, Btype::Node_pairs::t& pairs, renaming& subst, const Env::t* env,
                  type_expr* t1, type_expr* t2);

// Raises Equality. Lists of different lengths fail with an empty trace.
void equal(const Env::t* env, bool rename, arena_list<type_expr*> tyl1,
           arena_list<type_expr*> tyl2);
// False exactly on Equality.
bool is_equal(const Env::t* env, bool rename, arena_list<type_expr*> tyl1,
              arena_list<type_expr*> tyl2);
// equal with renaming on (params1, ty1) and (params2, ty2), expanding private abbreviations of
// ty1 one by one while that fails; the failure reported is the first one.
void equal_private(const Env::t* env, arena_list<type_expr*> params1, type_expr* ty1,
                   arena_list<type_expr*> params2, type_expr* ty2);

}  // namespace tavik::Ctype
