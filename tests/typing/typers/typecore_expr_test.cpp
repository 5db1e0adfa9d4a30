// The expression typer's frame (expected types and their explanations, the saved typed parts,
// warning scopes, the location blamed in a clash) and its first forms, identifiers and
// constants, typed from source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/parsing/parsetree.h"
#include "tests/support/expression_source.h"
#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/typedtree/zqt_format.h"
#include "tavik/typing/typers/typecore.h"
#include "tavik/typing/typers/typecore_forms.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik {
namespace {

namespace TC = Typecore;
namespace T = Typedtree;
namespace P = Parsetree;
namespace tb = test::types;
namespace src = test::expression_source;
using src::error_at;
using Types::type_expr;

// C has an inlined record, whose type is reached below by the path v.C. id gives a polymorphic
// scheme to instantiate, and old carries the alert that the warning tests turn on and off.
constexpr const char* declarations = R"(
type t
type v = C of { x : int } | D
val x : int list
val id : 'a -> 'a
val old : int [@@deprecated "use x"]
)";

// Tests type source text in env_ and compare what is printed. Adding a value replaces env_ with an
// extended environment, so a value must be added before the source or lookup that uses it.
class Typecore_expr : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    env_ = src::env(declarations);
  }
  // Everything comes back in one string: the type shown on success, the error report on failure,
  // and any alert printed in front of the type. typed("old"), for instance, gives the alert text
  // followed directly by int. An empty expected type means that none is imposed.
  std::string typed(std::string_view source, std::string_view expected = {},
                    std::optional<TC::type_expected_explanation> x = std::nullopt) {
    return src::typed(env_, source, expected, x);
  }
  // env_ with a value of that type and kind.
  void add_value(std::string_view name, type_expr* ty,
                 const Types::value_kind* kind = constant_node<Types::Val_regular>()) {
    env_ = Env::add_value(Ident::create_local(name), tb::value(ty, kind), env_);
  }
  // Looks in env_ as it is at the time of the call, so the value must have been added already.
  const Path::t* path_of_value(std::string_view name) {
    return Env::find_value_by_name(Longident::parse(tb::arena(), name), env_).first;
  }

  const Env::t* env_ = nullptr;
};


// ---- Identifiers ----

TEST_F(Typecore_expr, IdentifiersHaveAnInstanceOfTheirType) {
  EXPECT_EQ(typed("x"), "int list");
  EXPECT_EQ(typed("id"), "'a -> 'a");
  EXPECT_EQ(typed("id", "int -> int"), "int -> int");
  const T::expression* e = src::type_expression(env_, "id");
  auto* ident = as<T::Texp_ident>(e->exp_desc);
  EXPECT_EQ(Path::name(ident->path), "id");
  // These are compared as nodes, not as printed types: the description keeps the very scheme held
  // by the environment, while exp_type is the instance made for this use.
  EXPECT_EQ(ident->desc->val_type, Env::find_value(ident->path, env_)->val_type);
  EXPECT_EQ(e->exp_loc.end_pos().char_offset, 2);
  EXPECT_TRUE(e->exp_extra.empty());
  // Each use is a fresh instance: fixing one leaves the scheme and the other use alone.
  const T::expression* other = src::type_expression(env_, "id");
  // Unification changes type nodes in place. Were the instance to share its variable with the
  // scheme, both checks below would show int -> int.
  Ctype::unify(env_, e->exp_type, src::type(env_, "int -> int"));
  EXPECT_EQ(test::show_type(other->exp_type), "'a -> 'a");
  EXPECT_EQ(test::show_type(ident->desc->val_type), "'a -> 'a");
  // An instance has left the generic level, otherwise a later unification would be working on the
  // scheme's own kind of node.
  EXPECT_NE(Types::get_level(other->exp_type), Btype::generic_level);
}

TEST_F(Typecore_expr, IdentifierErrors) {
  EXPECT_EQ(typed("idd"), error_at(0, 3) + "Unbound value idd\nHint: Did you mean id?\n");
  EXPECT_EQ(typed("x", "int"),
            error_at(0, 1) +
                "This expression has type int list\n"
                "       but an expression was expected of type int\n");
}

TEST_F(Typecore_expr, ValuesOfAnInlinedRecordTypeFollowTheMode) {
  // The type of an inlined record has no name of its own in source. Its path is that of v followed
  // by the constructor, which is what Path::dot builds below.
  const Path::t* v = Env::find_type_by_name(Longident::parse(tb::arena(), "v"), env_).first;
  add_value("r", tb::constr(Path::dot(v, "C")));
  add_value("n", Predef::type_int);
  add_value("f", tb::arrow(Predef::type_int, Predef::type_int));
  // At the generic level, so every use of a instantiates it to a variable that nothing yet says is
  // an inlined record.
  add_value("a", tb::var(std::nullopt, Btype::generic_level));
  using M = TC::inlined_record_use;
  const std::string escape =
      "This form is not allowed as the type of the inlined record could escape.\n";
  // r is refused with no mode or with Inlined_rejected, and accepted once inlined records are
  // allowed or required. Inlined_required turns the question round: n and a are refused because
  // they are not known to be inlined records, though the message is the same one.
  struct {
    const char* name;
    std::optional<M> mode;
    bool escapes;
  } cases[] = {
      {"r", std::nullopt, true},          {"r", M::Inlined_rejected, true},
      {"r", M::Inlined_allowed, false},   {"r", M::Inlined_required, false},
      {"n", M::Inlined_required, true},   {"a", M::Inlined_required, true},
      {"f", M::Inlined_required, false},  // left to the unification that follows
      {"n", M::Inlined_rejected, false},  {"a", M::Inlined_allowed, false},
  };
  for (const auto& c : cases) {
    // A case without a mode is shown as -1 in a failure message.
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.mode ? int(*c.mode) : -1));
    // The two leading spaces put each one-letter name at offsets 2 to 3, so a location that was
    // not taken from the source would show up in the comparison.
    std::string report = test::report_of(
        [&] { TC::type_exp(env_, src::parse(std::string("  ") + c.name), c.mode); });
    // An empty report means that type_exp returned without an error.
    EXPECT_EQ(report, c.escapes ? error_at(2, 3) + escape : "");
  }
}

TEST_F(Typecore_expr, InstanceVariablesAndSelfReachTheObjectOfTheirClass) {
  // One type and one kind serve both names of self below, so that they stand for the same object.
  type_expr* self_ty = Ctype::newvar();
  const Types::value_kind* self_kind = tb::make(Types::Val_self{
      .sign = tb::class_sig(self_ty, Ctype::newvar(), {}, {}),
      .meths = tb::make(Types::Self_concrete{.meths = {}}),
      .vars = {},
      .class_name = interned_string("7")});
  // The name must be self- followed by the class_name of the kinds, here 7. Typing count or this
  // leads to the path of this value, and with another suffix it would not be the one found.
  add_value("self-7", self_ty, self_kind);
  add_value("this", self_ty, self_kind);
  add_value("count",
            Predef::type_int,
            tb::make(Types::Val_instance_var{.mut = Asttypes::mutable_flag::Mutable,
                                             .class_name = interned_string("7")}));
  // Paths are compared with this one, so it is looked up after all the values of the class are in
  // env_.
  const Path::t* self = path_of_value("self-7");

  const T::expression* var = src::type_expression(env_, "count");
  auto* iv = as<T::Texp_instvar>(var->exp_desc);
  // An instance variable node carries two paths, the object it is read from and the variable
  // itself. Source that says only count still yields self-7 as the first.
  EXPECT_TRUE(Path::same(iv->self, self));
  EXPECT_TRUE(Path::same(iv->var, path_of_value("count")));
  EXPECT_EQ(iv->name.txt.view(), "count");
  // The name keeps its own location, which ends at 5, the length of count.
  EXPECT_EQ(iv->name.loc.end_pos().char_offset, 5);
  EXPECT_EQ(test::show_type(var->exp_type), "int");

  const T::expression* obj = src::type_expression(env_, "this");
  auto* id = as<T::Texp_ident>(obj->exp_desc);
  // The path is moved to self-7 while the identifier stays as written, so code that reads the tree
  // can tell the object from the name the user gave it.
  EXPECT_TRUE(Path::same(id->path, self));
  EXPECT_EQ(Longident::flatten(id->lid.txt), std::vector<std::string>{"this"});

  // Binding operators.
  add_value("let*", tb::arrow(Predef::type_int, Predef::type_int));
  Location::t loc = Location::none;
  // The operator is looked up from a bare name with no expression around it, so the location has
  // to be supplied by hand.
  auto op = [&](std::string_view name) {
    return TC::type_binding_op_ident(env_, {.txt = tb::arena().make_string(name), .loc = loc});
  };
  EXPECT_TRUE(Path::same(op("let*").first, path_of_value("let*")));
  // An operator name that denotes self is redirected to self-7 just as an ordinary identifier is.
  EXPECT_TRUE(Path::same(op("this").first, self));
  // An instance variable cannot serve as a binding operator. That ends in a fatal error and not in
  // a typing error with a report, so the message has to be taken from stderr, with the capture
  // begun before the call.
  testing::internal::CaptureStderr();
  EXPECT_THROW(op("count"), Misc::Fatal_error);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Illegal name for instance variable"),
            std::string::npos);
}

// ---- Constants ----

TEST_F(Typecore_expr, ConstantsHaveTheirPredefinedType) {
  // The suffix picks the integer type: l gives int32, L int64 and n nativeint. A quoted string has
  // the same type as a plain one, whatever its delimiter.
  struct {
    const char* source;
    const char* type;
  } cases[] = {{"1", "int"},         {"1l", "int32"}, {"1L", "int64"},
               {"1n", "nativeint"},  {"'c'", "char"}, {"1.5", "float"},
               {"\"s\"", "string"},  {"{id|s|id}", "string"}};
  for (const auto& c : cases) EXPECT_EQ(typed(c.source), c.type) << c.source;
  // A string against a type variable stays a string.
  const T::expression* s = src::type_expression(env_, "\"s\"", "'a");
  // With no format type expected, the literal is kept as a constant with its text, and not read as
  // a format.
  EXPECT_EQ(std::get<Asttypes::Const_string>(as<T::Texp_constant>(s->exp_desc)->value).text, "s");
}

TEST_F(Typecore_expr, ConstantErrorsComeBeforeTheClash) {
  // Both literals here would also clash with string. The report is about the literal itself, so it
  // is converted before its type is compared with the expected one. The location covers all 20
  // digits.
  EXPECT_EQ(typed("99999999999999999999", "string"),
            error_at(0, 20) +
                "Integer literal exceeds the range of representable integers of type int\n");
  EXPECT_EQ(typed("1m", "string"), error_at(0, 2) + "Unknown modifier 'm' for literal 1m\n");
  // The clash names the literal, for the hint.
  EXPECT_EQ(typed("3", "int64"),
            error_at(0, 1) +
                "This expression has type int but an expression was expected of type\n"
                "         int64\n"
                "  Hint: Did you mean `3L'?\n");
  // A string literal constrained to int clashes at the literal.
  EXPECT_EQ(typed("  \"a\"", "int"),
            error_at(2, 5) +
                "This expression has type string but an expression was expected of type\n"
                "         int\n");
}

// ---- Format strings ----

class Typecore_format_switch : public Typecore_expr {
 protected:
  // ('a, ..., 'f) VeskinternalFormatBasics.format6 at the level given.
  type_expr* format6(int level) {
    // The six arguments are fresh variables at the current level, and only the constructor node
    // takes the level passed in. That node's level is what separates the warning cases from the
    // quiet ones below.
    std::vector<type_expr*> args;
    for (int i = 0; i < 6; ++i) args.push_back(Ctype::newvar());
    return tb::type_node(
        Types::make_desc(Types::Tconstr{.path = tb::path("VeskinternalFormatBasics.format6"),
                                        .args = tb::arena().make_list(args),
                                        .abbrev = tb::memo_cell()}),
        level);
  }
  // The warnings printed while the literal is typed against ty; whether it became a string.
  std::pair<std::string, bool> literal_against(type_expr* ty) {
    // Set only when the result is a constant node. An exception leaves it false, so false says
    // that the literal was not typed as a string, not that typing went through.
    bool string = false;
    // Text sent to stderr while typing is thrown away, and the warnings returned are those handed
    // back by warnings_of. The capture has to be ended before the next call, as googletest allows
    // one at a time.
    testing::internal::CaptureStderr();
    std::string warnings = test::warnings_of([&] {
      try {
        const T::expression* e =
            TC::type_expect(env_, src::parse("\"%d\""), TC::mk_expected(std::nullopt, ty));
        string = e->exp_desc->kind == T::Texp_constant::kind_v;
      } catch (const Exn&) {
      }
    });
    testing::internal::GetCapturedStderr();
    return {warnings, string};
  }
};

TEST_F(Typecore_format_switch, AStringExpectedToBeAFormatIsNotAString) {
  // The range is 0 to 4 because the quotes count as part of the literal.
  const std::string warning =
      "File \"a.qx\", line 1, characters 0-4:\n"
      "Warning 18 [not-principal]: this coercion to format6 is not principal.\n";
  // Principal mode is not on yet, so a format type at the current level is accepted without a
  // warning. The same call gives the warning once the flag is set.
  EXPECT_EQ(literal_against(format6(*Ctype::current_level)), std::pair(std::string(), false));
  // Through an abbreviation.
  const Ident::t* fmt = Ident::create_local("fmt");
  // fmt takes six parameters, as many as the arguments it is applied to below.
  std::vector<type_expr*> params;
  for (int i = 0; i < 6; ++i) params.push_back(tb::var(std::nullopt, Btype::generic_level));
  // An abstract kind together with a manifest type makes this an abbreviation. It must be in env_
  // before the literal is typed, since the expected type shows fmt at its head and becomes format6
  // only through expansion.
  env_ = Env::add_type(false, fmt,
                       tb::type_decl(tb::arena().make_list(params),
                                     constant_node<Types::Type_abstract>(),
                                     format6(Btype::generic_level)),
                       env_);
  type_expr* abbrev = tb::constr(Path::ident(fmt), {Ctype::newvar(), Ctype::newvar(),
                                                    Ctype::newvar(), Ctype::newvar(),
                                                    Ctype::newvar(), Ctype::newvar()});
  // This is a global flag and stays on for the rest of the test, so the order of the checks
  // matters.
  Clflags::principal = true;
  EXPECT_EQ(literal_against(abbrev), std::pair(warning, false));
  EXPECT_EQ(literal_against(format6(*Ctype::current_level)), std::pair(warning, false));
  // A generic expected type is known principally.
  EXPECT_EQ(literal_against(format6(Btype::generic_level)), std::pair(std::string(), false));
  // Any other type: a string.
  EXPECT_EQ(literal_against(Ctype::newvar()), std::pair(std::string(), true));
}

// ---- The frame ----

TEST_F(Typecore_expr, ExplanationsAttachAtLocationsThatAreNotGhost) {
  using X = TC::type_expected_explanation;
  // Shared by the cases that clash int with unit. The explanation, when there is one, is printed
  // after this text, so a comparison with the bare clash also shows that nothing was added.
  const std::string clash =
      "This expression has type int but an expression was expected of type\n"
      "         unit\n";
  EXPECT_EQ(typed("1", "unit", X::If_no_else_branch),
            error_at(0, 1) + clash +
                "       because it is in the result of a conditional with no else branch\n");
  EXPECT_EQ(typed("x", "bool", X::If_conditional),
            error_at(0, 1) +
                "This expression has type int list\n"
                "       but an expression was expected of type bool\n"
                "       because it is in the condition of an if-statement\n");
  // Generated code gets none.
  P::expression* ghost = tb::arena().make<P::expression>(*src::parse("1"));
  // Only the ghost flag changes, and it is set on a copy of the parsed node. The offsets stay the
  // same, so the missing explanation comes from the flag alone.
  ghost->pexp_loc = ghost->pexp_loc.with_ghost(true);
  std::string report = test::report_of([&] {
    TC::type_expect(env_, ghost,
                    TC::mk_expected(X::If_no_else_branch, Ctype::instance(Predef::type_unit)));
  });
  // The part before the word Error holds the location, which is not at issue here and is cut off.
  EXPECT_EQ(report.substr(report.find("Error")), "Error: " + clash);
  // An explanation already given, or another error, passes unchanged.
  auto rethrown = [&](TC::Error e) {
    // The body does nothing but throw the given error, so the report shows exactly what
    // with_explanation does to it when it has When_guard to offer.
    return test::report_of([&] { TC::with_explanation(X::When_guard, [&] { throw e; }); });
  };
  type_expr* unit = Ctype::instance(Predef::type_unit);
  // The clash errors below print their types from a trace, so one is taken from a real failure to
  // unify int with unit.
  Errortrace::unification_error trace;
  try {
    Ctype::unify(env_, Ctype::instance(Predef::type_int), unit);
  } catch (const Ctype::Unify& e) {
    trace = e.error;
  }
  // A location read from source is not ghost, so it cannot be the reason why an explanation is
  // left out. The two spaces place it at 2 to 3.
  const Location::t loc = src::parse("  1")->pexp_loc;
  // This clash already has If_conditional, and the explanation nearest to the failure wins over
  // the When_guard of the enclosing call.
  EXPECT_EQ(rethrown(TC::Error(loc, env_, TC::Expr_type_clash{.trace = trace,
                                                             .explanation = X::If_conditional,
                                                             .expression = std::nullopt})),
            error_at(2, 3) + clash + "       because it is in the condition of an if-statement\n");
  // The same clash without an explanation takes When_guard.
  EXPECT_EQ(rethrown(TC::Error(loc, env_, TC::Expr_type_clash{.trace = trace,
                                                             .explanation = std::nullopt,
                                                             .expression = std::nullopt})),
            error_at(2, 3) + clash + "       because it is in a when-guard\n");
  // This error has an explanation field too, left empty, and it is reported without the when-guard
  // text.
  EXPECT_EQ(rethrown(TC::Error(Location::none, env_, TC::Not_a_function{.expected = unit,
                                                                         .explanation = {}})),
            "File \"_none_\", line 1:\n"
            "Error: This expression should not be a function, the expected type is unit\n");
}

TEST_F(Typecore_expr, AClashIsBlamedOnTheOutermostAnnotation) {
  const T::expression* e = src::type_expression(env_, "\"a\"");
  auto at = [](int from, int to) {
    interned_string file("a.qx");
    return Location::t(Lexing::position{file, 1, 0, from}, Lexing::position{file, 1, 0, to});
  };
  // The annotations carry no type, as the choice of a location depends on their kind and place in
  // the list.
  const T::core_type* some_type = nullptr;
  const T::exp_extra* constraint = tb::arena().make(T::Texp_constraint{.type = some_type});
  const T::exp_extra* coerce =
      tb::arena().make(T::Texp_coerce{.from = std::nullopt, .to = some_type});
  const T::exp_extra* poly = tb::arena().make(T::Texp_poly{.type = std::nullopt});
  using extra = std::tuple<const T::exp_extra*, Location::t, T::attributes>;
  // The first constraint or coercion in the list gives the location, and Texp_poly is passed over.
  // In the third case poly at 10 to 20 is skipped and the coercion at 5 to 9 is taken before the
  // constraint at 1 to 4. With no such annotation the expression's own range, 0 to 3, is used.
  struct {
    std::vector<extra> extras;
    int from, to;
  } cases[] = {
      {{}, 0, 3},
      {{{poly, at(10, 20), {}}}, 0, 3},
      {{{poly, at(10, 20), {}}, {coerce, at(5, 9), {}}, {constraint, at(1, 4), {}}}, 5, 9},
      {{{constraint, at(1, 4), {}}, {coerce, at(5, 9), {}}}, 1, 4},
  };
  for (const auto& c : cases) {
    // A copy, so that each case puts its annotations on the same bare expression.
    T::expression* annotated = tb::arena().make<T::expression>(*e);
    annotated->exp_extra = tb::arena().make_list(c.extras);
    const Location::t loc = TC::proper_exp_loc(annotated);
    EXPECT_EQ(loc.start_pos().char_offset, c.from);
    EXPECT_EQ(loc.end_pos().char_offset, c.to);
    // The clash must be reported at the location just computed, which ties unify_exp to
    // proper_exp_loc.
    EXPECT_EQ(test::report_of([&] {
                TC::unify_exp(env_, annotated, Ctype::instance(Predef::type_int));
              }),
              error_at(c.from, c.to) +
                  "This expression has type string but an expression was expected of type\n"
                  "         int\n");
  }
}

// Components typed against those of an expected tuple type, or against fresh variables; the
// tuple recorded and checked.
const T::expression* type_test_tuple(const TC::expression_form& f) {
  auto* d = as<P::Pexp_tuple>(f.sexp->pexp_desc);
  // Null when the expected type is a variable or anything else that is not a tuple. The head is
  // read as it stands, without expanding abbreviations.
  auto* expected = dyn_as<Types::Ttuple>(Types::get_desc(f.ty_expected));
  std::vector<const T::expression*> items;
  std::vector<type_expr*> types;
  for (size_t i = 0; i < d->exps.size(); ++i) {
    // An expected tuple must have at least as many components as the source, since its types are
    // picked by position.
    type_expr* ty = expected ? expected->types[i] : Ctype::newvar();
    // Components are typed from left to right, and an error in one leaves before the tuple node is
    // made. The parts saved at that point are therefore those of the components typed so far.
    items.push_back(TC::type_expect(f.env, d->exps[i], TC::mk_expected(std::nullopt, ty)));
    types.push_back(items.back()->exp_type);
  }
  // The type is built from what the components turned out to have, not copied from ty_expected, so
  // the final check compares two types found separately.
  return f.record_and_check(f.node(tb::arena().make(T::Texp_tuple{
                                       .exps = tb::arena().make_list(items)}),
                                   Ctype::newty(Types::make_desc(
                                       Types::Ttuple{.types = tb::arena().make_list(types)}))));
}

TEST_F(Typecore_expr, SavedPartsKeepTheOutermostNodeOrTheFinishedFragments) {
  // The form must be in place before a tuple is typed, so each test that uses tuples registers it.
  TC::register_form(P::Pexp_tuple::kind_v, type_test_tuple);
  // Gives the types in the order of the saved list, newest first. It expects every part to be an
  // expression, and std::get throws on any other kind.
  auto saved = [] {
    std::vector<std::string> out;
    for (const auto& part : Zqt_format::get_saved_types())
      out.push_back(test::show_type(std::get<Zqt_format::Partial_expression>(part).exp->exp_type));
    return out;
  };
  // A part from earlier typing is put in first, to show that a later success adds to the list and
  // does not replace it.
  Zqt_format::set_saved_types({Zqt_format::Partial_expression{src::type_expression(env_, "x")}});
  ASSERT_EQ(saved(), std::vector<std::string>{"int list"});
  EXPECT_EQ(typed("(1, (2, 'c'))"), "int * (int * char)");
  // The parts saved for 1, 2, 'c' and the inner pair are gone. The finished outer tuple stands for
  // all of them, in front of the older int list.
  EXPECT_EQ(saved(), (std::vector<std::string>{"int * (int * char)", "int list"}));
  // The inner pair fails: what was finished before stays, newest first.
  Zqt_format::set_saved_types({});
  EXPECT_NE(typed("(1, (2, 'c'))", "int * (int * string)"), "");
  // Read from the end, these are 1, 2 and 'c'. The character is there although it is what clashes
  // with string, so a node is saved before its type is checked. Neither tuple appears, because
  // neither was finished.
  EXPECT_EQ(saved(), (std::vector<std::string>{"char", "int", "int"}));
}

TEST_F(Typecore_expr, WarningAttributesScopeOverTheirExpression) {
  TC::register_form(P::Pexp_tuple::kind_v, type_test_tuple);
  // The alert covers the three characters of old and ends with a newline, so the type shown
  // follows on its own line.
  const std::string alert =
      "File \"a.qx\", line 1, characters 0-3:\nAlert deprecated: old\nuse x\n";
  EXPECT_EQ(typed("old"), alert + "int");
  // The attribute belongs to the inner expression and silences the use of old inside it.
  EXPECT_EQ(typed("((old [@alert \"-deprecated\"]), 1)"), "int * int");
  // The first old still gives its alert, at 1 to 4 because of the parenthesis. The attribute on
  // the second component does not reach its sibling.
  EXPECT_EQ(typed("(old, (old [@alert \"-deprecated\"]))"),
            "File \"a.qx\", line 1, characters 1-4:\nAlert deprecated: old\nuse x\nint * int");
  // Restored after an error too.
  EXPECT_NE(typed("((old [@alert \"-deprecated\"]), 1)", "int * string"), "");
  // The same source as at the start gives the same alert, so the silenced setting does not carry
  // over from one typing to the next.
  EXPECT_EQ(typed("old"), alert + "int");
}

}  // namespace
}  // namespace tavik
