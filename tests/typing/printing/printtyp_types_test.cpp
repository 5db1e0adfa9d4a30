// Type-variable names, loops and aliases, and the outcome trees of types: generated and user
// names, weak names across printings, aliases of cycles and of open objects met twice, objects,
// variants, labels, polymorphic types, and the parameter helpers of declarations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tavik/typing/printing/printtyp.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/types.h"
#include "tavik/utils/format.h"

namespace tavik::printtyp_types_test {
namespace {

namespace P = Printtyp;
namespace tb = test::types;
using Types::type_expr;

std::string shown(type_expr* ty) { return Format::asprintf("%a", P::type_expr, ty); }
std::string scheme(type_expr* ty) { return Format::asprintf("%a", P::type_scheme, ty); }

type_expr* int_t() { return tb::constr("int"); }

class PrinttypTypes : public test::Fresh_state {};

TEST_F(PrinttypTypes, GeneratedNamesSkipTakenOnesAndWrapAfterZ) {
  P::reset_names();
  std::vector<std::string> names;
  for (int i = 0; i < 27; ++i) names.push_back(P::name_of_type(P::new_name, tb::var()));
  EXPECT_EQ(names.front(), "a");
  EXPECT_EQ(names[25], "z");
  EXPECT_EQ(names[26], "a1");
  // A named node keeps its name; "_" is never recorded.
  type_expr* v = tb::var();
  std::string n = P::name_of_type(P::new_name, v);
  EXPECT_EQ(P::name_of_type(P::new_name, v), n);
  size_t before = P::var_names.size();
  EXPECT_EQ(P::name_of_type(P::new_name, tb::var("_")), "_");
  EXPECT_EQ(P::var_names.size(), before);
  // 52 is "a2"; a reserved name is skipped, its counter value consumed.
  P::reset_names();
  P::name_counter = 51;
  P::reserved_names = {"z1"};
  EXPECT_EQ(P::new_name(), "a2");
  EXPECT_EQ(P::name_counter, 53);
}

TEST_F(PrinttypTypes, UserNamesAreReservedAndDisambiguated) {
  struct Case {
    type_expr* ty;
    const char* printed;
  };
  type_expr* a1 = tb::var("a");
  type_expr* a2 = tb::var("a");
  type_expr* u = tb::var("_");
  Case cases[] = {
      {tb::arrow(tb::var(), tb::arrow(tb::var("b"), tb::var())), "'a -> 'b -> 'c"},
      {tb::arrow(a1, tb::arrow(a2, a1)), "'a -> 'a0 -> 'a"},
      {tb::tuple({u, tb::var(), u}), "'_ * 'a * '_"},
  };
  for (auto& c : cases) EXPECT_EQ(shown(c.ty), c.printed);
  // Each printing starts again from "a".
  type_expr* v = tb::var();
  EXPECT_EQ(shown(tb::arrow(tb::var(), v)), "'a -> 'b");
  EXPECT_EQ(shown(v), "'a");
}

// Many variables, user-named and not: generated names skip the reserved ones and those given,
// a user name given already gets a number, and past "z" the names carry on with a digit.
TEST_F(PrinttypTypes, WideTypesNameEveryVariableOnce) {
  type_expr* a1 = tb::var("a");
  type_expr* a2 = tb::var("a");
  EXPECT_EQ(shown(tb::tuple({tb::var(), tb::var("b"), tb::var(), a1, a2, tb::var(), a1})),
            "'c * 'b * 'd * 'a * 'a0 * 'e * 'a");
  // 'a -> 'b -> ... -> 'a1, built from the end; the user's "a1" is met last.
  std::vector<type_expr*> parts;
  std::string expected;
  for (int i = 0; i < 30; ++i) {
    parts.push_back(tb::var());
    const int c = i < 26 ? i : i + 1;  // "a1" is reserved by the last part
    expected += std::string("'") + static_cast<char>('a' + c % 26) +
                (c >= 26 ? std::to_string(c / 26) : "") + " -> ";
  }
  type_expr* wide = tb::var("a1");
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) wide = tb::arrow(*it, wide);
  std::string one_line;  // the printer breaks the type over lines
  for (char ch : shown(wide)) {
    if (ch == '\n') ch = ' ';
    if (ch != ' ' || one_line.empty() || one_line.back() != ' ') one_line += ch;
  }
  EXPECT_EQ(one_line, expected + "'a1");
  // A name taken back is free again.
  P::reset_names();
  type_expr* v = tb::var("x");
  EXPECT_EQ(P::name_of_type(P::new_name, v), "x");
  EXPECT_EQ(P::name_of_type(P::new_name, tb::var("x")), "x0");
  P::remove_names({v});
  EXPECT_FALSE(P::name_is_already_used("x"));
  EXPECT_EQ(P::name_of_type(P::new_name, tb::var("x")), "x");
}

TEST_F(PrinttypTypes, WeakNamesSurviveResetsUntilGeneralised) {
  type_expr* w1 = tb::var();
  type_expr* w2 = tb::var();
  EXPECT_EQ(shown(w1), "'a");  // type mode: an ordinary variable
  EXPECT_EQ(scheme(w1), "'_weak1");
  EXPECT_EQ(shown(w1), "'weak1");  // the weak name stays attached, without the weak flag
  P::reset();
  EXPECT_EQ(scheme(tb::arrow(w2, w1)), "'_weak2 -> '_weak1");
  auto tree = P::tree_of_type_scheme(w1);
  auto* var = dyn_as<Outcometree::Otype_var>(tree.get());
  ASSERT_NE(var, nullptr);
  EXPECT_TRUE(var->non_gen);
  EXPECT_EQ(var->name, "weak1");
  // Generalised: its name is dropped, yet not handed out again.
  Types::set_level(w1, Btype::generic_level);
  P::refresh_weak();
  EXPECT_EQ(P::named_weak_vars, (std::set<std::string>{"weak2"}));
  EXPECT_EQ(scheme(tb::var()), "'_weak3");
  EXPECT_EQ(scheme(w1), "'a");
  // A weak name already given as an ordinary name is skipped.
  P::reset();
  P::reserved_names = {"weak4"};
  EXPECT_EQ(P::new_weak_name(tb::var()), "weak5");
}

TEST_F(PrinttypTypes, LoopsAndOpenObjectsPrintWithAliases) {
  // < m : 'self > where 'self is the object itself.
  type_expr* hole = tb::var();
  type_expr* obj = tb::object(tb::field("m", hole, tb::nil()));
  Types::link_type(hole, obj);
  EXPECT_EQ(shown(obj), "< m : 'a > as 'a");
  // An open object used twice: once in full with its alias, then by the alias; a closed one is
  // printed twice.
  type_expr* open = tb::object(tb::field("m", int_t(), tb::var()));
  EXPECT_EQ(shown(tb::tuple({open, open})), "(< m : int; .. > as 'a) * 'a");
  type_expr* closed = tb::object(tb::field("m", int_t(), tb::nil()));
  EXPECT_EQ(shown(tb::tuple({closed, closed})), "< m : int > * < m : int >");
  // A variable reached below itself is not an alias.
  P::prepare_for_printing({tb::arrow(hole, tb::var())});
  EXPECT_EQ(P::aliased.size(), 1u);
  type_expr* v = tb::var();
  P::prepare_for_printing({tb::tuple({v, v})});
  EXPECT_TRUE(P::aliased.empty());
}

TEST_F(PrinttypTypes, MethodsSortedPrivateOmittedRowShown) {
  type_expr* fields = tb::field(
      "zeta", int_t(),
      tb::field("hidden", int_t(), tb::field("alpha", tb::var(), tb::nil()), Types::field_private()));
  EXPECT_EQ(shown(tb::object(fields)), "< alpha : 'a; zeta : int >");
  // The private method's type is not visited: its user name is not reserved.
  type_expr* priv = tb::object(tb::field("p", tb::var("a"), tb::field("q", tb::var(), tb::nil()),
                                         Types::field_private()));
  EXPECT_EQ(shown(priv), "< q : 'a >");
  auto tree = P::tree_of_typobject(P::print_mode::Type_mode, tb::field("m", int_t(), tb::var()),
                                   std::nullopt);
  auto* o = dyn_as<Outcometree::Otype_object>(tree.get());
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->rest, std::optional<bool>(false));
}

TEST_F(PrinttypTypes, LabelsAndOptionalArguments) {
  type_expr* opt_int = tb::constr(Predef::path_option, {int_t()});
  type_expr* f = tb::arrow(int_t(), tb::arrow(opt_int, int_t(), tb::optional("o")), tb::labelled("l"));
  EXPECT_EQ(shown(f), "l:int -> ?o:int -> int");
  P::print_labels = false;
  EXPECT_EQ(shown(f), "int -> ?o:int -> int");
  P::print_labels = true;
  EXPECT_EQ(shown(tb::arrow(int_t(), int_t(), tb::optional("o"))), "?o:<hidden> -> int");
}

TEST_F(PrinttypTypes, PolymorphicTypesNameTheirVariablesLocally) {
  type_expr* u = tb::univar();
  type_expr* poly = tb::poly(tb::arrow(u, u), {u});
  EXPECT_EQ(shown(tb::object(tb::field("m", poly, tb::nil()))), "< m : 'a. 'a -> 'a >");
  P::prepare_for_printing({poly});
  EXPECT_TRUE(P::is_aliased_proxy(u));
  P::tree_of_typexp(P::print_mode::Type_mode, poly);
  EXPECT_TRUE(P::var_names.empty());
  EXPECT_EQ(P::new_name(), "b");  // the counter does not go back
}

TEST_F(PrinttypTypes, Variants) {
  using Types::rf_present;
  type_expr* either = tb::variant(tb::row(
      {{"A", rf_present(std::nullopt)}, {"B", Types::rf_either(std::nullopt, true, {}, false)}},
      tb::var(), true));
  struct Case {
    type_expr* ty;
    const char* printed;
  };
  Case cases[] = {
      {tb::variant(tb::row({{"A", rf_present(std::nullopt)}, {"B", rf_present(int_t())}},
                           tb::var(), true)),
       "[ `A | `B of int ]"},
      {tb::variant(tb::row({{"A", rf_present(std::nullopt)}, {"C", Types::rf_absent}}, tb::var(),
                           true)),
       "[ `A ]"},
      {tb::variant(tb::row({{"A", rf_present(std::nullopt)}}, tb::var(), false)), "[> `A ]"},
      {either, "[< `A | `B > `A ]"},
  };
  for (auto& c : cases) EXPECT_EQ(shown(c.ty), c.printed);
}

TEST_F(PrinttypTypes, LocalNamesAreForgottenAlsoAfterAnException) {
  P::reset_names();
  type_expr* outer = tb::var();
  EXPECT_EQ(P::name_of_type(P::new_name, outer), "a");
  type_expr* inner = tb::var();
  EXPECT_THROW(P::with_local_names([&]() -> int {
    EXPECT_EQ(P::name_of_type(P::new_name, inner), "b");
    throw std::runtime_error("x");
  }),
               std::runtime_error);
  EXPECT_EQ(P::var_names.size(), 1u);
  EXPECT_EQ(P::name_of_type(P::new_name, outer), "a");
  EXPECT_EQ(P::name_of_type(P::new_name, inner), "c");
  // A substituted node takes its partner's name.
  type_expr* other = tb::var();
  P::add_subst({{other, outer}});
  EXPECT_EQ(P::name_of_type(P::new_name, other), "a");
}

TEST_F(PrinttypTypes, ParameterHelpers) {
  type_expr* a = tb::var();
  type_expr* b = tb::var();
  auto filtered = P::filter_params({a, b, tb::link(a)});
  ASSERT_EQ(filtered.size(), 3u);
  EXPECT_EQ(filtered[0], a);
  EXPECT_EQ(filtered[1], b);
  auto* tup = dyn_as<Types::Ttuple>(filtered[2]->desc);
  ASSERT_NE(tup, nullptr);
  EXPECT_EQ(tup->types.size(), 1u);
  EXPECT_TRUE(Types::eq_type(tup->types.front(), a));
  EXPECT_EQ(filtered[2]->level, Btype::generic_level);
  EXPECT_TRUE(P::tree_of_constraints({a, b}).empty());
  EXPECT_EQ(P::tree_of_constraints({a, int_t()}).size(), 1u);
}

}  // namespace
}  // namespace tavik::printtyp_types_test
