// Functions, applications and arguments typed from source: labels matched, commuted, omitted
// and eliminated, optional parameters filled for a plain function, the application operators,
// default values, and the reports of bad applications and bad functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tavik/parsing/longident.h"
#include "tavik/parsing/parsetree.h"
#include "tests/support/expression_source.h"
#include "tests/support/form_stand_ins.h"
#include "tests/support/global_state.h"
#include "tests/support/pattern_typer.h"
#include "tests/support/type_builder.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/typing/typers/typecore.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/primitive.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/warnings.h"

namespace tavik {
namespace functions_test {
namespace {

namespace TC = Typecore;
namespace T = Typedtree;
namespace P = Parsetree;
namespace tb = test::types;
namespace src = test::expression_source;
using Types::type_expr;

// Signatures the tests type their sources against. The label shapes matter: `h` puts an optional
// parameter before a labelled and a plain one, while `o` has only a plain one after its optional
// one. `poly` and `fail` return a variable that no argument fixes. `old` and `old2` raise alerts,
// which makes the order of typing visible in the expected text. The `prim` values exist to lend
// their types to add_primitive.
constexpr const char* declarations = R"(
val f : int -> int
val f2 : int -> int -> int
val g : x:int -> y:int -> int
val h : ?opt:int -> x:int -> int -> int
val o : ?x:int -> int -> int
val fx : x:int -> int
val apply : (int -> int) -> int
val mk : unit -> ?x:int -> ?y:bool -> int -> int
val u : unit
val none_int : int option
val poly : 'a -> 'b
val old : int [@@deprecated "use f"]
val old2 : int [@@deprecated "use g"]
val k : a:int -> b:int -> int
val prim1 : 'a -> unit
val prim2 : 'a -> 'a
val prim3 : 'a -> ('a -> 'b) -> 'b
val prim4 : ('a -> 'b) -> 'a -> 'b
val fail : int -> 'a
val pair : int * int
val prim5 : ('a -> 'b) -> 'c -> 'd
)";

// Returns the first attribute of the expression named exactly `#default`, or nullptr when it has
// none, so callers must check before dereferencing.
const P::attribute* default_mark(const T::expression* e) {
  for (const P::attribute* a : e->exp_attributes)
    if (a->attr_name.txt.view() == "#default") return a;
  return nullptr;
}

// The environment is rebuilt before every test, because gtest makes a new fixture object per test.
// Tests may therefore extend env_ or turn on the flags that TearDown clears without affecting the
// next one.
class Typecore_functions : public test::Fresh_state {
 protected:
  // The order matters: the pattern typer must exist before it is passed to the registration call,
  // and env_ must hold the declarations before add_primitive looks the `prim` values up in it.
  void SetUp() override {
    Fresh_state::SetUp();
    patterns_ = std::make_unique<test::pattern_typer>();
    test::register_let_and_match_stand_ins();
    test::register_constructor_pattern_stand_ins(*patterns_);
    env_ = src::env(declarations);
    add_primitive("ignore", "prim1", "%ignore");
    add_primitive("id", "prim2", "%identity");
    add_primitive("|>", "prim3", "%revapply");
    add_primitive("@@", "prim4", "%apply");
  }
  // Tests that switch on these two global flags leave them on. Clearing them here also covers a
  // test that a failed ASSERT ends early, since gtest still runs TearDown then.
  void TearDown() override {
    Clflags::principal = false;
    Clflags::no_labels = false;
  }
  // `name`, the primitive `prim` at the type of the value `like`.
  void add_primitive(const char* name, const char* like, const char* prim) {
    // The type comes from a value already in env_, so `like` must be declared there. This lets a
    // primitive's type be written as ordinary source in the declarations.
    const Types::value_description* v =
        Env::find_value_by_name(Longident::parse(tb::arena(), like), env_).second;
    // The environment keeps a raw pointer to the description. Holding it through a unique_ptr
    // keeps its address fixed when the vector grows, as it does with the four calls in SetUp.
    prims_.push_back(std::make_unique<Primitive::description>(Primitive::simple(prim, 1, false)));
    // Adding a value yields a new environment, so env_ has to be reassigned for later lookups to
    // see `name`.
    env_ = Env::add_value(Ident::create_local(name),
                          tb::value(v->val_type, tb::make(Types::Val_primitive{.prim = prims_.back().get()})),
                          env_);
  }
  // Gives the text of any reports followed by the type, or the error report alone when typing
  // fails. An empty `expected` means that no type is imposed on the source.
  std::string typed(std::string_view source, std::string_view expected = {}) {
    return src::typed(env_, source, expected);
  }

  // Owned by the fixture so that the object passed to the registration in SetUp lasts for the
  // whole test.
  std::unique_ptr<test::pattern_typer> patterns_;
  // Owns what the Val_primitive entries in env_ point to, so elements must not be removed while
  // env_ is in use.
  std::vector<std::unique_ptr<Primitive::description>> prims_;
  const Env::t* env_ = nullptr;
};

// Builds the location line that opens a report. Offsets count from 0 and the end is exclusive: in
// `f 1 2`, at(0, 1) covers just `f`. The line is fixed at 1, so sources checked this way have to
// fit on one line.
std::string at(int from, int to) {
  return "File \"a.qx\", line 1, characters " + std::to_string(from) + "-" + std::to_string(to) +
         ":\n";
}

// `expected` is a std::string rather than a literal because many expectations are joined at run
// time from at() and the message text.
struct typing_case {
  const char* source;
  std::string expected;
};

// The name of an identifier; an application as its function and labels; else the form.
std::string ident_name(const T::expression* e) {
  if (auto* id = dyn_as<T::Texp_ident>(e->exp_desc)) return Path::name(id->path);
  if (auto* app = dyn_as<T::Texp_apply>(e->exp_desc)) {
    // Recursion covers a function that is itself an application. Only labels are read, not
    // argument values, so the slot of an omitted parameter is printed too: `h ~x:2` gives `h ?opt
    // ~x`.
    std::string out = ident_name(app->fn);
    for (const auto& [l, _] : app->args) out += " " + Btype::prefixed_label_name(l);
    return out;
  }
  if (dyn_as<T::Texp_function>(e->exp_desc)) return "fun";
  return "?";
}

TEST_F(Typecore_functions, ArgumentsFindTheirParametersByLabel) {
  // Locations tell which part is blamed. Omitted labels are reported on the function, 0-1 in `g 1
  // 2`, while a wrongly optional label is reported on the argument value, 6-7 in `fx ?x:1`. `poly
  // f 1` is accepted because the result of `poly` is a variable, which leaves the `1` at 7-8 as an
  // extra argument.
  const typing_case cases[] = {
      {"f 1", "int"},
      {"g ~y:2 ~x:1", "int"},
      {"g ~y:2", "x:int -> int"},  // x omitted
      {"h ~x:1 2", "int"},         // ?opt eliminated by the unlabelled argument
      {"h 2", "x:int -> int"},
      {"h ~opt:1", "x:int -> int -> int"},
      {"h ?opt:none_int ~x:1", "int -> int"},
      {"g 1 2",
       at(0, 1) + "Warning 6 [labels-omitted]: labels x, y were omitted in the application of "
                  "this function.\nint"},
      {"fx ?x:1", at(6, 7) + "Warning 43 [nonoptional-label]: the label x is not optional.\nint"},
      {"poly f 1",
       at(7, 8) + "Warning 20 [ignored-extra-argument]: this argument will not be used by the "
                  "function.\n'a"},
      {"id f 1", "int"},  // the identity primitive may take more arguments than it shows
      {"ignore (g ~x:1)",
       at(7, 15) + "Warning 5 [ignored-partial-application]: this function application is "
                   "partial,\nmaybe some arguments are missing.\nunit"},
      {"ignore (g ~x:1 ~y:2)", "unit"},
      // Arguments are typed in the order of the parameters.
      {"k ~b:old ~a:old2",
       at(12, 16) + "Alert deprecated: old2\nuse g\n" + at(5, 8) + "Alert deprecated: old\nuse f\nint"},
  };
  // In the last case the alert for `old2` at 12-16 comes before the one for `old` at 5-8, although
  // `old` is written first: `a` is the first parameter of `k`.
  for (const auto& c : cases) EXPECT_EQ(typed(c.source), c.expected) << c.source;
}

// A partial application given to the ignoring primitive whose type is not known yet is checked
// at the end of the unit, under the warning settings of the application.
TEST_F(Typecore_functions, IgnoredResultsOfUnknownTypeAreCheckedLater) {
  // Empties the queue first, so that the checks forced below can only come from this test.
  TC::reset_delayed_checks();
  const T::expression* e = nullptr;
  // The result of `poly 1` is still a variable here, so nothing can be said about it yet and
  // typing has to stay silent.
  EXPECT_EQ(test::warnings_of([&] { e = src::type_expression(env_, "ignore (poly 1)"); }), "");
  const T::expression* arg = *as<T::Texp_apply>(e->exp_desc)->args[0].second;
  // Turns the unknown result into a function type after typing has finished. That is what makes
  // `poly 1` a partial application when the delayed check looks at it.
  Ctype::unify(env_, arg->exp_type, src::type(env_, "int -> int"));
  // Warning 5 is switched off only after typing. The delayed check must still report it, which
  // shows that it runs under the settings in force at the application and not under the current
  // ones.
  Warnings::parse_options(false, "-5");
  EXPECT_EQ(test::warnings_of(TC::force_delayed_checks),
            at(7, 15) + "Warning 5 [ignored-partial-application]: this function application is "
                        "partial,\nmaybe some arguments are missing.\n");
  EXPECT_FALSE(Warnings::is_active(Warnings::Ignored_partial_application{}));  // restored
}

TEST_F(Typecore_functions, Statements) {
  // The explanation passed here is what adds the line about the left-hand side of a sequence to
  // the strict error below. The warning cases and the error case share this lambda, as they
  // capture their output differently.
  auto type_statement = [&](const char* source) {
    TC::type_statement(TC::type_expected_explanation::Sequence_left_hand_side, env_,
                       src::parse(source));
  };
  auto statement = [&](const char* source) {
    return test::warnings_of([&] { type_statement(source); });
  };
  // The warning depends on the shape of the statement's type: a free variable gives 21, an arrow
  // gives 5, another type that is not unit gives 10, and unit gives none.
  const typing_case cases[] = {
      {"fail 1", at(0, 6) + "Warning 21 [nonreturning-statement]: this statement never returns "
                            "(or has an unsound type.)\n"},
      {"f 1", at(0, 3) + "Warning 10 [non-unit-statement]: this expression should have type unit.\n"},
      {"f2 1", at(0, 4) + "Warning 5 [ignored-partial-application]: this function application is "
                          "partial,\nmaybe some arguments are missing.\n"},
      {"pair", at(0, 4) + "Warning 10 [non-unit-statement]: this expression should have type unit.\n"},
      {"ignore 1", ""},
      // A result no argument fixes: never returns; the partial-application check waits.
      {"poly 1", at(0, 6) + "Warning 21 [nonreturning-statement]: this statement never returns "
                            "(or has an unsound type.)\n"},
  };
  // The hook is global, so it is saved and put back at the end. Its replacement drops the checks
  // it is given, which keeps them from outliving this test.
  auto saved = Env::add_delayed_check_ref;
  Env::add_delayed_check_ref = [](std::function<void()>) {};
  for (const auto& c : cases) EXPECT_EQ(statement(c.source), c.expected) << c.source;
  // With strict sequences the same `pair` that only drew warning 10 above is a type error, since
  // the statement is then required to have type unit.
  Clflags::strict_sequence = true;
  EXPECT_EQ(test::report_of([&] { type_statement("pair"); }), at(0, 4) + "Error: This expression has type int * int\n"
                                          "       but an expression was expected of type unit\n"
                                          "       because it is in the left-hand side of a sequence\n");
  // TearDown does not clear this flag, so it is reset here. A failed EXPECT_EQ does not leave the
  // test body, so the line is still reached.
  Clflags::strict_sequence = false;
  Env::add_delayed_check_ref = saved;
}

TEST_F(Typecore_functions, BadApplications) {
  // The function type in a label error is what remains after the earlier arguments. In `g ~x:1
  // ~x:2` the first argument uses up `x`, so the second, at 10-11, is reported against `y:int ->
  // int`. In the `fun q` case the first call settles the label order of `q`, and the second call's
  // `q`, at 27-28, is blamed.
  const typing_case cases[] = {
      {"f 1 2", at(0, 1) + "Error: This function has type int -> int\n"
                           "       It is applied to too many arguments; maybe you forgot a `;'.\n"},
      {"1 2", at(0, 1) + "Error: This expression has type int\n"
                         "       This is not a function; it cannot be applied.\n"},
      {"fx ~z:1", at(6, 7) + "Error: The function applied to this argument has type x:int -> int\n"
                             "This argument cannot be applied with label ~z\n"},
      {"g ~x:1 ~x:2", at(10, 11) + "Error: The function applied to this argument has type "
                                   "y:int -> int\nThis argument cannot be applied with label ~x\n"},
      // The second call commutes labels of a function whose type is not known yet.
      {"fun q -> f2 (q ~x:1 ~y:2) (q ~y:2 ~x:1)",
       at(27, 28) + "Error: This function is applied to arguments\n"
                    "       in an order different from other calls.\n"
                    "       This is only allowed when the real type is known.\n"},
      // A result that clashes is first checked for a missing argument.
      {"f2 1 : int", at(0, 4) + "Warning 5 [ignored-partial-application]: this function "
                                "application is partial,\nmaybe some arguments are missing.\n" +
                         at(0, 4) + "Error: This expression has type int -> int\n"
                                    "       but an expression was expected of type int\n"},
  };
  for (const auto& c : cases) {
    std::string source = c.source, expected;
    // A case may carry an expected type after ` : `. The spaces are part of the separator, so the
    // colon in `~x:1` does not match. For `f2 1 : int` the match is at 4, leaving `f2 1` as the
    // source and `int`, from offset 7, as the type.
    if (auto colon = source.find(" : "); colon != std::string::npos) {
      // The type has to be copied out before resize cuts it off.
      expected = source.substr(colon + 3);
      source.resize(colon);
    }
    EXPECT_EQ(typed(source, expected), c.expected) << c.source;
  }
}

TEST_F(Typecore_functions, LabelsAreIgnoredUnderNolabels) {
  // Set for the whole test and cleared by TearDown.
  Clflags::no_labels = true;
  EXPECT_EQ(typed("g 1 2"), "int");  // no warning 6 either
  EXPECT_EQ(typed("o 1"), "int");
  EXPECT_EQ(typed("h ~x:1 2"), "int");
  // Arguments are taken in order: labels do not commute.
  EXPECT_EQ(typed("g ~y:1 ~x:2"),
            at(5, 6) + "Error: The function applied to this argument has type x:int -> y:int -> int\n"
                       "This argument cannot be applied with label ~y\n");
  // The plain `1` passes over `?opt` and takes the parameter `x`. That leaves `int -> int`, the
  // type shown in the report, with no `x` for the second argument to match.
  EXPECT_EQ(typed("h 1 ~x:2"),
            at(7, 8) + "Error: The function applied to this argument has type int -> int\n"
                       "This argument cannot be applied with label ~x\n");
  // The added sentence on optional arguments is expected here, where the first parameter is
  // optional, and not in the report for `g` above.
  EXPECT_EQ(typed("o ~y:1"),
            at(5, 6) + "Error: The function applied to this argument has type ?x:int -> int -> int\n"
                       "This argument cannot be applied with label ~y\n"
                       "  Since Tavik 4.11, optional arguments do not commute when -nolabels is "
                       "given\n");
}

TEST_F(Typecore_functions, PrincipalityWarningsOnlyForNonGenericFunctionTypes) {
  // Warnings 18 and 19 depend on this mode. The first case applies the generic `g` in the same
  // commuted way as `gl` and must stay silent.
  Clflags::principal = true;
  // gl's type is at the current level, not generic.
  env_ = Env::add_value(Ident::create_local("gl"),
                        tb::value(src::type(env_, "x:int -> y:int -> int")), env_);
  env_ = Env::add_value(Ident::create_local("hl"),
                        tb::value(src::type(env_, "?opt:int -> x:int -> int -> int")), env_);
  // Warning 18 is placed on the commuted argument, 11-12 in `gl ~y:2 ~x:1`, when all parameters
  // are supplied. Warning 19 is placed on the function, 0-2, when parameters are left out, as in
  // `gl ~y:2`, or an optional one is eliminated, as in `hl 1 ~x:2`.
  const typing_case cases[] = {
      {"g ~y:2 ~x:1", "int"},
      {"gl ~y:2 ~x:1",
       at(11, 12) + "Warning 18 [not-principal]: commuting this argument is not principal.\nint"},
      {"gl ~y:2",
       at(0, 2) + "Warning 19 [non-principal-labels]: commuted an argument without principality.\n"
                  "x:int -> int"},
      {"hl ~x:1",
       at(0, 2) + "Warning 19 [non-principal-labels]: commuted an argument without principality.\n"
                  "?opt:int -> int -> int"},
      {"hl 1 ~x:2",
       at(0, 2) + "Warning 19 [non-principal-labels]: eliminated optional argument without "
                  "principality.\nint"},
  };
  for (const auto& c : cases) EXPECT_EQ(typed(c.source), c.expected) << c.source;
}

TEST_F(Typecore_functions, OptionalParametersOfAnArgumentAreFilledWithNone) {
  // Warning 48 is enabled explicitly because its text is the visible sign that an optional
  // parameter was filled.
  Warnings::parse_options(false, "+48");
  EXPECT_EQ(typed("apply o"),
            at(6, 7) + "Warning 48 [eliminated-optional-arguments]: implicit elimination of "
                       "optional argument ?x\nint");
  // Typed a second time to get the tree, since typed() returns only text.
  const T::expression* e = src::type_expression(env_, "apply o");
  const T::expression* arg = *as<T::Texp_apply>(e->exp_desc)->args[0].second;
  // The argument has the type that `apply` wants, not the `?x:int -> int -> int` of `o`, and it
  // still begins where `o` stands in the source, at 6.
  EXPECT_EQ(test::show_type(arg->exp_type), "int -> int");
  EXPECT_EQ(arg->exp_loc.start_pos().char_offset, 6);
  // let arg = o in fun eta -> arg ?x:None eta
  auto* let = as<T::Texp_let>(arg->exp_desc);
  ASSERT_EQ(let->bindings.size(), 1u);
  EXPECT_EQ(ident_name(let->bindings[0]->vb_expr), "o");
  auto* arg_var = as<T::Tpat_var>(let->bindings[0]->vb_pat->pat_desc);
  EXPECT_EQ(arg_var->name.txt.view(), "arg");
  auto* fn = as<T::Texp_function>(let->body->exp_desc);
  ASSERT_EQ(fn->cases.size(), 1u);
  auto* eta = as<T::Tpat_var>(fn->cases[0]->c_lhs->pat_desc);
  EXPECT_EQ(eta->name.txt.view(), "eta");
  // Compares identifier pointers, not names: the parameter must be the very identifier that the
  // pattern binds.
  EXPECT_EQ(fn->param, eta->id);
  auto* call = as<T::Texp_apply>(fn->cases[0]->c_rhs->exp_desc);
  // The call must go through the variable bound by the let. Calling `o` again by name would repeat
  // the evaluation that the let is there to do once.
  EXPECT_TRUE(Path::same(as<T::Texp_ident>(call->fn->exp_desc)->path, Path::ident(arg_var->id)));
  // Two arguments for one plain parameter: the filled `?x` comes first, in the order of the
  // function type, then `eta`.
  ASSERT_EQ(call->args.size(), 2u);
  EXPECT_EQ(Btype::prefixed_label_name(call->args[0].first), "?x");
  EXPECT_TRUE(dyn_as<T::Texp_construct>((*call->args[0].second)->exp_desc));
  EXPECT_EQ(Path::name(as<T::Texp_ident>((*call->args[1].second)->exp_desc)->path), "eta");
  EXPECT_EQ(test::show_type(fn->cases[0]->c_rhs->exp_type), "int");

  // An application is bound first: evaluated once, before the new function.
  EXPECT_EQ(typed("apply (mk u)"),
            at(6, 12) + "Warning 48 [eliminated-optional-arguments]: implicit elimination of "
                        "optional arguments ?x, ?y\nint");
  // The application itself must be what the let binds. Were it inside the new function, `mk u`
  // would run again at each call.
  const T::expression* made = *as<T::Texp_apply>(src::type_expression(env_, "apply (mk u)")->exp_desc)->args[0].second;
  EXPECT_TRUE(dyn_as<T::Texp_apply>(as<T::Texp_let>(made->exp_desc)->bindings[0]->vb_expr->exp_desc));

  // Neither a labelled first parameter nor an argument whose type needs its context.
  EXPECT_EQ(typed("apply fx"), at(6, 8) + "Error: This expression has type x:int -> int\n"
                                          "       but an expression was expected of type int -> int\n");
  // A function literal takes its type from the parameter it is passed to, so it must stay a bare
  // function without the surrounding let.
  const T::expression* lit = *as<T::Texp_apply>(src::type_expression(env_, "apply (fun y -> y)")->exp_desc)->args[0].second;
  EXPECT_TRUE(dyn_as<T::Texp_function>(lit->exp_desc));
  EXPECT_EQ(typed("apply f"), "int");
}

TEST_F(Typecore_functions, ApplicationOperatorsApplyTheirFunctionDirectly) {
  // Carries the `%apply` primitive but at the type of `prim5`, whose argument and result variables
  // are unrelated to those of the function. The primitive's name alone must not be enough to
  // trigger the rewriting.
  add_primitive("@@@", "prim5", "%apply");
  struct {
    const char* source;
    const char* type;
    const char* function;
  } cases[] = {
      {"1 |> o", "int", "o"},  // ?x eliminated as in `o 1`
      {"1 |> h ~x:2", "int", "h ?opt ~x"},
      {"1 |> (fun x -> x)", "int", "|>"},
      {"o @@ 1", "int", "o"},
      {"(fun x -> x) @@ 1", "int", "fun"},
      {"f @@@ 1", "'a", "@@@"},  // not the operator's own type
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const T::expression* e = src::type_expression(env_, c.source);
    EXPECT_EQ(test::show_type(e->exp_type), c.type);
    auto* app = as<T::Texp_apply>(e->exp_desc);
    // The head of the resulting application shows whether the operator is gone. `o` in `1 |> o`
    // means a direct call, while `|>` or `@@@` means that the operator is still applied as an
    // ordinary function.
    EXPECT_EQ(ident_name(app->fn), c.function);
  }
}

TEST_F(Typecore_functions, Functions) {
  // Warning 16 depends on whether a plain argument can still follow the optional one. `fun ?x ~y
  // -> f y` ends in `int`, so none can. `fun ?x ~y -> y` ends in a variable that may become a
  // function, so it is silent. In the types, `?x:'a` shows the bare type although `x` has type `'a
  // option` in the body.
  const typing_case cases[] = {
      {"fun x -> x", "'a -> 'a"},
      {"function x -> x", "'a -> 'a"},
      {"fun ~x -> f x", "x:int -> int"},
      {"fun ?x -> x",
       at(5, 6) + "Warning 16 [unerasable-optional-argument]: this optional argument cannot be "
                  "erased.\n?x:'a -> 'a option"},
      {"fun ?x () -> x", "?x:'a -> unit -> 'a option"},
      {"fun ?x -> (fun y -> y)", "?x:'a -> 'b -> 'b"},
      {"fun ?x ~y -> f y",
       at(5, 6) + "Warning 16 [unerasable-optional-argument]: this optional argument cannot be "
                  "erased.\n?x:'a -> y:int -> int"},
      {"fun ?x ~y -> y", "?x:'a -> y:'b -> 'b"},  // the result may still take an argument
      {"fun ?(x = 3) y -> f2 x y", "?x:int -> int -> int"},
  };
  for (const auto& c : cases) EXPECT_EQ(typed(c.source), c.expected) << c.source;

  // From here an expected type is supplied, and it must agree with the function's labels, number
  // of parameters and types.
  EXPECT_EQ(typed("fun ?(x = 3) y -> f2 x y", "?x:int -> int -> int"), "?x:int -> int -> int");
  EXPECT_EQ(typed("fun x -> x", "int -> int"), "int -> int");
  // Too many parameters are reported on the outermost function, with its type.
  EXPECT_EQ(typed("fun x -> fun y -> x", "int -> int"),
            at(0, 19) + "Error: This function expects too many arguments, it should have type\n"
                        "       int -> int\n");
  // Compared with the case above, an expected type that is no function at all gets its own
  // message, not the one about too many arguments.
  EXPECT_EQ(typed("fun x -> x", "int"),
            at(0, 10) + "Error: This expression should not be a function, the expected type is int\n");
  EXPECT_EQ(typed("fun ~x -> x", "y:int -> int"),
            at(0, 11) + "Error: This function should have type y:int -> int\n"
                        "       but its first argument is labeled ~x instead of ~y\n");
  // The parameter takes `int list` from the expected type, so the clash appears only in the body,
  // at the `x` at 9-10.
  EXPECT_EQ(typed("fun x -> x", "int list -> int"),
            at(9, 10) + "Error: This expression has type int list\n"
                        "       but an expression was expected of type int\n");
}

TEST_F(Typecore_functions, DefaultValuesAreMatchedFromTheOption) {
  const T::expression* e = src::type_expression(env_, "fun ?(x = 3) y -> f2 x y");
  auto* fn = as<T::Texp_function>(e->exp_desc);
  EXPECT_EQ(Btype::prefixed_label_name(fn->label), "?x");
  // The parameter is a generated name; the source's own `x` is bound further in, by the let.
  EXPECT_EQ(Ident::name(fn->param).view(), "*opt*");
  // Inside the function the value is an option, although the function's type displays the
  // parameter as `?x:int`.
  EXPECT_EQ(test::show_type(fn->cases[0]->c_lhs->pat_type), "int option");

  // The case typed: *opt* -> let x = match *opt* with ... in body.
  const T::case_* c = fn->cases[0];
  auto* opt = as<T::Tpat_var>(c->c_lhs->pat_desc);
  EXPECT_EQ(opt->name.txt.view(), "*opt*");
  // The pattern was not written in the source, so its location is marked ghost, yet it still
  // covers `x = 3`, offsets 6 to 11.
  EXPECT_TRUE(c->c_lhs->pat_loc.ghost());
  EXPECT_EQ(c->c_lhs->pat_loc.start_pos().char_offset, 6);  // from x
  EXPECT_EQ(c->c_lhs->pat_loc.end_pos().char_offset, 11);   // to the end of 3
  const P::attribute* mark = default_mark(c->c_rhs);
  // An ASSERT, because the next line dereferences the mark.
  ASSERT_NE(mark, nullptr);
  EXPECT_TRUE(dyn_as<P::Payload_structure>(mark->attr_payload));
  auto* let = as<T::Texp_let>(c->c_rhs->exp_desc);
  EXPECT_EQ(let->rec, Asttypes::rec_flag::Nonrec);
  EXPECT_EQ(as<T::Tpat_var>(let->bindings[0]->vb_pat->pat_desc)->name.txt.view(), "x");
  EXPECT_EQ(test::show_type(let->bindings[0]->vb_pat->pat_type), "int");
  const T::expression* m = let->bindings[0]->vb_expr;
  // The generated match shares the location of the generated pattern, so both point at `x = 3`.
  EXPECT_EQ(m->exp_loc, c->c_lhs->pat_loc);
  auto* match = as<T::Texp_match>(m->exp_desc);
  EXPECT_EQ(Path::name(as<T::Texp_ident>(match->exp->exp_desc)->path), "*opt*");
  ASSERT_EQ(match->cases.size(), 2u);
  // Patterns of a match wrap an ordinary value pattern, so that layer is removed before the
  // constructor can be read.
  auto constructor = [](const T::case_* k) {
    return as<T::Tpat_construct>(as<T::Tpat_value>(k->c_lhs->pat_desc)->pat->pat_desc);
  };
  // The constructors are named through `*predef*`, so the match does not depend on what Some or
  // None mean where the function is written.
  EXPECT_EQ(Longident::flatten(constructor(match->cases[0])->lid.txt),
            (std::vector<std::string>{"*predef*", "Some"}));
  EXPECT_EQ(Longident::flatten(constructor(match->cases[1])->lid.txt),
            (std::vector<std::string>{"*predef*", "None"}));
  EXPECT_EQ(match->cases[1]->c_rhs->exp_loc.start_pos().char_offset, 10);  // the default
  // Some and None together cover the option, so the generated match must not count as partial.
  EXPECT_EQ(match->partial, T::partial::Total);
}

TEST_F(Typecore_functions, ParametersAreNamedAfterTheFirstVariable) {
  // Returns the parameter's name, with ` (fresh)` added when its identifier is bound by none of
  // the cases. The search compares pointers, so a new identifier that merely shares a variable's
  // name would still show as fresh.
  auto param = [&](const char* source) {
    auto* fn = as<T::Texp_function>(src::type_expression(env_, source)->exp_desc);
    std::vector<const Ident::t*> bound;
    for (const T::case_* c : fn->cases)
      for (const Ident::t* id : T::pat_bound_idents(c->c_lhs)) bound.push_back(id);
    bool fresh = std::find(bound.begin(), bound.end(), fn->param) == bound.end();
    return std::string(Ident::name(fn->param).view()) + (fresh ? " (fresh)" : "");
  };
  EXPECT_EQ(param("function x -> x"), "x");
  // `a` and `b` name only components of the pair, so neither can stand for the whole argument and
  // a new `param` is used.
  EXPECT_EQ(param("fun (a, b) -> a"), "param (fresh)");
  // The first case binds nothing, so the name comes from the second. There `o` names the whole
  // value, while `n` is only what Some contains.
  EXPECT_EQ(param("function None -> 0 | Some n as o -> n"), "o");
}

TEST_F(Typecore_functions, InferredExpressions) {
  // The answer is read from the syntax alone, with no environment, so names such as `x` and `M`
  // need no declaration. A sequence is judged by its last expression, and a conditional needs both
  // branches to be inferred, so one without an else is not.
  const std::pair<const char*, bool> cases[] = {
      {"x", true},          {"f x", true},           {"r.l", true},
      {"(x : int)", true},  {"(x :> t)", true},      {"o#m", true},
      {"new c", true},      {"a; x", true},          {"a; fun x -> x", false},
      {"M.(x)", true},      {"if c then x else y", true}, {"if c then x else fun y -> y", false},
      {"if c then x", false}, {"fun x -> x", false}, {"C", false},
      {"(x, y)", false},
  };
  for (const auto& [source, inferred] : cases)
    EXPECT_EQ(TC::is_inferred(src::parse(source)), inferred) << source;
}

TEST_F(Typecore_functions, ApplicationOperatorTypes) {
  // Only the exact operator shape is accepted. The rejected types each break one point: an
  // unrelated `'c`, a result `'a` in place of `'b`, `int` where a variable is needed, a label on
  // either arrow, or too few parameters.
  struct {
    const char* type;
    bool apply, revapply;
  } cases[] = {
      {"('a -> 'b) -> 'a -> 'b", true, false},
      {"'a -> ('a -> 'b) -> 'b", false, true},
      {"('a -> 'b) -> 'c -> 'd", false, false},
      {"('a -> 'b) -> 'a -> 'a", false, false},
      {"(int -> 'b) -> int -> 'b", false, false},
      {"(x:'a -> 'b) -> 'a -> 'b", false, false},
      {"f:('a -> 'b) -> 'a -> 'b", false, false},
      {"'a -> 'a", false, false},
  };
  // Each type is checked against both operators, so the two accepted shapes are also shown not to
  // be mistaken for each other.
  for (const auto& c : cases) {
    type_expr* ty = src::type(env_, c.type);
    EXPECT_EQ(TC::check_apply_prim_type(TC::apply_prim::Apply, ty), c.apply) << c.type;
    EXPECT_EQ(TC::check_apply_prim_type(TC::apply_prim::Revapply, ty), c.revapply) << c.type;
  }
}

}  // namespace
}  // namespace functions_test
}  // namespace tavik
