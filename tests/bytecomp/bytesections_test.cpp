/*
 * Checks the section table of bytecode executables by writing small files, reading their tables
 * back and comparing what lookups return. The table is one piece of state shared by reading and
 * writing: `read_toc` replaces it, `init_record` and `record` build it up, and
 * `write_toc_and_trailer` leaves it empty. A lookup therefore needs a `read_toc` on the same
 * channel first. Damaged files are built byte by byte, so that each breaks one rule of the layout.
 */
#include "tavik/bytecomp/bytesections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/runtime/marshal.h"
#include "tests/support/executables.h"
#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tavik/utils/channels.h"

namespace tavik {
namespace {

using Bytesections::section_entry;

class BytesectionsTest : public test::Fresh_state {
 protected:
  std::string file(const std::string& name) { return dir.file(name); }
  test::temp_dir dir;
};

TEST_F(BytesectionsTest, EmptyTable) {
  test::write_executable(file("e"), {});
  // With no sections only the trailer is left: a 4-byte count and the 12-byte magic number.
  EXPECT_EQ(test::read_file(file("e")).size(), 16u);
  auto ic = open_in_bin(file("e"));
  Bytesections::read_toc(*ic);
  EXPECT_TRUE(Bytesections::toc().empty());
  EXPECT_EQ(Bytesections::pos_first_section(*ic), 0);
  EXPECT_THROW(Bytesections::seek_section(*ic, "CODE"), Not_found);
  EXPECT_THROW(Bytesections::read_section_string(*ic, "CODE"), Not_found);
}

TEST_F(BytesectionsTest, PreambleAndTwoSections) {
  test::write_executable(
      file("x"), {{"AAAA", std::string(10, 'a')}, {"BBBB", std::string(20, 'b')}}, "#!/x\n");
  // Five bytes of preamble, 10 + 20 of data, two table entries of 8 bytes (a four-letter name and
  // a length) and the 16-byte trailer.
  EXPECT_EQ(test::read_file(file("x")).size(), 5u + 30 + 16 + 16);
  auto ic = open_in_bin(file("x"));
  Bytesections::read_toc(*ic);
  EXPECT_EQ(Bytesections::toc(), (std::vector<section_entry>{{"AAAA", 10}, {"BBBB", 20}}));
  EXPECT_EQ(Bytesections::pos_first_section(*ic), 5);
  // `seek_section` returns the length and leaves the channel at the section's first byte: 5 for
  // AAAA, after the preamble, and 5 + 10 = 15 for BBBB.
  EXPECT_EQ(Bytesections::seek_section(*ic, "AAAA"), 10);
  EXPECT_EQ(ic->pos(), 5);
  EXPECT_EQ(Bytesections::seek_section(*ic, "BBBB"), 20);
  EXPECT_EQ(ic->pos(), 15);
  EXPECT_EQ(Bytesections::read_section_string(*ic, "BBBB"), std::string(20, 'b'));
  EXPECT_EQ(Bytesections::read_section_string(*ic, "AAAA"), std::string(10, 'a'));
}

TEST_F(BytesectionsTest, NearestTheEndWins) {
  test::write_executable(file("d"), {{"CODE", "first"}, {"DATA", "xy"}, {"CODE", "second"}});
  auto ic = open_in_bin(file("d"));
  Bytesections::read_toc(*ic);
  EXPECT_EQ(Bytesections::read_section_string(*ic, "CODE"), "second");
  EXPECT_EQ(Bytesections::read_section_string(*ic, "DATA"), "xy");
}

TEST_F(BytesectionsTest, SectionAsSerialisedValue) {
  std::string data = Marshal::to_bytes(std::vector<std::string>{"a", "b"});
  // The value ends before its section does; the bytes after it must not disturb the reading.
  test::write_executable(file("v"), {{"CODE", "code"}, {"DATA", data + "trailing"}});
  auto ic = open_in_bin(file("v"));
  Bytesections::read_toc(*ic);
  Arena a;
  Obj::heap h;
  auto back = Marshal::from_value<std::vector<std::string>>(
      Bytesections::read_section_struct(*ic, "DATA", h), a);
  EXPECT_EQ(back, (std::vector<std::string>{"a", "b"}));
  EXPECT_THROW(Bytesections::read_section_struct(*ic, "SYMB", h), Not_found);
  // A section that exists but holds no serialised value is a Failure, unlike a missing one, which
  // is Not_found.
  try {
    Bytesections::read_section_struct(*ic, "CODE", h);
    FAIL();
  } catch (const Failure& e) {
    EXPECT_EQ(e.text(), "input_value: bad object");
  }
}

TEST_F(BytesectionsTest, WritingEmptiesTheTable) {
  auto oc = open_out_bin(file("w"));
  Bytesections::init_record(*oc);
  oc->output_string("abc");
  Bytesections::record(*oc, "CODE");
  // The length is the distance written since `init_record`, here the three bytes of "abc".
  EXPECT_EQ(Bytesections::toc(), (std::vector<section_entry>{{"CODE", 3}}));
  Bytesections::write_toc_and_trailer(*oc);
  EXPECT_TRUE(Bytesections::toc().empty());
  oc->close();
  EXPECT_EQ(test::read_file(file("w")), "abc" + test::raw_trailer({{"CODE", 3}}, 1));
}

TEST_F(BytesectionsTest, RecordRejectsNamesOfOtherLengths) {
  auto oc = open_out_bin(file("n"));
  Bytesections::init_record(*oc);
  // Table entries have room for exactly four letters, so both shorter and longer names are
  // refused, and neither leaves an entry behind.
  EXPECT_THROW(Bytesections::record(*oc, "COD"), Invalid_argument);
  EXPECT_THROW(Bytesections::record(*oc, "CODES"), Invalid_argument);
  EXPECT_TRUE(Bytesections::toc().empty());
}

TEST_F(BytesectionsTest, ReadingReplacesTheTable) {
  test::write_executable(file("a"), {{"AAAA", "1"}});
  test::write_executable(file("b"), {{"BBBB", "22"}, {"CCCC", "333"}});
  auto a = open_in_bin(file("a"));
  auto b = open_in_bin(file("b"));
  Bytesections::read_toc(*a);
  // A copy, so the second `read_toc` cannot change it.
  std::vector<section_entry> first = Bytesections::toc();
  Bytesections::read_toc(*b);
  EXPECT_EQ(first, (std::vector<section_entry>{{"AAAA", 1}}));
  EXPECT_EQ(Bytesections::toc(), (std::vector<section_entry>{{"BBBB", 2}, {"CCCC", 3}}));
}

// Files whose trailer or table cannot be trusted: each fails with a clear exception and never
// seeks outside the file.
struct bad_file {
  const char* what;
  std::string bytes;
  std::string expected;  // the exception's standard form
};

std::string malformed(const std::string& why) {
  return "Failure(\"Bytesections.read_toc: malformed file (" + why + ")\")";
}

TEST_F(BytesectionsTest, DamagedFiles) {
  const std::string magic = "Vesk1999X031";
  // The numbers sit just past each limit. Three entries need 24 bytes where only 8 precede the
  // trailer. Lengths -4 and 8 add up to the 4 bytes present, so only a check of each length finds
  // the fault. Lengths 3 and 2 need 5 bytes of 4. Twice 0x7fffffff would wrap to -2 in 32 bits, so
  // the sum has to be wider.
  const std::vector<bad_file> cases = {
      {"no trailer", std::string(40, 'z'), "Bytesections.Bad_magic_number"},
      {"an object file's magic",
       std::string(20, 'z') + test::raw_trailer({}, 0).substr(0, 4) + "Vesk1999O031",
       "Bytesections.Bad_magic_number"},
      {"shorter than the trailer", magic, "End_of_file"},
      {"empty", "", "End_of_file"},
      {"negative count", std::string(8, 'x') + test::raw_trailer({}, -1),
       malformed("negative section count")},
      {"count larger than the file", test::raw_trailer({{"CODE", 0}}, 3),
       malformed("the section table reaches before the start of the file")},
      {"huge count", test::raw_trailer({}, 0x7fffffff),
       malformed("the section table reaches before the start of the file")},
      {"negative length", "abcd" + test::raw_trailer({{"CODE", -4}, {"DATA", 8}}, 2),
       malformed("negative section length")},
      {"lengths beyond the start", "abcd" + test::raw_trailer({{"CODE", 3}, {"DATA", 2}}, 2),
       malformed("the sections reach before the start of the file")},
      {"lengths that overflow",
       "abcd" + test::raw_trailer({{"CODE", 0x7fffffff}, {"DATA", 0x7fffffff}}, 2),
       malformed("the sections reach before the start of the file")},
  };
  for (const bad_file& c : cases) {
    SCOPED_TRACE(c.what);
    test::write_file(file("bad"), c.bytes);
    auto ic = open_in_bin(file("bad"));
    try {
      Bytesections::read_toc(*ic);
      // Unlike FAIL, this does not leave the test, so the remaining cases still run.
      ADD_FAILURE() << "read_toc accepted the file";
    } catch (const Exn& e) {
      EXPECT_EQ(e.to_string(), c.expected);
    }
  }
}

TEST_F(BytesectionsTest, SectionsFillingTheFileExactly) {
  // The limit itself is accepted: 3 + 1 bytes use up "abcd", and the first section starts at 0.
  test::write_file(file("full"), "abcd" + test::raw_trailer({{"CODE", 3}, {"DATA", 1}}, 2));
  auto ic = open_in_bin(file("full"));
  Bytesections::read_toc(*ic);
  EXPECT_EQ(Bytesections::pos_first_section(*ic), 0);
  EXPECT_EQ(Bytesections::read_section_string(*ic, "DATA"), "d");
}

}  // namespace
}  // namespace tavik
