/*
 * Stands in for the typing of format strings: a call ends in a fatal error.
 */
#include "typing/typecore_format.h"

#include "utils/misc_fatal.h"

namespace tavik::Typecore {

const Parsetree::expression* type_format(const Location::t&, std::string_view, const Env::t*) {
  Misc::fatal_error("Typecore.type_format: format strings are not typed yet");
}

}  // namespace tavik::Typecore
