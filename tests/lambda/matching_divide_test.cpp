// Division of clause matrices by the heads of their first column (keys, cells, the patterns and
// terms of the heads' arguments), and the compilation of the cells and of or-pattern handlers.
#include "tavik/lambda/matching_divide.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lambda/matching_fixture.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik {
namespace {

namespace T = Typedtree;
using namespace Matching;
using strings = std::vector<std::string>;

class Divide_test : public test::Matching_test {
 protected:
  void SetUp() override {
    Matching_test::SetUp();
    declare(
        "type ext = ..\n"
        "type ext += X of int * int\n"
        "type ir = I of { f : int; g : int } | J");
    v = arg_var("v");
  }
  // One clause per (first pattern, second pattern), actions 1, 2, ...; the second column is an
  // int read from w.
  clause_matrix<view_clause> matrix_of(std::vector<std::pair<const char*, const char*>> rows,
                                       const char* type) {
    clause_matrix<view_clause> pm;
    int64_t n = 0;
    for (auto [first, second] : rows)
      pm.cases.push_back(half_simplify_nonempty(v, typed(first, type, ++n, {pat(second, "int")})));
    pm.args = {{v, Lambda::let_kind::Let_strict}, {arg_var("w"), Lambda::let_kind::Let_alias}};
    return pm;
  }
  static const char* kind(Lambda::let_kind k) {
    switch (k) {
      case Lambda::let_kind::Let_strict: return "strict";
      case Lambda::let_kind::Let_alias: return "alias";
      case Lambda::let_kind::Let_strict_optional: return "opt";
    }
    return "";
  }
  // A cell as "rows ; args", each row "patterns -> action", each argument "term/kind".
  std::string text(const cell& c) {
    std::string out;
    for (const initial_clause& r : c.pm.cases) {
      if (!out.empty()) out += " | ";
      out += show_row(r.row) + " -> " + lam(r.action);
    }
    out += " ;";
    for (const argument& a : c.pm.args) out += " " + lam(a.term) + "/" + kind(a.kind);
    return out;
  }
  template <class K>
  strings texts(const division<K>& d) {
    strings out;
    for (const auto& [k, c] : d.cells) out.push_back(text(c));
    return out;
  }
  head head_of(const char* source, const char* type) {
    return Patterns::deconstruct(Patterns::view(pat(source, type))).first;
  }
  const Context::t start = Context::start(2);
  const Lambda::lambda* v = nullptr;
};

// The kinds dispatched on without argument terms: constants (keys by value, cells ordered by
// the last row of each key), constructors, arrays.
TEST_F(Divide_test, KeyedDivisions) {
  EXPECT_EQ(texts(divide_constant(start, matrix_of({{"1", "_"}, {"2", "5"}, {"1", "6"}}, "int"))),
            (strings{"5 -> 2 ; w/alias", "_ -> 1 | 6 -> 3 ; w/alias"}));
  EXPECT_EQ(texts(divide_constant(start, matrix_of({{"1.0", "_"}, {"1.", "_"}}, "float"))),
            strings{"_ -> 1 | _ -> 2 ; w/alias"});

  EXPECT_EQ(texts(divide_constructor(nullptr, start,
                                     matrix_of({{"A", "_"}, {"E (x, 1)", "2"}, {"D _", "_"}, {"E _", "_"}}, "t"))),
            (strings{"_ -> 1 ; w/alias", "_ _ -> 3 ; (field 0 v)/alias w/alias",
                     "x 1 2 -> 2 | _ _ _ -> 4 ; (field 0 v)/alias (field 1 v)/alias w/alias"}));
  // An extension's fields start after the constructor; an inline record is the value itself.
  EXPECT_EQ(texts(divide_constructor(nullptr, start, matrix_of({{"X (a, b)", "_"}}, "ext"))),
            strings{"a b _ -> 1 ; (field 1 v)/alias (field 2 v)/alias w/alias"});
  EXPECT_EQ(texts(divide_constructor(nullptr, start, matrix_of({{"I r", "_"}, {"J", "_"}}, "ir"))),
            (strings{"r _ -> 1 ; v/alias w/alias", "_ -> 2 ; w/alias"}));

  EXPECT_EQ(texts(divide_array(nullptr, Lambda::array_kind::Int_array, start,
                               matrix_of({{"[| 1; x |]", "_"}, {"[||]", "_"}}, "int array"))),
            (strings{"1 x _ -> 1 ; (array.unsafe_get[int] v 0)/opt "
                     "(array.unsafe_get[int] v 1)/opt w/alias",
                     "_ -> 2 ; w/alias"}));
  // Contexts are specialised by each cell's head.
  division<constructor_key> d =
      divide_constructor(nullptr, Context::start(2), matrix_of({{"A", "_"}, {"D 1", "_"}}, "t"));
  ASSERT_EQ(d.cells.size(), 2u);
  EXPECT_EQ(show_row(d.cells[0].second.ctx[0].left), "A");
  EXPECT_EQ(show_row(d.cells[1].second.ctx[0].right), "_ _");
}

TEST_F(Divide_test, PolymorphicVariants) {
  const char* type = "[ `P | `Q of int | `R ]";
  clause_matrix<view_clause> pm = matrix_of({{"`P", "_"}, {"`Q 4", "1"}, {"`Q _", "_"}}, type);
  const head h = head_of("`P", "[ `P | `Q of int ]");
  EXPECT_EQ(texts(divide_variant(nullptr, h.pat_desc.cstr_row->contents, start, pm)),
            (strings{"_ -> 1 ; w/alias", "4 1 -> 2 | _ _ -> 3 ; (field 1 v)/alias w/alias"}));
  // A label the matched type does not have drops its rows.
  pm = matrix_of({{"`R", "_"}, {"`P", "_"}}, type);
  EXPECT_EQ(texts(divide_variant(nullptr, h.pat_desc.cstr_row->contents, start, pm)),
            strings{"_ -> 2 ; w/alias"});
}

// One cell for the kinds without keys; wildcard rows get wildcards for the arguments.
TEST_F(Divide_test, SingleCellKinds) {
  EXPECT_EQ(text(divide_var(start, matrix_of({{"_", "1"}, {"_", "_"}}, "t"))), "1 -> 1 | _ -> 2 ; w/alias");
  EXPECT_EQ(text(divide_tuple(nullptr, head_of("(_, _)", "int * t"), start,
                              matrix_of({{"(1, A)", "_"}, {"_", "2"}}, "int * t"))),
            "1 A _ -> 1 | _ _ 2 -> 2 ; (field 0 v)/alias (field 1 v)/alias w/alias");
  // Records: every label in position order, mutable ones read strictly, floats unboxed.
  cell r = divide_record(*head_of("{b = _}", "r").pat_desc.labels[0]->ldesc_all, nullptr,
                         head_of("{b = _}", "r"), start, matrix_of({{"{b = 7}", "_"}, {"_", "_"}}, "r"));
  EXPECT_EQ(text(r),
            "_ 7 _ _ _ _ -> 1 | _ _ _ _ _ _ -> 2 ; (field 0 v)/alias (field 1 v)/alias "
            "(field 2 v)/opt (field 3 v)/alias (field 4 v)/alias w/alias");
  // Lazy patterns: the inner pattern, a wildcard for a wildcard.
  EXPECT_EQ(show_row(get_pat_args_lazy(pat("lazy (Some 1)", "int option lazy_t"), {Patterns::omega})),
            "Some 1 _");
  EXPECT_EQ(show_row(get_pat_args_lazy(pat("_", "int option lazy_t"), {})), "_");
}

TEST_F(Divide_test, RecordLinesAndBadKeys) {
  const T::pattern* p = pat("{b = 1; d = 2; b = 3}", "r");
  const auto& fields = as<T::Tpat_record>(p->pat_desc)->fields;
  EXPECT_EQ(show_row(record_matching_line(5, fields)), "_ 3 _ 2 _");
  EXPECT_THROW(record_matching_line(2, fields), Invalid_argument);
  EXPECT_THROW(get_expr_args_constr(nullptr, head_of("1", "int"), {v, Lambda::let_kind::Let_alias}, {}),
               Misc::Fatal_error);
  testing::internal::CaptureStderr();
  EXPECT_THROW(get_key_constant("divide", pat("A", "t")), Assert_failure);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "BAD: divideA");
}

// Compiling the cells: those with an empty context or found unused are left out, the others
// keep their order with their summaries' contexts recombined.
TEST_F(Divide_test, CompilingCells) {
  division<constant_key> d = divide_constant(start, matrix_of({{"1", "_"}, {"2", "_"}, {"3", "_"}}, "int"));
  d.cells[1].second.ctx = Context::empty();
  strings asked;
  auto compile = [&](const Context::t& ctx, const clause_matrix<initial_clause>& pm) -> compiled {
    const std::string a = lam(pm.cases[0].action);
    asked.push_back(a);
    if (a == "3") throw Unused();
    return {pm.cases[0].action, Jumps::singleton(std::stoi(a) + 10, ctx)};
  };
  compiled_division<constant_key> out = compile_list<constant_key>(compile, d.cells);
  EXPECT_EQ(asked, (strings{"1", "3"}));
  ASSERT_EQ(out.cases.size(), 1u);
  EXPECT_EQ(lam(out.cases[0].second), "1");
  EXPECT_EQ(show(out.heads[0]), "1");
  ASSERT_EQ(out.total.size(), 1u);
  EXPECT_EQ(out.total[0].first, 11);
  // Recombined: the head back on the right, with its arguments.
  EXPECT_EQ(show_row(out.total[0].second[0].left), "");
  EXPECT_EQ(show_row(out.total[0].second[0].right), "1 _");

  auto unused = [](const Context::t&, const clause_matrix<initial_clause>&) -> compiled { throw Unused(); };
  compiled_division<constant_key> none = compile_list<constant_key>(unused, d.cells);
  EXPECT_TRUE(none.cases.empty() && none.total.empty() && none.heads.empty());
}

TEST_F(Divide_test, OrHandlers) {
  const Ident::t* a = Ident::create_local("a");
  const Ident::t* b = Ident::create_local("b");
  auto handler = [&](int64_t exit) {
    or_handler h;
    h.origin = {{pat("(A | B)", "t")}};
    h.exit = exit;
    h.vars = {{a, Lambda::Generic_value{}}, {b, Lambda::Generic_value{}}};
    h.pm.cases = {{{}, act(exit * 10)}};
    return h;
  };
  auto compile = [](const Context::t&, const clause_matrix<initial_clause>& pm) -> compiled {
    if (lam(pm.cases[0].action) == "90") throw Unused();
    return {pm.cases[0].action, {}};
  };
  const Context::t ctx = Context::start(1);
  // The whole term jumps to the handler: its code under the bindings, later handlers ignored.
  compiled direct = compile_orhandlers(compile, test::exit_(7, {arg_var("x"), arg_var("y")}), {}, ctx,
                                       {handler(7), handler(8)});
  EXPECT_EQ(lam(direct.first), "(let (a =a x b =a y) 70)");
  // A jump elsewhere drops the handler; an unused one still gets a catch, of unit.
  compiled other = compile_orhandlers(compile, test::exit_(5), {}, ctx, {handler(7)});
  EXPECT_EQ(lam(other.first), "(exit 5)");
  compiled both = compile_orhandlers(compile, act(0), {{8, ctx}, {7, ctx}}, ctx, {handler(7), handler(9)});
  EXPECT_EQ(lam(both.first), "(catch (catch 0 with (7 a b) 70) with (9 a b) 0)");
  ASSERT_EQ(both.second.size(), 1u);
  EXPECT_EQ(both.second[0].first, 8);
}

TEST_F(Divide_test, EventBranch) {
  const Lambda::repr_cell counter;
  const Ident::t* x = Ident::create_local("x");
  const Lambda::lambda* ev = Lambda::make(Lambda::Levent{
      .body = act(1),
      .ev = {.loc = Debuginfo::Unknown_location{}, .kind = Lambda::Event_before{}, .repr = {}, .env = nullptr}});
  const Lambda::lambda* t = test::let_(x, act(2), ev);
  EXPECT_EQ(event_branch(std::nullopt, t), t);
  const Lambda::lambda* shared = event_branch(&counter, t);
  EXPECT_EQ(counter.contents, 1);
  const auto* out = as<Lambda::Levent>(as<Lambda::Llet>(shared)->body);
  EXPECT_EQ(*out->ev.repr, &counter);
  const Lambda::lambda* jump = test::let_(x, act(2), test::exit_(3));
  EXPECT_EQ(lam(event_branch(&counter, jump)), lam(jump));
  EXPECT_EQ(counter.contents, 1);
  EXPECT_THROW(event_branch(&counter, act(4)), Misc::Fatal_error);
}

}  // namespace
}  // namespace tavik
