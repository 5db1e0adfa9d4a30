// The start-up of the type algebra: every cluster's part, in the module's order.
#include "typing/ctype.h"

namespace tavik::Ctype {

void init() {
  register_error_printer();
  detail::init_levels();
  detail::init_modes();
  detail::make_dummy_type();
  detail::reset_closedness();
  detail::init_instance();
  try_expand_safe_ref = try_expand_safe;
  // The other forward references are filled here as their operations land.
}

void reset() {
  register_error_printer();
  detail::reset_modes();
  detail::reset_closedness();
  detail::reset_instance();
  detail::reset_instance_poly();
  gadt_equations_level = std::nullopt;
}

}  // namespace tavik::Ctype
