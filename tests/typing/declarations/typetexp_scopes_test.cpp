// The scopes of named type variables across the translations of one declaration or phrase, and
// the entry points that make variables global, delayed, universal or fixed.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "tests/support/global_state.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/declarations/typetexp.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/predef.h"

namespace tavik {
namespace {

using test::parse_type;
using test::report_of;
using test::show_type;
using Types::type_expr;

// Checks how type variable names are bound, shared and forgotten by translating short type texts
// and inspecting the resulting types, levels and reports. Each test starts from a reset variable
// table, with `id` declared and the current level raised once more, and the helpers send parsed
// text to the different translation entry points in that one environment. The table outlives a
// single call, so the order of translations inside a test matters: a parameter declared earlier is
// what a later text finds under that name.
class Type_variables : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    env_ = test::declare("type 'a id = 'a");
    // A phrase: its variables are global to it, and it is typed one level deeper.
    Typetexp::reset_type_variables();
    Ctype::begin_def();
  }
  type_expr* param(std::string_view text) {
    return Typetexp::transl_type_param(env_, parse_type(text))->ctyp_type;
  }
  // With `closed` true, a variable that neither the table nor the text itself binds is an error;
  // with false, it becomes a new entry in the table.
  const Typedtree::core_type* simple(std::string_view text, bool closed) {
    return Typetexp::transl_simple_type(env_, std::nullopt, closed, parse_type(text));
  }
  // Gives the typed node, an instance for the caller to unify, and a binder. Until the binder
  // runs, the instance's variables are not tied to those the table holds under the same names.
  auto delayed(std::string_view text) {
    return Typetexp::transl_simple_type_delayed(env_, parse_type(text));
  }
  const Typedtree::core_type* univars(std::string_view text) {
    return Typetexp::transl_simple_type_univars(env_, parse_type(text));
  }

  // The type of a value description "val x : <text>", whose columns start at 8.
  const Parsetree::core_type* value_type(std::string_view text) {
    Parsetree::signature sg = test::parse_interface("val x : " + std::string(text));
    return as<Parsetree::Psig_value>(sg[0]->psig_desc)->decl->pval_type;
  }

  const Env::t* env_ = nullptr;
};

TEST_F(Type_variables, ParametersAreGlobalNamedOnceAndWildcardsStayOutOfTheTable) {
  type_expr* a = param("'a");
  EXPECT_EQ(Types::get_level(a), *Ctype::global_level);
  EXPECT_EQ(Typetexp::type_variable(Location::none, "a"), a);
  // The repeated name leaves as a bare exception for which error_of_exn has no report, so a caller
  // that wants a message has to catch it.
  EXPECT_THROW(param("'a"), Typetexp::Already_bound);
  // Two wildcards in a row: were "_" recorded as a name, the second would throw just as the second
  // 'a did.
  param("_");
  param("_");
  EXPECT_FALSE(Typetexp::named_variables.mem("_"));
  EXPECT_EQ(report_of([&] { param("'_x"); }),
            "File \"a.qx\", line 1, characters 0-3:\n"
            "Error: The type variable name '_x is not allowed in programs\n");
  // Looking up a name that no parameter bound is an error and does not create the variable.
  EXPECT_EQ(report_of([&] { Typetexp::type_variable(Location::none, "b"); }),
            "File \"_none_\", line 1:\n"
            "Error: The type variable 'b is unbound in this type declaration. \n");
}

TEST_F(Type_variables, AClosedTranslationRefusesVariablesBoundNowhere) {
  param("'elt");
  // An empty report means that the translation succeeded. In the second case nothing outside the
  // text binds 'b, but the alias does, so its later use is accepted.
  struct {
    const char* source;
    const char* report;
  } cases[] = {
      {"'elt list", ""},
      {"(int as 'b) -> 'b", ""},
      {"_ list",
       "File \"a.qx\", line 1, characters 0-1:\n"
       "Error: The type variable _ is unbound in this type declaration. \n"},
      {"'elt -> 'elm",
       "File \"a.qx\", line 1, characters 8-12:\n"
       "Error: The type variable 'elm is unbound in this type declaration. \n"
       "Hint: Did you mean 'elt?\n"},
      // Names are globalised in increasing order: 'a is reported, though it comes second.
      {"'c -> 'a",
       "File \"a.qx\", line 1, characters 6-8:\n"
       "Error: The type variable 'a is unbound in this type declaration. \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(report_of([&] { simple(c.source, true); }), c.report);
  }
}

TEST_F(Type_variables, AVariableNamedInOneAnnotationIsTheSameInTheNext) {
  auto [first, first_instance, bind_first] = delayed("'a -> 'a");
  bind_first();
  auto [second, second_instance, bind_second] = delayed("'a id list");
  // The abbreviation expands, so matching `'a id list` with `int list` makes the second
  // annotation's 'a an int.
  Ctype::unify(env_, second_instance, Ctype::newconstr(Predef::path_list,
                                                       Typing_arena::current().make_list(
                                                           {Ctype::instance(Predef::type_int)})));
  // Ties that int to the 'a left by the first annotation, which is why the type translated before
  // it now shows as int -> int.
  bind_second();
  EXPECT_EQ(show_type(first->ctyp_type), "int -> int");
  Typetexp::reset_type_variables();
  auto [third, third_instance, bind_third] = delayed("'a");
  bind_third();
  EXPECT_EQ(show_type(third->ctyp_type), "'a");
}

TEST_F(Type_variables, TheBinderRunsAfterTheCallerUnified) {
  type_expr* a = param("'a");
  // The table's 'a is int from here on, while the instance of `bool -> 'a` below still has a
  // variable of its own. Unifying it with bool -> string therefore succeeds, and the clash of
  // string with int appears when the binder runs, placed at the 'a in columns 8-10.
  Ctype::unify(env_, a, Ctype::instance(Predef::type_int));
  auto [typed, instance, binder] = delayed("bool -> 'a");
  const Typetexp::bind_used_variables& bind = binder;  // a lambda cannot capture a binding
  // Not yet tied to the parameter: the instance takes another type first.
  Ctype::unify(env_, instance,
               Ctype::newty(Types::make_desc(Types::Tarrow{
                   .label = constant_node<Asttypes::Nolabel>(),
                   .arg = Ctype::instance(Predef::type_bool),
                   .res = Ctype::instance(Predef::type_string),
                   .commu = Types::commu_ok})));
  EXPECT_EQ(report_of([&] { bind(); }),
            "File \"a.qx\", line 1, characters 8-10:\n"
            "Error: This type string should be an instance of type int\n");
}

TEST_F(Type_variables, NarrowKeepsOuterNamesVisibleAndWidenForgetsInnerOnes) {
  type_expr* a = param("'a");
  // The returned value must be kept, as widen needs it to put back the outer global level and
  // names.
  Typetexp::narrowed saved = Typetexp::narrow();
  EXPECT_EQ(*Ctype::global_level, *Ctype::current_level);
  // Not closed, because 'b is bound nowhere and has to enter the table for the checks on widen to
  // mean anything.
  const Typedtree::core_type* inner = simple("'a -> 'b", false);
  EXPECT_TRUE(Types::eq_type(as<Types::Tarrow>(Types::get_desc(inner->ctyp_type))->arg, a));
  EXPECT_TRUE(Typetexp::named_variables.mem("b"));
  Typetexp::widen(saved);
  EXPECT_EQ(*Ctype::global_level, saved.global_level);
  EXPECT_FALSE(Typetexp::named_variables.mem("b"));
}

TEST_F(Type_variables, NewVariablesOfTheUniversalFormBecomeUniversal) {
  // Declared beforehand, 'b stays an ordinary variable outside the quantifier; 'a is new to the
  // text and is the one that becomes universal.
  type_expr* b = param("'b");
  const Typedtree::core_type* t = univars("'a -> 'b -> 'a");
  EXPECT_EQ(show_type(t->ctyp_type), "'a. 'a -> 'b -> 'a");
  auto* poly = as<Types::Tpoly>(Types::get_desc(t->ctyp_type));
  ASSERT_EQ(poly->univars.size(), 1u);
  EXPECT_TRUE(Btype::is_Tunivar(poly->univars[0]));
  auto* arrow = as<Types::Tarrow>(Types::get_desc(poly->body));
  EXPECT_TRUE(Types::eq_type(as<Types::Tarrow>(Types::get_desc(arrow->res))->arg, b));
  // Universals are listed oldest first.
  EXPECT_EQ(show_type(univars("'y -> 'x -> 'b")->ctyp_type), "'y 'x. 'y -> 'x -> 'b");
}

TEST_F(Type_variables, UniversalRowsAreFixed) {
  const Typedtree::core_type* t = univars("[< `A | `B of int ] -> [> `C ] -> [ `D ]");
  auto* poly = as<Types::Tpoly>(Types::get_desc(t->ctyp_type));
  auto row_of = [](type_expr* ty) { return as<Types::Tvariant>(Types::get_desc(ty))->row; };
  auto* a1 = as<Types::Tarrow>(Types::get_desc(poly->body));
  auto* a2 = as<Types::Tarrow>(Types::get_desc(a1->res));
  // The upper-bounded and the lower-bounded row both have a row variable, which the universal form
  // turns into a universal one.
  for (type_expr* ty : {a1->arg, a2->arg}) {
    const Types::row_desc* row = row_of(ty);
    ASSERT_TRUE(Types::row_fixed(row).has_value());
    EXPECT_TRUE(Btype::is_Tunivar(as<Types::Univar>(*Types::row_fixed(row))->type));
  }
  // Before the instance was taken, the row names its own variable as why it is fixed.
  auto* targ = as<Typedtree::Ttyp_arrow>(t->ctyp_desc)->arg;
  const Types::row_desc* row = row_of(targ->ctyp_type);
  EXPECT_TRUE(Types::eq_type(as<Types::Univar>(*Types::row_fixed(row))->type,
                             Types::row_more(row)));
  // Without a '>' part, neither tag is known to be present, so both are Row_either; std::get
  // throws on another alternative.
  for (const auto& [label, f] : Types::row_fields(row_of(a1->arg))) {
    auto e = std::get<Types::Row_either>(Types::row_field_repr(f));
    EXPECT_TRUE(e.matched) << label.str();
  }
  // An exact variant has no row variable to make universal, so nothing fixes it.
  EXPECT_FALSE(Types::row_fixed(row_of(a2->res)).has_value());
  // Outside the universal form, rows stay as they were.
  const Typedtree::core_type* plain = simple("[< `A | `B ]", false);
  EXPECT_FALSE(Types::row_fixed(row_of(plain->ctyp_type)).has_value());
}

TEST_F(Type_variables, SchemesOfValueDescriptions) {
  const Typedtree::core_type* t =
      Typetexp::transl_type_scheme(env_, value_type("'a 'b. 'a -> 'b -> 'a"));
  // The typed node keeps the quantifier and its names as written, while the type beside it is a
  // bare arrow without Tpoly.
  auto* poly = as<Typedtree::Ttyp_poly>(t->ctyp_desc);
  ASSERT_EQ(poly->vars.size(), 2u);
  EXPECT_EQ(poly->vars[1].view(), "b");
  // The quantified variables are plain generic variables again.
  auto* arrow = as<Types::Tarrow>(Types::get_desc(t->ctyp_type));
  EXPECT_TRUE(Btype::is_Tvar(arrow->arg));
  EXPECT_EQ(Types::get_level(arrow->arg), Btype::generic_level);
  EXPECT_EQ(test::show_scheme(t->ctyp_type), "'a -> 'b -> 'a");
  EXPECT_EQ(test::show_scheme(Typetexp::transl_type_scheme(env_, value_type("'a id"))->ctyp_type),
            "'a id");
  // A scheme resets the table: the parameter declared before is gone.
  param("'c");
  Typetexp::transl_type_scheme(env_, parse_type("int"));
  EXPECT_FALSE(Typetexp::named_variables.mem("c"));
  // Once a scheme lists its quantified variables, others are refused, whereas the unquantified `'a
  // id` above was accepted. The column is 8 for the prefix plus 4 for the offset of 'b in the
  // text, hence 12.
  EXPECT_EQ(report_of([&] { Typetexp::transl_type_scheme(env_, value_type("'a. 'b -> 'a")); }),
            "File \"a.qx\", line 1, characters 12-14:\n"
            "Error: The type variable 'b is unbound in this type declaration. \n");
  // The alias makes 'a equal to int, so it is no longer a variable to quantify. The range covers
  // the whole 13-character text, 8 to 21.
  EXPECT_EQ(report_of([&] { Typetexp::transl_type_scheme(env_, value_type("'a. int as 'a")); }),
            "File \"a.qx\", line 1, characters 8-21:\n"
            "Error: The universal type variable 'a cannot be generalized: it is bound to\n"
            "       int.\n");
}

}  // namespace
}  // namespace tavik
