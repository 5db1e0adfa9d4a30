// Text helpers, and the text-keyed sets, maps and tables. Part of Misc (utils/misc.h).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavik/utils/balanced_tree.h"
#include "tavik/utils/hashtbl.h"
#include "tavik/utils/map.h"
#include "tavik/utils/set.h"

namespace tavik::Format {
class formatter;
}

namespace tavik::Misc {

namespace Stdlib::String {

// The language's persistent set and map of texts, ordered byte by byte (bytes unsigned, a prefix
// before its extensions).
using Set = tavik::Set::t<std::string>;
template <class V>
using Map = tavik::Map::t<std::string, V>;
// The language's hash table keyed by texts (byte equality, the generic hash of the text): `add`
// hides an earlier binding of its key, `remove` reveals it again.
template <class V>
using Tbl = Hashtbl::t<std::string, V>;

// The texts as a name module, the shape Consistbl::Make takes (the language applies it to this
// module itself): the type, its order, and the set, map and table above.
struct Module {
  using t = std::string;
  struct Set {
    using t = String::Set;
  };
  struct Map {
    template <class V>
    using t = String::Map<V>;
  };
  struct Tbl {
    template <class V>
    using t = String::Tbl<V>;
  };
  static int compare(const t& a, const t& b) { return Balanced_tree::compare()(a, b); }
};

// Whether pred holds for every byte, checked from the first and stopping at the first failure.
template <class Pred>
bool for_all(Pred&& pred, std::string_view s) {
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}

// The text as it is.
void print(Format::formatter& ppf, std::string_view s);

}  // namespace Stdlib::String

// The least position at or after start where pattern occurs in text; Not_found if none. The
// empty pattern is found at start itself.
size_t search_substring(std::string_view pattern, std::string_view text, size_t start);

// text with every occurrence of `before`, found left to right without overlaps, replaced by
// `after`. An empty `before` raises Invalid_argument.
std::string replace_substring(std::string_view before, std::string_view after,
                              std::string_view text);

// The words of s, last first; words are separated by spaces, tabs, carriage returns and line
// feeds.
std::vector<std::string> rev_split_words(std::string_view s);

// The texts before and after the first c in s; Not_found if c does not occur.
std::pair<std::string, std::string> cut_at(std::string_view s, char c);

// "st", "nd", "rd" or "th" for the English ordinal of n.
std::string_view ordinal_suffix(long n);

// s without any carriage return.
std::string normalise_eol(std::string_view s);

// s without the runs of spaces and tabs that end a line or the text.
std::string delete_eol_spaces(std::string_view s);

}  // namespace tavik::Misc
