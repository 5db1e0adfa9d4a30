// Type extensions, exceptions, value descriptions and externals from source; type constraints
// on signatures and the declarations of recursive modules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/type_builder.h"
#include "tests/support/typedecl_source.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/declarations/typedecl.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/printing/printtyp_decls.h"
#include "tavik/typing/printing/printtyp_names.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/primitive.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"

namespace tavik::typedecl_items_test {
namespace {

using test::typedecl_source::decl_of;
using test::typedecl_source::type_items;
using test::typedecl_source::typed;

// Adds nothing to Fresh_state; the separate name only gives these tests a suite of their own.
class TypedeclItems : public test::Fresh_state {};

TEST_F(TypedeclItems, Extensions) {
  // The expected text is the source without its last line break: printed items are joined by a
  // newline and none follows the last one.
  EXPECT_EQ(typed("type 'a t = ..\ntype 'a t += A of 'a | B : int t\nexception E of string\n"),
            "type 'a t = ..\ntype 'a t += A of 'a | B : int t\nexception E of string");
  // Each report is compared whole, so a moved location fails just as a changed message does. The
  // ranges show what is blamed: `type t += B` is reported at 0-11, the entire item, when t is not
  // extensible, but at 10-11, the constructor alone, when t is private.
  struct {
    const char* source;
    // True translates the source as a structure, false as a signature. Rebindings such as `B = A`
    // and the privacy refusal need a structure here, while the other cases run as signatures.
    bool structure;
    const char* report;
  } cases[] = {
      {"type t = A\ntype t += B", false,
       "File \"a.qx\", line 2, characters 0-11:\nError: Type definition t is not extensible\n"},
      {"type t = private ..\ntype t += B", true,
       "File \"a.qx\", line 2, characters 10-11:\nError: Cannot extend private type definition t\n"},
      {"type 'a t = ..\ntype t += B", false,
       "File \"a.qx\", line 2, characters 0-11:\n"
       "Error: This extension does not match the definition of type t\n"
       "       They have different arities.\n"},
      {"type -'a t = ..\ntype +'a t += B", false,
       "File \"a.qx\", line 2, characters 0-15:\n"
       "Error: This extension does not match the definition of type t\n"
       "       Their variances do not agree.\n"},
      {"type +'a t = ..\ntype 'a t += B of ('a -> int)", false,
       "File \"a.qx\", line 2, characters 0-29:\n"
       "Error: In this definition, expected parameter variances are not satisfied.\n"
       "       The 1st type parameter was expected to be covariant,\n"
       "       but it is injective contravariant.\n"},
      // The arguments are translated closed: the variable is refused there already.
      {"exception E of 'a", false,
       "File \"a.qx\", line 1, characters 15-17:\n"
       "Error: The type variable 'a is unbound in this type declaration. \n"},
      {"type t = ..\ntype u = ..\ntype u += A\ntype t += B = A", true,
       "File \"a.qx\", line 4, characters 14-15:\n"
       "Error: The constructor A has type u but was expected to be of type t\n"},
      {"type t = ..\ntype t += private A\ntype t += B = A", true,
       "File \"a.qx\", line 3, characters 14-15:\nError: The constructor A is private\n"},
  };
  // The source is streamed into the failure message because the loop gives no other hint of which
  // row failed.
  for (auto& c : cases) EXPECT_EQ(typed(c.source, {.structure = c.structure}), c.report) << c.source;
  // A rebinding is never refused for the type's privacy (here it fails later, for its type);
  // in a signature nothing is.
  EXPECT_EQ(typed("type t = private ..\ntype t += B = Not_found", {.structure = true}),
            "File \"a.qx\", line 2, characters 14-23:\n"
            "Error: The constructor Not_found has type exn but was expected to be of type\n"
            "         t\n");
  // The same source as the private row of the table, now read as a signature and therefore
  // accepted. Looking for the absence of "Error" keeps this check independent of how the items are
  // printed.
  EXPECT_EQ(typed("type t = private ..\ntype t += B").find("Error"), std::string::npos);
  // A rebinding keeps the types of the constructor; "_" parameters it uses print as variables.
  EXPECT_EQ(typed("type 'a t = ..\ntype 'a t += A of 'a list\ntype _ t += B = A\n",
                  {.structure = true}),
            "type 'a t = ..\ntype 'a t += A of 'a list\ntype 'a t += B of 'a list");
  // F is written without an argument, so the `of int` printed for it can only come from the
  // constructor it rebinds.
  EXPECT_EQ(typed("exception E of int\nexception F = E\n", {.structure = true}),
            "exception E of int\nexception F of int");
}

TEST_F(TypedeclItems, ValuesAndExternals) {
  // Here too the printed items repeat the source, which shows that the [@unboxed] mark and both
  // stub names survive translation. The last item is accepted although int is not a function: its
  // name starts with a percent sign. The first row of the table below differs from it by that sign
  // alone and is refused.
  EXPECT_EQ(typed("val x : 'a list\n"
                  "external f : int -> int = \"f\"\n"
                  "external g : float -> (float [@unboxed]) = \"g\" \"g_nat\"\n"
                  "external id : 'a -> 'a = \"%identity\"\n"
                  "external c : int = \"%c\"\n"),
            "val x : 'a list\n"
            "external f : int -> int = \"f\"\n"
            "external g : float -> (float [@unboxed]) = \"g\" \"g_nat\"\n"
            "external id : 'a -> 'a = \"%identity\"\n"
            "external c : int = \"%c\"");
  // Locations point at the smallest part to blame. With [@@unboxed] on the whole item the request
  // covers each argument and the result, so in `float -> int -> float` the int at 22-25 is
  // reported although it carries no attribute itself. When a type has its own attribute as well,
  // the report moves to the attribute's name, 29-37.
  struct {
    const char* source;
    const char* report;
  } cases[] = {
      {"external c : int = \"c\"",
       "File \"a.qx\", line 1, characters 13-16:\nError: External identifiers must be functions\n"},
      {"external f : (int [@unboxed]) -> int = \"f\" \"f_nat\"",
       "File \"a.qx\", line 1, characters 14-17:\n"
       "Error: Don't know how to unbox this type.\n"
       "       Only float, int32, int64 and nativeint can be unboxed.\n"},
      {"external f : (float [@untagged]) -> int = \"f\" \"f_nat\"",
       "File \"a.qx\", line 1, characters 14-19:\n"
       "Error: Don't know how to untag this type. Only int can be untagged.\n"},
      {"external f : (float [@unboxed]) list -> int = \"f\" \"f_nat\"",
       "File \"a.qx\", line 1, characters 14-19:\n"
       "Error: The attribute '@unboxed' should be attached to\n"
       "       a direct argument or result of the primitive,\n"
       "       it should not occur deeply into its type.\n"},
      {"external f : float -> int -> float = \"f\" \"f_nat\" [@@unboxed]",
       "File \"a.qx\", line 1, characters 22-25:\n"
       "Error: Don't know how to unbox this type.\n"
       "       Only float, int32, int64 and nativeint can be unboxed.\n"},
      {"external f : float -> (int [@untagged]) = \"f\" \"f_nat\" [@@unboxed]",
       "File \"a.qx\", line 1, characters 29-37:\n"
       "Error: Too many [@unboxed]/[@untagged] attributes\n"},
      {"external f : ((int -> int) [@untagged]) -> int = \"f\" \"f_nat\"",
       "File \"a.qx\", line 1, characters 15-25:\n"
       "Error: Don't know how to untag this type. Only int can be untagged.\n"},
  };
  for (auto& c : cases) EXPECT_EQ(typed(c.source), c.report) << c.source;
  // The same kind of item is accepted at the top of this test, where `structure` is left at its
  // default, a signature.
  EXPECT_EQ(typed("val x : int", {.structure = true}),
            "File \"a.qx\", line 1, characters 0-11:\n"
            "Error: Value declarations are only allowed in signatures\n");
  // Seven ints make six arguments and a result, one argument above the limit of five. The type
  // alone runs from 13 to 58: seven names of three characters and six arrows of four, 45 in all.
  const char* six = "external f : int -> int -> int -> int -> int -> int -> int = \"f\"";
  EXPECT_EQ(typed(six).find("Error"), std::string::npos);
  // The limit concerns native code, so the very same source passes before this assignment and
  // fails after it. The flag is global and has to be set before `typed` runs.
  Clflags::native_code = true;
  EXPECT_EQ(typed(six),
            "File \"a.qx\", line 1, characters 13-58:\n"
            "Error: An external function with more than 5 arguments requires a second stub "
            "function\n       for native-code compilation\n");
  // A second stub name lifts the limit while the flag is still on.
  EXPECT_EQ(typed("external f : int -> int -> int -> int -> int -> int -> int = \"f\" \"f_nat\"")
                .find("Error"),
            std::string::npos);
  // Must be put back by hand, since later tests in the process could see the global. EXPECT_EQ
  // does not leave the function on failure, so a mismatch above still reaches this line; an ASSERT
  // there would not.
  Clflags::native_code = false;
}

TEST_F(TypedeclItems, UnboxableTypesInExternals) {
  // Two things are checked by what is not repeated: t occurs twice in the external but gives a
  // single warning, and b gives none because [@@boxed] already fixes its representation. The
  // warning covers the external, 0-37, not the declaration of t, and comes ahead of the printed
  // items.
  EXPECT_EQ(typed("type t = A of float\ntype b = B of float [@@boxed]\n"
                  "external f : t -> b -> t -> int = \"f\"\n"),
            "File \"a.qx\", line 3, characters 0-37:\n"
            "Warning 61 [unboxable-type-in-prim-decl]: This primitive declaration uses type t, "
            "whose representation\nmay be either boxed or unboxed. Without an annotation to "
            "indicate\nwhich representation is intended, the boxed representation has been\n"
            "selected by default. This default choice may change in future\nversions of the "
            "compiler, breaking the primitive implementation.\nYou should explicitly annotate "
            "the declaration of t\nwith [@@boxed] or [@@unboxed], so that its external "
            "interface\nremains stable in the future.\n"
            "type t = A of float\ntype b = B of float\n"
            "external f : t -> b -> t -> int = \"f\"");
}

// ---- Constraints on signatures and recursive modules ----

class TypedeclConstraints : public test::Fresh_state {
 protected:
  // The last type of `sig_source`, replaced by the first type declaration of
  // `constraint_source`, written in the initial environment: the new declaration as printed
  // after the warnings and alerts, or the report.
  std::string constrain(std::string_view sig_source, std::string_view constraint_source) {
    // Start the printer afresh, since a test calls this helper several times and compares the
    // printed text exactly.
    Printtyp::reset();
    auto sig = type_items(sig_source);
    // Just the first declaration of the first item is used, so the constraint source has to begin
    // with a type declaration.
    const Parsetree::type_declaration* sdecl =
        as<Parsetree::Psig_type>(test::parse_interface(constraint_source)[0]->psig_desc)->decls[0];
    // The signature source must declare at least one type, or back() has no element to return.
    const Typedtree::type_declaration* last = sig.type_decls.back();
    std::string out;
    std::string warnings;
    std::string report = test::report_of([&] {
      // The warning collector sits inside the error collector. If the translation fails, control
      // leaves before `out` is filled, and the return below then hands back the report alone,
      // without warnings.
      warnings = test::warnings_of([&] {
        // Two environments are at work: sig.env goes with the declaration taken from the
        // signature, while the constraint gets one built from the initial environment, which holds
        // none of the types of `sig_source`.
        const Typedtree::type_declaration* td = Typedecl::transl_with_constraint(
            last->typ_id, std::nullopt, sig.env, last->typ_type,
            Env::in_signature(true, Env::initial_safe_string()), sdecl);
        out = Format::asprintf(
            "%a",
            [](Format::formatter& f, const Typedtree::type_declaration* d) {
              // %a calls its function with the formatter first and then the value, so this lambda
              // puts the arguments in the order the printer takes.
              Printtyp::type_declaration(d->typ_id, f, d->typ_type);
            },
            td);
      });
    });
    // An empty report stands for success, so the result is either warnings followed by the
    // declaration or an error, not a mixture.
    return report.empty() ? warnings + out : report;
  }
};

TEST_F(TypedeclConstraints, MergedWithTheSignaturesDeclaration) {
  // With a manifest in the constraint, the constructors of the signature are kept beside it.
  // Without one, as in the next check, they are dropped and the type comes out abstract.
  EXPECT_EQ(constrain("type 'a t = A | B of 'a", "type 'a t = 'a list"),
            "type 'a t = 'a list = A | B of 'a");
  EXPECT_EQ(constrain("type 'a t = A | B of 'a", "type 'a t"), "type 'a t");
  // The parameters come from the constraint: a type declared with none ends up with one, and no
  // arity error is raised here.
  EXPECT_EQ(constrain("type t", "type 'a t = 'a list"), "type 'a t = 'a list");
  // Finding a fragment is enough here; the full text of the alert is left open.
  EXPECT_NE(constrain("type 'a t = A", "type 'a t = private int").find("spurious use of private"),
            std::string::npos);
  // The constraints of both declarations apply to the same parameter, so int meets bool. The range
  // 26-35 is `'a = bool` in the constraint's own source.
  EXPECT_EQ(constrain("type 'a t constraint 'a = int", "type 'a t = 'a constraint 'a = bool"),
            "File \"a.qx\", line 1, characters 26-35:\n"
            "Error: The type constraints are not consistent.\n"
            "       Type int is not compatible with type bool\n");
  // The variance is computed over the merged declaration. The arrow uses 'a contravariantly and
  // the constructor kept from the signature, `A of 'a`, covariantly, which together make it
  // invariant. The arrow alone would give contravariant, as in the extension test above.
  EXPECT_EQ(constrain("type 'a t = A of 'a", "type +'a t = ('a -> int)"),
            "File \"a.qx\", line 1, characters 0-24:\n"
            "Error: In this definition, expected parameter variances are not satisfied.\n"
            "       The 1st type parameter was expected to be covariant,\n"
            "       but it is injective invariant.\n");
}

TEST_F(TypedeclConstraints, RecursiveModuleApproximations) {
  auto sdecls = as<Parsetree::Psig_type>(
                    test::parse_interface("type ('a, 'b) r = { x : 'a }\ntype t")[0]->psig_desc)
                    ->decls;
  // Each `type` keyword starts an item of its own, so the two declarations are gathered by hand
  // into one group.
  std::vector<const Parsetree::type_declaration*> both{
      sdecls[0], as<Parsetree::Psig_type>(test::parse_interface("type t")[0]->psig_desc)->decls[0]};
  auto approx = Typedecl::approx_type_decl(both);
  // An ASSERT, because the lines below index both entries.
  ASSERT_EQ(approx.size(), 2u);
  EXPECT_EQ(Ident::name(approx[0].first).view(), "r");
  const Types::type_declaration* r = approx[0].second;
  EXPECT_EQ(r->type_arity, 2);
  // The record body is gone: an approximation keeps the name and the number of parameters, but
  // says nothing of the definition.
  EXPECT_EQ(r->type_kind->kind, Types::Type_abstract::kind_v);
  EXPECT_EQ(r->type_private, Asttypes::private_flag::Public);
  EXPECT_EQ(std::vector<Types::Variance::t>(r->type_variance.begin(), r->type_variance.end()),
            (std::vector<Types::Variance::t>{15, 15}));
  EXPECT_TRUE(std::holds_alternative<Shape::Uid::Internal>(r->type_uid));
  // One variance entry per parameter: two for r above, and an empty list for t, which has none.
  EXPECT_EQ(std::vector<Types::Variance::t>(approx[1].second->type_variance.begin(),
                                            approx[1].second->type_variance.end()),
            std::vector<Types::Variance::t>{});
  const Types::type_declaration* one = Typedecl::abstract_type_decl(false, 1);
  EXPECT_EQ(one->type_variance[0], Types::Variance::unknown);
  // A generic level lets each use of the declaration take its own instance of the parameter.
  EXPECT_EQ(Types::get_level(one->type_params[0]), Btype::generic_level);
}

TEST_F(TypedeclConstraints, RecursiveModuleDeclarationsAreChecked) {
  // module rec M : sig type t = M.t end: the abbreviation goes through M without an object.
  const Ident::t* m = Ident::create_scoped(0, "M");
  const Path::t* mt = Path::dot(Path::ident(m), "t");
  // The manifest is the path M.t itself. Once M is in the environment with this declaration,
  // expanding M.t yields M.t again, which is the cycle to be found.
  const Types::type_declaration* decl = test::types::type_decl(
      {}, constant_node<Types::Type_abstract>(), test::types::constr(mt));
  Types::signature sg = Typing_arena::current().make_list(
      {static_cast<const Types::signature_item*>(Typing_arena::current().make(
          Types::Sig_type{.id = Ident::create_scoped(0, "t"), .decl = decl, .rec = {}, .vis = {}}))});
  // The module has to be added before the check, because M.t is resolved through this environment.
  const Env::t* env = Env::add_module(m, Types::module_presence::Mod_present,
                                      Typing_arena::current().make(Types::Mty_signature{.sig = sg}),
                                      Env::initial_safe_string());
  std::string report = test::report_of([&] {
    std::vector<const Ident::t*> ids{m};
    Typedecl::check_recmod_typedecl(env, Location::in_file("m.qx"), ids, mt, decl);
  });
  // The location names a file and no characters, hence a header with nothing but the line.
  EXPECT_EQ(report, "File \"m.qx\", line 1:\nError: The type abbreviation M.t is cyclic\n");
}

}  // namespace
}  // namespace tavik::typedecl_items_test
