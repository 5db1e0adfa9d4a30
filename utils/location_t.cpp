#include "utils/location_t.h"

namespace tavik::Location {

t in_file(std::string_view name) {
  Lexing::position p{interned_string(name), 0, 0, -1};
  return {p, p, true};
}

const t none = in_file("_none_");

bool is_none(const t& loc) { return loc == none; }

}  // namespace tavik::Location
