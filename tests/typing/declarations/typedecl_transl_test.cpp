// The translation of type declarations from source: parameters, constraints, records and
// variants with their representations, constructors with result types, private rows, and the
// reports of the declaration typer's errors.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/typedecl_source.h"
#include "tavik/typing/declarations/typedecl.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"

namespace tavik::typedecl_transl_test {
namespace {

using test::typedecl_source::decl_of;
using test::typedecl_source::type_items;
using test::typedecl_source::typed;

class TypedeclTransl : public test::Fresh_state {};

TEST_F(TypedeclTransl, DeclarationsOfEveryKind) {
  // The printed form is not the source verbatim: a record closes with "; }" even where the source
  // has no last semicolon, and the result has no final newline although the source ends with one.
  EXPECT_EQ(typed("type 'a t = { x : int; mutable y : 'a list }\n"
                  "and u = A | B of int * int t | C of { f : float }\n"
                  "type 'a v = 'a t constraint 'a = int\n"
                  "type w = ..\n"
                  "type ('a, 'b) g = G : 'b -> ('b, int) g\n"
                  "type p = { poly : 'a. 'a -> 'a }\n"),
            "type 'a t = { x : int; mutable y : 'a list; }\n"
            "and u = A | B of int * int t | C of { f : float; }\n"
            "type 'a v = 'a t constraint 'a = int\n"
            "type w = ..\n"
            "type ('a, 'b) g = G : 'b -> ('b, int) g\n"
            "type p = { poly : 'a. 'a -> 'a; }");
}

TEST_F(TypedeclTransl, Representations) {
  // Each declaration has its own reason for a representation: all fields float (f), one that is
  // not (m), an attribute (b, boxed), a field whose type unwraps to float (fb), one constructor
  // with one argument and no attribute (one), a second constructor (two). fb refers to b, so b
  // comes first.
  auto t = type_items(
      "type f = { a : float; b : float }\n"
      "type m = { c : float; d : int }\n"
      "type b = { x : float } [@@unboxed]\n"
      "type fb = { y : b; z : float }\n"
      "type one = A of int\n"
      "type boxed = B of int [@@boxed]\n"
      "type two = C of int | D\n");
  // Both lookup lambdas hold t by reference, which is why the assertions on u further down spell
  // the lookup out.
  auto record_repr = [&](std::string_view name) {
    return as<Types::Type_record>(decl_of(t, name)->type_kind)->repr->kind;
  };
  EXPECT_EQ(record_repr("f"), Types::Record_float::kind_v);
  EXPECT_EQ(record_repr("m"), Types::Record_regular::kind_v);
  EXPECT_EQ(record_repr("b"), Types::Record_unboxed::kind_v);
  EXPECT_EQ(record_repr("fb"), Types::Record_float::kind_v);  // b is represented as float
  auto variant = [&](std::string_view name) { return as<Types::Type_variant>(decl_of(t, name)->type_kind); };
  EXPECT_EQ(variant("one")->repr, Types::variant_representation::Variant_regular);
  // The flag marks a type whose representation was left to the default. That is the case for one,
  // while boxed and b carry an attribute that settles it, and two cannot be unboxed because it has
  // a second constructor.
  EXPECT_TRUE(decl_of(t, "one")->type_unboxed_default);
  EXPECT_FALSE(decl_of(t, "boxed")->type_unboxed_default);
  EXPECT_FALSE(decl_of(t, "two")->type_unboxed_default);
  EXPECT_FALSE(decl_of(t, "b")->type_unboxed_default);

  // This is set only after t has been typed, since it decides the default. The type one, regular
  // above, now becomes unboxed, while the explicit [@@boxed] still wins for boxed.
  Clflags::unboxed_types = true;
  auto u = type_items("type one = A of int\ntype boxed = B of int [@@boxed]\n");
  EXPECT_EQ(as<Types::Type_variant>(decl_of(u, "one")->type_kind)->repr,
            Types::variant_representation::Variant_unboxed);
  EXPECT_EQ(as<Types::Type_variant>(decl_of(u, "boxed")->type_kind)->repr,
            Types::variant_representation::Variant_regular);
}

TEST_F(TypedeclTransl, TheLimitOfNonConstantConstructors) {
  // variant(2, 1, false) gives "type t = | C0 of int | C1 of int | K0" and a newline. The text
  // before the first case is 8 characters long, and the last assertion relies on that: substr(8)
  // keeps only the cases and appends them to another declaration.
  auto variant = [](int with_args, int constant, bool inline_record) {
    std::string s = "type t =";
    for (int i = 0; i < with_args; ++i)
      s += " | C" + std::to_string(i) + (inline_record ? " of { f : int }" : " of int");
    for (int i = 0; i < constant; ++i) s += " | K" + std::to_string(i);
    return s + "\n";
  };
  // Constant constructors do not count toward the limit: 256 in total pass because 246 of them
  // take an argument.
  EXPECT_EQ(typed(variant(246, 10, false)).find("Error"), std::string::npos);
  // The end column follows from the generated source: 8 for the prefix, then 11 characters plus
  // the digits of the index per case. That is 8 + 10 * 12 + 90 * 13 + 147 * 14 = 3356, so changing
  // the text that variant builds changes this number.
  EXPECT_EQ(typed(variant(247, 0, false)),
            "File \"a.qx\", line 1, characters 0-3356:\n"
            "Error: Too many non-constant constructors\n"
            "       -- maximum is 246 non-constant constructors\n");
  EXPECT_NE(typed(variant(247, 0, true)).find("Too many non-constant"), std::string::npos);
  // The duplicate is found first.
  EXPECT_NE(typed("type t = A | A" + variant(247, 0, false).substr(8)).find(
                "Two constructors are named A"),
            std::string::npos);
}

TEST_F(TypedeclTransl, ErrorsOfOneDeclaration) {
  // Reports are compared whole, location included, so editing a source shifts its expected
  // columns. A repeated parameter or label is located at its second occurrence (10-12 and 29-30)
  // and a conflicting constraint at its equation (46-55), while a repeated constructor and the
  // refusals to unbox cover the whole declaration.
  struct {
    const char* source;
    const char* report;
  } cases[] = {
      {"type ('a, 'a) t = 'a",
       "File \"a.qx\", line 1, characters 10-12:\nError: A type parameter occurs several times\n"},
      {"type t = A | B | A", "File \"a.qx\", line 1, characters 0-18:\nError: Two constructors are named A\n"},
      {"type t = { x : int; y : int; x : bool }",
       "File \"a.qx\", line 1, characters 29-30:\nError: Two labels are named x\n"},
      {"type t = A of int [@@boxed] [@@unboxed]",
       "File \"a.qx\", line 1, characters 0-39:\nError: A type cannot be boxed and unboxed at the same time.\n"},
      {"type t [@@unboxed]",
       "File \"a.qx\", line 1, characters 0-18:\nError: This type cannot be unboxed because it is abstract.\n"},
      {"type t = .. [@@unboxed]",
       "File \"a.qx\", line 1, characters 0-23:\nError: This type cannot be unboxed because\n"
       "       extensible variant types cannot be unboxed.\n"},
      {"type t = { mutable x : int } [@@unboxed]",
       "File \"a.qx\", line 1, characters 0-40:\nError: This type cannot be unboxed because it is mutable.\n"},
      {"type t = { x : int; y : int } [@@unboxed]",
       "File \"a.qx\", line 1, characters 0-41:\nError: This type cannot be unboxed because it has more than one field.\n"},
      {"type t = A | B of int [@@unboxed]",
       "File \"a.qx\", line 1, characters 0-33:\n"
       "Error: This type cannot be unboxed because it has more than one constructor.\n"},
      {"type t = A [@@unboxed]",
       "File \"a.qx\", line 1, characters 0-22:\n"
       "Error: This type cannot be unboxed because its constructor has no argument.\n"},
      {"type t = A of int * int [@@unboxed]",
       "File \"a.qx\", line 1, characters 0-35:\nError: This type cannot be unboxed because\n"
       "       its constructor has more than one argument.\n"},
      {"type t = A of { mutable x : int } [@@unboxed]",
       "File \"a.qx\", line 1, characters 0-45:\nError: This type cannot be unboxed because it is mutable.\n"},
      {"type t = A of { x : int; y : int } [@@unboxed]",
       "File \"a.qx\", line 1, characters 0-46:\nError: This type cannot be unboxed because\n"
       "       its constructor has more than one field.\n"},
      {"type 'a t = 'a constraint 'a = int constraint 'a = bool",
       "File \"a.qx\", line 1, characters 46-55:\nError: The type constraints are not consistent.\n"
       "       Type int is not compatible with type bool\n"},
      {"type 'a t = A : int u\nand 'a u = B",
       "File \"a.qx\", line 1, characters 16-21:\nError: Constraints are not satisfied in this type.\n"
       "       Type int u should be an instance of 'a t\n"},
  };
  for (auto& c : cases) EXPECT_EQ(typed(c.source), c.report) << c.source;
}

TEST_F(TypedeclTransl, PrivateRows) {
  auto t = type_items("type t = private < x : int; .. >");
  // The open row gets a declaration of its own, placed before the type that uses it, so one source
  // declaration yields two. Printing leaves that companion out, as the next assertions show.
  ASSERT_EQ(t.type_decls.size(), 2u);
  EXPECT_EQ(Ident::name(t.type_decls[0]->typ_id).view(), "t#row");
  EXPECT_EQ(typed("type t = private < x : int; .. >\n"), "type t = private < x : int; .. >");
  EXPECT_EQ(typed("type t = private [> `A ]\n"), "type t = private [> `A ]");
  // A closed variant has no row variable to name, so it is an ordinary private abbreviation with
  // no companion declaration.
  EXPECT_EQ(type_items("type t = private [ `A ]\n").type_decls.size(), 1u);
  // The lower bound lists both tags of the upper bound, so nothing remains open and the row
  // reduces to a closed one. Written with bounds it is an error, unlike the plain abbreviation
  // accepted just above.
  EXPECT_EQ(typed("type t = private [< `A | `B > `A `B ]"),
            "File \"a.qx\", line 1, characters 0-37:\n"
            "Error: This private row type declaration is invalid.\n"
            "       The type expression on the right-hand side reduces to\n"
            "         [ `A | `B ]\n"
            "       which does not have a free row type variable.\n"
            "       Hint: If you intended to define a private type abbreviation,\n"
            "       write explicitly\n"
            "         private [ `A | `B ]\n");
}

TEST_F(TypedeclTransl, ConstructorsWithQuantifiedVariables) {
  // The explicit quantifier is accepted but not printed back.
  EXPECT_EQ(typed("type t = T : 'a. 'a * ('a -> int) -> t\n"),
            "type t = T : 'a * ('a -> int) -> t");
  // The variables of one constructor's result form are not the next one's.
  EXPECT_EQ(typed("type 'a t = A : 'b -> 'b t | B : 'b list -> 'b t\n"),
            "type 'a t = A : 'b -> 'b t | B : 'b list -> 'b t");
}

TEST_F(TypedeclTransl, GadtConstraintWarning) {
  // The warning points at the equation after the keyword (columns 33-41) and does not stop the
  // typing: the declaration follows in the output with its constraint intact.
  EXPECT_EQ(typed("type 'a t = A : int t constraint 'a = int\n"),
            "File \"a.qx\", line 1, characters 33-41:\n"
            "Warning 62 [constraint-on-gadt]: Type constraints do not apply to GADT cases of "
            "variant types.\n"
            "type 'a t = A : int t constraint 'a = int");
}

}  // namespace
}  // namespace tavik::typedecl_transl_test
