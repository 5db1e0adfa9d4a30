// File names on this platform (POSIX): joining, splitting, and exclusive creation of temporary
// files.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tavik/utils/channels.h"

namespace tavik::Filename {

inline constexpr std::string_view current_dir_name = ".";
inline constexpr std::string_view dir_sep = "/";

// dir and file with one "/" between them, unless dir is empty or already ends with "/".
std::string concat(std::string_view dir, std::string_view file);

// Does not begin with "/".
bool is_relative(std::string_view name);
// Relative and not beginning with "./" or "../": the names searched in directory lists.
bool is_implicit(std::string_view name);

// The directory part ("." for a name without "/") and the base part (trailing slashes ignored;
// "/" for a name of slashes only, "." for the empty name).
std::string dirname(std::string_view name);
std::string basename(std::string_view name);

// The extension: from the last "." of the base part, dot included; "" when there is none.
std::string extension(std::string_view name);
// The name without its extension.
std::string remove_extension(std::string_view name);

// The name quoted for the POSIX shell: in single quotes, each single quote inside written as
// '\''.
std::string quote(std::string_view name);

// The directory of temporary files: TMPDIR when set and not empty, else "/tmp".
std::string get_temp_dir_name();

struct temp_file {
  std::string name;
  std::unique_ptr<out_channel> channel;
};

// Creates a new file named prefix, six random hexadecimal digits and suffix in dir, exclusively
// (never an existing file), opened for writing with the open flags `mode` and permissions
// `perms` less the process's mask. A failed creation is retried with new digits up to 1000
// more times; then the last Sys_error passes on.
temp_file open_temp_file(std::string_view dir, std::string_view prefix, std::string_view suffix,
                         unsigned mode = Open_text, int perms = 0600);

}  // namespace tavik::Filename
