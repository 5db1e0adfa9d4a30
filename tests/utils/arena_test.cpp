// The arena keeps its memory across resets and hands it out again; big regions keep their bytes
// as they grow.
#include "utils/arena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "utils/pages.h"

namespace tavik {
namespace {

struct counted {
  static inline int alive = 0;
  counted() { ++alive; }
  ~counted() { --alive; }
};

TEST(Arena, ResetKeepsTheChunksAndRunsTheDestructors) {
  Arena a;
  std::vector<void*> first;
  // Small pieces over several chunks, then one larger than any chunk so far.
  for (int i = 0; i < 3000; ++i) first.push_back(a.allocate(24, 8));
  first.push_back(a.allocate(size_t{5} << 20, 16));
  a.make<counted>();
  EXPECT_EQ(counted::alive, 1);
  a.reset();
  EXPECT_EQ(counted::alive, 0);
  EXPECT_EQ(a.allocated_bytes(), 0u);
  // The same requests again take the same memory.
  for (int i = 0; i < 3000; ++i) EXPECT_EQ(a.allocate(24, 8), first[i]) << i;
  EXPECT_EQ(a.allocate(size_t{5} << 20, 16), first.back());
  // Objects over memory of a past round are whole objects.
  std::memset(first[0], 0xAB, 24);
  a.reset();
  auto* s = a.make(arena_string());
  EXPECT_TRUE(s->empty());
}

TEST(Arena, ReserveGivesOnePiece) {
  Arena a;
  a.allocate(100, 8);
  a.reserve(size_t{3} << 20);
  auto* start = static_cast<char*>(a.allocate(8, 8));
  char* last = start;
  for (int i = 1; i < (3 << 20) / 8; ++i) last = static_cast<char*>(a.allocate(8, 8));
  EXPECT_EQ(last, start + (size_t{3} << 20) - 8);
  std::memset(start, 1, size_t{3} << 20);
}

TEST(Pages, BuffersKeepTheirBytesAsTheyGrow) {
  Pages::buffer b;
  std::string written;
  // From a first small region, past 2 MiB, and beyond.
  for (size_t size : {size_t{100}, size_t{70000}, size_t{3} << 20, size_t{9} << 20}) {
    size_t old = written.size();
    b.reserve(size);
    ASSERT_GE(b.capacity(), size);
    EXPECT_EQ(std::memcmp(b.data(), written.data(), old), 0) << size;
    for (size_t i = old; i < size; ++i) written.push_back(static_cast<char>(i * 7 + (i >> 12)));
    std::memcpy(b.data() + old, written.data() + old, size - old);
  }
  EXPECT_EQ(std::memcmp(b.data(), written.data(), written.size()), 0);
  b.release();
  EXPECT_EQ(b.data(), nullptr);
  b.reserve(10);
  EXPECT_NE(b.data(), nullptr);
}

}  // namespace
}  // namespace tavik
