/*
 * Raises the one failure shared by the checked casts and kind dispatches.
 */
#include "tavik/utils/layout.h"

#include "tavik/utils/exn.h"

namespace tavik::Layout {

// Must never return: `as` would go on to cast the mismatched node.
void bad_kind() { throw Invalid_argument("node of an unexpected constructor"); }

}  // namespace tavik::Layout
