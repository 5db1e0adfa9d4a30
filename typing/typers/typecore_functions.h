// Functions and applications (part of `Typecore`): `fun` and `function` with their parameter
// labels and default values, the application of a function to labelled, optional and unlabelled
// arguments, and the typing of one argument against a known parameter type, which fills the
// optional parameters of a function passed where a plain function is expected. The forms
// Pexp_function, Pexp_fun and Pexp_apply are registered with the frame (typecore_forms.h).
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "tavik/parsing/asttypes.h"
#include "tavik/typing/typers/typecore_expr.h"

namespace tavik::Parsetree {
struct case_;
}

namespace tavik::Typecore {

// A function of one parameter with label `label`, defined by `cases`; its type is an instance
// of the arrow built from the expected type's parameter and result. `in_function` is the
// outermost function of a chain of nested functions, which mismatches of the expected type
// are reported on.
const Typedtree::expression* type_function(const enclosing_function* in_function,
                                           const Location::t& loc,
                                           const Parsetree::attributes& attrs,
                                           const Env::t* env, const type_expected& expected,
                                           const Asttypes::arg_label* label,
                                           arena_list<const Parsetree::case_*> cases);

// Whether the type of e is known without its context: identifiers, applications, field
// accesses, constraints, coercions, method calls, `new`, and sequences, local opens and
// conditionals with an else branch that end in such.
bool is_inferred(const Parsetree::expression* e);

// The two application operators: the primitive "%apply" (function first) and "%revapply"
// (argument first).
enum class apply_prim : uint8_t { Apply, Revapply };
// Whether ty is the operator's own polymorphic type, its function's parameter and result being
// the very variables of the argument and of the result.
bool check_apply_prim_type(apply_prim prim, Types::type_expr* ty);

// The arguments of an application of funct (already typed; its type may be generic), matched
// to its parameters by label, in the order of the parameters followed by the extra ones; and
// the type of the application.
std::pair<arena_list<Typedtree::argument>, Types::type_expr*> type_application(
    const Env::t* env, const Typedtree::expression* funct,
    arena_list<std::pair<const Asttypes::arg_label*, const Parsetree::expression*>> sargs);

// An expression passed where a value of type ty_expected is expected; ty_expected_generic is
// the same type before instantiation (it may be generic: its shape and levels are read). A
// function whose first parameters are optional, passed where a function of an unlabelled
// parameter is expected, gets its optional parameters filled with None under a new function.
const Typedtree::expression* type_argument(
    const Env::t* env, const Parsetree::expression* sarg, Types::type_expr* ty_expected_generic,
    Types::type_expr* ty_expected,
    std::optional<type_expected_explanation> explanation = std::nullopt,
    std::optional<inlined_record_use> recarg = std::nullopt);

// The identifier of the first pattern that is a variable or an alias (its alias name), else a
// fresh local identifier named `default_name`: the name of a function's parameter.
const Ident::t* name_pattern(std::string_view default_name,
                             const std::vector<const Typedtree::pattern*>& patterns);
const Ident::t* name_cases(std::string_view default_name,
                           arena_list<const Typedtree::case_*> cases);

}  // namespace tavik::Typecore
