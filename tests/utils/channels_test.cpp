/*
 * Writes files through output channels and reads them back, covering integers, lines, raw bytes,
 * seeking and the exceptions for end of file and system errors.
 */
#include "tavik/utils/channels.h"

#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tavik/utils/exn.h"

namespace tavik {
namespace {

TEST(Channels, BinaryRoundTrip) {
  test::temp_dir dir;
  std::string path = dir.file("data");
  {
    auto oc = open_out_bin(path);
    oc->output_binary_int(-2);
    oc->output_binary_int(0x01020304);
    oc->output_string("line one\nline two");
    oc->output_byte(0xff);
    // Two integers of 4 bytes, 17 characters of text and one byte: 4 + 4 + 17 + 1 = 26.
    EXPECT_EQ(oc->pos(), 26);
    oc->close();
  }
  auto ic = open_in_bin(path);
  EXPECT_EQ(ic->length(), 26);
  EXPECT_EQ(ic->input_binary_int(), -2);
  EXPECT_EQ(ic->input_binary_int(), 0x01020304);
  EXPECT_EQ(ic->input_line(), "line one");
  // The newline is consumed though not returned: 8 + 8 + 1 = 17.
  EXPECT_EQ(ic->pos(), 17);
  EXPECT_EQ(ic->really_input_string(8), "line two");
  EXPECT_EQ(ic->input_byte(), 0xff);
  EXPECT_THROW(ic->input_byte(), End_of_file);
  ic->seek(4);
  // Integers are stored with the most significant byte first.
  EXPECT_EQ(ic->really_input_string(4), std::string("\x01\x02\x03\x04", 4));
  ic->seek(0);
  EXPECT_THROW(ic->really_input_string(27), End_of_file);
  ic->seek(9);
  EXPECT_EQ(ic->input_line(), "ine one");
  // A last line without a newline is still returned; only the next read finds the end.
  EXPECT_EQ(ic->input_line(), std::string("line two\xff"));
  EXPECT_THROW(ic->input_line(), End_of_file);
}

TEST(Channels, Errors) {
  try {
    open_in_bin("/nonexistent/x");
    FAIL();
  } catch (const Sys_error& e) {
    EXPECT_EQ(e.text(), "/nonexistent/x: No such file or directory");
  }
  test::temp_dir dir;
  test::write_file(dir.file("f"), "abc");
  auto ic = open_in_bin(dir.file("f"));
  // A negative position is refused by the system.
  try {
    ic->seek(-16);
    FAIL();
  } catch (const Sys_error& e) {
    EXPECT_EQ(e.text(), "Invalid argument");
  }
  ic->close();
  ic->close();  // closing twice is harmless
  EXPECT_THROW(ic->input_byte(), Sys_error);
}

TEST(Channels, SeekOutputAndLargeWrites) {
  test::temp_dir dir;
  std::string path = dir.file("big");
  std::string big(200000, 'x');
  {
    auto oc = open_out_bin(path);
    oc->output_string("head");
    oc->output_string(big);
    oc->seek(0);
    oc->output_string("HEAD");
    // Going back overwrites the first 4 bytes without cutting the file, so 4 + 200000 remain.
    EXPECT_EQ(oc->length(), 200004);
  }  // flushed and closed by the destructor
  std::string back = test::read_file(path);
  EXPECT_EQ(back.substr(0, 4), "HEAD");
  EXPECT_EQ(back.size(), 200004u);
  auto ic = open_in_bin(path);
  ic->seek(100000);
  // Reads exactly to the end: 200004 - 100000 = 100004.
  EXPECT_EQ(ic->really_input_string(100004), std::string(100004, 'x'));
}

}  // namespace
}  // namespace tavik
