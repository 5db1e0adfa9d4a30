// The match compiler's driver and the partiality of whole matches: clause matrices of typed
// patterns compiled under the top-level handler, compared as the term printer shows them.
#include "tavik/lambda/matching_compile.h"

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
using clauses_t = std::vector<std::pair<const T::pattern*, const lambda*>>;

class Driver_test : public test::Matching_test {
 protected:
  void SetUp() override {
    Matching_test::SetUp();
    x = arg_var("x");
  }
  // The whole match of arg against the clauses, Match_failure at the unknown location.
  std::string match(const clauses_t& clauses, T::partial partial, const lambda* arg = nullptr,
                    Lambda::let_kind kind = Lambda::let_kind::Let_strict) {
    std::vector<initial_clause> cs;
    for (const auto& [p, a] : clauses) cs.push_back({{p}, a});
    const Debuginfo::scopes* scopes = Debuginfo::Scoped_location::empty_scopes();
    return lam(toplevel_handler<initial_clause>(
        scopes, Location::none, Fail_with_match_failure{}, partial, {{arg ? arg : x, kind}}, cs,
        [&](T::partial p, const clause_matrix<initial_clause>& m) {
          return compile_match(scopes, std::nullopt, p, Context::start(1), m);
        }));
  }
  // The variable bound by the first argument of a constructor pattern.
  static const lambda* bound(const T::pattern* p, size_t k = 0) {
    const T::pattern* a = as<T::Tpat_construct>(p->pat_desc)->args[k];
    return var(as<T::Tpat_var>(a->pat_desc)->id);
  }
  static const lambda* var(const Ident::t* id) { return test::var(id); }
  const lambda* x = nullptr;
};

TEST_F(Driver_test, Options) {
  const T::pattern* some = pat("Some y", "int option");
  EXPECT_EQ(match({{pat("None", "int option"), act(0)}, {some, bound(some)}}, T::partial::Total),
            "(if x (let (y =a (field 0 x)) y) 0)");
  Clflags::native_code = true;
  EXPECT_EQ(match({{pat("None", "int option"), act(0)}, {some, bound(some)}}, T::partial::Total),
            "(if (isint x) 0 (let (y =a (field 0 x)) y))");
}

TEST_F(Driver_test, GroupsAndExits) {
  // The group after the wildcard is never reached: no handler for it.
  EXPECT_EQ(match({{pat("A", "t"), act(1)}, {pat("_", "t"), act(2)}, {pat("B", "t"), act(3)}}, T::partial::Total),
            "(catch (if (isint x) (if x (exit 2) 1) (exit 2)) with (2) 2)");
  // A partial match that cannot fail gets no failure code, but takes its exit number.
  const int64_t before = Lambda::next_raise_count();
  EXPECT_EQ(match({{pat("_", "t"), act(1)}}, T::partial::Partial), "1");
  EXPECT_EQ(Lambda::next_raise_count(), before + 2);
  // Or-patterns: each alternative jumps to the handler of its clause.
  EXPECT_EQ(match({{pat("(A | B | C)", "t"), act(1)}, {pat("(D _ | E _)", "t"), act(2)}}, T::partial::Partial),
            "(catch\n"
            "  (catch (if (isint x) (exit 7) (let (*match* =a (field 0 x)) (exit 8)))\n"
            "   with (7) 1)\n"
            " with (8) 2)");
  // A partial match that can fail: the failure handler at its exit.
  EXPECT_EQ(match({{pat("D 1", "t"), act(1)}}, T::partial::Partial),
            "(catch\n"
            "  (switch x\n"
            "   case tag 0: (let (*match* =a (field 0 x)) (if (!= *match* 1) (exit 9) 1))\n"
            "   default: (exit 9))\n"
            " with (9) (raise (makeblock 0 (global Match_failure!) [0: \"_none_\" 0 -1])))");
}

TEST_F(Driver_test, FirstClauses) {
  // An unguarded variable: the action alone, the scrutinee named after the variable.
  EXPECT_EQ(match({{pat("z", "t"), act(1)}, {pat("A", "t"), act(2)}}, T::partial::Total, field0(x)),
            "(let (z = (field 0 x)) 1)");
  // A guard failing to the next clause: in its own group when columns remain, patched in place
  // once every column is matched.
  const lambda* g = arg_var("g");
  const lambda* guarded = test::if_(g, act(1), Lambda::static_fail());
  EXPECT_EQ(match({{pat("_", "t"), guarded}, {pat("_", "t"), act(2)}}, T::partial::Total),
            "(catch (if g 1 (exit 2)) with (2) 2)");
  clause_matrix<initial_clause> done{{{{}, guarded}, {{}, act(2)}, {{}, act(3)}}, {}, {}};
  EXPECT_EQ(lam(compile_match(nullptr, std::nullopt, T::partial::Total, Context::start(0), done).first),
            "(if g 1 2)");
  // No variable to name the scrutinee after: "*match*", bound in the one branch that reads it.
  EXPECT_EQ(match({{pat("A", "t"), act(1)}, {pat("D 3", "t"), act(2)}, {pat("_", "t"), act(3)}},
                  T::partial::Total, field0(x), Lambda::let_kind::Let_alias),
            "(let (*match* =a (field 0 x))\n"
            "  (catch\n"
            "    (switch *match*\n"
            "     case int 0: 1\n"
            "     case tag 0:\n"
            "      (let (*match* =a (field 0 *match*)) (if (!= *match* 3) (exit 3) 2))\n"
            "     default: (exit 3))\n"
            "   with (3) 3))");
  // No clause and no default: nowhere to go.
  EXPECT_THROW(compile_match(nullptr, std::nullopt, T::partial::Partial, Context::start(0), {}), Misc::Fatal_error);
}

TEST_F(Driver_test, LoweringBindings) {
  const Ident::t* v = Ident::create_local("v");
  const lambda* a = field0(x);
  const lambda* c = arg_var("c");
  const lambda* use = var(v);
  struct row {
    const lambda* body;
    std::string lowered;
  };
  auto sw = [&](std::optional<const lambda*> fail) {
    return Lambda::make(Lambda::Lswitch{
        .arg = c,
        .sw = {.num_consts = 2,
               .consts = Typing_arena::current().make_list<Lambda::switch_case>({{0, use}}),
               .fail_action = fail},
        .loc = Debuginfo::Unknown_location{}});
  };
  const std::vector<row> rows = {
      {test::if_(c, use, act(2)), "(if c (let (v =a (field 0 x)) v) 2)"},
      {test::if_(c, act(1), use), "(if c 1 (let (v =a (field 0 x)) v))"},
      {test::if_(c, act(1), act(2)), "(if c 1 2)"},
      {test::if_(c, use, use), "(let (v =a (field 0 x)) (if c v v))"},
      {sw(act(3)), "(switch c case int 0: (let (v =a (field 0 x)) v)\n          default: 3)"},
      // The failure action reads v: bound around the whole switch.
      {sw(use), "(let (v =a (field 0 x)) (switch c case int 0: v\n                                  default: v))"},
      {test::let_(Ident::create_local("u"), act(1), test::if_(c, use, act(2)), Lambda::let_kind::Let_alias),
       "(let (u =a 1) (if c (let (v =a (field 0 x)) v) 2))"},
      {test::let_(Ident::create_local("u"), act(1), use), "(let (v =a (field 0 x) u = 1) v)"},
  };
  for (const row& r : rows) EXPECT_EQ(lam(lower_bind(v, a, r.body)), r.lowered);
  EXPECT_FALSE(approx_present(v, test::exit_(1, {act(1)})));
  EXPECT_TRUE(approx_present(v, test::seq(act(1), act(2))));
}

TEST_F(Driver_test, Partiality) {
  const lambda* g = arg_var("g");
  const lambda* guarded = test::if_(g, act(1), Lambda::static_fail());
  const T::pattern* mut = pat("{c = 1}", "r");
  EXPECT_EQ(check_partial({{mut, guarded}}, T::partial::Total), T::partial::Partial);
  EXPECT_EQ(check_partial({{mut, act(1)}}, T::partial::Total), T::partial::Total);
  EXPECT_EQ(check_partial({{pat("{a = 1}", "r"), guarded}}, T::partial::Total), T::partial::Total);
  EXPECT_EQ(check_partial({}, T::partial::Total), T::partial::Partial);
  EXPECT_EQ(check_partial({{pat("_", "t"), act(1)}}, T::partial::Partial), T::partial::Partial);
  declare("type lr = { mutable l : int lazy_t }");
  EXPECT_EQ(check_partial_list({{{pat("_", "t"), pat("{l = lazy 1}", "lr")}, act(1)}}, T::partial::Total),
            T::partial::Partial);
  EXPECT_TRUE(has_lazy(pat("Some (lazy _)", "int lazy_t option")));
  EXPECT_FALSE(has_mutable(pat("{a = _}", "r")));

  // Match_failure with the position of the match; a re-raise of the handled exception.
  const Location::t loc{{interned_string("a.qx"), 10, 100, 104}, {interned_string("a.qx"), 10, 100, 110}};
  EXPECT_EQ(lam(failure_handler(Debuginfo::Scoped_location::empty_scopes(), loc, Fail_with_match_failure{})),
            "(raise (makeblock 0 (global Match_failure!) [0: \"a.qx\" 10 4]))");
  EXPECT_EQ(lam(failure_handler(nullptr, loc, Fail_by_reraise{arg_var("e")})), "(reraise e)");
  const lambda* one = act(1);
  EXPECT_EQ(check_total(nullptr, loc, Fail_by_reraise{arg_var("e")}, {}, one, 5), one);
  EXPECT_EQ(lam(check_total(nullptr, loc, Fail_by_reraise{arg_var("e")}, {{5, Context::start(1)}}, one, 5)),
            "(catch 1 with (5) (reraise e))");
}

}  // namespace
}  // namespace tavik
