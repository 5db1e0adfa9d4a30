// The reports of the errors of class typing, each kind built by hand over types and class types
// read from source, as a user reads them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tavik/parsing/longident.h"
#include "tavik/parsing/parsetree.h"
#include "tests/support/global_state.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/algebra/ctype_classmatch.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/declarations/typetexp.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/printing/printtyp_classes.h"
#include "tavik/typing/typers/typeclass.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/format.h"

namespace tavik {
namespace {

using Types::type_expr;

constexpr const char* typeclass_error_declarations = R"(
type 'a box = Box of 'a
)";

// Characters from..to of line 1 of "a.qx".
Location::t cls_chars(int from, int to) {
  interned_string file("a.qx");
  return Location::t(Lexing::position{file, 1, 0, from}, Lexing::position{file, 1, 0, to});
}

// The tests throw errors built by hand instead of typing a wrong class. The helpers read the types
// an error carries from text, so a test picks the payload freely and checks only the wording, the
// line breaks and the names given to variables.
class Typeclass_errors : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    env_ = test::declare(typeclass_error_declarations);
  }

  // Reads a type as a scheme and takes an instance, so its variables are fresh and unification may
  // bind them. Names do not carry over between calls: the 'b of ty("'b list") and the 'b of ty("'c
  // * 'b") are two different variables, and a test that needs a shared one builds the type by
  // hand.
  type_expr* ty(std::string_view text) {
    return Ctype::instance(Typetexp::transl_type_scheme(env_, test::parse_type(text))->ctyp_type);
  }
  // Obtains a real trace by letting unification fail. The order of the arguments matters: the
  // first type is reported as the one found and the second as the one expected, so clash("int",
  // "bool") reads as int where bool was wanted.
  Errortrace::unification_error clash(std::string_view got, std::string_view expected) {
    try {
      Ctype::unify(env_, ty(got), ty(expected));
    } catch (const Ctype::Unify& e) {
      return e.error;
    }
    ADD_FAILURE() << got << " unifies with " << expected;
    return {};
  }
  // The class type of `class c : <text>`.
  const Types::class_type* cty(std::string_view text) {
    std::string src = "class c : " + std::string(text);
    Parsetree::signature sg = test::parse_interface(src);
    const auto* d = as<Parsetree::Psig_class>(sg[0]->psig_desc)->decls[0];
    // The class type is translated as virtual and nothing completes it afterwards, so the row of
    // its self type stays open. The report on object literals below depends on this: it prints < m
    // : int; _.. > with the row still visible.
    return Typeclass::class_type(env_, Asttypes::virtual_flag::Virtual, 0, d->pci_expr)
        ->cltyp_type;
  }
  // Wraps a class type in a declaration with no parameters and no constructor type. Since cty_new
  // is empty the declaration prints as class virtual c, even though its method m is concrete,
  // which is why the expected texts carry that word.
  const Types::class_declaration* decl(const Types::class_type* type) {
    Arena& a = Typing_arena::current();
    return a.make(Types::class_declaration{.cty_params = {},
                                           .cty_type = type,
                                           .cty_path = Path::ident(cls_id()),
                                           .cty_new = std::nullopt,
                                           .cty_variance = {},
                                           .cty_loc = Location::none,
                                           .cty_attributes = {},
                                           .cty_uid = Shape::Uid::internal});
  }
  // Made on first use and then kept, because create_local gives a new identifier at each call. The
  // path inside a declaration and the id in the error thus name the same class c within one test.
  const Ident::t* cls_id() {
    if (!id_) id_ = Ident::create_local("c");
    return id_;
  }
  const Longident::t* lid(std::string_view dotted) {
    return Longident::parse(Typing_arena::current(), dotted);
  }
  // The kind is taken by value and moved into the exception, so the lambda is good for a single
  // call. The location is fixed at characters 0-5.
  template <class K>
  std::string report(K err) {
    return test::report_of([&] { throw Typeclass::Error(cls_chars(0, 5), env_, std::move(err)); });
  }

  const Env::t* env_ = nullptr;
  const Ident::t* id_ = nullptr;
};

// Must agree with the location that report gives its errors; changing one without the other breaks
// the expected texts that begin with this head.
const std::string cls_head = "File \"a.qx\", line 1, characters 0-5:\nError: ";

TEST_F(Typeclass_errors, NamesAndCounts) {
  namespace TC = Typeclass;
  EXPECT_EQ(report(TC::Type_parameter_repeated{}),
            cls_head + "A type parameter occurs several times\n");
  EXPECT_EQ(report(TC::Class_arity_mismatch{.lid = lid("M.c"), .expected = 2, .given = 1}),
            cls_head +
                "The class constructor M.c expects 2 type argument(s),\n"
                "       but is here applied to 1 type argument(s)\n");
  EXPECT_EQ(report(TC::Class_not_yet_defined{.lid = lid("c")}),
            cls_head + "The class c is not yet completely defined\n");
  EXPECT_EQ(report(TC::Class_type_not_yet_defined{.lid = lid("M.ct")}),
            cls_head + "The class type M.ct is not yet completely defined\n");
  EXPECT_EQ(report(TC::Unbound_instance_variable{.name = "v"}),
            cls_head + "Unbound instance variable v\n");
  EXPECT_EQ(report(TC::Defined_twice{.what = "method", .name = "m"}),
            cls_head + "The method `m' has multiple definitions in this object\n");
  EXPECT_EQ(report(TC::Nothing_to_override{.what = "instance variable", .name = "x"}),
            cls_head + "The instance variable `x' has no previous definition\n");
  // With both strings empty this kind changes its meaning: it stands for an inherit! that
  // overrides nothing, and the sentence speaks of the inheritance as a whole instead of one named
  // member.
  EXPECT_EQ(report(TC::Nothing_to_override{.what = "", .name = ""}),
            cls_head + "This inheritance does not override any method instance variable\n");
}

TEST_F(Typeclass_errors, LabelsAndMutability) {
  namespace TC = Typeclass;
  Arena& a = Typing_arena::current();
  struct row {
    const Asttypes::arg_label* label;
    const char* text;
  };
  const row rows[] = {
      {constant_node<Asttypes::Nolabel>(), "This argument cannot be applied without label\n"},
      {a.make(Asttypes::Labelled{.name = a.make_string("x")}),
       "This argument cannot be applied with label ~x\n"},
      {a.make(Asttypes::Optional{.name = a.make_string("y")}),
       "This argument cannot be applied with label ?y\n"},
  };
  for (const row& r : rows)
    EXPECT_EQ(report(TC::Wrong_argument_label{.label = r.label}), cls_head + r.text);
  // The mut field is the mutability the new definition asks for, and the message takes the
  // existing one to be its opposite. Immutable therefore gives "is mutable; it cannot be redefined
  // as immutable".
  EXPECT_EQ(report(TC::Instance_variable_mutability_clash{
                .name = "x", .mut = Asttypes::mutable_flag::Immutable}),
            cls_head + "The instance variable is mutable; it cannot be redefined as immutable\n");
  EXPECT_EQ(report(TC::Instance_variable_mutability_clash{
                .name = "x", .mut = Asttypes::mutable_flag::Mutable}),
            cls_head + "The instance variable is immutable; it cannot be redefined as mutable\n");
}

TEST_F(Typeclass_errors, VirtualMembers) {
  namespace TC = Typeclass;
  struct row {
    TC::kind kind;
    std::vector<std::string> methods, vars;
    const char* text;
  };
  // The lists that are filled pick the noun: methods, variables, or methods and variables. When
  // both are filled the names form one list with the methods first, so m and x print as m x. The
  // kind picks the subject, and an object is not called non-virtual as a class or class type is.
  const row rows[] = {
      {TC::kind::Class, {"m", "n"}, {}, "This non-virtual class has virtual methods.\n"
                                        "       The following methods are virtual : m n\n"},
      {TC::kind::Object, {}, {"x"}, "This object has virtual variables.\n"
                                    "       The following variables are virtual : x\n"},
      {TC::kind::Class_type, {"m"}, {"x"},
       "This non-virtual class type has virtual methods and variables.\n"
       "       The following methods and variables are virtual : m x\n"},
  };
  for (const row& r : rows)
    EXPECT_EQ(report(TC::Unexpected_virtual_members{
                  .kind = r.kind, .methods = r.methods, .vars = r.vars}),
              cls_head + r.text);
  EXPECT_EQ(report(TC::Undeclared_virtual_methods{.kind = TC::kind::Class, .methods = {"a", "b"}}),
            cls_head +
                "This non-virtual class has undeclared virtual methods.\n"
                "       The following methods were not declared : a b\n");
}

TEST_F(Typeclass_errors, UnificationReports) {
  namespace TC = Typeclass;
  // This heading names no types, so the trace has to supply the line saying that int is not
  // compatible with bool. The next three kinds put both types in their own sentence, and for a
  // clash at the very top of the types no further line follows.
  EXPECT_EQ(report(TC::Inconsistent_class_constraints{.trace = clash("int", "bool")}),
            cls_head +
                "The class constraints are not consistent.\n"
                "       Type int is not compatible with type bool\n");
  EXPECT_EQ(report(TC::Field_type_clash{
                .what = "instance variable", .name = "x", .trace = clash("int", "bool")}),
            cls_head + "The instance variable x has type int but is expected to have type bool\n");
  EXPECT_EQ(report(TC::New_expression_clash{.class_name = "c", .trace = clash("int", "bool")}),
            cls_head + "The expression \"new c\" has type int but is used with type bool\n");
  EXPECT_EQ(report(TC::Parameter_constraint_clash{.trace = clash("int", "bool")}),
            cls_head +
                "The type parameter int does not meet its constraint: it should be bool\n");
  // The two object types disagree inside, so after the sentence with both types the trace adds a
  // reason. It tells of the m lacking in the second type and does not mention the n lacking in the
  // first.
  EXPECT_EQ(report(TC::Self_type_clash{.trace = clash("< m : int >", "< n : int >")}),
            cls_head +
                "This object is expected to have type < m : int > but actually has type\n"
                "         < n : int >\n"
                "       The second object type has no method m\n");
}

TEST_F(Typeclass_errors, TypesAndClassTypes) {
  namespace TC = Typeclass;
  EXPECT_EQ(report(TC::Object_type_lacks_method{.type = ty("< m : int >"), .method = "n"}),
            cls_head + "This object is expected to have type : < m : int >\n"
                       "       This type does not have a method n.\n");
  EXPECT_EQ(report(TC::Not_a_class_structure{.type = cty("int -> object end")}),
            cls_head + "This class expression is not a class structure; it has type\n"
                       "       int -> object  end\n");
  EXPECT_EQ(report(TC::Not_a_class_function{.type = cty("object method m : int end")}),
            cls_head + "This class expression is not a class function, it cannot be applied\n");
  EXPECT_EQ(report(TC::Self_pattern_clash{.type = ty("int box")}),
            cls_head +
                "This pattern cannot match self: it only matches values of type int box\n");
  EXPECT_EQ(report(TC::Self_not_coercible{.type = ty("< m : 'a -> unit > as 'a")}),
            cls_head + "The type of self cannot be coerced to the type of the current class:\n"
                       "       < m : 'a -> unit > as 'a.\n"
                       "Some occurrences are contravariant\n");
  // Several mismatches make one report: they are printed in list order, one to a line, with the
  // later ones indented.
  EXPECT_EQ(report(TC::Class_inclusion_failure{
                .mismatches = {Ctype::Missing_method{interned_string("m")},
                               Ctype::Missing_method{interned_string("n")}}}),
            cls_head + "The first class type has no method m\n"
                       "       The first class type has no method n\n");
  const Types::class_type* sig = cty("object method m : int end");
  EXPECT_EQ(report(TC::Object_literal_not_closable{.sign = Btype::signature_of_class_type(sig)}),
            cls_head + "Cannot close type of object literal: < m : int; _.. >\n"
                       "       it has been unified with the self type of a class that is not yet\n"
                       "       completely defined.\n");
}

TEST_F(Typeclass_errors, AbbreviationClashesNameVariablesInBuildOrder) {
  namespace TC = Typeclass;
  // Three separate reads give unrelated variables, one each for a and e and two for u. Naming u
  // first, then e, then a yields 'a * 'b, 'c list and 'd box, though the sentence prints them in
  // the opposite order.
  type_expr* a = ty("'a box");
  type_expr* e = ty("'b list");
  type_expr* u = ty("'c * 'b");
  // The trees are built from the used type first, then the expansion, so their variables are
  // named first.
  EXPECT_EQ(report(TC::Class_abbreviation_clash{.abbrev = a, .expansion = e, .used = u}),
            cls_head + "The abbreviation 'd box expands to type 'c list but is used with type\n"
                       "       'a * 'b\n");
  // In this kind the constraints are named before the used parameters, so the list gets 'a and the
  // box, printed first, gets 'b.
  EXPECT_EQ(report(TC::Abbreviation_parameters_clash{
                .id = cls_id(), .used = ty("'a box"), .constraints = ty("'b list")}),
            cls_head + "The abbreviation c is used with parameters 'b box\n"
                       "       which are incompatible with constraints 'a list\n");
}

TEST_F(Typeclass_errors, ClassDeclarations) {
  namespace TC = Typeclass;
  const Types::class_declaration* d = decl(cty("object method m : int end"));
  EXPECT_EQ(report(TC::Class_not_generalizable{.id = cls_id(), .decl = d}),
            cls_head + "The type of this class, class virtual c : object method m : int end,\n"
                       "       contains type variables that cannot be generalized\n");
  EXPECT_EQ(report(TC::Conjunctive_constraint{
                .id = cls_id(), .decl = d, .trace = clash("int", "bool")}),
            cls_head + "The type of this class, class virtual c : object method m : int end,\n"
                       "       contains non-collapsible conjunctive types in constraints.\n"
                       "       Type int is not compatible with type bool\n");
  // The reason names the method and its type; a row variable shows as the object it ends.
  type_expr* var = Ctype::newvar();
  // The arrow is built by hand so that its argument is the very variable reported as free. Through
  // this sharing the method type and the end of the sentence both say 'a; a variable read
  // separately by ty would be a different one.
  type_expr* meth = Ctype::newty(Types::make_desc(Types::Tarrow{
      .label = constant_node<Asttypes::Nolabel>(), .arg = var, .res = ty("int"),
      .commu = Types::commu_ok}));
  // The error holds a callback and not a text, so the declaration is printed when the report is
  // made. The callback captures d by reference, and d must outlive the call of report.
  auto printer = [&](Format::formatter& ppf) { Printtyp::class_declaration(cls_id(), ppf, d); };
  EXPECT_EQ(report(TC::Unbound_class_type_variables{
                .declaration = printer,
                .reason = {.free_variable = var,
                           .is_real = true,
                           .meth = interned_string("m"),
                           .meth_ty = meth}}),
            cls_head + "Some type variables are unbound in this type:\n"
                       "         class virtual c : object method m : int end\n"
                       "       The method m has type 'a -> int where 'a is unbound\n");
  type_expr* row = Ctype::newvar();
  // The free variable is the row that ends an object type without methods, and a row is not a type
  // a user can read by itself. With is_real false the report names the object in its place, so the
  // 'a in "where 'a is unbound" means the whole of < .. >.
  type_expr* obj = Ctype::newobj(row);
  EXPECT_EQ(report(TC::Unbound_class_type_variables{
                .declaration = printer,
                .reason = {.free_variable = row,
                           .is_real = false,
                           .meth = interned_string("m"),
                           .meth_ty = obj}}),
            cls_head + "Some type variables are unbound in this type:\n"
                       "         class virtual c : object method m : int end\n"
                       "       The method m has type < .. > as 'a where 'a is unbound\n");
}

TEST_F(Typeclass_errors, ForwardedReportsAndOtherExceptions) {
  // Error_forward carries a finished report with its own location, so the characters 2-3 in the
  // output come from that report.
  Location::report r = Location::errorf({.loc = cls_chars(2, 3)}, "ready %s", "made");
  EXPECT_EQ(test::report_of([&] { throw Typeclass::Error_forward(r); }),
            "File \"a.qx\", line 1, characters 2-3:\nError: ready made\n");
  EXPECT_FALSE(Typeclass::error_of_exn(Failure("x")).has_value());
  EXPECT_EQ(Typeclass::Error(cls_chars(0, 1), env_, Typeclass::Type_parameter_repeated{})
                .to_string(),
            "Typeclass.Error(_, _, _)");
}

}  // namespace
}  // namespace tavik
