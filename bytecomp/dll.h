// Shared stub libraries: the C primitives the interpreter lacks come from libraries named
// "dll<name>.so", searched in a list of directories. For linking, a library is opened only to
// read its symbol table; for a toplevel running inside the interpreter it is loaded into the
// process and its primitives registered with the interpreter.
//
// The search path comes from VESK_LD_LIBRARY_PATH, the paths recorded in an executable and the
// file "ld.conf" of the standard library directory, one directory per line. An empty entry (an
// empty line, "a::b") stands for the current directory, so a library there is found as
// "./dll<name>.so": whoever can write the working directory or those settings chooses the code
// loaded in Load_code mode, as the loader's own search path would.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tavik/utils/binutils.h"

namespace tavik::Dll {

enum class open_mode { Check_symbols, Load_code };

struct Symbols_only {
  Binutils::t symbols;
};
struct Loaded {
  void* handle;
};
using opened_lib = std::variant<Symbols_only, Loaded>;

// A symbol that a library opened for checking defines; a symbol's address in a loaded library.
struct Prim_present {};
struct Prim_at {
  void* address;
};
using primitive_address = std::variant<Prim_present, Prim_at>;

// ---- State ----

extern std::vector<std::string> search_path;           // in search order
extern std::vector<opened_lib> opened_dlls;            // most recently opened first
extern std::vector<std::string> names_of_opened_dlls;  // full file names, most recent first
extern bool linking_in_core;

// ---- Operations ----

// "libfoo.so" gives "libfoo", "-lfoo" gives "dllfoo"; any other text is kept.
std::string extract_dll_name(const std::string& file);
// Opens "<name>.so" found on the search path (or under that bare name), once per full name.
// Failure "<full name>: <reason>" when it cannot be read or loaded; Sys_error when it cannot
// be opened for checking.
void open_dll(open_mode mode, const std::string& name);
void open_dlls(open_mode mode, const std::vector<std::string>& names);
// Unloads the loaded libraries and forgets every opened one.
void close_all_dlls();
// The first opened library defining the primitive; a loaded library found after others is
// moved to the front.
std::optional<primitive_address> find_primitive(const std::string& name);
// In in-core mode, registers the address with the interpreter, which must number it num.
void synchronize_primitive(int num, const primitive_address& address);

// In front of the search path, in their order.
void add_path(const std::vector<std::string>& dirs);
// Every entry equal to one of dirs removed.
void remove_path(const std::vector<std::string>& dirs);

std::vector<std::string> ld_conf_contents();
std::vector<std::string> ld_library_path_contents();
// The directories of a NUL-separated list (an executable's DLPT section).
std::vector<std::string> split_dll_path(const std::string& path);

// The search path for linking: VESK_LD_LIBRARY_PATH, then ld.conf unless nostdlib.
void init_compile(bool nostdlib);
// In-core mode: VESK_LD_LIBRARY_PATH, the executable's paths, ld.conf; the interpreter's own
// libraries as the opened ones. Without an interpreter it fails after setting the path.
void init_toplevel(const std::string& dllpath);

// Forgets everything (libraries are not closed) and leaves in-core mode; also the start-up.
void reset();

}  // namespace tavik::Dll
