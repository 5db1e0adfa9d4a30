// The bytecode instructions: their numbers, and the operand words that follow each (the table
// that bcview reads code with).
//
// Bytecode is a sequence of 32-bit little-endian words; an instruction is one word holding its
// number, followed by its operand words. TAVIK_INSTRUCTIONS lists the instructions in number
// order with the shape of their operands; it is the one place where that order is written.
#pragma once

#include <optional>

// X(name, operand shape), in instruction-number order.
#define TAVIK_INSTRUCTIONS(X) \
  X(ACC0, No_operand) \
  X(ACC1, No_operand) \
  X(ACC2, No_operand) \
  X(ACC3, No_operand) \
  X(ACC4, No_operand) \
  X(ACC5, No_operand) \
  X(ACC6, No_operand) \
  X(ACC7, No_operand) \
  X(ACC, Unsigned) \
  X(PUSH, No_operand) \
  X(PUSHACC0, No_operand) \
  X(PUSHACC1, No_operand) \
  X(PUSHACC2, No_operand) \
  X(PUSHACC3, No_operand) \
  X(PUSHACC4, No_operand) \
  X(PUSHACC5, No_operand) \
  X(PUSHACC6, No_operand) \
  X(PUSHACC7, No_operand) \
  X(PUSHACC, Unsigned) \
  X(POP, Unsigned) \
  X(ASSIGN, Unsigned) \
  X(ENVACC1, No_operand) \
  X(ENVACC2, No_operand) \
  X(ENVACC3, No_operand) \
  X(ENVACC4, No_operand) \
  X(ENVACC, Unsigned) \
  X(PUSHENVACC1, No_operand) \
  X(PUSHENVACC2, No_operand) \
  X(PUSHENVACC3, No_operand) \
  X(PUSHENVACC4, No_operand) \
  X(PUSHENVACC, Unsigned) \
  X(PUSH_RETADDR, Displacement) \
  X(APPLY, Unsigned) \
  X(APPLY1, No_operand) \
  X(APPLY2, No_operand) \
  X(APPLY3, No_operand) \
  X(APPTERM, Unsigned_unsigned) \
  X(APPTERM1, Unsigned) \
  X(APPTERM2, Unsigned) \
  X(APPTERM3, Unsigned) \
  X(RETURN, Unsigned) \
  X(RESTART, No_operand) \
  X(GRAB, Unsigned) \
  X(CLOSURE, Unsigned_displacement) \
  X(CLOSUREREC, Recursive_closures) \
  X(OFFSETCLOSUREM3, No_operand) \
  X(OFFSETCLOSURE0, No_operand) \
  X(OFFSETCLOSURE3, No_operand) \
  X(OFFSETCLOSURE, Signed) \
  X(PUSHOFFSETCLOSUREM3, No_operand) \
  X(PUSHOFFSETCLOSURE0, No_operand) \
  X(PUSHOFFSETCLOSURE3, No_operand) \
  X(PUSHOFFSETCLOSURE, Signed) \
  X(GETGLOBAL, Global_read) \
  X(PUSHGETGLOBAL, Global_read) \
  X(GETGLOBALFIELD, Global_read_unsigned) \
  X(PUSHGETGLOBALFIELD, Global_read_unsigned) \
  X(SETGLOBAL, Global_write) \
  X(ATOM0, No_operand) \
  X(ATOM, Unsigned) \
  X(PUSHATOM0, No_operand) \
  X(PUSHATOM, Unsigned) \
  X(MAKEBLOCK, Unsigned_unsigned) \
  X(MAKEBLOCK1, Unsigned) \
  X(MAKEBLOCK2, Unsigned) \
  X(MAKEBLOCK3, Unsigned) \
  X(MAKEFLOATBLOCK, Unsigned) \
  X(GETFIELD0, No_operand) \
  X(GETFIELD1, No_operand) \
  X(GETFIELD2, No_operand) \
  X(GETFIELD3, No_operand) \
  X(GETFIELD, Unsigned) \
  X(GETFLOATFIELD, Unsigned) \
  X(SETFIELD0, No_operand) \
  X(SETFIELD1, No_operand) \
  X(SETFIELD2, No_operand) \
  X(SETFIELD3, No_operand) \
  X(SETFIELD, Unsigned) \
  X(SETFLOATFIELD, Unsigned) \
  X(VECTLENGTH, No_operand) \
  X(GETVECTITEM, No_operand) \
  X(SETVECTITEM, No_operand) \
  X(GETBYTESCHAR, No_operand) \
  X(SETBYTESCHAR, No_operand) \
  X(BRANCH, Displacement) \
  X(BRANCHIF, Displacement) \
  X(BRANCHIFNOT, Displacement) \
  X(SWITCH, Switch_table) \
  X(BOOLNOT, No_operand) \
  X(PUSHTRAP, Displacement) \
  X(POPTRAP, No_operand) \
  X(RAISE, No_operand) \
  X(CHECK_SIGNALS, No_operand) \
  X(C_CALL1, Primitive_ref) \
  X(C_CALL2, Primitive_ref) \
  X(C_CALL3, Primitive_ref) \
  X(C_CALL4, Primitive_ref) \
  X(C_CALL5, Primitive_ref) \
  X(C_CALLN, Unsigned_primitive) \
  X(CONST0, No_operand) \
  X(CONST1, No_operand) \
  X(CONST2, No_operand) \
  X(CONST3, No_operand) \
  X(CONSTINT, Signed) \
  X(PUSHCONST0, No_operand) \
  X(PUSHCONST1, No_operand) \
  X(PUSHCONST2, No_operand) \
  X(PUSHCONST3, No_operand) \
  X(PUSHCONSTINT, Signed) \
  X(NEGINT, No_operand) \
  X(ADDINT, No_operand) \
  X(SUBINT, No_operand) \
  X(MULINT, No_operand) \
  X(DIVINT, No_operand) \
  X(MODINT, No_operand) \
  X(ANDINT, No_operand) \
  X(ORINT, No_operand) \
  X(XORINT, No_operand) \
  X(LSLINT, No_operand) \
  X(LSRINT, No_operand) \
  X(ASRINT, No_operand) \
  X(EQ, No_operand) \
  X(NEQ, No_operand) \
  X(LTINT, No_operand) \
  X(LEINT, No_operand) \
  X(GTINT, No_operand) \
  X(GEINT, No_operand) \
  X(OFFSETINT, Signed) \
  X(OFFSETREF, Signed) \
  X(ISINT, No_operand) \
  X(GETMETHOD, No_operand) \
  X(BEQ, Signed_displacement) \
  X(BNEQ, Signed_displacement) \
  X(BLTINT, Signed_displacement) \
  X(BLEINT, Signed_displacement) \
  X(BGTINT, Signed_displacement) \
  X(BGEINT, Signed_displacement) \
  X(ULTINT, No_operand) \
  X(UGEINT, No_operand) \
  X(BULTINT, Unsigned_displacement) \
  X(BUGEINT, Unsigned_displacement) \
  X(GETPUBMET, Public_method) \
  X(GETDYNMET, No_operand) \
  X(STOP, No_operand) \
  X(EVENT, No_operand) \
  X(BREAK, No_operand) \
  X(RERAISE, No_operand) \
  X(RAISE_NOTRACE, No_operand) \
  X(GETSTRINGCHAR, No_operand) \
  /* end */

namespace tavik {

namespace Opcodes {
#define TAVIK_OPCODE(name, shape) name,
enum : int { TAVIK_INSTRUCTIONS(TAVIK_OPCODE) };
#undef TAVIK_OPCODE
// Instruction numbers are below this.
inline constexpr int count = GETSTRINGCHAR + 1;

// Which operand words follow an instruction.
enum class operand_shape {
  No_operand,
  Unsigned,               // one unsigned number
  Signed,                 // one signed number
  Unsigned_unsigned,      // two unsigned numbers
  Displacement,           // a signed displacement, relative to its own word
  Unsigned_displacement,  // an unsigned number, then a displacement
  Signed_displacement,    // a signed number, then a displacement
  Global_read,            // a word naming a global
  Global_read_unsigned,   // a global word, then an unsigned field index
  Global_write,           // a word naming the global assigned
  Primitive_ref,          // a word naming an external primitive
  Unsigned_primitive,     // an unsigned argument count, then a primitive word
  Switch_table,           // n, then (n land 0xFFFF) + (n lsr 16) displacements
  Recursive_closures,     // f, v, then f displacements
  Public_method,          // a signed method tag, then an unsigned cache slot
};

// The shape of an instruction's operands; none for a number that is no instruction.
std::optional<operand_shape> shape_of(int opcode);

}  // namespace Opcodes

}  // namespace tavik
