#include "tavik/utils/load_path.h"

#include <algorithm>

#include "tavik/utils/exn.h"
#include "tavik/utils/filename.h"
#include "tavik/utils/local_store.h"
#include "tavik/utils/misc_files.h"
#include "tavik/utils/misc_text.h"
#include "tavik/utils/sys.h"

namespace tavik::Load_path {

namespace {

using table = Misc::Stdlib::String::Tbl<std::string>;

// Registered with Local_store by init().
Local_store::cell<table> files;        // base name -> full name
Local_store::cell<table> files_uncap;  // base name with its first letter lowered -> full name
Local_store::cell<std::vector<Dir::t>> dirs;  // in search order

std::string uncapitalize(std::string_view name) {
  std::string s(name);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

// Enters the directory's names into both tables; `replace` decides whether an entry already
// present for a key gives way.
void enter(const Dir::t& dir, bool replace) {
  for (const std::string& base : dir.files) {
    std::string full = Filename::concat(dir.path, base);
    std::string key_uncap = uncapitalize(base);
    if (replace) {
      files->replace(base, full);
      files_uncap->replace(key_uncap, std::move(full));
    } else {
      if (!files->mem(base)) files->add(base, full);
      if (!files_uncap->mem(key_uncap)) files_uncap->add(std::move(key_uncap), std::move(full));
    }
  }
}

// Refills the tables from `dirs` so that earlier directories win: visiting from the last one
// with replacement leaves the first directory's entries in place.
void refill() {
  files->clear();
  files_uncap->clear();
  for (auto d = dirs->rbegin(); d != dirs->rend(); ++d) enter(*d, true);
}

bool is_bare(std::string_view name) { return Filename::basename(name) == name; }

}  // namespace

Dir::t Dir::create(const std::string& path) {
  try {
    return {path, Sys::readdir(path.empty() ? std::string(Filename::current_dir_name) : path)};
  } catch (const Sys_error&) {
    return {path, {}};
  }
}

void init() {
  auto new_table = [](size_t size) { return table(size); };
  Local_store::s_table(files, new_table, 42);
  Local_store::s_table(files_uncap, new_table, 42);
  Local_store::s_ref(dirs, {});
}

void init(const std::vector<std::string>& paths) {
  reset();
  dirs->reserve(paths.size());
  for (const std::string& p : paths) dirs->push_back(Dir::create(p));
  refill();
}

void reset() {
  files->clear();
  files_uncap->clear();
  dirs->clear();
}

void add_dir(const std::string& path) { add(Dir::create(path)); }

void add(Dir::t dir) {
  enter(dir, false);
  dirs->push_back(std::move(dir));
}

void prepend_dir(Dir::t dir) {
  enter(dir, true);
  dirs->insert(dirs->begin(), std::move(dir));
}

void remove_dir(const std::string& path) {
  auto removed =
      std::remove_if(dirs->begin(), dirs->end(), [&](const Dir::t& d) { return d.path == path; });
  if (removed == dirs->end()) return;
  dirs->erase(removed, dirs->end());
  refill();
}

const std::vector<Dir::t>& get() { return *dirs; }

void restore(std::vector<Dir::t> kept) {
  *dirs = std::move(kept);
  refill();
}

std::vector<std::string> get_paths() {
  std::vector<std::string> paths;
  paths.reserve(dirs->size());
  for (const Dir::t& d : *dirs) paths.push_back(d.path);
  return paths;
}

// The library never runs interactively, so bare names always go through the tables.
std::string find(std::string_view name) {
  if (!is_bare(name)) return Misc::find_in_path(get_paths(), name);
  return files->find(std::string(name));
}

std::string find_uncap(std::string_view name) {
  if (!is_bare(name)) return Misc::find_in_path_uncap(get_paths(), name);
  return files_uncap->find(uncapitalize(name));
}

}  // namespace tavik::Load_path
