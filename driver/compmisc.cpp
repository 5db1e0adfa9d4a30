/*
 * Prepares what a unit is typed under: a load path joined from three directory lists, an initial
 * environment with restarted counters, an output for debugging dumps, and flags filled from
 * environment variables where still unset. Compile_common::with_info calls init_path, then
 * initial_env, then runs the unit's continuation inside with_ppf_dump.
 */
#include "tavik/driver/compmisc.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "tavik/driver/compenv.h"
#include "tavik/parsing/location.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/typers/typemod_modtypes.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/shape_uid.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/config.h"
#include "tavik/utils/filename.h"
#include "tavik/utils/format.h"
#include "tavik/utils/load_path.h"
#include "tavik/utils/misc_cleanup.h"
#include "tavik/utils/misc_files.h"
#include "tavik/utils/sys.h"
#include "tavik/utils/warnings.h"

namespace tavik::Compmisc {

void init_path(const std::string& dir) {
  std::vector<std::string> dirs = Clflags::include_dirs;
  // The list is newest first and walked backwards below, so the front is searched last: "+threads"
  // comes after the "-I" directories.
  if (Clflags::use_threads) dirs.insert(dirs.begin(), "+threads");
  // Newest first, the later ones in front.
  std::vector<std::string> l = Compenv::last_include_dirs;
  l.insert(l.end(), dirs.begin(), dirs.end());
  l.insert(l.end(), Compenv::first_include_dirs.begin(), Compenv::first_include_dirs.end());
  // With first {f2, f1}, "-I" {b, a} and last {z2, z1}, the backward walk gives dir, f1, f2, a, b,
  // z1, z2.
  std::vector<std::string> path{dir};
  for (auto it = l.rbegin(); it != l.rend(); ++it)
    path.push_back(Misc::expand_directory(Config::standard_library, *it));
  for (auto& d : Clflags::std_include_dir()) path.push_back(d);
  Load_path::init(path);
  Env::reset_cache();  // what was found through the old path must be looked up again
}

namespace detail {

std::optional<std::string> env_value(std::string_view var) {
  return Sys::getenv_opt(std::string(var));
}

void bad_env_variable(std::string_view var, std::string_view usage) {
  Location::prerr_warning(
      Location::none,
      Warnings::Bad_env_variable{.variable = std::string(var), .message = std::string(usage)});
}

void with_ppf_dump(std::string_view file_prefix, const std::function<void(Format::formatter&)>& f) {
  std::unique_ptr<out_channel> oc;
  if (Clflags::dump_dir) {
    const std::string& dir = *Clflags::dump_dir;
    // The prefix may contain directories of its own, so the parent of the joined path is created,
    // not just dir.
    make_directory(Filename::dirname(Filename::concat(dir, file_prefix)));
    oc = Filename::open_temp_file(dir, std::string(file_prefix) + ".", ".dump").channel;
  } else if (Clflags::dump_into_file) {
    oc = open_out(std::string(file_prefix) + ".dump");
  } else {
    return f(Format::err_formatter());
  }
  Format::formatter ppf(*oc);
  Misc::try_finally({.always =
                         [&] {
                           // Flushed before the close, since text still held by the formatter
                           // needs the channel open.
                           Format::pp_print_flush(ppf);
                           oc->close();
                         }},
                    [&] { f(ppf); });
}

}  // namespace detail

void read_clflags_from_env() {
  set_from_env(Clflags::color, Clflags::color_reader);
  // NO_COLOR counts by its presence, whatever its value, and only when TAVIK_COLOR left the cell
  // unset.
  if (!Clflags::color && Sys::getenv_opt("NO_COLOR")) Clflags::color = Misc::Color::setting::Never;
  set_from_env(Clflags::error_style, Clflags::error_style_reader);
}

void make_directory(const std::string& dir) {
  if (Sys::file_exists(dir)) return;
  // Stops at the nearest existing ancestor: with only a present, a/b/c makes a/b, then a/b/c.
  make_directory(Filename::dirname(dir));
  Sys::mkdir(dir, 0777);
}

const Env::t* initial_env() {
  Ident::reinit();
  Shape::Uid::reinit();
  std::optional<std::string> opened;
  if (!Clflags::nopervasives) opened = "Stdlib";
  // The "-open" modules are stored newest first.
  std::vector<std::string> to_open(Clflags::open_modules.rbegin(), Clflags::open_modules.rend());
  return Typemod::initial_env(Location::in_file("command line"), true, opened, to_open);
}

}  // namespace tavik::Compmisc
