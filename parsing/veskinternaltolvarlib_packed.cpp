// The packed table formats: readers' failure paths and the encoders. Kept apart from the rest of
// the library because the table generator, a host tool, links this file and nothing else of it.
#include <algorithm>
#include <cstdint>
#include <numeric>

#include "tavik/parsing/veskinternaltolvarlib.h"

namespace tavik::VeskinternalTolvarLib {

namespace BitPackedArray {

namespace detail {
void bad_width(int) { TAVIK_ASSERT(false); }
void out_of_bounds() { TAVIK_ASSERT(false); }
}  // namespace detail

// The least k in 1, 2, 4, ..., 64 with v < 2^k; 64 for negative values.
static int magnitude(int64_t v) {
  // A negative value needs all 64 bits of its two's complement form, so one such entry widens the
  // whole array.
  if (v < 0) return 64;
  int k = 1;
  uint64_t bound = 2;
  while (k < 64) {
    if (static_cast<uint64_t>(v) < bound) return k;
    k *= 2;
    if (k == 64) break;
    bound = bound * bound;  // 2^k squared is 2^(2k); it overflows only at k = 64
  }
  return 64;
}

// The widest entry sets the width for all, and it is returned because the bytes alone do not tell
// it. An empty array gives width 1 and no bytes.
packed pack(std::span<const int64_t> entries) {
  int w = 1;
  for (int64_t v : entries) w = std::max(w, magnitude(v));
  const size_t m = entries.size();
  std::string bytes;
  if (w <= 8) {
    const size_t per_byte = static_cast<size_t>(8 / w);
    bytes.assign((m + per_byte - 1) / per_byte, '\0');
    for (size_t i = 0; i < m; ++i) {
      // The first entry of a byte takes its high bits: {1, 2, 5} has width 4 and packs as 0x12
      // 0x50, the unused low half staying zero.
      const size_t shift = static_cast<size_t>(w) * (per_byte - 1 - i % per_byte);
      bytes[i / per_byte] = static_cast<char>(static_cast<unsigned char>(bytes[i / per_byte]) |
                                              static_cast<unsigned char>(entries[i] << shift));
    }
  } else {
    // Here w is 16, 32 or 64, and the high byte goes first: 300 becomes 0x01 0x2C.
    const size_t per_entry = static_cast<size_t>(w / 8);
    bytes.reserve(m * per_entry);
    for (int64_t v : entries)
      for (size_t k = per_entry; k-- > 0;) bytes += static_cast<char>(static_cast<uint64_t>(v) >> (8 * k));
  }
  return {w, std::move(bytes)};
}

}  // namespace BitPackedArray

namespace DisplacedMatrix {

// The cell must be known to be significant: compress drops the others, so their place may hold
// another row's value or fall outside data and fail the assertion.
int64_t get(const unpacked& m, int64_t i, int64_t j) {
  TAVIK_ASSERT(0 <= i && i < static_cast<int64_t>(m.displacements.size()));
  int64_t k = decode(m.displacements[static_cast<size_t>(i)]) + j;
  TAVIK_ASSERT(0 <= k && k < static_cast<int64_t>(m.data.size()));
  return m.data[static_cast<size_t>(k)];
}

unpacked compress(const std::function<bool(int64_t, int64_t)>& equal,
                  const std::function<bool(int64_t)>& insignificant, int64_t dummy, int64_t m, int64_t n,
                  const std::vector<std::vector<int64_t>>& matrix) {
  TAVIK_ASSERT(static_cast<int64_t>(matrix.size()) == m);
  struct row {
    int64_t index;
    std::vector<std::pair<int64_t, int64_t>> entries;  // significant (column, value), by column
  };
  std::vector<row> rows;
  rows.reserve(static_cast<size_t>(m));
  for (int64_t i = 0; i < m; ++i) {
    const auto& r = matrix[static_cast<size_t>(i)];
    TAVIK_ASSERT(static_cast<int64_t>(r.size()) == n);
    row sig{i, {}};
    for (int64_t j = 0; j < n; ++j)
      if (!insignificant(r[static_cast<size_t>(j)])) sig.entries.emplace_back(j, r[static_cast<size_t>(j)]);
    rows.push_back(std::move(sig));
  }
  // Fuller rows are harder to place, so they go first and sparse ones fill the gaps; stability
  // keeps ties in row order.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const row& a, const row& b) { return a.entries.size() > b.entries.size(); });

  unpacked out;
  out.displacements.assign(static_cast<size_t>(m), 0);
  GrowableArray::t<int64_t> data(dummy);
  for (const row& r : rows) {
    if (r.entries.empty()) continue;
    const auto fits = [&](int64_t d) {
      for (const auto& [j, x] : r.entries) {
        int64_t k = d + j;
        TAVIK_ASSERT(k >= 0);
        if (k >= data.extent()) continue;
        int64_t y = data.get(k);
        if (!insignificant(y) && !equal(x, y)) return false;
      }
      return true;
    };
    // The least shift that keeps the indices from going negative, entries being in column order.
    // The search ends at the latest when the row lies wholly past the extent. With 0
    // insignificant, rows {0, 5} and {7, 5}: the second is placed at 0; the first tries -1, meets
    // 7, then takes 0 and shares the 5.
    int64_t d = -r.entries.front().first;
    while (!fits(d)) ++d;
    for (const auto& [j, x] : r.entries) data.set(d + j, x);
    // The rows were sorted, so the saved index finds the original place; get undoes the encoding.
    out.displacements[static_cast<size_t>(r.index)] = encode(d);
  }
  out.data = data.domain();
  return out;
}

}  // namespace DisplacedMatrix

}  // namespace tavik::VeskinternalTolvarLib
