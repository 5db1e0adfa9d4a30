// Feeds arbitrary bytes to the reader of typed-tree files, on the stack the programs run on:
// every input is read or fails with an exception, never a crash. The first byte picks the magic
// in front (typed tree, compiled interface, none), so that most inputs reach the value reader.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/startup.h"
#include "fuzz/large_stack_thread.h"
#include "typing/typing_arena.h"
#include "typing/zqt_format.h"
#include "utils/arena.h"
#include "utils/channels.h"
#include "utils/config.h"
#include "utils/exn.h"

namespace {

const std::string& work_dir() {
  static const std::string dir = [] {
    char name[] = "/tmp/typed-tree-file-fuzz-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    return std::string(name);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavik;
  initialise();
  if (size == 0) return 0;
  std::string bytes;
  switch (data[0] % 3) {
    case 0: bytes = Config::zqt_magic_number; break;
    case 1: bytes = Config::zqi_magic_number; break;
    case 2: break;  // the bytes as they are
  }
  bytes.append(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string in = work_dir() + "/in.zqt";
  {
    auto oc = open_out_bin(in);
    oc->output_string(bytes);
    oc->close();
  }
  // A legitimate deep tree needs the programs' large stack, as in treeinfo.
  fuzz_support::large_stack_thread::get().run([&] {
    Arena arena;
    Typing_arena::scope in_arena(arena);
    try {
      Zqt_format::read(in);
    } catch (const Exn&) {
    }
  });
  return 0;
}
