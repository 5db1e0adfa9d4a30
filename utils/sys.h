// The process: its argument vector and environment.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavik::Sys {

// The command line, program name first; set once by the program wrapper.
const std::vector<std::string>& argv();
void set_argv(std::vector<std::string> args);

std::optional<std::string> getenv_opt(const std::string& name);

}  // namespace tavik::Sys
