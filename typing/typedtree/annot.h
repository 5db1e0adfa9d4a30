// What an annotation file says about a source range besides its type: the kind of a call, and
// how an identifier relates to its definition.
#pragma once

#include <cstdint>
#include <variant>

#include "tavik/utils/location_t.h"

namespace tavik::Annot {

// Printed "tail", "stack", "inline".
enum class call : uint8_t { Tail, Stack, Inline };

// A use of an identifier whose definition is not known.
struct External_ref {};
// A use, with the location of the identifier's definition.
struct Internal_ref {
  Location::t def;
};
// A definition, with the range in which the defined identifier is visible.
struct Definition {
  Location::t scope;
};
using ident = std::variant<External_ref, Internal_ref, Definition>;

}  // namespace tavik::Annot
