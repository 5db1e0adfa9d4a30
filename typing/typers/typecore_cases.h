// Match cases (part of `Typecore`): the typing of a list of cases (pattern, guard, body) against
// the type of the matched value and the expected type of the bodies, shared by `match`, `try`,
// `function`, `fun` and the binding operators.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/typing/typers/typecore_expr.h"

namespace tavik::Parsetree {
struct case_;
}

namespace tavik::Typecore {

struct typed_cases {
  arena_list<const Typedtree::case_*> cases;  // in source order
  Typedtree::partial partial;
};

// The cases over a value of type ty_arg (fully generalised), their bodies against ty_res;
// `in_function` goes to the body of a single case; `check_exhaustive` asks for the
// exhaustiveness check of the whole construct at loc.
typed_cases type_cases(Typedtree::pattern_category category,
                       const enclosing_function* in_function, const Env::t* env,
                       Types::type_expr* ty_arg, const type_expected& ty_res,
                       bool check_exhaustive, const Location::t& loc,
                       arena_list<const Parsetree::case_*> cases);

// The value cases and the exception cases of a match's cases, each in source order: a case
// whose pattern has both parts goes to both lists, unless it has a guard
// (Mixed_value_and_exception_patterns_under_guard at its pattern, in env).
std::pair<std::vector<const Typedtree::case_*>, std::vector<const Typedtree::case_*>> split_cases(
    const Env::t* env, const arena_list<const Typedtree::case_*>& cases);

}  // namespace tavik::Typecore
