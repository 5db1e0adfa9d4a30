// How values of a type are represented, as the translation to the intermediate language asks:
// immediate or pointer, the kind of an array or a bigarray, the kind of a bound value, and
// whether a lazy expression's argument needs a forwarding block. Every answer looks through
// abbreviations and unboxed declarations, and falls back on the generic choice when the type is
// not known well enough.
#pragma once

#include <optional>
#include <utility>
#include <variant>

#include "tavik/typing/types/lambda_kinds.h"
#include "tavik/typing/types/type_immediacy.h"
#include "tavik/typing/types/types.h"

namespace tavik {
namespace Env {
struct t;
}
namespace Path {
struct t;
}
namespace Typedtree {
struct expression;
struct pattern;
}  // namespace Typedtree
}  // namespace tavik

namespace tavik::Typeopt {

using Types::type_expr;

// The type seen through abbreviations (private ones included) and unboxed declarations.
type_expr* scrape_ty(const Env::t* env, type_expr* ty);
const Types::type_desc* scrape(const Env::t* env, type_expr* ty);
// scrape, and for a polymorphic type the description of its body.
const Types::type_desc* scrape_poly(const Env::t* env, type_expr* ty);

// The argument and result types of a function type.
std::optional<std::pair<type_expr*, type_expr*>> is_function_type(const Env::t* env,
                                                                   type_expr* ty);
bool is_base_type(const Env::t* env, type_expr* ty, const Path::t* base);

// Immediate on 64-bit targets counts only when native code is produced.
bool is_immediate(Type_immediacy::t imm);
Lambda::immediate_or_pointer maybe_pointer_type(const Env::t* env, type_expr* ty);
Lambda::immediate_or_pointer maybe_pointer(const Typedtree::expression* exp);

enum class classification : uint8_t {
  Int,    // always immediate
  Float,
  Lazy,
  Addr,   // always a pointer, never to a float
  Any,
};
classification classify(const Env::t* env, type_expr* ty);

Lambda::array_kind array_type_kind(const Env::t* env, type_expr* ty);
Lambda::array_kind array_kind(const Typedtree::expression* exp);
Lambda::array_kind array_pattern_kind(const Typedtree::pattern* pat);

// Decoded from the element and layout arguments of a bigarray type.
std::pair<Lambda::bigarray_kind, Lambda::bigarray_layout> bigarray_type_kind_and_layout(
    const Env::t* env, type_expr* ty);

Lambda::value_kind value_kind(const Env::t* env, type_expr* ty);
Lambda::value_kind function_return_value_kind(const Env::t* env, type_expr* ty);
// The first when both are equal, else generic.
Lambda::value_kind value_kind_union(const Lambda::value_kind& k1, const Lambda::value_kind& k2);

// What a lazy expression's argument is.
struct Constant_or_function {
  bool operator==(const Constant_or_function&) const = default;
};
struct Float_that_cannot_be_shortcut {
  bool operator==(const Float_that_cannot_be_shortcut&) const = default;
};
enum class identifier_class : uint8_t { Forward_value, Other };
struct Identifier {
  identifier_class kind;
  bool operator==(const Identifier&) const = default;
};
struct Other {
  bool operator==(const Other&) const = default;
};
using lazy_argument_class =
    std::variant<Constant_or_function, Float_that_cannot_be_shortcut, Identifier, Other>;

lazy_argument_class classify_lazy_argument(const Typedtree::expression* exp);

}  // namespace tavik::Typeopt
