// The fixpoint of declaration properties over a group, and the variance of type parameters:
// inference from definitions, the checks of annotations, GADTs, extensions and classes.
#include "tavik/typing/declarations/typedecl_variance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/parsetree_builder.h"
#include "tests/typing/decl_env.h"
#include "tavik/typing/declarations/typedecl_properties.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/predef.h"
#include "tavik/utils/format.h"

namespace tavik::typedecl_variance_test {
namespace {

using namespace test::decl_env;
using namespace Typedecl_variance;
namespace V = Types::Variance;
using tb::arrow;
using tb::constr;
using tb::tuple;
using tb::var;
using Private = Asttypes::private_flag;

// "+", "-", "!", "+!", "" per parameter.
req annotations(std::initializer_list<std::string_view> as) {
  // The fields are in the order covariant, contravariant, injective, so "+!" becomes {true, false,
  // true} and "" becomes three falses, which stands for no annotation. Each mark is searched for
  // anywhere in the string, so their order does not matter.
  req r;
  for (std::string_view a : as)
    r.push_back({a.find('+') != a.npos, a.find('-') != a.npos, a.find('!') != a.npos});
  return r;
}

std::string message(const Typedecl_variance::error& e) {
  return Format::asprintf("%a", Typedecl_variance::report_error, e);
}

class TypedeclVariance : public Decl_env {
 protected:
  // The false turns off the comparison with the annotations, but r still counts, because an
  // abstract type takes its variance from it. A GADT parameter that cannot be checked throws even
  // so.
  std::vector<V::t> infer(const type_declaration* d, const req& r) {
    return compute_decl(env_, false, d, r);
  }
  // The report of the check's error, "" when it passes.
  std::string check(const type_declaration* d, const req& r) {
    // Only the variance error is turned into text; an exception of another type escapes and fails
    // the test.
    try {
      check_decl(env_, d, r);
      return "";
    } catch (const Typedecl_variance::Error& e) {
      return message(e.err());
    }
  }
  // An abstract type `u` whose single parameter has the given variance.
  const Path::t* abstract_with(V::t v) {
    return define("u", with(tb::type_decl({var("a")}), {.variance = std::vector<V::t>{v}}));
  }
};

TEST_F(TypedeclVariance, AbstractAndOpenTypesTakeTheirAnnotations) {
  // The expected numbers are sets of bits. "-" gives 6, the may_neg and may_weak bits (2 + 4), and
  // no sign gives 7, which adds 1. "!" puts the injective bit 8 on top, for 15, and an open type
  // gets the same 15 without an annotation.
  struct {
    std::string_view annot;
    const Types::type_kind* kind;
    V::t expected;
  } cases[] = {
      {"+", constant_node<Types::Type_abstract>(), 1},
      {"", constant_node<Types::Type_abstract>(), 7},
      {"-", constant_node<Types::Type_abstract>(), 6},
      {"!", constant_node<Types::Type_abstract>(), 15},
      {"", constant_node<Types::Type_open>(), 15},
  };
  for (auto& c : cases) {
    const type_declaration* d = tb::type_decl({var("a")}, c.kind);
    EXPECT_EQ(infer(d, annotations({c.annot})), std::vector<V::t>{c.expected}) << c.annot;
    EXPECT_EQ(check(d, annotations({c.annot})), "") << c.annot;
  }
}

TEST_F(TypedeclVariance, DefinitionsGiveTheirOccurrences) {
  const Path::t* u = abstract_with(V::covariant);
  type_expr* a = var("a");
  // 46 is 2 + 4 + 8 + 32, the four bits named beside it. A parameter that a variant does not use
  // gets 8 alone: injective, with no occurrence in either direction. A path that the environment
  // lacks does not fail but yields 7, the value of an unannotated abstract type.
  struct {
    const char* what;
    const type_declaration* decl;
    V::t expected;
  } cases[] = {
      {"record", tb::type_decl({a}, record_kind({tb::label("f", a)})), V::covariant},
      {"mutable record", tb::type_decl({a}, record_kind({mutable_label("f", a)})), V::full},
      {"abbreviation of a covariant constructor",
       tb::type_decl({a}, constant_node<Types::Type_abstract>(), constr(u, {a})), V::covariant},
      // may_neg, may_weak, injective, neg
      {"argument of an arrow",
       tb::type_decl({a}, constant_node<Types::Type_abstract>(), arrow(a, constr("int"))), 46},
      {"list, predefined covariant",
       tb::type_decl({a}, variant_kind({tb::constructor("A", tb::args_tuple({constr(Predef::path_list, {a})}))})),
       V::covariant},
      {"unused in a variant", tb::type_decl({a}, variant_kind({tb::constructor("A", tb::args_tuple({}))})),
       8},
      {"unknown constructor",
       tb::type_decl({a}, constant_node<Types::Type_abstract>(), constr("Nowhere.t", {a})), 7},
  };
  for (auto& c : cases) EXPECT_EQ(infer(c.decl, annotations({""})), std::vector<V::t>{c.expected}) << c.what;
}

TEST_F(TypedeclVariance, AnnotationsAreCheckedAgainstTheDefinition) {
  type_expr* a = var("a");
  type_expr* b = var("b");
  // A mutable field is both read and written, so its parameter occurs in both directions and no
  // single sign fits it.
  const type_declaration* mutable_record = tb::type_decl({a}, record_kind({mutable_label("f", a)}));
  EXPECT_EQ(check(mutable_record, annotations({"+"})),
            "In this definition, expected parameter variances are not satisfied.\n"
            "The 1st type parameter was expected to be covariant,\n"
            "but it is injective invariant.");
  EXPECT_EQ(check(mutable_record, annotations({""})), "");  // no annotation, no check

  const type_declaration* contra =
      tb::type_decl({a}, constant_node<Types::Type_abstract>(), arrow(a, constr("int")));
  try {
    check_decl(env_, contra, annotations({"+"}));
    FAIL();
  } catch (const Typedecl_variance::Error& e) {
    // The triples have the same order as in annotations: the actual one is contravariant and
    // injective, the expected one is "+" alone. The parameter number counts from 1, as the printed
    // "1st" does.
    EXPECT_EQ(e.err(), error(Variance_mismatch{.kind = Unsatisfied_parameter{1},
                                               .actual = {false, true, true},
                                               .expected = {true, false, false}}));
    EXPECT_EQ(message(e.err()),
              "In this definition, expected parameter variances are not satisfied.\n"
              "The 1st type parameter was expected to be covariant,\n"
              "but it is injective contravariant.");
  }
  // Only the first failing parameter is reported.
  const type_declaration* two = tb::type_decl({a, b}, constant_node<Types::Type_abstract>(),
                                              arrow(b, a));
  // b stands left of the arrow and a right of it, so "+" holds for a and the report is about b. In
  // the next call both signs are wrong, and only the first is named.
  EXPECT_EQ(check(two, annotations({"+", "+"})),
            "In this definition, expected parameter variances are not satisfied.\n"
            "The 2nd type parameter was expected to be covariant,\n"
            "but it is injective contravariant.");
  EXPECT_EQ(check(two, annotations({"-", "+"})),
            "In this definition, expected parameter variances are not satisfied.\n"
            "The 1st type parameter was expected to be contravariant,\n"
            "but it is injective covariant.");
}

TEST_F(TypedeclVariance, InjectivityIsCheckedOnlyOnAbstractTypes) {
  type_expr* a = var("a");
  // Dropped on a record, a variant and an abbreviation's kind ... abstract with a manifest.
  EXPECT_EQ(check(tb::type_decl({a}, record_kind({tb::label("f", constr("int"))})), annotations({"!"})),
            "");
  // The abbreviation drops its parameter, so int t and bool t are the same type and "!" cannot
  // hold. An annotation without a sign is reported as expecting "invariant", although its triple
  // has neither sign set.
  EXPECT_EQ(check(tb::type_decl({a}, constant_node<Types::Type_abstract>(), constr("int")),
                  annotations({"!"})),
            "In this definition, expected parameter variances are not satisfied.\n"
            "The 1st type parameter was expected to be injective invariant,\n"
            "but it is unrestricted.");
  EXPECT_EQ(check(tb::type_decl({a}, constant_node<Types::Type_abstract>(),
                                constr(Predef::path_list, {a})),
                  annotations({"!"})),
            "");
}

TEST_F(TypedeclVariance, ConstrainedParametersAreInjectiveWhenDetermined) {
  // type 'a t = 'b constraint 'a = 'b list: the parameter is determined by 'b, injective.
  type_expr* b = var("b");
  type_expr* param = constr(Predef::path_list, {b});
  const type_declaration* d = tb::type_decl({param}, constant_node<Types::Type_abstract>(), b);
  // The parameter is a type and not a variable, so it gets 15, the injective bit 8 on top of 7,
  // instead of a variance read off the occurrence of 'b.
  EXPECT_EQ(infer(d, annotations({""})), std::vector<V::t>{15});
  EXPECT_EQ(check(d, annotations({""})), "");
  // Through an abstract constructor of unknown variance the variable is not determined.
  const Path::t* u = abstract_with(V::unknown);
  // Nothing says that u is injective, so u 'c could be one type for different choices of 'c, and
  // knowing the parameter does not give 'c.
  type_expr* c = var("c");
  EXPECT_EQ(check(tb::type_decl({constr(u, {c})}, constant_node<Types::Type_abstract>(), c),
                  annotations({""})),
            "In this definition, a type variable cannot be deduced\nfrom the type parameters.");
  // A contravariant parameter whose variable occurs covariantly.
  type_expr* e = var("e");
  // The sign reaches 'e through list, which is covariant and so leaves it contravariant. The body
  // is 'e itself, a covariant occurrence, and the two disagree. The message speaks of a variable
  // and not of a numbered parameter, because the parameter is a whole type.
  EXPECT_EQ(check(tb::type_decl({constr(Predef::path_list, {e})},
                                constant_node<Types::Type_abstract>(), e),
                  annotations({"-"})),
            "In this definition, a type variable has a variance that\nis not reflected by its "
            "occurrence in type parameters.\nIt was expected to be contravariant, but it is "
            "covariant.");
}

TEST_F(TypedeclVariance, GadtParametersMustBeDistinctVariables) {
  type_expr* a = var("a");
  type_expr* b = var("b");
  auto gadt = [&](std::initializer_list<type_expr*> params,
                  std::initializer_list<const Types::constructor_declaration*> cs) {
    return tb::type_decl(params, variant_kind(cs));
  };
  const Ident::t* t_id = Ident::create_scoped(0, "t");
  const Path::t* t = Path::ident(t_id);
  // A : int t
  const type_declaration* on_int =
      gadt({a}, {tb::constructor("A", tb::args_tuple({}), constr(t, {constr("int")}))});
  EXPECT_EQ(check(on_int, annotations({""})), "");  // unannotated: not tested
  // The parameter is instantiated to int, so there is no variable on which to test the sign. The
  // refusal does not depend on the checking flag, which means that a plain inference with an
  // annotation can throw it too.
  for (bool checks : {false, true}) {
    try {
      (void)compute_decl(env_, checks, on_int, annotations({"+"}));
      ADD_FAILURE() << checks;
    } catch (const Typedecl_variance::Error& e) {
      EXPECT_EQ(message(e.err()),
                "In this GADT definition, the variance of some parameter cannot be checked");
    }
  }
  // B : 'c -> ('c, 'c) t: the variable is also in the other argument.
  type_expr* c = var("c");
  // With 'c in both positions, changing the first argument also changes the second, so "+" on the
  // first cannot be judged alone, even though the second has no annotation.
  const type_declaration* shared =
      gadt({a, b}, {tb::constructor("B", tb::args_tuple({c}), constr(t, {c, c}))});
  EXPECT_EQ(check(shared, annotations({"+", ""})),
            "In this GADT definition, the variance of some parameter cannot be checked");
  // C : 'c -> ('c, int) t is fine for "+" on the first.
  type_expr* d = var("d");
  EXPECT_EQ(check(gadt({a, b}, {tb::constructor("C", tb::args_tuple({d}),
                                                constr(t, {d, constr("int")}))}),
                  annotations({"+", ""})),
            "");
}

TEST_F(TypedeclVariance, GadtConstructorsAreJoined) {
  type_expr* a = var("a");
  const Path::t* t = Path::ident(Ident::create_scoped(0, "t"));
  // These are two separate nodes that share a name, so that each constructor has a variable of its
  // own, as the declaration below requires.
  type_expr* b1 = var("b");
  type_expr* b2 = var("b");
  // A : 'b -> 'b t | B : ('b -> int) -> 'b t
  const type_declaration* d = tb::type_decl(
      {a}, variant_kind({tb::constructor("A", tb::args_tuple({b1}), constr(t, {b1})),
                    tb::constructor("B", tb::args_tuple({arrow(b2, constr("int"))}),
                                    constr(t, {b2}))}));
  // 'b is covariant in A and contravariant in B, and joining the two directions gives full.
  EXPECT_EQ(infer(d, annotations({""})), std::vector<V::t>{V::full});
  // One constructor alone.
  const type_declaration* only_a =
      tb::type_decl({a}, variant_kind({tb::constructor("A", tb::args_tuple({b1}), constr(t, {b1}))}));
  EXPECT_EQ(infer(only_a, annotations({""})), std::vector<V::t>{31});
}

TEST_F(TypedeclVariance, ExtensionsAreCheckedAgainstTheExtendedType) {
  // type +'a t = ..  extended by  A of ('a -> int)
  type_expr* a = var("a");
  // The extensions below use their own variable x, so the sign reaches x by its position in the
  // parameter list and not through a.
  const type_declaration* t = tb::type_decl({a}, constant_node<Types::Type_open>());
  const Path::t* p = define("t", t);
  type_expr* x = var("x");
  const Types::extension_constructor* bad =
      tb::extension(p, {x}, tb::args_tuple({arrow(x, constr("int"))}));
  try {
    (void)compute_variance_extension(env_, true, t, bad, {annotations({"+"}), Location::none});
    FAIL();
  } catch (const Typedecl_variance::Error& e) {
    EXPECT_EQ(std::get<Variance_mismatch>(e.err()).kind, variance_error(Unsatisfied_parameter{1}));
  }
  const Types::extension_constructor* good = tb::extension(p, {x}, tb::args_tuple({x}));
  EXPECT_EQ(compute_variance_extension(env_, true, t, good, {annotations({"+"}), Location::none}),
            std::vector<V::t>{V::covariant});
}

TEST_F(TypedeclVariance, Wordings) {
  // The injective prefix carries its own space before the word for the signs, so with neither sign
  // set the text ends in that space. "unrestricted" stands for three falses.
  struct {
    variance_triple v;
    const char* text;
  } cases[] = {
      {{true, true, false}, "invariant"},       {{true, false, false}, "covariant"},
      {{false, true, false}, "contravariant"},  {{false, false, false}, "unrestricted"},
      {{false, false, true}, "injective "},     {{true, true, true}, "injective invariant"},
      {{false, true, true}, "injective contravariant"},
  };
  for (auto& c : cases) EXPECT_EQ(variance_wording(c.v), c.text);
  // The # has to come first: "t#" does not count, and the empty name, which has no first
  // character, gives false.
  EXPECT_TRUE(is_hash(Ident::create_local("#row")));
  EXPECT_FALSE(is_hash(Ident::create_local("")));
  EXPECT_FALSE(is_hash(Ident::create_local("t#")));
}

// ---- The fixpoint ----

TEST_F(TypedeclVariance, RecursiveGroupsConverge) {
  // type 'a t = A of 'a | B of 'a u  and  'a u = C of 'a t
  const Ident::t* t_id = Ident::create_scoped(0, "t");
  const Ident::t* u_id = Ident::create_scoped(0, "u");
  type_expr* a = var("a");
  type_expr* a2 = var("a");
  const type_declaration* t = tb::type_decl(
      {a}, variant_kind({tb::constructor("A", tb::args_tuple({a})),
                    tb::constructor("B", tb::args_tuple({constr(Path::ident(u_id), {a})}))}));
  // u has no direct occurrence of its parameter: 'a stands only under t. Its covariance can
  // therefore come only from the value that t has in the environment of a round, which is why the
  // group needs repeated rounds.
  const type_declaration* u = tb::type_decl(
      {a2}, variant_kind({tb::constructor("C", tb::args_tuple({constr(Path::ident(t_id), {a2})}))}));
  std::vector<Typedecl_properties::decl> group{{t_id, t}, {u_id, u}};
  // Kept to show that compute_property works in environments of its own: env_ is the same pointer
  // afterwards, and t cannot be found in it.
  const Env::t* before = env_;
  auto done = Typedecl_properties::compute_property(property, env_, group,
                                                    {annotations({"+"}), annotations({""})});
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].first, t_id);
  EXPECT_EQ(done[1].first, u_id);
  EXPECT_EQ(std::vector<V::t>(done[0].second->type_variance.begin(),
                              done[0].second->type_variance.end()),
            std::vector<V::t>{V::covariant});
  EXPECT_EQ(std::vector<V::t>(done[1].second->type_variance.begin(),
                              done[1].second->type_variance.end()),
            std::vector<V::t>{V::covariant});
  EXPECT_EQ(env_, before);
  EXPECT_THROW((void)Env::find_type(Path::ident(t_id), env_), Not_found);
  // The check runs on the stable values: "-" on u fails there.
  try {
    (void)Typedecl_properties::compute_property(property, env_, group,
                                                {annotations({""}), annotations({"-"})});
    FAIL();
  } catch (const Typedecl_variance::Error& e) {
    // Both types have one parameter, so the number does not say which one failed. t has no
    // annotation in this call, so it must be u.
    EXPECT_EQ(std::get<Variance_mismatch>(e.err()).kind, variance_error(Unsatisfied_parameter{1}));
  }
  // The group has two declarations but only one set of annotations is passed; the two lists must
  // have equal length or the call is refused.
  EXPECT_THROW((void)Typedecl_properties::compute_property(property, env_, group, {req{}}),
               Invalid_argument);
}

// A property over integers that records the calls it gets.
struct trace {
  std::vector<std::string> calls;
  int target = 0;  // compute answers min(previous + 1, target)
};
// The hooks in counting are lambdas at namespace scope and cannot capture, so they reach the
// running test through these two globals. Both must be set before the property is used on a group
// that is not empty.
trace* the_trace = nullptr;
const Ident::t* probe_id = nullptr;

// merge ignores the previous value, so termination rests on compute: with target 2 the values go
// 0, 1, 2, 2, and eq sees the repeat. Under such a merge, values that moved back and forth would
// not settle.
const Typedecl_properties::property<int, std::monostate> counting{
    .eq = [](const int& a, const int& b) { return a == b; },
    .merge = [](const int&, const int& next) { return next; },
    .default_ = [](const type_declaration*) { return 0; },
    .compute =
        [](const Env::t* env, const type_declaration* d, const std::monostate&) {
          // compute is not told which declaration it handles, so the lookup below uses probe_id
          // each time. It agrees with seen only because the declarations of a group move in step
          // here. It also shows that results wait for the end of the round: while q is computed, p
          // still has its old value.
          int seen = d->type_arity;  // the value the round gave it
          the_trace->calls.push_back("compute " + std::to_string(seen));
          // The round's environment holds the group's declarations.
          EXPECT_EQ(Env::find_type(Path::ident(probe_id), env)->type_arity, seen);
          return std::min(seen + 1, the_trace->target);
        },
    .update_decl =
        [](const type_declaration* d, const int& v) -> const type_declaration* {
          // The declaration is const and may be shared by several entries, so the value goes into
          // a copy. The copy lives in the arena, which lets the returned pointer outlive this
          // call.
          type_declaration copy = *d;
          copy.type_arity = v;  // where the tests keep the value
          return Typing_arena::current().make(std::move(copy));
        },
    .check =
        [](const Env::t* env, const Ident::t* id, const type_declaration* d, const std::monostate&) {
          the_trace->calls.push_back("check " + Ident::name(id).str() + " " +
                                     std::to_string(d->type_arity));
          EXPECT_EQ(Env::find_type(Path::ident(id), env)->type_arity, d->type_arity);
        },
};

TEST_F(TypedeclVariance, FixpointRunsUntilOneRoundChangesNothing) {
  trace tr;
  the_trace = &tr;
  probe_id = Ident::create_scoped(0, "p");
  const type_declaration* d = tb::type_decl({});
  EXPECT_TRUE(Typedecl_properties::compute_property_noreq(counting, env_, {}).empty());
  EXPECT_TRUE(tr.calls.empty());

  // Already stable: one round, then the check.
  auto one = Typedecl_properties::compute_property_noreq(counting, env_, {{probe_id, d}});
  // min(0 + 1, 0) is 0, equal to the default, so the first round is also the last.
  EXPECT_EQ(tr.calls, (std::vector<std::string>{"compute 0", "check p 0"}));
  EXPECT_EQ(one[0].second->type_arity, 0);

  tr.calls.clear();
  tr.target = 2;
  const Ident::t* q = Ident::create_scoped(0, "q");
  // Both entries share the one d, so each must get its own updated copy. The log shows whole
  // rounds, 0 0, 1 1, 2 2, the third of which only confirms that nothing moved. The checks follow
  // once per entry, in the order of the group.
  auto two = Typedecl_properties::compute_property_noreq(counting, env_, {{probe_id, d}, {q, d}});
  EXPECT_EQ(tr.calls, (std::vector<std::string>{"compute 0", "compute 0", "compute 1", "compute 1",
                                                "compute 2", "compute 2", "check p 2",
                                                "check q 2"}));
  EXPECT_EQ(two[0].first, probe_id);
  EXPECT_EQ(two[1].first, q);
  EXPECT_EQ(two[1].second->type_arity, 2);
  EXPECT_EQ(d->type_arity, 0);  // the caller's declaration is not changed
  // tr is about to go out of scope, and the global must not keep pointing at it.
  the_trace = nullptr;
}

TEST_F(TypedeclVariance, ClassDeclarationsShareTheVarianceOfTheirObjectType) {
  type_expr* a = var("a");
  const Ident::t* id = Ident::create_scoped(0, "c");
  // The object type < m : 'a > of a class with one parameter annotated "+".
  type_expr* obj = tb::object(tb::field("m", a, tb::nil()));
  // The object type is closed by nil, and 'a is the type of its one method. A method is read and
  // not assigned, so the occurrence is covariant and agrees with "+".
  const type_declaration* obj_abbr =
      tb::type_decl({a}, constant_node<Types::Type_abstract>(), obj);
  const Types::class_type* cty = tb::make(Types::Cty_signature{.sign = tb::class_sig(obj, tb::nil(), {}, {})});
  test::tree_builder b;
  using param = std::pair<const Parsetree::core_type*,
                          std::pair<Asttypes::variance, Asttypes::injectivity>>;
  // A class entry carries its annotations as parsed parameters and not as a req, so the "+" is
  // given here in parse tree form, with no injectivity mark.
  Parsetree::type_parameters params = tb::arena().make_list(std::vector<param>{
      {b.tvar("a"), {Asttypes::variance::Covariant, Asttypes::injectivity::NoInjectivity}}});
  class_entry e{.id = id,
                .obj_abbr = obj_abbr,
                .cl_abbr = obj_abbr,
                .cl_decl = tb::class_decl({a}, cty, Path::ident(id), std::nullopt),
                .clty_decl = tb::class_type_decl({a}, cty, Path::ident(id)),
                .params = params};
  std::vector<class_entry> out = update_class_decls(env_, {e});
  ASSERT_EQ(out.size(), 1u);
  std::vector<V::t> expect{V::covariant};
  // Arena lists are copied into vectors so that they can be compared with expect.
  auto vec = [](arena_list<V::t> l) { return std::vector<V::t>(l.begin(), l.end()); };
  EXPECT_EQ(vec(out[0].obj_abbr->type_variance), expect);
  EXPECT_EQ(vec(out[0].cl_abbr->type_variance), expect);
  EXPECT_EQ(vec(out[0].cl_decl->cty_variance), expect);
  EXPECT_EQ(vec(out[0].clty_decl->clty_variance), expect);
}

}  // namespace
}  // namespace tavik::typedecl_variance_test
