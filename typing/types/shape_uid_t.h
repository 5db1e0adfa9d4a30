// The declaration uid itself (`Shape::Uid::t`, which declarations name `Types::Uid`), apart
// from its operations (typing/types/shape_uid.h): declarations hold one by value, and the header of
// declarations must stay light.
#pragma once

#include <cstdint>
#include <variant>

#include "tavik/utils/interned_string.h"
#include "tavik/utils/layout.h"

namespace tavik::Shape::Uid {

// A whole compilation unit.
struct Compilation_unit {
  interned_string name;
  TAVIK_FIELDS(name)
};
// A declaration of a unit's source: the unit and the run's item counter.
struct Item {
  interned_string comp_unit;
  int64_t id;
  TAVIK_FIELDS(comp_unit, id)
};
// Neither unit nor counter: all internal uids are equal.
struct Internal {};
// A predefined type, constructor or exception.
struct Predef {
  interned_string name;
  TAVIK_FIELDS(name)
};
using t = std::variant<Compilation_unit, Item, Internal, Predef>;

inline constexpr t internal{Internal{}};

}  // namespace tavik::Shape::Uid
