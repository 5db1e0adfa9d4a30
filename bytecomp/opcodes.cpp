#include "tavik/bytecomp/opcodes.h"

namespace tavik {

namespace Opcodes {

std::optional<operand_shape> shape_of(int opcode) {
#define TAVIK_SHAPE(name, shape) operand_shape::shape,
  static constexpr operand_shape shapes[count] = {TAVIK_INSTRUCTIONS(TAVIK_SHAPE)};
#undef TAVIK_SHAPE
  if (opcode < 0 || opcode >= count) return std::nullopt;
  return shapes[opcode];
}

}  // namespace Opcodes

}  // namespace tavik
