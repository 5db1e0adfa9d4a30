// The typed converter, instantiated once for the descriptors of object files and libraries.
#include "tavik/bytecomp/zqo_format.h"

#include "tavik/runtime/marshal.h"

namespace tavik::Zqo_format {

compilation_unit input_compilation_unit(in_channel& ic, Arena& a) {
  return Marshal::input_value<compilation_unit>(ic, a);
}

library input_library(in_channel& ic, Arena& a) { return Marshal::input_value<library>(ic, a); }

void output_compilation_unit(out_channel& oc, const compilation_unit& cu) {
  Marshal::output_value(oc, cu);
}

void output_library(out_channel& oc, const library& lib) { Marshal::output_value(oc, lib); }

}  // namespace tavik::Zqo_format
