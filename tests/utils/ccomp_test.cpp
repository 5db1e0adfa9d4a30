// C toolchain command lines: quoting of hostile file names, response files, exit statuses, and
// the words the compiler, archiver and linker receive (seen through a stand-in command that
// records its arguments, one per line).
#include "tavik/utils/ccomp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/config.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/filename.h"
#include "tavik/utils/load_path.h"
#include "tavik/utils/program.h"

namespace tavik {
namespace {

// recorder() and recorded() work as a pair: a test installs the first as the command, the code
// under test appends its words, and the second reads back what the shell passed on. The
// redirection comes before those words, which the shell still hands to printf as arguments.
class Ccomp_test : public test::Fresh_state {
 protected:
  test::temp_dir dir;

  // A command that writes each of its arguments on a line of `args`.
  std::string recorder() const { return "printf '%s\\n' > " + Filename::quote(dir.file("args")); }
  // Text after the last newline is dropped, and an argument that holds a newline would come back
  // as two entries.
  std::vector<std::string> recorded() const {
    std::vector<std::string> lines;
    std::string text = test::read_file(dir.file("args"));
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
      lines.push_back(text.substr(start, nl - start));
    return lines;
  }
  static bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }
};

// A name the shell would otherwise split, expand or run.
const std::string hostile = "it's $(touch pwned) `touch pwned2` a\"b;c*.c";

// Empty names vanish, and a quote inside a name closes the quoting, adds an escaped quote and
// reopens it. The prefix is joined before quoting, so "-I" and "a b" stay one shell word.
TEST_F(Ccomp_test, Quoting) {
  EXPECT_EQ(Ccomp::quote_files(true, {"it's", "", "b"}), "'it'\\''s' 'b'");
  EXPECT_EQ(Ccomp::quote_files(true, {}), "");
  EXPECT_EQ(Ccomp::quote_prefixed(false, "-I", {"a b", "", "c"}), "'-Ia b' '-Ic'");
  EXPECT_EQ(Ccomp::quote_optfile(std::nullopt), "");
  EXPECT_EQ(Ccomp::quote_optfile("x y"), "'x y'");
}

// The joined text goes into a response file from 65536 characters on, only where allowed.
TEST_F(Ccomp_test, ResponseFiles) {
  const std::string at_limit(65533, 'a');  // quoted: 65535 characters
  EXPECT_EQ(Ccomp::quote_files(true, {at_limit}), "'" + at_limit + "'");
  const std::string over(65534, 'b');
  // With response files refused, the text stays inline whatever its length: 65534 plus two quotes
  // is 65536, then a space and the quoted "c" add 4.
  EXPECT_EQ(Ccomp::quote_files(false, {over, "c"}).size(), 65536u + 4);

  const std::string arg = Ccomp::quote_files(true, {over, "it's"});
  const std::string prefix = "'@" + Filename::get_temp_dir_name() + "/veskresp";
  ASSERT_EQ(arg.compare(0, prefix.size(), prefix), 0) << arg;
  // Strips the leading quote and '@' and the closing quote, three characters in all, to leave the
  // bare file name.
  const std::string file = arg.substr(2, arg.size() - 3);
  EXPECT_EQ(test::read_file(file), "'" + over + "'\n'it'\\''s'\n");
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::unlink(file.c_str());
}

TEST_F(Ccomp_test, ResponseFilesAreRemovedAtExit) {
  const std::string listed = dir.file("name");
  // The child must leave through tavik::exit, whose cleanup is under test, and hands the response
  // file's name back through a file on disk.
  auto r = test::run_forked([&] {
    const std::string arg = Ccomp::build_response_file({"x"});
    test::write_file(listed, arg.substr(2, arg.size() - 3));
    tavik::exit(0);
  });
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string file = test::read_file(listed);
  EXPECT_FALSE(file.empty());
  EXPECT_FALSE(exists(file)) << file;
}

TEST_F(Ccomp_test, ExitStatuses) {
  EXPECT_EQ(Ccomp::command("exit 0"), 0);
  EXPECT_EQ(Ccomp::command("exit 3"), 3);
  // a shell killed by a signal never reads as success
  EXPECT_EQ(Ccomp::command("kill -9 $$"), 128 + 9);
  try {
    Ccomp::command("no_such_command_for_ccomp_test 2>/dev/null");
    ADD_FAILURE() << "no Sys_error";
  } catch (const Sys_error& e) {
    EXPECT_EQ(e.to_string(), "Sys_error(\"no_such_command_for_ccomp_test 2>/dev/null\")");
  }
  auto r = test::run_forked([] {
    Clflags::verbose = true;
    Ccomp::run_command("exit 1");
  });
  EXPECT_EQ(r.err, "+ exit 1\n");
}

TEST_F(Ccomp_test, CompileCommand) {
  Clflags::c_compiler = recorder();
  Clflags::debug = true;
  Clflags::c_compiler_options = {"-O3", "-DA"};  // newest first
  Clflags::include_dirs = {"+sub", "inc dir"};   // newest first
  const std::string source = dir.file(hostile);
  const int status = Ccomp::compile_file(
      source, {.output = "out dir/o'.o", .opt = "-DX -DY", .stable_name = "s 1.c"});
  EXPECT_EQ(status, 0);
  const std::string stdlib = Config::standard_library;
  // Both lists come out oldest first, so "-DA" precedes "-O3". The opt text is split into "-DX"
  // and "-DY", while the output name stays one word. "+sub" expands below the standard library,
  // whose own directory follows the others.
  EXPECT_EQ(recorded(),
            (std::vector<std::string>{"-fdebug-prefix-map=" + source + "=s 1.c", "-o",
                                      "out dir/o'.o", "-DX", "-DY", "-c", "-g", "-DA", "-O3",
                                      "-Iinc dir", "-I" + stdlib + "/sub", "-I" + stdlib, source}));
  // A file of this name would show that the shell had run the substitution inside the source name.
  EXPECT_FALSE(exists("pwned"));
  EXPECT_FALSE(exists("pwned2"));

  Clflags::debug = false;
  Clflags::c_compiler_options = {};
  Clflags::include_dirs = {};
  Clflags::no_std_include = true;
  EXPECT_EQ(Ccomp::compile_file("a.c"), 0);
  EXPECT_EQ(recorded(), (std::vector<std::string>{"-c", "a.c"}));
}

TEST_F(Ccomp_test, Archives) {
  const std::string archive = dir.file("lib.a");
  test::write_file(archive, "old");
  // An empty member list deletes the old archive instead of running the archiver; the verbose echo
  // on stderr would betray a command.
  auto r = test::run_forked([&] {
    Clflags::verbose = true;
    if (Ccomp::create_archive(archive, {}) != 0) tavik::exit(1);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");  // nothing was run
  EXPECT_FALSE(exists(archive));

  r = test::run_forked([&] {
    Clflags::verbose = true;
    (void)Ccomp::create_archive(archive, {"a b.o", "", hostile});
  });
  // Only the echoed command is compared, since the archiver may add its own messages. With no
  // newline at all, npos + 1 wraps to 0 and the empty text fails the check.
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            "+ ar rc " + Filename::quote(archive) + " 'a b.o' " + Filename::quote(hostile) + "\n");
}

TEST_F(Ccomp_test, LinkOptions) {
  test::write_file(dir.file("libfoo.a"), "");
  Load_path::init({dir.path()});
  // A library found on the load path becomes its full path; the others become a bare file name, so
  // "-lbar" gives "libbar.a" and an empty name gives "lib.a".
  EXPECT_EQ(Ccomp::expand_libname({"-lfoo", "-lbar", "x.o", "-l"}),
            (std::vector<std::string>{dir.file("libfoo.a"), "libbar.a", "x.o", "lib.a"}));
  EXPECT_EQ(Ccomp::remove_Wl({"-Wl,-rpath,/opt/lib", "-Wl", "-Wl,", "x.o"}),
            (std::vector<std::string>{"-rpath /opt/lib", "-Wl", "", "x.o"}));
}

TEST_F(Ccomp_test, LinkCommands) {
  Load_path::init({"lib dir", "", "other"});
  Clflags::c_compiler = recorder();
  Clflags::c_compiler_options = {"-O3", "-DA"};
  EXPECT_EQ(Ccomp::call_linker(Ccomp::link_mode::Link_exe, "a.out", {"x y.o", "", "-lm"}, "-extra"),
            0);
  EXPECT_EQ(recorded(), (std::vector<std::string>{"-o", "a.out", "-Llib dir", "-Lother", "-DA",
                                                  "-O3", "x y.o", "-lm", "-extra"}));

  // The partial link runs the configured pack linker whatever "-cc" says; each word of a
  // "-Wl," option is its own argument.
  auto r = test::run_forked([] {
    // The child inherits the recorder as C compiler, so an echo that starts with "ld" proves that
    // it was passed over. Sys_error is swallowed because only the echo matters, not whether the
    // linker can run.
    Clflags::verbose = true;
    try {
      (void)Ccomp::call_linker(Ccomp::link_mode::Link_partial, "o'.o",
                               {"-Wl,-rpath,/my dir", "a.o"}, "-x");
    } catch (const Sys_error&) {
    }
  });
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            "+ ld -r -o 'o'\\''.o' '-Llib dir' '-Lother' '-rpath' '/my dir' 'a.o' -x\n");
}

}  // namespace
}  // namespace tavik
