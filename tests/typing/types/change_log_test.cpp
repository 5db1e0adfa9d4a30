// The change log: logged setters, snapshots, backtracking and its failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/typing/type_nodes.h"
#include "tavik/typing/types/types.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/local_store.h"

namespace tavik {
namespace {

using namespace Types;
using test::named;
using test::var;

class ChangeLog : public test::Fresh_state {};

std::optional<interned_string> name_of(type_expr* t) { return as<Tvar>(t->desc)->name; }

int cleanups = 0;
void count_cleanup() { ++cleanups; }

// Each setter, its effect on a node or cell made before the snapshot, and whether backtracking
// undoes it.
TEST_F(ChangeLog, BacktrackUndoesEverySetterNewestFirst) {
  type_expr* t = var(3);
  type_expr* u = var(3);
  type_expr* target = var(3);
  auto* name_cell = Typing_arena::current().make<object_name_cell>(std::nullopt);
  auto* uv = Typing_arena::current().make<univar_cell>(std::nullopt);
  const row_field* either = rf_either_of(std::nullopt);
  const field_kind* kind = field_private();
  const commutable* commu = commu_var();
  auto* name = Typing_arena::current().make(abbrev_name{});
  const type_desc* t_desc = t->desc;
  const type_desc* other = make_desc(Ttuple{});

  snapshot s = snapshot_now();
  set_level(t, 5);
  set_scope(t, 7);
  set_level(t, 6);
  set_type_desc(t, other);
  link_type(u, target);
  set_name(name_cell, name);
  set_univar(uv, target);
  link_row_field_ext(either, rf_absent);
  link_kind(kind, field_absent);
  set_commu_ok(commu);
  EXPECT_EQ(t->level, 6);
  EXPECT_EQ(t->scope, 7);
  EXPECT_EQ(t->desc, other);
  EXPECT_EQ(repr(u), target);
  EXPECT_EQ(*name_cell->contents, name);
  EXPECT_EQ(*uv->contents, target);
  EXPECT_TRUE(std::holds_alternative<Row_absent>(row_field_repr(either)));
  EXPECT_EQ(field_kind_repr(kind), field_kind_view::Fabsent);
  EXPECT_TRUE(is_commu_ok(commu));
  EXPECT_EQ(detail::log_size(), 10u);

  cleanups = 0;
  backtrack(count_cleanup, s);
  EXPECT_EQ(cleanups, 1);
  EXPECT_EQ(t->level, 3);
  EXPECT_EQ(t->scope, 0);
  EXPECT_EQ(t->desc, t_desc);
  EXPECT_EQ(repr(u), u);
  EXPECT_FALSE(name_cell->contents.has_value());
  EXPECT_FALSE(uv->contents.has_value());
  EXPECT_TRUE(std::holds_alternative<Row_either>(row_field_repr(either)));
  EXPECT_EQ(field_kind_repr(kind), field_kind_view::Fprivate);
  EXPECT_FALSE(is_commu_ok(commu));
  EXPECT_EQ(detail::log_size(), 0u);
}

TEST_F(ChangeLog, OnlyNodesOlderThanTheLatestSnapshotAreLogged) {
  EXPECT_EQ(*detail::last_snapshot, 0);  // before any snapshot
  type_expr* old_node = var();
  snapshot s = snapshot_now();
  EXPECT_EQ(*detail::last_snapshot, old_node->id);
  type_expr* young = var();
  auto* name_cell = Typing_arena::current().make<object_name_cell>(std::nullopt);
  struct row {
    const char* what;
    std::function<void()> change;
    size_t logged;
  };
  const row rows[] = {
      {"level of an old node", [&] { set_level(old_node, 4); }, 1},
      {"same level again", [&] { set_level(old_node, 4); }, 0},
      {"level of a young node", [&] { set_level(young, 4); }, 0},
      {"scope of a young node", [&] { set_scope(young, 4); }, 0},
      {"scope of an old node", [&] { set_scope(old_node, 2); }, 1},
      {"same scope again", [&] { set_scope(old_node, 2); }, 0},
      {"description of a young node", [&] { set_type_desc(young, make_desc(Ttuple{})); }, 0},
      {"the very same description", [&] { set_type_desc(old_node, old_node->desc); }, 0},
      {"description of an old node", [&] { set_type_desc(old_node, make_desc(Ttuple{})); }, 1},
      // Cells are always logged, whenever they were made.
      {"name cell", [&] { set_name(name_cell, std::nullopt); }, 1},
      {"univar cell",
       [&] { set_univar(Typing_arena::current().make<univar_cell>(std::nullopt), young); }, 1},
      {"row extension", [&] { link_row_field_ext(rf_either_of(std::nullopt), rf_absent); }, 1},
      {"field kind", [&] { link_kind(field_private(), field_public); }, 1},
      {"commutation", [&] { set_commu_ok(commu_var()); }, 1},
      {"linking a young node", [&] { link_type(young, var()); }, 0},
  };
  for (const row& r : rows) {
    size_t before = detail::log_size();
    r.change();
    EXPECT_EQ(detail::log_size() - before, r.logged) << r.what;
  }
  // A compression is logged whatever the node's age.
  type_expr* end = var();
  type_expr* mid = newty2(1, make_desc(Tlink{.type = end}));
  type_expr* start = newty2(1, make_desc(Tlink{.type = mid}));
  size_t before = detail::log_size();
  repr(start);
  EXPECT_EQ(detail::log_size() - before, 1u);
  backtrack(nullptr, s);
  EXPECT_EQ(start->desc->kind, type_desc::kind_t::Tlink);
  EXPECT_EQ(as<Tlink>(start->desc)->type, mid);
}

// repr's inline step for one link and the general walk agree on every shape of chain: links
// (L), fields whose kind is absent (F), a present field that ends the chain (P): the node
// reached, the compressions logged and where each node of the chain points afterwards.
TEST_F(ChangeLog, RepresentativesOfEveryShapeOfChain) {
  const std::string shapes[] = {"",    "L",   "LL",  "LLL", "F",  "LF",  "FL",
                                "LFL", "LLF", "FFL", "P",   "LP", "LLP", "LPL"};
  struct chain {
    std::vector<type_expr*> nodes;  // from the start to the end of the chain
    type_expr* end;
  };
  auto build = [](const std::string& shape) {
    chain c{{}, var()};
    type_expr* next = c.end;
    c.nodes.push_back(next);
    for (size_t i = shape.size(); i-- > 0;) {
      if (shape[i] == 'L') {
        next = newty2(1, make_desc(Tlink{.type = next}));
      } else {
        const field_kind* kind = shape[i] == 'F' ? field_absent : field_public;
        next = newty2(
            1, make_desc(Tfield{
                   .name = interned_string("m"), .kind = kind, .type = var(), .rest = next}));
        if (shape[i] == 'P') c.end = next;
      }
      c.nodes.insert(c.nodes.begin(), next);
    }
    return c;
  };
  auto target_of = [](const chain& c, type_expr* n) -> ptrdiff_t {
    type_expr* to = nullptr;
    if (auto* l = dyn_as<Tlink>(n->desc)) to = l->type;
    if (auto* f = dyn_as<Tfield>(n->desc)) to = f->rest;
    return std::find(c.nodes.begin(), c.nodes.end(), to) - c.nodes.begin();
  };
  snapshot s = snapshot_now();
  for (const std::string& shape : shapes) {
    chain a = build(shape), b = build(shape);
    size_t before = detail::log_size();
    EXPECT_EQ(repr(a.nodes.front()), a.end) << shape;
    size_t logged = detail::log_size() - before;
    before = detail::log_size();
    EXPECT_EQ(detail::repr_chain(b.nodes.front()), b.end) << shape;
    EXPECT_EQ(detail::log_size() - before, logged) << shape;
    for (size_t i = 0; i < a.nodes.size(); ++i)
      EXPECT_EQ(target_of(a, a.nodes[i]), target_of(b, b.nodes[i])) << shape << " node " << i;
    // Asked again, nothing more to compress.
    before = detail::log_size();
    EXPECT_EQ(repr(a.nodes.front()), a.end) << shape;
    EXPECT_EQ(detail::log_size(), before) << shape;
  }
}

TEST_F(ChangeLog, LinkingMovesVariableNames) {
  struct row {
    const char* from;
    int from_level;
    const char* to;  // null: unnamed
    int to_level;
    const char* after;
  };
  const row rows[] = {
      {"a", 3, "b", 5, "a"},  // a lower level renames the target
      {"a", 5, "b", 5, "b"},  // an equal level keeps the target's name
      {"a", 7, "b", 5, "b"},
      {"a", 7, nullptr, 5, "a"},  // an unnamed target always takes the name
      {nullptr, 3, "b", 5, "b"},
  };
  for (const row& r : rows) {
    type_expr* from = r.from ? named(r.from, r.from_level) : var(r.from_level);
    type_expr* to = r.to ? named(r.to, r.to_level) : var(r.to_level);
    snapshot s = snapshot_now();
    const type_desc* to_desc = to->desc;
    link_type(from, to);
    EXPECT_EQ(repr(from), to);
    EXPECT_EQ(*name_of(to), interned_string(r.after)) << r.from << " " << r.to_level;
    backtrack(nullptr, s);
    EXPECT_EQ(to->desc, to_desc);
    EXPECT_EQ(from->desc->kind, type_desc::kind_t::Tvar);
  }
  // Linking a node to itself through links changes nothing.
  type_expr* a = var();
  type_expr* b = newty2(1, make_desc(Tlink{.type = a}));
  const type_desc* d = a->desc;
  link_type(b, a);
  EXPECT_EQ(a->desc, d);
}

TEST_F(ChangeLog, BacktrackingTwiceToOneSnapshot) {
  type_expr* t = var(1);
  snapshot s0 = snapshot_now();
  type_expr* young = var(1);
  snapshot s = snapshot_now();
  int64_t id_after_s = *detail::last_snapshot;
  EXPECT_EQ(id_after_s, young->id);
  set_level(t, 2);
  cleanups = 0;
  backtrack(count_cleanup, s);
  EXPECT_EQ(t->level, 1);
  EXPECT_EQ(*detail::last_snapshot, t->id);  // back to the id before s was taken
  *detail::last_snapshot = 99;
  backtrack(count_cleanup, s);  // nothing recorded since: only the last-snapshot id comes back
  EXPECT_EQ(cleanups, 1);
  EXPECT_EQ(*detail::last_snapshot, t->id);
  // The snapshot stays usable.
  set_level(t, 3);
  backtrack(count_cleanup, s);
  EXPECT_EQ(t->level, 1);
  EXPECT_EQ(cleanups, 2);
  // Node ids are not restored.
  EXPECT_EQ(var()->id, young->id + 1);
  (void)s0;
}

TEST_F(ChangeLog, SnapshotsPassedOverAreGone) {
  type_expr* t = var(1);
  // Held throughout: changes to t stay recorded however far back the snapshots below go,
  // whatever id start-up left t.
  snapshot outer = snapshot_now();
  {
    // Inner first, then outer: both work and everything is undone.
    snapshot s1 = snapshot_now();
    set_level(t, 2);
    snapshot s2 = snapshot_now();
    set_level(t, 3);
    backtrack(nullptr, s2);
    EXPECT_EQ(t->level, 2);
    backtrack(nullptr, s1);
    EXPECT_EQ(t->level, 1);
  }
  {
    // Outer first, then inner: the inner one was passed over.
    snapshot s1 = snapshot_now();
    set_level(t, 2);
    snapshot s2 = snapshot_now();
    set_level(t, 3);
    backtrack(nullptr, s1);
    EXPECT_EQ(t->level, 1);
    set_level(t, 4);  // the log grows again past where s2 was
    size_t size = detail::log_size();
    try {
      backtrack(count_cleanup, s2);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& e) {
      EXPECT_EQ(e.to_string(), "Failure(\"Types.backtrack\")");
    }
    // Nothing undone, the log unchanged.
    EXPECT_EQ(t->level, 4);
    EXPECT_EQ(detail::log_size(), size);
    backtrack(nullptr, s1);
    EXPECT_EQ(t->level, 1);
  }
  {
    // With nothing recorded after s2, s2 is the log's end, which a backtrack to s1 invalidates.
    snapshot s1 = snapshot_now();
    set_level(t, 2);
    snapshot s2 = snapshot_now();
    backtrack(nullptr, s1);
    EXPECT_THROW(backtrack(nullptr, s2), Failure);
  }
  {
    // With nothing recorded between them, s1 and s2 are one point: both stay valid.
    snapshot s1 = snapshot_now();
    snapshot s2 = snapshot_now();
    set_level(t, 2);
    backtrack(nullptr, s1);
    backtrack(nullptr, s2);
    EXPECT_EQ(t->level, 1);
  }
}

TEST_F(ChangeLog, UndoFirstChangeAfter) {
  type_expr* t = var(1);
  snapshot s = snapshot_now();
  undo_first_change_after(s);  // nothing recorded: nothing happens
  EXPECT_EQ(t->level, 1);
  set_level(t, 2);
  set_scope(t, 5);
  undo_first_change_after(s);
  EXPECT_EQ(t->level, 1);
  EXPECT_EQ(t->scope, 5);
  EXPECT_EQ(detail::log_size(), 2u);  // the log is left as it is
}

TEST_F(ChangeLog, UndoCompress) {
  type_expr* end = var();
  type_expr* mid = newty2(1, make_desc(Tlink{.type = end}));
  type_expr* a = newty2(1, make_desc(Tlink{.type = mid}));
  type_expr* b = newty2(1, make_desc(Tlink{.type = mid}));
  const type_desc *a_desc = a->desc, *b_desc = b->desc;
  type_expr* t = var(1);
  snapshot s = snapshot_now();
  repr(a);
  set_level(t, 2);
  repr(b);
  // b changes again after its compression: that compression is no longer in force.
  const type_desc* other = make_desc(Ttuple{});
  Writable_node::set_desc(b, other);
  undo_compress(s);
  EXPECT_EQ(a->desc, a_desc);
  EXPECT_EQ(b->desc, other);
  EXPECT_EQ(t->level, 2);  // other changes stay
  // The removed compression is not undone a second time: a changed meanwhile keeps its change.
  const type_desc* later = make_desc(Ttuple{});
  Writable_node::set_desc(a, later);
  backtrack(nullptr, s);
  EXPECT_EQ(a->desc, later);
  EXPECT_EQ(b->desc, b_desc);  // b's compression was undone by the backtrack
  EXPECT_EQ(t->level, 1);
}

TEST_F(ChangeLog, AFirstChangeCutOutLeavesTheNextOneFirst) {
  type_expr* end = var();
  type_expr* a = newty2(1, make_desc(Tlink{.type = newty2(1, make_desc(Tlink{.type = end}))}));
  type_expr* t = var(1);
  snapshot s = snapshot_now();
  repr(a);
  set_level(t, 2);
  undo_compress(s);
  undo_first_change_after(s);
  EXPECT_EQ(t->level, 1);
  // Only compressions after the snapshot: a backtrack finds nothing to undo.
  snapshot s2 = snapshot_now();
  repr(a);
  undo_compress(s2);
  cleanups = 0;
  backtrack(count_cleanup, s2);
  EXPECT_EQ(cleanups, 0);
}

// A compression cut out when it was the last entry: what is recorded afterwards is still undone.
TEST_F(ChangeLog, ChangesAfterACutCompressionAreStillUndone) {
  type_expr* end = var();
  type_expr* a = newty2(1, make_desc(Tlink{.type = newty2(1, make_desc(Tlink{.type = end}))}));
  type_expr* t = var(1);
  snapshot outer = snapshot_now();
  snapshot s = snapshot_now();
  repr(a);
  undo_compress(s);
  set_level(t, 2);
  backtrack(nullptr, s);
  EXPECT_EQ(t->level, 1);
  set_level(t, 3);
  repr(a);
  undo_compress(s);
  set_level(t, 4);
  backtrack(nullptr, outer);
  EXPECT_EQ(t->level, 1);
}

TEST_F(ChangeLog, LinkingCellsWithoutAnUnresolvedOneFails) {
  const field_kind* resolved = field_private();
  link_kind(resolved, field_public);
  const commutable* ok = commu_var();
  set_commu_ok(ok);
  const row_field* filled = rf_either_of(std::nullopt);
  link_row_field_ext(filled, rf_present(std::nullopt));
  struct row {
    std::function<void()> work;
    const char* message;
  };
  const row rows[] = {
      {[&] { link_kind(field_public, field_absent); }, "Types.link_kind"},
      {[&] { link_kind(resolved, field_absent); }, "Types.link_kind"},
      {[&] { link_commu(commu_ok, commu_ok); }, "Types.link_commu"},
      {[&] { link_commu(ok, commu_var()); }, "Types.link_commu"},
      {[&] { link_row_field_ext(rf_absent, rf_absent); }, "Types.link_row_field_ext"},
      {[&] { link_row_field_ext(filled, rf_absent); }, "Types.link_row_field_ext"},
  };
  snapshot s = snapshot_now();
  for (const row& r : rows) {
    try {
      r.work();
      ADD_FAILURE() << r.message;
    } catch (const Invalid_argument& e) {
      EXPECT_EQ(e.to_string(), "Invalid_argument(\"" + std::string(r.message) + "\")");
    }
  }
  EXPECT_EQ(detail::log_size(), 0u);
  EXPECT_EQ(field_kind_repr(resolved), field_kind_view::Fpublic);
  // Linking an unresolved cell to itself (through a chain) changes nothing.
  const field_kind* a = field_private();
  const field_kind* b = field_private();
  link_kind(a, b);
  size_t size = detail::log_size();
  link_kind(b, a);
  EXPECT_EQ(detail::log_size(), size);
  EXPECT_EQ(field_kind_internal_repr(a), b);
}

TEST_F(ChangeLog, TheLogIsEmptiedWhenNoSnapshotIsHeld) {
  type_expr* t = var(1);
  set_level(t, 2);  // no snapshot held: nothing could undo it
  EXPECT_EQ(detail::log_size(), 0u);
  for (int i = 0; i < 1000; ++i) {
    snapshot s = snapshot_now();
    set_level(t, 3 + i);
    EXPECT_EQ(detail::log_size(), 1u);
  }
  EXPECT_EQ(detail::log_size(), 0u);
  EXPECT_EQ(snapshot::held(), 0);

  // A copy keeps the log alive after the original goes; a moved-from one holds nothing.
  std::optional<snapshot> copy;
  {
    snapshot s = snapshot_now();
    set_level(t, 10);
    copy.emplace(s);
    snapshot moved = std::move(s);
    EXPECT_EQ(snapshot::held(), 2);
  }
  EXPECT_EQ(snapshot::held(), 1);
  set_level(t, 11);
  backtrack(nullptr, *copy);
  EXPECT_EQ(t->level, 1002);
  copy.reset();
  EXPECT_EQ(detail::log_size(), 0u);
}

// The nodes noted free of universal variables, in numbers that make their table grow several
// times: all stay known until a change forgets them, and a table grown after that keeps the
// nodes noted since, not the forgotten ones.
TEST_F(ChangeLog, NodesNotedFreeOfUniversalVariables) {
  auto fresh_nodes = [](int n) {
    std::vector<type_expr*> out;
    for (int i = 0; i < n; ++i) out.push_back(var(1));
    return out;
  };
  const std::vector<type_expr*> first = fresh_nodes(5000);
  for (type_expr* t : first) note_univar_free(t);
  for (type_expr* t : first) ASSERT_TRUE(known_univar_free(t));
  EXPECT_FALSE(known_univar_free(var(1)));

  // Linking a node to one that reaches nothing (a variable) keeps them; to one with sub-types
  // not known free, forgets them all.
  link_type(var(1), var(1));
  for (type_expr* t : first) ASSERT_TRUE(known_univar_free(t));
  link_type(
      var(1),
      newty2(1, make_desc(Ttuple{.types = Typing_arena::current().make_list({var(1), var(1)})})));
  for (type_expr* t : first) ASSERT_FALSE(known_univar_free(t));

  const std::vector<type_expr*> second = fresh_nodes(5000);
  for (type_expr* t : second) note_univar_free(t);
  for (type_expr* t : second) ASSERT_TRUE(known_univar_free(t));
  for (type_expr* t : first) ASSERT_FALSE(known_univar_free(t));

  // A copy's stub made after the latest note can reach no noted node's sub-types: its first
  // description keeps them, whatever it holds; a stub older than a note forgets them.
  auto universal_tuple = [&] { return make_desc(Ttuple{.types = Typing_arena::current().make_list(
                                                     {var(1), newty2(1, make_desc(Tunivar{}))})}); };
  type_expr* old_stub = newty2(1, make_desc(Tvar{}));
  note_univar_free(second.front());
  type_expr* new_stub = newty2(1, make_desc(Tvar{}));
  Writable_node::set_stub_desc(new_stub, universal_tuple());
  for (type_expr* t : second) ASSERT_TRUE(known_univar_free(t));
  Writable_node::set_stub_desc(old_stub, universal_tuple());
  for (type_expr* t : second) ASSERT_FALSE(known_univar_free(t));
}

TEST_F(ChangeLog, EachStoreHasItsOwnLog) {
  Local_store::store a = Local_store::fresh(), b = Local_store::fresh();
  type_expr* t = nullptr;
  std::optional<snapshot> in_a;
  Local_store::with_store(a, [&] {
    t = var(1);
    in_a.emplace(snapshot_now());
    set_level(t, 2);
    EXPECT_EQ(detail::log_size(), 1u);
  });
  Local_store::with_store(b, [&] {
    EXPECT_EQ(detail::log_size(), 0u);
    EXPECT_EQ(*detail::last_snapshot, 0);
    type_expr* u = var(1);
    EXPECT_EQ(u->id, t->id);  // the first node of either store
    snapshot inner = snapshot_now();
    set_level(u, 5);
    backtrack(nullptr, inner);
    EXPECT_EQ(u->level, 1);
  });
  Local_store::with_store(a, [&] {
    EXPECT_EQ(detail::log_size(), 1u);
    backtrack(nullptr, *in_a);
    in_a.reset();
  });
  EXPECT_EQ(t->level, 1);
}

}  // namespace
}  // namespace tavik
