// Occur checks, universal variables (pairing, escapes, polymorphic types), the compatibility
// test of pattern-mode unification and the completion of package constraints.
#include "tavik/typing/algebra/ctype_occur.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ctype_helpers.h"
#include "tests/typing/unify_env.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_mcomp.h"
#include "tavik/typing/algebra/ctype_trace.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/predef.h"
#include "tavik/utils/clflags.h"

namespace tavik::ctype_occur_test {
namespace {

using namespace Ctype;
using test::ctype::gen;
using Types::type_expr;
using namespace test::types;
using test::types::field;
using test::types::row;

// The tests build small type graphs by hand, run the checks of Ctype on them and compare the
// answers with tables. CtypeOccur supplies the helpers for cycles and declared abbreviations;
// CtypeSettled adds types that the occur check has noted as settled, and CtypeMcomp adds
// declarations and a textual answer for mcomp. Type nodes are changed in place, so a case that
// links or stores builds its own nodes. Several tests also depend on global state, such as
// Clflags::recursive_types, type_changed, univar_pairs and the hooks for look-ups, and the order
// in which they set it matters.
class CtypeOccur : public test::unify_env::Unify_fixture {
 protected:
  // A node c = arg -> c.
  static type_expr* cycle(type_expr* arg) {
    // The variable has to exist before the arrow that holds it. Linking it afterwards closes the
    // loop: c links to arg -> c, whose result is c again.
    type_expr* c = var();
    Types::link_type(c, arrow(arg, c));
    return c;
  }
  type_expr* int_() { return constr(Predef::path_int); }
  // `type 'p name = body`, with one parameter.
  const Path::t* abbreviation(std::string_view name, type_expr* param, type_expr* body) {
    // An abstract kind together with a body is what makes the declaration an abbreviation: M.drop
    // with body int lets 'a M.drop expand to int, which no longer holds 'a.
    const Path::t* p = path(name);
    declare(p, type_decl({param}, constant_node<Types::Type_abstract>(), body));
    return p;
  }
  const Types::type_declaration* with_variance(const Types::type_declaration* d,
                                               std::vector<Types::Variance::t> v) {
    // The declaration is const, so a shallow copy takes the new variances; its other fields still
    // point to what d points to. The variances pair with the parameters by position.
    Types::type_declaration copy = *d;
    copy.type_variance = arena().make_list(v);
    return make(std::move(copy));
  }
};

TEST_F(CtypeOccur, OccurCheckTable) {
  // M.drop loses its argument on expansion and M.id becomes its argument. Together they show that
  // the check judges a constructor by its expansion: a is not in a M.drop but is in (a M.id).
  type_expr* p = var();
  const Path::t* drop = abbreviation("M.drop", p, int_());
  type_expr* q = var();
  const Path::t* id = abbreviation("M.id", q, q);
  struct occur_case {
    const char* what;
    // A plain function pointer, so the lambdas of the table can capture nothing; the two
    // abbreviations are handed in as arguments instead.
    type_expr* (*make)(type_expr* a, const Path::t* drop, const Path::t* id);
    bool plain, recursive;  // occurs without / with recursive types
  };
  const occur_case rows[] = {
      {"itself", [](type_expr* a, const Path::t*, const Path::t*) { return a; }, false, false},
      {"in an arrow",
       [](type_expr* a, const Path::t*, const Path::t*) { return arrow(a, constr("M.t")); }, true,
       false},
      {"in an object",
       [](type_expr* a, const Path::t*, const Path::t*) { return object(field("m", a, nil())); },
       false, false},
      {"in a variant",
       [](type_expr* a, const Path::t*, const Path::t*) {
         // The variable is plainly reachable through the tag's argument, yet both expected answers
         // are false: recursion through a row is accepted even without recursive types.
         return variant(row({{"A", Types::rf_present(a)}}, var(), false));
       },
       false, false},
      {"in a dropped parameter",
       [](type_expr* a, const Path::t* d, const Path::t*) { return constr(d, {a}); }, false, false},
      {"through an identity abbreviation",
       [](type_expr* a, const Path::t*, const Path::t* i) { return tuple({constr(i, {a})}); }, true,
       false},
      // Nodes met twice, leaves, cycles: the walk's marks must not change an answer.
      {"in a node shared twice",
       [](type_expr* a, const Path::t*, const Path::t*) {
         // One arrow node is used for both components, so the second visit meets a node already
         // walked.
         type_expr* s = arrow(constr("M.t"), a);
         return tuple({s, s});
       },
       true, false},
      {"not among leaves",
       [](type_expr*, const Path::t*, const Path::t*) {
         // The parameter a is not used here. The same v and several equal constants are met, and
         // none of them may be taken for a.
         type_expr* v = var();
         return tuple({constr("M.t"), v, v, constr("M.u", {var()}), nil(), constr("M.t")});
       },
       false, false},
      {"not in a cycle",
       [](type_expr*, const Path::t*, const Path::t*) { return cycle(constr("M.t")); }, false,
       false},
      {"in a cycle", [](type_expr* a, const Path::t*, const Path::t*) { return cycle(a); }, true,
       false},
      {"beside a cycle",
       [](type_expr* a, const Path::t*, const Path::t*) {
         // The cycle itself does not hold a. The walk has to come out of it, meet c a second time
         // inside the arrow and still go on to a.
         type_expr* c = cycle(constr("M.t"));
         return tuple({c, arrow(c, a)});
       },
       true, false},
      {"in a cycle through a constructor",
       [](type_expr* a, const Path::t*, const Path::t*) {
         // Here v stands for M.t (v * a), so one step through the constructor leads both back to v
         // and on to a.
         type_expr* v = var();
         Types::link_type(v, constr("M.t", {tuple({v, a})}));
         return tuple({v, v});
       },
       true, false},
      {"after many nodes, each met twice (the marks' table grows on the way)",
       [](type_expr* a, const Path::t*, const Path::t*) {
         type_expr* all = constr("M.t");
         // Each round adds five nodes: a tuple, an arrow, a constructor and two variables. After
         // 300 rounds that is 1500 nodes besides the first M.t, and a comes only in the last
         // component, after all of them.
         for (int i = 0; i < 300; ++i) all = tuple({arrow(constr("M.t", {var()}), var()), all});
         return tuple({all, all, arrow(all, a)});
       },
       true, false},
      {"a cycle through a constructor",
       [](type_expr*, const Path::t*, const Path::t*) {
         type_expr* v = var();
         // The searched variable is nowhere in this type. Without recursive types the answer is
         // still true, because a cycle through constructors counts as an occurrence by itself,
         // unlike the cycle through an arrow above.
         Types::link_type(v, constr("M.t", {tuple({v, constr("M.t", {v})})}));
         return tuple({v, v});
       },
       true, false},
  };
  for (const occur_case& r : rows) {
    for (bool rectypes : {false, true}) {
      Clflags::recursive_types = rectypes;
      // Both the variable and the type are built anew for each mode, so no link or mark left on
      // them by the first check can influence the second.
      type_expr* a = var();
      type_expr* t = r.make(a, drop, id);
      EXPECT_EQ(occur_in(env(), a, t), rectypes ? r.recursive : r.plain) << r.what << rectypes;
    }
  }
  // The loop ends with recursive types switched on, and the checks below expect a -> a to be
  // refused, which holds only with the flag off.
  Clflags::recursive_types = false;
  type_expr* a = var();
  type_expr* t = arrow(a, a);
  EXPECT_THROW(occur(env(), a, t), Occur);
  // occur throws, while occur_for returns the same finding as a failed outcome. The exception kind
  // passed in comes back in the failure, and the trace has one entry that names the variable and
  // the type it was found in.
  outcome<void, trace_failure> f = occur_for(trace_exn::Moregen_exn, env(), a, t);
  ASSERT_TRUE(f.failed());
  EXPECT_EQ(f.failure().exn, trace_exn::Moregen_exn);
  EXPECT_EQ(f.failure().trace.trace(),
            (Errortrace::trace<type_expr*>{Errortrace::Rec_occur{a, t}}));
  // Pattern mode with recursive equations allowed counts as recursive types.
  EXPECT_FALSE(set_mode_pattern(Forbidden{}, false, true, [&] { return occur_in(env(), a, t); }));
  // Only the last flag differs from the call above, so it is this flag, and not pattern mode as
  // such, that lets the recursion through.
  EXPECT_TRUE(set_mode_pattern(Forbidden{}, false, false, [&] { return occur_in(env(), a, t); }));
}

// A pass during which the graph changed is walked again, and a true flag found is kept. The
// look-up of the constructor (asked once per pass under recursive types) changes it once.
TEST_F(CtypeOccur, OccurRepeatsPassesThatChangedTheGraph) {
  // Static, so that the captureless lambda below can reach it. It outlives a single run of the
  // test and is therefore set to zero on entry.
  static int lookups;
  lookups = 0;
  env_needs::find_type = [](const Path::t* p, const Env::t*) -> const Types::type_declaration* {
    // The count goes up only for M.drop, and only the look-up that finds it at zero raises
    // type_changed. So exactly one pass sees the graph as changed.
    if (Path::name(p) == "M.drop" && lookups++ == 0) type_changed = true;
    return nullptr;
  };
  Clflags::recursive_types = true;
  type_expr* a = var();
  type_expr* t = constr("M.drop", {tuple({a})});
  // The flag must be down before the first call, since the check gives back the value it finds on
  // entry.
  type_changed = false;
  EXPECT_FALSE(occur_in(env(), a, t));
  // The first pass does look-up 1, which raises the flag, so a second pass does look-up 2 and sees
  // no change. The flag was false on entry and is false again afterwards.
  EXPECT_EQ(lookups, 2);
  EXPECT_FALSE(type_changed);
  type_changed = true;
  EXPECT_FALSE(occur_in(env(), a, t));
  // No look-up raises the flag any more, so a single pass is enough and the total goes from 2 to
  // 3. The true flag set before the call must not itself cause a repeat, and it must survive.
  EXPECT_EQ(lookups, 3);
  EXPECT_TRUE(type_changed);
  Clflags::recursive_types = false;
}

// Each check asks whether the equation t = ty may be added for the local type t, that is, whether
// ty leads back to t in a position that counts.
TEST_F(CtypeOccur, LocalEquationsMustNotBeRecursive) {
  const Path::t* t = Path::ident(Ident::create_local("t"));
  type_expr* p = var();
  const Path::t* drop = abbreviation("M.drop", p, int_());
  EXPECT_TRUE(local_non_recursive_abbrev(env(), t, int_()));
  // The equation would be t = int -> t, where t is met again under the arrow.
  EXPECT_FALSE(local_non_recursive_abbrev(env(), t, arrow(int_(), constr(t))));
  // Gone with the expansion.
  EXPECT_TRUE(local_non_recursive_abbrev(env(), t, constr(drop, {constr(t)})));
  // Under an object, only strict positions count; with recursive types too.
  Clflags::recursive_types = true;
  // The method m has type t, but the object stands between the equation and that use, so the use
  // is not a strict one.
  EXPECT_TRUE(local_non_recursive_abbrev(env(), t, object(field("m", constr(t), nil()))));
  // With t = t nothing stands between the two sides, so recursive types do not make the equation
  // acceptable.
  EXPECT_FALSE(local_non_recursive_abbrev(env(), t, constr(t)));
  Clflags::recursive_types = false;
}

TEST_F(CtypeOccur, UniversalVariablesArePairedOnce) {
  type_expr* u1 = univar();
  type_expr* u2 = univar();
  type_expr* v1 = univar();
  type_expr* v2 = univar();
  type_expr* body1 = tuple({u1, u2});
  type_expr* body2 = tuple({v1, v2});
  EXPECT_FALSE(unify_univar(u1, v1, univar_pairs));  // no pairs
  // The pairs exist only while the callback runs, so every question about them is asked inside it.
  // The two variable lists say which universal variables each side binds.
  auto r = enter_poly(env(), univar_pairs, body1, list({u1, u2}), body2, list({v1, v2}),
                      [&](type_expr*, type_expr*) {
                        EXPECT_EQ(univar_pairs.size(), 2u);
                        // The first success ties u1 to v1. Asking again, or with the sides
                        // swapped, agrees with that tie, while u1 with v2 and u2 with v1 fail
                        // because one of the two already has another partner.
                        EXPECT_TRUE(unify_univar(u1, v1, univar_pairs));
                        EXPECT_TRUE(unify_univar(u1, v1, univar_pairs));
                        EXPECT_TRUE(unify_univar(v1, u1, univar_pairs));
                        EXPECT_FALSE(unify_univar(u1, v2, univar_pairs));
                        EXPECT_FALSE(unify_univar(u2, v1, univar_pairs));
                        EXPECT_FALSE(unify_univar(u1, u2, univar_pairs));  // same side
                        // The tie of v1 to u1 is still in force, so this fails, and the failure
                        // becomes the callback's result.
                        return unify_univar_for(trace_exn::Equality_exn, u2, v1, univar_pairs);
                      });
  // There are two layers of outcome. The outer one says that the bodies could be compared at all,
  // and the inner one is the value the callback returned.
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r.value().failed());
  EXPECT_EQ(r.value().failure().exn, trace_exn::Equality_exn);
  EXPECT_TRUE(r.value().failure().trace.empty());
  EXPECT_TRUE(univar_pairs.empty());
  // The pairs come back when the body comparison raises too.
  EXPECT_THROW((void)enter_poly(env(), univar_pairs, body1, list({u1}), body2, list({v1}),
                                [](type_expr*, type_expr*) -> int { throw Incompatible(); }),
               Incompatible);
  EXPECT_TRUE(univar_pairs.empty());
}

TEST_F(CtypeOccur, UniversalVariablesEscapingIntoAnotherPolymorphicType) {
  type_expr* u = univar();
  type_expr* v = univar();
  // Inside the comparison of two types over u and v, a type over u again meets one holding v.
  auto outer = enter_poly_for(trace_exn::Unify_exn, env(), univar_pairs, u, list({u}), v, list({v}),
                              [&](type_expr*, type_expr*) {
                                // The inner comparison binds u again on its left but nothing on
                                // its right, where v still belongs to the outer pairing with u.
                                // Letting it through would confuse the outer u with the new one,
                                // so v is reported as escaping. The callback would succeed, which
                                // shows that the failure comes from entering.
                                return enter_poly_for(trace_exn::Unify_exn, env(), univar_pairs, u,
                                                      list({u}), tuple({v}), list<type_expr*>({}),
                                                      [](type_expr*, type_expr*) {
                                                        return outcome<void, trace_failure>();
                                                      });
                              });
  ASSERT_TRUE(outer.failed());
  Errortrace::escape<type_expr*> e = escape(Errortrace::Univ{v});
  EXPECT_EQ(outer.failure().trace.trace(),
            (Errortrace::trace<type_expr*>{Errortrace::Escape<type_expr*>{e}}));
  // A single entry with u on one side and v on the other, neither with a partner recorded. Asking
  // for the family of u still brings in v, and an empty question gives an empty family.
  univar_pairs_t pairs = {{{{u, nullptr}}, {{v, nullptr}}}};
  EXPECT_EQ(get_univar_family(pairs, std::vector<type_expr*>{u}), (std::vector<type_expr*>{u, v}));
  EXPECT_TRUE(get_univar_family(pairs, {}).empty());
}

TEST_F(CtypeOccur, FreeAndInjectiveUniversalVariables) {
  type_expr* a = var();
  const Path::t* ghost = path("M.ghost");  // 'a ghost: parameter of null variance
  // The three declarations differ only in the variance of their parameter, which decides whether a
  // universal variable in the argument counts as free and as injective.
  declare(ghost, with_variance(type_decl({a}), {Types::Variance::null}));
  type_expr* b = var();
  const Path::t* inj = path("M.inj");
  declare(inj, with_variance(type_decl({b}), {Types::Variance::covariant}));
  type_expr* c = var();
  const Path::t* noninj = path("M.noninj");
  declare(noninj, with_variance(type_decl({c}), {Types::Variance::unknown}));
  type_expr* u = univar();
  // An injective occurrence is also a free one in each row, but not the other way round.
  struct univar_case {
    type_expr* ty;
    bool free, injective;
  };
  // A variable bound by its own poly is not free. Under null variance the argument does not count
  // for either question; under unknown variance, or with the undeclared M.unknown, it is free but
  // not injective. In the last row the bound u comes first, and having visited it there must not
  // hide the free u beside it.
  const univar_case rows[] = {
      {poly(arrow(u, u), {u}), false, false}, {arrow(u, constr("M.t")), true, true},
      {constr(ghost, {u}), false, false},     {constr(inj, {u}), true, true},
      {constr(noninj, {u}), true, false},     {constr("M.unknown", {u}), true, false},
      {tuple({poly(u, {u}), u}), true, true},
  };
  for (const univar_case& r : rows) {
    EXPECT_EQ(has_free_univars(env(), r.ty), r.free);
    EXPECT_EQ(has_injective_univars(env(), r.ty), r.injective);
    // Both walks must leave the root unmarked, or a later walk could take it for a node it has
    // already visited.
    EXPECT_TRUE(Btype::not_marked_node(r.ty));
  }
  EXPECT_THROW(occur_univar(env(), arrow(u, u)), Escape);
  // The same escape as above, returned instead of thrown; its trace names u, the variable that was
  // found free.
  auto f = occur_univar_for(trace_exn::Unify_exn, env(), arrow(u, u));
  ASSERT_TRUE(f.failed());
  EXPECT_EQ(
      f.failure().trace.trace(),
      (Errortrace::trace<type_expr*>{Errortrace::Escape<type_expr*>{escape(Errortrace::Univ{u})}}));
}

TEST_F(CtypeOccur, ATypeOnceFreeOfUniversalVariablesIsSeenToReachOneAfterAChange) {
  // The check remembers a type it found free of universal variables; each change below makes
  // one reachable from it again in its own way, and the check must see it.
  struct change_case {
    const char* what;
    // From the variable a of ty = a * M.t, found free, makes the universal variable u reachable.
    void (*change)(const Env::t* env, type_expr* a, type_expr* u);
  };
  const change_case rows[] = {
      {"the variable linked to it",
       [](const Env::t*, type_expr* a, type_expr* u) { Types::link_type(a, u); }},
      {"the variable linked to a type holding it",
       [](const Env::t*, type_expr* a, type_expr* u) {
         Types::link_type(a, arrow(u, constr("M.t")));
       }},
      {"the variable linked to a type found free, then that type's variable linked to it",
       [](const Env::t* env, type_expr* a, type_expr* u) {
         type_expr* b = var();
         type_expr* held = tuple({b});
         // This call gets held remembered as free. The last link is made on b, so the change has
         // to be noticed through two remembered types, held and the outer ty.
         EXPECT_FALSE(has_free_univars(env, held));
         Types::link_type(a, held);
         Types::link_type(b, u);
       }},
      {"the variable linked to a constructor applied to it",
       [](const Env::t*, type_expr* a, type_expr* u) {
         Types::link_type(a, constr("M.c", {u}));
       }},
      {"a link to a constructor applied to it stored",
       [](const Env::t*, type_expr* a, type_expr* u) {
         // The resulting graph has the shape of the row before, but the link is stored as a
         // description instead of going through link_type, so this way of writing has to be
         // noticed too.
         Types::set_type_desc(a, Types::make_desc(Types::Tlink{.type = constr("M.c", {u})}));
       }},
      {"the variable linked to a constant constructor, a type found free linked to it",
       [](const Env::t* env, type_expr* a, type_expr* u) {
         type_expr* b = var();
         type_expr* held = tuple({b, constr("M.t")});
         EXPECT_FALSE(has_free_univars(env, held));
         EXPECT_FALSE(has_free_univars(env, b));
         Types::link_type(b, constr("M.t"));
         Types::link_type(a, held);
         EXPECT_FALSE(has_free_univars(env, a));
         // The description of a is read through its link to held, the tuple b * M.t, so types[1]
         // is the constant M.t and not a variable. That constant was walked when a was found free,
         // and it now becomes a link to u.
         Types::link_type(as<Types::Ttuple>(Types::get_desc(a))->types[1], u);
       }},
      {"a description holding it stored",
       [](const Env::t*, type_expr* a, type_expr* u) {
         // No link is involved: a itself turns from a variable into a tuple that holds u.
         Types::set_type_desc(a, Types::make_desc(Types::Ttuple{.types = list({u})}));
       }},
      {"an either-field's extension filled with it",
       [](const Env::t*, type_expr* a, type_expr* u) {
         const Types::row_field* either = Types::rf_either(std::nullopt, false, {}, false);
         Types::link_type(a, variant(row({{"A", either}}, var(), false)));
         // The variant is already in place when the extension cell of its field is filled. No type
         // node is written at this moment, only the cell, and u becomes reachable through the
         // field.
         Types::link_row_field_ext(either, Types::rf_present(u));
       }},
      {"an object named by an abbreviation of it",
       [](const Env::t*, type_expr* a, type_expr* u) {
         type_expr* o = object(nil());
         Types::link_type(a, o);
         // The fields of the object stay empty. The universal variable is present only among the
         // arguments of the object's name, and that is enough for it to count as free.
         Types::set_name(as<Types::Tobject>(Types::get_desc(o))->name, abbrev(path("M.o"), {u}));
       }},
  };
  for (const change_case& r : rows) {
    type_expr* a = var();
    type_expr* ty = tuple({a, constr("M.t")});
    // This first answer is the one that may be remembered. The same question after the change has
    // to come out the other way.
    EXPECT_FALSE(has_free_univars(env(), ty)) << r.what;
    r.change(env(), a, univar());
    EXPECT_TRUE(has_free_univars(env(), ty)) << r.what;
  }

  // Undone changes: a universal variable turned into a variable and back by a backtrack.
  type_expr* u = univar();
  type_expr* ty = tuple({u, constr("M.t")});
  Types::snapshot s = Types::snapshot_now();
  Types::set_type_desc(u, Types::make_desc(Types::Tvar{}));
  EXPECT_FALSE(has_free_univars(env(), ty));
  // The backtrack turns u into a universal variable again after ty was found free, so what was
  // remembered in between must no longer count.
  Types::backtrack(nullptr, s);
  EXPECT_TRUE(has_free_univars(env(), ty));
}

// A type of constructors, arrows and tuples that the occur check walked whole is noted settled,
// and the checks stop there for a node that cannot be in it; every change that makes one
// reachable again, or leaves a chain that a walk would compress, must be seen.
class CtypeSettled : public CtypeOccur {
 protected:
  // M.t (M.t (... (M.t (inner * M.u)) ...)): deep enough to be noted.
  static type_expr* settled_around(type_expr* inner) {
    type_expr* t = tuple({inner, constr("M.u")});
    // Twelve constructors around the tuple put inner thirteen steps below the root.
    for (int i = 0; i < 12; ++i) t = constr("M.t", {t});
    return t;
  }
  // Walks ty for a variable it does not hold: ty is then noted.
  void settle(type_expr* ty) {
    // A new variable cannot be in ty, so the walk has no hit to stop at and covers the whole type,
    // which noting it requires. The function returns void because the ASSERT macros need that.
    ASSERT_FALSE(occur_in(env(), var(), ty));
    ASSERT_TRUE(Types::known_settled(ty));
  }
};

TEST_F(CtypeSettled, ANodeMadeReachableFromASettledTypeIsFound) {
  struct change_case {
    const char* what;
    // Makes `target`, a variable or a universal variable, reachable from x, a node of the
    // settled type: M.v (M.w).
    void (*change)(type_expr* x, type_expr* target);
  };
  const change_case rows[] = {
      {"x linked to a type holding it",
       [](type_expr* x, type_expr* target) { Types::link_type(x, constr("M.t", {target})); }},
      {"x linked to it", [](type_expr* x, type_expr* target) { Types::link_type(x, target); }},
      {"a description holding it stored into x",
       [](type_expr* x, type_expr* target) {
         Types::set_type_desc(x, Types::make_desc(Types::Ttuple{.types = list({target})}));
       }},
      {"a description holding it put into x by a plain store",
       [](type_expr* x, type_expr* target) {
         // The graph ends up as in the row before, but the description is written straight into
         // the node and not through set_type_desc.
         Types::Writable_node::set_desc(x,
                                        Types::make_desc(Types::Ttuple{.types = list({target})}));
       }},
      {"x's constant argument linked to it",
       [](type_expr* x, type_expr* target) {
         // The changed node is not x but the constant M.w below it. A node without arguments is
         // part of the settled type as well and can become a link later.
         Types::link_type(as<Types::Tconstr>(x->desc)->args[0], target);
       }},
  };
  for (const change_case& r : rows) {
    // Variables are looked for by deep_occur and occur_in, universal ones by has_free_univars;
    // each of these checks may stop at settled nodes, so each change is tried for both kinds.
    for (bool universal : {false, true}) {
      // The change spoils the type for any further use, so each round settles one of its own.
      type_expr* x = constr("M.v", {constr("M.w")});
      type_expr* ty = settled_around(x);
      settle(ty);
      // The target is created after the type was settled and so cannot be in it yet. Only the
      // change makes it reachable, and a check that still stops at the settled root would miss it.
      type_expr* target = universal ? univar() : var();
      r.change(x, target);
      if (universal) {
        EXPECT_TRUE(has_free_univars(env(), ty)) << r.what;
      } else {
        EXPECT_TRUE(deep_occur(target, ty)) << r.what;
        EXPECT_TRUE(occur_in(env(), target, ty)) << r.what;
      }
    }
  }

  // A variable bound before the type was noted, unbound again by a backtrack.
  type_expr* v = var();
  Types::snapshot s = Types::snapshot_now();
  // While the type is being settled, v is only a link to the constant M.w. The snapshot is taken
  // before this link, so the backtrack turns v into a plain variable inside a type already noted.
  Types::link_type(v, constr("M.w"));
  type_expr* ty = settled_around(v);
  settle(ty);
  Types::backtrack(nullptr, s);
  EXPECT_TRUE(deep_occur(v, ty));
  EXPECT_TRUE(occur_in(env(), v, ty));

  // A node of the settled type is found in it: the checks stop at settled nodes only for a node
  // that no settled node reaches.
  type_expr* x = constr("M.v", {constr("M.w")});
  ty = settled_around(x);
  settle(ty);
  EXPECT_FALSE(deep_occur(var(), ty));
  EXPECT_FALSE(has_free_univars(env(), ty));
  EXPECT_TRUE(deep_occur(x, ty));
  EXPECT_TRUE(occur_in(env(), x, ty));

  // A cycle through constructors is never settled: the check keeps finding it.
  type_expr* c = var();
  // The variable stands for M.t (c * M.u) and so contains itself through a constructor.
  Types::link_type(c, constr("M.t", {tuple({c, constr("M.u")})}));
  ty = settled_around(c);
  // The variable asked for is new and not in ty, so true comes from the cycle alone. The second
  // round shows that the first walk noted nothing that would hide it.
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(occur_in(env(), var(), ty));
  EXPECT_FALSE(Types::known_settled(ty));
}

TEST_F(CtypeSettled, ChainsThatAWalkWouldCompressAreWalkedAgain) {
  // A link from the settled type to a constant constructor that is then linked in its turn.
  type_expr* k = constr("M.w");
  type_expr* a = var();
  Types::link_type(a, k);
  type_expr* ty = settled_around(a);
  settle(ty);
  type_expr* end = constr("M.x");
  // The path is now a, k, end, and a still points to k. The answer to the next check stays false,
  // but the walk has to be made again for its side effect of shortening the path.
  Types::link_type(k, end);
  EXPECT_FALSE(occur_in(env(), var(), ty));
  // The description is read straight from the node, since get_desc would follow the link and hide
  // where it points.
  EXPECT_EQ(as<Types::Tlink>(a->desc)->type, end);

  // A chain compressed by the walk that noted the type, its compression taken back.
  type_expr* b = var();
  a = var();
  end = constr("M.w");
  Types::link_type(a, b);
  Types::link_type(b, end);
  ty = settled_around(a);
  // The snapshot comes after both links and before the settling walk, so undoing from here
  // concerns the shortening of a's link and leaves the links themselves.
  Types::snapshot s = Types::snapshot_now();
  settle(ty);
  EXPECT_EQ(as<Types::Tlink>(a->desc)->type, end);
  // Takes a back from end to b. The type was noted while a pointed to end, so the next walk must
  // not stop at it and has to shorten the path once more.
  Types::undo_compress(s);
  ASSERT_EQ(as<Types::Tlink>(a->desc)->type, b);
  EXPECT_FALSE(occur_in(env(), var(), ty));
  EXPECT_EQ(as<Types::Tlink>(a->desc)->type, end);
}

TEST_F(CtypeOccur, PolyfyTurnsGenericVariablesIntoUniversalOnes) {
  type_expr* g = gen(var("a"));
  type_expr* n = var("b");
  type_expr* body = gen(arrow(g, n));
  // Only g is generic. It becomes the one universal variable, while n stays an ordinary variable
  // in the body, and so the result is reported as incomplete.
  auto [poly_ty, complete] = polyfy(env(), body, std::vector<type_expr*>{g, n});
  EXPECT_FALSE(complete);
  auto* p = as<Types::Tpoly>(Types::get_desc(poly_ty));
  ASSERT_EQ(p->univars.size(), 1u);
  auto* a = as<Types::Tarrow>(Types::get_desc(p->body));
  EXPECT_TRUE(Types::eq_type(a->arg, p->univars[0]));
  EXPECT_EQ(Types::get_desc(p->univars[0])->kind, Types::Tunivar::kind_v);
  EXPECT_TRUE(Types::eq_type(a->res, n));
  EXPECT_EQ(Types::get_desc(g)->kind, Types::Tvar::kind_v);  // the source is left alone
  // Here the only variable asked for is generic, so none is left over and the result is complete.
  auto [all, complete_all] = polyfy(env(), gen(arrow(g, g)), std::vector<type_expr*>{g});
  EXPECT_TRUE(complete_all);
  EXPECT_EQ(Types::get_desc(all)->kind, Types::Tpoly::kind_v);
}

// ---- Compatibility ----

class CtypeMcomp : public CtypeOccur {
 protected:
  // A path made of a local identifier stands for a type that compatibility treats as
  // non-aliasable: two different abstract ones can never be equal.
  const Path::t* local(std::string_view name, const Types::type_kind* kind) {
    const Path::t* p = Path::ident(Ident::create_local(name));
    declare(p, type_decl({}, kind));
    return p;
  }
  // A dotted path such as M.t names a type from elsewhere. If abstract, it may turn out to be
  // equal to another type, so it is compatible with more.
  const Path::t* outside(std::string_view name, const Types::type_kind* kind) {
    const Path::t* p = path(name);
    declare(p, type_decl({}, kind));
    return p;
  }
  // The constructors take no arguments, so two such kinds can differ only in the names and their
  // order.
  const Types::type_kind* variant_kind(std::initializer_list<const char*> names) {
    std::vector<const Types::constructor_declaration*> cs;
    for (const char* n : names) cs.push_back(constructor(n, args_tuple({})));
    return make(Types::Type_variant{.cstrs = arena().make_list(cs),
                                    .repr = Types::variant_representation::Variant_regular});
  }
  const Types::type_kind* record_kind() {
    return make(Types::Type_record{.labels = list({label("x", int_())}),
                                   .repr = constant_node<Types::Record_regular>()});
  }
  // "ok", "incompatible" or "unify".
  std::string answer(type_expr* a, type_expr* b) {
    // An exception other than these two is not caught and fails the test. A non-empty trace gets a
    // text of its own, so a row that expects "unify" also checks that the trace is empty.
    try {
      mcomp(env(), a, b);
      return "ok";
    } catch (const Incompatible&) {
      return "incompatible";
    } catch (const Unify_trace& e) {
      return e.trace.empty() ? "unify" : "unify with a trace";
    }
  }
};

TEST_F(CtypeMcomp, CompatibilityTable) {
  const Types::type_kind* abstract = constant_node<Types::Type_abstract>();
  const Path::t* t_local = local("t", abstract);
  const Path::t* u_local = local("u", abstract);
  const Path::t* m_t = outside("M.t", abstract);
  // The three variants have different paths. M.ab and N.ab list the same constructors in the same
  // order and are compatible, while M.ba has them swapped and is not: definitions are compared
  // position by position.
  const Path::t* v_ab = outside("M.ab", variant_kind({"A", "B"}));
  const Path::t* v_ab2 = outside("N.ab", variant_kind({"A", "B"}));
  const Path::t* v_ba = outside("M.ba", variant_kind({"B", "A"}));
  const Path::t* rec = outside("M.r", record_kind());
  // No row binds u, so tuple({u}) holds it free. Against a constant constructor the expected
  // failure is then a unification error and not Incompatible, whichever side it stands on.
  type_expr* u = univar();
  type_expr* a = var();
  struct mcomp_case {
    const char* what;
    type_expr* t1;
    type_expr* t2;
    const char* expected;
  };
  // The answer "ok" says that the two types may be equal for some choice of what is still open,
  // not that they are equal. Open objects with methods m and n are therefore compatible, while the
  // closed ones are not.
  const mcomp_case rows[] = {
      {"variable first", var(), tuple({int_(), int_()}), "ok"},
      {"variable second", arrow(int_(), int_()), var(), "ok"},
      {"non-aliasable abstract types", constr(t_local), constr(u_local), "incompatible"},
      {"aliasable abstract type", constr(m_t), constr(u_local), "ok"},
      {"aliasable abstract and variant", constr(m_t), constr(v_ab), "ok"},
      {"non-aliasable abstract and variant", constr(t_local), constr(v_ab), "incompatible"},
      {"variant and record", constr(v_ab), constr(rec), "incompatible"},
      {"variants in the same order", constr(v_ab), constr(v_ab2), "ok"},
      {"variants in another order", constr(v_ab), constr(v_ba), "incompatible"},
      {"tuples of different lengths", tuple({int_()}), tuple({int_(), int_()}), "incompatible"},
      {"arrow and tuple", arrow(a, a), tuple({a, a}), "incompatible"},
      {"open objects", object(field("m", int_(), var())), object(field("n", int_(), nil())), "ok"},
      {"closed objects, a public method missing", object(field("m", int_(), nil())),
       object(field("n", int_(), nil())), "incompatible"},
      {"closed objects, same method", object(field("m", constr(t_local), nil())),
       object(field("m", constr(u_local), nil())), "incompatible"},
      {"constant constructor and injective univar", constr(t_local), tuple({u}), "unify"},
      {"injective univar and constant constructor", tuple({u}), constr(m_t), "unify"},
      {"closed row and present tag",
       variant(row({{"A", Types::rf_present(std::nullopt)}}, nil(), true)),
       variant(row({{"B", Types::rf_present(std::nullopt)}}, var(), false)), "incompatible"},
      {"tag with and without argument",
       variant(row({{"A", Types::rf_present(int_())}}, var(), false)),
       variant(row({{"A", Types::rf_present(std::nullopt)}}, var(), false)), "incompatible"},
      {"tag present and either",
       variant(row({{"A", Types::rf_present(constr(t_local))}}, var(), false)),
       variant(row({{"A", Types::rf_either(std::nullopt, false, list({constr(u_local)}), false)}},
                   var(), false)),
       "incompatible"},
  };
  for (const mcomp_case& r : rows) EXPECT_EQ(answer(r.t1, r.t2), r.expected) << r.what;
  // The form that returns its result turns the incompatibility into a failure of the kind asked
  // for, with an empty trace.
  auto f = mcomp_for(trace_exn::Equality_exn, env(), constr(t_local), constr(u_local));
  ASSERT_TRUE(f.failed());
  EXPECT_EQ(f.failure().exn, trace_exn::Equality_exn);
  EXPECT_TRUE(f.failure().trace.empty());
}

TEST_F(CtypeMcomp, CompatibilityLeavesTheGraphAndEndsOnCycles) {
  type_expr* a = var();
  type_expr* x = var();
  // Both x = int -> x and y = int -> y are endless and share no node. The comparison ends only if
  // it recognises a pair of nodes that it has met before.
  Types::link_type(x, arrow(int_(), x));
  type_expr* y = var();
  Types::link_type(y, arrow(int_(), y));
  EXPECT_EQ(answer(x, y), "ok");
  type_expr* t = arrow(a, int_());
  EXPECT_EQ(answer(t, arrow(tuple({int_()}), int_())), "ok");
  // The variable was compared with a tuple and found compatible, yet it is still a variable: this
  // test binds nothing, unlike unification.
  EXPECT_EQ(Types::get_desc(a)->kind, Types::Tvar::kind_v);
}

TEST_F(CtypeMcomp, PackageConstraintsCompletedThroughPkg) {
  static type_expr* (*nondep_saved)(const Env::t*, std::span<const Ident::t* const>, type_expr*);
  nondep_saved = nondep_type_ref;
  nondep_type_ref = [](const Env::t*, std::span<const Ident::t* const>, type_expr* ty) {
    return ty;
  };
  auto lid = [&](std::string_view n) { return Longident::parse(arena(), n); };
  type_expr* t_manifest = gen(int_());
  // A public type with a body and no parameters is the kind that can complete a constraint. Its
  // body is generic, so that an instance can be taken at another level.
  known_.pkg_types["t"] = type_decl({}, constant_node<Types::Type_abstract>(), t_manifest);
  Types::type_declaration priv = *type_decl({}, constant_node<Types::Type_abstract>(), int_());
  priv.type_private = Asttypes::private_flag::Private;
  known_.pkg_types["p"] = make(std::move(priv));
  known_.pkg_types["q"] = type_decl({var()}, constant_node<Types::Type_abstract>(), int_());
  const Types::module_type* mty = make(Types::Mty_ident{.path = path("S")});
  type_expr* u = var();
  package_constraints fl1 = list<std::pair<const Longident::t*, type_expr*>>({{lid("t"), var()}});
  package_constraints fl2 = list<std::pair<const Longident::t*, type_expr*>>({{lid("u"), u}});
  // The constraint t is only in the first list, so it is added with the type from the declaration;
  // u is already in the second list and keeps its own node. Hence two entries, t and then u.
  std::optional<package_constraints> done = complete_type_list(env(), fl1, 3, mty, fl2);
  ASSERT_TRUE(done);
  ASSERT_EQ(done->size(), 2u);
  EXPECT_EQ(test::unify_env::lid_text((*done)[0].first), "t");
  EXPECT_EQ(Types::get_level((*done)[0].second), 3);  // an instance at the level asked
  EXPECT_EQ(Types::get_desc((*done)[0].second)->kind, Types::Tconstr::kind_v);
  EXPECT_EQ((*done)[1].second, u);
  // Three reasons to refuse: p is private, q has a parameter and absent is not declared.
  for (const char* name : {"p", "q", "absent"}) {
    package_constraints one =
        list<std::pair<const Longident::t*, type_expr*>>({{lid(name), var()}});
    EXPECT_FALSE(complete_type_list(env(), one, 1, mty, {})) << name;
  }
  // With the last argument true, a name without a declaration no longer makes the completion fail.
  EXPECT_TRUE(complete_type_list(
      env(), list<std::pair<const Longident::t*, type_expr*>>({{lid("absent"), var()}}), 1, mty, {},
      true));
  // Completing at level 3 must not leave the current level raised.
  EXPECT_EQ(*current_level, 1);
  // Same path and unifiable constraints: no subtyping test needed (its cell asserts).
  int calls = 0;
  // Stands in for the unification of the constraint types: it counts its calls, checks that the
  // two lists are of one length and reports success.
  auto unify_list = [&](arena_list<type_expr*> l1, arena_list<type_expr*> l2) {
    ++calls;
    EXPECT_EQ(l1.size(), l2.size());
    return outcome<void, trace_failure>();
  };
  package_constraints c1 = list<std::pair<const Longident::t*, type_expr*>>({{lid("t"), var()}});
  package_constraints c2 = list<std::pair<const Longident::t*, type_expr*>>({{lid("t"), var()}});
  auto r = unify_package(env(), unify_list, 1, path("S"), c1, 1, path("S"), c2);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value());
  // One call is enough, with the types of both constraint lists handed over together.
  EXPECT_EQ(calls, 1);
  nondep_type_ref = nondep_saved;
}

TEST(CtypeLongident, ConcatAndOrder) {
  Arena& a = Typing_arena::current();
  const Longident::t* pkg = Longident::parse(a, "Pkg");
  EXPECT_EQ(test::unify_env::lid_text(concat_longident(pkg, Longident::parse(a, "A.t"))),
            "Pkg.A.t");
  EXPECT_LT(compare_longident(Longident::parse(a, "t"), Longident::parse(a, "u")), 0);
  // A plain name sorts before a dotted one whatever the letters, although z would come after A by
  // itself.
  EXPECT_LT(compare_longident(Longident::parse(a, "z"), Longident::parse(a, "A.a")), 0);
  EXPECT_EQ(compare_longident(Longident::parse(a, "A.t"), Longident::parse(a, "A.t")), 0);
}

}  // namespace
}  // namespace tavik::ctype_occur_test
