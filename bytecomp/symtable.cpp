// The typed converter, instantiated once for the numbering of globals.
#include "bytecomp/symtable.h"

#include "runtime/marshal.h"

namespace tavik::Symtable {

global_map global_map_of_value(Obj::t v, Arena& a) { return Marshal::from_value<global_map>(v, a); }

void output_global_map(out_channel& oc, const global_map& m) { Marshal::output_value(oc, m); }

std::string global_map_to_bytes(const global_map& m) { return Marshal::to_bytes(m); }

}  // namespace tavik::Symtable
