// The load path: the directories in which compiled interfaces and other artefacts are looked up
// by file name.
//
// Each directory is listed once, when it enters the load path, and the names of its files are
// kept, so that looking up a bare file name is a table look-up with no access to the file
// system. Files created in a directory after it entered the load path are found only by names
// with a directory part, or after the directory is read again (`init`, `add_dir`).
//
// The state (two name tables and the directory list) is registered with Local_store, so
// resetting the resettable state empties the load path too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavik::Load_path {

namespace Dir {

// A directory as it was when read: its path as given and the names of its files.
struct t {
  std::string path;
  std::vector<std::string> files;  // in the order the system listed them
};

// Lists the directory ("." for the empty path). A directory that cannot be read has no files;
// that is no error.
t create(const std::string& path);
inline const std::string& path(const t& d) { return d.path; }
inline const std::vector<std::string>& files(const t& d) { return d.files; }

}  // namespace Dir

// Start-up: registers the load path's cells with Local_store; the load path starts empty.
void init();

// Sets the load path to these directories, in this search order, reading each one now.
void init(const std::vector<std::string>& paths);

// Empties the load path.
void reset();

// add(Dir::create(path)).
void add_dir(const std::string& path);
// Puts the directory last in search order: its names count only where no earlier directory
// (or earlier name of its own listing) has the same key.
void add(Dir::t dir);
// Puts the directory first in search order: its names replace entries with the same keys.
void prepend_dir(Dir::t dir);
// Removes every directory whose path is exactly this text; when any was removed, rebuilds the
// tables from the kept file lists (without reading directories again).
void remove_dir(const std::string& path);

// The directories, and their paths, in search order.
const std::vector<Dir::t>& get();
// Sets the load path to these directories as they were read, without reading them again: what a
// unit started from another's continuation gives back to the outer unit when it ends.
void restore(std::vector<Dir::t> dirs);
std::vector<std::string> get_paths();

// The full name (directory path joined with the name) of a file. A bare name is looked up in
// the tables of the listed directories, without touching the file system; any other name is
// searched on disk by Misc::find_in_path over get_paths(). Not_found when there is none.
std::string find(std::string_view name);
// The same, also finding a file whose name differs only in the case of its first letter: the
// name with its first letter lowered is preferred within each directory.
std::string find_uncap(std::string_view name);

}  // namespace tavik::Load_path
