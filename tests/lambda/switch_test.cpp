/*
 * Compiles lists of integer ranges, each a low bound, a high bound and an action index, into tests
 * and jump tables, and compares the printed terms. The switch compiler is generic: an argument
 * type supplies the term constructors it calls, and a store maps actions to the indices that the
 * ranges use. A store therefore has to be filled before the ranges are compiled. The later tests
 * work without terms, on the search for the cheapest split, on the joining of range lists and on
 * stores of plain integers.
 */
#include "tavik/lambda/switch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/lambda/lambda.h"
#include "tavik/lambda/printlambda.h"
#include "tests/lambda/terms.h"
#include "tests/support/global_state.h"
#include "tests/typing/idents.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"

namespace tavik {
namespace {

using Lambda::lambda;
using test::cint;
using test::var;

// An argument over intermediate-language terms, as the match compiler's.
struct term_arg {
  using term = const lambda*;
  using test = const lambda*;
  using primitive = const Lambda::primitive*;
  using location = Debuginfo::scoped_location;

  static primitive cmp(Lambda::integer_comparison c) { return Lambda::make(Lambda::Pintcomp{.cmp = c}); }
  primitive prim_eq() const { return cmp(Lambda::integer_comparison::Cmp_eq); }
  primitive prim_ne() const { return cmp(Lambda::integer_comparison::Cmp_ne); }
  primitive prim_le() const { return cmp(Lambda::integer_comparison::Cmp_le); }
  primitive prim_lt() const { return cmp(Lambda::integer_comparison::Cmp_lt); }
  primitive prim_ge() const { return cmp(Lambda::integer_comparison::Cmp_ge); }
  primitive prim_gt() const { return cmp(Lambda::integer_comparison::Cmp_gt); }
  // The continuation receives a term that may be repeated in several tests. A variable is passed
  // on as it is, while anything else is first bound to a new variable so that it is computed once.
  term bind(term a, function_ref<term(term)> k) const {
    const Ident::t* v = nullptr;
    term passed = a;
    if (auto* x = dyn_as<Lambda::Lvar>(a)) {
      v = x->id;
    } else {
      v = Ident::create_local("switcher");
      passed = var(v);
    }
    return Lambda::bind_with_value_kind(Lambda::let_kind::Let_alias, {v, Lambda::Generic_value{}}, a,
                                        k(passed));
  }
  term make_const(int64_t i) const { return cint(i); }
  // A zero offset adds no operation, which is why a table starting at 0 switches on x directly.
  term make_offset(term a, int64_t n) const {
    if (n == 0) return a;
    return tavik::test::prim(Lambda::make(Lambda::Poffsetint{.n = n}), {a});
  }
  term make_prim(primitive p, std::vector<term> args) const {
    return Lambda::make(Lambda::Lprim{.prim = p,
                                      .args = Typing_arena::current().make_list(args),
                                      .loc = Debuginfo::Unknown_location{}});
  }
  // The test holds when x lies outside 0..h, negative values included. One test thus checks both
  // ends of a range once its low bound has been subtracted.
  test make_isout(term h, term x) const { return tavik::test::prim(tavik::test::cprim<Lambda::Pisout>(), {h, x}); }
  test make_isin(term h, term x) const {
    return tavik::test::prim(tavik::test::cprim<Lambda::Pnot>(), {make_isout(h, x)});
  }
  // Bytecode can branch on the integer itself, while native code gets an explicit comparison. The
  // flag is read at each call, so a test may change it between two compilations.
  test make_is_nonzero(term x) const {
    if (Clflags::native_code) return tavik::test::prim(prim_ne(), {x, cint(0)});
    return x;
  }
  test arg_as_test(term x) const { return x; }
  term make_if(test c, term t, term e) const { return tavik::test::if_(c, t, e); }
  // Entry i of cases holds the index of the action for value i, so several values can share one
  // action. There is no fail action, so the caller must have made sure that the argument lies
  // within the table.
  term make_switch(const location& loc, term a, const std::vector<int64_t>& cases,
                   const std::vector<term>& acts) const {
    std::vector<Lambda::switch_case> consts;
    for (size_t i = 0; i < cases.size(); ++i)
      consts.push_back({static_cast<int64_t>(i), acts.at(static_cast<size_t>(cases[i]))});
    return Lambda::make(Lambda::Lswitch{
        .arg = a,
        .sw = {.num_consts = static_cast<int64_t>(cases.size()),
               .consts = Typing_arena::current().make_list(consts),
               .num_blocks = 0,
               .blocks = {},
               .fail_action = std::nullopt},
        .loc = loc});
  }
  // The exit number is drawn at once, but the catch is built later around a finished body. Exits
  // to the handler can thus be created while the body is still under construction. The closure
  // copies the number and the handler because it outlives this call.
  std::pair<int64_t, std::function<term(term)>> make_catch_delayed(term handler) const {
    const int64_t i = Lambda::next_raise_count();
    return {i, [i, handler](term body) { return tavik::test::catch_(body, i, {}, handler); }};
  }
  term make_exit(int64_t i) const { return tavik::test::exit_(i); }
};

// Actions with equal keys share one index in the store. An action that yields no key cannot be
// compared and gets an index of its own.
struct term_keys {
  using key = const lambda*;
  using action = const lambda*;
  static int compare_key(key a, key b) { return Lambda::compare(a, b); }
  static std::optional<key> make_key(action a) { return Lambda::make_key(a); }
};
using term_store = Switch::Store<term_keys>;

class SwitchCompilation : public test::Fresh_state {
 protected:
  // The flag is changed after the base class has set up its state. Without unique numbers
  // variables print as plain x and switcher, so the expected strings do not depend on numbering.
  void SetUp() override {
    test::Fresh_state::SetUp();
    Clflags::unique_ids = false;
  }
  // The actions, one index each, stored in order.
  term_store::store_t store_of(std::vector<const lambda*> acts) {
    // The returned indices are ignored, so an action's position in the list is its index only when
    // the actions all differ. Two equal constants would share an index and move the later ones
    // down.
    auto s = term_store::mk_store();
    for (const lambda* a : acts) s.store({}, a);
    return s;
  }
  // The bounds are the range in which the argument is known to lie. They decide which kinds of
  // test may be used, while the cases decide what is tested.
  std::string zyva(std::pair<int64_t, int64_t> bounds, const Switch::cases& cs,
                   const term_store::store_t& s) {
    return Format::asprintf("%a", Printlambda::lam,
                            switcher_.zyva(Debuginfo::Unknown_location{}, bounds, var(x_), cs, s));
  }
  std::string sequence(const Switch::cases& cs, const term_store::store_t& s) {
    return Format::asprintf("%a", Printlambda::lam, switcher_.test_sequence(var(x_), cs, s));
  }
  Arena arena_;
  // Terms are allocated in the current arena, so this scope must follow the arena it refers to.
  Typing_arena::scope in_arena_{arena_};
  const Ident::t* x_ = test::local("x", 1);
  Switch::Make<term_arg> switcher_;
};

TEST_F(SwitchCompilation, RangeTestsFollowTheBounds) {
  const Switch::cases cs = {{0, 9, 0}, {10, 12, 1}, {13, 20, 0}};
  auto s = store_of({cint(1), cint(2)});
  // Values 10 to 12 become 0 to 2 after subtracting 10. For x = 9 the result is -1, which is
  // outside, so action 0 is chosen and prints 1; x = 11 gives 1, which is inside, and prints 2.
  EXPECT_EQ(zyva({0, 20}, cs, s), "(let (switcher =a (-10+ x)) (if (isout 2 switcher) 1 2))");
  EXPECT_TRUE(switcher_.search().ok_inter());
  // Over the wider bounds the interval test is given up and the same range takes two comparisons,
  // one at each end.
  EXPECT_EQ(zyva({0, 100000}, cs, s), "(if (>= x 10) (if (>= x 13) 1 2) 1)");
  // The searcher keeps the mode of the last compilation, so this has to be read before the next
  // call.
  EXPECT_FALSE(switcher_.search().ok_inter());
  // A single value in the middle: an equality test in either mode.
  const Switch::cases single = {{0, 9, 0}, {10, 10, 1}, {11, 20, 0}};
  EXPECT_EQ(zyva({0, 20}, single, s), "(if (!= x 10) 1 2)");
  EXPECT_EQ(zyva({0, 100000}, single, s), "(if (!= x 10) 1 2)");
}

TEST_F(SwitchCompilation, TestsWithoutTables) {
  // Action i prints as i + 1 throughout this test, so action 2 appears as 3 in the expected
  // strings.
  auto s = store_of({cint(1), cint(2), cint(3)});
  // One case, or one action: no test.
  EXPECT_EQ(sequence({{0, 5, 2}}, s), "3");
  // Both ranges lead to action 1, so the value of x cannot matter and the action stands alone.
  EXPECT_EQ(sequence({{0, 5, 1}, {6, 9, 1}}, s), "2");
  // {0} against {1}: the argument itself is the test, the 1-case in the then-branch.
  EXPECT_EQ(sequence({{0, 0, 0}, {1, 1, 1}}, s), "(if x 2 1)");
  // {0} against more than {1}: a nonzero test, which in native code compares with 0.
  EXPECT_EQ(sequence({{0, 0, 0}, {1, 5, 1}}, s), "(if x 2 1)");
  Clflags::native_code = true;
  EXPECT_EQ(sequence({{0, 0, 0}, {1, 5, 1}}, s), "(if (!= x 0) 2 1)");
  Clflags::native_code = false;
  // A bound of 1 that does not start at 0 compares with 0.
  EXPECT_EQ(sequence({{-5, 0, 0}, {1, 5, 1}}, s), "(if (> x 0) 2 1)");
  // Other bounds compare with the bound, the costlier side in the then-branch.
  EXPECT_EQ(sequence({{0, 3, 0}, {4, 9, 1}}, s), "(if (>= x 4) 2 1)");
  // Single values are tested for equality when that saves tests: two here, against three
  // comparisons.
  EXPECT_EQ(sequence({{0, 3, 0}, {4, 4, 1}, {5, 5, 2}, {6, 9, 0}}, s),
            "(if (!= x 4) (if (!= x 5) 1 3) 2)");
}

TEST_F(SwitchCompilation, DenseRunsBecomeJumpTables) {
  auto s = store_of({cint(10), cint(11), cint(12)});
  // Three neighbouring single values with three different actions are dense enough for a table,
  // and since the first is 0 no offset is needed.
  EXPECT_EQ(zyva({0, 2}, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, s),
            "(switch* x case int 0: 10\n"
            "           case int 1: 11\n"
            "           case int 2: 12)");
  // A table that does not start at 0 rebases its scrutinee.
  EXPECT_EQ(zyva({0, 20}, {{5, 5, 0}, {6, 6, 1}, {7, 7, 2}}, s),
            "(let (switcher =a (-5+ x))\n"
            "  (switch* switcher case int 0: 10\n"
            "                    case int 1: 11\n"
            "                    case int 2: 12))");
}

TEST_F(SwitchCompilation, SharedActionsBecomeExits) {
  auto s = term_store::mk_store();
  // A term with an operation in it, unlike the constants in the other tests, so that the shared
  // action is easy to recognise in the output.
  const lambda* big = test::add(var(x_), cint(7));
  // The action is declared shared when stored, before any range uses it. It keeps index 0 and the
  // constant after it gets 1, which the ranges below rely on.
  EXPECT_EQ(s.store_shared({}, big), 0);
  EXPECT_EQ(s.store({}, cint(1)), 1);
  // For x = 3 the offset gives -2, outside 0..4, so the exit is raised and the handler computes 3
  // + 7. The unshared constant stays in place.
  EXPECT_EQ(zyva({0, 20}, {{0, 4, 0}, {5, 9, 1}, {10, 20, 0}}, s),
            "(catch (let (switcher =a (-5+ x)) (if (isout 4 switcher) (exit 1) 1))\n"
            " with (1) (+ x 7))");
}

TEST_F(SwitchCompilation, ActionsOutsideTheStoreAreRefused) {
  auto s = store_of({cint(1), cint(2)});
  // Two actions have the indices 0 and 1, so index 2 is the first invalid one.
  EXPECT_THROW(zyva({0, 20}, {{0, 4, 0}, {5, 9, 2}}, s), Invalid_argument);
  EXPECT_THROW(sequence({{0, 4, 3}}, s), Invalid_argument);
  // An empty list of ranges is a broken precondition and not a bad index, hence the different
  // exception.
  EXPECT_THROW(zyva({0, 20}, {}, s), Assert_failure);
}

TEST_F(SwitchCompilation, MemoTableKeysOnShapes) {
  Switch::searcher& sr = switcher_.search();
  // The mode is set by hand because no compilation runs here to derive it from bounds.
  sr.set_ok_inter(true);
  // Same shape, other bounds and action numbers: one entry.
  sr.opt_count(Switch::cases{{0, 3, 5}, {4, 4, 6}, {5, 9, 5}});
  const size_t n = sr.memo_size();
  // Both lists read as first action, second action, first action over adjoining ranges with a
  // single value in the middle. The key ignores the actual numbers, so the stored answer is
  // reused.
  auto again = sr.opt_count(Switch::cases{{100, 200, 1}, {201, 201, 0}, {202, 300, 1}});
  EXPECT_EQ(sr.memo_size(), n);
  // The split names positions in the list, here the middle case alone, and not values of the
  // argument. That is what lets one answer serve lists with other bounds.
  EXPECT_EQ(again.first, Switch::split(Switch::Split_interval{1, 1}));
  // A gap changes the shape.
  sr.opt_count(Switch::cases{{0, 3, 5}, {4, 4, 6}, {7, 9, 5}});
  // The last range now starts at 7 instead of 5, so 5 and 6 are uncovered and the earlier entry
  // must not be reused.
  EXPECT_GT(sr.memo_size(), n);
  // Changing the mode empties the table, since splits found with interval tests allowed need not
  // be available without them.
  sr.set_ok_inter(false);
  EXPECT_EQ(sr.memo_size(), 0u);
}

TEST(SwitchSearch, CaseAppendFillsTheHole) {
  using Switch::case_append;
  using Switch::cases;
  // Equal actions merge, stretched down to the case before and up to the case after.
  EXPECT_EQ(case_append(cases{{0, 1, 0}, {5, 6, 1}}, cases{{9, 9, 1}, {10, 12, 2}}),
            (cases{{0, 1, 0}, {2, 9, 1}, {10, 12, 2}}));
  // The joined case for action 1 runs from 2, just after the case before it, to 13, just before
  // 14. Cases beyond the joint are copied unchanged.
  EXPECT_EQ(case_append(cases{{0, 1, 0}, {5, 6, 1}}, cases{{9, 9, 1}, {14, 15, 2}, {16, 17, 0}}),
            (cases{{0, 1, 0}, {2, 13, 1}, {14, 15, 2}, {16, 17, 0}}));
  // Different actions: the wider side stretches, single values keep the gap.
  EXPECT_EQ(case_append(cases{{0, 2, 0}}, cases{{6, 6, 1}}), (cases{{0, 5, 0}, {6, 6, 1}}));
  EXPECT_EQ(case_append(cases{{0, 0, 0}}, cases{{6, 8, 1}}), (cases{{0, 0, 0}, {1, 8, 1}}));
  // Stretching either side would turn an equality test on one value into a range, so 1 to 5 stay
  // uncovered.
  EXPECT_EQ(case_append(cases{{0, 0, 0}}, cases{{6, 6, 1}}), (cases{{0, 0, 0}, {6, 6, 1}}));
  EXPECT_EQ(case_append(cases{}, cases{{6, 6, 1}}), (cases{{6, 6, 1}}));
}

TEST(SwitchSearch, Density) {
  Switch::searcher sr;
  // Three consecutive single values with different outer actions.
  EXPECT_TRUE(sr.dense(Switch::cases{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, 0, 2));
  // The values are just as close together, but the outer actions agree, so testing for the middle
  // value alone is enough.
  EXPECT_FALSE(sr.dense(Switch::cases{{0, 0, 0}, {1, 1, 1}, {2, 2, 0}}, 0, 2));
  // Bounds at the ends of the integers: no overflow, not dense.
  const int64_t lo = -4611686018427387904, hi = 4611686018427387903;
  // The number of values from lo to hi is 2 to the power 63, one more than a signed 64-bit integer
  // can hold, so the size must not be computed naively.
  EXPECT_FALSE(sr.dense(Switch::cases{{lo, lo, 0}, {lo + 1, 0, 1}, {1, 1, 2}, {2, hi, 3}}, 0, 3));
}

TEST(SwitchStores, IndicesAndSharing) {
  struct int_keys {
    using key = int;
    using action = int;
    // Gives 1, 0 or -1 without subtracting the operands, which could overflow for distant values.
    static int compare_key(int a, int b) { return (a > b) - (a < b); }
    // Negative actions have no key.
    static std::optional<int> make_key(int a) { return a < 0 ? std::nullopt : std::optional(a); }
  };
  using store = Switch::Store<int_keys>;
  auto shared = [](const Switch::shared_action<int>& a) {
    return std::holds_alternative<Switch::Shared_action<int>>(a);
  };
  auto s = store::mk_store();
  EXPECT_TRUE(s.get().empty());
  EXPECT_TRUE(s.get_shared().empty());
  EXPECT_EQ(s.store({}, 7), 0);
  // The second 7 finds the entry of the first and returns its index. This repeated use is also
  // what makes the entry shared.
  EXPECT_EQ(s.store({}, 7), 0);
  EXPECT_EQ(s.store({}, -1), 1);
  // Without a key the store cannot tell that the actions are equal, so each -1 takes a new index
  // and neither is shared.
  EXPECT_EQ(s.store({}, -1), 2);
  EXPECT_EQ(s.store_shared({}, 8), 3);
  // Plain storing also finds an entry made by store_shared, so the index stays 3.
  EXPECT_EQ(s.store({}, 8), 3);
  EXPECT_EQ(s.get(), (std::vector<int>{7, -1, -1, 8}));
  auto sh = s.get_shared();
  ASSERT_EQ(sh.size(), 4u);
  EXPECT_TRUE(shared(sh[0]));
  EXPECT_FALSE(shared(sh[1]));
  EXPECT_FALSE(shared(sh[2]));
  EXPECT_TRUE(shared(sh[3]));
  auto once = store::mk_store();
  once.store_shared({}, 5);
  // One store_shared call is enough, whereas a plain store needs a second use before its action
  // counts as shared.
  EXPECT_TRUE(shared(once.get_shared()[0]));
}

}  // namespace
}  // namespace tavik
