/*
 * Holds the out-of-line operations for the 32-bit and 64-bit widths. They divert the operands for
 * which C++ leaves division or float conversion undefined and leave the others to the built-in
 * operators.
 */
#include "tavik/utils/targetint.h"

#include <cmath>

#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"
#include "tavik/utils/misc.h"

namespace tavik::Targetint_detail {

template <class I>
I width<I>::div(t a, t b) {
  if (b == 0) throw Division_by_zero();
  if (b == -1) return neg(a);  // min_int / -1 overflows in C++
  return a / b;
}

template <class I>
I width<I>::unsigned_div(t a, t b) {
  if (b == 0) throw Division_by_zero();
  // Both operands are reread as unsigned: at 32 bits, -1 divided by 2 gives 2147483647.
  return static_cast<t>(u(a) / u(b));
}

template <class I>
I width<I>::rem(t a, t b) {
  if (b == 0) throw Division_by_zero();
  // min_int % -1 is undefined in C++, as its quotient overflows.
  if (b == -1) return 0;
  return a % b;
}

template <class I>
I width<I>::unsigned_rem(t a, t b) {
  if (b == 0) throw Division_by_zero();
  return static_cast<t>(u(a) % u(b));
}

template <class I>
I width<I>::of_int_exn(int64_t n) {
  if constexpr (bit_width == 32) {
    if (n < min_int || n > max_int) {
      // The native integer in hexadecimal, as its 63 bits.
      Misc::fatal_errorf("Targetint.of_int_exn: 0x%x out of range",
                         static_cast<int64_t>(static_cast<uint64_t>(n) & (~uint64_t{0} >> 1)));
    }
  }
  return of_int(n);
}

template <class I>
I width<I>::of_float(double f) {
  // The range is [-2^(w-1), 2^(w-1)); anything else (NaN too) would be undefined in C++.
  const double bound = std::ldexp(1.0, bit_width - 1);
  // Written as a negation because NaN fails both comparisons and must land here too. At 32 bits,
  // -2147483648.0 passes and 2147483648.0 gives min_int.
  if (!(f >= -bound && f < bound)) return min_int;
  return static_cast<t>(f);
}

template <class I>
I width<I>::of_string(std::string_view s) {
  std::optional<int64_t> v = Misc::int_of_string_opt(s, bit_width);
  if (!v) throw Failure(bit_width == 32 ? "Int32.of_string" : "Int64.of_string");
  return static_cast<t>(*v);
}

template <class I>
repr width<I>::repr_of(t x) {
  if constexpr (bit_width == 32)
    return Bits32{x};
  else
    return Bits64{x};
}

template <class I>
void width<I>::print(Format::formatter& ppf, t x) {
  if constexpr (bit_width == 32)
    Format::fprintf(ppf, "%ld", static_cast<int64_t>(x));
  else
    Format::fprintf(ppf, "%Ld", static_cast<int64_t>(x));
}

// The header declares both instances extern, so their code is emitted here.
template struct width<int32_t>;
template struct width<int64_t>;

}  // namespace tavik::Targetint_detail
