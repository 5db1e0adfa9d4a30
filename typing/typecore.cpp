#include "typing/typecore.h"

#include "parsing/location.h"

namespace tavik::Typecore {

void init() { Location::register_error_of_exn(error_of_exn); }

}  // namespace tavik::Typecore
