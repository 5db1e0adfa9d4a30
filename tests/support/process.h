// Running code and programs as child processes, with their output and exit status.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tavik::test {

struct process_result {
  int status;  // exit status; 128 + signal number when killed by a signal
  std::string out;
  std::string err;
};

// Where a child's standard error goes: a pipe read into `err`, nowhere (closed), or a device
// every write to which fails (/dev/full).
enum class error_sink { pipe, closed, full };

// Runs a program with these arguments (argv[0] included), standard input empty.
process_result run_command(const std::vector<std::string>& argv,
                           error_sink sink = error_sink::pipe);

// Runs fn in a forked child; a normal return ends the child with status 0 after flushing the
// library's standard formatters and channels.
process_result run_forked(const std::function<void()>& fn, error_sink sink = error_sink::pipe);

// The path of a built program (from TAVIK_BIN_DIR).
std::string program_path(const std::string& name);

// A fresh empty directory for one test's files, removed with its contents on destruction.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // The names of the entries of the directory, sorted.
  std::vector<std::string> entries() const;

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& contents);
std::string read_file(const std::string& path);

}  // namespace tavik::test
