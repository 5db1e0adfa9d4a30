// The typed mapping: every declared shape round-trips, layouts are the declared orders, sharing
// survives both ways, and values of the wrong shape are refused.
#include "tavik/runtime/marshal.h"

#include <gtest/gtest.h>

#include "tavik/parsing/location.h"
#include "tests/support/bytes.h"
#include "tests/support/process.h"
#include "tavik/utils/program.h"

namespace tavik::Marshal {
namespace test_types {

enum class colour { Red, Green, Blue };
TAVIK_ENUM_SIZE(colour, 3)

// A family with constant and non-constant constructors interleaved, a constructor with one
// tuple argument and one with two arguments.
#define TEST_SHAPE_CONSTRUCTORS(X) X(Empty) X(Leaf) X(Nothing) X(Pair) X(Tupled)
struct shape {
  enum class kind_t : uint8_t { TEST_SHAPE_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Empty : node<shape, shape::kind_t::Empty> {};
struct Leaf : node<shape, shape::kind_t::Leaf> {
  int64_t n = 0;
  TAVIK_FIELDS(n)
};
struct Nothing : node<shape, shape::kind_t::Nothing> {};
struct Pair : node<shape, shape::kind_t::Pair> {
  const shape* left = nullptr;
  const shape* right = nullptr;
  TAVIK_FIELDS(left, right)
};
struct Tupled : node<shape, shape::kind_t::Tupled> {
  std::tuple<int64_t, std::string> arg;
  TAVIK_FIELDS(arg)
};
TAVIK_FAMILY(shape, TEST_SHAPE_CONSTRUCTORS)

// A small sum held by value.
struct Const_a {};
struct Const_b {};
struct With_text {
  std::string text;
  bool operator==(const With_text&) const = default;
  TAVIK_FIELDS(text)
};
struct With_two {
  int64_t a;
  char b;
  bool operator==(const With_two&) const = default;
  TAVIK_FIELDS(a, b)
};
inline bool operator==(const Const_a&, const Const_a&) { return true; }
inline bool operator==(const Const_b&, const Const_b&) { return true; }
using small = std::variant<Const_a, With_text, Const_b, With_two>;

struct everything {
  std::string s;
  bool b;
  char c;
  int64_t i;
  int32_t i32;
  double f;
  colour col;
  std::optional<std::string> some;
  std::optional<int64_t> none;
  std::vector<int64_t> list;
  array<std::string> arr;
  array<double> floats;
  std::pair<int64_t, std::string> pair;
  boxed_int32 b32;
  boxed_int64 b64;
  boxed_nativeint bn;
  std::vector<small> smalls;
  Location::t loc;
  arena_string text;
  arena_list<arena_string> texts;
  bool operator==(const everything&) const = default;
  TAVIK_FIELDS(s, b, c, i, i32, f, col, some, none, list, arr, floats, pair, b32, b64, bn, smalls,
               loc, text, texts)
};

// Location stacks: cons lists that may share their tails, and the same data as arrays.
struct stacks {
  cons_list<Location::t> a, b;
  cons_list<arena_string> empty;
  bool operator==(const stacks&) const = default;
  TAVIK_FIELDS(a, b, empty)
};
struct arrays {
  arena_list<Location::t> a, b;
  arena_list<arena_string> empty;
  TAVIK_FIELDS(a, b, empty)
};

// A mutable record reached through pointers, which may form cycles.
struct cell {
  int64_t value = 0;
  cell* next = nullptr;
  TAVIK_FIELDS(value, next)
};

struct one_field {
  int64_t v;
  TAVIK_FIELDS(v)
};

struct holder {
  std::vector<std::string> strings;
  TAVIK_FIELDS(strings)
};

// A record that models its first fields and keeps the rest.
struct open_record {
  int64_t first;
  more_fields rest;
  TAVIK_FIELDS(first, rest)
};

// A record of one byte held by pointer: records allocated side by side share the 16-byte cells
// of the writer's sharing filter.
struct tiny {
  char c;
  TAVIK_FIELDS(c)
};

// Values carried as they are, and a map.
struct with_values {
  Obj::t v;
  Obj::t w;
  tree_map<int64_t, std::string> map;
  TAVIK_FIELDS(v, w, map)
};

struct with_object {
  Obj::t object;
  std::string name;
  TAVIK_FIELDS(object, name)
};

// Records that share one array, whose elements lead back to them; an arena map and set.
struct member {
  int64_t n;
  const arena_array<member*>* all;
  TAVIK_FIELDS(n, all)
};
struct array_holders {
  member* first;
  member* second;
  const arena_array<int64_t>* empty;
  arena_tree_map<int64_t, arena_string> map;
  arena_tree_set<int64_t> set;
  TAVIK_FIELDS(first, second, empty, map, set)
};
array_holders make_arrays(Arena& a) {
  arena_array<member*>* all = a.make_array<member*>(2);
  for (int64_t i = 0; i < 2; ++i) (*all)[i] = a.make(member{i, all});
  std::vector<std::pair<int64_t, arena_string>> b;
  for (int64_t k = 1; k <= 5; ++k) b.emplace_back(k, a.make_string(std::string(k, 'k')));
  return {(*all)[0], (*all)[1], a.make_array<int64_t>(0), {a.make_list(b)},
          {a.make_list<int64_t>({10, 20, 30, 40, 50, 60})}};
}

}  // namespace test_types

namespace {

using namespace test_types;
using test::data_hex;
using test::failure_of;

template <class T>
T round_trip(const T& x, Arena& a) {
  return from_bytes<T>(to_bytes(x), a);
}

TEST(Marshal, EveryShapeRoundTrips) {
  Arena a;
  everything x{"text",
               true,
               'q',
               -123456789,
               -7,
               2.5,
               colour::Blue,
               "some",
               std::nullopt,
               {1, 2, 3},
               {"a", "bb"},
               {1.5, -0.25},
               {9, "nine"},
               {-5},
               {int64_t{1} << 50},
               {int64_t{1} << 40},
               {Const_b{}, With_text{"t"}, Const_a{}, With_two{4, 'z'}},
               Location::in_file("a.qx"),
               a.make_string("arena"),
               a.make_list({a.make_string("x"), a.make_string("yy")})};
  EXPECT_EQ(round_trip(x, a), x);
  everything empty{};
  EXPECT_EQ(round_trip(empty, a), empty);
  // Lists and strings held in an arena have the layout of the standard ones.
  EXPECT_EQ(to_bytes(x.texts), to_bytes(std::vector<std::string>{"x", "yy"}));
  EXPECT_EQ(to_bytes(x.text), to_bytes(std::string("arena")));
}

TEST(Marshal, LayoutsFollowDeclaredOrders) {
  // A location: a record of two position records and a boolean; the file name is one string,
  // which the second position refers back to.
  EXPECT_EQ(data_hex(to_bytes(Location::none)),
            "B0 C0 26 5F 6E 6F 6E 65 5F 40 40 00 FF C0 04 02 40 40 00 FF 41");
  // Constant constructors count among themselves, the others too; one tuple argument is a
  // block of its own, two arguments are two fields.
  Arena a;
  struct {
    const shape* s;
    std::string bytes;
  } cases[] = {
      {constant_node<Empty>(), "40"},
      {constant_node<Nothing>(), "41"},
      {[&] {
         auto* l = a.make<Leaf>();
         l->n = 3;
         return l;
       }(),
       "90 43"},
      {[&] {
         auto* p = a.make<Pair>();
         p->left = constant_node<Empty>();
         p->right = constant_node<Nothing>();
         return p;
       }(),
       "A1 40 41"},
      {[&] {
         auto* t = a.make<Tupled>();
         t->arg = {1, "x"};
         return t;
       }(),
       "92 A0 41 21 78"},
  };
  for (const auto& c : cases) {
    std::string bytes = to_bytes(c.s);
    EXPECT_EQ(data_hex(bytes), c.bytes);
    const shape* back = from_bytes<const shape*>(bytes, a);
    EXPECT_EQ(back->kind, c.s->kind);
    EXPECT_EQ(data_hex(to_bytes(back)), c.bytes);
  }
  // Variants by value follow the same rule.
  EXPECT_EQ(data_hex(to_bytes(small(Const_b{}))), "41");
  EXPECT_EQ(data_hex(to_bytes(small(With_two{1, 'A'}))), "A1 41 00 41");
  EXPECT_EQ(data_hex(to_bytes(colour::Green)), "41");
}

TEST(Marshal, PointerSharingBothWays) {
  Arena a;
  auto* leaf = a.make<Leaf>();
  leaf->n = 7;
  auto* pair = a.make<Pair>();
  pair->left = leaf;
  pair->right = leaf;
  std::string bytes = to_bytes(static_cast<const shape*>(pair));
  EXPECT_EQ(data_hex(bytes), "A1 90 47 04 01");
  const auto& back = as<Pair>(*from_bytes<const shape*>(bytes, a));
  EXPECT_EQ(back.left, back.right);
  EXPECT_EQ(as<Leaf>(*back.left).n, 7);
}

TEST(Marshal, ConstantConstructorsReadAsTheirSharedNode) {
  // Read apart, from two values: still the one node a builder uses.
  Arena a;
  const shape* built =
      a.make(Pair{.left = constant_node<Empty>(), .right = constant_node<Nothing>()});
  const shape* pair = from_bytes<const shape*>(to_bytes(built), a);
  EXPECT_EQ(as<Pair>(pair)->left, constant_node<Empty>());
  EXPECT_EQ(as<Pair>(pair)->right, constant_node<Nothing>());
  Arena b;
  EXPECT_EQ(from_bytes<const shape*>(to_bytes(constant_node<Nothing>()), b),
            constant_node<Nothing>());
  EXPECT_EQ(dyn_as<Leaf>(as<Pair>(pair)->left), nullptr);
  EXPECT_EQ(dyn_as<Empty>(as<Pair>(pair)->left), constant_node<Empty>());
}

TEST(Marshal, FileNamesAreWrittenOnceAndReadAsOneObject) {
  std::vector<Location::t> locs = {Location::in_file("a.qx"), Location::in_file("b.qx"),
                                   Location::in_file("a.qx")};
  std::string bytes = to_bytes(locs);
  // Each name once; its other uses are back-references (04 and the distance in objects).
  EXPECT_EQ(data_hex(bytes),
            "A0 B0 C0 24 61 2E 71 78 40 40 00 FF C0 04 02 40 40 00 FF 41 "  // a.qx
            "A0 B0 C0 24 62 2E 71 78 40 40 00 FF C0 04 02 40 40 00 FF 41 "  // b.qx
            "A0 B0 C0 04 0A 40 40 00 FF C0 04 0B 40 40 00 FF 41 40");       // a.qx again
  Arena a;
  auto back = from_bytes<std::vector<Location::t>>(bytes, a);
  EXPECT_EQ(back, locs);
  interned_string name("a.qx");
  EXPECT_EQ(back[0].start_pos().file_name.identity(), name.identity());
  EXPECT_EQ(back[2].end_pos().file_name.identity(), name.identity());
  // Written by another writer, without sharing: still the one interned object.
  Obj::heap h;
  auto pos = [&] {
    return h.block_of(
        0, {h.of_string("a.qx"), Obj::t::of_int(1), Obj::t::of_int(0), Obj::t::of_int(0)});
  };
  Obj::t loc = h.block_of(0, {pos(), pos(), Obj::t::of_int(0)});
  auto apart = from_bytes<Location::t>(Obj::vesk_output_value_to_bytes(loc, Obj::NO_SHARING), a);
  EXPECT_EQ(apart.start_pos().file_name.identity(), name.identity());
  EXPECT_EQ(apart.end_pos().file_name.identity(), name.identity());
}

TEST(Marshal, CycleThroughPointers) {
  Arena a;
  cell* x = a.make<cell>();
  cell* y = a.make<cell>();
  x->value = 1;
  x->next = y;
  y->value = 2;
  y->next = x;
  cell* back = round_trip(x, a);
  EXPECT_NE(back, x);
  EXPECT_EQ(back->value, 1);
  EXPECT_EQ(back->next->value, 2);
  EXPECT_EQ(back->next->next, back);
}

TEST(Marshal, ArraysHeldByPointerAreOneObject) {
  Arena a;
  array_holders x = make_arrays(a);
  // One array block, referred to by the second record; the empty array is the atom.
  Obj::heap h;
  Obj::t v = to_value(h, x);
  Obj::t first = v.obj()->fields()[0], second = v.obj()->fields()[1];
  EXPECT_EQ(first.obj()->fields()[1], second.obj()->fields()[1]);
  EXPECT_EQ(first.obj()->fields()[1].obj()->fields()[0], first);
  EXPECT_EQ(v.obj()->fields()[2], Obj::atom(0));
  // A set node is (left, element, right, height): six elements, the fourth at the root.
  Obj::t set = v.obj()->fields()[4];
  ASSERT_EQ(set.obj()->size(), 4u);
  EXPECT_EQ(set.obj()->fields()[1], Obj::t::of_int(40));
  EXPECT_EQ(set.obj()->fields()[3], Obj::t::of_int(3));
  for (bool direct : {true, false}) {
    Arena b;
    array_holders back = direct ? detail::from_bytes_direct<array_holders>(to_bytes(x), b)
                                : detail::from_bytes_through_values<array_holders>(to_bytes(x), b);
    ASSERT_EQ(back.first->all, back.second->all) << direct;
    EXPECT_EQ((*back.first->all)[0], back.first);
    EXPECT_EQ((*back.first->all)[1], back.second);
    EXPECT_EQ(back.second->n, 1);
    EXPECT_TRUE(back.empty->empty());
    ASSERT_EQ(back.map.bindings.size(), 5u);
    EXPECT_EQ(back.map.bindings[3].second, "kkkk");
    auto order = [](int64_t p, int64_t q) { return (p > q) - (p < q); };
    EXPECT_EQ(*back.map.find_opt(2, order), "kk");
    EXPECT_EQ(back.set.elements, x.set.elements);
    EXPECT_TRUE(back.set.mem(30, order));
    EXPECT_FALSE(back.set.mem(35, order));
  }
  // A record read where an array is due, and an array of another type.
  EXPECT_EQ(failure_of([&] {
              from_bytes<const arena_array<int64_t>*>(to_bytes(Obj::t::of_int(3)), a);
            }),
            "input_value: expected an array, found the integer 3");
  EXPECT_EQ(failure_of([&] {
              from_bytes<const arena_array<int64_t>*>(to_bytes(std::string("s")), a);
            }),
            "input_value: expected an array, found a string");
  Obj::t shared = h.block_of(0, {Obj::t::of_int(1)});
  EXPECT_EQ(failure_of([&] {
              from_bytes<std::pair<const arena_array<int64_t>*, one_field*>>(
                  Obj::vesk_output_value_to_bytes(h.block_of(0, {shared, shared})), a);
            }),
            "input_value: one shared object read as two types");
}

TEST(Marshal, OpenRecordsKeepTheirExtraFields) {
  Arena a;
  Obj::heap h;
  Obj::t v = h.block_of(0, {Obj::t::of_int(1), h.of_string("x"), Obj::t::of_int(3)});
  std::string bytes = Obj::vesk_output_value_to_bytes(v);
  auto r = from_bytes<open_record>(bytes, a);
  EXPECT_EQ(r.first, 1);
  ASSERT_EQ(r.rest.values.size(), 2u);
  EXPECT_EQ(r.rest.values[0].obj()->str(), "x");
  EXPECT_EQ(to_bytes(r), bytes);
  // Fewer fields than the modelled ones is still wrong.
  EXPECT_EQ(failure_of([&] { from_bytes<open_record>(to_bytes(std::string("s")), a); }),
            "input_value: expected a record, found a string");
}

TEST(Marshal, WrongShapesAreRefused) {
  Arena a;
  Obj::heap h;
  auto bytes = [&](Obj::t v) { return Obj::vesk_output_value_to_bytes(v); };
  struct {
    std::function<void()> read;
    std::string failure;
  } cases[] = {
      {[&] { from_bytes<std::string>(bytes(Obj::t::of_int(3)), a); },
       "input_value: expected a string, found the integer 3"},
      {[&] { from_bytes<Location::t>(bytes(h.block_of(0, {Obj::t::of_int(0)})), a); },
       "input_value: expected a record, found a block of tag 0 and size 1"},
      {[&] { from_bytes<Location::t>(bytes(Obj::t::of_int(0)), a); },
       "input_value: expected a record, found the integer 0"},
      {[&] { from_bytes<bool>(bytes(Obj::t::of_int(2)), a); },
       "input_value: expected a boolean, found the integer 2"},
      {[&] { from_bytes<colour>(bytes(Obj::t::of_int(3)), a); },
       "input_value: expected a constant constructor, found the integer 3"},
      {[&] { from_bytes<const shape*>(bytes(Obj::t::of_int(2)), a); },
       "input_value: expected a constant constructor, found the integer 2"},
      {[&] { from_bytes<const shape*>(bytes(h.block_of(3, {Obj::t::of_int(0)})), a); },
       "input_value: expected a constructor block, found a block of tag 3 and size 1"},
      {[&] { from_bytes<const shape*>(bytes(h.block_of(1, {Obj::t::of_int(0)})), a); },
       "input_value: expected a constructor block, found a block of tag 1 and size 1"},
      {[&] { from_bytes<std::vector<int64_t>>(bytes(h.block_of(0, {Obj::t::of_int(1)})), a); },
       "input_value: expected a list, found a block of tag 0 and size 1"},
      {[&] { from_bytes<int32_t>(bytes(Obj::t::of_int(int64_t{1} << 40)), a); },
       "input_value: expected an integer in range, found the integer 1099511627776"},
      {[&] { from_bytes<boxed_int32>(bytes(Obj::box_int64(h, 1)), a); },
       "input_value: expected a boxed integer, found a custom block"},
      {[&] { from_bytes<small>(bytes(Obj::t::of_int(2)), a); },
       "input_value: expected a constructor, found the integer 2"},
      // A map's node (five fields) where a set's (four) is due, and a set that is no tree.
      {[&] {
         from_bytes<arena_tree_set<int64_t>>(
             bytes(h.block_of(0, {Obj::t::of_int(0), Obj::t::of_int(1), Obj::t::of_int(2),
                                  Obj::t::of_int(0), Obj::t::of_int(1)})),
             a);
       },
       "input_value: expected a set node, found a block of tag 0 and size 5"},
      {[&] { from_bytes<arena_tree_set<int64_t>>(bytes(Obj::t::of_int(1)), a); },
       "input_value: expected a set, found the integer 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of(c.read), c.failure);
  // One shared object read as two different types.
  Obj::t leaf = h.block_of(0, {Obj::t::of_int(5)});
  Obj::t both = h.block_of(0, {leaf, leaf});
  EXPECT_EQ(failure_of([&] { from_bytes<std::pair<one_field*, const shape*>>(bytes(both), a); }),
            "input_value: one shared object read as two types");
}

// Straight to and from bytes, the pending work is on a stack of the converters' own: a chain a
// million deep goes both ways even on a thread with an ordinary 8 MiB stack. Through value
// graphs, the converters recurse and stop at their bound.
TEST(Marshal, NestingDepth) {
  Arena a;
  auto chain = [&](int depth) {
    const shape* s = constant_node<Empty>();
    for (int i = 0; i < depth; ++i) {
      auto* p = a.make<Pair>();
      p->left = s;
      p->right = constant_node<Nothing>();
      s = p;
    }
    return s;
  };
  auto depth_of = [](const shape* s) {
    int depth = 0;
    for (; s->kind == shape::kind_t::Pair; s = as<Pair>(*s).left) ++depth;
    return depth;
  };
  const shape* deep = chain(1000000);
  int read_depth = 0;
  run_with_stack(size_t{8} << 20, [&] {
    std::string bytes = to_bytes(deep);
    read_depth = depth_of(from_bytes<const shape*>(bytes, a));
  });
  EXPECT_EQ(read_depth, 1000000);
  // A deep graph of values, read straight: the same.
  Obj::heap h;
  Obj::t v = Obj::t::of_int(0);
  for (int i = 0; i < detail::kMaxDepth + 10; ++i) v = h.block_of(1, {v, Obj::t::of_int(1)});
  std::string deep_values = Obj::vesk_output_value_to_bytes(v);
  EXPECT_EQ(depth_of(from_bytes<const shape*>(deep_values, a)), detail::kMaxDepth + 10);
  // Through values: a clean failure past the bound, not a crash.
  EXPECT_EQ(failure_of([&] { to_value(h, chain(detail::kMaxDepth + 10)); }),
            "output_value: value nested too deeply");
  EXPECT_EQ(failure_of([&] { detail::from_bytes_through_values<const shape*>(deep_values, a); }),
            "input_value: value nested too deeply");
}

TEST(Marshal, SharedPartsReadByValueAreBounded) {
  Arena a;
  Obj::heap h;
  // A list whose last cell points back to its first.
  Obj::object* cell = h.block(0, 2);
  cell->fields()[0] = Obj::t::of_int(1);
  Obj::t cyclic = h.block_of(0, {Obj::t::of_int(2), Obj::t::of_object(cell)});
  cell->fields()[1] = cyclic;
  EXPECT_EQ(failure_of([&] {
              from_bytes<std::vector<int64_t>>(Obj::vesk_output_value_to_bytes(cyclic), a);
            }),
            "input_value: value too large once its shared parts are copied");
  EXPECT_EQ(failure_of([&] {
              from_bytes<arena_list<int64_t>>(Obj::vesk_output_value_to_bytes(cyclic), a);
            }),
            "input_value: value too large once its shared parts are copied");
  // One record of a list of 2000 strings, shared 2000 times: small on disk, 4 million strings
  // when read by value.
  Obj::t list = Obj::t::of_int(0);
  for (int i = 0; i < 2000; ++i) list = h.block_of(0, {h.of_string("s"), list});
  Obj::t record = h.block_of(0, {list});
  Obj::t records = Obj::t::of_int(0);
  for (int i = 0; i < 2000; ++i) records = h.block_of(0, {record, records});
  EXPECT_EQ(failure_of([&] {
              from_bytes<std::vector<holder>>(Obj::vesk_output_value_to_bytes(records), a);
            }),
            "input_value: value too large once its shared parts are copied");
  // The same data read with the sharing kept, by pointer, is fine.
  auto shared = from_bytes<std::vector<holder*>>(Obj::vesk_output_value_to_bytes(records), a);
  EXPECT_EQ(shared.size(), 2000u);
  EXPECT_EQ(shared[0], shared[1999]);
}

TEST(Marshal, LocationHelpers) {
  Location::t f = Location::in_file("a.qx");
  EXPECT_TRUE(f.ghost());
  EXPECT_EQ(f.start_pos(), (Lexing::position{interned_string("a.qx"), 0, 0, -1}));
  EXPECT_EQ(f.end_pos(), f.start_pos());
  EXPECT_TRUE(Location::is_none(Location::none));
  EXPECT_TRUE(Location::is_none(Location::in_file("_none_")));
  Location::t real = f;
  real.set_ghost(false);
  EXPECT_FALSE(Location::is_none(real));
}

TEST(Marshal, CompactLocationsKeepEveryField) {
  const interned_string a("a.qx"), b("b.qx"), none;
  struct {
    Lexing::position start, end;
    bool ghost;
  } cases[] = {
      {{a, 1, 0, 4}, {a, 1, 0, 9}, false},
      {{a, 3, 20, 24}, {b, 7, 0, 2}, true},  // across two files (a line directive inside)
      {{none, 0, 0, -1}, {a, 0, 0, -1}, false},
      {{b, INT32_MAX, INT32_MAX, INT32_MAX}, {b, INT32_MIN, INT32_MIN, INT32_MIN}, true},
  };
  Arena arena;
  for (const auto& c : cases) {
    const Location::t l(c.start, c.end, c.ghost);
    EXPECT_EQ(l.start_pos(), c.start);
    EXPECT_EQ(l.end_pos(), c.end);
    EXPECT_EQ(l.ghost(), c.ghost);
    EXPECT_EQ(l.with_ghost(!c.ghost).start_pos(), c.start);
    EXPECT_EQ(l.with_ghost(!c.ghost).end_pos(), c.end);
    // Stored as the record of its three fields.
    const std::string bytes = to_bytes(l);
    EXPECT_EQ(bytes, to_bytes(Location::t::stored{c.start, c.end, c.ghost}));
    EXPECT_EQ(from_bytes<Location::t>(bytes, arena), l);
    // Side by side with another span, and nothing at its end.
    const Location::t other({b, 9, 90, 95}, {a, 9, 90, 99});
    const Location::t joined = Location::t::spanning(l, other);
    EXPECT_EQ(joined.start_pos(), c.start);
    EXPECT_EQ(joined.end_pos(), other.end_pos());
    EXPECT_FALSE(joined.ghost());
    EXPECT_EQ(Location::t::spanning(other, l), Location::t(other.start_pos(), c.end));
    EXPECT_EQ(Location::t::at_end(l), Location::t(c.end, c.end));
  }
  // The same two names give equal locations however the locations were made.
  EXPECT_EQ(Location::t(cases[1].start, cases[1].end),
            Location::t::spanning(Location::t(cases[1].start, cases[1].start),
                                  Location::t(cases[1].end, cases[1].end)));
  // Numbers beyond the 32 bits of positions are refused when read.
  Obj::heap h;
  Obj::t pos = h.block_of(0, {h.of_string("a.qx"), Obj::t::of_int(1), Obj::t::of_int(0),
                              Obj::t::of_int(int64_t{1} << 31)});
  EXPECT_EQ(failure_of([&] {
              from_bytes<Location::t>(
                  Obj::vesk_output_value_to_bytes(h.block_of(0, {pos, pos, Obj::t::of_int(0)})),
                  arena);
            }),
            "input_value: expected an integer in range, found the integer 2147483648");
}

// ---- the direct writer and reader against the way through values ----

// The bytes of x by the way through values: a value graph, then the value writer.
template <class T>
std::string through_values(const T& x) {
  Obj::heap h;
  return Obj::vesk_output_value_to_bytes(to_value(h, x));
}

// What a read of T gives: the value written back, or the exception.
template <class T>
std::string outcome(const std::function<T(Arena&)>& read) {
  Arena a;
  try {
    return "ok " + test::hex(to_bytes(read(a)));
  } catch (const Exn& e) {
    return e.to_string();
  }
}

// The direct reader gives what the way through values gives, input by input.
template <class T>
void expect_same_reading(const std::string& bytes) {
  Obj::reset_fresh_ids();
  std::string direct = outcome<T>([&](Arena& a) { return from_bytes<T>(bytes, a); });
  Obj::reset_fresh_ids();
  std::string values =
      outcome<T>([&](Arena& a) { return detail::from_bytes_through_values<T>(bytes, a); });
  EXPECT_EQ(direct, values) << test::hex(bytes);
}

// The same, for the message and for every shorter or damaged copy of it.
template <class T>
void expect_same_reading_of_damaged(const std::string& bytes) {
  expect_same_reading<T>(bytes);
  for (size_t n = 0; n < bytes.size(); ++n) expect_same_reading<T>(bytes.substr(0, n));
  for (size_t i = 20; i < bytes.size(); ++i) {
    for (unsigned char flip : {0x01, 0x10, 0x80, 0xFF}) {
      std::string damaged = bytes;
      damaged[i] = static_cast<char>(damaged[i] ^ flip);
      expect_same_reading<T>(damaged);
    }
  }
}

// Data of the shapes the direct writer and reader handle, shared and not.
struct fixtures {
  Arena a;
  Obj::heap h;
  everything all{"text", true, 'q', -123456789, -7, 2.5, colour::Blue, "some", std::nullopt,
                 {1, 2, 300000}, {"a", "bb"}, {1.5, -0.25}, {9, "nine"}, {-5},
                 {int64_t{1} << 50}, {int64_t{1} << 40},
                 {Const_b{}, With_text{"t"}, Const_a{}, With_two{4, 'z'}},
                 Location::in_file("a.qx"), a.make_string("arena"),
                 a.make_list({a.make_string("x"), a.make_string(std::string(300, 'y'))})};
  const shape* dag;  // leaves and pairs reached many times
  cell* cycle;
  std::vector<Location::t> names = {Location::in_file("a.qx"), Location::in_file("b.qx"),
                                    Location::in_file("a.qx"), Location::none};
  std::vector<tiny*> tinies;
  with_values values;
  array_holders arrays = make_arrays(a);

  fixtures() {
    const shape* s = constant_node<Empty>();
    for (int i = 0; i < 3000; ++i) {
      const shape* leaf = a.make(Leaf{.n = i});
      const shape* pair = a.make(Pair{.left = leaf, .right = s});
      s = a.make(Pair{.left = pair, .right = i % 2 ? leaf : pair});
    }
    dag = s;
    cycle = a.make<cell>();
    cycle->value = 1;
    cycle->next = a.make<cell>();
    cycle->next->value = 2;
    cycle->next->next = cycle;
    for (char c = 'a'; c < 'e'; ++c) tinies.push_back(a.make(tiny{c}));
    tinies.push_back(tinies[1]);
    Obj::t str = h.of_string("shared");
    values.v = h.block_of(0, {str, Obj::box_int32(h, 7), Obj::t::of_int(3)});
    values.w = h.block_of(2, {str, values.v});
    values.map.bindings = {{1, "one"}, {2, "two"}, {3, "three"}, {4, "four"}, {5, "five"}};
  }
};

TEST(MarshalBytes, TheDirectWriterWritesTheBytesOfValues) {
  fixtures f;
  EXPECT_EQ(to_bytes(f.all), through_values(f.all));
  EXPECT_EQ(to_bytes(everything{}), through_values(everything{}));
  EXPECT_EQ(to_bytes(f.dag), through_values(f.dag));
  EXPECT_EQ(to_bytes(f.cycle), through_values(f.cycle));
  EXPECT_EQ(to_bytes(f.names), through_values(f.names));
  EXPECT_EQ(to_bytes(f.tinies), through_values(f.tinies));
  EXPECT_EQ(to_bytes(f.values), through_values(f.values));
  EXPECT_EQ(to_bytes(f.arrays), through_values(f.arrays));
  EXPECT_EQ(to_bytes(std::make_tuple(f.dag, f.names, f.dag)),
            through_values(std::make_tuple(f.dag, f.names, f.dag)));
  // The same data again, and other data at the addresses of the last: nothing carries over
  // from one write to the next.
  EXPECT_EQ(to_bytes(f.dag), through_values(f.dag));
  Arena reused;
  for (int round = 0; round < 2; ++round) {
    reused.reset();
    std::vector<const shape*> leaves;
    for (int i = 0; i < 100; ++i) leaves.push_back(reused.make(Leaf{.n = i + round}));
    if (round == 1) leaves.push_back(leaves[0]);
    EXPECT_EQ(to_bytes(leaves), through_values(leaves)) << round;
  }
}

TEST(MarshalBytes, TheDirectReaderReadsWhatTheWayThroughValuesReads) {
  fixtures f;
  // Sound input, written by the direct writer.
  expect_same_reading<everything>(to_bytes(f.all));
  expect_same_reading<const shape*>(to_bytes(f.dag));
  expect_same_reading<cell*>(to_bytes(f.cycle));
  expect_same_reading<std::vector<Location::t>>(to_bytes(f.names));
  expect_same_reading<std::vector<tiny*>>(to_bytes(f.tinies));
  expect_same_reading<with_values>(to_bytes(f.values));
  expect_same_reading<array_holders>(to_bytes(f.arrays));
  // Damaged input: every failure is the one the way through values reports.
  expect_same_reading_of_damaged<everything>(to_bytes(f.all));
  expect_same_reading_of_damaged<std::vector<Location::t>>(to_bytes(f.names));
  expect_same_reading_of_damaged<with_values>(to_bytes(f.values));
  expect_same_reading_of_damaged<array_holders>(to_bytes(f.arrays));
  expect_same_reading_of_damaged<std::vector<tiny*>>(to_bytes(f.tinies));
  Arena a;
  const shape* leaf = a.make(Leaf{.n = 1});
  const shape* pair = a.make(Pair{.left = leaf, .right = leaf});
  expect_same_reading_of_damaged<const shape*>(to_bytes(pair));
}

// A cons list is written as the list it holds, cell by cell: lists that share a tail write it
// each, so they give the bytes of arrays of the same elements, and read back as lists of their
// own.
TEST(MarshalBytes, ConsListsHaveTheLayoutOfLists) {
  Arena a;
  Location::t l1 = Location::in_file("a.qx"), l2 = Location::in_file("b.qx"), l3 = Location::none;
  cons_list<Location::t> tail = a.make_cons_list({l2, l3});
  stacks x{a.cons(l1, tail), a.cons(l3, tail), {}};
  arrays same{a.make_list({l1, l2, l3}), a.make_list({l3, l2, l3}), {}};
  EXPECT_EQ(to_bytes(x), to_bytes(same));
  EXPECT_EQ(through_values(x), to_bytes(same));
  stacks back = round_trip(x, a);
  EXPECT_EQ(back, x);
  EXPECT_EQ(std::vector(back.a.begin(), back.a.end()), (std::vector{l1, l2, l3}));
  EXPECT_NE(back.a.cells()->tail, back.b.cells()->tail);
  EXPECT_EQ(from_bytes<stacks>(to_bytes(same), a), x);
  expect_same_reading_of_damaged<stacks>(to_bytes(x));
}

TEST(MarshalBytes, InputOtherWritersShareIsReadThroughValues) {
  Obj::heap h;
  auto bytes = [](Obj::t v, unsigned flags = 0) { return Obj::vesk_output_value_to_bytes(v, flags); };
  // One string object twice in a list of strings held by value: the direct reader cannot take
  // the back-reference, and the way through values copies the string.
  Obj::t s = h.of_string("twice");
  Obj::t strings = h.block_of(0, {s, h.block_of(0, {s, Obj::t::of_int(0)})});
  expect_same_reading<std::vector<std::string>>(bytes(strings));
  Arena a;
  EXPECT_EQ(from_bytes<std::vector<std::string>>(bytes(strings), a),
            (std::vector<std::string>{"twice", "twice"}));
  // One record read by pointer and by value; one read as two types.
  Obj::t leaf = h.block_of(0, {Obj::t::of_int(5)});
  expect_same_reading<std::pair<one_field*, one_field>>(bytes(h.block_of(0, {leaf, leaf})));
  expect_same_reading<std::pair<one_field, one_field*>>(bytes(h.block_of(0, {leaf, leaf})));
  expect_same_reading<std::pair<one_field*, const shape*>>(bytes(h.block_of(0, {leaf, leaf})));
  // Written without sharing, or with the short forms of other writers.
  expect_same_reading<std::vector<std::string>>(bytes(strings, Obj::NO_SHARING));
  std::string long_forms = test::unhex(
      "84 95 A6 BE 00 00 00 09 00 00 00 01 00 00 00 03 00 00 00 03 08 00 00 08 00 00 05 00 00");
  expect_same_reading<std::vector<int64_t>>(long_forms);
  EXPECT_EQ(from_bytes<std::vector<int64_t>>(long_forms, a), std::vector<int64_t>{5});
  // A lie in the header about the objects or the words.
  std::string lie = bytes(strings);
  lie[11] = 1;
  expect_same_reading<std::vector<std::string>>(lie);
  lie = bytes(strings);
  lie[19] = 2;
  expect_same_reading<std::vector<std::string>>(lie);
}

TEST(MarshalBytes, ARefusedDirectReadGivesNoIdentityTwice) {
  // An object block (tag 248: a name and an identity) read as a value, then a back-reference to
  // its name held by value: the direct reader reads the object, then refuses.
  Obj::heap h;
  Obj::t name = h.of_string("E");
  Obj::object* object = h.block(Obj::Object_tag, 2);
  object->fields()[0] = name;
  object->fields()[1] = Obj::t::of_int(100);
  std::string bytes = Obj::vesk_output_value_to_bytes(h.block_of(0, {Obj::t::of_object(object), name}));
  Obj::reset_fresh_ids();
  Arena a;
  auto read = from_bytes<with_object>(bytes, a);
  EXPECT_EQ(read.name, "E");
  EXPECT_EQ(read.object.obj()->fields()[1].to_int(), 1);
}

TEST(MarshalBytes, WritesAndReadsInsideOthers) {
  fixtures f;
  Obj::encoder outer;
  outer.write_int(5);
  EXPECT_EQ(to_bytes(f.names), through_values(f.names));
  EXPECT_EQ(test::data_hex(outer.finish()), "45");
  Obj::read_scope scope;
  Arena a;
  EXPECT_EQ(from_bytes<std::vector<Location::t>>(to_bytes(f.names), a), f.names);
}

TEST(MarshalBytes, ValuesFromAChannel) {
  test::temp_dir dir;
  fixtures f;
  test::write_file(dir.file("v"), to_bytes(f.names) + to_bytes(f.dag));
  auto ic = open_in_bin(dir.file("v"));
  Arena a;
  EXPECT_EQ(input_value<std::vector<Location::t>>(*ic, a), f.names);
  EXPECT_EQ(to_bytes(input_value<const shape*>(*ic, a)), to_bytes(f.dag));
  EXPECT_THROW(input_value<const shape*>(*ic, a), End_of_file);
  std::string cut = to_bytes(f.dag);
  test::write_file(dir.file("cut"), cut.substr(0, cut.size() - 1));
  auto cut_ic = open_in_bin(dir.file("cut"));
  EXPECT_EQ(failure_of([&] { input_value<const shape*>(*cut_ic, a); }),
            "input_value: truncated object");
}

}  // namespace
}  // namespace tavik::Marshal
