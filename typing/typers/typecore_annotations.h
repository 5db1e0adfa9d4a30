// Type annotations (part of `Typecore`): `(e : t)`, the coercions `(e :> t)` and
// `(e : s :> t)`, the body of a method with its optional polymorphic type, and
// `fun (type a) -> e`. None builds a node of its own: each gives the typed inner expression one
// more extra in front. The forms Pexp_constraint, Pexp_coerce, Pexp_poly and Pexp_newtype are
// registered with the frame (typecore_forms.h).
#pragma once

#include <forward_list>
#include <memory>
#include <span>
#include <string_view>

#include "tavik/typing/typers/typecore_expr.h"

namespace tavik::Typecore {

// A class body being typed: the path of the class's object type (its name in the type
// namespace), and the locations of the coercions of the object itself to that type met in the
// body, newest first. Those coercions are not checked where they are written: the class typer
// checks them once the class type is complete.
struct self_coercion {
  const Path::t* path;
  std::shared_ptr<std::forward_list<Location::t>> locations;
};
// Innermost class body first. Class typing pushes an entry around the typing of a body, pops it
// afterwards and empties the list when typing fails; the module's start-up empties it.
extern std::forward_list<self_coercion> self_coercions;

// The expected type must be polymorphic over `vars` (the instances of its bound variables that
// e was typed against): e's type made polymorphic over them must be as general as it; raises
// Less_general (kind, ...) at e's location otherwise.
void check_univars(const Env::t* env, std::string_view kind, const Typedtree::expression* e,
                   Types::type_expr* expected, std::span<Types::type_expr* const> vars);
// Generalises e's type, the expected type and each of vars first.
void generalize_and_check_univars(const Env::t* env, std::string_view kind,
                                  const Typedtree::expression* e, Types::type_expr* expected,
                                  std::span<Types::type_expr* const> vars);

}  // namespace tavik::Typecore
