#include "tavik/utils/diffing_with_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/utils/colour_tags.h"

namespace tavik {
namespace {

// Named items with a type; they match when both agree.
struct item {
  std::string name;
  int type;
};
struct item_defs {
  using left = item;
  using right = item;
  using eq = std::monostate;
  using diff = std::string;  // the reason of a type mismatch
  using state = int;
};
using K = Diffing_with_keys::Make<item_defs>;

struct ops {
  // The weights of the current case, by kind of change.
  struct weights {
    int removed, added, kept, altered;
  };
  static inline weights w{1, 1, 0, 10};

  // An item named K costs 5 to remove or add, so the cheapest patch keeps it.
  static int weight(const K::Plain::change& c) {
    switch (c.index()) {
      case 0: return std::get<0>(c).left.data.name == "K" ? 5 : w.removed;
      case 1: return std::get<1>(c).right.data.name == "K" ? 5 : w.added;
      case 2: return w.kept;
      default: return w.altered;
    }
  }
  static result<std::monostate, K::mismatch> test(const int&, const K::left& l, const K::right& r) {
    if (l.data.name != r.data.name)
      return Error(K::mismatch(
          K::Name_differs{l.pos, l.data.name, r.data.name, l.data.type == r.data.type}));
    if (l.data.type != r.data.type)
      return Error(K::mismatch(K::Type_differs{l.pos, l.data, r.data, "types"}));
    return Ok(std::monostate{});
  }
  static int update(const K::Plain::change&, const int& s) { return s + 1; }
  static std::string key_left(const item& i) { return i.name; }
  static std::string key_right(const item& i) { return i.name; }
};
using Diff = K::Make_diff<ops>;

// "swap 1 2 A B", "move A 1 3", "insert 2 B", "delete 1 A", "name 1 A B", "type 1 A".
std::string show(const std::vector<K::change>& changes) {
  std::string out;
  for (const K::change& c : changes) {
    if (!out.empty()) out += "; ";
    if (auto* s = std::get_if<K::Keyed_swap>(&c))
      out += "swap " + std::to_string(s->pos.first) + " " + std::to_string(s->pos.second) + " " +
             s->first_key + " " + s->second_key;
    if (auto* m = std::get_if<K::Keyed_move>(&c))
      out += "move " + m->key + " " + std::to_string(m->got) + " " + std::to_string(m->expected);
    if (auto* i = std::get_if<K::Keyed_insert>(&c))
      out += "insert " + std::to_string(i->pos) + " " + i->item.name;
    if (auto* d = std::get_if<K::Keyed_delete>(&c))
      out += "delete " + std::to_string(d->pos) + " " + d->item.name;
    if (auto* m = std::get_if<K::Keyed_mismatch>(&c)) {
      if (auto* n = std::get_if<K::Name_differs>(&m->m))
        out += "name " + std::to_string(n->pos) + " " + n->got + " " + n->expected;
      else
        out += "type " + std::to_string(K::mismatch_pos(m->m)) + " " +
               std::get<K::Type_differs>(m->m).got.name;
    }
  }
  return out;
}

TEST(DiffingWithKeys, SwapsMovesAndTheRest) {
  const item A{"A", 1}, B{"B", 1}, C{"C", 1}, K1{"K", 1};
  struct {
    std::vector<item> left, right;
    ops::weights w;
    std::string changes;
  } cases[] = {
      // Two alterations whose keys cross: one swap, told at the first.
      {{A, B}, {B, A}, {10, 10, 0, 1}, "swap 1 2 A B"},
      // A deleted at 1 and inserted at 3: one move, where it was inserted.
      {{A, B, C}, {B, C, A}, {1, 1, 0, 10}, "move A 1 3"},
      // The same key on both sides, but the items differ: a deletion and an insertion.
      {{A, B, C}, {B, C, {"A", 2}}, {1, 1, 0, 10}, "delete 1 A; insert 3 A"},
      // Kept items say nothing; an alteration without a crossing partner is a mismatch.
      {{A, B}, {A, {"B", 2}}, {1, 1, 0, 1}, "type 2 B"},
      {{A, B}, {A, C}, {1, 1, 0, 1}, "name 2 B C"},
      {{A}, {A}, {1, 1, 0, 1}, ""},
      {{}, {B}, {1, 1, 0, 1}, "insert 1 B"},
      // Two deletions of the key A: the later replaces the earlier in the move table, so A at
      // 1, although it matches the inserted item, is not moved.
      {{A, {"A", 2}, K1}, {K1, A}, {1, 1, 0, 10}, "delete 1 A; delete 2 A; insert 2 A"},
      // When the later one does match, it moves, and the earlier deletion is still told.
      {{A, {"A", 2}, K1}, {K1, {"A", 2}}, {1, 1, 0, 10}, "delete 1 A; move A 2 2"},
  };
  for (const auto& c : cases) {
    ops::w = c.w;
    EXPECT_EQ(show(Diff::diff(0, c.left, c.right)), c.changes) << c.changes;
  }
  ops::w = {1, 1, 0, 10};
}

using DiffingWithKeysColours = test::Fresh_state;

TEST_F(DiffingWithKeysColours, Prefixes) {
  const item A{"A", 1}, B{"B", 1};
  auto prefix = [](const K::change& c) {
    return test::with_colour_tags([&](Format::formatter& ppf) { K::prefix(ppf, c); });
  };
  const std::string red = "\x1b[31;1m", magenta = "\x1b[35;1m", reset = "\x1b[0m";
  ops::w = {10, 10, 0, 1};
  auto swapped = Diff::diff(0, {A, B}, {B, A});
  ASSERT_EQ(swapped.size(), 1u);
  EXPECT_EQ(prefix(swapped[0]), magenta + "1<->2. " + reset);
  ops::w = {1, 1, 0, 10};
  auto moved = Diff::diff(0, {A, B, {"C", 1}}, {B, {"C", 1}, A});
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(prefix(moved[0]), magenta + "3->1. " + reset);
  EXPECT_EQ(prefix(K::Keyed_insert{4, A}), red + "4. " + reset);
  EXPECT_EQ(prefix(K::Keyed_delete{5, A}), red + "5. " + reset);
  EXPECT_EQ(prefix(K::Keyed_mismatch{K::Name_differs{6, "A", "B", true}}), magenta + "6. " + reset);
}

TEST(DiffingWithKeys, WithPos) {
  auto l = Diffing_with_keys::with_pos(std::vector<char>{'x', 'y'});
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].pos, 1);
  EXPECT_EQ(l[1].pos, 2);
  EXPECT_EQ(l[1].data, 'y');
}

}  // namespace
}  // namespace tavik
