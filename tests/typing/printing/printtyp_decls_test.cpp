// Outcome trees of type, extension and value declarations: variance and injectivity marks by
// kind, privacy and manifest, repeated and "_" parameters, locally named constructor variables,
// self-named rows, unboxed and immediate flags, externals and values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tavik/typing/printing/oprint.h"
#include "tavik/typing/printing/printtyp.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/primitive.h"
#include "tavik/typing/types/types.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/format.h"

namespace tavik::printtyp_decls_test {
namespace {

namespace P = Printtyp;
namespace tb = test::types;
using Types::type_expr;

// Declarations and value types hold generalised variables.
type_expr* gvar(std::optional<std::string_view> name = std::nullopt) {
  return tb::var(name, Btype::generic_level);
}

// Copies the declaration and replaces only its variances and privacy. Parameters, kind and
// manifest remain the same nodes, so the cases below can share a and still print it as 'a.
const Types::type_declaration* with(const Types::type_declaration* d,
                                    std::vector<Types::Variance::t> variance,
                                    Asttypes::private_flag priv = Asttypes::private_flag::Public) {
  auto copy = *d;
  copy.type_variance = tb::arena().make_list(variance);
  copy.type_private = priv;
  return tb::make(std::move(copy));
}

std::string decl_text(const char* name, const Types::type_declaration* d) {
  // The lambda binds the identifier and declaration, since %a passes just a formatter and one
  // value; the 0 is never read.
  return Format::asprintf("%a", [&](Format::formatter& f, int) {
    P::type_declaration(Ident::create_local(name), f, d);
  }, 0);
}

class PrinttypDecls : public test::Fresh_state {};

TEST_F(PrinttypDecls, VarianceMarksFollowTheKind) {
  using V = Types::Variance::t;
  // Marks show for an abstract type without a manifest and for a private one; a record or a public
  // manifest leaves them out. The "!" needs the bare abstract type: the same variance prints +!
  // there but only + with the private manifest. Null also gives "+", as "-" is kept for a variance
  // with the negative flag alone.
  const V inj_cov = Types::Variance::covariant;
  const V neither = Types::Variance::null;
  const V contra = Types::Variance::single(Types::Variance::Flag_may_neg);
  // The lambda is called on the spot, so record is the finished kind. Its label has a variable of
  // its own, unrelated to the parameter, hence 'a beside 'c.
  auto* record = [] {
    return tb::make(Types::Type_record{
        .labels = tb::list({tb::label("x", gvar())}),
        .repr = constant_node<Types::Record_regular>()});
  }();
  type_expr* a = gvar("a");
  type_expr* b = gvar("b");
  auto* c1 = gvar("c");
  struct Case {
    const Types::type_declaration* decl;
    const char* printed;
  };
  Case cases[] = {
      {with(tb::type_decl({a, b}), {inj_cov, contra}), "type (+!'a, -'b) t"},
      {with(tb::type_decl({gvar("a")}), {neither}), "type +'a t"},
      {with(tb::type_decl({c1}, record), {inj_cov}), "type 'c t = { x : 'a; }"},
      {with(tb::type_decl({a}, constant_node<Types::Type_abstract>(), tb::tuple({a, a})), {inj_cov}),
       "type 'a t = 'a * 'a"},
      {with(tb::type_decl({a}, constant_node<Types::Type_abstract>(), tb::tuple({a, a})), {inj_cov},
            Asttypes::private_flag::Private),
       "type +'a t = private 'a * 'a"},
  };
  for (auto& c : cases) EXPECT_EQ(decl_text("t", c.decl), c.printed);
}

TEST_F(PrinttypDecls, RepeatedAndUnderscoreParameters) {
  type_expr* a = gvar("a");
  // Both parameters are one and the same node. The second gets a new name, and the constraint
  // records that the two are equal.
  EXPECT_EQ(decl_text("t", tb::type_decl({a, a})), "type ('a, 'b) t constraint 'b = 'a");
  type_expr* u1 = gvar("_");
  type_expr* u2 = gvar("_");
  // "_" absent from the manifest becomes anonymous; present, it stays.
  EXPECT_EQ(decl_text("t", tb::type_decl({u1, u2}, constant_node<Types::Type_abstract>(),
                                         tb::tuple({u2}))),
            "type ('a, _) t = '_");
  // With no manifest to look in, the parameter keeps its "_".
  EXPECT_EQ(decl_text("t", tb::type_decl({gvar("_")})), "type _ t");
}

TEST_F(PrinttypDecls, GadtConstructorsNameTheirVariablesLocally) {
  type_expr* a = gvar("a");
  // The parameter a takes 'a. In A, the arguments are (y, x) but x prints as 'b and y as 'c, so
  // the names must be given from the return type first. B has no return type and prints just its
  // name.
  type_expr* x = gvar();
  type_expr* y = gvar();
  auto* kind = tb::make(Types::Type_variant{
      .cstrs = tb::list({tb::constructor("A", tb::args_tuple({y, x}), tb::constr("t", {x})),
                         tb::constructor("B", tb::args_tuple({}), std::nullopt)}),
      .repr = Types::variant_representation::Variant_regular});
  EXPECT_EQ(decl_text("t", with(tb::type_decl({a}, kind), {Types::Variance::full})),
            "type 'a t = A : 'c * 'b -> 'b t | B");
}

TEST_F(PrinttypDecls, SelfNamedRowPrintsInFull) {
  const Ident::t* id = Ident::create_local("v");
  // The row carries an abbreviation whose path is the very identifier being declared. Printing by
  // that name would give "type v = v", so the row has to be written out. Both uses must share this
  // id for the match to happen.
  type_expr* m = tb::variant(tb::row({{"A", Types::rf_present(std::nullopt)}}, gvar(), true,
                                     std::nullopt,
                                     tb::abbrev(Path::ident(id), {})));
  auto decl = P::tree_of_type_decl(id, tb::type_decl({}, constant_node<Types::Type_abstract>(), m));
  // Prints only the right-hand side, decl_type, without the "type v =" around it.
  EXPECT_EQ(Format::asprintf("%a", Oprint::out_type, *decl.decl_type), "[ `A ]");
}

TEST_F(PrinttypDecls, ValuesAndExternals) {
  const Ident::t* f = Ident::create_local("f");
  type_expr* int_t = tb::constr("int");
  auto show = [&](const Types::value_description* v) {
    return Format::asprintf("%a", [&](Format::formatter& ppf, int) { P::value_description(f, ppf, v); }, 0);
  };
  EXPECT_EQ(show(tb::value(tb::arrow(gvar(), gvar()))), "val f : 'a -> 'b");
  // The false argument shows up as [@@noalloc], and the native name prints after the bytecode one.
  // The arity of 1 matches the single arrow in int -> int.
  auto prim = Primitive::make("f_byte", false, "f_native", Primitive::make_native_repr_args(1, Primitive::Tavik_repr{}),
                              Primitive::Tavik_repr{});
  // This kind is what turns the output from "val" into "external"; the value above has none.
  auto* kind = tb::make(Types::Val_primitive{.prim = tb::make(std::move(prim))});
  EXPECT_EQ(show(tb::value(tb::arrow(int_t, int_t), kind)),
            "external f : int -> int = \"f_byte\" \"f_native\" [@@noalloc]");
}

TEST_F(PrinttypDecls, ExtensionConstructors) {
  const Ident::t* c = Ident::create_local("C");
  type_expr* a = gvar("a");
  // The parameter a also appears in the arguments and prints as 'a in both places. The unnamed
  // variable next to it gets 'b, the next free name.
  auto* ext = tb::extension(tb::path("M.t"), {a}, tb::args_tuple({a, gvar()}));
  EXPECT_EQ(Format::asprintf("%a", [&](Format::formatter& ppf, int) { P::extension_constructor(c, ppf, ext); }, 0),
            "type 'a M.t += C of 'a * 'b");
}

}  // namespace
}  // namespace tavik::printtyp_decls_test
