/*
 * Pins the behaviour of the sets, maps and hash tables that Identifiable::Make builds over a key
 * module, of pairs of such modules, and of the integer and float modules. Expectations are exact
 * texts or whole element lists, so spacing, order and the treatment of duplicates are all fixed by
 * them. Code that writes to standard output or stops with an internal error goes through
 * test::run_forked, whose result carries the written text in out or err. Other checks run directly
 * in the test process.
 */
#include "tavik/utils/identifiable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"
#include "tests/utils/name_ops.h"
#include "tavik/utils/numbers.h"

namespace tavik {
namespace {

using Name = Identifiable::Make<test::name_ops>;
using Int = Numbers::Int;
using int64_map = Int::Map::t<int64_t>;
using bindings = std::vector<std::pair<int64_t, int64_t>>;

// What the code writes on standard error before it stops with an internal error.
std::string fatal_text(const std::function<void()>& code) {
  // The caught exception is dropped without printing, so the text compared is what was written
  // before the throw.
  return test::run_forked([&] {
           try {
             code();
           } catch (const Misc::Fatal_error&) {
             return;
           }
           // Reached only if the code returns normally; the marker then makes the caller's
           // comparison fail with a readable text.
           std_err().output_string("no fatal error");
         })
      .err;
}

TEST(IdentifiableSet, Printers) {
  // The channel form differs from to_string below: parentheses instead of braces, and a leading
  // space.
  auto output = [](const Int::Set::t& s) {
    return test::run_forked([&] {
             Int::Set::output(std_out(), s);
             std_out().flush();
           })
        .out;
  };
  EXPECT_EQ(output(Int::Set::t()), " ( )");
  EXPECT_EQ(output(Int::Set::of_list({3})), " ( 3 )");
  // The duplicate 2 collapses and -1 moves to the front, as sets list elements in increasing
  // order.
  EXPECT_EQ(output(Int::Set::of_list({2, -1, 2})), " ( -1 2 )");

  EXPECT_EQ(Name::Set::to_string(Name::Set::t()), "{ }");
  EXPECT_EQ(Name::Set::to_string(Name::Set::of_list({"b", "a"})), "{ a b }");
  EXPECT_EQ(Format::asprintf("%a", Int::Set::print, Int::Set::of_list({1, 2})), "{ 1 2 }");
  // Too long for one line: the elements fill lines inside the braces.
  std::vector<std::string> many;
  // Two-digit suffixes, 10 to 23, keep text order equal to numeric order. Seven names of 9
  // characters with their spaces and the opening "{ " take 71 columns; an eighth would need 81, so
  // the break falls after element16.
  for (int i = 0; i < 14; ++i) many.push_back("element" + std::to_string(i + 10));
  EXPECT_EQ(Name::Set::to_string(Name::Set::of_list(many)),
            "{ element10 element11 element12 element13 element14 element15 element16\n"
            " element17 element18 element19 element20 element21 element22 element23 }");

  auto print_int = [](Format::formatter& ppf, const int64_t& v) { Format::pp_print_int(ppf, v); };
  // Map::print takes the value printer first, so a closure passed through %t binds it along with
  // the map.
  auto print_map = [&](const Name::Map::t<int64_t>& m) {
    return Format::asprintf("%t",
                            [&](Format::formatter& ppf) { Name::Map::print(print_int, ppf, m); });
  };
  EXPECT_EQ(print_map({}), "{ }");
  EXPECT_EQ(print_map(Name::Map::of_list<int64_t>({{"b", 2}, {"a", 1}})), "{ (a 1) (b 2) }");
}

TEST(IdentifiableSet, OfListAndMap) {
  EXPECT_EQ(Int::Set::of_list({}).cardinal(), 0);
  EXPECT_EQ(Int::Set::of_list({5, 1, 5, 3}).elements(), (std::vector<int64_t>{1, 3, 5}));
  std::vector<int64_t> seen;
  // Halving 1, 4 and 5 gives 0, 2 and 2, so the result must merge equal images and ends with two
  // elements, not three.
  auto halved = Int::Set::map(
      [&](int64_t x) {
        seen.push_back(x);
        return x / 2;
      },
      Int::Set::of_list({4, 5, 1}));
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 4, 5}));  // in increasing order
  EXPECT_EQ(halved.elements(), (std::vector<int64_t>{0, 2}));
}

TEST(IdentifiableMap, Unions) {
  // Key 2 is the only key m1 and m2 share, so the unions below can differ only there.
  int64_map m1 = Int::Map::of_list<int64_t>({{1, 10}, {2, 20}, {2, 21}});
  int64_map m2 = Int::Map::of_list<int64_t>({{2, 200}, {3, 300}});
  EXPECT_EQ(m1.find(2), 21);  // a later pair replaces an earlier one
  EXPECT_EQ(Int::Map::union_right(m1, m2).bindings(), (bindings{{1, 10}, {2, 200}, {3, 300}}));
  EXPECT_EQ(Int::Map::union_left(m1, m2).bindings(), (bindings{{1, 10}, {2, 21}, {3, 300}}));
  std::vector<std::pair<int64_t, int64_t>> calls;
  // The function runs for shared keys only, with the left map's value first: one call (21, 200),
  // giving 221. Keys 1 and 3 keep their values without a call.
  int64_map merged = Int::Map::union_merge(
      [&](int64_t x, int64_t y) {
        calls.emplace_back(x, y);
        return x + y;
      },
      m1, m2);
  EXPECT_EQ(calls, (bindings{{21, 200}}));
  EXPECT_EQ(merged.bindings(), (bindings{{1, 10}, {2, 221}, {3, 300}}));
}

TEST(IdentifiableMap, DisjointUnion) {
  // five and six clash on key 7 with different values; other shares no key with them.
  int64_map five = int64_map().add(7, 5), six = int64_map().add(7, 6),
            other = int64_map().add(8, 1);
  // With eq, a key may occur in both maps as long as the two values are equal.
  Int::Map::disjoint_union_options<int64_t> eq{
      .eq = [](const int64_t& a, const int64_t& b) { return a == b; }};
  EXPECT_EQ(Int::Map::disjoint_union(five, other).bindings(), (bindings{{7, 5}, {8, 1}}));
  EXPECT_EQ(Int::Map::disjoint_union(five, five, eq).bindings(), (bindings{{7, 5}}));
  EXPECT_EQ(fatal_text([&] { Int::Map::disjoint_union(five, six, eq); }),
            ">> Fatal error: Map.disjoint_union 7\n");
  // Without eq, a shared key is fatal even when both sides are the same map.
  EXPECT_EQ(fatal_text([&] { Int::Map::disjoint_union(five, five); }),
            ">> Fatal error: Map.disjoint_union 7\n");
  auto with_print = eq;
  // A value printer extends the message with both values, left map's first.
  with_print.print = [](Format::formatter& ppf, const int64_t& v) { Format::pp_print_int(ppf, v); };
  EXPECT_EQ(fatal_text([&] { Int::Map::disjoint_union(five, six, with_print); }),
            ">> Fatal error: Map.disjoint_union 7 => 5 <> 6\n");
}

TEST(IdentifiableMap, KeysDataAndTransposition) {
  Int::Map::t<int64_t> renaming = Int::Map::of_list<int64_t>({{1, 100}});
  EXPECT_EQ(Int::Map::rename(renaming, 1), 100);
  EXPECT_EQ(Int::Map::rename(renaming, 2), 2);

  // In key order the values are 9, 4, 9. The repeated 9 makes transposition collide on keys 1 and
  // 3, and halving the keys sends 2 and 3 both to 1, where the 9 of key 3 beats the 4 of key 2.
  int64_map m = Int::Map::of_list<int64_t>({{3, 9}, {1, 9}, {2, 4}});
  EXPECT_EQ(Int::Map::keys(m).elements(), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(Int::Map::data(m), (std::vector<int64_t>{9, 4, 9}));
  // Several keys on one value: the largest key wins.
  EXPECT_EQ(Int::Map::transpose_keys_and_data(m).bindings(), (bindings{{4, 2}, {9, 3}}));
  // The set variant loses no key: each value maps to all the keys that held it.
  auto sets = Int::Map::transpose_keys_and_data_set(m);
  EXPECT_EQ(sets.find(9).elements(), (std::vector<int64_t>{1, 3}));
  EXPECT_EQ(sets.find(4).elements(), (std::vector<int64_t>{2}));
  // Keys sent to one key: the larger original key's binding wins.
  EXPECT_EQ(Int::Map::map_keys([](int64_t k) { return k / 2; }, m).bindings(),
            (bindings{{0, 9}, {1, 9}}));
  EXPECT_EQ(Int::Map::of_set([](int64_t e) { return e * e; }, Int::Set::of_list({2, 3})).bindings(),
            (bindings{{2, 4}, {3, 9}}));
}

TEST(IdentifiableTbl, Extras) {
  // Unlike a map, the table keeps both bindings of key 1: find sees the newer 11, while to_list
  // still gives 10 and 11 in the order of insertion.
  auto tbl = Int::Tbl::of_list<int64_t>({{1, 10}, {2, 20}, {1, 11}});
  EXPECT_EQ(tbl.find(1), 11);
  EXPECT_EQ(Int::Tbl::to_list(tbl), (bindings{{1, 10}, {2, 20}, {1, 11}}));
  EXPECT_EQ(Int::Tbl::to_map(tbl).bindings(), (bindings{{1, 11}, {2, 20}}));
  // The pairs are given as 5, 4 but reach the table through a map, hence in increasing key order.
  auto back = Int::Tbl::of_map(Int::Map::of_list<int64_t>({{5, 50}, {4, 40}}));
  EXPECT_EQ(Int::Tbl::to_list(back), (bindings{{4, 40}, {5, 50}}));
  // Mapping drops hidden bindings: only 11 is doubled for key 1, and no 20 from the older 10
  // appears.
  auto doubled = Int::Tbl::map(tbl, [](int64_t v) { return 2 * v; });
  EXPECT_EQ(Int::Tbl::to_list(doubled), (bindings{{1, 22}, {2, 40}}));

  int calls = 0;
  auto square = [&](int64_t k) {
    ++calls;
    return k * k;
  };
  Int::Tbl::t<int64_t> memo;
  EXPECT_EQ(Int::Tbl::memoize(memo, square, 7), 49);
  // The second request for 7 is answered from memo, so the count below stays at 1.
  EXPECT_EQ(Int::Tbl::memoize(memo, square, 7), 49);
  EXPECT_EQ(calls, 1);
}

TEST(IdentifiablePair, Operations) {
  using P = Identifiable::Pair<Int, Name>;
  // The first component decides and the second only breaks ties: b comes before c because 1 < 2,
  // although "c" sorts after "a".
  P::t a{1, "b"}, b{1, "c"}, c{2, "a"};
  EXPECT_LT(P::compare(a, b), 0);
  EXPECT_LT(P::compare(b, c), 0);
  EXPECT_EQ(P::compare(a, a), 0);
  EXPECT_TRUE(P::equal(a, P::t{1, "b"}));
  EXPECT_FALSE(P::equal(a, b));
  // Equal pairs built separately must hash alike, or a table could not find its keys.
  EXPECT_EQ(P::hash(a), P::hash(P::t{1, "b"}));
  // The format has a space and then a break hint after the comma.
  EXPECT_EQ(Format::asprintf("@[%a@]", P::print, a), " (1,  b)");
  // The channel form has no break hint, so one space follows the comma where the formatter gives
  // two.
  auto r = test::run_forked([&] {
    P::output(std_out(), a);
    std_out().flush();
  });
  EXPECT_EQ(r.out, " (1, b)");
  // A pair type module makes containers too.
  using Pairs = Identifiable::Make<P>;
  // The pair printer's own leading space adds to the set's separator, which explains the double
  // spaces before each pair.
  EXPECT_EQ(Pairs::Set::to_string(Pairs::Set::of_list({c, a})), "{  (1,  b)  (2,  a) }");
}

TEST(Numbers, Int) {
  // The upper bound is included, so n gives n + 1 elements and a negative n gives none.
  EXPECT_EQ(Int::zero_to_n(0).elements(), (std::vector<int64_t>{0}));
  EXPECT_EQ(Int::zero_to_n(3).elements(), (std::vector<int64_t>{0, 1, 2, 3}));
  EXPECT_TRUE(Int::zero_to_n(-1).is_empty());
  // The ends of a signed 63-bit range, 2^63 - 1 apart: compare must keep the right sign even at
  // that distance.
  const int64_t min_int = -(int64_t{1} << 62), max_int = (int64_t{1} << 62) - 1;
  EXPECT_LT(Int::compare(min_int, max_int), 0);
  EXPECT_GT(Int::compare(max_int, min_int), 0);
  EXPECT_EQ(Int::to_string(-42), "-42");
  EXPECT_EQ(Int::hash(-5), -5);
}

TEST(Numbers, SmallIntegerRanges) {
  EXPECT_EQ(Numbers::Int8::to_int(Numbers::Int8::of_int_exn(-128)), -128);
  EXPECT_EQ(Numbers::Int8::to_int(Numbers::Int8::of_int_exn(127)), 127);
  EXPECT_EQ(Numbers::Int8::to_int(Numbers::Int8::one), 1);
  EXPECT_EQ(Numbers::Int16::to_int(Numbers::Int16::of_int_exn(-32768)), -32768);
  EXPECT_EQ(Numbers::Int16::to_int(Numbers::Int16::of_int64_exn(32767)), 32767);
  // Each entry holds a failing conversion and the message expected after the fatal error prefix.
  // The values sit just past the limits, except 2^40: its low 16 bits are all zero, so a range
  // test made after narrowing would miss it.
  struct {
    std::function<void()> code;
    std::string text;
  } failures[] = {
      {[] { Numbers::Int8::of_int_exn(128); }, "Int8.of_int_exn: 128 is out of range"},
      {[] { Numbers::Int8::of_int_exn(-129); }, "Int8.of_int_exn: -129 is out of range"},
      {[] { Numbers::Int16::of_int_exn(32768); }, "Int16.of_int_exn: 32768 is out of range"},
      {[] { Numbers::Int16::of_int64_exn(32768); }, "Int16.of_int64_exn: 32768 is out of range"},
      {[] { Numbers::Int16::of_int64_exn(int64_t{1} << 40); },
       "Int16.of_int64_exn: 1099511627776 is out of range"},
  };
  for (const auto& f : failures) EXPECT_EQ(fatal_text(f.code), ">> Fatal error: " + f.text + "\n");
}

TEST(Numbers, Float) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(Numbers::Float::equal(nan, nan));
  // Ordering departs from equality here: compare treats nan as equal to itself and places it below
  // everything, -inf included. Sets depend on this, which is why nan and -nan count as one element
  // below.
  EXPECT_EQ(Numbers::Float::compare(nan, nan), 0);
  EXPECT_LT(Numbers::Float::compare(nan, -inf), 0);
  EXPECT_GT(Numbers::Float::compare(1.0, nan), 0);
  EXPECT_LT(Numbers::Float::compare(-1.0, 2.5), 0);
  EXPECT_EQ(Numbers::Float::Set::of_list({nan, -nan, 1.0}).cardinal(), 2);
  // 0.0 == -0.0 holds for floating point, so the two zeros need one hash despite their different
  // bits.
  EXPECT_EQ(Numbers::Float::hash(0.0), Numbers::Float::hash(-0.0));
  EXPECT_EQ(Numbers::Float::Set::to_string(Numbers::Float::Set::of_list({1.0, 0.5, 1e20, -inf})),
            "{ -inf 0.5 1. 1e+20 }");
  // Direct output writes six decimals, unlike the shortened form the set printer uses for 0.5 and
  // 1.
  auto r = test::run_forked([] {
    Numbers::Float::output(std_out(), 2.5);
    std_out().flush();
  });
  EXPECT_EQ(r.out, "2.500000");
}

}  // namespace
}  // namespace tavik
