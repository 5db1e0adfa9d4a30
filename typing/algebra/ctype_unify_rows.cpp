// Unification of object field chains and polymorphic-variant rows.
#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_rows.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"

namespace tavik::Ctype {

using namespace Types;

namespace {

using Errortrace::position;

// The trace starts empty; callers put the field or tag in front as the failure passes up through
// them.
unify_outcome row_fail() { return trace_failure{trace_exn::Unify_exn, raw_trace()}; }
unify_outcome fail_variant(Errortrace::variant v) {
  return trace_failure{trace_exn::Unify_exn, raw_trace(Errortrace::Variant{std::move(v)})};
}

// Puts the two nodes' descriptions back (unlogged) unless dismissed: links made to them by a
// failing call disappear.
class desc_restorer {
 public:
  // The representatives are saved, not the given nodes, since a link is written on the
  // representative. Only these two descriptions are kept: links made deeper in the graph are
  // outside its reach.
  desc_restorer(type_expr* a, type_expr* b)
      : a_(repr(a)), b_(repr(b)), da_(a_->desc), db_(b_->desc) {}
  ~desc_restorer() {
    if (armed_) {
      Writable_node::set_desc(a_, da_);
      Writable_node::set_desc(b_, db_);
    }
  }
  // Disarms only on success. A failed result leaves the guard armed, and so does an exception that
  // leaves the body before this call, so the destructor restores in both cases.
  unify_outcome done(unify_outcome r) {
    armed_ = r.failed();
    return r;
  }

 private:
  type_expr* a_;
  type_expr* b_;
  const type_desc* da_;
  const type_desc* db_;
  bool armed_ = true;
};

// True for an empty list too, so a row without tags of its own counts as adding nothing.
bool all_absent(const std::vector<row_field_entry>& fs) {
  return std::all_of(fs.begin(), fs.end(), [](const row_field_entry& e) {
    return std::holds_alternative<Row_absent>(row_field_repr(e.second));
  });
}
bool is_absent(const row_field* f) { return std::holds_alternative<Row_absent>(row_field_repr(f)); }

std::vector<type_expr*> to_vector(arena_list<type_expr*> l) { return {l.begin(), l.end()}; }

}  // namespace

// ---- Object fields ----

unify_outcome unify_fields(const Env::t** env, type_expr* ty1, type_expr* ty2) {
  // Plain variables, not structured bindings: the lambda below captures them.
  std::vector<field> fields1, fields2, miss1, miss2;
  std::vector<field_pair> pairs;
  type_expr *rest1, *rest2;
  // Each chain is split into its fields and the type that ends it. With ty1 = a, b, then rest1 and
  // ty2 = a, c, then rest2, pairs holds a, miss1 holds b and miss2 holds c.
  std::tie(fields1, rest1) = flatten_fields(ty1);
  std::tie(fields2, rest2) = flatten_fields(ty2);
  std::tie(pairs, miss1, miss2) = associate_fields(fields1, fields2);
  int l1 = get_level(ty1), l2 = get_level(ty2);
  // rest1 is offered as the shared row variable only when ty2 has no extra fields, and rest2 only
  // when ty1 has none. Otherwise that rest is about to be unified with a chain that ends in va,
  // and using it as va would make the chain contain itself.
  type_expr* va = make_rowvar(std::min(l1, l2), miss2.empty(), rest1, miss1.empty(), rest2);
  desc_restorer restore(rest1, rest2);
  auto body = [&]() -> unify_outcome {
    // Each rest receives the fields its own side lacks. In the example above rest2 becomes b then
    // va and rest1 becomes c then va, so both objects end up with a, b, c and va.
    if (unify_outcome r = unify_rec(env, build_fields(l1, miss1, va), rest2); r.failed()) return r;
    if (unify_outcome r = unify_rec(env, rest1, build_fields(l2, miss2, va)); r.failed()) return r;
    for (const field_pair& p : pairs) {
      auto& [name, k1, t1, k2, t2] = p;
      unify_kind(k1, k2);
      unify_outcome r;
      // Only t1 is adjusted here; t2 is unified with it just below.
      if (trace_gadt_instances) {
        r = update_level_for(trace_exn::Unify_exn, *env, get_level(va), t1);
        if (r.ok()) r = update_scope_for(trace_exn::Unify_exn, get_scope(va), t1);
      }
      if (r.ok()) r = unify_rec(env, t1, t2);
      if (r.failed()) {
        // Only a mismatch between the types of a shared field gets the field's name; a failure of
        // the two row steps above is returned as it came.
        r.failure().trace.add_front(Errortrace::incompatible_fields(name, t1, t2));
        return r;
      }
    }
    return {};
  };
  return restore.done(body());
}

// The link goes from a private kind to the other one, so private with public becomes public, and
// two private kinds become one that is resolved together later. Two public kinds need no change.
void unify_kind(const field_kind* k1, const field_kind* k2) {
  field_kind_view v1 = field_kind_repr(k1), v2 = field_kind_repr(k2);
  using V = field_kind_view;
  if (v1 == V::Fprivate && (v2 == V::Fprivate || v2 == V::Fpublic))
    link_kind(k1, k2);
  else if (v1 == V::Fpublic && v2 == V::Fprivate)
    link_kind(k2, k1);
  else
    TAVIK_ASSERT(v1 == V::Fpublic && v2 == V::Fpublic);
}

// ---- Variant rows ----

unify_outcome unify_row(const Env::t** env, const row_desc* row1, const row_desc* row2) {
  const row_desc* rr1 = row_repr(row1);
  const row_desc* rr2 = row_repr(row2);
  type_expr* rm1 = rr1->row_more;
  type_expr* rm2 = rr2->row_more;
  // Rows that share their row variable are taken as equal, without comparing their fields.
  if (unify_eq(rm1, rm2)) return {};
  bool closed1 = rr1->row_closed, closed2 = rr2->row_closed;
  std::vector<row_field_entry> r1, r2;
  std::vector<row_field_pair> pairs;
  // r1 holds the tags found only in row1, r2 those found only in row2, and pairs each shared tag
  // with its field from both.
  std::tie(r1, r2, pairs) =
      merge_row_fields(std::span(rr1->row_fields.begin(), rr1->row_fields.size()),
                       std::span(rr2->row_fields.begin(), rr2->row_fields.size()));
  // Only tags missing from the other side can clash, since a shared tag is already in pairs. Two
  // different tags with one hash could not be told apart once merged into one row. Tags is thrown
  // rather than returned, and before any link is made, so there is nothing to put back.
  if (!r1.empty() && !r2.empty()) {
    std::unordered_map<int, interned_string> hashes(r1.size());
    for (const row_field_entry& e : r1)
      hashes.emplace(Btype::hash_variant(e.first.view()), e.first);
    for (const row_field_entry& e : r2) {
      auto it = hashes.find(Btype::hash_variant(e.first.view()));
      if (it != hashes.end())
        throw Tags(std::string(e.first.view()), std::string(it->second.view()));
    }
  }
  Btype::explanation fixed1 = Btype::fixed_explanation(row1);
  Btype::explanation fixed2 = Btype::fixed_explanation(row2);
  type_expr* more;
  // more is the variable both rows will end in. A fixed row may not be given a new one, so its own
  // is kept; of two fixed rows the variable with the lower level wins. With neither fixed, a fresh
  // variable takes the lower level of the two.
  if (fixed1 && fixed2)
    more = get_level(rm1) <= get_level(rm2) ? rm1 : rm2;
  else if (fixed1)
    more = rm1;
  else if (fixed2)
    more = rm2;
  else
    more = newty2(std::min(get_level(rm1), get_level(rm2)), make_desc(Tvar{}));
  Btype::explanation fixed = Btype::merge_fixed_explanation(fixed1, fixed2);
  bool closed = closed1 || closed2;
  bool empty1 = all_absent(r1), empty2 = all_absent(r2);
  // Fails when no tag could survive. A tag found on one side only is lost if it is absent or if
  // the other row is closed, and a shared tag is lost if either side has it absent. Closed rows
  // holding just A and just B fail here; if the second is open, A can still be kept and the test
  // is false.
  if (closed && (empty1 || closed2) && (empty2 || closed1) &&
      std::all_of(pairs.begin(), pairs.end(), [](const row_field_pair& p) {
        return is_absent(std::get<1>(p)) || is_absent(std::get<2>(p));
      }))
    return fail_variant(Errortrace::No_intersection{});
  // True when each shared tag that is not absent in the one row is not absent in the other either,
  // so the merge takes none of them away. swap exchanges the roles of the rows.
  auto keep = [&](bool swap) {
    return std::all_of(pairs.begin(), pairs.end(), [&](const row_field_pair& p) {
      const row_field* a = swap ? std::get<2>(p) : std::get<1>(p);
      const row_field* b = swap ? std::get<1>(p) : std::get<2>(p);
      return is_absent(a) || !is_absent(b);
    });
  };
  // An abbreviation name survives only if the merged row still matches the row it named: the other
  // row adds no tag and removes none. row1's name is tried first, and if neither qualifies the
  // result is unnamed.
  std::optional<const abbrev_name*> name;
  if (rr1->row_name && (closed1 || empty2) && (!closed2 || (keep(false) && empty1)))
    name = rr1->row_name;
  else if (rr2->row_name && (closed2 || empty1) && (!closed1 || (keep(true) && empty2)))
    name = rr2->row_name;

  // Makes row accept rest, the tags only the other row has, and end in more. With open rows A and
  // B, rm2 becomes A then more and rm1 becomes B then more, so both read as A, B and more.
  auto set_more = [&](position pos, const row_desc* row,
                      const std::vector<row_field_entry>& rest) -> unify_outcome {
    std::vector<row_field_entry> rest1 = closed ? filter_row_fields(row_closed(row), rest) : rest;
    Btype::explanation own = Btype::fixed_explanation(row);
    // What is left after filtering must be added to row. An unfixed row refuses it only when
    // closed; a fixed row can neither gain a tag nor turn from open to closed.
    if (!own) {
      if (!rest1.empty() && row_closed(row))
        return fail_variant(Errortrace::Tags_not_allowed{pos, {rest1.begin(), rest1.end()}});
    } else {
      if (closed && !row_closed(row))
        return fail_variant(Errortrace::Fixed_row{pos, Errortrace::Cannot_be_closed{}, *own});
      if (!rest1.empty()) {
        std::vector<interned_string> tags;
        for (const row_field_entry& e : rest1) tags.push_back(e.first);
        return fail_variant(
            Errortrace::Fixed_row{pos, Errortrace::Cannot_add_tags{std::move(tags)}, *own});
      }
    }
    type_expr* rm = row_more(row);
    if (trace_gadt_instances)
      if (unify_outcome r = update_level_for(trace_exn::Unify_exn, *env, get_level(rm),
                                             Btype::newgenty(make_desc(Tvariant{.row = row})));
          r.failed())
        return r;
    // A fixed row has nothing to add by now, so its variable only has to equal more. When more was
    // taken from this very row that already holds; otherwise a plain variable is linked directly
    // and another head goes through unify_rec, which may fail.
    if (own) {
      if (eq_type(more, rm)) return {};
      if (get_desc(rm)->kind == Tvar::kind_v) {
        link_type(rm, more);
        return {};
      }
      return unify_rec(env, rm, more);
    }
    type_expr* ty = Btype::newgenty(make_desc(Tvariant{
        .row = create_row(Typing_arena::current().make_list(rest1), more, closed, fixed, name)}));
    // Levels and scopes are adjusted before the link, because the tags in ty come from the other
    // row and become reachable through rm once it is linked.
    if (unify_outcome r = update_level_for(trace_exn::Unify_exn, *env, get_level(rm), ty);
        r.failed())
      return r;
    if (unify_outcome r = update_scope_for(trace_exn::Unify_exn, get_scope(rm), ty); r.failed())
      return r;
    link_type(rm, ty);
    return {};
  };

  // Covers both row variables, so if row1 refuses r2 after row2 has already accepted r1, the link
  // on rm2 is taken back as well.
  desc_restorer restore(rm1, rm2);
  auto body = [&]() -> unify_outcome {
    if (unify_outcome r = set_more(position::Second, row2, r1); r.failed()) return r;
    if (unify_outcome r = set_more(position::First, row1, r2); r.failed()) return r;
    for (const row_field_pair& p : pairs) {
      auto& [l, f1, f2] = p;
      unify_outcome r = unify_row_field(env, fixed1, fixed2, rm1, rm2, l, f1, f2);
      if (r.failed()) {
        r.failure().trace.add_front(Errortrace::Variant{Errortrace::Incompatible_types_for{l}});
        return r;
      }
    }
    // Tested after the shared tags, whose unification can settle fields that were still undecided.
    // If row1 is then static, its remaining variable is bound to Tnil so the row cannot grow
    // later. Both rows end in the same variable by now, so doing this through row1 is enough.
    if (Btype::static_row(row1)) {
      type_expr* rm = row_more(row1);
      if (get_desc(rm)->kind == Tvar::kind_v)
        link_type(rm, newty2(get_level(rm), constant_node<Tnil>()));
    }
    return {};
  };
  return restore.done(body());
}

// Works by cases on the two resolved fields, present, either or absent. An undecided field is
// settled by linking it to the other, which counts as changing its row and is refused when that
// row is fixed.
unify_outcome unify_row_field(const Env::t** env, Btype::explanation fixed1,
                              Btype::explanation fixed2, type_expr* rm1, type_expr* rm2,
                              interned_string l, const row_field* f1, const row_field* f2) {
  if (f1 == f2) return {};
  bool either_fixed = fixed1 || fixed2;
  // The action runs only if the row whose field would change is not fixed, so a refusal leaves no
  // link behind.
  auto if_not_fixed = [&](position pos, Btype::explanation fixed, auto&& action) -> unify_outcome {
    if (!fixed) return action();
    return fail_variant(Errortrace::Fixed_row{pos, Errortrace::Cannot_add_tags{{l}}, *fixed});
  };
  // f becomes the other field, then t meets every type of tl (the f1 side's type first).
  auto present_either = [&](const row_field* f, const row_field* other, type_expr* rm, type_expr* t,
                            arena_list<type_expr*> tl, bool t_is_first) -> unify_outcome {
    // The link must be the first change after the snapshot, because a failure undoes just that
    // first change. It comes before the types are unified so that a recursive type leading back to
    // this field finds it already settled.
    Btype::snapshot snap = Btype::snapshot_now();
    link_row_field_ext(f, other);
    // Only t needs this: it comes from the other row and now becomes part of rm's row, while the
    // types in tl belong there already.
    unify_outcome r = update_level_for(trace_exn::Unify_exn, *env, get_level(rm), t);
    if (r.ok()) r = update_scope_for(trace_exn::Unify_exn, get_scope(rm), t);
    for (size_t i = 0; r.ok() && i < tl.size(); ++i)
      r = t_is_first ? unify_rec(env, t, tl[i]) : unify_rec(env, tl[i], t);
    if (r.failed()) undo_first_change_after(snap);
    return r;
  };
  // Returns the linking as a closure for if_not_fixed; nothing is linked until that calls it.
  auto link = [](const row_field* f, const row_field* other) {
    return [f, other]() -> unify_outcome {
      link_row_field_ext(f, other);
      return {};
    };
  };
  row_field_view v1 = row_field_repr(f1), v2 = row_field_repr(f2);
  auto* p1 = std::get_if<Row_present>(&v1);
  auto* p2 = std::get_if<Row_present>(&v2);
  auto* e1 = std::get_if<Row_either>(&v1);
  auto* e2 = std::get_if<Row_either>(&v2);
  bool a1 = std::holds_alternative<Row_absent>(v1), a2 = std::holds_alternative<Row_absent>(v2);
  const position first = position::First, second = position::Second;

  if (p1 && p2) {
    // Two arguments must unify and two constant tags agree as they are; a constant tag against one
    // with an argument fails.
    if (p1->type && p2->type) return unify_rec(env, *p1->type, *p2->type);
    if (!p1->type && !p2->type) return {};
    return row_fail();
  }
  if (e1 && e2) {
    // The fields already share one extension from an earlier unification, so there is nothing left
    // to merge.
    if (eq_row_field_ext(f1, f2)) return {};
    bool no_arg = e1->is_constant || e2->is_constant;
    bool matched = e1->matched || e2->matched;
    arena_list<type_expr*> tl1 = e1->arg_types, tl2 = e2->arg_types;
    // With a fixed row and equally long lists, both fields are linked to one new either field
    // without types, and the old types are unified in pairs, first with first and so on.
    if (either_fixed && !no_arg && tl1.size() == tl2.size()) {
      const row_field* f = rf_either(std::nullopt, no_arg, {}, matched);
      link_row_field_ext(f1, f);
      link_row_field_ext(f2, f);
      return unify_list(env, tl1, tl2);
    }
    std::vector<type_expr*> all = to_vector(tl1);
    all.insert(all.end(), tl2.begin(), tl2.end());
    // Cases where all the argument types have to agree now rather than be kept side by side as a
    // conjunction.
    bool may_redo = e1->matched || e2->matched || either_fixed ||
                    (rigid_variants && (tl1.size() == 1 || tl2.size() == 1));
    if (may_redo && !all.empty()) {
      // The tag would have to be constant and carry an argument at once.
      if (no_arg) return row_fail();
      unify_outcome r;
      const row_field* watched[] = {f1, f2};
      // Unifying the types can come back to this same row and change f1 or f2. The lists read
      // above are then out of date, so the whole step starts again from the fields as they now
      // stand.
      bool redo = changed_row_field_exts(watched, [&] {
        for (size_t i = 1; r.ok() && i < all.size(); ++i) r = unify_rec(env, all[0], all[i]);
      });
      if (r.failed()) return r;
      if (redo) return unify_row_field(env, fixed1, fixed2, rm1, rm2, l, f1, f2);
    }
    // Keeps the types of a that have no equal in b. With tl1 = int and tl2 = int, string, tl1x is
    // empty and tl2x is string, so only f1 has something to gain.
    auto minus = [](arena_list<type_expr*> a, arena_list<type_expr*> b) {
      std::vector<type_expr*> out;
      for (type_expr* t : a)
        if (std::none_of(b.begin(), b.end(), [&](type_expr* u) { return eq_type(t, u); }))
          out.push_back(t);
      return out;
    };
    std::vector<type_expr*> tl1x = minus(tl1, tl2), tl2x = minus(tl2, tl1);
    // Types with free universal variables go first in the pair, the others second; only the second
    // group is copied into the new fields below.
    auto split = [&](const std::vector<type_expr*>& ts) {
      std::pair<std::vector<type_expr*>, std::vector<type_expr*>> out;
      for (type_expr* t : ts) (has_free_univars(*env, t) ? out.first : out.second).push_back(t);
      return out;
    };
    auto [tlu1, tl1y] = split(tl1x);
    auto [tlu2, tl2y] = split(tl2x);
    // When both sides have such types they are all unified with the first one of row1. When only
    // one side has them there is no partner, so the first is checked with occur_univar_for
    // instead.
    if (!tlu1.empty() && !tlu2.empty()) {
      type_expr* t = tlu1[0];
      for (size_t i = 1; i < tlu1.size(); ++i)
        if (unify_outcome r = unify_rec(env, t, tlu1[i]); r.failed()) return r;
      for (type_expr* u : tlu2)
        if (unify_outcome r = unify_rec(env, t, u); r.failed()) return r;
    } else if (!tlu1.empty() || !tlu2.empty()) {
      type_expr* t = !tlu1.empty() ? tlu1[0] : tlu2[0];
      if (unify_outcome r = occur_univar_for(trace_exn::Unify_exn, *env, t); r.failed()) return r;
    }
    // The lists cross over: row1's types are about to enter row2's field and take rm2's bounds,
    // and row2's types take rm1's.
    if (unify_outcome r = update_levels(env, rm2, tl1y); r.failed()) return r;
    if (unify_outcome r = update_levels(env, rm1, tl2y); r.failed()) return r;
    Arena& a = Typing_arena::current();
    // f1 gains the types it lacked and f2 those it lacked. f2n is built on f1n, so the two fields
    // are joined and what settles one later settles the other.
    const row_field* f1n = rf_either(std::nullopt, no_arg, a.make_list(tl2y), matched);
    const row_field* f2n = rf_either(f1n, no_arg, a.make_list(tl1y), matched);
    link_row_field_ext(f1, f1n);
    link_row_field_ext(f2, f2n);
    return {};
  }
  // An undecided field may become absent only while it is unmatched; a matched one falls through
  // to the failure at the end. The fixed test looks at the row of the either field, since that is
  // the field being changed.
  if (a1 && e2 && !e2->matched) return if_not_fixed(second, fixed2, link(f2, f1));
  if (e1 && !e1->matched && a2) return if_not_fixed(first, fixed1, link(f1, f2));
  if (a1 && a2) return {};
  // A constant either field becomes present only if it has gathered no argument types, as the
  // present tag carries none.
  if (e1 && e1->is_constant && e1->arg_types.empty() && p2 && !p2->type)
    return if_not_fixed(first, fixed1, link(f1, f2));
  if (p1 && !p1->type && e2 && e2->is_constant && e2->arg_types.empty())
    return if_not_fixed(second, fixed2, link(f2, f1));
  // The flag tells present_either which side the present type is on, so unify_rec still gets
  // row1's type first and the trace keeps its order.
  if (e1 && !e1->is_constant && p2 && p2->type)
    return if_not_fixed(first, fixed1, [&] {
      return present_either(f1, f2, rm1, *p2->type, e1->arg_types, false);
    });
  if (p1 && p1->type && e2 && !e2->is_constant)
    return if_not_fixed(second, fixed2, [&] {
      return present_either(f2, f1, rm2, *p1->type, e2->arg_types, true);
    });
  // Left over are present against absent, matched against absent, and a constant tag against one
  // with an argument.
  return row_fail();
}

}  // namespace tavik::Ctype
