// Moving levels: generalisation (nodes above the current level become generic), the lowering of
// levels when a node joins an older part of the graph, with the scope checks that keep local
// type constructors, equations and package types from escaping, and the lowering of variables
// in contravariant positions.
//
// Every change goes through the logged setters of the type graph, so a snapshot undoes it.
// The level and scope updates run inside unification: they return their escape as a value
// (`outcome`); `check_scope_escape` is also an entry point and raises.
#pragma once

#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/types/types.h"
#include "tavik/utils/function_ref.h"

namespace tavik {
namespace Types {
struct class_type;
}
namespace Path {
struct t;
}
}  // namespace tavik

namespace tavik::Ctype {

using escape_outcome = outcome<void, Errortrace::escape<type_expr*>>;

// Empties the shared memo, then makes generic every node above the current level (and the
// types its memo records, for a constructor application).
void generalize(type_expr* ty);
// Empties the shared memo, then makes generic the non-variable nodes above the current level
// (object abbreviations aside) and brings the variables above it down to it.
void generalize_structure(type_expr* ty);
// Makes generic the arrows, tuples, constructor applications, polymorphic and package types at
// or above the current level, entering nothing else.
void generalize_spine(type_expr* ty);

// The module-type path with aliases followed and its module prefix normalised.
const Path::t* normalize_package_path(const Env::t* env, const Path::t* p);

// Fails when something in ty has a scope newer than level; the failure's context is ty. The
// graph is left as it was either way.
escape_outcome check_scope_escape_res(const Env::t* env, int level, type_expr* ty);
// The same, raising Escape.
void check_scope_escape(const Env::t* env, int level, type_expr* ty);

// Raises ty's scope to scope (its sub-types' too under -principal), or fails.
escape_outcome update_scope(int scope, type_expr* ty);
// update_scope failing as the comparison `exn`, with the one element Escape.
outcome<void, trace_failure> update_scope_for(trace_exn exn, int scope, type_expr* ty);
// Lowers every node of ty above level to level, expanding abbreviations when needed, or fails.
// Only the abbreviations that hide an argument of empty variance are expanded, unless that
// fails: then the first walk is undone and a second one expands every abbreviation it meets.
escape_outcome update_level(const Env::t* env, int level, type_expr* ty);
outcome<void, trace_failure> update_level_for(trace_exn exn, const Env::t* env, int level,
                                              type_expr* ty);

// Empties the shared memo, then lowers to the nongen level the variables in contravariant
// positions.
void lower_contravariant(const Env::t* env, type_expr* ty);
// Empties the shared memo, then lowers every variable above level to level.
void lower_variables_only(const Env::t* env, int level, type_expr* ty);

// gen applied to every type of the class type: arguments of abbreviations, the self type, the
// self row, instance variables and methods in name order, parameters of arrows.
void generalize_class_type_(function_ref<void(type_expr*)> gen, const Types::class_type* cty);
void generalize_class_type(const Types::class_type* cty);
void generalize_class_type_structure(const Types::class_type* cty);

// A copy through the identity substitution.
type_expr* correct_levels(type_expr* ty);

}  // namespace tavik::Ctype
