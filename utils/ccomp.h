// Command lines of the external C toolchain: the C compiler, the archiver and the linker, run
// through the shell.
//
// Every file or directory name put into a command is quoted for the shell; option texts of the
// user or the configuration (C options, the "-cc" command, extra options) go in unchanged,
// since running them is the point. File lists longer than a command line may hold go into a
// response file ("@file"), removed when the program exits. No state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::Ccomp {

enum class link_mode { Link_exe, Link_dll, Link_main_dll, Link_partial };

// Runs the command line through the shell and returns its exit status: the shell's status, or
// 128 plus the signal number when the shell was killed by a signal, or 255 when no shell could
// be started; never 0 unless the command succeeded. Echoed as "+ command" on standard error
// under "-verbose". Status 127 (the shell could not find or run the command) raises Sys_error
// with the command line.
int command(const std::string& cmdline);
// command, status ignored.
void run_command(const std::string& cmdline);

// The non-empty names, quoted and joined by blanks; when response files are allowed and that
// text reaches the system's limit (65536 characters, 4096 on Win32), a response file holding
// the quoted names, one per line, and its quoted "@file" argument instead.
std::string quote_files(bool response_files, const std::vector<std::string>& names);
// The same over the non-empty names, each preceded by prefix inside its quoted word.
std::string quote_prefixed(bool response_files, std::string_view prefix,
                           const std::vector<std::string>& names);
// "" or the quoted name.
std::string quote_optfile(const std::optional<std::string>& name);
// Writes the items, one per line, to a new private file of the temporary directory (removed at
// exit) and returns its quoted "@file" argument.
std::string build_response_file(const std::vector<std::string>& items);

// Prints the lines of the captured compiler output file on standard output, but a first line
// that is the source file's base name, then deletes the file (also after a failure).
void display_msvc_output(const std::string& file, const std::string& name);

struct compile_options {
  std::optional<std::string> output;       // "-o <output>"
  std::string opt;                         // extra options, unchanged
  std::optional<std::string> stable_name;  // the source's name in debugging information
};
// Compiles the C source with the configured compiler (or "-cc"), the C options, the include
// directories and the standard library's; returns the exit status.
int compile_file(const std::string& name, const compile_options& o = {});

// Builds the archive of the objects (after removing an old one); 0 without running anything
// for no objects.
int create_archive(const std::string& archive, const std::vector<std::string>& files);

// Each "-lname" replaced by the path of "libname.a" on the load path, or that file name when
// it is not there.
std::vector<std::string> expand_libname(const std::vector<std::string>& options);
// Each "-Wl,a,b" replaced by "a b".
std::vector<std::string> remove_Wl(const std::vector<std::string>& options);

// Links the files and options into output (an executable, a shared library or one object);
// returns the exit status. Profiled as "c-linker".
int call_linker(link_mode mode, const std::string& output, const std::vector<std::string>& files,
                const std::string& extra);

}  // namespace tavik::Ccomp
