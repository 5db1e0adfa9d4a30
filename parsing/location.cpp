#include "parsing/location.h"

namespace tavik::Location {

t in_file(const std::string& name) {
  Lexing::position p{name, 0, 0, -1};
  return {p, p, true};
}

const t none = in_file("_none_");

bool is_none(const t& loc) { return loc == none; }

}  // namespace tavik::Location
