/*
 * Looks names up in search paths, copies between channels and replaces files by way of a
 * temporary. The look-ups test for existence, return the first hit and raise Not_found when the
 * directories run out. via_temporary opens, writes, closes and renames in that order; a failure
 * after the opening goes through remove_file, which swallows system errors so that the earlier
 * failure is the one reported.
 */
#include "tavik/utils/misc_files.h"

#include <algorithm>

#include "tavik/utils/config.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/filename.h"
#include "tavik/utils/sys.h"

namespace tavik::Misc {

std::string find_in_path(const std::vector<std::string>& path, std::string_view name) {
  if (!Filename::is_implicit(name)) {
    std::string n(name);
    if (Sys::file_exists(n)) return n;
    throw Not_found();
  }
  for (const std::string& dir : path) {
    std::string full = Filename::concat(dir, name);
    if (Sys::file_exists(full)) return full;
  }
  throw Not_found();
}

// Removes "." components: a relative result starts with "./".
static std::string simplify(const std::string& s) {
  std::string dir = Filename::dirname(s);
  // dirname leaves a root or "." as it is, which ends the recursion: "lib/./x.qx" goes through
  // "lib/." and "lib" down to ".", and is rebuilt as "./lib/x.qx".
  if (dir == s) return s;
  std::string base = Filename::basename(s);
  if (base == Filename::current_dir_name) return simplify(dir);
  return Filename::concat(simplify(dir), base);
}

std::string find_in_path_rel(const std::vector<std::string>& path, std::string_view name) {
  for (const std::string& dir : path) {
    std::string full = simplify(Filename::concat(dir, name));
    if (Sys::file_exists(full)) return full;
  }
  throw Not_found();
}

std::string find_in_path_uncap(const std::vector<std::string>& path, std::string_view name) {
  std::string lowered(name);
  // Lowers ASCII letters alone, whatever the locale; the empty test comes first because index 0 is
  // read.
  if (!lowered.empty() && lowered[0] >= 'A' && lowered[0] <= 'Z') lowered[0] += 'a' - 'A';
  for (const std::string& dir : path) {
    std::string full = Filename::concat(dir, lowered);
    if (Sys::file_exists(full)) return full;
    full = Filename::concat(dir, name);
    if (Sys::file_exists(full)) return full;
  }
  throw Not_found();
}

void remove_file(const std::string& filename) {
  try {
    if (Sys::file_exists(filename)) Sys::remove(filename);
  } catch (const Sys_error&) {
  }
}

std::string expand_directory(std::string_view std_dir, std::string_view name) {
  if (!name.empty() && name[0] == '+') return Filename::concat(std_dir, name.substr(1));
  return std::string(name);
}

std::vector<std::string> split_path_contents(std::string_view s, std::optional<char> sep) {
  std::vector<std::string> dirs;
  if (s.empty()) return dirs;
  char separator = sep ? *sep : Config::os_type == "Win32" ? ';' : ':';
  size_t from = 0;
  for (;;) {
    size_t at = s.find(separator, from);
    if (at == std::string_view::npos) break;
    dirs.emplace_back(s.substr(from, at - from));
    from = at + 1;
  }
  // The piece after the last separator, possibly empty: with ':', "a::b" gives "a", "" and "b",
  // and "a:" gives "a" and "".
  dirs.emplace_back(s.substr(from));
  return dirs;
}

static constexpr size_t copy_buffer_size = 4096;

void copy_file(in_channel& ic, out_channel& oc) {
  char buf[copy_buffer_size];
  while (size_t n = ic.input(buf, sizeof buf)) oc.output(buf, n);
}

void copy_file_chunk(in_channel& ic, out_channel& oc, int64_t len) {
  char buf[copy_buffer_size];
  while (len > 0) {
    // Asks for no more than is left, so what follows the chunk stays for the next reader: a len of
    // 5000 requests 4096 bytes first, then the remainder.
    size_t n = ic.input(buf, static_cast<size_t>(std::min<int64_t>(len, sizeof buf)));
    if (n == 0) throw End_of_file();
    oc.output(buf, n);
    len -= static_cast<int64_t>(n);
  }
}

std::string string_of_file(in_channel& ic) {
  std::string out;
  out.reserve(65536);
  char buf[copy_buffer_size];
  while (size_t n = ic.input(buf, sizeof buf)) out.append(buf, n);
  return out;
}

namespace detail {

namespace {

constexpr std::string_view kTempSuffix = ".tmp";

// Inside a handler: raises the exception being handled again, but a system error that names
// the temporary ("<temporary>: <reason>") under the target's name, the one the caller gave.
// Every temporary name is the target's joined name, random hexadecimal digits and the suffix.
[[noreturn]] void rethrow_naming_target(const std::string& filename) {
  try {
    throw;
  } catch (const Sys_error& e) {
    const std::string& text = e.text();
    std::string prefix =
        Filename::concat(Filename::dirname(filename), Filename::basename(filename));
    // Searching from the prefix's end skips a ".tmp: " inside the target's own name. For
    // "out.txt", the text "./out.txt1a2b.tmp: reason" becomes "out.txt: reason", since the cut
    // keeps the ": ".
    size_t end = text.find(std::string(kTempSuffix) + ": ", prefix.size());
    if (!text.starts_with(prefix) || end == std::string::npos) throw;
    throw Sys_error(filename + text.substr(end + kTempSuffix.size()));
  }
}

}  // namespace

void via_temporary(const std::string& filename, unsigned mode, int perms,
                   const std::function<void(const std::string&, out_channel&)>& writer) {
  Filename::temp_file tmp;
  try {
    // The temporary sits in the target's directory, so the rename does not have to cross file
    // systems.
    tmp = Filename::open_temp_file(Filename::dirname(filename), Filename::basename(filename),
                                   kTempSuffix, mode, perms);
  } catch (...) {
    rethrow_naming_target(filename);
  }
  // From here every failure removes the temporary: the writer's, the final flush's (a full disk
  // often shows only there) and the rename's.
  try {
    writer(tmp.name, *tmp.channel);
  } catch (...) {
    // The writer's failure is the one to report, whatever the closing does.
    try {
      tmp.channel->close();
    } catch (...) {
    }
    // Comes after the closing because some systems refuse to delete an open file. The bare throw
    // then passes on the writer's exception unaltered, without the renaming done for system errors
    // elsewhere here.
    remove_file(tmp.name);
    throw;
  }
  try {
    tmp.channel->close();
    Sys::rename(tmp.name, filename);
  } catch (...) {
    remove_file(tmp.name);
    rethrow_naming_target(filename);
  }
}

}  // namespace detail

std::string chop_extensions(std::string_view name) {
  std::string base = Filename::basename(name);
  // The first dot counts, even a leading one: "a.b.c" gives "a". Directories are not searched, so
  // "x.d/y" comes back whole.
  size_t dot = base.find('.');
  if (dot == std::string::npos) return std::string(name);
  std::string dir = Filename::dirname(name);
  base.resize(dot);
  // dirname gives "." for both "x.qx" and "./x.qx"; the implicit test tells them apart, so the
  // first becomes "x" and the second "./x".
  if (dir == Filename::current_dir_name && Filename::is_implicit(name)) return base;
  return Filename::concat(dir, base);
}

}  // namespace tavik::Misc
