#include "tavik/utils/location_t.h"

#include <map>
#include <utility>

namespace tavik::Location {

uintptr_t t::pair_of(interned_string start, interned_string end) {
  // Locations across two files are rare (a line directive inside a span, a hand-made location):
  // an ordered map of the few pairs met, kept for the run like the names themselves.
  static auto* pairs = new std::map<std::pair<const void*, const void*>, name_pair*>;
  name_pair*& p = (*pairs)[{start.identity(), end.identity()}];
  if (p == nullptr) p = new name_pair{start, end};
  return reinterpret_cast<uintptr_t>(p) | kPair;
}

t in_file(std::string_view name) {
  Lexing::position p{interned_string(name), 0, 0, -1};
  return {p, p, true};
}

const t none = in_file("_none_");

bool is_none(const t& loc) { return loc == none; }

}  // namespace tavik::Location
