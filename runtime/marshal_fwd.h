// The few declarations of the typed converter that data types need in their definitions.
#pragma once

#include <vector>

#include "tavik/runtime/obj.h"

namespace tavik::Marshal {

// The last field of a record that may hold more fields than it models: the extra fields, kept as
// they are and written back in place.
struct more_fields {
  std::vector<Obj::t> values;
};

}  // namespace tavik::Marshal
