// The bytecode linker's numbering tables.
#pragma once

#include <cstdint>

#include "utils/layout.h"
#include "runtime/obj.h"
#include "typing/ident.h"

namespace tavik::Symtable {

// The numbering of globals, as the "SYMB" section of an executable holds it: slot numbers index
// the "DATA" array.
struct global_map {
  Obj::t count;  // not read here
  tree_map<const Ident::t*, int64_t> map;
  TAVIK_FIELDS(count, map)
};

}  // namespace tavik::Symtable
