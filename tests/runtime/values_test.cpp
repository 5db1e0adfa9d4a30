// The serialised value format: exact bytes written, values read back, and every failure.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tavik/runtime/custom.h"
#include "tavik/runtime/extern.h"
#include "tavik/runtime/intern.h"
#include "tests/support/bytes.h"
#include "tests/support/process.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/program.h"

namespace tavik::Obj {
namespace {

using test::failure_of;
using test::hex;
using test::unhex;

std::string be32(uint32_t n) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(n >> (8 * (3 - i)));
  return s;
}

// A complete small-form message around a data part.
std::string message(const std::string& data, uint32_t objects, uint32_t words) {
  return be32(Intext_magic_number_small) + be32(static_cast<uint32_t>(data.size())) +
         be32(objects) + be32(words) + be32(words) + data;
}

struct written {
  std::string data;
  marshal_header header;
};

written write(t v, unsigned flags = 0) {
  std::string bytes = vesk_output_value_to_bytes(v, flags);
  marshal_header hd = vesk_parse_header(bytes, "test");
  return {bytes.substr(static_cast<size_t>(hd.header_len)), hd};
}

t read(const std::string& bytes, heap& h) { return vesk_input_val_from_bytes(bytes, 0, h); }

TEST(Writer, IntegersAtCodeBoundaries) {
  struct {
    int64_t n;
    std::string bytes;
  } cases[] = {
      {0, "40"},
      {63, "7F"},
      {64, "00 40"},
      {-1, "00 FF"},
      {127, "00 7F"},
      {-128, "00 80"},
      {128, "01 00 80"},
      {-129, "01 FF 7F"},
      {1000, "01 03 E8"},
      {32767, "01 7F FF"},
      {-32768, "01 80 00"},
      {32768, "02 00 00 80 00"},
      {(int64_t{1} << 30) - 1, "02 3F FF FF FF"},
      {-(int64_t{1} << 30), "02 C0 00 00 00"},
      {int64_t{1} << 30, "03 00 00 00 00 40 00 00 00"},
      {-(int64_t{1} << 30) - 1, "03 FF FF FF FF BF FF FF FF"},
      {int64_t{1} << 40, "03 00 00 01 00 00 00 00 00"},
  };
  for (const auto& c : cases) {
    written w = write(t::of_int(c.n));
    EXPECT_EQ(hex(w.data), c.bytes) << c.n;
    EXPECT_EQ(w.header.num_objects, 0u);
    EXPECT_EQ(w.header.whsize, 0u);
    heap h;
    EXPECT_EQ(read(vesk_output_value_to_bytes(t::of_int(c.n)), h).to_int(), c.n);
  }
}

TEST(Writer, StringsAndBlocksAtCodeBoundaries) {
  heap h;
  struct {
    t v;
    std::string prefix;  // the first bytes of the data part
    size_t total;        // the data part's length
  } cases[] = {
      {h.of_string(std::string(31, 'a')), "3F 61", 32},
      {h.of_string(std::string(32, 'a')), "09 20 61", 34},
      {h.of_string(std::string(255, 'a')), "09 FF 61", 257},
      {h.of_string(std::string(256, 'a')), "0A 00 00 01 00 61", 261},
      {h.of_string(""), "20", 1},
      {t::of_object(h.block(0, 7)), "F0 40", 8},
      {t::of_object(h.block(0, 8)), "08 00 00 20 00 40", 13},
      {t::of_object(h.block(15, 1)), "9F 40", 2},
      {t::of_object(h.block(16, 1)), "08 00 00 04 10 40", 6},
      {atom(3), "83", 1},
      {atom(20), "08 00 00 00 14", 5},
  };
  for (const auto& c : cases) {
    written w = write(c.v);
    EXPECT_EQ(hex(w.data).substr(0, c.prefix.size()), c.prefix);
    EXPECT_EQ(w.data.size(), c.total);
    heap back;
    t r = read(vesk_output_value_to_bytes(c.v), back);
    EXPECT_EQ(tag_of(r), tag_of(c.v));
    EXPECT_EQ(hex(write(r).data), hex(w.data));
  }
}

TEST(Writer, ListHeaderCounts) {
  heap h;
  written w = write(h.block_of(0, {t::of_int(1), t::of_int(0)}));
  EXPECT_EQ(hex(w.data), "A0 41 40");
  EXPECT_EQ(w.header.num_objects, 1u);
  EXPECT_EQ(w.header.whsize, 3u);
  std::string bytes = vesk_output_value_to_bytes(h.block_of(0, {t::of_int(1), t::of_int(0)}));
  EXPECT_EQ(hex(bytes.substr(12, 4)), "00 00 00 03");  // size on 32-bit hosts
}

TEST(Writer, SharingAndCycles) {
  heap h;
  t s = h.of_string("abc");
  t pair = h.block_of(0, {s, s});
  EXPECT_EQ(hex(write(pair).data), "A0 23 61 62 63 04 01");
  // Read back, both fields are one object.
  heap back;
  t r = read(vesk_output_value_to_bytes(pair), back);
  EXPECT_EQ(r.obj()->fields()[0], r.obj()->fields()[1]);
  // Without sharing: written twice, nothing numbered.
  written ns = write(pair, NO_SHARING);
  EXPECT_EQ(hex(ns.data), "A0 23 61 62 63 23 61 62 63");
  EXPECT_EQ(ns.header.num_objects, 0u);
  heap back2;
  t r2 = read(vesk_output_value_to_bytes(pair, NO_SHARING), back2);
  EXPECT_NE(r2.obj()->fields()[0], r2.obj()->fields()[1]);
  // A block that contains itself.
  object* cyc = h.block(0, 1);
  cyc->fields()[0] = t::of_object(cyc);
  EXPECT_EQ(hex(write(t::of_object(cyc)).data), "90 04 01");
  heap back3;
  t c = read(vesk_output_value_to_bytes(t::of_object(cyc)), back3);
  EXPECT_EQ(c.obj()->fields()[0], c);
}

TEST(Writer, FloatsAndFloatArrays) {
  heap h;
  EXPECT_EQ(hex(write(t::of_object(h.float_(1.0))).data), "0C 00 00 00 00 00 00 F0 3F");
  object* small = h.float_array(2);
  small->doubles()[0] = 1.0;
  small->doubles()[1] = -2.0;
  EXPECT_EQ(hex(write(t::of_object(small)).data),
            "0E 02 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 C0");
  object* big = h.float_array(300);
  for (int i = 0; i < 300; ++i) big->doubles()[i] = i;
  written w = write(t::of_object(big));
  EXPECT_EQ(hex(w.data.substr(0, 5)), "07 00 00 01 2C");
  EXPECT_EQ(w.header.whsize, 301u);
  heap back;
  t r = read(vesk_output_value_to_bytes(t::of_object(big)), back);
  EXPECT_EQ(r.obj()->doubles()[299], 299.0);
}

TEST(Reader, FloatByteOrders) {
  // 1.0 little-endian and big-endian, single floats and arrays of every count width.
  const std::string le = "00 00 00 00 00 00 F0 3F", be = "3F F0 00 00 00 00 00 00";
  struct {
    std::string data;
    uint32_t words;
  } cases[] = {
      {"0C " + le, 2},
      {"0B " + be, 2},
      {"0E 01 " + le, 2},
      {"0D 01 " + be, 2},
      {"07 00 00 00 01 " + le, 2},
      {"0F 00 00 00 01 " + be, 2},
      {"17 00 00 00 00 00 00 00 01 " + le, 2},
      {"16 00 00 00 00 00 00 00 01 " + be, 2},
  };
  for (const auto& c : cases) {
    heap h;
    t v = read(message(unhex(c.data), 1, c.words), h);
    EXPECT_EQ(v.obj()->doubles()[0], 1.0) << c.data;
  }
}

TEST(Values, CustomBlocks) {
  heap h;
  struct {
    t v;
    std::string bytes;
    int64_t n;
  } cases[] = {
      {box_int32(h, 5), "19 5F 69 00 00 00 00 05", 5},
      {box_int32(h, -2), "19 5F 69 00 FF FF FF FE", -2},
      {box_int64(h, int64_t{1} << 40), "19 5F 6A 00 00 00 01 00 00 00 00 00", int64_t{1} << 40},
      {box_nativeint(h, -1), "19 5F 6E 00 01 FF FF FF FF", -1},
      {box_nativeint(h, int64_t{1} << 33), "19 5F 6E 00 02 00 00 00 02 00 00 00 00",
       int64_t{1} << 33},
  };
  for (const auto& c : cases) {
    written w = write(c.v);
    EXPECT_EQ(hex(w.data), c.bytes);
    heap back;
    t r = read(vesk_output_value_to_bytes(c.v), back);
    EXPECT_EQ(unbox_integer(r.obj()), c.n);
  }
  // The variable-size form is read too; its sizes are checked.
  heap back;
  t r = read(message(unhex("18 5F 6A 00 00 00 00 08 00 00 00 00 00 00 00 08 "
                           "00 00 00 00 00 00 00 07"),
                     1, 3),
             back);
  EXPECT_EQ(unbox_integer(r.obj()), 7);
}

TEST(Reader, HeaderForms) {
  heap h;
  // The second form: magic, reserved, then 8-byte counts.
  std::string big = unhex("84 95 A6 BF 00 00 00 00 00 00 00 00 00 00 00 03 "
                          "00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 03 A0 41 40");
  t v = read(big, h);
  EXPECT_EQ(v.obj()->fields()[0].to_int(), 1);
  EXPECT_EQ(vesk_marshal_data_size(big, 0), 15u);
  test::temp_dir dir;
  test::write_file(dir.file("v"), big + message(unhex("45"), 0, 0));
  auto ic = open_in_bin(dir.file("v"));
  EXPECT_EQ(vesk_input_val(*ic, h).obj()->size(), 2u);
  EXPECT_EQ(vesk_input_val(*ic, h).to_int(), 5);
  EXPECT_THROW(vesk_input_val(*ic, h), End_of_file);
}

TEST(Reader, ObjectBlocksGetFreshIdentities) {
  heap h;
  // Tag 248, fields: a name and an identity; a negative identity marks a predefined one.
  const std::string block = unhex("08 00 00 0C F8 21 41 45 46");
  t a = read(message(block, 2, 6), h);
  t b = read(message(block, 2, 6), h);
  EXPECT_NE(a.obj()->fields()[1].to_int(), 5);
  EXPECT_NE(a.obj()->fields()[1].to_int(), b.obj()->fields()[1].to_int());
  EXPECT_EQ(a.obj()->fields()[2].to_int(), 6);
  t predefined = read(message(unhex("08 00 00 08 F8 21 41 00 FE"), 2, 5), h);
  EXPECT_EQ(predefined.obj()->fields()[1].to_int(), -2);
  // The counter starts again on reset, so repeated runs number alike.
  reset_fresh_ids();
  EXPECT_EQ(read(message(block, 2, 6), h).obj()->fields()[1].to_int(), 1);
  reset_fresh_ids();
  EXPECT_EQ(read(message(block, 2, 6), h).obj()->fields()[1].to_int(), 1);
}

TEST(Reader, Failures) {
  struct {
    std::string bytes;
    std::string failure;
  } cases[] = {
      {"12 34 56 78" + std::string(16, '\0'), "input_val_from_string: bad object"},
      {message(unhex("1A"), 0, 0), "input_value: ill-formed message"},
      {message(unhex("1F"), 0, 0), "input_value: ill-formed message"},
      {message(unhex("12 5F 78 00 00"), 1, 3), "input_value: unknown custom block identifier"},
      {message(unhex("19 5F 62 69 67 61 72 72 30 32 00"), 1, 3),
       "input_value: expected a fixed-size custom block"},
      {message(unhex("18 5F 69 00 00 00 00 04 00 00 00 00 00 00 00 08 00 00 00 01"), 1, 3),
       "input_value: incorrect length of serialized custom block"},
      {message(unhex("19 5F 6E 00 03 00 00 00 01"), 1, 3),
       "input_value: ill-formed native integer"},
      {message(unhex("10 00 00 00 00 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"), 0, 0),
       "input_value: unknown code module 000102030405060708090A0B0C0D0E0F"},
      // Hostile input the format itself does not guard against.
      {message(unhex("A0 04 02 40"), 1, 3), "input_value: bad back-reference"},
      {message(unhex("A0 40 04 02"), 1, 3), "input_value: bad back-reference"},
      {message(unhex("A0 90 40 40"), 1, 5), "input_value: more objects than announced"},
      {message(unhex("A0 90 40 40"), 2, 4), "input_value: more words than announced"},
      {message(unhex("A0 41"), 1, 3), "input_value: data part too short"},
      {message(unhex("09 FF 41"), 1, 40), "input_value: data part too short"},
      {message(unhex("13 FF FF FF FF FF FF FC 00"), 1, 3), "input_value: data part too short"},
      {message(unhex("0F FF FF FF FF 00"), 1, 3), "input_value: data part too short"},
      {message(unhex("08 00 00 04 F8 40"), 1, 2), "input_value: ill-formed object block"},
      {message(unhex("A0 40"), 200, 3), "input_value: more objects than data"},
      {message(unhex("11 00 00 00 08 40"), 0, 0), "input_value: infix pointers are not supported"},
      {message(unhex("08 00 00 00 FF"), 0, 0), "input_value: block with a reserved tag"},
      {message(unhex("08 00 00 04 FF 40"), 1, 2), "input_value: block with a reserved tag"},
      {message(unhex("08 00 00 04 FD 40"), 1, 2), "input_value: block with a reserved tag"},
  };
  for (const auto& c : cases) {
    heap h;
    EXPECT_EQ(failure_of([&] { read(c.bytes, h); }), c.failure) << hex(c.bytes);
  }
  heap h;
  EXPECT_EQ(failure_of([&] { read(message(unhex("40"), 0, 0).substr(0, 15), h); }),
            "input_val_from_string: bad length");
  EXPECT_EQ(failure_of([&] { read(message(unhex("A0 40 40"), 1, 3).substr(0, 22), h); }),
            "input_val_from_string: bad length");
  std::string ok = message(unhex("40"), 0, 0);
  EXPECT_EQ(failure_of([&] { vesk_input_value_from_block(ok.data(), 20, h); }),
            "input_val_from_block: bad length");
  EXPECT_EQ(vesk_input_value_from_block(ok.data(), ok.size(), h).to_int(), 0);
  EXPECT_EQ(failure_of([&] { vesk_marshal_data_size(std::string(20, 'x'), 0); }),
            "Marshal.data_size: bad object");
}

TEST(Reader, ChannelTruncation) {
  test::temp_dir dir;
  std::string full = message(unhex("A0 41 40"), 1, 3);
  struct {
    size_t keep;
    bool eof;  // End_of_file rather than a failure
  } cases[] = {{0, true}, {1, false}, {19, false}, {20, false}, {22, false}};
  for (const auto& c : cases) {
    test::write_file(dir.file("v"), full.substr(0, c.keep));
    auto ic = open_in_bin(dir.file("v"));
    heap h;
    if (c.eof) {
      EXPECT_THROW(vesk_input_val(*ic, h), End_of_file);
    } else {
      EXPECT_EQ(failure_of([&] { vesk_input_val(*ic, h); }), "input_value: truncated object")
          << c.keep;
    }
  }
  // A second-form header cut inside its last 12 bytes.
  test::write_file(dir.file("v"), unhex("84 95 A6 BF") + std::string(20, '\0'));
  auto ic = open_in_bin(dir.file("v"));
  heap h;
  EXPECT_EQ(failure_of([&] { vesk_input_val(*ic, h); }), "input_value: truncated object");
}

TEST(Writer, UnwritableValues) {
  heap h;
  EXPECT_THROW(write(t::of_object(h.block(Abstract_tag, 1))), Invalid_argument);
  try {
    write(t::of_object(h.block(Closure_tag, 2)));
    FAIL();
  } catch (const Invalid_argument& e) {
    EXPECT_EQ(e.text(), "output_value: functional value");
  }
  try {
    write(t::of_int(int64_t{1} << 40), COMPAT_32);
    FAIL();
  } catch (const Failure& e) {
    EXPECT_EQ(e.text(), "output_value: integer cannot be read back on 32-bit platform");
  }
  char buf[8];
  try {
    vesk_output_value_to_block(t::of_int(0), 0, buf, sizeof buf);
    FAIL();
  } catch (const Failure& e) {
    EXPECT_EQ(e.text(), "Marshal.to_buffer: buffer overflow");
  }
  // A forward block stands for its target.
  t fwd = h.block_of(Forward_tag, {h.of_string("x")});
  EXPECT_EQ(hex(write(fwd).data), "21 78");
}

// Runs work on a thread with a small stack: deep values must not need the machine stack.
void on_small_stack(const std::function<void()>& work) {
  EXPECT_NO_THROW(run_with_stack(256 * 1024, work));
}

TEST(Values, MillionElementListWithoutRecursion) {
  on_small_stack([] {
    heap h;
    t list = t::of_int(0);
    for (int i = 0; i < 1000000; ++i) list = h.block_of(0, {t::of_int(i % 50), list});
    std::string bytes = vesk_output_value_to_bytes(list);
    heap back;
    t r = read(bytes, back);
    size_t n = 0;
    for (; r.is_block(); r = r.obj()->fields()[1]) ++n;
    if (n != 1000000) throw Failure("length");
    if (vesk_obj_reachable_words(list) != 3000000) throw Failure("words");
  });
}

TEST(Writer, SharingAcrossRegionsWritesAndReusedMemory) {
  // Objects in a hundred heaps, each in memory of its own: the first object of each is reached
  // again from the last heap's list.
  std::vector<std::unique_ptr<heap>> heaps;
  std::vector<t> firsts;
  for (int i = 0; i < 100; ++i) {
    heaps.push_back(std::make_unique<heap>());
    heaps.back()->reserve(size_t{3} << 20);  // a chunk of its own, past 2 MiB
    firsts.push_back(heaps.back()->of_string("s" + std::to_string(i)));
  }
  t list = t::of_int(0);
  for (t s : firsts) list = heaps.back()->block_of(0, {s, list});
  t both = heaps.back()->block_of(0, {list, list});
  for (t s : firsts) both = heaps.back()->block_of(0, {s, both});
  written w = write(both);
  EXPECT_EQ(w.header.num_objects, 100u + 100u + 1u + 100u);
  heap back;
  t r = read(vesk_output_value_to_bytes(both), back);
  t inner = r;
  for (int i = 0; i < 100; ++i) inner = inner.obj()->fields()[1];
  EXPECT_EQ(inner.obj()->fields()[0], inner.obj()->fields()[1]);
  EXPECT_EQ(r.obj()->fields()[0], inner.obj()->fields()[0].obj()->fields()[0]);
  // Many writes: the table's marks of one write never count in another.
  heap h;
  t s = h.of_string("x");
  t pair = h.block_of(0, {s, s});
  std::string once = vesk_output_value_to_bytes(pair);
  EXPECT_EQ(hex(write(pair).data), "A0 21 78 04 01");
  for (int i = 0; i < 70000; ++i)
    if (vesk_output_value_to_bytes(pair) != once) FAIL() << i;
  // New objects at the addresses of the last write's are new.
  heap reused;
  for (int round = 0; round < 3; ++round) {
    reused.reset();
    t a = reused.of_string("a");
    t b = reused.of_string("b");
    t v = round == 1 ? reused.block_of(0, {a, b}) : reused.block_of(0, {a, a});
    EXPECT_EQ(hex(write(v).data), round == 1 ? "A0 21 61 21 62" : "A0 21 61 04 01") << round;
  }
}

// A list of n pairs, the k-th of a new string and the string of pair k / 2.
t pairs_with_halves(heap& h, int n) {
  std::vector<t> strings;
  strings.reserve(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) strings.push_back(h.of_string(std::to_string(k)));
  t list = t::of_int(0);
  for (int k = n - 1; k >= 0; --k)
    list = h.block_of(
        0, {h.block_of(0, {strings[static_cast<size_t>(k)], strings[static_cast<size_t>(k / 2)]}),
            list});
  return list;
}

TEST(Writer, SharingFoundAcrossEveryGrowthOfTheIndex) {
  // Item k pairs a new string with the one of item k / 2: every item after the first finds an
  // object entered before, so the index takes the entries a few at a time and grows, from small
  // to tables of many huge pages moved over as they are read, while the entries not yet in it
  // wait in a log that each look-up empties.
  constexpr int n = 800000;
  heap h;
  t list = pairs_with_halves(h, n);
  written w = write(list);
  // Each string written once: cells, pairs and strings, nothing repeated.
  EXPECT_EQ(w.header.num_objects, uint64_t{3} * n);
  heap back;
  t r = read(vesk_output_value_to_bytes(list), back);
  std::vector<t> firsts;
  firsts.reserve(n);
  for (int k = 0; r.is_block(); r = r.obj()->fields()[1], ++k) {
    t pair = r.obj()->fields()[0];
    firsts.push_back(pair.obj()->fields()[0]);
    if (pair.obj()->fields()[1] != firsts[static_cast<size_t>(k / 2)]) FAIL() << k;
  }
  EXPECT_EQ(firsts.size(), size_t{n});
}

// Between units the reader and writer give back what a large value made them hold; the next
// writes and reads map afresh what they need and give the same bytes and values.
TEST(Values, MemoryGivenBackBetweenCallsChangesNothing) {
  heap h;
  t large = pairs_with_halves(h, 200000);  // sharing across regions, an index over huge pages
  t s = h.of_string("x");
  t small = h.block_of(0, {s, s});
  const std::string large_bytes = vesk_output_value_to_bytes(large);
  const std::string small_bytes = vesk_output_value_to_bytes(small);
  heap back;
  const uint64_t words = vesk_obj_reachable_words(read(large_bytes, back));
  EXPECT_EQ(words, vesk_obj_reachable_words(large));
  for (size_t keep : {size_t{0}, size_t{2} << 20, SIZE_MAX}) {
    for (int round = 0; round < 2; ++round) {
      release_writer_memory(keep);
      release_reader_memory(keep);
      EXPECT_EQ(vesk_output_value_to_bytes(small), small_bytes) << keep;
      release_writer_memory(keep);
      EXPECT_EQ(vesk_output_value_to_bytes(large), large_bytes) << keep;
      EXPECT_EQ(vesk_output_value_to_bytes(small), small_bytes) << keep;
      heap again;
      EXPECT_EQ(vesk_obj_reachable_words(read(large_bytes, again)), words) << keep;
    }
  }
}

TEST(Values, ReachableWords) {
  heap h;
  t s = h.of_string("abcdefgh");  // 1 + (8 + 8) / 8 = 3 words
  t pair = h.block_of(0, {s, s});  // 3 words
  EXPECT_EQ(vesk_obj_reachable_words(pair), 6u);
  EXPECT_EQ(vesk_obj_reachable_words(t::of_int(3)), 0u);
}

}  // namespace
}  // namespace tavik::Obj
