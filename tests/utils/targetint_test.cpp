/*
 * Checks the 64-bit target integer and its Int32 variant: wrap-around arithmetic, conversions,
 * parsing and printing. Most cases are plain value comparisons; failures are checked as
 * exceptions, or as the text a forked child leaves on standard error.
 */
#include "tavik/utils/targetint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/support/process.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"
#include "tavik/utils/int_replace_polymorphic_compare.h"
#include "tavik/utils/misc.h"

namespace tavik {
namespace {

using T = Targetint;
const int64_t int64_min = std::numeric_limits<int64_t>::min();
const int64_t int64_max = std::numeric_limits<int64_t>::max();

TEST(Targetint, Is64BitsWide) {
  EXPECT_EQ(T::bit_width, 64);
  EXPECT_EQ(T::max_int, int64_max);
  EXPECT_EQ(T::min_int, int64_min);
  EXPECT_EQ(T::Int32::max_int, 2147483647);
  // The minimum is written as a subtraction because the literal 2147483648 does not fit in a
  // 32-bit int.
  EXPECT_EQ(T::Int32::min_int, -2147483647 - 1);
  EXPECT_TRUE(std::holds_alternative<T::Bits64>(T::repr_of(5)));
  EXPECT_EQ(std::get<T::Bits64>(T::repr_of(5)).value, 5);
  EXPECT_TRUE(std::holds_alternative<T::Bits32>(T::Int32::repr_of(5)));
}

TEST(Targetint, ArithmeticWrapsAround) {
  struct {
    int64_t got, want;
  } cases[] = {
      {T::add(T::max_int, T::one), int64_min},
      {T::sub(T::min_int, T::one), int64_max},
      {T::mul(int64_t{1} << 62, 4), 0},
      {T::neg(T::min_int), int64_min},
      {T::abs(T::min_int), int64_min},
      {T::abs(-3), 3},
      {T::succ(T::max_int), int64_min},
      {T::pred(0), -1},
      {T::div(T::min_int, T::minus_one), int64_min},
      {T::div(-7, 2), -3},
      {T::rem(-7, 2), -1},
      {T::rem(7, T::minus_one), 0},
      {T::rem(T::min_int, T::minus_one), 0},
      {T::unsigned_div(-1, 2), int64_max},
      {T::unsigned_rem(-1, 10), 5},  // 2^64 - 1 = 18446744073709551615
      {T::shift_left(T::one, 64), 1},
      {T::shift_left(T::one, 63), int64_min},
      {T::shift_right(-8, 1), -4},
      {T::shift_right_logical(-1, 60), 15},
      {T::logand(12, 10), 8},
      {T::logor(12, 10), 14},
      {T::logxor(12, 10), 6},
      {T::lognot(0), -1},
      {T::Int32::add(T::Int32::max_int, 1), -2147483647 - 1},
      {T::Int32::div(T::Int32::min_int, -1), -2147483647 - 1},
      {T::Int32::shift_right_logical(-1, 28), 15},
  };
  // The rows carry no name, so the index is printed to tell which one failed.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << i;
  // A zero divisor raises, while the other awkward division, min_int by -1, wraps back to min_int
  // in the table above.
  EXPECT_THROW(T::div(1, T::zero), Division_by_zero);
  EXPECT_THROW(T::rem(1, T::zero), Division_by_zero);
  EXPECT_THROW(T::unsigned_div(1, 0), Division_by_zero);
  EXPECT_THROW(T::Int32::div(1, 0), Division_by_zero);
}

TEST(Targetint, Conversions) {
  EXPECT_EQ(T::of_int(-1), T::minus_one);
  // to_int keeps 63 bits: bit 62 becomes the sign, so 2^62 comes back as -2^62, while -5 is
  // unchanged.
  EXPECT_EQ(T::to_int(int64_t{1} << 62), -(int64_t{1} << 62));
  EXPECT_EQ(T::to_int(-5), -5);
  // Only the low 32 bits survive: 2^32 + 5 gives 5.
  EXPECT_EQ(T::to_int32((int64_t{1} << 32) + 5), 5);
  EXPECT_EQ(T::of_int32(-7), -7);
  EXPECT_EQ(T::of_float(-2.9), -2);
  // NaN and values beyond the range, such as 1e30, both give the minimum instead of raising.
  EXPECT_EQ(T::of_float(std::nan("")), int64_min);
  EXPECT_EQ(T::of_float(1e30), int64_min);
  EXPECT_EQ(T::to_float(3), 3.0);
  // The shift binds tighter than the bar, so the argument is 2^32 + 9 and its low half is 9.
  EXPECT_EQ(T::Int32::of_int64(int64_t{1} << 32 | 9), 9);
  EXPECT_EQ(T::Int32::to_int64(-1), -1);
  EXPECT_EQ(T::Int32::of_int_exn(-2147483647 - 1), -2147483647 - 1);
  EXPECT_EQ(T::of_int_exn(int64_t{1} << 40), int64_t{1} << 40);
  EXPECT_EQ(T::to_string(T::min_int), "-9223372036854775808");
  EXPECT_EQ(T::compare(-1, 1), -1);
  EXPECT_EQ(T::unsigned_compare(-1, 1), 1);
  EXPECT_TRUE(T::equal(4, 4));

  // Answers what of_int_exn writes to standard error for n. The fork keeps the fatal path out of
  // the test process, and the exception is caught so that the child ends normally.
  auto fatal = [](int64_t n) {
    return test::run_forked([n] {
             try {
               T::Int32::of_int_exn(n);
             } catch (const Misc::Fatal_error&) {
             }
           })
        .err;
  };
  EXPECT_EQ(fatal(int64_t{1} << 31),
            ">> Fatal error: Targetint.of_int_exn: 0x80000000 out of range\n");
  // The value is printed in hexadecimal as 63 bits: -2^31 - 1 is 0xffffffff7fffffff in 64 bits,
  // and without the top bit it reads 0x7fffffff7fffffff.
  EXPECT_EQ(fatal(-(int64_t{1} << 31) - 1),
            ">> Fatal error: Targetint.of_int_exn: 0x7fffffff7fffffff out of range\n");
}

TEST(Targetint, OfString) {
  struct {
    const char* text;
    int64_t value;
  } good[] = {
      {"0", 0},
      {"-9223372036854775808", int64_min},
      {"9223372036854775807", int64_max},
      {"+12", 12},
      {"1_000", 1000},
      {"0x7fff_ffff_ffff_ffff", int64_max},
      {"0xFFFFFFFFFFFFFFFF", -1},
      {"0X10", 16},
      {"0o17", 15},
      {"0b101", 5},
      {"0u18446744073709551615", -1},
      {"-0x1", -1},
  };
  // Plain decimals must fit the signed range, but prefixed ones may use all 64 bits and wrap:
  // 0xFFFFFFFFFFFFFFFF and 0u18446744073709551615 both give -1.
  for (const auto& g : good) EXPECT_EQ(T::of_string(g.text), g.value) << g.text;
  for (const char* bad :
       {"", "-", "9223372036854775808", "0x10000000000000000", "12a", "_1", "0x", "1 ", "--1"}) {
    try {
      T::of_string(bad);
      // Reached only when of_string accepted the text.
      ADD_FAILURE() << bad;
    } catch (const Failure& e) {
      EXPECT_EQ(e.text(), "Int64.of_string");
    }
  }
  // The same split holds at 32 bits: 0xffffffff wraps to -1, while decimal 2147483648 is one past
  // the maximum and is refused.
  EXPECT_EQ(T::Int32::of_string("0xffffffff"), -1);
  EXPECT_THROW(T::Int32::of_string("2147483648"), Failure);
}

TEST(Targetint, Print) {
  EXPECT_EQ(Format::asprintf("%a", T::print, T::min_int), "-9223372036854775808");
  EXPECT_EQ(Format::asprintf("%a", T::Int32::print, T::Int32::min_int), "-2147483648");
}

TEST(IntReplacePolymorphicCompare, Compare) {
  EXPECT_EQ(Int_replace_polymorphic_compare::compare(3, 5), -1);
  EXPECT_EQ(Int_replace_polymorphic_compare::compare(5, 5), 0);
  EXPECT_EQ(Int_replace_polymorphic_compare::compare(5, 3), 1);
}

}  // namespace
}  // namespace tavik
