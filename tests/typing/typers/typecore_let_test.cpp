// Let bindings, match cases, bodies under unpacked modules and and-operators typed from source:
// generalisation and the value restriction, unused variables (warnings 26, 27, 32, 39) reported
// when the delayed checks run, recursive groups, exhaustiveness and unused cases, value and
// exception cases, the entry points module typing calls, and the reports of each.
#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "tavik/parsing/parsetree.h"
#include "tests/support/expression_source.h"
#include "tests/support/form_stand_ins.h"
#include "tests/support/global_state.h"
#include "tests/support/pattern_typer.h"
#include "tests/support/sig_source.h"
#include "tests/support/type_builder.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/typers/typecore.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/warnings.h"

namespace tavik {
namespace let_test {
namespace {

namespace TC = Typecore;
namespace T = Typedtree;
namespace P = Parsetree;
namespace src = test::expression_source;
using Types::type_expr;

// The environment of the tests is built from this signature, and the types are picked for the
// cases below. `cell` returns a type with a mutable field, so a binding of its result cannot have
// its variables generalised. `poly` returns a free 'b, so its result fits whatever annotation a
// test writes. `and+` and `and*` chain: the string that `and+` returns is the first argument of
// `and*`.
constexpr const char* declarations = R"(
type 'a cell = { mutable contents : 'a }
val cell : 'a -> 'a cell
val f2 : int -> int -> int
val pair : int * int
val one : int
val some : int option
val poly : 'a -> 'b
val ( and+ ) : int -> char -> string
val ( and* ) : string -> bool -> float
val a : int
val b : char
val c : bool
)";

// Builds the location header that comes before a report. Columns count from 0 and the end is
// exclusive, so the x of "let x = 1 in 2" is at(4, 5). The word Warning or Error is left to the
// caller, because one source can give both.
std::string at(int from, int to) {
  return "File \"a.qx\", line 1, characters " + std::to_string(from) + "-" + std::to_string(to) +
         ":\n";
}

class Typecore_let : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    patterns_ = std::make_unique<test::pattern_typer>();
    test::register_let_and_match_stand_ins();
    test::register_constructor_pattern_stand_ins(*patterns_);
    env_ = src::env(declarations);
    // Adds the warnings for strictly unused variables, unused values and unused rec flags. The
    // tests also expect warnings 5, 8, 11, 12 and 26, which are not listed here and so depend on
    // the settings already in force before this call.
    Warnings::parse_options(false, "+27+32+39");
  }
  void TearDown() override { Clflags::principal = false; }

  // The warnings printed while typing and then while the delayed checks run, then the type or
  // the report.
  std::string typed(std::string_view source) {
    // A source that ends in an error leaves before its queue is run, so its checks would still be
    // waiting. Emptying the queue first keeps them out of the output of the next source typed in
    // the same test.
    TC::reset_delayed_checks();
    return test::outcome_of([&] {
      type_expr* ty = src::type_expression(env_, source)->exp_type;
      // The warnings of the delayed checks come before the type in the string: "let x = 1 in 2"
      // gives the warning 26 text, a line end and then "int". An error raised inside this lambda
      // ends up as the report instead.
      return test::warnings_of(TC::force_delayed_checks) + test::show_type(ty);
    });
  }

  // The bindings of a structure's `let` typed as module typing types them.
  std::pair<arena_list<const T::value_binding*>, const Env::t*> binding(std::string_view source) {
    // The expression parser needs a complete `let ... in ...`, so a unit body is added and then
    // ignored. It is added at the end, so the columns of the bindings stay those of the source the
    // test wrote.
    const P::expression* e = src::parse(std::string(source) + " in ()");
    const auto* let = as<P::Pexp_let>(e->pexp_desc);
    return TC::type_binding(env_, let->rec, let->bindings);
  }

  std::unique_ptr<test::pattern_typer> patterns_;
  const Env::t* env_ = nullptr;
};

TEST_F(Typecore_let, ExpansiveBindingsAreNotGeneralised) {
  // `fun x -> x` is a value, so id is generalised. `cell (...)` is an application, and the mutable
  // field makes its parameter invariant, so the variable of c stays weak.
  const auto [vbs, env] = binding("let id = fun x -> x and c = cell (fun x -> x)");
  // The init-capture copies `env` because a structured binding cannot be captured by name before
  // C++20.
  auto scheme = [&, env = env](const char* name) {
    return test::show_scheme(
        Env::find_value_by_name(Longident::parse(test::types::arena(), name), env).second->val_type);
  };
  // The printed scheme tells the two outcomes apart: a generalised variable is shown as 'a, and
  // one that is not as '_weak1.
  EXPECT_EQ(scheme("id"), "'a -> 'a");
  EXPECT_EQ(scheme("c"), "('_weak1 -> '_weak1) cell");
  ASSERT_EQ(vbs.size(), 2u);
  // A local let generalises too: the body uses id at two types.
  EXPECT_EQ(typed("let id = fun x -> x in f2 (id 1) (id one)"), "int");
}

TEST_F(Typecore_let, UnusedVariablesAreReportedWhenTheDelayedChecksRun) {
  // Each row pairs a source with its full output, warnings first. In the row with `[@@warning
  // "-26"]` the attribute silences a check that runs only after typing is over, which works
  // because a delayed check runs under the warning settings of the point where it was queued.
  const struct {
    const char* source;
    std::string expected;
  } cases[] = {
      {"let x = 1 in 2", at(4, 5) + "Warning 26 [unused-var]: unused variable x.\nint"},
      // Once y is used, the unused x of the same pattern is the strict warning.
      {"let (x, y) = pair in y", at(5, 6) + "Warning 27 [unused-var-strict]: unused variable x.\nint"},
      {"let (x, y) = pair in 0",
       at(5, 6) + "Warning 26 [unused-var]: unused variable x.\n" + at(8, 9) +
           "Warning 26 [unused-var]: unused variable y.\nint"},
      {"let _x = 1 in 2", "int"},
      {"let x = 1 [@@warning \"-26\"] in 2", "int"},
      // A recursive function that never calls itself, and one that is never called.
      {"let rec f = fun x -> x in f 1", at(8, 9) + "Warning 39 [unused-rec-flag]: unused rec flag.\nint"},
      {"let rec f = fun x -> f x in 1", at(8, 9) + "Warning 26 [unused-var]: unused variable f.\nint"},
      // Case variables are strict.
      {"match 1 with x -> 2", at(13, 14) + "Warning 27 [unused-var-strict]: unused variable x.\nint"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    test::reset_global_state();
    SetUp();
    EXPECT_EQ(typed(c.source), c.expected);
  }
}

TEST_F(Typecore_let, StructureBindingsReportUnusedValues) {
  // Both calls sit inside `warnings_of` because typing the binding just queues the usage check;
  // the text appears when the queue is forced. The binding is typed as one of a structure, so the
  // report is warning 32 for a value and not warning 26 for a local variable.
  std::string out = test::warnings_of([&] {
    binding("let f = fun x -> x");
    TC::force_delayed_checks();
  });
  EXPECT_EQ(out, at(4, 5) + "Warning 32 [unused-value-declaration]: unused value f.\n");
}

TEST_F(Typecore_let, RecursiveBindings) {
  // The approximation gives f its optional parameter before the body is typed.
  // (The variable bound to a default is reported as strictly unused.)
  EXPECT_EQ(typed("let rec f = fun ?(x = 1) y -> f ~x:2 y in f"),
            at(18, 19) + "Warning 27 [unused-var-strict]: unused variable x.\n?x:int -> 'a -> 'b");
  // Warning 39 comes first: the right-hand sides are typed before the patterns are checked.
  EXPECT_EQ(typed("let rec (x, y) = pair in x"),
            at(8, 14) + "Warning 39 [unused-rec-flag]: unused rec flag.\n" + at(8, 14) + "Error: Only variables are allowed as left-hand side of `let rec'\n");
  // A wildcard under an alias counts as a variable, so `let rec` accepts it where it refused the
  // tuple above. The result is 'b because the body is nothing but the recursive call, which puts
  // no constraint on what f returns.
  EXPECT_EQ(typed("let rec (_ as f) = fun x -> f x in f"), "'a -> 'b");
}

TEST_F(Typecore_let, ExplicitlyPolymorphicBindingsStayPolymorphic) {
  // The right-hand side is as general as the annotation, so the scheme survives the binding.
  EXPECT_EQ(typed("let f : 'a. 'a -> 'a = fun x -> x in f"), "'a -> 'a");
  // `f2 x 0` forces x to int, so the definition has type int -> int and cannot stand for 'a. 'a ->
  // int. The reported range 24-39 is the whole right-hand side, `fun x -> f2 x 0`.
  EXPECT_EQ(typed("let f : 'a. 'a -> int = fun x -> f2 x 0 in f"),
            at(24, 39) + "Error: This definition has type int -> int which is less general than\n"
                         "         'a. 'a -> int\n");
}

TEST_F(Typecore_let, PartialApplicationsBoundToWildcards) {
  // f2 takes two arguments, so `f2 1` is still a function of type int -> int, and dropping it into
  // `_` draws warning 5 at the application.
  EXPECT_EQ(typed("let _ = f2 1 in 0"),
            at(8, 12) + "Warning 5 [ignored-partial-application]: this function application is "
                        "partial,\nmaybe some arguments are missing.\nint");
  // Writing the function type on the wildcard shows that the partial application is meant, and the
  // warning goes away.
  EXPECT_EQ(typed("let (_ : int -> int) = f2 1 in 0"), "int");
}

// Wide types, so that the walk lowering an expansive binding's contravariant variables
// remembers more nodes than it keeps in place: a variable met first in a covariant position
// and then in a contravariant one is lowered all the same.
TEST_F(Typecore_let, ExpansiveBindingsOfWideTypes) {
  // Gives twenty distinct variables joined as a tuple type: with the prefix 'x the text is "'x1 *
  // 'x2 * ... * 'x20".
  auto vars = [](const char* prefix) {
    std::string s;
    for (int i = 1; i <= 20; ++i) s += (i > 1 ? " * " : "") + (prefix + std::to_string(i));
    return s;
  };
  // The printer breaks long lines: one space for each break.
  auto flat = [](std::string s) {
    // A line end and the indentation after it become one space, so "a *\n   b" turns into "a * b"
    // and can be compared with a scheme written on one line.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] != '\n') {
        out += s[i];
        continue;
      }
      while (i + 1 < s.size() && s[i + 1] == ' ') ++i;
      out += ' ';
    }
    return out;
  };
  const std::string x = vars("'x"), weak = vars("'_x");
  // In the first row the variables occur only in covariant positions, so they stay general
  // although the binding is expansive. In the other two they also occur to the left of an arrow,
  // and this makes them weak everywhere, in the tuple as well as in the function. The last two
  // rows swap the order in which the two positions are met.
  const struct {
    std::string annotation, scheme;
  } cases[] = {
      {"(" + x + ") * int", "(" + x + ") * int"},
      {"(" + x + ") * (" + x + " -> int)", "(" + weak + ") * (" + weak + " -> int)"},
      {"(" + x + " -> int) * (" + x + ")", "(" + weak + " -> int) * (" + weak + ")"},
  };
  for (const auto& c : cases) {
    // `poly 0` is an application, hence expansive, and its free result type takes on the whole
    // annotation.
    const auto [vbs, env] = binding("let v = (poly 0 : " + c.annotation + ")");
    const Types::value_description* vd =
        Env::find_value_by_name(Longident::parse(test::types::arena(), "v"), env).second;
    EXPECT_EQ(flat(test::show_scheme(vd->val_type)), c.scheme) << c.annotation;
  }
}

TEST_F(Typecore_let, TypeExpressionKeepsTheDeclaredTypeOfAnIdentifier) {
  const Types::value_description* vd =
      Env::find_value_by_name(Longident::parse(test::types::arena(), "poly"), env_).second;
  // The comparison is between pointers: for a bare identifier the result is the declared type
  // itself, not an instance of it that prints the same.
  EXPECT_EQ(TC::type_expression(env_, src::parse("poly"))->exp_type, vd->val_type);
  // An application has no declared type to hand back. Its own type is closed under the value
  // restriction, so the variable prints as weak.
  const T::expression* e = TC::type_expression(env_, src::parse("cell (fun x -> x)"));
  EXPECT_EQ(test::show_scheme(e->exp_type), "('_weak1 -> '_weak1) cell");
}

TEST_F(Typecore_let, MatchCases) {
  // The row with `(true | false), false` shows how usefulness is worked out. The first case covers
  // all pairs except (false, false). In the second case `true` adds nothing and is reported at
  // 48-52, while `false` adds the missing pair. Nothing is left for `_`, so that whole case is
  // reported at 76-77.
  const struct {
    const char* source;
    std::string expected;
  } cases[] = {
      {"match one with exception Not_found -> 0",
       at(0, 39) + "Error: None of the patterns in this 'match' expression match values.\n"},
      {"match 1 with (0 | exception Not_found) when c -> 0 | _ -> 1",
       at(13, 38) + "Error: Mixing value and exception patterns under when-guards is not "
                    "supported.\n"},
      {"match 1 with 0 | exception Not_found -> 0 | _ -> 1", "int"},
      {"match 1 with x when x -> 0 | _ -> 1",
       at(20, 21) + "Error: This expression has type int but an expression was expected of type\n"
                    "         bool\n       because it is in a when-guard\n"},
      {"match 1 with 0 -> 0",
       at(0, 19) + "Warning 8 [partial-match]: this pattern-matching is not exhaustive.\nHere is "
                   "an example of a case that is not matched:\n1\nint"},
      {"match 1 with 0 -> 0 | 0 -> 1 | _ -> 2",
       at(22, 23) + "Warning 11 [redundant-case]: this match case is unused.\nint"},
      {"let 0 = one in 2",
       at(4, 5) + "Warning 8 [partial-match]: this pattern-matching is not exhaustive.\nHere is "
                  "an example of a case that is not matched:\n1\nint"},
      {"match some with None -> 0 | Some n -> n", "int"},
      // One variable or `_` matches everything, under aliases too; not under a guard, and not a
      // constant under an alias.
      {"match some with _ -> 0", "int"},
      {"let (n as _m) = one in n", "int"},
      {"match one with n when c -> n",
       at(0, 28) + "Warning 8 [partial-match]: this pattern-matching is not exhaustive.\nAll "
                   "clauses in this pattern-matching are guarded.\nint"},
      {"let (0 as n) = one in n",
       at(4, 12) + "Warning 8 [partial-match]: this pattern-matching is not exhaustive.\nHere is "
                   "an example of a case that is not matched:\n1\nint"},
      // Or-patterns in the candidates are split.
      {"match (c, c) with (true, _) | (_, true) -> 0",
       at(0, 44) + "Warning 8 [partial-match]: this pattern-matching is not exhaustive.\nHere is "
                   "an example of a case that is not matched:\n(false, false)\nint"},
      {"match (c, c) with (true, _) | (_, true) -> 0 | (true | false), false -> 1 | _ -> 2",
       at(48, 52) + "Warning 12 [redundant-subpat]: this sub-pattern is unused.\n" + at(76, 77) +
           "Warning 11 [redundant-case]: this match case is unused.\nint"},
      {"match some with Some (0 | 1) -> 0 | None | Some (1 | 0) -> 1 | _ -> 2",
       at(43, 55) + "Warning 12 [redundant-subpat]: this sub-pattern is unused.\nint"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    // Rows share one global state here. That is enough because `typed` empties the queue of
    // delayed checks before each source.
    EXPECT_EQ(typed(c.source), c.expected);
  }
}

TEST_F(Typecore_let, ValueAndExceptionCasesAreSplit) {
  const T::expression* e =
      src::type_expression(env_, "match 1 with 0 | exception Not_found -> 0 | _ -> 1");
  const auto* m = as<T::Texp_match>(e->exp_desc);
  // The first case mixes a value and an exception, so it is cut in two. The values are `0 -> 0`
  // and `_ -> 1`, and the exceptions are `Not_found -> 0`, hence the sizes 2 and 1.
  auto [vals, exns] = TC::split_cases(env_, m->cases);
  ASSERT_EQ(vals.size(), 2u);
  ASSERT_EQ(exns.size(), 1u);
  EXPECT_EQ(vals[0]->c_rhs, exns[0]->c_rhs);  // the or-case is in both lists
  // The exception part is the pattern under `exception`.
  EXPECT_EQ(exns[0]->c_lhs->pat_desc->kind, T::Tpat_construct::kind_v);
  // Exhaustiveness concerns the value cases, and `_` completes those.
  EXPECT_EQ(m->partial, T::partial::Total);
}

TEST_F(Typecore_let, UnpackedModulesWrapTheBody) {
  // x has a type from outside the module and y has the module's own type, so one body can leave
  // the module's scope and the other cannot.
  const Types::module_type* mty =
      test::sig_source::modtype("sig type t val x : int val y : t end", env_);
  TC::type_module_ref = [mty](const Env::t* env, const P::module_expr* smod)
      -> std::pair<const T::module_expr*, const Shape::t*> {
    EXPECT_EQ(smod->pmod_desc->kind, P::Pmod_unpack::kind_v);
    return {test::types::arena().make(T::module_expr{.mod_desc = nullptr,
                                                     .mod_loc = smod->pmod_loc,
                                                     .mod_type = mty,
                                                     .mod_env = env,
                                                     .mod_attributes = {}}),
            nullptr};
  };
  // Parsing a bare `M` is a short way to get a real source location, characters 0-1, for the
  // unpacked name.
  const Location::t name_loc = src::parse("M")->pexp_loc;
  const TC::module_unpacks unpacks{
      {{.txt = test::types::arena().make_string("M"), .loc = name_loc}, name_loc,
       Shape::Uid::mk(Env::Current_unit::get())}};
  // Types a body under the single unpack of M. The expected type is a fresh variable, so nothing
  // outside the body constrains the result and an error can come only from the body or from the
  // scope check.
  auto type_body = [&](const char* body) {
    return TC::type_unpacks(nullptr, env_, unpacks, src::parse(body),
                            TC::mk_expected(std::nullopt, Ctype::newvar()));
  };
  const T::expression* e = type_body("M.x");
  EXPECT_EQ(test::show_type(e->exp_type), "int");
  const auto* lm = as<T::Texp_letmodule>(e->exp_desc);
  EXPECT_EQ(lm->name.txt, std::optional<arena_string>(test::types::arena().make_string("M")));
  // The `let module` node has no counterpart in the source: it is built around the body. It
  // therefore has a ghost location, the outer environment and the attribute "#modulepat" that
  // marks it.
  EXPECT_TRUE(e->exp_loc.ghost());
  EXPECT_EQ(e->exp_env, env_);
  ASSERT_EQ(e->exp_attributes.size(), 1u);
  EXPECT_EQ(e->exp_attributes[0]->attr_name.txt.view(), "#modulepat");
  // The module's own type cannot leave its scope.
  EXPECT_EQ(test::report_of([&] { type_body("M.y"); }),
            at(0, 3) + "Error: This expression has type M.t but an expression was expected of type "
                       "'a\n       The type constructor M.t would escape its scope\n");
}

TEST_F(Typecore_let, AndOperatorsAreTypedFromTheLast) {
  // The operators are followed from the right. With float expected, `and*` has type string -> bool
  // -> float, so c is a bool and what stands to its left must be a string. That string is the
  // result of `and+`, so b is a char and a is an int.
  const P::expression* e = src::parse("let+ x = a and+ y = b and* z = c in x");
  const P::letop* op = as<P::Pexp_letop>(e->pexp_desc)->op;
  // Types the same chain against a chosen final type; the chain itself gives float, so another
  // type makes it fail.
  auto run = [&](const char* expected) {
    return TC::type_andops(env_, op->let_->pbop_exp, op->ands, src::type(env_, expected));
  };
  auto [arg, ands] = run("float");
  EXPECT_EQ(test::show_type(arg->exp_type), "int");
  // The list handed back is in source order, `and+` first, although the typing goes the other way.
  ASSERT_EQ(ands.size(), 2u);
  EXPECT_EQ(ands[0]->bop_op_name.txt.view(), "and+");
  EXPECT_EQ(test::show_type(ands[0]->bop_op_type), "int -> char -> string");
  EXPECT_EQ(Path::name(ands[1]->bop_op_path), "and*");
  EXPECT_EQ(test::show_type(ands[1]->bop_exp->exp_type), "bool");
  // The clash concerns the bindings taken together, so the range runs from the x of the first
  // binding to the end of c, 5-32.
  EXPECT_EQ(test::report_of([&] { run("int"); }),
            at(5, 32) + "Error: These bindings have type float but bindings were expected of "
                        "type int\n");
  // An and-operator that is not a function of two arguments.
  const P::letop* bad = as<P::Pexp_letop>(src::parse("let+ x = a and+ y = one in x")->pexp_desc)->op;
  // Shadows the earlier `and+` with a plain int. The expected type is not reached: the operator is
  // refused first, at its own name, characters 11-15.
  env_ = test::declare(env_, "val ( and+ ) : int");
  EXPECT_EQ(test::report_of([&] {
              TC::type_andops(env_, bad->let_->pbop_exp, bad->ands, src::type(env_, "float"));
            }),
            at(11, 15) + "Error: The operator and+ has type int but it was expected to have type\n"
                         "         'a -> 'b -> 'c\n");
}

}  // namespace
}  // namespace let_test
}  // namespace tavik
