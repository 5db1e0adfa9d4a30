#include "utils/sys.h"

#include <cstdlib>

namespace tavik::Sys {

namespace {
std::vector<std::string>& args() {
  static std::vector<std::string> a;
  return a;
}
}  // namespace

const std::vector<std::string>& argv() { return args(); }
void set_argv(std::vector<std::string> a) { args() = std::move(a); }

std::optional<std::string> getenv_opt(const std::string& name) {
  if (const char* v = std::getenv(name.c_str())) return std::string(v);
  return std::nullopt;
}

}  // namespace tavik::Sys
