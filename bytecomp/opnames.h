// The names of the bytecode instructions.
#pragma once

#include "tavik/bytecomp/opcodes.h"

namespace tavik::Opnames {

// The name of each instruction, indexed by number.
extern const char* const names_of_instructions[Opcodes::count];

}  // namespace tavik::Opnames
