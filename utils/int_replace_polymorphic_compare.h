// Comparisons of native integers where the language would use its generic structural ones. The
// six boolean comparisons are C++'s own operators on int64_t; compare is the remaining one.
#pragma once

#include <cstdint>

namespace tavik::Int_replace_polymorphic_compare {

// 1 when a is greater, -1 when it is smaller, 0 when they are equal.
inline int compare(int64_t a, int64_t b) { return (a > b) - (a < b); }

}  // namespace tavik::Int_replace_polymorphic_compare
