// treeinfo run as a process on typed-tree files written by the library's writers: the
// information lines, the regenerated source, where each output goes, options acting on the files
// after them, and how each failure ends (message, report or uncaught form, status).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tests/support/typed_fixtures.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/env/zqi_format.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/config.h"
#include "tavik/utils/digest.h"

namespace tavik {
namespace {

namespace tif = test::typed_fixtures;

const char* const treeinfo_usage =
    "treeinfo [OPTIONS] FILE.zqt : read FILE.zqt and print related information\n"
    "  -o <file>       Dump to file <file> (or stdout if -)\n"
    "  -annot          Generate the corresponding .annot file\n"
    "  -save-zqt-info  Encapsulate additional zqt information in annotations\n"
    "  -src            Convert .zqt or .zqti back to source code (without comments)\n"
    "  -info           : print information on the file\n"
    "  -args <file>    Read additional newline separated command line arguments \n"
    "      from <file>\n"
    "  -args0 <file>   Read additional NUL separated command line arguments from \n"
    "      <file>\n"
    "  -I <dir>        Add <dir> to the list of include directories\n"
    "  -help           Display this list of options\n"
    "  --help          Display this list of options\n";

const char* const extension_error = "Error: the file's extension must be .zqt or .zqti.\n";

// Characters 4 to 5 of the first line of a.qx, where `x` and `1` of `let x = 1` are both put.
Location::t a_loc() {
  const interned_string a_qx("a.qx");
  return Location::t({a_qx, 1, 0, 4}, {a_qx, 1, 0, 5});
}

class TreeinfoTest : public test::Fresh_state {
 protected:
  void SetUp() override {
    test::Fresh_state::SetUp();
    // a.zqt: `let x = 1` with every optional field of the record present; the imports are
    // stored out of order, one without a digest.
    Zqt_format::zqt_infos a =
        tif::infos("A", Zqt_format::Implementation{tif::let_int(env, "x", 1, a_loc())}, env);
    a.args = {"tavikc", "-c", "-bin-annot", "a.qx"};
    a.source_file = "a.qx";
    a.load_path = {"lib/one", "/abs/two"};
    a.source_digest = Digest::string("source");
    a.interface_digest = Digest::string("interface");
    a.imports = {{"Stdlib", Digest::string("s")},
                 {"B", std::nullopt},
                 {"A", Digest::string("a")},
                 {"B", Digest::string("b")}};
    tif::write(file("a.zqt"), a);
    // b.zqti: `val y : int`, with nothing optional.
    tif::write(file("b.zqti"), tif::infos("B", Zqt_format::Interface{tif::val_int(env, "y")}, env));
    // c.zqt: `let z = 3`, behind the compiled interface of its unit.
    tif::write(file("c.zqt"),
               tif::infos("C", Zqt_format::Implementation{tif::let_int(env, "z", 3)}, env),
               Zqi_format::zqi_infos{.unit_name = "C", .signature = {}, .crcs = {}, .flags = {}});
  }

  std::string file(const std::string& name) const { return dir.file(name); }

  // Runs treeinfo in the test's directory, where relative names are found and written.
  test::process_result treeinfo(const std::vector<std::string>& args) const {
    std::string command =
        "cd '" + dir.path() + "' && exec '" + test::program_path("treeinfo") + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    return test::run_command({"/bin/sh", "-c", command});
  }

  Arena arena;
  Typing_arena::scope in_arena{arena};
  const Env::t* env = Env::initial_safe_string();
  test::temp_dir dir;
};

// `let f : type a. 'a = fun (type a) -> (1 : 'a)` as typed: printing it back finds the variable
// 'a reserved for the local type a.
const Typedtree::structure* reserved_variable_binding(const Env::t* env) {
  namespace TT = Typedtree;
  Arena& a = tif::arena();
  const Location::t loc = Location::in_file("r.qx");
  auto type = [&](const TT::core_type_desc* d) {
    return a.make(TT::core_type{.ctyp_desc = d,
                                .ctyp_type = Predef::type_int,
                                .ctyp_env = env,
                                .ctyp_loc = loc,
                                .ctyp_attributes = {}});
  };
  const TT::core_type* var_a = type(a.make(TT::Ttyp_var{.name = a.make_string("a")}));
  const TT::core_type* poly =
      type(a.make(TT::Ttyp_poly{.vars = a.make_list({a.make_string("a")}), .type = var_a}));
  const Ident::t* f = Ident::create_local("f");
  const TT::pattern* pat = a.make(TT::pattern{
      .pat_desc = a.make(TT::Tpat_var{.id = f, .name = {a.make_string("f"), loc}}),
      .pat_loc = loc,
      .pat_extra = a.make_list({std::tuple{
          static_cast<const TT::pat_extra*>(a.make(TT::Tpat_extra_constraint{.type = poly})), loc,
          TT::attributes{}}}),
      .pat_type = Predef::type_int,
      .pat_env = env,
      .pat_attributes = {}});
  const TT::expression* exp = a.make(TT::expression{
      .exp_desc = a.make(TT::Texp_constant{.value = Asttypes::Const_int{1}}),
      .exp_loc = loc,
      .exp_extra = a.make_list(
          {std::tuple{static_cast<const TT::exp_extra*>(
                          a.make(TT::Texp_newtype{.name = a.make_string("a")})),
                      loc, TT::attributes{}},
           std::tuple{static_cast<const TT::exp_extra*>(a.make(TT::Texp_constraint{.type = var_a})),
                      loc, TT::attributes{}}}),
      .exp_type = Predef::type_int,
      .exp_env = env,
      .exp_attributes = {}});
  const TT::value_binding* vb =
      a.make(TT::value_binding{.vb_pat = pat, .vb_expr = exp, .vb_attributes = {}, .vb_loc = loc});
  const TT::structure_item* item =
      a.make(TT::structure_item{.str_desc = a.make(TT::Tstr_value{.rec = Asttypes::rec_flag::Nonrec,
                                                                  .bindings = a.make_list({vb})}),
                                .str_loc = loc,
                                .str_env = env});
  return a.make(
      TT::structure{.str_items = a.make_list({item}), .str_type = {}, .str_final_env = env});
}

std::string a_info() {
  auto hex = [](const char* text) { return Digest::to_hex(Digest::string(text)); };
  std::string out =
      "module name: A\n"
      "kind: implementation\n"
      "command: tavikc -c -bin-annot a.qx\n"
      "sourcefile: a.qx\n"
      "build directory: /build\n"
      "load path: lib/one\n"
      "load path: /abs/two\n";
  out += "source digest: " + hex("source") + "\n";
  out += "interface digest: " + hex("interface") + "\n";
  out += "import: A " + hex("a") + "\n";
  out += "import: B --------------------------------\n";
  out += "import: B " + hex("b") + "\n";
  out += "import: Stdlib " + hex("s") + "\n";
  return out;
}

std::string b_info() {
  return "module name: B\n"
         "kind: interface\n"
         "command: tavikc -bin-annot\n"
         "build directory: /build\n";
}

TEST_F(TreeinfoTest, InformationLines) {
  auto r = treeinfo({"a.zqt", "-info", "b.zqti"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, a_info() + b_info());

  // The kind line of the other kinds of contents.
  struct {
    Zqt_format::binary_annots annots;
    std::string line;
  } kinds[] = {
      {Zqt_format::Packed{.sg = {}, .object_files = {"p.zqo", "q.zqo"}}, "pack: p.zqo q.zqo\n"},
      {Zqt_format::Packed{.sg = {}, .object_files = {}}, "pack: \n"},
      {Zqt_format::Partial_implementation{.parts = {}}, "kind: implementation with errors\n"},
      {Zqt_format::Partial_interface{.parts = {}}, "kind: interface with errors\n"},
  };
  for (const auto& k : kinds) {
    tif::write(file("k.zqt"), tif::infos("K", k.annots, env));
    r = treeinfo({"k.zqt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "module name: K\n" + k.line +
                         "command: tavikc -bin-annot\nbuild directory: /build\n");
  }

  // A compiled interface in front of the typed tree is read past.
  r = treeinfo({"c.zqt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "module name: C");
}

TEST_F(TreeinfoTest, Source) {
  auto r = treeinfo({"-src", "a.zqt", "b.zqti"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(test::read_file(file("a.zqt.qx")), "let x = 1");
  EXPECT_EQ(test::read_file(file("b.zqti.qxi")), "val y : int");

  // "-" is standard output; "-info" adds the information after the source.
  r = treeinfo({"-o", "-", "-src", "a.zqt", "-info", "b.zqti"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "let x = 1val y : int");
  EXPECT_EQ(test::read_file(file("-")), b_info());

  // One target serves every file: each output replaces the one before.
  r = treeinfo({"-o", "out", "-src", "b.zqti", "a.zqt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::read_file(file("out")), "let x = 1");
}

TEST_F(TreeinfoTest, SourceOfFilesWithoutASourceForm) {
  const Zqt_format::binary_annots kinds[] = {
      Zqt_format::Packed{.sg = {}, .object_files = {"p.zqo"}},
      Zqt_format::Partial_implementation{.parts = {}},
      Zqt_format::Partial_interface{.parts = {}},
  };
  for (const auto& annots : kinds) {
    tif::write(file("k.zqt"), tif::infos("K", annots, env));
    // The run ends at once: the files after it are not processed.
    auto r = treeinfo({"-src", "k.zqt", "a.zqt"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "File was generated with an error\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.zqt", "b.zqti", "c.zqt", "k.zqt"}));
  }
}

const char* const a_annot =
    "\"a.qx\" 1 0 4 \"a.qx\" 1 0 5\n"
    "type(\n  int\n)\n"
    "type(\n  int\n)\n"
    "ident(\n  def x \"a.qx\" 1 0 5 \"a.qx\" 0 0 -1\n)\n";

TEST_F(TreeinfoTest, Annotations) {
  auto r = treeinfo({"-annot", "a.zqt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(test::read_file(file("a.zqt.annot")), a_annot);
  // Written through a temporary file of the same directory, which is gone.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.zqt", "a.zqt.annot", "b.zqti", "c.zqt"}));

  // Interfaces give no annotations, not even a file; "-info" adds the information.
  r = treeinfo({"-annot", "b.zqti", "-info", "a.zqt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, a_info());
  EXPECT_FALSE(std::filesystem::exists(file("b.zqti.annot")));

  // "-" is standard output; with "-src" the one target ends up holding the source.
  r = treeinfo({"-annot", "-o", "-", "a.zqt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, a_annot);
  r = treeinfo({"-annot", "-src", "-o", "target", "a.zqt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(test::read_file(file("target")), "let x = 1");
}

TEST_F(TreeinfoTest, BuildInformationInAnnotations) {
  Zqt_format::zqt_infos d = tif::infos("D", Zqt_format::Interface{tif::val_int(env, "y")}, env);
  d.build_dir = "/elsewhere";
  d.load_path = {"dlib"};
  tif::write(file("d.zqti"), d);
  // Without "-annot", nothing.
  auto r = treeinfo({"-save-zqt-info", "-src", "a.zqt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(file("a.zqt.annot")));
  // The interface's information is not carried over to the next file's annotations.
  r = treeinfo({"-save-zqt-info", "-annot", "d.zqti", "a.zqt"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Recorded in order (load path, build directory, source), written the later first.
  EXPECT_EQ(test::read_file(file("a.zqt.annot")),
            "\"_none_\" 0 0 -1 \"_none_\" 0 0 -1\n"
            "ident(\n  def .source \"a.qx\" 0 0 -1 \"_none_\" 0 0 -1\n)\n"
            "ident(\n  def .chdir \"/build\" 0 0 -1 \"_none_\" 0 0 -1\n)\n"
            "ident(\n  def .include \"/abs/two\" 0 0 -1 \"_none_\" 0 0 -1\n)\n"
            "ident(\n  def .include \"lib/one\" 0 0 -1 \"_none_\" 0 0 -1\n)\n" +
                std::string(a_annot));
}

// Annotations rebuild the environments of identifier uses: the interface of a module that an
// environment opens is looked up in the "-I" directories, then in the record's load path.
TEST_F(TreeinfoTest, InterfacesNeededForAnnotations) {
  namespace TT = Typedtree;
  Arena& a = tif::arena();
  Env::t opens_missing = *env;
  opens_missing.summary = Env::make_summary(
      Env::Summary_open{.previous = env->summary, .path = tif::tb::path("Missing")});
  const TT::expression* use = a.make(TT::expression{
      .exp_desc = a.make(TT::Texp_ident{.path = Path::ident(Ident::create_local("y")),
                                        .lid = tif::lid("y", a_loc()),
                                        .desc = tif::tb::value(Predef::type_int)}),
      .exp_loc = a_loc(),
      .exp_extra = {},
      .exp_type = Predef::type_int,
      .exp_env = &opens_missing,
      .exp_attributes = {}});
  const TT::structure_item* item =
      a.make(TT::structure_item{.str_desc = a.make(TT::Tstr_eval{.exp = use, .attrs = {}}),
                                .str_loc = a_loc(),
                                .str_env = env});
  Zqt_format::zqt_infos m =
      tif::infos("M",
                 Zqt_format::Implementation{a.make(TT::structure{
                     .str_items = a.make_list({item}), .str_type = {}, .str_final_env = env})},
                 env);
  tif::write(file("m.zqt"), m);
  m.load_path = {"inc"};
  tif::write(file("m2.zqt"), m);

  auto r = treeinfo({"-annot", "m.zqt"});
  EXPECT_EQ(r.status, 2);
  // The report's own "@." leaves an empty line before the handler's.
  EXPECT_EQ(
      r.err,
      "Exception in main ()\nFile \"_none_\", line 1:\nError: Cannot find module Missing.\n\n\n");
  EXPECT_FALSE(std::filesystem::exists(file("m.zqt.annot")));

  std::filesystem::create_directory(file("inc"));
  {
    auto oc = open_out_bin(file("inc/missing.zqi"));
    Zqi_format::output_zqi(file("inc/missing.zqi"), *oc,
                           {.unit_name = "Missing", .signature = {}, .crcs = {}, .flags = {}});
    oc->close();
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-I", "inc", "-annot", "m.zqt"}, {"-annot", "m2.zqt"}}) {
    r = treeinfo(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(file(args.back() + ".annot")));
  }
}

TEST_F(TreeinfoTest, OptionsActOnTheFilesAfterThem) {
  // The information goes to the target, "-" being a file name for it.
  auto r = treeinfo({"b.zqti", "-o", "-", "a.zqt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, b_info());
  EXPECT_EQ(test::read_file(file("-")), a_info());

  // Arguments from files, in place of the option; an empty line is an empty file name.
  test::write_file(file("args"), "-src\r\nb.zqti\n\n");
  test::write_file(file("args0"), std::string("-o\0-\0a.zqt", 10));
  r = treeinfo({"a.zqt", "-args", "args", "-args0", "args0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, a_info() + "let x = 1");
  EXPECT_EQ(r.err, std::string(extension_error) + treeinfo_usage);
  EXPECT_EQ(test::read_file(file("b.zqti.qxi")), "val y : int");
}

TEST_F(TreeinfoTest, CommandLine) {
  auto r = treeinfo({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");

  for (const char* help : {"-help", "--help"}) {
    r = treeinfo({help, "a.zqt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, treeinfo_usage);
  }

  // A wrong extension skips the file and leaves the status alone.
  r = treeinfo({"x.txt", "b.zqti"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, b_info());
  EXPECT_EQ(r.err, std::string(extension_error) + treeinfo_usage);

  const std::string program = test::program_path("treeinfo");
  struct {
    std::vector<std::string> args;
    std::string message;
  } failures[] = {
      {{"b.zqti", "-bogus", "a.zqt"}, program + ": unknown option '-bogus'.\n"},
      {{"b.zqti", "-o"}, program + ": option '-o' needs an argument.\n"},
      {{"-I"}, program + ": option '-I' needs an argument.\n"},
  };
  for (const auto& f : failures) {
    r = treeinfo(f.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, f.args[0] == "b.zqti" ? b_info() : "");
    EXPECT_EQ(r.err, f.message + treeinfo_usage);
  }
}

TEST_F(TreeinfoTest, Failures) {
  {
    auto oc = open_out_bin(file("zqi.zqt"));
    Zqi_format::output_zqi(file("zqi.zqt"), *oc,
                           {.unit_name = "Z", .signature = {}, .crcs = {}, .flags = {}});
    oc->close();
  }
  std::string whole = test::read_file(file("b.zqti"));
  test::write_file(file("cut.zqt"), whole.substr(0, whole.size() - 3));
  test::write_file(file("short.zqt"), "Vesk1999T");
  test::write_file(file("other.zqt"), "Vesk1999T030" + whole.substr(12));
  test::write_file(file("text.zqt"), "let x = 1\nlet y = 2\n");
  test::write_file(file("args"), "a.zqt\n");
  const std::string report = "Exception in main ()\nFile \"_none_\", line 1:\nError: ";
  const std::string uncaught = "Exception in main ()\nFatal error: exception ";
  struct {
    std::string file;
    std::string err;
  } cases[] = {
      {"missing.zqt", report + "I/O error: missing.zqt: No such file or directory\n\n"},
      {"text.zqt", report + "text.zqt is not a compiled interface\n\n"},
      {"other.zqt", report + "other.zqt is not a compiled interface\n\n"},
      {"zqi.zqt", uncaught + "Zqt_format.Error(_)\n"},
      {"short.zqt", uncaught + "End_of_file\n"},
      {"cut.zqt", uncaught + "Failure(\"input_value: truncated object\")\n"},
  };
  for (const auto& c : cases) {
    // The first file's outputs are complete; the run stops at the failing one.
    auto r = treeinfo({"-src", "a.zqt", c.file, "b.zqti"});
    EXPECT_EQ(r.status, 2) << c.file;
    EXPECT_EQ(r.err, c.err) << c.file;
    EXPECT_EQ(test::read_file(file("a.zqt.qx")), "let x = 1");
    EXPECT_FALSE(std::filesystem::exists(file("b.zqti.qxi")));
  }

  // Printing fails half-way: what was printed stays, the failure is reported.
  tif::write(file("r.zqt"),
             tif::infos("R", Zqt_format::Implementation{reserved_variable_binding(env)}, env));
  {
    auto r = treeinfo({"-src", "-o", "-", "r.zqt", "a.zqt"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Exception in main ()\nFile \"r.qx\", line 1:\nError: In this scoped type, "
              "variable 'a is reserved for the local type a.\n\n");
  }

  // A target that cannot be created, an argument file that cannot be read.
  auto r = treeinfo({"-o", "no/such/dir", "a.zqt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, report + "I/O error: no/such/dir: No such file or directory\n\n");
  r = treeinfo({"-args", "no-args", "a.zqt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, report + "I/O error: no-args: No such file or directory\n\n");
}

// A damaged file of any kind ends the run with status 2 and a message, never a crash.
TEST_F(TreeinfoTest, DamagedFiles) {
  for (const char* name : {"a.zqt", "c.zqt"}) {
    std::string whole = test::read_file(file(name));
    for (size_t step = 0; step < 16; ++step) {
      size_t at = whole.size() * step / 16;
      std::string damaged = whole;
      damaged[at] = static_cast<char>(damaged[at] ^ 0x5a);
      for (const std::string& bytes : {whole.substr(0, at), damaged}) {
        test::write_file(file("d.zqt"), bytes);
        auto r = treeinfo({"-annot", "-src", "-info", "-o", "-", "d.zqt"});
        EXPECT_TRUE(r.status == 0 || r.status == 2) << name << " at " << at << ": " << r.err;
        if (r.status == 2) {
          EXPECT_EQ(r.err.substr(0, 21), "Exception in main ()\n") << name << " at " << at;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tavik
