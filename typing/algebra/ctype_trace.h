// Traces leaving the type algebra: every type paired with its full expansion. And what
// pattern-mode unification with local equations relies on: reification of variables into
// fresh abstract types, the tests on locally abstract types and compatible paths, and the deep
// occurrence test.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/errortrace.h"
#include "tavik/typing/types/types.h"

namespace tavik::Types {
struct type_declaration;
}

namespace tavik::Ctype {

// Whether the memo (links followed) has an entry for the path, private or not.
bool has_cached_expansion(const Path::t* p, const Types::abbrev_memo* memo);

// The type with its full expansion (scopes may be forgotten).
Errortrace::expanded_type expand_type(const Env::t* env, type_expr* ty);
// map (a trace mapping such as Errortrace::map) applied with expand_type.
template <class Map, class Trace>
auto expand_any_trace(Map&& map, const Env::t* env, const Trace& trace) {
  return map([env](type_expr* t) { return expand_type(env, t); }, trace);
}
Errortrace::trace<Errortrace::expanded_type> expand_trace(const Env::t* env,
                                                          const Errortrace::trace<type_expr*>& trace);
Errortrace::Subtype::trace<Errortrace::expanded_type> expand_subtype_trace(
    const Env::t* env, const Errortrace::Subtype::trace<type_expr*>& trace);
Errortrace::unification_error expand_to_unification_error(
    const Env::t* env, const Errortrace::trace<type_expr*>& trace);
Errortrace::equality_error expand_to_equality_error(
    const Env::t* env, const Errortrace::trace<type_expr*>& trace,
    std::vector<std::pair<type_expr*, type_expr*>> subst);
Errortrace::moregen_error expand_to_moregen_error(const Env::t* env,
                                                  const Errortrace::trace<type_expr*>& trace);
Errortrace::elt<Errortrace::expanded_type> expanded_diff(const Env::t* env, type_expr* got,
                                                         type_expr* expected);
Errortrace::elt<Errortrace::expanded_type> unexpanded_diff(type_expr* got, type_expr* expected);

// Whether the node t0 occurs in ty; nodes below t0's level are not entered. Leaves no mark.
bool deep_occur(type_expr* t0, type_expr* ty);

// The level of the local equations, set by pattern-mode unification while it runs.
extern std::optional<int> gadt_equations_level;
// An internal assertion fails when it is not set.
int get_gadt_equations_level();

// Links the variables of ty to fresh abstract types entered into *env at the equations level.
// A variable older than that level fails as unification with a Constructor escape (after
// being linked).
outcome<void, trace_failure> reify(const Env::t** env, type_expr* ty);

// An abstract public type with an expansion scope: a locally abstract type.
bool is_newtype(const Env::t* env, const Path::t* p);
// A single identifier that is not a newtype.
bool non_aliasable(const Path::t* p, const Types::type_declaration* decl);
// Abstract, public, without parameters or manifest, and aliasable: may receive an equation.
bool is_instantiable(const Env::t* env, const Path::t* p);
// The same path, or bytes and string.
bool compatible_paths(const Path::t* p1, const Path::t* p2);
// A constructor whose declaration is a data type, possibly through abbreviations.
bool expands_to_datatype(const Env::t* env, type_expr* ty);

}  // namespace tavik::Ctype
