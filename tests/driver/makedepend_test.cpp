// The dependency tool run on small source trees in a temporary directory: make rules and their
// layout, the raw and sorted forms, module files found through the load path, map files, the
// lexical approximation of files that do not parse, and the command line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "tavik/driver/makedepend.h"
#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tavik/utils/config.h"
#include "tavik/utils/program.h"
#include "tavik/utils/sys.h"

namespace tavik {
namespace {

using strings = std::vector<std::string>;
using sources = std::vector<std::pair<std::string, std::string>>;  // (file, contents)

class Makedepend_test : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    Config::standard_library = dir.path();  // no parameter file there
  }

  void write(const sources& files) {
    for (const auto& [name, contents] : files) test::write_file(dir.file(name), contents);
  }

  // The tool on these arguments, in a child working in the directory.
  test::process_result run(const strings& args) {
    return test::run_forked([&] {
      if (::chdir(dir.path().c_str()) != 0) tavik::exit(99);
      strings argv{"diduvovo"};
      argv.insert(argv.end(), args.begin(), args.end());
      Sys::set_argv(argv);
      tavik::exit(Makedepend::run_main(argv));
    });
  }

  test::process_result run(const sources& files, const strings& args) {
    write(files);
    return run(args);
  }

  test::scoped_env no_params{"TAVIKPARAM", nullptr};
  test::temp_dir dir;
};

// a.qx uses B and C; B has an interface and an implementation, C only an implementation.
const sources b_and_c = {{"a.qx", "let x = B.f C.g\n"},
                         {"b.qxi", "val f : int -> int\n"},
                         {"b.qx", "let f x = x\n"},
                         {"c.qx", "let g = 1\n"}};

TEST_F(Makedepend_test, RulesOfAnImplementation) {
  write(b_and_c);
  write({{"own.qx", "let y = B.f 1\n"}, {"own.qxi", "val y : int\n"}, {"lone.qx", "let z = 0\n"}});
  const struct {
    strings args;
    std::string out;
  } cases[] = {
      {{"a.qx"}, "a.zqo : \\\n    c.zqo \\\n    b.zqi\na.zqx : \\\n    c.zqx \\\n    b.zqx\n"},
      {{"-one-line", "a.qx"}, "a.zqo : c.zqo b.zqi\na.zqx : c.zqx b.zqx\n"},
      // Options apply to every file wherever they stand.
      {{"-one-line", "a.qx", "-all"},
       "a.zqo a.zqi : c.zqi b.zqi a.qx\na.zqx a.o a.zqi : c.zqi c.zqx b.zqi b.zqx a.qx\n"},
      {{"-one-line", "-native", "a.qx"}, "a.zqx : c.zqx b.zqx\n"},
      {{"-one-line", "-bytecode", "a.qx"}, "a.zqo : c.zqo b.zqi\n"},
      {{"-one-line", "-native", "-bytecode", "a.qx"}, ""},
      {{"-one-line", "-shared", "a.qx"},
       "a.zqo : c.zqo b.zqi\na.zqx : c.zqx b.zqx\na.zqxs : c.zqx b.zqx\n"},
      // With its own interface; with "-all" also its source, and a.o among the targets.
      {{"-one-line", "own.qx"}, "own.zqo : b.zqi own.zqi\nown.zqx : b.zqx own.zqi\n"},
      {{"-one-line", "-all", "own.qx"},
       "own.zqo : b.zqi own.zqi own.qx\nown.zqx own.o : b.zqi b.zqx own.zqi own.qx\n"},
      // Without an interface, "-all" adds it as an extra target of every rule.
      {{"-one-line", "-all", "lone.qx"}, "lone.zqo lone.zqi : lone.qx\n"
                                         "lone.zqx lone.o lone.zqi : lone.qx\n"},
      {{"lone.qx"}, "lone.zqo :\nlone.zqx :\n"},
  };
  for (const auto& c : cases) {
    const test::process_result r = run(c.args);
    EXPECT_EQ(r.out, c.out) << c.args.back();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(Makedepend_test, RulesOfAnInterface) {
  write(b_and_c);
  write({{"i.qxi", "val v : B.t * C.t\n"}});
  EXPECT_EQ(run({"-one-line", "i.qxi"}).out, "i.zqi : c.zqo b.zqi\n");
  // Neither "-native" nor "-bytecode" suppresses it; "-native" names native files of modules
  // without interface.
  EXPECT_EQ(run({"-one-line", "-native", "-bytecode", "i.qxi"}).out, "i.zqi : c.zqx b.zqi\n");
  EXPECT_EQ(run({"-one-line", "-all", "i.qxi"}).out, "i.zqi : c.zqi b.zqi\n");
}

TEST_F(Makedepend_test, LongTargetListsWrapAtColumn77) {
  const std::string base(30, 'x');
  write({{base + ".qx", "let v = 1\n"}});
  // xxx.zqx (34) and xxx.o (32) fit on 77 columns; xxx.zqi would reach 101.
  EXPECT_EQ(run({"-all", base + ".qx"}).out,
            base + ".zqo " + base + ".zqi : \\\n    " + base + ".qx\n" + base + ".zqx " + base +
                ".o \\\n    " + base + ".zqi : \\\n    " + base + ".qx\n");
  EXPECT_EQ(run({"-all", "-one-line", base + ".qx"}).out,
            base + ".zqo " + base + ".zqi : " + base + ".qx\n" + base + ".zqx " + base + ".o " +
                base + ".zqi : " + base + ".qx\n");
}

TEST_F(Makedepend_test, ModuleFilesThroughTheLoadPath) {
  ASSERT_EQ(::mkdir(dir.file("lib").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.file("my dir").c_str(), 0755), 0);
  write({{"lib/d.qxi", "type t\n"},
         {"my dir/e.qx", "let e = 1\n"},
         {"Upper.qx", "let u = 1\n"},
         {"dd.qx", "let d = 1\n"},
         {"a.qx", "let x = D.v E.e Upper.u Dd.x F.f\n"}});
  test::process_result r = run({"-one-line", "-I", "lib", "-I", "my dir", "-bytecode", "a.qx"});
  // A name with a space is escaped; Upper.qx and upper.qx would both do for Upper.
  EXPECT_EQ(r.out, "a.zqo : Upper.zqo my\\ dir/e.zqo dd.zqo lib/d.zqi\n");
  EXPECT_EQ(r.status, 0);
  // Found through "." the name is bare.
  write({{"d.qxi", "type t\n"}});
  EXPECT_EQ(run({"-one-line", "-I", "lib", "-bytecode", "a.qx"}).out,
            "a.zqo : Upper.zqo dd.zqo d.zqi\n");
  EXPECT_EQ(run({"-one-line", "-nocwd", "-I", "lib", "-bytecode", "a.qx"}).out,
            "a.zqo : lib/d.zqi\n");
}

TEST_F(Makedepend_test, RawModuleNames) {
  test::process_result r =
      run({{"a.qx", "let x = List.map B.f []\n"}, {"c.qxi", "val v : int\n"}},
          {"-modules", "c.qxi", "a.qx", "missing.qx"});
  EXPECT_EQ(r.out, "a.qx: B List\nc.qxi:\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(Makedepend_test, SortedFileLists) {
  const struct {
    sources files;
    strings args;
    std::string out;
  } cases[] = {
      {{{"a.qx", "let x = B.y\n"}, {"b.qx", "let y = 1\n"}}, {"a.qx", "b.qx"}, "b.qx a.qx \n"},
      // The implementation after its own interface.
      {{{"m.qx", "let v = 1\n"}, {"m.qxi", "val v : int\n"}}, {"m.qx", "m.qxi"}, "m.qxi m.qx \n"},
      // An interface waits for the implementation only when there is no interface.
      {{{"i.qxi", "val v : N.t\n"}, {"n.qx", "type t = int\n"}}, {"i.qxi", "n.qx"},
       "n.qx i.qxi \n"},
      {{}, {}, "\n"},
  };
  for (const auto& c : cases) {
    strings args{"-sort"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::process_result r = run(c.files, args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(Makedepend_test, CyclesAreReportedWithStatus2) {
  test::process_result r = run({{"a.qx", "let x = B.y\n"}, {"b.qx", "let y = A.x\n"}},
                               {"-sort", "a.qx", "b.qx"});
  EXPECT_EQ(r.out, "a.qx b.qx \n");
  EXPECT_EQ(r.err,
            "File \"_none_\", line 1:\nError: cycle in dependencies. End of list is not sorted.\n"
            "\ta.qx: B.qx \n\tb.qx: A.qx \n");
  EXPECT_EQ(r.status, 2);
  // An implementation that names its own module waits for itself.
  r = run({{"s.qx", "let x = S.y\n"}, {"t.qx", "let t = 1\n"}}, {"-sort", "s.qx", "t.qx"});
  EXPECT_EQ(r.out, "t.qx s.qx \n");
  EXPECT_EQ(r.err,
            "File \"_none_\", line 1:\nError: cycle in dependencies. End of list is not sorted.\n"
            "\ts.qx: S.qx \n");
  EXPECT_EQ(r.status, 2);
}

TEST_F(Makedepend_test, FilesThatAreNotSourcesAreSkippedSilently) {
  for (const strings& args : {strings{"missing.qx"}, strings{"a.txt"}, strings{"-modules", "a.txt"}}) {
    const test::process_result r = run({{"a.txt", "let x = B.y\n"}}, args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(Makedepend_test, UnparsableFiles) {
  write({{"a.qx", "let x = List.map f x in\nlet = B.f\n"}, {"a.qxi", "val x : int\n"}});
  test::process_result r = run({"-one-line", "a.qx", "-modules"});
  EXPECT_EQ(r.out, "a.qx:\n");
  EXPECT_NE(r.err.find("File \"a.qx\", line 2"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Error: Syntax error"), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 2);
  // The record is made with no module names: only the file's own interface remains.
  EXPECT_EQ(run({"-one-line", "a.qx"}).out, "a.zqo : a.zqi\na.zqx : a.zqi\n");
  const test::process_result approx = run({"-allow-approx", "-modules", "a.qx"});
  EXPECT_EQ(approx.out, "a.qx: B List\n");
  EXPECT_EQ(approx.err, r.err);
  EXPECT_EQ(approx.status, 0);
}

TEST_F(Makedepend_test, PreprocessorsAndRewriters) {
  write({{"a.qx", "let x = Foo.y\n"}});
  test::temp_dir tmp;
  test::scoped_env tmpdir("TMPDIR", tmp.path().c_str());
  test::process_result r = run({"-modules", "-pp", "sed s/Foo/B/", "-ppx", "cp", "a.qx"});
  EXPECT_EQ(r.out, "a.qx: B\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  r = run({"-modules", "-pp", "false", "a.qx"});
  EXPECT_EQ(r.out, "a.qx:\n");
  EXPECT_NE(r.err.find("Error while running external preprocessor"), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 2);
  // The approximation reads the source itself, not the preprocessor's output.
  r = run({"-modules", "-allow-approx", "-pp", "sed s/=/==/", "a.qx"});
  EXPECT_EQ(r.out, "a.qx: Foo\n");
  EXPECT_NE(r.err.find("Error: Syntax error"), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tmp.entries(), strings{});
}

TEST_F(Makedepend_test, LexicalApproximation) {
  const struct {
    const char* text;
    const char* names;
  } cases[] = {
      {"List.map f x", "List"},
      {"x.Foo.bar", "Foo"},
      {"`Foo", ""},
      {"A.B.C", "A"},
      {"(x).Foo", ""},
      {"M.(N.x)", "M N"},
      {"A.x \"unterminated\nB.y", "A"},
      {"\x01 B.x ` C", "B"},
  };
  for (const auto& c : cases) {
    test::write_file(dir.file("s.qx"), c.text);
    std::string names;
    Makedepend::read_and_approximate(dir.file("s.qx")).iter([&](const std::string& n) {
      names += names.empty() ? n : " " + n;
    });
    EXPECT_EQ(names, c.names) << c.text;
  }
}

TEST_F(Makedepend_test, ImplementationsMayHoldDirectives) {
  const test::process_result r =
      run({{"a.qx", "#directory \"x\";;\nlet x = B.y\n#use \"C\";;\n"}}, {"-modules", "a.qx"});
  EXPECT_EQ(r.out, "a.qx: B\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(Makedepend_test, MapFiles) {
  write({{"m.qx", "module A = M_a\nmodule B = M_b\n"},
         {"x.qx", "let v = A.v\n"},
         {"y.qx", "let v = A.v\n"},
         {"empty.qx", "let v = 1\n"}});
  // The map applies only to the files after it: a use of its module costs the map's module too.
  test::process_result r = run({"-modules", "-open", "M", "x.qx", "-map", "m.qx", "y.qx"});
  EXPECT_EQ(r.out, "x.qx: A M\ny.qx: M M_a\n");
  EXPECT_EQ(r.status, 0);
  r = run({"-debug-map", "-modules", "-map", "m.qx"});
  EXPECT_EQ(r.out, "m.qx:\nmodule M : sig module A = M_a module B = M_b end\n");
  // A map that binds no module is an error; the files after it are still processed.
  r = run({"-modules", "-map", "empty.qx", "y.qx"});
  EXPECT_EQ(r.out, "y.qx: A\n");
  EXPECT_EQ(r.err, "File \"_none_\", line 1:\nError: empty.qx : empty map file or parse error\n");
  EXPECT_EQ(r.status, 2);
}

TEST_F(Makedepend_test, SuffixesAndDirectories) {
  write({{"a.qxp", "let v = B.v\n"}, {"b.qxp", "let v = 1\n"}});
  test::process_result r = run({"-one-line", "-bytecode", "-qx-synonym", ".qxp", "a.qxp"});
  EXPECT_EQ(r.out, "a.zqo : b.zqo\n");
  EXPECT_EQ(r.status, 0);
  r = run({"-qx-synonym", "qxp", "-qxi-synonym", ".", "a.qxp"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Bad suffix: 'qxp'\nBad suffix: '.'\n");
  EXPECT_EQ(r.status, 2);
  // A directory that cannot be listed is reported once for the whole run.
  write({{"c.qx", "let v = 1\n"}});
  r = run({"-modules", "-I", "nowhere", "a.qxp", "c.qx", "c.qx"});
  EXPECT_EQ(r.err, "Bad -I option: nowhere: No such file or directory\n");
  EXPECT_EQ(r.out, "c.qx:\nc.qx:\n");
  EXPECT_EQ(r.status, 2);
}

TEST_F(Makedepend_test, CommandLine) {
  test::process_result r = run({"-version", "a.qx"});
  EXPECT_EQ(r.out, "diduvovo, version " + std::string(Config::version) + "\n");
  EXPECT_EQ(r.status, 0);
  r = run({"-vnum"});
  EXPECT_EQ(r.out, std::string(Config::version) + "\n");
  r = run({"-nosuch"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("diduvovo: unknown option '-nosuch'."), std::string::npos) << r.err;
  r = run({"-help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("  -sort  Sort files according to their dependencies\n"), std::string::npos)
      << r.out;
  // A malformed "-open" is a failure of each file.
  r = run({{"a.qx", "let v = 1\n"}}, {"-open", "not_a_module", "-modules", "a.qx", "a.qx"});
  EXPECT_EQ(r.out, "a.qx:\na.qx:\n");
  const std::string open_error =
      "File \"command line argument: -open \"not_a_module\"\", line 1, characters 0-12:\n"
      "Error: Syntax error\n";
  EXPECT_EQ(r.err, open_error + open_error);
  EXPECT_EQ(r.status, 2);
  r = run({{"o.qx", "let v = x\n"}}, {"-open", "Std.Sub", "-modules", "o.qx"});
  EXPECT_EQ(r.out, "o.qx: Std\n");
}

TEST_F(Makedepend_test, MainFromOption) {
  write({{"a.qx", "let x = B.y\n"}, {"b.qx", "let y = 1\n"}});
  auto main_with = [&](strings argv) {
    return test::run_forked([&] {
      if (::chdir(dir.path().c_str()) != 0) tavik::exit(99);
      Sys::set_argv(argv);
      Makedepend::main_from_option();
    });
  };
  test::process_result r = main_with({"prog", "-depend", "-sort", "a.qx", "b.qx"});
  EXPECT_EQ(r.out, "b.qx a.qx \n");
  EXPECT_EQ(r.status, 0);
  r = main_with({"prog", "-depend", "-nosuch"});
  EXPECT_NE(r.err.find("Usage: prog -depend <options> <files>"), std::string::npos) << r.err;
  r = main_with({"prog", "-sort"});
  EXPECT_EQ(r.err, "Fatal error: argument -depend must be used as first argument.\n");
  EXPECT_EQ(r.status, 2);
}

}  // namespace
}  // namespace tavik
