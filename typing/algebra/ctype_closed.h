// Free type variables and the closedness checks of declarations built on them.
//
// The collection marks every node it visits (Btype's marking), so a node marked before it starts
// is never visited: that is how parameters are excluded. Each check says which variable it found
// through its result; all but `free_vars` and `closed_type` unmark what they marked.
#pragma once

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/types/types.h"

namespace tavik::Types {
struct type_declaration;
struct extension_constructor;
struct class_signature;
struct class_type;
}  // namespace tavik::Types

namespace tavik::Ctype {

// The state of one collection: the (node, real flag) pairs found so far, newest last, and the
// environment whose abbreviations count as free when their expansion is not generic. The real
// flag is false for a row variable (the end of an object's field chain, the extension variable of
// a variant row).
extern std::vector<std::pair<type_expr*, bool>> free_variables_acc;
extern std::optional<const Env::t*> really_closed;

// Collects the free variables of ty that are not marked yet (the worker).
void free_vars_rec(bool real, type_expr* ty);
// The (node as reached, real flag) pairs of the free variables, newest first; the visited nodes
// stay marked.
std::vector<std::pair<type_expr*, bool>> free_vars(std::optional<const Env::t*> env, type_expr* ty);
// The free variables, newest first; unmarks ty afterwards.
std::vector<type_expr*> free_variables(std::optional<const Env::t*> env, type_expr* ty);
// Fails with the newest free variable found; the marks stay for the caller to remove.
outcome<void, Non_closed> closed_type(type_expr* ty);
// Whether every free variable of ty is among the parameters; unmarks both.
bool closed_parameterized_type(std::span<type_expr* const> params, type_expr* ty);
// A free variable of the first checked type that has one (constructors with their own result
// type are not checked); unmarks the declaration.
std::optional<type_expr*> closed_type_decl(const Types::type_declaration* decl);
// A free variable of the first argument type that has one (none when the constructor gives its
// result type); unmarks the constructor.
std::optional<type_expr*> closed_extension_constructor(const Types::extension_constructor* ext);
// A free variable in the type of a public method, with the method; unmarks parameters and
// signature.
std::optional<closed_class_failure> closed_class(std::span<type_expr* const> params,
                                                 const Types::class_signature* sign);

// Copies through the identity substitution.
type_expr* duplicate_type(type_expr* ty);
const Types::class_type* duplicate_class_type(const Types::class_type* cty);

namespace detail {
// Empties the collection state (start-up and reset).
void reset_closedness();
}  // namespace detail

}  // namespace tavik::Ctype
