// The build path prefix map of the environment (BUILD_PATH_PREFIX_MAP), and its translation
// into assembler options.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tavik/utils/build_path_prefix_map.h"

namespace tavik::Misc {

// The decoded BUILD_PATH_PREFIX_MAP; nothing when it is unset. Read on the first call only.
// A value that does not decode is an internal error (Misc::fatal_error).
const std::optional<Build_path_prefix_map::map>& env_build_path_prefix_map();

// One "--debug-prefix-map 'old'='new'" per present pair, in map order; none without a map.
std::vector<std::string> debug_prefix_map_flags();

}  // namespace tavik::Misc
