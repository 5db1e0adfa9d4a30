#include "utils/layout.h"

#include "utils/exn.h"

namespace tavik::Layout {

void bad_kind() { throw Invalid_argument("node of an unexpected constructor"); }

}  // namespace tavik::Layout
