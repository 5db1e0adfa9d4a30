// Feeds arbitrary bytes to what treeinfo does with a typed-tree file, on the stack the programs
// run on: the file is read, its annotation file written, its typed tree turned back into source
// and printed, and its header information laid out; every input ends normally or with an
// exception, never a crash. The first
// byte picks whether the typed-tree magic is put in front, so that most inputs reach the value
// reader.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "tavik/driver/compmisc.h"
#include "tavik/driver/startup.h"
#include "fuzz/large_stack_thread.h"
#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/pprintast.h"
#include "tavik/typing/typedtree/untypeast.h"
#include "tavik/typing/typedtree/zqt2annot.h"
#include "tavik/typing/typedtree/zqt_format.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/config.h"
#include "tavik/utils/digest.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"

namespace {

const std::string& work_dir() {
  static const std::string dir = [] {
    char name[] = "/tmp/typed-tree-file-fuzz-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    return std::string(name);
  }();
  return dir;
}

void process(const std::string& file) {
  using namespace tavik;
  Compmisc::init_path();
  Zqt_format::zqt_infos zqt = Zqt_format::read_zqt(file);
  Zqt2annot::gen_annot(file + ".annot", zqt.source_file, zqt.use_summaries, zqt.annots);
  std::string text;
  Format::formatter ppf(text);
  Arena tree_arena;
  Ast_helper::arena_scope in_tree_arena(tree_arena);
  if (const auto* impl = std::get_if<Zqt_format::Implementation>(&zqt.annots)) {
    Pprintast::structure(ppf, Untypeast::untype_structure(impl->str));
  } else if (const auto* intf = std::get_if<Zqt_format::Interface>(&zqt.annots)) {
    Pprintast::signature(ppf, Untypeast::untype_signature(intf->sg));
  }
  Format::pp_print_flush(ppf);
  for (const auto& [name, crc] : zqt.imports)
    if (crc) text += Digest::to_hex(*crc);
  if (zqt.source_digest) text += Digest::to_hex(*zqt.source_digest);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavik;
  static bool started = [] {
    initialise();
    // The first reset fixes the starting values of the registered cells: it must see them as
    // start-up left them, not as the first input's reading did.
    for (const startup_module& m : startup_modules())
      if (m.reset) m.reset();
    return true;
  }();
  (void)started;
  Clflags::annotations = true;
  if (size == 0) return 0;
  std::string bytes(data[0] % 2 == 0 ? Config::zqt_magic_number : "");
  bytes.append(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string file = work_dir() + "/in.zqt";
  {
    auto oc = open_out_bin(file);
    oc->output_string(bytes);
    oc->close();
  }
  // The reader's depth limit and the walks over what it read assume the programs' large stack.
  fuzz_support::large_stack_thread::get().run([&] {
    Arena arena;  // what one file's record holds, dropped with it
    Typing_arena::scope in_arena(arena);
    try {
      process(file);
    } catch (const Exn&) {
    }
    // Nothing may point into the arena once it is dropped: every cache back to its start.
    for (const startup_module& m : startup_modules())
      if (m.reset) m.reset();
  });
  return 0;
}
