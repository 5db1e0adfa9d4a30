// Identifiers for the benchmarks of name tables: n local identifiers with distinct names
// ("name_0", "name_1", ...) in a scattered order, the same in every run, made once per size
// class (up to 10^4, above) in the process arena.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tavik/typing/types/ident.h"

namespace tavik::bench_support {

inline const std::vector<const Ident::t*>& scattered_idents(int64_t n) {
  static std::vector<const Ident::t*> cache[2];
  std::vector<const Ident::t*>& ids = cache[n > 10000];
  if (ids.empty()) {
    uint64_t x = 88172645463325252ULL;
    for (int64_t i = 0; i < n; ++i) ids.push_back(Ident::create_local("name_" + std::to_string(i)));
    for (int64_t i = n - 1; i > 0; --i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::swap(ids[i], ids[x % static_cast<uint64_t>(i + 1)]);
    }
  }
  return ids;
}

}  // namespace tavik::bench_support
