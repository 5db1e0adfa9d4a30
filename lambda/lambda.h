// The intermediate language.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "parsing/asttypes.h"
#include "typing/lambda_kinds.h"
#include "utils/layout.h"

namespace tavik::Lambda {

// A constant of the intermediate language, as the literal relocations of object files hold it.
#define TAVIK_STRUCTURED_CONSTANT_CONSTRUCTORS(X) \
  X(Const_base) X(Const_block) X(Const_float_array) X(Const_immstring)
struct structured_constant {
  enum class kind_t : uint8_t { TAVIK_STRUCTURED_CONSTANT_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Const_base : node<structured_constant, structured_constant::kind_t::Const_base> {
  Asttypes::constant constant;
  TAVIK_FIELDS(constant)
};
struct Const_block : node<structured_constant, structured_constant::kind_t::Const_block> {
  int64_t tag = 0;
  std::vector<const structured_constant*> fields;
  TAVIK_FIELDS(tag, fields)
};
struct Const_float_array
    : node<structured_constant, structured_constant::kind_t::Const_float_array> {
  std::vector<std::string> literals;
  TAVIK_FIELDS(literals)
};
// A string the program never modifies.
struct Const_immstring : node<structured_constant, structured_constant::kind_t::Const_immstring> {
  std::string text;
  TAVIK_FIELDS(text)
};
TAVIK_FAMILY(structured_constant, TAVIK_STRUCTURED_CONSTANT_CONSTRUCTORS)

}  // namespace tavik::Lambda
