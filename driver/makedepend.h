// The dependency tool "diduvovo": for each source file on its command line it preprocesses and
// parses the file, collects the modules it refers to (Depend), finds the files that provide them
// through its own load path, and prints make rules, the raw module names, or the files sorted by
// their mutual dependencies. Map files ("-map") bind module aliases for the files after them.
//
// All state lives in the cells below for one run. File arguments are deferred until the whole
// command line is read, then processed in order; the result is printed once, at the end.
//
// Files: makedepend_state.cpp (the cells, classification and per-file set-up),
// makedepend_files.cpp (load path, module files, map files), makedepend_output.cpp (rules, raw
// form, sorting), makedepend.cpp (readers, lexical approximation, command line).
#pragma once

#include <exception>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/parsing/depend.h"

namespace tavik::Format {
class formatter;
}

namespace tavik::Makedepend {

// Declared in this order: records sort implementations first.
enum class file_kind { Impl, Intf };

// What one source file refers to.
struct dependency_record {
  std::string file;  // as named on the command line
  file_kind kind;
  Depend::name_set names;
};

// A file argument, kept until every option is known.
struct Map_file {
  std::string file;
};
struct Source_file {
  std::string file;
  std::optional<file_kind> kind;  // "-impl", "-intf"; else by suffix
};
using dep_arg = std::variant<Map_file, Source_file>;

// A directory of the load path with its listing (owned by `dirs`).
struct load_path_dir {
  std::string name;
  const std::vector<std::string>* entries;
};

// ---- State ----

// Suffixes of implementation and interface sources, newest first.
extern std::vector<std::string> qx_synonyms;
extern std::vector<std::string> qxi_synonyms;
// Searched from the front; rebuilt before each source or map file.
extern std::vector<load_path_dir> load_path;
// Each directory listed once per run; one that cannot be listed is empty.
extern std::map<std::string, std::vector<std::string>> dirs;
// One record per source file whose reader ran, oldest first.
extern std::vector<dependency_record> files;
// The modules the map files bind: the starting scope of every later file.
extern Depend::scope module_map;

extern bool shared;
extern bool native_only;
extern bool bytecode_only;
extern bool raw_dependencies;
extern bool sort_files;
extern bool all_dependencies;
extern bool nocwd;
extern bool one_line;
extern bool allow_approximation;
extern bool debug;

// Set by every reported error, never cleared: the run then ends with status 2.
namespace Error_occurred {
void set();
bool get();
}  // namespace Error_occurred

// Every cell at its initial value; the module's start-up and reset.
void init();

// ---- Processing one file ----

// The kind the suffix gives: implementation suffixes first, exact comparison of the name's end.
std::optional<file_kind> kind_of_suffix(const std::string& file);

namespace detail {
// Reads the parameters for the file, rebuilds the load path and sets the current input name;
// false when no such file exists.
bool set_up_file(const std::string& file);
// Reports a reader's failure on standard error and sets the error flag (rethrows a failure no
// report knows).
void report_reader_failure(const std::exception_ptr& e);
}  // namespace detail

// The per-file set-up, then the reader; the default result for a missing file or when the reader
// fails (reported).
template <class R, class Reader>
R process_file_as(Reader&& reader, R default_result, const std::string& file) {
  if (!detail::set_up_file(file)) return default_result;
  try {
    return reader(file);
  } catch (...) {
    detail::report_reader_failure(std::current_exception());
    return default_result;
  }
}

// By suffix: the implementation or the interface reader through process_file_as; the default
// result, silently, for any other name.
template <class R, class Impl_reader, class Intf_reader>
R process_file(const std::string& file, Impl_reader&& impl, Intf_reader&& intf, R default_result) {
  const std::optional<file_kind> kind = kind_of_suffix(file);
  if (!kind) return default_result;
  if (*kind == file_kind::Impl) return process_file_as(impl, std::move(default_result), file);
  return process_file_as(intf, std::move(default_result), file);
}

// ---- Module files and map files ----

const std::vector<std::string>& readdir(const std::string& dir);
void add_to_load_path(const std::string& dir);
// "Bad suffix" unless it starts with '.' and has more than one character.
void add_to_synonym_list(std::vector<std::string>& synonyms, const std::string& suffix);
// The source file of the module through the load path; Not_found when there is none.
std::string find_module_in_load_path(const std::string& name);
// (bytecode, native) dependency lists with the module's files put in front.
using dependency_lists = std::pair<std::vector<std::string>, std::vector<std::string>>;
dependency_lists find_dependency(file_kind target_kind, const std::string& module_name,
                                 dependency_lists lists);
// Reads a map file's bindings into module_map.
void parse_map(const std::string& file);
// The debug dump of a scope, names in `shown` not repeated.
void dump_map(const Depend::name_set& shown, Format::formatter& ppf, const Depend::scope& s);

// The file name without its extension: the last '.' of the base name on, when something other
// than '.' comes before it there.
std::string chop_extension(const std::string& file);
// The module a source or map file stands for: its base name without extension, capitalised.
std::string module_name_of_file(const std::string& file);
// Whether the base name followed by one of the suffixes names a file.
bool exists_with_suffix(const std::string& base, const std::vector<std::string>& suffixes);

// ---- Reading sources ----

// The readers of source files: each adds the file's record to `files`. A file that cannot be
// read or parsed is reported; its record then holds the lexical approximation under
// "-allow-approx", else no names (and the error flag is set).
void qx_file_dependencies(const std::string& file);
void qxi_file_dependencies(const std::string& file);
// The readers of map files: (the map's own free module names, the modules it binds); no binding
// when it cannot be parsed.
using map_result = std::pair<Depend::name_set, Depend::scope>;
map_result process_qx_map(const std::string& file);
map_result process_qxi_map(const std::string& file);
// The names the token scanner finds in the source file itself (not the preprocessor's output).
Depend::name_set read_and_approximate(const std::string& file);

// ---- Output ----

// Backslash before each space (after "-slash" conversion).
void print_filename(const std::string& file);
void print_dependencies(const std::vector<std::string>& targets,
                        const std::vector<std::string>& dependencies);
void print_raw_dependencies(const std::string& file, const Depend::name_set& names);
void print_qx_dependencies(const std::string& file, const Depend::name_set& names);
void print_qxi_dependencies(const std::string& file, const Depend::name_set& names);
void print_file_dependencies(const dependency_record& record);
// The records oldest first; prints the files, each after those it waits for, or the cycle
// report.
void sort_files_by_dependencies(const std::vector<dependency_record>& records);
// Every record in file-name order (raw form or rules), or the sorted list under "-sort".
void print_results();

// ---- The tool ----

// Processes the source file by its suffix, or as the kind.
void file_dependencies(const std::string& file);
void file_dependencies_as(file_kind kind, const std::string& file);
void process_dep_arg(const dep_arg& arg);
void process_dep_args(const std::vector<dep_arg>& args);

// Runs the tool on the argument vector (program name first): 0, 2 when an error was reported,
// or the status of an early stop.
int run_main(std::vector<std::string> argv);
// On the process's command line; exits with the status.
[[noreturn]] void main();
// On a driver's command line whose first argument must be "-depend".
[[noreturn]] void main_from_option();

}  // namespace tavik::Makedepend
