// The typed converter, instantiated once for the three values of a compiled interface.
// Converter instances: one unit with the others (docs/architecture.md, "Build time").
#include "tavik/parsing/parsetree.h"
#include "tavik/runtime/marshal.h"
#include "tavik/typing/env/zqi_format.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/primitive.h"
#include "tavik/typing/types/shape.h"
#include "tavik/typing/types/type_immediacy.h"

namespace tavik::Zqi_format::io {

std::pair<std::string, Types::signature> input_name_and_signature(in_channel& ic, Arena& a) {
  return Marshal::input_value<std::pair<std::string, Types::signature>>(ic, a);
}

crc_list input_crcs(in_channel& ic, Arena& a) { return Marshal::input_value<crc_list>(ic, a); }

std::vector<pers_flags> input_flags(in_channel& ic, Arena& a) {
  return Marshal::input_value<std::vector<pers_flags>>(ic, a);
}

void output_name_and_signature(out_channel& oc, const std::string& unit_name,
                               const Types::signature& sg) {
  Marshal::output_value(oc, std::pair<const std::string&, const Types::signature&>(unit_name, sg));
}

void output_crcs(out_channel& oc, const crc_list& crcs) { Marshal::output_value(oc, crcs); }

void output_flags(out_channel& oc, const std::vector<pers_flags>& flags) {
  Marshal::output_value(oc, flags);
}

}  // namespace tavik::Zqi_format::io
