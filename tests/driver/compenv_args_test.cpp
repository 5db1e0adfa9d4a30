// A driver's command line: file actions deferred and carried out in order, the checks of "-c",
// "-o" and "-a", output and unit names, parsing with the registered options, early stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/driver/compenv.h"
#include "tavik/parsing/location.h"
#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tavik/utils/arg.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/config.h"
#include "tavik/utils/format.h"
#include "tavik/utils/program.h"

namespace tavik {
namespace {

using strings = std::vector<std::string>;

// Fixture for driver command lines. run() parses the words, which queues file actions, then
// carries them out with a driver that appends to compiled instead of compiling. Results are read
// from compiled and from the Clflags, Compenv and Location globals.
class Compenv_args_test : public test::Fresh_state {
 protected:
  void SetUp() override {
    // Runs before the assignments below, so nothing it does to the globals can undo them.
    Fresh_state::SetUp();
    Config::standard_library = dir.path();  // no parameter file there
    // Just these three options are registered here: "-zz" is therefore unknown to the parser, and
    // the usage listing the tests expect is built from them.
    Clflags::add_arguments(
        "test", {{"-c", Arg::Set(Clflags::compile_only), " compile only"},
                 {"-o", Arg::String([](const std::string& s) { Clflags::output_name = s; }),
                  "<file> output"},
                 {"-a", Arg::Set(Clflags::make_archive), " archive"}});
  }

  // A driver that records what it compiles: "impl <pass> <source> <prefix>" and
  // "intf <source> <prefix>".
  Compenv::driver recording_driver() {
    // Both callbacks capture this, so the driver must not outlive the fixture. The extensions name
    // the products: a.qx compiled with prefix a is listed as a.zqo.
    return {
        .log = log,
        .compile_implementation =
            [this](Clflags::Compiler_pass::t pass, const std::string& f, const std::string& p) {
              // The pass is recorded because it varies with the input: a.qx gives "impl parsing",
              // u.zqir-linear gives "impl emit".
              compiled.push_back("impl " + std::string(Clflags::Compiler_pass::to_string(pass)) +
                                 " " + f + " " + p);
            },
        .compile_interface =
            [this](const std::string& f, const std::string& p) {
              compiled.push_back("intf " + f + " " + p);
            },
        .ext_obj = ".zqo",
        .ext_lib = ".zqa",
    };
  }

  // Parses the words as a driver's command line and carries out its file actions.
  void run(strings words) {
    // Word 0 is the program name. With a null position cell parsing starts after it; otherwise
    // "tavikc" would be taken as an input file.
    words.insert(words.begin(), "tavikc");
    Compenv::parse_arguments(nullptr, words, Compenv::anonymous, "tavikc");
    // Must follow parsing: until this call the file actions are only queued, so they run with the
    // options already set.
    Compenv::process_deferred_actions(recording_driver());
  }

  // run in a child: its exit status (the carried one for an early stop) and outputs.
  test::process_result run_child(const strings& words) {
    // The fork keeps changes to globals and to compiled in the child; the parent sees just the
    // status and the two output texts. Tests that inspect state call run() directly.
    return test::run_forked([&] {
      try {
        run(words);
      } catch (const Compenv::Exit_with_status& e) {
        // Turns the exception into a real exit status, which the parent can compare.
        tavik::exit(e.status);
      }
    });
  }

  test::temp_dir dir;
  std::string log_text;
  // Writes into log_text, so it is declared after it: members are built in declaration order and
  // destroyed in reverse.
  Format::formatter log{log_text};
  strings compiled;
};

TEST_F(Compenv_args_test, UnitNames) {
  // A unit name needs a capital first; digits, underscores and quotes may follow. Empty names,
  // hyphens and a first byte outside ASCII are refused.
  const struct {
    const char* name;
    bool unit;
  } cases[] = {{"Foo_bar'2", true}, {"A", true},        {"foo", false},
               {"", false},         {"Foo-bar", false}, {"\xc3\x89te", false}};
  for (const auto& c : cases) EXPECT_EQ(Compenv::is_unit_name(c.name), c.unit) << c.name;

  std::string warnings;
  Format::formatter w(warnings);
  // Points a global at a local formatter, so it has to be put back before this test returns.
  Location::warning_formatter = &w;
  // The name comes from the output prefix, not the source: directory dropped, cut at the first
  // dot, first letter capitalised. "src/a.b" gives "A", and x.qx with "out/lower" gives "Lower".
  EXPECT_EQ(Compenv::module_of_filename("src/a.b.qx", "src/a.b"), "A");
  EXPECT_EQ(Compenv::module_of_filename("x.qx", "out/lower"), "Lower");
  // Pushes out buffered text first; without it an empty string would not prove that nothing was
  // printed.
  Format::pp_print_flush(w);
  EXPECT_EQ(warnings, "");
  // An invalid name is still returned; the caller just gets warning 24 as well.
  EXPECT_EQ(Compenv::module_of_filename("9lives.qx", "9lives"), "9lives");
  Format::pp_print_flush(w);
  EXPECT_EQ(warnings,
            "File \"9lives.qx\", line 1:\nWarning 24 [bad-module-name]: bad source file name: "
            "\"9lives\" is not a valid module name.\n");
  Location::warning_formatter = &Format::err_formatter();
}

TEST_F(Compenv_args_test, FileKindsAndNames) {
  EXPECT_TRUE(std::holds_alternative<Compenv::Impl_file>(Compenv::action_of_file("a.qx")));
  EXPECT_TRUE(std::holds_alternative<Compenv::Impl_file>(Compenv::action_of_file("a.qxt")));
  EXPECT_TRUE(std::holds_alternative<Compenv::Intf_file>(Compenv::action_of_file("a.qxi")));
  EXPECT_TRUE(std::holds_alternative<Compenv::C_file>(Compenv::action_of_file("d/a.c")));
  // Suffixes are compared with case, so ".QX" is not an implementation.
  EXPECT_TRUE(std::holds_alternative<Compenv::Other_file>(Compenv::action_of_file("a.QX")));
  // The configured suffix replaces ".qxi" rather than adding to it: a.qxi becomes an ordinary
  // other file.
  Config::interface_file_suffix = ".sig";
  EXPECT_TRUE(std::holds_alternative<Compenv::Intf_file>(Compenv::action_of_file("a.sig")));
  EXPECT_TRUE(std::holds_alternative<Compenv::Other_file>(Compenv::action_of_file("a.qxi")));

  // Drops the directory and the last extension only: "src/x.y.c" gives "x.y.o".
  EXPECT_EQ(Compenv::c_object_of_filename("src/x.y.c"), "x.y.o");
  EXPECT_EQ(Compenv::default_output(std::nullopt), Config::default_executable_name);
  EXPECT_EQ(Compenv::default_output("p"), "p");
  EXPECT_EQ(Compenv::extract_output("p"), "p");
  // Without a name, default_output falls back to the default executable, while extract_output
  // prints a message and stops with status 2; the fork captures that message.
  auto r = test::run_forked([] {
    try {
      Compenv::extract_output(std::nullopt);
    } catch (const Compenv::Exit_with_status& e) {
      tavik::exit(e.status);
    }
  });
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Please specify the name of the output file, using option -o\n");

  // Only the first file compiled under -c takes the -o name.
  Clflags::output_name = "out/o.zqo";
  EXPECT_EQ(Compenv::output_prefix("a.qx"), "a");
  Clflags::compile_only = true;
  EXPECT_EQ(Compenv::output_prefix("a.qx"), "out/o");
  // The -o name was used up by the call above, so the source name is used, less its last
  // extension.
  EXPECT_EQ(Compenv::output_prefix("b.c.qx"), "b.c");
}

TEST_F(Compenv_args_test, CarryingOutActions) {
  Clflags::compile_only = true;
  run({"-o", "out.zqo", "a.qx"});
  EXPECT_EQ(compiled, strings{"impl parsing a.qx out"});
  // Lending the name to a.qx does not lose it: it still reads out.zqo after the run.
  EXPECT_EQ(Clflags::output_name, "out.zqo");
  EXPECT_EQ(Clflags::object_files, strings{"out.zqo"});
  EXPECT_TRUE(Compenv::stop_early);

  // Linking: the -o name is the executable's, not the units'.
  test::reset_global_state();
  // The reset also affects the settings made by the fixture, so they are made again; compiled is a
  // member it cannot reach and is cleared by hand.
  SetUp();
  compiled.clear();
  Clflags::make_package = true;
  // Queued before run(), so these two are carried out ahead of the files on the command line.
  Compenv::defer(Compenv::Object_list{{"-lx", "-ly"}});
  Compenv::defer(Compenv::Dll_list{{"d.so"}});
  run({"-o", "prog", "a.qx", "b.qxi", "l.zqa", "p.zqi", "c.o", "e.a", "s.so", "u.zqir-linear"});
  EXPECT_EQ(compiled,
            (strings{"impl parsing a.qx a", "intf b.qxi b", "impl emit u.zqir-linear u"}));
  EXPECT_EQ(Clflags::output_name, "prog");
  EXPECT_EQ(Compenv::get_objfiles(false), (strings{"a.zqo", "b.zqi", "l.zqa", "p.zqi", "u.zqo"}));
  // Later actions go in front: "-lx -ly" is stored first, then c.o, then e.a. A list given as one
  // action keeps its inner order.
  EXPECT_EQ(Clflags::c_objects, (strings{"e.a", "c.o", "-lx", "-ly"}));
  EXPECT_EQ(Clflags::dll_libraries, (strings{"s.so", "d.so"}));
  EXPECT_EQ(Location::input_name, "u.zqir-linear");
  EXPECT_TRUE(Compenv::has_linker_inputs);
  EXPECT_FALSE(Compenv::stop_early);
}

TEST_F(Compenv_args_test, ObjectFilesInCommandLineOrder) {
  test::scoped_env env("TAVIKPARAM", "zqo=a.zqo,_,zqo=z.zqo");
  // The position decides which half of TAVIKPARAM applies: a.zqo is read here, z.zqo only at the
  // link reading after the files.
  Compenv::readenv(log, Compenv::Pos_args{});
  run({"b.zqo", "c.zqo"});
  Compenv::readenv(log, Compenv::Pos_link{});
  // True wraps the command line's files in those from the parameters; false returns the command
  // line's files alone.
  EXPECT_EQ(Compenv::get_objfiles(true), (strings{"a.zqo", "b.zqo", "c.zqo", "z.zqo"}));
  EXPECT_EQ(Compenv::get_objfiles(false), (strings{"b.zqo", "c.zqo"}));
}

TEST_F(Compenv_args_test, CFiles) {
  // The commands "true" and "false" stand for a C compiler that succeeds or fails without reading
  // its input, so the sources need not exist.
  Clflags::c_compiler = "true";
  Compenv::process_action(recording_driver(), Compenv::C_file{"src/x.c"});
  EXPECT_EQ(Clflags::c_objects, strings{"x.o"});
  EXPECT_EQ(Location::input_name, "src/x.c");
  Clflags::output_name = "o.o";
  Compenv::process_action(recording_driver(), Compenv::C_file{"y.c"});
  EXPECT_EQ(Clflags::c_objects, (strings{"o.o", "x.o"}));
  Clflags::c_compiler = "false";
  try {
    Compenv::process_action(recording_driver(), Compenv::C_file{"z.c"});
    ADD_FAILURE();
  } catch (const Compenv::Exit_with_status& e) {
    EXPECT_EQ(e.status, 2);
  }
}

TEST_F(Compenv_args_test, RefusedCommandLines) {
  auto r = run_child({"-c", "-o", "out.zqo", "a.qx", "b.qx"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Options -c -o are incompatible with compiling multiple files\n");
  r = run_child({"-a", "x.zqxa"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Option -a cannot be used with .zqxa input files.\n");

  // The files before an unknown one are compiled when it stops the run.
  try {
    // Run in this process, since a child's entries in compiled would be lost. The exception leaves
    // b.qx uncompiled.
    run({"a.qx", "x.unknown", "b.qx"});
    ADD_FAILURE();
  } catch (const Arg::Bad& e) {
    EXPECT_EQ(e.text(), "don't know what to do with x.unknown");
  }
  EXPECT_EQ(compiled, strings{"impl parsing a.qx a"});
}

TEST_F(Compenv_args_test, ParsingTheCommandLine) {
  const std::string listing = Arg::usage_string(Clflags::registered_arguments, " ");
  auto r = run_child({"-c", "-zz"});
  EXPECT_EQ(r.status, 2);
  std::string expected = "tavikc: unknown option '-zz'.\n" + listing;
  // The listing's trailing newlines are trimmed so that exactly one precedes the "Usage:" line.
  expected.erase(expected.find_last_not_of('\n') + 1);
  EXPECT_EQ(r.err, expected +
                       "\nUsage: tavikc <options> <files>\nTry 'tavikc --help' for more "
                       "information.\n");
  r = run_child({"-help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Usage: tavikc <options> <files>\nOptions are:\n" + listing);

  // The position cell: parsing starts after it and leaves it on the last word taken.
  strings argv{"tavikc", "skipped", "-c", "a.qx"};
  // Word 1 is skipped, words 2 and 3 are taken, and the cell ends at 3.
  size_t position = 1;
  strings anonymous;
  Compenv::parse_arguments(
      &position, argv, [&](const std::string& a) { anonymous.push_back(a); }, "tavikc");
  EXPECT_EQ(position, 3u);
  EXPECT_EQ(anonymous, strings{"a.qx"});
  EXPECT_TRUE(Clflags::compile_only);
}

TEST_F(Compenv_args_test, EarlyStops) {
  const struct {
    void (*stop)();
    int status;
    std::string out, err;
  } cases[] = {
      {[] { Compenv::print_version_and_library("compiler"); }, 0,
       "The Tavik compiler, version " + std::string(Config::version) +
           "\nStandard library directory: " + Config::standard_library + "\n",
       ""},
      {[] { Compenv::print_version_string(); }, 0, std::string(Config::version) + "\n", ""},
      {[] { Compenv::print_standard_library(); }, 0, Config::standard_library + "\n", ""},
      {[] { Compenv::fatal("boom"); }, 2, "", "boom\n"},
  };
  for (const auto& c : cases) {
    // Each stop prints and then throws, so it runs in a child where both streams and the status
    // can be compared.
    auto r = test::run_forked([&] {
      try {
        c.stop();
      } catch (const Compenv::Exit_with_status& e) {
        tavik::exit(e.status);
      }
    });
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(Compenv::Exit_with_status(2).to_string(), "Compenv.Exit_with_status(2)");
}

}  // namespace
}  // namespace tavik
