/*
 * Prints an option through the formatter, running the caller's contents printer at %t only when
 * the pointer is not null.
 */
#include "tavik/utils/misc_lists.h"

#include "tavik/utils/format.h"

namespace tavik::Misc {

namespace Stdlib::Option::detail {

void print(Format::formatter& ppf, const std::function<void(Format::formatter&)>* contents) {
  if (!contents) return Format::fprintf(ppf, "None");
  Format::fprintf(ppf, "@[(Some@ %t)@]", *contents);
}

}  // namespace Stdlib::Option::detail

}  // namespace tavik::Misc
