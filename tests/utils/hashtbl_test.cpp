/*
 * Checks a hash table that may hold several bindings per key, where the newest one answers lookups
 * and removing it uncovers the one before. Small scripted cases pin down single operations,
 * insertion order, and copying and emptying. A long random run then applies the same operations to
 * the table and to a plain vector and compares the two. The last tests cover the generic hash and
 * building a table from a list of pairs.
 */
#include "tavik/utils/hashtbl.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tavik/utils/misc.h"

namespace tavik {
namespace {

using ints = std::vector<int>;
using tbl = Hashtbl::t<std::string, int>;

// Collects through iter, so the result shows iteration order as well as content, and a key bound
// twice appears twice.
std::vector<std::pair<std::string, int>> contents(const tbl& t) {
  std::vector<std::pair<std::string, int>> out;
  t.iter([&](const std::string& k, int v) { out.emplace_back(k, v); });
  return out;
}

// One operation on a table of texts to integers: "add", "replace" or "remove".
struct op {
  const char* what;
  std::string key;
  int value = 0;
};

// Any word other than "add" or "replace" removes, and then the value is ignored.
void apply(tbl& t, const op& o) {
  std::string what = o.what;
  if (what == "add")
    t.add(o.key, o.value);
  else if (what == "replace")
    t.replace(o.key, o.value);
  else
    t.remove(o.key);
}

TEST(Hashtbl, MultipleBindingsPerKey) {
  struct {
    std::vector<op> ops;
    ints find_all_a;  // newest first; find is its head, mem its non-emptiness
    // Counts bindings, not distinct keys, and includes those of keys other than "a".
    size_t length;
  } cases[] = {
      {{{"add", "a", 1}}, {1}, 1},
      {{{"add", "a", 1}, {"add", "a", 2}}, {2, 1}, 2},
      {{{"add", "a", 1}, {"add", "a", 2}, {"remove", "a"}}, {1}, 1},
      {{{"add", "a", 1}, {"add", "a", 2}, {"remove", "a"}, {"remove", "a"}}, {}, 0},
      {{{"remove", "a"}}, {}, 0},
      {{{"add", "a", 1}, {"add", "a", 2}, {"replace", "a", 3}}, {3, 1}, 2},
      {{{"replace", "a", 3}}, {3}, 1},
      {{{"add", "a", 1}, {"add", "b", 2}, {"remove", "b"}, {"add", "a", 4}}, {4, 1}, 2},
      {{{"add", "a", 1}, {"add", "a", 2}, {"add", "a", 3}, {"remove", "a"}, {"replace", "a", 9}},
       {9, 1},
       2},
  };
  // For add 1, add 2, replace 3 the expected list is {3, 1}: replace overwrites the newest binding
  // and leaves the older one hidden beneath it.
  for (const auto& c : cases) {
    tbl t;
    for (const op& o : c.ops) apply(t, o);
    EXPECT_EQ(t.find_all("a"), c.find_all_a);
    EXPECT_EQ(t.length(), c.length);
    EXPECT_EQ(t.mem("a"), !c.find_all_a.empty());
    if (c.find_all_a.empty()) {
      EXPECT_THROW(t.find("a"), Not_found);
      EXPECT_EQ(t.find_opt("a"), nullptr);
    } else {
      EXPECT_EQ(t.find("a"), c.find_all_a.front());
      ASSERT_NE(t.find_opt("a"), nullptr);
      EXPECT_EQ(*t.find_opt("a"), c.find_all_a.front());
    }
  }
}

TEST(Hashtbl, IterationIsInInsertionOrder) {
  tbl t;
  t.add("b", 1);
  t.add("a", 2);
  t.add("b", 3);
  t.add("c", 4);
  t.replace("a", 5);  // keeps its place
  t.remove("b");      // the newest b goes
  EXPECT_EQ(contents(t), (std::vector<std::pair<std::string, int>>{{"b", 1}, {"a", 5}, {"c", 4}}));
  EXPECT_EQ(t.fold([](const std::string& k, int v,
                      std::string acc) { return acc + k + std::to_string(v); },
                   std::string()),
            "b1a5c4");
}

TEST(Hashtbl, ClearResetAndCopy) {
  tbl t(2);
  // Each of the ten keys gets ten bindings; "3" receives 3, 13, up to 93.
  for (int i = 0; i < 100; ++i) t.add(std::to_string(i % 10), i);
  // Taken before the clear, so the later checks on c would fail if the two tables shared their
  // bindings.
  tbl c = t.copy();
  t.clear();
  EXPECT_EQ(t.length(), 0u);
  EXPECT_FALSE(t.mem("3"));
  t.add("x", 1);
  EXPECT_EQ(contents(t), (std::vector<std::pair<std::string, int>>{{"x", 1}}));
  t.reset();
  EXPECT_EQ(t.length(), 0u);
  EXPECT_EQ(t.find_opt("x"), nullptr);
  // The copy is independent and kept every binding.
  EXPECT_EQ(c.length(), 100u);
  EXPECT_EQ(c.find_all("3"), (ints{93, 83, 73, 63, 53, 43, 33, 23, 13, 3}));
  // Drops 93, the newest binding, which makes 83 the answer.
  c.remove("3");
  EXPECT_EQ(c.find("3"), 83);
  // Emptied by removals, the table answers as a new one.
  tbl e(4);
  e.add("a", 1);
  e.add("a", 2);
  e.remove("a");
  EXPECT_TRUE(e.mem("a"));
  e.remove("a");
  EXPECT_FALSE(e.mem("a"));
  EXPECT_EQ(e.find_opt("a"), nullptr);
  EXPECT_THROW(e.find("a"), Not_found);
}

// A hash that sends many keys to one place, so probe runs are long and removals shift them.
struct clumping_hash {
  // The keys used run from 0 to 199, so there are only seven hash values, each shared by 28 or 29
  // keys.
  int64_t operator()(int k) const { return k % 7; }
};

// Random operations against a plain list of bindings in insertion order.
template <class H>
void check_against_model(unsigned seed) {
  Hashtbl::t<int, int, H> t(1);
  std::vector<std::pair<int, int>> model;  // live bindings, oldest first
  // Index in the model of the newest binding of k, or -1 if there is none. Scanning from the back
  // makes the first match the newest.
  auto newest = [&](int k) {
    for (size_t i = model.size(); i-- > 0;)
      if (model[i].first == k) return static_cast<long>(i);
    return -1L;
  };
  std::mt19937 rng(seed);
  for (int step = 0; step < 20000; ++step) {
    int k = static_cast<int>(rng() % 200);
    // The step number is unique, so acting on the wrong one of several bindings of a key shows up
    // as a different value.
    int v = step;
    // The first half mostly adds, the second mostly removes, so holes pile up and are
    // squeezed out.
    int r = static_cast<int>(rng() % 8);
    // Of the eight values of r, the first half gives four to add, two to remove and two to
    // replace; the second half gives one, six and one.
    int what = step < 10000 ? (r < 4 ? 0 : r < 6 ? 1 : 2) : (r < 1 ? 0 : r < 7 ? 1 : 2);
    switch (what) {
      case 0:
        t.add(k, v);
        model.emplace_back(k, v);
        break;
      case 1:
        // Erasing keeps the order of the other bindings. When k is absent the model stays as it
        // is, and the table must do likewise.
        if (long i = newest(k); i >= 0) model.erase(model.begin() + i);
        t.remove(k);
        break;
      default:
        // A replaced binding keeps its position; an absent key is appended as if added.
        if (long i = newest(k); i >= 0)
          model[i].second = v;
        else
          model.emplace_back(k, v);
        t.replace(k, v);
    }
    // The full comparison walks the model once per key, so it runs only every 997 steps and after
    // the last one.
    if (step % 997 == 0 || step == 19999) {
      std::vector<std::pair<int, int>> seen;
      t.iter([&](int key, int value) { seen.emplace_back(key, value); });
      ASSERT_EQ(seen, model) << "step " << step;
      for (int key = 0; key < 200; ++key) {
        ints all;
        for (size_t i = model.size(); i-- > 0;)
          if (model[i].first == key) all.push_back(model[i].second);
        ASSERT_EQ(t.find_all(key), all) << "key " << key << " step " << step;
        const int* newest_value = t.find_opt(key);
        // Wrapping both sides in vectors lets a null result compare equal to "no bindings" without
        // being dereferenced.
        ASSERT_EQ(newest_value ? ints{*newest_value} : ints{}, all.empty() ? ints{} : ints{all[0]});
        ASSERT_EQ(t.mem(key), !all.empty());
      }
    }
    ASSERT_EQ(t.length(), model.size());
  }
}

TEST(Hashtbl, AgreesWithAListOfBindings) {
  check_against_model<Hashtbl::generic_hash>(1);
  check_against_model<clumping_hash>(2);
}

TEST(Hashtbl, GenericHashOfEqualValuesIsEqual) {
  // The two zeros compare equal but differ in their sign bit, so hashing the raw bits would
  // separate equal keys.
  EXPECT_EQ(Hashtbl::hash(0.0), Hashtbl::hash(-0.0));
  EXPECT_EQ(Hashtbl::hash(std::string("abc")), Hashtbl::hash(std::string_view("abc")));
  EXPECT_EQ(Hashtbl::hash(std::make_pair(1, std::string("x"))),
            Hashtbl::hash(std::make_pair(1, std::string("x"))));
  // Unequal values may collide in general; this pair guards against a combination that ignores the
  // order of the components.
  EXPECT_NE(Hashtbl::hash(std::make_pair(1, 2)), Hashtbl::hash(std::make_pair(2, 1)));
  EXPECT_GE(Hashtbl::hash(-1), 0);
}

TEST(MiscTables, CreateHashtableKeepsEveryBinding) {
  // Pairs are added in list order, so the later "a" is the newest and find gives 3.
  auto t = Misc::create_hashtable<std::string, int>(4, {{"a", 1}, {"b", 2}, {"a", 3}});
  EXPECT_EQ(t.length(), 3u);
  EXPECT_EQ(t.find("a"), 3);
  EXPECT_EQ(t.find_all("a"), (ints{3, 1}));
  EXPECT_EQ(t.find("b"), 2);
  // The extra parentheses keep the macro from splitting its argument at the comma between the
  // template arguments.
  EXPECT_EQ((Misc::create_hashtable<int, int>(0, {}).length()), 0u);
}

}  // namespace
}  // namespace tavik
