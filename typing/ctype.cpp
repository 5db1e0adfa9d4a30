// The start-up of the type algebra: every cluster's part, in the module's order.
#include "typing/ctype.h"

#include "typing/env_core.h"
#include "typing/subst.h"

namespace tavik::Ctype {

namespace {
// Substitutions apply type functions outside any environment. Until the environment module
// exists the empty one is the null environment, as for the memos' environment.
Types::type_expr* apply_in_empty_env(arena_list<Types::type_expr*> params, Types::type_expr* body,
                                     arena_list<Types::type_expr*> args) {
  return apply(nullptr, params, body, args);
}
}  // namespace

void init() {
  register_error_printer();
  detail::init_levels();
  detail::init_modes();
  detail::make_dummy_type();
  detail::reset_closedness();
  detail::init_instance();
  try_expand_safe_ref = try_expand_safe;
  unify_var_ref = unify_var;
  Subst::type_function_applier_ref = apply_in_empty_env;
  nondep_type_ref = nondep_type;
  Env::same_constr_ref = same_constr;
  // The other forward references are filled here as their operations land.
}

void reset() {
  register_error_printer();
  detail::reset_modes();
  detail::reset_closedness();
  detail::reset_instance();
  detail::reset_instance_poly();
  gadt_equations_level = std::nullopt;
  detail::reset_unification();
  // Tables that a check which raised may have left filled.
  Btype::Node_pairs::clear(visited_subtype_pairs);
  clear_hash();
  nongen_visited = {};
  enlarge_warning = false;
}

}  // namespace tavik::Ctype
