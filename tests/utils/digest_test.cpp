/*
 * Checks MD5 digests of strings against known values, then takes the string digest as the
 * yardstick for the digest of a file with the same contents. The raw digest and its hexadecimal
 * form are tested separately, since to_hex accepts a string of any length.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.h"
#include "tavik/utils/digest.h"
#include "tavik/utils/exn.h"

namespace tavik {
namespace {

// The test suite of RFC 1321, as hexadecimal.
TEST(Digest, ReferenceDigests) {
  struct {
    const char *text, *hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    Digest::t d = Digest::string(c.text);
    EXPECT_EQ(d.size(), Digest::length) << c.text;
    EXPECT_EQ(Digest::to_hex(d), c.hex) << c.text;
  }
}

TEST(Digest, HexHasTwoLowercaseDigitsPerByte) {
  // The explicit length of 4 is needed: built from the bare literal, the string would stop at the
  // leading zero byte and be empty. Byte 0x0f must give 0f, with its zero kept.
  EXPECT_EQ(Digest::to_hex(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
  EXPECT_EQ(Digest::to_hex(""), "");
}

TEST(Digest, FilesDigestTheirWholeContents) {
  test::temp_dir dir;
  // Bytes of every value, across the reader's chunks.
  std::string contents;
  for (int i = 0; i < 200000; ++i) contents += static_cast<char>(i * 7 % 256);
  const std::string cases[] = {"", "abc", contents};
  for (const std::string& c : cases) {
    // Each round overwrites the same file, starting with an empty one.
    test::write_file(dir.file("f"), c);
    EXPECT_EQ(Digest::file(dir.file("f")), Digest::string(c)) << c.size();
  }
  try {
    Digest::file(dir.file("missing"));
    ADD_FAILURE() << "no error";
  } catch (const Sys_error& e) {
    // The error text is the path as passed, then the system's reason.
    EXPECT_EQ(e.text(), dir.file("missing") + ": No such file or directory");
  }
}

}  // namespace
}  // namespace tavik
