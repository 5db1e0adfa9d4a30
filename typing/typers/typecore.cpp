/*
 * Start-up wiring: it fills the form tables, hands module typing and the environment the functions
 * they call back into, and clears the module-level lists, so that no delayed check or self
 * coercion from before the call remains.
 */
#include "tavik/typing/typers/typecore.h"

#include "tavik/parsing/location.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/env/persistent_env.h"
#include "tavik/typing/typers/typecore_forms.h"
#include "tavik/typing/typers/typemod_services.h"

namespace tavik::Typecore {

void init() {
  register_all_forms();
  register_pattern_forms();
  register_named_pattern_forms();
  reset_module_refs();
  // Module typing, started after this module, types structure-level bindings and evaluated
  // expressions through these.
  Typemod::type_expression_service = type_expression;
  // The lambda forwards just these three arguments, so the service's signature does not depend on
  // type_binding's own.
  Typemod::type_binding_service = [](const Env::t* env, Asttypes::rec_flag rec,
                                     arena_list<const Parsetree::value_binding*> vbs) {
    return type_binding(env, rec, vbs);
  };
  reset_delayed_checks();
  self_coercions.clear();
  Location::register_error_of_exn(error_of_exn);
  Persistent_env::add_delayed_check_ref = add_delayed_check;
  Env::add_delayed_check_ref = add_delayed_check;
}

}  // namespace tavik::Typecore
