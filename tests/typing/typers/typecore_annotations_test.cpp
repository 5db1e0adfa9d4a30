// Type annotations typed from source: constraints (typed like arguments, blamed at the
// annotation by outer clashes), coercions (the simple one undone when it fails, the subtyping
// check, the general unification with the enlarged type, those of the object itself left to the
// class typer), method bodies with and without a polymorphic type, and local abstract types.
#include <gtest/gtest.h>

#include <forward_list>
#include <memory>
#include <string>
#include <vector>

#include "tavik/parsing/parsetree.h"
#include "tests/support/expression_source.h"
#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/declarations/typetexp_scopes.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/typers/typecore.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/utils/clflags.h"

namespace tavik {
namespace annotations_test {
namespace {

namespace TC = Typecore;
namespace T = Typedtree;
namespace P = Parsetree;
namespace tb = test::types;
namespace src = test::expression_source;
using src::error_at;
using Types::type_expr;

constexpr const char* declarations = R"(
type c = < m : int >
val id : 'a -> 'a
val succ : int -> int
val opt : ?x:int -> int -> int
val poly : 'a
val pair : 'a * int
val o2 : < m : int; n : bool >
)";

class Annotations : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    env_ = src::env(declarations);
  }
  void TearDown() override { Clflags::principal = false; }
  std::string typed(std::string_view source, std::string_view expected = {}) {
    return src::typed(env_, source, expected);
  }
  // A value whose type is not generic: it shares its nodes with the context.
  type_expr* add_monomorphic(std::string_view name, std::string_view type) {
    type_expr* ty = src::type(env_, type);
    env_ = Env::add_value(Ident::create_local(name), tb::value(ty), env_);
    return ty;
  }
  const Env::t* env_ = nullptr;
};


int start_of(const Location::t& loc) { return int(loc.start_pos().char_offset); }
int end_of(const Location::t& loc) { return int(loc.end_pos().char_offset); }

// ---- (e : t) ----

TEST_F(Annotations, AConstraintIsAnExtraOfItsExpression) {
  const T::expression* e = src::type_expression(env_, "(3 : int)");
  ASSERT_EQ(e->exp_desc->kind, T::Texp_constant::kind_v);
  EXPECT_EQ(start_of(e->exp_loc), 1);
  ASSERT_EQ(e->exp_extra.size(), 1u);
  const auto& [extra, loc, attrs] = e->exp_extra[0];
  EXPECT_EQ(extra->kind, T::Texp_constraint::kind_v);
  EXPECT_EQ(start_of(loc), 0);
  EXPECT_EQ(end_of(loc), 9);
  EXPECT_EQ(test::show_type(e->exp_type), "int");

  // Nested annotations: the outermost extra first.
  const T::expression* nested = src::type_expression(env_, "((id : int -> int) : 'a)");
  ASSERT_EQ(nested->exp_extra.size(), 2u);
  EXPECT_EQ(end_of(std::get<1>(nested->exp_extra[0])), 24);
  EXPECT_EQ(end_of(std::get<1>(nested->exp_extra[1])), 18);
}

TEST_F(Annotations, ConstraintsFixTypesAndBlameTheirOwnLocation) {
  struct {
    const char* source;
    const char* expected;
    std::string result;
  } cases[] = {
      {"(id : int -> 'a)", "", "int -> int"},
      {"(poly : 'a -> 'a)", "", "'a -> 'a"},
      // The optional parameter is eliminated as for an argument.
      {"(opt : int -> int)", "", "int -> int"},
      // The inner clash is the literal's own...
      {"(\"a\" : int)", "",
       error_at(1, 4) + "This expression has type string but an expression was expected of type\n"
                        "         int\n"},
      // ...an outer clash is the annotation's.
      {"(1 : int)", "bool",
       error_at(0, 9) + "This expression has type int but an expression was expected of type\n"
                        "         bool\n"},
      {"(id : t)", "", error_at(6, 7) + "Unbound type constructor t\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    Typetexp::reset_type_variables();  // each source its own phrase
    EXPECT_EQ(typed(c.source, c.expected), c.result);
  }
}

// ---- Coercions ----

TEST_F(Annotations, CoercionsCheckSubtypingOrUnifyWithTheEnlargedTarget) {
  struct {
    const char* source;
    std::string result;
  } cases[] = {
      // A closed type of its own: the subtyping check.
      {"(o2 :> c)", "c"},
      {"(o2 :> < m : int >)", "< m : int >"},
      {"(o2 :> < m : int; z : int >)",
       error_at(0, 28) +
           "Type < m : int; n : bool > is not a subtype of < m : int; z : int > \n"
           "       The first object type has no method z\n"},
      // A type with variables: unified with the enlarged target.
      {"(poly :> < m : int >)", "< m : int >"},
      {"(pair :> < m : int >)",
       error_at(1, 5) +
           "This expression cannot be coerced to type < m : int >; it has type\n"
           "         'a * int\n"
           "       but is here used with type < m : int; .. >\n"},
      // With a source type: the two annotations are compared, then e is typed as the source.
      {"(o2 : < m : int; n : bool > :> < m : int >)", "< m : int >"},
      {"(poly : < m : 'a; n : bool > :> < m : 'a >)", "< m : 'a >"},
      {"(o2 : < m : int > :> < m : int; n : bool >)",
       error_at(0, 43) +
           "Type < m : int > is not a subtype of < m : int; n : bool > \n"
           "       The first object type has no method n\n"},
      {"(1 : < m : int > :> < m : int >)",
       error_at(1, 2) + "This expression has type int but an expression was expected of type\n"
                        "         < m : int >\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(typed(c.source), c.result);
  }
  const T::expression* e = src::type_expression(env_, "(o2 : < m : int; n : bool > :> c)");
  ASSERT_EQ(e->exp_extra.size(), 1u);
  auto* coerce = as<T::Texp_coerce>(std::get<0>(e->exp_extra[0]));
  EXPECT_TRUE(coerce->from.has_value());
  EXPECT_EQ(e->exp_desc->kind, T::Texp_ident::kind_v);
}

TEST_F(Annotations, AFailedSimpleCoercionIsUndoneBeforeTheSubtypingCheck) {
  // A closed type shared with the context: the simple coercion first.
  type_expr* x = add_monomorphic("x", "< m : int; n : bool >");
  type_expr* g = add_monomorphic("g", "< m : int > -> int");
  Clflags::principal = true;
  EXPECT_EQ(typed("(x :> < m : int >)"), "< m : int >");
  EXPECT_EQ(test::show_type(x), "< m : int; n : bool >");
  // Here the enlarged target does not unify; the subtyping check accepts it, and principal mode
  // warns that the result rests on the type of g being known.
  EXPECT_EQ(typed("(g :> < m : int; n : bool > -> int)"),
            "File \"a.qx\", line 1, characters 0-35:\n"
            "Warning 18 [not-principal]: this ground coercion is not principal.\n"
            "< m : int; n : bool > -> int");
  EXPECT_EQ(test::show_type(g), "< m : int > -> int");
  Clflags::principal = false;
  EXPECT_EQ(typed("(g :> < m : int; n : bool > -> int)"), "< m : int; n : bool > -> int");
  EXPECT_EQ(typed("(g :> < m : int; z : bool > -> bool)"),
            error_at(0, 36) +
                "Type < m : int > -> int is not a subtype of\n"
                "         < m : int; z : bool > -> bool \n"
                "       Type int is not a subtype of bool \n");
}

TEST_F(Annotations, CoercionsOfTheObjectItselfAreLeftToTheClassTyper) {
  type_expr* self_ty = Ctype::newvar();
  const Types::value_kind* self_kind = tb::make(Types::Val_self{
      .sign = tb::class_sig(self_ty, Ctype::newvar(), {}, {}),
      .meths = tb::make(Types::Self_concrete{.meths = {}}),
      .vars = {},
      .class_name = interned_string("1")});
  for (const char* name : {"self-1", "this"})
    env_ = Env::add_value(Ident::create_local(name), tb::value(self_ty, self_kind), env_);
  const Path::t* c = Env::find_type_by_name(Longident::parse(tb::arena(), "c"), env_).first;

  // Outside a class body, and to another type than the class's: an ordinary coercion.
  EXPECT_EQ(typed("(this :> < m : int >)"), "< m : int >");
  auto locations = std::make_shared<std::forward_list<Location::t>>();
  TC::self_coercions.push_front({.path = c, .locations = locations});
  EXPECT_EQ(typed("(this :> < n : int >)"), "< n : int >");
  EXPECT_TRUE(locations->empty());

  // To the class's own type: recorded, newest first, and nothing is unified.
  self_ty = Ctype::newvar();
  env_ = Env::add_value(Ident::create_local("this"), tb::value(self_ty, self_kind), env_);
  EXPECT_EQ(typed("(this :> c)"), "c");
  EXPECT_EQ(typed("   (this :> c)"), "c");
  std::vector<int> starts;
  for (const Location::t& l : *locations) starts.push_back(start_of(l));
  EXPECT_EQ(starts, (std::vector<int>{3, 0}));
  EXPECT_EQ(test::show_type(self_ty), "'a");
  // The innermost class only.
  TC::self_coercions.push_front({.path = Path::dot(c, "other"), .locations = nullptr});
  EXPECT_EQ(typed("(this :> c)"), "c");
  EXPECT_EQ(test::show_type(self_ty), "< m : int; .. >");
}

// ---- Method bodies ----

class Method_bodies : public Annotations {
 protected:
  // The body of the first method of `object <fields> end`, as the parser builds it.
  const P::expression* method_body(std::string_view fields) {
    const P::expression* obj = src::parse("object " + std::string(fields) + " end");
    const P::class_field* field = as<P::Pexp_object>(obj->pexp_desc)->body->pcstr_fields[0];
    auto* kind = std::get<2>(as<P::Pcf_method>(field->pcf_desc)->value);
    return as<P::Field_concrete>(kind)->exp;
  }
  const T::expression* type_method(std::string_view fields, type_expr* expected) {
    return TC::type_expect(env_, method_body(fields), TC::mk_expected(std::nullopt, expected));
  }
  std::string report(std::string_view fields, type_expr* expected) {
    return test::report_of([&] { type_method(fields, expected); });
  }
};

TEST_F(Method_bodies, AnnotatedBodiesMustBeAsPolymorphicAsTheirType) {
  type_expr* expected = Ctype::newvar();
  const T::expression* e = type_method("method m : 'a. 'a -> 'a = id", expected);
  EXPECT_EQ(test::show_type(e->exp_type), "'a. 'a -> 'a");
  EXPECT_EQ(test::show_type(expected), "'a. 'a -> 'a");
  ASSERT_EQ(e->exp_extra.size(), 1u);
  auto* poly = as<T::Texp_poly>(std::get<0>(e->exp_extra[0]));
  ASSERT_TRUE(poly->type.has_value());
  EXPECT_EQ(e->exp_desc->kind, T::Texp_ident::kind_v);

  EXPECT_EQ(report("method m : 'a. 'a -> 'a = succ", Ctype::newvar()),
            error_at(33, 37) +
                "This method has type int -> int which is less general than\n"
                "         'a. 'a -> 'a\n");
  // The annotation against the type the class already expects.
  EXPECT_EQ(report("method m : 'a. 'a -> 'a = id", Ctype::newty(Types::make_desc(Types::Tpoly{
                                                       .body = src::type(env_, "int -> int"),
                                                       .univars = {}}))),
            error_at(18, 35) +
                "This expression has type 'a. 'a -> 'a\n"
                "       but an expression was expected of type int -> int\n"
                "       Type 'a is not compatible with type int \n");
}

TEST_F(Method_bodies, UnannotatedBodiesFollowTheExpectedType) {
  // Against a variable, the body's own type, made a polymorphic type without variables.
  type_expr* expected = Ctype::newvar();
  const T::expression* e = type_method("method m = succ", expected);
  EXPECT_EQ(test::show_type(e->exp_type), "int -> int");
  EXPECT_EQ(Types::get_desc(e->exp_type)->kind, Types::Tpoly::kind_v);
  EXPECT_EQ(Types::get_desc(expected)->kind, Types::Tpoly::kind_v);
  EXPECT_FALSE(as<T::Texp_poly>(std::get<0>(e->exp_extra[0]))->type.has_value());

  // Against a monomorphic method type, the body is checked against its body type.
  type_expr* mono =
      Ctype::newty(Types::make_desc(Types::Tpoly{.body = src::type(env_, "int"), .univars = {}}));
  EXPECT_EQ(test::show_type(type_method("method m = 1", mono)->exp_type), "int");
  EXPECT_EQ(report("method m = \"a\"", mono),
            error_at(18, 21) + "This expression has type string but an expression was expected "
                               "of type\n         int\n");

  // Against a polymorphic method type, the body must be as general.
  type_expr* general = type_method("method m : 'a. 'a -> 'a = id", Ctype::newvar())->exp_type;
  EXPECT_EQ(test::show_type(type_method("method m = id", general)->exp_type), "'a. 'a -> 'a");
  EXPECT_EQ(report("method m = succ", general),
            error_at(18, 22) +
                "This method has type int -> int which is less general than\n"
                "         'a. 'a -> 'a\n");
}

// ---- fun (type t) -> e ----

TEST_F(Annotations, ALocalTypeBecomesAVariableOfTheResult) {
  const T::expression* e = src::type_expression(env_, "fun (type t) -> (id : t -> t)");
  EXPECT_EQ(test::show_type(e->exp_type), "'t -> 't");
  auto* arrow = as<Types::Tarrow>(Types::get_desc(e->exp_type));
  EXPECT_EQ(Types::repr(arrow->arg), Types::repr(arrow->res));
  auto* var = as<Types::Tvar>(Types::get_desc(arrow->arg));
  EXPECT_EQ(var->name, interned_string("t"));
  EXPECT_EQ(start_of(e->exp_loc), 0);
  ASSERT_EQ(e->exp_extra.size(), 2u);
  EXPECT_EQ(as<T::Texp_newtype>(std::get<0>(e->exp_extra[0]))->name.view(), "t");
  // The body's environment, where t is bound.
  EXPECT_NO_THROW(Env::find_type_by_name(Longident::parse(tb::arena(), "t"), e->exp_env));

  EXPECT_EQ(typed("fun (type t) -> (1 : t)"),
            error_at(17, 18) +
                "This expression has type int but an expression was expected of type t\n");
  EXPECT_EQ(typed("fun (type t) -> (id : t -> t)", "int -> int"), "int -> int");
}

}  // namespace
}  // namespace annotations_test
}  // namespace tavik
