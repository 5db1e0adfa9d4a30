// Unification: traces of failures, variables and the occur check, labels, objects, variant rows,
// the entry points and pattern-mode unification with local equations.
#include "tavik/typing/algebra/ctype_unify.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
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

namespace tavik::ctype_unify_test {
namespace {

using namespace Ctype;
using Errortrace::expanded_type;
using Errortrace::position;
using Types::type_expr;
using namespace test::types;
using test::types::field;
using test::types::row;

using expanded_trace = Errortrace::trace<expanded_type>;

// Shared helpers for the tests below. The three constructor helpers use predefined paths; tests
// that compare traces by node keep the result in a local and use that same node in the expected
// trace.
class CtypeUnify : public test::unify_env::Unify_fixture {
 protected:
  type_expr* int_() { return constr(Predef::path_int); }
  type_expr* string_() { return constr(Predef::path_string); }
  type_expr* list_of(type_expr* t) { return constr(Predef::path_list, {t}); }
  // The trace of the failure of unify.
  expanded_trace failure(type_expr* t1, type_expr* t2) {
    // Runs the unification and hands back the trace carried by Unify, so a test can compare it
    // with an expected trace in one expression. Success is the unexpected case here and falls
    // through to the reported failure.
    try {
      unify(env(), t1, t2);
    } catch (const Unify& e) {
      return e.error;
    }
    // ADD_FAILURE records the failure and lets the function go on, which a function returning a
    // value needs: the fatal FAIL contains a plain return and compiles only in void functions.
    ADD_FAILURE() << "unified";
    return {};
  }
  // Both sides get a trivial expansion, so this matches only trace elements whose types were not
  // expanded to something else. A test that goes through an abbreviation has to look at ty and
  // expanded separately.
  static Errortrace::elt<expanded_type> diff(type_expr* a, type_expr* b) {
    return Errortrace::Diff<expanded_type>{
        {Errortrace::trivial_expansion(a), Errortrace::trivial_expansion(b)}};
  }
  static Errortrace::elt<expanded_type> variant_elt(Errortrace::variant v) {
    return Errortrace::Variant{std::move(v)};
  }
  // Without an argument this is a bare tag: present() gives A, present(i) gives A of i.
  static const Types::row_field* present(std::optional<type_expr*> t = std::nullopt) {
    return Types::rf_present(t);
  }
  // The second argument passed to rf_either is true exactly when the list is empty, so the flag
  // and the argument list cannot disagree: either({x}) passes false with a list of one.
  static const Types::row_field* either(std::initializer_list<type_expr*> ts) {
    return Types::rf_either(std::nullopt, ts.size() == 0, list(ts), false);
  }
};

TEST_F(CtypeUnify, ListsOfDifferentTypesFailOutermostFirst) {
  type_expr* i = int_();
  type_expr* s = string_();
  type_expr* il = list_of(i);
  type_expr* sl = list_of(s);
  EXPECT_EQ(failure(il, sl), (expanded_trace{diff(il, sl), diff(i, s)}));
  // The same failure through an abbreviation on the first side only: sides swapped back.
  type_expr* a = constr("M.a");
  // M.a abbreviates int list, so unifying it with string list has to expand the first side before
  // the elements int and string can meet.
  declare(path("M.a"), type_decl({}, constant_node<Types::Type_abstract>(), list_of(int_())));
  type_expr* sl2 = list_of(string_());
  expanded_trace t = failure(a, sl2);
  ASSERT_EQ(t.size(), 2u);
  auto* top = std::get_if<Errortrace::Diff<expanded_type>>(&t[0]);
  ASSERT_TRUE(top);
  // The outer element keeps the abbreviation as it was given in ty and its expansion in expanded.
  // Losing ty would make error messages show the expansion instead of what was written.
  EXPECT_EQ(top->diff.got.ty, a);
  EXPECT_EQ(Types::get_desc(top->diff.got.expanded)->kind, Types::Tconstr::kind_v);
  auto* inner = std::get_if<Errortrace::Diff<expanded_type>>(&t[1]);
  ASSERT_TRUE(inner);
  // Checks the direction of the inner pair: int came from the first argument and must be reported
  // as got. If the sides stayed swapped after the expansion, this would read string and the next
  // check int.
  EXPECT_EQ(Path::name(as<Types::Tconstr>(Types::get_desc(inner->diff.got.ty))->path), "int");
  EXPECT_EQ(Path::name(as<Types::Tconstr>(Types::get_desc(inner->diff.expected.ty))->path),
            "string");
}

TEST_F(CtypeUnify, FailedUnificationUndoesOnlyPathCompressions) {
  // top -> mid -> int meets int (read, so compressed, and linked), then int meets string.
  type_expr* i = int_();
  type_expr* mid = link(i);
  type_expr* top = link(mid);
  type_expr* i2 = int_();
  (void)failure(tuple({top, int_()}), tuple({i2, string_()}));
  // Reads desc directly, because get_desc follows links and would hide the difference between top
  // pointing to mid and top pointing straight to i. It must also run before the eq_type check,
  // which reads through the links itself.
  EXPECT_EQ(as<Types::Tlink>(top->desc)->type, mid);  // compression taken back
  EXPECT_TRUE(Types::eq_type(top, i2));               // the rest of the failed attempt stays
}

TEST_F(CtypeUnify, VariablesAndTheOccurCheck) {
  type_expr* a = var();
  type_expr* t = arrow(a, int_());
  // The occur check adds its own element after the pair that was being unified, naming the
  // variable and the type that contains it. The next check makes sure the failed attempt left the
  // variable unbound.
  EXPECT_EQ(failure(a, t), (expanded_trace{diff(a, t), Errortrace::Rec_occur{a, t}}));
  EXPECT_EQ(Types::get_desc(a)->kind, Types::Tvar::kind_v);
  // A variable takes the other side's lower level.
  type_expr* b = var(std::nullopt, 5);
  type_expr* c = var(std::nullopt, 2);
  // The tuple and the b inside it are both at level 5, while c is at level 2. Binding c must bring
  // the whole type down to 2, so b changes level although it is never passed to unify itself.
  type_expr* u = Types::newty2(5, Types::make_desc(Types::Ttuple{.types = list({b})}));
  unify(env(), c, u);
  EXPECT_TRUE(Types::eq_type(c, u));
  EXPECT_EQ(Types::get_level(b), 2);
  // Unifying a type with itself changes nothing.
  type_expr* d = var();
  // Covers both entry points, since either one could otherwise link a variable to itself and make
  // every later walk along that link endless.
  unify(env(), d, d);
  unify_var(env(), d, d);
  EXPECT_EQ(Types::get_desc(d)->kind, Types::Tvar::kind_v);
}

TEST_F(CtypeUnify, UnifyVarLinksOrFallsBackOnFullUnification) {
  type_expr* p = var();
  // The parameter does not occur in the manifest: M.drop applied to anything expands to int. So a
  // variable that appears only as its argument does not really occur in the type.
  declare(path("M.drop"), type_decl({p}, constant_node<Types::Type_abstract>(), int_()));
  type_expr* a = var();
  type_expr* dropped = constr("M.drop", {a});
  unify_var(env(), a, dropped);  // the abbreviation is expanded: no cycle
  EXPECT_EQ(Types::get_desc(a)->kind, Types::Tconstr::kind_v);
  type_expr* b = var();
  // Here the variable is a component of a tuple, which no expansion can remove. Called directly,
  // unify_var must report the same two-element trace that unify gives for a cycle.
  type_expr* t = tuple({b});
  try {
    unify_var(env(), b, t);
    ADD_FAILURE();
  } catch (const Unify& e) {
    EXPECT_EQ(e.error, (expanded_trace{diff(b, t), Errortrace::Rec_occur{b, t}}));
  }
  type_expr* c = var();
  unify_var(env(), c, int_());
  EXPECT_EQ(Types::get_desc(c)->kind, Types::Tconstr::kind_v);
  // Code that calls through this pointer must reach the real function, so the pointer has to be
  // set by the time a test runs.
  EXPECT_EQ(unify_var_ref, &unify_var);
}

// The graph reachable from the roots as stored, links included: nodes numbered by first visit,
// with kind, level, scope and what they point to.
std::string raw_graph(std::initializer_list<type_expr*> roots) {
  std::map<type_expr*, size_t> num;
  std::vector<type_expr*> order;
  // Gives a node its number at the first visit and queues it for printing. A node already numbered
  // is not queued again, which is what ends the loop on cyclic graphs and makes sharing visible as
  // a repeated number.
  auto number = [&](type_expr* t) {
    auto [it, fresh] = num.try_emplace(t, order.size());
    if (fresh) order.push_back(t);
    return std::to_string(it->second);
  };
  // The roots are numbered first, so v is 0 and t is 1 in raw_graph({v, t}), or both are 0 when
  // they are the same node.
  for (type_expr* r : roots) number(r);
  std::string out;
  // Runs by index because the body appends to order through number: the vector may reallocate,
  // which would invalidate iterators, and the size has to be read again on each round.
  for (size_t i = 0; i < order.size(); ++i) {
    type_expr* t = order[i];
    // Takes the stored description, not the one behind the links. A link is printed as a node of
    // its own, and printing must not compress the chains it is meant to show.
    const Types::type_desc* d = t->desc;
    out += std::to_string(i) + ":" + std::to_string(static_cast<int>(d->kind)) + " L" +
           std::to_string(t->level) + " S" + std::to_string(t->scope);
    auto add = [&](type_expr* s) { out += " " + number(s); };
    switch (d->kind) {
      case Types::Tlink::kind_v: add(as<Types::Tlink>(d)->type); break;
      case Types::Tarrow::kind_v:
        add(as<Types::Tarrow>(d)->arg);
        add(as<Types::Tarrow>(d)->res);
        break;
      case Types::Ttuple::kind_v:
        for (type_expr* s : as<Types::Ttuple>(d)->types) add(s);
        break;
      case Types::Tconstr::kind_v:
        out += " " + Path::name(as<Types::Tconstr>(d)->path);
        for (type_expr* s : as<Types::Tconstr>(d)->args) add(s);
        break;
      case Types::Tpoly::kind_v:
        add(as<Types::Tpoly>(d)->body);
        for (type_expr* s : as<Types::Tpoly>(d)->univars) add(s);
        break;
      case Types::Tobject::kind_v: add(as<Types::Tobject>(d)->fields); break;
      case Types::Tfield::kind_v:
        add(as<Types::Tfield>(d)->type);
        add(as<Types::Tfield>(d)->rest);
        break;
      case Types::Tvar::kind_v:
        if (as<Types::Tvar>(d)->name) out += " '" + std::string(as<Types::Tvar>(d)->name->view());
        break;
      // Kinds not listed print only kind, level and scope, and what they point to is not followed.
      // A new bind_case using such a type needs its own case here before differences below it can
      // show up.
      default: break;
    }
    out += "\n";
  }
  return out;
}

// unify_var, and unify where it binds a variable, bind a small type of the common kinds without
// their walks: the graph must come out as the walks leave it (links, compressions, levels,
// scopes, nodes made, what an older snapshot undoes, the last-snapshot id), also where the
// short way gives up half-way. So must unify_fresh_var, which most often makes no variable,
// against unify_var of a variable made for it: the ids of the nodes made after it included.
TEST_F(CtypeUnify, VariablesBoundAtOnceLeaveWhatTheWalksLeave) {
  // Two links, because a single link already points at its target and leaves nothing to shorten.
  // After a compression the outer link points to t directly, which changes the printed graph.
  auto chain = [](type_expr* t) { return link(link(t)); };
  auto at = [](int level, type_expr* t) { return test::ctype::at_level(t, level); };
  auto phantom = [&] {
    // Declares M.ph with one parameter of null variance and the manifest int, so the argument
    // plays no part in the expansion. The two empty-variance cases below need this before they
    // build their type.
    type_expr* p = var();
    declare(path("M.ph"),
            make(Types::type_declaration{.type_params = list({p}),
                                         .type_arity = 1,
                                         .type_kind = constant_node<Types::Type_abstract>(),
                                         .type_private = Asttypes::private_flag::Public,
                                         .type_manifest = int_(),
                                         .type_variance = list({Types::Variance::null}),
                                         .type_separability = list({Types::Separability::t::Ind}),
                                         .type_is_newtype = false,
                                         .type_expansion_scope = 0,
                                         .type_loc = Location::none,
                                         .type_attributes = {},
                                         .type_immediate = Type_immediacy::t::Unknown,
                                         .type_unboxed_default = false,
                                         .type_uid = Shape::Uid::internal}));
  };
  // Declared again for each run, so that no run meets what expanding them memoised before.
  auto scoped = [&] {
    // The path has scope 5 and its declaration the manifest int, so where a variable's level is
    // too low for the constructor there is still an expansion to fall back on.
    const Path::t* p = Path::ident(Ident::create_scoped(5, "sc"));
    declare(p, type_decl({}, constant_node<Types::Type_abstract>(), int_()));
    return p;
  };
  // Declares the abbreviation and applies it to arg in one step; expanding the result gives int
  // and drops arg altogether.
  auto drop = [&](type_expr* arg) {
    type_expr* p = var();
    declare(path("M.drop"), type_decl({p}, constant_node<Types::Type_abstract>(), int_()));
    return constr("M.drop", {arg});
  };
  struct bind_case {
    const char* what;
    // Builds the variable to bind and the type to bind it to. It is a function and not a stored
    // pair because a run changes the graph, so each run needs types of its own.
    std::function<std::pair<type_expr*, type_expr*>()> make;
  };
  const bind_case cases[] = {
      {"a constant above",
       [&] {
         return std::pair{var(), at(3, int_())};
       }},
      {"an arrow lowered",
       [&] {
         return std::pair{var(), at(3, arrow(at(3, int_()), var(std::nullopt, 3)))};
       }},
      {"chains compressed",
       [&] {
         // Puts chains in three places, in front of the arrow and in front of each of its sides,
         // so a missed compression at any of them changes the graph.
         type_expr* a = at(2, arrow(chain(at(2, int_())), chain(var("x", 2))));
         return std::pair{var(), chain(a)};
       }},
      {"a shared node",
       [&] {
         // The chain to the variable is reached three times, once from the tuple and twice from
         // the arrow. Lowering it and compressing the links must come out the same however often
         // it is met.
         type_expr* x = chain(var(std::nullopt, 3));
         return std::pair{var(), at(3, tuple({x, at(3, arrow(x, x))}))};
       }},
      {"a low part under a constructor",
       [&] {
         // The arrow is at level 1, already below the variable's level 2, so lowering has no
         // reason to enter it. The chain inside it shows in the graph whether some walk went there
         // all the same.
         type_expr* low = at(1, arrow(chain(at(1, int_())), var()));
         return std::pair{var(std::nullopt, 2),
                          at(3, list_of(at(3, tuple({low, var(std::nullopt, 3)}))))};
       }},
      {"found beside a low part under a constructor",
       [&] {
         // The variable is found only after the low part has been passed, so the attempt ends in
         // the middle of the type and whatever was already changed has to match.
         type_expr* v = var(std::nullopt, 2);
         type_expr* low = at(1, arrow(chain(at(1, int_())), var()));
         return std::pair{v, at(3, constr("M.pair", {low, chain(v)}))};
       }},
      {"found after a chain",
       [&] {
         // The chain to int is met before the variable itself. Its compression happens, or does
         // not, before the cycle is noticed, and both ways must agree on that.
         type_expr* v = var();
         return std::pair{v, tuple({chain(int_()), chain(v)})};
       }},
      {"found under an abbreviation that drops it",
       [&] {
         // The variable occurs only in an argument that the expansion discards, so finding it is
         // no final answer: the type must be looked at again once M.drop is expanded.
         type_expr* v = var();
         return std::pair{v, at(2, drop(at(2, arrow(chain(int_()), chain(v)))))};
       }},
      {"a polymorphic type",
       [&] {
         type_expr* u = univar("u");
         return std::pair{
             var(), test::ctype::gen(
                        poly(test::ctype::gen(arrow(u, chain(test::ctype::gen(int_())))), {u}))};
       }},
      {"a free universal variable",
       [&] { return std::pair{var(), at(3, arrow(univar("u"), int_()))}; }},
      {"a scope above the level",
       [&] {
         type_expr* t = at(3, int_());
         Types::set_scope(t, 2);
         return std::pair{var(), t};
       }},
      {"a scope raised",
       [&] {
         // The variable carries scope 2 and the arrow is given none, so binding has to carry the
         // scope over to the arrow.
         type_expr* v = var(std::nullopt, 4);
         Types::set_scope(v, 2);
         return std::pair{v, at(3, arrow(int_(), int_()))};
       }},
      {"a constructor younger than the level",
       [&] {
         return std::pair{var(), at(6, arrow(at(6, constr(scoped())), int_()))};
       }},
      {"an argument of empty variance above",
       [&] {
         phantom();
         return std::pair{var(), at(3, constr("M.ph", {var(std::nullopt, 3)}))};
       }},
      {"an argument of empty variance below",
       [&] {
         phantom();
         return std::pair{var(std::nullopt, 2), at(3, constr("M.ph", {var()}))};
       }},
      {"an object",
       [&] {
         return std::pair{var(), at(3, arrow(object(field("m", int_(), nil())), int_()))};
       }},
      {"two variables",
       [&] {
         // One variable is named and at level 1, the other unnamed, at level 4 and behind links.
         // The graph prints names and levels, so it shows which of them survives the binding.
         return std::pair{var("a", 1), chain(var(std::nullopt, 4))};
       }},
      {"a cycle through a tuple",
       [&] {
         type_expr* x = var(std::nullopt, 3);
         type_expr* t = at(3, tuple({int_(), x}));
         // Links the variable inside the tuple back to the tuple, so the type contains itself. A
         // walk that does not remember visited nodes would never end here.
         Types::link_type(x, t);
         return std::pair{var(), t};
       }},
      {"a cycle through a constructor",
       [&] {
         type_expr* x = var(std::nullopt, 3);
         type_expr* t = at(3, list_of(x));
         Types::link_type(x, t);
         return std::pair{var(), at(3, arrow(int_(), t))};
       }},
      {"a type over the budget",
       [&] {
         type_expr* t = var(std::nullopt, 3);
         // Each round adds one constructor and two links, so 80 rounds make 240 nodes on top of
         // the variable, and the short way has to give up before it has seen them all.
         for (int i = 0; i < 80; ++i) t = at(3, list_of(chain(t)));
         return std::pair{var(), t};
       }},
  };
  // var calls unify_var directly, unify lets the variable be met inside an arrow, and fresh binds
  // a new variable in place of the one the case made.
  enum class way { var, unify, fresh };
  auto run = [&](const bind_case& c, bool at_once, bool older_snapshot, way w) {
    // Selects the short way or the walks for this run. It is set on each run, so the two runs
    // compared by one EXPECT_EQ may be evaluated in either order.
    detail::bind_at_once = at_once;
    auto [v, t] = c.make();
    // A fresh variable is none of the case's: the case's own is left out of the graph.
    if (w == way::fresh) v = t;
    // Taken after the types are made and before anything is unified; the backtrack below must
    // bring the graph back to exactly this text.
    const std::string before = raw_graph({v, t});
    std::optional<Btype::snapshot> snap;
    if (older_snapshot) snap = Btype::snapshot_now();
    type_expr* probe = var();  // newer than the snapshot: a later change is logged only if
                               // unify_var moved the last-snapshot id
    const int64_t made = Types::last_node_id();
    std::string out;
    try {
      switch (w) {
        case way::var: unify_var(env(), v, t); break;
        // The surrounding arrows and constants are made after the node count is read, but equally
        // in both runs, so they do not disturb the comparison.
        case way::unify: unify(env(), arrow(v, int_()), arrow(t, int_())); break;
        case way::fresh:
          if (at_once)
            unify_fresh_var(env(), t);
          else
            unify_var(env(), newvar(), t);
          break;
      }
      out = "bound";
    } catch (const Unify& e) {
      // Only the length of the trace is compared, because the two runs work on different nodes and
      // their traces could not be equal by node.
      out = "Unify of " + std::to_string(e.error.size());
    }
    out +=
        ", " + std::to_string(Types::last_node_id() - made) + " nodes made\n" + raw_graph({v, t});
    if (older_snapshot) {
      // Moves the probe to level 7 before going back. If the last-snapshot id has not moved since
      // the probe was made, the change is not logged and the probe stays at 7; if it has moved,
      // the backtrack restores the old level. The printed level therefore tells the two apart.
      Types::set_level(probe, 7);
      Btype::backtrack(*snap);
      out += raw_graph({v, t}) == before ? "undone" : "not undone";
      out += ", probe at " + std::to_string(probe->level);
    }
    detail::bind_at_once = true;
    return out;
  };
  // Each case runs in six combinations, two for the snapshot times three ways of binding, and
  // twice in each: once with the short way and once with the walks as the reference.
  for (const bind_case& c : cases)
    for (bool older : {false, true})
      for (way w : {way::var, way::unify, way::fresh})
        EXPECT_EQ(run(c, true, older, w), run(c, false, older, w))
            << c.what << (w == way::unify ? " (unify)" : w == way::fresh ? " (fresh)" : "");
}

TEST_F(CtypeUnify, ArrowLabels) {
  struct label_case {
    const Asttypes::arg_label* l1;
    const Asttypes::arg_label* l2;
    // Whether the unification is expected to succeed with the no_labels flag off and with it on.
    // For x against no label that is false and true; for an optional x against no label it is
    // false both times.
    bool plain, nolabels;
  };
  const label_case cases[] = {
      {labelled("x"), labelled("x"), true, true},  {labelled("x"), nolabel(), false, true},
      {labelled("x"), labelled("y"), false, true}, {optional("x"), nolabel(), false, false},
      {optional("x"), optional("x"), true, true},
  };
  for (const label_case& c : cases) {
    for (bool nolabels : {false, true}) {
      Clflags::no_labels = nolabels;
      bool ok = true;
      try {
        // Apart from the labels the two arrows always unify, since the variable just takes int. A
        // failure can therefore only come from the labels.
        unify(env(), arrow(int_(), int_(), c.l1), arrow(var(), int_(), c.l2));
      } catch (const Unify&) {
        ok = false;
      }
      EXPECT_EQ(ok, nolabels ? c.nolabels : c.plain) << Btype::label_name(c.l1) << nolabels;
    }
  }
  // The flag is global, so it has to be off again before another test runs. The checks in the loop
  // are non-fatal, so this line is reached even when one of them fails.
  Clflags::no_labels = false;
}

TEST_F(CtypeUnify, ObjectsUnifyByMethodName) {
  const Types::field_kind* k = Types::field_private();
  type_expr* a = var();
  // The methods stand in a different order on the two sides, so they have to be paired by name. b
  // has the undecided kind k here and is public in o2, so unifying settles k as public.
  type_expr* o1 = object(field("a", int_(), field("b", a, var(), k)));
  type_expr* o2 = object(field("b", string_(), field("a", int_(), var())));
  unify(env(), o1, o2);
  EXPECT_EQ(Types::field_kind_repr(k), Types::field_kind_view::Fpublic);
  EXPECT_EQ(Path::name(as<Types::Tconstr>(Types::get_desc(a))->path), "string");
  // A clash inside a method names it.
  type_expr* i = int_();
  type_expr* s = string_();
  expanded_trace t = failure(object(field("m", i, nil())), object(field("m", s, nil())));
  ASSERT_GE(t.size(), 2u);
  EXPECT_EQ(t[1], (Errortrace::elt<expanded_type>{
                      Errortrace::incompatible_fields(interned_string("m"), i, s)}));
}

TEST_F(CtypeUnify, ClosingObjectRows) {
  const Types::field_kind* k = Types::field_private();
  // The first object is closed and lacks n. That is accepted only because the kind of n is still
  // undecided: k is settled as absent instead of the method being reported missing.
  unify(env(), object(field("m", int_(), nil())),
        object(field("m", int_(), field("n", int_(), var(), k))));
  EXPECT_EQ(Types::field_kind_repr(k), Types::field_kind_view::Fabsent);
  type_expr* o1 = object(field("m", int_(), nil()));
  // The same shape as the accepted case above, with the dummy method in place of n. This one may
  // not be made absent, so closing the object fails with an element of its own.
  type_expr* o2 =
      object(field("m", int_(), field(Btype::dummy_method, int_(), var(), Types::field_private())));
  expanded_trace t = failure(o1, o2);
  EXPECT_EQ(t.back(),
            (Errortrace::elt<expanded_type>{Errortrace::Obj{Errortrace::Self_cannot_be_closed{}}}));
  // Here n has no private kind to turn absent, so it counts as missing, and the position names the
  // side that lacks it, the first.
  expanded_trace missing = failure(object(field("m", int_(), nil())),
                                   object(field("m", int_(), field("n", int_(), var()))));
  EXPECT_EQ(missing.back(),
            (Errortrace::elt<expanded_type>{Errortrace::Obj{
                Errortrace::Missing_field{position::First, interned_string("n")}}}));
  // A row that is a constructor meets the end of a chain.
  type_expr* n = nil();
  // The position in Abstract_row points at the side holding the constructor, so it is Second here
  // and First when the arguments are exchanged below.
  type_expr* c = constr("M.t");
  EXPECT_EQ(failure(n, c).back(), (Errortrace::elt<expanded_type>{Errortrace::Obj{
                                      Errortrace::Abstract_row{position::Second}}}));
  EXPECT_EQ(
      failure(constr("M.t"), nil()).back(),
      (Errortrace::elt<expanded_type>{Errortrace::Obj{Errortrace::Abstract_row{position::First}}}));
}

TEST_F(CtypeUnify, RowVariableNames) {
  type_expr* low = var("low", 1);
  type_expr* high = var("high", 3);
  // The name comes from the variable of lower level, wherever it stands: low is at 1 and high at
  // 3, so low wins although it is passed second. At equal levels the first one passed gives the
  // name.
  type_expr* r = make_rowvar(1, false, high, false, low);
  EXPECT_EQ(*as<Types::Tvar>(Types::get_desc(r))->name, interned_string("low"));
  type_expr* tie1 = var("first", 2);
  type_expr* tie2 = var("second", 2);
  EXPECT_EQ(*as<Types::Tvar>(Types::get_desc(make_rowvar(2, false, tie1, false, tie2)))->name,
            interned_string("first"));
  type_expr* unnamed = var();
  type_expr* named_rest = var("r");
  // With the flag set for the second variable, that very node is returned instead of a new one.
  // Having no name, it takes over r from the other side.
  EXPECT_EQ(make_rowvar(1, false, named_rest, true, unnamed), unnamed);
  EXPECT_EQ(*as<Types::Tvar>(Types::get_desc(unnamed))->name, interned_string("r"));
}

TEST_F(CtypeUnify, VariantRowFailures) {
  const Types::fixed_explanation* rigid = constant_node<Types::Rigid>();
  struct row_case {
    const char* what;
    const Types::row_desc* r1;
    const Types::row_desc* r2;
    Errortrace::variant expected;
  };
  // The last two cases start from the same rigid open row and differ in what the other side asks
  // of it: to take the tag B, or to be closed. The position is First in both, the side that
  // refuses.
  const row_case cases[] = {
      {"no intersection", row({{"A", present()}}, nil(), true),
       row({{"B", present()}}, nil(), true), Errortrace::No_intersection{}},
      {"tags not allowed", row({{"A", present()}}, nil(), true),
       row({{"A", present()}, {"B", present()}}, var(), false),
       Errortrace::Tags_not_allowed{position::First, {}}},
      {"fixed row gets a tag", row({{"A", present()}}, var(), false, rigid),
       row({{"A", present()}, {"B", present()}}, var(), false),
       Errortrace::Fixed_row{position::First, Errortrace::Cannot_add_tags{{interned_string("B")}},
                             rigid}},
      {"fixed row closed", row({{"A", present()}}, var(), false, rigid),
       row({{"A", present()}}, nil(), true),
       Errortrace::Fixed_row{position::First, Errortrace::Cannot_be_closed{}, rigid}},
  };
  for (const row_case& c : cases) {
    expanded_trace t = failure(variant(c.r1), variant(c.r2));
    ASSERT_EQ(t.size(), 2u) << c.what;
    auto* v = std::get_if<Errortrace::Variant>(&t[1]);
    ASSERT_TRUE(v) << c.what;
    // The table leaves the tag list empty for this variant, because its entries hold more than the
    // name. The test compares the position and the name of the single tag by hand.
    if (auto* tags = std::get_if<Errortrace::Tags_not_allowed>(&v->variant)) {
      EXPECT_EQ(tags->pos, position::First);
      ASSERT_EQ(tags->tags.size(), 1u);
      EXPECT_EQ(tags->tags[0].first, interned_string("B"));
    } else {
      EXPECT_EQ(v->variant, c.expected) << c.what;
    }
  }
  // A clash inside a tag names it.
  type_expr* i = int_();
  type_expr* s = string_();
  expanded_trace t = failure(variant(row({{"A", present(i)}}, var(), false)),
                             variant(row({{"A", present(s)}}, var(), false)));
  // Three levels: the two variants, the tag A, then the two argument types that clash.
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[1], variant_elt(Errortrace::Incompatible_types_for{interned_string("A")}));
  EXPECT_EQ(t[2], diff(i, s));
}

TEST_F(CtypeUnify, EitherFieldsShareTheirExtension) {
  type_expr* x = var();
  type_expr* y = var();
  // f1 allows only x and f2 both x and y. Neither row is fixed, so the fields can be merged: they
  // end up with a common extension, and reading f1 afterwards shows two argument types.
  const Types::row_field* f1 = either({x});
  const Types::row_field* f2 = either({x, y});
  unify(env(), variant(row({{"A", f1}}, var(), false)), variant(row({{"A", f2}}, var(), false)));
  EXPECT_TRUE(Types::eq_row_field_ext(f1, f2));
  // Kept in a local because get_if returns a pointer into the variant, which has to outlive the
  // checks made through it.
  Types::row_field_view view1 = Types::row_field_repr(f1);
  auto* v1 = std::get_if<Types::Row_either>(&view1);
  ASSERT_TRUE(v1);
  EXPECT_EQ(v1->arg_types.size(), 2u);  // y added to the first side's view
  // With a fixed side, arguments of equal lists are unified pairwise.
  type_expr* z = var();
  const Types::row_field* g1 = either({z});
  const Types::row_field* g2 = either({int_()});
  // The rigid row cannot gain arguments, so z is unified with int instead of int being added
  // beside it.
  unify(env(), variant(row({{"A", g1}}, var(), false, constant_node<Types::Rigid>())),
        variant(row({{"A", g2}}, var(), false)));
  EXPECT_TRUE(Types::eq_row_field_ext(g1, g2));
  EXPECT_EQ(Types::get_desc(z)->kind, Types::Tconstr::kind_v);
}

TEST_F(CtypeUnify, TagsWithOneHashCollide) {
  // The test means nothing unless the two names hash alike, so this precondition is fatal: without
  // a collision, two open rows would simply gain each other's tag.
  ASSERT_EQ(Btype::hash_variant("Tdnctwrq"), Btype::hash_variant("Tsbusnjd"));
  try {
    unify(env(), variant(row({{"Tdnctwrq", present()}}, var(), false)),
          variant(row({{"Tsbusnjd", present()}}, var(), false)));
    ADD_FAILURE();
  } catch (const Tags& e) {
    // The exception carries the second side's tag in l1 and the first side's in l2, the reverse of
    // the argument order.
    EXPECT_EQ(e.l1, "Tsbusnjd");
    EXPECT_EQ(e.l2, "Tdnctwrq");
  }
}

TEST_F(CtypeUnify, PolymorphicTypes) {
  type_expr* u = univar();
  type_expr* v = univar();
  // The two types differ only in which bound variable they use, so u is paired with v and the
  // bodies agree.
  unify(env(), poly(arrow(u, u), {u}), poly(arrow(v, v), {v}));
  type_expr* w1 = univar();
  type_expr* w2 = univar();
  type_expr* w3 = univar();
  // w1 would have to stand for both w2 and w3, which one pairing cannot do. The pairs are kept in
  // a global, so the check below makes sure the failure did not leave any behind.
  expanded_trace t = failure(poly(arrow(w1, w1), {w1}), poly(arrow(w2, w3), {w2, w3}));
  EXPECT_FALSE(t.empty());
  EXPECT_TRUE(univar_pairs.empty());
}

// ---- Pattern mode and local equations ----

class CtypeUnifyGadt : public CtypeUnify {
 protected:
  // A locally abstract type, at the expansion scope given.
  const Path::t* newtype(std::string_view name, int scope) {
    const Path::t* p = Path::ident(Ident::create_scoped(scope, name));
    // A copy, so that the two fields set below change only this declaration and not the one
    // type_decl returned.
    Types::type_declaration d = *type_decl({});
    d.type_is_newtype = true;
    d.type_expansion_scope = scope;
    declare(p, make(std::move(d)));
    return p;
  }
};

TEST_F(CtypeUnifyGadt, EquationsAreAddedAndTheStateCleaned) {
  const Path::t* t = newtype("t", 3);
  // The environment is passed by address: adding an equation puts a new environment in cell, while
  // env() stays as it was.
  const Env::t* cell = env();
  type_expr* lhs = constr(t);
  type_expr* rhs = int_();
  Btype::Node_pairs::t equated = unify_gadt(2, false, &cell, lhs, rhs);
  EXPECT_NE(cell, env());
  ASSERT_EQ(known_.equations.size(), 1u);
  EXPECT_EQ(known_.equations[0].first, Path::name(t));
  ASSERT_EQ(equated.pairs.size(), 1u);
  // The table holds representatives, so the expected node is looked up through repr and not
  // compared with lhs as written.
  EXPECT_EQ(equated.pairs[0].first, Types::repr(lhs));
  EXPECT_TRUE(unify_eq_set().pairs.empty());
  EXPECT_EQ(gadt_equations_level, std::nullopt);
  EXPECT_EQ(unification_mode, unification_mode_t::Expression);
  // A failure cleans up too.
  const Env::t* cell2 = env();
  // An arrow and a tuple have no common instance, so no equation can help. The three globals
  // checked below must be back to their resting values although the call left by an exception.
  EXPECT_THROW(unify_gadt(2, false, &cell2, arrow(int_(), int_()), tuple({int_()})), Unify);
  EXPECT_TRUE(unify_eq_set().pairs.empty());
  EXPECT_EQ(gadt_equations_level, std::nullopt);
  EXPECT_EQ(unification_mode, unification_mode_t::Expression);
}

TEST_F(CtypeUnifyGadt, PatternModeVariantsAreReifiedOrChecked) {
  // Lambdas, because unifying changes the rows; the second use further down needs types that no
  // earlier call has touched.
  auto closed_a = [] { return variant(row({{"A", present()}}, nil(), true)); };
  auto closed_b = [] { return variant(row({{"B", present()}}, nil(), true)); };
  gadt_equations_level = 1;  // reification enters its abstract types there
  const Env::t* cell = env();
  type_expr* a1 = closed_a();
  type_expr* a2 = closed_b();
  // With equations forbidden, two closed rows without a common tag must go through without an
  // exception; the same pair throws further down, where equations are allowed.
  set_mode_pattern(Forbidden{}, false, false, [&] { unify_cell(&cell, a1, a2); });
  // Equations allowed: a compatible pair that does not unify (a fixed row given a tag) is
  // recorded; an incompatible one (two closed rows without a common tag) fails.
  Btype::Node_pairs::t equated = Btype::create(0);
  // The rigid row has A only and the other side also asks for B, so plain unification fails. The
  // two are still compatible, so the pair is recorded in equated and the call returns.
  type_expr* b1 = variant(row({{"A", present()}}, var(), false, constant_node<Types::Rigid>()));
  type_expr* b2 = variant(row({{"A", present()}, {"B", present()}}, var(), false));
  set_mode_pattern(Allowed{&equated}, false, false, [&] { unify_cell(&cell, b1, b2); });
  EXPECT_EQ(equated.pairs.size(), 1u);
  Btype::Node_pairs::t equated2 = Btype::create(0);
  type_expr* c1 = closed_a();
  type_expr* c2 = closed_b();
  EXPECT_THROW(
      set_mode_pattern(Allowed{&equated2}, false, false, [&] { unify_cell(&cell, c1, c2); }),
      Unify);
  // This test calls set_mode_pattern directly instead of going through unify_gadt, which cleans up
  // after itself, so the set and the level have to be reset by hand.
  Btype::Node_pairs::clear(unify_eq_set());
  gadt_equations_level = std::nullopt;
}

}  // namespace
}  // namespace tavik::ctype_unify_test
