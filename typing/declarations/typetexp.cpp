/*
 * Empties the shared cells of type variables in three nested stages: start-up runs the full reset,
 * which itself begins with the between-units clearing.
 */
#include "tavik/typing/declarations/typetexp.h"

#include "tavik/parsing/location.h"
#include "tavik/typing/algebra/ctype_instance_poly.h"

namespace tavik::Typetexp {

void between_units() {
  named_variables = {};
  universal_bindings.clear();
  pending_universals.clear();
  used_variables = {};
  Ctype::reset_reified_var_counter();
}

void reset() {
  between_units();
  Location::register_error_of_exn(error_of_exn);
}

void init() {
  reset();
  detail::unfill_forward_references();
}

}  // namespace tavik::Typetexp
