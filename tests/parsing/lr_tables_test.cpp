// Packed integer arrays, displaced matrices and the growable and flattened arrays they use.
#include <gtest/gtest.h>

#include <random>

#include "tavik/parsing/veskinternaltolvarlib.h"

namespace tavik::VeskinternalTolvarLib {
namespace {

using BitPackedArray::packed;

// pack picks the smallest of the widths 1, 2, 4, 8, 16 and 32 that holds the largest entry, and
// lays entries out from the high bit down. For {3, 1, 2, 0, 1} that is width 2: 11 01 10 00 fills
// 0xD8, the last 01 is padded with zeros to 0x40. An empty array has width 1 and no bytes.
TEST(PackedIntArray, PackChoosesTheNarrowestWidth) {
  struct row {
    std::vector<int64_t> entries;
    packed expected;
  };
  // Texts that hold a zero byte are built with an explicit length, since a plain literal would end
  // at that byte.
  const row rows[] = {
      {{}, {1, ""}},
      {{1, 0, 1}, {1, "\xA0"}},
      {{300}, {16, std::string("\x01\x2C", 2)}},
      {{3, 1, 2, 0, 1}, {2, std::string("\xD8\x40", 2)}},
      {{10, 11, 5}, {4, std::string("\xAB\x50", 2)}},
      {{255, 0}, {8, std::string("\xFF\x00", 2)}},
      {{65536}, {32, std::string("\x00\x01\x00\x00", 4)}},
  };
  for (const row& r : rows) EXPECT_EQ(BitPackedArray::pack(r.entries), r.expected) << r.entries.size();
  // Negative entries and entries of 2^32 or more need a width that readers refuse.
  EXPECT_EQ(BitPackedArray::pack(std::vector<int64_t>{-1}).width, 64);
  // 2^32 needs 33 bits, so the next width up is 64.
  EXPECT_EQ(BitPackedArray::pack(std::vector<int64_t>{int64_t{1} << 32}).width, 64);
}

TEST(PackedIntArray, GetReadsEachWidth) {
  const std::string_view ab("\xAB", 1), hi("\x80", 1), be16("\x01\x2C", 2), be32("\x01\x02\x03\x04", 4);
  EXPECT_EQ(BitPackedArray::get({4, ab}, 0), 10);
  EXPECT_EQ(BitPackedArray::get({4, ab}, 1), 11);
  EXPECT_EQ(BitPackedArray::get({1, hi}, 0), 1);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(BitPackedArray::get({1, hi}, i), 0);
  // 0xAB is 10 10 10 11 in binary, so at width 2 entry 0 is 2 and entry 3 is 3.
  EXPECT_EQ(BitPackedArray::get({2, ab}, 0), 2);
  EXPECT_EQ(BitPackedArray::get({2, ab}, 3), 3);
  EXPECT_EQ(BitPackedArray::get({8, ab}, 0), 0xAB);
  EXPECT_EQ(BitPackedArray::get({16, be16}, 0), 300);
  EXPECT_EQ(BitPackedArray::get({32, be32}, 0), 0x01020304);
  // Width 3 is refused in release builds too: this check stands outside the NDEBUG guard that the
  // index checks need.
  EXPECT_THROW(BitPackedArray::get({3, ab}, 0), Assert_failure);
  // A bitmap of three columns: bit (1, 2) is bit 5.
  EXPECT_EQ(BitPackedArray::unflatten1({3, std::string_view("\x04", 1)}, 1, 2), 1);
  // Row 1, column 1 is bit 1 * 3 + 1 = 4, the neighbour of the only set bit.
  EXPECT_EQ(BitPackedArray::unflatten1({3, std::string_view("\x04", 1)}, 1, 1), 0);
}

TEST(PackedIntArray, PackThenGetRoundTrips) {
  std::mt19937_64 rng(7);
  // Each bound is one past the largest entry of a width, from 2 for one bit to 2^32 for 32 bits.
  // The length drawn below may be 0.
  for (int64_t bound : {int64_t{2}, int64_t{4}, int64_t{16}, int64_t{256}, int64_t{65536}, int64_t{1} << 32}) {
    std::vector<int64_t> a(static_cast<size_t>(rng() % 100));
    for (int64_t& x : a) x = static_cast<int64_t>(rng() % static_cast<uint64_t>(bound));
    packed p = BitPackedArray::pack(a);
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(BitPackedArray::get(p.view(), static_cast<int64_t>(i)), a[i]);
  }
}

#ifndef NDEBUG
TEST(PackedIntArray, DebugBuildsCheckIndices) {
  EXPECT_THROW(BitPackedArray::get({16, std::string_view("\x01\x2C", 2)}, 1), Assert_failure);
  EXPECT_THROW(BitPackedArray::get1(std::string_view("\x01", 1), 8), Assert_failure);
}
#endif

// A displacement d >= 0 is coded as 2d and a negative one as 1 - 2d, so 4 gives 8 and -2 gives 5.
// Code 1 also decodes to 0.
TEST(RowDisplacement, DisplacementCodes) {
  const std::pair<int64_t, int64_t> codes[] = {{0, 0}, {1, 0}, {2, 1}, {3, -1}, {5, -2}, {8, 4}};
  for (auto [code, d] : codes) EXPECT_EQ(DisplacedMatrix::decode(code), d) << code;
  for (int64_t d = -5; d <= 5; ++d) EXPECT_EQ(DisplacedMatrix::decode(DisplacedMatrix::encode(d)), d);
  EXPECT_EQ(DisplacedMatrix::encode(-1), 3);
  EXPECT_EQ(DisplacedMatrix::encode(-2), 5);
}

const auto equal = [](int64_t a, int64_t b) { return a == b; };
const auto is_zero = [](int64_t x) { return x == 0; };

TEST(RowDisplacement, CompressOverlaysRows) {
  // The fuller row goes first; the second fits inside the first's gap, the third shares an equal entry.
  std::vector<std::vector<int64_t>> m = {{0, 7, 0, 0}, {5, 0, 6, 8}, {0, 0, 6, 0}};
  // Row 1 fills cells 0, 2 and 3. Row 0 cannot start at -1, where its 7 would meet the 5, so it
  // stays at 0 and takes cell 1. Row 2 finds its 6 already in cell 2.
  DisplacedMatrix::unpacked u = DisplacedMatrix::compress(equal, is_zero, 0, 3, 4, m);
  EXPECT_EQ(u.data, (std::vector<int64_t>{5, 7, 6, 8}));
  EXPECT_EQ(u.displacements, (std::vector<int64_t>{0, 0, 0}));
  // A row whose first significant column is 3 starts at displacement -3.
  u = DisplacedMatrix::compress(equal, is_zero, 0, 1, 4, {{0, 0, 0, 9}});
  EXPECT_EQ(u.data, (std::vector<int64_t>{9}));
  EXPECT_EQ(u.displacements, (std::vector<int64_t>{DisplacedMatrix::encode(-3)}));
  // Nothing significant: no data at all.
  u = DisplacedMatrix::compress(equal, is_zero, 0, 2, 3, {{0, 0, 0}, {0, 0, 0}});
  EXPECT_TRUE(u.data.empty());
  EXPECT_EQ(u.displacements, (std::vector<int64_t>{0, 0}));
  EXPECT_THROW(DisplacedMatrix::compress(equal, is_zero, 0, 2, 3, {{0, 0, 0}}), Assert_failure);
  EXPECT_THROW(DisplacedMatrix::compress(equal, is_zero, 0, 1, 3, {{0, 0}}), Assert_failure);
  // u now describes two rows and no data, so row 2 has no displacement and row 0 has no cell to
  // read.
  EXPECT_THROW(DisplacedMatrix::get(u, 2, 0), Assert_failure);
  EXPECT_THROW(DisplacedMatrix::get(u, 0, 0), Assert_failure);
}

TEST(RowDisplacement, CompressThenGetRoundTripsOnRandomMatrices) {
  std::mt19937 rng(35);
  for (int round = 0; round < 200; ++round) {
    int64_t rows = 1 + rng() % 30, cols = 1 + rng() % 20;
    int density = 1 + rng() % 100;
    std::vector<std::vector<int64_t>> m(static_cast<size_t>(rows), std::vector<int64_t>(static_cast<size_t>(cols)));
    for (auto& row : m)
      for (int64_t& x : row) x = static_cast<int>(rng() % 100) < density ? 1 + rng() % 6 : 0;
    DisplacedMatrix::unpacked u = DisplacedMatrix::compress(equal, is_zero, 0, rows, cols, m);
    // The packed form reads back the same.
    packed d = BitPackedArray::pack(u.displacements), data = BitPackedArray::pack(u.data);
    DisplacedMatrix::t p{d.view(), data.view()};
    for (int64_t i = 0; i < rows; ++i)
      for (int64_t j = 0; j < cols; ++j) {
        int64_t x = m[static_cast<size_t>(i)][static_cast<size_t>(j)];
        // An insignificant entry has no cell of its own and must not be read back: in the overlay
        // test above, row 0, column 0 falls on the 5 of row 1.
        if (x == 0) continue;
        ASSERT_EQ(DisplacedMatrix::get(u, i, j), x) << round << " " << i << " " << j;
        ASSERT_EQ(DisplacedMatrix::getget(p, i, j), x);
      }
  }
}

// Reading past the end grows the storage but not the extent, which is one more than the highest
// index set. The capacities are the next powers of two: 2^15 for index 20000, 2^17 for 100000.
TEST(GrowableArray, GrowsByDoublingAndKeepsItsExtent) {
  auto a = GrowableArray::make<int>(-1);
  EXPECT_EQ(a.get(20000), -1);
  EXPECT_EQ(a.extent(), 0);
  EXPECT_EQ(a.capacity(), 32768u);
  a.set(3, 9);
  a.set(1, 4);
  EXPECT_EQ(a.extent(), 4);
  EXPECT_EQ(a.domain(), (std::vector<int>{-1, 4, -1, 9}));
  a.set(100000, 1);
  EXPECT_EQ(a.capacity(), 131072u);
  EXPECT_THROW(a.get(-1), Assert_failure);
}

TEST(FlattenedRows, RowsLaidEndToEnd) {
  auto f = FlattenedRows::make<int>({{1, 2}, {}, {3}});
  EXPECT_EQ(f.data, (std::vector<int>{1, 2, 3}));
  // Row i occupies entry[i] up to entry[i + 1], so there is one offset more than there are rows.
  // Row 1 runs from 2 to 2 and is empty.
  EXPECT_EQ(f.entry, (std::vector<int64_t>{0, 2, 2, 3}));
  EXPECT_EQ(FlattenedRows::length(f), 3);
  EXPECT_EQ(FlattenedRows::row_length(f, 1), 0);
  EXPECT_EQ(FlattenedRows::read(f, 2, 0), 3);
  FlattenedRows::write(f, 0, 1, 7);
  EXPECT_EQ(FlattenedRows::read_row(f, 0), (std::vector<int>{1, 7}));
  // Both bad accesses would land on data[2], the only cell of row 2, so the bound has to be that
  // of the row and not of the data.
  EXPECT_THROW(FlattenedRows::read(f, 1, 0), Assert_failure);
  EXPECT_THROW(FlattenedRows::write(f, 0, 2, 0), Assert_failure);
}

}  // namespace
}  // namespace tavik::VeskinternalTolvarLib
