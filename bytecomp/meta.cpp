#include "tavik/bytecomp/meta.h"

#include "tavik/utils/exn.h"

namespace tavik::Meta {

Obj::t get_global_data() { throw Invalid_argument("Meta.get_global_data"); }

void realloc_global(int64_t) { throw Invalid_argument("Meta.realloc_global"); }

std::vector<std::pair<std::string, Obj::t>> get_section_table() {
  throw Invalid_argument("Meta.get_section_table");
}

Obj::t invoke_traced_function(Obj::t, Obj::t, Obj::t) {
  throw Invalid_argument("Meta.invoke_traced_function");
}

Obj::t reify_bytecode(Obj::t, Obj::t, Obj::t) { throw Invalid_argument("Meta.reify_bytecode"); }

void static_release_bytecode(Obj::t) { throw Invalid_argument("Meta.static_release_bytecode"); }

}  // namespace tavik::Meta
