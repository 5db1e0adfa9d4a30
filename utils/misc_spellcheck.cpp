/*
 * Finds the candidates nearest to a misspelt name and words them as a hint. spellcheck derives a
 * cutoff from the name's length, runs edit_distance on each distinct candidate and keeps those
 * tied for the least distance. did_you_mean gets its names from a callback, has did_you_mean_hint
 * split them into three texts, and prints these. Nothing is kept between calls.
 */
#include "tavik/utils/misc_spellcheck.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>

#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"

namespace tavik::Misc {

std::optional<int> edit_distance(std::string_view a, std::string_view b, int cutoff) {
  const int64_t la = static_cast<int64_t>(a.size()), lb = static_cast<int64_t>(b.size());
  const int64_t cut = std::min<int64_t>(cutoff, std::max(la, lb));
  // At least |la - lb| insertions or deletions are needed, so a larger gap fails here without
  // filling a row.
  if (std::abs(la - lb) > cut) return std::nullopt;
  // Only a band of each row is computed; every cell outside it counts as cut + 1, except row 0
  // (0, 1, 2, ...) and column 0 (the row's number). Three rows are enough: a cell reads the two
  // rows above it.
  const int64_t outside = cut + 1;
  struct row {
    std::vector<int64_t> cells;
    int64_t index = -1, lo = 0, hi = -1;  // the computed columns
  };
  auto value = [&](const row& r, int64_t j) {
    // Row 0 and column 0 are worked out here rather than stored, and the lo..hi test hides the
    // stale cells that a reused row still holds from three rows earlier.
    if (r.index == 0) return j;
    if (j == 0) return r.index;
    return r.lo <= j && j <= r.hi ? r.cells[static_cast<size_t>(j)] : outside;
  };
  row rows[3];
  for (row& r : rows) r.cells.assign(static_cast<size_t>(lb) + 1, outside);
  rows[0].index = 0;
  for (int64_t i = 1; i <= la; ++i) {
    row& cur = rows[i % 3];
    const row& up = rows[(i - 1) % 3];
    const row& up2 = rows[(i + 1) % 3];  // row i - 2 once i >= 2
    cur.index = i;
    cur.lo = std::max<int64_t>(1, i - cut - 1);
    cur.hi = std::min(lb, i + cut + 1);
    for (int64_t j = cur.lo; j <= cur.hi; ++j) {
      const char ai = a[static_cast<size_t>(i - 1)], bj = b[static_cast<size_t>(j - 1)];
      const int64_t cost = ai == bj ? 0 : 1;
      int64_t best = std::min({value(up, j) + 1, value(cur, j - 1) + 1, value(up, j - 1) + cost});
      // An exchange of neighbours: "lenght" against "length" comes to 1 this way, where
      // substitutions alone would need 2.
      if (i > 1 && j > 1 && ai == b[static_cast<size_t>(j - 2)] &&
          a[static_cast<size_t>(i - 2)] == bj)
        best = std::min(best, value(up2, j - 2) + cost);
      cur.cells[static_cast<size_t>(j)] = best;
    }
  }
  const int64_t d = value(rows[la % 3], lb);
  if (d > cut) return std::nullopt;
  return static_cast<int>(d);
}

std::vector<std::string> spellcheck(const std::vector<std::string>& candidates,
                                    std::string_view name) {
  const size_t n = name.size();
  const int cutoff = n == 1 || n == 2 ? 0 : n == 3 || n == 4 ? 1 : n == 5 || n == 6 ? 2 : 3;
  std::vector<std::string> sorted = candidates;
  // Descending order puts duplicates side by side for unique, and the reversed return then makes
  // the result ascending.
  std::sort(sorted.begin(), sorted.end(), std::greater<>());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  int best = std::numeric_limits<int>::max();
  std::vector<std::string> closest;  // in reverse of the result's order
  for (const std::string& c : sorted) {
    std::optional<int> d = edit_distance(name, c, cutoff);
    if (!d) continue;
    // A strictly closer candidate drops those collected before it; a tie joins them.
    if (*d < best) {
      best = *d;
      closest.assign(1, c);
    } else if (*d == best) {
      closest.push_back(c);
    }
  }
  return std::vector<std::string>(closest.rbegin(), closest.rend());
}

did_you_mean_parts did_you_mean_hint(const std::vector<std::string>& choices) {
  TAVIK_ASSERT(!choices.empty());
  did_you_mean_parts p;
  // For the choices a, b, c the texts are "a, b", " or " and "c"; a single choice leaves the first
  // two empty.
  for (size_t k = 0; k + 1 < choices.size(); ++k) {
    if (k > 0) p.all_but_last += ", ";
    p.all_but_last += choices[k];
  }
  if (choices.size() > 1) p.separator = " or ";
  p.last = choices.back();
  return p;
}

void did_you_mean(Format::formatter& ppf,
                  const std::function<std::vector<std::string>()>& choices) {
  // Whatever was pending is out before the choices are looked for.
  Format::pp_print_flush(ppf);
  const std::vector<std::string> names = choices();
  if (names.empty()) return;
  const did_you_mean_parts p = did_you_mean_hint(names);
  Format::fprintf(ppf, "@\nHint: Did you mean %s%s%s?@?", p.all_but_last, p.separator, p.last);
}

}  // namespace tavik::Misc
