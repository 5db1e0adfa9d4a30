/*
 * Runs code in a forked child and collects its two output streams and exit status, with small file
 * helpers for tests. Both entry points wrap their work in a function for spawn, which forks, wires
 * the child's descriptors and has the parent drain the pipes before reaping the child. The child
 * leaves through _exit or exec, so it does not return into the caller's stack.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tavik/utils/channels.h"
#include "tavik/utils/format.h"

namespace tavik::test {

namespace {

// Reads both pipes to their ends, interleaved so neither child write blocks.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open_count = 2;
  char buf[65536];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int k = 0; k < 2; ++k) {
      // A closed pipe may report POLLHUP without POLLIN; the read then returns 0, which ends that
      // stream. Descriptors set to -1 are ignored by poll.
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[k].fd, buf, sizeof buf);
      if (n > 0) {
        (k == 0 ? out : err).append(buf, static_cast<size_t>(n));
      } else {
        close(fds[k].fd);
        fds[k].fd = -1;
        --open_count;
      }
    }
  }
}

process_result spawn(const std::function<void()>& child, error_sink sink) {
  // Whatever the parent buffered must not be written twice.
  Format::pp_print_flush(Format::std_formatter());
  Format::pp_print_flush(Format::err_formatter());
  std_out().flush();
  std_err().flush();
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (sink == error_sink::closed) close(2);
    if (sink == error_sink::full) dup2(open("/dev/full", O_WRONLY), 2);
    child();
    // Skips the exit handlers and static destructors copied from the parent.
    _exit(0);
  }
  // While the parent holds a write end, the reads in drain never see end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  process_result r{0, {}, {}};
  // Draining comes before waitpid because a child blocked on a full pipe would not exit.
  drain(out_pipe[0], err_pipe[0], r.out, r.err);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // Exit code 2 gives 2; death by signal 9 gives 128 + 9 = 137.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return r;
}

}  // namespace

process_result run_command(const std::vector<std::string>& argv, error_sink sink) {
  return spawn([&] {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // There is no PATH search, so argv[0] must be a path; execv returns only on failure.
    execv(args[0], args.data());
    _exit(127);
  }, sink);
}

process_result run_forked(const std::function<void()>& fn, error_sink sink) {
  return spawn([&] {
    try {
      fn();
      Format::pp_print_flush(Format::std_formatter());
      Format::pp_print_flush(Format::err_formatter());
      std_out().flush();
      std_err().flush();
    } catch (...) {
      // Output still buffered when fn throws is dropped.
      _exit(99);
    }
  }, sink);
}

std::string program_path(const std::string& name) {
  const char* dir = std::getenv("TAVIK_BIN_DIR");
  return std::string(dir ? dir : TAVIK_DEFAULT_BIN_DIR) + "/" + name;
}

temp_dir::temp_dir() {
  std::string templ = (std::filesystem::temp_directory_path() / "tavik-test-XXXXXX").string();
  // Replaces the X's in place, so templ then holds the real path.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
  path_ = templ;
}

temp_dir::~temp_dir() {
  std::error_code ec;
  // The error_code overload reports failures without throwing from the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> temp_dir::entries() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path_))
    names.push_back(e.path().filename().string());
  // Directory iteration order is unspecified.
  std::sort(names.begin(), names.end());
  return names;
}

void write_file(const std::string& path, const std::string& contents) {
  std::ofstream f(path, std::ios::binary);
  f << contents;
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace tavik::test
