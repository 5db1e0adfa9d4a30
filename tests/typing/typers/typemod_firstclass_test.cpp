// First-class modules, recursive-module inclusion, the refusal of ungeneralisable types, open
// declarations, `module type of` and normalisation, typed from source.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tavik/parsing/location.h"
#include "tavik/parsing/longident.h"
#include "tests/support/global_state.h"
#include "tests/support/module_source.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/algebra/ctype.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/typers/typemod.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/warnings.h"

namespace tavik::typemod_firstclass_test {
namespace {

namespace T = Typedtree;
using test::report_of;
using test::module_source::env_with;
using test::module_source::parse_structure;
using test::module_source::print_signature;
using test::module_source::type_source;
using test::module_source::typed;

// What the sources use of a standard library, and the module types they pack at.
constexpr const char* declarations =
    "val ( = ) : 'a -> 'a -> bool\nval ( + ) : int -> int -> int\nval ( - ) : int -> int -> int\n"
    "type 'a ref = { mutable contents : 'a }\nval ref : 'a -> 'a ref\n"
    "module type S = sig type t end\nmodule type T = sig module N : sig type t end end\n"
    "module type A";

struct source_case {
  std::string source;
  std::string expected;
};

void expect_typed(std::initializer_list<source_case> cases) {
  for (const source_case& c : cases) EXPECT_EQ(typed(c.source, declarations), c.expected) << c.source;
}

// The start of an error report. `from` counts from 0 and `to` is one past the last character: a
// `struct end` that starts at 16 is 16-26.
std::string at(int line, int from, int to) {
  return "File \"a.qx\", line " + std::to_string(line) + ", characters " + std::to_string(from) +
         "-" + std::to_string(to) + ":\nError: ";
}

// i counts the items of the typed structure, which may differ from those of its signature: `open
// M` is an item here but adds nothing to r.sig. D has to match the kind of the item.
template <class D>
const D* item_desc(const Typemod::structure_result& r, size_t i) {
  return as<D>(r.str->str_items[i]->str_desc);
}

class Typemod_firstclass : public test::Fresh_state {};

// ---- Packing and subtyping ----

TEST_F(Typemod_firstclass, PackingAtAPackageType) {
  // Packing at S without a constraint hides t, so the printed type says nothing of int; the
  // constraint keeps it visible. A module that does not match the signature is reported at the
  // module alone (16-26), but a clash of constraints at the whole `(module ...)` expression
  // (8-63), as it lies between two package types.
  expect_typed({
      {"let p = (module struct type t = int end : S)", "val p : (module S)"},
      {"let p = (module struct type t = int end : S with type t = int)",
       "val p : (module S with type t = int)"},
      // A path: the constrained types are looked up under it.
      {"module M = struct type t = int end\nlet p = (module M : S with type t = int)",
       "module M : sig type t = int end\nval p : (module S with type t = int)"},
      // A constraint on a submodule's type.
      {"let p = (module struct module N = struct type t = bool end end : T with type N.t = bool)",
       "val p : (module T with type N.t = bool)"},
      // The type found in the module is what the package type's constraint is unified with.
      {"let p = (module struct type t = int end : S with type t = bool)",
       at(1, 8, 63) + "This expression has type (module S with type t = int)\n"
                      "       but an expression was expected of type (module S with type t = bool)\n"
                      "       Type int is not compatible with type bool \n"},
      // The structure's own type cannot leave it.
      {"let p = (module struct type t = A end : S with type t = int)",
       at(1, 16, 37) + "The type t in this module cannot be exported.\n"
                       "       Its type contains local dependencies: t\n"},
      {"let p = (module struct end : S)",
       at(1, 16, 26) + "Signature mismatch:\n"
                       "       Modules do not match: sig end is not included in S\n"
                       "       The type `t' is required but not provided\n"
                       "       File \"a.qx\", line 6, characters 20-26: Expected declaration\n"},
      // Packed, then unpacked.
      {"let p = (module struct type t = int end : S with type t = int)\nmodule M = (val p)",
       "val p : (module S with type t = int)\nmodule M : sig type t = int end"},
  });
}

TEST_F(Typemod_firstclass, PackedModuleIsCoercedToThePackage) {
  const Env::t* env = env_with(declarations);
  // Items 0, 1 and 2 are M, p and q, hence packed(1) and packed(2) below.
  Typemod::structure_result r = type_source(
      env, "module M = struct type t = int let x = 1 end\nlet p = (module M : S)\n"
           "let q = (module M : S with type t = int)");
  auto packed = [&](size_t i) {
    const T::expression* e = item_desc<T::Tstr_value>(r, i)->bindings[0]->vb_expr;
    const T::module_expr* m = as<T::Texp_pack>(e->exp_desc)->mod;
    // EXPECT and not ASSERT, because a fatal gtest assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(as<T::Tmod_constraint>(m->mod_desc)->constraint->kind, T::Tmodtype_implicit::kind_v);
    return m;
  };
  // Without constraints the module type stays the path, not expanded.
  ASSERT_EQ(packed(1)->mod_type->kind, Types::Mty_ident::kind_v);
  // With constraints, S's signature with t's manifest set to the type found in the module.
  const Types::module_type* q = packed(2)->mod_type;
  ASSERT_EQ(q->kind, Types::Mty_signature::kind_v);
  // The manifest is the path M.t and not its expansion int, since M was packed as a path.
  EXPECT_EQ(print_signature(env, as<Types::Mty_signature>(q)->sig), "type t = M.t");
}

TEST_F(Typemod_firstclass, PackageSubtyping) {
  expect_typed({
      // A constraint may be forgotten, not invented.
      {"let f (x : (module S with type t = int)) = (x :> (module S))",
       "val f : (module S with type t = int) -> (module S)"},
      {"let f (x : (module S)) = (x :> (module S with type t = int))",
       at(1, 25, 60) + "Type (module S) is not a subtype of (module S with type t = int) \n"},
  });
  const Env::t* env = env_with(declarations);
  const Path::t* s = Env::lookup_modtype_path(Location::none, Longident::parse(Typing_arena::arena(), "S"), env);
  const Path::t* a = Env::lookup_modtype_path(Location::none, Longident::parse(Typing_arena::arena(), "A"), env);
  auto constraint = [](Types::type_expr* ty) {
    return Typing_arena::arena().make_list(
        std::vector<std::pair<const Longident::t*, Types::type_expr*>>{{Longident::parse(Typing_arena::arena(), "t"), ty}});
  };
  // A constraint whose type has a free variable is not taken into account.
  Types::type_expr* var = Ctype::newvar();
  // The left constraint has a free variable and is dropped, which leaves plain S, and that is not
  // a subtype of S with t = int.
  EXPECT_TRUE(Typemod::package_subtype(env, s, constraint(var), s, constraint(Predef::type_int)) ==
              false);
  // Here the dropped constraint is the right one, so the question becomes whether S with t = int
  // is a subtype of plain S, which holds as in the first row above.
  EXPECT_TRUE(Typemod::package_subtype(env, s, constraint(Predef::type_int), s, constraint(var)));
  // A constrained package of an abstract module type is nobody's subtype, and says so when made.
  EXPECT_FALSE(Typemod::package_subtype(env, a, constraint(Predef::type_int), s, {}));
  // A has no signature in which t could be given a type. package_subtype answers false for this
  // without an error, while modtype_of_package raises one, which report_of turns into text.
  EXPECT_EQ(report_of([&] {
              Typemod::modtype_of_package(env, Location::none, a, constraint(Predef::type_int));
            }),
            "File \"_none_\", line 1:\n"
            "Error: The type of this packed module refers to A, which is missing\n");
}

// ---- Recursive modules ----

TEST_F(Typemod_firstclass, RecursiveModulesAreCheckedAfterOneRoundPerModule) {
  expect_typed({
      {"module rec A : sig val f : int -> int end = struct let f x = if x = 0 then 0 else B.g (x - 1) end\n"
       "and B : sig val g : int -> int end = struct let g x = A.f x end",
       "module rec A : sig val f : int -> int end\nand B : sig val g : int -> int end"},
      // B's body is checked seeing A's body: A.t = int.
      {"module rec A : sig type t val x : t end = struct type t = int let x = B.x end\n"
       "and B : sig val x : A.t end = struct let x = 3 end",
       "module rec A : sig type t val x : t end\nand B : sig val x : A.t end"},
      {"module rec A : sig type t val x : t end = struct type t = bool let x = B.x end\n"
       "and B : sig val x : A.t end = struct let x = 3 end",
       at(2, 30, 50) + "Signature mismatch:\n"
                       "       Modules do not match:\n"
                       "         sig val x : int end\n"
                       "       is not included in\n"
                       "         sig val x : A.t end\n"
                       "       Values do not match: val x : int is not included in val x : A.t\n"
                       "       The type int is not compatible with the type A.t = bool\n"
                       "       File \"a.qx\", line 2, characters 12-23: Expected declaration\n"
                       "       File \"a.qx\", line 2, characters 41-42: Actual declaration\n"},
      // A chain of three needs three rounds: A.t = B.t = C.t = int.
      {"module rec A : sig type t end = struct type t = B.t end\n"
       "and B : sig type t end = struct type t = C.t end\n"
       "and C : sig type t val x : A.t end = struct type t = int let x = 3 end",
       "module rec A : sig type t end\nand B : sig type t end\n"
       "and C : sig type t val x : A.t end"},
      {"module rec A : sig val x : int end = struct end",
       at(1, 37, 47) + "Signature mismatch:\n"
                       "       Modules do not match: sig end is not included in sig val x : int end\n"
                       "       The value `x' is required but not provided\n"
                       "       File \"a.qx\", line 1, characters 19-30: Expected declaration\n"},
  });
}

TEST_F(Typemod_firstclass, RecursiveBodiesAreConstrainedToTheirDeclarations) {
  // The first body has an item y that its declaration lacks, and the second module is `_`, so the
  // two bindings cover a coercion that drops something and a binding without an identifier.
  Typemod::structure_result r = type_source(
      env_with(declarations),
      "module rec A : sig type t end = struct type t = int let y = 1 end\n"
      "and _ : sig end = struct end");
  const auto* rec = item_desc<T::Tstr_recmodule>(r, 0);
  ASSERT_EQ(rec->bindings.size(), 2u);
  for (const T::module_binding* b : rec->bindings) {
    const auto* c = as<T::Tmod_constraint>(b->mb_expr->mod_desc);
    const auto* declared = as<T::Tmodtype_explicit>(c->constraint)->mty;
    EXPECT_EQ(c->mty, declared->mty_type);
    // mod_type is a pointer, so this asks for the very type object of the declaration: neither a
    // copy nor the richer type of the body will do.
    EXPECT_EQ(b->mb_expr->mod_type, declared->mty_type);
    // The body as written is still there under the constraint.
    EXPECT_EQ(c->mod->mod_desc->kind, T::Tmod_structure::kind_v);
  }
  // y is dropped by the coercion.
  EXPECT_EQ(as<T::Tmod_constraint>(rec->bindings[0]->mb_expr->mod_desc)->coercion->kind,
            T::Coerce_structure::kind_v);
  EXPECT_FALSE(rec->bindings[1]->mb_id.has_value());
}

// ---- Types that cannot be generalised ----

// The structure's signature checked as that of a unit without interface (weak variables named
// afresh).
std::string checked(std::string_view source) {
  // A test calls this once per row, while the fixture prepares the state once. Without the reset,
  // the numbering of weak variables would go on from the row before, and `'_weak1` could not
  // appear in each report. It has to come before env_with, whose environment belongs to the new
  // state.
  test::reset_global_state();
  std::string out;
  std::string report = report_of([&] {
    const Env::t* env = env_with(declarations);
    Typemod::structure_result r = type_source(env, source);
    Types::signature sg = Typemod::simplify(r.env, r.names, r.sig);
    Typemod::check_nongen_signature(r.env, sg);
    out = print_signature(env, sg);
  });
  // out stays empty if a step raised, and the report is returned instead.
  return report.empty() ? out : report;
}

TEST_F(Typemod_firstclass, UngeneralizableValuesAndModules) {
  // `ref []` is an application, so its element type stays a weak variable. `ref 1` is one too, but
  // has no variable in its type and passes. Inside M the blame goes to the whole declaration,
  // 0-36, and the type shown is M's, not that of r.
  const source_case cases[] = {
      {"let r = ref []",
       at(1, 4, 5) + "The type of this expression, '_weak1 list ref,\n"
                     "       contains type variables that cannot be generalized\n"},
      // A module is reported as a whole, at its declaration.
      {"let id x = x\nmodule M = struct let r = ref [] end",
       at(2, 0, 36) + "The type of this module, sig val r : '_weak1 list ref end,\n"
                      "       contains type variables that cannot be generalized\n"},
      {"module F (X : sig type t end) = struct let r = ref [] end",
       at(1, 0, 57) + "The type of this module,\n"
                      "       functor (X : sig type t end) -> sig val r : '_weak1 list ref end,\n"
                      "       contains type variables that cannot be generalized\n"},
      {"let id x = x\nlet r = ref 1\nmodule M = struct let id x = x end",
       "val id : 'a -> 'a\nval r : int ref\nmodule M : sig val id : 'a -> 'a end"},
  };
  for (const source_case& c : cases) EXPECT_EQ(checked(c.source), c.expected) << c.source;
}

// ---- Opens ----

TEST_F(Typemod_firstclass, OpenDeclarations) {
  // Later items may use what an open structure defines as long as their types do not name it: y is
  // an int, so nothing of the opened t or x shows. `open M` by path differs: t belongs to M, so
  // the type of u can be printed as M.t.
  expect_typed({
      {"module M = struct type t = int end\nopen M\ntype u = t",
       "module M : sig type t = int end\ntype u = M.t"},
      // The opened items are hidden...
      {"open struct type t = int let x = 1 end\nlet y = x + 1", "val y : int"},
      // ... so they may be redefined ...
      {"open struct type t = A end\ntype t = B", "type t = B"},
      {"open (functor (X : sig end) -> struct end)",
       at(1, 14, 41) + "This module is not a structure; it has type\n"
                      "       functor (X : sig end) -> sig end\n"},
      // Opens in expressions and patterns.
      {"let x = let open struct let y = 1 end in y", "val x : int"},
      {"module M = struct type t = A end\nlet f = function M.(A) -> 1",
       "module M : sig type t = A end\nval f : M.t -> int"},
  });
  // ... but may not be needed by what is exported.
  const std::string hiding = typed("open struct type t = A let x = A end\nlet y = x", declarations);
  // x has the opened type t, so y has it too, and t has no name outside the open. rfind with
  // position 0 looks only at the start of the string, which makes this a prefix test. The number
  // printed after `t/` is left out here and below, so that the test does not depend on it.
  EXPECT_EQ(hiding.rfind(at(1, 0, 36) + "The type t/", 0), 0u) << hiding;
  EXPECT_NE(hiding.find("introduced by this open appears in the signature\n"
                        "       File \"a.qx\", line 2, characters 4-5:\n"
                        "         The value y has no valid type if t/"),
            std::string::npos)
      << hiding;
}

TEST_F(Typemod_firstclass, OpenedItemsAreBoundHiddenUnlessAtToplevel) {
  const Env::t* env = env_with(declarations);
  const char* source = "module M = struct let z = 0 end\nopen M\nopen struct let x = 1 end";
  Typemod::structure_result r = type_source(env, source);
  // A path emits nothing; a structure emits its items, hidden.
  ASSERT_EQ(r.sig.size(), 2u);
  // r.sig holds M and then x; `open M` has added nothing, so index 1 is x.
  EXPECT_EQ(Types::item_visibility(r.sig[1]), Types::visibility::Vis_hidden);
  // These indices count structure items: 1 is `open M`, and 2 is `open struct`, which binds x.
  EXPECT_TRUE(item_desc<T::Tstr_open>(r, 1)->decl->open_bound_items.empty());
  EXPECT_EQ(item_desc<T::Tstr_open>(r, 2)->decl->open_bound_items.size(), 1u);
  // The same source as a toplevel phrase, parsed anew: x stays visible there, so it is still in
  // the signature after simplify.
  Typemod::structure_result top = Typemod::type_toplevel_phrase(env, parse_structure(source));
  ASSERT_EQ(top.sig.size(), 2u);
  EXPECT_EQ(print_signature(env, Typemod::simplify(top.env, top.names, top.sig)),
            "module M : sig val z : int end\nval x : int");
}

TEST_F(Typemod_firstclass, OpeningAPathSetsTheUsedFlag) {
  Warnings::parse_options(false, "+33");  // uses of opens are tracked for this warning
  const Env::t* env = env_with(declarations);
  Typemod::structure_result r = type_source(env, "module M = struct let z = 0 end");
  Parsetree::structure open = parse_structure("open M");
  // The flag is shared because it is written after type_open_decl has returned: opening M leaves
  // it false, and a later lookup in the resulting environment sets it.
  auto used = std::make_shared<bool>(false);
  Typemod::open_decl_result o =
      Typemod::type_open_decl(used, r.env, as<Parsetree::Pstr_open>(open[0]->pstr_desc)->decl);
  EXPECT_FALSE(*used);
  // The result is ignored: z is reached through the open, and the lookup itself is what sets the
  // flag.
  Env::lookup_value(Location::none, Longident::parse(Typing_arena::arena(), "z"), o.env);
  EXPECT_TRUE(*used);
}

// ---- module type of ----

TEST_F(Typemod_firstclass, ModuleTypeOf) {
  const char* n = "module N = struct module K = struct type t end module A = K end\n";
  const std::string sig_n = "module N : sig module K : sig type t end module A = K end\n";
  // For the alias M = N the result has t = N.t, which keeps the link with N's type. With
  // remove_aliases, A turns from `= K` into a signature of its own, tied to K by t = K.t. The
  // attribute takes no argument, and 36-50 covers its name alone.
  expect_typed({
      {"module M = struct type t = int end\nmodule type T = module type of M",
       "module M : sig type t = int end\nmodule type T = sig type t = int end"},
      // An alias is followed and strengthened.
      {"module N = struct type t end\nmodule M = N\nmodule type T = module type of M",
       "module N : sig type t end\nmodule M = N\nmodule type T = sig type t = N.t end"},
      // Aliases inside stay, unless removed.
      {std::string(n) + "module type T = module type of N",
       sig_n + "module type T = sig module K : sig type t end module A = K end"},
      {std::string(n) + "module type T = module type of (N [@remove_aliases])",
       sig_n + "module type T =\n  sig module K : sig type t end module A : sig type t = K.t end end"},
      {std::string(n) + "module type T = module type of (N [@remove_aliases 1])",
       at(2, 36, 50) + "Attribute `remove_aliases' does not accept a payload\n"},
      {"module type T = module type of struct let r = ref [] end",
       at(1, 31, 56) + "The type of this module, sig val r : '_weak1 list ref end,\n"
                       "       contains type variables that cannot be generalized\n"},
  });
}

// ---- Normalisation ----

TEST_F(Typemod_firstclass, NormalisationReachesSubmodulesAndFunctorResults) {
  // Matching `A alone against [< `A | `B ] leaves `B absent in the row.
  const char* value = "let f (x : [< `A | `B ]) = match x with `A -> ()";
  // The same function goes into a submodule and into a functor body, so that normalisation has to
  // go down both ways to reach it.
  Typemod::structure_result r = type_source(
      env_with(declarations), std::string("module M = struct ") + value +
                                  " end\nmodule F (X : sig end) = struct " + value + " end");
  // Takes the first value of the module, or of the functor's result, and counts the fields in the
  // row of its parameter type. dyn_as gives null for a plain module, which is then used as it is.
  // The casts rely on that value being a function from a polymorphic variant.
  auto row_size = [](const Types::signature_item* item) {
    const Types::module_type* mty = as<Types::Sig_module>(item)->decl->md_type;
    if (const auto* f = dyn_as<Types::Mty_functor>(mty)) mty = f->res;
    Types::type_expr* ty = as<Types::Sig_value>(as<Types::Mty_signature>(mty)->sig[0])->decl->val_type;
    Types::type_expr* arg = as<Types::Tarrow>(Types::get_desc(ty))->arg;
    return Types::row_fields(as<Types::Tvariant>(Types::get_desc(arg))->row).size();
  };
  ASSERT_EQ(row_size(r.sig[0]), 2u);
  ASSERT_EQ(row_size(r.sig[1]), 2u);
  // The types are changed in place: no result is taken, and the same items of r.sig are counted
  // again. The absent `B goes, so 2 fields become 1.
  Typemod::normalize_signature(r.sig);
  EXPECT_EQ(row_size(r.sig[0]), 1u);
  EXPECT_EQ(row_size(r.sig[1]), 1u);
}

}  // namespace
}  // namespace tavik::typemod_firstclass_test
