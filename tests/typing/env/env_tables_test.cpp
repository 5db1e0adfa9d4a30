// The environment's name tables: which binding a name denotes under opens and mappings, what an
// open's use callback is told, the orders of searches, folds and keys, and removing an open.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/type_builder.h"
#include "tests/typing/idents.h"
#include "tavik/typing/env/env_types.h"
#include "tavik/typing/types/ident.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/exn.h"

namespace tavik {
namespace {

using Env::cltype_data;
using ctable = Env::Name_table::t<const cltype_data*>;
using ltable = Env::Component_table::t<const Types::label_description*>;

// Data told apart by address: the tables never look inside.
const cltype_data* tbl_datum() { return Typing_arena::current().make<cltype_data>(); }
// Every call makes a new node, so two labels made here never share an address and EXPECT_EQ on the
// pointers tells which binding was found.
const Types::label_description* tbl_label() {
  return Typing_arena::current().make<Types::label_description>();
}

// The wrap argument of the name table's searches. In a ctable the opened data and the table's own
// data have one type, so nothing needs converting; Env::wrap_value plays this part where the two
// types differ.
const cltype_data* tbl_same(const cltype_data* d) { return d; }

// Handed to add_open, which needs it to turn a pair of data into a report. An empty optional
// passes through as an empty report, and that is how a use that hides nothing reaches the
// recorder.
Env::shadowing_report tbl_report_cltype(
    const std::optional<std::pair<const cltype_data*, const cltype_data*>>& pair) {
  return {Env::Shadow_class_type{{pair}}};
}
Env::shadowing_report tbl_report_label(
    const std::optional<std::pair<const Types::label_description*,
                                  const Types::label_description*>>& pair) {
  return {Env::Shadow_label{{pair}}};
}

// The items are copied into a list of the current arena, so the braced list written at a call may
// end with its statement while the table keeps pointing at the map.
template <class R>
const Env::name_map<R>* tbl_components(std::initializer_list<std::pair<interned_string, R>> items) {
  return Typing_arena::current().make<Env::name_map<R>>(
      Env::name_map<R>{Typing_arena::current().make_list(items)});
}

// What use callbacks were told: (name, hidden data or null, found data or null), in order.
struct tbl_call {
  std::string name;
  // The report's own order is kept: for a name table this is the hidden datum and `second` the
  // found one, for a component table the other way round.
  const void* first;
  const void* second;
  // Data compare by address, so an expected list names the exact nodes that must have been
  // reported.
  bool operator==(const tbl_call&) const = default;
};

// The callback holds `calls` by reference, so the vector must outlive every marked search of the
// table the callback was given to. std::get throws if the report is of another kind than Shadow,
// so the kind is checked as well.
template <class Shadow>
Env::use_callback tbl_recorder(std::vector<tbl_call>& calls) {
  return [&calls](interned_string name, const Env::shadowing_report& r) {
    const auto& pair = std::get<Shadow>(r.kind).pair;
    // The name is copied out as text. A report without a pair gives two nulls, so even the found
    // datum is then missing from the record.
    calls.push_back({std::string(name.view()), pair ? pair->first : nullptr,
                     pair ? pair->second : nullptr});
  };
}

// As text, "M.x" tells an opened component from a plain identifier "x", whose path prints without
// a root.
std::string tbl_path_name(const Path::t* p) { return Path::name(p); }

TEST(EnvNameTable, NewestBindingByNameExactBindingByIdentifier) {
  const Ident::t* x1 = test::local("x", 1);
  const Ident::t* x2 = test::local("x", 2);
  const cltype_data *d1 = tbl_datum(), *d2 = tbl_datum();
  // The inner add runs first, so x1 is the older binding and x2 the newer one of the same name.
  ctable t = Env::Name_table::add(x2, d2, Env::Name_table::add(x1, d1, ctable{}));

  // A search by text knows nothing of stamps: it takes the newest "x", here x2 with d2.
  auto [p, d] = Env::Name_table::find_name(tbl_same, false, "x", t);
  EXPECT_TRUE(Path::same(p, Path::ident(x2)));
  EXPECT_EQ(d, d2);
  // A search by identifier looks past the newer x2 and still reaches x1.
  EXPECT_EQ(Env::Name_table::find_same(x1, t), d1);
  EXPECT_EQ(Env::Name_table::find_same(x2, t), d2);
  // The name is bound twice but never with stamp 3, so sharing a name is not enough.
  EXPECT_THROW(Env::Name_table::find_same(test::local("x", 3), t), Not_found);
  EXPECT_THROW(Env::Name_table::find_name(tbl_same, false, "y", t), Not_found);

  // Removing drops the newest binding of the name, whichever identifier is given.
  ctable r = Env::Name_table::remove(x1, t);
  // x1 was passed to remove, yet x2 is the binding that went: the name now gives d1, and x2 is no
  // longer found.
  EXPECT_EQ(Env::Name_table::find_name(tbl_same, false, "x", r).second, d1);
  EXPECT_THROW(Env::Name_table::find_same(x2, r), Not_found);
}

TEST(EnvNameTable, OpenShadowsOlderBindingsAndReportsWhatItHides) {
  const Ident::t* x = test::local("x", 1);
  const Path::t* m = test::types::path("M");
  const cltype_data *old_x = tbl_datum(), *mx = tbl_datum(), *my = tbl_datum(),
                    *new_y = tbl_datum();
  std::vector<tbl_call> calls;
  // The inner add puts old_x below the open. Of the two components, x therefore hides something
  // and y does not, which gives both cases of the report.
  ctable t = Env::Name_table::add_open(
      tbl_recorder<Env::Shadow_class_type>(calls), tbl_report_cltype, m,
      tbl_components<const cltype_data*>({{interned_string("x"), mx}, {interned_string("y"), my}}),
      Env::Name_table::add(x, old_x, ctable{}));

  // Without the mark flag nothing is reported.
  auto [px, dx] = Env::Name_table::find_name(tbl_same, false, "x", t);
  // The path is made of the open's root and the component's name, so it shows where the datum came
  // from.
  EXPECT_EQ(tbl_path_name(px), "M.x");
  EXPECT_EQ(dx, mx);
  EXPECT_TRUE(calls.empty());

  Env::Name_table::find_name(tbl_same, true, "x", t);
  Env::Name_table::find_name(tbl_same, true, "y", t);
  // For x the report holds the pair old_x and mx. For y nothing lies below, so the pair is absent
  // and both pointers are null, not null and my.
  EXPECT_EQ(calls, (std::vector<tbl_call>{{"x", old_x, mx}, {"y", nullptr, nullptr}}));

  // Identifiers are never found through an open's components; bindings made after it win.
  EXPECT_EQ(Env::Name_table::find_same(x, t), old_x);
  ctable t2 = Env::Name_table::add(test::local("y", 2), new_y, t);
  calls.clear();
  // The search ends at the binding above the open, so although the mark flag is set the open
  // counts as unused and its callback stays silent.
  EXPECT_EQ(Env::Name_table::find_name(tbl_same, true, "y", t2).second, new_y);
  EXPECT_TRUE(calls.empty());
  // The old table is unchanged.
  EXPECT_EQ(Env::Name_table::find_name(tbl_same, false, "y", t).second, my);
}

TEST(EnvNameTable, WrappingTurnsOpenedDataIntoTableData) {
  using vtable = Env::Name_table::t<Env::value_entry, const Env::value_data*>;
  // This table has two data types: its own entries are value_entry, while an open's components are
  // bare value_data. The search has to convert what it finds in an open.
  auto* vd = Typing_arena::current().make<Env::value_data>();
  vtable t = Env::Name_table::add_open(
      nullptr, nullptr, test::types::path("M"),
      tbl_components<const Env::value_data*>({{interned_string("v"), vd}}), vtable{});
  // The mark flag is set although the open was given neither a use callback nor a report function,
  // so a marked search has to accept null ones.
  Env::value_entry e = Env::Name_table::find_name(Env::wrap_value, true, "v", t).second;
  ASSERT_TRUE(std::holds_alternative<Env::Value_bound>(e));
  // The wrapper keeps the pointer it was given: the entry refers to the component's own datum, not
  // to a copy.
  EXPECT_EQ(std::get<Env::Value_bound>(e).data, vd);
}

TEST(EnvNameTable, MappingTransformsEverythingBelowIt) {
  const Ident::t* a = test::local("a", 1);
  const Ident::t* b = test::local("b", 2);
  const cltype_data *da = tbl_datum(), *db = tbl_datum(), *mapped = tbl_datum(),
                    *mapped2 = tbl_datum(), *mc = tbl_datum();
  // Below: a, then an open giving c. The first map sends everything to `mapped`; the second,
  // above it, sends `mapped` to `mapped2`, and is told that what it gets was made by the first
  // (but by the search of every binding, which copies afresh). b is bound above both.
  int lower_told_below = 0, upper_calls = 0, upper_told_below = 0;
  ctable below = Env::Name_table::add_open(
      nullptr, nullptr, test::types::path("M"),
      tbl_components<const cltype_data*>({{interned_string("c"), mc}}),
      Env::Name_table::add(a, da, ctable{}));
  // The function is kept in the table and runs at searches, not here. That is why it counts
  // through a reference, and why the counters must live as long as the table is searched.
  ctable t = Env::Name_table::map(
      [&lower_told_below, mapped](const cltype_data* const&, bool made_below) {
        // The flag is added as 0 or 1, so the sum counts the calls that were told true.
        lower_told_below += made_below;
        return mapped;
      },
      below);
  t = Env::Name_table::map(
      [&, mapped, mapped2](const cltype_data* const& d, bool made_below) {
        ++upper_calls;
        upper_told_below += made_below;
        // Only `mapped` is changed, so a result of mapped2 proves that the lower map ran before
        // this one: da becomes mapped, then mapped2. In the other order the answer would be
        // mapped.
        return d == mapped ? mapped2 : d;
      },
      t);
  t = Env::Name_table::add(b, db, t);

  EXPECT_EQ(Env::Name_table::find_name(tbl_same, false, "a", t).second, mapped2);
  EXPECT_EQ(Env::Name_table::find_name(tbl_same, false, "c", t).second, mapped2);
  // A map changes data only; the path still names the open's root.
  EXPECT_EQ(tbl_path_name(Env::Name_table::find_name(tbl_same, false, "c", t).first), "M.c");
  EXPECT_EQ(Env::Name_table::find_same(a, t), mapped2);
  // b was added after both maps, so neither of them touches it.
  EXPECT_EQ(Env::Name_table::find_name(tbl_same, false, "b", t).second, db);

  std::vector<std::pair<std::string, const cltype_data*>> folded = Env::Name_table::fold_name(
      tbl_same,
      [](interned_string name, const Env::Name_table::found<const cltype_data*>& f, auto acc) {
        acc.emplace_back(std::string(name.view()), f.second);
        return acc;
      },
      t, std::vector<std::pair<std::string, const cltype_data*>>{});
  // The fold goes from the newest binding to the oldest: b on top, then the open's c, then a below
  // the open. The maps apply on the way, as they do in a search.
  EXPECT_EQ(folded, (std::vector<std::pair<std::string, const cltype_data*>>{
                        {"b", db}, {"c", mapped2}, {"a", mapped2}}));
  // Searching a by name, c twice and a by identifier makes four calls; the fold adds one for c and
  // one for a. b lies above the maps and costs none.
  EXPECT_EQ(upper_calls, 6);
  EXPECT_EQ(upper_told_below, 6);

  std::vector<const cltype_data*> all;
  for (auto& [p, d] : Env::Name_table::find_all(tbl_same, "a", t)) all.push_back(d);
  EXPECT_EQ(all, std::vector<const cltype_data*>{mapped2});
  EXPECT_EQ(upper_calls, 7);
  // The seventh call, made by find_all, was told false, so this count stays at 6 while upper_calls
  // grows.
  EXPECT_EQ(upper_told_below, 6);
  // Beneath the lower map there are only a binding and an open, no other map, so it is never told
  // that its input was made by one.
  EXPECT_EQ(lower_told_below, 0);
}

TEST(EnvNameTable, FindAllListsEveryBindingInnermostFirst) {
  const Ident::t* x1 = test::local("x", 1);
  const Ident::t* x2 = test::local("x", 2);
  const Ident::t* x3 = test::local("x", 3);
  const cltype_data *d1 = tbl_datum(), *d2 = tbl_datum(), *d3 = tbl_datum(), *mx = tbl_datum();
  ctable t = Env::Name_table::add(x2, d2, Env::Name_table::add(x1, d1, ctable{}));
  t = Env::Name_table::add_open(nullptr, nullptr, test::types::path("M"),
                                tbl_components<const cltype_data*>({{interned_string("x"), mx}}),
                                t);
  t = Env::Name_table::add(x3, d3, t);
  std::vector<std::pair<std::string, const cltype_data*>> got;
  for (auto& [p, d] : Env::Name_table::find_all(tbl_same, "x", t))
    got.emplace_back(tbl_path_name(p), d);
  // Hidden bindings are listed too. Three of the four paths print as "x", so the data are what
  // show that x3 comes before the open and x2 before x1 after it.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, const cltype_data*>>{
                     {"x", d3}, {"M.x", mx}, {"x", d2}, {"x", d1}}));
}

TEST(EnvNameTable, IterGivesOpenedComponentsIdentifiersAtTheRootsScope) {
  // Stamp 7 and scope 5: a scope that no other identifier here has, so a 5 in the output can only
  // come from the root.
  const Ident::t* root = test::scoped("M", 7, 5);
  const cltype_data *da = tbl_datum(), *dz = tbl_datum(), *mb = tbl_datum(), *mc = tbl_datum();
  ctable t = Env::Name_table::add(test::scoped("a", 1, 1), da, ctable{});
  t = Env::Name_table::add_open(
      nullptr, nullptr, Path::ident(root),
      tbl_components<const cltype_data*>({{interned_string("b"), mb}, {interned_string("c"), mc}}),
      t);
  t = Env::Name_table::add(test::scoped("z", 2, 2), dz, t);
  std::vector<std::string> seen;
  Env::Name_table::iter(
      tbl_same,
      [&seen](const Ident::t* id, const Env::Name_table::found<const cltype_data*>& f) {
        // The identifier and the path are recorded side by side because they differ for an opened
        // component: the identifier is plain "b" while the path stays "M.b".
        seen.push_back(std::string(Ident::name(id).view()) + " " + tbl_path_name(f.first) +
                       " scope " + std::to_string(Ident::scope(id)));
      },
      t);
  // The walk starts above the open and ends below it. b and c had no identifiers of their own and
  // take scope 5 from the root, while z and a keep their scopes 2 and 1.
  EXPECT_EQ(seen, (std::vector<std::string>{"z z scope 2", "b M.b scope 5", "c M.c scope 5",
                                            "a a scope 1"}));
}

TEST(EnvNameTable, RemoveLastOpenKeepsLaterBindingsOnTop) {
  const Path::t* m = test::types::path("M");
  const Ident::t* x1 = test::local("x", 1);
  const Ident::t* x2 = test::local("x", 2);
  const Ident::t* x3 = test::local("x", 3);
  const Ident::t* y = test::local("y", 4);
  const cltype_data *d1 = tbl_datum(), *d2 = tbl_datum(), *d3 = tbl_datum(), *dy = tbl_datum(),
                    *my = tbl_datum();
  ctable before = Env::Name_table::add(x1, d1, ctable{});
  ctable t = Env::Name_table::add_open(
      nullptr, nullptr, m, tbl_components<const cltype_data*>({{interned_string("y"), my}}),
      before);
  t = Env::Name_table::add(x3, d3, Env::Name_table::add(x2, d2, t));
  // y is bound again above the open that also gives a y, so removing the open must drop my and
  // leave dy.
  t = Env::Name_table::add(y, dy, t);

  // The root is a path built anew, not the node m, so the open is recognised by comparing paths
  // and not addresses.
  ctable r = Env::Name_table::remove_last_open(test::types::path("M"), t);
  // The open was the only layer, so what lay below it and what was added above it now form one
  // table with nothing underneath.
  EXPECT_EQ(r.layer, nullptr);
  std::vector<const cltype_data*> xs;
  for (auto& [p, d] : Env::Name_table::find_all(tbl_same, "x", r)) xs.push_back(d);
  // The later bindings go back on top in the order in which they were added. Putting them back in
  // reverse would give d2 before d3 and change what "x" denotes.
  EXPECT_EQ(xs, (std::vector<const cltype_data*>{d3, d2, d1}));
  EXPECT_EQ(Env::Name_table::find_name(tbl_same, false, "y", r).second, dy);

  // The top must be the open of that very root.
  EXPECT_THROW(Env::Name_table::remove_last_open(test::types::path("N"), t), Assert_failure);
  // There is no open to remove in `before`, which is refused and not taken as nothing to do.
  EXPECT_THROW(Env::Name_table::remove_last_open(m, before), Assert_failure);
  ctable mapped = Env::Name_table::map([](const cltype_data* const& d, bool) { return d; }, t);
  // The map returns its data unchanged, yet it is a layer of its own above the open, so the open
  // is no longer the top one.
  EXPECT_THROW(Env::Name_table::remove_last_open(m, mapped), Assert_failure);
}

TEST(EnvNameTable, LocalKeysPutDeeperBindingsFirstAndDiffKeepsWhatIsNew) {
  const Ident::t* a = test::local("a", 1);
  const Ident::t* b = test::local("b", 2);
  const Ident::t* c = test::local("c", 3);
  const Ident::t* d = test::local("d", 4);
  const Ident::t* acc = test::local("acc", 9);
  // One datum serves all bindings, as only the keys are looked at here.
  const cltype_data* v = tbl_datum();
  ctable t1 = Env::Name_table::add(b, v, Env::Name_table::add(a, v, ctable{}));
  // This map and the empty open further down serve only to start new layers, so that t2 has three
  // stretches of bindings: a and b, then c, then d.
  ctable t2 = Env::Name_table::map([](const cltype_data* const& x, bool) { return x; }, t1);
  t2 = Env::Name_table::add(c, v, t2);
  t2 = Env::Name_table::add_open(nullptr, nullptr, test::types::path("M"),
                                 tbl_components<const cltype_data*>({}), t2);
  t2 = Env::Name_table::add(d, v, t2);

  // The accumulator ends up behind the table's own keys.
  std::vector<const Ident::t*> keys = Env::Name_table::local_keys(t2, {acc});
  ASSERT_EQ(keys.size(), 5u);
  // The bottom table's keys (in front), then c, then d, then the accumulator.
  EXPECT_EQ(std::vector<const Ident::t*>(keys.begin() + 2, keys.end()),
            (std::vector<const Ident::t*>{c, d, acc}));
  // The order of keys within one stretch is left open, so these two are compared as a set; only
  // the order between stretches is checked.
  EXPECT_EQ((std::set<const Ident::t*>{keys[0], keys[1]}), (std::set<const Ident::t*>{a, b}));

  // a and b are in both tables by the same identifiers, though t2 has them beneath two more
  // layers, so only c and d are new.
  EXPECT_EQ(Env::Name_table::diff_keys(t1, t2), (std::vector<const Ident::t*>{c, d}));
  EXPECT_TRUE(Env::Name_table::diff_keys(t2, t2).empty());
  // The difference goes one way: every key of t1 is also in t2, and keys missing from the second
  // table are not listed.
  EXPECT_TRUE(Env::Name_table::diff_keys(t2, t1).empty());
}

TEST(EnvComponentTable, CandidatesComeInnermostFirstWithTheirUseActions) {
  const Path::t* m = test::types::path("M");
  const Ident::t* l1 = test::local("l", 1);
  const Ident::t* l2 = test::local("l", 2);
  const auto *d1 = tbl_label(), *d2 = tbl_label(), *o1 = tbl_label(), *o2 = tbl_label(),
             *top = tbl_label();
  std::vector<tbl_call> calls;
  // Two older bindings lie below the open, so the test can tell whether a use reports the nearest
  // one, l2, or the oldest.
  ltable t = Env::Component_table::add(l2, d2, Env::Component_table::add(l1, d1, ltable{}));
  // The open's list for "l" holds o1 then o2 (newest first).
  t = Env::Component_table::add_open(
      tbl_recorder<Env::Shadow_label>(calls), tbl_report_label, m,
      tbl_components<arena_list<const Types::label_description*>>(
          {{interned_string("l"), Typing_arena::current().make_list({o1, o2})}}),
      t);
  t = Env::Component_table::add(test::local("l", 3), top, t);

  auto cands = Env::Component_table::find_all(true, "l", t);
  std::vector<const Types::label_description*> got;
  for (auto& [d, use] : cands) got.push_back(d);
  // A component search gives every candidate, not just the nearest: the binding above the open,
  // the open's list in its own order, then what lies below.
  EXPECT_EQ(got, (std::vector<const Types::label_description*>{top, o1, o2, d2, d1}));
  // Finding does not count as using: the caller runs the action of the candidate it picks. Running
  // all five shows that only o1 and o2, which came from the open, report anything.
  for (auto& [d, use] : cands) use();
  // Found data first, then the first candidate below the open.
  EXPECT_EQ(calls, (std::vector<tbl_call>{{"l", o1, d2}, {"l", o2, d2}}));

  calls.clear();
  // Without the mark flag each candidate still has an action that can be called, but none of them
  // reports.
  for (auto& [d, use] : Env::Component_table::find_all(false, "l", t)) use();
  EXPECT_TRUE(calls.empty());

  // Nothing below the open: the callback hears of nothing hidden.
  ltable only = Env::Component_table::add_open(
      tbl_recorder<Env::Shadow_label>(calls), tbl_report_label, m,
      tbl_components<arena_list<const Types::label_description*>>(
          {{interned_string("l"), Typing_arena::current().make_list({o1})}}),
      ltable{});
  for (auto& [d, use] : Env::Component_table::find_all(true, "l", only)) use();
  // The record holds two nulls although o1 was found, as the report carries a pair only when there
  // is something hidden to put in it.
  EXPECT_EQ(calls, (std::vector<tbl_call>{{"l", nullptr, nullptr}}));

  EXPECT_EQ(Env::Component_table::find_same(l1, t), d1);
  EXPECT_THROW(Env::Component_table::find_same(test::local("l", 9), t), Not_found);
}

TEST(EnvComponentTable, FoldRemoveOpenAndDiff) {
  const Path::t* m = test::types::path("M");
  const Ident::t* a = test::local("a", 1);
  const Ident::t* b = test::local("b", 2);
  const auto *da = tbl_label(), *db = tbl_label(), *o1 = tbl_label(), *o2 = tbl_label(),
             *o3 = tbl_label();
  ltable before = Env::Component_table::add(a, da, ltable{});
  ltable t = Env::Component_table::add_open(
      nullptr, nullptr, m,
      tbl_components<arena_list<const Types::label_description*>>(
          {{interned_string("k"), Typing_arena::current().make_list({o1, o2})},
           {interned_string("l"), Typing_arena::current().make_list({o3})}}),
      before);
  t = Env::Component_table::add(b, db, t);

  // Current first, then each name's list from its last element to its first, then below.
  auto folded = Env::Component_table::fold_name(
      [](const Types::label_description* d, std::vector<const Types::label_description*> acc) {
        acc.push_back(d);
        return acc;
      },
      t, std::vector<const Types::label_description*>{});
  // The list for k was written o1, o2 and comes out o2, o1; then the list for l gives o3. db was
  // added above the open and da below it, so they stand at the two ends.
  EXPECT_EQ(folded, (std::vector<const Types::label_description*>{db, o2, o1, o3, da}));

  ltable r = Env::Component_table::remove_last_open(m, t);
  // With its single open removed the table has nothing underneath, and the next removal is
  // therefore refused.
  EXPECT_EQ(r.opened, nullptr);
  EXPECT_EQ(Env::Component_table::find_same(b, r), db);
  EXPECT_EQ(Env::Component_table::find_same(a, r), da);
  EXPECT_THROW(Env::Component_table::remove_last_open(m, r), Assert_failure);

  // The older a comes before b. The components k and l of the open are absent, as they have no
  // identifiers.
  EXPECT_EQ(Env::Component_table::local_keys(t, {}), (std::vector<const Ident::t*>{a, b}));
  auto keep_b = [db](const Types::label_description* d) { return d == db; };
  auto keep_all = [](const Types::label_description*) { return true; };
  // The predicate lets everything through, so a is missing only because `before` already has it.
  EXPECT_EQ(Env::Component_table::diff_keys(keep_all, before, t),
            (std::vector<const Ident::t*>{b}));
  // Against an empty table both a and b are new; here it is the predicate that drops a, whose
  // datum is da.
  EXPECT_EQ(Env::Component_table::diff_keys(keep_b, ltable{}, t),
            (std::vector<const Ident::t*>{b}));
}

// The bindings since the last layer keep their newest adds waiting in a list. Against plain
// identifier tables built by the same operations, over branching versions: every search gives the
// same answer and the tree made from the waiting adds has the same shape, chains and fold order.
// Trees made while another arena is current must not be remembered by cells of the first (the
// other arena is reset and reused, then every version is checked again).
using ltbl = Env::local_table<int64_t>;
using ptbl = Ident::tbl<int64_t>;

// Writes a tree as text in which the brackets show the structure. Names in order a, b with b at
// the root give "((a/1=0)b/2=1)"; with a at the root they give "(a/1=0(b/2=1))". Equal texts mean
// the same nodes, the same chains and the same data.
std::string tbl_shape(const Ident::tbl_detail::node* n) {
  if (!n) return "";
  std::string chain;
  // A node holds all bindings of one name, newest first, linked by `previous`. Stamps 2 over 1
  // with data 5 and 4 are written "/2=5/1=4", so the order of shadowing is compared as well.
  for (const Ident::tbl_detail::entry* e = n->data; e; e = e->previous)
    chain += "/" + std::to_string(Ident::stamp(e->ident)) + "=" +
             std::to_string(Ident::tbl_detail::data_of<int64_t>(e));
  return "(" + tbl_shape(n->left) + Ident::name(n->data->ident).str() + chain +
         tbl_shape(n->right) + ")";
}

// ASSERT in this helper leaves only the helper: the calling test goes on with its next version.
// `where` is printed with each failure because the random steps could not be told apart otherwise.
void expect_same_tables(const ltbl& l, const ptbl& p, const std::vector<std::string>& names,
                        const std::vector<const Ident::t*>& ids, const std::string& where) {
  EXPECT_EQ(tbl_shape(l.tree().root()), tbl_shape(p.root())) << where;
  EXPECT_EQ(l.is_empty(), p.is_empty()) << where;
  for (const std::string& n : names) {
    const std::string copy = n;  // searched by text, not by the interned name
    auto b = l.find_name(copy);
    auto* e = Ident::find_name_opt(copy, p);
    // The identifiers must be the same node, or both null. Stopping here on a difference keeps the
    // data below from being read through a null pointer.
    ASSERT_EQ(b.id, e ? e->ident : nullptr) << where << " " << n;
    if (e) {
      EXPECT_EQ(*b.data, e->data) << where << " " << n;
    }
    EXPECT_EQ(l.find_all(copy), Ident::find_all(copy, p)) << where << " " << n;
  }
  // `ids` holds identifiers added in other branches too, so for many of them the right answer is
  // that they are absent.
  for (const Ident::t* id : ids) {
    const int64_t* d = l.find_same(id);
    const int64_t* q = Ident::find_same_opt(id, p);
    // Presence is settled first, so that both pointers can be followed in the next check. The data
    // are compared by value, as each table stores its own.
    ASSERT_EQ(d == nullptr, q == nullptr) << where << " " << Ident::unique_name(id);
    if (d) {
      EXPECT_EQ(*d, *q) << where;
    }
  }
}

TEST(EnvLocalTable, AnswersAsTheTreeOfEveryAdd) {
  // With so few names, repeats are frequent and build chains. The long ones share their first ten
  // characters: two differ in the last character only, and the third is a prefix of both, so a
  // comparison that stops early or ignores the length would confuse them.
  const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g", "h",
                                          "a_long_name_1", "a_long_name_2", "a_long_nam"};
  std::vector<const Ident::t*> ids;
  std::vector<std::pair<ltbl, ptbl>> versions = {{ltbl(), ptbl()}};
  // A fixed seed repeats the same operations in every run, so the step named in a failure can be
  // reached again.
  uint64_t seed = 99;
  auto next = [&](uint64_t n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The multiplication wraps modulo 2 to the 64th. The low bits of such a generator repeat after
    // short periods, so the upper ones are used.
    return (seed >> 33) % n;
  };
  auto step = [&](int i) {
    // Mostly the newest version, sometimes an older one: versions branch.
    size_t from = next(4) == 0 ? next(versions.size()) : versions.size() - 1;
    // The pair is copied: the old version must stay as it was, and a reference would dangle once
    // emplace_back below moves the vector's elements.
    auto [l, p] = versions[from];
    const std::string& name = names[next(names.size())];
    // The stamp is new at each step, so no two adds share an identifier, whichever branch they are
    // in.
    const Ident::t* id = test::local(name.c_str(), i + 1);
    if (next(6) == 0) {
      // This identifier was never added, so the removal works by its name alone and it is not put
      // in `ids`.
      l = l.remove(id);
      p = Ident::remove(id, p);
    } else {
      ids.push_back(id);
      l = l.add(id, int64_t{i});
      p = Ident::add(id, int64_t{i}, p);
    }
    versions.emplace_back(l, p);
    expect_same_tables(l, p, names, ids, "step " + std::to_string(i));
    // Deriving a new version must leave the one it came from unchanged, even when both share
    // waiting adds.
    if (next(5) == 0) expect_same_tables(versions[from].first, versions[from].second, names, ids,
                                         "before step " + std::to_string(i));
  };
  for (int i = 0; i < 300; ++i) step(i);
  // Versions whose waiting adds no search has built yet.
  const size_t fresh = versions.size();
  for (size_t v = 0; v < fresh; v += 7) {
    auto [l, p] = versions[v];
    for (int k = 0; k < 3; ++k) {
      // Versions are 7 apart and each takes three stamps from 5000 + 3v on, so with v at most 294
      // they end at 5884. That is above every step's stamp and below the 9000 used for the
      // scribbling.
      const Ident::t* id = test::local(names[(v + k) % names.size()].c_str(), 5000 + int64_t(v) * 3 + k);
      ids.push_back(id);
      l = l.add(id, int64_t{k});
      p = Ident::add(id, int64_t{k}, p);
    }
    versions.emplace_back(l, p);
  }
  {
    Arena other;
    {
      Typing_arena::scope in(other);
      // Asking for the tree builds the waiting adds in the other arena. The answer must be right
      // here as well, though nothing made here may be kept.
      for (auto& [l, p] : versions) EXPECT_EQ(tbl_shape(l.tree().root()), tbl_shape(p.root()));
    }
    other.reset();
    Typing_arena::scope in(other);
    ptbl scribble;  // reuses the memory of the trees made above
    // The names and data differ from all those under test: "zz" is not in `names` and no table
    // holds -1. A cell that still pointed into this memory would show it in the next checks.
    for (int i = 0; i < 2000; ++i) scribble = Ident::add(test::local("zz", 9000 + i), int64_t{-1}, scribble);
  }
  // The first arena is current again, so the trees are now built where they may be remembered.
  for (size_t v = 0; v < versions.size(); ++v)
    expect_same_tables(versions[v].first, versions[v].second, names, ids,
                       "version " + std::to_string(v));
  // The numbering goes on from 300, so the stamps stay new. These steps branch from versions
  // extended above as well as from the older ones.
  for (int i = 300; i < 400; ++i) step(i);
}

}  // namespace
}  // namespace tavik
