// The location record: a span between two positions, and whether it was written in the source.
// It sits here, under the rest of the location module (parsing/location.h), because the support
// layer (warnings and alerts) holds locations too.
#pragma once

#include <string_view>

#include "utils/layout.h"
#include "utils/lexing.h"

namespace tavik::Location {

struct t {
  Lexing::position start_pos;
  Lexing::position end_pos;  // just after the last character covered
  bool ghost;                // true for locations not written in the source

  bool operator==(const t&) const = default;
  TAVIK_FIELDS(start_pos, end_pos, ghost)
};

// The ghost location of nothing, in the file "_none_".
extern const t none;

// The ghost location of a whole file.
t in_file(std::string_view name);

// Structural equality with `none`.
bool is_none(const t& loc);

}  // namespace tavik::Location
