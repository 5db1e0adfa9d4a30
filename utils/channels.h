// Buffered input and output channels over file descriptors, with the language's semantics:
// failures of the system raise Sys_error (an open names the file: "x: No such file or
// directory"), reading past the end raises End_of_file, and binary and text modes are the same
// on this platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavik {

class in_channel {
 public:
  // Wraps an open descriptor; `owns` closes it when the channel is destroyed.
  in_channel(int fd, bool owns);
  ~in_channel();
  in_channel(const in_channel&) = delete;
  in_channel& operator=(const in_channel&) = delete;

  // One byte, 0..255. End_of_file at the end.
  int input_byte();
  char input_char() { return static_cast<char>(input_byte()); }
  // Up to n bytes (at least one unless at the end); 0 at the end.
  size_t input(char* buf, size_t n);
  // Exactly n bytes, or End_of_file.
  void really_input(char* buf, size_t n);
  std::string really_input_string(size_t n);
  // The bytes up to the next newline, without it; End_of_file when nothing is left.
  std::string input_line();
  // A 4-byte big-endian signed integer.
  int32_t input_binary_int();

  void seek(int64_t pos);
  int64_t pos() const;
  int64_t length();
  void close();
  int fd() const { return fd_; }

 private:
  size_t refill();

  int fd_;
  bool owns_;
  int64_t offset_ = 0;  // file offset of the end of the buffered data
  std::vector<char> buf_;
  size_t cur_ = 0, end_ = 0;
};

class out_channel {
 public:
  out_channel(int fd, bool owns);
  ~out_channel();
  out_channel(const out_channel&) = delete;
  out_channel& operator=(const out_channel&) = delete;

  void output(const char* buf, size_t n);
  void output_string(std::string_view s) { output(s.data(), s.size()); }
  void output_char(char c);
  void output_byte(int b) { output_char(static_cast<char>(b)); }
  // A 4-byte big-endian integer.
  void output_binary_int(int32_t n);

  void seek(int64_t pos);
  int64_t pos() const;
  int64_t length();
  void flush();
  void close();
  int fd() const { return fd_; }

 private:
  int fd_;
  bool owns_;
  int64_t offset_ = 0;  // file offset of the start of the buffer
  std::vector<char> buf_;
  size_t cur_ = 0;
};

enum open_flag : unsigned {
  Open_rdonly = 1u << 0,
  Open_wronly = 1u << 1,
  Open_append = 1u << 2,
  Open_creat = 1u << 3,
  Open_trunc = 1u << 4,
  Open_excl = 1u << 5,
  Open_binary = 1u << 6,
  Open_text = 1u << 7,
  Open_nonblock = 1u << 8,
};

std::unique_ptr<in_channel> open_in(const std::string& path);
std::unique_ptr<in_channel> open_in_bin(const std::string& path);
std::unique_ptr<in_channel> open_in_gen(unsigned flags, int perm, const std::string& path);
// Created if missing (mode 0666 less the umask), truncated if present.
std::unique_ptr<out_channel> open_out(const std::string& path);
std::unique_ptr<out_channel> open_out_bin(const std::string& path);
std::unique_ptr<out_channel> open_out_gen(unsigned flags, int perm, const std::string& path);

in_channel& std_in();
out_channel& std_out();
out_channel& std_err();

// Sys_error with the text of the current errno, prefixed by "what: " when what is given.
[[noreturn]] void raise_sys_error(const std::string& what = {});

}  // namespace tavik
