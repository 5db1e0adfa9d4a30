// Inclusion of classes and class types: the virtual-to-concrete rule, the alert check of class
// type declarations, and the texts of class mismatches.
#include "tavik/typing/inclusion/includeclass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/sig_source.h"
#include "tests/support/type_builder.h"
#include "tests/typing/env_sigs.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/printing/printtyp.h"
#include "tavik/typing/types/predef.h"

namespace tavik::includeclass_test {
namespace {

namespace tb = test::types;
using Asttypes::virtual_flag;
using Types::type_expr;

// Runs the inclusion functions of Includeclass on class types built node by node, and looks at
// both the mismatches returned and the text printed from them. A class type comes from cls,
// class_decl wraps it in a declaration, and printed renders a list of mismatches; an empty list
// means that inclusion holds. Warnings do not come back in that list: the fixture gathers them,
// and a test has to call run_checks to read them.
const Env::t* initial() { return Env::initial_safe_string(); }

// A class type of public concrete methods, generalised.
const Types::class_type* cls(std::initializer_list<std::pair<std::string_view, type_expr*>> meths) {
  std::vector<std::pair<interned_string, Types::method_info>> ms;
  for (auto [name, ty] : meths)
    ms.emplace_back(interned_string(name),
                    Types::method_info{constant_node<Types::Meth_public>(), virtual_flag::Concrete, ty});
  // One variable serves as the tail of the self object and as csig_self_row, so both fields speak
  // of the same row.
  type_expr* row = tb::var();
  const Types::class_type* cty = tb::make(Types::Cty_signature{.sign = tb::make(Types::class_signature{
      .csig_self = tb::object(row),
      .csig_self_row = row,
      .csig_vars = {},
      .csig_meths = {tb::arena().make_list(ms)}})});
  // The scope is opened after the nodes are made and before they are generalised, because
  // level-based generalisation makes generic only those variables whose level lies above the
  // current one.
  Ctype::level_scope outer(0);
  Ctype::generalize_class_type(cty);
  return cty;
}

type_expr* int_() { return tb::constr(Predef::path_int); }
type_expr* string_() { return tb::constr(Predef::path_string); }

// Whether the class is virtual shows only in cty_new: empty for a virtual class, a constructor
// type for a concrete one. That type is int whatever the methods are, so the tests vary only the
// class type and the presence of a constructor.
const Types::class_declaration* class_decl(const Types::class_type* cty, bool is_virtual) {
  std::optional<type_expr*> ctor;
  if (!is_virtual) ctor = int_();
  return tb::make(Types::class_declaration{.cty_params = {},
                                           .cty_type = cty,
                                           .cty_path = Path::ident(Ident::create_local("c")),
                                           .cty_new = ctor,
                                           .cty_variance = {},
                                           .cty_loc = Location::none,
                                           .cty_attributes = {},
                                           .cty_uid = Shape::Uid::internal});
}

std::string printed(const Includeclass::mismatches& errs) {
  std::string out;
  Format::formatter ppf(out);
  // The @? flushes the formatter; without it, text still pending could be missing from out on
  // return.
  Format::fprintf(ppf, "%a@?",
                  [](Format::formatter& f, const Includeclass::mismatches& e) {
                    Includeclass::report_error(Printtyp::print_mode::Scheme_mode, f, e);
                  },
                  errs);
  return out;
}

// The trailing underscore matters: a fixture called plain Includeclass would hide the namespace of
// that name, and Includeclass::mismatches in the tests below would no longer resolve.
class Includeclass_ : public test::env_sigs::queued_checks {};

TEST_F(Includeclass_, AVirtualClassCannotStandForAConcreteOne) {
  const Types::class_type* m_int = cls({{"m", int_()}});
  const Types::class_type* m_string = cls({{"m", string_()}});
  // Only the one mismatch, though the class types differ too.
  Includeclass::mismatches r =
      Includeclass::class_declarations(initial(), class_decl(m_int, true), class_decl(m_string, false));
  // Had the methods been compared as well, int against string would have added a second entry, so
  // the size shows that the virtual rule answers on its own.
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Ctype::Virtual_class_to_concrete>(r[0]));
  // A concrete class for a virtual one goes to class matching.
  EXPECT_TRUE(Includeclass::class_declarations(initial(), class_decl(m_int, false),
                                               class_decl(cls({{"m", int_()}}), true))
                  .empty());
  r = Includeclass::class_declarations(initial(), class_decl(m_int, false), class_decl(m_string, true));
  // With the virtual rule out of play, the difference between int and string in m is what comes
  // back, which shows that the methods were compared.
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Ctype::Method_type_mismatch>(r[0]));
}

TEST_F(Includeclass_, ClassTypesAreMatchedWithTraces) {
  const Types::class_type* c1 = cls({{"a", int_()}});
  const Types::class_type* c2 = cls({{"a", int_()}, {"b", int_()}});
  Includeclass::mismatches r = Includeclass::class_types(initial(), c1, c2);
  // The list runs from the outside in: first the pair of whole class types, then the reason, here
  // that c1 lacks b. The printed lines keep that order.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<Ctype::Class_type_mismatch>(r[0]));
  EXPECT_EQ(printed(r),
            "The class type object method a : int end is not matched by the class type\n"
            "  object method a : int method b : int end\n"
            "The first class type has no method b");
  // An additional public method is no more acceptable than a missing one: c2 has b and c1 does
  // not, and this direction fails too.
  EXPECT_TRUE(Includeclass::class_types(initial(), c2, c1).size() > 0);
}

TEST_F(Includeclass_, ClassTypeDeclarationsCheckAlertsUnderTheirLastName) {
  // Entering a type declaration yields a ready attribute list, which the test then puts on a class
  // type.
  auto [sg, env] = test::sig_source::enter("type t [@@deprecated \"gone\"]", initial());
  const Types::attributes deprecated = as<Types::Sig_type>(sg[0])->decl->type_attributes;
  // Both declarations get the same method type and differ only in their attributes, so inclusion
  // holds and the alert is all there is to report.
  auto decl = [&](Types::attributes attrs) {
    return tb::make(Types::class_type_declaration{
        .clty_params = {},
        .clty_type = cls({{"m", int_()}}),
        .clty_path = Path::dot(Path::ident(Ident::create_local("M")), "ct"),
        .clty_variance = {},
        .clty_loc = Location::none,
        .clty_attributes = attrs,
        .clty_uid = Shape::Uid::internal});
  };
  EXPECT_TRUE(Includeclass::class_type_declarations(Location::none, env, decl(deprecated), decl({}))
                  .empty());
  // The result is kept in a variable because run_checks empties both the queue and the text; a
  // second call would return nothing of this alert.
  const std::string out = run_checks();
  EXPECT_NE(out.find("ct"), std::string::npos) << out;
  EXPECT_NE(out.find("gone"), std::string::npos) << out;
  // The declaration's path is M.ct, and the search for ct above would succeed on that too, so this
  // line is what proves that only the last name is printed.
  EXPECT_EQ(out.find("M.ct"), std::string::npos) << out;
}

TEST_F(Includeclass_, MismatchTexts) {
  using namespace Ctype;
  const interned_string x("x");
  // Each failure is built directly, so its text is checked without a pair of class types that
  // provokes it. The counts 1 and 2 of the arity failure do not appear in its text.
  const std::vector<std::pair<class_match_failure, std::string>> rows = {
      {Virtual_class_to_concrete{}, "A class cannot be changed from virtual to concrete"},
      {Parameter_arity_mismatch{1, 2}, "The classes do not have the same number of type parameters"},
      {Immutable_variable_made_mutable{x}, "The non-mutable instance variable x cannot become mutable"},
      {Virtual_variable_made_concrete{x}, "The virtual instance variable x cannot become concrete"},
      {Missing_instance_variable{x}, "The first class type has no instance variable x"},
      {Missing_method{x}, "The first class type has no method x"},
      {Public_method_hidden{x}, "The public method x cannot be hidden"},
      {Virtual_item_hidden{"instance variable", x}, "The virtual instance variable x cannot be hidden"},
      {Public_method_made_private{x}, "The public method x cannot become private"},
      {Private_method_made_public{x}, "The private method x cannot become public"},
      {Virtual_method_made_concrete{x}, "The virtual method x cannot become concrete"},
  };
  for (const auto& [err, text] : rows) EXPECT_EQ(printed({err}), text);
  // Nothing at all for no mismatch; one line each, in order, for several.
  EXPECT_EQ(printed({}), "");
  EXPECT_EQ(printed({Missing_method{x}, Public_method_hidden{x}, Virtual_class_to_concrete{}}),
            "The first class type has no method x\nThe public method x cannot be hidden\n"
            "A class cannot be changed from virtual to concrete");
}

TEST_F(Includeclass_, TypeMismatchesPrintTheTypeReports) {
  // Both classes are concrete and only the type of m differs. The report is a single line, without
  // the line about whole class types that class_types puts first, and it spells out both types.
  Includeclass::mismatches r = Includeclass::class_declarations(
      initial(), class_decl(cls({{"m", int_()}}), false), class_decl(cls({{"m", string_()}}), false));
  EXPECT_EQ(printed(r),
            "The method m has type int but is expected to have type string");
}

}  // namespace
}  // namespace tavik::includeclass_test
