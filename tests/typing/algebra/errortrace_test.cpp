// Error traces: the order in which explanations are searched, swapping sides, mapping payloads,
// and the builders of errors.
#include "tavik/typing/algebra/errortrace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"

namespace tavik::errortrace_test {
namespace {

using namespace Errortrace;
using Types::type_expr;
using position::First;
using position::Second;

// Fixture for the trace tests. It makes four named type variables after the base class has reset
// the global state, so that a test can tell trace elements apart by the names of their types and
// compare whole traces with ==. The tests build small traces by hand, run one operation over them
// and compare either the result or the order in which a callback met the types.
class ErrortraceTest : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    a = test::types::var("a");
    b = test::types::var("b");
    c = test::types::var("c");
    d = test::types::var("d");
    // A present field with no argument type, shared by the Tags_not_allowed payloads below.
    present = Types::rf_present(std::nullopt);
  }
  type_expr *a, *b, *c, *d;
  const Types::row_field* present;
};

// The name of a type variable, or "?" for a type that is not a variable or is a variable without a
// name, so a wrong type shows up in the compared string instead of crashing the test.
std::string var_name(type_expr* t) {
  auto* v = dyn_as<Types::Tvar>(Types::get_desc(t));
  return v && v->name ? v->name->str() : "?";
}
// The got side of a Diff element, by name.
std::string got_name(const elt<type_expr*>& e) {
  // std::get throws on any element that is not a Diff, so this serves only traces made of Diff
  // elements.
  return var_name(std::get<Diff<type_expr*>>(e).diff.got);
}

TEST_F(ErrortraceTest, ExplainVisitsTheLastElementFirst) {
  // The expected side is d everywhere; only the got side, a, b or c, identifies an element.
  trace<type_expr*> tr{Diff<type_expr*>{{a, d}}, Diff<type_expr*>{{b, d}},
                       Diff<type_expr*>{{c, d}}};
  // (previous, element) pairs met, and the answer when f answers at the n-th call.
  struct {
    // Calls are counted from 1, so 0 is never reached and f declines each time. With 2, f declines
    // on c, answers "b" on the second call, and a is never visited.
    int answer_at;  // 0: never
    std::string calls;
    std::optional<std::string> result;
  } cases[] = {
      {0, "b<c a<b -<a", std::nullopt},
      {1, "b<c", "c"},
      {2, "b<c a<b", "b"},
      {3, "b<c a<b -<a", "a"},
  };
  for (const auto& k : cases) {
    std::string calls;
    int n = 0;
    // prev is the element just before e in the trace, not the one visited before it; it is empty
    // when e is the first element.
    auto r = explain(tr, [&](std::optional<const elt<type_expr*>*> prev,
                             const elt<type_expr*>& e) -> std::optional<std::string> {
      // Writes previous<current, with "-" for no previous element, so the visit of c after b reads
      // "b<c".
      calls += (calls.empty() ? "" : " ") + (prev ? got_name(**prev) : "-") + "<" + got_name(e);
      if (++n == k.answer_at) return got_name(e);
      return std::nullopt;
    });
    EXPECT_EQ(calls, k.calls) << k.answer_at;
    EXPECT_EQ(r, k.result) << k.answer_at;
  }
}

TEST_F(ErrortraceTest, ExplainOnShortTraces) {
  int calls = 0;
  auto count = [&](std::optional<const elt<type_expr*>*> prev,
                   const elt<type_expr*>&) -> std::optional<bool> {
    ++calls;
    // Returns an engaged optional on each call, so explain must stop at the first one. For the
    // one-element trace the answer is false, which must be told apart from no answer.
    return prev.has_value();
  };
  EXPECT_EQ(explain(trace<type_expr*>{}, count), std::nullopt);
  // Checked before the next call to explain, because the counter is shared by both.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(explain(trace<type_expr*>{Diff<type_expr*>{{a, b}}}, count), false);
  EXPECT_EQ(calls, 1);
}

TEST_F(ErrortraceTest, SwappingSides) {
  // One node is used on both sides of the Fixed_row case, so the expected value carries the very
  // same reason as the input.
  auto* why = constant_node<Types::Rigid>();
  // Each element with what swapping must make of it: the payloads of Diff and Incompatible_fields
  // trade places, and the listed kinds that carry a swapped position turn First into Second and
  // back.
  struct {
    elt<type_expr*> before, after;
  } cases[] = {
      {Diff<type_expr*>{{a, b}}, Diff<type_expr*>{{b, a}}},
      {Variant{Tags_not_allowed{First, {{interned_string("A"), present}}}},
       Variant{Tags_not_allowed{Second, {{interned_string("A"), present}}}}},
      {Variant{Fixed_row{Second, Cannot_add_tags{{interned_string("B")}}, why}},
       Variant{Fixed_row{First, Cannot_add_tags{{interned_string("B")}}, why}}},
      {Obj{Missing_field{First, interned_string("m")}},
       Obj{Missing_field{Second, interned_string("m")}}},
      {Obj{Abstract_row{Second}}, Obj{Abstract_row{First}}},
      {Incompatible_fields{interned_string("m"), {a, b}},
       Incompatible_fields{interned_string("m"), {b, a}}},
      // Unchanged: no sides, or kinds that only traces never swapped carry.
      {Variant{No_intersection{}}, Variant{No_intersection{}}},
      {Variant{Incompatible_types_for{interned_string("A")}},
       Variant{Incompatible_types_for{interned_string("A")}}},
      {Variant{Presence_not_guaranteed_for{First, interned_string("A")}},
       Variant{Presence_not_guaranteed_for{First, interned_string("A")}}},
      {Variant{Openness{First}}, Variant{Openness{First}}},
      {Obj{Self_cannot_be_closed{}}, Obj{Self_cannot_be_closed{}}},
      {Escape<type_expr*>{{Equation<type_expr*>{a}, b}},
       Escape<type_expr*>{{Equation<type_expr*>{a}, b}}},
      {Rec_occur{a, b}, Rec_occur{a, b}},
  };
  // Gathers the inputs so that a mixed trace is swapped too, after each element has been swapped
  // alone.
  trace<type_expr*> all;
  for (const auto& k : cases) {
    EXPECT_EQ(swap_trace(trace<type_expr*>{k.before}), trace<type_expr*>{k.after});
    all.push_back(k.before);
  }
  // Guards the next check: a swap that did nothing would also give back the same trace when
  // applied twice.
  EXPECT_NE(swap_trace(all), all);
  EXPECT_EQ(swap_trace(swap_trace(all)), all);
  // The two sides trade places as whole pairs: {b, c} moves to the got side but keeps b before c.
  unification_error expanded{Diff<expanded_type>{{trivial_expansion(a), {b, c}}}};
  EXPECT_EQ(swap_unification_error(expanded),
            (unification_error{Diff<expanded_type>{{{b, c}, trivial_expansion(a)}}}));
  EXPECT_EQ(swap_unification_error(swap_unification_error(expanded)), expanded);
  EXPECT_EQ(swap_position(First), Second);
  EXPECT_EQ(swap_position(Second), First);
}

// Only Diff payloads and the type of an Equation escape are mapped, got before expected and
// element after element; an escape's context is never mapped.
TEST_F(ErrortraceTest, MappingPayloads) {
  // One element for each way a payload can be treated, with a second Diff at the end to show that
  // the mapping carries on past the elements it leaves alone.
  trace<type_expr*> tr{
      Diff<type_expr*>{{a, b}},
      Escape<type_expr*>{{Equation<type_expr*>{c}, d}},
      Escape<type_expr*>{{Constructor{test::types::path("M.t")}, std::nullopt}},
      Escape<type_expr*>{{Univ{a}, std::nullopt}},
      Incompatible_fields{interned_string("m"), {a, b}},
      Rec_occur{c, d},
      Variant{Tags_not_allowed{First, {{interned_string("A"), present}}}},
      Obj{Missing_field{Second, interned_string("m")}},
      Diff<type_expr*>{{d, c}},
  };
  std::string order;
  trace<expanded_type> mapped = map(
      [&](type_expr* t) {
        // Records each call: a and b from the first Diff, c from the Equation, then d and c from
        // the last Diff, hence "abcdc".
        order += var_name(t);
        // Pairing with d makes a mapped type differ from an unmapped one, so a payload mapped by
        // mistake or skipped would be visible in the result.
        return expanded_type{t, d};
      },
      tr);
  EXPECT_EQ(order, "abcdc");
  // Types outside the mapped payloads stay plain: the escape context is still d, and Univ,
  // Incompatible_fields and Rec_occur keep their own variables.
  trace<expanded_type> expected{
      Diff<expanded_type>{{{a, d}, {b, d}}},
      Escape<expanded_type>{{Equation<expanded_type>{{c, d}}, d}},
      Escape<expanded_type>{{Constructor{std::get<Constructor>(
                                 std::get<Escape<type_expr*>>(tr[2]).escape.kind)},
                             std::nullopt}},
      Escape<expanded_type>{{Univ{a}, std::nullopt}},
      Incompatible_fields{interned_string("m"), {a, b}},
      Rec_occur{c, d},
      Variant{Tags_not_allowed{First, {{interned_string("A"), present}}}},
      Obj{Missing_field{Second, interned_string("m")}},
      Diff<expanded_type>{{{d, d}, {c, d}}},
  };
  EXPECT_EQ(mapped, expected);

  escape<type_expr*> e{Equation<type_expr*>{a}, c};
  // The payload may change type altogether: a becomes 7 while the context c remains a type_expr.
  escape<int> m = map_escape([](type_expr*) { return 7; }, e);
  EXPECT_EQ(m, (escape<int>{Equation<int>{7}, c}));
  // Self has no payload, so only the type of the escape changes and the 7 appears nowhere.
  EXPECT_EQ(map_escape([](type_expr*) { return 7; }, escape<type_expr*>{Self{}, c}),
            (escape<int>{Self{}, c}));
  EXPECT_EQ(map_diff([](type_expr* t) { return var_name(t); }, diff<type_expr*>{a, b}),
            (diff<std::string>{"a", "b"}));
}

TEST_F(ErrortraceTest, SubtypingTraces) {
  // Elements here are bare got and expected pairs, without the variant of kinds that the other
  // traces have.
  Subtype::trace<type_expr*> tr{{{a, b}}, {{c, d}}};
  std::string order;
  Subtype::trace<std::string> mapped = Subtype::map(
      [&](type_expr* t) {
        order += var_name(t);
        return var_name(t);
      },
      tr);
  // Got before expected within an element, and the first element before the second.
  EXPECT_EQ(order, "abcd");
  EXPECT_EQ(mapped, (Subtype::trace<std::string>{{{"a", "b"}}, {{"c", "d"}}}));

  Subtype::trace<expanded_type> st{{{trivial_expansion(a), trivial_expansion(b)}}};
  // An empty unification trace is accepted as the second argument; only an empty subtyping trace,
  // tried below, is refused.
  Subtype::error err = Subtype::error_of(st, {});
  EXPECT_EQ(err.trace, st);
  EXPECT_TRUE(err.unification_trace.empty());
  EXPECT_THROW((void)Subtype::error_of({}, {}), Assert_failure);
}

TEST_F(ErrortraceTest, BuildersRefuseEmptyTraces) {
  // The shortest trace the builders accept; each must hand it back unchanged.
  trace<expanded_type> one{Diff<expanded_type>{{trivial_expansion(a), trivial_expansion(b)}}};
  EXPECT_EQ(unification_error_of(one), one);
  EXPECT_EQ(moregen_error_of(one), one);
  equality_error eq = equality_error_of(one, {});
  EXPECT_EQ(eq.trace, one);
  EXPECT_TRUE(eq.subst.empty());
  EXPECT_EQ(equality_error_of(one, {{a, b}}).subst,
            (std::vector<std::pair<type_expr*, type_expr*>>{{a, b}}));
  EXPECT_THROW((void)unification_error_of({}), Assert_failure);
  EXPECT_THROW((void)moregen_error_of({}), Assert_failure);
  // A substitution that is not empty does not make up for an empty trace.
  EXPECT_THROW((void)equality_error_of({}, {{a, b}}), Assert_failure);
}

TEST_F(ErrortraceTest, Positions) {
  // Each %a takes two arguments, a printer and the value to print, so four arguments fill two
  // directives.
  EXPECT_EQ(Format::asprintf("%a %a", print_pos, First, print_pos, Second), "first second");
  // The third argument goes to the got side and the fourth to the expected side.
  EXPECT_EQ(incompatible_fields(interned_string("m"), a, b),
            (Incompatible_fields{interned_string("m"), {a, b}}));
}

}  // namespace
}  // namespace tavik::errortrace_test
