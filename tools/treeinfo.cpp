// treeinfo: for each typed-tree file (".zqt", ".zqti") named on its command line, writes the
// annotation file of its typed tree ("-annot"), regenerates the source it stands for ("-src"),
// and prints the header information recorded about its compilation ("-info", or when neither of
// the others is asked for). Options act on the files named after them.
#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tavik/driver/compmisc.h"
#include "tavik/driver/startup.h"
#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/pprintast.h"
#include "tavik/typing/typedtree/annot.h"
#include "tavik/typing/typedtree/envaux.h"
#include "tavik/typing/typedtree/stypes.h"
#include "tavik/typing/typedtree/untypeast.h"
#include "tavik/typing/typedtree/zqt2annot.h"
#include "tavik/typing/typedtree/zqt_format.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/arg.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/digest.h"
#include "tavik/utils/format.h"
#include "tavik/utils/interned_string.h"
#include "tavik/utils/lexing.h"
#include "tavik/utils/load_path.h"
#include "tavik/utils/location_t.h"
#include "tavik/utils/printf.h"
#include "tavik/utils/program.h"

namespace tavik::Treeinfo {

namespace {

bool gen_annot = false;
bool gen_qx = false;
bool print_info_arg = false;
bool save_zqt_info = false;
std::optional<std::string> target_filename;

constexpr const char* usage =
    "treeinfo [OPTIONS] FILE.zqt : read FILE.zqt and print related information";

// Printed where an import has no digest.
const std::string dummy_crc(32, '-');

std::vector<Arg::option> make_arg_list() {
  return Arg::align({
      {"-o", Arg::String([](const std::string& s) { target_filename = s; }),
       "<file> Dump to file <file> (or stdout if -)"},
      {"-annot", Arg::Set(gen_annot), " Generate the corresponding .annot file"},
      {"-save-zqt-info", Arg::Set(save_zqt_info),
       " Encapsulate additional zqt information in annotations"},
      {"-src", Arg::Set(gen_qx), " Convert .zqt or .zqti back to source code (without comments)"},
      {"-info", Arg::Set(print_info_arg), " : print information on the file"},
      Arg::args_option(),
      Arg::args0_option(),
      {"-I", Arg::String([](const std::string& dir) {
         Clflags::include_dirs.insert(Clflags::include_dirs.begin(), dir);
       }),
       "<dir> Add <dir> to the list of include directories"},
  });
}

const std::vector<Arg::option>& arg_list() {
  static const std::vector<Arg::option> list = make_arg_list();
  return list;
}

// A file created or truncated, 0666 before the process mask, in text mode.
std::unique_ptr<out_channel> open_target(const std::string& name) {
  return open_out_gen(Open_wronly | Open_creat | Open_trunc | Open_text, 0666, name);
}

template <class Words>
std::string join(const Words& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    out += words[i];
  }
  return out;
}

void print_info(const Zqt_format::zqt_infos& zqt) {
  // Unlike the other outputs, "-" is a file name here.
  std::unique_ptr<out_channel> file;
  if (target_filename) file = open_target(*target_filename);
  out_channel& oc = file ? *file : std_out();
  Printf::fprintf(oc, "module name: %s\n", zqt.module_name);
  struct kind_line {
    out_channel& oc;
    void operator()(const Zqt_format::Packed& p) const {
      Printf::fprintf(oc, "pack: %s\n", join(p.object_files));
    }
    void operator()(const Zqt_format::Implementation&) const {
      Printf::fprintf(oc, "kind: implementation\n");
    }
    void operator()(const Zqt_format::Interface&) const {
      Printf::fprintf(oc, "kind: interface\n");
    }
    void operator()(const Zqt_format::Partial_implementation&) const {
      Printf::fprintf(oc, "kind: implementation with errors\n");
    }
    void operator()(const Zqt_format::Partial_interface&) const {
      Printf::fprintf(oc, "kind: interface with errors\n");
    }
  };
  std::visit(kind_line{oc}, zqt.annots);
  Printf::fprintf(oc, "command: %s\n", join(zqt.args));
  if (zqt.source_file) Printf::fprintf(oc, "sourcefile: %s\n", *zqt.source_file);
  Printf::fprintf(oc, "build directory: %s\n", zqt.build_dir);
  for (const std::string& dir : zqt.load_path) Printf::fprintf(oc, "load path: %s\n%!", dir);
  if (zqt.source_digest)
    Printf::fprintf(oc, "source digest: %s\n", Digest::to_hex(*zqt.source_digest));
  if (zqt.interface_digest)
    Printf::fprintf(oc, "interface digest: %s\n", Digest::to_hex(*zqt.interface_digest));
  // Structural order of the pairs: by name, then digest, an absent digest first.
  Zqi_format::crc_list imports = zqt.imports;
  std::stable_sort(imports.begin(), imports.end());
  for (const auto& [name, crc] : imports)
    Printf::fprintf(oc, "import: %s %s\n", name, crc ? Digest::to_hex(*crc) : dummy_crc);
  oc.flush();
  if (file) file->close();
}

void generate_qx(const std::optional<std::string>& target, const std::string& input,
                 const Zqt_format::zqt_infos& zqt) {
  // The regenerated tree lives only while it is printed.
  Arena tree_arena;
  Ast_helper::arena_scope in_tree_arena(tree_arena);
  std::optional<Parsetree::structure> str;
  std::optional<Parsetree::signature> sg;
  if (const auto* impl = std::get_if<Zqt_format::Implementation>(&zqt.annots)) {
    str = Untypeast::untype_structure(impl->str);
  } else if (const auto* intf = std::get_if<Zqt_format::Interface>(&zqt.annots)) {
    sg = Untypeast::untype_signature(intf->sg);
  } else {
    Printf::eprintf("File was generated with an error\n%!");
    tavik::exit(2);
  }
  std::unique_ptr<out_channel> file;
  if (!target) {
    file = open_target(input + (str ? ".qx" : ".qxi"));
  } else if (*target != "-") {
    file = open_target(*target);
  }
  out_channel& oc = file ? *file : std_out();
  Format::formatter ppf(oc);
  if (str) {
    Pprintast::structure(ppf, *str);
  } else {
    Pprintast::signature(ppf, *sg);
  }
  Format::pp_print_flush(ppf);
  if (file) {
    file->close();
  } else {
    oc.flush();
  }
}

// One piece of build information as the definition of the identifier "." + name, located in
// the file named by the value. Its own location is not a ghost, or the collector would drop it.
void record_info(const std::string& name, const std::string& value) {
  const Lexing::position start{interned_string(value), 0, 0, -1};
  Stypes::record(Stypes::Ann_ident{
      .loc = Location::none.with_ghost(false),
      .name = "." + name,
      .kind = Annot::Definition{Location::t(start, Location::none.end_pos(), true)}});
}

void record_zqt_info(const Zqt_format::zqt_infos& zqt) {
  for (const std::string& dir : zqt.load_path) record_info("include", dir);
  record_info("chdir", zqt.build_dir);
  if (zqt.source_file) record_info("source", *zqt.source_file);
}

void process_file(const std::string& filename) {
  if (!filename.ends_with(".zqt") && !filename.ends_with(".zqti")) {
    Printf::eprintf("Error: the file's extension must be .zqt or .zqti.\n%!");
    std_err().output_string(Arg::usage_string(arg_list(), usage));
    std_err().flush();
    return;
  }
  Compmisc::init_path();
  Zqt_format::zqt_infos zqt = Zqt_format::read_zqt(filename);
  if (gen_annot) {
    // Build information recorded for a file that writes no annotations (an interface) must
    // not end up in the next file's.
    Stypes::reset();
    if (save_zqt_info) record_zqt_info(zqt);
    std::optional<std::string> target = filename + ".annot";
    if (target_filename) target = *target_filename == "-" ? std::nullopt : target_filename;
    Envaux::reset_cache();
    // After the directories of the command line, which keep precedence.
    for (const std::string& dir : zqt.load_path) Load_path::add_dir(dir);
    Zqt2annot::gen_annot(target, zqt.source_file, zqt.use_summaries, zqt.annots);
    std_out().flush();
  }
  if (gen_qx) generate_qx(target_filename, filename, zqt);
  if (print_info_arg || !(gen_annot || gen_qx)) print_info(zqt);
}

void main() {
  try {
    Clflags::annotations = true;
    Arg::parse_expand(arg_list(), process_file, usage);
  } catch (...) {
    Printf::eprintf("Exception in main ()\n%!");
    // An exception with no report is raised again here and ends the program as any escaping
    // exception does.
    Location::report_exception(Format::err_formatter(), std::current_exception());
    Format::eprintf("@.");
    tavik::exit(2);
  }
}

}  // namespace

}  // namespace tavik::Treeinfo

int main(int argc, char** argv) { return tavik::run_program(argc, argv, tavik::Treeinfo::main); }
