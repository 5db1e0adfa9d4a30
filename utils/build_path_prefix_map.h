// Rewriting of recorded paths by a map of path prefixes, for reproducible artefacts, and the
// text encoding of such maps (as in BUILD_PATH_PREFIX_MAP).
//
// Encoded, a map is its entries joined by ":" (an empty entry is an absent pair), a pair is
// "new=old", and in a prefix "%", "=" and ":" are written "%#", "%+" and "%.". Paths are bytes;
// no character set is assumed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavik/utils/result.h"

namespace tavik::Build_path_prefix_map {

using error_message = std::string;

// A path that starts with old_prefix is rewritten to start with new_prefix instead.
struct pair {
  std::string new_prefix;
  std::string old_prefix;
  bool operator==(const pair&) const = default;
};

// Absent pairs match nothing but keep the number of entries through decoding and encoding.
using map = std::vector<std::optional<pair>>;

std::string encode_prefix(std::string_view prefix);
result<std::string, error_message> decode_prefix(std::string_view encoded);
std::string encode_pair(const pair& p);
result<pair, error_message> decode_pair(std::string_view encoded);
std::string encode_map(const map& m);
result<map, error_message> decode_map(std::string_view encoded);

// The path with the old prefix of the last matching pair replaced by its new prefix; nothing
// when no pair matches. Prefixes match byte for byte, not by path components.
std::optional<std::string> rewrite_opt(const map& m, std::string_view path);
// The same, with an unmatched path unchanged.
std::string rewrite(const map& m, std::string_view path);

}  // namespace tavik::Build_path_prefix_map
