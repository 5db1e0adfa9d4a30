/*
 * Reads a declared immediacy from attributes and checks it against a required one, returning any
 * mismatch as a value.
 */
#include "tavik/typing/types/type_immediacy.h"

#include "tavik/parsing/builtin_attributes.h"

namespace tavik::Type_immediacy {

t of_attributes(const arena_list<const Parsetree::attribute*>& attrs) {
  if (Builtin_attributes::immediate(attrs)) return t::Always;
  if (Builtin_attributes::immediate64(attrs)) return t::Always_on_64bits;
  return t::Unknown;
}

result<std::monostate, Violation::t> coerce(t actual, t required) {
  if (required == t::Always && actual != t::Always)
    return Error(Violation::t::Not_always_immediate);
  // Always also satisfies this requirement, so only Unknown fails; the reverse, Always_on_64bits
  // where Always is required, was rejected above.
  if (required == t::Always_on_64bits && actual == t::Unknown)
    return Error(Violation::t::Not_always_immediate_on_64bits);
  return Ok();
}

}  // namespace tavik::Type_immediacy
