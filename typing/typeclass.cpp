/*
 * Prepares the state shared by class typing: `init` runs two detail steps, builds the generic
 * option type, then ends in `reset`, which zeroes the counter.
 */
#include "typing/typeclass.h"

#include "parsing/location.h"
#include "typing/btype.h"
#include "typing/predef.h"

namespace tavik::Typeclass {

int class_counter = 0;
Types::type_expr* generic_option_type = nullptr;

void reset() {
  pending_method_types.clear();
  class_counter = 0;
  Location::register_error_of_exn(error_of_exn);
}

void init() {
  detail::unfill_forward_references();
  detail::make_unbound_class();
  generic_option_type = Predef::type_option(Btype::newgenvar());
  reset();
}

}  // namespace tavik::Typeclass
