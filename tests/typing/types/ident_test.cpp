#include "tavik/typing/types/ident.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tests/typing/idents.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/local_store.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik {
namespace {

using test::local;
using test::scoped;
using test::global;
using test::predef;

std::string printed(void (*pr)(Format::formatter&, const Ident::t*), const Ident::t* id) {
  return Format::asprintf("%a", pr, id);
}

TEST(Ident, UniqueNames) {
  struct row {
    const Ident::t* id;
    const char *unique, *toplevel;
  };
  const row rows[] = {
      {global("Foo"), "Foo_0", "Foo"},
      {local("x", 12), "x_12", "x/12"},
      {scoped("x", 12, 3), "x_12", "x/12"},
      {predef("int", 5), "int", "int"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(Ident::unique_name(r.id), r.unique);
    EXPECT_EQ(Ident::unique_toplevel_name(r.id), r.toplevel);
  }
}

class IdentState : public test::Fresh_state {};

TEST_F(IdentState, PrintingWithAndWithoutStampsAndScopes) {
  struct row {
    const Ident::t* id;
    bool unique_ids;
    const char *plain, *with_scope;
  };
  const row rows[] = {
      {scoped("x", 12, 3), true, "x/12", "x/12[3]"}, {scoped("x", 12, 3), false, "x", "x[3]"},
      {local("x", 12), true, "x/12", "x/12"},        {local("x", 12), false, "x", "x"},
      {global("Foo"), true, "Foo!", "Foo!"},         {predef("int", 5), true, "int/5!", "int/5!"},
      {predef("int", 5), false, "int!", "int!"},
  };
  for (const row& r : rows) {
    Clflags::unique_ids = r.unique_ids;
    EXPECT_EQ(printed(Ident::print, r.id), r.plain);
    EXPECT_EQ(printed(Ident::print_with_scope, r.id), r.with_scope);
  }
}

TEST(Ident, SameAndEqual) {
  struct row {
    const Ident::t *a, *b;
    bool same, equal;
  };
  const row rows[] = {
      {local("x", 1), local("x", 2), false, true},
      {local("x", 1), local("y", 1), true, false},
      {scoped("x", 1, 0), scoped("x", 2, 0), false, true},
      {scoped("x", 1, 0), scoped("x", 1, 5), true, true},
      {predef("int", 1), predef("int", 2), false, false},
      {predef("int", 1), predef("char", 1), true, true},
      {global("Foo"), global("Foo"), true, true},
      {global("Foo"), global("Bar"), false, false},
      // Kinds never meet, whatever their stamps and names.
      {local("x", 1), scoped("x", 1, 0), false, false},
      {predef("x", 0), global("x"), false, false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(Ident::same(r.a, r.b), r.same)
        << Ident::unique_name(r.a) << " " << Ident::unique_name(r.b);
    EXPECT_EQ(Ident::equal(r.a, r.b), r.equal)
        << Ident::unique_name(r.a) << " " << Ident::unique_name(r.b);
  }
}

TEST(Ident, Compare) {
  struct row {
    const Ident::t *a, *b;
    int64_t expected;
  };
  const row rows[] = {
      // Stamps compare by their difference, names only when the stamps are equal.
      {local("x", 12), local("x", 5), 7},
      {local("b", 5), local("a", 12), -7},
      {local("b", 5), local("a", 5), 1},
      {scoped("x", 3, 9), scoped("x", 5, 1), -2},
      {global("B"), global("A"), 1},
      {global("A"), global("A"), 0},
      {predef("a", 9), predef("b", 2), 1},
      // predefined < global < scoped < local
      {predef("z", 100), global("a"), -1},
      {global("z"), scoped("a", 0, 0), -1},
      {scoped("z", 100, 0), local("a", 0), -1},
      {local("a", 0), predef("z", 100), 1},
  };
  for (const row& r : rows)
    EXPECT_EQ(Ident::compare(r.a, r.b), r.expected)
        << Ident::unique_name(r.a) << " " << Ident::unique_name(r.b);
}

TEST(Ident, Hash) {
  EXPECT_EQ(Ident::hash(local("x", 12)), 'x' ^ 12);
  EXPECT_EQ(Ident::hash(global("Foo")), 'F');
  EXPECT_EQ(Ident::hash(predef("int", 7)), 'i');
  // The key generator's identifiers have empty names: no character is read.
  EXPECT_EQ(Ident::hash(local("", 3)), 0);
  EXPECT_EQ(Ident::hash(global("")), 0);
}

TEST_F(IdentState, CreationNumbersBindingsFromTheirCounters) {
  const Ident::t* a = Ident::create_local("a");
  const Ident::t* b = Ident::create_scoped(4, "b");
  const Ident::t* p = Ident::create_predef("int");
  const Ident::t* q = Ident::create_predef("char");
  const Ident::t* c = Ident::rename(b);
  EXPECT_EQ(Ident::stamp(b), Ident::stamp(a) + 1);
  EXPECT_EQ(Ident::stamp(c), Ident::stamp(a) + 2);
  // Renaming drops the scope; predefined stamps come from their own counter and are not reported.
  EXPECT_EQ(c->kind, Ident::t::kind_t::Local);
  EXPECT_EQ(Ident::name(c), "b");
  EXPECT_EQ(Ident::scope(b), 4);
  EXPECT_EQ(Ident::scope(c), Ident::highest_scope);
  EXPECT_EQ(Ident::scope(p), Ident::lowest_scope);
  EXPECT_EQ(as<Ident::Predef>(q)->stamp, as<Ident::Predef>(p)->stamp + 1);
  EXPECT_EQ(Ident::stamp(p), 0);
  EXPECT_TRUE(Ident::same(Ident::create_persistent("M"), Ident::create_persistent("M")));
  EXPECT_TRUE(Ident::persistent(Ident::create_persistent("M")));
  EXPECT_TRUE(Ident::global(p) && Ident::is_predef(p) && !Ident::persistent(p));
  EXPECT_FALSE(Ident::global(a));

  // A fresh store starts the counters again from their state after start-up.
  Local_store::with_store(Local_store::fresh(), [&] {
    EXPECT_EQ(Ident::stamp(Ident::create_local("a")), Ident::stamp(a));
    EXPECT_EQ(as<Ident::Predef>(Ident::create_predef("int"))->stamp, as<Ident::Predef>(p)->stamp);
  });
}

TEST_F(IdentState, ReinitReplaysTheStampsAfterItsFirstCall) {
  Ident::create_local("before");
  Ident::reinit();
  std::vector<int64_t> first, second;
  for (int i = 0; i < 3; ++i) first.push_back(Ident::stamp(Ident::create_local("x")));
  const Ident::t* p = Ident::create_predef("int");
  Ident::reinit();
  for (int i = 0; i < 3; ++i) second.push_back(Ident::stamp(Ident::create_local("y")));
  EXPECT_EQ(first, second);
  // The predefined counter is left alone.
  EXPECT_EQ(as<Ident::Predef>(Ident::create_predef("int"))->stamp, as<Ident::Predef>(p)->stamp + 1);
}

TEST(Ident, KeyGenerator) {
  Ident::key_generator keys = Ident::make_key_generator();
  std::vector<int64_t> stamps;
  for (const Ident::t* id : {local("x", 40), scoped("y", 41, 2), local("z", 40)}) {
    const Ident::t* key = keys(id);
    EXPECT_EQ(key->kind, Ident::t::kind_t::Local);
    EXPECT_EQ(Ident::name(key), "");
    stamps.push_back(Ident::stamp(key));
  }
  EXPECT_EQ(stamps, (std::vector<int64_t>{1, 0, -1}));
  // Each generator counts on its own.
  EXPECT_EQ(Ident::stamp(Ident::make_key_generator()(local("x", 1))), 1);
}

TEST(Ident, InternalErrorsNameTheOperation) {
  struct row {
    std::function<void()> work;
    const char* message;
  };
  const row rows[] = {
      {[] { Ident::rename(global("Foo")); }, ">> Fatal error: Ident.rename Foo\n"},
      {[] { Ident::rename(predef("int", 1)); }, ">> Fatal error: Ident.rename int\n"},
      {[] { Ident::make_key_generator()(global("Foo")); },
       ">> Fatal error: Ident.make_key_generator () Foo\n"},
  };
  for (const row& r : rows) {
    test::process_result p = test::run_forked([&] { EXPECT_THROW(r.work(), Misc::Fatal_error); });
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.err, r.message);
  }
}

TEST(Ident, OutputWritesTheUniqueName) {
  test::temp_dir dir;
  std::string file = dir.file("out");
  {
    auto oc = open_out_bin(file);
    Ident::output(*oc, local("x", 12));
    Ident::output(*oc, global("Foo"));
    oc->close();
  }
  EXPECT_EQ(test::read_file(file), "x_12Foo_0");
}

TEST(Ident, SetsAndTablesKeyOnBindings) {
  const Ident::t *x1 = local("x", 1), *x2 = local("x", 2), *g = global("G");
  Ident::Set::t s = Ident::Set::of_list({x2, g, x1, local("x", 1)});
  std::vector<int64_t> order;
  s.iter([&](const Ident::t* id) { order.push_back(Ident::stamp(id)); });
  EXPECT_EQ(order, (std::vector<int64_t>{0, 1, 2}));  // global first, then by stamp
  Ident::Tbl::t<int> tbl(8);
  tbl.add(x1, 10);
  EXPECT_EQ(*tbl.find_opt(local("x", 1)), 10);  // another object, the same binding
  EXPECT_EQ(tbl.find_opt(x2), nullptr);
}

// ---- Identifier tables ----

using table = Ident::tbl<int64_t>;

// The tree as text: "(left name right)", empty subtrees left out.
std::string shape(const Ident::tbl_detail::node* n) {
  if (!n) return "";
  return "(" + shape(n->left) + Ident::name(n->data->ident).str() + shape(n->right) + ")";
}

std::vector<std::string> folded_names(const table& t) {
  return Ident::fold_name(
      [](const Ident::t* id, int64_t, std::vector<std::string> acc) {
        acc.push_back(Ident::name(id).str());
        return acc;
      },
      t, std::vector<std::string>());
}

table add_names(table t, const std::string& names) {
  for (char c : names) t = Ident::add(local(std::string(1, c).c_str(), 1), int64_t{c}, t);
  return t;
}

TEST(IdentTbl, BalanceAndFoldOrder) {
  struct row {
    const char* names;  // added in this order
    const char* shape;
    const char* fold_order;
  };
  const row rows[] = {
      {"a", "(a)", "a"},
      {"bac", "((a)b(c))", "bca"},
      // Siblings' heights differ by at most 1: seven names in order make a full tree.
      {"abcdefg", "(((a)b(c))d((e)f(g)))", "dfgebca"},
      {"gfedcba", "(((a)b(c))d((e)f(g)))", "dfgebca"},
      {"abc", "((a)b(c))", "bca"},
      // Double rotations.
      {"cab", "((a)b(c))", "bca"},
      {"acb", "((a)b(c))", "bca"},
      {"abcd", "((a)b(c(d)))", "bcda"},
      {"dcbaeh", "(((a)b)c((d)e(h)))", "cehdba"},
  };
  for (const row& r : rows) {
    table t = add_names(Ident::empty<int64_t>, r.names);
    EXPECT_EQ(shape(t.root()), r.shape) << r.names;
    std::string order;
    for (const std::string& n : folded_names(t)) order += n;
    EXPECT_EQ(order, r.fold_order) << r.names;
  }
}

// A run of adds made at once gives the tree, chains and fold order of the same adds one by one,
// allocating only the last version's nodes: none of them in the scratch arena it works in, so
// the tree stays intact when later runs reuse that arena, and a run of nearby names over a
// large tree costs less than one path per name.
TEST(IdentTbl, RunsOfAddsMakeTheTreeOfTheirAddsInOrder) {
  auto run = [](table t, const std::string& names, int64_t stamp) {
    std::vector<const Ident::t*> ids;
    std::vector<int64_t> data;
    for (char c : names) {
      ids.push_back(local(std::string(1, c).c_str(), stamp));
      data.push_back(c + stamp);
    }
    std::vector<std::pair<const Ident::t*, const int64_t*>> adds;
    for (size_t i = 0; i < ids.size(); ++i) adds.emplace_back(ids[i], &data[i]);
    return Ident::add_all(adds.data(), adds.size(), t);
  };
  auto one_by_one = [](table t, const std::string& names, int64_t stamp) {
    for (char c : names) t = Ident::add(local(std::string(1, c).c_str(), stamp), c + stamp, t);
    return t;
  };
  auto text = [](const table& t) {
    std::string out = shape(t.root()) + " ";
    for (const std::string& n : folded_names(t))
      for (const auto& [id, d] : Ident::find_all(n, t))
        out += n + std::to_string(Ident::stamp(id)) + "=" + std::to_string(d) + " ";
    return out;
  };
  const table base = add_names(Ident::empty<int64_t>, "kdrbhmv");
  struct row {
    const char* names;
  };
  const row rows[] = {{"a"}, {"abcdefg"}, {"gfedcba"}, {"cab"}, {"kkdd"}, {"xyzwxy"}, {"dcbaeh"}};
  std::vector<std::pair<table, std::string>> made;
  for (const row& r : rows)
    for (const table& over : {Ident::empty<int64_t>, base}) {
      const table t = run(over, r.names, 7);
      EXPECT_EQ(text(t), text(one_by_one(over, r.names, 7))) << r.names;
      made.emplace_back(t, text(t));
    }
  for (const auto& [t, was] : made) EXPECT_EQ(text(t), was);

  Arena arena;
  Typing_arena::scope in(arena);
  table big;
  for (int i = 0; i < 4096; ++i)
    big = Ident::add(local(("v" + std::to_string(i)).c_str(), i), int64_t{i}, big);
  std::vector<const Ident::t*> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(local(("v2048" + std::to_string(i)).c_str(), 1));
  const int64_t zero = 0;
  std::vector<std::pair<const Ident::t*, const int64_t*>> adds;
  for (const Ident::t* id : ids) adds.emplace_back(id, &zero);
  size_t before = arena.allocated_bytes();
  const table all = Ident::add_all(adds.data(), adds.size(), big);
  const size_t at_once = arena.allocated_bytes() - before;
  before = arena.allocated_bytes();
  table each = big;
  for (const Ident::t* id : ids) each = Ident::add(id, zero, each);
  const size_t separately = arena.allocated_bytes() - before;
  EXPECT_EQ(shape(all.root()), shape(each.root()));
  EXPECT_LT(2 * at_once, separately);
}

// A run refused by a full arena leaves the adds and removals after it building where their
// tables live: a run's scratch memory is freed by the next run.
TEST(IdentTbl, AFailedRunLeavesLaterTablesIntact) {
  Arena ids_arena;
  Typing_arena::scope ids_in(ids_arena);
  auto ids = [](const char* prefix, int n) {
    std::vector<const Ident::t*> out;
    for (int i = 0; i < n; ++i) out.push_back(local((prefix + std::to_string(i)).c_str(), i));
    return out;
  };
  auto run = [](const std::vector<const Ident::t*>& names, const table& over) {
    static const int64_t zero = 0;
    std::vector<std::pair<const Ident::t*, const int64_t*>> adds;
    for (const Ident::t* id : names) adds.emplace_back(id, &zero);
    return Ident::add_all(adds.data(), adds.size(), over);
  };
  const std::vector<const Ident::t*> refused = ids("r", 6), kept = ids("k", 200),
                                     other = ids("o", 300);

  Arena arena;
  Typing_arena::scope in(arena);
  arena.set_limit(0);
  EXPECT_THROW(run(refused, Ident::empty<int64_t>), Arena_limit_reached);
  arena.set_limit(SIZE_MAX);

  table t;
  for (const Ident::t* id : kept) t = Ident::add(id, Ident::stamp(id), t);
  for (size_t i = 0; i < kept.size(); i += 4) t = Ident::remove(kept[i], t);
  const std::string before = shape(t.root());
  // Runs long enough to reuse all the scratch memory the table's nodes would sit in.
  const table a = run(other, Ident::empty<int64_t>);
  const table b = run(other, a);
  EXPECT_EQ(shape(t.root()), before);
  for (size_t i = 0; i < kept.size(); ++i) {
    const int64_t* d = Ident::find_same_opt(kept[i], t);
    if (i % 4 == 0) {
      EXPECT_EQ(d, nullptr) << i;
    } else {
      ASSERT_NE(d, nullptr) << i;
      EXPECT_EQ(*d, int64_t(i)) << i;
    }
  }
  EXPECT_EQ(folded_names(b).size(), other.size());
}

TEST(IdentTbl, RemovalRebalances) {
  table t = add_names(Ident::empty<int64_t>, "abcdefg");
  struct row {
    char name;
    const char* shape;
  };
  const row rows[] = {
      {'d', "(((a)b(c))e(f(g)))"},  // the smallest name on the right takes the root's place
      {'a', "((b(c))d((e)f(g)))"},
      {'c', "(((a)b)d((e)f(g)))"},
  };
  for (const row& r : rows)
    EXPECT_EQ(shape(Ident::remove(local(std::string(1, r.name).c_str(), 9), t).root()), r.shape)
        << r.name;
  // Removing a, b and c empties the left subtree, and the right one rotates over.
  table u = t;
  for (const char* name : {"a", "b", "c"}) u = Ident::remove(local(name, 1), u);
  EXPECT_EQ(shape(u.root()), "((d(e))f(g))");
}

TEST(IdentTbl, NewerBindingsHideButKeepOlderOnes) {
  const Ident::t *x1 = local("x", 1), *x2 = local("x", 2), *y = local("y", 3);
  table t =
      Ident::add(y, int64_t{30}, Ident::add(x2, int64_t{20}, Ident::add(x1, int64_t{10}, table())));
  auto [id, data] = Ident::find_name("x", t);
  EXPECT_EQ(id, x2);
  EXPECT_EQ(data, 20);
  EXPECT_EQ(Ident::find_same(x1, t), 10);
  EXPECT_EQ(Ident::find_same(x2, t), 20);
  EXPECT_EQ(Ident::find_same(local("x", 1), t), 10);  // by binding identity, not by pointer
  auto all = Ident::find_all("x", t);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].first, x2);
  EXPECT_EQ(all[1].first, x1);
  EXPECT_TRUE(Ident::find_all("z", t).empty());
  EXPECT_THROW(Ident::find_name("z", t), Not_found);
  EXPECT_THROW(Ident::find_same(local("x", 3), t), Not_found);
  EXPECT_THROW(Ident::find_same(scoped("x", 1, 0), t), Not_found);

  // Removing either x drops the newest binding of the name.
  for (const Ident::t* gone : {x1, x2}) {
    table u = Ident::remove(gone, t);
    EXPECT_EQ(Ident::find_name("x", u).first, x1);
    EXPECT_EQ(Ident::find_all("x", u).size(), 1u);
    EXPECT_EQ(Ident::find_name("y", u).first, y);
    EXPECT_EQ(shape(u.root()), shape(t.root()));
  }
  // The old version is untouched.
  EXPECT_EQ(Ident::find_name("x", t).first, x2);
  // An absent name gives back the table itself.
  EXPECT_EQ(Ident::remove(local("z", 4), t), t);
  EXPECT_EQ(Ident::remove(local("z", 4), table()), table());

  // fold_all: every binding, a name's older binding before its newer one.
  auto folded = Ident::fold_all(
      [](const Ident::t* id, int64_t d, std::vector<std::pair<const Ident::t*, int64_t>> acc) {
        acc.emplace_back(id, d);
        return acc;
      },
      t, std::vector<std::pair<const Ident::t*, int64_t>>());
  // x is the root, so its chain comes first, then y.
  ASSERT_EQ(folded.size(), 3u);
  EXPECT_EQ(folded[0].first, x1);
  EXPECT_EQ(folded[1].first, x2);
  EXPECT_EQ(folded[2].first, y);
}

TEST(IdentTbl, IterGoesInNameOrderOverNewestBindings) {
  table t = add_names(Ident::empty<int64_t>, "dbfaceg");
  t = Ident::add(local("c", 7), int64_t{700}, t);
  std::string names;
  std::vector<int64_t> data;
  Ident::iter(
      [&](const Ident::t* id, int64_t d) {
        names += Ident::name(id).view();
        data.push_back(d);
      },
      t);
  EXPECT_EQ(names, "abcdefg");
  EXPECT_EQ(data[2], 700);
}

// Descents compare names by an inline prefix of 8 bytes and the length, and read the texts only
// for two long names that share their prefix: the order must stay plain byte order (bytes
// unsigned) whatever the lengths, zero bytes and shared prefixes.
TEST(IdentTbl, NamesCompareInByteOrder) {
  using namespace std::string_literals;
  const std::vector<std::string> names = {
      "", "a", "a\0"s, "a\0b"s, "a\0\0\0\0\0\0\0\0"s, "ab", "ab\xff", "abc", "abd", "abcd",
      "abcde", "abcdf", "abcdefg", "abcdefgh", "abcdefgh\0"s, "abcdefghi", "abcdefghia",
      "abcdefghij", "abcdefgg\xff", "\x7f", "\x80", "\xff\xff\xff\xff\xff\xff\xff\xff\xff",
      "v123456789", "v1234567890", "v12345678901", "v12345678902", "x", "xyzw", "xyz",
  };
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());  // std::string compares bytes as unsigned
  auto id_of = [](const std::string& n, int64_t stamp) {
    auto* id = Typing_arena::current().make<Ident::Local>();
    id->name = interned_string(n);
    id->stamp = stamp;
    return static_cast<const Ident::t*>(id);
  };
  std::vector<size_t> order(names.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  uint64_t seed = 7;
  for (int round = 0; round < 4; ++round) {
    if (round == 1) std::reverse(order.begin(), order.end());
    if (round >= 2)
      for (size_t i = order.size(); i-- > 1;) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        std::swap(order[i], order[(seed >> 33) % (i + 1)]);
      }
    table t;
    for (size_t i : order) t = Ident::add(id_of(names[i], int64_t(i)), int64_t(i), t);
    std::vector<std::string> seen;
    Ident::iter([&](const Ident::t* id, int64_t) { seen.push_back(Ident::name(id).str()); }, t);
    EXPECT_EQ(seen, sorted) << round;
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string copy = names[i];  // not the interned text: found by comparing bytes
      auto* e = Ident::find_name_opt(copy, t);
      ASSERT_NE(e, nullptr) << i;
      EXPECT_EQ(e->data, int64_t(i));
      EXPECT_EQ(Ident::find_same(id_of(names[i], int64_t(i)), t), int64_t(i));
      // A second binding of the name lands on the same node.
      table u = Ident::add(id_of(names[i], 1000), int64_t{1000}, t);
      EXPECT_EQ(Ident::find_all(copy, u).size(), 2u) << i;
      EXPECT_EQ(Ident::find_name_opt(copy, Ident::remove(id_of(names[i], 0), t)), nullptr) << i;
    }
    for (const std::string& absent : {"a\x01"s, "abcdefgh\x01"s, "abcdefghii"s, "b"s, "\0"s,
                                      "v1234567890\0"s, "xy"s, "abcdefg\0"s})
      EXPECT_EQ(Ident::find_name_opt(absent, t), nullptr) << absent;
  }
}

// Random adds and removes against a model: the tree stays a balanced search tree with
// correct heights, and holds the model's chains.
int check_tree(const Ident::tbl_detail::node* n, std::string* last) {
  if (!n) return 0;
  int hl = check_tree(n->left, last);
  std::string name = Ident::name(n->data->ident).str();
  EXPECT_TRUE(last->empty() || *last < name) << *last << " " << name;
  *last = name;
  int hr = check_tree(n->right, last);
  EXPECT_LE(std::abs(hl - hr), 1) << name;
  EXPECT_EQ(n->left_height, hl) << name;
  EXPECT_EQ(n->right_height, hr) << name;
  return std::max(hl, hr) + 1;
}

TEST(IdentTbl, RandomOperationsKeepTheInvariants) {
  std::map<std::string, std::vector<int64_t>> model;  // stamps, newest last
  table t;
  uint64_t seed = 12345;
  auto next = [&] { return (seed = seed * 6364136223846793005ULL + 1442695040888963407ULL) >> 33; };
  for (int step = 0; step < 3000; ++step) {
    std::string name = "n" + std::to_string(next() % 97);
    const Ident::t* id = local(name.c_str(), step);
    if (next() % 3 == 0) {
      t = Ident::remove(id, t);
      auto it = model.find(name);
      if (it != model.end()) {
        it->second.pop_back();
        if (it->second.empty()) model.erase(it);
      }
    } else {
      t = Ident::add(id, int64_t{step}, t);
      model[name].push_back(step);
    }
    if (step % 100 == 0) {
      std::string last;
      check_tree(t.root(), &last);
    }
  }
  std::string last;
  check_tree(t.root(), &last);
  for (const auto& [name, stamps] : model) {
    auto all = Ident::find_all(name, t);
    ASSERT_EQ(all.size(), stamps.size()) << name;
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].second, stamps[stamps.size() - 1 - i]);
  }
  size_t names =
      Ident::fold_name([](const Ident::t*, int64_t, size_t n) { return n + 1; }, t, size_t{0});
  EXPECT_EQ(names, model.size());
}

}  // namespace
}  // namespace tavik
