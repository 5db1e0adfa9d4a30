// Values computed and thrown away (part of `Typecore`): a statement whose type is not unit
// (warning 10) and an application missing arguments whose result is ignored (warning 5). A
// check of an expression whose type is still unknown waits for the end of the unit.
#pragma once

#include <optional>
#include <string_view>

#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typers/typecore_errors.h"

namespace tavik::Parsetree {
struct expression;
}

namespace tavik::Typecore {

// An expression used as a statement: warning 21 when it cannot return; with -strict-sequence
// its type must be unit, else any type is accepted after the partial-application check.
const Typedtree::expression* type_statement(std::optional<type_expected_explanation> explanation,
                                            const Env::t* env, const Parsetree::expression* sexp);
// Warning 10 at the expression producing e's value, unless e's type is unit or a variable.
void check_statement(const Typedtree::expression* e);
// Warning 5 at each application-like leaf of e's value when e's type is a function type; with
// `statement`, warning 10 as check_statement otherwise. Waits for the end of the unit while
// e's type is a variable.
void check_partial_application(bool statement, const Typedtree::expression* e);
// The expression that produces e's value, through lets, sequences, `try` bodies, the then-branch
// of a conditional, the first case of a match and local modules, exceptions and opens.
const Typedtree::expression* final_subexpression(const Typedtree::expression* e);
// Whether e is an identifier bound to the primitive named `name`.
bool is_prim(std::string_view name, const Typedtree::expression* e);

}  // namespace tavik::Typecore
