// Module typing from source: signatures and module types printed as "-i" prints them, or the
// report of the first error; structures of declarations; the reports of every error kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/parsing/location.h"
#include "tavik/parsing/longident.h"
#include "tavik/parsing/parse.h"
#include "tests/support/global_state.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/declarations/typedecl_errors.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/inclusion/includemod_check.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/printing/printtyp_modules.h"
#include "tavik/typing/typedtree/zqt_format.h"
#include "tavik/typing/typers/typemod.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/predef.h"
#include "tavik/utils/format.h"
#include "tavik/utils/lexing.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik::typemod_test {
namespace {

using test::parse_interface;
using test::report_of;

const Env::t* start_env() { return Typemod::initial_env(Location::none, true, std::nullopt, {}); }

std::string print_sig(const Env::t* env, Types::signature sg) {
  std::string out;
  Format::formatter f(out);
  Printtyp::wrap_printing_env(false, env, [&] { Printtyp::signature(f, sg); });
  Format::pp_print_flush(f);
  return out;
}

// The interface's signature as "-i" prints it, or the report of its first error.
std::string sig_of(std::string_view source) {
  std::string out;
  std::string report = report_of([&] {
    const Env::t* env = start_env();
    const Typedtree::signature* sg = Typemod::transl_signature(env, parse_interface(source));
    out = print_sig(env, sg->sig_type);
  });
  return report.empty() ? out : report;
}

const Parsetree::module_type* parse_module_type(std::string_view text) {
  Location::input_name = "a.qx";
  Lexing::lexbuf lb = Lexing::from_string(std::string(text));
  Location::init(lb, "a.qx");
  return Parse::module_type(lb);
}

Parsetree::structure parse_implementation(std::string_view text) {
  Location::input_name = "a.qx";
  Lexing::lexbuf lb = Lexing::from_string(std::string(text));
  Location::init(lb, "a.qx");
  return Parse::implementation(lb);
}

// The structure's simplified signature, or the report of its first error.
std::string str_of(std::string_view source) {
  std::string out;
  std::string report = report_of([&] {
    const Env::t* env = start_env();
    Typemod::structure_result r =
        Typemod::type_structure(false, false, std::nullopt, env, parse_implementation(source));
    out = print_sig(env, Typemod::simplify(r.env, r.names, r.sig));
  });
  return report.empty() ? out : report;
}

class Typemod_signatures : public test::Fresh_state {};

TEST_F(Typemod_signatures, ItemsOfEveryDeclarationKind) {
  EXPECT_EQ(sig_of("type t and u = t list\n"
                   "type nonrec v = int\n"
                   "val x : t\n"
                   "external f : int -> int = \"f\"\n"
                   "exception E of string\n"
                   "type w = ..\n"
                   "type w += A | B of int\n"
                   "module type S = sig type t val y : t end\n"
                   "module type A\n"
                   "module M : S\n"
                   "module N = M\n"
                   "module F : functor (X : S) -> sig val z : X.t end\n"
                   "module G : functor (_ : S) -> S\n"
                   "module _ : S\n"
                   "val p : (module S)\n"),
            "type t\nand u = t list\ntype nonrec v = int\nval x : t\n"
            "external f : int -> int = \"f\"\nexception E of string\ntype w = ..\n"
            "type w += A | B of int\nmodule type S = sig type t val y : t end\n"
            "module type A\nmodule M : S\nmodule N = M\n"
            "module F : functor (X : S) -> sig val z : X.t end\nmodule G : S -> S\n"
            "val p : (module S)");
}

TEST_F(Typemod_signatures, RecursionStatusesOfEmittedItems) {
  const Env::t* env = start_env();
  const Typedtree::signature* sg =
      Typemod::transl_signature(env, parse_interface("type t and u\ntype nonrec v and w\ntype x"));
  std::vector<Types::rec_status> got;
  for (const Types::signature_item* item : sg->sig_type) got.push_back(as<Types::Sig_type>(item)->rec);
  using R = Types::rec_status;
  EXPECT_EQ(got, (std::vector<R>{R::Rec_first, R::Rec_next, R::Rec_not, R::Rec_next, R::Rec_first}));
  // The whole signature is the one saved part left.
  ASSERT_EQ(Zqt_format::get_saved_types().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Zqt_format::Partial_signature>(Zqt_format::get_saved_types()[0]));
}

TEST_F(Typemod_signatures, RepeatedNames) {
  struct {
    const char* source;
    const char* expected;
  } cases[] = {
      {"val x : int\nval x : string", "val x : string"},
      {"type t = int\ntype t = bool",
       "File \"a.qx\", line 2, characters 0-13:\n"
       "Error: Multiple definition of the type name t.\n"
       "       Names must be unique in a given structure or signature.\n"},
      {"module type S = sig type t end\ntype t = int\ninclude S",
       "File \"a.qx\", line 3, characters 0-9:\n"
       "Error: Multiple definition of the type name t.\n"
       "       Names must be unique in a given structure or signature.\n"},
      // An included type shadowed by a later one: dropped when nothing kept needs it.
      {"module type S = sig type t val w : int end\ninclude S\ntype t = bool",
       "module type S = sig type t val w : int end\nval w : int\ntype t = bool"},
      {"module type S = sig type t val v : t end\ninclude S\ntype t = int",
       "File \"a.qx\", line 3, characters 0-12:\n"
       "Error: Illegal shadowing of included type t/23 by t/25\n"
       "       File \"a.qx\", line 2, characters 0-9:\n"
       "         Type t/23 came from this include\n"
       "       File \"a.qx\", line 1, characters 27-36:\n"
       "         The value v has no valid type if t/23 is shadowed\n"},
      // Two includes of a type t: the second shadows the first.
      {"module type S = sig type t end\ninclude S\ninclude S", "module type S = sig type t end\ntype t"},
      {"module M : sig end\nmodule M : sig end",
       "File \"a.qx\", line 2, characters 7-8:\n"
       "Error: Multiple definition of the module name M.\n"
       "       Names must be unique in a given structure or signature.\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(sig_of(c.source), c.expected) << c.source;
}

// The same rules past the first few names of a kind, where the table of bound names has grown:
// a repeated value shadows the first, a repeated type is an error, an included type is shadowed.
TEST_F(Typemod_signatures, RepeatedNamesAmongMany) {
  std::string many, many_printed;
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    many += "type t" + n + "\nval v" + n + " : t" + n + "\n";
    if (i != 7) many_printed += "type t" + n + "\nval v" + n + " : t" + n + "\n";
    else many_printed += "type t7\n";
  }
  EXPECT_EQ(sig_of(many + "val v7 : int"), many_printed + "val v7 : int");
  EXPECT_EQ(sig_of(many + "type t33 = int"),
            "File \"a.qx\", line 81, characters 0-14:\n"
            "Error: Multiple definition of the type name t33.\n"
            "       Names must be unique in a given structure or signature.\n");
  EXPECT_EQ(sig_of("module type S = sig type u val w : int end\n" + many + "include S\ntype u = bool"),
            "module type S = sig type u val w : int end\n" + many + "val w : int\ntype u = bool");
}

TEST_F(Typemod_signatures, Substitutions) {
  struct {
    const char* source;
    const char* expected;
  } cases[] = {
      {"type t := int\nval x : t", "val x : int"},
      {"type 'a t := 'a * 'a\nval x : int t", "val x : int * int"},
      {"module M : sig type t end\nmodule N := M\nval x : N.t", "module M : sig type t end\nval x : M.t"},
      {"module type T = sig end\nmodule type U := T\nmodule X : U", "module type T = sig end\nmodule X : T"},
      {"type t := private int",
       "File \"a.qx\", line 1, characters 0-21:\n"
       "Error: Only type synonyms are allowed on the right of :=\n"},
      {"type t := A",
       "File \"a.qx\", line 1, characters 0-11:\n"
       "Error: Only type synonyms are allowed on the right of :=\n"},
      {"module type T := sig end\nval x : (module T)",
       "File \"a.qx\", line 2, characters 0-18:\n"
       "Error: The module type T is not a valid type for a packed module:\n"
       "       it is defined as a local substitution for a non-path module type.\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(sig_of(c.source), c.expected) << c.source;
}

TEST_F(Typemod_signatures, ModuleTypeErrors) {
  struct {
    const char* source;
    const char* expected;
  } cases[] = {
      {"module type F = functor (X : sig end) -> sig end\nmodule type G = F with type t = int",
       "File \"a.qx\", line 2, characters 16-17:\n"
       "Error: This module type is not a signature\n"},
      {"module M : Unknown",
       "File \"a.qx\", line 1, characters 11-18:\nError: Unbound module type Unknown\n"},
      {"module M : sig [%%error \"stop\"] end",
       "File \"a.qx\", line 1, characters 18-23:\nError: stop\n"},
      {"module type F = functor (X : sig end) -> sig end\ninclude F",
       "File \"a.qx\", line 2, characters 8-9:\nError: This module type is not a signature\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(sig_of(c.source), c.expected) << c.source;
}

TEST_F(Typemod_signatures, WithConstraints) {
  const char* s = "module type S = sig type t type u = t list val x : t end\n";
  struct {
    std::string source;
    const char* expected;
  } cases[] = {
      {std::string(s) + "module type R = S with type t = int",
       "module type R = sig type t = int type u = t list val x : t end"},
      {std::string(s) + "module type R = S with type t := int",
       "module type R = sig type u = int list val x : int end"},
      {std::string(s) + "module type R = S with type x = int",
       "File \"a.qx\", line 2, characters 16-35:\n"
       "Error: The signature constrained by `with' has no component named x\n"},
      {"module type S = sig module M : sig type t end module A = M end\n"
       "module type R = S with type M.t := int",
       "File \"a.qx\", line 2, characters 16-38:\n"
       "Error: This `with' constraint on M.t changes M, which is aliased \n"
       "       in the constrained signature (as A).\n"},
      {"module type S = sig module M : sig type t end val v : M.t end\n"
       "module type R = S with type M.t = bool",
       "module type S = sig module M : sig type t end val v : M.t end\n"
       "module type R = sig module M : sig type t = bool end val v : M.t end"},
      {"module type S = sig module type T val x : (module T) end\n"
       "module type R = S with module type T := sig end",
       "File \"a.qx\", line 2, characters 16-47:\n"
       "Error: This `with' constraint T := sig end makes a packed module ill-formed.\n"},
      {"module type S = sig module type T val x : (module T) end\n"
       "module type U = sig end\nmodule type R = S with module type T := U",
       "module type S = sig module type T val x : (module T) end\n"
       "module type U = sig end\nmodule type R = sig val x : (module U) end"},
      {"module type S = sig type t = int end\nmodule type R = S with type t = bool",
       "File \"a.qx\", line 2, characters 16-36:\n"
       "Error: In this `with' constraint, the new definition of t\n"
       "       does not match its original definition in the constrained signature:\n"
       "       Type declarations do not match:\n"
       "         type t = bool\n"
       "       is not included in\n"
       "         type t = int\n"
       "       The type bool is not equal to the type int\n"},
      {"module type S = sig type 'a t end\nmodule type R = S with type 'a t := 'a * 'a",
       "module type S = sig type 'a t end\nmodule type R = sig end"},
  };
  for (const auto& c : cases) {
    std::string got = sig_of(c.source);
    // Successful cases print the whole signature; show only its last line for the first two.
    EXPECT_NE(got.find(c.expected), std::string::npos) << c.source << "\n---\n" << got;
  }
}

TEST_F(Typemod_signatures, DestructiveConstraintsAndApplicativeTypes) {
  const std::string prefix =
      "module type P = sig type t end\n"
      "module F : functor (X : P) -> sig type u end\n"
      "module type S = sig module M : sig type t type w end type v = F(M).u end\n";
  // M keeps a type t: F(M) still fits.
  EXPECT_NE(sig_of(prefix + "module type R = S with type M.w := int")
                .find("module type R = sig module M : sig type t end type v = F(M).u end"),
            std::string::npos);
  EXPECT_EQ(sig_of(prefix + "module type R = S with type M.t := int"),
            "File \"a.qx\", line 4, characters 16-38:\n"
            "Error: This `with' constraint on M.t makes the applicative functor \n"
            "       type F(M).u ill-typed in the constrained signature:\n"
            "       Modules do not match: sig type w = M.w end is not included in P\n"
            "       The type `t' is required but not provided\n"
            "       File \"a.qx\", line 1, characters 20-26: Expected declaration\n");
}

TEST_F(Typemod_signatures, PrivateRowConstraint) {
  EXPECT_NE(sig_of("module type S = sig type t = private [> `A ] val x : t end\n"
                   "module type R = S with type t = private [> `A | `B ]")
                .find("module type R = sig type t = private [> `A | `B ] val x : t end"),
            std::string::npos);
}

TEST_F(Typemod_signatures, RecursiveModules) {
  EXPECT_EQ(sig_of("module rec A : sig type t val x : B.t end and B : sig type t = int end"),
            "module rec A : sig type t val x : B.t end\nand B : sig type t = int end");
  EXPECT_EQ(sig_of("module type S = sig module M : sig end end\n"
                   "module rec A : S with module M = A"),
            "File \"a.qx\", line 2, characters 33-34:\n"
            "Error: Illegal recursive module reference\n");
  // An unnamed member is typed but binds nothing.
  EXPECT_EQ(sig_of("module rec _ : sig end and B : sig type t end"), "module rec B : sig type t end");
}

TEST_F(Typemod_signatures, Opens) {
  struct {
    const char* source;
    const char* expected;
  } cases[] = {
      {"module M : sig type t end\nopen M\nval x : t", "module M : sig type t end\nval x : M.t"},
      {"module F : functor (X : sig end) -> sig end\nopen F",
       "File \"a.qx\", line 2, characters 5-6:\n"
       "Error: This module is not a structure; it has type\n"
       "       functor (X : sig end) -> sig end\n"},
      {"open Missing", "File \"a.qx\", line 1, characters 5-12:\nError: Unbound module Missing\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(sig_of(c.source), c.expected) << c.source;
}

TEST_F(Typemod_signatures, InitialEnvironmentOpens) {
  // A name that is not a module path is a syntax error in a file named after the option.
  EXPECT_EQ(report_of([] {
              Typemod::initial_env(Location::in_file("command line"), true, std::nullopt, {"M."});
            }),
            "File \"command line argument: -open \"M.\"\", line 1, characters 2-2:\n"
            "Error: Syntax error\n");
  EXPECT_EQ(report_of([] {
              Typemod::initial_env(Location::in_file("command line"), true, std::nullopt, {"Absent"});
            }),
            "File \"command line\", line 1:\nError: Unbound module Absent\n");
}

class Typemod_structures : public test::Fresh_state {};

TEST_F(Typemod_structures, DeclarationsAndModuleTypes) {
  EXPECT_EQ(str_of("type t = int\nexternal f : int -> int = \"f\"\nexception E\n"
                   "module type S = sig val x : t end\n[@@@warning \"-8\"]"),
            "type t = int\nexternal f : int -> int = \"f\"\nexception E\n"
            "module type S = sig val x : t end");
  EXPECT_EQ(str_of("type t = int\ntype t = bool"),
            "File \"a.qx\", line 2, characters 0-13:\n"
            "Error: Multiple definition of the type name t.\n"
            "       Names must be unique in a given structure or signature.\n");
  EXPECT_EQ(str_of("module rec A = struct end"),
            "File \"a.qx\", line 1, characters 15-25:\n"
            "Error: Recursive modules require an explicit module type.\n");
  EXPECT_EQ(str_of("[%%error \"no\"]"), "File \"a.qx\", line 1, characters 3-8:\nError: no\n");
}

TEST_F(Typemod_structures, ShapesAndUidsOfDeclarations) {
  Typemod::structure_result r = Typemod::type_structure(
      false, false, std::nullopt, start_env(),
      parse_implementation("type t\nmodule type S = sig end\nexception E\ntype u = [ `A ]"));
  ASSERT_EQ(r.sig.size(), 4u);
  ASSERT_EQ(r.shape->desc->kind, Shape::Struct::kind_v);
  const auto& str = *as<Shape::Struct>(r.shape->desc);
  EXPECT_FALSE(r.shape->uid.has_value());
  const auto* t = as<Types::Sig_type>(r.sig[0]);
  const auto* s = as<Types::Sig_modtype>(r.sig[1]);
  const auto* e = as<Types::Sig_typext>(r.sig[2]);
  struct {
    Shape::Item::t item;
    Types::Uid uid;
    Location::t loc;
  } expected[] = {{Shape::Item::type_(t->id), t->decl->type_uid, t->decl->type_loc},
                  {Shape::Item::make("S", Typemod::component_kind::Module_type), s->decl->mtd_uid,
                   s->decl->mtd_loc},
                  {Shape::Item::make("E", Typemod::component_kind::Extension_constructor),
                   e->ext->ext_uid, e->ext->ext_loc}};
  for (const auto& x : expected) {
    const Shape::t* found = Shape::find_item(str, x.item);
    ASSERT_NE(found, nullptr);
    ASSERT_TRUE(found->uid.has_value());
    EXPECT_TRUE(Shape::Uid::equal(*found->uid, x.uid));
    // Every declaration's uid is registered with its location.
    EXPECT_EQ(Env::get_uid_to_loc_tbl().find(x.uid), x.loc);
  }
}

TEST_F(Typemod_structures, SavedPartsOnFailure) {
  // Two items completed, the third fails: the parts saved are those of the two, last first.
  report_of([] {
    Typemod::type_structure(false, false, std::nullopt, start_env(),
                            parse_implementation("type a\ntype b\ntype a"));
  });
  const auto& saved = Zqt_format::get_saved_types();
  ASSERT_EQ(saved.size(), 2u);
  const auto* second = std::get_if<Zqt_format::Partial_structure_item>(&saved[0]);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->item->str_loc.start_pos().line_number, 2);
}

// Module-type translation reaches module-expression typing for `module type of`.
TEST_F(Typemod_structures, ModuleTypeOfInASignature) {
  EXPECT_EQ(sig_of("module type S = module type of struct type t = int end"),
            "module type S = sig type t = int end");
}

// Value bindings and evaluated expressions go to the expression typer.
TEST_F(Typemod_structures, LetsAndExpressions) {
  EXPECT_EQ(str_of("type t = A\nlet id = fun x -> x\nlet rec f = fun x -> f x\nlet _ = id 1\n"
                   "let g = id id\n;; id"),
            "type t = A\nval id : 'a -> 'a\nval f : 'a -> 'b\nval g : '_weak1 -> '_weak1");
  EXPECT_EQ(str_of("let x = 1\nlet y = x 2"),
            "File \"a.qx\", line 2, characters 8-9:\nError: This expression has type int\n"
            "       This is not a function; it cannot be applied.\n");
  EXPECT_EQ(str_of("let rec x = x"),
            "File \"a.qx\", line 1, characters 12-13:\nError: This kind of expression is not "
            "allowed as right-hand side of `let rec'\n");
}

class Typemod_reports : public test::Fresh_state {};

TEST_F(Typemod_reports, ConstantAndSimpleKinds) {
  const Env::t* env = Env::initial_safe_string();
  const Types::module_type* empty = Typing_arena::current().make<Types::Mty_signature>(Types::Mty_signature{});
  const Path::t* p = Path::ident(Ident::create_local("M"));
  Location::t loc = Location::in_file("a.qx");
  auto text = [&](auto err) {
    std::string r = report_of([&] { throw Typemod::Error(loc, env, err); });
    return r.substr(r.find("Error: ") + 7);
  };
  EXPECT_EQ(text(Typemod::Generative_functor_applied_to_module{}),
            "This is a generative functor. It can only be applied to ()\n");
  EXPECT_EQ(text(Typemod::Fresh_types_in_applicative_functor{}),
            "This expression creates fresh types.\n       It is not allowed inside applicative functors.\n");
  EXPECT_EQ(text(Typemod::Destructive_subst_of_constrained_type{}),
            "Destructive substitutions are not supported for constrained \n"
            "       types (other than when replacing a type constructor with \n"
            "       a type constructor with the same arguments).\n");
  EXPECT_EQ(text(Typemod::Not_a_structure{.mty = empty}),
            "This module is not a structure; it has type sig end\n");
  EXPECT_EQ(text(Typemod::Alias_target_missing{.path = p}),
            "This is an alias for module M, which is missing\n");
  EXPECT_EQ(text(Typemod::With_constraint_changes_alias{
                .lid = Longident::parse(Typing_arena::current(), "M.t"), .id = Ident::create_local("A"), .path = p}),
            "This `with' constraint on M.t changes M, which is aliased \n"
            "       in the constrained signature (as A).\n");
  EXPECT_EQ(text(Typemod::Compiled_interface_missing{.intf_name = "a.qxi"}),
            "Could not find the .zqi file for interface a.qxi.\n");
  EXPECT_EQ(text(Typemod::Implementation_required{.intf_name = "a.qxi"}),
            "The interface a.qxi declares values, not just types.\n"
            "       An implementation must be provided.\n");
  EXPECT_EQ(text(Typemod::Not_a_packed_module{.type = Predef::type_int}),
            "This expression is not a packed module. It has type int\n");
  EXPECT_EQ(text(Typemod::Ungeneralizable_module{.mty = empty}),
            "The type of this module, sig end,\n"
            "       contains type variables that cannot be generalized\n");
  EXPECT_EQ(text(Typemod::Package_type_is_local_subst{.path = p}),
            "The module type M is not a valid type for a packed module:\n"
            "       it is defined as a local substitution for a non-path module type.\n");
  EXPECT_EQ(text(Typemod::Unhideable_identifier{
                .hiding = Typemod::Open_hiding{.hidden_item_id = Ident::create_local("t"),
                                               .hidden_item_kind = Typemod::component_kind::Type,
                                               .user_id = Ident::create_local("v"),
                                               .user_kind = Typemod::component_kind::Value,
                                               .user_loc = loc}}),
            "The type t/6 introduced by this open appears in the signature\n"
            "       File \"a.qx\", line 1:\n"
            "         The value v has no valid type if t/6 is hidden\n");
}

TEST_F(Typemod_reports, KindsWithTypesAndExplanations) {
  const Env::t* env = Env::initial_safe_string();
  Location::t loc = Location::in_file("a.qx");
  auto text = [&](auto err) {
    std::string r = report_of([&] { throw Typemod::Error(loc, env, err); });
    return r.substr(r.find("Error: ") + 7);
  };
  const Types::module_type* functor =
      Typemod::transl_modtype(env, parse_module_type("functor (X : sig end) -> sig end"))->mty_type;
  EXPECT_EQ(text(Typemod::Parameter_not_eliminable{.mty = functor}),
            "This functor has type functor (X : sig end) -> sig end\n"
            "       The parameter cannot be eliminated in the result type.\n"
            "       Please bind the argument to a module identifier.\n");
  EXPECT_EQ(text(Typemod::Ungeneralizable_expression{.type = Predef::type_int}),
            "The type of this expression, int,\n"
            "       contains type variables that cannot be generalized\n");
  EXPECT_EQ(text(Typemod::Packed_module_type_has_variables{.type = Predef::type_int}),
            "The type of this packed module contains variables: int\n");
  EXPECT_EQ(text(Typemod::Type_not_exportable{.lid = Longident::parse(Typing_arena::current(), "t"),
                                              .type = Predef::type_int}),
            "The type t in this module cannot be exported.\n"
            "       Its type contains local dependencies: int\n");
  EXPECT_EQ(text(Typemod::Packed_module_type_refers_to_missing{
                .path = Path::ident(Ident::create_local("M"))}),
            "The type of this packed module refers to M, which is missing\n");
  EXPECT_EQ(text(Typemod::Recursive_module_without_type{}),
            "Recursive modules require an explicit module type.\n");

  // An inclusion failure, explained under the heading of its kind.
  const Types::module_type* small = Typemod::transl_modtype(env, parse_module_type("sig end"))->mty_type;
  const Types::module_type* big =
      Typemod::transl_modtype(env, parse_module_type("sig type t end"))->mty_type;
  std::string mismatch = report_of([&] {
    try {
      Includemod::modtypes(loc, env, Includemod::mark::Both, small, big);
    } catch (const Includemod::Error& e) {
      throw Typemod::Error(loc, env, Typemod::Signature_mismatch{.explanation = e.expl});
    }
  });
  EXPECT_EQ(mismatch.substr(mismatch.find("Error: ")),
            "Error: Signature mismatch:\n"
            "       Modules do not match: sig end is not included in sig type t end\n"
            "       The type `t' is required but not provided\n"
            "       File \"a.qx\", line 1, characters 4-10: Expected declaration\n");

  // A declaration error inside a signature, with the caller's context.
  std::string decl = report_of([&] {
    try {
      Typemod::transl_signature(env, parse_interface("type t = t"));
    } catch (const Typedecl::Error& e) {
      throw Typemod::Error(loc, env,
                           Typemod::Declaration_error_in_signature{
                               .context = "this instantiated signature", .err = e.err});
    }
  });
  EXPECT_EQ(decl.substr(decl.find("Error: ")),
            "Error: In this instantiated signature: The type abbreviation t is cyclic\n");
}

TEST_F(Typemod_reports, StartUpFillsTheTypeTranslatorsReferences) {
  // A package type reaches module-type lookup through the type translator's reference.
  EXPECT_EQ(sig_of("module type S = sig end\nval p : (module S)\nval q : (module T)"),
            "File \"a.qx\", line 3, characters 8-18:\nError: Unbound module type T\n");
}

}  // namespace
}  // namespace tavik::typemod_test
