// Set-up before a unit is read: the load path, settings from the environment, the formatter of
// debugging dumps, directory creation.
#include "tavik/driver/compmisc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tavik/driver/compenv.h"
#include "tavik/parsing/location.h"
#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/config.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"
#include "tavik/utils/load_path.h"

namespace tavik {
namespace {

using strings = std::vector<std::string>;
namespace fs = std::filesystem;

// A temporary tree whose "std" directory is the standard library directory.
class Compmisc_test : public test::Fresh_state {
 protected:
  // The base set-up comes first, so nothing it does to global state can overwrite the library path
  // stored here. Creating "std/threads" creates "std" as well, which is why a test that lists the
  // tree finds "std" there.
  void SetUp() override {
    Fresh_state::SetUp();
    Config::standard_library = d("std");
    fs::create_directories(d("std/threads"));
  }
  std::string d(const std::string& rel) { return dir.file(rel); }
  // Writes a file whose contents are its own relative name. Parent directories are made first, so
  // a nested name such as "std/threads/t.zqi" needs no other set-up.
  void make(const std::string& rel) {
    fs::create_directories(fs::path(d(rel)).parent_path());
    test::write_file(d(rel), rel);
  }
  // Googletest builds a new fixture object for each test, so each test has its own tree.
  test::temp_dir dir;
};

// The expected order is the given directory, the first directories, the -I ones, "std/threads",
// the last ones, then "std". Each stored list is newest first and comes out reversed: {"i2", "i1"}
// is searched as i1, i2.
TEST_F(Compmisc_test, InitPathSearchOrder) {
  struct {
    strings first, include, last;  // newest first, as stored
    bool threads, nostdlib;
    // An empty string is passed on as it stands and shows up as the entry "" at the head of the
    // path.
    std::string dir;
    strings path;
  } cases[] = {
      {{}, {}, {}, false, false, "", {"", "std"}},
      {{}, {}, {}, false, true, "", {""}},
      {{}, {}, {}, false, false, "D", {"D", "std"}},
      // "-I i1 -I i2": command-line order.
      {{}, {"i2", "i1"}, {}, false, false, "", {"", "i1", "i2", "std"}},
      {{}, {"+sub", "i1"}, {}, false, true, "", {"", "i1", "std/sub"}},
      {{}, {}, {}, true, false, "", {"", "std/threads", "std"}},
      {{"f2", "f1"},
       {"i2", "i1"},
       {"l2", "l1"},
       true,
       false,
       "D",
       {"D", "f1", "f2", "i1", "i2", "std/threads", "l1", "l2", "std"}},
      {{"+f"}, {}, {"+l"}, false, true, "D", {"D", "std/f", "std/l"}},
  };
  // Turns plain names into paths in the temporary tree. "" and names with a leading "+" stay as
  // they are, because init_path itself has to expand "+sub" to the "sub" directory of the standard
  // library. So {"+sub", "i1"} becomes {"+sub", d("i1")}, while the expected "std/sub" becomes
  // d("std/sub").
  auto in_tree = [&](const strings& l) {
    strings out;
    for (auto& x : l) out.push_back(x.empty() || x[0] == '+' ? x : d(x));
    return out;
  };
  // Every cell that a case describes is assigned on every pass, so no case inherits a value from
  // the one before. Directories such as "i1" and "f1" are not created; init_path lists them all
  // the same.
  for (auto& c : cases) {
    Compenv::first_include_dirs = in_tree(c.first);
    Clflags::include_dirs = in_tree(c.include);
    Compenv::last_include_dirs = in_tree(c.last);
    Clflags::use_threads = c.threads;
    Clflags::no_std_include = c.nostdlib;
    Compmisc::init_path(c.dir.empty() ? "" : d(c.dir));
    // The expected path is streamed because nothing else in a failure message would tell which
    // case it was.
    EXPECT_EQ(Load_path::get_paths(), in_tree(c.path)) << testing::PrintToString(c.path);
  }
}

// The first directory of the path that holds a file wins, the current directory first.
TEST_F(Compmisc_test, InitPathEmptiesTheEnvironmentsCaches) {
  // A non-empty name is stored first, so that the empty one read back shows that init_path cleared
  // it.
  Env::Current_unit::set("Unit");
  Compmisc::init_path();
  EXPECT_EQ(Env::Current_unit::get(), "");
}

TEST_F(Compmisc_test, LookUpsFollowTheSearchOrder) {
  // Each name but "s.zqi" exists in two places, so a wrong search order gives a different answer.
  // "a.zqi" is in a and b, "b.zqi" in b and std, and "t.zqi" in std/threads and std.
  for (auto f : {"here.zqi", "a/here.zqi", "a/a.zqi", "b/a.zqi", "b/b.zqi", "std/b.zqi",
                 "std/s.zqi", "std/threads/t.zqi", "std/t.zqi"})
    make(f);
  // Newest first, as for "-I a -I b": a is searched before b, so "a.zqi" is found in a.
  Clflags::include_dirs = {d("b"), d("a")};
  Clflags::use_threads = true;
  // The working directory belongs to the whole process. Changing it in a child leaves the other
  // tests where they were.
  auto r = test::run_forked([&] {
    if (chdir(dir.path().c_str()) != 0) _exit(3);
    Compmisc::init_path();
    for (auto f : {"here.zqi", "a.zqi", "b.zqi", "s.zqi", "t.zqi"})
      std_out().output_string(Load_path::find(f) + "\n");
  });
  EXPECT_EQ(r.status, 0) << r.err;
  // The file in the current directory is found through the entry "", so its name comes back bare;
  // the others carry their directory.
  EXPECT_EQ(r.out, "here.zqi\n" + d("a/a.zqi") + "\n" + d("b/b.zqi") + "\n" + d("std/s.zqi") +
                       "\n" + d("std/threads/t.zqi") + "\n");
}

// Reads the settings from the environment; returns the warnings printed.
std::string read_from_env() {
  // Collects what the formatter prints. The formatter is a local object, so the global pointer to
  // it must be set back before this function returns.
  std::string warnings;
  Format::formatter ppf(warnings);
  Location::warning_formatter = &ppf;
  Compmisc::read_clflags_from_env();
  // Text may still be held in the formatter; without the flush the returned string could lack the
  // warning.
  Format::pp_print_flush(ppf);
  Location::warning_formatter = &Format::err_formatter();
  return warnings;
}

// The command line wins over TAVIK_COLOR, which wins over NO_COLOR. An illegal TAVIK_COLOR is
// reported even when the command line has already decided, and it then leaves the choice to
// NO_COLOR: "bogus" with "1" gives both Never and the warning.
TEST_F(Compmisc_test, SettingsFromTheEnvironment) {
  using Misc::Color::setting;
  const std::string bad_colour =
      "File \"_none_\", line 1:\n"
      "Warning 46 [bad-env-variable]: illegal environment variable TAVIK_COLOR : "
      "expected \"auto\", \"always\" or \"never\"\n";
  struct {
    // An empty optional means that the command line gave no colour setting.
    std::optional<setting> command_line;
    // nullptr and "" differ: NO_COLOR set to "" still turns colours off, while nullptr leaves the
    // setting empty.
    const char *tavik_color, *no_color;
    std::optional<setting> color;
    std::string warnings;
  } cases[] = {
      {std::nullopt, nullptr, nullptr, std::nullopt, ""},
      {std::nullopt, "always", nullptr, setting::Always, ""},
      {std::nullopt, "never", nullptr, setting::Never, ""},
      {setting::Never, "always", nullptr, setting::Never, ""},
      {std::nullopt, "bogus", nullptr, std::nullopt, bad_colour},
      {std::nullopt, "Always", nullptr, std::nullopt, bad_colour},
      {std::nullopt, "bogus", "1", setting::Never, bad_colour},
      {setting::Always, "bogus", nullptr, setting::Always, bad_colour},
      {std::nullopt, nullptr, "", setting::Never, ""},
      {std::nullopt, "always", "1", setting::Always, ""},
      {setting::Auto, nullptr, "1", setting::Auto, ""},
  };
  for (auto& c : cases) {
    test::scoped_env color("TAVIK_COLOR", c.tavik_color);
    test::scoped_env no_color("NO_COLOR", c.no_color);
    // Keeps a value from the environment of the test run from setting the error style, which is
    // checked to stay empty below.
    test::scoped_env style("TAVIK_ERROR_STYLE", nullptr);
    Clflags::color = c.command_line;
    std::string warnings = read_from_env();
    // Googletest prints a null character pointer as "(null)", so the unset variables can be
    // streamed.
    EXPECT_EQ(Clflags::color, c.color) << c.tavik_color << " " << c.no_color;
    EXPECT_EQ(warnings, c.warnings) << c.tavik_color << " " << c.no_color;
    EXPECT_FALSE(Clflags::error_style);
  }
}

// The same precedence for the error style, without a second variable to fall back on: an illegal
// value leaves the cell empty.
TEST_F(Compmisc_test, ErrorStyleFromTheEnvironment) {
  using Misc::Error_style::setting;
  struct {
    std::optional<setting> command_line;
    const char* value;
    std::optional<setting> style;
    std::string warnings;
  } cases[] = {
      {std::nullopt, "short", setting::Short, ""},
      {std::nullopt, "contextual", setting::Contextual, ""},
      {setting::Contextual, "short", setting::Contextual, ""},
      {std::nullopt, "long", std::nullopt,
       "File \"_none_\", line 1:\n"
       "Warning 46 [bad-env-variable]: illegal environment variable TAVIK_ERROR_STYLE : "
       "expected \"contextual\" or \"short\"\n"},
  };
  for (auto& c : cases) {
    test::scoped_env style("TAVIK_ERROR_STYLE", c.value);
    // Both colour variables are cleared so that a warning about them cannot mix with the expected
    // text.
    test::scoped_env color("TAVIK_COLOR", nullptr);
    test::scoped_env no_color("NO_COLOR", nullptr);
    Clflags::error_style = c.command_line;
    std::string warnings = read_from_env();
    EXPECT_EQ(Clflags::error_style, c.style) << c.value;
    EXPECT_EQ(warnings, c.warnings) << c.value;
  }
}

// Without a dump directory or "-dump-into-file", dumps go to standard error and no file is made.
TEST_F(Compmisc_test, DumpsToStandardError) {
  // Run in a child so that its two output streams can be compared whole. The child's memory is not
  // shared, so the value returned through with_ppf_dump comes back as text on standard output.
  auto r = test::run_forked([&] {
    int n = Compmisc::with_ppf_dump(d("unit"), [](Format::formatter& ppf) {
      Format::fprintf(ppf, "@[dump@]");
      return 42;
    });
    std_out().output_string(std::to_string(n));
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "42");
  EXPECT_EQ(r.err, "dump");
  EXPECT_EQ(dir.entries(), strings{"std"});
}

TEST_F(Compmisc_test, DumpIntoFile) {
  Clflags::dump_into_file = true;
  // The old contents are longer than the six characters of "dump 1", so a file that was not
  // truncated would show a leftover tail.
  test::write_file(d("unit.dump"), "older and longer contents");
  Compmisc::with_ppf_dump(d("unit"),
                          [](Format::formatter& ppf) { Format::fprintf(ppf, "@[dump@ 1@]"); });
  EXPECT_EQ(test::read_file(d("unit.dump")), "dump 1");
}

// In a dump directory, whatever "-dump-into-file" says, each dump is a new file named after the
// prefix, whose directories are made inside the dump directory.
TEST_F(Compmisc_test, DumpDirectory) {
  for (bool into_file : {false, true}) {
    // A new directory for each pass, so the count of three files covers one value of the flag.
    test::temp_dir dumps;
    // The "dumps" level does not exist yet; with_ppf_dump has to create it.
    Clflags::dump_dir = dumps.path() + "/dumps";
    Clflags::dump_into_file = into_file;
    // "unit" comes twice to show that a second dump gets its own file instead of replacing the
    // first.
    for (auto prefix : {"unit", "unit", "sub/dir/unit"}) {
      Compmisc::with_ppf_dump(
          prefix, [&](Format::formatter& ppf) { Format::fprintf(ppf, "@[%s@]", prefix); });
    }
    std::vector<fs::path> files;
    for (auto& e : fs::recursive_directory_iterator(*Clflags::dump_dir))
      if (e.is_regular_file()) files.push_back(fs::relative(e.path(), *Clflags::dump_dir));
    // Paths compare component by component, and "sub" sorts before "unit.", so index 0 is the
    // nested dump and the other two are the "unit" ones.
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      std::string prefix = i == 0 ? "sub/dir/unit" : "unit";
      std::string name = files[i].string();
      EXPECT_EQ(name.substr(0, prefix.size() + 1), prefix + ".") << name;
      // The name is the prefix, a dot, six characters that vary and ".dump". For "unit" that makes
      // 4 + 1 + 6 + 5 = 16 characters.
      EXPECT_EQ(name.size(), prefix.size() + 1 + 6 + 5) << name;
      EXPECT_EQ(name.substr(name.size() - 5), ".dump");
      EXPECT_EQ(test::read_file(*Clflags::dump_dir + "/" + name), prefix);
      // Readable and writable by the owner, with no rights for anyone else.
      EXPECT_EQ(fs::status(*Clflags::dump_dir + "/" + name).permissions(),
                fs::perms::owner_read | fs::perms::owner_write);
    }
    // The prefix is relative: "-dump-into-file" alone would have written here.
    EXPECT_FALSE(fs::exists("unit.dump"));
  }
}

// What was printed before a failure is in the file; the failure passes on.
TEST_F(Compmisc_test, DumpFileIsFlushedWhenTheDumpFails) {
  Clflags::dump_into_file = true;
  EXPECT_THROW(Compmisc::with_ppf_dump(d("unit"),
                                       [](Format::formatter& ppf) {
                                         // In a vertical box each break hint is a new line,
                                         // indented here by 2, so "partial@ dump" prints as
                                         // "partial", a line end, two blanks and "dump". The box
                                         // is still open when the exception leaves.
                                         Format::fprintf(ppf, "@[<v 2>partial@ dump");
                                         throw Failure("dump");
                                       }),
               Failure);
  EXPECT_EQ(test::read_file(d("unit.dump")), "partial\n  dump");
}

// Missing parents are created along the way, and an existing target is accepted.
TEST_F(Compmisc_test, MakeDirectory) {
  Compmisc::make_directory(d("a/b/c"));
  EXPECT_TRUE(fs::is_directory(d("a/b/c")));
  Compmisc::make_directory(d("a/b/c"));  // exists: nothing
  Compmisc::make_directory(d("a/b"));
  test::write_file(d("file"), "");
  Compmisc::make_directory(d("file"));  // a file of any kind: nothing
  EXPECT_TRUE(fs::is_regular_file(d("file")));
  // A regular file cannot hold a directory, so this path cannot be made and the failure is raised.
  EXPECT_THROW(Compmisc::make_directory(d("file/sub")), Sys_error);
}

}  // namespace
}  // namespace tavik
