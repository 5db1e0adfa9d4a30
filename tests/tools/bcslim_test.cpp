/*
 * Runs bcslim as a child process and reads its output back through Bytesections. A successful run
 * must keep the sections other than DBUG, in order, and drop the preamble. The failure tests check
 * the directory listing as well as the old destination, so that a temporary file left behind is
 * noticed.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tavik/bytecomp/bytesections.h"
#include "tests/support/executables.h"
#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tavik/utils/channels.h"

namespace tavik {
namespace {

using test::section;

// The base class matters because sections_of uses the section table that Bytesections keeps within
// the test process.
class BcslimTest : public test::Fresh_state {
 protected:
  test::process_result bcslim(const std::vector<std::string>& files) {
    std::vector<std::string> argv = {test::program_path("bcslim")};
    argv.insert(argv.end(), files.begin(), files.end());
    return test::run_command(argv);
  }
  // The sections of a file as read back, with their bytes.
  std::vector<section> sections_of(const std::string& path) {
    auto ic = open_in_bin(path);
    // Fills the table that toc() returns below without being given a channel, so it has to run
    // first.
    Bytesections::read_toc(*ic);
    std::vector<section> out;
    // One seek is enough: the sections lie back to back in table order, and each read ends where
    // the next begins.
    ic->seek(Bytesections::pos_first_section(*ic));
    for (const Bytesections::section_entry& e : Bytesections::toc())
      out.push_back({e.name, ic->really_input_string(static_cast<size_t>(e.length))});
    return out;
  }
  test::temp_dir dir;
  std::string src = dir.file("src"), dst = dir.file("dst");
};

// CODE is far larger than the limit set in FileSizeLimit, so the copy fails inside it. PRIM gives
// its length because a plain C string would end at the first NUL.
const std::vector<section> with_debug = {{"CODE", std::string(300000, '\x07')},
                                         {"DBUG", std::string(5000, 'd')},
                                         {"DATA", "global data"},
                                         {"PRIM", std::string("p1\0p2\0", 6)},
                                         {"SYMB", "symbols"}};

std::vector<section> without_debug(std::vector<section> s) {
  std::erase_if(s, [](const section& x) { return x.name == "DBUG"; });
  return s;
}

TEST_F(BcslimTest, DropsTheDebugSectionAndThePreamble) {
  test::write_executable(src, with_debug, "#!/usr/bin/vesk\n");
  auto r = bcslim({src, dst});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(sections_of(dst), without_debug(with_debug));
  EXPECT_EQ(Bytesections::pos_first_section(*open_in_bin(dst)), 0);

  // bcdiff ignores DBUG and preambles, so it must find source and result equal.
  auto diff = test::run_command({test::program_path("bcdiff"), src, dst});
  EXPECT_EQ(diff.status, 0);
  EXPECT_EQ(diff.err, "");
}

TEST_F(BcslimTest, WithoutDebugSectionCopiesEverySection) {
  std::vector<section> plain = without_debug(with_debug);
  test::write_executable(src, plain, "preamble");
  ASSERT_EQ(bcslim({src, dst}).status, 0);
  std::string original = test::read_file(src);
  // With nothing to drop, the result is the source byte for byte after the preamble, table and
  // trailer included.
  EXPECT_EQ(test::read_file(dst), original.substr(std::string("preamble").size()));
}

TEST_F(BcslimTest, ModeIsExecutableLessTheMask) {
  test::write_executable(src, with_debug);
  // The mask can only be read by setting it, so it is put back at once; the child inherits it. A
  // mask of 022 gives mode 0755.
  mode_t mask = umask(022);
  umask(mask);
  ASSERT_EQ(bcslim({src, dst}).status, 0);
  struct stat st;
  ASSERT_EQ(stat(dst.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0777 & ~mask);
}

// Works only if the source is not truncated before its sections have been copied.
TEST_F(BcslimTest, SourceAsDestination) {
  test::write_executable(src, with_debug, "#!/usr/bin/vesk\n");
  auto r = bcslim({src, src});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(sections_of(src), without_debug(with_debug));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"src"});
}

TEST_F(BcslimTest, ReplacesAnExistingDestination) {
  test::write_executable(src, with_debug);
  // Longer than the new content, so old bytes left at the end would stand where the trailer is
  // read.
  test::write_file(dst, std::string(1000000, 'o'));
  ASSERT_EQ(bcslim({src, dst}).status, 0);
  EXPECT_EQ(sections_of(dst), without_debug(with_debug));
}

// A failure leaves the destination as it was and no temporary file behind.
TEST_F(BcslimTest, FailuresLeaveNoPartialOutput) {
  // In the second source CODE and DATA claim 2 + 2 = 4 bytes, but only the three of "abc" precede
  // the table.
  const std::vector<std::pair<const char*, std::string>> sources = {
      {"not an executable", std::string(100, 'x')},
      {"lengths before the start", "abc" + test::raw_trailer({{"CODE", 2}, {"DATA", 2}}, 2)},
  };
  for (const auto& [what, bytes] : sources) {
    SCOPED_TRACE(what);
    test::write_file(src, bytes);
    test::write_file(dst, "previous");
    auto r = bcslim({src, dst});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.starts_with("Fatal error: exception ")) << r.err;
    EXPECT_EQ(test::read_file(dst), "previous");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"dst", "src"}));
  }
  // Without an earlier destination, a failed run must not create one.
  std::filesystem::remove(dst);
  test::write_file(src, std::string(100, 'x'));
  EXPECT_EQ(bcslim({src, dst}).status, 2);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"src"});
}

// The temporary file is bcslim's own business: errors name the destination the user gave.
TEST_F(BcslimTest, ErrorsNameTheDestination) {
  test::write_executable(src, with_debug);
  std::filesystem::create_directory(dir.file("taken"));
  test::write_file(dir.file("taken/inside"), "");  // a non-empty directory stays
  // The first destination lies in a directory that does not exist; the second is itself a
  // directory.
  struct {
    std::string destination;
    int error;
  } cases[] = {{dir.file("no/such/dst"), ENOENT}, {dir.file("taken"), EISDIR}};
  for (const auto& c : cases) {
    auto r = bcslim({src, c.destination});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Fatal error: exception Sys_error(\"" + c.destination + ": " +
                         std::strerror(c.error) + "\")\n");
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"src", "taken"}));
}

// Past a file-size limit the copy fails with an error, and the clean-up still runs.
TEST_F(BcslimTest, FileSizeLimit) {
  test::write_executable(src, with_debug);
  test::write_file(dst, "previous");
  // The limit is lowered in a forked child, so the test process keeps its own, and bcslim inherits
  // it.
  auto r = test::run_forked([&] {
    rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 65536;
    setrlimit(RLIMIT_FSIZE, &limit);
    // The default action kills the process, so the status 2 expected below means that bcslim deals
    // with the signal itself.
    signal(SIGXFSZ, SIG_DFL);  // as a shell leaves it; exec keeps an ignored signal ignored
    test::process_result slim = bcslim({src, dst});
    // Handed to the parent as output, because a check that failed in the child would not count in
    // the parent's test.
    std_out().output_string(std::to_string(slim.status));
    std_err().output_string(slim.err);
  });
  EXPECT_EQ(r.out, "2");
  EXPECT_EQ(r.err, "Fatal error: exception Sys_error(\"" + std::string(std::strerror(EFBIG)) +
                       "\")\n");
  EXPECT_EQ(test::read_file(dst), "previous");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"dst", "src"}));
}

TEST_F(BcslimTest, WrongArgumentCounts) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {src}, {src, dst, dst}}) {
    auto r = bcslim(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Usage: bcslim <source file> <destination file>\n");
  }
  // Not even the source exists: the arguments are counted before a file is touched.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tavik
