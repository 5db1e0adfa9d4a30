/*
 * Moves bytes between descriptors and callers through one 64 KiB buffer per channel. Input drains
 * the range from cur_ to end_ and then refills it, while output appends at cur_ and flushes when
 * the next bytes do not fit. In both classes offset_ counts bytes exchanged with the system, so a
 * logical position is offset_ corrected by what is still buffered. System failures leave through
 * raise_sys_error, which reads errno and therefore has to run right after the failing call.
 * Written bytes reach the descriptor only on a flush, seek, length, close, destruction or overflow
 * of the buffer.
 */
#include "tavik/utils/channels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tavik/utils/exn.h"

namespace tavik {

namespace {

constexpr size_t kBufferSize = 65536;

int open_fd(unsigned flags, int perm, const std::string& path) {
  // Write access is decided first: both bits give O_RDWR, Open_wronly alone O_WRONLY, and anything
  // else, including no access bit, O_RDONLY. Open_text and Open_binary set no bit here.
  int mode = (flags & Open_wronly) ? ((flags & Open_rdonly) ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (flags & Open_append) mode |= O_APPEND;
  if (flags & Open_creat) mode |= O_CREAT;
  if (flags & Open_trunc) mode |= O_TRUNC;
  if (flags & Open_excl) mode |= O_EXCL;
  if (flags & Open_nonblock) mode |= O_NONBLOCK;
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor from leaking into programs this process executes. The system
    // looks at perm only when the call creates a file.
    fd = ::open(path.c_str(), mode | O_CLOEXEC, perm);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) raise_sys_error(path);
  return fd;
}

int64_t fd_length(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) raise_sys_error();
  if (S_ISREG(st.st_mode)) return st.st_size;
  // Other kinds of descriptor are measured by seeking to the end, so the current position is saved
  // first and restored afterwards. A pipe cannot seek and ends in Sys_error.
  off_t here = ::lseek(fd, 0, SEEK_CUR);
  off_t end = ::lseek(fd, 0, SEEK_END);
  if (here < 0 || end < 0 || ::lseek(fd, here, SEEK_SET) < 0) raise_sys_error();
  return end;
}

}  // namespace

void raise_sys_error(const std::string& what) {
  // The text is taken before any string is built, since an allocation could change errno.
  std::string msg = std::strerror(errno);
  throw Sys_error(what.empty() ? msg : what + ": " + msg);
}

// ---- input ----

in_channel::in_channel(int fd, bool owns) : fd_(fd), owns_(owns), buf_(kBufferSize) {}

in_channel::~in_channel() {
  if (owns_ && fd_ >= 0) ::close(fd_);
}

// Called only once the buffer is used up, because it overwrites the buffer from the start. Returns
// 0 at the end of the file; a failed read throws before cur_, end_ or offset_ change.
size_t in_channel::refill() {
  ssize_t n;
  do {
    n = ::read(fd_, buf_.data(), buf_.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) raise_sys_error();
  cur_ = 0;
  end_ = static_cast<size_t>(n);
  offset_ += n;
  return end_;
}

int in_channel::input_byte() {
  if (cur_ == end_ && refill() == 0) throw End_of_file();
  // The cast through unsigned char keeps bytes from 128 up positive: a stored 0xFF comes back as
  // 255, not -1.
  return static_cast<unsigned char>(buf_[cur_++]);
}

size_t in_channel::input(char* out, size_t n) {
  if (n == 0) return 0;
  if (cur_ == end_) {
    // Large reads bypass the buffer.
    if (n >= buf_.size()) {
      ssize_t r;
      do {
        r = ::read(fd_, out, n);
      } while (r < 0 && errno == EINTR);
      if (r < 0) raise_sys_error();
      offset_ += r;
      return static_cast<size_t>(r);
    }
    if (refill() == 0) return 0;
  }
  // Hands out only what is buffered, even if more was asked for: with 10 bytes left, a request for
  // 100 returns 10. Callers that need the full count go through really_input.
  size_t k = std::min(n, end_ - cur_);
  std::memcpy(out, buf_.data() + cur_, k);
  cur_ += k;
  return k;
}

void in_channel::really_input(char* out, size_t n) {
  while (n > 0) {
    size_t k = input(out, n);
    // Bytes copied before the end was met stay consumed and stay in the caller's memory.
    if (k == 0) throw End_of_file();
    out += k;
    n -= k;
  }
}

std::string in_channel::really_input_string(size_t n) {
  std::string s;
  // Grow as the data arrives, so a hostile length cannot allocate more than the file holds.
  constexpr size_t kStep = size_t{1} << 24;
  while (s.size() < n) {
    // For n = 40000000 the steps are 16777216, 16777216 and 6445568 bytes.
    size_t chunk = std::min(n - s.size(), kStep);
    size_t old = s.size();
    s.resize(old + chunk);
    really_input(s.data() + old, chunk);
  }
  return s;
}

std::string in_channel::input_line() {
  std::string line;
  for (;;) {
    if (cur_ == end_ && refill() == 0) {
      // An empty line returns through the newline branch below, so an empty string here means that
      // no byte was left. "ab\ncd" gives "ab", then "cd", then End_of_file.
      if (line.empty()) throw End_of_file();
      return line;
    }
    const char* start = buf_.data() + cur_;
    const void* nl = std::memchr(start, '\n', end_ - cur_);
    if (nl) {
      size_t k = static_cast<const char*>(nl) - start;
      line.append(start, k);
      // Steps over the newline as well, which is not part of the result.
      cur_ += k + 1;
      return line;
    }
    // The line goes on past the buffered bytes, so they are kept and the loop refills.
    line.append(start, end_ - cur_);
    cur_ = end_;
  }
}

int32_t in_channel::input_binary_int() {
  unsigned char b[4];
  really_input(reinterpret_cast<char*>(b), 4);
  // Widening to uint32_t first keeps the shift by 24 out of the sign bit of int. Bytes 255, 255,
  // 255, 254 give -2.
  return static_cast<int32_t>((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) |
                              (uint32_t{b[2]} << 8) | uint32_t{b[3]});
}

int64_t in_channel::pos() const { return offset_ - static_cast<int64_t>(end_ - cur_); }

void in_channel::seek(int64_t pos) {
  int64_t buf_start = offset_ - static_cast<int64_t>(end_);
  if (pos >= buf_start && pos <= offset_) {
    cur_ = static_cast<size_t>(pos - buf_start);
    return;
  }
  if (::lseek(fd_, pos, SEEK_SET) < 0) raise_sys_error();
  // The buffer is emptied along with the move, so the next read starts at pos.
  offset_ = pos;
  cur_ = end_ = 0;
}

int64_t in_channel::length() { return fd_length(fd_); }

void in_channel::close() {
  if (fd_ >= 0 && owns_) ::close(fd_);
  // The -1 stops the destructor from closing the number again, when it may already belong to
  // another file. Emptying the buffer makes later reads fail instead of serving leftover bytes.
  fd_ = -1;
  cur_ = end_ = 0;
}

// ---- output ----

out_channel::out_channel(int fd, bool owns) : fd_(fd), owns_(owns), buf_(kBufferSize) {}

out_channel::~out_channel() {
  if (fd_ >= 0) {
    // An exception must not leave a destructor, so a failed last write goes unreported here; call
    // close() to learn of it.
    try {
      flush();
    } catch (...) {
    }
    if (owns_) ::close(fd_);
  }
}

void out_channel::flush() {
  size_t done = 0;
  while (done < cur_) {
    ssize_t n = ::write(fd_, buf_.data() + done, cur_ - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Drop what cannot be written, as the language's run time does, so a later flush at exit
      // does not fail again on the same bytes.
      cur_ = 0;
      raise_sys_error();
    }
    // A write may accept only part of the bytes, so the loop continues from done and offset_ grows
    // by what was really written.
    done += static_cast<size_t>(n);
    offset_ += n;
  }
  cur_ = 0;
}

void out_channel::output(const char* data, size_t n) {
  if (n == 0) return;  // data may be null then, which memcpy does not allow
  // Earlier bytes must go out before a direct write, or the order would change. With 60000 bytes
  // buffered, 10000 more exceed the 5536 free: the buffer is flushed and the new bytes start at
  // its beginning. A block of 65536 or more is then written straight from data.
  if (n > buf_.size() - cur_) {
    flush();
    if (n >= buf_.size()) {
      while (n > 0) {
        ssize_t w = ::write(fd_, data, n);
        if (w < 0) {
          if (errno == EINTR) continue;
          raise_sys_error();
        }
        data += w;
        n -= static_cast<size_t>(w);
        offset_ += w;
      }
      return;
    }
  }
  std::memcpy(buf_.data() + cur_, data, n);
  cur_ += n;
}

void out_channel::output_char(char c) {
  if (cur_ == buf_.size()) flush();
  buf_[cur_++] = c;
}

void out_channel::output_binary_int(int32_t n) {
  uint32_t u = static_cast<uint32_t>(n);
  char b[4] = {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
               static_cast<char>(u)};
  output(b, 4);
}

int64_t out_channel::pos() const { return offset_ + static_cast<int64_t>(cur_); }

void out_channel::seek(int64_t pos) {
  // Pending bytes belong to the old position, so they are written before the move.
  flush();
  if (::lseek(fd_, pos, SEEK_SET) < 0) raise_sys_error();
  offset_ = pos;
}

int64_t out_channel::length() {
  // Buffered bytes count towards the length only once they are in the file.
  flush();
  return fd_length(fd_);
}

void out_channel::close() {
  if (fd_ < 0) return;
  int fd = fd_;
  try {
    flush();
  } catch (...) {
    // The channel is marked closed before the error travels on, so the destructor neither flushes
    // nor closes a second time.
    fd_ = -1;
    if (owns_) ::close(fd);
    throw;
  }
  fd_ = -1;
  if (owns_ && ::close(fd) != 0) raise_sys_error();
}

// ---- opening ----

std::unique_ptr<in_channel> open_in_gen(unsigned flags, int perm, const std::string& path) {
  return std::make_unique<in_channel>(open_fd(flags, perm, path), true);
}
std::unique_ptr<in_channel> open_in(const std::string& path) {
  return open_in_gen(Open_rdonly | Open_text, 0, path);
}
std::unique_ptr<in_channel> open_in_bin(const std::string& path) {
  return open_in_gen(Open_rdonly | Open_binary, 0, path);
}
std::unique_ptr<out_channel> open_out_gen(unsigned flags, int perm, const std::string& path) {
  return std::make_unique<out_channel>(open_fd(flags, perm, path), true);
}
std::unique_ptr<out_channel> open_out(const std::string& path) {
  return open_out_gen(Open_wronly | Open_creat | Open_trunc | Open_text, 0666, path);
}
std::unique_ptr<out_channel> open_out_bin(const std::string& path) {
  return open_out_gen(Open_wronly | Open_creat | Open_trunc | Open_binary, 0666, path);
}

in_channel& std_in() {
  // The descriptor is not owned, so destroying the channel at exit leaves it open. The output
  // channels below work alike, and their destructors flush what is still buffered.
  static in_channel chan(0, false);
  return chan;
}
out_channel& std_out() {
  static out_channel chan(1, false);
  return chan;
}
out_channel& std_err() {
  static out_channel chan(2, false);
  return chan;
}

}  // namespace tavik
