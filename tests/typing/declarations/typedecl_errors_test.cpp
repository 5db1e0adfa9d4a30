// The messages of every error of the declaration typer, and the report of its exception.
#include "tavik/typing/declarations/typedecl_errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tavik/parsing/location.h"
#include "tavik/parsing/longident.h"
#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tavik/typing/algebra/ctype_trace.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/predef.h"
#include "tavik/utils/format.h"

namespace tavik::typedecl_errors_test {
namespace {

namespace tb = test::types;
namespace TD = Typedecl;
using Types::type_expr;

// Renders one error value as the bare text of its message, with no location and no `Error:` in
// front. The table test feeds it errors built by hand from types, paths and traces, without typing
// any source, and compares whole strings, so a line break that moves makes a row fail. The last
// test takes the other route: it wraps an error and a location in the exception and sends it
// through the general exception report, which adds the file line and the prefix.
std::string message(const TD::error& e) {
  return Format::asprintf("%a", TD::report_error, e);
}

// Holds the values that the rows share. GoogleTest builds a new fixture object for each test, so
// these initialisers run again every time, after the base class has been constructed.
class TypedeclErrors : public test::Fresh_state {
 protected:
  const Env::t* env = Env::initial_safe_string();
  // Neither t nor u is added to env. The messages have just these paths to print.
  const Path::t* t = Path::ident(Ident::create_scoped(0, "t"));
  const Path::t* u = Path::ident(Ident::create_scoped(0, "u"));
  // The name has a qualifier, so the rows about rebound constructors show that the whole dotted
  // name is printed.
  const Longident::t* lid = Longident::parse(tb::arena(), "M.C");
  // Makes a trace of a single step, with the type that was found first and the expected one
  // second. clash(bool, int) therefore reads "Type bool is not compatible with type int", and
  // swapping the arguments would swap the names in the message.
  Errortrace::unification_error clash(type_expr* got, type_expr* expected) {
    return Errortrace::unification_error_of({Ctype::unexpanded_diff(got, expected)});
  }
};

TEST_F(TypedeclErrors, EveryMessage) {
  // One variable node serves all the declarations and rows below. An error refers to the unbound
  // variable by this node, and the message has to find the place where the same node occurs, so a
  // second variable that is also called "a" would not do.
  type_expr* a = tb::var("a");
  // Constructor A holds no variable, so the message must pass over it and name B, whose argument
  // is 'a list.
  const Types::type_declaration* variant_decl = tb::type_decl(
      {}, tb::make(Types::Type_variant{
              .cstrs = tb::list({tb::constructor("A", tb::args_tuple({Predef::type_int})),
                                 tb::constructor("B", tb::args_tuple({Predef::type_list(a)}))}),
              .repr = Types::variant_representation::Variant_regular}));
  // Works like the variant above: x has type int and is passed over, and the message names y with
  // its whole type 'a -> 'a.
  const Types::type_declaration* record_decl = tb::type_decl(
      {}, tb::make(Types::Type_record{.labels = tb::list({tb::label("x", Predef::type_int),
                                                          tb::label("y", tb::arrow(a, a))}),
                                      .repr = constant_node<Types::Record_regular>()}));
  // Has two arguments, int and 'a list. The message quotes the second alone, as the one in which
  // the variable occurs.
  const Types::extension_constructor* ext =
      tb::extension(Predef::path_exn, {}, tb::args_tuple({Predef::type_int, Predef::type_list(a)}));
  // Each error kind is a struct of its own, so a row keeps a closure that already knows its error.
  // All rows then have one type and fit in one array.
  struct row {
    std::function<std::string()> print;
    // The complete message, inner line breaks included and without a newline at the end.
    const char* expected;
  };
  // Takes the error by value and copies it into the closure. A capture by reference would dangle,
  // because the parameter is gone once m returns and the closure is called later, in the loop. The
  // conversion to the general error type happens in the call to message.
  auto m = [](auto e) { return [e] { return message(e); }; };
  // Some kinds come twice to cover an optional part. A manifest mismatch with an empty reason
  // stops after its first sentence, while Kind_differs adds a second line. An irregular type
  // without expansion steps ends the used type with a full stop; with steps, the stop gives way to
  // "after the following expansion(s):". Line breaks are those of a message that starts in column
  // zero, so a long one may break elsewhere than in a full report, where `Error: ` comes first.
  row rows[] = {
      {m(TD::Repeated_type_parameter{}), "A type parameter occurs several times"},
      {m(TD::Too_many_nonconstant_constructors{}),
       "Too many non-constant constructors\n-- maximum is 246 non-constant constructors"},
      {m(TD::External_not_function{}), "External identifiers must be functions"},
      {m(TD::Missing_native_stub{}),
       "An external function with more than 5 arguments requires a second stub function\n"
       "for native-code compilation"},
      {m(TD::Value_declaration_in_structure{}),
       "Value declarations are only allowed in signatures"},
      {m(TD::Repeated_representation_attributes{}), "Too many [@unboxed]/[@untagged] attributes"},
      {m(TD::Boxed_and_unboxed_attributes{}),
       "A type cannot be boxed and unboxed at the same time."},
      {m(TD::Gadt_in_nonrec_group{}), "GADT case syntax cannot be used in a 'nonrec' block."},
      {m(TD::Duplicate_constructor_name{.name = "A"}), "Two constructors are named A"},
      {m(TD::Duplicate_label_name{.name = "x"}), "Two labels are named x"},
      {m(TD::Cyclic_abbreviation{.name = "t"}), "The type abbreviation t is cyclic"},
      {m(TD::Cycle_in_definition{.name = "t", .type = tb::constr(u)}),
       "The definition of t contains a cycle:\nu"},
      {m(TD::Manifest_definition_mismatch{.manifest = Predef::type_int, .env = env, .mismatch = {}}),
       "This variant or record definition does not match that of type int"},
      {m(TD::Manifest_definition_mismatch{
           .manifest = Predef::type_int, .env = env, .mismatch = Includecore::Kind_differs{}}),
       "This variant or record definition does not match that of type int\n"
       "Their kinds differ."},
      {m(TD::Constraints_not_satisfied{.env = env, .trace = clash(Predef::type_bool, Predef::type_int)}),
       "Constraints are not satisfied in this type.\nType bool should be an instance of int"},
      {m(TD::Inconsistent_constraints{.env = env, .trace = clash(Predef::type_bool, Predef::type_int)}),
       "The type constraints are not consistent.\nType bool is not compatible with type int"},
      {m(TD::Abbreviation_clash{.env = env, .trace = clash(Predef::type_bool, Predef::type_int)}),
       "This type constructor expands to type bool but is used here with type int"},
      {m(TD::Irregular_recursive_type{.irregular_path = t,
                                      .type_as_used = tb::constr(t, {Predef::type_list(a)}),
                                      .type_as_defined = tb::constr(t, {a}),
                                      .expansion_steps = {}}),
       "This recursive type is not regular.\n"
       "The type constructor t is defined as\n"
       "  type 'a t\n"
       "but it is used as\n"
       "  'a list t.\n"
       "All uses need to match the definition for the recursive type to be regular."},
      {m(TD::Irregular_recursive_type{
           .irregular_path = t,
           .type_as_used = tb::constr(t, {Predef::type_list(a)}),
           .type_as_defined = tb::constr(t, {a}),
           .expansion_steps = {{tb::constr(u, {a}), tb::constr(t, {Predef::type_list(a)})}}}),
       "This recursive type is not regular.\n"
       "The type constructor t is defined as\n"
       "  type 'a t\n"
       "but it is used as\n"
       "  'a list t\n"
       "after the following expansion(s):\n"
       "  'a u = 'a list t\n"
       "All uses need to match the definition for the recursive type to be regular."},
      {m(TD::Unbound_variable_in_declaration{.var = a, .decl = variant_decl}),
       "A type variable is unbound in this type declaration.\n"
       "In case B of 'a list the variable 'a is unbound"},
      {m(TD::Unbound_variable_in_declaration{.var = a, .decl = record_decl}),
       "A type variable is unbound in this type declaration.\n"
       "In field y: 'a -> 'a the variable 'a is unbound"},
      {m(TD::Unbound_variable_in_declaration{
           .var = a, .decl = tb::type_decl({}, constant_node<Types::Type_abstract>(),
                                          tb::object(tb::field("m", Predef::type_int, a)))}),
       "A type variable is unbound in this type declaration.\n"
       "In type < m : int; .. > as 'a the variable 'a is unbound"},
      {m(TD::Private_type_extended{.path = t}), "Cannot extend private type definition t"},
      {m(TD::Type_not_extensible{.path = t}), "Type definition t is not extensible"},
      {m(TD::Extension_definition_mismatch{.path = t, .env = env, .mismatch = Includecore::Arity_differs{}}),
       "This extension does not match the definition of type t\n"
       "They have different arities."},
      {m(TD::Rebound_constructor_type_clash{
           .lid = lid, .env = env, .trace = clash(Predef::type_bool, Predef::type_int)}),
       "The constructor M.C has type bool but was expected to be of type int"},
      {m(TD::Rebound_constructor_type_mismatch{.lid = lid, .constructor_type = u, .extended_type = t}),
       "The constructor M.C extends type u whose declaration does not match\n"
       "the declaration of type t"},
      {m(TD::Rebound_constructor_private{.lid = lid}), "The constructor M.C is private"},
      {m(TD::Variance_violation{.err = Typedecl_variance::Gadt_parameter_unchecked{}}),
       "In this GADT definition, the variance of some parameter cannot be checked"},
      {m(TD::Unavailable_definition{.path = t}), "The definition of type t\nis unavailable"},
      {m(TD::Unbound_variable_in_extension{.var = a, .ext = ext}),
       "A type variable is unbound in this extension constructor.\n"
       "In type 'a list the variable 'a is unbound"},
      {m(TD::Cannot_represent_natively{.request = TD::representation_request::Request_unboxed}),
       "Don't know how to unbox this type.\nOnly float, int32, int64 and nativeint can be unboxed."},
      {m(TD::Cannot_represent_natively{.request = TD::representation_request::Request_untagged}),
       "Don't know how to untag this type. Only int can be untagged."},
      {m(TD::Nested_representation_attribute{.request = TD::representation_request::Request_unboxed}),
       "The attribute '@unboxed' should be attached to\n"
       "a direct argument or result of the primitive,\n"
       "it should not occur deeply into its type."},
      {m(TD::Immediacy_violation{.err = Typedecl_immediacy::Immediacy_attribute_violated{
                                     Type_immediacy::Violation::t::Not_always_immediate}}),
       "Types marked with the immediate attribute must be non-pointer types like int\nor bool."},
      {m(TD::Separability_violation{.err = Typedecl_separability::Existential_not_separable{}}),
       "This type cannot be unboxed because\n"
       "it might contain both float and non-float values,\n"
       "depending on the instantiation of an unnamed existential variable.\n"
       "You should annotate it with [@@tavik.boxed]."},
      {m(TD::Not_unboxable{.reason = "it is abstract"}),
       "This type cannot be unboxed because it is abstract."},
      {m(TD::Invalid_private_row{.type = Predef::type_int}),
       "This private row type declaration is invalid.\n"
       "The type expression on the right-hand side reduces to\n"
       "  int\n"
       "which does not have a free row type variable.\n"
       "Hint: If you intended to define a private type abbreviation, write explicitly\n"
       "  private int"},
  };
  // The messages are printed here, in row order, and not while the table is built. EXPECT_EQ does
  // not end the loop, so one run shows every row that differs.
  for (auto& r : rows) EXPECT_EQ(r.print(), r.expected);
}

TEST_F(TypedeclErrors, TheExceptionIsReportedAtItsLocation) {
  Location::t loc = Location::in_file("decl.qx");
  std::string out;
  {
    // The formatter holds text back until it is flushed, so the flush has to come before out is
    // read. The inner scope also ends the formatter's life before that point.
    Format::formatter f(out);
    // Wraps the exception without throwing it. The report has to recognise the error type from the
    // pointer alone, and it closes with a newline that the bare message does not have.
    Location::report_exception(
        f, std::make_exception_ptr(TD::Error(loc, TD::Duplicate_label_name{.name = "x"})));
    Format::pp_print_flush(f);
  }
  EXPECT_EQ(out, "File \"decl.qx\", line 1:\nError: Two labels are named x\n");
  // to_string gives the exception's name with both arguments as `_`. It is not a way to get at the
  // message.
  EXPECT_EQ(TD::Error(loc, TD::Repeated_type_parameter{}).to_string(), "Typedecl.Error(_, _)");
  // An exception of another kind gives an empty result, which a caller can test.
  EXPECT_FALSE(TD::error_of_exn(Not_found()));
}

}  // namespace
}  // namespace tavik::typedecl_errors_test
