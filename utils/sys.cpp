/*
 * Wraps calls of POSIX and the C library, turning most failures into a raised error. The argument
 * vector sits in one function-local static: set_argv fills it, argv hands it out, and
 * executable_name falls back on its first entry.
 */
#include "tavik/utils/sys.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "tavik/utils/channels.h"

namespace tavik::Sys {

namespace {
std::vector<std::string>& args() {
  static std::vector<std::string> a;
  return a;
}
}  // namespace

const std::vector<std::string>& argv() { return args(); }
void set_argv(std::vector<std::string> a) { args() = std::move(a); }

std::optional<std::string> getenv_opt(const std::string& name) {
  if (const char* v = std::getenv(name.c_str())) return std::string(v);
  return std::nullopt;
}

bool file_exists(const std::string& name) {
  // stat follows symbolic links, so a link whose target is gone counts as absent.
  struct stat st;
  return ::stat(name.c_str(), &st) == 0;
}

void remove(const std::string& name) {
  if (::unlink(name.c_str()) != 0) raise_sys_error(name);
}

void rename(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) raise_sys_error(from);
}

void mkdir(const std::string& name, int perms) {
  if (::mkdir(name.c_str(), static_cast<mode_t>(perms)) != 0) raise_sys_error(name);
}

std::vector<std::string> readdir(const std::string& name) {
  DIR* d = ::opendir(name.c_str());
  if (!d) raise_sys_error(name);
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  return names;
}

std::string getcwd() {
  std::string dir(256, '\0');
  while (::getcwd(dir.data(), dir.size()) == nullptr) {
    // ERANGE means the path did not fit, so the buffer doubles (256, 512, ...) and the call is
    // repeated.
    if (errno != ERANGE) raise_sys_error();
    dir.resize(dir.size() * 2);
  }
  // Cuts the buffer back to the path, which ends at the first NUL.
  dir.resize(std::char_traits<char>::length(dir.c_str()));
  return dir;
}

int command(const std::string& cmdline) {
  const int raw = std::system(cmdline.c_str());
  if (raw == -1) return 255;
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  // A shell killed by signal 9 gives 137.
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return 255;
}

std::string executable_name() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return args().empty() ? std::string() : args().front();
    // readlink cuts a long path without telling, so a result that fills the buffer, 256 of 256
    // bytes say, is read again with twice the room.
    if (static_cast<size_t>(n) < path.size()) {
      path.resize(static_cast<size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace tavik::Sys
