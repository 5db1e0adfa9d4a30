// Type nodes: creation, representatives, accessors, rows, row fields, field kinds and
// commutations.
#include "tavik/typing/types/types.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tests/typing/type_nodes.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/local_store.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik {
namespace {

using namespace Types;
using test::named;
using test::var;

class TypesTest : public test::Fresh_state {};

const type_desc* link_to(type_expr* t) { return make_desc(Tlink{.type = t}); }
type_expr* field(const char* name, const field_kind* kind, type_expr* rest) {
  return newty2(1, make_desc(Tfield{
                       .name = interned_string(name), .kind = kind, .type = var(), .rest = rest}));
}
type_expr* nil() { return newty2(1, constant_node<Tnil>()); }

// Nodes made at start-up take the first ids: a fresh store counts on from where start-up left
// the counter.
TEST_F(TypesTest, IdsCountOnInCreationOrderFromTheStartOfEachFreshStore) {
  type_expr* a = var();
  type_expr* b = newty3(7, 3, constant_node<Tnil>());
  int64_t first = a->id;
  EXPECT_GE(first, 0);
  EXPECT_EQ(b->id, first + 1);
  EXPECT_EQ(b->level, 7);
  EXPECT_EQ(b->scope, 3);
  EXPECT_EQ(a->scope, 0);
  // The writable view makes a node with the id it is given, and leaves the counter alone.
  type_expr* w = Writable_node::create(constant_node<Tnil>(), 2, 0, -5);
  EXPECT_EQ(w->id, -5);
  EXPECT_EQ(var()->id, first + 2);
  Local_store::with_store(Local_store::fresh(), [first] {
    EXPECT_EQ(var()->id, first);
    EXPECT_EQ(var()->id, first + 1);
  });
}

TEST_F(TypesTest, ReprFollowsLinksAndCompressesLongChains) {
  type_expr* target = var();
  type_expr* one = newty2(1, link_to(target));
  type_expr* a = var();
  type_expr* b = var();
  Writable_node::set_desc(a, link_to(b));
  Writable_node::set_desc(b, link_to(target));
  const type_desc* a_desc = a->desc;

  snapshot s = snapshot_now();
  // One step: nothing recorded, nothing changed.
  EXPECT_EQ(repr(one), target);
  EXPECT_EQ(detail::log_size(), 0u);
  // Two steps: one compression recorded, the first node now links straight to the end, the
  // intermediate node is left as it was.
  EXPECT_EQ(repr(a), target);
  EXPECT_EQ(detail::log_size(), 1u);
  EXPECT_EQ(a->desc, b->desc);
  EXPECT_EQ(as<Tlink>(b->desc)->type, target);
  EXPECT_EQ(repr(a), target);
  EXPECT_EQ(detail::log_size(), 1u);
  // The compression is undone with the rest.
  backtrack(nullptr, s);
  EXPECT_EQ(a->desc, a_desc);
}

TEST_F(TypesTest, ReprSkipsFieldsOnlyOnceTheirKindIsAbsent) {
  type_expr* rest = nil();
  const field_kind* cell = field_private();
  type_expr* f = field("m", cell, rest);
  EXPECT_EQ(repr(f), f);
  link_kind(cell, field_absent);
  EXPECT_EQ(repr(f), rest);

  // Through further cells.
  const field_kind* outer = field_private();
  const field_kind* inner = field_private();
  type_expr* g = field("n", outer, rest);
  link_kind(outer, inner);
  EXPECT_EQ(repr(g), g);
  link_kind(inner, field_absent);
  EXPECT_EQ(repr(g), rest);
  // A public field is a representative.
  type_expr* h = field("p", field_public, rest);
  EXPECT_EQ(repr(h), h);
  // A chain of absent fields and links ending in a node: compressed onto the last pointer.
  type_expr* a = newty2(1, link_to(f));
  EXPECT_EQ(repr(a), rest);
  EXPECT_EQ(a->desc, f->desc);
}

TEST_F(TypesTest, AccessorsReadTheRepresentative) {
  type_expr* target = newty3(4, 2, constant_node<Tnil>());
  type_expr* a = newty3(9, 9, link_to(target));
  EXPECT_EQ(get_desc(a), target->desc);
  EXPECT_EQ(get_level(a), 4);
  EXPECT_EQ(get_scope(a), 2);
  EXPECT_EQ(get_id(a), target->id);
  EXPECT_TRUE(eq_type(a, target));
  EXPECT_TRUE(eq_type(a, a));
  EXPECT_FALSE(eq_type(a, var()));
  // Ordered by creation of the representatives.
  type_expr* later = var();
  EXPECT_EQ(compare_type(a, later), -1);
  EXPECT_EQ(compare_type(later, a), 1);
  EXPECT_EQ(compare_type(a, target), 0);
  // The node operations take no representative and give the raw difference.
  type_expr* nine = Writable_node::create(constant_node<Tnil>(), 0, 0, 9);
  type_expr* two = Writable_node::create(constant_node<Tnil>(), 0, 0, 2);
  EXPECT_EQ(Node_ops::compare(nine, two), 7);
  EXPECT_EQ(Node_ops::compare(two, nine), -7);
  EXPECT_EQ(Node_ops::hash(nine), 9);
  EXPECT_FALSE(Node_ops::equal(a, target));
}

TEST_F(TypesTest, StubDescriptions) {
  type_expr* stub = var();
  const type_desc* d = make_desc(Ttuple{});
  Writable_node::set_stub_desc(stub, d);
  EXPECT_EQ(stub->desc, d);
  EXPECT_THROW(Writable_node::set_stub_desc(named("a"), d), Assert_failure);
  EXPECT_THROW(Writable_node::set_stub_desc(stub, d), Assert_failure);
  EXPECT_EQ(Writable_node::type_expr(Writable_node::coerce(stub)), stub);
}

// ---- Rows ----

arena_list<std::pair<interned_string, const row_field*>> fields(
    std::initializer_list<std::pair<const char*, const row_field*>> l) {
  std::vector<std::pair<interned_string, const row_field*>> v;
  for (auto [label, f] : l) v.emplace_back(interned_string(label), f);
  return Typing_arena::current().make_list(v);
}

TEST_F(TypesTest, RowChains) {
  const row_field* a = rf_present(std::nullopt);
  const row_field* b = rf_present(var());
  const row_field* c = rf_either_of(std::nullopt);
  type_expr* row_var = var();
  auto* name = Typing_arena::current().make(abbrev_name{});
  const row_desc* last = create_row(fields({{"c", c}}), row_var, true, std::nullopt, name);
  // The middle row's more links to a variant node.
  type_expr* continuation = newty2(1, make_desc(Tvariant{.row = last}));
  const row_desc* middle = create_row(fields({{"b", b}}), newty2(1, link_to(continuation)), false,
                                      std::nullopt, std::nullopt);
  const row_desc* first =
      create_row(fields({{"a", a}}), newty2(1, make_desc(Tvariant{.row = middle})), false,
                 std::nullopt, std::nullopt);

  EXPECT_EQ(get_row_field(interned_string("c"), first), c);
  EXPECT_EQ(get_row_field(interned_string("a"), first), a);
  EXPECT_EQ(get_row_field(interned_string("z"), first), rf_absent);
  EXPECT_EQ(row_repr_no_fields(first), last);
  EXPECT_EQ(row_more(first), row_var);
  EXPECT_TRUE(row_closed(first));
  EXPECT_EQ(*row_name(first), name);
  EXPECT_FALSE(row_fixed(first).has_value());
  auto all = row_fields(first);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].second, a);
  EXPECT_EQ(all[1].second, b);
  EXPECT_EQ(all[2].second, c);
  // A row that does not continue gives its own list.
  EXPECT_EQ(row_fields(last).data(), last->row_fields.data());

  const row_desc* single = row_repr(first);
  EXPECT_EQ(single->row_fields.size(), 3u);
  EXPECT_EQ(single->row_more, row_var);
  EXPECT_TRUE(single->row_closed);
  EXPECT_EQ(*single->row_name, name);
  EXPECT_FALSE(set_row_name(first, std::nullopt)->row_name.has_value());
  EXPECT_EQ(set_row_name(first, std::nullopt)->row_fields.size(), 3u);
  // A row alone is its own representative.
  EXPECT_EQ(row_repr(last), last);

  // Unification leaves chains whose links add no field: the one list holding fields is the
  // answer, wherever it sits in the chain; and an empty chain has no field.
  const row_desc* tail_only = create_row(fields({}), newty2(1, make_desc(Tvariant{.row = last})),
                                         false, std::nullopt, std::nullopt);
  const row_desc* empties = create_row(fields({}), newty2(1, make_desc(Tvariant{.row = tail_only})),
                                       false, std::nullopt, std::nullopt);
  EXPECT_EQ(row_fields(empties).data(), last->row_fields.data());
  EXPECT_EQ(row_repr(empties)->row_fields.size(), 1u);
  EXPECT_EQ(row_repr(empties)->row_more, row_var);
  const row_desc* head_only =
      create_row(fields({{"a", a}, {"b", b}}),
                 newty2(1, make_desc(Tvariant{.row = create_row(fields({}), row_var, true,
                                                                std::nullopt, std::nullopt)})),
                 false, std::nullopt, std::nullopt);
  auto head_fields = row_fields(head_only);
  ASSERT_EQ(head_fields.size(), 2u);
  EXPECT_EQ(head_fields[1].second, b);
  EXPECT_TRUE(row_closed(head_only));
  const row_desc* no_fields =
      create_row(fields({}),
                 newty2(1, make_desc(Tvariant{.row = create_row(fields({}), row_var, false,
                                                                std::nullopt, std::nullopt)})),
                 false, std::nullopt, std::nullopt);
  EXPECT_TRUE(row_fields(no_fields).empty());
}

// ---- Row fields ----

TEST_F(TypesTest, RowFieldViews) {
  type_expr *t1 = var(), *t2 = var(), *t3 = var();
  EXPECT_TRUE(std::holds_alternative<Row_absent>(row_field_repr(rf_absent)));
  auto present = std::get<Row_present>(row_field_repr(rf_present(t1)));
  EXPECT_EQ(*present.type, t1);

  // An either-field whose cell holds RFpresent without a type, after a chain that collected
  // argument types: present with the first of them.
  const row_field* inner =
      rf_either(std::nullopt, false, Typing_arena::current().make_list({t2, t3}), false);
  const row_field* outer =
      rf_either(std::nullopt, false, Typing_arena::current().make_list({t1}), true);
  link_row_field_ext(outer, inner);
  auto open = std::get<Row_either>(row_field_repr(outer));
  EXPECT_EQ(std::vector<type_expr*>(open.arg_types.begin(), open.arg_types.end()),
            (std::vector<type_expr*>{t1, t2, t3}));
  EXPECT_FALSE(open.is_constant);
  EXPECT_FALSE(open.matched);  // the flags of the last field
  link_row_field_ext(outer, rf_present(std::nullopt));
  EXPECT_EQ(*std::get<Row_present>(row_field_repr(outer)).type, t1);
  // Without collected types, an untyped present field stays untyped.
  const row_field* lone = rf_either_of(std::nullopt);
  link_row_field_ext(lone, rf_present(std::nullopt));
  EXPECT_FALSE(std::get<Row_present>(row_field_repr(lone)).type.has_value());
  const row_field* gone = rf_either_of(t1);
  link_row_field_ext(gone, rf_absent);
  EXPECT_TRUE(std::holds_alternative<Row_absent>(row_field_repr(gone)));

  auto e = as<RFeither>(rf_either_of(t1));
  EXPECT_FALSE(e->is_constant);
  EXPECT_EQ(e->arg_types.size(), 1u);
  EXPECT_TRUE(as<RFeither>(rf_either_of(std::nullopt))->is_constant);
}

TEST_F(TypesTest, SharedExtensionCellsAreFilledTogether) {
  const row_field* f1 = rf_either_of(std::nullopt);
  const row_field* f2 = rf_either(f1, true, {}, false);
  EXPECT_EQ(as<RFeither>(f2)->extension, as<RFeither>(f1)->extension);
  EXPECT_TRUE(eq_row_field_ext(f1, f2));
  EXPECT_FALSE(eq_row_field_ext(f1, rf_either_of(std::nullopt)));
  // Sharing the end of a chain: the cell of the field the chain leads to.
  const row_field* f3 = rf_either_of(std::nullopt);
  link_row_field_ext(f3, rf_either(std::nullopt, true, {}, false));
  EXPECT_EQ(as<RFeither>(rf_either(f3, true, {}, false))->extension, row_field_ext(f3));

  EXPECT_TRUE(changed_row_field_exts(std::vector<const row_field*>{f1},
                                     [&] { link_row_field_ext(f2, rf_absent); }));
  EXPECT_TRUE(std::holds_alternative<Row_absent>(row_field_repr(f1)));
  EXPECT_FALSE(changed_row_field_exts(std::vector<const row_field*>{f3}, [] {}));
}

TEST_F(TypesTest, MatchRowField) {
  auto describe = [](const row_field* f) {
    return match_row_field(
        [](std::optional<type_expr*> t) { return std::string(t ? "present t" : "present"); },
        [] { return std::string("absent"); },
        [](bool c, arena_list<type_expr*> args, bool m, std::optional<const row_field*> ext) {
          return std::string("either ") + (c ? "c" : "-") + std::to_string(args.size()) +
                 (m ? "m" : "-") + (ext ? " filled" : "");
        },
        f);
  };
  const row_field* e = rf_either(std::nullopt, true, {}, true);
  EXPECT_EQ(describe(rf_absent), "absent");
  EXPECT_EQ(describe(rf_present(var())), "present t");
  EXPECT_EQ(describe(e), "either c0m");
  link_row_field_ext(e, rf_either_of(std::nullopt));
  EXPECT_EQ(describe(e), "either c0m filled");  // the cell is not followed further
}

TEST(TypesFatal, RowFieldExtWithoutAnUnfilledCell) {
  const char* expected = ">> Fatal error: Types.row_field_ext \n";
  for (auto make : std::vector<const row_field* (*)()>{
           [] { return rf_absent; }, [] { return rf_present(std::nullopt); },
           [] {
             const row_field* f = rf_either_of(std::nullopt);
             link_row_field_ext(f, rf_present(std::nullopt));
             return f;
           }}) {
    test::process_result p =
        test::run_forked([&] { EXPECT_THROW(row_field_ext(make()), Misc::Fatal_error); });
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.err, expected);
  }
}

// ---- Field kinds and commutations ----

TEST_F(TypesTest, FieldKindsFollowTheirCells) {
  const field_kind* a = field_private();
  const field_kind* b = field_private();
  EXPECT_EQ(field_kind_repr(a), field_kind_view::Fprivate);
  EXPECT_EQ(field_kind_internal_repr(a), a);
  link_kind(a, b);
  EXPECT_EQ(field_kind_internal_repr(a), b);
  EXPECT_EQ(field_kind_repr(a), field_kind_view::Fprivate);
  link_kind(a, field_public);  // follows a into b
  EXPECT_EQ(field_kind_internal_repr(a), field_public);
  EXPECT_EQ(field_kind_repr(b), field_kind_view::Fpublic);
  EXPECT_EQ(field_kind_repr(field_absent), field_kind_view::Fabsent);
  EXPECT_EQ(field_kind_repr(field_public), field_kind_view::Fpublic);
  const field_kind* c = field_private();
  link_kind(c, field_absent);
  EXPECT_EQ(field_kind_repr(c), field_kind_view::Fabsent);
}

TEST_F(TypesTest, CommutationsFollowTheirCells) {
  const commutable* a = commu_var();
  const commutable* b = commu_var();
  EXPECT_FALSE(is_commu_ok(a));
  EXPECT_EQ(commu_repr(a), a);
  link_commu(a, b);
  EXPECT_EQ(commu_repr(a), b);
  EXPECT_FALSE(is_commu_ok(a));
  set_commu_ok(a);
  EXPECT_TRUE(is_commu_ok(a));
  EXPECT_TRUE(is_commu_ok(b));
  EXPECT_EQ(commu_repr(a), commu_ok);
  EXPECT_TRUE(is_commu_ok(commu_ok));
}

}  // namespace
}  // namespace tavik
