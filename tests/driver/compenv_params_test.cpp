// Compiler parameters: the TAVIKPARAM grammar, the key table with its bad values, the positions
// at which items apply, and the per-installation parameter file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tavik/driver/compenv.h"
#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/config.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"
#include "tavik/utils/warnings.h"

namespace tavik {
namespace {

using Compenv::param_list;
using strings = std::vector<std::string>;

// The two positions that carry no file name; Pos_compile holds a source name and is built where it
// is used.
const Compenv::setting_position before = Compenv::Pos_args{};
const Compenv::setting_position at_link = Compenv::Pos_link{};

// Fixture for parameter readings. The readenv helper sets TAVIKPARAM, runs Compenv::readenv and
// returns the printed warnings; the effects are read from the Clflags, Compenv and Config globals.
// These persist between calls within a test, so the order of readings matters.
class Compenv_params_test : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    // The parameter file is looked up here. The directory starts empty, so a test that writes no
    // file exercises TAVIKPARAM alone.
    Config::standard_library = dir.path();
  }

  // readenv with TAVIKPARAM set to `param` (unset for null); what it printed.
  std::string readenv(const char* param, const Compenv::setting_position& pos = before) {
    // Holds for the rest of the helper, so the variable is in place while Compenv::readenv runs.
    test::scoped_env env("TAVIKPARAM", param);
    std::string out;
    Format::formatter ppf(out);
    Compenv::readenv(ppf, pos);
    // Text may still be buffered in ppf, so it is flushed before out is returned.
    Format::pp_print_flush(ppf);
    return out;
  }

  void write_params(const std::string& text) {
    // The file must have this exact name to be found in the library directory by Compenv::readenv.
    test::write_file(dir.file("tavik_compiler_internal_params"), text);
  }

  test::temp_dir dir;
};

// The report of warning 46 for a TAVIKPARAM message.
std::string warning(const std::string& message) {
  return "File \"_none_\", line 1:\nWarning 46 [bad-env-variable]: illegal environment variable "
         "TAVIKPARAM : " +
         message + "\n";
}

TEST_F(Compenv_params_test, Grammar) {
  const struct {
    const char* text;
    param_list before, after;
  } cases[] = {
      {"g=1,_,I=dir", {{"g", "1"}}, {{"I", "dir"}}},
      {":g=1:_", {{"g", "1"}}, {}},
      {"|I=a|_|I=b", {{"I", "a"}}, {{"I", "b"}}},
      {" a=1 b=2 _", {{"a", "1"}, {"b", "2"}}, {}},
      {"x=1=2,_", {{"x", "1=2"}}, {}},
      {",,g=1,,_,", {{"g", "1"}}, {}},
      {"_", {}, {}},
      {"", {}, {}},
      {"_,a=,b=c:d", {}, {{"a", ""}, {"b", "c:d"}}},
  };
  // A leading ':', '|' or space becomes the separator; otherwise it is a comma, so "b=c:d" keeps
  // its colon. Empty pieces are skipped, and an item splits at its first '=': "x=1=2" gives key x,
  // value "1=2". An empty text needs no "_".
  for (const auto& c : cases) {
    auto [b, a] = Compenv::parse_args(c.text);
    EXPECT_EQ(b, c.before) << c.text;
    EXPECT_EQ(a, c.after) << c.text;
  }
  const struct {
    const char* text;
    const char* error;
  } errors[] = {
      {"g=1", "no '_' separator found"},
      {"a=1,_,_", "too many '_' separators"},
      {"g,_", "missing '=' in g"},
      {"_,:", "missing '=' in :"},
  };
  // Exactly one "_" is required in a text that holds items. In "_,:" the first character is no
  // separator, so commas split it and ":" is an item lacking '='.
  for (const auto& e : errors) {
    try {
      Compenv::parse_args(e.text);
      ADD_FAILURE() << e.text;
    } catch (const Compenv::SyntaxError& x) {
      EXPECT_EQ(x.text(), e.error);
    }
  }
}

TEST_F(Compenv_params_test, SyntaxErrorsAreWarnings) {
  EXPECT_EQ(readenv(nullptr), "");
  EXPECT_EQ(readenv(""), "");
  EXPECT_EQ(readenv("g=1"), warning("no '_' separator found"));
  EXPECT_FALSE(Clflags::debug);
  // The whole text is parsed before anything is applied: g=1 is well formed, yet the bad item
  // after "_" keeps debug off.
  EXPECT_EQ(readenv("g=1,_,g"), warning("missing '=' in g"));
  EXPECT_FALSE(Clflags::debug);
  // a disabled warning prints nothing
  Warnings::parse_options(false, "-46");
  EXPECT_EQ(readenv("g=1"), "");
}

// Items before "_" apply before the command line, those after it at every later position, whose
// last-lists hold only what the latest reading added.
TEST_F(Compenv_params_test, Positions) {
  const char* param =
      "I=a,ccopt=-O1,ppx=p1,zqo=x.zqo,cclib=-la -lb,g=1,_,I=b,ccopt=-O2,ppx=p2,"
      "zqa=y.zqa,cclib=-lc,annot=1";
  // Only the items before "_" apply here: g=1 turns debug on while annot=1 waits.
  EXPECT_EQ(readenv(param, before), "");
  EXPECT_TRUE(Clflags::debug);
  EXPECT_FALSE(Clflags::annotations);
  EXPECT_EQ(Compenv::first_include_dirs, strings{"a"});
  EXPECT_EQ(Compenv::first_objfiles, strings{"x.zqo"});
  // The value is split at spaces and each word goes in front, so "-la -lb" is stored as -lb, -la.
  EXPECT_EQ(Clflags::c_objects, (strings{"-lb", "-la"}));
  EXPECT_EQ(Clflags::c_compiler_options, strings{"-O1"});
  EXPECT_EQ(Clflags::ppx_commands, strings{"p1"});

  // Cleared by hand so that a second application of g=1 would show in the next reading.
  Clflags::debug = false;
  EXPECT_EQ(readenv(param, Compenv::Pos_compile{"m.qx"}), "");
  EXPECT_FALSE(Clflags::debug);
  EXPECT_TRUE(Clflags::annotations);
  EXPECT_EQ(Compenv::last_include_dirs, strings{"b"});
  EXPECT_EQ(Compenv::last_objfiles, strings{"y.zqa"});
  EXPECT_EQ(Clflags::c_objects, (strings{"-lb", "-la"}));  // cclib: not while compiling
  // Options from after "_" are placed before those from the first half, which are kept.
  EXPECT_EQ(Clflags::c_compiler_options, (strings{"-O2", "-O1"}));
  EXPECT_EQ(Clflags::ppx_commands, (strings{"p2", "p1"}));

  EXPECT_EQ(readenv(param, at_link), "");
  // Still a single "b" after a second reading: the last-lists are emptied before they are filled
  // again.
  EXPECT_EQ(Compenv::last_include_dirs, strings{"b"});
  EXPECT_EQ(Clflags::c_objects, (strings{"-lc", "-lb", "-la"}));
  // A reading with no items empties the last-lists and takes back what they contributed, so the
  // compiler options shrink to -O1; the first-lists stay.
  EXPECT_EQ(readenv("_", at_link), "");
  EXPECT_TRUE(Compenv::last_include_dirs.empty());
  EXPECT_EQ(Compenv::first_include_dirs, strings{"a"});
  EXPECT_EQ(Clflags::c_compiler_options, strings{"-O1"});
}

TEST_F(Compenv_params_test, KeyTable) {
  // The leading ':' makes colons the separators, so "open=A,B" can hold a comma. The key s sets
  // two cells, and compact, short-paths, safe-string and nodynlink store the opposite of their
  // value.
  EXPECT_EQ(readenv(":s=1:compact=1:short-paths=1:safe-string=0:nodynlink=1:open=A,B:_"), "");
  EXPECT_TRUE(Clflags::keep_asm_file);
  EXPECT_TRUE(Clflags::keep_startup_file);
  EXPECT_FALSE(Clflags::optimize_for_speed);
  EXPECT_FALSE(Clflags::full_paths);
  EXPECT_TRUE(Clflags::unsafe_string);
  EXPECT_FALSE(Clflags::dynlink_code);
  EXPECT_EQ(Clflags::open_modules, (strings{"B", "A"}));

  EXPECT_EQ(readenv("cc=my cc,pp=cpp -P,runtime-variant=d,intf-suffix=.mli2,dump-dir=dd,"
                    "dump-into-file=0,rounds=3,afl-inst-ratio=0x10,color=never,"
                    "error-style=short,timings=1,stop-after=parsing,w=-a,we=+5,_"),
            "");
  EXPECT_EQ(Clflags::c_compiler, "my cc");
  EXPECT_EQ(Clflags::preprocessor, "cpp -P");
  EXPECT_EQ(Clflags::runtime_variant, "d");
  EXPECT_EQ(Config::interface_file_suffix, ".mli2");
  EXPECT_EQ(Clflags::dump_dir, "dd");
  // The key alone turns this on; its value 0 is not looked at.
  EXPECT_TRUE(Clflags::dump_into_file);
  EXPECT_EQ(Clflags::simplify_rounds, 3);
  // Integers may be written in hexadecimal: 0x10 is 16.
  EXPECT_EQ(Clflags::afl_inst_ratio, 16);
  EXPECT_EQ(Clflags::color, Misc::Color::setting::Never);
  EXPECT_EQ(Clflags::error_style, Misc::Error_style::setting::Short);
  EXPECT_EQ(Clflags::profile_columns, Clflags::profile_column_list{Profile::column::Time});
  EXPECT_EQ(Clflags::stop_after, Clflags::Compiler_pass::t::Parsing);
  EXPECT_FALSE(Warnings::is_active(Warnings::Unused_var{.name = "x"}));

  EXPECT_EQ(readenv("O3=1,_"), "");
  EXPECT_EQ(Clflags::default_simplify_rounds, 3);
  // Inlining costs are kept per round. O3 gives round 2 the cost 15 and round 1 the cost 10, and
  // leaves round 0 at its default.
  EXPECT_EQ(Clflags::Int_arg_helper::get(2, Clflags::inline_call_cost), 15);
  EXPECT_EQ(Clflags::Int_arg_helper::get(1, Clflags::inline_call_cost), 10);
  EXPECT_EQ(Clflags::Int_arg_helper::get(0, Clflags::inline_call_cost),
            Clflags::default_inline_call_cost);
  // A plain value covers the rounds in general, so round 5 reads 3.0. "1=7" names a round: the key
  // ends at the first '=', and round 1 gets 7.
  EXPECT_EQ(readenv("inline=3,inline-call-cost=1=7,_"), "");
  EXPECT_EQ(Clflags::Float_arg_helper::get(5, Clflags::inline_threshold), 3.0);
  EXPECT_EQ(Clflags::Int_arg_helper::get(1, Clflags::inline_call_cost), 7);
}

// Bad values are warnings that leave the cell as it was; unknown keys are reported once.
TEST_F(Compenv_params_test, BadValues) {
  const struct {
    const char* param;
    std::string printed;
  } cases[] = {
      {"g=true,_", warning("bad value true for g")},
      {"O2=0,_", ""},
      {"O2=yes,_", warning("bad value yes for O2")},
      {"pic=whatever,inlining-report=x,zqx=a.zqx,_", ""},
      {"afl-inst-ratio=ten,_", warning("non-integer parameter ten for \"afl-inst-ratio\"")},
      {"rounds=99999999999,_", warning("non-integer parameter 99999999999 for \"rounds\"")},
      {"color=blue,_",
       warning("bad value blue for \"color\", (expected \"auto\", \"always\" or \"never\")")},
      {"error-style=long,_",
       warning("bad value long for \"error-style\", (expected \"contextual\" or \"short\")")},
      {"stop-after=emit,_",
       warning("bad value emit for option \"stop-after\" (expected one of: parsing, typing)")},
      {"stop-after=parsing,stop-after=typing,_",
       warning("Please specify at most one stop-after <pass>.")},
      {"save-ir-after=scheduling,_", ""},
      {"w=+?,_", warning("Ill-formed list of warnings")},
      {"inline=x,_", warning("bad syntax x for \"inline\": Failure(\"float_of_string\")")},
  };
  for (const auto& c : cases) {
    // Cases must not see each other's settings. The library directory is set again after the reset
    // so that no other parameter file is read.
    test::reset_global_state();
    Config::standard_library = dir.path();
    // An empty report is expected where the value is acceptable or the key is ignored: O2=0 is a
    // valid "off", while pic=whatever and zqx=a.zqx change nothing.
    EXPECT_EQ(readenv(c.param), c.printed) << c.param;
    EXPECT_FALSE(Clflags::debug) << c.param;
    EXPECT_EQ(Clflags::default_simplify_rounds, 1) << c.param;
    EXPECT_TRUE(Clflags::pic_code) << c.param;
    EXPECT_TRUE(Compenv::first_objfiles.empty()) << c.param;
    EXPECT_EQ(Clflags::afl_inst_ratio, 100) << c.param;
    EXPECT_FALSE(Clflags::color) << c.param;
  }
  EXPECT_EQ(Clflags::stop_after, std::nullopt);

  // Starts with no key reported yet, since the checks below depend on which unknown keys were
  // already seen.
  test::reset_global_state();
  const std::string discarded =
      warning("Warning: discarding value of variable \"foo\" in TAVIKPARAM\n");
  EXPECT_EQ(readenv("foo=1,_"), discarded);
  // The report is once per key, not per value: foo=2 is silent after foo=1.
  EXPECT_EQ(readenv("foo=2,_"), "");
  // Naming bar under can-discard first silences the report for it.
  EXPECT_EQ(readenv("can-discard=bar,bar=1,_"), "");

  // A bad per-round integer ends the driver.
  auto r = test::run_forked([] {
    // Unlike inline=x, which merely warns, this value ends the process with status 2, so the
    // reading needs a child.
    test::scoped_env env("TAVIKPARAM", "inline-call-cost=x,_");
    Compenv::readenv(Format::err_formatter(), before);
  });
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Bad syntax in TAVIKPARAM for 'inline-call-cost'"), std::string::npos)
      << r.err;
}

TEST_F(Compenv_params_test, ParameterFile) {
  // Entries apply last first: the earlier of two settings of a cell wins. TAVIKPARAM comes
  // after the file.
  write_params("* : g = 1\n* : g = 0 *:annot=1\n  *\t:\tverbose\n=\n0   Foo.qx : bin-annot = 1\n");
  EXPECT_EQ(readenv(nullptr), "");
  // Entries apply from the end of the file: g = 0 first, then g = 1, which stays.
  EXPECT_TRUE(Clflags::debug);
  EXPECT_TRUE(Clflags::annotations);
  // Line breaks count as blanks, so the entry spread over three lines reads as verbose = 0.
  EXPECT_FALSE(Clflags::verbose);
  // The entry for Foo.qx needs a source name to match, and this position has none.
  EXPECT_FALSE(Clflags::binary_annotations);
  // The file sets g to 1 again in this reading, then TAVIKPARAM sets it to 0.
  EXPECT_EQ(readenv("g=0,_"), "");
  EXPECT_FALSE(Clflags::debug);

  // The pattern is compared with the whole name, so a directory prevents the match; case is
  // ignored, so foo.QX below does match Foo.qx.
  EXPECT_EQ(readenv(nullptr, Compenv::Pos_compile{"src/foo.qx"}), "");
  EXPECT_FALSE(Clflags::binary_annotations);
  EXPECT_EQ(readenv(nullptr, Compenv::Pos_compile{"foo.QX"}), "");
  EXPECT_TRUE(Clflags::binary_annotations);

  const auto entries =
      Compenv::load_config(Format::err_formatter(), dir.file("tavik_compiler_internal_params"));
  // An assertion that ends the test, because the checks below index the list.
  ASSERT_EQ(entries.size(), 5u);
  // The list is in reverse file order: entry 0 is the last one written, entry 4 the first, whose
  // "*" is stored as no pattern.
  EXPECT_EQ(entries[0].pattern, "Foo.qx");
  EXPECT_EQ(entries[4].pattern, std::nullopt);
  EXPECT_EQ(entries[4].value, "1");
}

TEST_F(Compenv_params_test, ParameterFileErrors) {
  const std::string file = dir.file("tavik_compiler_internal_params");
  const struct {
    const char* text;
    std::string report;
  } cases[] = {
      {"* : g = 1\n* : O2 = 1\n",
       "File \"" + file +
           "\", line 1, characters 5-5:\nError: Configuration file error "
           "looking for '=', found '2'\n"},
      {"\n* : g = 1", "File \"" + file +
                          "\", line 1, characters 1-1:\nError: Configuration file error looking "
                          "for ':', found '*'\n"},
      {"* : g", "File \"" + file +
                    "\", line 1, characters 5-5:\nError: Configuration file error unexpected "
                    "end of input\n"},
  };
  // A key in the file stops at a digit: for "O2" the reader wants '=' at character 5 and finds
  // '2'. The text "* : g" simply runs out.
  for (const auto& c : cases) {
    write_params(c.text);
    std::string out;
    Format::formatter ppf(out);
    // A malformed file ends the reading with Exit, whereas a malformed TAVIKPARAM is just a
    // warning.
    EXPECT_THROW(Compenv::readenv(ppf, before), Exit) << c.text;
    Format::pp_print_flush(ppf);
    EXPECT_EQ(out, c.report) << c.text;
  }

  std::filesystem::remove(file);
  // A directory under the file's name exists but cannot be read as a file, which reaches the open
  // error. The file left by the last case has to go first.
  std::filesystem::create_directory(file);
  std::string out;
  Format::formatter ppf(out);
  EXPECT_THROW(Compenv::readenv(ppf, before), Exit);
  Format::pp_print_flush(ppf);
  // Compares the first line whole; without a newline, npos + 1 wraps to 0 and the empty result
  // fails. The system's own wording is left unchecked.
  EXPECT_EQ(out.substr(0, out.find('\n') + 1), "File \"" + file + "\", line 1:\n") << out;
  EXPECT_NE(out.find("Error: Cannot open file Sys_error("), std::string::npos) << out;
}

}  // namespace
}  // namespace tavik
