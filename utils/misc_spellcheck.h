// Edit distance, spelling suggestions and the "Did you mean" hint. Part of Misc (utils/misc.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::Format {
class formatter;
}

namespace tavik::Misc {

// The optimal-string-alignment distance between a and b (insertions, deletions, substitutions
// and exchanges of adjacent bytes, no byte edited twice) when it is at most cutoff.
std::optional<int> edit_distance(std::string_view a, std::string_view b, int cutoff);

// The candidates closest to name, in increasing byte-wise order, when within the cut-off for the
// length of name (0 up to 2 bytes, 1 up to 4, 2 up to 6, 3 beyond or for the empty name).
std::vector<std::string> spellcheck(const std::vector<std::string>& candidates,
                                    std::string_view name);

// The three texts of the hint "Hint: Did you mean %s%s%s?" for a non-empty list of choices: all
// but the last joined with ", ", then " or " when there are several, then the last.
struct did_you_mean_parts {
  std::string all_but_last;
  std::string separator;
  std::string last;
};
did_you_mean_parts did_you_mean_hint(const std::vector<std::string>& choices);

// Flushes ppf, then asks for the choices; prints the hint above, on a new line and flushed, when
// there are any, and nothing otherwise.
void did_you_mean(Format::formatter& ppf, const std::function<std::vector<std::string>()>& choices);

}  // namespace tavik::Misc
