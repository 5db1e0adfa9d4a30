// Identifiers: a name, with whatever makes the binding unique.
#pragma once

#include <cstdint>
#include <string>

#include "utils/layout.h"

namespace tavik::Ident {

// Every kind has the name as its first field.
#define TAVIK_IDENT_CONSTRUCTORS(X) X(Local) X(Scoped) X(Global) X(Predef)
struct t {
  enum class kind_t : uint8_t { TAVIK_IDENT_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
  std::string name;
};
// A binding that carries no scope.
struct Local : node<t, t::kind_t::Local> {
  int64_t stamp = 0;
  TAVIK_FIELDS(name, stamp)
};
// A binding that records the scope it was introduced at.
struct Scoped : node<t, t::kind_t::Scoped> {
  int64_t stamp = 0;
  int64_t scope = 0;
  TAVIK_FIELDS(name, stamp, scope)
};
// A compilation unit, by name alone.
struct Global : node<t, t::kind_t::Global> {
  TAVIK_FIELDS(name)
};
// A predefined type or exception.
struct Predef : node<t, t::kind_t::Predef> {
  int64_t stamp = 0;
  TAVIK_FIELDS(name, stamp)
};
TAVIK_FAMILY(t, TAVIK_IDENT_CONSTRUCTORS)

inline const std::string& name(const t& id) { return id.name; }

}  // namespace tavik::Ident
