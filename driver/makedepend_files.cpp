// The dependency tool's load path, the search for a module's source file and the compiled files
// that make must build first, and map files.
#include <optional>
#include <string>
#include <vector>

#include "tavik/driver/makedepend.h"
#include "tavik/parsing/location.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/config.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/filename.h"
#include "tavik/utils/format.h"
#include "tavik/utils/misc_files.h"
#include "tavik/utils/sys.h"

namespace tavik::Makedepend {

// Caches a failed listing as empty too, so a bad directory is reported on its first lookup and not
// again while its entry stays in `dirs`. The reference stays good while other directories are
// added, because std::map does not move its elements; `load_path` relies on this by keeping
// pointers to the listings.
const std::vector<std::string>& readdir(const std::string& dir) {
  if (auto found = dirs.find(dir); found != dirs.end()) return found->second;
  std::vector<std::string> entries;
  try {
    entries = Sys::readdir(dir);
  } catch (const Sys_error& e) {
    Format::eprintf("@[Bad -I option: %s@]@.", e.text());
    Error_occurred::set();
  }
  return dirs.emplace(dir, std::move(entries)).first->second;
}

void add_to_load_path(const std::string& dir) {
  std::string name = Misc::expand_directory(Config::standard_library, dir);
  // Looked up before `name` is moved into the new entry on the next line; merging the two could
  // read an emptied name.
  const std::vector<std::string>* entries = &readdir(name);
  // Inserting at the front means the directory added last is searched first: adding "a" and then
  // "b" leaves the order b, a.
  load_path.insert(load_path.begin(), {std::move(name), entries});
}

// A rejected suffix leaves the list unchanged and processing goes on; the error flag only affects
// the final status.
void add_to_synonym_list(std::vector<std::string>& synonyms, const std::string& suffix) {
  if (suffix.size() > 1 && suffix[0] == '.') {
    synonyms.insert(synonyms.begin(), suffix);
    return;
  }
  Format::eprintf("@[Bad suffix: '%s'@]@.", suffix);
  Error_occurred::set();
}

// Examples: "src/a.b.qx" gives "src/a.b", while ".x" comes back unchanged.
std::string chop_extension(const std::string& file) {
  const size_t base = file.rfind('/') == std::string::npos ? 0 : file.rfind('/') + 1;
  const size_t dot = file.rfind('.');
  // A dot before the last slash belongs to a directory, so "lib.d/foo" has no extension to cut.
  if (dot == std::string::npos || dot < base) return file;
  // A dot preceded only by dots in the base name ("..x", ".x") starts no extension.
  for (size_t i = base; i < dot; ++i)
    if (file[i] != '.') return file.substr(0, dot);
  return file;
}

// "src/foo.qx" gives "Foo". Only an ASCII first letter is changed; an empty name or one starting
// with another byte is kept as it is.
std::string module_name_of_file(const std::string& file) {
  std::string name = Filename::basename(chop_extension(file));
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z')
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

bool exists_with_suffix(const std::string& base, const std::vector<std::string>& suffixes) {
  for (const std::string& suffix : suffixes)
    if (Sys::file_exists(base + suffix)) return true;
  return false;
}

namespace {

// Matches names exactly against the cached listings, in load path order, without asking the file
// system again. Within one directory the first matching entry of the listing wins, whichever
// candidate it equals, so an implementation may be returned although an interface stands beside
// it. find_dependency copes with this by keeping only the base name and testing the suffixes
// itself.
std::optional<std::string> find_module_file(const std::string& name) {
  std::string uncapitalised = name;
  if (!uncapitalised.empty() && uncapitalised[0] >= 'A' && uncapitalised[0] <= 'Z')
    uncapitalised[0] = static_cast<char>(uncapitalised[0] - 'A' + 'a');
  std::vector<std::string> candidates;
  for (const std::vector<std::string>* suffixes : {&qxi_synonyms, &qx_synonyms})
    for (const std::string& suffix : *suffixes) {
      candidates.push_back(name + suffix);
      candidates.push_back(uncapitalised + suffix);
    }
  for (const load_path_dir& dir : load_path)
    for (const std::string& entry : *dir.entries)
      for (const std::string& candidate : candidates)
        if (entry == candidate)
          return dir.name == "." ? entry : Filename::concat(dir.name, entry);
  return std::nullopt;
}

// Keeps the order of `added`, but successive calls stack up: files of the module handled last come
// first in the list.
void put_in_front(std::vector<std::string>& list, std::vector<std::string> added) {
  list.insert(list.begin(), std::make_move_iterator(added.begin()),
              std::make_move_iterator(added.end()));
}

}  // namespace

std::string find_module_in_load_path(const std::string& name) {
  if (std::optional<std::string> file = find_module_file(name)) return *file;
  throw Not_found();
}

dependency_lists find_dependency(file_kind target_kind, const std::string& module_name,
                                 dependency_lists lists) {
  // A module with no source on the load path adds nothing, so the rules mention only modules that
  // are found there.
  const std::optional<std::string> file = find_module_file(module_name);
  if (!file) return lists;
  const std::string base = chop_extension(*file);
  const std::string zqi_file = base + ".zqi";
  const std::string zqx_file = base + ".zqx";
  std::vector<std::string> bytecode;
  std::vector<std::string> native;
  // With an interface, bytecode needs just the .zqi. Native code also looks at the implementation:
  // for foo.qxi with foo.qx, the native list gets foo.zqx by default, and under `all_dependencies`
  // foo.zqi plus foo.zqx for an implementation target but foo.zqi alone for an interface target.
  if (exists_with_suffix(base, qxi_synonyms)) {
    const bool has_impl = exists_with_suffix(base, qx_synonyms);
    bytecode = {zqi_file};
    if (!all_dependencies)
      native = {has_impl ? zqx_file : zqi_file};
    else if (target_kind == file_kind::Impl && has_impl)
      native = {zqi_file, zqx_file};
    else
      native = {zqi_file};
  } else if (!all_dependencies) {
    // Without an interface the .zqi is no target of its own here, so the compiled implementation
    // stands in for it. Under `native_only` that must be the .zqx even in the bytecode list,
    // because print_qxi_dependencies prints that list in every mode.
    bytecode = {native_only ? zqx_file : base + ".zqo"};
    native = {zqx_file};
  } else {
    // Naming the .zqi is possible here because print_qx_dependencies, under `all_dependencies`,
    // lists it as an extra target of an implementation that has no interface.
    bytecode = {zqi_file};
    native = target_kind == file_kind::Impl ? std::vector<std::string>{zqi_file, zqx_file}
                                            : std::vector<std::string>{zqi_file};
  }
  put_in_front(lists.first, std::move(bytecode));
  put_in_front(lists.second, std::move(native));
  return lists;
}

// ---- Map files ----

void dump_map(const Depend::name_set& shown, Format::formatter& ppf, const Depend::scope& s) {
  s.iter([&](const std::string& name, const Depend::module_node& node) {
    // A node whose free names were all shown already prints as a signature with its members;
    // otherwise it prints as an alias of the smallest new name. With {A} shown and {A, B} free,
    // the output is "= B".
    const Depend::name_set rest = node.free.diff(shown);
    if (rest.is_empty()) {
      const Depend::name_set inner = shown.union_(node.free);
      auto members = [&](Format::formatter& f, const Depend::scope& m) { dump_map(inner, f, m); };
      Format::fprintf(ppf, "@ @[<hv2>module %s : sig%a@;<1 -2>end@]", name, members,
                      node.members);
    } else {
      Format::fprintf(ppf, "@ module %s = %s", name, rest.min_elt());
    }
  });
}

void parse_map(const std::string& file) {
  const bool transparent = Clflags::transparent_modules;
  // The flag is global and must hold only while the map is read, so it is put back on both exits.
  // The catch is needed because process_file can rethrow a failure it has no report for.
  Clflags::transparent_modules = true;
  map_result read;
  try {
    read = process_file<map_result>(
        file, [](const std::string& f) { return process_qx_map(f); },
        [](const std::string& f) { return process_qxi_map(f); }, map_result{});
  } catch (...) {
    Clflags::transparent_modules = transparent;
    throw;
  }
  Clflags::transparent_modules = transparent;
  const Depend::name_set& free_names = read.first;
  const Depend::scope& bindings = read.second;
  const std::string module_name = module_name_of_file(file);
  // Also reached for a missing file or an unknown suffix, since both yield the default empty
  // result. The module is still bound below, to a node without members.
  if (bindings.is_empty()) {
    Location::print_report(Format::err_formatter(),
                           Location::error(file + " : empty map file or parse error"));
    Error_occurred::set();
  }
  const Depend::module_node node = Depend::make_node(bindings);
  if (debug) {
    auto names = [&](Format::formatter& f) {
      free_names.iter([&](const std::string& n) { Format::fprintf(f, " %s", n); });
    };
    auto dump = [&](Format::formatter& f, const Depend::scope& s) { dump_map(free_names, f, s); };
    Format::printf("@[<v>%s:%t%a@]@.", file, names, dump,
                   Depend::scope::singleton(module_name, node));
  }
  module_map = module_map.add(module_name,
                              Depend::weaken_map(Depend::name_set::singleton(module_name), node));
}

}  // namespace tavik::Makedepend
