// The process: its argument vector and environment.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "utils/exn.h"

namespace tavik::Sys {

// Raised where the user's interrupt is turned into an exception.
class Break : public Constant_exn {
 public:
  Break() : Constant_exn("Stdlib.Sys.Break") {}
};

// The command line, program name first; set once by the program wrapper.
const std::vector<std::string>& argv();
void set_argv(std::vector<std::string> args);

std::optional<std::string> getenv_opt(const std::string& name);

// The file system. Failures raise Sys_error with the file name ("f: No such file or
// directory").
bool file_exists(const std::string& name);  // any kind of file, directories included
void remove(const std::string& name);       // not a directory
void rename(const std::string& from, const std::string& to);  // replaces `to` atomically
// Creates a directory with these permissions less the process's mask.
void mkdir(const std::string& name, int perms);
// The names of a directory's entries, "." and ".." left out, in the order the system lists them.
std::vector<std::string> readdir(const std::string& name);
// The working directory.
std::string getcwd();

}  // namespace tavik::Sys
