// Around `let rec`: the approximate types of right-hand sides read off their syntax, and the
// typing errors of refused recursive definitions.
#include "tavik/typing/typers/typecore_recursive.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tests/support/expression_typer.h"
#include "tests/support/global_state.h"
#include "tests/support/pattern_typer.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typers/typecore.h"
#include "tavik/typing/types/btype.h"

namespace tavik::typecore_recursive_test {
namespace {

namespace T = Typedtree;
using test::report_of;
using test::show_type;

class Typecore_approx : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    env_ = test::declare(
        "type ('a, 'b) pair = 'a * 'b\n"
        "type 'a box = { content : 'a }\n");
  }

  // The name a.qx is given both to the global input name and to the buffer's positions; the
  // expected reports quote it.
  static Lexing::lexbuf buffer(std::string_view source) {
    Location::input_name = "a.qx";
    Lexing::lexbuf lb = Lexing::from_string(std::string(source));
    Location::init(lb, "a.qx");
    return lb;
  }
  // The source is parsed but not typed, so names such as e, c and g need no declaration. The type
  // names written in constraints are looked up in env_.
  std::string approx(std::string_view source) {
    Lexing::lexbuf lb = buffer(source);
    return show_type(Typecore::type_approx(env_, Parse::expression(lb)));
  }
  std::string approx_of_type(std::string_view source) {
    Lexing::lexbuf lb = buffer(source);
    return show_type(Typecore::approx_type(env_, Parse::core_type(lb)));
  }

  const Env::t* env_ = nullptr;
};

TEST_F(Typecore_approx, ShapesOfExpressions) {
  struct row {
    const char* source;
    const char* approx;
  };
  // The arrow of one branch is enough: beside `fun x -> x`, the branches `1` and `g` are open and
  // add nothing. With a coercion the target counts: the last row gives `?o:'a -> int`, with the
  // optional label and the result of the type after `:>`, and its int parameter left open.
  // Variables are lettered from 'a again in each row.
  const row rows[] = {
      // An optional parameter is an option (printed without it).
      {"fun ?(x = 1) y -> x", "?x:'a -> 'b -> 'c"},
      {"fun ~l -> fun ?k -> l", "l:'a -> ?k:'b -> 'c"},
      {"function A -> fun x -> x | B -> 1", "'a -> 'b -> 'c"},
      {"match e with A -> fun x -> x | B -> 1", "'a -> 'b"},
      {"try fun x -> x with _ -> g", "'a -> 'b"},
      {"let x = 1 in fun y -> y", "'a -> 'b"},
      {"(1, (fun x -> x), (a, b))", "'a * ('b -> 'c) * ('d * 'e)"},
      {"if c then fun x -> x else g", "'a -> 'b"},
      {"print (); fun x -> x", "'a -> 'b"},
      // Anything else is left open, however evident its type.
      {"1", "'a"},
      {"[fun x -> x]", "'a"},
      {"{ content = 1 }", "'a"},
      // A written constraint is the approximation; its parameters are left open.
      {"(fun n -> n : int -> int)", "'a -> int"},
      {"(x : (int, string list) pair)", "(int, string list) pair"},
      {"(fun x -> (x : int box))", "'a -> int box"},
      {"(x : < m : int >)", "'a"},
      {"(x : int pair)", "'a"},  // a wrong arity is reported by the typing of the constraint
      {"(x :> int)", "int"},
      {"(fun x -> x : 'a -> 'b :> ?o:int -> int)", "?o:'a -> int"},
  };
  for (const row& r : rows) EXPECT_EQ(approx(r.source), r.approx) << r.source;
}

TEST_F(Typecore_approx, ShapesOfWrittenTypes) {
  struct row {
    const char* source;
    const char* approx;
  };
  // An arrow keeps its labels and its result but opens its parameters, also inside a tuple:
  // `string -> unit` becomes `'a -> unit`. Constructor arguments stay as written, as in `(int,
  // bool) pair box`.
  const row rows[] = {
      {"?l:int -> k:string -> bool", "?l:'a -> k:'b -> bool"},
      {"int * (string -> unit)", "int * ('a -> unit)"},
      {"'a", "'a"},
      {"[ `A ]", "'a"},
      {"(int, bool) pair box", "(int, bool) pair box"},
  };
  for (const row& r : rows) EXPECT_EQ(approx_of_type(r.source), r.approx) << r.source;
  // A polymorphic type, as written on a method or a binding, is the shape of its body.
  Lexing::lexbuf lb = buffer("'a -> int box");
  // force_poly wraps the type as a polymorphic one, and the wrapper must not change the
  // approximation: the parameter is opened, the result stays int box.
  const Parsetree::core_type* poly = Ast_helper::Core_type::force_poly(Parse::core_type(lb));
  EXPECT_EQ(show_type(Typecore::approx_type(env_, poly)), "'a -> int box");
}

TEST_F(Typecore_approx, NewTypesAtTheCurrentLevel) {
  Ctype::begin_def();
  Lexing::lexbuf lb = buffer("(fun x -> x : int -> int)");
  Types::type_expr* ty = Typecore::type_approx(env_, Parse::expression(lb));
  // The level is read before end_def, which goes back to the outer one. The arrow and its fresh
  // parameter must both carry the inner level; a variable left at an outer level would not be
  // generalised when the inner one ends.
  const int level = Ctype::get_current_level();
  Ctype::end_def();
  const auto* arrow = as<Types::Tarrow>(Types::get_desc(ty));
  EXPECT_EQ(Types::get_level(ty), level);
  EXPECT_EQ(Types::get_level(arrow->arg), level);
}

TEST_F(Typecore_approx, ClashesAndUnknownNames) {
  struct row {
    const char* source;
    const char* report;
  };
  // `(1, 2)` is approximated as `'a * 'b` before it meets int, so the report shows open components
  // and not int * int. In the coercion row the clash is with the type before `:>`, so that type is
  // checked too, although the target gives the result.
  const row rows[] = {
      {"((1, 2) : int)",
       "File \"a.qx\", line 1, characters 0-14:\n"
       "Error: This expression has type 'a * 'b\n"
       "       but an expression was expected of type int\n"},
      {"(fun x -> x : int * int :> int)",
       "File \"a.qx\", line 1, characters 0-31:\n"
       "Error: This expression has type 'a -> 'b\n"
       "       but an expression was expected of type int * int\n"},
      {"(x : nosuch)",
       "File \"a.qx\", line 1, characters 5-11:\n"
       "Error: Unbound type constructor nosuch\n"},
  };
  for (const row& r : rows) EXPECT_EQ(report_of([&] { approx(r.source); }), r.report) << r.source;
}

// ---- Refused recursive definitions ----

class Typecore_letrec : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    types_ = std::make_unique<test::pattern_typer>();
    // typer_ works on *types_, so types_ is made first. It is also declared first, and so
    // destroyed last.
    typer_ = std::make_unique<test::expression_typer>(*types_);
  }

  // The bindings are typed outside report_of, so the report can only come from the recursion
  // check. An empty result means that the definition is accepted.
  std::string check_bindings(std::string_view source) {
    const arena_list<const T::value_binding*> vbs = typer_->bindings(source);
    return report_of([&] { Typecore::check_recursive_bindings(types_->env, vbs); });
  }
  // The two lists go together by position: ids[i] is the name bound to exprs[i].
  std::string check_classes(std::string_view source) {
    std::vector<const Ident::t*> ids;
    std::vector<const T::class_expr*> exprs;
    for (const auto* ci : typer_->classes(source)) {
      ids.push_back(ci->ci_id_class);
      exprs.push_back(ci->ci_expr);
    }
    return report_of([&] { Typecore::check_recursive_class_bindings(types_->env, ids, exprs); });
  }

  std::unique_ptr<test::pattern_typer> types_;
  std::unique_ptr<test::expression_typer> typer_;
};

TEST_F(Typecore_letrec, RefusedRightHandSides) {
  const std::string letrec_error =
      "Error: This kind of expression is not allowed as right-hand side of `let rec'\n";
  // `x + 1` needs the value of x at once and is refused; 12-17 covers just the right-hand side. A
  // use under a constructor or a `fun` is accepted, since the value is only stored, or read later.
  EXPECT_EQ(check_bindings("let rec x = x + 1"),
            "File \"test.qx\", line 1, characters 12-17:\n" + letrec_error);
  EXPECT_EQ(check_bindings("let rec l = 1 :: l"), "");
  EXPECT_EQ(check_bindings("let rec f = fun n -> f n"), "");
  // The first refused binding is reported; a later binding may refer to an earlier one.
  EXPECT_EQ(check_bindings("let rec a = (b, 1) and b = b and c = c"),
            "File \"test.qx\", line 1, characters 27-28:\n" + letrec_error);
  EXPECT_EQ(check_bindings("let rec (a, b) = (b, 1)"), "");
}

TEST_F(Typecore_letrec, RefusedClassExpressions) {
  // `new c` runs while d is being defined, and the report covers d's whole expression. Under `fun
  // () ->` it waits for a call, so the same use is accepted.
  EXPECT_EQ(check_classes("class c = object end and d = let o = new c in object end"),
            "File \"test.qx\", line 1, characters 29-56:\n"
            "Error: This kind of recursive class expression is not allowed\n");
  EXPECT_EQ(check_classes("class c = let f = fun () -> new c in object end"), "");
}

}  // namespace
}  // namespace tavik::typecore_recursive_test
