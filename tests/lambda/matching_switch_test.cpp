// The match compiler's multi-way tests: the switch compiler's argument over terms, actions
// shared through static exits, chains of constant tests, intervals of integer dispatches and
// the failure actions of tests.
#include "tavik/lambda/matching_switch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/lambda/matching_divide.h"
#include "tests/lambda/matching_fixture.h"
#include "tavik/typing/declarations/parmatch_matrix.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik {
namespace {

using namespace Matching;
using strings = std::vector<std::string>;
using Lambda::lambda;

// The terms under test share one variable x as their argument. Exits serve as actions where
// sharing matters, and the results are compared in printed form.
class Tests_test : public test::Matching_test {
 protected:
  void SetUp() override {
    Matching_test::SetUp();
    x = arg_var("x");
  }
  // The literal is kept as text, so one number can be written in two ways, such as 1. and 1.0.
  static Asttypes::constant flt(const char* text) {
    return Asttypes::Const_float{.literal = text};
  }
  // Equality is tested in the negative, so in the printed terms the first branch is the one taken
  // when the constant does not match.
  const Lambda::primitive* fneq() { return Lambda::make(Lambda::Pfloatcomp{.cmp = Lambda::float_comparison::Fcmp_neq}); }
  const Lambda::primitive* flt_lt() { return Lambda::make(Lambda::Pfloatcomp{.cmp = Lambda::float_comparison::Fcmp_lt}); }
  // The intervals as "low-high:action", each action as printed.
  std::string intervals(const std::pair<Switch::cases, store_t>& r) {
    // An interval holds an index into the store's actions, whether these are marked shared or
    // single. The at() below throws if an interval names an action that is not there.
    std::vector<const lambda*> acts;
    for (const auto& a : r.second.get_shared())
      acts.push_back(std::visit([](const auto& s) { return s.act; }, a));
    std::string out;
    for (const Switch::case_& c : r.first)
      out += (out.empty() ? "" : " ") + std::to_string(c.low) + "-" + std::to_string(c.high) + ":" +
             lam(acts.at(static_cast<size_t>(c.act)));
    return out;
  }
  // Terms with a key (exits), so equal ones share an index.
  static const lambda* X() { return make_exit(101); }
  static const lambda* Y() { return make_exit(102); }
  static const lambda* F() { return make_exit(100); }
  // A term without a key, built anew by each call, for the cases where equal actions must stay
  // apart.
  static const lambda* loop() { return Lambda::make(Lambda::Lwhile{.cond = act(0), .body = act(0)}); }
  const lambda* x = nullptr;
};

TEST_F(Tests_test, SwitchArgument) {
  const SArg a;
  // A variable can be repeated freely, so it is passed on as it stands; the field read below is
  // first bound to a name.
  EXPECT_EQ(lam(a.bind(x, [](const lambda* v) { return v; })), "x");
  EXPECT_EQ(lam(a.bind(field0(x), [](const lambda* v) { return v; })),
            "(let (switcher =a (field 0 x)) switcher)");
  // Offset 0 returns the same node and adds no arithmetic.
  EXPECT_EQ(a.make_offset(x, 0), x);
  EXPECT_EQ(lam(a.make_offset(x, -3)), "(-3+ x)");
  EXPECT_EQ(a.make_is_nonzero(x), x);
  Clflags::native_code = true;
  EXPECT_EQ(lam(a.make_is_nonzero(x)), "(!= x 0)");
  EXPECT_EQ(lam(a.make_isin(act(4), x)), "(not (isout 4 x))");
  // The array maps each value to an index into the actions: values 0, 1 and 2 have indexes 1, 0
  // and 1, which gives the actions 8, 7 and 8.
  EXPECT_EQ(lam(a.make_switch(Debuginfo::Unknown_location{}, x, {1, 0, 1}, {act(7), act(8)})),
            "(switch* x case int 0: 8\n"
            "           case int 1: 7\n"
            "           case int 2: 8)");
}

TEST_F(Tests_test, SharingActions) {
  // The default is always shared; a plain exit stays itself.
  shared_tree<int> t = share_actions_tree<int>({{1, act(5)}, {2, act(6)}, {3, act(5)}}, act(9));
  strings cases;
  for (const auto& [k, l] : t.cases) cases.push_back(lam(l));
  const std::string d = lam(*t.default_);
  // Action 5 is used by keys 1 and 3, so both become the same exit to one handler. Action 6 is
  // used once and stays in place.
  EXPECT_EQ(cases[0], cases[2]);
  EXPECT_EQ(cases[1], "6");
  // Just the prefix is checked, so the test does not depend on which exit number was drawn.
  EXPECT_EQ(d.rfind("(exit", 0), 0u);
  EXPECT_EQ(cases[0].rfind("(exit", 0), 0u);
  // The handlers wrap a body in the catches that the new exits refer to; without them those exits
  // would have no target. The shared actions 9 and 5 must both appear there.
  const std::string wrapped = lam(t.handlers(act(0)));
  EXPECT_NE(wrapped.find(" 9)"), std::string::npos);
  EXPECT_NE(wrapped.find(" 5)"), std::string::npos);
  shared_tree<int> exit_default = share_actions_tree<int>({{1, F()}}, F());
  EXPECT_EQ(lam(*exit_default.default_), "(exit 100)");
  EXPECT_EQ(lam(exit_default.cases[0].second), "(exit 100)");
  // Nothing new was shared, so the body comes back unwrapped.
  EXPECT_EQ(lam(exit_default.handlers(act(0))), "0");

  auto sw = [&](std::vector<int64_t> exits) {
    std::vector<Lambda::switch_case> cs;
    for (size_t i = 0; i < exits.size(); ++i) cs.emplace_back(static_cast<int64_t>(i), make_exit(exits[i]));
    return Lambda::switch_record{.num_consts = static_cast<int64_t>(exits.size()),
                                 .consts = Typing_arena::current().make_list(cs)};
  };
  // Exit 7 occurs three times in five cases, so it becomes the default and the two cases for 8
  // remain.
  Lambda::switch_record r = reintroduce_fail(sw({7, 8, 7, 8, 7}));
  EXPECT_EQ(r.consts.size(), 2u);
  EXPECT_EQ(lam(*r.fail_action), "(exit 7)");
  // With each exit occurring twice, no default is introduced.
  EXPECT_FALSE(reintroduce_fail(sw({7, 8, 7, 8})).fail_action);
  // A tie goes to the exit met first.
  EXPECT_EQ(lam(*reintroduce_fail(sw({9, 4, 4, 9, 4, 9})).fail_action), "(exit 9)");
}

TEST_F(Tests_test, TestSequences) {
  // Passed in place of a less-than primitive to say that the constants cannot be ordered by a
  // test.
  const Lambda::primitive* ignore = constant_node<Lambda::Pignore>();
  auto seq = [&](std::optional<const lambda*> fail, const Lambda::primitive* lt, constant_cases l) {
    return lam(make_test_sequence(Debuginfo::Unknown_location{}, fail, fneq(), lt, x, l));
  };
  // The constants are tested in sorted order. Without a failure action the last one, 3., needs no
  // test, since it is all that is left.
  EXPECT_EQ(seq(std::nullopt, flt_lt(), {{flt("3."), act(3)}, {flt("1."), act(1)}, {flt("2."), act(2)}}),
            "(if (!=. x 1.) (if (!=. x 2.) 3 2) 1)");
  // 1. and 1.0 are the same number, so the second clause can never be reached and its action 2 is
  // dropped.
  EXPECT_EQ(seq(std::nullopt, flt_lt(), {{flt("1."), act(1)}, {flt("1.0"), act(2)}, {flt("2."), act(3)}}),
            "(if (!=. x 1.) 3 1)");
  // Four constants are first cut in half by a less-than test at 3., then each half is tested one
  // by one. Both halves must end in the failure, as a value may equal none of the constants.
  EXPECT_EQ(seq(F(), flt_lt(),
                {{flt("1."), act(1)}, {flt("2."), act(2)}, {flt("3."), act(3)}, {flt("4."), act(4)}}),
            "(if (<. x 3.) (if (!=. x 1.) (if (!=. x 2.) (exit 100) 2) 1)\n"
            "  (if (!=. x 3.) (if (!=. x 4.) (exit 100) 4) 3))");
  // The same four constants without a less-than primitive give a linear chain, with 4 as the
  // untested last case.
  EXPECT_EQ(seq(std::nullopt, ignore,
                {{flt("1."), act(1)}, {flt("2."), act(2)}, {flt("3."), act(3)}, {flt("4."), act(4)}}),
            "(if (!=. x 1.) (if (!=. x 2.) (if (!=. x 3.) 4 3) 2) 1)");
  // No constants and no failure action leave nothing to return.
  EXPECT_THROW(do_tests_nofail(Debuginfo::Unknown_location{}, fneq(), x, {}), Misc::Fatal_error);
}

TEST_F(Tests_test, Intervals) {
  struct row {
    std::optional<const lambda*> fail;
    int_cases cases;
    std::string intervals;
  };
  // With a failure action, gaps between the keys are filled by it: keys 97 and 98, given out of
  // order, leave 0-96 and 99-255 failing. Without one, a missing value cannot occur, so {0, 2}
  // with equal actions may merge into 0-2, while the hole at 2 in {0, 1, 3} belongs to no
  // interval.
  const std::vector<row> rows = {
      {F(), {{98, Y()}, {97, X()}}, "0-96:(exit 100) 97-97:(exit 101) 98-98:(exit 102) 99-255:(exit 100)"},
      {F(), {{3, X()}, {7, X()}}, "0-2:(exit 100) 3-3:(exit 101) 4-6:(exit 100) 7-7:(exit 101) 8-9:(exit 100)"},
      {F(), {{3, X()}, {5, F()}}, "0-2:(exit 100) 3-3:(exit 101) 4-5:(exit 100)"},
      {F(), {}, "0-9:(exit 100)"},
      {std::nullopt, {{0, X()}, {1, X()}, {3, Y()}}, "0-1:(exit 101) 3-3:(exit 102)"},
      {std::nullopt, {{0, X()}, {2, X()}}, "0-2:(exit 101)"},
      // Unkeyed actions are never shared, even when equal.
      {std::nullopt, {{0, loop()}, {1, loop()}}, "0-0:(while 0 0) 1-1:(while 0 0)"},
  };
  for (const row& r : rows) {
    // The upper bound is read off the expected text: 255 where that number appears, otherwise 9.
    const int64_t high = r.intervals.find("255") != std::string::npos ? 255 : 9;
    EXPECT_EQ(intervals(as_interval(r.fail, 0, high, r.cases).second), r.intervals);
  }
  // The first action is shared when the keys after the first have a hole.
  auto [cs, store] = as_interval_nofail({{0, X()}, {1, Y()}, {3, F()}});
  // The keys after the first are 1 and 3, and the hole is at 2.
  EXPECT_TRUE(std::holds_alternative<Switch::Shared_action<const lambda*>>(store.get_shared()[0]));
  auto [cs2, store2] = as_interval_nofail({{0, X()}, {2, Y()}});
  // Here 2 is the one key after the first. The missing 1 lies before it and does not count as a
  // hole, so the action stays single.
  EXPECT_TRUE(std::holds_alternative<Switch::Single_action<const lambda*>>(store2.get_shared()[0]));
  // Without cases the edges are those of the whole range.
  EXPECT_EQ(get_edges(0, 9, {}), (std::pair<int64_t, int64_t>{0, 9}));
  // Bounds at the ends of the range.
  EXPECT_EQ(intervals(as_interval(F(), INT64_MIN, INT64_MAX, {{INT64_MAX, X()}}).second),
            "-9223372036854775808-9223372036854775806:(exit 100) 9223372036854775807-9223372036854775807:(exit 101)");
  // In the range 0-2 both neighbours of 1 fail, so a single test replaces two bounds.
  EXPECT_EQ(lam(call_switcher(Debuginfo::Unknown_location{}, F(), x, 0, 2, {{1, X()}})),
            "(if (!= x 1) (exit 100) (exit 101))");
  // A final failing run short of high inside a jump table would leave the values above it
  // without a case: refused.
  int_cases dense;
  // Ten different exits keep the keys from merging into runs. Key 10 then forms the last failing
  // run, ending at 10 while the range goes on to 20.
  for (int i = 0; i < 10; ++i) dense.push_back({i, make_exit(200 + i)});
  dense.push_back({10, F()});
  EXPECT_THROW(call_switcher(Debuginfo::Unknown_location{}, F(), x, 0, 20, dense), Assert_failure);
}

TEST_F(Tests_test, FailureActions) {
  const Context::t ctx = Context::start(1);
  // Partial matching with no default has nowhere to jump, so there is neither a failure action nor
  // a jump.
  EXPECT_FALSE(mk_failaction_neg(Typedtree::partial::Partial, ctx, {}).fail);
  EXPECT_TRUE(mk_failaction_neg(Typedtree::partial::Partial, ctx, {}).jumps.empty());
  const Default_environment::t defs{{{{pat("A", "t")}}, 4}, {{{pat("_", "t")}}, 5}};
  failaction_neg neg = mk_failaction_neg(Typedtree::partial::Partial, ctx, defs);
  // The first default in the list is the innermost one, so exit 4 is chosen and 5 gets no jump.
  EXPECT_EQ(lam(*neg.fail), "(exit 4)");
  EXPECT_EQ(neg.jumps.size(), 1u);
  // A total match cannot fail, so the defaults are ignored.
  EXPECT_FALSE(mk_failaction_neg(Typedtree::partial::Total, ctx, defs).fail);

  EXPECT_EQ(show(list_as_pat({pat("A", "t"), pat("B", "t"), pat("C", "t")})), "(A|B|C)");
  EXPECT_THROW(list_as_pat({}), Misc::Fatal_error);

  auto seen = [&](std::vector<const char*> ps) {
    std::vector<Parmatch::constructor_pattern> out;
    for (const char* p : ps)
      out.push_back(Parmatch::constructor_pattern_of(
          Patterns::deconstruct(Patterns::view(pat(p, "t"))).first));
    return out;
  };
  strings missing;
  for (const Typedtree::pattern* p : complete_pats_constrs(seen({"A", "D _"}))) missing.push_back(show(p));
  // Of the constructors of t, A and D were seen. The missing ones come with wildcards for their
  // arguments.
  EXPECT_EQ(missing, (strings{"B", "C", "E (_, _)"}));
  // Each missing constructor goes to the innermost default that can match it; those no default
  // matches are left out.
  const Default_environment::t scan{{{{pat("B", "t")}}, 4}, {{{pat("E _", "t")}}, 5}};
  failaction_pos pos = mk_failaction_pos(Typedtree::partial::Partial, seen({"A", "D _"}), ctx, scan);
  // The failure is spread over the listed constructors, so there is no single failure action as
  // well.
  EXPECT_FALSE(pos.fail);
  strings listed;
  for (const auto& [c, l] : pos.cases) listed.push_back(std::string(c->cdesc_name) + "->" + lam(l));
  // B matches the default of exit 4 and E that of exit 5. C matches neither, so it is absent.
  EXPECT_EQ(listed, (strings{"B->(exit 4)", "E->(exit 5)"}));
  EXPECT_EQ(pos.jumps.size(), 2u);
  // Past the row limit: the negative form, no list.
  Clflags::match_context_rows = 2;
  failaction_pos neg_form = mk_failaction_pos(Typedtree::partial::Partial, seen({"A", "D _"}), ctx, scan);
  // One exit to the innermost default now stands for whatever was not seen, as from
  // mk_failaction_neg.
  EXPECT_EQ(lam(*neg_form.fail), "(exit 4)");
  EXPECT_TRUE(neg_form.cases.empty());
}

}  // namespace
}  // namespace tavik
