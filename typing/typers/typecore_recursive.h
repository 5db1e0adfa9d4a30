// Around recursive definitions (part of `Typecore`): the first types the names of a `let rec`
// get before their right-hand sides are typed, read off the syntax so that recursive uses
// already see arities, labels and written annotations; and the refusal of right-hand sides (and
// class expressions of recursive classes) that would read a value before it exists.
#pragma once

#include <vector>

#include "tavik/typing/typedtree/typedtree.h"

namespace tavik::Parsetree {
struct expression;
struct core_type;
}  // namespace tavik::Parsetree

namespace tavik::Typecore {

// A type of the value of e as far as its syntax shows it: arrows for functions, tuples, written
// constraints and coercions; a fresh variable for the rest. Every new node at the current level.
// Raises Error (Expr_type_clash) when a written constraint does not fit the approximation of its
// expression, and the environment's error on an unknown type name.
Types::type_expr* type_approx(const Env::t* env, const Parsetree::expression* e);
// The shape of a written type: arrows (their parameters left open), tuples and type constructors
// of the right arity; a fresh variable for the rest.
Types::type_expr* approx_type(const Env::t* env, const Parsetree::core_type* t);

// Raises Error (Illegal_letrec_expression) at the first right-hand side, in order, that may
// not be evaluated before the values of the bindings exist.
void check_recursive_bindings(const Env::t* env,
                              const arena_list<const Typedtree::value_binding*>& bindings);
// Raises Error (Illegal_class_expression) at the first refused class expression of a recursive
// definition of the classes `ids`.
void check_recursive_class_bindings(const Env::t* env, const std::vector<const Ident::t*>& ids,
                                    const std::vector<const Typedtree::class_expr*>& exprs);

}  // namespace tavik::Typecore
