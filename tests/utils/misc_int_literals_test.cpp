/*
 * Tests integer helpers and the readers of integer text against tables of inputs and expected
 * results. Native integers are 63 bits wide but travel in int64_t, so results outside -2^62 to
 * 2^62-1 either wrap or count as overflow. The literal converters reject a text by throwing
 * Failure; run turns both endings into an outcome, which is then compared with the expected one.
 * The plain reader at the end returns an optional and is compared directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "tavik/utils/exn.h"
#include "tavik/utils/misc_int_literals.h"

namespace tavik {
namespace {

// One of the 63 bits is the sign, so the greatest value is 2^62-1 = 4611686018427387903, and 2^62
// itself is already out of range.
constexpr int64_t max_native = (int64_t{1} << 62) - 1;
constexpr int64_t min_native = -(int64_t{1} << 62);
constexpr int64_t min64 = std::numeric_limits<int64_t>::min();
constexpr int64_t max64 = std::numeric_limits<int64_t>::max();

// The logarithm is rounded down: 8 and 9 both give 3, and 2^62-1 gives 61 just as 2^61 does. Zero
// and negative arguments yield 0 rather than an error.
TEST(MiscIntegers, Log2) {
  struct {
    int64_t n, expected;
  } cases[] = {{1, 0},          {2, 1},           {8, 3},
               {9, 3},          {0, 0},           {-5, 0},
               {min_native, 0}, {max_native, 61}, {int64_t{1} << 61, 61}};
  for (const auto& c : cases) EXPECT_EQ(Misc::log2(c.n), c.expected) << c.n;
}

// Rounding goes away from zero to a multiple of a, so 13 becomes 16 and -13 becomes -16, while
// exact multiples stay as they are.
TEST(MiscIntegers, Align) {
  struct {
    int64_t n, a, expected;
  } cases[] = {
      {13, 8, 16},
      {16, 8, 16},
      {0, 8, 0},
      {-13, 8, -16},
      {-16, 8, -16},
      {5, 1, 5},
      // Rounding up past the greatest native integer wraps, as the arithmetic does.
      {max_native, 8, min_native},
  };
  for (const auto& c : cases) EXPECT_EQ(Misc::align(c.n, c.a), c.expected) << c.n << " " << c.a;
}

// The add, sub and mul rows sit on both sides of the range limits. max_native / 2 + 1 is 2^61, and
// twice that is 2^62, one too many. 0 - min_native is also 2^62 and fails, but -1 - min_native is
// 2^62-1 and fits. 2^31 * 2^31 fails, yet with one factor negative the product is exactly
// min_native.
TEST(MiscIntegers, NoOverflow) {
  struct {
    bool (*op)(int64_t, int64_t);
    const char* name;
    int64_t a, b;
    // For lsl, 1 << 61 fits and 1 << 62 does not, while -1 << 62 is min_native and fits. A count
    // of 63 is refused even for 0, and so is a negative count.
    bool expected;
  } cases[] = {
      {Misc::no_overflow_add, "add", max_native, 1, false},
      {Misc::no_overflow_add, "add", max_native, -1, true},
      {Misc::no_overflow_add, "add", min_native, -1, false},
      {Misc::no_overflow_add, "add", min_native, max_native, true},
      {Misc::no_overflow_add, "add", max_native / 2 + 1, max_native / 2 + 1, false},
      {Misc::no_overflow_sub, "sub", min_native, 1, false},
      {Misc::no_overflow_sub, "sub", min_native, -1, true},
      {Misc::no_overflow_sub, "sub", 0, min_native, false},
      {Misc::no_overflow_sub, "sub", -1, min_native, true},
      {Misc::no_overflow_sub, "sub", max_native, -1, false},
      {Misc::no_overflow_mul, "mul", min_native, -1, false},
      {Misc::no_overflow_mul, "mul", min_native, 1, true},
      {Misc::no_overflow_mul, "mul", 12345, 0, true},
      {Misc::no_overflow_mul, "mul", min_native, 0, true},
      {Misc::no_overflow_mul, "mul", int64_t{1} << 31, int64_t{1} << 30, true},
      {Misc::no_overflow_mul, "mul", int64_t{1} << 31, int64_t{1} << 31, false},
      {Misc::no_overflow_mul, "mul", -(int64_t{1} << 31), int64_t{1} << 31, true},
      {Misc::no_overflow_mul, "mul", max_native, -1, true},
      {Misc::no_overflow_lsl, "lsl", 1, 61, true},
      {Misc::no_overflow_lsl, "lsl", 1, 62, false},
      {Misc::no_overflow_lsl, "lsl", -1, 62, true},
      {Misc::no_overflow_lsl, "lsl", -2, 62, false},
      {Misc::no_overflow_lsl, "lsl", 0, 63, false},
      {Misc::no_overflow_lsl, "lsl", 1, -1, false},
      {Misc::no_overflow_lsl, "lsl", max_native, 0, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.op(c.a, c.b), c.expected) << c.name << " " << c.a << " " << c.b;
}

// What a converter gives for a text: the value, or the text of its failure.
struct outcome {
  std::optional<int64_t> value;
  std::string failure;
  // Both members are compared, so a row that expects a failure also pins its message, including
  // which converter it names.
  bool operator==(const outcome&) const = default;
};
// GoogleTest finds this by argument-dependent lookup and uses it to show outcomes when an
// expectation fails.
void PrintTo(const outcome& o, std::ostream* os) {
  if (o.value)
    *os << *o.value;
  else
    *os << "Failure(" << o.failure << ")";
}
// The empty failure text must match what run stores on success, or equal values would compare
// unequal.
outcome ok(int64_t v) { return {v, ""}; }

template <class F>
outcome run(F convert, const std::string& text) {
  try {
    // The cast widens with the sign kept, so a 32-bit -1 still equals ok(-1).
    return {static_cast<int64_t>(convert(text)), ""};
  } catch (const Failure& f) {
    // Just Failure becomes an outcome; another exception type leaves run and fails the test.
    return {std::nullopt, f.text()};
  }
}

struct literal_case {
  // A std::string keeps its length, so the row with a zero byte after the 1 reaches the converter
  // with both characters.
  std::string text;
  outcome expected;
};

// The parameter is a plain function pointer, so the lambdas passed here must capture nothing.
void check(outcome (*convert)(const std::string&), const std::vector<literal_case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(convert(c.text), c.expected) << "text: " << c.text;
}

// A decimal magnitude may reach 2^62, which wraps to min_native even without a minus sign; one
// more fails. After 0x, 0o, 0b or 0u the digits may fill all 63 bits: 0x7fffffffffffffff is -1,
// its negation is 1, and 0x8000000000000000 needs a 64th bit and fails. Underscores may follow a
// digit, even doubled or at the end, but may not come first after a sign or prefix.
TEST(IntLiteralConverter, NativeWidth) {
  outcome bad{std::nullopt, "int_of_string"};
  check([](const std::string& s) { return run(Misc::Int_literal_converter::int_, s); },
        {
            {"0", ok(0)},
            {"-0", ok(0)},
            {"1_000", ok(1000)},
            {"1__0_", ok(10)},
            {"4611686018427387903", ok(max_native)},
            {"4611686018427387904", ok(min_native)},
            {"4611686018427387905", bad},
            {"-4611686018427387904", ok(min_native)},
            {"-4611686018427387905", bad},
            {"4_611_686_018_427_387_904", ok(min_native)},
            {"0x3fffffffffffffff", ok(max_native)},
            {"0x4000000000000000", ok(min_native)},
            {"0x4000_0000_0000_0000", ok(min_native)},
            {"-0x4000000000000000", ok(min_native)},
            {"0x7fffffffffffffff", ok(-1)},
            {"0X7FFFFFFFFFFFFFFF", ok(-1)},
            {"0x8000000000000000", bad},
            {"-0x7fffffffffffffff", ok(1)},
            {"0o377777777777777777777", ok(max_native)},
            {"0o400000000000000000000", ok(min_native)},
            {"0O777777777777777777777", ok(-1)},
            {"0o1000000000000000000000", bad},
            {"0b" + std::string(62, '1'), ok(max_native)},
            {"0b1" + std::string(62, '0'), ok(min_native)},
            {"0B" + std::string(63, '1'), ok(-1)},
            {"0b1" + std::string(63, '0'), bad},
            {"0u4611686018427387904", ok(min_native)},
            {"0u9223372036854775807", ok(-1)},
            {"0u9223372036854775808", bad},
            // Accumulation past 64 bits fails whatever the base.
            {"0x1_0000_0000_0000_0000", bad},
            {"99999999999999999999", bad},
            {"", bad},
            {"-", bad},
            {"_1", bad},
            {"-_1", bad},
            {"0x", bad},
            {"0x_1", bad},
            {"0x1g", bad},
            {"12a", bad},
            {"1 ", bad},
            {"0b12", bad},
            {"0o8", bad},
            {"+5", bad},
            {"--5", bad},
            {"-+5", bad},
            {std::string("1\0", 2), bad},
            {"00", ok(0)},
            {"0_", ok(0)},
            {"007", ok(7)},
        });
}

// The same scheme at 32 bits: 2147483648 = 2^31 wraps to the least value and 2147483649 fails,
// while prefixed digits run up to 2^32-1. A minus sign negates the wrapped value, so -0xffffffff
// is 1.
TEST(IntLiteralConverter, Int32) {
  outcome bad{std::nullopt, "Int32.of_string"};
  check([](const std::string& s) { return run(Misc::Int_literal_converter::int32, s); },
        {
            {"2147483647", ok(2147483647)},
            {"2147483648", ok(-2147483648LL)},
            {"2147483649", bad},
            {"-2147483648", ok(-2147483648LL)},
            {"-2147483649", bad},
            {"2_147_483_648", ok(-2147483648LL)},
            {"0x7fffffff", ok(2147483647)},
            {"0x80000000", ok(-2147483648LL)},
            {"0xffffffff", ok(-1)},
            {"0xffff_ffff", ok(-1)},
            {"0x100000000", bad},
            {"-0x80000000", ok(-2147483648LL)},
            {"-0xffffffff", ok(1)},
            {"0o17777777777", ok(2147483647)},
            {"0o20000000000", ok(-2147483648LL)},
            {"0o37777777777", ok(-1)},
            {"0o40000000000", bad},
            {"0b" + std::string(31, '1'), ok(2147483647)},
            {"0b1" + std::string(31, '0'), ok(-2147483648LL)},
            {"0b1" + std::string(32, '0'), bad},
            {"0u4294967295", ok(-1)},
            {"0u4294967296", bad},
            {"", bad},
            {"0x", bad},
            {"_1", bad},
        });
}

// One table serves both converters, which differ here in their failure text alone. Unprefixed
// 18446744073709551615 is refused because decimals stop at 2^63; with 0u the same digits give -1.
TEST(IntLiteralConverter, Int64AndNativeint) {
  using converter = int64_t (*)(std::string_view);
  const std::pair<converter, const char*> widths[] = {
      {Misc::Int_literal_converter::int64, "Int64.of_string"},
      {Misc::Int_literal_converter::nativeint, "Nativeint.of_string"}};
  for (auto [convert, failure] : widths) {
    outcome bad{std::nullopt, failure};
    std::vector<literal_case> cases = {
        {"9223372036854775807", ok(max64)},
        {"9223372036854775808", ok(min64)},
        {"9223372036854775809", bad},
        {"-9223372036854775808", ok(min64)},
        {"-9223372036854775809", bad},
        {"9_223_372_036_854_775_808", ok(min64)},
        {"0x7fffffffffffffff", ok(max64)},
        {"0x8000000000000000", ok(min64)},
        {"0xffffffffffffffff", ok(-1)},
        {"0xffff_ffff_ffff_ffff", ok(-1)},
        {"0x10000000000000000", bad},
        {"-0xffffffffffffffff", ok(1)},
        {"0o1777777777777777777777", ok(-1)},
        {"0o2000000000000000000000", bad},
        {"0b1" + std::string(63, '0'), ok(min64)},
        {"0b" + std::string(64, '1'), ok(-1)},
        {"0b1" + std::string(64, '0'), bad},
        {"0u18446744073709551615", ok(-1)},
        {"0u18446744073709551616", bad},
        {"18446744073709551615", bad},
        {"", bad},
        {"0x", bad},
        {"_1", bad},
        {"1_000", ok(1000)},
    };
    // This loop stands in for check because a lambda would have to capture convert, and a
    // capturing lambda does not convert to a function pointer.
    for (const auto& c : cases) EXPECT_EQ(run(convert, c.text), c.expected) << c.text;
  }
}

// The plain reading of a text, as options and versions are read: unlike a literal, a text
// without "-" is read directly, so the magnitude of the least value does not fit and "+" is
// allowed.
TEST(IntOfString, Table) {
  // Decimals run from -2^62 to 2^62-1, so 4611686018427387904 is refused while its negative is
  // min_native. A prefix again admits 63-bit patterns, which makes 0x4000000000000000 equal to
  // min_native. At most one sign is accepted, ahead of the prefix.
  struct {
    std::string text;
    std::optional<int64_t> expected;
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+7", 7},
      {"42", 42},
      {"-42", -42},
      {"1_000", 1000},
      {"1__0_", 10},
      {"007", 7},
      {"4611686018427387903", max_native},
      {"4611686018427387904", std::nullopt},
      {"-4611686018427387904", min_native},
      {"-4611686018427387905", std::nullopt},
      {"0x10", 16},
      {"0XfF", 255},
      {"-0x10", -16},
      {"+0x10", 16},
      {"0o17", 15},
      {"0b101", 5},
      {"-0b11", -3},
      {"0u10", 10},
      {"0U10", 10},
      {"0x4000000000000000", min_native},
      {"0x7fff_ffff_ffff_ffff", -1},
      {"-0x7fffffffffffffff", 1},
      {"0x8000000000000000", std::nullopt},
      {"0u9223372036854775807", -1},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"_1", std::nullopt},
      {"0x", std::nullopt},
      {"0x_1", std::nullopt},
      {"0x0x5", std::nullopt},
      {"0b2", std::nullopt},
      {"0o8", std::nullopt},
      {"12a", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"--5", std::nullopt},
      {"+-5", std::nullopt},
      {"-+5", std::nullopt},
      {std::string("1\0", 2), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Misc::int_of_string_opt(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace tavik
