// libFuzzer target of the object-file reader: any input gives a result, an error or a bounds
// failure, during the reading and during the queries; anything else escaping is a finding.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "tavik/utils/binutils.h"

using namespace tavik;

namespace {

void expect_bounds_failure(const Invalid_argument& e) {
  if (e.text() != "index out of bounds") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader takes a file name; a memory file avoids the disk.
  static const int fd = memfd_create("binutils_fuzz", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
  if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  try {
    result<Binutils::t, Binutils::error> r = Binutils::read(path);
    if (r.is_error()) {
      Binutils::error_to_string(r.error());
      return 0;
    }
    for (const char* name : {"", "a", "_a", "main", "tavik_alloc", "alpha"}) {
      try {
        Binutils::defines_symbol(r.value(), name);
        Binutils::symbol_offset(r.value(), name);
      } catch (const Invalid_argument& e) {
        expect_bounds_failure(e);
      }
    }
  } catch (const Invalid_argument& e) {
    expect_bounds_failure(e);
  }
  return 0;
}
