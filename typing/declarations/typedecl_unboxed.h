// The type that values of a type are really represented as, looking through declarations whose
// single field or single constructor argument is stored without a box.
#pragma once

#include <optional>

#include "tavik/typing/types/types.h"

namespace tavik {
namespace Env {
struct t;
}
namespace Types {
struct type_declaration;
}
}  // namespace tavik

namespace tavik::Typedecl_unboxed {

using Types::type_expr;

// The number of unboxed wrappers the look-up may look through.
inline constexpr int default_fuel = 100;

// The argument type of an unboxed wrapper: a record of one field, or a variant of one
// constructor of one argument or of an inline record of one field, with the unboxed
// representation. None for any other declaration.
std::optional<type_expr*> wrapper_argument(const Types::type_declaration* decl);

// None when more wrappers than the fuel stand in the way (a wrapper of itself, say).
std::optional<type_expr*> get_unboxed_type_representation(const Env::t* env, type_expr* ty,
                                                          int fuel);
std::optional<type_expr*> get_unboxed_type_representation(const Env::t* env, type_expr* ty);

}  // namespace tavik::Typedecl_unboxed
