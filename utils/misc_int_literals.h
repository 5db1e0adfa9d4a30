// Arithmetic on the native 63-bit integer, and the integer literals of programs. Part of Misc
// (utils/misc.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavik::Misc {

// The native integer is 63 bits wide (-2^62 to 2^62 - 1) and held in an int64_t; these helpers
// take values of that range and compute with wrap-around at 63 bits.

// The floor of the base-2 logarithm; 0 for n of 1 or less.
int64_t log2(int64_t n);
// n rounded to a multiple of a, a power of two: up for n >= 0, toward minus infinity below 0.
int64_t align(int64_t n, int64_t a);
// Whether the operation stays within the native integer.
bool no_overflow_add(int64_t a, int64_t b);
bool no_overflow_sub(int64_t a, int64_t b);
bool no_overflow_mul(int64_t a, int64_t b);
bool no_overflow_lsl(int64_t a, int64_t k);

// Integer literals of programs, at each width of the language. A literal without a sign may be
// the magnitude of the width's least value ("2147483648" is the least 32-bit integer). Accepts
// the prefixes 0x 0o 0b 0u (either case) and "_" after the first digit. Failure raises Failure
// with "int_of_string", "Int32.of_string", "Int64.of_string" or "Nativeint.of_string".
namespace Int_literal_converter {
int64_t int_(std::string_view s);  // the native 63-bit integer
int32_t int32(std::string_view s);
int64_t int64(std::string_view s);
int64_t nativeint(std::string_view s);  // the machine word: 64 bits
}  // namespace Int_literal_converter

// The platform's reading of a text as a native integer, as integer options and magic-number
// versions are read: an optional sign, then decimal digits or a prefix 0x 0o 0b 0u (either case)
// with digits of that base, "_" allowed after the first digit, nothing after. Signed decimal
// must fit the native range; a prefixed magnitude must be below 2^63 and keeps its low 63 bits
// ("0x7fff_ffff_ffff_ffff" is -1). Nothing for any other text.
std::optional<int64_t> int_of_string_opt(std::string_view s);
// The same reading at 32 or 64 bits (the platform's Int32.of_string and Int64.of_string): a
// prefixed magnitude must be below 2^bits and keeps its low bits.
std::optional<int64_t> int_of_string_opt(std::string_view s, int bits);

}  // namespace tavik::Misc
