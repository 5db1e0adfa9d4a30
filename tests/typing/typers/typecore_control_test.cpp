// The control, data and structuring forms typed from source: what each part is typed against
// and in which order (the first error reported), the explanations of clashes, the types of the
// nodes, the loop index and its warning, local modules whose type escapes, packing, and the
// extension-constructor node.
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <string_view>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/longident.h"
#include "tavik/parsing/parse.h"
#include "tavik/parsing/parsetree.h"
#include "tests/support/expression_source.h"
#include "tests/support/form_stand_ins.h"
#include "tests/support/global_state.h"
#include "tests/support/pattern_typer.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/env/env_add.h"
#include "tavik/typing/env/env_lookup.h"
#include "tavik/typing/typers/typecore.h"
#include "tavik/typing/typers/typecore_modules.h"
#include "tavik/typing/typers/typemod_structure.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/lexing.h"
#include "tavik/utils/warnings.h"

namespace tavik {
namespace control_test {
namespace {

namespace TC = Typecore;
namespace T = Typedtree;
namespace P = Parsetree;
namespace src = test::expression_source;
using Typing_arena::arena;

// Small ingredients for right and wrong parts: c for conditions, s as the value that clashes with
// int, u and g for unit statements, f2 for a partial application. Tests that need more append to
// this text and rebuild env_.
constexpr const char* declarations = R"(
val c : bool
val f : int -> int
val f2 : int -> int -> int
val u : unit
val g : int -> unit
val s : string
)";

// Constructors without argument (the constructor family is not part of these tests).
const T::expression* stand_in_constant_constructor(const TC::expression_form& f) {
  // The form must be a Pexp_construct node. An argument stops the test with a runtime_error, which
  // is no typing error and so cannot be mistaken for an expected report.
  auto* d = as<P::Pexp_construct>(f.sexp->pexp_desc);
  if (d->arg) throw std::runtime_error("the test's constructor typer takes no argument");
  // Looked up in the form's own environment, not the fixture's, so constructors from local
  // modules, local exceptions and opens are found.
  const Types::constructor_description* cd =
      Env::lookup_constructor(d->lid.loc, Env::constructor_usage::Constr_construct, d->lid.txt, f.env);
  // The result type is instantiated for each use, so that two uses of a polymorphic constructor
  // such as None do not share type variables. record_and_check then compares the node with the
  // type expected of the form.
  return f.record_and_check(f.node(
      arena().make(T::Texp_construct{.lid = d->lid, .desc = cd, .args = {}}),
      Ctype::instance(cd->cdesc_res)));
}

// Structures only, typed by the structure typer.
std::pair<const T::module_expr*, const Shape::t*> stand_in_module(const Env::t* env,
                                                                  const P::module_expr* smod) {
  // Sources in these tests may therefore write a module only as struct ... end; a path or a
  // functor has no place here.
  auto* s = as<P::Pmod_structure>(smod->pmod_desc);
  Typemod::structure_result r = Typemod::type_structure(false, false, std::nullopt, env, s->items);
  // The node's type is the signature inferred for the structure, unconstrained, and its
  // environment is the one outside the structure. The shape comes back beside the node.
  return {arena().make(T::module_expr{
              .mod_desc = arena().make(T::Tmod_structure{.str = r.str}),
              .mod_loc = smod->pmod_loc,
              .mod_type = arena().make(Types::Mty_signature{.sig = r.sig}),
              .mod_env = env,
              .mod_attributes = {}}),
          r.shape};
}

// Yields just the location line, so the same helper can stand before an error or a warning, and
// several can be joined when a source gives more than one. Offsets start at 0 with an exclusive
// end.
std::string at(int from, int to) {
  return "File \"a.qx\", line 1, characters " + std::to_string(from) + "-" + std::to_string(to) +
         ":\n";
}

// One row of a table. The result holds the warnings, if there are any, followed by the type or the
// error; it is a std::string because many rows put it together from at() and literal text.
struct typing_case {
  const char* source;
  const char* expected_type;  // "" for a fresh variable
  std::string result;
};

class Typecore_control : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    // Both registrations are global hooks of the expression typer and must be in place before a
    // source with a constructor or a local module is typed.
    TC::register_form(P::Pexp_construct::kind_v, stand_in_constant_constructor);
    TC::type_module_ref = stand_in_module;
    env_ = src::env(declarations);
  }
  // PackingAtAPackageType sets this flag and leaves it set; resetting it here keeps the following
  // tests out of principal mode even when a test ends early.
  void TearDown() override { Clflags::principal = false; }

  // The warnings, including those of the checks that wait for the end of the unit, then the
  // type or the report.
  std::string typed(std::string_view source, std::string_view expected = {}) {
    return test::outcome_of([&] {
      const T::expression* e = src::type_expression(env_, source, expected);
      // Has to run inside the captured action and after typing: what these delayed checks report
      // then belongs to this source's outcome and comes before its type.
      TC::force_delayed_checks();
      return test::show_type(e->exp_type);
    });
  }
  // Takes a half-open range, so tables of different lengths share it. A mismatch does not stop the
  // loop, and the source in the message tells which row failed. Rows are typed in order against
  // the same env_ and global settings.
  void check(const typing_case* first, const typing_case* last) {
    for (const typing_case* c = first; c != last; ++c)
      EXPECT_EQ(typed(c->source, c->expected_type), c->result) << c->source;
  }

  // Tests that need further declarations replace this before calling check; typed reads it anew
  // for each source.
  const Env::t* env_ = nullptr;
};

// A let is typed as a match when its pattern names a constructor anywhere.
TEST(Typecore_scans, ConstructorPatternsAreFoundAtAnyDepth) {
  // The answer comes from syntax alone: neither C nor M has to exist, and no fixture or
  // environment is set up. The empty list counts as a constructor, so { a = (x, y); b = [] } is
  // true. A polymorphic tag does not count by itself, but its argument is searched: the tag A over
  // (x, y) is false, over exception E true.
  const std::pair<const char*, bool> cases[] = {
      {"(x, y)", false},
      {"(x, Some y)", true},
      {"None", true},
      {"(x : int)", false},
      {"((_, [| y; (C as z) |]) : t)", true},
      {"x | (lazy (M.(C)))", true},
      {"{ a = (x, y); b = _ }", false},
      {"{ a = (x, y); b = [] }", true},
      {"`A (x, y)", false},
      {"`A (exception E)", true},
      {"(module M)", false},
  };
  for (const auto& [source, expected] : cases) {
    Lexing::lexbuf lb = Lexing::from_string(source);
    EXPECT_EQ(TC::may_contain_gadts(Parse::pattern(lb)), expected) << source;
  }
}

TEST_F(Typecore_control, LetsMatchesAndHandlers) {
  // id is a value and stays polymorphic when bound. mk () is an application that returns the same
  // kind of function, which makes it expansive; the pair shows the difference.
  env_ = src::env(std::string(declarations) + "val id : 'a -> 'a\nval mk : unit -> 'a -> 'a\n");
  // In the match on mk () the variable g keeps one type: g 1 fixes its argument to int, so s at
  // 30-31 is blamed. With id both uses are fine. For try, the body f 1 sets the result to int, and
  // a handler returning s is blamed at s, not at the try.
  const typing_case cases[] = {
      {"let (x, y) = (1, s) in y", "", "string"},
      {"let x = 1 and y = s in (x, y)", "", "int * string"},
      {"let rec loop x = loop x in loop", "", "'a -> 'b"},
      {"let f = id in (f 1, f s)", "", "int * string"},
      // The scrutinee is generalised unless it is expansive.
      {"match id with g -> (g 1, g s)", "", "int * string"},
      {"match mk () with g -> (g 1, g s)", "",
       at(30, 31) + "Error: This expression has type string but an expression was expected of type\n"
                    "         int\n"},
      {"match 1 with x -> s", "", "string"},
      {"try f 1 with _ -> 0", "", "int"},
      {"try f 1 with e -> s", "",
       at(18, 19) + "Error: This expression has type string but an expression was expected of type\n"
                    "         int\n"},
  };
  check(std::begin(cases), std::end(cases));
}

// A let whose pattern names a constructor is typed as a match of one case; an attribute on the
// binding keeps it a let.
TEST_F(Typecore_control, ALetWithAConstructorPatternIsTypedAsAMatch) {
  test::pattern_typer patterns;
  test::register_constructor_pattern_stand_ins(patterns);
  // The second component is an option, so (x, None) is well typed and x is an int, whichever node
  // is built.
  env_ = src::env(std::string(declarations) + "val pair : int * int option\n");
  // The node made, or "refused" when typing fails.
  const std::pair<const char*, const char*> cases[] = {
      {"let (x, y) = pair in x", "let"},
      {"let (x, None) = pair in x", "match"},
      {"let[@w] (x, None) = pair in x", "let"},
      {"let rec (x, None) = pair in x", "refused"},  // a recursive binding of a non-variable
  };
  for (const auto& c : cases) {
    const char* source = c.first;
    const char* node = c.second;
    const T::expression* e = nullptr;
    // The returned warnings are dropped: (x, None) does not cover Some, and this test is about the
    // kind of node, not about exhaustiveness.
    test::warnings_of([&] {
      try {
        e = src::type_expression(env_, source);
      } catch (const TC::Error&) {
      }
    });
    // e is still null if typing threw. The fallback "other" makes an unforeseen node show up as a
    // readable mismatch.
    const char* made = e == nullptr                                  ? "refused"
                       : e->exp_desc->kind == T::Texp_let::kind_v   ? "let"
                       : e->exp_desc->kind == T::Texp_match::kind_v ? "match"
                                                                    : "other";
    EXPECT_STREQ(made, node) << source;
    // A refused source has no type to look at; for the others the choice between let and match
    // must not alter the type int.
    if (e != nullptr) {
      EXPECT_EQ(test::show_type(e->exp_type), "int") << source;
    }
  }
}

TEST_F(Typecore_control, BindingOperators) {
  // The operators are ordinary values found by name, with list types for let* and and*. let+ is
  // declared as a plain int so that its use fails on the operator's own type.
  env_ = src::env(std::string(declarations) +
                  "val l : int list\nval sl : string list\n"
                  "val ( let* ) : 'a list -> ('a -> 'b) -> 'b list\n"
                  "val ( and* ) : 'a list -> 'b list -> ('a * 'b) list\n"
                  "val ( let+ ) : int\n");
  // With and*, the bound lists are paired before let* is applied: l and sl give (int * string)
  // list, so x is an int and y a string. In the let* over sl, x is a string and the clash lies on
  // x inside the body (17-18). For let+ the operator itself (0-4) is blamed, against the general
  // shape of a binding operator.
  const typing_case cases[] = {
      {"let* x = l in f x", "", "int list"},
      {"let* x = l and* y = sl in (x, y)", "", "(int * string) list"},
      {"let* x = l and* y = sl and* z = l in (z, y, x)", "", "(int * string * int) list"},
      {"let* x = sl in f x", "",
       at(17, 18) + "Error: This expression has type string but an expression was expected of type\n"
                    "         int\n"},
      {"let+ x = l in x", "",
       at(0, 4) + "Error: The operator let+ has type int but it was expected to have type\n"
                  "         'a -> ('b -> 'c) -> 'd\n"},
  };
  check(std::begin(cases), std::end(cases));
}

TEST_F(Typecore_control, DataFormsTakeTheirShapeFromTheExpectedType) {
  // Two places of blame are told apart. For (1, 2) at int * string the tuple shape fits, so only
  // the 2 at 4-5 is wrong. At int the shape fails first, and the type is printed as 'a * 'b
  // because the components have not been typed by then. An array's first element sets the type for
  // the next: 1 makes s the culprit.
  const typing_case cases[] = {
      {"(1, s, u)", "", "int * string * unit"},
      {"[| 1; 2 |]", "", "int array"},
      {"[||]", "", "'a array"},
      {"lazy (f 1)", "", "int lazy_t"},
      {"`A", "", "[> `A ]"},
      {"`A 1", "", "[> `A of int ]"},
      // The expected type reaches the components, which are blamed one by one.
      {"(1, 2)", "int * string",
       at(4, 5) + "Error: This expression has type int but an expression was expected of type\n"
                  "         string\n"},
      {"[| 1; s |]", "",
       at(6, 7) + "Error: This expression has type string but an expression was expected of type\n"
                  "         int\n"},
      {"lazy s", "int lazy_t",
       at(5, 6) + "Error: This expression has type string but an expression was expected of type\n"
                  "         int\n"},
      // A shape that cannot be the expected type is blamed on the whole form.
      {"(1, 2)", "int",
       at(0, 6) + "Error: This expression has type 'a * 'b\n"
                  "       but an expression was expected of type int\n"},
      {"[| 1 |]", "int",
       at(0, 7) + "Error: This expression has type 'a array\n"
                  "       but an expression was expected of type int\n"},
      // A tag present with an argument: the argument is typed against it, the type is kept.
      {"`A 1", "[ `A of int | `B ]", "[ `A of int | `B ]"},
      {"`A s", "[ `A of int | `B ]",
       at(3, 4) + "Error: This expression has type string but an expression was expected of type\n"
                  "         int\n"},
      // Otherwise a new open variant of the single tag, checked against the expected type.
      {"`C 1", "[ `A of int | `B ]",
       at(0, 4) + "Error: This expression has type [> `C of int ]\n"
                  "       but an expression was expected of type [ `A of int | `B ]\n"
                  "       The second variant type does not allow tag(s) `C\n"},
      {"`B", "[ `A of int | `B ]", "[ `A of int | `B ]"},
  };
  check(std::begin(cases), std::end(cases));
}

TEST_F(Typecore_control, ConditionalsLoopsAndAssertionsExplainTheirClashes) {
  // Each position that demands a type adds its own reason to the message. Without an else the
  // branch is held to unit, so 1 is blamed there. The three faulty for loops show the order: with
  // s, u and (i, j) all wrong the start bound is reported; once the start is 1, the stop bound;
  // once both are ints, the index pattern. assert false takes any type, while assert c is unit and
  // clashes with int.
  const typing_case cases[] = {
      {"if c then 1 else 2", "", "int"},
      {"if c then u", "", "unit"},
      {"if c then 1", "",
       at(10, 11) + "Error: This expression has type int but an expression was expected of type\n"
                    "         unit\n"
                    "       because it is in the result of a conditional with no else branch\n"},
      {"if 1 then u", "",
       at(3, 4) + "Error: This expression has type int but an expression was expected of type\n"
                  "         bool\n"
                  "       because it is in the condition of an if-statement\n"},
      // Both branches against the expected type: the else branch is blamed.
      {"if c then 1 else s", "",
       at(17, 18) + "Error: This expression has type string but an expression was expected of type\n"
                    "         int\n"},
      {"while c do u done", "", "unit"},
      {"while s do u done", "",
       at(6, 7) + "Error: This expression has type string but an expression was expected of type\n"
                  "         bool\n"
                  "       because it is in the condition of a while-loop\n"},
      {"while c do u done", "int",
       at(0, 17) + "Error: This expression has type unit but an expression was expected of type\n"
                   "         int\n"},
      {"for i = 1 to 3 do g i done", "", "unit"},
      {"for _ = 1 downto 3 do u done", "", "unit"},
      // The start bound is checked before the stop bound, both before the index and the body.
      {"for (i, j) = s to u do 1 done", "",
       at(13, 14) + "Error: This expression has type string but an expression was expected of type\n"
                    "         int\n"
                    "       because it is in a for-loop start index\n"},
      {"for (i, j) = 1 to u do 1 done", "",
       at(18, 19) + "Error: This expression has type unit but an expression was expected of type\n"
                    "         int\n"
                    "       because it is in a for-loop stop index\n"},
      {"for (i, j) = 1 to 2 do 1 done", "",
       at(4, 10) + "Error: Invalid for-loop index: only variables and _ are allowed.\n"},
      {"assert c", "", "unit"},
      {"assert false", "", "'a"},
      {"assert false", "int", "int"},
      {"assert c", "int",
       at(0, 8) + "Error: This expression has type unit but an expression was expected of type\n"
                  "         int\n"},
      {"assert 1", "",
       at(7, 8) + "Error: This expression has type int but an expression was expected of type\n"
                  "         bool\n"
                  "       because it is in the condition of an assertion\n"},
  };
  check(std::begin(cases), std::end(cases));
}

TEST_F(Typecore_control, StatementsAndLoopIndicesWarn) {
  // The left side of a sequence and a loop body are both statements, so f2 1 (still waiting for an
  // argument) gets warning 5 and a plain 1 gets warning 10, with typing going on to the final
  // type. An index called _i, or one used in the body, draws no warning 35.
  const typing_case cases[] = {
      {"u; 1", "", "int"},
      {"f2 1; 2", "",
       at(0, 4) + "Warning 5 [ignored-partial-application]: this function application is partial,\n"
                  "maybe some arguments are missing.\n"
                  "int"},
      {"1; 2", "",
       at(0, 1) + "Warning 10 [non-unit-statement]: this expression should have type unit.\n"
                  "int"},
      {"while c do 1 done", "",
       at(11, 12) + "Warning 10 [non-unit-statement]: this expression should have type unit.\n"
                    "unit"},
      {"for i = 1 to 3 do u done", "",
       at(0, 24) + "Warning 35 [unused-for-index]: unused for-loop index i.\n"
                   "unit"},
      {"for _i = 1 to 3 do u done", "", "unit"},
      {"for i = 1 to 3 do g i done", "", "unit"},
  };
  // The rows about loop indices depend on warning 35, so it is switched on before the table runs.
  Warnings::parse_options(false, "+35");
  check(std::begin(cases), std::end(cases));
  // In strict mode the left side is typed against unit, and the source that only drew warning 10
  // above becomes an error with an explanation.
  Clflags::strict_sequence = true;
  EXPECT_EQ(typed("1; 2"),
            at(0, 1) + "Error: This expression has type int but an expression was expected of type\n"
                       "         unit\n"
                       "       because it is in the left-hand side of a sequence\n");
  // The fixture's TearDown resets just the principal flag, so this one is put back here.
  Clflags::strict_sequence = false;
}

// A statement's type is looked at through its abbreviations, by each check in turn (a partial
// application, then the type unit); a leaf that is no application has the whole statement
// checked.
TEST_F(Typecore_control, StatementsSeeThroughAbbreviations) {
  // Expanded, h is int -> unit, k is int -> int and hh is int -> int -> unit. None of this shows
  // without opening the abbreviations, since from_int hides an arrow and nothing hides unit.
  env_ = src::env(std::string(declarations) +
                  "type nothing = unit\ntype 'a from_int = int -> 'a\n"
                  "val n : nothing\nval h : nothing from_int\nval k : int from_int\n"
                  "val hh : nothing from_int from_int\n");
  // h 1 has type nothing, which opens to unit, so it is silent; hh 1 opens to a function and is a
  // partial application. A bare h is a function too, but no application, hence warning 10 instead
  // of 5. In the conditional both happen: the leaf hh 1 is blamed at 11-15, and the leaf h causes
  // the whole statement, 0-23, to be checked against unit.
  const typing_case cases[] = {
      {"n; 1", "", "int"},
      {"h 1; 2", "", "int"},
      {"k 1; 2", "",
       at(0, 3) + "Warning 10 [non-unit-statement]: this expression should have type unit.\n"
                  "int"},
      {"h; 2", "",
       at(0, 1) + "Warning 10 [non-unit-statement]: this expression should have type unit.\n"
                  "int"},
      {"hh 1; 2", "",
       at(0, 4) + "Warning 5 [ignored-partial-application]: this function application is partial,\n"
                  "maybe some arguments are missing.\n"
                  "int"},
      {"(if c then hh 1 else h); 3", "",
       at(11, 15) + "Warning 5 [ignored-partial-application]: this function application is partial,\n"
                    "maybe some arguments are missing.\n" +
           at(0, 23) + "Warning 10 [non-unit-statement]: this expression should have type unit.\n"
                       "int"},
  };
  check(std::begin(cases), std::end(cases));
}

TEST_F(Typecore_control, LocalModulesAndExceptions) {
  // M.A is well typed inside the body, but its type M.t cannot be named once M is gone, so the
  // error lies on the body (40-43). A local exception differs: the value E has type exn, which
  // exists outside, so it may leave the let.
  const typing_case cases[] = {
      {"let module M = struct type t = int end in 1", "", "int"},
      {"let module M = struct type t = A end in s", "", "string"},
      {"let module _ = struct type t = A end in s", "", "string"},
      // The body's type names the local module, which does not exist outside.
      {"let module M = struct type t = A end in M.A", "",
       at(40, 43) + "Error: This expression has type M.t but an expression was expected of type 'a\n"
                    "       The type constructor M.t would escape its scope\n"},
      {"let exception E in E", "", "exn"},
      {"let exception E in s", "", "string"},
  };
  check(std::begin(cases), std::end(cases));
}

TEST_F(Typecore_control, LocalOpensTypeTheBodyInTheOpenedEnvironment) {
  TC::type_open_decl_ref = [](std::shared_ptr<bool>, const Env::t* env, const P::open_declaration* sod) {
    const T::module_expr* m = stand_in_module(env, sod->popen_expr).first;
    const Types::signature& sig = as<Types::Mty_signature>(m->mod_type)->sig;
    // The items are added on top of the surrounding environment, so E is visible without a prefix
    // and s from the declarations still is.
    const Env::t* opened = Env::add_signature(sig, env);
    // The opened environment and the items are handed back twice, inside the declaration node and
    // beside it, and the two copies have to agree.
    return TC::open_decl_typed{
        .decl = arena().make(T::open_declaration{.open_expr = m,
                                                 .open_bound_items = sig,
                                                 .open_override = sod->popen_override,
                                                 .open_env = opened,
                                                 .open_loc = sod->popen_loc,
                                                 .open_attributes = {}}),
        .items = sig,
        .env = opened};
  };
  // The first body needs E from the opened structure. In the second the expected type int is
  // passed on to the body, so s at 35-36 is blamed and not the whole let open.
  const typing_case cases[] = {
      {"let open struct exception E end in E", "", "exn"},
      {"let open struct exception E end in s", "int",
       at(35, 36) + "Error: This expression has type string but an expression was expected of type\n"
                    "         int\n"},
  };
  check(std::begin(cases), std::end(cases));
}

TEST_F(Typecore_control, AnUnreachableBranchHasTheExpectedType) {
  // The node is built directly and given to type_expect, without going through a source string or
  // typed.
  const P::expression* dot = Ast_helper::Expression::unreachable();
  // An unreachable branch has nothing from which a type could be inferred, so the expected type
  // int list must come out unchanged.
  const T::expression* e =
      TC::type_expect(env_, dot, TC::mk_expected(std::nullopt, src::type(env_, "int list")));
  EXPECT_EQ(e->exp_desc->kind, T::Texp_unreachable::kind_v);
  EXPECT_EQ(test::show_type(e->exp_type), "int list");
}

TEST_F(Typecore_control, PackingNeedsAKnownPackageType) {
  // A structure does not say which module type it should be packed at. With no expected type the
  // signature cannot be inferred; with int the expected type is known but is no package type,
  // which gets a different message. Both blame the whole expression.
  const typing_case cases[] = {
      {"(module struct end)", "",
       at(0, 19) + "Error: The signature for this packaged module couldn't be inferred.\n"},
      {"(module struct end)", "int",
       at(0, 19) + "Error: This expression is packed module, but the expected type is int\n"},
  };
  check(std::begin(cases), std::end(cases));
}

TEST_F(Typecore_control, PackingAtAPackageType) {
  // S must be declared so that the expected type (module S) can be read in env_.
  env_ = src::env(std::string(declarations) + "module type S = sig end\n");
  // Replaces the typer of packed modules: the structure is typed without being compared to the
  // package's module type, whose path is ignored.
  TC::type_package_ref = [](const Env::t* env, const P::module_expr* smod, const Path::t*,
                            const TC::package_constraints& fl) {
    // The constraints go back as they came, so the resulting package type is still (module S).
    return std::pair(stand_in_module(env, smod).first, fl);
  };
  EXPECT_EQ(typed("(module struct end)", "(module S)"), "(module S)");
  // Set after the first check on purpose, so that the same source is typed once without the flag
  // and once with it; TearDown clears it.
  Clflags::principal = true;
  // The packing is still accepted at (module S); principal mode merely puts warning 18 in front of
  // the type.
  EXPECT_EQ(typed("(module struct end)", "(module S)"),
            at(0, 19) + "Warning 18 [not-principal]: this module packing is not principal.\n"
                        "(module S)");
}

TEST_F(Typecore_control, ExtensionConstructorNodes) {
  // The payload has to be a lone constructor. A sequence or an applied Failure is malformed and
  // the whole node is blamed, while None is well formed but belongs to an ordinary variant, so
  // just its name (24-28) is. Both spellings of the node give the same type, and for an unknown
  // extension the span 2-5 covers the name foo alone.
  const typing_case cases[] = {
      {"[%extension_constructor Not_found]", "", "extension_constructor"},
      {"[%tavik.extension_constructor Not_found]", "", "extension_constructor"},
      {"[%extension_constructor None]", "",
       at(24, 28) + "Error: This constructor is not an extension constructor.\n"},
      {"[%extension_constructor Not_found; 1]", "",
       at(0, 37) + "Error: Invalid [%extension_constructor] payload, a constructor is expected.\n"},
      {"[%extension_constructor Failure 1]", "",
       at(0, 34) + "Error: Invalid [%extension_constructor] payload, a constructor is expected.\n"},
      {"[%extension_constructor Not_found]", "int",
       at(0, 34) + "Error: This expression has type extension_constructor\n"
                   "       but an expression was expected of type int\n"},
      {"[%foo]", "", at(2, 5) + "Error: Uninterpreted extension 'foo'.\n"},
  };
  check(std::begin(cases), std::end(cases));
}

}  // namespace
}  // namespace control_test
}  // namespace tavik
