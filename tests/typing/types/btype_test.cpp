// The basic type toolbox: levels, node containers, rows, the variant hash, abbreviation memos,
// labels, class types, marking, traversals, the iterator record and copying.
#include "tavik/typing/types/btype.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/utils/exn.h"

namespace tavik::btype_test {
namespace {

using namespace Types;
// Builders by name: a using-directive would meet the helpers other test files of the folder
// declare.
using test::types::make;
using test::types::list;
using test::types::path;
using test::types::type_node;
using test::types::var;
using test::types::univar;
using test::types::nolabel;
using test::types::labelled;
using test::types::optional;
using test::types::arrow;
using test::types::tuple;
using test::types::memo_cell;
using test::types::constr;
using test::types::nil;
using test::types::field;
using test::types::object;
using test::types::abbrev;
using test::types::link;
using test::types::poly;
using test::types::variant;
using test::types::row;
using test::types::value;
using test::types::type_decl;
using test::types::label;
using test::types::constructor;
using test::types::args_tuple;
using test::types::args_record;
using test::types::extension;
using test::types::module_decl;
using test::types::modtype_decl;
using test::types::class_sig;
using test::types::class_decl;
using test::types::class_type_decl;
using test::types::cstr_description;

// Fixture of the tests that build type nodes. The two tests written with plain TEST, on the
// variant hash and on labels, work on strings, label nodes and integers and make no type_expr.
class BtypeTest : public test::Fresh_state {};

// A short text for a node, so that expectations can be written as strings. get_desc looks through
// links: a link to the univar u reads "u", which the row tests below rely on. A nameless variable
// gives "_", and an arrow, tuple, object, field or variant gives "?", so tests that must tell
// nodes apart give their variables distinct names.
std::string name_of(type_expr* t) {
  const type_desc* d = get_desc(t);
  if (auto* v = dyn_as<Tvar>(d)) return v->name ? v->name->str() : "_";
  if (auto* u = dyn_as<Tunivar>(d)) return u->name ? u->name->str() : "_";
  if (auto* c = dyn_as<Tconstr>(d)) return Path::name(c->path);
  if (d->kind == Tnil::kind_v) return "nil";
  return "?";
}
// The names of what f was given, in order.
std::string visits(const std::function<void(function_ref<void(type_expr*)>)>& walk) {
  std::string out;
  // The blank goes before a name once something has been written, so a walk that visits nothing
  // leaves the empty string. The rows for a variable, a univar and nil expect exactly that.
  walk([&](type_expr* t) { out += (out.empty() ? "" : " ") + name_of(t); });
  return out;
}

// Tells whether f ends in an Assert_failure. Another kind of exception is not caught here and
// fails the test that called it, so a wrong error cannot pass for the expected assertion. What f
// computes is dropped.
bool assertion_fails(const std::function<void()>& f) {
  try {
    f();
  } catch (const Assert_failure&) {
    return true;
  }
  return false;
}

// ---- Levels, nodes and predicates ----

TEST_F(BtypeTest, GenericNodes) {
  type_expr* v = Btype::newgenvar();
  // The literal pins the number itself; the checks further down compare with Btype::generic_level
  // and would still pass if that constant moved.
  EXPECT_EQ(v->level, 100000000);
  EXPECT_EQ(v->scope, 0);
  EXPECT_FALSE(as<Tvar>(v->desc)->name);
  EXPECT_EQ(as<Tvar>(Btype::newgenvar(interned_string("a"))->desc)->name, interned_string("a"));
  type_expr* stub = Btype::newgenstub(4);
  EXPECT_EQ(stub->level, Btype::generic_level);
  EXPECT_EQ(stub->scope, 4);
  // A stub is completed after it is made: this gives the node its description, here a tuple of no
  // types, while its level and scope stay as newgenstub set them.
  Writable_node::set_stub_desc(stub, make_desc(Ttuple{.types = {}}));
  EXPECT_EQ(Btype::newgenty(constant_node<Tnil>())->level, Btype::generic_level);

  // The predicates look at the representative.
  type_expr* u = univar();
  // The constructor is put behind two links below, so a predicate that followed a single link
  // would see a link instead of a Tconstr and fail.
  type_expr* c = constr("int");
  EXPECT_TRUE(Btype::is_Tvar(link(v)));
  EXPECT_FALSE(Btype::is_Tvar(u));
  EXPECT_TRUE(Btype::is_Tunivar(link(u)));
  EXPECT_TRUE(Btype::is_Tconstr(link(link(c))));
  EXPECT_FALSE(Btype::is_Tconstr(v));
}

// The hash runs over the bytes as h = h * 223 + byte, starting from 0. For "abc" that is 97 * 223
// * 223 + 98 * 223 + 99 = 4845666, and the empty label keeps the 0.
TEST(Btype, HashVariant) {
  struct example {
    std::string label;
    int hash;
  };
  // The result is read as a signed 31-bit number. Five bytes of 128 sum to 317966459008; modulo
  // 2147483648 that leaves 138879104, which is below 1073741824 and stays positive. A remainder
  // from 1073741824 upwards has 2147483648 taken off, which is how long labels come out negative.
  const example rows[] = {
      {"", 0},
      {"A", 65},
      {"abc", 4845666},
      {std::string(Btype::dummy_method), -80972345},
      // Bytes count as unsigned; the running value wraps and only its low 31 bits count.
      {"\xff", 255},
      {"\xe9t\xe9", 11612958},
      {"\x80\x80\x80\x80\x80", 138879104},
      {"Some_rather_long_constructor_name", -487100177},
  };
  for (const example& r : rows) EXPECT_EQ(Btype::hash_variant(r.label), r.hash) << r.label;
}

// ---- Containers ----

TEST_F(BtypeTest, NodeSetsAndMapsKeyRepresentativesById) {
  type_expr* a = var("a");
  type_expr* b = var("b");
  // A link standing for b. The containers must treat both as one key, so adding to_b and then b to
  // the set below leaves two elements, a and b, not three.
  type_expr* to_b = link(b);
  Btype::Node_set::t s = Btype::Node_set::add(to_b, Btype::Node_set::singleton(a));
  s = Btype::Node_set::add(b, s);
  EXPECT_EQ(Btype::elements(s), (std::vector<type_expr*>{a, b}));
  EXPECT_TRUE(Btype::Node_set::mem(to_b, s));
  EXPECT_FALSE(Btype::Node_set::mem(var(), s));
  EXPECT_TRUE(Btype::exists([&](type_expr* t) { return t == b; }, s));
  // The predicate receives the stored representative, so comparing by pointer with the link finds
  // nothing, although mem accepts the same link as a key.
  EXPECT_FALSE(Btype::exists([&](type_expr* t) { return t == to_b; }, s));

  // Elements come by id, whatever the order they were added in.
  type_expr* c = var("c");
  EXPECT_EQ(Btype::elements(Btype::Node_set::add(a, Btype::Node_set::singleton(c))),
            (std::vector<type_expr*>{a, c}));

  Btype::Node_map::t<int> m = Btype::Node_map::add(link(c), 3, Btype::singleton(to_b, 2));
  EXPECT_EQ(Btype::Node_map::find(b, m), 2);
  EXPECT_EQ(Btype::Node_map::find(c, m), 3);
  EXPECT_THROW(Btype::Node_map::find(a, m), Not_found);
  std::string keys = Btype::fold(
      [](type_expr* k, int v, std::string acc) { return acc + name_of(k) + std::to_string(v); }, m,
      std::string());
  // The fold goes by id as the sets do: b was created before c, so "b2" comes first. The keys were
  // given as links, and the names read the same.
  EXPECT_EQ(keys, "b2c3");
  // Maps whose values are node sets too (Btype is then a namespace of the value type as well).
  Btype::Node_map::t<Btype::Node_set::t> parents;
  parents = Btype::Node_map::add(a, s, parents);
  parents = Btype::Node_map::add(c, Btype::Node_set::singleton(a), parents);
  EXPECT_EQ(Btype::elements(Btype::Node_map::find(a, parents)), (std::vector<type_expr*>{a, b}));
  EXPECT_EQ(Btype::elements(Btype::Node_map::find(c, parents)), std::vector<type_expr*>{a});

  Btype::Node_table::t<std::string> tbl;
  Btype::Node_table::add(tbl, link(c), std::string("first"));
  Btype::Node_table::add(tbl, a, std::string("second"));
  EXPECT_EQ(Btype::Node_table::find(tbl, c), "first");
  std::string order;
  Btype::Node_table::iter([&](type_expr* k, const std::string& v) { order += name_of(k) + v; },
                          tbl);
  // Unlike the maps, the table is walked in the order of its additions: c was added first and
  // comes first, although a was created earlier and has the smaller id.
  EXPECT_EQ(order, "cfirstasecond");
}

TEST_F(BtypeTest, PairTablesRememberTheFirstAddition) {
  type_expr* a = var("a");
  type_expr* b = var("b");
  type_expr* c = var("c");
  Btype::Node_pairs::t tbl = Btype::create(4);
  Btype::Node_pairs::add(tbl, c, a);
  Btype::Node_pairs::add(tbl, a, b);
  Btype::Node_pairs::add(tbl, link(c), link(a));  // again, through links
  Btype::Node_pairs::add(tbl, b, a);
  std::string order;
  Btype::Node_pairs::iter(
      [&](const Btype::Node_pairs::pair& p) {
        order += name_of(p.first) + name_of(p.second) + " ";
      },
      tbl);
  // Four additions give three pairs. The third repeats (c, a) through links and neither adds a
  // pair nor moves the first one. (a, b) and (b, a) both stay, since the order within a pair
  // counts.
  EXPECT_EQ(order, "ca ab ba ");
  EXPECT_TRUE(Btype::mem(tbl, link(a), b));
  // The pair was added as (c, a), so asking for (a, c) must fail: membership does not look at the
  // pair turned round.
  EXPECT_FALSE(Btype::mem(tbl, a, c));
  Btype::Node_pairs::clear(tbl);
  EXPECT_FALSE(Btype::mem(tbl, a, b));
  order.clear();
  Btype::Node_pairs::iter([&](const Btype::Node_pairs::pair&) { order += "x"; }, tbl);
  EXPECT_EQ(order, "");
}

// A table searched in a list while small and through a hash index past that answers as a list
// of the first additions would, on either side of the change, copied, and after a clear.
TEST_F(BtypeTest, PairTablesGrowingPastTheirListAnswerAsAList) {
  std::vector<type_expr*> nodes;
  for (int i = 0; i < 7; ++i) nodes.push_back(var());
  std::vector<Btype::Node_pairs::pair> added;  // the reference: first additions, in order
  // Membership by a plain scan of the reference list. It compares pointers, which is enough
  // because the reference holds the nodes themselves and no links.
  auto have = [&](type_expr* a, type_expr* b) {
    for (const auto& p : added)
      if (p.first == a && p.second == b) return true;
    return false;
  };
  // Compares the table with the reference in two ways: the answer for each of the 49 ordered pairs
  // of the seven nodes, present or absent, and the walk, which must give the first additions in
  // order.
  auto expect_same = [&](const Btype::Node_pairs::t& tbl) {
    for (type_expr* a : nodes)
      for (type_expr* b : nodes) EXPECT_EQ(Btype::mem(tbl, a, b), have(a, b));
    std::vector<Btype::Node_pairs::pair> seen;
    Btype::Node_pairs::iter([&](const Btype::Node_pairs::pair& p) { seen.push_back(p); }, tbl);
    EXPECT_EQ(seen, added);
  };
  Btype::Node_pairs::t tbl = Btype::create(2);
  // Pairs in a scrambled order, each added again (through a link) a few additions later, so
  // that repeats fall on both sides of the list's limit.
  for (int i = 0; i < 30; ++i) {
    // The thirty steps give thirty distinct pairs. With i = 7k + r the indexes are 3r mod 7 and
    // (5r + k) mod 7, so r fixes the first node and k then changes the second. For instance i = 1
    // gives nodes 3 and 5, and i = 8 gives nodes 3 and 6.
    type_expr* a = nodes[(i * 3) % 7];
    type_expr* b = nodes[(i * 5 + i / 7) % 7];
    Btype::Node_pairs::add(tbl, a, b);
    if (!have(a, b)) added.push_back({a, b});
    if (i >= 3) {
      // After step i the reference holds i + 1 pairs, so the index 2i mod (i + 1) is i - 1, the
      // pair of the step before. At i = 5 it is 10 mod 6 = 4. The repeat must leave the table as
      // it was, whichever way it is searched at that size.
      const auto& old = added[(i * 2) % added.size()];
      Btype::Node_pairs::add(tbl, link(old.first), old.second);
    }
    // The comparisons happen with 6, 13 and 30 pairs in the table, so one taken early and one
    // taken at the end can fall on different sides of the limit.
    if (i == 5 || i == 12 || i == 29) expect_same(tbl);
  }
  // Guards the test itself: if linear_pairs were raised to 30 or more, the indexed search would no
  // longer be reached and the comparisons above would prove nothing about it.
  ASSERT_GT(added.size(), Btype::Node_pairs::linear_pairs);
  // The copy must answer on its own, index included. The original is cleared and refilled
  // afterwards, and the last check finds in the copy the pair of step 0, node 0 with itself, which
  // the original no longer has.
  Btype::Node_pairs::t copy = tbl;
  expect_same(copy);
  Btype::Node_pairs::clear(tbl);
  added.clear();
  expect_same(tbl);
  Btype::Node_pairs::add(tbl, nodes[1], nodes[2]);
  added.push_back({nodes[1], nodes[2]});
  expect_same(tbl);
  // The copy kept its pairs.
  EXPECT_TRUE(Btype::mem(copy, nodes[0], nodes[0]));
}

// ---- Rows ----

const fixed_explanation* univar_fixed(type_expr* t) { return make(Univar{.type = t}); }
const fixed_explanation* reified(const char* p) { return make(Reified{.path = path(p)}); }

// Turns an explanation into text so that the tables below can compare it. The value is an optional
// pointer, hence the test for none before the double dereference, and the univar or the path is
// shown with its kind.
std::string explanation_text(Btype::explanation e) {
  if (!e) return "none";
  switch ((*e)->kind) {
    case Fixed_private::kind_v: return "Fixed_private";
    case Rigid::kind_v: return "Rigid";
    case Univar::kind_v: return "Univar " + name_of(as<Univar>(*e)->type);
    case Reified::kind_v: return "Reified " + (Path::name(as<Reified>(*e)->path));
  }
  return "?";
}

TEST_F(BtypeTest, MergingFixedExplanations) {
  const fixed_explanation* priv = constant_node<Fixed_private>();
  const fixed_explanation* rigid = constant_node<Rigid>();
  const fixed_explanation* u = univar_fixed(var("u"));
  const fixed_explanation* p = reified("p");
  const fixed_explanation* q = reified("q");
  struct example {
    Btype::explanation e1, e2;
    std::string merged;
  };
  // The rows fix an order of strength: a univar wins over private, private over a reified path and
  // over rigid, a reified path over rigid, and rigid over none. Between two of the same kind the
  // first argument is kept, so p with q gives p and u with v gives u.
  const example rows[] = {
      {rigid, priv, "Fixed_private"},
      {p, q, "Reified p"},
      {std::nullopt, std::nullopt, "none"},
      {std::nullopt, rigid, "Rigid"},
      {p, rigid, "Reified p"},
      {rigid, p, "Reified p"},
      {priv, u, "Univar u"},
      {u, univar_fixed(var("v")), "Univar u"},
      {priv, p, "Fixed_private"},
  };
  for (const example& r : rows)
    EXPECT_EQ(explanation_text(Btype::merge_fixed_explanation(r.e1, r.e2)), r.merged)
        << explanation_text(r.e1) << ", " << explanation_text(r.e2);
}

TEST_F(BtypeTest, FixedExplanationsOfRows) {
  type_expr* u = univar("u");
  type_expr* to_u = link(u);
  struct example {
    const row_desc* r;
    std::string explanation;
  };
  // An explanation stored in the row is returned as it is. Without one the row variable decides: a
  // variable or nil gives none, a univar gives Univar, and a type constructor gives Reified with
  // its path.
  const example rows[] = {
      {row({}, var(), false, constant_node<Rigid>()), "Rigid"},
      {row({}, var(), false), "none"},
      {row({}, nil(), true), "none"},
      // The row variable as the row holds it, not its representative.
      {row({}, to_u, false), "Univar u"},
      {row({}, link(constr("M.t")), false), "Reified M.t"},
  };
  for (const example& r : rows) {
    EXPECT_EQ(explanation_text(Btype::fixed_explanation(r.r)), r.explanation);
    EXPECT_EQ(Btype::has_fixed_explanation(r.r), r.explanation != "none");
  }
  // Compared by pointer: the explanation must hold the link to_u itself, although the kind was
  // decided by looking through it at the univar.
  EXPECT_EQ(as<Univar>(*Btype::fixed_explanation(rows[3].r))->type, to_u);
  EXPECT_TRUE(Btype::is_fixed(rows[0].r));
  // is_fixed looks at the stored explanation alone. This row has none, so it is not fixed in that
  // sense, although has_fixed_explanation has just answered true for it because of its univar.
  EXPECT_FALSE(Btype::is_fixed(rows[3].r));
  // A tuple cannot stand as a row variable. Such a row breaks an invariant, and the call asserts
  // instead of answering none.
  EXPECT_TRUE(assertion_fails([] { Btype::fixed_explanation(row({}, tuple({}), false)); }));
}

TEST_F(BtypeTest, StaticRowsAndProxies) {
  // An either-field whose extension cell now holds a present field has become present.
  const row_field* either = rf_either_of(var());
  // The field node keeps its own kind; what changes is the cell it refers to. Code that reads the
  // node without following the cell would still take the field for undecided and the first row for
  // not static.
  link_row_field_ext(either, rf_present(std::nullopt));
  EXPECT_TRUE(Btype::static_row(row({{"A", either}}, nil(), true)));
  EXPECT_FALSE(Btype::static_row(row({{"A", rf_either_of(var())}}, nil(), true)));
  // A present field is not enough: this row is open, and its variable could still bring in more
  // fields.
  EXPECT_FALSE(Btype::static_row(row({{"A", rf_present(std::nullopt)}}, var(), false)));
  // A field undecided in a continuation row counts too.
  type_expr* rest = variant(row({{"B", rf_either_of(std::nullopt)}}, nil(), true));
  EXPECT_FALSE(Btype::static_row(row({{"A", rf_present(std::nullopt)}}, rest, true)));

  type_expr* closed = variant(row({{"A", rf_present(std::nullopt)}}, nil(), true));
  // A closed variant has no row variable to stand for it, so it is its own proxy. The open one
  // below answers with its variable, and as the row holds it: the link to_rho, not rho.
  EXPECT_EQ(Btype::proxy(closed), closed);
  type_expr* rho = var("rho");
  type_expr* to_rho = link(rho);
  type_expr* open = variant(row({{"A", rf_present(std::nullopt)}}, to_rho, false));
  EXPECT_EQ(Btype::proxy(open), to_rho);
  EXPECT_EQ(Btype::proxy(link(open)), to_rho);
  // An object: the end of its field chain as reached.
  type_expr* end = link(var("r"));
  type_expr* obj = object(field("m", var(), end));
  EXPECT_EQ(Btype::proxy(obj), end);
  // For an object, proxy and row_of_type agree: both walk the fields and return the end of the
  // chain, here the link, not the variable behind it.
  EXPECT_EQ(Btype::row_of_type(obj), end);
  // A field whose kind became absent stands for the rest: the walk stops at it.
  type_expr* hidden = field("h", var(), var("s"), field_private());
  // The kind is changed after the field was built, through the cell of field_private. The walk
  // must therefore resolve the kind of each field it passes and not trust the one the node was
  // made with.
  link_kind(as<Tfield>(hidden->desc)->kind, field_absent);
  type_expr* with_hidden = object(field("m", var(), hidden));
  EXPECT_EQ(Btype::proxy(with_hidden), hidden);
  EXPECT_EQ(Btype::row_of_type(with_hidden), hidden);
  // The end of a field chain has to be something a row can end in. A tuple there is a malformed
  // object and asserts.
  EXPECT_TRUE(assertion_fails([] { Btype::proxy(object(field("m", var(), tuple({})))); }));
  // Any other type: itself, not its representative.
  type_expr* to_int = link(constr("int"));
  EXPECT_EQ(Btype::proxy(to_int), to_int);
  // The two functions differ on a closed variant, which has a proxy, but for a type without a row
  // both hand back their argument, links included.
  EXPECT_EQ(Btype::row_of_type(to_int), to_int);
  EXPECT_EQ(Btype::row_of_type(open), to_rho);

  type_expr* constr_row = constr("M.t#row");
  // What counts is an object whose chain ends in a constructor with a row name. obj ends in a
  // variable, and the bare constructor is no object, so both of the next lines are false.
  EXPECT_TRUE(Btype::has_constr_row(object(field("m", var(), constr_row))));
  EXPECT_FALSE(Btype::has_constr_row(obj));
  EXPECT_FALSE(Btype::has_constr_row(constr_row));
}

TEST_F(BtypeTest, RowNames) {
  struct name_row {
    const char* name;
    bool is_row_name;
  };
  const name_row names[] = {
      {"t#row", true}, {"#row", false}, {"ab#row", true}, {"t#rows", false}, {"", false}};
  // The suffix alone is not a row name: at least one character must come before it, and nothing
  // may follow it. "#row" fails the first condition and "t#rows" the second.
  for (const name_row& r : names) EXPECT_EQ(Btype::is_row_name(r.name), r.is_row_name) << r.name;

  const Path::t* local_row = Path::ident(Ident::create_local("t#row"));
  struct constr_row {
    type_expr* ty;
    bool allow_ident, expected;
  };
  // allow_ident matters for plain identifiers alone: the local t#row is accepted with it and
  // refused without it, while the dotted M.t#row is accepted without it. An applied path is
  // refused, and so is a variable, whatever its name.
  const constr_row rows[] = {
      {constr(local_row), true, true},
      {constr(local_row), false, false},
      {constr(Path::ident(Ident::create_local("t"))), true, false},
      {link(constr("M.t#row")), false, true},
      {constr("M.t"), true, false},
      {constr(Path::apply(path("F"), path("X"))), true, false},
      {var("t#row"), true, false},
  };
  for (const constr_row& r : rows)
    EXPECT_EQ(Btype::is_constr_row(r.allow_ident, r.ty), r.expected) << name_of(r.ty);
}

TEST_F(BtypeTest, StaticRowsAreNamedAfterTheirDeclaration) {
  type_expr* a = var("a");
  type_expr* manifest = variant(row({{"A", rf_present(a)}}, nil(), true));
  const type_declaration* decl = type_decl({a}, constant_node<Type_abstract>(), manifest);
  // Kept to compare by pointer after the backtrack: undoing must put back this very description,
  // not an equal one.
  const type_desc* before = manifest->desc;
  snapshot s = snapshot_now();
  Btype::set_static_row_name(decl, path("M.t"));
  auto* named = as<Tvariant>(manifest->desc);
  ASSERT_TRUE(named->row->row_name);
  EXPECT_EQ(Path::name((*named->row->row_name)->path), "M.t");
  EXPECT_EQ((*named->row->row_name)->args.size(), 1u);
  // The name records the parameters of the declaration as its arguments, so the row reads as M.t
  // applied to a, the same node as in the declaration.
  EXPECT_EQ((*named->row->row_name)->args[0], a);
  Btype::backtrack(s);  // the change was logged
  EXPECT_EQ(manifest->desc, before);

  // Open rows and other manifests are left alone.
  type_expr* open = variant(row({{"A", rf_present(a)}}, var(), false));
  const type_desc* open_desc = open->desc;
  Btype::set_static_row_name(type_decl({}, constant_node<Type_abstract>(), open), path("M.t"));
  EXPECT_EQ(open->desc, open_desc);
  // A declaration made without the abstract row type. Nothing is checked afterwards, as the call
  // only has to return.
  Btype::set_static_row_name(type_decl({}), path("M.t"));
}

// ---- Abbreviation memos ----

const abbrev_memo* entry(Asttypes::private_flag priv, const char* p, type_expr* expansion,
                         const abbrev_memo* rest) {
  // The abbreviation is a fresh nameless variable, since the tests on these entries look at the
  // path, the privacy and the expansion.
  return make(Memo_entry{
      .priv = priv, .path = path(p), .abbrev = var(), .expansion = expansion, .rest = rest});
}
const abbrev_memo* memo_link(abbrev_memo_cell* cell) { return make(Memo_link{.cell = cell}); }
const abbrev_memo* empty() { return constant_node<Memo_empty>(); }
// The paths of a memo, links shown as "->".
std::string paths_of(const abbrev_memo* m) {
  // Walks the entries and goes through a link to what its cell holds at that moment, so a change
  // in a linked cell shows in the text. The final "." marks the empty end: two entries v and t
  // read "v t .".
  std::string out;
  for (;;) {
    if (auto* e = dyn_as<Memo_entry>(m)) {
      out += (Path::name(e->path)) + " ";
      m = e->rest;
    } else if (auto* l = dyn_as<Memo_link>(m)) {
      out += "-> ";
      m = l->cell->contents;
    } else {
      return out + ".";
    }
  }
}

TEST_F(BtypeTest, MemosRememberAndForgetExpansions) {
  using Asttypes::private_flag;
  type_expr* x1 = var("x1");
  type_expr* x2 = var("x2");
  abbrev_memo_cell* inner = memo_cell();
  inner->contents = entry(private_flag::Public, "t", x2, empty());
  const abbrev_memo* m = entry(private_flag::Private, "t", x1, memo_link(inner));
  // A public request skips the private entry; a private one takes the first.
  EXPECT_EQ(Btype::find_expans(private_flag::Public, path("t"), m), x2);
  EXPECT_EQ(Btype::find_expans(private_flag::Private, path("t"), m), x1);
  EXPECT_EQ(Btype::find_expans(private_flag::Private, path("u"), m), std::nullopt);

  struct lte {
    private_flag requested, recorded;
    bool ok;
  };
  // Of the four combinations one fails: a public request may not use an expansion recorded as
  // private, since that would reveal it.
  for (const lte& r : {lte{private_flag::Private, private_flag::Private, true},
                       lte{private_flag::Private, private_flag::Public, true},
                       lte{private_flag::Public, private_flag::Public, true},
                       lte{private_flag::Public, private_flag::Private, false}})
    EXPECT_EQ(Btype::lte_public(r.requested, r.recorded), r.ok);

  // Two cells remembered, then emptied by the clean-up.
  abbrev_memo_cell* c1 = memo_cell();
  abbrev_memo_cell* c2 = memo_cell();
  Btype::memorize_abbrev(c1, private_flag::Public, path("t"), var(), x1);
  Btype::memorize_abbrev(c2, private_flag::Public, path("u"), var(), x2);
  Btype::memorize_abbrev(c1, private_flag::Private, path("v"), var(), x2);
  // New entries go in front, so v, recorded last, is read first. The search for t below has to go
  // past it.
  EXPECT_EQ(paths_of(c1->contents), "v t .");
  EXPECT_EQ(Btype::find_expans(private_flag::Public, path("t"), c1->contents), x1);
  Btype::cleanup_abbrev();
  // The empty memo is a shared constant node, so comparing pointers is enough. Both cells are
  // emptied by one call that names neither, so the recording itself must have noted which cells to
  // clear.
  EXPECT_EQ(c1->contents, empty());
  EXPECT_EQ(c2->contents, empty());
}

TEST_F(BtypeTest, ForgettingAnExpansion) {
  using Asttypes::private_flag;
  auto pub = private_flag::Public;
  // The first entry for the path only; the entries before it are fresh copies.
  abbrev_memo_cell* cell = memo_cell();
  const abbrev_memo* third = entry(pub, "t", var(), empty());
  const abbrev_memo* second = entry(pub, "t", var(), third);
  const abbrev_memo* first = entry(pub, "u", var(), second);
  cell->contents = first;
  Btype::forget_abbrev(cell, path("t"));
  EXPECT_EQ(paths_of(cell->contents), "u t .");
  EXPECT_NE(cell->contents, first);
  // What follows the forgotten entry is shared, not copied. Copying stops at the match: u is a new
  // entry that points straight to third, and the original chain from first is left whole for
  // whoever still holds it.
  EXPECT_EQ(as<Memo_entry>(cell->contents)->rest, third);
  EXPECT_EQ(as<Memo_entry>(cell->contents)->expansion, as<Memo_entry>(first)->expansion);

  // At a link only the linked cell changes, even past another link.
  abbrev_memo_cell* last = memo_cell();
  // Here the search starts at a cell holding just a link, goes on through middle, which holds v
  // and another link, and finds t in last, behind w.
  last->contents = entry(pub, "w", var(), entry(pub, "t", var(), empty()));
  abbrev_memo_cell* middle = memo_cell();
  const abbrev_memo* middle_memo = entry(pub, "v", var(), memo_link(last));
  middle->contents = middle_memo;
  abbrev_memo_cell* start = memo_cell();
  const abbrev_memo* start_memo = memo_link(middle);
  start->contents = start_memo;
  Btype::forget_abbrev(start, path("t"));
  // Compared by pointer: start and middle keep the very memos they had, so they were not even
  // rebuilt with equal contents.
  EXPECT_EQ(start->contents, start_memo);
  EXPECT_EQ(middle->contents, middle_memo);
  EXPECT_EQ(paths_of(last->contents), "w .");

  // An entry before the first link is not touched either.
  abbrev_memo_cell* linked = memo_cell();
  linked->contents = entry(pub, "t", var(), empty());
  abbrev_memo_cell* head = memo_cell();
  // The path t#x differs from t, so this entry does not match and the search goes on through the
  // link. The cell behind it loses its single entry and ends empty.
  const abbrev_memo* head_memo = entry(pub, "t#x", var(), memo_link(linked));
  head->contents = head_memo;
  Btype::forget_abbrev(head, path("t"));
  EXPECT_EQ(head->contents, head_memo);
  EXPECT_EQ(linked->contents, empty());
}

// The first entry for the path that the request admits, found entry by entry.
const Memo_entry* first_entry(const abbrev_memo* m, const Path::t* p, bool public_only) {
  // The reference for the indexed search: a plain walk with no state of its own that reads each
  // linked cell as it is now. With public_only set, private entries are skipped even when their
  // path matches; otherwise the first match wins.
  for (;;) {
    if (auto* e = dyn_as<Memo_entry>(m)) {
      if (Path::same(e->path, p) && (!public_only || e->priv == Asttypes::private_flag::Public))
        return e;
      m = e->rest;
    } else if (auto* l = dyn_as<Memo_link>(m)) {
      m = l->cell->contents;
    } else {
      return nullptr;
    }
  }
}

// Long memos are searched through an index: every answer must be the first entry's, as the
// memo grows in front, loses entries, continues through links, and is read from older heads.
TEST_F(BtypeTest, LongMemosAnswerAsAWalkDoes) {
  using Asttypes::private_flag;
  abbrev_memo_cell* linked = memo_cell();
  abbrev_memo_cell* cell = memo_cell();
  // Forty entries over seven names, private where i is a multiple of 3, so a name has several
  // entries of both kinds and the first public one is not always the first one.
  for (int i = 0; i < 40; ++i)
    Btype::memorize_abbrev(linked, i % 3 ? private_flag::Public : private_flag::Private,
                           path("L" + std::to_string(i % 7) + ".t"), var(), var());
  cell->contents = memo_link(linked);
  std::vector<const abbrev_memo*> heads;
  std::vector<const Path::t*> paths;
  for (int i = 0; i < 12; ++i) paths.push_back(path("M" + std::to_string(i) + ".t"));
  for (int i = 0; i < 7; ++i) paths.push_back(path("L" + std::to_string(i) + ".t"));
  // This path is recorded nowhere, so it checks that a miss is answered as a miss.
  paths.push_back(path("N.t"));
  auto check = [&](const abbrev_memo* m) {
    for (const Path::t* p : paths) {
      SCOPED_TRACE(Path::name(p));
      const Memo_entry* any = first_entry(m, p, false);
      const Memo_entry* pub = first_entry(m, p, true);
      EXPECT_EQ(Btype::find_expans(private_flag::Private, p, m),
                any ? std::optional(any->expansion) : std::nullopt);
      EXPECT_EQ(Btype::find_expans(private_flag::Public, p, m),
                pub ? std::optional(pub->expansion) : std::nullopt);
      // find_repr answers like a public request but returns the abbreviation where find_expans
      // returns the expansion. It is checked here because it reads the same memos.
      EXPECT_EQ(Ctype::find_repr(p, m), pub ? std::optional(pub->abbrev) : std::nullopt);
    }
  };
  for (int i = 0; i < 200; ++i) {
    // Since 5 and 12 have no common factor, twelve steps in a row touch each of the twelve M paths
    // once; the private entries are those with i % 4 == 1.
    Btype::memorize_abbrev(cell, i % 4 == 1 ? private_flag::Private : private_flag::Public,
                           paths[size_t(i * 5 % 12)], var(), var());
    // The head is saved before a possible forget on the same step, so a saved memo can still
    // contain an entry that the cell has lost since.
    heads.push_back(cell->contents);
    if (i % 9 == 0) check(cell->contents);
    // At i = 49 the path is number 1, last recorded at i = 41, because 41 * 5 % 12 = 1. The eight
    // newer entries are copied and that one dropped, while heads[49] keeps it. An index built for
    // the old head must not answer for the new one, nor the other way round.
    if (i % 50 == 49) Btype::forget_abbrev(cell, paths[size_t(i % 12)]);
  }
  check(cell->contents);
  // Older heads, newest first and then oldest first.
  for (size_t i = heads.size(); i-- > 0;)
    if (i % 17 == 0) check(heads[i]);
  // Going back and forth between old and new heads makes an index kept from one search the wrong
  // one for the next, which is where a stale answer would show.
  for (size_t i = 0; i < heads.size(); i += 23) check(heads[i]);
  // The linked cell changes under the long memo.
  Btype::memorize_abbrev(linked, private_flag::Public, paths[0], var(), var());
  // The first L3.t entry of the linked cell, from i = 38, goes away and the one from i = 31 must
  // answer. The entry for M0.t just recorded there stays hidden behind those in front of the link.
  // No entry of cell itself has changed, so the search must notice the change behind the link.
  Btype::forget_abbrev(linked, path("L3.t"));
  check(cell->contents);
  check(heads[100]);
  Btype::cleanup_abbrev();
  // An old head keeps its own entries after the clean-up, but its link now leads to an emptied
  // cell: the M paths are still found and the L paths no longer are.
  check(heads[150]);
  EXPECT_EQ(cell->contents, empty());
}

TEST_F(BtypeTest, BacktrackingEmptiesTheMemos) {
  abbrev_memo_cell* c = memo_cell();
  type_expr* old = var();
  snapshot s = snapshot_now();
  // Recording an expansion is not a logged change. With nothing else in the log, the backtrack
  // that follows has nothing to undo and keeps the memo.
  Btype::memorize_abbrev(c, Asttypes::private_flag::Public, path("t"), var(), var());
  Btype::backtrack(s);  // nothing logged: the memo stays
  EXPECT_NE(c->contents, empty());
  snapshot s2 = snapshot_now();
  // A level change is logged, so the next backtrack has work to do. It then empties the memos as
  // well, even one recorded before the snapshot, because expansions may rest on types that have
  // just been put back.
  set_level(old, 0);
  Btype::backtrack(s2);
  EXPECT_EQ(c->contents, empty());
  EXPECT_EQ(old->level, 1);
}

// ---- Labels ----

TEST(Btype, Labels) {
  struct example {
    const Asttypes::arg_label* label;
    bool optional;
    std::string name, prefixed;
  };
  const example rows[] = {
      {nolabel(), false, "", ""},
      {labelled("x"), false, "x", "~x"},
      {optional("y"), true, "y", "?y"},
  };
  for (const example& r : rows) {
    EXPECT_EQ(Btype::is_optional(r.label), r.optional);
    EXPECT_EQ(Btype::label_name(r.label), r.name);
    EXPECT_EQ(Btype::prefixed_label_name(r.label), r.prefixed);
  }

  using pairs = std::vector<Btype::labelled<int>>;
  const Asttypes::arg_label *a = labelled("a"), *b = labelled("b"), *c = labelled("c");
  pairs l = {{a, 1}, {b, 2}, {c, 3}};
  // The search goes by name and returns the first match together with the remaining pairs in their
  // order. skipped tells whether pairs came before it: true for b, which follows a, and false for
  // a in the next search.
  auto found = Btype::extract_label("b", l);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->label, b);
  EXPECT_EQ(found->value, 2);
  EXPECT_TRUE(found->skipped);
  EXPECT_EQ(found->others, (pairs{{a, 1}, {c, 3}}));
  found = Btype::extract_label("a", l);
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->skipped);
  EXPECT_EQ(found->others, (pairs{{b, 2}, {c, 3}}));
  EXPECT_FALSE(Btype::extract_label("d", l));
  // The empty name selects the first unlabelled pair; an optional label is found by its name.
  const Asttypes::arg_label* none = nolabel();
  const Asttypes::arg_label* opt = optional("o");
  pairs m = {{a, 1}, {none, 2}, {opt, 3}, {none, 4}};
  found = Btype::extract_label("", m);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->value, 2);
  // One unlabelled pair is taken and the later one, with value 4, stays in the list, so a caller
  // can take such arguments one after the other.
  EXPECT_EQ(found->others, (pairs{{a, 1}, {opt, 3}, {none, 4}}));
  EXPECT_EQ(Btype::extract_label("o", m)->value, 3);
}

// ---- Class types ----

struct classes {
  // A class type used by the checks below. The members are initialised in the order of their
  // declaration, and the later ones use the earlier ones: sign needs self, self_row, priv and pub,
  // body needs sign, and arrows needs abbrev. Moving one up would read a pointer not yet set.
  type_expr* self = var("self");
  type_expr* self_row = var("row");
  const method_privacy* priv = make(Meth_private{.fkind = field_private()});
  const method_privacy* pub = constant_node<Meth_public>();
  // Methods and variables in name order, virtual and concrete.
  const class_signature* sign = class_sig(
      self, self_row,
      {{"u", {Asttypes::mutable_flag::Mutable, Asttypes::virtual_flag::Virtual, var("tu")}},
       {"w", {Asttypes::mutable_flag::Immutable, Asttypes::virtual_flag::Concrete, var("tw")}}},
      {{"a", {pub, Asttypes::virtual_flag::Concrete, var("ta")}},
       {"b", {priv, Asttypes::virtual_flag::Virtual, var("tb")}},
       {"c", {pub, Asttypes::virtual_flag::Virtual, var("tc")}}});
  const class_type* body = make(Cty_signature{.sign = sign});
  // Two arrows around an abbreviation of the signature.
  const class_type* abbrev = make(Cty_constr{.path = path("c"), .args = {}, .abbrev = body});
  const class_type* arrows = make(
      Cty_arrow{.label = nolabel(),
                .arg = var("x"),
                .res = make(Cty_arrow{.label = labelled("l"), .arg = var("y"), .res = abbrev})});
};

// The names are written without a separator, which stays readable because the classes above give
// methods and variables names of one letter. The order is kept as given, so it is checked too.
std::string joined(const std::vector<interned_string>& names) {
  std::string out;
  for (const interned_string& n : names) out += n.str();
  return out;
}
std::string joined(const Misc::Stdlib::String::Set& names) {
  std::string out;
  names.iter([&](const std::string& n) { out += n; });
  return out;
}

TEST_F(BtypeTest, ClassTypes) {
  classes k;
  // The arity counts arrows and does not open an abbreviation: two around abbrev, and none for
  // abbrev itself.
  EXPECT_EQ(Btype::class_type_arity(k.arrows), 2);
  EXPECT_EQ(Btype::class_type_arity(k.abbrev), 0);
  EXPECT_EQ(Btype::signature_of_class_type(k.arrows), k.sign);
  // class_body drops the arrows and stops at the abbreviation, where signature_of_class_type goes
  // on into it. scrape_class_type does the opposite of class_body: it opens an abbreviation at the
  // top but leaves arrows in place.
  EXPECT_EQ(Btype::class_body(k.arrows), k.abbrev);
  EXPECT_EQ(Btype::scrape_class_type(k.abbrev), k.body);
  EXPECT_EQ(Btype::scrape_class_type(k.arrows), k.arrows);
  EXPECT_EQ(Btype::self_type(k.arrows), k.self);
  EXPECT_EQ(Btype::self_type_row(k.arrows), k.self_row);

  // The same arrows around an abbreviation of the innermost class type.
  type_expr* arg = var("p");
  // The arrows are rebuilt and what they ended in, the abbreviation c, is wrapped in a new
  // constructor d. The old abbreviation becomes the content of the new one as it is, without being
  // opened first.
  const class_type* abbreviated = Btype::abbreviate_class_type(path("d"), list({arg}), k.arrows);
  auto* a1 = as<Cty_arrow>(abbreviated);
  auto* a2 = as<Cty_arrow>(a1->res);
  EXPECT_EQ(Btype::label_name(a2->label), "l");
  auto* c = as<Cty_constr>(a2->res);
  EXPECT_EQ(Path::name(c->path), "d");
  EXPECT_EQ(c->args[0], arg);
  EXPECT_EQ(c->abbrev, k.abbrev);
  EXPECT_EQ(Btype::class_type_arity(abbreviated), 2);

  // The lists come out in the reverse of the name order: a, b, c give "cba". Code that depends on
  // the order of these lists would change its results if they were turned round.
  EXPECT_EQ(joined(Btype::methods(k.sign)), "cba");
  EXPECT_EQ(joined(Btype::instance_vars(k.sign)), "wu");
  EXPECT_EQ(joined(Btype::virtual_methods(k.sign)), "cb");
  EXPECT_EQ(joined(Btype::virtual_instance_vars(k.sign)), "u");
  // b is left out as private. Among the three methods a alone is concrete, so the next line gives
  // "a", while the public c is virtual.
  EXPECT_EQ(joined(Btype::public_methods(k.sign)), "ca");
  EXPECT_EQ(joined(Btype::concrete_methods(k.sign)), "a");
  EXPECT_EQ(joined(Btype::concrete_instance_vars(k.sign)), "w");
  EXPECT_EQ(name_of(Btype::method_type("b", k.sign)), "tb");
  EXPECT_EQ(name_of(Btype::instance_variable_type("w", k.sign)), "tw");
  // Methods and instance variables have separate tables. u exists as a variable and a as a method,
  // and asking the other table for them asserts instead of returning nothing.
  EXPECT_TRUE(assertion_fails([&] { Btype::method_type("u", k.sign); }));
  EXPECT_TRUE(assertion_fails([&] { Btype::instance_variable_type("a", k.sign); }));
}

TEST_F(BtypeTest, ConstructorResultPaths) {
  auto description = [](type_expr* res) {
    return cstr_description(make(Tag_constant{.n = 0}), res, {});
  };
  EXPECT_EQ(Path::name(Btype::cstr_type_path(description(link(constr("M.t", {var()}))))), "M.t");
  // A constructor's result has to be a type constructor, possibly behind a link. A variable has no
  // path to return.
  EXPECT_TRUE(assertion_fails([&] { Btype::cstr_type_path(description(var())); }));
}

// ---- Marking ----

TEST_F(BtypeTest, MarkingFlipsLevels) {
  type_expr* low = var("low", 0);
  type_expr* gen = Btype::newgenvar();
  EXPECT_TRUE(Btype::try_mark_node(link(low)));
  // Marking turns a level l into -1 - l. Level 0 therefore becomes -1, which a mere change of sign
  // could not tell from an unmarked node.
  EXPECT_EQ(low->level, -1);
  EXPECT_FALSE(Btype::not_marked_node(low));
  // The second try finds the level negative and reports false without flipping again, which is how
  // a walk learns that it has been here.
  EXPECT_FALSE(Btype::try_mark_node(low));
  Btype::flip_mark_node(gen);
  EXPECT_EQ(gen->level, -100000001);
  // The flip is its own inverse: -1 - (-100000001) is 100000000 again. It does not test for the
  // mark, so a call too many marks the node instead of freeing it.
  Btype::flip_mark_node(gen);
  EXPECT_EQ(gen->level, Btype::generic_level);

  // The logged flip is undone by backtracking; the plain one is not.
  type_expr* v = var("v", 3);
  snapshot s = snapshot_now();
  EXPECT_TRUE(Btype::try_logged_mark_node(v));
  EXPECT_EQ(v->level, -4);
  EXPECT_FALSE(Btype::try_logged_mark_node(v));
  // low goes from -1 back to 0 after the snapshot. The backtrack returns v from -4 to 3 but leaves
  // low at 0, as its flip was not in the log.
  Btype::flip_mark_node(low);
  Btype::backtrack(s);
  EXPECT_EQ(v->level, 3);
  EXPECT_EQ(low->level, 0);
}

TEST_F(BtypeTest, MarkingIsUndoneOnCyclicTypes) {
  // t = (t * a) list -> < m : t; .. as r >, and the object's row variable r refers back.
  type_expr* a = var("a", 2);
  type_expr* t = var("t", 1);
  type_expr* r = var("r", 3);
  type_expr* obj = object(field("m", t, r));
  type_expr* pair = tuple({t, a});
  type_expr* lst = constr("list", {pair});
  // t starts as a variable and gets its arrow last, because the list and the object inside the
  // arrow already refer to t. The cycle can be closed only by writing into an existing node.
  Writable_node::set_desc(
      t, make_desc(Tarrow{.label = nolabel(), .arg = lst, .res = obj, .commu = commu_ok}));
  Writable_node::set_desc(r, make_desc(Tlink{.type = obj}));
  // r is not listed because it has become a link to obj, and marks go on the representative. The
  // object's field node is listed, since it is a node with a level of its own.
  std::vector<type_expr*> nodes = {a, t, obj, pair, lst, as<Tobject>(obj->desc)->fields};
  std::vector<int> levels;
  for (type_expr* n : nodes) levels.push_back(n->level);

  // A node must be marked before its parts are visited. On this cyclic type a walk that marked
  // afterwards would come back to t unmarked and not end.
  Btype::mark_type(t);
  // With the level a was made with, 2, the mark is -3; t goes from 1 to -2. The original level can
  // be read back from the mark, so nothing else has to be saved.
  for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(nodes[i]->level, -1 - levels[i]) << i;
  Btype::unmark_type(link(t));
  for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(nodes[i]->level, levels[i]) << i;

  // The parameters only: the node itself stays unmarked.
  type_expr* outer = tuple({t});
  Btype::mark_type_params(outer);
  EXPECT_EQ(outer->level, 1);
  for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(nodes[i]->level, -1 - levels[i]) << i;
  // Unmarking stops at a node that is not marked. outer was left unmarked, so the marks below it
  // are out of reach from there, and t has to be unmarked directly.
  Btype::unmark_type(outer);  // not marked: nothing is unmarked
  EXPECT_LT(t->level, 0);
  Btype::unmark_type(t);
  for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(nodes[i]->level, levels[i]) << i;
}

// ---- Traversals of one node ----

TEST_F(BtypeTest, SubTypesComeInTheirOrder) {
  type_expr *a = var("a"), *b = var("b"), *c = var("c");
  // Lists what iter_type_expr passes to its function for one node. It goes one step down and no
  // further, so the field chain of an object shows as a single "?" and its method types do not
  // appear.
  auto of = [](type_expr* t) { return visits([&](auto f) { Btype::iter_type_expr(f, t); }); };
  struct example {
    const char* what;
    type_expr* ty;
    std::string visits;
  };
  // An undecided field with two argument types, used in the variant row below: both are visited at
  // the field's place, between a, which belongs to the first field, and the row variable.
  const Types::row_field* either = rf_either(std::nullopt, false, list({b, c}), false);
  const example rows[] = {
      {"variable", var("v"), ""},
      {"univar", univar("u"), ""},
      {"nil", nil(), ""},
      {"arrow", arrow(a, b), "a b"},
      {"tuple", tuple({c, a, b}), "c a b"},
      {"constructor", constr("t", {b, a}), "b a"},
      {"object with a name", object(field("m", a, nil()), abbrev(path("o"), {b, c})), "? b c"},
      {"object", object(a), "a"},
      {"field", field("m", a, b), "a b"},
      // The row's types (present, then undecided arguments), then its variable.
      {"variant",
       variant(row({{"A", rf_present(a)}, {"B", either}, {"C", rf_absent}}, var("rho"), false)),
       "a b c rho"},
      {"poly", poly(a, {b, c}), "a b c"},
      {"package",
       type_node(make_desc(Tpackage{.path = path("S"),
                                    .constraints = list<std::pair<const Longident::t*, type_expr*>>(
                                        {{nullptr, b}, {nullptr, a}})})),
       "b a"},
      {"through a link", link(arrow(b, a)), "b a"},
  };
  for (const example& r : rows) EXPECT_EQ(of(r.ty), r.visits) << r.what;

  // Tsubst marks a node redirected during a copy. Meeting one in an ordinary traversal means the
  // copy was not undone, so it asserts.
  type_expr* subst = type_node(make_desc(Tsubst{.type = a, .other = std::nullopt}));
  EXPECT_TRUE(assertion_fails([&] { of(subst); }));

  std::string folded =
      Btype::fold_type_expr([](std::string acc, type_expr* t) { return acc + name_of(t) + "."; },
                            std::string(">"), tuple({a, b}));
  EXPECT_EQ(folded, ">a.b.");
}

TEST_F(BtypeTest, FoldingRows) {
  type_expr *a = var("a"), *b = var("b"), *c = var("c"), *d = var("d");
  // The fields of the whole chain, then the name's arguments; the row variable is not folded.
  type_expr* rest = variant(row({{"B", rf_either(std::nullopt, false, list({b}), false)}},
                                var("rho"), false, std::nullopt, abbrev(path("n"), {d})));
  // The row continues in another variant. The walk gives a, nothing for Z, which has no type, b
  // from the continuation and d from the continuation's name: three types. The final variable rho
  // is left to the caller.
  const row_desc* r = row({{"A", rf_present(a)}, {"Z", rf_present(std::nullopt)}}, rest, false);
  EXPECT_EQ(visits([&](auto f) { Btype::iter_row(f, r); }), "a b d");
  EXPECT_EQ(Btype::fold_row([](int n, type_expr*) { return n + 1; }, 0, r), 3);
  // An either-field filled with a present field without type: the type it collected.
  const row_field* filled = rf_either(std::nullopt, false, list({c}), false);
  link_row_field_ext(filled, rf_present(std::nullopt));
  EXPECT_EQ(visits([&](auto f) { Btype::iter_row(f, row({{"F", filled}}, nil(), true)); }), "c");
  // The end of the row must be something a row can end in. An arrow there asserts, even though the
  // row has no fields to visit.
  EXPECT_TRUE(
      assertion_fails([&] { Btype::iter_row([](type_expr*) {}, row({}, arrow(a, b), false)); }));
}

TEST_F(BtypeTest, MemosArgumentsAndKinds) {
  type_expr *a = var("a"), *b = var("b"), *c = var("c"), *d = var("d");
  abbrev_memo_cell* cell = memo_cell();
  cell->contents = make(Memo_entry{.priv = Asttypes::private_flag::Public,
                                   .path = path("u"),
                                   .abbrev = c,
                                   .expansion = d,
                                   .rest = empty()});
  const abbrev_memo* m = make(Memo_entry{.priv = Asttypes::private_flag::Public,
                                         .path = path("t"),
                                         .abbrev = a,
                                         .expansion = b,
                                         .rest = memo_link(cell)});
  // For each entry the abbreviation comes before the expansion, and a link is followed into its
  // cell, so the second memo's c and d come after a and b.
  EXPECT_EQ(visits([&](auto f) { Btype::iter_abbrev(f, m); }), "a b c d");

  const constructor_arguments* record = args_record({label("x", a), label("y", b)});
  EXPECT_EQ(visits([&](auto f) { Btype::iter_type_expr_cstr_args(f, args_tuple({b, a})); }), "b a");
  EXPECT_EQ(visits([&](auto f) { Btype::iter_type_expr_cstr_args(f, record); }), "a b");
  auto* mapped = as<Args_record>(
      Btype::map_type_expr_cstr_args([&](type_expr* t) { return t == a ? c : d; }, record));
  auto* original = as<Args_record>(record);
  ASSERT_EQ(mapped->labels.size(), 2u);
  // Mapping changes the types and nothing else: identifiers and mutability of the labels must be
  // those of the source, as code that refers to a label by its identifier would otherwise lose it.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(mapped->labels[i]->ld_id, original->labels[i]->ld_id);
    EXPECT_EQ(mapped->labels[i]->ld_mutable, original->labels[i]->ld_mutable);
  }
  EXPECT_EQ(mapped->labels[0]->ld_type, c);
  EXPECT_EQ(mapped->labels[1]->ld_type, d);
  auto* tuple_args = as<Args_tuple>(
      Btype::map_type_expr_cstr_args([&](type_expr*) { return c; }, args_tuple({a, b})));
  EXPECT_EQ(tuple_args->types.size(), 2u);
  EXPECT_EQ(tuple_args->types[1], c);

  // Each constructor's arguments, then its result type.
  const type_kind* variant_kind = make(
      Type_variant{.cstrs = list({constructor("A", args_tuple({a}), d), constructor("B", record)}),
                   .repr = variant_representation::Variant_regular});
  // A has an argument a and a result type d. B has the record a, b and no result type, so nothing
  // follows its arguments.
  EXPECT_EQ(visits([&](auto f) { Btype::iter_type_expr_kind(f, variant_kind); }), "a d a b");
  const type_kind* record_kind =
      make(Type_record{.labels = list({label("x", c)}), .repr = constant_node<Record_regular>()});
  EXPECT_EQ(visits([&](auto f) { Btype::iter_type_expr_kind(f, record_kind); }), "c");
  EXPECT_EQ(visits([&](auto f) { Btype::iter_type_expr_kind(f, constant_node<Type_open>()); }), "");
}

// ---- The iterator record ----

std::vector<std::string>& trace(const Btype::iterators& it) {
  // data is an untyped pointer, and the cast is not checked: a record passed here must have had
  // data set to a vector of strings, as logging_iterators and the marking test do.
  return *static_cast<std::vector<std::string>*>(it.data);
}

// The default record, each operation logging its slot before the default runs.
Btype::iterators logging_iterators(std::vector<std::string>& log) {
  Btype::iterators it = Btype::type_iterators;
  // The record keeps the address of the caller's vector, which must live as long as the record is
  // used.
  it.data = &log;
// The default operation is called with self, not with Btype::type_iterators. That is what brings
// the nested visits back to the logging slots; passing the default record would log the outermost
// call and nothing beneath it.
#define TAVIK_LOGGED(slot, type)                       \
  it.slot = [](const Btype::iterators& self, type v) { \
    trace(self).push_back(#slot);                      \
    Btype::type_iterators.slot(self, v);               \
  };
  TAVIK_LOGGED(it_signature, signature)
  TAVIK_LOGGED(it_signature_item, const signature_item*)
  TAVIK_LOGGED(it_value_description, const value_description*)
  TAVIK_LOGGED(it_type_declaration, const type_declaration*)
  TAVIK_LOGGED(it_extension_constructor, const extension_constructor*)
  TAVIK_LOGGED(it_module_declaration, const module_declaration*)
  TAVIK_LOGGED(it_modtype_declaration, const modtype_declaration*)
  TAVIK_LOGGED(it_class_declaration, const class_declaration*)
  TAVIK_LOGGED(it_class_type_declaration, const class_type_declaration*)
  TAVIK_LOGGED(it_functor_param, const functor_parameter*)
  TAVIK_LOGGED(it_module_type, const module_type*)
  TAVIK_LOGGED(it_class_type, const class_type*)
  TAVIK_LOGGED(it_type_kind, const type_kind*)
#undef TAVIK_LOGGED
  it.it_type_expr = [](const Btype::iterators& self, type_expr* t) {
    // This slot goes straight to it_do_type_expr without marking the node, so a node reached twice
    // is logged twice, and a cyclic type would not end. The signatures walked with it are built
    // without cycles.
    trace(self).push_back("type " + name_of(t));
    self.it_do_type_expr(self, t);
  };
  it.it_do_type_expr = [](const Btype::iterators& self, type_expr* t) {
    trace(self).push_back("do " + name_of(t));
    Btype::type_iterators.it_do_type_expr(self, t);
  };
  it.it_path = [](const Btype::iterators& self, const Path::t* p) {
    trace(self).push_back("path " + (Path::name(p)));
  };
  return it;
}

signature every_item() {
  // The static type of the declaration chooses the kind of item at compile time, after const is
  // stripped from it. The last branch is for class types, so a declaration of some other kind
  // would land there and fail to compile.
  auto sig = [](const Ident::t* id, auto* decl) -> const signature_item* {
    using D = std::remove_cvref_t<decltype(*decl)>;
    const auto vis = visibility::Vis_exported;
    if constexpr (std::is_same_v<D, value_description>)
      return make(Sig_value{.id = id, .decl = decl, .vis = vis});
    else if constexpr (std::is_same_v<D, type_declaration>)
      return make(Sig_type{.id = id, .decl = decl, .rec = rec_status::Rec_not, .vis = vis});
    else if constexpr (std::is_same_v<D, extension_constructor>)
      return make(Sig_typext{.id = id, .ext = decl, .status = ext_status::Ext_first, .vis = vis});
    else if constexpr (std::is_same_v<D, module_declaration>)
      return make(Sig_module{.id = id,
                             .presence = module_presence::Mod_present,
                             .decl = decl,
                             .rec = rec_status::Rec_not,
                             .vis = vis});
    else if constexpr (std::is_same_v<D, modtype_declaration>)
      return make(Sig_modtype{.id = id, .decl = decl, .vis = vis});
    else if constexpr (std::is_same_v<D, class_declaration>)
      return make(Sig_class{.id = id, .decl = decl, .rec = rec_status::Rec_not, .vis = vis});
    else
      return make(Sig_class_type{.id = id, .decl = decl, .rec = rec_status::Rec_not, .vis = vis});
  };
  // One identifier serves for the items because the logs contain slots, types and paths, not
  // identifiers. The type variables have distinct names instead, so that each log line points to
  // one place in the signature.
  const Ident::t* id = Ident::create_local("x");
  const type_kind* record_kind = make(
      Type_record{.labels = list({label("l", var("d"))}), .repr = constant_node<Record_regular>()});
  const module_type* functor =
      make(Mty_functor{.param = make(Param_named{.id = Ident::create_local("X"),
                                                 .mty = make(Mty_ident{.path = path("S")})}),
                       .res = make(Mty_signature{.sig = list({sig(id, value(var("h")))})})});
  const class_type* signature1 = make(Cty_signature{
      .sign = class_sig(
          var("m"), var("n"),
          {{"x", {Asttypes::mutable_flag::Immutable, Asttypes::virtual_flag::Concrete, var("o")}}},
          {{"meth", {constant_node<Meth_public>(), Asttypes::virtual_flag::Concrete, var("p")}}})});
  // A class type with three levels to pass: an arrow, an abbreviation with an argument, and the
  // signature behind it. The walk is expected to enter the abbreviated signature after the path c0
  // and the argument k.
  const class_type* cty = make(Cty_arrow{
      .label = nolabel(),
      .arg = var("j"),
      .res = make(Cty_constr{.path = path("c0"), .args = list({var("k")}), .abbrev = signature1})});
  // Other tests reach into this list by position: 0 is the value, 1 the type, 2 the extension and
  // 5 the class. A new item put before those would shift them.
  return list({
      sig(id, value(constr("list", {var("u")}))),
      sig(id, type_decl({var("b")}, record_kind, var("c"))),
      sig(id, extension(path("E.t"), {var("e")}, args_tuple({var("f")}), var("g"))),
      sig(id, module_decl(functor)),
      sig(id, modtype_decl(make(Mty_alias{.path = path("P")}))),
      sig(id, class_decl({var("i")}, cty, path("c"), var("q"))),
      sig(id, class_type_decl({var("r")},
                              make(Cty_signature{.sign = class_sig(var("s"), var("t"), {}, {})}),
                              path("ct"))),
  });
}

TEST_F(BtypeTest, TheIteratorRecordVisitsInItsOrder) {
  std::vector<std::string> log;
  Btype::iterators it = logging_iterators(log);
  // The record is passed to its own operation, which finds its neighbours through that argument.
  // In the class item this yields the argument j, then c0 and k, and then the signature: self type
  // m, row n, variable o and method p.
  it.it_signature(it, every_item());
  const std::vector<std::string> expected = {
      "it_signature",
      // A value: the type enters at it_type_expr, then its parts, then its path.
      "it_signature_item", "it_value_description", "type list", "do list", "type u", "do u",
      "path list",
      // A type: parameters, manifest, kind.
      "it_signature_item", "it_type_declaration", "type b", "do b", "type c", "do c",
      "it_type_kind", "type d", "do d",
      // An extension: its type's path, parameters, arguments, result.
      "it_signature_item", "it_extension_constructor", "path E.t", "type e", "do e", "type f",
      "do f", "type g", "do g",
      // A module: the functor's parameter, then its result.
      "it_signature_item", "it_module_declaration", "it_module_type", "it_functor_param",
      "it_module_type", "path S", "it_module_type", "it_signature", "it_signature_item",
      "it_value_description", "type h", "do h", "it_signature_item", "it_modtype_declaration",
      "it_module_type", "path P",
      // A class: parameters, class type, constructor type, path.
      "it_signature_item", "it_class_declaration", "type i", "do i", "it_class_type", "type j",
      "do j", "it_class_type", "path c0", "type k", "do k", "it_class_type", "type m", "do m",
      "type n", "do n", "type o", "do o", "type p", "do p", "type q", "do q", "path c",
      "it_signature_item", "it_class_type_declaration", "type r", "do r", "it_class_type", "type s",
      "do s", "type t", "do t", "path ct"};
  EXPECT_EQ(log, expected);
}

TEST_F(BtypeTest, PathsOfTypesAreVisitedAfterTheirParts) {
  struct example {
    type_expr* ty;
    std::vector<std::string> log;
  };
  const example rows[] = {
      {object(nil(), abbrev(path("o"), {var("a")})),
       {"type nil", "do nil", "type a", "do a", "path o"}},
      {object(nil()), {"type nil", "do nil"}},
      {type_node(make_desc(Tpackage{.path = path("S"), .constraints = {}})), {"path S"}},
      {variant(row({}, nil(), true, std::nullopt, abbrev(path("v"), {}))),
       {"type nil", "do nil", "path v"}},
      {variant(row({}, nil(), true)), {"type nil", "do nil"}},
  };
  for (const example& r : rows) {
    std::vector<std::string> log;
    Btype::iterators it = logging_iterators(log);
    it.it_do_type_expr(it, r.ty);
    // The walk starts at it_do_type_expr, not at it_type_expr, so the node itself has left a
    // single "do" line. Removing one entry leaves what belongs to its parts and paths.
    log.erase(log.begin());  // the node itself
    EXPECT_EQ(log, r.log);
  }
}

TEST_F(BtypeTest, MarkingAndUnmarkingRecords) {
  signature sg = every_item();
  // The marking record marks each node once and reaches every path.
  std::vector<std::string> paths;
  // A copy, because data and it_path are replaced here while the shared mark_iterators has to stay
  // as it is for the checks further down.
  Btype::iterators marking = Btype::mark_iterators;
  marking.data = &paths;
  marking.it_path = [](const Btype::iterators& self, const Path::t* p) {
    trace(self).push_back((Path::name(p)));
  };
  marking.it_signature(marking, sg);
  // The names of the paths alone, in the order of the items. Marking happens in the slots that
  // were not replaced, so replacing it_path does not disturb it.
  EXPECT_EQ(paths, (std::vector<std::string>{"list", "E.t", "S", "P", "c0", "c", "ct"}));
  auto* vd = as<Sig_value>(sg[0])->decl;
  type_expr* list_node = vd->val_type;
  type_expr* u = as<Tconstr>(list_node->desc)->args[0];
  EXPECT_LT(list_node->level, 0);
  EXPECT_LT(u->level, 0);
  // A marked node is not visited again.
  paths.clear();
  // The value's type is still marked from the walk above, so the walk stops at it at once and does
  // not report the path "list" again.
  marking.it_value_description(marking, vd);
  EXPECT_TRUE(paths.empty());

  // Unmarking walks the same signature and must reach what marking reached. The variables were
  // built at level 1 and return to it from -2.
  Btype::unmark_iterators.it_signature(Btype::unmark_iterators, sg);
  EXPECT_EQ(list_node->level, 1);
  EXPECT_EQ(u->level, 1);

  // The unmarking helpers, each on its own kind of declaration.
  auto* td = as<Sig_type>(sg[1])->decl;
  // From here on a single declaration is marked and then unmarked by the helper for its kind. Each
  // pair starts from unmarked nodes, since marking stops at a node that already carries a mark.
  Btype::mark_iterators.it_type_declaration(Btype::mark_iterators, td);
  EXPECT_LT(td->type_params[0]->level, 0);
  Btype::unmark_type_decl(td);
  EXPECT_EQ(td->type_params[0]->level, 1);
  auto* ext = as<Sig_typext>(sg[2])->ext;
  Btype::mark_iterators.it_extension_constructor(Btype::mark_iterators, ext);
  EXPECT_LT((*ext->ext_ret_type)->level, 0);
  Btype::unmark_extension_constructor(ext);
  EXPECT_EQ((*ext->ext_ret_type)->level, 1);
  EXPECT_EQ(as<Args_tuple>(ext->ext_args)->types[0]->level, 1);
  auto* cd = as<Sig_class>(sg[5])->decl;
  Btype::mark_iterators.it_class_type(Btype::mark_iterators, cd->cty_type);
  const class_signature* sign = Btype::signature_of_class_type(cd->cty_type);
  EXPECT_LT(Btype::method_type("meth", sign)->level, 0);
  Btype::unmark_class_type(cd->cty_type);
  EXPECT_EQ(Btype::method_type("meth", sign)->level, 1);
  EXPECT_EQ(as<Cty_arrow>(cd->cty_type)->arg->level, 1);
  // Marked once more to tell two helpers apart: unmark_class_type also frees the argument of the
  // arrow, while unmark_class_signature frees the self type, the variables and the methods.
  Btype::mark_iterators.it_class_type(Btype::mark_iterators, cd->cty_type);
  Btype::unmark_class_signature(sign);
  EXPECT_EQ(sign->csig_self->level, 1);
  EXPECT_EQ(Btype::instance_variable_type("x", sign)->level, 1);
  EXPECT_LT(as<Cty_arrow>(cd->cty_type)->arg->level, 0);  // not part of the signature
}

// ---- Copying ----

// A copy function that makes a fresh variable named after each node it copies, in order.
struct copier {
  std::string order;
  type_expr* operator()(type_expr* t) {
    // Writing the name before the copy is made records the order of the calls. The order is read
    // from this object after the copy has run, so the copying functions must call the copier they
    // are given and not a duplicate of it.
    order += (order.empty() ? "" : " ") + name_of(t);
    // The prime tells copies from originals: a type carried over without a call would appear in
    // the result without it.
    return var(name_of(t) + "'");
  }
};

// Reads the types of a description in a fixed order of its own, arguments before results and
// bodies before variables. It is independent of the order in which they were copied, which is why
// the table below has a column for each.
std::string names_in(const type_desc* d) {
  std::string out;
  auto note = [&](type_expr* t) { out += (out.empty() ? "" : " ") + name_of(t); };
  switch (d->kind) {
    case Tarrow::kind_v:
      note(as<Tarrow>(d)->arg);
      note(as<Tarrow>(d)->res);
      break;
    case Tfield::kind_v:
      note(as<Tfield>(d)->type);
      note(as<Tfield>(d)->rest);
      break;
    case Tpoly::kind_v:
      note(as<Tpoly>(d)->body);
      for (type_expr* t : as<Tpoly>(d)->univars) note(t);
      break;
    case Tobject::kind_v:
      note(as<Tobject>(d)->fields);
      if (auto& n = as<Tobject>(d)->name->contents)
        for (type_expr* t : (*n)->args) note(t);
      break;
    case Ttuple::kind_v:
      for (type_expr* t : as<Ttuple>(d)->types) note(t);
      break;
    case Tconstr::kind_v:
      for (type_expr* t : as<Tconstr>(d)->args) note(t);
      break;
    case Tpackage::kind_v:
      for (auto& [lid, t] : as<Tpackage>(d)->constraints) note(t);
      break;
    default: break;
  }
  return out;
}

TEST_F(BtypeTest, CopyingADescription) {
  type_expr *a = var("a"), *b = var("b"), *c = var("c");
  struct example {
    const char* what;
    type_expr* ty;
    std::string copied_in_order, copy;
  };
  // The order of the calls matters when copying creates nodes or has other effects: an arrow a to
  // b calls the copier on b first, yet the copy still has a' as its argument and b' as its result.
  const example rows[] = {
      // The result before the argument.
      {"arrow", arrow(a, b), "b a", "a' b'"},
      {"tuple", tuple({a, b, c}), "a b c", "a' b' c'"},
      {"constructor", constr("t", {b, a}), "b a", "b' a'"},
      // The name's arguments before the field chain.
      {"object", object(a, abbrev(path("o"), {b, c})), "b c a", "a' b' c'"},
      // The rest before the method's type.
      {"field", field("m", a, b), "b a", "a' b'"},
      // The variables before the body.
      {"poly", poly(a, {b, c}), "b c a", "a' b' c'"},
      {"package",
       type_node(make_desc(Tpackage{.path = path("S"),
                                    .constraints = list<std::pair<const Longident::t*, type_expr*>>(
                                        {{nullptr, c}, {nullptr, a}})})),
       "c a", "c' a'"},
  };
  for (const example& r : rows) {
    // A new copier for each row, as its record of calls grows and is not reset.
    copier f;
    const type_desc* copy = Btype::copy_type_desc(f, r.ty->desc);
    EXPECT_EQ(f.order, r.copied_in_order) << r.what;
    EXPECT_EQ(names_in(copy), r.copy) << r.what;
    EXPECT_EQ(copy->kind, r.ty->desc->kind) << r.what;
  }

  copier f;
  // A new memo cell, empty, and the same path.
  type_expr* t = constr("t", {a});
  // The source's memo is given some content first; with an empty one, the check that the copy's
  // memo is empty could not tell a new cell from copied contents.
  as<Tconstr>(t->desc)->abbrev->contents = memo_link(memo_cell());
  auto* ct = as<Tconstr>(Btype::copy_type_desc(f, t->desc));
  EXPECT_NE(ct->abbrev, as<Tconstr>(t->desc)->abbrev);
  EXPECT_EQ(ct->abbrev->contents, empty());
  EXPECT_EQ(ct->path, as<Tconstr>(t->desc)->path);
  // A fresh name cell for the copy of an object.
  type_expr* o = object(a);
  auto* co = as<Tobject>(Btype::copy_type_desc(f, o->desc));
  // Sharing the name cell would let a name set later on the copy appear on the original as well.
  EXPECT_NE(co->name, as<Tobject>(o->desc)->name);
  EXPECT_FALSE(co->name->contents);
  // A field's kind after following its cells.
  const field_kind* k = field_private();
  // k is resolved to public before the copy, and the copy must hold the constant field_public
  // itself, not a reference to the cell that led there.
  link_kind(k, field_public);
  auto* cf = as<Tfield>(Btype::copy_type_desc(f, field("m", a, b, k)->desc));
  EXPECT_EQ(cf->kind, field_public);
  EXPECT_EQ(cf->name, interned_string("m"));
  // Commutations: an unresolved one gets a fresh cell.
  const commutable* unknown = commu_var();
  auto* carrow = as<Tarrow>(Btype::copy_type_desc(f, arrow(a, b, labelled("l"), unknown)->desc));
  // The new cell is unresolved like the old one but separate from it, so settling the one does not
  // settle the other. A resolved cell is replaced by the constant commu_ok, as there is nothing
  // left to decide.
  EXPECT_NE(carrow->commu, unknown);
  EXPECT_FALSE(is_commu_ok(carrow->commu));
  EXPECT_EQ(Btype::label_name(carrow->label), "l");
  EXPECT_EQ(Btype::copy_commu(commu_ok), commu_ok);
  const commutable* resolved = commu_var();
  set_commu_ok(resolved);
  EXPECT_EQ(Btype::copy_commu(resolved), commu_ok);

  // Names are kept only when asked; a link is copied as its target's description, unnamed.
  type_expr* named = var("n");
  // With names kept, the same description can be reused, as a pointer comparison shows. Without
  // that request a variable gets a nameless one, and a variable met through a link loses its name
  // in spite of the request.
  EXPECT_EQ(Btype::copy_type_desc(f, named->desc, true), named->desc);
  EXPECT_FALSE(as<Tvar>(Btype::copy_type_desc(f, named->desc))->name);
  EXPECT_FALSE(as<Tvar>(Btype::copy_type_desc(f, link(named)->desc, true))->name);
  type_expr* u = univar("u");
  EXPECT_EQ(Btype::copy_type_desc(f, u->desc), u->desc);
  EXPECT_EQ(Btype::copy_type_desc(f, nil()->desc), nil()->desc);
  // Variants are refused here. copy_row, tested next, takes the new row variable and the fixed and
  // keep choices, which this call has no parameters for.
  EXPECT_TRUE(
      assertion_fails([&] { Btype::copy_type_desc(f, variant(row({}, nil(), true))->desc); }));
  EXPECT_TRUE(assertion_fails(
      [&] { Btype::copy_type_desc(f, make_desc(Tsubst{.type = a, .other = std::nullopt})); }));
}

TEST_F(BtypeTest, CopyingARow) {
  type_expr *a = var("a"), *b = var("b"), *n = var("n");
  const row_field* either = rf_either(std::nullopt, false, list({b}), true);
  type_expr* rest = variant(
      row({{"C", rf_absent}}, var("rho"), false, constant_node<Rigid>(), abbrev(path("r"), {n})));
  // The source has two fields of its own and a continuation with one more, which also holds the
  // fixed explanation and the name. The copy has to gather all of this into one row.
  const row_desc* source = row({{"A", rf_present(a)}, {"B", either}}, rest, false);
  type_expr* more = var("more");
  for (bool keep : {false, true}) {
    for (bool fixed : {false, true}) {
      SCOPED_TRACE(std::string(keep ? "keep" : "fresh") + (fixed ? ", fixed" : ""));
      copier f;
      const row_desc* copy = Btype::copy_row(f, fixed, source, keep, more);
      // The fields in order, then the name's arguments.
      EXPECT_EQ(f.order, "a b n");
      // Two fields plus one from the continuation: the copy is flat, and its row variable is the
      // one passed in, not a copy of the old chain.
      ASSERT_EQ(copy->row_fields.size(), 3u);
      EXPECT_EQ(copy->row_more, more);
      EXPECT_FALSE(copy->row_closed);
      // Whether the copy is fixed follows the argument and not the source, which is fixed in both
      // cases. Under false the explanation Rigid must not be carried over.
      EXPECT_EQ(copy->row_fixed.has_value(), fixed);
      EXPECT_EQ(name_of((*copy->row_name)->args[0]), "n'");
      EXPECT_EQ(copy->row_fields[2].second, rf_absent);
      auto* e = as<RFeither>(copy->row_fields[1].second);
      EXPECT_EQ(name_of(e->arg_types[0]), "b'");
      // The source is fixed: matched becomes the fixed flag.
      EXPECT_EQ(e->matched, fixed);
      // keep decides whether the copied field shares its extension cell with the source. With a
      // fresh cell the two can be decided independently; with a shared one they stand for the same
      // field.
      EXPECT_EQ(eq_row_field_ext(e, either), keep);
    }
  }
  // Kept extension cells: filling the copy's fills the source's.
  copier f;
  const row_desc* kept = Btype::copy_row(f, false, source, true, more);
  // The field is filled through the copy and read through the source. This comes after the loop,
  // because from here on the source's field is present and no longer undecided.
  link_row_field_ext(kept->row_fields[1].second, rf_present(std::nullopt));
  EXPECT_TRUE(std::holds_alternative<Row_present>(row_field_repr(either)));

  // A row that is not fixed keeps its matched flags.
  const row_field* unmatched = rf_either(std::nullopt, true, {}, false);
  // The counterpart of the source above: here nothing fixes the row, so copying with fixed set to
  // true still leaves matched false. The flag is taken from the argument only when the source row
  // is fixed.
  const row_desc* open = row({{"D", unmatched}}, var(), false);
  auto* copied = as<RFeither>(Btype::copy_row(f, true, open, false, more)->row_fields[0].second);
  EXPECT_FALSE(copied->matched);
  EXPECT_TRUE(copied->is_constant);
  EXPECT_EQ(row_field_ext(copied)->contents->kind, Types::row_field::kind_t::RFnone);
}

// The copy a node was redirected to, or null.
type_expr* redirected_to(type_expr* t) {
  // Looks at the description stored in the node itself, as the redirection is written there in
  // place of the old one.
  auto* s = dyn_as<Tsubst>(t->desc);
  return s ? s->type : nullptr;
}

TEST_F(BtypeTest, CopyScopesRestoreTheirNodes) {
  type_expr* a = var("a");
  type_expr* b = var("b");
  type_expr* c = var("c");
  type_expr* x = var("x");
  type_expr* y = var("y");
  // The descriptions are kept as pointers: leaving a scope must put back these very objects, not
  // equal copies.
  const type_desc* a_desc = a->desc;
  const type_desc* b_desc = b->desc;
  const type_desc* c_desc = c->desc;
  // Redirected twice (the first time through a link): the first saved description comes back.
  int result = Btype::with_scope([&](Btype::For_copy::copy_scope& scope) {
    Btype::redirect_to_copy(scope, link(a), x);
    Btype::redirect_to_copy(scope, a, y);
    Btype::redirect_to_copy(scope, b, x, a);
    EXPECT_EQ(redirected_to(a), y);
    EXPECT_EQ(redirected_to(b), x);
    // The optional fourth argument ends up in other, next to the copy. The redirections of a were
    // made without it.
    EXPECT_EQ(as<Tsubst>(b->desc)->other, std::optional<type_expr*>(a));
    return 7;
  });
  // with_scope hands on what its function returns, after the nodes have been restored.
  EXPECT_EQ(result, 7);
  EXPECT_EQ(a->desc, a_desc);
  EXPECT_EQ(b->desc, b_desc);

  // A scope opened inside another undoes only its own redirections, and the outer one's made
  // after it ended are undone with the rest.
  Btype::with_scope([&](Btype::For_copy::copy_scope& outer) {
    Btype::redirect_to_copy(outer, a, x);
    Btype::with_scope([&](Btype::For_copy::copy_scope& inner) {
      Btype::redirect_to_copy(inner, b, y);
      // Two redirections in the inner scope and one in the outer. When the inner one ends, exactly
      // its two must be undone, which the checks right after it confirm while a is still
      // redirected.
      Btype::redirect_to_copy(inner, c, y);
      EXPECT_EQ(redirected_to(a), x);
    });
    EXPECT_EQ(redirected_to(a), x);
    EXPECT_EQ(b->desc, b_desc);
    EXPECT_EQ(c->desc, c_desc);
    Btype::redirect_to_copy(outer, b, x);
    EXPECT_EQ(redirected_to(a), x);
    EXPECT_EQ(redirected_to(b), x);
  });
  EXPECT_EQ(a->desc, a_desc);
  EXPECT_EQ(b->desc, b_desc);

  // More redirections than one block of room holds, each keeping its own copy.
  std::vector<type_expr*> nodes, copies;
  // Far more nodes than the small cases above use, each with a copy of its own, so that a saved
  // entry lost or overwritten while the store grows shows as a wrong copy or a wrong restored
  // description.
  for (int i = 0; i < 3000; ++i) {
    nodes.push_back(var());
    copies.push_back(var());
  }
  std::vector<const type_desc*> descs;
  for (type_expr* n : nodes) descs.push_back(n->desc);
  Btype::with_scope([&](Btype::For_copy::copy_scope& scope) {
    for (size_t i = 0; i < nodes.size(); ++i) Btype::redirect_to_copy(scope, nodes[i], copies[i]);
    for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(redirected_to(nodes[i]), copies[i]);
  });
  for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(nodes[i]->desc, descs[i]);

  // And when the copy fails.
  snapshot s = snapshot_now();
  EXPECT_THROW(Btype::with_scope([&](Btype::For_copy::copy_scope& scope) {
                 Btype::redirect_to_copy(scope, a, x);
                 Btype::with_scope([&](Btype::For_copy::copy_scope& inner) {
                   Btype::redirect_to_copy(inner, b, y);
                   // Thrown with both scopes open, so each has to restore its own node while the
                   // exception passes: b in the inner one and a in the outer one. The exception
                   // must then reach the caller unchanged.
                   throw std::runtime_error("copy failed");
                 });
               }),
               std::runtime_error);
  EXPECT_EQ(a->desc, a_desc);
  EXPECT_EQ(b->desc, b_desc);
  // The redirections are not logged.
  EXPECT_EQ(Types::detail::log_size(), 0u);
  // A scope opened after all this starts afresh.
  Btype::with_scope([&](Btype::For_copy::copy_scope& scope) {
    // The failed copy must leave nothing behind that a later scope would take for its own: c is
    // redirected and restored as on a first use.
    Btype::redirect_to_copy(scope, c, x);
    EXPECT_EQ(redirected_to(c), x);
  });
  EXPECT_EQ(c->desc, c_desc);
}

}  // namespace
}  // namespace tavik::btype_test
