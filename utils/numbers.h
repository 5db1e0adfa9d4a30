// Integers and floats as identifiable types (sets, maps and tables of numbers with the printers
// of utils/identifiable.h), and two small-integer types whose conversions check their range.
#pragma once

#include <cstdint>
#include <string>

#include "tavik/utils/identifiable.h"

namespace tavik::Numbers {

namespace detail {

struct int_ops {
  using t = int64_t;
  static bool equal(const t& a, const t& b) { return a == b; }
  static int64_t hash(const t& a) { return a; }
  static int compare(const t& a, const t& b) { return (a > b) - (a < b); }
  static void output(out_channel& oc, const t& a);  // "%i"
  static void print(Format::formatter& ppf, const t& a);
};

struct float_ops {
  using t = double;
  static bool equal(const t& a, const t& b) { return a == b; }  // NaN is unequal to itself
  static int64_t hash(const t& a) { return Hashtbl::hash(a); }
  // A total order: NaN equals NaN and lies below every other float.
  static int compare(const t& a, const t& b);
  static void output(out_channel& oc, const t& a);  // "%f"
  static void print(Format::formatter& ppf, const t& a);
};

}  // namespace detail

// Native integers (63 bits, held in 64).
struct Int : Identifiable::Make<detail::int_ops> {
  // 0 to n inclusive; empty when n is negative.
  static Set::t zero_to_n(int64_t n);
  static std::string to_string(int64_t n) { return std::to_string(n); }
};

struct Float : Identifiable::Make<detail::float_ops> {};

// An integer known to lie in -128..127, held as a plain integer.
namespace Int8 {
using t = int;
inline constexpr t zero = 0;
inline constexpr t one = 1;
// The integer itself; an internal error when it lies outside the range.
t of_int_exn(int64_t i);
inline int64_t to_int(t i) { return i; }
}  // namespace Int8

// An integer known to lie in -32768..32767, held as a plain integer.
namespace Int16 {
using t = int;
t of_int_exn(int64_t i);
t of_int64_exn(int64_t i);
inline int64_t to_int(t i) { return i; }
}  // namespace Int16

}  // namespace tavik::Numbers
