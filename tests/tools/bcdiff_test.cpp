/*
 * Runs the bcdiff program as a child process on pairs of files in a temporary directory and checks
 * its exit status and messages. Status 0 with no output means equal, 1 comes with a message for
 * the first difference, and 2 stands for a usage error or an unreadable file. The inputs sit at
 * the fixture's paths a and b, and expected messages hold placeholders that with_names turns into
 * those paths.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/executables.h"
#include "tests/support/process.h"

namespace tavik {
namespace {

using test::section;

class BcdiffTest : public testing::Test {
 protected:
  test::process_result bcdiff(const std::vector<std::string>& files) {
    std::vector<std::string> argv = {test::program_path("bcdiff")};
    argv.insert(argv.end(), files.begin(), files.end());
    return test::run_command(argv);
  }
  // Writes two executables and compares them.
  test::process_result compare(const std::vector<section>& s1, const std::vector<section>& s2,
                               const std::string& preamble1 = "",
                               const std::string& preamble2 = "") {
    test::write_executable(a, s1, preamble1);
    test::write_executable(b, s2, preamble2);
    return bcdiff({a, b});
  }
  test::temp_dir dir;
  // Declared after `dir`, because members are initialised in order and these two call it.
  std::string a = dir.file("a"), b = dir.file("b");
};

const std::vector<section> program = {
    {"CODE", std::string(1000, '\x01')}, {"DATA", "data"}, {"PRIM", "prim\0"}};

// A pair of executables that must compare equal; `what` names the pair in a failure's trace.
struct equal_case {
  const char* what;
  std::vector<section> s1, s2;
  std::string preamble1, preamble2;
};

TEST_F(BcdiffTest, EqualFiles) {
  std::vector<section> with_dbug = program;
  // Index 1 puts DBUG between CODE and DATA, so the sections after it have other positions in the
  // two tables.
  with_dbug.insert(with_dbug.begin() + 1, {"DBUG", "debug events"});
  std::vector<section> dbug_first = program;
  dbug_first.insert(dbug_first.begin(), {"DBUG", "xx"});
  std::vector<section> dbug_last = program;
  dbug_last.push_back({"DBUG", "yyy"});
  // Neither a preamble nor a DBUG section counts as a difference, wherever DBUG stands and
  // whichever file has it. A file with only DBUG therefore equals one with no sections.
  const std::vector<equal_case> cases = {
      {"identical", program, program, "", ""},
      {"different preambles", program, program, "#!/usr/bin/vesk\n", ""},
      {"a DBUG section in the middle", with_dbug, program, "", ""},
      {"DBUG sections of different content", with_dbug, dbug_last, "", ""},
      {"DBUG first and last", dbug_first, dbug_last, "", ""},
      {"no sections", {}, {}, "", ""},
      {"only DBUG against nothing", {{"DBUG", "z"}}, {}, "", ""},
  };
  for (const equal_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Overwrites the files of the case before; the directory lasts for the whole test.
    auto r = compare(c.s1, c.s2, c.preamble1, c.preamble2);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(BcdiffTest, SameFileTwice) {
  test::write_executable(a, program);
  auto r = bcdiff({a, a});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

struct difference_case {
  const char* what;
  std::vector<section> s1, s2;
  std::string message;  // with A and B for the two file names
};

// Searches from the start again after each replacement, so the paths must not contain a
// placeholder themselves or the loop would not end.
std::string with_names(std::string msg, const std::string& a, const std::string& b) {
  for (size_t at; (at = msg.find("<A>")) != std::string::npos;) msg.replace(at, 3, a);
  for (size_t at; (at = msg.find("<B>")) != std::string::npos;) msg.replace(at, 3, b);
  return msg;
}

TEST_F(BcdiffTest, Differences) {
  // Large enough that an offset counted from some inner block, and not from the start of the
  // section, would show: the changes are at 70001 and at the last index, 199999.
  std::string big(200000, 'q');
  std::string big_changed = big;
  big_changed[70001] = 'r';
  std::string last_changed = big;
  last_changed.back() = 'r';
  std::vector<section> more = program;
  more.push_back({"CRCS", "c"});
  // DATA is third here and second in the file it is compared with, so DBUG has to be skipped
  // before sections are paired. The offset in the message starts from 0 again in DATA.
  std::vector<section> dbug_then_data = {{"CODE", "same"}, {"DBUG", "d"}, {"DATA", "1"}};
  // The number of sections, their names and their lengths have messages of their own: "abc"
  // against "abcd" is reported as 3 and 4, not as a differing byte at offset 3.
  const std::vector<difference_case> cases = {
      {"more sections in the second", program, more, "<B> has more sections than <A>\n"},
      {"more sections in the first", more, program, "<A> has more sections than <B>\n"},
      {"names",
       {{"CODE", "x"}},
       {{"DATA", "x"}},
       "Section mismatch: CODE (in <A>) / DATA (in <B>)\n"},
      {"lengths",
       {{"CODE", "abc"}},
       {{"CODE", "abcd"}},
       "Length of section CODE differ: 3 (in <A>) / 4 (in <B>)\n"},
      {"first byte of CODE",
       {{"CODE", "xbc"}},
       {{"CODE", "abc"}},
       "Files <A> and <B> differ: section CODE, offset 0\n"},
      {"deep inside a large section",
       {{"CODE", big}},
       {{"CODE", big_changed}},
       "Files <A> and <B> differ: section CODE, offset 70001\n"},
      {"the last byte of a large section",
       {{"CODE", big}},
       {{"CODE", last_changed}},
       "Files <A> and <B> differ: section CODE, offset 199999\n"},
      {"a section after DBUG",
       dbug_then_data,
       {{"CODE", "same"}, {"DATA", "2"}},
       "Files <A> and <B> differ: section DATA, offset 0\n"},
      {"only the first difference",
       {{"CODE", "ab"}, {"DATA", "x"}},
       {{"CODE", "aB"}, {"DATA", "y"}},
       "Files <A> and <B> differ: section CODE, offset 1\n"},
  };
  for (const difference_case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = compare(c.s1, c.s2);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, with_names(c.message, a, b));
  }
}

TEST_F(BcdiffTest, WrongArgumentCounts) {
  test::write_executable(a, program);
  // The first element spells out its type so that the list's type can be deduced; the nested
  // braces after it could not supply one.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {a}, {a, a, a}}) {
    auto r = bcdiff(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Usage: bcdiff <file 1> <file 2>\n");
  }
}

struct failure_case {
  const char* what;
  std::string bytes;  // of the second file
  std::string err;    // with <B> for its name
};

TEST_F(BcdiffTest, UnreadableFiles) {
  test::write_executable(a, program);
  // The second argument of raw_trailer is the section count the trailer states. A count of 1000
  // puts the start of the table before the start of the file, while a CODE length of 100 with only
  // "xy" in front does the same for the section bytes.
  const std::vector<failure_case> cases = {
      {"no trailer", "just some text, long enough to hold a trailer",
       "Fatal error: exception Bytesections.Bad_magic_number\n"},
      {"shorter than a trailer", "short", "Fatal error: exception End_of_file\n"},
      {"a table larger than the file", test::raw_trailer({{"CODE", 1}}, 1000),
       "Fatal error: exception Failure(\"Bytesections.read_toc: malformed file (the section "
       "table reaches before the start of the file)\")\n"},
      {"lengths before the start", "xy" + test::raw_trailer({{"CODE", 100}}, 1),
       "Fatal error: exception Failure(\"Bytesections.read_toc: malformed file (the sections "
       "reach before the start of the file)\")\n"},
      {"a negative count", test::raw_trailer({}, -2),
       "Fatal error: exception Failure(\"Bytesections.read_toc: malformed file (negative "
       "section count)\")\n"},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.what);
    test::write_file(b, c.bytes);
    // The readable file comes first, so the error is about the second one.
    auto r = bcdiff({a, b});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, with_names(c.err, a, b));
  }
  auto missing = bcdiff({a, dir.file("missing")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "Fatal error: exception Sys_error(\"" + dir.file("missing") +
                             ": No such file or directory\")\n");
}

}  // namespace
}  // namespace tavik
