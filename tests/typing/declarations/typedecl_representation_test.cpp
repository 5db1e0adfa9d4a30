// Representation of declared types: the look-up through unboxed declarations, immediacy and its
// attributes, separability with the existential error, and the choices of the translation
// (classification, array, bigarray and value kinds, lazy arguments).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/parsing/parsetree.h"
#include "tests/typing/decl_env.h"
#include "tavik/typing/declarations/typedecl_immediacy.h"
#include "tavik/typing/declarations/typedecl_separability.h"
#include "tavik/typing/declarations/typedecl_unboxed.h"
#include "tavik/typing/declarations/typeopt.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/predef.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"

namespace tavik::typedecl_representation_test {
namespace {

using namespace test::decl_env;
using tb::constr;
using tb::var;
using Imm = Type_immediacy::t;
using Mode = Types::Separability::t;
namespace Sep = Typedecl_separability;

// Attributes carrying a name and an empty payload, in the order given. The vector is only
// scaffolding; the returned list is made in the arena and does not depend on it.
const Types::attributes attrs(std::initializer_list<std::string_view> names) {
  std::vector<const Parsetree::attribute*> out;
  for (std::string_view n : names)
    out.push_back(tb::make(Parsetree::attribute{
        .attr_name = {tb::arena().make_string(n), Location::none},
        .attr_payload = tb::make(Parsetree::Payload_structure{}),
        .attr_loc = Location::none}));
  return tb::arena().make_list(out);
}

// `inlined = false` marks an ordinary record, as opposed to the record argument of a constructor.
const Types::record_representation* unboxed_record() {
  return tb::make(Types::Record_unboxed{.inlined = false});
}
// Takes exactly one field, as an unboxed record must have: the value of the field is the value of
// the record.
const type_declaration* unboxed_record_of(std::initializer_list<type_expr*> params,
                                          type_expr* field) {
  return tb::type_decl(params, record_kind({tb::label("f", field)}, unboxed_record()));
}
// A variant whose constructors all take an empty argument tuple. An empty list of names is allowed
// and gives a variant with no constructor, which the immediacy table uses as a case of its own.
const Types::type_kind* constants(std::initializer_list<std::string_view> names) {
  std::vector<const Types::constructor_declaration*> cs;
  for (std::string_view n : names) cs.push_back(tb::constructor(n, tb::args_tuple({})));
  return tb::make(Types::Type_variant{.cstrs = tb::arena().make_list(cs),
                                      .repr = Types::variant_representation::Variant_regular});
}
// Despite the name this declares an abbreviation: the kind is abstract, but `m` is the manifest,
// the type it stands for.
const type_declaration* abstract_of(std::initializer_list<type_expr*> params, type_expr* m) {
  return tb::type_decl(params, constant_node<Types::Type_abstract>(), m);
}

// ---- Unboxed representation ----

class TypedeclUnboxed : public Decl_env {};

// Pins the default limit of the look-up at 100 unwrappings. Round i builds a chain of i + 1
// unboxed records over int, so i = 99 has 100 layers and still reaches int, while i = 100 has 101
// and gets no answer. Passing 101 explicitly then makes the same type succeed.
TEST_F(TypedeclUnboxed, LooksThroughAtMostTheFuel) {
  // w0 = int; w(i+1) = { f : wi } [@@unboxed]
  const Path::t* inner = Predef::path_int;
  for (int i = 0; i < 101; ++i) {
    // Every layer is called "w"; the chain is held together by the returned path, which becomes
    // the field type of the next round.
    inner = define("w", unboxed_record_of({}, constr(inner)));
    std::optional<type_expr*> r =
        Typedecl_unboxed::get_unboxed_type_representation(env_, constr(inner));
    if (i < 100) {
      // An ASSERT, since the next line dereferences the result.
      ASSERT_TRUE(r) << i;
      EXPECT_TRUE(Path::same(as<Types::Tconstr>(Types::get_desc(*r))->path, Predef::path_int));
    } else {
      EXPECT_FALSE(r);
    }
  }
  EXPECT_TRUE(Typedecl_unboxed::get_unboxed_type_representation(env_, constr(inner), 101));
}

TEST_F(TypedeclUnboxed, SubstitutesArgumentsAndStopsAtOtherTypes) {
  // type 'a box = { f : 'a } [@@unboxed]: float box is float.
  type_expr* a = gvar("a");
  // The field is the very node used as the parameter, so applying box to float must put float in
  // its place. The parameter is generic, which lets it be instantiated at each use.
  const Path::t* box = define("box", unboxed_record_of({a}, a));
  auto got = Typedecl_unboxed::get_unboxed_type_representation(env_, constr(box, {Predef::type_float}));
  ASSERT_TRUE(got);
  EXPECT_EQ(as<Types::Tconstr>(Types::get_desc(*got))->path->kind, Path::Path_ident::kind_v);
  // A boxed record is where the look-up stops.
  const Path::t* boxed = define("r", tb::type_decl({a}, record_kind({tb::label("f", a)})));
  type_expr* r = constr(boxed, {Predef::type_float});
  // Stopping at a boxed type is a success that returns the type itself; an empty result is left
  // for a look-up that never ends. Both sides go through repr so that links between nodes do not
  // make equal types look different.
  EXPECT_EQ(Types::repr(*Typedecl_unboxed::get_unboxed_type_representation(env_, r)),
            Types::repr(r));
  // type t = { f : t } [@@unboxed]: no representation.
  const Ident::t* self = Ident::create_scoped(0, "self");
  // The declaration mentions its own path, so the ident is created first and the type is added
  // with that ident. Unwrapping self gives self again until the limit is used up.
  env_ = Env::add_type(true, self, unboxed_record_of({}, constr(Path::ident(self))), env_);
  EXPECT_FALSE(
      Typedecl_unboxed::get_unboxed_type_representation(env_, constr(Path::ident(self))));
}

// ---- Immediacy ----

class TypedeclImmediacy : public Decl_env {
 protected:
  // Computes the immediacy and nothing more. Whether it agrees with an attribute on the
  // declaration is tested through `check`, which calls update_decls.
  Imm compute(const type_declaration* d) { return Typedecl_immediacy::compute_decl(env_, d); }
  // The report of the group's check, "" when it passes.
  std::string check(const type_declaration* d) {
    // The declaration is passed as a group of one, and the updated result is thrown away. Another
    // kind of exception is not caught and fails the test.
    try {
      (void)Typedecl_immediacy::update_decls(env_, {{Ident::create_scoped(0, "t"), d}});
      return "";
    } catch (const Typedecl_immediacy::Error& e) {
      return Format::asprintf("%a", Typedecl_immediacy::report_error, e.err());
    }
  }
};

TEST_F(TypedeclImmediacy, ComputedFromTheDefinition) {
  type_expr* a = var("a");
  // The immediacy is stored on an abstract declaration, so the cases that refer to "imm" can learn
  // it from the environment alone.
  const Path::t* always = define("imm", with(tb::type_decl({}), {.immediate = Imm::Always}));
  const Path::t* self = Path::ident(Ident::create_scoped(0, "self"));
  // A type is immediate when none of its values can be a pointer. One constructor with an argument
  // spoils this, even if the argument is an int, because its value is a block. Boxing does the
  // same to a record of an immediate field, whereas unboxing passes the field's immediacy on. A
  // closed variant of constant tags qualifies, but an open one may still gain a tag with an
  // argument. In the last row immediate stands second in the list and still wins, so the first
  // attribute does not decide.
  struct {
    const char* what;
    const type_declaration* decl;
    Imm expected;
  } cases[] = {
      {"constant constructors", tb::type_decl({}, constants({"A", "B"})), Imm::Always},
      {"one with an argument",
       tb::type_decl({}, variant_kind({tb::constructor("A", tb::args_tuple({})),
                                  tb::constructor("B", tb::args_tuple({Predef::type_int}))})),
       Imm::Unknown},
      {"no constructor", tb::type_decl({}, constants({})), Imm::Unknown},
      {"abbreviation of an immediate type", abstract_of({}, constr(always)), Imm::Always},
      {"abbreviation of int", abstract_of({}, Predef::type_int), Imm::Always},
      {"abbreviation of string", abstract_of({}, Predef::type_string), Imm::Unknown},
      {"abbreviation of a variable", abstract_of({a}, a), Imm::Unknown},
      {"abbreviation of a tuple", abstract_of({}, tb::tuple({constr(always), constr(always)})),
       Imm::Unknown},
      {"unboxed record of an immediate type", unboxed_record_of({}, constr(always)), Imm::Always},
      {"boxed record of it", tb::type_decl({}, record_kind({tb::label("f", constr(always))})),
       Imm::Unknown},
      {"closed variant of constant tags",
       abstract_of({}, tb::variant(tb::row({{"A", Types::rf_present(std::nullopt)}}, tb::nil(),
                                           true))),
       Imm::Always},
      {"open variant of constant tags",
       abstract_of({}, tb::variant(tb::row({{"A", Types::rf_present(std::nullopt)}}, var(),
                                           false))),
       Imm::Unknown},
      {"unboxed wrapper of itself", unboxed_record_of({}, constr(self)), Imm::Unknown},
      {"open type", tb::type_decl({}, constant_node<Types::Type_open>()), Imm::Unknown},
      {"abstract, immediate64",
       with(tb::type_decl({}), {.attributes = attrs({"immediate64"})}), Imm::Always_on_64bits},
      {"abstract, immediate wins",
       with(tb::type_decl({}), {.attributes = attrs({"tavik.immediate64", "immediate"})}),
       Imm::Always},
  };
  for (auto& c : cases) EXPECT_EQ(compute(c.decl), c.expected) << c.what;
}

TEST_F(TypedeclImmediacy, AttributesAreChecked) {
  // An abstract type without a manifest passes: there is no definition to contradict the
  // attribute, which is itself the source of the immediacy.
  EXPECT_EQ(check(with(tb::type_decl({}), {.attributes = attrs({"immediate64"})})), "");
  // Here there is a definition to compare with: the manifest is string, a pointer type, so the
  // promise cannot hold.
  EXPECT_EQ(check(with(abstract_of({}, constr("string")), {.attributes = attrs({"immediate64"})})),
            "Types marked with the immediate64 attribute must be produced using the\n"
            "Stdlib.Sys.Immediate64.Make functor.");
  // The field is an int, but the record is boxed and its values are therefore pointers.
  const type_declaration* rec = with(tb::type_decl({}, record_kind({tb::label("f", Predef::type_int)})),
                                     {.attributes = attrs({"immediate"})});
  // Written out instead of calling `check`, which returns the message and loses the location. The
  // error has to point at the declaration itself.
  try {
    (void)Typedecl_immediacy::update_decls(env_, {{Ident::create_scoped(0, "t"), rec}});
    // Reached when nothing is thrown; without it a missing error would let the test pass.
    FAIL();
  } catch (const Typedecl_immediacy::Error& e) {
    EXPECT_EQ(e.loc(), rec->type_loc);
    EXPECT_EQ(Format::asprintf("%a", Typedecl_immediacy::report_error, e.err()),
              "Types marked with the immediate attribute must be non-pointer types like int\n"
              "or bool.");
  }
  EXPECT_EQ(check(with(tb::type_decl({}, constants({"A"})), {.attributes = attrs({"immediate"})})),
            "");
}

TEST_F(TypedeclImmediacy, RecursiveGroupsConverge) {
  // type t = A | B and u = t and v = u [@@immediate]: v is always immediate once u is.
  const Ident::t* t = Ident::create_scoped(0, "t");
  const Ident::t* u = Ident::create_scoped(0, "u");
  const Ident::t* v = Ident::create_scoped(0, "v");
  // The group is listed with each type ahead of the one it depends on: v, then u, then t. One pass
  // in that order would meet v while nothing is known of u, so t's immediacy has to travel through
  // u to v. The attribute on v must be judged on the final result, or it would be refused too
  // early.
  auto done = Typedecl_immediacy::update_decls(
      env_, {{v, with(abstract_of({}, constr(Path::ident(u))), {.attributes = attrs({"immediate"})})},
             {u, abstract_of({}, constr(Path::ident(t)))},
             {t, tb::type_decl({}, constants({"A", "B"}))}});
  ASSERT_EQ(done.size(), 3u);
  for (auto& [id, d] : done) EXPECT_EQ(d->type_immediate, Imm::Always) << Ident::name(id).str();
}

// ---- Separability ----

class TypedeclSeparability : public Decl_env {
 protected:
  // One mode for each parameter, in the order of the declaration.
  std::vector<Mode> msig(const type_declaration* d) { return Sep::check_def(env_, d); }
  // Returns the text of a separability error, or "" when the definition is accepted.
  std::string failure(const type_declaration* d) {
    try {
      (void)Sep::check_def(env_, d);
      return "";
    } catch (const Sep::Error& e) {
      return Format::asprintf("%a", Sep::report_error, e.err());
    }
  }
  // type ('p...) t = C : arg -> res t [@@unboxed], res being the result's arguments.
  const type_declaration* unboxed_gadt(std::initializer_list<type_expr*> params, type_expr* arg,
                                       std::initializer_list<type_expr*> res) {
    // The arguments in `res` match `params` by position, and they are what ties the variables of
    // `arg` to the parameters. A variable of `arg` missing from `res` is existential.
    return tb::type_decl(
        params, variant_kind({tb::constructor("C", tb::args_tuple({arg}), constr(t_, res))},
                        Types::variant_representation::Variant_unboxed));
  }
  // Serves as the head of the constructor's result type. The fixture itself declares no type under
  // it.
  const Path::t* t_ = Path::ident(Ident::create_scoped(0, "t"));
};

TEST_F(TypedeclSeparability, SignaturesOfDefinitions) {
  type_expr* a = var("a");
  type_expr* b = var("b");
  const Path::t* rec = define("r", tb::type_decl({a}, record_kind({tb::label("f", a)})));
  const Types::type_declaration* abstract = tb::type_decl({a, b});
  // The mode says what a parameter must satisfy for the type not to mix float and non-float
  // values. An abbreviation or unboxed record that is just 'a has the values of 'a, so it asks
  // Sep. Arrows, tuples, objects and boxed definitions are blocks whatever 'a is, so they ask
  // nothing, Ind. A plain abstract type hides its definition and takes the strictest mode,
  // Deepsep; knowing it to be immediate brings that back to Ind.
  struct {
    const char* what;
    const type_declaration* decl;
    std::vector<Mode> expected;
  } cases[] = {
      {"its parameter", abstract_of({a}, a), {Mode::Sep}},
      {"its first parameter", abstract_of({a, b}, a), {Mode::Sep, Mode::Ind}},
      {"an arrow", abstract_of({a, b}, tb::arrow(a, b)), {Mode::Ind, Mode::Ind}},
      {"a tuple", abstract_of({a, b}, tb::tuple({a, b})), {Mode::Ind, Mode::Ind}},
      {"an object", abstract_of({a}, tb::object(tb::field("m", a, tb::nil()))), {Mode::Ind}},
      {"a record applied", abstract_of({a}, constr(rec, {a})), {Mode::Ind}},
      {"abstract", abstract, {Mode::Deepsep, Mode::Deepsep}},
      {"abstract, immediate", with(abstract, {.immediate = Imm::Always}), {Mode::Ind, Mode::Ind}},
      {"abstract, immediate64", with(abstract, {.immediate = Imm::Always_on_64bits}),
       {Mode::Ind, Mode::Ind}},
      {"open", tb::type_decl({a}, constant_node<Types::Type_open>()), {Mode::Ind}},
      {"record", tb::type_decl({a}, record_kind({tb::label("f", a)})), {Mode::Ind}},
      {"variant", tb::type_decl({a}, variant_kind({tb::constructor("A", tb::args_tuple({a}))})),
       {Mode::Ind}},
      {"unboxed record", unboxed_record_of({a}, a), {Mode::Sep}},
  };
  for (auto& c : cases) EXPECT_EQ(msig(c.decl), c.expected) << c.what;
  // Through an abstract type, whose parameter is Deepsep.
  const Path::t* abs = define("abs", with(tb::type_decl({a}), {.separability = std::vector<Mode>{Mode::Deepsep}}));
  EXPECT_EQ(msig(abstract_of({b}, constr(abs, {b}))), std::vector<Mode>{Mode::Deepsep});
}

TEST_F(TypedeclSeparability, ExistentialsOfUnboxedConstructors) {
  type_expr* a = var("a");
  type_expr* e = var("e");
  // C : 'e -> 'a t
  EXPECT_EQ(failure(unboxed_gadt({a}, e, {a})),
            "This type cannot be unboxed because\nit might contain both float and non-float "
            "values,\ndepending on the instantiation of the existential variable 'e.\nYou should "
            "annotate it with [@@tavik.boxed].");
  // With an unnamed variable the error holds no name, and the message must use its other wording.
  // The error value is needed for this, so `failure` cannot be used.
  try {
    (void)Sep::check_def(env_, unboxed_gadt({a}, var(), {a}));
    FAIL();
  } catch (const Sep::Error& err) {
    EXPECT_EQ(err.err(), Sep::error(Sep::Existential_not_separable{std::nullopt}));
    EXPECT_NE(Format::asprintf("%a", Sep::report_error, err.err())
                  .find("instantiation of an unnamed existential variable."),
              std::string::npos);
  }
  // Under an arrow or in a tuple the existential needs nothing.
  EXPECT_EQ(failure(unboxed_gadt({a}, tb::arrow(e, Predef::type_int), {a})), "");
  // A tuple is a block of its own, so its components may be of any type without mixing
  // representations.
  EXPECT_EQ(failure(unboxed_gadt({a}, tb::tuple({e, e}), {a})), "");
  // The same variable twice in the result: the first position gets the demand.
  type_expr* x = var("x");
  // The result is ('x, 'x) t, which makes both parameters equal. One demand therefore covers both:
  // Sep for the first and Ind for the second.
  EXPECT_EQ(msig(unboxed_gadt({a, var("b")}, x, {x, x})), (std::vector<Mode>{Mode::Sep, Mode::Ind}));
  // A result argument that is not a variable: Deepsep, and no error.
  type_expr* y = var("y");
  // The parameter equals 'y list, so a demand on 'y concerns a part of the parameter, not the
  // parameter as a whole. Deepsep is the mode that reaches into it.
  EXPECT_EQ(msig(unboxed_gadt({a}, y, {constr(Predef::path_list, {y})})),
            std::vector<Mode>{Mode::Deepsep});
  type_expr* z = var("z");
  // The same shape of result, but the argument is int and asks nothing of 'z, so the parameter
  // stays Ind.
  EXPECT_EQ(msig(unboxed_gadt({a}, Predef::type_int, {constr(Predef::path_list, {z})})),
            std::vector<Mode>{Mode::Ind});
  // Several existentials: the oldest node is reported.
  type_expr* first = var("first");
  // This must be created after `first`, since age decides which variable is named. The pair below
  // lists them the other way round, so a choice by position would give 'second instead.
  type_expr* second = var("second");
  // Both parameters are Sep, so both existentials are at fault and there really is a choice to
  // make.
  const Path::t* pair = define("pair", with(tb::type_decl({var(), var()}),
                                            {.separability = std::vector<Mode>{Mode::Sep, Mode::Sep}}));
  EXPECT_NE(failure(unboxed_gadt({a}, constr(pair, {second, first}), {a})).find("variable 'first."),
            std::string::npos);
}

TEST_F(TypedeclSeparability, CyclesAreAnsweredFromTheHypotheses) {
  // 'a as o = < m : o; n : 'a >, demanded Deepsep.
  type_expr* a = var("a");
  type_expr* o = var();
  // The cycle is made in two steps: the object is built around the open variable o, which is then
  // linked to the object itself.
  type_expr* obj = tb::object(tb::field("m", o, tb::field("n", a, tb::nil())));
  Types::link_type(o, obj);
  // The demand goes through method m back to the same object, where the assumption already made
  // ends the walk. Method n passes it to 'a, so the context holds exactly one variable.
  Sep::mode_context c = Sep::check_type(env_, obj, Mode::Deepsep);
  ASSERT_EQ(c.cardinal(), 1);
  // Contexts are keyed by variable, so the entry is matched to 'a by the id of its node.
  EXPECT_EQ(c.bindings()[0].first.var_id, Types::get_id(a));
  EXPECT_EQ(c.bindings()[0].second, Mode::Deepsep);
  // A Sep demand of the same object asks nothing.
  EXPECT_TRUE(Sep::check_type(env_, obj, Mode::Sep).is_empty());
  // Through a constructor whose parameter is Deepsep, the second meeting is the worst case.
  const Path::t* abs = define("abs", with(tb::type_decl({var()}), {.separability = std::vector<Mode>{Mode::Deepsep}}));
  type_expr* r = var();
  // The tuple holds r, which the next line links to this same type. The walk enters with Sep but
  // comes back to it under the parameter's Deepsep, a stronger demand than the one assumed, so the
  // assumption cannot answer it.
  type_expr* cyc = constr(abs, {tb::tuple({r, a})});
  Types::link_type(r, cyc);
  Sep::mode_context w = Sep::check_type(env_, cyc, Mode::Sep);
  ASSERT_EQ(w.cardinal(), 1);
  EXPECT_EQ(w.bindings()[0].second, Mode::Deepsep);
}

TEST_F(TypedeclSeparability, ModesCompose) {
  // The first argument is the demand on the whole type, the second the mode of the parameter
  // inside it. The order matters: Ind with Deepsep gives Ind, but Deepsep with Ind gives Deepsep.
  // An outer Sep simply passes the parameter's mode on.
  EXPECT_EQ(Sep::compose(Mode::Ind, Mode::Deepsep), Mode::Ind);
  EXPECT_EQ(Sep::compose(Mode::Sep, Mode::Deepsep), Mode::Deepsep);
  EXPECT_EQ(Sep::compose(Mode::Sep, Mode::Ind), Mode::Ind);
  EXPECT_EQ(Sep::compose(Mode::Deepsep, Mode::Ind), Mode::Deepsep);
}

// ---- Representation choices ----

class Typeopt_choices : public Decl_env {
 protected:
  Typeopt::classification classify(type_expr* t) { return Typeopt::classify(env_, t); }
  // Wraps the element type in `array`, so the tests can state the element alone.
  Lambda::array_kind array_of(type_expr* elt) {
    return Typeopt::array_type_kind(env_, constr(Predef::path_array, {elt}));
  }
};

TEST_F(Typeopt_choices, ClassifiesThroughUnboxedDeclarations) {
  using C = Typeopt::classification;
  type_expr* g = gvar("a");
  const Path::t* box = define("box", unboxed_record_of({g}, g));
  type_expr* a = var("a");
  const Path::t* abs = define("abs", tb::type_decl({}));
  const Path::t* rec = define("r", tb::type_decl({}, record_kind({tb::label("f", Predef::type_int)})));
  // The immediacy is set by hand because no step of this test computes it from the constructors.
  const Path::t* enumeration =
      define("e", with(tb::type_decl({}, constants({"A", "B"})), {.immediate = Imm::Always}));
  // Float is seen through the unboxed box, and lazy has a class of its own, apart from other
  // pointers. A variable or an abstract type could still turn out to be float, so both are Any.
  // The last row names a type that this test does not declare: the answer is again Any, with no
  // error raised.
  struct {
    const char* what;
    type_expr* ty;
    C expected;
  } cases[] = {
      {"int", Predef::type_int, C::Int},
      {"enumeration", constr(enumeration), C::Int},
      {"float", Predef::type_float, C::Float},
      {"unboxed float", constr(box, {Predef::type_float}), C::Float},
      {"lazy", constr(Predef::path_lazy_t, {a}), C::Lazy},
      {"string", Predef::type_string, C::Addr},
      {"record", constr(rec), C::Addr},
      {"tuple", tb::tuple({a, a}), C::Addr},
      {"arrow", tb::arrow(a, a), C::Addr},
      {"variable", a, C::Any},
      {"abstract", constr(abs), C::Any},
      {"unknown", constr("Elsewhere.t"), C::Any},
  };
  for (auto& c : cases) EXPECT_EQ(classify(c.ty), c.expected) << c.what;
  // The kind of a value takes the same route through the unboxed declaration and ends at float.
  EXPECT_EQ(Typeopt::value_kind(env_, constr(box, {Predef::type_float})),
            Lambda::value_kind(Lambda::Float_value{}));
}

TEST_F(Typeopt_choices, ArrayKinds) {
  using K = Lambda::array_kind;
  const Path::t* enumeration =
      define("e", with(tb::type_decl({}, constants({"A"})), {.immediate = Imm::Always}));
  // floatarray takes no parameter, so it is passed as it stands and not through `array_of`.
  EXPECT_EQ(Typeopt::array_type_kind(env_, constr(Predef::path_floatarray)), K::Float_array);
  EXPECT_EQ(array_of(Predef::type_float), K::Float_array);
  EXPECT_EQ(array_of(Predef::type_string), K::Address_array);
  EXPECT_EQ(array_of(Predef::type_int), K::Int_array);
  EXPECT_EQ(array_of(Predef::type_char), K::Int_array);
  EXPECT_EQ(array_of(Predef::type_bool), K::Int_array);
  EXPECT_EQ(array_of(constr(enumeration)), K::Int_array);
  // Nothing is known of the element, so the array may hold floats or other values and needs the
  // generic kind.
  EXPECT_EQ(array_of(var()), K::Generic_array);
  // Lazy is a separate class for `classify`, but an array of lazy values is an ordinary address
  // array.
  EXPECT_EQ(array_of(constr(Predef::path_lazy_t, {var()})), K::Address_array);
  // The look-up goes through the polymorphic wrapper to the array type inside it.
  EXPECT_EQ(Typeopt::array_type_kind(env_, tb::poly(constr(Predef::path_array, {Predef::type_int}), {})),
            K::Int_array);
  // A type that is no array at all gives the generic kind, not a failure.
  EXPECT_EQ(Typeopt::array_type_kind(env_, Predef::type_int), K::Generic_array);
}

TEST_F(Typeopt_choices, BigarrayKindsAndLayouts) {
  // None of the bigarray types is declared in this test; they are recognised by their paths, so
  // the persistent module name has to match exactly.
  const Path::t* bigarray = Path::ident(Ident::create_persistent("Stdlib__Bigarray"));
  auto named = [&](std::string_view n) { return constr(Path::dot(bigarray, n)); };
  // Genarray.t takes three parameters. The first does not affect the outcome here and is left a
  // variable.
  auto of = [&](type_expr* elt, type_expr* layout) {
    return Typeopt::bigarray_type_kind_and_layout(
        env_, constr(Path::dot(Path::dot(bigarray, "Genarray"), "t"), {var(), elt, layout}));
  };
  EXPECT_EQ(of(named("float64_elt"), named("c_layout")),
            std::pair(Lambda::bigarray_kind::Bigarray_float64, Lambda::bigarray_layout::Layout_c));
  EXPECT_EQ(of(named("complex32_elt"), named("fortran_layout")),
            std::pair(Lambda::bigarray_kind::Bigarray_complex32,
                      Lambda::bigarray_layout::Layout_fortran));
  // The element kind and the layout are decided separately: an unknown element does not spoil a
  // known layout.
  EXPECT_EQ(of(var(), named("c_layout")),
            std::pair(Lambda::bigarray_kind::Bigarray_unknown, Lambda::bigarray_layout::Layout_c));
  // The layout has a known last name but belongs to module M, so it is not recognised. The whole
  // path counts.
  EXPECT_EQ(of(named("other_elt"), constr(Path::dot(Path::ident(Ident::create_persistent("M")), "c_layout"))),
            std::pair(Lambda::bigarray_kind::Bigarray_unknown,
                      Lambda::bigarray_layout::Layout_unknown));
  EXPECT_EQ(Typeopt::bigarray_type_kind_and_layout(env_, Predef::type_int),
            std::pair(Lambda::bigarray_kind::Bigarray_unknown,
                      Lambda::bigarray_layout::Layout_unknown));
}

TEST_F(Typeopt_choices, ValueKindsAndImmediacy) {
  using Lambda::value_kind;
  // Immediate on 64 bits only, so the answer depends on the target as well as on the type. The two
  // checks below are repeated with the flag changed: Pointer and a generic value before, Immediate
  // and an int value after. The flag is read at each call, not when the type is declared.
  const Path::t* imm64 = define("i64", with(tb::type_decl({}), {.immediate = Imm::Always_on_64bits}));
  EXPECT_EQ(Typeopt::maybe_pointer_type(env_, constr(imm64)), Lambda::immediate_or_pointer::Pointer);
  EXPECT_EQ(Typeopt::value_kind(env_, constr(imm64)), value_kind(Lambda::Generic_value{}));
  Clflags::native_code = true;
  EXPECT_EQ(Typeopt::maybe_pointer_type(env_, constr(imm64)),
            Lambda::immediate_or_pointer::Immediate);
  EXPECT_EQ(Typeopt::value_kind(env_, constr(imm64)), value_kind(Lambda::Int_value{}));
  // Put the global flag back before the remaining checks and the next tests.
  Clflags::native_code = false;
  EXPECT_EQ(Typeopt::value_kind(env_, constr(Predef::path_int32)),
            value_kind(Lambda::Boxed_integer_value{Primitive::boxed_integer::Boxed_int32}));
  EXPECT_EQ(Typeopt::value_kind(env_, constr(Predef::path_nativeint)),
            value_kind(Lambda::Boxed_integer_value{Primitive::boxed_integer::Boxed_nativeint}));
  EXPECT_EQ(Typeopt::function_return_value_kind(env_, tb::arrow(var(), Predef::type_float)),
            value_kind(Lambda::Float_value{}));
  // With no arrow there is no result to inspect: the answer is generic, even though the type
  // itself is float.
  EXPECT_EQ(Typeopt::function_return_value_kind(env_, Predef::type_float),
            value_kind(Lambda::Generic_value{}));
  value_kind i32 = Lambda::Boxed_integer_value{Primitive::boxed_integer::Boxed_int32};
  // Equal kinds are kept, down to the size of the boxed integer; the two different kinds below
  // fall back to the generic one.
  EXPECT_EQ(Typeopt::value_kind_union(i32, i32), i32);
  EXPECT_EQ(Typeopt::value_kind_union(value_kind(Lambda::Float_value{}),
                                      value_kind(Lambda::Int_value{})),
            value_kind(Lambda::Generic_value{}));
  EXPECT_TRUE(Typeopt::is_base_type(env_, Predef::type_float, Predef::path_float));
  // An unresolved variable does not count as float, although it could still become one.
  EXPECT_FALSE(Typeopt::is_base_type(env_, var(), Predef::path_float));
}

TEST_F(Typeopt_choices, LazyArguments) {
  namespace T = Typedtree;
  // Builds an expression with just a description and a type that matter here; the other fields are
  // empty or neutral.
  auto exp = [&](const T::expression_desc* d, type_expr* ty) {
    return tb::make(T::expression{.exp_desc = d,
                                  .exp_loc = Location::none,
                                  .exp_extra = {},
                                  .exp_type = ty,
                                  .exp_env = env_,
                                  .exp_attributes = {}});
  };
  // x is not added to the environment. The type is given twice, to the value description and to
  // the expression, and both have to agree.
  auto ident = [&](type_expr* ty) {
    return exp(tb::make(T::Texp_ident{.path = Path::ident(Ident::create_local("x")),
                                      .lid = {Longident::parse(tb::arena(), "x"), Location::none},
                                      .desc = tb::value(ty)}),
               ty);
  };
  auto cls = [](const T::expression* e) { return Typeopt::classify_lazy_argument(e); };
  using L = Typeopt::lazy_argument_class;
  EXPECT_EQ(cls(exp(tb::make(T::Texp_constant{.value = Asttypes::Const_int{1}}), Predef::type_int)),
            L(Typeopt::Constant_or_function{}));
  // A float constant is kept apart from other constants, because a lazy value cannot simply be
  // replaced by a float.
  EXPECT_EQ(cls(exp(tb::make(T::Texp_constant{.value = Asttypes::Const_float{"1."}}),
                    Predef::type_float)),
            L(Typeopt::Float_that_cannot_be_shortcut{}));
  EXPECT_EQ(cls(ident(Predef::type_float)),
            L(Typeopt::Identifier{Typeopt::identifier_class::Forward_value}));
  // The type is open and may turn out to be float or lazy, so it gets the same careful answer as a
  // float identifier.
  EXPECT_EQ(cls(ident(var())), L(Typeopt::Identifier{Typeopt::identifier_class::Forward_value}));
  EXPECT_EQ(cls(ident(Predef::type_string)),
            L(Typeopt::Identifier{Typeopt::identifier_class::Other}));
  EXPECT_EQ(cls(ident(Predef::type_int)), L(Typeopt::Identifier{Typeopt::identifier_class::Other}));
  // A tuple is neither a constant nor an identifier, so it ends in the remaining class.
  EXPECT_EQ(cls(exp(tb::make(T::Texp_tuple{.exps = {}}), tb::tuple({}))), L(Typeopt::Other{}));
}

}  // namespace
}  // namespace tavik::typedecl_representation_test
