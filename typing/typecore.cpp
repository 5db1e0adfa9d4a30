/*
 * Start-up of expression typing: registers the forms, then the error reporter.
 */
#include "typing/typecore.h"

#include "parsing/location.h"
#include "typing/typecore_forms.h"

namespace tavik::Typecore {

void init() {
  register_all_forms();
  Location::register_error_of_exn(error_of_exn);
}

}  // namespace tavik::Typecore
