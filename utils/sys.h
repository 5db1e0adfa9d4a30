// The process: its argument vector and environment.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tavik/utils/exn.h"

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

// Runs the command line through the shell: the shell's exit status, 128 plus the signal number
// when the shell was killed by a signal, 255 when no shell could be started.
int command(const std::string& cmdline);
// The file the process runs (its argv[0] when the system does not say).
std::string executable_name();

}  // namespace tavik::Sys
