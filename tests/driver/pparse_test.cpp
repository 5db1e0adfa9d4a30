// From a source file to a parse tree through fake preprocessors and rewriters: shell scripts
// written to a temporary directory, which is also the temporary directory of the run (TMPDIR),
// so that every file left behind shows.
#include "tavik/driver/pparse.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/lexer.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tavik/parsing/pprintast.h"
#include "tavik/parsing/syntaxerr.h"
#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/filename.h"
#include "tavik/utils/format.h"
#include "tavik/utils/lexing.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik {
namespace {

using strings = std::vector<std::string>;
namespace H = Ast_helper;

class Pparse_test : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    Lexer::use_arena(arena);
    Location::warning_formatter = &warning_ppf;
  }
  void TearDown() override {
    Location::warning_formatter = &Format::err_formatter();
    Lexer::use_default_arena();
    test::reset_global_state();
  }

  // A shell script of the work directory, as the command that runs it.
  std::string script(const std::string& name, const std::string& body) {
    test::write_file(work.file(name), body + "\n");
    return "sh " + Filename::quote(work.file(name));
  }
  std::string source(const std::string& name, const std::string& text) {
    test::write_file(work.file(name), text);
    return work.file(name);
  }
  std::string log() { return test::read_file(work.file("log")); }

  // A tree file of the work directory holding the structure, with the recorded source name.
  std::string tree_file(const std::string& name, const Parsetree::structure& str,
                        const std::string& recorded_name) {
    Location::input_name = recorded_name;
    Pparse::write_ast(Pparse::Structure, work.file(name), str);
    return work.file(name);
  }
  Parsetree::structure parsed(const std::string& text) {
    Lexing::lexbuf lb = Lexing::from_string(text);
    return Parse::implementation(lb);
  }
  // `(1)` as a tuple of one component: a shape the parser never builds.
  Parsetree::structure broken_tree() {
    const Parsetree::expression* one =
        H::Expression::constant(H::Constant::integer(arena.make_string("1")));
    return arena.make_list({H::Structure_item::eval(H::Expression::tuple(arena.make_list({one})))});
  }

  static std::string printed(const Parsetree::structure& str) {
    std::string out;
    Format::formatter ppf(out);
    Pprintast::structure(ppf, str);
    Format::pp_print_flush(ppf);
    return out;
  }
  static std::string printed(const Parsetree::signature& sg) {
    std::string out;
    Format::formatter ppf(out);
    Pprintast::signature(ppf, sg);
    Format::pp_print_flush(ppf);
    return out;
  }
  // The report of what f raises, "no failure" when it returns.
  static std::string report_of(const std::function<void()>& f) {
    try {
      f();
    } catch (...) {
      std::string out;
      Format::formatter ppf(out);
      Location::report_exception(ppf, std::current_exception());
      Format::pp_print_flush(ppf);
      return out;
    }
    return "no failure";
  }

  test::temp_dir tmp;   // the run's temporary directory
  test::temp_dir work;  // scripts, sources, logs
  test::scoped_env tmpdir{"TMPDIR", tmp.path().c_str()};
  Arena arena;
  H::arena_scope in_arena{arena};
  std::string warnings;
  Format::formatter warning_ppf{warnings};
};

TEST_F(Pparse_test, SourceWithoutPreprocessingMakesNoTemporaryFile) {
  std::string impl = source("a.qx", "let x = 1");
  EXPECT_EQ(printed(Pparse::parse_implementation("tavikc", impl)), "let x = 1");
  EXPECT_EQ(Location::input_name, impl);
  std::string intf = source("a.qxi", "val x : int");
  EXPECT_EQ(printed(Pparse::parse_interface("tavikc", intf)), "val x : int");
  EXPECT_EQ(tmp.entries(), strings{});
  // A source file that does not exist: the system error.
  EXPECT_THROW(Pparse::parse_implementation("tavikc", work.file("missing.qx")), Sys_error);
}

TEST_F(Pparse_test, PreprocessorOutputIsParsedAndRemoved) {
  // The file names reach the command quoted, whatever they hold.
  std::string src = source("it's a.qx", "let x = ONE");
  Clflags::preprocessor =
      script("pp", "echo \"$1\" > " + Filename::quote(work.file("log")) + "; sed 's/ONE/1/' \"$1\"");
  EXPECT_EQ(printed(Pparse::parse_implementation("tavikc", src)), "let x = 1");
  EXPECT_EQ(log(), src + "\n");
  EXPECT_EQ(Location::input_name, src);
  EXPECT_EQ(tmp.entries(), strings{});

  // A parse that fails after the preprocessor ran still removes its output.
  std::string bad = source("bad.qx", "let = ONE");
  EXPECT_THROW(Pparse::parse_implementation("tavikc", bad), Syntaxerr::Error);
  EXPECT_EQ(tmp.entries(), strings{});

  // preprocess and remove_preprocessed, as the dependency tool uses them.
  std::string out = Pparse::preprocess(src);
  EXPECT_EQ(out.rfind(tmp.file("tavikpp"), 0), 0u) << out;
  EXPECT_EQ(test::read_file(out), "let x = 1");
  Pparse::remove_preprocessed(out);
  EXPECT_EQ(tmp.entries(), strings{});
  Clflags::preprocessor.reset();
  EXPECT_EQ(Pparse::preprocess(src), src);
  Pparse::remove_preprocessed(src);  // not the preprocessor's: kept
  EXPECT_EQ(test::read_file(src), "let x = ONE");
}

TEST_F(Pparse_test, PreprocessorFailures) {
  std::string src = source("a.qx", "let x = 1");
  Clflags::preprocessor = script("pp", "exit 3");
  try {
    Pparse::parse_implementation("tavikc", src);
    ADD_FAILURE() << "no failure";
  } catch (const Pparse::Error& e) {
    const auto& c = std::get<Pparse::Cannot_run>(e.err());
    std::string prefix = *Clflags::preprocessor + " " + Filename::quote(src) + " > '" +
                         tmp.file("tavikpp");
    EXPECT_EQ(c.command.rfind(prefix, 0), 0u) << c.command;
    EXPECT_EQ(report_of([&] { throw e; }),
              "File \"" + src +
                  "\", line 1:\nError: Error while running external preprocessor\nCommand line: " +
                  c.command + "\n\n");
  }
  EXPECT_EQ(tmp.entries(), strings{});

  // A command the shell cannot start: the system error, and no output file left.
  Clflags::preprocessor = "tavik_no_such_preprocessor";
  EXPECT_THROW(Pparse::parse_implementation("tavikc", src), Sys_error);
  EXPECT_EQ(tmp.entries(), strings{});
}

TEST_F(Pparse_test, RewritersRunInCommandLineOrder) {
  std::string src = source("a.qx", "let x = 1");
  std::string logf = Filename::quote(work.file("log"));
  // The first sees the context item with the tool name; the second, the first's output, when
  // the first's input is already gone.
  std::string first = script(
      "ppx1", "echo \"one $1\" >> " + logf + "; grep -aq tavik.ppx.context \"$1\" && grep -aq " +
                  "tavikc \"$1\" && echo context >> " + logf + "; cp \"$1\" \"$2\"; echo \"$2\" >> " +
                  logf);
  std::string second = script(
      "ppx2", "echo \"two $1\" >> " + logf + "; in1=$(sed -n 's/^one //p' " + logf +
                  "); out1=$(sed -n 3p " + logf + "); [ -e \"$in1\" ] || echo gone >> " + logf +
                  "; [ \"$out1\" = \"$1\" ] && echo chained >> " + logf + "; cp \"$1\" \"$2\"");
  Clflags::ppx_commands = {second, first};  // newest first
  EXPECT_EQ(printed(Pparse::parse_implementation("tavikc", src)), "let x = 1");
  strings lines;
  std::string text = log();
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 6u) << text;
  EXPECT_EQ(lines[0].rfind("one " + tmp.file("veskppx"), 0), 0u) << text;
  EXPECT_EQ(lines[1], "context");
  EXPECT_EQ(lines[3].rfind("two " + tmp.file("veskppx"), 0), 0u) << text;
  EXPECT_EQ(lines[4], "gone");
  EXPECT_EQ(lines[5], "chained");
  EXPECT_EQ(Location::input_name, src);
  EXPECT_EQ(tmp.entries(), strings{});
}

TEST_F(Pparse_test, RewriterOutputReplacesTheTree) {
  std::string src = source("a.qxi", "val x : int");
  // An interface tree carrying another source name, made by "parsing" through the rewriter.
  Location::input_name = "elsewhere.qxi";
  Lexing::lexbuf lb = Lexing::from_string("val y : string");
  Pparse::write_ast(Pparse::Signature, work.file("out.tree"), Parse::interface(lb));
  Clflags::ppx_commands = {script("ppx", "cp " + Filename::quote(work.file("out.tree")) +
                                             " \"$2\"")};
  EXPECT_EQ(printed(Pparse::parse_interface("tavikc", src)), "val y : string");
  EXPECT_EQ(Location::input_name, "elsewhere.qxi");
  EXPECT_EQ(tmp.entries(), strings{});
}

TEST_F(Pparse_test, RewriterFailures) {
  std::string src = source("a.qx", "let x = 1");
  std::string intf_magic = Filename::quote("Vesk1999N031 and more");
  struct {
    const char* what;
    std::string body;
    bool cannot_run;  // else wrong magic
  } cases[] = {
      {"non-zero status", "cp \"$1\" \"$2\"; exit 4", true},
      {"writes nothing", "exit 0", false},
      {"removes its output", "rm -f \"$2\"", false},
      {"fewer than twelve bytes", "printf Vesk1999 > \"$2\"", false},
      {"an interface tree", "printf %s " + intf_magic + " > \"$2\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Clflags::ppx_commands = {script("ppx", c.body)};
    try {
      Pparse::parse_implementation("tavikc", src);
      ADD_FAILURE() << "no failure";
    } catch (const Pparse::Error& e) {
      EXPECT_EQ(std::holds_alternative<Pparse::Cannot_run>(e.err()), c.cannot_run);
      const std::string& command =
          std::visit([](const auto& x) -> const std::string& { return x.command; }, e.err());
      EXPECT_EQ(command.rfind(Clflags::ppx_commands[0] + " '" + tmp.file("veskppx"), 0), 0u)
          << command;
      std::string text = c.cannot_run ? "Error while running external preprocessor"
                                      : "External preprocessor does not produce a valid file";
      EXPECT_EQ(report_of([&] { throw e; }), "File \"" + src + "\", line 1:\nError: " + text +
                                                 "\nCommand line: " + command + "\n\n");
    }
    EXPECT_EQ(tmp.entries(), strings{});
  }

  // A command the shell cannot start: the system error, and neither tree file left.
  Clflags::ppx_commands = {"tavik_no_such_rewriter"};
  EXPECT_THROW(Pparse::parse_implementation("tavikc", src), Sys_error);
  EXPECT_EQ(tmp.entries(), strings{});

  // A failing second rewriter: the first's output, its input, is removed too.
  Clflags::ppx_commands = {script("ppx2", "exit 1"), script("ppx1", "cp \"$1\" \"$2\"")};
  EXPECT_THROW(Pparse::parse_implementation("tavikc", src), Pparse::Error);
  EXPECT_EQ(tmp.entries(), strings{});
}

TEST_F(Pparse_test, TreeFileInPlaceOfSource) {
  // Recognised whatever the input's name, also after the preprocessor.
  std::string tree = tree_file("tree.qxi", parsed("let x = 1"), "orig.qx");
  for (bool with_pp : {false, true}) {
    SCOPED_TRACE(with_pp);
    if (with_pp) Clflags::preprocessor = script("pp", "cat \"$1\"");
    EXPECT_EQ(printed(Pparse::parse_implementation("tavikc", tree)), "let x = 1");
    EXPECT_EQ(Location::input_name, "orig.qx");
    EXPECT_EQ(tmp.entries(), strings{});
  }
  Clflags::preprocessor.reset();
  EXPECT_EQ(warnings, "");

  // Under "-unsafe", a tree file warns; source text does not.
  Clflags::unsafe = true;
  Pparse::parse_implementation("tavikc", source("a.qx", "let y = 2"));
  EXPECT_EQ(warnings, "");
  Pparse::parse_implementation("tavikc", tree);
  Format::pp_print_flush(warning_ppf);
  EXPECT_EQ(warnings,
            "File \"orig.qx\", line 1:\nWarning 64 [unsafe-array-syntax-without-parsing]: option "
            "-unsafe used with a preprocessor returning a syntax tree\n");
}

TEST_F(Pparse_test, OpenAndCheckMagic) {
  struct {
    std::string bytes;
    bool is_ast_file;
  } cases[] = {
      {"Vesk1999M031rest", true},
      {"Vesk1999M031", true},
      {"Vesk1999N031rest", false},  // the other kind: source text
      {"Vesk1999M03", false},       // too short
      {"", false},
      {"let x = 1 (* some text *)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    test::write_file(work.file("f"), c.bytes);
    Pparse::opened_input in =
        Pparse::open_and_check_magic(work.file("f"), Pparse::magic_of_kind(Pparse::ast_kind::Structure));
    EXPECT_EQ(in.is_ast_file, c.is_ast_file);
  }
  // Another format version of the same kind.
  test::write_file(work.file("f"), "Vesk1999M030rest");
  EXPECT_THROW(Pparse::parse_implementation("tavikc", work.file("f")), Misc::Fatal_error);
  // An interface tree handed in as an implementation is read as source text.
  std::string intf = work.file("intf.tree");
  Location::input_name = "i.qxi";
  Lexing::lexbuf lb = Lexing::from_string("val x : int");
  Pparse::write_ast(Pparse::Signature, intf, Parse::interface(lb));
  EXPECT_THROW(Pparse::parse_implementation("tavikc", intf), Exn);
}

TEST_F(Pparse_test, WellFormednessOfTreesFromOutside) {
  std::string bad = tree_file("bad.tree", broken_tree(), "bad.qx");
  // A tree file read with no rewriter: checked by the pipelines' entry, not by `file`.
  EXPECT_THROW(Pparse::parse_implementation("tavikc", bad), Syntaxerr::Error);
  auto parse_fun = [](Lexing::lexbuf& lb) { return Parse::implementation(lb); };
  EXPECT_EQ(Pparse::file("diduvovo", bad, parse_fun, Pparse::Structure).size(), 1u);
  // Whatever a rewriter returns is checked, by `file` too.
  std::string src = source("a.qx", "let x = 1");
  Clflags::ppx_commands = {script("ppx", "cp " + Filename::quote(bad) + " \"$2\"")};
  EXPECT_THROW(Pparse::parse_implementation("tavikc", src), Syntaxerr::Error);
  EXPECT_THROW(Pparse::file("diduvovo", src, parse_fun, Pparse::Structure), Syntaxerr::Error);
  EXPECT_EQ(tmp.entries(), strings{});
}

}  // namespace
}  // namespace tavik
