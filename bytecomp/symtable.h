// The bytecode linker's numbering tables.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/obj.h"
#include "typing/ident.h"
#include "utils/layout.h"

namespace tavik {
class Arena;
class out_channel;
}  // namespace tavik

namespace tavik::Symtable {

// The numbering of globals, as the "SYMB" section of an executable holds it: slot numbers index
// the "DATA" array.
struct global_map {
  Obj::t count;  // not read here
  tree_map<const Ident::t*, int64_t> map;
  TAVIK_FIELDS(count, map)
};

// The table from the value of a "SYMB" section; identifiers and the values kept go to `a`.
global_map global_map_of_value(Obj::t v, Arena& a);
void output_global_map(out_channel& oc, const global_map& m);
std::string global_map_to_bytes(const global_map& m);

}  // namespace tavik::Symtable
