#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_long_string.h"

namespace tavik {
namespace {

namespace LS = Misc::LongString;

// The whole contents, read back through get.
std::string contents(const LS::t& s) {
  std::string out;
  for (int64_t i = 0; i < LS::length(s); ++i) out += LS::get(s, i);
  return out;
}

LS::t filled(const std::string& text, int64_t chunk_size) {
  LS::t s = LS::create(static_cast<int64_t>(text.size()), chunk_size);
  LS::blit_string(text, 0, s, 0, static_cast<int64_t>(text.size()));
  return s;
}

void expect_out_of_bounds(const std::function<void()>& f) {
  try {
    f();
    ADD_FAILURE() << "no exception";
  } catch (const Invalid_argument& e) {
    EXPECT_EQ(e.text(), "index out of bounds");
  }
}

TEST(LongString, Layout) {
  struct {
    int64_t size, chunk_size;
    std::vector<size_t> chunk_lengths;
  } cases[] = {
      {0, LS::max_chunk_size, {0}},
      {5, LS::max_chunk_size, {5}},
      {0, 4, {0}},
      {3, 4, {3}},
      {4, 4, {4, 0}},
      {9, 4, {4, 4, 1}},
      {8, 4, {4, 4, 0}},
  };
  for (const auto& c : cases) {
    LS::t s = LS::create(c.size, c.chunk_size);
    std::vector<size_t> lengths;
    for (const auto& chunk : s.chunks) lengths.push_back(chunk.size());
    EXPECT_EQ(lengths, c.chunk_lengths) << c.size << "/" << c.chunk_size;
    EXPECT_EQ(LS::length(s), c.size);
  }
  EXPECT_EQ(LS::create(3).chunk_size, (int64_t{1} << 57) - 9);
  EXPECT_THROW(LS::create(-1), Invalid_argument);
}

TEST(LongString, GetSetAcrossChunks) {
  LS::t s = LS::create(10, 4);
  for (int64_t i = 0; i < 10; ++i) LS::set(s, i, static_cast<char>('a' + i));
  EXPECT_EQ(contents(s), "abcdefghij");
  EXPECT_EQ(s.chunks[1], "efgh");
  EXPECT_EQ(LS::get(s, 3), 'd');
  EXPECT_EQ(LS::get(s, 4), 'e');
  EXPECT_EQ(LS::get(s, 9), 'j');
  for (int64_t bad : {int64_t{-1}, int64_t{-4}, int64_t{10}, int64_t{12}, int64_t{1} << 62}) {
    expect_out_of_bounds([&] { LS::get(s, bad); });
    expect_out_of_bounds([&] { LS::set(s, bad, 'x'); });
  }
  // A length that fills its chunks exactly: the position just past it lies in the empty last
  // chunk.
  LS::t full = LS::create(8, 4);
  expect_out_of_bounds([&] { LS::get(full, 8); });
  expect_out_of_bounds([&] { LS::get(LS::create(0), 0); });
}

TEST(LongString, BlitIsFrontToBack) {
  // Within one string, moving up by one repeats the first byte.
  LS::t s = filled("abcdef", 4);
  LS::blit(s, 0, s, 1, 3);
  EXPECT_EQ(contents(s), "aaaaef");
  // Moving down is an ordinary copy.
  LS::t d = filled("abcdef", 4);
  LS::blit(d, 2, d, 0, 4);
  EXPECT_EQ(contents(d), "cdefef");
  // Between strings of different chunk sizes, across every boundary.
  LS::t src = filled("0123456789", 3);
  LS::t dst = filled("..........", 4);
  LS::blit(src, 1, dst, 2, 7);
  EXPECT_EQ(contents(dst), "..1234567.");
  // A count of zero or less copies nothing, even at a position outside.
  LS::blit(src, 50, dst, 50, 0);
  LS::blit(src, 0, dst, 0, -3);
  EXPECT_EQ(contents(dst), "..1234567.");
}

TEST(LongString, BlitFailsAtTheFirstBadByte) {
  LS::t src = filled("abcdef", 4);
  LS::t dst = filled("......", 4);
  // The bytes before the failing one are already copied.
  expect_out_of_bounds([&] { LS::blit(src, 0, dst, 3, 5); });
  EXPECT_EQ(contents(dst), "...abc");
  expect_out_of_bounds([&] { LS::blit(src, 4, dst, 0, 3); });
  EXPECT_EQ(contents(dst), "ef.abc");
  expect_out_of_bounds([&] { LS::blit(src, -1, dst, 0, 1); });
  expect_out_of_bounds([&] { LS::blit_string("xyz", 1, dst, 0, 3); });
  EXPECT_EQ(contents(dst), "yz.abc");
  expect_out_of_bounds([&] { LS::blit_string("xyz", -1, dst, 0, 1); });
  expect_out_of_bounds([&] { LS::blit_string("xyz", 0, dst, 5, 2); });
  EXPECT_EQ(contents(dst), "yz.abx");
}

TEST(LongString, OutputAndInputAcrossChunks) {
  test::temp_dir dir;
  std::string path = dir.file("bytes");
  LS::t s = filled("0123456789", 4);
  {
    auto oc = open_out_bin(path);
    LS::output(*oc, s, 2, 7);
    LS::output(*oc, s, 9, 0);
    expect_out_of_bounds([&] { LS::output(*oc, s, 8, 3); });
    oc->close();
  }
  // The bytes before the failing position were written.
  EXPECT_EQ(test::read_file(path), "234567889");

  {
    auto ic = open_in_bin(path);
    LS::t r = LS::create(9, 4);
    LS::input_bytes_into(r, *ic, 9);
    EXPECT_EQ(contents(r), "234567889");
    EXPECT_THROW(ic->input_byte(), End_of_file);
  }
  {
    // A count below the length fills the front chunks and leaves the rest alone.
    auto ic = open_in_bin(path);
    LS::t r = filled("abcdefghij", 4);
    LS::input_bytes_into(r, *ic, 6);
    EXPECT_EQ(contents(r), "234567ghij");
    EXPECT_EQ(ic->input_byte(), '8');
  }
  {
    auto ic = open_in_bin(path);
    LS::t r = LS::input_bytes(*ic, 9);
    EXPECT_EQ(LS::length(r), 9);
    EXPECT_EQ(contents(r), "234567889");
  }
}

TEST(LongString, InputEndsEarly) {
  test::temp_dir dir;
  std::string path = dir.file("short");
  test::write_file(path, "abcd");
  auto ic = open_in_bin(path);
  EXPECT_THROW(LS::input_bytes(*ic, 10), End_of_file);
  auto again = open_in_bin(path);
  LS::t r = LS::create(6, 2);
  EXPECT_THROW(LS::input_bytes_into(r, *again, 6), End_of_file);
  EXPECT_EQ(r.chunks[0], "ab");
  EXPECT_EQ(r.chunks[1], "cd");
  auto neg = open_in_bin(path);
  EXPECT_THROW(LS::input_bytes_into(r, *neg, -1), Invalid_argument);
}

}  // namespace
}  // namespace tavik
