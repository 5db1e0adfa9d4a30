// Integers as wide as the machine word of the target, with the arithmetic of that width.
//
// The width is fixed by the build: on x86-64 it is 64 bits, so Targetint is the 64-bit
// implementation Targetint::Int64 itself (a struct of static operations, so that it can both be
// that implementation and hold the two implementations). Targetint::Int32 is built as well.
// Arithmetic wraps around at the width; native integers (the toolchain's own, 63 bits) convert
// as stated per operation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace tavik {

namespace Format {
class formatter;
}

namespace Targetint_detail {

struct Bits32 {
  int32_t value;
};
struct Bits64 {
  int64_t value;
};
using repr = std::variant<Bits32, Bits64>;

// The operations at one width: I is int32_t or int64_t.
template <class I>
struct width {
  using t = I;
  using repr = Targetint_detail::repr;

  static constexpr int bit_width = 8 * sizeof(I);
  static constexpr t zero = 0;
  static constexpr t one = 1;
  static constexpr t minus_one = -1;
  static constexpr t max_int = static_cast<t>(~uint64_t{0} >> (65 - bit_width));
  static constexpr t min_int = -max_int - 1;

  static t neg(t x) { return wrap(0 - u(x)); }
  static t add(t a, t b) { return wrap(u(a) + u(b)); }
  static t sub(t a, t b) { return wrap(u(a) - u(b)); }
  static t mul(t a, t b) { return wrap(u(a) * u(b)); }
  // Truncated toward zero; Division_by_zero for a zero divisor; min_int / -1 is min_int.
  static t div(t a, t b);
  static t unsigned_div(t a, t b);
  // With the sign of the dividend; Division_by_zero for a zero divisor; x rem -1 is 0.
  static t rem(t a, t b);
  static t unsigned_rem(t a, t b);
  static t succ(t x) { return add(x, 1); }
  static t pred(t x) { return sub(x, 1); }
  // min_int stays min_int.
  static t abs(t x) { return x < 0 ? neg(x) : x; }

  static t logand(t a, t b) { return a & b; }
  static t logor(t a, t b) { return a | b; }
  static t logxor(t a, t b) { return a ^ b; }
  static t lognot(t x) { return ~x; }
  // Counts are taken modulo the width.
  static t shift_left(t x, int64_t n) { return wrap(u(x) << (n & (bit_width - 1))); }
  static t shift_right(t x, int64_t n) { return x >> (n & (bit_width - 1)); }
  static t shift_right_logical(t x, int64_t n) { return wrap(u(x) >> (n & (bit_width - 1))); }

  // A native integer, sign-extended (at 32 bits, its low 32 bits).
  static t of_int(int64_t n) { return wrap(static_cast<uint64_t>(n)); }
  // The same; at 32 bits a native integer outside the range is an internal error.
  static t of_int_exn(int64_t n);
  // The low 63 bits as a native integer.
  static int64_t to_int(t x) { return static_cast<int64_t>(static_cast<uint64_t>(x) << 1) >> 1; }
  // Truncated toward zero; NaN and floats outside the range give min_int, as the hardware's
  // conversion does.
  static t of_float(double f);
  static double to_float(t x) { return static_cast<double>(x); }
  static t of_int32(int32_t n) { return static_cast<t>(n); }
  static int32_t to_int32(t x) { return static_cast<int32_t>(static_cast<uint32_t>(x)); }
  static t of_int64(int64_t n) { return wrap(static_cast<uint64_t>(n)); }
  static int64_t to_int64(t x) { return x; }
  // The run time's integer parser at this width: an optional sign, decimal digits or a prefix
  // 0x 0o 0b 0u with digits of that base, "_" after the first digit. Anything else raises
  // Failure("Int64.of_string") (or "Int32.of_string").
  static t of_string(std::string_view s);
  static std::string to_string(t x) { return std::to_string(x); }

  static int compare(t a, t b) { return (a > b) - (a < b); }
  static int unsigned_compare(t a, t b) { return (u(a) > u(b)) - (u(a) < u(b)); }
  static bool equal(t a, t b) { return a == b; }
  static repr repr_of(t x);
  // "%Ld" (at 32 bits "%ld") on a pretty-printer.
  static void print(Format::formatter& ppf, t x);

 private:
  using U = std::make_unsigned_t<I>;
  static U u(t x) { return static_cast<U>(x); }
  static t wrap(uint64_t x) { return static_cast<t>(static_cast<U>(x)); }
};

extern template struct width<int32_t>;
extern template struct width<int64_t>;

}  // namespace Targetint_detail

struct Targetint : Targetint_detail::width<int64_t> {
  using Int32 = Targetint_detail::width<int32_t>;
  using Int64 = Targetint_detail::width<int64_t>;
  using Bits32 = Targetint_detail::Bits32;
  using Bits64 = Targetint_detail::Bits64;
};

}  // namespace tavik
