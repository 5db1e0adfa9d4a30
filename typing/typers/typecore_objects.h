// Objects (part of `Typecore`): method calls, `new`, the assignment of an instance variable, the
// copy of the object with some instance variables replaced, and immediate objects, which the
// class typer types. Inside a class body the class typer binds the object under the reserved
// names "selfpat-*", "self-*" and "self-<class number>", which these forms look up. The forms
// Pexp_send, Pexp_new, Pexp_setinstvar, Pexp_override and Pexp_object are registered with the
// frame (typecore_forms.h).
#pragma once

#include <utility>

#include "tavik/typing/typers/typecore_expr.h"

namespace tavik::Parsetree {
struct class_structure;
}

namespace tavik::Typecore {

// The typer of immediate objects (environment, location, structure) -> (typed structure, public
// method names): the class typer's, stored by its start-up. Until then it fails an internal
// assertion. The expression typer's start-up (also its reset) leaves it as it is.
using type_object_fn = std::pair<const Typedtree::class_structure*, arena_list<interned_string>> (*)(
    const Env::t* env, const Location::t& loc, const Parsetree::class_structure* s);
extern type_object_fn type_object_ref;

}  // namespace tavik::Typecore
