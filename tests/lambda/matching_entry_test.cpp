// The match compiler's entry points: matches on one value (functions, try-handlers, lets), the
// parameters of tupled functions, pattern lets that never build their tuple, matches on several
// values, and the expansion of string switches.
#include "tavik/lambda/matching.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lambda/matching_fixture.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik {
namespace {

namespace T = Typedtree;
using namespace Matching;
using Lambda::lambda;

class Entry_test : public test::Matching_test {
 protected:
  void SetUp() override {
    Matching_test::SetUp();
    declare("type ext = ..\ntype ext += X of int * int | Y");
    x = arg_var("x");
  }
  const Debuginfo::scopes* scopes() { return Debuginfo::Scoped_location::empty_scopes(); }
  // The variables a pattern binds, as terms, in binding order.
  static std::vector<const lambda*> vars_of(const T::pattern* p) {
    std::vector<const lambda*> out;
    for (const T::bound_ident& b : T::pat_bound_idents_full(p)) out.push_back(test::var(b.id));
    return out;
  }
  static const lambda* tuple(std::initializer_list<const lambda*> ts) {
    return test::prim(Lambda::make(Lambda::Pmakeblock{.tag = 0, .mut = Asttypes::mutable_flag::Immutable}), ts);
  }
  static const lambda* call(const char* f) { return test::apply(arg_var(f), {Lambda::lambda_unit()}); }
  const lambda* x = nullptr;
};

TEST_F(Entry_test, MatchingOneValue) {
  const T::pattern* some = pat("Some y", "int option");
  EXPECT_EQ(lam(for_function(scopes(), Location::none, std::nullopt, x,
                             {{pat("None", "int option"), act(0)}, {some, vars_of(some)[0]}}, T::partial::Total)),
            "(if x (let (y =a (field 0 x)) y) 0)");
  // A try-handler re-raises what it does not catch.
  const lambda* e = arg_var("e");
  EXPECT_EQ(lam(for_trywith(scopes(), Location::none, e, {{pat("Y", "ext"), act(1)}})),
            "(catch (if (== e Y) 1 (exit 1)) with (1) (reraise e))");
  // A let of a variable: no failure; of a refutable pattern: Match_failure.
  const T::pattern* z = pat("z", "int");
  EXPECT_EQ(lam(simple_for_let(scopes(), Location::none, field0(x), z, vars_of(z)[0])),
            "(let (z = (field 0 x)) z)");
  EXPECT_EQ(lam(simple_for_let(scopes(), Location::none, x, pat("Some _", "int option"), act(1))),
            "(catch (if x (let (*match* =a (field 0 x)) 1) (exit 3)) with (3)\n"
            "  (raise (makeblock 0 (global Match_failure!) [0: \"_none_\" 0 -1])))");
  // Tupled parameters: one column per parameter (the last, all-wildcard row in its own group).
  const Ident::t* x1 = Ident::create_local("x1");
  const Ident::t* x2 = Ident::create_local("x2");
  EXPECT_EQ(lam(for_tupled_function(scopes(), Location::none, {x1, x2},
                                    {{{pat("None", "int option"), pat("_", "int")}, act(1)},
                                     {{pat("_", "int option"), pat("3", "int")}, act(2)},
                                     {{pat("_", "int option"), pat("_", "int")}, act(3)}},
                                    T::partial::Total)),
            "(catch (catch (if x1 (exit 5) 1) with (5) (if (!= x2 3) (exit 4) 2)) with (4)\n"
            "  3)");
}

TEST_F(Entry_test, PatternLets) {
  const lambda* body = act(9);
  const lambda* e = call("f");
  EXPECT_EQ(lam(for_let(scopes(), Location::none, e, pat("_", "int"), body)), "(seq (apply f 0) 9)");
  EXPECT_EQ(lam(for_let(scopes(), Location::none, e, pat("z", "int"), body)), "(let (z =[int] (apply f 0)) 9)");

  const T::pattern* xy = pat("(a, b)", "int * int");
  // The tuple is never built: its components go to copies of a and b (each a one-clause match,
  // taking its exit number), the body is the handler.
  EXPECT_EQ(lam(for_let(scopes(), Location::none, tuple({act(1), act(2)}), xy, body)),
            "(catch (let (b = 2 a = 1) (exit 1 a b)) with (1 a[int] b[int]) 9)");
  // One return point builds it, the other is matched whole.
  EXPECT_EQ(lam(for_let(scopes(), Location::none,
                        test::if_(arg_var("c"), tuple({act(1), act(2)}), arg_var("w")), xy, body)),
            "(catch\n"
            "  (if c (let (b = 2 a = 1) (exit 4 a b))\n"
            "    (let (b =a (field 1 w) a =a (field 0 w)) (exit 4 a b)))\n"
            " with (4 a[int] b[int]) 9)");
  // A raise or a jump is left as it is.
  const lambda* raise = test::prim(Lambda::make(Lambda::Praise{.mode = Lambda::raise_mode::Raise}), {arg_var("r")});
  EXPECT_EQ(lam(for_let(scopes(), Location::none, test::if_(arg_var("c"), tuple({act(1), act(2)}), raise), xy, body)),
            "(catch (if c (let (b = 2 a = 1) (exit 8 a b)) (raise r))\n"
            " with (8 a[int] b[int]) 9)");
  // No return point builds a tuple: the ordinary match.
  EXPECT_EQ(lam(for_let(scopes(), Location::none, e, xy, body)),
            "(let (*match* = (apply f 0) b =a (field 1 *match*) a =a (field 0 *match*)) 9)");
  // Nested tuples split all the way down.
  const T::pattern* nested = pat("((a, b), c)", "(int * int) * int");
  EXPECT_EQ(lam(for_let(scopes(), Location::none, tuple({tuple({act(1), act(2)}), act(3)}), nested, body)),
            "(catch (let (c = 3 b = 2 a = 1) (exit 14 a b c))\n"
            " with (14 a[int] b[int] c[int]) 9)");
}

TEST_F(Entry_test, SeveralValues) {
  const T::pattern* xy = pat("(p, q)", "int * int");
  const std::vector<const lambda*> pq = vars_of(xy);
  // Variables: no tuple, no fresh names.
  EXPECT_EQ(lam(for_multiple_match(scopes(), Location::none, {arg_var("a"), arg_var("b")},
                                   {{xy, test::add(pq[0], pq[1])}}, T::partial::Total)),
            "(let (q =a b p =a a) (+ p q))");
  // Calls: bound first, left to right.
  EXPECT_EQ(lam(for_multiple_match(scopes(), Location::none, {call("f"), call("g")},
                                   {{pat("(1, _)", "int * int"), act(1)}, {pat("_", "int * int"), act(2)}},
                                   T::partial::Total)),
            "(let (*match* = (apply f 0) *match* = (apply g 0))\n"
            "  (catch (if (!= *match* 1) (exit 1) 1) with (1) 2))");
  // An alias of the whole tuple builds it.
  const T::pattern* whole = pat("((_, _) as t)", "int * int");
  EXPECT_EQ(lam(for_multiple_match(scopes(), Location::none, {arg_var("a"), arg_var("b")},
                                   {{whole, vars_of(whole)[0]}}, T::partial::Total)),
            "(let (t =a (makeblock 0 a b)) t)");
  // A partial match fails like a match on one value.
  EXPECT_NE(lam(for_multiple_match(scopes(), Location::none, {arg_var("a"), arg_var("b")},
                                   {{pat("(1, 2)", "int * int"), act(1)}}, T::partial::Partial))
                .find("Match_failure"),
            std::string::npos);

  EXPECT_EQ(flatten_pattern(3, pat("_", "int * int * int")).size(), 3u);
  EXPECT_EQ(flatten_pattern(2, xy).size(), 2u);
  EXPECT_THROW(flatten_pattern(2, pat("v", "int * int")), Cannot_flatten);
  EXPECT_THROW(flatten_simple_pattern(2, Patterns::view(pat("1", "int"))), Misc::Fatal_error);
}

TEST_F(Entry_test, StringSwitches) {
  auto cases = [](int n) {
    string_cases out;
    for (int i = 0; i < n; ++i) out.emplace_back(std::string(1, static_cast<char>('a' + i)), act(i));
    return out;
  };
  const Debuginfo::scoped_location loc = Debuginfo::Unknown_location{};
  const std::string eight = lam(expand_stringswitch(loc, x, cases(8), std::nullopt));
  EXPECT_EQ(eight.find("compare"), std::string::npos);
  EXPECT_EQ(eight.find("\"a\""), std::string::npos);  // the first case is taken untested
  EXPECT_EQ(eight.rfind("(if (vesk_string_notequal x #\"b\")", 0), 0u);

  // Nine cases: one comparison with the fifth string, bound to "switch"; each side a chain whose
  // first case is taken untested.
  EXPECT_EQ(lam(expand_stringswitch(loc, x, cases(9), std::nullopt)),
            "(let (switch = (vesk_string_compare x #\"e\"))\n"
            "  (if (< switch 0)\n"
            "    (if (vesk_string_notequal x #\"b\")\n"
            "      (if (vesk_string_notequal x #\"c\")\n"
            "        (if (vesk_string_notequal x #\"d\") 0 3) 2)\n"
            "      1)\n"
            "    (if (< 0 switch)\n"
            "      (if (vesk_string_notequal x #\"g\")\n"
            "        (if (vesk_string_notequal x #\"h\")\n"
            "          (if (vesk_string_notequal x #\"i\") 5 8) 7)\n"
            "        6)\n"
            "      4)))");
  // A default that is not a jump: bound once through a static catch.
  const std::string nine = lam(expand_stringswitch(loc, field0(x), cases(9), act(99)));
  EXPECT_EQ(nine.find("compare"), std::string::npos);
  EXPECT_EQ(nine.rfind("(let (switch = (field 0 x))\n  (catch", 0), 0u);
  const std::string ten = lam(expand_stringswitch(loc, x, cases(10), make_exit(42)));
  EXPECT_NE(ten.find("(vesk_string_compare x #\"f\")"), std::string::npos);
  EXPECT_EQ(ten.find("catch"), std::string::npos);

  const string_split s = split(9, cases(9));
  EXPECT_EQ(s.pivot.first, "e");
  EXPECT_EQ(s.before.size(), 4u);
  EXPECT_EQ(split(10, cases(10)).pivot.first, "f");
}

// Whole matches on the other head kinds: records (every label read, the mutable one strictly),
// strings, arrays, polymorphic variants.
TEST_F(Entry_test, HeadKinds) {
  auto match = [&](std::vector<std::pair<const char*, int64_t>> clauses, const char* type, T::partial partial) {
    case_list cs;
    for (auto [p, a] : clauses) cs.emplace_back(pat(p, type), act(a));
    return lam(for_function(scopes(), Location::none, std::nullopt, x, cs, partial));
  };
  const std::string failure = " (raise (makeblock 0 (global Match_failure!) [0: \"_none_\" 0 -1])))";
  EXPECT_EQ(match({{"{a = 1}", 1}, {"{c = 2}", 2}, {"_", 3}}, "r", T::partial::Total),
            "(catch\n"
            "  (let (*match* =a (field 0 x))\n"
            "    (catch\n"
            "      (if (!= *match* 1) (exit 2)\n"
            "        (let\n"
            "          (*match* =a (field 1 x)\n"
            "           *match* =o (field 2 x)\n"
            "           *match* =a (field 4 x)\n"
            "           *match* =a (field 3 x))\n"
            "          1))\n"
            "     with (2)\n"
            "      (let (*match* =a (field 1 x) *match* =o (field 2 x))\n"
            "        (if (!= *match* 2) (exit 1)\n"
            "          (let (*match* =a (field 4 x) *match* =a (field 3 x)) 2)))))\n"
            " with (1) 3)");
  EXPECT_EQ(match({{"\"a\"", 1}, {"\"b\"", 2}}, "string", T::partial::Partial),
            "(catch (stringswitch x case \"a\": 1\n"
            "                       case \"b\": 2\n"
            "                       default: (exit 3))\n"
            " with (3)" + failure);
  EXPECT_EQ(match({{"[| 1 |]", 1}, {"[| _; _ |]", 2}}, "int array", T::partial::Partial),
            "(catch\n"
            "  (let (len =a (array.length[int] x))\n"
            "    (if (>= len 3) (exit 4)\n"
            "      (switch* len\n"
            "       case int 0: (exit 4)\n"
            "       case int 1:\n"
            "        (let (*match* =o (array.unsafe_get[int] x 0))\n"
            "          (if (!= *match* 1) (exit 4) 1))\n"
            "       case int 2:\n"
            "        (let\n"
            "          (*match* =o (array.unsafe_get[int] x 0)\n"
            "           *match* =o (array.unsafe_get[int] x 1))\n"
            "          2))))\n"
            " with (4)" + failure);
  EXPECT_EQ(match({{"`A", 1}, {"`B _", 2}}, "[`A | `B of int]", T::partial::Total),
            "(if (isint x) 1 (let (*match* =a (field 1 x)) 2))");
}

}  // namespace
}  // namespace tavik
