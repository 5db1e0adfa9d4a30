// Debug events of bytecode, as object files and executables hold them.
#pragma once

#include <cstdint>

#include "parsing/location.h"
#include "utils/layout.h"
#include "runtime/marshal_fwd.h"
#include "runtime/obj.h"

namespace tavik::Instruct {

// The fields that the tools here read; the others are kept as they are.
struct debug_event {
  int64_t pos;  // byte offset in the code of its unit, or in "CODE" once the origin is added
  Obj::t module;
  Location::t loc;
  Marshal::more_fields rest;
  TAVIK_FIELDS(pos, module, loc, rest)
};

}  // namespace tavik::Instruct
