// Free module names of parse trees read from source: path resolution through scopes, the core
// language's binders, the module language with both alias modes, and error extensions.
#include "tavik/parsing/depend.h"

#include <gtest/gtest.h>

#include <string>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/longident.h"
#include "tavik/parsing/parse.h"
#include "tests/support/global_state.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/lexing.h"
#include "tavik/utils/warnings.h"

namespace tavik {
namespace {

// Parses short sources, walks their trees for module names that no scope binds, and compares the
// names with an expected list. The table tests hand rows to check_cases, which calls free_names
// twice per row, with Clflags::transparent_modules clear and then set. The walk reports through
// the global set Depend::free_structure_names, which free_names empties before it parses and reads
// when the walk is done. Other tests build module nodes and scopes by hand and call the lookup and
// open functions directly; one that calls open_module and reads the set has to empty it itself
// first.
enum class unit_kind { impl, intf, script };

// The names come out in the order iter visits them, which the tables rely on being alphabetical:
// F(A).B.t is expected as "A F" although F is written first.
std::string joined(const Depend::name_set& names) {
  std::string out;
  // The blank goes in front of a name once out holds text, so {A, F} grows from "A" to "A F" with
  // no blank left at the end.
  names.iter([&](const std::string& n) { out += (out.empty() ? "" : " ") + n; });
  return out;
}

// The free names of the source walked in the start scope, as the dependency tool walks a file.
std::string free_names(const std::string& source, unit_kind kind, bool transparent,
                       const Depend::scope& start = {}) {
  // The flag is a global that outlives the call and is not put back, so it is assigned on each
  // call and a run cannot inherit the mode of the one before.
  Clflags::transparent_modules = transparent;
  // The walk adds to this set. Without the reset, the second run of a row would also report the
  // names of the first.
  Depend::free_structure_names = {};
  Lexing::lexbuf lb = Lexing::from_string(source);
  try {
    switch (kind) {
      // Each kind pairs a parser entry point with the walker for the tree it yields, and all of
      // them start from the caller's scope.
      case unit_kind::impl: Depend::add_implementation(start, Parse::implementation(lb)); break;
      case unit_kind::intf: Depend::add_signature(start, Parse::interface(lb)); break;
      // A script charges inner aliases in both modes: "module M = struct module K = N end;;" costs
      // N even with transparent modules, as ModuleAliases checks.
      case unit_kind::script: Depend::add_use_file(start, Parse::use_file(lb)); break;
    }
  } catch (const Syntaxerr::Error&) {
    // This text can equal no list of names, so a row with a mistyped source fails with its source
    // printed instead of ending the test. Other exceptions, such as Location::Error, pass through
    // to the caller, which ErrorExtensions depends on.
    return "(syntax error)";
  }
  return joined(Depend::free_structure_names);
}

// Both expected lists must be spelled as joined prints them: alphabetical, without duplicates, one
// blank between names.
struct walk_case {
  unit_kind kind;
  const char* source;
  const char* names;              // with Clflags::transparent_modules clear
  const char* names_transparent;  // with it set
};

// Rows are independent, and a mismatch does not stop the later ones because EXPECT_EQ carries on.
// The start scope serves both modes. On return the transparent flag is left set.
void check_cases(std::initializer_list<walk_case> cases, const Depend::scope& start = {}) {
  for (const walk_case& c : cases) {
    EXPECT_EQ(free_names(c.source, c.kind, false, start), c.names) << c.source;
    EXPECT_EQ(free_names(c.source, c.kind, true, start), c.names_transparent)
        << c.source << " (transparent)";
  }
}

// The path is built with the arena of Ast_helper, and no caller here deletes the result.
const Longident::t* long_ident(const char* text) {
  return Longident::parse(Ast_helper::arena(), text);
}

class Depend_test : public test::Fresh_state {};

// These short names let a table row open with a bare impl, intf or script.
constexpr unit_kind impl = unit_kind::impl;
constexpr unit_kind intf = unit_kind::intf;
constexpr unit_kind script = unit_kind::script;

// A path costs its first component when unbound; a functor application costs both sides, each
// resolved on its own, and nothing for what follows it.
TEST_F(Depend_test, PathsThroughUnboundModules) {
  // In (G(F(A)).B.t, C.u) D.v the nested application gives G, F and A, the second argument gives C
  // and the constructor gives D. B comes after an application and is dropped, which leaves "A C D
  // F G".
  check_cases({
      {impl, "let a = x", "", ""},
      {impl, "let a = M.x", "M", "M"},
      {impl, "let a = M.N.x", "M", "M"},
      {impl, "type t = F(A).B.t", "A F", "A F"},
      {impl, "type t = (G(F(A)).B.t, C.u) D.v", "A C D F G", "A C D F G"},
      {impl, "let a = x#m", "", ""},
      {impl, "let a = new M.c", "M", "M"},
      {impl, "let a = { r with M.f = 1 }", "M", "M"},
      {impl, "let a = r.M.f <- N.v", "M N", "M N"},
      // attributes and their payloads are never looked at
      {impl, "let a = (x [@attr Q.x])", "", ""},
      {impl, "let a = 1 [@@attr Q.x] [@@@attr R.y]", "", ""},
  });
}

// Through bound modules a path costs what the deepest node reached along it records.
TEST_F(Depend_test, PathsThroughBoundModules) {
  // M records A and holds N, which records B. The two names differ so that a result tells how far
  // along the path the lookup got.
  const Depend::module_node n{Depend::name_set::singleton("B"), {}};
  const Depend::module_node m{Depend::name_set::singleton("A"), Depend::scope().add("N", n)};
  const Depend::scope start = Depend::scope().add("M", m).add("X", Depend::empty_node);
  // M.N.x reaches N and costs B alone; the A recorded on M is not added. M.P.x finds no P in M,
  // stops there and costs A. M.N.Q.t likewise stops at N and costs B.
  check_cases({{impl, "let a = M.N.x", "B", "B"},
               {impl, "let a = M.P.x", "A", "A"},
               {impl, "let a = M.x", "A", "A"},
               {impl, "let a = X.y", "", ""},
               {impl, "type t = M.N.Q.t", "B", "B"}},
              start);

  // lookup_free forgives an unbound tail: Q is missing from N, so the set of N is the answer. It
  // throws when the first component is unbound or the path has none.
  EXPECT_EQ(joined(Depend::lookup_free({"M", "N", "Q"}, start)), "B");
  EXPECT_THROW(Depend::lookup_free({"Q", "N"}, start), Not_found);
  EXPECT_THROW(Depend::lookup_free({}, start), Not_found);
  // lookup_map is stricter and needs the whole path bound, so M.P throws here although M exists.
  EXPECT_EQ(joined(Depend::lookup_map(long_ident("M.N"), start).free), "B");
  EXPECT_THROW(Depend::lookup_map(long_ident("M.P"), start), Not_found);
}

TEST_F(Depend_test, OpenModule) {
  // K is bound twice, inside B with N and in the outer scope with Old, so that the name found
  // under K after an open shows which binding won.
  const Depend::module_node b{Depend::name_set::singleton("L"),
                              Depend::scope().add("K", Depend::make_leaf("N"))};
  const Depend::scope start = Depend::scope()
                                  .add("A", Depend::make_node(Depend::scope().add("B", b)))
                                  .add("K", Depend::make_leaf("Old"));

  // open_module writes to the global set, and free_names is not there to empty it.
  Depend::free_structure_names = {};
  // Opening A.B charges what the node of B itself records, L, and not the N of its member K. The
  // extended scope is returned; start keeps its own bindings and is used again below.
  Depend::scope opened = Depend::open_module(start, long_ident("A.B"));
  EXPECT_EQ(joined(Depend::free_structure_names), "L");
  EXPECT_EQ(joined(opened.find("K").free), "N");  // the member replaces the outer K
  EXPECT_TRUE(opened.mem("A"));

  Depend::free_structure_names = {};
  // C is unbound, so the open costs the first component only and brings in nothing: the scope has
  // as many entries as before and K still records Old.
  opened = Depend::open_module(start, long_ident("C.D"));
  EXPECT_EQ(joined(Depend::free_structure_names), "C");
  EXPECT_EQ(opened.cardinal(), start.cardinal());
  EXPECT_EQ(joined(opened.find("K").free), "Old");
}

// weaken_map charges the given names at every depth; collect_free gathers every depth.
TEST_F(Depend_test, WeakenAndCollect) {
  // Three levels, the root, P and Q, with a name recorded only on the innermost.
  const Depend::module_node deep = Depend::make_node(Depend::scope().add(
      "P", Depend::make_node(Depend::scope().add("Q", Depend::make_leaf("N")))));
  // K lands on the root, on P and on Q, where it joins N. The later collect_free of deep still
  // gives N alone, so weakening leaves its argument as it was.
  const Depend::module_node w = Depend::weaken_map(Depend::name_set::singleton("K"), deep);
  EXPECT_EQ(joined(w.free), "K");
  EXPECT_EQ(joined(w.members.find("P").free), "K");
  EXPECT_EQ(joined(w.members.find("P").members.find("Q").free), "K N");
  EXPECT_EQ(joined(Depend::collect_free(deep)), "N");
  EXPECT_EQ(joined(Depend::collect_free(w)), "K N");
}

// The dependency tool's use: a map file's modules, weakened with the map module's name and
// opened, cost that name and what they alias.
TEST_F(Depend_test, ModulesOfAMapFile) {
  Lexing::lexbuf lb = Lexing::from_string("module K = N module J = struct end");
  // This walk hands back the modules the file binds, K and J, as a scope that can be wrapped in a
  // node.
  const Depend::scope d = Depend::add_implementation_binding({}, Parse::implementation(lb));
  // Weakening adds Lib to each module of the file, so K records both Lib and N while J records
  // only Lib.
  const Depend::scope start = Depend::scope().add(
      "Lib", Depend::weaken_map(Depend::name_set::singleton("Lib"), Depend::make_node(d)));
  const Depend::scope opened = Depend::open_module(start, long_ident("Lib"));
  // The opened scope holds K and J as well as Lib, so K.x and Lib.K.x cost the same. free_names
  // empties the set before each walk, so Lib in the result of J.x comes from J's own node and not
  // from the open above.
  check_cases({{impl, "let a = K.x", "Lib N", "Lib N"},
               {impl, "let a = J.x", "Lib", "Lib"},
               {impl, "let a = Lib.K.x", "Lib N", "Lib N"},
               {impl, "let a = Other.x", "Other", "Other"}},
              opened);
}

// Unpacked modules are seen by what follows the pattern: guards, bodies, and the expressions of
// a recursive group; a module opened in a pattern serves only its sub-pattern.
TEST_F(Depend_test, PatternsAndBinders) {
  // In "let (module M) = E.v and y = M.z in y" the sibling cannot see M, so M is charged next to
  // E; with rec it can, and only E is left. let* behaves like the plain form. In ((module M : S),
  // M.C) the constructor's path is resolved without the M unpacked beside it, so M is charged.
  check_cases({
      {impl, "let a = let (module M) = E.v in M.x", "E", "E"},
      {impl, "let a = let (module M) = E.v and y = M.z in y", "E M", "E M"},
      {impl, "let a = let rec (module M) = E.v and y = M.z in y", "E", "E"},
      {impl, "let a = let (module M) = E.v and y = 1 in M.z", "E", "E"},
      {impl, "let (module M) = E.v let b = M.x", "E", "E"},
      {impl, "let f = fun ?(x = A.v) (module B : S) -> B.y", "A", "A"},
      {impl, "let f (module B : P.S with type t = Q.t) = B.y", "P Q", "P Q"},
      {impl, "let a = match v with (module M : S) when M.p -> M.q", "", ""},
      {impl, "let a = match v with ((module M : S), M.C) -> 1", "M", "M"},
      {impl, "let a = match v with M.(C x) -> 1", "M", "M"},
      {impl, "let a = match v with M.(C (N.D, (x : O.t))) | `T (P.E | _) -> 1", "M N O P",
       "M N O P"},
      {impl, "let a = match v with { M.l = #N.t; _ } -> 1 | exception O.E -> 2 | lazy P.C -> 3",
       "M N O P", "M N O P"},
      {impl, "let a = try f with E.X -> ()", "E", "E"},
      {impl, "let a = let* (module M) = A.x and* y = M.z in M.w", "A M", "A M"},
      // the local exception and the loop index are walked
      {impl, "let a = let exception E of A.t * B.u in E.x", "A B E", "A B E"},
      {impl, "let a = for (i : A.t) = B.x to 2 do C.y done", "A B C", "A B C"},
  });
}

TEST_F(Depend_test, ExpressionsAndClasses) {
  // The payload of extension_constructor, with or without its prefix, is walked when it is a bare
  // constructor path, so A.Exn costs A. Classes are walked through inherited classes, values,
  // method types, constraints and initializers.
  check_cases({
      {impl, "let a = [%extension_constructor A.Exn]", "A", "A"},
      {impl, "let a = [%tavik.extension_constructor A.Exn]", "A", "A"},
      {impl, "let a = [%extension_constructor A.Exn 1]", "", ""},
      {impl, "let a = [%extension_constructor]", "", ""},
      {impl, "let a = [%other A.Exn]", "", ""},
      {impl, "let o = object (self : < m : M.t >) method f = N.g end", "M N", "M N"},
      {impl, "let a = (A.x : B.t :> C.t), (D.y :> E.t), lazy F.z, assert G.b", "A B C D E F G",
       "A B C D E F G"},
      {impl, "let a = if A.b then B.c else C.d; while D.e do E.f done", "A B C D E", "A B C D E"},
      {impl, "let f = fun (type t) -> (A.x : t)", "A", "A"},
      {impl, "class c = object inherit M.c val v = N.x method virtual m : O.t end", "M N O",
       "M N O"},
      {impl, "class c (x : A.t) = let y = B.z in object initializer C.i end", "A B C", "A B C"},
      {impl, "class c = let open M in object end", "M", "M"},
      {impl, "class c = ((M.c D.x : N.ct) : O.u)", "D M N O", "D M N O"},
      {impl,
       "class type ct = object inherit M.ct val v : N.t method m : O.t constraint 'a = P.t end",
       "M N O P", "M N O P"},
      {intf, "class c : A.t -> let open B in object end", "A B", "A B"},
      {impl, "let a = object (s) val x = A.v method m = {< x = B.w >} end", "A B", "A B"},
      {impl, "let m = let module M = N in M.x", "N", "N"},
      {impl, "let m = let module _ = N in e", "N", ""},
      {impl, "let m = let open struct module K = N end in K.x", "N", "N"},
      {impl, "let m = M.(x)", "M", "M"},
      {impl, "let p = (module A.B : S)", "A", "A"},
      {impl,
       "type t = < m : A.t; ..> * [ `T of B.t | C.u ] * (module E.S) type r = { f : 'a. D.t }",
       "A B C D E", "A B C D E"},
  });
}

// Declarations walk their types, never their parameters or names.
TEST_F(Depend_test, Declarations) {
  // A rebinding costs the head of its target: D = E.F gives E. An extension also costs the path of
  // the type it extends, the A of A.t, and a substitution such as v := C.t costs C.
  check_cases({
      {impl, "type 'a t = A.t constraint 'a = B.t", "A B", "A B"},
      {impl, "type t = C of A.t | D : { f : B.t } -> C.t", "A B C", "A B C"},
      {impl, "type t = { f : A.t; mutable g : B.t }", "A B", "A B"},
      {impl, "type A.t += C of B.t | D = E.F", "A B E", "A B E"},
      {impl, "exception E of A.t exception F = B.G", "A B", "A B"},
      {impl, "external f : A.t -> B.t = \"f\"", "A B", "A B"},
      {intf, "val v : A.t type t = B.t and u type v := C.t", "A B C", "A B C"},
      {intf, "exception E of A.t type t += C of B.t", "A B", "A B"},
      {intf, "class c : A.t -> object end class type d = object method m : B.t end", "A B", "A B"},
  });
}

TEST_F(Depend_test, ErrorExtensions) {
  // The extension stands in turn as an expression, a type, a pattern and a module expression,
  // since each of these is walked by its own case.
  const char* raising[] = {
      "let a = A.x let b = [%error \"boom\"]", "type t = [%tavik.error \"boom\"]",
      "let f = function [%error \"boom\"] -> 1", "module M = [%error \"boom\"]"};
  for (const char* source : raising) {
    EXPECT_THROW(free_names(source, impl, false), Location::Error) << source;
  }
  // the names found before the failure stay in the set
  EXPECT_THROW(free_names("let a = A.x [%%error \"boom\"]", impl, false), Location::Error);
  // free_names threw and returned nothing, so the set is read directly. This works because it is
  // emptied at the start of a call and not on the way out.
  EXPECT_EQ(joined(Depend::free_structure_names), "A");
  // Without a message in its payload the extension raises Warnings::Errors instead of
  // Location::Error.
  EXPECT_THROW(free_names("let a = [%error]", impl, false), Warnings::Errors);
  // other names, "Error" included, are ignored with their payloads
  check_cases({{impl, "let a = [%Error Q.x]", "", ""},
               {impl, "type t = [%foo: Q.t]", "", ""},
               {intf, "[%%error_not \"x\"]", "", ""}});
}

// Module aliases cost their target at once, or under transparent modules only where the alias
// is used; a structure bound to no name charges what its modules recorded when it ends.
TEST_F(Depend_test, ModuleAliases) {
  // For "module M = A.B let x = M.K.y" M records A; K is not known in it, so the lookup stops at M
  // and costs A. Names of a recursive group are bound before the bodies are walked, hence no N for
  // N.g. Module types live apart from modules: T.y after "module type T" costs T.
  check_cases({
      {impl, "module M = N", "N", ""},
      {impl, "module M = N let x = M.y", "N", "N"},
      {impl, "module M = A.B", "A", "A"},
      {impl, "module M = A.B let x = M.K.y", "A", "A"},
      {impl, "module M = struct module K = N end", "N", ""},
      {impl, "module M = struct module K = N end let x = M.K.y", "N", "N"},
      {impl, "module F (X : S) = struct module K = N end", "N", "N"},
      {script, "module M = struct module K = N end;;", "N", "N"},
      {impl, "module F (X : S) = struct let y = X.z end", "", ""},
      {impl, "module F (X : S) (Y : T) = X(Y)", "", ""},
      {impl, "module F (_ : S) = struct end let x = X.y", "X", "X"},
      {impl, "module F = functor () -> struct let x = A.y end", "A", "A"},
      {impl, "module M : S = struct module K = N end let x = M.K.x", "N", "N"},
      {impl, "module M = (struct module K = N end : A.S) let x = M.K.x", "A N", "A N"},
      {impl, "module rec M : A.S = struct let f = N.g end and N : B.T = struct end", "A B", "A B"},
      {impl, "module M = F(A)", "A F", "A F"},
      {impl, "module M = (val A.x)", "A", "A"},
      {impl, "module _ = N", "N", ""},
      {impl, "module type T = sig val v : A.t end let x = T.y", "A T", "A T"},
      {impl, "module type T = functor (X : S) -> sig val v : X.t end", "", ""},
      {impl, "module type T = module type of struct module K = N end", "N", "N"},
  });
}

TEST_F(Depend_test, IncludesAndOpens) {
  // An alias inside an included structure becomes a binding of the outer scope, so a later K.y
  // finds K and costs N. Including or opening an unbound N costs N in both modes. In the with
  // constraints B and C, the targets, are charged and the constrained X is not.
  check_cases({
      {impl, "include struct module K = N end", "N", ""},
      {impl, "include struct module K = N end let x = K.y", "N", "N"},
      {impl, "include N", "N", "N"},
      {impl, "open N", "N", "N"},
      {impl, "open A.B", "A", "A"},
      {impl, "module M = struct module K = N end open M let x = K.y", "N", "N"},
      {impl, "module M = struct module K = N end include M", "N", ""},
      {intf, "open A.B val v : t", "A", "A"},
      {intf, "include sig module K = N end", "N", ""},
      {intf, "include sig module K = N end val v : K.t", "N", "N"},
      {intf, "include A.S with type t = B.t and module X = C.Y", "A B C", "A B C"},
      {intf, "include module type of N", "N", "N"},
  });
}

TEST_F(Depend_test, Signatures) {
  // "module type of N" is treated like an alias of N: with transparent modules it is charged once
  // M.t uses it. An underscore binds no name, so the M of a following M.t is free.
  check_cases({
      {intf, "module M : module type of N", "N", ""},
      {intf, "module M : module type of N val v : M.t", "N", "N"},
      {intf, "module M : sig module K = N end val v : M.K.t", "N", "N"},
      {intf, "module M : sig module K = N end", "N", ""},
      {intf, "module M = N val v : M.t", "N", "N"},
      {intf, "module M := N val v : M.t", "N", "N"},
      {intf, "module rec M : sig val v : N.t end and N : sig end", "", ""},
      {intf, "module M : A.S with module type T = B.S and module type U := C.S", "A B C", "A B C"},
      {intf, "module type T = sig end module type U := A.S", "A", "A"},
      {intf, "module F : functor (X : A.S) -> sig val v : X.t end", "A", "A"},
      {intf, "module _ : sig end val v : M.t", "M", "M"},
  });
}

TEST_F(Depend_test, Scripts) {
  // The scope is carried from phrase to phrase, so M of the first phrase resolves M.y in the
  // second to N. Opening the unbound B brings in no names, which is why C is still charged after
  // it.
  check_cases({
      {script, "module M = N;; let x = M.y;;", "N", "N"},
      {script, "#load \"a\";; #use M.x;;", "", ""},
      {script, "let x = A.y;; #directive;; open B;; let z = C.w;;", "A B C", "A B C"},
  });
}

}  // namespace
}  // namespace tavik
