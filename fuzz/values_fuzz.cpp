// Feeds arbitrary bytes to the serialised value reader, then writes back what it read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tavik/runtime/extern.h"
#include "tavik/runtime/intern.h"
#include "tavik/utils/exn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavik;
  Obj::heap h;
  try {
    Obj::t v = Obj::vesk_input_val_from_bytes(
        std::string_view(reinterpret_cast<const char*>(data), size), 0, h);
    Obj::vesk_output_value_to_bytes(v);
    Obj::vesk_obj_reachable_words(v);
  } catch (const Exn&) {
  }
  return 0;
}
