#include "tavik/utils/numbers.h"

#include <cmath>
#include <cstdio>

#include "tavik/utils/printf.h"

namespace tavik::Numbers {

namespace detail {

void int_ops::output(out_channel& oc, const t& a) { Printf::fprintf(oc, "%i", a); }

void int_ops::print(Format::formatter& ppf, const t& a) { Format::pp_print_int(ppf, a); }

int float_ops::compare(const t& a, const t& b) {
  if (a < b) return -1;
  if (a > b) return 1;
  if (a == b) return 0;
  // At least one NaN: NaN equals NaN and is below everything else.
  bool nan_a = std::isnan(a), nan_b = std::isnan(b);
  return nan_a == nan_b ? 0 : (nan_a ? -1 : 1);
}

void float_ops::output(out_channel& oc, const t& a) { Printf::fprintf(oc, "%f", a); }

// The pretty-printer's float printing: twelve significant digits, and a point when the text
// would otherwise read as an integer ("1.", "0.5", "1e+20", "nan", "inf").
void float_ops::print(Format::formatter& ppf, const t& a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.12g", a);
  std::string text = buf;
  bool looks_integral = true;
  for (char c : text)
    if (c != '-' && (c < '0' || c > '9')) looks_integral = false;
  if (looks_integral) text += '.';
  Format::pp_print_string(ppf, text);
}

}  // namespace detail

Int::Set::t Int::zero_to_n(int64_t n) {
  Set::t s;
  for (int64_t i = 0; i <= n; ++i) s = s.add(i);
  return s;
}

namespace Int8 {
t of_int_exn(int64_t i) {
  if (i < -128 || i > 127) Misc::fatal_errorf("Int8.of_int_exn: %d is out of range", i);
  return static_cast<t>(i);
}
}  // namespace Int8

namespace Int16 {
t of_int_exn(int64_t i) {
  if (i < -32768 || i > 32767) Misc::fatal_errorf("Int16.of_int_exn: %d is out of range", i);
  return static_cast<t>(i);
}
t of_int64_exn(int64_t i) {
  if (i < -32768 || i > 32767) Misc::fatal_errorf("Int16.of_int64_exn: %Ld is out of range", i);
  return static_cast<t>(i);
}
}  // namespace Int16

}  // namespace tavik::Numbers
