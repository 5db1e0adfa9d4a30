// Descriptors of bytecode object files (".zqo") and libraries (".zqa").
//
// An object file starts with its magic number and the 4-byte big-endian offset of its
// compilation-unit descriptor, a serialised value; a library likewise with its library
// descriptor. The fields the tools here do not use are carried along as values.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/lambda/lambda.h"
#include "tavik/runtime/marshal_fwd.h"
#include "tavik/runtime/obj.h"
#include "tavik/typing/types/ident.h"
#include "tavik/utils/layout.h"

namespace tavik {
class Arena;
class in_channel;
class out_channel;
}  // namespace tavik

namespace tavik::Zqo_format {

// What fills one operand word of a unit's code.
struct Reloc_literal {
  const Lambda::structured_constant* constant;
  TAVIK_FIELDS(constant)
};
struct Reloc_getglobal {
  const Ident::t* id;
  TAVIK_FIELDS(id)
};
struct Reloc_setglobal {
  const Ident::t* id;
  TAVIK_FIELDS(id)
};
struct Reloc_primitive {
  std::string name;
  TAVIK_FIELDS(name)
};
using reloc_info = std::variant<Reloc_literal, Reloc_getglobal, Reloc_setglobal, Reloc_primitive>;

struct compilation_unit {
  Obj::t name;
  int64_t code_pos;   // file offset of the unit's code
  int64_t code_size;  // in bytes
  // With the byte offset, from the start of the code, of the operand word each one fills.
  std::vector<std::pair<reloc_info, int64_t>> relocs;
  Obj::t imports;
  Obj::t required_globals;
  std::vector<std::string> primitives;  // the external primitives the unit defines
  Obj::t force_link;
  int64_t debug_pos;  // file offset of the debug information; none when 0 or less
  Marshal::more_fields rest;
  TAVIK_FIELDS(name, code_pos, code_size, relocs, imports, required_globals, primitives,
               force_link, debug_pos, rest)
};

struct library {
  std::vector<compilation_unit> units;
  Marshal::more_fields rest;
  TAVIK_FIELDS(units, rest)
};

// A descriptor as one serialised value at the channel's position; objects held by pointer go to
// `a`. Reading fails with a Failure on any value of another shape.
compilation_unit input_compilation_unit(in_channel& ic, Arena& a);
library input_library(in_channel& ic, Arena& a);
void output_compilation_unit(out_channel& oc, const compilation_unit& cu);
void output_library(out_channel& oc, const library& lib);

}  // namespace tavik::Zqo_format
