// The dependency tool's cells, the classification of files by suffix and the set-up before each
// file is read.
#include <string>
#include <vector>

#include "tavik/driver/compenv.h"
#include "tavik/driver/makedepend.h"
#include "tavik/parsing/location.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"
#include "tavik/utils/sys.h"

namespace tavik::Makedepend {

std::vector<std::string> qx_synonyms;
std::vector<std::string> qxi_synonyms;
std::vector<load_path_dir> load_path;
std::map<std::string, std::vector<std::string>> dirs;
std::vector<dependency_record> files;
Depend::scope module_map;

bool shared = false;
bool native_only = false;
bool bytecode_only = false;
bool raw_dependencies = false;
bool sort_files = false;
bool all_dependencies = false;
bool nocwd = false;
bool one_line = false;
bool allow_approximation = false;
bool debug = false;

namespace Error_occurred {
namespace {
bool error_occurred = false;
}
void set() { error_occurred = true; }
bool get() { return error_occurred; }
}  // namespace Error_occurred

void init() {
  qx_synonyms = {".qx"};
  qxi_synonyms = {".qxi"};
  load_path.clear();
  dirs.clear();
  files.clear();
  module_map = {};
  for (bool* flag : {&shared, &native_only, &bytecode_only, &raw_dependencies, &sort_files,
                     &all_dependencies, &nocwd, &one_line, &allow_approximation, &debug})
    *flag = false;
  Error_occurred::error_occurred = false;
}

std::optional<file_kind> kind_of_suffix(const std::string& file) {
  auto ends_with_one_of = [&](const std::vector<std::string>& suffixes) {
    for (const std::string& suffix : suffixes)
      if (file.ends_with(suffix)) return true;
    return false;
  };
  if (ends_with_one_of(qx_synonyms)) return file_kind::Impl;
  if (ends_with_one_of(qxi_synonyms)) return file_kind::Intf;
  return std::nullopt;
}

namespace detail {

bool set_up_file(const std::string& file) {
  // Outside the reader's trap: a broken parameter file ends the run.
  Compenv::readenv(Format::err_formatter(), Compenv::Pos_compile{file});
  load_path.clear();
  // Each directory goes to the front: "." is searched first, then the lists newest element last
  // (command-line order for those the options fill).
  auto add_all = [](const std::vector<std::string>& list) {
    for (const std::string& dir : list) add_to_load_path(dir);
  };
  add_all(Compenv::last_include_dirs);
  add_all(Clflags::include_dirs);
  add_all(Compenv::first_include_dirs);
  if (!nocwd) add_to_load_path(".");
  Location::input_name = file;
  return Sys::file_exists(file);
}

void report_reader_failure(const std::exception_ptr& e) {
  Error_occurred::set();
  Location::report_exception(Format::err_formatter(), e);
}

}  // namespace detail

}  // namespace tavik::Makedepend
