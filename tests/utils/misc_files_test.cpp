#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/filename.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_files.h"

namespace tavik {
namespace {

using strings = std::vector<std::string>;

TEST(Filename, Parts) {
  struct {
    const char *name, *dir, *base;
  } cases[] = {
      {"a", ".", "a"},    {"a/b", "a", "b"}, {"a/b/", "a", "b"},    {"/a", "/", "a"},
      {"/", "/", "/"},    {"//", "/", "/"},  {".", ".", "."},       {"", ".", "."},
      {"a//b", "a", "b"}, {"./x", ".", "x"}, {"a/b/c", "a/b", "c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Filename::dirname(c.name), c.dir) << c.name;
    EXPECT_EQ(Filename::basename(c.name), c.base) << c.name;
  }
  EXPECT_EQ(Filename::concat("a", "b"), "a/b");
  EXPECT_EQ(Filename::concat("a/", "b"), "a/b");
  EXPECT_EQ(Filename::concat("", "b"), "b");
  EXPECT_TRUE(Filename::is_implicit("a/b"));
  EXPECT_TRUE(Filename::is_implicit(".hidden"));
  EXPECT_FALSE(Filename::is_implicit("./a"));
  EXPECT_FALSE(Filename::is_implicit("../a"));
  EXPECT_FALSE(Filename::is_implicit("/a"));
}

class FilesTest : public testing::Test {
 protected:
  std::string make(const std::string& rel, const std::string& contents = "") {
    std::string path = dir.file(rel);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    test::write_file(path, contents);
    return path;
  }
  test::temp_dir dir;
};

TEST_F(FilesTest, FindInPath) {
  make("A/f", "a");
  make("B/f", "b");
  make("B/sub/g");
  strings path = {dir.file("A"), dir.file("B")};
  EXPECT_EQ(Misc::find_in_path(path, "f"), dir.file("A/f"));
  EXPECT_EQ(Misc::find_in_path(path, "sub/g"), dir.file("B/sub/g"));
  EXPECT_THROW(Misc::find_in_path(path, "missing"), Not_found);
  EXPECT_THROW(Misc::find_in_path({}, "f"), Not_found);
  // Explicit names are checked as they are, whatever the directories.
  EXPECT_EQ(Misc::find_in_path(path, dir.file("B/f")), dir.file("B/f"));
  EXPECT_THROW(Misc::find_in_path(path, "./f"), Not_found);
}

TEST_F(FilesTest, FindInPathRel) {
  make("lib/x.qx");
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::string found = Misc::find_in_path_rel({"lib"}, "x.qx");
  std::string through_dot = Misc::find_in_path_rel({"missing", "./lib/."}, "./x.qx");
  std::filesystem::current_path(old);
  EXPECT_EQ(found, "./lib/x.qx");
  EXPECT_EQ(through_dot, "./lib/x.qx");
  EXPECT_EQ(Misc::find_in_path_rel({dir.file("."), dir.path()}, "lib/x.qx"), dir.file("lib/x.qx"));
  EXPECT_THROW(Misc::find_in_path_rel({dir.path()}, "x.qx"), Not_found);
}

TEST_F(FilesTest, FindInPathUncap) {
  make("A/Both.qi");
  make("A/both.qi");
  make("A/Upper.qi");
  make("B/lower.qi");
  make("C/Lower.qi");
  strings path = {dir.file("A"), dir.file("B")};
  EXPECT_EQ(Misc::find_in_path_uncap(path, "Both.qi"), dir.file("A/both.qi"));
  EXPECT_EQ(Misc::find_in_path_uncap(path, "Upper.qi"), dir.file("A/Upper.qi"));
  EXPECT_EQ(Misc::find_in_path_uncap(path, "Lower.qi"), dir.file("B/lower.qi"));
  EXPECT_EQ(Misc::find_in_path_uncap({dir.file("C"), dir.file("B")}, "Lower.qi"),
            dir.file("C/Lower.qi"));
  EXPECT_THROW(Misc::find_in_path_uncap(path, "None.qi"), Not_found);
}

TEST_F(FilesTest, RemoveFile) {
  std::string f = make("f");
  Misc::remove_file(f);
  EXPECT_FALSE(std::filesystem::exists(f));
  Misc::remove_file(f);  // absent: nothing happens
  make("d/inner");
  Misc::remove_file(dir.file("d"));  // a directory: the error is ignored
  EXPECT_TRUE(std::filesystem::exists(dir.file("d/inner")));
}

TEST(ExpandDirectory, Cases) {
  EXPECT_EQ(Misc::expand_directory("/std", "+sub"), "/std/sub");
  EXPECT_EQ(Misc::expand_directory("/std", "+"), "/std/");
  EXPECT_EQ(Misc::expand_directory("/std/", "+"), "/std/");
  EXPECT_EQ(Misc::expand_directory("/std", "sub"), "sub");
  EXPECT_EQ(Misc::expand_directory("/std", ""), "");
}

TEST(SplitPathContents, Cases) {
  EXPECT_EQ(Misc::split_path_contents(""), strings{});
  EXPECT_EQ(Misc::split_path_contents(":"), (strings{"", ""}));
  EXPECT_EQ(Misc::split_path_contents("a::b"), (strings{"a", "", "b"}));
  EXPECT_EQ(Misc::split_path_contents("a"), strings{"a"});
  EXPECT_EQ(Misc::split_path_contents("a;b:c", ';'), (strings{"a", "b:c"}));
}

TEST(ChopExtensions, Cases) {
  struct {
    const char *name, *expected;
  } cases[] = {{"dir/x.tar.gz", "dir/x"}, {"x.y", "x"},       {"./x.y", "./x"},
               {"dir/.hidden", "dir/"},   {"noext", "noext"}, {"dir.d/x", "dir.d/x"},
               {"/abs/x.y", "/abs/x"},    {"../x.y", "../x"}};
  for (const auto& c : cases) EXPECT_EQ(Misc::chop_extensions(c.name), c.expected) << c.name;
}

TEST_F(FilesTest, CopyingChannels) {
  std::string big(10000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  std::string src = make("src", big);
  {
    auto ic = open_in_bin(src);
    auto oc = open_out_bin(dir.file("all"));
    Misc::copy_file(*ic, *oc);
  }
  EXPECT_EQ(test::read_file(dir.file("all")), big);
  {
    auto ic = open_in_bin(src);
    ic->seek(10);
    auto oc = open_out_bin(dir.file("chunk"));
    Misc::copy_file_chunk(*ic, *oc, 5000);
    Misc::copy_file_chunk(*ic, *oc, 0);
    Misc::copy_file_chunk(*ic, *oc, -3);
    EXPECT_EQ(ic->pos(), 5010);
    EXPECT_EQ(Misc::string_of_file(*ic), big.substr(5010));
  }
  EXPECT_EQ(test::read_file(dir.file("chunk")), big.substr(10, 5000));
}

TEST_F(FilesTest, CopyChunkOfAShortInput) {
  std::string src = make("src", std::string(5000, 'x'));
  {
    auto ic = open_in_bin(src);
    auto oc = open_out_bin(dir.file("out"));
    EXPECT_THROW(Misc::copy_file_chunk(*ic, *oc, 10000), End_of_file);
  }
  EXPECT_EQ(test::read_file(dir.file("out")), std::string(5000, 'x'));
}

TEST_F(FilesTest, OutputViaTemporary) {
  std::string target = make("target", "old");
  std::string seen_name;
  int r = Misc::output_to_file_via_temporary(target, [&](const std::string& name, out_channel& oc) {
    seen_name = name;
    // Written beside the target, under a new name; the target is untouched meanwhile.
    EXPECT_EQ(test::read_file(target), "old");
    oc.output_string("new");
    return 42;
  });
  EXPECT_EQ(r, 42);
  EXPECT_EQ(test::read_file(target), "new");
  EXPECT_EQ(Filename::dirname(seen_name), dir.path());
  std::string base = Filename::basename(seen_name);
  EXPECT_EQ(base.size(), std::string("target").size() + 6 + 4) << base;
  EXPECT_TRUE(base.starts_with("target") && base.ends_with(".tmp")) << base;
  EXPECT_EQ(dir.entries(), strings{"target"});
}

TEST_F(FilesTest, OutputViaTemporaryWriterFails) {
  std::string target = make("target", "old");
  EXPECT_THROW(Misc::output_to_file_via_temporary(target,
                                                  [](const std::string&, out_channel& oc) {
                                                    oc.output_string("partial");
                                                    throw Failure("writer");
                                                  }),
               Failure);
  EXPECT_EQ(test::read_file(target), "old");
  EXPECT_EQ(dir.entries(), strings{"target"});
}

TEST_F(FilesTest, OutputViaTemporaryRenameFails) {
  make("target/inside");  // a non-empty directory cannot be replaced by a file
  EXPECT_THROW(
      Misc::output_to_file_via_temporary(
          dir.file("target"), [](const std::string&, out_channel& oc) { oc.output_string("x"); }),
      Sys_error);
  EXPECT_EQ(dir.entries(), strings{"target"});
}

// A full disk, injected by putting /dev/full under the temporary's descriptor: whether the
// writer's own write fails or only the final flush of what it left buffered, the temporary goes
// and the target stays as it was.
TEST_F(FilesTest, OutputViaTemporaryFailedWritesRemoveTheTemporary) {
  struct {
    const char* what;
    size_t bytes;
  } cases[] = {{"a write of the writer", 1 << 20}, {"the final flush", 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string target = make("target", "old");
    try {
      Misc::output_to_file_via_temporary(target, [&](const std::string&, out_channel& oc) {
        int full = open("/dev/full", O_WRONLY);
        ASSERT_GE(full, 0);
        ASSERT_GE(dup2(full, oc.fd()), 0);
        close(full);
        oc.output_string(std::string(c.bytes, 'x'));
      });
      ADD_FAILURE() << "no failure";
    } catch (const Sys_error& e) {
      EXPECT_EQ(e.text(), std::strerror(ENOSPC));
    }
    EXPECT_EQ(test::read_file(target), "old");
    EXPECT_EQ(dir.entries(), strings{"target"});
  }
}

// The temporary is the writer's business: failures to create or to rename it name the target.
TEST_F(FilesTest, OutputViaTemporaryErrorsNameTheTarget) {
  make("dir/inside");  // a non-empty directory cannot be replaced by a file
  struct {
    std::string target;
    int error;
  } cases[] = {{dir.file("missing/t"), ENOENT}, {dir.file("dir"), EISDIR}};
  for (const auto& c : cases) {
    try {
      Misc::output_to_file_via_temporary(c.target, [](const std::string&, out_channel&) {});
      ADD_FAILURE() << c.target;
    } catch (const Sys_error& e) {
      EXPECT_EQ(e.text(), c.target + ": " + std::strerror(c.error));
    }
  }
  EXPECT_EQ(dir.entries(), strings{"dir"});
}

TEST_F(FilesTest, OutputViaTemporaryPermissions) {
  mode_t mask = umask(022);
  umask(mask);
  std::string target = dir.file("t");
  Misc::output_to_file_via_temporary(target, [](const std::string&, out_channel&) {});
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(FilesTest, ProtectWritingToFile) {
  std::string f = dir.file("f");
  EXPECT_EQ(Misc::protect_writing_to_file(f,
                                          [](out_channel& oc) {
                                            oc.output_string("content");
                                            return 1;
                                          }),
            1);
  EXPECT_EQ(test::read_file(f), "content");
  EXPECT_THROW(Misc::protect_writing_to_file(f,
                                             [](out_channel& oc) {
                                               oc.output_string("partial");
                                               throw Not_found();
                                             }),
               Not_found);
  EXPECT_FALSE(std::filesystem::exists(f));
}

TEST_F(FilesTest, TemporaryFilesAreNew) {
  std::vector<Filename::temp_file> files;
  for (int i = 0; i < 50; ++i) files.push_back(Filename::open_temp_file(dir.path(), "p", ".s"));
  EXPECT_EQ(dir.entries().size(), 50u);
  EXPECT_THROW(Filename::open_temp_file(dir.file("missing"), "p", ".s"), Sys_error);
}

}  // namespace
}  // namespace tavik
