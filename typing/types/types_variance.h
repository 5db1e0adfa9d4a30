// The variance and separability of type parameters, as type declarations record them (part of
// module `Types`, in a header of its own so that it stands without the type graph). Both are
// stored in compiled interfaces: the bit numbers and the constant order are file format.
#pragma once

#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "tavik/utils/layout.h"

namespace tavik::Format {
class formatter;
}  // namespace tavik::Format

namespace tavik::Types {

// A set of seven flags; flag i is the bit 1 << i.
namespace Variance {

using t = int;

enum f : uint8_t {
  Flag_may_pos,  // may occur positively
  Flag_may_neg,  // may occur negatively
  Flag_may_weak,
  Flag_inj,  // injective
  Flag_pos,  // occurs positively
  Flag_neg,  // occurs negatively
  Flag_inv,
};

inline constexpr t null = 0;
inline constexpr t unknown = 7;  // may_pos, may_neg, may_weak
inline constexpr t full = 127;
inline constexpr t covariant = 25;  // may_pos, inj, pos

constexpr t single(f flag) { return 1 << flag; }
constexpr t union_(t a, t b) { return a | b; }
constexpr t inter(t a, t b) { return a & b; }
constexpr bool subset(t a, t b) { return (a & b) == a; }
constexpr bool eq(t a, t b) { return a == b; }
constexpr t set(f flag, bool on, t v) { return on ? v | single(flag) : v & ~single(flag); }
constexpr bool mem(f flag, t v) { return subset(single(flag), v); }

// Seen through a contravariant position: may_pos and may_neg swap, and pos and neg.
constexpr t conjugate(t v) {
  auto swap = [](f f1, f f2, t v) {
    bool b1 = mem(f1, v), b2 = mem(f2, v);
    return set(f2, b1, set(f1, b2, v));
  };
  return swap(Flag_pos, Flag_neg, swap(Flag_may_pos, Flag_may_neg, v));
}

// (may_pos, may_neg)
constexpr std::pair<bool, bool> get_upper(t v) {
  return {mem(Flag_may_pos, v), mem(Flag_may_neg, v)};
}
// (pos, neg, inv, inj)
constexpr std::tuple<bool, bool, bool, bool> get_lower(t v) {
  return {mem(Flag_pos, v), mem(Flag_neg, v), mem(Flag_inv, v), mem(Flag_inj, v)};
}

// `arity` copies of unknown, injective ones when asked.
std::vector<t> unknown_signature(bool injective, int arity);

}  // namespace Variance

// How far values of a parameter type must be separable from floats, by rank.
namespace Separability {

enum class t : uint8_t { Ind, Sep, Deepsep };
TAVIK_ENUM_SIZE(t, 3)

// One mode per type parameter.
using signature = std::vector<t>;

constexpr bool eq(t m1, t m2) { return m1 == m2; }
constexpr int rank(t m) { return static_cast<int>(m); }
constexpr int compare(t m1, t m2) { return rank(m1) < rank(m2) ? -1 : rank(m1) > rank(m2) ? 1 : 0; }
// The first when its rank is not below the second's.
constexpr t max(t m1, t m2) { return rank(m1) >= rank(m2) ? m1 : m2; }

void print(Format::formatter& ppf, t m);
// "(Ind, Deepsep)"
void print_signature(Format::formatter& ppf, const signature& modes);
// `arity` copies of Deepsep.
signature default_signature(int arity);

}  // namespace Separability

}  // namespace tavik::Types
