// Debug events of bytecode, as object files and executables hold them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tavik/parsing/location.h"
#include "tavik/runtime/marshal_fwd.h"
#include "tavik/runtime/obj.h"
#include "tavik/utils/layout.h"

namespace tavik {
class Arena;
class in_channel;
class out_channel;
}  // namespace tavik

namespace tavik::Instruct {

// The fields that the tools here read; the others are kept as they are.
struct debug_event {
  int64_t pos;  // byte offset in the code of its unit, or in "CODE" once the origin is added
  Obj::t module;
  Location::t loc;
  Marshal::more_fields rest;
  TAVIK_FIELDS(pos, module, loc, rest)
};

// A list of debug events as one serialised value. What a read keeps of the input's values
// (the fields not modelled) lives in `a`.
std::vector<debug_event> input_debug_events(in_channel& ic, Arena& a);
void output_debug_events(out_channel& oc, const std::vector<debug_event>& events);
std::string debug_events_to_bytes(const std::vector<debug_event>& events);

}  // namespace tavik::Instruct
