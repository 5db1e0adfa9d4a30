#include "tavik/utils/misc_int_literals.h"

#include <string>

#include "tavik/utils/exn.h"

namespace tavik::Misc {

namespace {

constexpr int64_t min_native = -(int64_t{1} << 62);
constexpr int64_t max_native = (int64_t{1} << 62) - 1;

// The low 63 bits of x as a native integer.
int64_t wrap63(uint64_t x) { return static_cast<int64_t>(x << 1) >> 1; }

uint64_t u(int64_t x) { return static_cast<uint64_t>(x); }

}  // namespace

int64_t log2(int64_t n) {
  int64_t r = 0;
  for (; n > 1; n >>= 1) ++r;
  return r;
}

int64_t align(int64_t n, int64_t a) {
  int64_t mask = wrap63(-u(a));
  return n >= 0 ? wrap63(u(n) + u(a) - 1) & mask : n & mask;
}

bool no_overflow_add(int64_t a, int64_t b) {
  int64_t sum = wrap63(u(a) + u(b));
  return ((a ^ b) | (a ^ ~sum)) < 0;
}

bool no_overflow_sub(int64_t a, int64_t b) {
  int64_t diff = wrap63(u(a) - u(b));
  return ((a ^ ~b) | (b ^ diff)) < 0;
}

bool no_overflow_mul(int64_t a, int64_t b) {
  if (a == min_native && b < 0) return false;
  if (b == 0) return true;
  // The quotient of a 63-bit value by a non-zero b cannot overflow 64 bits.
  return wrap63(u(a) * u(b)) / b == a;
}

bool no_overflow_lsl(int64_t a, int64_t k) {
  return 0 <= k && k < 63 && (min_native >> k) <= a && a <= (max_native >> k);
}

namespace {

// The platform's conversion of a text to an integer of `bits` bits (63, 32 or 64): the value
// sign-extended from those bits, or nothing.
std::optional<int64_t> parse_int(std::string_view s, int bits) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && s[i] == '-') {
    negative = true;
    ++i;
  } else if (i < s.size() && s[i] == '+') {
    ++i;
  }
  int base = 10;
  bool is_signed = true;
  if (i + 1 < s.size() && s[i] == '0') {
    const char p = s[i + 1];
    if (p == 'x' || p == 'X') base = 16;
    if (p == 'o' || p == 'O') base = 8;
    if (p == 'b' || p == 'B') base = 2;
    if (base != 10 || p == 'u' || p == 'U') {
      is_signed = false;
      i += 2;
    }
  }
  auto digit = [base](char c) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : base;
    return d < base ? d : -1;
  };
  if (i == s.size() || digit(s[i]) < 0) return std::nullopt;
  uint64_t magnitude = static_cast<uint64_t>(digit(s[i++]));
  for (; i < s.size(); ++i) {
    if (s[i] == '_') continue;
    int d = digit(s[i]);
    if (d < 0) break;
    if (__builtin_mul_overflow(magnitude, static_cast<uint64_t>(base), &magnitude) ||
        __builtin_add_overflow(magnitude, static_cast<uint64_t>(d), &magnitude))
      return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  const uint64_t half = uint64_t{1} << (bits - 1);
  if (is_signed) {
    if (negative ? magnitude > half : magnitude >= half) return std::nullopt;
  } else if (bits < 64 && magnitude >= (uint64_t{1} << bits)) {
    return std::nullopt;
  }
  uint64_t value = negative ? -magnitude : magnitude;
  // Sign-extend from the width's top bit.
  return static_cast<int64_t>(value << (64 - bits)) >> (64 - bits);
}

// A text without a leading "-" goes through the negative range, which holds one more value,
// then is negated at the width.
int64_t convert_literal(std::string_view s, int bits, const char* failure) {
  bool direct = s.empty() || s[0] == '-';
  std::optional<int64_t> v = parse_int(direct ? std::string(s) : "-" + std::string(s), bits);
  if (!v) throw Failure(failure);
  if (direct) return *v;
  uint64_t negated = -static_cast<uint64_t>(*v);
  return static_cast<int64_t>(negated << (64 - bits)) >> (64 - bits);
}

}  // namespace

std::optional<int64_t> int_of_string_opt(std::string_view s) { return parse_int(s, 63); }
std::optional<int64_t> int_of_string_opt(std::string_view s, int bits) { return parse_int(s, bits); }

namespace Int_literal_converter {

int64_t int_(std::string_view s) { return convert_literal(s, 63, "int_of_string"); }
int32_t int32(std::string_view s) {
  return static_cast<int32_t>(convert_literal(s, 32, "Int32.of_string"));
}
int64_t int64(std::string_view s) { return convert_literal(s, 64, "Int64.of_string"); }
int64_t nativeint(std::string_view s) { return convert_literal(s, 64, "Nativeint.of_string"); }

}  // namespace Int_literal_converter

}  // namespace tavik::Misc
