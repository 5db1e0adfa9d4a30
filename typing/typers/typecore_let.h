// Let bindings and the typing entry points of whole bindings and lone expressions (part of
// `Typecore`), with the two services the binding forms share: typing an expression in the scope
// of the modules its patterns unpack, and typing the and-operators of a binding operator.
//
// A let group is typed patterns first, then right-hand sides against them, then generalised
// under the value restriction; which bound variables are used is tracked through the
// environment's use callbacks (warnings 26, 27, 32 and 39, the latter two also inside recursive
// groups), and each pattern is checked for exhaustiveness.
#pragma once

#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "tavik/parsing/asttypes.h"
#include "tavik/typing/env/env_add.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typers/typecore_expr.h"

namespace tavik::Parsetree {
struct value_binding;
struct binding_op;
}  // namespace tavik::Parsetree

namespace tavik::Typecore {

// A module unpacked by a pattern: its located name, the location of the unpack and the uid of
// its declaration.
using module_unpack = std::tuple<Asttypes::loc<arena_string>, Location::t, Types::Uid>;
// As the patterns give them: the last unpacked first.
using module_unpacks = std::vector<module_unpack>;

// The warnings of unused variables: of a variable (`check`) and of a variable of a pattern some
// other variable of which is used (`check_strict`).
struct unused_checks {
  Env::unused_warning check = Env::unused_warning::Unused_var;
  Env::unused_warning check_strict = Env::unused_warning::Unused_var_strict;
};

struct let_result {
  arena_list<const Typedtree::value_binding*> bindings;
  const Env::t* env;  // with the bound variables
  module_unpacks unpacks;
};

// The worker; `allow_modules` lets the patterns unpack first-class modules (local lets).
let_result type_let(const unused_checks& checks, existential_restriction restriction,
                    const Env::t* env, Asttypes::rec_flag rec_flag,
                    const arena_list<const Parsetree::value_binding*>& bindings,
                    bool allow_modules);
// With warnings 26 and 27.
let_result type_let(existential_restriction restriction, const Env::t* env,
                    Asttypes::rec_flag rec_flag,
                    const arena_list<const Parsetree::value_binding*>& bindings,
                    bool allow_modules);
// For class and module typing: warnings 26 and 27, no module unpacked.
std::pair<arena_list<const Typedtree::value_binding*>, const Env::t*> type_let(
    existential_restriction restriction, const Env::t* env, Asttypes::rec_flag rec_flag,
    const arena_list<const Parsetree::value_binding*>& bindings);
// A structure's `let`: the named type variables forgotten first, warning 32 for unused names.
std::pair<arena_list<const Typedtree::value_binding*>, const Env::t*> type_binding(
    const Env::t* env, Asttypes::rec_flag rec_flag,
    const arena_list<const Parsetree::value_binding*>& bindings);
// A structure's evaluated expression, generalised; an identifier keeps its declared type.
const Typedtree::expression* type_expression(const Env::t* env, const Parsetree::expression* sexp);

// sbody against expected, inside one local module per unpack (the first unpack outermost); the
// result type is unified outside the modules' scope, so it cannot name them.
const Typedtree::expression* type_unpacks(const enclosing_function* in_function,
                                          const Env::t* env, const module_unpacks& unpacks,
                                          const Parsetree::expression* sbody,
                                          const type_expected& expected);

// The operand of a let-operator and its and-operators (source order), the last and-operator
// typed first: ty_expected is the type the let-operator wants for its first argument. Gives
// the typed operand and the typed and-operators in source order.
std::pair<const Typedtree::expression*, arena_list<const Typedtree::binding_op*>> type_andops(
    const Env::t* env, const Parsetree::expression* sarg,
    const arena_list<const Parsetree::binding_op*>& sands, Types::type_expr* ty_expected);

}  // namespace tavik::Typecore
