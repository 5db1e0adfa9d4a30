#include "typing/declarations/typetexp.h"

#include "parsing/location.h"

namespace tavik::Typetexp {

void reset() {
  named_variables = {};
  universal_bindings.clear();
  pending_universals.clear();
  used_variables = {};
  Location::register_error_of_exn(error_of_exn);
}

void init() {
  reset();
  detail::unfill_forward_references();
}

}  // namespace tavik::Typetexp
