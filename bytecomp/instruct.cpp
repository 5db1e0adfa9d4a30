// The typed converter, instantiated once for lists of debug events.
#include "tavik/bytecomp/instruct.h"

#include "tavik/runtime/marshal.h"

namespace tavik::Instruct {

std::vector<debug_event> input_debug_events(in_channel& ic, Arena& a) {
  return Marshal::input_value<std::vector<debug_event>>(ic, a);
}

void output_debug_events(out_channel& oc, const std::vector<debug_event>& events) {
  Marshal::output_value(oc, events);
}

std::string debug_events_to_bytes(const std::vector<debug_event>& events) {
  return Marshal::to_bytes(events);
}

}  // namespace tavik::Instruct
