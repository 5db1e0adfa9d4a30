// Whether the values of a type are always immediate (never pointers), as declared by attributes.
#pragma once

#include <cstdint>

#include "utils/layout.h"

namespace tavik::Type_immediacy {

// Stored in type declarations: the order is file format.
enum class t : uint8_t {
  Unknown,           // nothing declared
  Always,            // [@@immediate]
  Always_on_64bits,  // [@@immediate64]
};
TAVIK_ENUM_SIZE(t, 3)

}  // namespace tavik::Type_immediacy
