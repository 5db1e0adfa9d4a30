// A driver's command line: the file actions its file names stand for, deferred while the
// options are read and then carried out in command-line order; output and unit names derived
// from source names; the parse of the command line with the registered options; and the one
// exception that carries the status of every early stop. Part of Compenv (driver/compenv.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavik/driver/compenv_state.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"

namespace tavik::Format {
class formatter;
}

namespace tavik::Compenv {

// Every early stop of a driver (version or help printed, usage error, fatal error); the main
// program exits with the status.
class Exit_with_status : public Exn {
 public:
  explicit Exit_with_status(int status) : status(status) {}
  std::string to_string() const override;
  int status;
};

// What carrying out the file actions needs of the driver.
struct driver {
  Format::formatter& log;  // reports of the parameters read before each file
  // (start pass, source file, output prefix)
  std::function<void(Clflags::Compiler_pass::t, const std::string&, const std::string&)>
      compile_implementation;
  // (source file, output prefix)
  std::function<void(const std::string&, const std::string&)> compile_interface;
  std::string ext_obj;  // suffix of compiled implementations (".zqo")
  std::string ext_lib;  // suffix of libraries (".zqa")
};

// ---- File actions ----

// By suffix: ".qx" and ".qxt" implementations, the interface suffix interfaces, ".c" C files,
// anything else a file for linking.
file_action action_of_file(const std::string& name);
void defer(file_action action);
// The handlers of anonymous arguments, "-impl" and "-intf".
void anonymous(const std::string& name);
void impl(const std::string& name);
void intf(const std::string& name);

// Checks the deferred actions against "-c", "-o" and "-a", carries them out in command-line
// order (the list stays), and sets stop_early.
void process_deferred_actions(const driver& d);
void process_action(const driver& d, const file_action& action);

// The object files to link in the order they were given; with the parameters' ones (first
// before the command line's, last after) when `with_params`.
std::vector<std::string> get_objfiles(bool with_params);

// ---- Names ----

// The output prefix for compiling source: the "-o" name for the first file compiled under
// "-c" (then forgotten), else the source name; without extension.
std::string output_prefix(const std::string& source);
// The name, or a fatal error asking for "-o".
std::string extract_output(const std::optional<std::string>& name);
// The name, or the configured default executable name.
std::string default_output(const std::optional<std::string>& name);
// "dir/x.c" gives "x.o".
std::string c_object_of_filename(const std::string& name);
// The unit name of the output prefix: its base name up to the first '.', capitalised; checked
// with check_unit_name.
std::string module_of_filename(const std::string& source, const std::string& prefix);
// A capital ASCII letter, then ASCII letters, digits, '_' and '\''.
bool is_unit_name(std::string_view name);
// Warning 24 in the file when the name is not a unit name.
void check_unit_name(const std::string& file, const std::string& name);

// ---- Command line and exits ----

// Parses argv after the index in `current` (0 when null: right after the program name) with
// the registered options (Clflags::registered_arguments), advancing `current`. A usage error
// prints its message and "Usage: ..." on standard error, a help request the options on
// standard output; both raise Exit_with_status (2, 0).
void parse_arguments(size_t* current, std::vector<std::string>& argv,
                     const std::function<void(const std::string&)>& anonymous,
                     std::string_view program);

// "The Tavik <kind>, version <v>" and the standard library directory; Exit_with_status 0.
[[noreturn]] void print_version_and_library(std::string_view compiler_kind);
[[noreturn]] void print_version_string();
[[noreturn]] void print_standard_library();
// The message on standard error; Exit_with_status 2.
[[noreturn]] void fatal(std::string_view message);

}  // namespace tavik::Compenv
