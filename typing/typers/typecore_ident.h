// Identifiers and constants (part of `Typecore`): the look-up of a value by its long identifier
// with the inlined-record rule, and that of a binding operator. The forms Pexp_ident and
// Pexp_constant are registered with the frame (typecore_forms.h).
#pragma once

#include <utility>

#include "tavik/parsing/asttypes.h"
#include "tavik/typing/typers/typecore_expr.h"

namespace tavik::Typecore {

// The value's path and description; a value of an inlined-record type must suit the mode
// (Inlined_record_escape at the identifier otherwise). Unbound names fail as the environment's
// look-up fails.
std::pair<const Path::t*, const Types::value_description*> type_ident(
    const Env::t* env, std::optional<inlined_record_use> recarg,
    const Asttypes::loc<const Longident::t*>& lid);
// The operator of `let*`/`and*`; the object itself is reached by its "self-" binding.
std::pair<const Path::t*, const Types::value_description*> type_binding_op_ident(
    const Env::t* env, const Asttypes::loc<arena_string>& name);
// The object of the class numbered `class_name`, bound as "self-<number>" in its body; Not_found
// outside it.
const Path::t* self_path(const Env::t* env, interned_string class_name);

}  // namespace tavik::Typecore
