// extneeds: lists the external primitives that bytecode object files and libraries define, use,
// or both, sorted, one per line. Options act on the files named after them.
#include <string>

#include "tavik/bytecomp/zqo_format.h"
#include "tavik/driver/startup.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/arg.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/config.h"
#include "tavik/utils/misc_text.h"
#include "tavik/utils/program.h"

namespace tavik::Extneeds {

namespace {

bool defined = true;
bool used = false;
std::string exclude_file;
Misc::Stdlib::String::Set primitives;

void scan_prim(const std::string& name) { primitives = primitives.add(name); }

void scan_reloc(const std::pair<Zqo_format::reloc_info, int64_t>& reloc) {
  if (const auto* p = std::get_if<Zqo_format::Reloc_primitive>(&reloc.first)) scan_prim(p->name);
}

void scan_info(const Zqo_format::compilation_unit& cu) {
  if (used)
    for (const auto& r : cu.relocs) scan_reloc(r);
  if (defined)
    for (const std::string& p : cu.primitives) scan_prim(p);
}

void scan_obj(const std::string& file) {
  auto ic = open_in_bin(file);
  std::string magic = ic->really_input_string(Config::zqo_magic_number.size());
  Arena arena;
  if (magic == Config::zqo_magic_number) {
    ic->seek(ic->input_binary_int());
    auto cu = Zqo_format::input_compilation_unit(*ic, arena);
    ic->close();
    scan_info(cu);
  } else if (magic == Config::zqa_magic_number) {
    ic->seek(ic->input_binary_int());
    auto lib = Zqo_format::input_library(*ic, arena);
    ic->close();
    for (const auto& cu : lib.units) scan_info(cu);
  } else {
    std_err().output_string("Not an object file\n");
    tavik::exit(2);
  }
}

void exclude(const std::string& file) {
  auto ic = open_in(file);  // closed on any failure when it goes out of scope
  try {
    for (;;) primitives = primitives.remove(ic->input_line());
  } catch (const End_of_file&) {
  }
  ic->close();
}

void main() {
  // Unaligned: the help lists the texts as they are.
  std::vector<Arg::option> options = {
      {"-used", Arg::Unit([] { used = true, defined = false; }),
       "show primitives referenced in the object files"},
      {"-defined", Arg::Unit([] { defined = true, used = false; }),
       "show primitives defined in the object files (default)"},
      {"-all", Arg::Unit([] { defined = true, used = true; }),
       "show primitives defined or referenced in the object files"},
      {"-exclude", Arg::Set_string(exclude_file),
       "<file> don't print the primitives mentioned in <file>"},
      Arg::args_option(),
      Arg::args0_option(),
  };
  Arg::parse_expand(options, scan_obj, "Usage: extneeds [options] <.zqo and .zqa files>\nOptions are:");
  if (!exclude_file.empty()) exclude(exclude_file);
  out_channel& out = std_out();
  primitives.iter([&](const std::string& p) {
    // An empty name has no first character to test: it is skipped, not printed.
    if (p.empty() || p[0] == '%') return;
    out.output_string(p);
    out.output_char('\n');
    out.flush();
  });
  tavik::exit(0);
}

}  // namespace

}  // namespace tavik::Extneeds

int main(int argc, char** argv) { return tavik::run_program(argc, argv, tavik::Extneeds::main); }
