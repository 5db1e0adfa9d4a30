// Any bytes typed as an implementation: a signature or a located report, nothing else (see
// typing_target.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/typing_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::type_unit(data, size, fuzz_support::unit_kind::implementation);
  return 0;
}
