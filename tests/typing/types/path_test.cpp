/*
 * Checks paths built from three shapes: an identifier, a name after a dot, and one path applied to
 * another. Small builders assemble the inputs, and most tests walk a table of rows whose expected
 * values sit beside the paths, streaming the path's name into a failure so the row can be found.
 * Equality, order, scope, search and printing are checked by structure, so equal paths are often
 * built twice on purpose. The printing test depends on a global flag and the copying test on the
 * current arena, so these two set that state up themselves.
 */
#include "tavik/typing/types/path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/typing/idents.h"
#include "tavik/utils/clflags.h"

namespace tavik {
namespace {

using test::local;
using test::scoped;
using test::global;

const Path::t* pid(const Ident::t* id) { return Path::ident(id); }
const Path::t* dot(const Path::t* p, const char* name) { return Path::dot(p, name); }
const Path::t* app(const Path::t* f, const Path::t* a) { return Path::apply(f, a); }

// Reduces identifiers to their bare names so that a failed comparison prints readable text. Stamps
// and scopes are dropped, so x/1 and x/2 would look alike here.
std::vector<std::string> names(const std::vector<const Ident::t*>& ids) {
  std::vector<std::string> out;
  for (const Ident::t* id : ids) out.push_back(Ident::name(id).str());
  return out;
}

TEST(Path, SameAndCompare) {
  const Path::t *x1 = pid(local("x", 1)), *x2 = pid(local("x", 2)), *m = pid(global("M"));
  struct row {
    const Path::t *a, *b;
    bool same;
    int64_t compare;
  };
  // The expected compare value is exact, not just a sign. Between identifiers of one name it is
  // the difference of the stamps: 12 against 5 gives 7, and 1 against 2 gives -1. In the row with
  // x2.a and x1.z the prefixes already differ by 2 - 1 = 1, so the names a and z never decide.
  const row rows[] = {
      // Equal names, different stamps: not the same, ordered by stamp.
      {x1, x2, false, -1},
      {pid(local("x", 12)), pid(local("x", 5)), false, 7},
      {x1, pid(local("x", 1)), true, 0},
      {x1, x1, true, 0},
      // identifier < dot < application
      {m, dot(m, "t"), false, -1},
      {app(m, m), dot(m, "t"), false, 1},
      // Dots: prefixes first, then component names byte by byte.
      {dot(m, "t"), dot(m, "t"), true, 0},
      {dot(m, "u"), dot(m, "t"), false, 1},
      {dot(x2, "a"), dot(x1, "z"), false, 1},
      // Applications: functors first, then arguments.
      {app(m, x1), app(m, x1), true, 0},
      {app(m, x1), app(m, x2), false, -1},
      {app(x1, m), app(x2, m), false, -1},
  };
  for (const row& r : rows) {
    EXPECT_EQ(Path::same(r.a, r.b), r.same) << Path::name(r.a) << " " << Path::name(r.b);
    EXPECT_EQ(Path::compare(r.a, r.b), r.compare) << Path::name(r.a) << " " << Path::name(r.b);
  }
}

TEST(Path, Scope) {
  const Path::t* f = pid(global("F"));
  struct row {
    const Path::t* p;
    int64_t scope;
  };
  // An application takes the larger scope of its two sides: G at 9 applied to Y at 4 gives 9. A
  // dot adds nothing and passes on the scope of its prefix. A local identifier counts as the
  // highest scope and a global one as the lowest, which is why F never hides the scope of its
  // argument.
  const row rows[] = {
      {app(f, pid(scoped("X", 1, 7))), 7},
      {app(f, pid(local("X", 1))), Ident::highest_scope},
      {dot(pid(scoped("M", 1, 3)), "t"), 3},
      {dot(app(pid(scoped("G", 1, 9)), pid(scoped("Y", 2, 4))), "t"), 9},
      {f, Ident::lowest_scope},
  };
  for (const row& r : rows) EXPECT_EQ(Path::scope(r.p), r.scope) << Path::name(r.p);
}

TEST(Path, TakingApart) {
  const Path::t* m = pid(global("M"));
  const Path::t* x = pid(global("X"));
  const Path::t* mfxt = dot(app(dot(m, "F"), x), "t");  // M.F(X).t
  const Path::t* abc = dot(dot(pid(global("A")), "B"), "c");

  // Flattening gives a head identifier plus a list of component names, a form with no place for an
  // argument, so a path with an application inside yields no value.
  EXPECT_FALSE(Path::flatten(mfxt).has_value());
  auto flat = Path::flatten(abc);
  ASSERT_TRUE(flat.has_value());
  EXPECT_EQ(Ident::name(flat->first), "A");
  std::vector<std::string> components(flat->second.begin(), flat->second.end());
  EXPECT_EQ(components, (std::vector<std::string>{"B", "c"}));

  // The heads of an application are those of the functor followed by those of the argument. For
  // M.F(X).t that gives M, then X, while F and t are components and are left out.
  EXPECT_EQ(names(Path::heads(mfxt)), (std::vector<std::string>{"M", "X"}));
  EXPECT_EQ(names(Path::heads(dot(app(pid(global("F")), x), "t"))),
            (std::vector<std::string>{"F", "X"}));
  EXPECT_EQ(Ident::name(Path::head(abc)), "A");
  // An application has no single head, so asking for one raises an assertion failure, where heads
  // would return a list.
  EXPECT_THROW(Path::head(app(m, x)), Assert_failure);

  // For an application the last name comes from the argument, so F(X) gives X. The constructor
  // classification tested below relies on this.
  EXPECT_EQ(Path::last(app(pid(global("F")), x)), "X");
  EXPECT_EQ(Path::last(abc), "c");
  EXPECT_EQ(Path::last(m), "M");
}

TEST(Path, FindFree) {
  const Ident::t *a = local("a", 1), *b = local("b", 2), *c = local("c", 3);
  const Path::t* p = dot(app(pid(b), pid(a)), "t");
  // The list holds a second identifier built with the name and stamp of a, so a match has to come
  // from comparing identifiers and the result shows which of the two is handed back.
  std::vector<const Ident::t*> ids{local("a", 1), c};
  auto found = Path::find_free_opt(ids, p);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, ids[0]);  // the list's identifier, not the path's
  // The functor's answer comes first.
  std::vector<const Ident::t*> both{a, b};
  // Although a stands first in the list, b is returned, because the path b(a).t is searched from
  // its functor and the order of the list does not matter.
  EXPECT_EQ(*Path::find_free_opt(both, p), b);
  // The name b alone is not enough: stamp 9 does not match the b in the path, whose stamp is 2.
  EXPECT_FALSE(Path::exists_free(std::vector<const Ident::t*>{c, local("b", 9)}, p));
  EXPECT_TRUE(Path::exists_free(std::vector<const Ident::t*>{c, local("b", 2)}, p));
}

TEST(Path, Names) {
  const Path::t* abc = dot(dot(pid(global("A")), "B"), "c");
  const Path::t* fxt = dot(app(pid(global("F")), pid(global("X"))), "t");
  const Path::t* mplus = dot(pid(global("M")), "+");
  // The caller decides through this predicate which names need parentheses. Without it the
  // operator is printed bare, as in M.+ above.
  auto operators = [](std::string_view s) { return s == "+"; };
  EXPECT_EQ(Path::name(abc), "A.B.c");
  EXPECT_EQ(Path::name(fxt), "F(X).t");
  EXPECT_EQ(Path::name(mplus), "M.+");
  EXPECT_EQ(Path::name(mplus, operators), "M.( + )");
  EXPECT_EQ(Path::name(pid(local("x", 4))), "x");  // no stamp
}

class PathState : public test::Fresh_state {};

TEST_F(PathState, Printing) {
  // Shows three parts of the printed form: a global identifier is followed by an exclamation mark,
  // a stamp by a slash before it, and a scope is put in brackets. The flag removes only the stamp,
  // so X/12[3] becomes X[3].
  const Path::t* p = dot(app(pid(global("F")), pid(scoped("X", 12, 3))), "t");
  Clflags::unique_ids = true;
  EXPECT_EQ(Format::asprintf("%a", Path::print, p), "F!(X/12[3]).t");
  Clflags::unique_ids = false;
  EXPECT_EQ(Format::asprintf("%a", Path::print, p), "F!(X[3]).t");
  EXPECT_EQ(Format::asprintf("%a", Path::print, dot(pid(local("m", 2)), "x")), "m.x");
}

TEST(Path, ConstructorTypaths) {
  const Path::t* t = pid(local("t", 1));
  const Path::t* m = pid(global("M"));
  struct row {
    const Path::t* p;
    size_t kind;  // Regular, Extension, Local_extension, Constructor
  };
  // The case of the last name and of the prefix's last name choose the kind: t.C has a lower-case
  // prefix and is a constructor of type t, while M.C is an extension in module M. The number is
  // the index in the variant, so reordering its alternatives breaks this table.
  const row rows[] = {
      {dot(t, "C"), 3},
      {dot(m, "C"), 1},
      {pid(local("C", 2)), 2},
      {dot(m, "t"), 0},
      {t, 0},
      {app(m, m), 0},
      {dot(app(pid(global("F")), m), "C"), 1},  // the prefix's last name is M
      {pid(local("", 3)), 0},                   // an empty name is not capitalised
      {dot(m, ""), 0},
  };
  for (const row& r : rows) {
    Path::typath k = Path::constructor_typath(r.p);
    EXPECT_EQ(k.index(), r.kind) << Path::name(r.p);
    EXPECT_EQ(Path::is_constructor_typath(r.p), r.kind != 0) << Path::name(r.p);
  }
  auto c = std::get<Path::Constructor>(Path::constructor_typath(dot(t, "C")));
  EXPECT_EQ(c.type_path, t);
  EXPECT_EQ(c.name, "C");
  auto e = std::get<Path::Extension>(Path::constructor_typath(dot(m, "C")));
  EXPECT_EQ(e.module_path, m);
}

TEST(Path, IsUident) {
  struct row {
    const char* name;
    bool upper;
  };
  // The first byte decides. An underscore, a byte outside ASCII such as \xc3, and an empty name do
  // not count as upper case.
  const row rows[] = {{"Foo", true}, {"A", true},          {"Z", true}, {"foo", false},
                      {"_A", false}, {"\xc3\x89t", false}, {"", false}};
  for (const row& r : rows) EXPECT_EQ(Path::is_uident(r.name), r.upper) << r.name;
}

TEST(Path, SetsAndMapsOrderByCompare) {
  const Path::t *x1 = pid(local("x", 1)), *x2 = pid(local("x", 2)), *m = pid(global("M"));
  // Adding x/1 a second time as a new node leaves one entry, since membership follows compare and
  // not addresses.
  Path::Set::t s = Path::Set::t().add(dot(m, "t")).add(x2).add(x1).add(pid(local("x", 1)));
  std::vector<std::string> order;
  s.iter([&](const Path::t* p) {
    order.push_back(Path::name(p) + "/" +
                    std::to_string(p->kind == Path::Path_ident::kind_v
                                       ? Ident::stamp(as<Path::Path_ident>(p)->ident)
                                       : -1));
  });
  EXPECT_EQ(order, (std::vector<std::string>{"x/1", "x/2", "M.t/-1"}));
  Path::Map::t<int> mp = Path::Map::t<int>().add(x1, 1);
  EXPECT_EQ(*mp.find_opt(pid(local("x", 1))), 1);
}

// A lasting copy lives in the current arena: what is there already, or lives for the run, is
// shared; the rest (identifiers included) is copied, and the copy is the same path.
TEST(Path, ALastingCopyLivesInTheCurrentArena) {
  // Both arenas are declared before the scopes that use them, so they are destroyed after those
  // scopes have ended.
  Arena elsewhere, here;
  const Path::t* m = pid(global("M"));  // the run's: outside any scope
  const Path::t *f, *arg;
  {
    Typing_arena::scope in(elsewhere);
    f = dot(m, "F");
    arg = pid(scoped("A", 3, 1));
  }
  Typing_arena::scope in(here);
  // The outer node is made in the current arena but its two children belong to the other one, so
  // the copy has to look below the top node.
  const Path::t* p = app(f, arg);
  const Path::t* copy = Path::lasting_copy(p);
  EXPECT_TRUE(Path::same(copy, p));
  EXPECT_EQ(Path::scope(copy), Path::scope(p));
  const auto* a = as<Path::Path_apply>(copy);
  EXPECT_NE(a->functor, f);
  EXPECT_EQ(as<Path::Path_dot>(a->functor)->prefix, m);
  EXPECT_TRUE(here.owns(a->functor));
  // The identifier inside the argument was made in the other arena too. Copying just the path node
  // around it would leave a pointer into memory that goes away with that arena.
  EXPECT_TRUE(here.owns(a->argument) && here.owns(as<Path::Path_ident>(a->argument)->ident));
  EXPECT_EQ(Path::lasting_copy(m), m);
  // Everything reachable from the copy now lives here, so a second call returns the same pointer.
  EXPECT_EQ(Path::lasting_copy(copy), copy);
}

}  // namespace
}  // namespace tavik
