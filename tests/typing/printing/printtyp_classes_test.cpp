// Outcome trees of class types and class declarations: signatures in name order with the self
// type named only when it is met inside, abbreviations kept or expanded, polymorphic methods,
// labels, parameter marks and constraints, virtual flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tavik/typing/printing/printtyp.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/types.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"

namespace tavik::printtyp_classes_test {
namespace {

namespace P = Printtyp;
namespace tb = test::types;
using Asttypes::mutable_flag;
using Asttypes::virtual_flag;

// Variables sit at generic_level, as in a generalised declaration. Without a name, the printer
// picks 'a, 'b and so on in the order it meets them.
Types::type_expr* gvar(std::optional<std::string_view> name = std::nullopt) {
  return tb::var(name, Btype::generic_level);
}
Types::type_expr* int_t() { return tb::constr("int"); }

const Types::method_privacy* pub() { return constant_node<Types::Meth_public>(); }
// Unlike Meth_public, which is a constant, the private form carries a field kind, given here as
// field_absent.
const Types::method_privacy* priv() {
  return tb::make(Types::Meth_private{.fkind = Types::field_absent});
}
// The type comes before the two defaulted arguments here but last in method_info. With both
// defaults the method is public and concrete.
tb::meth_entry meth(std::string_view name, Types::type_expr* ty,
                    const Types::method_privacy* p = pub(),
                    virtual_flag v = virtual_flag::Concrete) {
  return {name, Types::method_info{p, v, ty}};
}

// A class signature over an open self row; entries in name order.
struct self_sig {
  // row must stay declared before self: members are initialised in declaration order, and the
  // initialiser of self reads row.
  Types::type_expr* row = gvar();
  Types::type_expr* self = tb::object(row);
  // May be called with method types that mention row or self. These are the same nodes that go
  // into the signature, and that is how a method refers back to its own object.
  const Types::class_type* cty(std::initializer_list<tb::var_entry> vars,
                               std::initializer_list<tb::meth_entry> meths) const {
    return tb::make(Types::Cty_signature{.sign = tb::class_sig(self, row, vars, meths)});
  }
};

// Variances are passed apart from the parameters and their counts are not compared here, which
// lets the last test build declarations where they differ.
const Types::class_declaration* class_decl(std::initializer_list<Types::type_expr*> params,
                                           std::vector<Types::Variance::t> variance,
                                           const Types::class_type* cty, bool is_virtual = false) {
  // Copies the built declaration so that its variance list can be replaced. is_virtual does not
  // touch the signature: it only leaves out the last argument, and that absence alone makes the
  // declaration print as "class virtual" (see VirtualFlags).
  auto d = *tb::class_decl(
      params, cty, tb::path("c"),
      is_virtual ? std::nullopt : std::optional<Types::type_expr*>(tb::arrow(int_t(), gvar())));
  d.cty_variance = tb::arena().make_list(variance);
  return tb::make(std::move(d));
}
// There is no virtual argument as in class_decl, because a class type prints as virtual according
// to the members of its signature.
const Types::class_type_declaration* cltype_decl(std::initializer_list<Types::type_expr*> params,
                                                 std::vector<Types::Variance::t> variance,
                                                 const Types::class_type* cty) {
  auto d = *tb::class_type_decl(params, cty, tb::path("ct"));
  d.clty_variance = tb::arena().make_list(variance);
  return tb::make(std::move(d));
}

std::string class_type_text(const Types::class_type* cty) {
  return Format::asprintf("%a", P::class_type, cty);
}
// class_declaration takes the identifier first, which %a cannot supply, so a lambda binds the name
// and declaration. The 0 only fills the value slot that %a requires.
std::string class_text(const char* name, const Types::class_declaration* d) {
  return Format::asprintf(
      "%a",
      [&](Format::formatter& f, int) { P::class_declaration(Ident::create_local(name), f, d); }, 0);
}
std::string cltype_text(const char* name, const Types::class_type_declaration* d) {
  return Format::asprintf(
      "%a",
      [&](Format::formatter& f, int) { P::cltype_declaration(Ident::create_local(name), f, d); },
      0);
}

class PrinttypClasses : public test::Fresh_state {};

TEST_F(PrinttypClasses, SignaturesListValuesThenMethodsByName) {
  // y has an unnamed variable, the first one met, so it prints as 'a. On a single line this
  // signature would take 88 columns, so each break becomes a newline; the shorter signatures in
  // the other tests stay on one line.
  self_sig s;
  auto* cty = s.cty({{"x", {mutable_flag::Mutable, virtual_flag::Concrete, int_t()}},
                     {"y", {mutable_flag::Immutable, virtual_flag::Virtual, gvar()}}},
                    {meth("a", tb::constr("bool")), meth("b", int_t(), priv())});
  EXPECT_EQ(class_type_text(cty),
            "object\n  val mutable x : int\n  val virtual y : 'a\n  method a : bool\n"
            "  method private b : int\nend");
}

TEST_F(PrinttypClasses, SelfTypeNamedOnlyWhenMetInside) {
  // No method type mentions plain.self, so the header has no ('a).
  self_sig plain;
  EXPECT_EQ(class_type_text(plain.cty({}, {meth("m", int_t())})), "object method m : int end");
  self_sig s;
  // copy returns the node s.self itself, so printing the method types runs into the self type and
  // the header has to name it.
  const Types::class_type* cty = s.cty({}, {meth("copy", s.self), meth("n", int_t())});
  // Printed alone, the self type is named and then met in full once; a declaration names it
  // before its body.
  EXPECT_EQ(class_type_text(cty), "object ('a) method copy : < .. > as 'a method n : int end");
  EXPECT_EQ(class_text("c", class_decl({}, {}, cty)),
            "class c : object ('a) method copy : 'a method n : int end");
}

TEST_F(PrinttypClasses, PolymorphicMethods) {
  self_sig s;
  // Each univar appears both in the arrow and in the quantifier list of its tb::poly. It has to be
  // the same node, since that is what binds the variable to the method.
  Types::type_expr* u = tb::univar("x");
  Types::type_expr* v = tb::univar("y");
  auto* cty = s.cty({}, {meth("id", tb::poly(tb::arrow(u, u), {u})),
                         meth("pid", tb::poly(tb::arrow(v, v), {v}), priv())});
  // Public: the body only, its variable named on meeting; private: the whole scheme.
  EXPECT_EQ(class_type_text(cty),
            "object method id : 'x -> 'x method private pid : 'y. 'y -> 'y end");
}

TEST_F(PrinttypClasses, FunctionLabels) {
  self_sig s;
  const Types::class_type* body = s.cty({}, {});
  // The arrows are built from the inside out: ?z wraps the result, ?y wraps that, and x, built
  // last, is printed first.
  auto arrows = [&](const Types::class_type* res) {
    // An optional argument is expected to have an option type, whose content is then printed. This
    // one is a bare int, so there is nothing to unwrap and <hidden> appears, while ?y below holds
    // int option and prints as int.
    auto* opt_hidden =
        tb::make(Types::Cty_arrow{.label = tb::optional("z"), .arg = int_t(), .res = res});
    auto* opt = tb::make(Types::Cty_arrow{.label = tb::optional("y"),
                                          .arg = tb::constr(Predef::path_option, {int_t()}),
                                          .res = opt_hidden});
    return tb::make(Types::Cty_arrow{.label = tb::labelled("x"), .arg = int_t(), .res = opt});
  };
  const Types::class_type* cty = arrows(body);
  // The two spaces in "object  end" are the break after "object" and the one before "end", with no
  // member between them.
  EXPECT_EQ(class_type_text(cty), "x:int -> ?y:int -> ?z:<hidden> -> object  end");
  // Turning labels off drops only the plain one: "x:" goes, while ?y and ?z stay.
  P::print_labels = false;
  EXPECT_EQ(class_type_text(cty), "int -> ?y:int -> ?z:<hidden> -> object  end");
}

TEST_F(PrinttypClasses, ParameterMarksAndConstraints) {
  using V = Types::Variance::t;
  // For classes, a variance without the positive flag is marked "-", whether or not it has the
  // negative one, so 'a and 'c print alike. Positive alone gives "+", and both flags together give
  // no mark. A type declaration treats null the other way and prints "+".
  const V neither = Types::Variance::null;
  const V pos = Types::Variance::single(Types::Variance::Flag_may_pos);
  const V neg = Types::Variance::single(Types::Variance::Flag_may_neg);
  const V both = Types::Variance::full;
  Types::type_expr* a = gvar();
  Types::type_expr* b = gvar();
  Types::type_expr* c = gvar();
  Types::type_expr* d = gvar();
  self_sig s;
  auto* cty = s.cty({}, {meth("m", tb::tuple({a, b, c, d}))});
  EXPECT_EQ(class_text("c", class_decl({a, b, c, d}, {neither, pos, neg, both}, cty)),
            "class [-'a, +'b, -'c, 'd] c : object method m : 'a * 'b * 'c * 'd end");
  // A parameter that is not a variable is named like one, without marks, and constrained.
  self_sig s2;
  EXPECT_EQ(class_text("c", class_decl({int_t()}, {pos}, s2.cty({}, {}))),
            "class ['a] c : object constraint 'a = int end");
}

TEST_F(PrinttypClasses, AbbreviationKeptOnlyWhenFaithful) {
  Types::type_expr* a = gvar();
  // Chooses the single argument of the abbreviation d: a list of the self row, the self object
  // itself, or just the class parameter. Only the first keeps the short form.
  enum arg_kind { row_list, self_object, param_only };
  auto abbrev = [&](Types::type_expr* param, arg_kind k) {
    self_sig s;
    // The body goes into .abbrev below and is what prints when the short form is given up. It
    // shares s.row with the argument in the row_list case, so the printer can find the row there.
    const Types::class_type* body = s.cty({}, {meth("m", param)});
    // A scheme: the argument is generic, as the row is.
    Types::type_expr* arg =
        k == row_list      ? tb::type_node(Types::make_desc(Types::Tconstr{.path = tb::path("list"),
                                                                           .args = tb::list({s.row}),
                                                                           .abbrev = tb::memo_cell()}),
                                           Btype::generic_level)
        : k == self_object ? s.self
                           : param;
    return tb::make(
        Types::Cty_constr{.path = tb::path("d"), .args = tb::list({arg}), .abbrev = body});
  };
  const Types::Variance::t full = Types::Variance::full;
  // The parameter has already taken 'a, so the row inside the list prints as 'b.
  EXPECT_EQ(cltype_text("ct", cltype_decl({a}, {full}, abbrev(a, row_list))),
            "class type ['a] ct = ['b list] d");
  // The arguments do not mention the self row: the signature shows.
  EXPECT_EQ(cltype_text("ct", cltype_decl({a}, {full}, abbrev(a, param_only))),
            "class type ['a] ct = object method m : 'a end");
  // The open self object among the arguments is a visited object once they are prepared.
  EXPECT_EQ(cltype_text("ct", cltype_decl({a}, {full}, abbrev(a, self_object))),
            "class type ['a] ct = object method m : 'a end");
  // A parameter that is not a variable: the signature shows.
  EXPECT_EQ(cltype_text("ct", cltype_decl({int_t()}, {full}, abbrev(int_t(), row_list))),
            "class type ['a] ct = object constraint 'a = int method m : int end");
}

TEST_F(PrinttypClasses, VirtualFlags) {
  self_sig s;
  // The method m is concrete; "virtual" comes only from the true passed to class_decl.
  EXPECT_EQ(class_text("c", class_decl({}, {}, s.cty({}, {meth("m", int_t())}), true)),
            "class virtual c : object method m : int end");
  self_sig s2;
  // Here one virtual method is enough to make the whole class type virtual; the next case does the
  // same with a virtual value.
  EXPECT_EQ(cltype_text(
                "ct", cltype_decl({}, {},
                                  s2.cty({}, {meth("m", int_t(), pub(), virtual_flag::Virtual)}))),
            "class type virtual ct = object method virtual m : int end");
  self_sig s3;
  EXPECT_EQ(cltype_text(
                "ct", cltype_decl(
                          {}, {},
                          s3.cty({{"v", {mutable_flag::Immutable, virtual_flag::Virtual, int_t()}}},
                                 {}))),
            "class type virtual ct = object val virtual v : int end");
}

TEST_F(PrinttypClasses, ParametersWithoutTheirVariancesAreRefused) {
  self_sig s;
  Types::type_expr* a = gvar();
  // Calls the tree builder directly, so the exception must come from building the tree and not
  // from printing it. One parameter meets an empty variance list.
  EXPECT_THROW(
      P::tree_of_class_declaration(Ident::create_local("c"), class_decl({a}, {}, s.cty({}, {})),
                                   Types::rec_status::Rec_not),
      Invalid_argument);
  // The opposite mismatch, no parameter and one variance, must be refused as well, so a check for
  // missing variances alone would not do.
  EXPECT_THROW(
      P::tree_of_cltype_declaration(Ident::create_local("c"),
                                    cltype_decl({}, {Types::Variance::full}, s.cty({}, {})),
                                    Types::rec_status::Rec_not),
      Invalid_argument);
}

}  // namespace
}  // namespace tavik::printtyp_classes_test
