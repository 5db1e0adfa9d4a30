/*
 * Splits, joins and quotes POSIX paths, and creates temporary files. The path functions work on
 * the text alone, without asking the file system. basename and dirname skip trailing slashes in
 * the same way, so they agree on where the last component starts. open_temp_file tries random
 * names until an exclusive open succeeds.
 */
#include "tavik/utils/filename.h"

#include <cstdlib>
#include <random>

#include "tavik/utils/exn.h"
#include "tavik/utils/printf.h"

namespace tavik::Filename {

std::string concat(std::string_view dir, std::string_view file) {
  std::string r(dir);
  if (!r.empty() && r.back() != '/') r += '/';
  r += file;
  return r;
}

std::string extension(std::string_view name) {
  size_t start = name.rfind('/');
  start = start == std::string_view::npos ? 0 : start + 1;
  size_t dot = name.rfind('.');
  // A dot left of the base part belongs to a directory: for "a.d/b" start is 4 and dot is 1, so
  // there is no extension.
  if (dot == std::string_view::npos || dot < start) return {};
  return std::string(name.substr(dot));
}

std::string remove_extension(std::string_view name) {
  // The extension is a suffix of name, so the subtraction cannot wrap.
  return std::string(name.substr(0, name.size() - extension(name).size()));
}

std::string quote(std::string_view name) {
  std::string q = "'";
  for (char c : name) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

bool is_relative(std::string_view name) { return name.empty() || name[0] != '/'; }

bool is_implicit(std::string_view name) {
  return is_relative(name) && !name.starts_with("./") && !name.starts_with("../");
}

namespace {

// Length of name without its trailing slashes.
size_t without_trailing_slashes(std::string_view name, size_t end) {
  while (end > 0 && name[end - 1] == '/') --end;
  return end;
}

}  // namespace

std::string basename(std::string_view name) {
  if (name.empty()) return std::string(current_dir_name);
  size_t end = without_trailing_slashes(name, name.size());
  if (end == 0) return std::string(dir_sep);
  // name[end - 1] is not a slash here, so the search finds the separator before the last
  // component: "a/b//" has end 3 and slash 1.
  size_t slash = name.rfind('/', end - 1);
  size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  return std::string(name.substr(start, end - start));
}

std::string dirname(std::string_view name) {
  if (name.empty()) return std::string(current_dir_name);
  size_t end = without_trailing_slashes(name, name.size());
  if (end == 0) return std::string(dir_sep);
  size_t slash = name.rfind('/', end - 1);
  if (slash == std::string_view::npos) return std::string(current_dir_name);
  // Drops repeated separators too: "a//b" gives "a", while "/a" leaves 0 and means the root.
  size_t dir_end = without_trailing_slashes(name, slash);
  if (dir_end == 0) return std::string(dir_sep);
  return std::string(name.substr(0, dir_end));
}

std::string get_temp_dir_name() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

temp_file open_temp_file(std::string_view dir, std::string_view prefix, std::string_view suffix,
                         unsigned mode, int perms) {
  // Seeded from the system on first use: names must differ between processes.
  static std::mt19937 rng{std::random_device{}()};
  for (int tries = 0;; ++tries) {
    // Keeps 24 bits, which "%06x" prints as exactly six digits.
    unsigned digits = rng() & 0xFFFFFF;
    std::string name =
        concat(dir, std::string(prefix) + Printf::sprintf("%06x", digits) + std::string(suffix));
    try {
      auto oc = open_out_gen(Open_wronly | Open_creat | Open_excl | mode, perms, name);
      return {std::move(name), std::move(oc)};
    } catch (const Sys_error&) {
      // Any Sys_error is retried, not just a name collision, so a lasting failure surfaces after
      // 1001 attempts.
      if (tries >= 1000) throw;
    }
  }
}

}  // namespace tavik::Filename
