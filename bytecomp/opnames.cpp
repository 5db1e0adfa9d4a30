#include "tavik/bytecomp/opnames.h"

namespace tavik::Opnames {

#define TAVIK_OPNAME(name, shape) #name,
const char* const names_of_instructions[Opcodes::count] = {TAVIK_INSTRUCTIONS(TAVIK_OPNAME)};
#undef TAVIK_OPNAME

}  // namespace tavik::Opnames
