// The comparisons of patterns: the order on constants, compatibility, least upper bounds and
// the patterns that read no mutable state.
#include "tavik/typing/declarations/parmatch_compare.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/typing/pattern_fixture.h"
#include "tavik/typing/declarations/patterns.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/program.h"

namespace tavik::parmatch_compare_test {
namespace {

namespace T = Typedtree;
using T::pattern;

// Fixture for the pattern comparisons. It declares the types that the pattern sources below are
// typed against: t has constructors with no, one and two arguments, u has two constructors of the
// same shape, and r has one mutable field. Most tests are tables of pattern sources, typed by pat
// at a given type and passed to the Parmatch functions, whose results are checked as a boolean, as
// printed text or as an exception.
class Parmatch_compare : public test::Pattern_test {
 protected:
  void SetUp() override {
    Pattern_test::SetUp();
    // Must run before any call of pat that names t, u or r.
    declare(
        "type t = A | B of int | C of t * t\n"
        "type u = P of int | Q of int\n"
        "type r = { a : int; mutable b : t; c : string }");
  }
};

// Reduces a comparison to -1, 0 or 1, so the tests rely on the sign of const_compare and not on
// its magnitude.
int sign(int c) { return (c > 0) - (c < 0); }

TEST_F(Parmatch_compare, ConstantOrder) {
  using namespace Asttypes;
  // Without a second argument the constant has no delimiter, as a string in double quotes.
  auto str = [](const char* s, std::optional<std::string> delim = std::nullopt) {
    return Const_string{s, Location::none, delim};
  };
  // Floats are ordered by value and not by spelling: 0x1p1 is 2 and equals "2.", and 1e1 is above
  // 9.5 although its text sorts first. nan equals itself and comes below the numbers, which keeps
  // the order total.
  const struct {
    constant c1, c2;
    int expected;
  } cases[] = {
      {Const_int{1}, Const_int{2}, -1},
      {Const_int{-3}, Const_int{-3}, 0},
      {Const_char{'a'}, Const_char{'b'}, -1},
      {Const_char{'\xff'}, Const_char{'a'}, 1},  // characters are 0 to 255
      {str("ab"), str("b"), -1},
      {str("a"), str("a", "x"), 0},  // the delimiter does not count
      {str("\xc3"), str("a"), 1},    // bytes compare unsigned
      {str("a"), str("ab"), -1},
      {Const_float{"1.0"}, Const_float{"1."}, 0},
      {Const_float{"1e1"}, Const_float{"9.5"}, 1},
      {Const_float{"0x1p1"}, Const_float{"2."}, 0},
      {Const_float{"1_000."}, Const_float{"1e3"}, 0},
      {Const_float{"-0."}, Const_float{"0."}, 0},
      {Const_float{"nan"}, Const_float{"-1e308"}, -1},
      {Const_float{"nan"}, Const_float{"nan"}, 0},
      {Const_int32{{-1}}, Const_int32{{1}}, -1},
      {Const_int64{{5}}, Const_int64{{5}}, 0},
      {Const_nativeint{{7}}, Const_nativeint{{6}}, 1},
      // different kinds in declaration order
      {Const_int{9}, Const_char{'a'}, -1},
      {Const_float{"1."}, str("1."), 1},
      {Const_int64{{1}}, Const_int32{{2}}, 1},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(sign(Parmatch::const_compare(cases[i].c1, cases[i].c2)), cases[i].expected) << i;
    // Swapping the arguments must negate the sign; a 0 stays 0.
    EXPECT_EQ(sign(Parmatch::const_compare(cases[i].c2, cases[i].c1)), -cases[i].expected) << i;
  }
}

TEST_F(Parmatch_compare, Compatibility) {
  // Two patterns are compatible when some value matches both. C (A, _) and C (_, B 1) share C (A,
  // B 1), whereas an or-pattern fails only if each alternative does, as B 1 against B 2 and B 3.
  // Record fields left out match anything, and arrays of different lengths share no value.
  const struct {
    const char *p, *q, *type;
    bool compatible;
  } cases[] = {
      {"A", "B _", "t", false},
      {"A | B _", "B 1", "t", true},
      {"C (A, _) | A", "C (B 1, _)", "t", false},
      {"x", "C (A, A)", "t", true},
      {"C (A, _)", "C (_, B 1)", "t", true},
      {"C (A, _)", "C (B _, _)", "t", false},
      {"A as x", "A", "t", true},
      {"B 1", "(B 2 as x) | (B 3 as x)", "t", false},
      {"(1, _)", "(_, A)", "int * t", true},
      {"(1, A)", "(1, B _)", "int * t", false},
      {"1", "2", "int", false},
      {"\"a\"", "{x|a|x}", "string", true},
      {"1.0", "1.", "float", true},
      {"{ a = 1; _ }", "{ b = A; _ }", "r", true},
      {"{ a = 1; _ }", "{ a = 2; c = _; _ }", "r", false},
      {"[| 1 |]", "[| 1; 2 |]", "int array", false},
      {"[| x; 2 |]", "[| 1; _ |]", "int array", true},
      {"`A", "`B _", "[ `A | `B of int ]", false},
      {"`B 1", "`B 2", "[ `A | `B of int ]", false},
      {"`B x", "`B 2", "[ `A | `B of int ]", true},
      {"lazy A", "lazy (B _)", "t lazy_t", false},
      {"lazy _", "lazy (B _)", "t lazy_t", true},
  };
  for (const auto& c : cases) {
    const pattern* p = pat(c.p, c.type);
    const pattern* q = pat(c.q, c.type);
    EXPECT_EQ(Parmatch::compat(p, q), c.compatible) << c.p << " / " << c.q;
    // Compatibility is symmetric, so each row is also checked the other way round.
    EXPECT_EQ(Parmatch::compat(q, p), c.compatible) << c.q << " / " << c.p;
  }
  const pattern* a = pat("A", "t");
  const pattern* b = pat("B 1", "t");
  // ab against aa agrees in the first column but sets B 1 against A in the second, which is enough
  // to reject the whole row.
  const std::vector<const pattern*> ab = {a, b}, aa = {a, a}, one = {a};
  EXPECT_TRUE(Parmatch::compats({}, {}));
  EXPECT_TRUE(Parmatch::compats(ab, ab));
  EXPECT_FALSE(Parmatch::compats(ab, aa));
  EXPECT_FALSE(Parmatch::compats(one, ab));  // lists of different lengths
  EXPECT_FALSE(Parmatch::compats(one, {}));
}

// The functor decides with the constructor equality it is given.
struct any_constructors_equal {
  // Treats any two constructors as the same one, so whatever still tells two patterns apart must
  // come from their arguments.
  static bool equal(const Types::constructor_description*, const Types::constructor_description*) {
    return true;
  }
};

TEST_F(Parmatch_compare, CompatOverAnotherConstructorEquality) {
  using loose = Parmatch::Compat<any_constructors_equal>;
  // With the constructors taken as equal, P 1 and Q 1 are left with 1 against 1; the usual
  // instance stops at P against Q.
  EXPECT_TRUE(loose::compat(pat("P 1", "u"), pat("Q 1", "u")));
  EXPECT_FALSE(Parmatch::compat(pat("P 1", "u"), pat("Q 1", "u")));
  // The arguments are still compared: 1 against 2 fails even under the loose equality.
  EXPECT_FALSE(loose::compat(pat("P 1", "u"), pat("Q 2", "u")));
  const std::vector<const pattern*> ps = {pat("P _", "u")}, qs = {pat("Q 3", "u")};
  // The comparison of lists must use the supplied equality as well.
  EXPECT_TRUE(loose::compats(ps, qs));
  EXPECT_FALSE(Parmatch::compats(ps, qs));
}

TEST_F(Parmatch_compare, LeastUpperBounds) {
  // The result matches the values that both patterns match, and a null lub stands for a pair with
  // none. For (A | B 1) as x with B _, the A branch drops out, the alias is lost and B 1 is left
  // without an or-pattern. Where both branches survive they keep the order of the first pattern,
  // as in (A|B 1).
  const struct {
    const char *p, *q, *type, *lub;
  } cases[] = {
      {"A", "B _", "t", nullptr},
      {"A | B _", "B 1", "t", "B 1"},
      {"x", "(1, _)", "int * t", "(1, _)"},
      {"x", "(1, _) as y", "int * t", "(1, _)"},
      {"(1, _)", "(_, A)", "int * t", "(1, A)"},
      {"(1, _)", "(2, _)", "int * t", nullptr},
      {"A | B _", "_", "t", "(A|B _)"},
      {"(A | B 1) as x", "B _", "t", "B 1"},
      {"A | B _", "B 1 | A", "t", "(A|B 1)"},
      {"C ((A | B _), x)", "C (B 1, A)", "t", "C (B 1, A)"},
      {"C (A, _)", "C (B _, _)", "t", nullptr},
      {"{ a = 1; _ }", "{ c = s; _ }", "r", "{a=1; c=s; _ }"},
      {"{ a = 1; b = _; _ }", "{ b = A; _ }", "r", "{a=1; b=A; _ }"},
      {"{ a = 1; _ }", "{ a = 2; _ }", "r", nullptr},
      {"[| 1; _ |]", "[| _; 2 |]", "int array", "[| 1 ; 2 |]"},
      {"[| 1 |]", "[| _; 2 |]", "int array", nullptr},
      {"`B 1", "`B x", "[ `A | `B of int ]", "`B 1"},
      {"`A", "`A", "[ `A | `B of int ]", "`A"},
      {"`A", "`B _", "[ `A | `B of int ]", nullptr},
      {"lazy A", "lazy x", "t lazy_t", "lazy A"},
      {"1", "1", "int", "1"},
      {"\"x\"", "\"y\"", "string", nullptr},
  };
  for (const auto& c : cases) {
    const pattern* p = pat(c.p, c.type);
    const pattern* q = pat(c.q, c.type);
    if (c.lub) {
      const pattern* r = Parmatch::lub(p, q);
      EXPECT_EQ(show(r), c.lub) << c.p << " / " << c.q;
    } else {
      // An empty intersection is reported by the exception, not by a null result.
      EXPECT_THROW(Parmatch::lub(p, q), Parmatch::Empty) << c.p << " / " << c.q;
    }
  }
  // New nodes take the first pattern's type; a new or-pattern the second's fields.
  const pattern* p = pat("(x, _)", "int * t");
  // Neither argument can be returned as it is, since x meets 1 and _ meets A, so lub has to build
  // a new tuple node.
  const pattern* r = Parmatch::lub(p, pat("(1, A)", "int * t"));
  EXPECT_EQ(r->pat_type, p->pat_type);
  EXPECT_TRUE(r->pat_loc.ghost() || r->pat_loc.start_pos() == Location::none.start_pos());
  const pattern* q = pat("_", "t");
  // The or-pattern comes first and the wildcard second, so the location of the result shows which
  // of the two supplied it.
  const pattern* o = Parmatch::lub(pat("A | B _", "t"), q);
  EXPECT_EQ(o->pat_loc.start_pos(), q->pat_loc.start_pos());

  const std::vector<const pattern*> ps = {pat("A | B _", "t"), pat("x", "int")};
  const std::vector<const pattern*> qs = {pat("B 2", "t"), pat("3", "int")};
  // Bounds are taken column by column: A | B _ with B 2 gives B 2, and x with 3 gives 3.
  const std::vector<const pattern*> rs = Parmatch::lubs(ps, qs);
  ASSERT_EQ(rs.size(), 2u);
  EXPECT_EQ(show(rs[0]) + " " + show(rs[1]), "B 2 3");
  // B 2 and A have no common value, so the whole list fails even though the second column, 3 with
  // 3, has a bound.
  const std::vector<const pattern*> bad = {pat("A", "t"), pat("3", "int")};
  EXPECT_THROW(Parmatch::lubs(qs, bad), Parmatch::Empty);
  EXPECT_EQ(Parmatch::Empty().to_string(), "Parmatch.Empty");
}

TEST_F(Parmatch_compare, Inactive) {
  // One active part anywhere makes the whole pattern active, even under a constructor or in one
  // branch of an or-pattern. Naming the mutable field is enough, though its pattern is a wildcard,
  // and so is an array pattern with no elements.
  const struct {
    const char *p, *type;
    bool inactive;
  } cases[] = {
      {"x", "t", true},
      {"\"s\"", "string", true},
      {"C ((A | B _), x)", "t", true},
      {"{ a = 1; c = _; _ }", "r", true},
      {"{ b = A; _ }", "r", false},  // a mutable field
      {"Some { a = 1; b = _; _ }", "r option", false},
      {"[| x |]", "t array", false},
      {"Some [| |]", "t array option", false},
      {"lazy x", "t lazy_t", false},
      {"None | Some (lazy A)", "t lazy_t option", false},
      {"`B x", "[ `A | `B of int ]", true},
      {"(x, 1) as y", "int * int", true},
  };
  for (const auto& c : cases) {
    const pattern* p = pat(c.p, c.type);
    EXPECT_EQ(Parmatch::inactive(T::partial::Total, p), c.inactive) << c.p;
    // Under a partial match even the patterns that read no mutable state are not inactive.
    EXPECT_FALSE(Parmatch::inactive(T::partial::Partial, p)) << c.p;
  }
}

// Patterns nest as deep as the source writes them: the walks end in Stack_overflow on a small
// stack, never in a crash.
TEST_F(Parmatch_compare, DeepPatternsOnASmallStack) {
  // The nodes are built directly in the arena, in a loop, so that making the deep pattern needs no
  // recursion of its own.
  Arena& a = Typing_arena::current();
  const pattern* p = pat("Some x", "int option");
  auto* some = as<T::Tpat_construct>(p->pat_desc);
  // Each turn wraps the pattern so far as the sole argument of another Some, giving 100001 nested
  // constructors. The copies keep the type int option at each level, which does not describe the
  // nesting but is enough for these walks.
  for (int i = 0; i < 100000; ++i) {
    T::pattern n = *p;
    n.pat_desc = a.make(T::Tpat_construct{.lid = some->lid,
                                          .desc = some->desc,
                                          .args = a.make_list({p}),
                                          .existentials = std::nullopt});
    p = a.make(std::move(n));
  }
  // 256 << 10 is 262144 bytes. Only the walks run on this stack; the pattern is already built.
  run_with_stack(size_t{256} << 10, [&] {
    // Comparing the pattern with itself finds the same constructor at each level, so no mismatch
    // can end the walk before the stack runs out.
    EXPECT_THROW(Parmatch::compat(p, p), Stack_overflow);
    EXPECT_THROW(Parmatch::lub(p, p), Stack_overflow);
    // Total is needed here, since a partial match gives false whatever the pattern.
    EXPECT_THROW(Parmatch::inactive(T::partial::Total, p), Stack_overflow);
    EXPECT_THROW(show(p), Stack_overflow);
  });
}

}  // namespace
}  // namespace tavik::parmatch_compare_test
