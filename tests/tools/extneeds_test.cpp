/*
 * Runs extneeds as a separate process on object files and a library written for the purpose, and
 * compares its exit status, standard output and standard error with exact text. The fixture writes
 * the inputs into a temporary directory before each test, and the tests add exclusion, argument or
 * damaged files beside them. Expected listings follow from the names given to the units in SetUp,
 * so changing a name there changes the results of several tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/objects.h"
#include "tests/support/process.h"

namespace tavik {
namespace {

using Zqo_format::Reloc_getglobal;
using Zqo_format::Reloc_primitive;

// googletest builds a new fixture object for each test, so files one test adds or damages are not
// seen by another.
class ExtneedsTest : public testing::Test {
 protected:
  void SetUp() override {
    // a.zqo defines two primitives and uses two, one of them a built-in operation.
    test::object_unit a;
    a.code = test::words({0, 0, 0});
    a.primitives = {"vesk_a_def", "vesk_shared"};
    // Only the first entry may show up under "-used": names starting with % are left out, and a
    // reference to a global is no primitive.
    a.relocs = {{Reloc_primitive{"vesk_a_use"}, 0},
                {Reloc_primitive{"%identity"}, 4},
                {Reloc_getglobal{test::global_ident(arena, "M")}, 8}};
    test::write_object_file(file("a.zqo"), a);
    // b.zqo defines one primitive, a built-in operation and an empty name, and uses one.
    test::object_unit b;
    b.primitives = {"vesk_b_def", "%builtin", ""};
    // a.zqo defines this same name, so "-all" on both files meets it twice and must print it once.
    b.relocs = {{Reloc_primitive{"vesk_shared"}, 0}};
    test::write_object_file(file("b.zqo"), b);
    // A library of two units.
    test::object_unit l1, l2;
    // The units hold their names in reverse order, so a listing in file order would differ from
    // the sorted one expected.
    l1.primitives = {"vesk_lib2"};
    l2.primitives = {"vesk_lib1"};
    l2.relocs = {{Reloc_primitive{"vesk_lib_use"}, 0}};
    test::write_library(file("l.zqa"), {l1, l2});
  }
  std::string file(const std::string& name) { return dir.file(name); }
  test::process_result extneeds(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {test::program_path("extneeds")};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run_command(argv);
  }
  Arena arena;
  test::temp_dir dir;
};

TEST_F(ExtneedsTest, Listings) {
  // The last name has no newline after it and must still be excluded; vesk_nothing matches no
  // primitive and must do no harm.
  test::write_file(file("excl"), "vesk_shared\nvesk_nothing\nvesk_a_use");
  test::write_file(file("excl2"), "vesk_b_def\n");
  struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{}, ""},
      {{file("a.zqo")}, "vesk_a_def\nvesk_shared\n"},
      {{"-defined", file("a.zqo"), file("b.zqo")}, "vesk_a_def\nvesk_b_def\nvesk_shared\n"},
      {{"-used", file("a.zqo")}, "vesk_a_use\n"},
      {{"-all", file("a.zqo"), file("b.zqo")},
       "vesk_a_def\nvesk_a_use\nvesk_b_def\nvesk_shared\n"},
      // Options affect only the files after them.
      {{"-used", file("a.zqo"), "-defined", file("b.zqo")}, "vesk_a_use\nvesk_b_def\n"},
      {{file("b.zqo"), "-used", file("a.zqo")}, "vesk_a_use\nvesk_b_def\n"},
      {{"-all", file("l.zqa")}, "vesk_lib1\nvesk_lib2\nvesk_lib_use\n"},
      // The exclusion file applies at the end; the last one given wins.
      {{"-exclude", file("excl2"), "-all", file("a.zqo"), file("b.zqo"), "-exclude", file("excl")},
       "vesk_a_def\nvesk_b_def\n"},
  };
  for (const auto& c : cases) {
    auto r = extneeds(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(ExtneedsTest, ArgumentFiles) {
  test::write_file(file("args"), "-used\n" + file("a.zqo") + "\n");
  // The length 9 counts the eight characters of "-defined" and the NUL; without it the string
  // would end before the NUL and the option would run into the file name. The last argument has no
  // terminator.
  test::write_file(file("args0"), std::string("-defined\0", 9) + file("b.zqo"));
  auto r = extneeds({"-args", file("args"), "-args0", file("args0")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "vesk_a_use\nvesk_b_def\n");
}

TEST_F(ExtneedsTest, NotAnObjectFile) {
  test::write_file(file("text"), "this is a text file, not bytecode\n");
  // The unreadable file stands between two good ones: the empty output shows that nothing is
  // listed for a.zqo before the failure.
  auto r = extneeds({"-all", file("a.zqo"), file("text"), file("b.zqo")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Not an object file\n");
}

TEST_F(ExtneedsTest, Failures) {
  test::write_file(file("short"), "Vesk1999O");
  std::string damaged = test::read_file(file("a.zqo"));
  // Overwriting a byte keeps the file's length, so the failure comes from decoding the descriptor
  // and not from reaching the end of the file.
  damaged[damaged.size() - 3] = '\x1B';  // an unused code inside the descriptor
  test::write_file(file("damaged.zqo"), damaged);
  std::string far = test::read_file(file("a.zqo"));
  far[12] = '\x7F';  // a descriptor offset past the end of the file
  test::write_file(file("far.zqo"), far);
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{file("missing")},
       "Fatal error: exception Sys_error(\"" + file("missing") + ": No such file or directory\")\n"},
      {{file("short")}, "Fatal error: exception End_of_file\n"},
      {{file("damaged.zqo")}, "Fatal error: exception Failure(\"input_value: ill-formed message\")\n"},
      {{file("far.zqo")}, "Fatal error: exception End_of_file\n"},
      {{"-exclude", file("none"), file("a.zqo")},
       "Fatal error: exception Sys_error(\"" + file("none") + ": No such file or directory\")\n"},
  };
  // Standard output must stay empty even where a.zqo itself is intact, as in the case of the
  // missing exclusion file.
  for (const auto& c : cases) {
    auto r = extneeds(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(ExtneedsTest, Usage) {
  auto r = extneeds({"-help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Usage: extneeds [options] <.zqo and .zqa files>\n"
            "Options are:\n"
            // Unaligned: each option, a blank and its text as written.
            "  -used show primitives referenced in the object files\n"
            "  -defined show primitives defined in the object files (default)\n"
            "  -all show primitives defined or referenced in the object files\n"
            "  -exclude <file> don't print the primitives mentioned in <file>\n"
            "  -args <file> Read additional newline separated command line arguments \n"
            "      from <file>\n"
            "  -args0 <file> Read additional NUL separated command line arguments from \n"
            "      <file>\n"
            "  -help  Display this list of options\n"
            "  --help  Display this list of options\n");
  auto bad = extneeds({"-bogus"});
  EXPECT_EQ(bad.status, 2);
  // Just the first line of standard error is compared, up to the newline; the message begins with
  // the program's path as it was run.
  EXPECT_EQ(bad.err.substr(0, bad.err.find('\n')),
            test::program_path("extneeds") + ": unknown option '-bogus'.");
}

}  // namespace
}  // namespace tavik
