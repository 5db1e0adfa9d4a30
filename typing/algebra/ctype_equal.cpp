/*
 * Walks two types in step and decides whether they are equal, if asked up to a renaming of
 * variables. A check enters through eqtype_list, which takes a snapshot; eqtype_rec then expands
 * both heads, records the pair and lets checker::heads recurse by kind, objects going through
 * eqtype_fields and variants through eqtype_row. The renaming and the recorded pairs are shared by
 * the whole walk, so a variable matched in one place constrains all later ones. Failures travel
 * back as values and become exceptions only in equal. The recursive functions undo nothing
 * themselves and rely on the entry forms for that.
 */
#include "tavik/typing/algebra/ctype_equal.h"

#include <span>

#include "tavik/parsing/asttypes.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_mcomp.h"
#include "tavik/typing/algebra/ctype_occur.h"
#include "tavik/typing/algebra/ctype_rows.h"
#include "tavik/typing/algebra/ctype_trace.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/types/path.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Ctype {

using namespace Types;
using Errortrace::position;

namespace {
// Fails with no element of its own, for plain mismatches: the enclosing eqtype_rec adds the pair
// of types that differ.
trace_failure failure() { return {trace_exn::Equality_exn, raw_trace()}; }
trace_failure failure(raw_elt e) { return {trace_exn::Equality_exn, raw_trace(std::move(e))}; }
raw_elt obj_elt(Errortrace::obj o) { return Errortrace::Obj{std::move(o)}; }
raw_elt variant_elt(Errortrace::variant v) { return Errortrace::Variant{std::move(v)}; }

// The failure of f, if any, with e in front.
eq_outcome with_front(raw_elt e, eq_outcome r) {
  // The innermost failure is made first and each caller puts its element before it, so the
  // finished trace reads from the outermost types inwards.
  if (r.failed()) r.failure().trace.add_front(std::move(e));
  return r;
}

// Kind and name must both agree, so a labelled and an optional argument of the same name differ.
bool same_label(const Asttypes::arg_label* l1, const Asttypes::arg_label* l2) {
  return l1->kind == l2->kind && Btype::label_name(l1) == Btype::label_name(l2);
}

// The field an either-field stands for once its extension cells are followed.
const row_field* resolved(const row_field* f) {
  // Stops at the first either-field whose extension is still RFnone, or at a field of another
  // kind. Two fields extended to the same field thus give the same pointer, which tag uses as a
  // quick test.
  while (auto* e = dyn_as<RFeither>(f)) {
    if (e->extension->contents->kind == row_field::kind_t::RFnone) break;
    f = e->extension->contents;
  }
  return f;
}

// Carries the arguments that every recursive call repeats. It holds references to the caller's
// pairs and renaming, so it must not outlive the call that made it.
struct checker {
  bool rename;
  Btype::Node_pairs::t& pairs;
  renaming& subst;
  const Env::t* env;

  eq_outcome ty(type_expr* t1, type_expr* t2) const {
    return eqtype_rec(rename, pairs, subst, env, t1, t2);
  }
  eq_outcome list(arena_list<type_expr*> tl1, arena_list<type_expr*> tl2) const {
    return eqtype_list_rec(rename, pairs, subst, env, tl1, tl2);
  }

  // After head expansion, by the description of the first side.
  eq_outcome heads(type_expr* t1, type_expr* t2) const {
    const type_desc* d1 = get_desc(t1);
    const type_desc* d2 = get_desc(t2);
    switch (d1->kind) {
      case Tnil::kind_v:
        // The end of a row against a constructor is reported as an abstract row, and the position
        // names the side that holds the constructor.
        if (d2->kind == Tnil::kind_v) return {};
        if (d2->kind == Tconstr::kind_v)
          return failure(obj_elt(Errortrace::Abstract_row{position::Second}));
        return failure();
      case Tvar::kind_v:
        // eqtype_rec pairs variables before expansion; this case catches those that only expansion
        // brings to light, as when an abbreviation stands for its own parameter. Without renaming,
        // two variables that reach this point are distinct nodes and so differ.
        if (d2->kind == Tvar::kind_v && rename) return eqtype_subst(pairs, subst, t1, t2);
        return failure();
      case Tarrow::kind_v: {
        auto* a1 = as<Tarrow>(d1);
        auto* a2 = dyn_as<Tarrow>(d2);
        if (!a2) return failure();
        // With no_labels set, differing labels are accepted as long as neither is optional: `x:int
        // -> t` then equals `int -> t`, but `?x:int -> t` does not.
        bool labels = same_label(a1->label, a2->label) ||
                      (Clflags::no_labels && !Btype::is_optional(a1->label) &&
                       !Btype::is_optional(a2->label));
        if (!labels) return failure();
        // The argument goes first and its renaming binds the result: for `'a -> 'b` against `'c ->
        // 'c`, the argument pairs 'a with 'c, and the result then fails because 'c is taken.
        if (auto r = ty(a1->arg, a2->arg); r.failed()) return r;
        return ty(a1->res, a2->res);
      }
      case Ttuple::kind_v: {
        auto* u2 = dyn_as<Ttuple>(d2);
        if (!u2) return failure();
        return list(as<Ttuple>(d1)->types, u2->types);
      }
      case Tconstr::kind_v: {
        auto* c1 = as<Tconstr>(d1);
        if (d2->kind == Tnil::kind_v)
          return failure(obj_elt(Errortrace::Abstract_row{position::First}));
        auto* c2 = dyn_as<Tconstr>(d2);
        // Both heads are already expanded as far as they go, so different paths mean different
        // types; with the same path the arguments decide, pair by pair.
        if (c2 && Path::same(c1->path, c2->path)) return list(c1->args, c2->args);
        return failure();
      }
      case Tobject::kind_v: {
        auto* o2 = dyn_as<Tobject>(d2);
        if (!o2) return failure();
        return eqtype_fields(rename, pairs, subst, env, as<Tobject>(d1)->fields, o2->fields);
      }
      case Tfield::kind_v:
        if (d2->kind != Tfield::kind_v) return failure();
        return eqtype_fields(rename, pairs, subst, env, t1, t2);
      case Tvariant::kind_v: {
        auto* v2 = dyn_as<Tvariant>(d2);
        if (!v2) return failure();
        return eqtype_row(rename, pairs, subst, env, as<Tvariant>(d1)->row, v2->row);
      }
      case Tunivar::kind_v:
        if (d2->kind != Tunivar::kind_v) return failure();
        // Universal variables never enter the renaming; they are checked against univar_pairs,
        // which enter_poly_for is handed for the enclosing Tpoly.
        return unify_univar_for(trace_exn::Equality_exn, t1, t2, univar_pairs);
      case Tpoly::kind_v: {
        auto* p1 = as<Tpoly>(d1);
        auto* p2 = dyn_as<Tpoly>(d2);
        if (!p2) return failure();
        if (p1->univars.empty() && p2->univars.empty()) return ty(p1->body, p2->body);
        return enter_poly_for(trace_exn::Equality_exn, env, univar_pairs, p1->body, p1->univars,
                              p2->body, p2->univars,
                              [this](type_expr* b1, type_expr* b2) { return ty(b1, b2); });
      }
      case Tpackage::kind_v: {
        auto* k1 = as<Tpackage>(d1);
        auto* k2 = dyn_as<Tpackage>(d2);
        if (!k2) return failure();
        auto lists = [this](arena_list<type_expr*> l1, arena_list<type_expr*> l2) {
          return list(l1, l2);
        };
        // Two kinds of failure come back: a failed comparison of constraint types brings its own
        // trace, which is passed on, while a false value has none and becomes a plain failure.
        outcome<bool, trace_failure> r =
            unify_package(env, lists, get_level(t1), k1->path, k1->constraints, get_level(t2),
                          k2->path, k2->constraints);
        if (r.failed()) return std::move(r.failure());
        if (!r.value()) return failure();  // Not_found
        return {};
      }
      default: return failure();
    }
  }

  // One common tag.
  eq_outcome tag(interned_string l, const row_field* f1, const row_field* f2) const {
    // Fields that lead to the same cell need no comparison, whatever they hold.
    if (resolved(f1) == resolved(f2)) return {};
    auto incompatible = [&] { return failure(variant_elt(Errortrace::Incompatible_types_for{l})); };
    auto guarded = [&](eq_outcome r) {
      return with_front(variant_elt(Errortrace::Incompatible_types_for{l}), std::move(r));
    };
    row_field_view v1 = row_field_repr(f1);
    row_field_view v2 = row_field_repr(f2);
    bool absent1 = std::holds_alternative<Row_absent>(v1);
    bool absent2 = std::holds_alternative<Row_absent>(v2);
    if (absent1 && absent2) return {};
    // The position names the side that lacks the tag, and the field reported comes from the other
    // side, which has it.
    if (absent1)
      return failure(variant_elt(Errortrace::Tags_not_allowed{position::First, {{l, f2}}}));
    if (absent2)
      return failure(variant_elt(Errortrace::Tags_not_allowed{position::Second, {{l, f1}}}));
    auto* e1 = std::get_if<Row_either>(&v1);
    auto* e2 = std::get_if<Row_either>(&v2);
    // Absent fields are gone by now, so the other side has the tag for certain while this one only
    // may have it.
    if (e1 && !e2)
      return failure(variant_elt(Errortrace::Presence_not_guaranteed_for{position::First, l}));
    if (e2 && !e1)
      return failure(variant_elt(Errortrace::Presence_not_guaranteed_for{position::Second, l}));
    if (e1) {
      arena_list<type_expr*> ts1 = e1->arg_types, ts2 = e2->arg_types;
      // An either-field without argument types matches only another such field with the same
      // is_constant. Past the next test both lists are non-empty, which makes the indexing by 0
      // below valid.
      if (ts1.empty() && ts2.empty())
        return e1->is_constant == e2->is_constant ? eq_outcome() : incompatible();
      if (ts1.empty() || ts2.empty() || e1->is_constant != e2->is_constant) return incompatible();
      return guarded([&]() -> eq_outcome {
        if (auto r = ty(ts1[0], ts2[0]); r.failed()) return r;
        std::span<type_expr* const> rest1(ts1.data() + 1, ts1.size() - 1);
        std::span<type_expr* const> rest2(ts2.data() + 1, ts2.size() - 1);
        // Lists of the same length are compared position by position. Otherwise each remaining
        // type is compared with the head of the other list: [int; int] equals [int], since the
        // second int matches the head, while [int; string] against [int] fails on string.
        if (rest1.size() == rest2.size()) {
          for (size_t i = 0; i < rest1.size(); ++i)
            if (auto r = ty(rest1[i], rest2[i]); r.failed()) return r;
          return {};
        }
        for (type_expr* t2 : rest2)
          if (auto r = ty(ts1[0], t2); r.failed()) return r;
        for (type_expr* t1 : rest1)
          if (auto r = ty(t1, ts2[0]); r.failed()) return r;
        return {};
      }());
    }
    auto& p1 = std::get<Row_present>(v1);
    auto& p2 = std::get<Row_present>(v2);
    // Both tags are present here. They agree if neither has an argument or if the arguments are
    // equal; `A against `A of int is incompatible.
    if (!p1.type && !p2.type) return {};
    if (p1.type && p2.type) return guarded(ty(*p1.type, *p2.type));
    return incompatible();
  }
};
}  // namespace

// ---- Expansion with rigid variants ----

type_expr* expand_head_rigid(const Env::t* env, type_expr* ty) {
  // The old value is put back by a destructor, so it also returns when the expansion throws, and a
  // nested call leaves the flag set for the outer one.
  struct restore {
    bool old = rigid_variants;
    ~restore() { rigid_variants = old; }
  } guard;
  rigid_variants = true;
  return expand_head(env, ty);
}

// ---- The recursive check ----

eq_outcome eqtype_subst(Btype::Node_pairs::t& pairs, renaming& subst, type_expr* t1,
                        type_expr* t2) {
  // Keeps the renaming one-to-one. A pair already made is accepted, but half a match fails: once
  // ('a, 'b) is recorded, both ('a, 'c) and ('c, 'b) are refused.
  for (auto& [a, b] : subst) {
    bool first = eq_type(t1, a), second = eq_type(t2, b);
    if (first && second) return {};
    if (first || second) return failure();
  }
  subst.insert(subst.begin(), {t1, t2});
  // Recorded among the pairs too, so that the membership tests in eqtype_rec and eqtype_fields
  // accept these two variables at once.
  Btype::Node_pairs::add(pairs, t1, t2);
  return {};
}

eq_outcome eqtype_rec(bool rename, Btype::Node_pairs::t& pairs, renaming& subst, const Env::t* env,
                      type_expr* t1, type_expr* t2) {
  check_stack();
  if (eq_type(t1, t2)) return {};
  checker c{rename, pairs, subst, env};
  auto run = [&]() -> eq_outcome {
    const type_desc* d1 = get_desc(t1);
    const type_desc* d2 = get_desc(t2);
    if (d1->kind == Tvar::kind_v && d2->kind == Tvar::kind_v && rename)
      return eqtype_subst(pairs, subst, t1, t2);
    // The same path without arguments is the same type, whatever it expands to. With arguments
    // expansion must come first, since an abbreviation may ignore a parameter: with `type 'a t =
    // int`, `bool t` and `string t` are equal.
    if (auto* c1 = dyn_as<Tconstr>(d1); c1 && c1->args.empty())
      if (auto* c2 = dyn_as<Tconstr>(d2); c2 && c2->args.empty() && Path::same(c1->path, c2->path))
        return {};
    type_expr* e1 = expand_head_rigid(env, t1);
    type_expr* e2 = expand_head_rigid(env, t2);
    if (eq_type(e1, e2) || Btype::mem(pairs, e1, e2)) return {};
    // Recorded before the descent, not after it: on a cyclic type the walk meets the same pair
    // again, takes it as equal and stops. Recording it later would recurse without end.
    Btype::Node_pairs::add(pairs, e1, e2);
    return c.heads(e1, e2);
  };
  // The trace gets the types as they were given, not their expansions; equal expands the trace at
  // the end.
  return with_front(Errortrace::Diff<type_expr*>{{t1, t2}}, run());
}

eq_outcome eqtype_list_rec(bool rename, Btype::Node_pairs::t& pairs, renaming& subst,
                           const Env::t* env, arena_list<type_expr*> tl1,
                           arena_list<type_expr*> tl2) {
  if (tl1.size() != tl2.size()) return failure();
  for (size_t i = 0; i < tl1.size(); ++i)
    if (auto r = eqtype_rec(rename, pairs, subst, env, tl1[i], tl2[i]); r.failed()) return r;
  return {};
}

eq_outcome eqtype_fields(bool rename, Btype::Node_pairs::t& pairs, renaming& subst,
                         const Env::t* env, type_expr* ty1, type_expr* ty2) {
  for (;;) {
    auto [fields1, rest1] = flatten_fields(ty1);
    auto [fields2, rest2] = flatten_fields(ty2);
    // A row end that is shared, or already paired, settles the comparison here without looking at
    // the fields.
    if (eq_type(rest1, rest2) || Btype::mem(pairs, rest1, rest2)) return {};
    // The second row may end in something that expands to an object; the comparison then starts
    // again with that object's fields as the second side.
    if (auto* o = dyn_as<Tobject>(get_desc(expand_head_rigid(env, rest2)))) {
      ty2 = o->fields;
      continue;
    }
    auto [common, miss1, miss2] = associate_fields(fields1, fields2);
    // Row ends are compared before missing fields are looked at, so a difference in the ends is
    // the one reported when both occur.
    if (auto r = eqtype_rec(rename, pairs, subst, env, rest1, rest2); r.failed()) return r;
    // The position names the side that lacks the field, and only the first missing field is
    // reported.
    if (!miss1.empty())
      return failure(
          obj_elt(Errortrace::Missing_field{position::Second, std::get<0>(miss1.front())}));
    if (!miss2.empty())
      return failure(
          obj_elt(Errortrace::Missing_field{position::First, std::get<0>(miss2.front())}));
    for (auto& [name, k1, m1, k2, m2] : common) {
      if (auto r = eqtype_kind(k1, k2); r.failed()) return r;
      if (auto r = eqtype_rec(rename, pairs, subst, env, m1, m2); r.failed())
        return with_front(Errortrace::incompatible_fields(name, m1, m2), std::move(r));
    }
    return {};
  }
}

eq_outcome eqtype_kind(const field_kind* k1, const field_kind* k2) {
  field_kind_view v1 = field_kind_repr(k1), v2 = field_kind_repr(k2);
  // Equal kinds match, except that an absent field matches nothing, not even another absent one.
  if (v1 == v2 && v1 != field_kind_view::Fabsent) return {};
  return failure();
}

eq_outcome eqtype_row(bool rename, Btype::Node_pairs::t& pairs, renaming& subst, const Env::t* env,
                      const row_desc* row1, const row_desc* row2) {
  // Only the second row is unfolded, when its row variable expands to a variant; the first side
  // stays as it is.
  if (auto* v = dyn_as<Tvariant>(get_desc(expand_head_rigid(env, row_more(row2)))))
    return eqtype_row(rename, pairs, subst, env, row1, v->row);
  auto fields1 = row_fields(row1);
  auto fields2 = row_fields(row2);
  auto [only1, only2, common] = merge_row_fields(fields1, fields2);
  bool closed1 = row_closed(row1), closed2 = row_closed(row2);
  // The position names the open side: if the second row is closed, the first is the open one.
  if (closed1 != closed2)
    return failure(variant_elt(Errortrace::Openness{closed2 ? position::First : position::Second}));
  auto not_allowed = [](position p, const std::vector<row_field_entry>& tags) {
    return failure(variant_elt(Errortrace::Tags_not_allowed{p, {tags.begin(), tags.end()}}));
  };
  // Open rows must list exactly the same tags, so an extra tag fails here before any filtering.
  if (!closed1) {
    if (!only1.empty()) return not_allowed(position::Second, only1);
    if (!only2.empty()) return not_allowed(position::First, only2);
  }
  // For closed rows an extra tag matters only if filter_row_fields keeps it. For open rows both
  // lists are empty by now, so these tests find nothing.
  if (auto present1 = filter_row_fields(false, only1); !present1.empty())
    return not_allowed(position::Second, present1);
  if (auto present2 = filter_row_fields(false, only2); !present2.empty())
    return not_allowed(position::First, present2);
  // A static row has no variable left to compare. Otherwise the row variables are paired before
  // the tags, whose argument types may mention them.
  if (!Btype::static_row(row1))
    if (auto r = eqtype_rec(rename, pairs, subst, env, row_more(row1), row_more(row2)); r.failed())
      return r;
  checker c{rename, pairs, subst, env};
  for (auto& [l, f1, f2] : common)
    if (auto r = c.tag(l, f1, f2); r.failed()) return r;
  return {};
}

// ---- Entry forms ----

eq_outcome eqtype_list(bool rename, Btype::Node_pairs::t& pairs, renaming& subst, const Env::t* env,
                       arena_list<type_expr*> tl1, arena_list<type_expr*> tl2) {
  // Pairs left over from an earlier check could make unrelated universal variables look equal.
  univar_pairs = {};
  struct undo {
    // The destructor undoes the graph on success, on failure and when an exception passes. It does
    // not touch pairs and subst, which is why equal can still report the renaming afterwards.
    Btype::snapshot snap = Btype::snapshot_now();
    ~undo() { Btype::backtrack(snap); }
  } guard;
  return eqtype_list_rec(rename, pairs, subst, env, tl1, tl2);
}

eq_outcome eqtype(bool rename, Btype::Node_pairs::t& pairs, renaming& subst, const Env::t* env,
                  type_expr* t1, type_expr* t2) {
  // A single pair goes through the list form to get the same reset and undo.
  return eqtype_list(rename, pairs, subst, env, fixed_list<type_expr*, 1>(t1),
                     fixed_list<type_expr*, 1>(t2));
}

void equal(const Env::t* env, bool rename, arena_list<type_expr*> tyl1,
           arena_list<type_expr*> tyl2) {
  renaming subst;
  // Pairs start empty for each call, because whatever is in them is taken as equal without a look.
  Btype::Node_pairs::t pairs = Btype::create(11);
  eq_outcome r = eqtype_list(rename, pairs, subst, env, tyl1, tyl2);
  if (r.ok()) return;
  // The graph is already rolled back at this point, so the trace is expanded on the types as they
  // were before the check.
  Errortrace::trace<type_expr*> trace = std::move(r.failure().trace).trace();
  // Lists of different lengths fail with no element, which the error builder refuses: the
  // error is made directly so that the failure still reaches the caller as Equality.
  if (trace.empty()) throw Equality(Errortrace::equality_error{{}, std::move(subst)});
  throw Equality(expand_to_equality_error(env, trace, std::move(subst)));
}

bool is_equal(const Env::t* env, bool rename, arena_list<type_expr*> tyl1,
              arena_list<type_expr*> tyl2) {
  try {
    equal(env, rename, tyl1, tyl2);
    return true;
  } catch (const Equality&) {
    return false;
  }
}

void equal_private(const Env::t* env, arena_list<type_expr*> params1, type_expr* ty1,
                   arena_list<type_expr*> params2, type_expr* ty2) {
  Arena& a = Typing_arena::current();
  // The body joins the parameters in one list so that one renaming covers both: ('a, 'a list)
  // equals ('b, 'b list) but not ('b, 'c list).
  arena_list<type_expr*> l2 = a.append(params2, ty2);
  std::optional<Equality> first;
  for (;;) {
    try {
      equal(env, true, a.append(params1, ty1), l2);
      return;
    } catch (const Equality& e) {
      // Later failures speak of expanded types the caller never wrote, so the first one is kept.
      if (!first) first = e;
    }
    // Public abbreviations are expanded fully, then one private step is taken. With `t = private
    // u` and `u = private int`, t against int is tried as t, then u, then int, which succeeds.
    // When no private step is left, the first failure is raised.
    std::optional<type_expr*> expanded = try_expand_safe_opt(env, expand_head(env, ty1));
    if (!expanded) throw *first;
    ty1 = *expanded;
  }
}

}  // namespace tavik::Ctype
