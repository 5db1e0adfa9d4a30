// Feeds arbitrary bytes to a rewriter as its input tree file, on the stack the programs run on:
// every input is rewritten or fails with an exception, never a crash. The first byte picks the
// magic, so that most inputs reach the value reader.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tavik/driver/startup.h"
#include "fuzz/large_stack_thread.h"
#include "tavik/parsing/ast_mapper.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/config.h"
#include "tavik/utils/exn.h"

namespace {

const std::string& work_dir() {
  static const std::string dir = [] {
    char name[] = "/tmp/tree-file-fuzz-XXXXXX";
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
    case 0: bytes = Config::ast_impl_magic_number; break;
    case 1: bytes = Config::ast_intf_magic_number; break;
    case 2: break;  // the bytes as they are
  }
  bytes.append(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string in = work_dir() + "/in", out = work_dir() + "/out";
  {
    auto oc = open_out_bin(in);
    oc->output_string(bytes);
    oc->close();
  }
  // The reader's depth limit, and the mapper's recursion over what it read, assume the
  // programs' large stack: a legitimate deep tree file would exhaust the fuzzer's own.
  fuzz_support::large_stack_thread::get().run([&] {
    try {
      Ast_mapper::apply(in, out, Ast_mapper::default_mapper);
    } catch (const Exn&) {
    }
  });
  return 0;
}
