// What a driver's compiler parameters and command line collect besides the flag store: the
// lists given before and after the command-line arguments, the parameter keys to ignore, the
// deferred file actions, and two flags. Every list holds its newest element first. Part of
// Compenv (driver/compenv.h).
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace tavik::Compenv {

// ---- File actions ----

// Compile an implementation source.
struct Impl_file {
  std::string name;
};
// Compile an interface source.
struct Intf_file {
  std::string name;
};
// Compile a C source with the C compiler.
struct C_file {
  std::string name;
};
// A file given for linking, or a saved intermediate representation.
struct Other_file {
  std::string name;
};
// C objects, libraries and linker options from "-cclib".
struct Object_list {
  std::vector<std::string> names;
};
// Shared libraries from "-dllib".
struct Dll_list {
  std::vector<std::string> names;
};
using file_action = std::variant<Impl_file, Intf_file, C_file, Other_file, Object_list, Dll_list>;

// ---- Parameter lists ----

// "first": given before the command-line arguments are applied (TAVIKPARAM items before "_");
// "last": for the later positions (the parameter file and TAVIKPARAM items after "_").
extern std::vector<std::string> first_include_dirs;
extern std::vector<std::string> last_include_dirs;
extern std::vector<std::string> first_ccopts;  // also "-ccopt" and "-function-sections"
extern std::vector<std::string> last_ccopts;
extern std::vector<std::string> first_ppx;  // also "-ppx"
extern std::vector<std::string> last_ppx;
extern std::vector<std::string> first_objfiles;
extern std::vector<std::string> last_objfiles;
// Parameter keys ignored silently.
extern std::vector<std::string> can_discard;
extern std::vector<file_action> deferred_actions;
// The driver stops after compiling (no linking).
extern bool stop_early;
// A C object file or C library was named on the command line.
extern bool has_linker_inputs;

// Empties every list and clears both flags; also the module's reset.
void init();

}  // namespace tavik::Compenv
