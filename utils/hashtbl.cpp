/*
 * Reduces a text or a float to 64 bits and mixes them into the generic hash.
 */
#include "tavik/utils/hashtbl.h"

#include <cstring>
#include <functional>

namespace tavik::Hashtbl {

int64_t hash_string(std::string_view s) {
  // The shift clears the top bit, so the signed result is never negative.
  return static_cast<int64_t>(mix(std::hash<std::string_view>()(s)) >> 1);
}

int64_t hash_float(double f) {
  if (f == 0.0) f = 0.0;  // -0.0 equals 0.0, so it must hash alike
  uint64_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return static_cast<int64_t>(mix(bits) >> 1);
}

}  // namespace tavik::Hashtbl
