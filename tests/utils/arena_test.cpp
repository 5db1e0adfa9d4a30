// The arena keeps its memory across resets (up to a reserve when asked) and hands it out again,
// poisoned meanwhile under AddressSanitizer, and its large chunks for the next arena when it goes;
// big regions keep their bytes as they grow. Cons lists share their tails; lists appended to one
// element at a time cost linear memory and every version keeps its elements. A limit refuses what
// would pass it. A region gives back what an attempt made.
#include "tavik/utils/arena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tavik/utils/pages.h"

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

// A reset that keeps a reserve keeps the first chunks up to it and gives the others back; the
// arena then serves as a new one would.
TEST(Arena, AResetKeepingAReserveGivesTheRestBack) {
  Arena a;
  for (int i = 0; i < 20000; ++i) a.make<counted>();
  for (int i = 0; i < 40; ++i) a.allocate(size_t{1} << 20, 16);
  EXPECT_GT(a.reserved_bytes(), size_t{40} << 20);
  a.reset(size_t{4} << 20);
  EXPECT_EQ(counted::alive, 0);
  EXPECT_EQ(a.allocated_bytes(), 0u);
  EXPECT_LE(a.reserved_bytes(), size_t{4} << 20);
  EXPECT_GT(a.reserved_bytes(), 0u);
  // Nothing kept at all.
  a.make<counted>();
  a.reset(0);
  EXPECT_EQ(counted::alive, 0);
  EXPECT_EQ(a.reserved_bytes(), 0u);
  void* p = a.allocate(size_t{3} << 20, 16);
  std::memset(p, 1, size_t{3} << 20);
  EXPECT_TRUE(a.owns(p));
}

// Under AddressSanitizer, what a reset forgets is poisoned until it is handed out again, so that
// a pointer kept into it is reported where it is used.
TEST(Arena, AResetPoisonsWhatItForgets) {
#ifndef TAVIK_ARENA_POISON
  GTEST_SKIP() << "only under AddressSanitizer";
#else
  Arena a;
  auto* before = static_cast<char*>(a.allocate(64, 8));
  auto* large = static_cast<char*>(a.allocate(size_t{3} << 20, 16));
  EXPECT_FALSE(__asan_address_is_poisoned(before));
  a.reset();
  EXPECT_TRUE(__asan_address_is_poisoned(before));
  EXPECT_TRUE(__asan_address_is_poisoned(large + 100));
  auto* again = static_cast<char*>(a.allocate(64, 8));
  EXPECT_EQ(again, before);
  EXPECT_FALSE(__asan_address_is_poisoned(again + 63));
  EXPECT_TRUE(__asan_address_is_poisoned(again + 64));
  a.reset(0);
#endif
}

TEST(Arena, ALargeChunkGoesToTheNextArena) {
  // A size no other test asks for, so the chunk kept is the one taken again.
  constexpr size_t size = size_t{37} << 20;
  void* first;
  {
    Arena a;
    first = a.allocate(size, 16);
    std::memset(first, 0xCD, 4096);
  }
  Arena b;
  void* again = b.allocate(size, 16);
  EXPECT_EQ(again, first);
  // Kept memory is whole memory.
  std::memset(again, 1, 4096);
}

// A limit refuses every allocation that would pass it, whether or not it fits in the current
// chunk, until the limit moves.
TEST(Arena, ALimitRefusesWhatWouldPassItUntilItMoves) {
  Arena a;
  a.allocate(100, 8);  // the first chunk, of 4 KiB
  a.set_limit(1000);
  EXPECT_NE(a.allocate(800, 8), nullptr);
  EXPECT_THROW(a.allocate(200, 8), Arena_limit_reached);  // room in the chunk, not in the limit
  EXPECT_THROW(a.reserve(200), Arena_limit_reached);
  EXPECT_THROW(a.make_string(std::string(200, 'x')), Arena_limit_reached);
  EXPECT_NE(a.allocate(100, 16), nullptr);  // exactly up to the limit
  EXPECT_EQ(a.refusals(), 3u);
  EXPECT_EQ(a.allocated_bytes(), 1000u);
  a.set_limit(SIZE_MAX);
  EXPECT_NE(a.allocate(8192, 8), nullptr);
  EXPECT_EQ(a.refusals(), 3u);
}

// Where a limit stops a run of allocations depends on what was asked for since it was set, not
// on where the arena's chunks end or what they held before.
TEST(Arena, ALimitStopsARunAtTheSameAllocationWhateverCameBefore) {
  auto refused_at = [](size_t before) {
    Arena a;
    for (size_t i = 0; i < before; ++i) a.allocate(1 + i % 200, i % 2 ? 8 : 16);
    a.set_limit(a.allocated_bytes() + (size_t{3} << 20));
    for (size_t i = 0;; ++i) {
      try {
        a.allocate(1 + (i * 37) % 5000, i % 3 ? 8 : 16);
      } catch (const Arena_limit_reached&) {
        return i;
      }
    }
  };
  const size_t fresh = refused_at(0);
  EXPECT_GT(fresh, 1000u);
  for (size_t before : {1, 17, 300, 4000, 40000}) EXPECT_EQ(refused_at(before), fresh) << before;
}

// What an uncounted scope hands out is neither refused by the limit nor counted against it: the
// limit stops a run at the same allocation whatever the scopes took on the way, nested or not,
// within a chunk or across chunks.
TEST(Arena, UncountedAllocationsLeaveTheLimitWhereItWas) {
  auto refused_at = [](size_t uncounted_every) {
    Arena a;
    a.allocate(100, 8);
    a.set_limit(a.counted_bytes() + (size_t{1} << 20));
    for (size_t i = 0;; ++i) {
      if (uncounted_every != 0 && i % uncounted_every == 0) {
        Arena::uncounted outer(a);
        a.allocate(3000, 8);
        {
          Arena::uncounted inner(a);
          a.reserve(size_t{1} << 20);  // past the limit: not refused
          a.allocate(size_t{1} << 20, 16);
        }
        a.make_string("after the inner scope");
      }
      try {
        a.allocate(1 + (i * 37) % 700, i % 3 ? 8 : 16);
      } catch (const Arena_limit_reached&) {
        EXPECT_EQ(a.refusals(), 1u);
        return i;
      }
    }
  };
  const size_t counted = refused_at(0);
  EXPECT_GT(counted, 1000u);
  for (size_t every : {1, 7, 500}) EXPECT_EQ(refused_at(every), counted) << every;
  Arena a;
  {
    Arena::uncounted not_counted(a);
    a.allocate(64, 8);
  }
  a.allocate(32, 8);
  EXPECT_EQ(a.allocated_bytes(), 96u);
  EXPECT_EQ(a.counted_bytes(), 32u);
  a.reset();
  EXPECT_EQ(a.counted_bytes(), 0u);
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

std::vector<int> elements(const auto& list) { return std::vector<int>(list.begin(), list.end()); }

TEST(Arena, ListsAreOneWordWithTheirElementsAligned) {
  static_assert(sizeof(arena_list<int>) == sizeof(void*) && sizeof(cons_list<int>) == sizeof(void*));
  struct alignas(16) wide {
    double x;
    bool operator==(const wide&) const = default;
  };
  Arena a;
  size_t before = a.allocated_bytes();
  EXPECT_TRUE(a.make_list(std::vector<int>()).empty());
  EXPECT_EQ(a.allocated_bytes(), before);  // an empty list takes nothing
  // After allocations of odd sizes, the count does not shift the elements off their alignment.
  a.allocate(1, 1);
  arena_list<char> chars = a.make_list({'a', 'b', 'c', 'd', 'e'});
  a.allocate(3, 1);
  arena_list<wide> wides = a.make_list({wide{1}, wide{2}});
  EXPECT_EQ(reinterpret_cast<uintptr_t>(wides.data()) % alignof(wide), 0u);
  EXPECT_EQ(std::string(chars.begin(), chars.end()), "abcde");
  ASSERT_EQ(wides.size(), 2u);
  EXPECT_EQ(wides.back().x, 2);
  // Versions grown in place from a list of bytes keep their own lengths, and so do rests.
  arena_list<char> six = a.append(chars, 'f'), seven = a.append(six, 'g');
  EXPECT_EQ(six.data(), seven.data());
  EXPECT_EQ(std::string(six.begin(), six.end()), "abcdef");
  EXPECT_EQ(std::string(seven.begin(), seven.end()), "abcdefg");
  EXPECT_EQ(seven, a.make_list(std::vector<char>{'a', 'b', 'c', 'd', 'e', 'f', 'g'}));
  EXPECT_NE(six, seven);
  arena_list<char> rest = a.drop(seven, 5);
  EXPECT_EQ(std::string(rest.begin(), rest.end()), "fg");
  EXPECT_EQ(a.drop(seven, 0), seven);
  EXPECT_TRUE(a.drop(seven, 7).empty());
  // A list over storage of its own, outside the arena.
  fixed_list<int, 3> three(7, 8, 9);
  arena_list<int> l = three;
  EXPECT_EQ(elements(l), (std::vector{7, 8, 9}));
  EXPECT_EQ(elements(a.append(l, 10)), (std::vector{7, 8, 9, 10}));
}

TEST(Arena, ConsListsShareTheirTails) {
  Arena a;
  cons_list<int> tail = a.make_cons_list({2, 3});
  cons_list<int> one = a.cons(1, tail), other = a.cons(9, tail);
  EXPECT_EQ(elements(one), (std::vector{1, 2, 3}));
  EXPECT_EQ(elements(other), (std::vector{9, 2, 3}));
  EXPECT_EQ(one.size(), 3u);
  EXPECT_EQ(one[2], 3);
  EXPECT_EQ(one.cells()->tail, other.cells()->tail);
  EXPECT_EQ(one, a.make_cons_list({1, 2, 3}));
  EXPECT_NE(one, other);
  EXPECT_NE(one, tail);
  EXPECT_NE(tail, one);
  EXPECT_NE(one, cons_list<int>());
  EXPECT_EQ(one.size(), 3u);
  EXPECT_TRUE(cons_list<int>().empty());
  EXPECT_EQ(cons_list<int>().size(), 0u);
  // A push costs one cell, whatever the length.
  size_t before = a.allocated_bytes();
  cons_list<int> l;
  for (int i = 0; i < 10000; ++i) l = a.cons(i, l);
  EXPECT_EQ(a.allocated_bytes() - before, 10000 * sizeof(list_cell<int>));
}

TEST(Arena, AppendingOneAtATimeCostsLinearMemoryAndKeepsEveryVersion) {
  auto bytes_of_appends = [](size_t n) {
    Arena a;
    arena_list<int> l;
    for (size_t i = 0; i < n; ++i) l = a.append(l, static_cast<int>(i));
    return a.allocated_bytes();
  };
  // Each version grown in place is a span over the shared elements.
  EXPECT_LT(bytes_of_appends(200000), (5 * sizeof(int) + sizeof(arena_list_span)) * 200000);
  EXPECT_LT(bytes_of_appends(400000), 2.5 * bytes_of_appends(200000));

  Arena a;
  std::vector<arena_list<int>> versions{arena_list<int>()};
  for (int i = 0; i < 100; ++i) versions.push_back(a.append(versions.back(), i));
  // Appending to older versions, and twice to one, gives copies: later versions are untouched.
  arena_list<int> from_old = a.append(versions[50], -1);
  arena_list<int> again = a.append(versions[50], -2);
  arena_list<int> from_last = a.append(versions[100], 100);
  arena_list<int> branch = a.append(versions[100], -3);
  for (int i = 0; i <= 100; ++i) {
    ASSERT_EQ(versions[i].size(), static_cast<size_t>(i));
    for (int j = 0; j < i; ++j) ASSERT_EQ(versions[i][j], j);
  }
  EXPECT_EQ(from_old.back(), -1);
  EXPECT_EQ(again.back(), -2);
  EXPECT_EQ(from_old.size(), 51u);
  EXPECT_EQ(from_last.back(), 100);
  EXPECT_EQ(branch.back(), -3);
  EXPECT_EQ(branch.size(), 101u);
  EXPECT_EQ(from_last[99], 99);
  // A list of another arena is copied.
  Arena other;
  arena_list<int> foreign = other.make_list({1, 2, 3, 4, 5});
  EXPECT_EQ(elements(a.append(foreign, 6)), (std::vector{1, 2, 3, 4, 5, 6}));
}

TEST(Arena, AfterAResetNoListGrowsIntoMemoryHandedOutAgain) {
  Arena a;
  arena_list<int> grown;
  for (int i = 0; i < 5; ++i) grown = a.append(grown, i);  // the last copy has room after it
  a.reset();
  // The same allocations again, the last a list of five at the address of `grown`.
  for (size_t n = 1; n < 5; ++n) a.make_list(std::vector<int>(n));
  arena_list<int> fresh = a.make_list({0, 1, 2, 3, 4});
  ASSERT_EQ(fresh.data(), grown.data());
  arena_list<int> longer = a.append(fresh, 5);
  *static_cast<int*>(a.allocate(sizeof(int), alignof(int))) = 9;
  EXPECT_EQ(elements(longer), (std::vector{0, 1, 2, 3, 4, 5}));
}

// A region gives back at once what was handed out since it began: the limit no longer counts
// it, the next attempt takes the same memory again (elsewhere under AddressSanitizer, which
// poisons it), the region's objects are destroyed, and the work done stays counted. Across
// chunks too, nested, and from the very start of an arena.
TEST(Arena, ARegionGivesBackWhatItsAttemptMade) {
  for (size_t before : {size_t{0}, size_t{100}, size_t{5000}}) {
    SCOPED_TRACE(before);
    Arena a;
    if (before) a.allocate(before, 8);
    const size_t kept = a.counted_bytes();
    Arena::region r(a);
    std::vector<void*> first;
    for (int round = 0; round < 3; ++round) {
      std::vector<void*> got;
      for (int i = 0; i < 2000; ++i) got.push_back(a.allocate(24 + i % 40, 8));
      got.push_back(a.allocate(size_t{3} << 20, 16));  // a chunk of its own
      {
        Arena::region inner(a);
        a.allocate(5000, 8);
        a.make<counted>();
        EXPECT_FALSE(inner.holds(got.back()));
        EXPECT_TRUE(inner.give_back());
        EXPECT_EQ(counted::alive, 0);
      }
      a.make<counted>();
      EXPECT_TRUE(r.holds(got.front()));
      EXPECT_GT(a.counted_bytes(), kept + (size_t{3} << 20));
      EXPECT_TRUE(r.give_back());
      EXPECT_EQ(counted::alive, 0);
      EXPECT_EQ(a.counted_bytes(), kept);
      EXPECT_FALSE(r.holds(got.front()));
#ifdef TAVIK_ARENA_POISON
      EXPECT_TRUE(__asan_address_is_poisoned(got.front()));
      EXPECT_TRUE(__asan_address_is_poisoned(got.back()));
#else
      if (round == 0) first = got;
      EXPECT_EQ(got, first);
#endif
    }
    EXPECT_GT(a.work_bytes(), kept + 3 * (size_t{3} << 20));
  }
}

// What must outlive the regions open when it is made pins the arena: a region then keeps its
// memory and counts it, as a run without regions would; what an uncounted scope made keeps it
// too, not counted, so that the limit stops a run at the same allocation whether or not such a
// scope came in an attempt. A region that gives its memory back forgets the rooms of the lists
// grown in it, so that no list grows into memory handed out again.
TEST(Arena, PinnedRegionsKeepTheirMemory) {
  auto refused_at = [](int uncounted_every) {
    Arena a;
    a.allocate(100, 8);
    a.set_limit(a.counted_bytes() + (size_t{256} << 10));
    Arena::region r(a);
    for (int i = 0;; ++i) {
      try {
        for (int j = 0; j < 100; ++j) a.allocate(64, 8);
        if (uncounted_every && i % uncounted_every == 0) {
          Arena::uncounted decoded(a);
          a.allocate(10000, 8);
        }
        r.give_back();
        if (i % 10 == 0) {
          a.allocate(1000, 8);
          a.pin();  // kept, counted
          r.give_back();
        }
      } catch (const Arena_limit_reached&) {
        return i;
      }
    }
  };
  const size_t plain = refused_at(0);
  EXPECT_GT(plain, 100u);
  for (int every : {1, 3}) EXPECT_EQ(refused_at(every), plain) << every;

  Arena a;
  Arena::region r(a);
  void* p = a.allocate(64, 8);
  a.pin();
  EXPECT_TRUE(r.pinned());
  EXPECT_FALSE(r.give_back());
  EXPECT_FALSE(r.pinned());  // begins again after what it kept
  EXPECT_FALSE(r.holds(p));
  EXPECT_EQ(a.counted_bytes(), 64u);
  std::memset(p, 1, 64);

  arena_list<int> grown;
  for (int i = 0; i < 5; ++i) grown = a.append(grown, i);  // room after the last copy
  EXPECT_TRUE(r.give_back());
  arena_list<int> fresh = a.make_list({0, 1, 2, 3, 4});
  arena_list<int> longer = a.append(fresh, 5);
  *static_cast<int*>(a.allocate(sizeof(int), alignof(int))) = 9;
  EXPECT_EQ(elements(longer), (std::vector{0, 1, 2, 3, 4, 5}));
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
