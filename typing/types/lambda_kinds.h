// The small kinds of the intermediate language that the typers already choose: what an array's
// elements, a bigarray's elements and layout, a bound value and a stored field are known to be.
// They belong to `Lambda` (lambda/lambda.h includes this header and its terms use them as they
// are), but the representation choices of the type layer compute them, so they live below it.
#pragma once

#include <compare>
#include <cstdint>
#include <variant>

#include "tavik/typing/types/primitive.h"
#include "tavik/utils/layout.h"

namespace tavik::Lambda {

// The three boxed integer kinds: the very type of the external primitives' kind.
using boxed_integer = Primitive::boxed_integer;

// What the elements of an array are known to be.
enum class array_kind : uint8_t { Generic_array, Address_array, Int_array, Float_array };
TAVIK_ENUM_SIZE(array_kind, 4)

// The element kind of a bigarray; unknown when its type does not fix it.
enum class bigarray_kind : uint8_t {
  Bigarray_unknown,
  Bigarray_float32,
  Bigarray_float64,
  Bigarray_sint8,
  Bigarray_uint8,
  Bigarray_sint16,
  Bigarray_uint16,
  Bigarray_int32,
  Bigarray_int64,
  Bigarray_int,
  Bigarray_nativeint,
  Bigarray_complex32,
  Bigarray_complex64,
};
TAVIK_ENUM_SIZE(bigarray_kind, 13)

// The storage order of a bigarray.
enum class bigarray_layout : uint8_t { Layout_unknown, Layout_c, Layout_fortran };
TAVIK_ENUM_SIZE(bigarray_layout, 3)

// Whether the value a field update stores is known to be an immediate integer.
enum class immediate_or_pointer : uint8_t { Immediate, Pointer };
TAVIK_ENUM_SIZE(immediate_or_pointer, 2)

// What is known of a bound value, a parameter or a result: anything, a float, an immediate
// integer, or a boxed integer of a kind. The constants come first in the alternatives, so the
// variant's own ordering (alternative, then payload) is the structural order of terms.
struct Generic_value {
  auto operator<=>(const Generic_value&) const = default;
};
struct Float_value {
  auto operator<=>(const Float_value&) const = default;
};
struct Int_value {
  auto operator<=>(const Int_value&) const = default;
};
struct Boxed_integer_value {
  boxed_integer kind = boxed_integer::Boxed_nativeint;
  TAVIK_FIELDS(kind)
  auto operator<=>(const Boxed_integer_value&) const = default;
};
using value_kind = std::variant<Generic_value, Float_value, Int_value, Boxed_integer_value>;

}  // namespace tavik::Lambda
