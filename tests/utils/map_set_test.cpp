#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tavik/utils/map.h"
#include "tavik/utils/set.h"

namespace tavik {
namespace {

using imap = Map::t<int, int>;
using iset = Set::t<int>;
using ints = std::vector<int>;

// Checks order, stored heights and the balance rule (siblings' heights differ by at most 2);
// returns the height.
template <class K, class V>
int check_tree(const Balanced_tree::tree<K, V>& t, const K* lo, const K* hi) {
  if (!t) return 0;
  if (lo) {
    EXPECT_LT(*lo, t->key);
  }
  if (hi) {
    EXPECT_LT(t->key, *hi);
  }
  int hl = check_tree(t->left, lo, &t->key);
  int hr = check_tree(t->right, &t->key, hi);
  EXPECT_LE(hl, hr + 2);
  EXPECT_LE(hr, hl + 2);
  int h = std::max(hl, hr) + 1;
  EXPECT_EQ(t->height, h);
  return h;
}
void check(const imap& m) { check_tree<int, int>(m.root(), nullptr, nullptr); }
void check(const iset& s) { check_tree<int, Balanced_tree::unit>(s.root(), nullptr, nullptr); }

std::vector<std::pair<int, int>> pairs(const std::map<int, int>& m) { return {m.begin(), m.end()}; }
ints elements(const std::set<int>& s) { return {s.begin(), s.end()}; }

imap map_of(const std::map<int, int>& m) {
  imap out;
  for (auto [k, v] : m) out = out.add(k, v);
  return out;
}
iset set_of(const std::set<int>& s) {
  iset out;
  for (int x : s) out = out.add(x);
  return out;
}

TEST(Map, ShapeFollowsTheSlackOfTwo) {
  // Three ascending keys stay a chain (heights 0 and 2 are within the slack); the fourth
  // rotates the root.
  imap m = imap().add(1, 0).add(2, 0).add(3, 0);
  EXPECT_EQ(m.root()->key, 1);
  EXPECT_EQ(m.root()->height, 3);
  m = m.add(4, 0);
  EXPECT_EQ(m.root()->key, 2);
  EXPECT_EQ(m.root()->height, 3);
  EXPECT_EQ(m.root()->left->key, 1);
  EXPECT_EQ(m.root()->right->right->key, 4);
}

TEST(Map, VersionsAreIndependentAndShareUnchangedParts) {
  imap a;
  for (int i = 0; i < 100; ++i) a = a.add(i, i * i);
  imap b = a.add(50, -1).remove(7);
  EXPECT_EQ(a.find(50), 2500);
  EXPECT_TRUE(a.mem(7));
  EXPECT_EQ(b.find(50), -1);
  EXPECT_FALSE(b.mem(7));
  EXPECT_EQ(a.cardinal(), 100);
  EXPECT_EQ(b.cardinal(), 99);
  // Removing an absent key, or filtering nothing out, gives the same tree back.
  EXPECT_EQ(a.remove(1000).root().get(), a.root().get());
  EXPECT_EQ(a.filter([](int, int) { return true; }).root().get(), a.root().get());
  // An add changes one path: the subtree on the other side of the root is shared.
  imap c = a.add(1000, 0);
  EXPECT_EQ(c.root()->left.get(), a.root()->left.get());
  iset s = iset().add(1).add(2).add(3);
  EXPECT_EQ(s.add(2).root().get(), s.root().get());
}

TEST(Map, LookupsAndExtremes) {
  imap m = imap().add(3, 30).add(1, 10).add(2, 20);
  EXPECT_EQ(m.find(2), 20);
  EXPECT_THROW(m.find(4), Not_found);
  EXPECT_EQ(m.find_opt(4), nullptr);
  EXPECT_EQ(m.min_binding().first, 1);
  EXPECT_EQ(m.max_binding().second, 30);
  EXPECT_THROW(imap().min_binding(), Not_found);
  EXPECT_FALSE(imap().max_binding_opt().has_value());
  auto s = m.split(2);
  EXPECT_EQ(s.below.bindings(), (std::vector<std::pair<int, int>>{{1, 10}}));
  EXPECT_EQ(s.present, 20);
  EXPECT_EQ(s.above.bindings(), (std::vector<std::pair<int, int>>{{3, 30}}));
  EXPECT_FALSE(m.split(5).present.has_value());
  imap u = m.update(2, [](const int* v) { return std::optional<int>(*v + 1); })
               .update(1, [](const int*) { return std::optional<int>(); })
               .update(9, [](const int* v) { return std::optional<int>(v ? 0 : 90); });
  EXPECT_EQ(u.bindings(), (std::vector<std::pair<int, int>>{{2, 21}, {3, 30}, {9, 90}}));
  EXPECT_EQ(m.fold([](int k, int v, std::string acc) { return acc + std::to_string(k + v); },
                   std::string()),
            "112233");
}

TEST(Set, TextsAreOrderedByteByByte) {
  Set::t<std::string> s;
  for (const char* x : {"b", "ab", "a", "\xff", "B", ""}) s = s.add(x);
  EXPECT_EQ(s.elements(), (std::vector<std::string>{"", "B", "a", "ab", "b", "\xff"}));
}

// Random maps and sets against the standard containers, with the balance checked throughout.
TEST(MapSet, AgreeWithTheStandardContainers) {
  std::mt19937 rng(7);
  std::map<int, int> model;
  imap m;
  for (int step = 0; step < 4000; ++step) {
    int k = static_cast<int>(rng() % 300);
    if (rng() % 3 == 0) {
      model.erase(k);
      m = m.remove(k);
    } else {
      model[k] = step;
      m = m.add(k, step);
    }
  }
  check(m);
  EXPECT_EQ(m.bindings(), pairs(model));
  EXPECT_EQ(m.cardinal(), static_cast<int64_t>(model.size()));

  for (int round = 0; round < 40; ++round) {
    std::set<int> a, b;
    for (int i = 0, n = static_cast<int>(rng() % 60); i < n; ++i) a.insert(rng() % 100);
    for (int i = 0, n = static_cast<int>(rng() % 60); i < n; ++i) b.insert(rng() % 100);
    iset sa = set_of(a), sb = set_of(b);
    std::set<int> u = a, in, d;
    u.insert(b.begin(), b.end());
    for (int x : a) (b.count(x) ? in : d).insert(x);
    for (const auto& [got, want] :
         {std::pair{sa.union_(sb), u}, {sa.inter(sb), in}, {sa.diff(sb), d}}) {
      check(got);
      EXPECT_EQ(got.elements(), elements(want));
    }
    EXPECT_EQ(sa.subset(sb), std::includes(b.begin(), b.end(), a.begin(), a.end()));
    EXPECT_EQ(sa.inter(sb).subset(sb), true);
    EXPECT_EQ(sa.disjoint(sb), in.empty());
    EXPECT_EQ(sa.compare(sb) < 0, elements(a) < elements(b));
    EXPECT_EQ(sa.equal(sb), a == b);
    auto [even, odd] = sa.partition([](int x) { return x % 2 == 0; });
    check(even);
    check(odd);
    EXPECT_EQ(even.cardinal() + odd.cardinal(), sa.cardinal());
    EXPECT_TRUE(even.for_all([](int x) { return x % 2 == 0; }));
    EXPECT_FALSE(odd.exists([](int x) { return x % 2 == 0; }));

    // Maps over the same keys: a's value is the key, b's its negation.
    std::map<int, int> ma, mb;
    for (int x : a) ma[x] = x;
    for (int x : b) mb[x] = -x;
    imap m1 = map_of(ma), m2 = map_of(mb);
    std::vector<int> both;
    imap un = m1.union_(
        [&](int k, int x, int y) {
          both.push_back(k);
          return k % 3 == 0 ? std::optional<int>() : std::optional<int>(x - y);
        },
        m2);
    check(un);
    std::map<int, int> want = mb;
    for (auto [k, v] : ma) {
      if (!mb.count(k))
        want[k] = v;
      else if (k % 3 == 0)
        want.erase(k);
      else
        want[k] = v - mb[k];
    }
    EXPECT_EQ(un.bindings(), pairs(want));
    EXPECT_EQ(both, elements(in));  // f runs for common keys only, in increasing order
    auto merged = m1.merge(
        [](int, const int* x, const int* y) {
          return x && y ? std::optional<long>() : std::optional<long>(x ? *x : 2L * *y);
        },
        m2);
    std::vector<std::pair<int, long>> want_merged;
    for (int x : u)
      if (!in.count(x)) want_merged.emplace_back(x, a.count(x) ? x : -2L * x);
    EXPECT_EQ(merged.bindings(), want_merged);
    EXPECT_EQ(m1.equal([](int x, int y) { return x == y; }, map_of(ma)), true);
    EXPECT_EQ(m1.compare([](int x, int y) { return (x > y) - (x < y); }, m2) < 0,
              pairs(ma) < pairs(mb));
  }
}

}  // namespace
}  // namespace tavik
