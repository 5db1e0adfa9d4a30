/*
 * Forwards the typing of match cases to a function reached through a pointer that starts null.
 */
#include "typing/typecore_cases.h"

#include "utils/misc_fatal.h"

namespace tavik::Typecore {

decltype(detail::type_cases_stand_in) detail::type_cases_stand_in = nullptr;

typed_cases type_cases(Typedtree::pattern_category category,
                       const enclosing_function* in_function, const Env::t* env,
                       Types::type_expr* ty_arg, const type_expected& ty_res,
                       bool check_exhaustive, const Location::t& loc,
                       arena_list<const Parsetree::case_*> cases) {
  // The pointer must be set before the first call; while it is null, a call ends in a fatal error.
  if (detail::type_cases_stand_in == nullptr)
    Misc::fatal_error("Typecore: match cases are not typed yet");
  return detail::type_cases_stand_in(category, in_function, env, ty_arg, ty_res,
                                     check_exhaustive, loc, cases);
}

}  // namespace tavik::Typecore
