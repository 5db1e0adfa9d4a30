// Whether the values of a type are always immediate (never pointers), as declared by attributes.
#pragma once

#include <cstdint>
#include <variant>

#include "tavik/utils/arena.h"
#include "tavik/utils/layout.h"
#include "tavik/utils/result.h"

namespace tavik::Parsetree {
struct attribute;
}  // namespace tavik::Parsetree

namespace tavik::Type_immediacy {

// Stored in type declarations: the order is file format.
enum class t : uint8_t {
  Unknown,           // nothing declared
  Always,            // [@@immediate]
  Always_on_64bits,  // [@@immediate64]
};
TAVIK_ENUM_SIZE(t, 3)

namespace Violation {
enum class t : uint8_t { Not_always_immediate, Not_always_immediate_on_64bits };
TAVIK_ENUM_SIZE(t, 2)
}  // namespace Violation

// Always with an "immediate" attribute (which wins), Always_on_64bits with "immediate64",
// each also behind "tavik.".
t of_attributes(const arena_list<const Parsetree::attribute*>& attrs);

// Whether a type of immediacy `actual` may stand where `required` is expected.
result<std::monostate, Violation::t> coerce(t actual, t required);

}  // namespace tavik::Type_immediacy
