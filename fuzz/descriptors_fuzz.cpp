// Feeds arbitrary bytes to the typed readers of the bytecode descriptors.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bytecomp/instruct.h"
#include "bytecomp/symtable.h"
#include "bytecomp/zqo_format.h"
#include "runtime/marshal.h"
#include "utils/exn.h"

namespace {

template <class T>
void try_read(std::string_view bytes) {
  tavik::Arena a;
  try {
    T x = tavik::Marshal::from_bytes<T>(bytes, a);
    tavik::Marshal::to_bytes(x);
  } catch (const tavik::Exn&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavik;
  if (size == 0) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: try_read<Zqo_format::compilation_unit>(bytes); break;
    case 1: try_read<Zqo_format::library>(bytes); break;
    case 2: try_read<Symtable::global_map>(bytes); break;
    case 3: try_read<std::vector<Instruct::debug_event>>(bytes); break;
  }
  return 0;
}
