// The typed converter, instantiated once for the whole parse tree: every other file reads and
// writes trees through these functions.
// Converter instances: one unit with the others (docs/architecture.md, "Build time").
#include "tavik/parsing/parsetree.h"

#include "tavik/runtime/marshal.h"

namespace tavik::Parsetree {

void output_structure(out_channel& oc, const structure& str) { Marshal::output_value(oc, str); }
void output_signature(out_channel& oc, const signature& sg) { Marshal::output_value(oc, sg); }

structure input_structure(in_channel& ic, Arena& a) {
  return Marshal::input_value<structure>(ic, a);
}
signature input_signature(in_channel& ic, Arena& a) {
  return Marshal::input_value<signature>(ic, a);
}

std::string structure_to_bytes(const structure& str) { return Marshal::to_bytes(str); }
std::string signature_to_bytes(const signature& sg) { return Marshal::to_bytes(sg); }
std::string toplevel_phrase_to_bytes(const toplevel_phrase* phrase) {
  return Marshal::to_bytes(phrase);
}

structure structure_of_bytes(std::string_view bytes, Arena& a) {
  return Marshal::from_bytes<structure>(bytes, a);
}
signature signature_of_bytes(std::string_view bytes, Arena& a) {
  return Marshal::from_bytes<signature>(bytes, a);
}
const toplevel_phrase* toplevel_phrase_of_bytes(std::string_view bytes, Arena& a) {
  return Marshal::from_bytes<const toplevel_phrase*>(bytes, a);
}

}  // namespace tavik::Parsetree
