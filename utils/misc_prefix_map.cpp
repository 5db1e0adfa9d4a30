#include "tavik/utils/misc_prefix_map.h"

#include "tavik/utils/filename.h"
#include "tavik/utils/misc.h"
#include "tavik/utils/sys.h"

namespace tavik::Misc {

namespace {

// The variable is read at most once per process. A value that does not decode keeps its
// message, so every call fails alike.
struct cached_map {
  bool read = false;
  std::optional<Build_path_prefix_map::map> map;
  std::optional<std::string> error;
};
cached_map cache;

}  // namespace

const std::optional<Build_path_prefix_map::map>& env_build_path_prefix_map() {
  if (!cache.read) {
    cache.read = true;
    if (std::optional<std::string> v = Sys::getenv_opt("BUILD_PATH_PREFIX_MAP")) {
      auto decoded = Build_path_prefix_map::decode_map(*v);
      if (decoded.is_ok())
        cache.map = std::move(decoded.value());
      else
        cache.error = std::move(decoded.error());
    }
  }
  if (cache.error)
    fatal_errorf("Invalid value for the environment variable BUILD_PATH_PREFIX_MAP: %s",
                 *cache.error);
  return cache.map;
}

std::vector<std::string> debug_prefix_map_flags() {
  std::vector<std::string> flags;
  const auto& m = env_build_path_prefix_map();
  if (!m) return flags;
  for (const auto& p : *m)
    if (p)
      flags.push_back(Printf::sprintf("--debug-prefix-map %s=%s", Filename::quote(p->old_prefix),
                                      Filename::quote(p->new_prefix)));
  return flags;
}

}  // namespace tavik::Misc
