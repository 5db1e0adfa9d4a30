// Module expressions from source: structures of modules, functors, applications, constraints and
// unpacked first-class modules, printed as "-i" prints them, or the report of the first error.
#include <gtest/gtest.h>

#include <string>

#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tests/support/global_state.h"
#include "tests/support/module_source.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/printing/printtyp_modules.h"
#include "tavik/typing/typers/typecore_modules.h"
#include "tavik/typing/typers/typemod.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/shape.h"
#include "tavik/utils/format.h"
#include "tavik/utils/lexing.h"

namespace tavik::typemod_modexpr_test {
namespace {

using test::report_of;

using test::module_source::env_with;
using test::module_source::parse_structure;
using test::module_source::type_source;
using test::module_source::typed;

struct source_case {
  const char* source;
  const char* expected;
};

void expect_typed(const source_case* begin, const source_case* end,
                  std::string_view declarations = {}) {
  for (const source_case* c = begin; c != end; ++c)
    EXPECT_EQ(typed(c->source, declarations), c->expected) << c->source;
}

// The expression bound by the structure's last item, `module M = ...`.
const Typedtree::module_expr* last_module(const Typemod::structure_result& r) {
  const Typedtree::structure_item* last = r.str->str_items.back();
  return as<Typedtree::Tstr_module>(last->str_desc)->binding->mb_expr;
}

class Typemod_modexpr : public test::Fresh_state {};

TEST_F(Typemod_modexpr, PathsAliasesAndConstraints) {
  const source_case cases[] = {
      // A path that is not a functor parameter stays an alias.
      {"module N = struct type t end\nmodule M = N", "module N : sig type t end\nmodule M = N"},
      // A constraint is no alias: it seals N.
      {"module N = struct type t end\nmodule M = (N : sig type t end)",
       "module N : sig type t end\nmodule M : sig type t end"},
      // A functor parameter is no alias: its strengthened type.
      {"module F (X : sig type t end) = struct module Y = X end",
       "module F :\n  functor (X : sig type t end) -> sig module Y : sig type t = X.t end end"},
      {"module M = (struct type t = int end : sig type t = bool end)",
       "File \"a.qx\", line 1, characters 12-35:\n"
       "Error: Signature mismatch:\n"
       "       Modules do not match:\n"
       "         sig type t = int end\n"
       "       is not included in\n"
       "         sig type t = bool end\n"
       "       Type declarations do not match:\n"
       "         type t = int\n"
       "       is not included in\n"
       "         type t = bool\n"
       "       The type int is not equal to the type bool\n"
       "       File \"a.qx\", line 1, characters 42-55: Expected declaration\n"
       "       File \"a.qx\", line 1, characters 19-31: Actual declaration\n"},
      {"module M = Missing", "File \"a.qx\", line 1, characters 11-18:\nError: Unbound module Missing\n"},
      {"module M = [%oops]",
       "File \"a.qx\", line 1, characters 13-17:\nError: Uninterpreted extension 'oops'.\n"},
  };
  expect_typed(std::begin(cases), std::end(cases));
}

TEST_F(Typemod_modexpr, AliasBindingIsAbsentAndIncludeFollowsIt) {
  const Env::t* env = env_with({});
  Typemod::structure_result r =
      type_source(env, "module N = struct type t end\nmodule M = N\nmodule I = struct include M end");
  const auto* m = as<Typedtree::Tstr_module>(r.str->str_items[1]->str_desc)->binding;
  EXPECT_EQ(m->mb_presence, Types::module_presence::Mod_absent);
  EXPECT_EQ(m->mb_expr->mod_desc->kind, Typedtree::Tmod_ident::kind_v);
  // Where no alias is allowed the path's type is expanded behind an alias coercion.
  const auto* incl = as<Typedtree::Tstr_include>(
      as<Typedtree::Tmod_structure>(last_module(r)->mod_desc)->str->str_items[0]->str_desc);
  ASSERT_EQ(incl->decl->incl_mod->mod_desc->kind, Typedtree::Tmod_constraint::kind_v);
  const auto* c = as<Typedtree::Tmod_constraint>(incl->decl->incl_mod->mod_desc);
  EXPECT_EQ(c->constraint->kind, Typedtree::Tmodtype_implicit::kind_v);
  EXPECT_EQ(c->coercion->kind, Typedtree::Coerce_alias::kind_v);
  EXPECT_EQ(c->mty->kind, Types::Mty_signature::kind_v);
}

TEST_F(Typemod_modexpr, ShadowedItemsCoerceTheStructure) {
  Typemod::structure_result r = type_source(
      env_with({}),
      "module A = struct type t end\nmodule M = struct include A type t = int end\n"
      "module K = struct type u end");
  const auto* shadowed = as<Typedtree::Tstr_module>(r.str->str_items[1]->str_desc)->binding->mb_expr;
  ASSERT_EQ(shadowed->mod_desc->kind, Typedtree::Tmod_constraint::kind_v);
  const auto* c = as<Typedtree::Tmod_constraint>(shadowed->mod_desc);
  EXPECT_EQ(c->constraint->kind, Typedtree::Tmodtype_implicit::kind_v);
  EXPECT_EQ(as<Types::Mty_signature>(shadowed->mod_type)->sig.size(), 1u);
  EXPECT_EQ(c->mod->mod_desc->kind, Typedtree::Tmod_structure::kind_v);
  // Nothing shadowed: the structure as it is.
  EXPECT_EQ(last_module(r)->mod_desc->kind, Typedtree::Tmod_structure::kind_v);
}

TEST_F(Typemod_modexpr, GenerativeFunctors) {
  const std::string f = "module F () = struct type t end\nmodule M = struct end\n";
  EXPECT_EQ(typed(f + "module X = F(M)"),
            "File \"a.qx\", line 3, characters 11-12:\n"
            "Error: This is a generative functor. It can only be applied to ()\n");
  EXPECT_EQ(typed(f + "module X = F()\nmodule Y = F(struct end)"),
            "module F : functor () -> sig type t end\nmodule M : sig end\n"
            "module X : sig type t end\nmodule Y : sig type t end");
  // Fresh types inside an applicative functor's body are refused; a generative body may make them.
  EXPECT_EQ(typed(f + "module G (X : sig end) = struct module Y = F() end"),
            "File \"a.qx\", line 3, characters 43-46:\n"
            "Error: This expression creates fresh types.\n"
            "       It is not allowed inside applicative functors.\n");
  EXPECT_EQ(typed(f + "module G () = struct module Y = F() end"),
            "module F : functor () -> sig type t end\nmodule M : sig end\n"
            "module G : functor () -> sig module Y : sig type t end end");
}

TEST_F(Typemod_modexpr, ApplicationsSubstituteOrEliminateTheParameter) {
  const std::string f =
      "module F (X : sig type t end) = struct type u type v = X.t end\n"
      "module M = struct type t = int end\n";
  const std::string sig_f =
      "module F : functor (X : sig type t end) -> sig type u type v = X.t end\n"
      "module M : sig type t = int end\n";
  const source_case cases[] = {
      // A path argument: substituted; the applicative functor's types are F(M)'s.
      {"module N = F(M)", "module N : sig type u = F(M).u type v = M.t end"},
      // An anonymous argument: the parameter is eliminated.
      {"module N = F(struct type t = bool end)", "module N : sig type u type v = bool end"},
      {"module N = F((M : sig type t end))", "module N : sig type u = F(M).u type v = M.t end"},
      // A functor known by a named module type (scraped first): the same application.
      {"module type FT = functor (X : sig type t end) -> sig type u type v = X.t end\n"
       "module G = (F : FT)\nmodule N = G(M)",
       "module type FT = functor (X : sig type t end) -> sig type u type v = X.t end\n"
       "module G : FT\nmodule N : sig type u = G(M).u type v = M.t end"},
  };
  for (const source_case& c : cases) EXPECT_EQ(typed(f + c.source), sig_f + c.expected) << c.source;
}

// Each argument of a chain of applications is checked by expanding the chain of abbreviations
// behind it, whose expansions pile up in one memo: long enough here to be searched through its
// index, which must find what a walk finds.
TEST_F(Typemod_modexpr, ChainsOfApplicationsExpandThroughTheirWholeChain) {
  std::string source =
      "external ( + ) : int -> int -> int = \"%addint\"\n"
      "module type S = sig type t val x : t end\n"
      "module F (X : S) = struct type t = X.t let x = X.x end\n"
      "module M0 = struct type t = int let x = 0 end\n";
  std::string expected =
      "external ( + ) : int -> int -> int = \"%addint\"\n"
      "module type S = sig type t val x : t end\n"
      "module F : functor (X : S) -> sig type t = X.t val x : X.t end\n"
      "module M0 : sig type t = int val x : int end\n";
  for (int i = 1; i <= 30; ++i) {
    const std::string m = "M" + std::to_string(i), arg = "M" + std::to_string(i - 1);
    source += "module " + m + " = F (" + arg + ")\n";
    expected += "module " + m + " : sig type t = " + arg + ".t val x : " + arg + ".t end\n";
  }
  EXPECT_EQ(typed(source + "let ok : M30.t = M29.x\nlet sum = M30.x + M12.x\n"),
            expected + "val ok : M30.t\nval sum : int");
  EXPECT_NE(typed(source + "let bad : M30.t = \"s\"\n")
                .find("Error: This expression has type string but an expression was expected "
                      "of type\n         M30.t = int"),
            std::string::npos);
}

TEST_F(Typemod_modexpr, ParameterNotEliminable) {
  EXPECT_EQ(typed("module F (X : sig type t end) = struct external f : X.t -> X.t = \"f\" end\n"
                  "module N = F(struct type t = A end)"),
            "File \"a.qx\", line 2, characters 11-35:\n"
            "Error: This functor has type\n"
            "       functor (X : sig type t end) -> sig external f : X.t -> X.t = \"f\" end\n"
            "       The parameter cannot be eliminated in the result type.\n"
            "       Please bind the argument to a module identifier.\n");
}

TEST_F(Typemod_modexpr, ApplicationErrors) {
  const std::string f =
      "module F (X : sig type t end) (Y : sig type u end) = struct end\n"
      "module A = struct type t end\nmodule B = struct type t end\n";
  const source_case cases[] = {
      // The second argument does not match: both arguments are reported.
      {"module N = F(A)(B)",
       "File \"a.qx\", line 4, characters 11-18:\n"
       "Error: The functor application is ill-typed.\n"
       "       These arguments:\n"
       "         A B\n"
       "       do not match these parameters:\n"
       "         functor (X : ...) (Y : $T2) -> ...\n"
       "       1. Module A matches the expected module type\n"
       "       2. Modules do not match:\n"
       "            B : sig type t = B.t end\n"
       "          is not included in\n"
       "            $T2 = sig type u end\n"
       "          The type `u' is required but not provided\n"
       "          File \"a.qx\", line 1, characters 39-45: Expected declaration\n"},
      // The arguments are typed before the functor, the last applied first.
      {"module N = Missing(Unknown1)(Unknown2)",
       "File \"a.qx\", line 4, characters 29-37:\nError: Unbound module Unknown2\n"},
      // Applying a structure.
      {"module N = A(B)",
       "File \"a.qx\", line 4, characters 11-15:\n"
       "Error: The functor application is ill-typed.\n"
       "       These arguments:\n"
       "         B\n"
       "       do not match these parameters:\n"
       "         functor  -> ...\n"
       "       The following extra argument is provided B : sig type t = B.t end\n"},
  };
  for (const source_case& c : cases) EXPECT_EQ(typed(f + c.source), c.expected) << c.source;
}

TEST_F(Typemod_modexpr, UnpackedModules) {
  const char* decls =
      "module type S = sig type t end\nval p : (module S)\nval i : int\nval v : 'a\n"
      "val q : (module S with type t = 'a)\nval r : (module S with type t = int)\n"
      "module type T = sig module N : sig type t end end\nval n : (module T with type N.t = int)";
  const source_case cases[] = {
      {"module M = (val p)", "module M : S"},
      {"module F (X : sig end) = struct module M = (val p) end",
       "File \"a.qx\", line 1, characters 43-50:\n"
       "Error: This expression creates fresh types.\n"
       "       It is not allowed inside applicative functors.\n"},
      {"module M = (val r)", "module M : sig type t = int end"},
      {"module M = (val n)", "module M : sig module N : sig type t = int end end"},
      {"module M = (val i)",
       "File \"a.qx\", line 1, characters 11-18:\n"
       "Error: This expression is not a packed module. It has type int\n"},
      {"module M = (val v)",
       "File \"a.qx\", line 1, characters 11-18:\n"
       "Error: The signature for this packaged module couldn't be inferred.\n"},
      {"module M = (val q)",
       "File \"a.qx\", line 1, characters 11-18:\n"
       "Error: The type of this packed module contains variables:\n"
       "       (module S with type t = 'a)\n"},
  };
  expect_typed(std::begin(cases), std::end(cases), decls);
}

TEST_F(Typemod_modexpr, ExpressionTyperReachesModuleTyping) {
  Parsetree::structure str = parse_structure("module M = struct end");
  const Parsetree::module_expr* smod =
      as<Parsetree::Pstr_module>(str.front()->pstr_desc)->binding->pmb_expr;
  auto [m, shape] = Typecore::type_module_ref(env_with({}), smod);
  ASSERT_EQ(m->mod_type->kind, Types::Mty_signature::kind_v);
  EXPECT_TRUE(as<Types::Mty_signature>(m->mod_type)->sig.empty());
  EXPECT_EQ(shape->desc->kind, Shape::Struct::kind_v);
}

TEST_F(Typemod_modexpr, Shapes) {
  Typemod::structure_result r = type_source(
      env_with("module type S = sig end\nval p : (module S)"),
      "module F (X : sig end) = struct end\nmodule G () = struct end\nmodule M = struct end\n"
      "module N = F(M)\nmodule U = (val p)");
  const auto& items = *as<Shape::Struct>(r.shape->desc);
  auto shape_of = [&](const char* name) {
    const Shape::t* s = Shape::find_item(items, Shape::Item::make(name, Shape::Sig_component_kind::t::Module));
    EXPECT_NE(s, nullptr) << name;
    return s;
  };
  const Shape::t* f = shape_of("F");
  ASSERT_EQ(f->desc->kind, Shape::Abs::kind_v);
  EXPECT_EQ(Ident::name(as<Shape::Abs>(f->desc)->param).view(), "X");
  // Every binding gets its own uid.
  EXPECT_TRUE(f->uid.has_value());
  const Shape::t* g = shape_of("G");
  ASSERT_EQ(g->desc->kind, Shape::Abs::kind_v);
  EXPECT_EQ(as<Shape::Abs>(g->desc)->param, Shape::unnamed_functor_param);
  const Shape::t* n = shape_of("N");
  ASSERT_EQ(n->desc->kind, Shape::App::kind_v);
  EXPECT_EQ(as<Shape::App>(n->desc)->functor->desc->kind, Shape::Abs::kind_v);
  EXPECT_EQ(shape_of("U")->desc->kind, Shape::Leaf::kind_v);
}

}  // namespace
}  // namespace tavik::typemod_modexpr_test
