// Subtyping: a structural walk of two types that decides what it can (arrows contravariantly in
// their arguments, objects method by method, variants tag by tag, constructors by the variance
// of their parameters, packages through module subtyping) and collects the pairs that must be
// equal instead, to be unified later by a deferred check. And the supertype builder behind
// `enlarge_type`, which opens closed objects and static variants and expands abbreviations a
// bounded number of times.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tavik/typing/algebra/ctype_occur.h"
#include "tavik/typing/algebra/errortrace.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/types.h"

namespace tavik::Types {
struct type_declaration;
}

namespace tavik::Ctype {

using Types::type_expr;

// ---- The supertype builder ----

// How much a rebuilt type differs from its source, in this order.
enum class change : uint8_t { Unchanged, Equivalent, Changed };
change max_change(change c1, change c2);
// The greatest change of the list; Unchanged when empty.
template <class T>
change collect(std::span<const std::pair<T, change>> l) {
  change c = change::Unchanged;
  for (auto& [x, ci] : l) c = max_change(c, ci);
  return c;
}
// n - 1 when n is even and positive.
int pred_expand(int n);
// n - 1 when n is odd and positive.
int pred_enlarge(int n);

// Set where the builder gave up on enlarging; cleared by enlarge_type.
extern bool enlarge_warning;

// The nodes being rebuilt on the current path, newest first: a list on the builder's stack.
struct visited_list {
  type_expr* node;
  const visited_list* next;
};
// The suffix starting at the first object or variant node; null when none.
const visited_list* filter_visited(const visited_list* l);
// Whether the node is in the list (identity); sets the warning when it is.
bool memq_warn(type_expr* t, const visited_list* l);
// Type ids to the node standing for them in the type being built, newest first.
struct loop_map {
  int64_t id;
  type_expr* node;
  const loop_map* next;
};

// The class abbreviation of the path: its declaration and object type; none (Not_found) when
// the manifest is not an object named after the path.
std::optional<std::pair<const Types::type_declaration*, type_expr*>> find_cltype_for_path(
    const Env::t* env, const Path::t* p);
// `has_constr_row'`: whether the expansion of ty has a constructor row.
bool has_constr_row_(const Env::t* env, type_expr* ty);
// A supertype (posi) or a subtype (not posi) of t, with how much it changed.
std::pair<type_expr*, change> build_subtype(const Env::t* env, const visited_list* visited,
                                            const loop_map* loops, bool posi, int level,
                                            type_expr* t);
// (supertype, warning).
std::pair<type_expr*, bool> enlarge_type(const Env::t* env, type_expr* ty);

// ---- The subtype check ----

// The pairs of nodes the running check has met; emptied at the start and end of every check.
extern Btype::Node_pairs::t visited_subtype_pairs;

// A subtyping trace being built: a list on the walk's stack, innermost first.
struct subtype_trace {
  Errortrace::Subtype::elt<type_expr*> elt;
  const subtype_trace* next;
};
// t1 must unify with t2 with those universal-variable pairs in force.
struct subtype_constraint {
  Errortrace::Subtype::trace<type_expr*> trace;  // outermost first
  type_expr* t1;
  type_expr* t2;
  univar_pairs_t univars;  // univar_pairs when the constraint was made
};
// Oldest first: the order in which the deferred check runs them.
using subtype_constraints = std::vector<subtype_constraint>;

// The trace outermost first.
Errortrace::Subtype::trace<type_expr*> subtype_trace_of(const subtype_trace* trace);
// Raises Subtype with the trace (outermost first) expanded, and the unification trace.
[[noreturn]] void subtype_error(const Env::t* env,
                                const Errortrace::Subtype::trace<type_expr*>& trace,
                                Errortrace::trace<Errortrace::expanded_type> utrace);
void subtype_rec(const Env::t* env, const subtype_trace* trace, type_expr* t1, type_expr* t2,
                 subtype_constraints& cstrs);
void subtype_list(const Env::t* env, const subtype_trace* trace, arena_list<type_expr*> tl1,
                  arena_list<type_expr*> tl2, subtype_constraints& cstrs);
void subtype_fields(const Env::t* env, const subtype_trace* trace, type_expr* ty1, type_expr* ty2,
                    subtype_constraints& cstrs);
// False (Exit) when the rows cannot be compared structurally.
bool subtype_row(const Env::t* env, const subtype_trace* trace, const Types::row_desc* row1,
                 const Types::row_desc* row2, subtype_constraints& cstrs);
// The deferred check: unifies the collected pairs in order and raises Subtype on the first
// failure. Raises Subtype at once for tuples of different lengths.
std::function<void()> subtype(const Env::t* env, type_expr* t1, type_expr* t2);

}  // namespace tavik::Ctype
