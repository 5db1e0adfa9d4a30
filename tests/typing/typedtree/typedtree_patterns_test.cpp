// Operations over typed patterns: categories, the order of immediate sub-patterns, deep
// traversal and search, bound variables, renaming and the split of computation patterns.
#include "tavik/typing/typedtree/typedtree_patterns.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tavik/parsing/longident.h"
#include "tests/support/global_state.h"
#include "tests/typing/idents.h"
#include "tests/typing/type_nodes.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"

namespace tavik::typedtree_patterns_test {
namespace {

namespace T = Typedtree;
using T::pattern;
using T::pattern_category;

// Adds nothing to its base. Googletest builds a new fixture object for each test, so what the base
// sets up and takes down surrounds every test separately.
class TypedtreePatterns : public test::Fresh_state {};

// ---- building small patterns ----

template <class N>
N* make(N&& n) {
  // For an lvalue the return type would be a pointer to a reference, which does not exist, so only
  // temporaries are accepted and the move cannot empty a caller's object. The node belongs to the
  // current arena and is not deleted by the tests.
  return Typing_arena::current().make(std::move(n));
}
// The array behind an initializer_list dies with the full expression that made it, so a node that
// outlives the call needs a list held by the arena.
arena_list<const pattern*> pats(std::initializer_list<const pattern*> l) {
  return Typing_arena::current().make_list(l);
}
arena_string text(std::string_view s) { return Typing_arena::current().make_string(s); }

// Everything but the starting line number comes from Location::none, so n is what sets two of
// these locations apart.
Location::t line(int n) {
  Lexing::position start = Location::none.start_pos();
  start.line_number = n;
  return Location::t(start, Location::none.end_pos(), Location::none.ghost());
}

// Every pattern gets its own location and type, so that tests can tell which node fields came
// from.
int next_line = 1;
// The counter is not reset between tests, so a pattern's line depends on how many were built
// before it. Tests should compare locations with one another and not with fixed numbers. Extras,
// attributes and the environment are left at their defaults.
const pattern* pat(const T::pattern_desc* d, Types::type_expr* ty = nullptr) {
  return make(
      pattern{.pat_desc = d, .pat_loc = line(next_line++), .pat_type = ty ? ty : test::var()});
}

const pattern* any() { return pat(constant_node<T::Tpat_any>()); }
// Takes an existing identifier, so several patterns can bind the very same variable, as the
// renaming tests need. The written name is copied from the identifier at this point; the two can
// differ later, once the identifier is replaced.
const pattern* var(const Ident::t* id) {
  return pat(make(T::Tpat_var{.id = id, .name = T::mknoloc(text(id->name.view()))}));
}
// Each call creates a new identifier. Two calls with "x" give variables that print alike but are
// not equal, so use the overload above when they must be the same one.
const pattern* var(const char* name) { return var(Ident::create_local(name)); }
const pattern* alias(const pattern* p, const Ident::t* id) {
  return pat(make(T::Tpat_alias{.pat = p, .id = id, .name = T::mknoloc(text(id->name.view()))}));
}
const pattern* alias(const pattern* p, const char* name) {
  return alias(p, Ident::create_local(name));
}
const pattern* tuple(std::initializer_list<const pattern*> ps) {
  return pat(make(T::Tpat_tuple{.pats = pats(ps)}));
}
const pattern* cstr(const char* name, std::initializer_list<const pattern*> ps = {}) {
  auto* lid = make(Longident::Lid_simple{.name = text(name)});
  // The template argument is spelled out because lid points to the derived Lid_simple while the
  // field holds a pointer to the base Longident::t; deduction would pick the wrong type. The
  // remaining fields of the constructor pattern keep their defaults.
  return pat(
      make(T::Tpat_construct{.lid = T::mknoloc<const Longident::t*>(lid), .args = pats(ps)}));
}
// The underscore is needed because "or" is an operator token in C++. The row is left unset.
const pattern* or_(const pattern* a, const pattern* b) {
  return pat(make(T::Tpat_or{.left = a, .right = b}));
}
const pattern* value(const pattern* p) { return pat(make(T::Tpat_value{.pat = p})); }
const pattern* exn(const pattern* p) { return pat(make(T::Tpat_exception{.pat = p})); }

// A pattern written back as text: variables by name, constructors by their last name.
std::string show(const pattern* p) {
  // Calls show again for each element, so nested lists are written out to any depth. An empty list
  // gives an empty string.
  auto list = [](const arena_list<const pattern*>& ps, const char* sep) {
    std::string out;
    for (const pattern* q : ps) out += (out.empty() ? "" : sep) + show(q);
    return out;
  };
  const T::pattern_desc* d = p->pat_desc;
  switch (d->kind) {
    case T::Tpat_any::kind_v: return "_";
    // Prints the identifier's name and not the written name stored beside it. This is how a
    // renamed variable shows its new name, for example "xr" for a pattern still written "x".
    case T::Tpat_var::kind_v: return as<T::Tpat_var>(d)->id->name.str();
    case T::Tpat_alias::kind_v:
      // Aliases and or-patterns carry their own parentheses, so the nesting of "(x as y)" inside
      // another pattern can be read from the text.
      return "(" + show(as<T::Tpat_alias>(d)->pat) + " as " + as<T::Tpat_alias>(d)->id->name.str() +
             ")";
    // The constant's value is not looked at: every constant prints as 1.
    case T::Tpat_constant::kind_v: return "1";
    case T::Tpat_tuple::kind_v: return "(" + list(as<T::Tpat_tuple>(d)->pats, ", ") + ")";
    // Expects the constructor's path to be a single name, as cstr builds it. Arguments are not
    // parenthesized, so K applied to "E a" prints "K E a".
    case T::Tpat_construct::kind_v: {
      auto* c = as<T::Tpat_construct>(d);
      std::string name(as<Longident::Lid_simple>(c->lid.txt)->name.view());
      return c->args.empty() ? name : name + " " + list(c->args, " ");
    }
    case T::Tpat_variant::kind_v: {
      auto* v = as<T::Tpat_variant>(d);
      return "`" + std::string(v->tag.view()) + (v->arg ? " " + show(*v->arg) : "");
    }
    // Only the sub-pattern, the third part of each field, is printed. The labels may be null in
    // these tests and are not touched.
    case T::Tpat_record::kind_v: {
      std::string out;
      for (const auto& f : as<T::Tpat_record>(d)->fields)
        out += (out.empty() ? "" : "; ") + show(std::get<2>(f));
      return "{" + out + "}";
    }
    case T::Tpat_array::kind_v: return "[|" + list(as<T::Tpat_array>(d)->pats, "; ") + "|]";
    case T::Tpat_lazy::kind_v: return "lazy " + show(as<T::Tpat_lazy>(d)->pat);
    case T::Tpat_value::kind_v: return "value " + show(as<T::Tpat_value>(d)->pat);
    case T::Tpat_exception::kind_v: return "exception " + show(as<T::Tpat_exception>(d)->pat);
    case T::Tpat_or::kind_v:
      return "(" + show(as<T::Tpat_or>(d)->left) + " | " + show(as<T::Tpat_or>(d)->right) + ")";
  }
  // Reached only by a kind that none of the cases above names.
  return "?";
}

// Identifiers are told apart here by name only; two different variables both called x look the
// same in the result. An empty list gives an empty string.
std::string names(const std::vector<const Ident::t*>& ids) {
  std::string out;
  for (const Ident::t* id : ids) out += (out.empty() ? "" : " ") + id->name.str();
  return out;
}

// ---- Categories ----

TEST_F(TypedtreePatterns, Categories) {
  // An or-pattern takes its category from its sides. A value beside an exception is fine, since
  // both are computation patterns, and an alias over A | B is still a value.
  struct {
    const pattern* p;
    pattern_category expected;
  } cases[] = {
      {any(), pattern_category::Value},
      {tuple({var("a"), any()}), pattern_category::Value},
      {or_(cstr("A"), cstr("B")), pattern_category::Value},
      {alias(or_(cstr("A"), cstr("B")), "x"), pattern_category::Value},
      {value(any()), pattern_category::Computation},
      {exn(any()), pattern_category::Computation},
      {or_(value(any()), or_(exn(cstr("E")), value(cstr("A")))), pattern_category::Computation},
  };
  for (const auto& c : cases) {
    // The category can be asked of a pattern or of its bare description, and the two must agree.
    EXPECT_EQ(T::classify_pattern(c.p), c.expected) << show(c.p);
    EXPECT_EQ(T::classify_pattern_desc(c.p->pat_desc), c.expected) << show(c.p);
  }
  // A damaged tree mixing the categories in an or-pattern is reported, not trusted.
  EXPECT_THROW(T::classify_pattern(or_(any(), exn(any()))), Assert_failure);
  // Here the right side is itself an or-pattern. Its own sides agree on Value, and the conflict
  // appears only when that result meets the Computation on the left.
  EXPECT_THROW(T::classify_pattern(or_(value(any()), or_(any(), any()))), Assert_failure);
}

TEST_F(TypedtreePatterns, AsComputationPatternWrapsAndDropsExtrasAndAttributes) {
  const T::pat_extra* extra = constant_node<T::Tpat_extra_unpack>();
  // A local copy, so that fields can be set freely. The wrapper built below points at this object,
  // which must therefore live as long as the wrapper is used.
  pattern p = *var("x");
  p.pat_extra = Typing_arena::current().make_list(
      {std::tuple<const T::pat_extra*, Location::t, T::attributes>{extra, line(90), {}}});
  // A recognizable value that is only compared, not an environment. With the default left in
  // place, the check below could not tell a copied environment from one that was never set.
  p.pat_env = reinterpret_cast<T::environment>(&p);
  const pattern* cp = T::as_computation_pattern(&p);
  ASSERT_EQ(cp->pat_desc->kind, T::Tpat_value::kind_v);
  EXPECT_EQ(as<T::Tpat_value>(cp->pat_desc)->pat, &p);
  EXPECT_EQ(cp->pat_loc, p.pat_loc);
  EXPECT_EQ(cp->pat_type, p.pat_type);
  EXPECT_EQ(cp->pat_env, p.pat_env);
  // The pattern was given one extra, so an empty list shows that the wrapper did not take it over.
  // It remains on the inner pattern, which is kept by address.
  EXPECT_TRUE(cp->pat_extra.empty());
  EXPECT_TRUE(cp->pat_attributes.empty());
  EXPECT_EQ(T::classify_pattern(cp), pattern_category::Computation);
}

// ---- Immediate sub-patterns ----

TEST_F(TypedtreePatterns, ShallowOperationsVisitEveryKindInOrder) {
  // These three nodes are shared by many of the cases, which works because neither the walk nor
  // the map changes the patterns it is given.
  const pattern *a = var("a"), *b = var("b"), *c = var("c");
  auto* row = make(T::row_cell{});
  // The fields hold b before a, so the expected "b a" follows the order of the list and not that
  // of the names. The labels are null because nothing here prints them.
  auto* record = make(T::Tpat_record{
      .fields = Typing_arena::current().make_list(
          {std::tuple<Asttypes::loc<const Longident::t*>, const Types::label_description*,
                      const pattern*>{{}, nullptr, b},
           {{}, nullptr, a}}),
      .closed = Asttypes::closed_flag::Open});
  // Several cases list their sub-patterns out of alphabetical order, so an implementation that
  // visited them in another order would not match by luck.
  struct {
    const T::pattern_desc* d;
    std::string subs;  // the immediate sub-patterns, in order
  } cases[] = {
      {constant_node<T::Tpat_any>(), ""},
      {var("x")->pat_desc, ""},
      {make(T::Tpat_constant{.value = Asttypes::Const_int{1}}), ""},
      {alias(a, "y")->pat_desc, "a"},
      {make(T::Tpat_tuple{.pats = pats({a, b, c})}), "a b c"},
      {make(T::Tpat_array{.pats = pats({c, a})}), "c a"},
      {cstr("K", {b, c})->pat_desc, "b c"},
      {make(T::Tpat_variant{.tag = text("A"), .arg = a, .row = row}), "a"},
      {make(T::Tpat_variant{.tag = text("B"), .arg = std::nullopt, .row = row}), ""},
      {record, "b a"},
      {make(T::Tpat_lazy{.pat = c}), "c"},
      {make(T::Tpat_value{.pat = a}), "a"},
      {make(T::Tpat_exception{.pat = b}), "b"},
      {make(T::Tpat_or{.left = c, .right = b}), "c b"},
  };
  for (const auto& k : cases) {
    std::string seen;
    // Only one level is visited: for (a as y) the callback sees a, and the alias's own variable is
    // not reported.
    T::shallow_iter_pattern_desc(
        [&](const pattern* p) { seen += (seen.empty() ? "" : " ") + show(p); }, k.d);
    EXPECT_EQ(seen, k.subs) << static_cast<int>(k.d->kind);

    // The map renames each sub-pattern; the order it is called in is that of the walk, but for
    // or-patterns, whose right side comes first.
    std::string mapped;
    const T::pattern_desc* m = T::shallow_map_pattern_desc(
        [&](const pattern* p) {
          // Records the patterns as they come in, in the order of the calls, while the returned
          // variables carry a prime. The first shows the order of the work, the second the place
          // each result ends up in.
          mapped += (mapped.empty() ? "" : " ") + show(p);
          return var((show(p) + "'").c_str());
        },
        k.d);
    // Nothing was mapped, so the very same node comes back and no copy is made. The checks below
    // expect a new node, and the primed text of an empty list would be a lone quote, hence the
    // continue.
    if (k.subs.empty()) {
      EXPECT_EQ(m, k.d) << "a description without sub-patterns is kept as it is";
      continue;
    }
    EXPECT_NE(m, k.d);
    EXPECT_EQ(m->kind, k.d->kind);
    // The or-pattern case has c on the left and b on the right: the walk gives "c b", while the
    // map is called with b first.
    EXPECT_EQ(mapped, k.d->kind == T::Tpat_or::kind_v ? "b c" : k.subs);
    std::string after;
    T::shallow_iter_pattern_desc(
        [&](const pattern* p) { after += (after.empty() ? "" : " ") + show(p); }, m);
    std::string primed;
    // Puts a prime before each space, and the comparison below adds the last one: "b c" becomes
    // "b' c'". For the or-pattern this is "c' b'", so the results keep their sides although the
    // right one was computed first.
    for (char ch : k.subs) primed += ch == ' ' ? std::string("' ") : std::string(1, ch);
    EXPECT_EQ(after, primed + "'");
  }
}

TEST_F(TypedtreePatterns, ShallowMapKeepsTheOtherFields) {
  auto* row = make(T::row_cell{});
  auto* v = make(T::Tpat_variant{.tag = text("A"), .arg = any(), .row = row});
  auto* mv =
      as<T::Tpat_variant>(T::shallow_map_pattern_desc([](const pattern* p) { return p; }, v));
  // The callback returns each pattern unchanged, yet a new description is built. A caller cannot
  // use the node's address to learn whether anything changed.
  EXPECT_NE(mv, v);
  EXPECT_EQ(mv->tag, v->tag);
  EXPECT_EQ(mv->row, row) << "the row cell stays shared";

  const Ident::t* y = Ident::create_local("y");
  auto* al = as<T::Tpat_alias>(alias(any(), y)->pat_desc);
  auto* mal =
      as<T::Tpat_alias>(T::shallow_map_pattern_desc([](const pattern*) { return var("z"); }, al));
  // The map replaces the pattern under the alias and leaves the alias's own identifier alone.
  // Renaming bound variables is the work of alpha_pat.
  EXPECT_EQ(mal->id, y);
  EXPECT_EQ(show(mal->pat), "z");

  auto* c = as<T::Tpat_construct>(cstr("K", {any()})->pat_desc);
  auto* mc =
      as<T::Tpat_construct>(T::shallow_map_pattern_desc([](const pattern* p) { return p; }, c));
  // These compare pointers: the path and the untouched argument are carried into the new node and
  // not rebuilt.
  EXPECT_EQ(mc->lid.txt, c->lid.txt);
  EXPECT_EQ(mc->args[0], c->args[0]);

  auto* rt = make(T::Tpat_record{
      .fields = Typing_arena::current().make_list(
          {std::tuple<Asttypes::loc<const Longident::t*>, const Types::label_description*,
                      const pattern*>{{}, nullptr, any()}}),
      .closed = Asttypes::closed_flag::Open});
  // The open flag belongs to the record pattern itself and not to a field, so it has to be copied
  // separately when the field list is rebuilt.
  EXPECT_EQ(as<T::Tpat_record>(T::shallow_map_pattern_desc([](const pattern* p) { return p; }, rt))
                ->closed,
            Asttypes::closed_flag::Open);
}

// ---- Deep traversal ----

TEST_F(TypedtreePatterns, DeepTraversalIsPreOrderAndSkipsComputationPatternsWhenAsked) {
  // exception (E a | F) | value (b as c, lazy d)
  const pattern* p =
      or_(exn(or_(cstr("E", {var("a")}), cstr("F"))),
          value(tuple({alias(var("b"), "c"), pat(make(T::Tpat_lazy{.pat = var("d")}))})));
  // Both walks run over the same pattern and write down what they visit, so the two lists differ
  // exactly by the computation patterns.
  std::vector<std::string> all, values;
  T::iter_general_pattern([&](const pattern* q) { all.push_back(show(q)); }, p);
  T::iter_pattern([&](const pattern* q) { values.push_back(show(q)); }, p);
  std::vector<std::string> expected_all = {show(p),
                                           "exception (E a | F)",
                                           "(E a | F)",
                                           "E a",
                                           "a",
                                           "F",
                                           "value ((b as c), lazy d)",
                                           "((b as c), lazy d)",
                                           "(b as c)",
                                           "b",
                                           "lazy d",
                                           "d"};
  EXPECT_EQ(all, expected_all);
  // Nine of the twelve patterns remain. The outer or-pattern, "exception" and "value" are left
  // out, but the walk still goes on below them. The or-pattern under "exception" is a value
  // pattern and stays.
  std::vector<std::string> expected_values = {
      "(E a | F)", "E a", "a", "F", "((b as c), lazy d)", "(b as c)", "b", "lazy d", "d"};
  EXPECT_EQ(values, expected_values);
}

TEST_F(TypedtreePatterns, SearchesStopAtTheFirstMatchAndNest) {
  const pattern* p = tuple({var("a"), tuple({var("b"), var("c")}), var("d")});
  std::vector<std::string> tested;
  EXPECT_TRUE(T::exists_general_pattern(
      [&](const pattern* q) {
        tested.push_back(show(q));
        return show(q) == "b";
      },
      p));
  // Four of the six patterns are tested. The search goes into the inner tuple before its right
  // neighbour and ends at b, so c and d are never passed to the predicate.
  EXPECT_EQ(tested, (std::vector<std::string>{"(a, (b, c), d)", "a", "(b, c)", "b"}));
  EXPECT_FALSE(T::exists_general_pattern([](const pattern*) { return false; }, p));

  // A search inside the predicate of another does not end the outer one.
  int outer = 0;
  EXPECT_FALSE(T::exists_general_pattern(
      [&](const pattern* q) {
        ++outer;
        // The inner search succeeds at its first pattern each time, so it stops early once for
        // every step of the outer one. If that stop reached the outer search, the outer would
        // return true or end before its last pattern.
        EXPECT_TRUE(T::exists_general_pattern([](const pattern*) { return true; }, q));
        return false;
      },
      p));
  // All six patterns were visited: two tuples and four variables.
  EXPECT_EQ(outer, 6);

  auto always = [](const pattern*) { return true; };
  // The match here is the wildcard inside, since the wrapper around it is not offered to the
  // predicate.
  EXPECT_TRUE(T::exists_pattern(always, value(any())));
  EXPECT_TRUE(T::exists_pattern(always, exn(any())));
  // Computation patterns themselves never count.
  auto is_computation = [](const pattern* q) {
    return T::classify_pattern(q) == pattern_category::Computation;
  };
  EXPECT_TRUE(T::exists_general_pattern(is_computation, value(any())));
  // The pattern contains three computation patterns, the or-pattern and its two sides, but the
  // predicate is given only the two wildcards, which are values.
  EXPECT_FALSE(T::exists_pattern(is_computation, or_(value(any()), exn(any()))));
}

// ---- Bound variables ----

TEST_F(TypedtreePatterns, BoundVariablesInBindingOrder) {
  // An alias comes after everything it covers, so ((a as b), _) as c gives a, b, c. An or-pattern
  // contributes the variables of one side only: x appears once although each side here binds an
  // identifier of its own.
  struct {
    const pattern* p;
    const char* expected;
  } cases[] = {
      {tuple({var("a"), alias(var("b"), "c")}), "a b c"},
      {or_(cstr("A", {var("x")}), cstr("B", {var("x")})), "x"},
      {alias(tuple({alias(var("a"), "b"), any()}), "c"), "a b c"},
      {or_(value(var("v")), exn(var("v"))), "v"},
      {cstr("N"), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names(T::pat_bound_idents(c.p)), c.expected) << show(c.p);
    std::vector<const Ident::t*> ids;
    // Inserting each element at the front undoes the reversal: c, b, a is turned back into a, b,
    // c.
    for (const auto& b : T::rev_pat_bound_idents_full(c.p)) ids.insert(ids.begin(), b.id);
    EXPECT_EQ(names(ids), c.expected) << "the reversed list, turned back";
  }

  // The type reported is that of the pattern that binds: the variable's, or the alias's.
  const pattern* a = var("a");
  const pattern* b_as = alias(a, "b");
  auto full = T::pat_bound_idents_full(b_as);
  // Ends the test on failure, because the lines below index into the list.
  ASSERT_EQ(full.size(), 2u);
  // The variable and the alias were built by separate calls and have different types, so these two
  // checks would notice if the types were exchanged.
  EXPECT_EQ(full[0].type, a->pat_type);
  EXPECT_EQ(full[1].type, b_as->pat_type);
  EXPECT_EQ(full[1].name.txt.view(), "b");
  // The function reverses what it is given, so a list in binding order comes out backwards.
  EXPECT_EQ(names(T::rev_only_idents(full)), "b a");

  auto vb = [](const pattern* p) { return make(T::value_binding{.vb_pat = p}); };
  // The wildcard in the middle binds nothing and must leave no gap between the variables of its
  // neighbours.
  auto vbs = Typing_arena::current().make_list<const T::value_binding*>(
      {vb(tuple({var("x"), var("y")})), vb(any()), vb(alias(var("z"), "w"))});
  EXPECT_EQ(names(T::let_bound_idents(vbs)), "x y z w");
  std::vector<const Ident::t*> ids;
  for (const auto& b : T::let_bound_idents_full(vbs)) ids.push_back(b.id);
  EXPECT_EQ(names(ids), "x y z w");
  // Two reversals cancel out: the reversed list w, z, y, x becomes x, y, z, w again.
  EXPECT_EQ(names(T::rev_only_idents(T::rev_let_bound_idents_full(vbs))), "x y z w");
}

// ---- Renaming ----

TEST_F(TypedtreePatterns, AlphaVarComparesIdentifiersStructurally) {
  const Ident::t* x = Ident::create_local("x");
  const Ident::t* x1 = Ident::create_local("x1");
  const Ident::t* x2 = Ident::create_local("x2");
  // Another node for the same identifier; and one with the same name but another stamp.
  auto* copy = make(Ident::Local{*as<Ident::Local>(x)});
  const Ident::t* other_x = Ident::create_local("x");
  // The same identifier is listed twice on purpose. The search runs from the front, so the later
  // pair for x is never reached.
  std::vector<std::pair<const Ident::t*, const Ident::t*>> env = {{x, x1}, {x, x2}};
  EXPECT_EQ(T::alpha_var(env, x), x1) << "the first binding counts";
  // The copy lies at another address, so a lookup that compared pointers would miss it.
  EXPECT_EQ(T::alpha_var(env, copy), x1);
  EXPECT_THROW(T::alpha_var(env, other_x), Not_found);
  EXPECT_THROW(T::alpha_var({}, x), Not_found);
  // Differs from the next identifier only in the last number, so the failed lookup below can be
  // due to nothing else.
  const Ident::t* scoped = test::scoped("s", 7, 3);
  const Ident::t* rescoped = test::scoped("s", 7, 4);
  std::vector<std::pair<const Ident::t*, const Ident::t*>> senv = {{scoped, x1}};
  EXPECT_EQ(T::alpha_var(senv, test::scoped("s", 7, 3)), x1);
  EXPECT_THROW(T::alpha_var(senv, rescoped), Not_found) << "the scope is part of the identifier";
}

TEST_F(TypedtreePatterns, AlphaPatRenamesDropsAndRemovesAliases) {
  const Ident::t* x = Ident::create_local("x");
  const Ident::t* xr = Ident::create_local("xr");
  const Ident::t* y = Ident::create_local("y");
  const Ident::t* yr = Ident::create_local("yr");
  // An identifier missing from the list is not kept as it was but dropped: a variable becomes a
  // wildcard and an alias gives way to the pattern under it. With this list, y is such an
  // identifier.
  std::vector<std::pair<const Ident::t*, const Ident::t*>> only_x = {{x, xr}};
  std::vector<std::pair<const Ident::t*, const Ident::t*>> both = {{x, xr}, {y, yr}};

  // (x as y) renaming x only: x's pattern, renamed; the alias is gone.
  const pattern* px = var(x);
  // With the alias removed, the result stands for the inner pattern, so the location and type
  // expected below are those of px and not of the alias.
  const pattern* r = T::alpha_pat(only_x, alias(px, y));
  EXPECT_EQ(show(r), "xr");
  EXPECT_EQ(r->pat_loc, px->pat_loc);
  EXPECT_EQ(r->pat_type, px->pat_type);
  EXPECT_EQ(as<T::Tpat_var>(r->pat_desc)->name.txt.view(), "x") << "the written name stays";

  const pattern* xy = alias(px, y);
  const pattern* r2 = T::alpha_pat(both, xy);
  EXPECT_EQ(show(r2), "(xr as yr)");
  // Both names are found, so the alias survives and the result keeps the alias's own location.
  EXPECT_EQ(r2->pat_loc, xy->pat_loc);

  // Each pattern is renamed twice, with x alone and with an empty list. In the last case y is
  // missing, so its variable turns into "_" and the alias on y vanishes, leaving "value (_ as
  // xr)"; without x, the outer alias goes too.
  struct {
    const pattern* p;
    const char* with_x;
    const char* with_nothing;
  } cases[] = {
      {tuple({var(x), alias(cstr("K", {var(y)}), x)}), "(xr, (K _ as xr))", "(_, K _)"},
      {or_(cstr("A", {var(x)}), cstr("B", {var(x)})), "(A xr | B xr)", "(A _ | B _)"},
      {value(alias(alias(var(y), y), x)), "value (_ as xr)", "value _"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(T::alpha_pat(only_x, c.p)), c.with_x) << show(c.p);
    const pattern* renamed = T::alpha_pat({}, c.p);
    EXPECT_EQ(show(renamed), c.with_nothing) << show(c.p);
    // This holds because no case has an alias at the top. A dropped alias there would yield the
    // location of the pattern below it.
    EXPECT_EQ(renamed->pat_loc, c.p->pat_loc);
    // With nothing to rename to, no variable is left: the pattern still has its shape but binds
    // nothing.
    EXPECT_TRUE(T::pat_bound_idents(renamed).empty());
  }
}

// ---- Splitting ----

TEST_F(TypedtreePatterns, SplitPatternSeparatesValuesAndExceptions) {
  // Either half may be absent, which is shown as "-". A half that is present comes back without
  // its "value" or "exception" wrapper.
  auto split = [](const pattern* cp) {
    auto [vals, exns] = T::split_pattern(cp);
    return std::pair{vals ? show(*vals) : "-", exns ? show(*exns) : "-"};
  };
  using shown = std::pair<std::string, std::string>;
  EXPECT_EQ(split(value(cstr("A"))), (shown{"A", "-"}));
  EXPECT_EQ(split(exn(cstr("E"))), (shown{"-", "E"}));
  EXPECT_EQ(split(or_(value(cstr("A")), value(cstr("B")))), (shown{"(A | B)", "-"}));
  // The left side gives A and E, the right side no value and F | G. Only one side has a value, so
  // A needs no or-pattern; both have exceptions, so these are joined, left before right.
  EXPECT_EQ(split(or_(or_(exn(cstr("E")), value(cstr("A"))), or_(exn(cstr("F")), exn(cstr("G"))))),
            (shown{"A", "(E | (F | G))"}));

  // exception E | Some x | exception F
  Types::type_expr* whole_type = test::var();
  const pattern* some_x = cstr("Some", {var("x")});
  const pattern* e = exn(cstr("E"));
  // Copied into a local so that its type can be set to one the test knows. The two exceptions sit
  // at different depths: F is split off in the inner or-pattern and meets E only at the outer one.
  pattern whole = *or_(e, or_(value(some_x), exn(cstr("F"))));
  whole.pat_type = whole_type;
  auto [vals, exns] = T::split_pattern(&whole);
  // The optionals are dereferenced below, so a missing half has to end the test here.
  ASSERT_TRUE(vals && exns);
  // A value pattern that stands alone is returned as the same node and not as a copy.
  EXPECT_EQ(*vals, some_x);
  EXPECT_EQ(show(*exns), "(E | F)");
  EXPECT_EQ((*exns)->pat_type, whole_type) << "the or-pattern's type, not the exception type";
  // The joined exceptions form a new pattern, which takes the location of the or-pattern where its
  // two sides met, here the whole.
  EXPECT_EQ((*exns)->pat_loc, whole.pat_loc);
  EXPECT_FALSE(as<T::Tpat_or>((*exns)->pat_desc)->row.has_value());

  // Only computation patterns can be split. A bare value pattern has to go through
  // as_computation_pattern first.
  EXPECT_THROW(T::split_pattern(cstr("A")), Assert_failure);
}

}  // namespace
}  // namespace tavik::typedtree_patterns_test
