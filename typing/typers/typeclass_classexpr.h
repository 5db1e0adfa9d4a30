// The typing of class expressions (part of `Typeclass`): references to classes with type
// arguments, class bodies, class functions, class applications, local lets, class constraints and
// local opens. Every typed class expression is also recorded among the unit's saved typed parts.
//
// A class expression is typed with a class number, a value environment (for the expressions run
// when the object is made), a method environment (for method bodies), the virtual flag of the
// class being defined and the level at which self types are made.
#pragma once

#include <string_view>

#include "tavik/parsing/asttypes.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/typedtree/typedtree.h"

namespace tavik::Typeclass {

const Typedtree::class_expr* class_expr(std::string_view cl_num, const Env::t* val_env,
                                        const Env::t* met_env, Asttypes::virtual_flag virt,
                                        int self_scope, const Parsetree::class_expr* scl);

}  // namespace tavik::Typeclass
