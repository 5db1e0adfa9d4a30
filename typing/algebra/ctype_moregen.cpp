/*
 * Decides whether a pattern type is more general than a subject, and whether a type matches a
 * scheme. moregeneral instantiates the two sides at different levels, empties univar_pairs and
 * calls moregen, which hands a pair of types to moregen_walk; that dispatches on the head kinds
 * and comes back to moregen for the parts. The table of pairs is shared by the whole walk and ends
 * it on recursive types. Failures travel back as values until moregeneral throws. Matching goes
 * another way: matches makes open rows rigid, unifies, checks what became of the type's variables
 * and then backtracks.
 */
#include "tavik/typing/algebra/ctype_moregen.h"

#include <algorithm>

#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_mcomp.h"
#include "tavik/typing/algebra/ctype_occur.h"
#include "tavik/typing/algebra/ctype_rows.h"
#include "tavik/typing/algebra/ctype_trace.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/subst.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/small_vector.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Ctype {

using namespace Types;

namespace {

using K = type_desc::kind_t;
using Errortrace::position;

// The trace starts empty and is filled on the way out, as the calls of moregen around the failure
// put their types in front.
moregen_outcome moregen_fail() { return trace_failure{trace_exn::Moregen_exn, raw_trace()}; }
moregen_outcome moregen_fail(raw_elt e) {
  return trace_failure{trace_exn::Moregen_exn, raw_trace(std::move(e))};
}
moregen_outcome moregen_fail_variant(Errortrace::variant v) {
  return moregen_fail(Errortrace::Variant{std::move(v)});
}

// Holds the arguments that stay the same during the walk. The parts of a type go through moregen,
// not straight to cases, because moregen has the equality shortcut and records the pair of types
// when the comparison fails.
struct moregen_walk {
  bool inst_nongen;
  Btype::Node_pairs::t& pairs;
  const Env::t* env;

  moregen_outcome rec(type_expr* t1, type_expr* t2) {
    check_stack();
    return moregen(inst_nongen, pairs, env, t1, t2);
  }
  moregen_outcome list(std::span<type_expr* const> tl1, std::span<type_expr* const> tl2) {
    return moregen_list(inst_nongen, pairs, env, tl1, tl2);
  }

  // Binds the pattern variable t1 to t2.
  moregen_outcome bind(type_expr* t1, type_expr* t2) {
    // The level and scope of t2 are brought in line with t1 before the link, because afterwards t1
    // stands for t2 wherever it is used.
    if (moregen_outcome r = moregen_occur(env, get_level(t1), t2); r.failed()) return r;
    if (moregen_outcome r = update_scope_for(trace_exn::Moregen_exn, get_scope(t1), t2); r.failed())
      return r;
    link_type(t1, t2);
    return {};
  }

  // Compares two expanded heads, chosen by the kind of the pattern. The unexpanded t2 comes along
  // so that a variable found behind an abbreviation of the pattern is bound to the subject as it
  // was written, not to its expansion.
  moregen_outcome expanded(type_expr* t1x, type_expr* t2, type_expr* t2x) {
    const type_desc* d1 = get_desc(t1x);
    const type_desc* d2 = get_desc(t2x);
    K k1 = d1->kind, k2 = d2->kind;
    switch (k1) {
      case K::Tnil:
        if (k2 == K::Tnil) return {};
        // A closed row against a constructor gets its own explanation, and the position names the
        // side that has the constructor: Second here, First in the Tconstr case below.
        if (k2 == K::Tconstr)
          return moregen_fail(Errortrace::Obj{Errortrace::Abstract_row{position::Second}});
        return moregen_fail();
      case K::Tvar:
        if (may_instantiate(inst_nongen, t1x)) return bind(t1x, t2);
        return moregen_fail();
      case K::Tarrow: {
        if (k2 != K::Tarrow) return moregen_fail();
        auto* a1 = as<Tarrow>(d1);
        auto* a2 = as<Tarrow>(d2);
        // Differing labels pass only when no_labels is set and neither is optional. A labelled
        // argument then matches an unlabelled one, but an optional argument still needs the same
        // label on the other side.
        if (!detail::same_label(a1->label, a2->label) &&
            !(Clflags::no_labels && !Btype::is_optional(a1->label) &&
              !Btype::is_optional(a2->label)))
          return moregen_fail();
        if (moregen_outcome r = rec(a1->arg, a2->arg); r.failed()) return r;
        return rec(a1->res, a2->res);
      }
      case K::Ttuple:
        if (k2 != K::Ttuple) return moregen_fail();
        return list(as<Ttuple>(d1)->types, as<Ttuple>(d2)->types);
      case K::Tconstr:
        if (k2 == K::Tnil) return moregen_fail(Errortrace::Obj{Errortrace::Abstract_row{position::First}});
        if (k2 == K::Tconstr && Path::same(as<Tconstr>(d1)->path, as<Tconstr>(d2)->path))
          return list(as<Tconstr>(d1)->args, as<Tconstr>(d2)->args);
        return moregen_fail();
      case K::Tobject:
        if (k2 != K::Tobject) return moregen_fail();
        return moregen_fields(inst_nongen, pairs, env, as<Tobject>(d1)->fields,
                              as<Tobject>(d2)->fields);
      case K::Tfield:
        if (k2 != K::Tfield) return moregen_fail();
        // The field nodes themselves are passed on, since moregen_fields flattens the chain
        // starting from them.
        return moregen_fields(inst_nongen, pairs, env, t1x, t2x);
      case K::Tvariant:
        if (k2 != K::Tvariant) return moregen_fail();
        return moregen_row(inst_nongen, pairs, env, as<Tvariant>(d1)->row, as<Tvariant>(d2)->row);
      case K::Tunivar:
        if (k2 != K::Tunivar) return moregen_fail();
        // A universal variable is never bound here. It can only correspond to another one,
        // according to univar_pairs, which the Tpoly case hands to enter_poly_for together with
        // the binders.
        return unify_univar_for(trace_exn::Moregen_exn, t1x, t2x, univar_pairs);
      case K::Tpoly: {
        if (k2 != K::Tpoly) return moregen_fail();
        auto* p1 = as<Tpoly>(d1);
        auto* p2 = as<Tpoly>(d2);
        if (p1->univars.empty() && p2->univars.empty()) return rec(p1->body, p2->body);
        return enter_poly_for(trace_exn::Moregen_exn, env, univar_pairs, p1->body, p1->univars,
                              p2->body, p2->univars,
                              [&](type_expr* b1, type_expr* b2) { return rec(b1, b2); });
      }
      case K::Tpackage: {
        if (k2 != K::Tpackage) return moregen_fail();
        auto* p1 = as<Tpackage>(d1);
        auto* p2 = as<Tpackage>(d2);
        // There are three endings: a failure with its trace, false when a constraint could not be
        // found, and true. The callback brings the constraint types back into this check, with the
        // same table of pairs and the same rule for binding.
        outcome<bool, trace_failure> r = unify_package(
            env, [&](arena_list<type_expr*> l1, arena_list<type_expr*> l2) { return list(l1, l2); },
            get_level(t1x), p1->path, p1->constraints, get_level(t2x), p2->path, p2->constraints);
        if (r.failed()) return std::move(r.failure());
        if (!r.value()) return moregen_fail();
        return {};
      }
      default: return moregen_fail();
    }
  }

  // Tries the answers that need no expansion first, then expands both heads and compares them. A
  // pattern variable is taken before expansion, so it keeps the subject's abbreviation.
  moregen_outcome cases(type_expr* t1, type_expr* t2) {
    const type_desc* d1 = get_desc(t1);
    const type_desc* d2 = get_desc(t2);
    if (d1->kind == K::Tvar && may_instantiate(inst_nongen, t1)) {
      if (moregen_outcome r = moregen_occur(env, get_level(t1), t2); r.failed()) return r;
      if (moregen_outcome r = update_scope_for(trace_exn::Moregen_exn, get_scope(t1), t2);
          r.failed())
        return r;
      // Looks for t1 inside t2, because linking 'a to a type that itself holds 'a would make the
      // graph cyclic.
      if (moregen_outcome r = occur_for(trace_exn::Moregen_exn, env, t1, t2); r.failed()) return r;
      link_type(t1, t2);
      return {};
    }
    auto* c1 = dyn_as<Tconstr>(d1);
    auto* c2 = dyn_as<Tconstr>(d2);
    if (c1 && c2 && c1->args.empty() && c2->args.empty() && Path::same(c1->path, c2->path))
      return {};
    type_expr* t1x = expand_head(env, t1);
    type_expr* t2x = expand_head(env, t2);
    if (eq_type(t1x, t2x)) return {};
    // The pair is recorded before its parts are compared. Meeting it again inside a recursive type
    // therefore counts as success and ends the walk; a real mismatch is still found by the
    // comparison already in progress.
    if (Btype::mem(pairs, t1x, t2x)) return {};
    Btype::Node_pairs::add(pairs, t1x, t2x);
    return expanded(t1x, t2, t2x);
  }
};

bool absent(const row_field_view& v) { return std::holds_alternative<Row_absent>(v); }

}  // namespace

// Take G for generic_level, so that the subject's variables are at G - 1. A variable at G may be
// bound in both modes, one at G - 1 in neither, and one at level 3 only with inst_nongen.
bool may_instantiate(bool inst_nongen, type_expr* ty) {
  int l = get_level(ty);
  return inst_nongen ? l != subject_level : l == Btype::generic_level;
}

moregen_outcome moregen_occur(const Env::t* env, int level, type_expr* ty) {
  bool found = false;
  std::vector<type_expr*> todo{ty};
  while (!todo.empty() && !found) {
    type_expr* t = repr(todo.back());
    todo.pop_back();
    // A node at or below level is not entered: the walk relies on nothing under it lying higher.
    // For a generic pattern variable level is generic_level, so the search skips everything and
    // the subject's variables are accepted.
    if (t->level <= level) continue;
    // With level 5, a variable at subject_level fails, because lowering it would change the
    // subject. A variable at level 7 is let through and left to the level update at the end.
    if (t->desc->kind == K::Tvar && t->level >= subject_level) {
      found = true;
      break;
    }
    if (Btype::try_mark_node(t)) Btype::iter_type_expr([&](type_expr* s) { todo.push_back(s); }, t);
  }
  // The marks go on success and on failure alike; a later walk would take a node that is still
  // marked for one it has already visited.
  Btype::unmark_type(ty);
  if (found) return moregen_fail();
  if (moregen_outcome r = occur_univar_for(trace_exn::Moregen_exn, env, ty); r.failed()) return r;
  return update_level_for(trace_exn::Moregen_exn, env, level, ty);
}

moregen_outcome moregen(bool inst_nongen, Btype::Node_pairs::t& pairs, const Env::t* env,
                        type_expr* t1, type_expr* t2) {
  if (eq_type(t1, t2)) return {};
  moregen_walk w{inst_nongen, pairs, env};
  moregen_outcome r = w.cases(t1, t2);
  // Adding in front puts the outermost types first. For int -> bool against int -> string, the
  // trace has the two arrows and then bool against string.
  if (r.failed()) r.failure().trace.add_front(Errortrace::Diff<type_expr*>{{t1, t2}});
  return r;
}

moregen_outcome moregen_list(bool inst_nongen, Btype::Node_pairs::t& pairs, const Env::t* env,
                             std::span<type_expr* const> tl1, std::span<type_expr* const> tl2) {
  // Lists of different lengths fail before any element is compared, which also keeps the index
  // below within tl2.
  if (tl1.size() != tl2.size()) return moregen_fail();
  for (size_t i = 0; i < tl1.size(); ++i)
    if (moregen_outcome r = moregen(inst_nongen, pairs, env, tl1[i], tl2[i]); r.failed()) return r;
  return {};
}

moregen_outcome moregen_fields(bool inst_nongen, Btype::Node_pairs::t& pairs, const Env::t* env,
                               type_expr* ty1, type_expr* ty2) {
  auto [fields1, rest1] = flatten_fields(ty1);
  auto [fields2, rest2] = flatten_fields(ty2);
  auto [common, miss1, miss2] = associate_fields(fields1, fields2);
  // The subject cannot be given a method it lacks, so one field found only in the pattern is
  // enough to fail. The first such field is the one reported.
  if (!miss1.empty())
    return moregen_fail(
        Errortrace::Obj{Errortrace::Missing_field{position::Second, std::get<0>(miss1[0])}});
  // Fields found only in the subject must be taken up by the pattern's rest. For < x : 'a; .. >
  // against < x : int; y : bool >, the rest variable is bound to the row holding y, and the loop
  // below then compares 'a with int.
  if (moregen_outcome r =
          moregen(inst_nongen, pairs, env, rest1, build_fields(get_level(ty2), miss2, rest2));
      r.failed())
    return r;
  for (const field_pair& p : common) {
    auto& [name, k1, m1, k2, m2] = p;
    moregen_kind(k1, k2);
    moregen_outcome r = moregen(inst_nongen, pairs, env, m1, m2);
    if (r.failed()) {
      r.failure().trace.add_front(Errortrace::incompatible_fields(name, m1, m2));
      return r;
    }
  }
  return {};
}

// A private kind in the pattern is still undecided and is linked to the subject's kind, whether
// private or public. Two public kinds need nothing. A public pattern kind against a private one
// leaves by exception, so the callers add nothing to a trace.
void moregen_kind(const field_kind* k1, const field_kind* k2) {
  using V = field_kind_view;
  V v1 = field_kind_repr(k1), v2 = field_kind_repr(k2);
  TAVIK_ASSERT(v1 != V::Fabsent && v2 != V::Fabsent);
  if (v1 == V::Fprivate)
    link_kind(k1, k2);
  else if (v2 == V::Fprivate)
    throw Public_method_to_private_method();
}

// Works in three stages: tags found on one side only are checked against the openness of the rows,
// the pattern's row variable is bound to what the subject has in addition, and the common tags are
// compared. The binding comes before the last stage, so a failure there has to undo it.
moregen_outcome moregen_row(bool inst_nongen, Btype::Node_pairs::t& pairs, const Env::t* env,
                            const row_desc* row1, const row_desc* row2) {
  const row_desc* r1 = row_repr(row1);
  const row_desc* r2 = row_repr(row2);
  type_expr* more1 = r1->row_more;
  type_expr* more2 = r2->row_more;
  bool closed2 = r2->row_closed;
  if (eq_type(more1, more2)) return {};
  // Besides a bindable row variable, this accepts a row ending in Tnil: it has no variable left,
  // but tags that are merely possible in it can still be settled by the subject.
  bool may_inst = (get_desc(more1)->kind == K::Tvar && may_instantiate(inst_nongen, more1)) ||
                  get_desc(more1)->kind == K::Tnil;
  auto [only1, only2, common] =
      merge_row_fields(std::span(r1->row_fields.begin(), r1->row_fields.size()),
                       std::span(r2->row_fields.begin(), r2->row_fields.size()));
  // Lone tags can be dropped only when the subject is closed; against an open subject a tag found
  // only in the pattern is an error. The flag is false for the subject's tags, in keeping with
  // binding nothing on that side.
  if (closed2) {
    only2 = filter_row_fields(false, only2);
    only1 = filter_row_fields(may_inst, only1);
  }
  if (!only1.empty())
    return moregen_fail_variant(
        Errortrace::Tags_not_allowed{position::Second, {only1.begin(), only1.end()}});
  // A closed pattern needs a closed subject without further tags: [< `A | `B ] covers neither the
  // open [> `A ] nor a closed row that also has `C.
  if (r1->row_closed) {
    if (!closed2) return moregen_fail_variant(Errortrace::Openness{position::Second});
    if (!only2.empty())
      return moregen_fail_variant(
          Errortrace::Tags_not_allowed{position::First, {only2.begin(), only2.end()}});
  }
  // Taken before link_type can change more1, so that the old description can be put back if a
  // common tag fails.
  const type_desc* md1 = get_desc(more1);
  const type_desc* md2 = get_desc(more2);
  bool u1 = md1->kind == K::Tunivar, u2 = md2->kind == K::Tunivar;
  // Universal row variables are dealt with before the static and bindable cases. Two of them may
  // correspond, but one against anything else fails even when the pattern's row is static.
  if (u1 && u2) {
    if (moregen_outcome r = unify_univar_for(trace_exn::Moregen_exn, more1, more2, univar_pairs);
        r.failed())
      return r;
  } else if (u1 || u2) {
    return moregen_fail();
  } else if (Btype::static_row(row1)) {
  } else if (may_inst) {
    // The pattern's variable becomes a row with the subject's additional tags, ending in the
    // subject's own row variable. For [> `A ] against [> `A | `B ], that row holds `B.
    type_expr* ext = Btype::newgenty(
        make_desc(Tvariant{.row = create_row(Typing_arena::current().make_list(only2), more2,
                                             closed2, r2->row_fixed, std::nullopt)}));
    if (moregen_outcome r = moregen_occur(env, get_level(more1), ext); r.failed()) return r;
    if (moregen_outcome r = update_scope_for(trace_exn::Moregen_exn, get_scope(more1), ext);
        r.failed())
      return r;
    link_type(more1, ext);
  } else if (md1->kind == K::Tconstr && md2->kind == K::Tconstr) {
    if (moregen_outcome r = moregen(inst_nongen, pairs, env, more1, more2); r.failed()) return r;
  } else {
    return moregen_fail();
  }

  auto guarded = [](interned_string l, moregen_outcome r) {
    if (r.failed())
      r.failure().trace.add_front(Errortrace::Variant{Errortrace::Incompatible_types_for{l}});
    return r;
  };
  // Settles one common tag from its state on each side: absent, possible (either) or present. Only
  // a possible tag of the pattern can change, by being linked to the subject's field.
  auto tag = [&](interned_string l, const row_field* f1, const row_field* f2) -> moregen_outcome {
    if (f1 == f2) return {};
    row_field_view v1 = row_field_repr(f1), v2 = row_field_repr(f2);
    auto* e1 = std::get_if<Row_either>(&v1);
    auto* e2 = std::get_if<Row_either>(&v2);
    auto* p1 = std::get_if<Row_present>(&v1);
    auto* p2 = std::get_if<Row_present>(&v2);
    auto not_guaranteed = [&](position pos) {
      return moregen_fail_variant(Errortrace::Presence_not_guaranteed_for{pos, l});
    };
    if (absent(v1)) {
      if (absent(v2)) return {};
      return moregen_fail_variant(Errortrace::Tags_not_allowed{position::First, {{l, f2}}});
    }
    if (e1) {
      if (absent(v2)) {
        // A tag the pattern merely allows may be missing from the subject; the link makes it
        // absent in the pattern too.
        if (may_inst) {
          link_row_field_ext(f1, f2);
          return {};
        }
        return moregen_fail_variant(Errortrace::Tags_not_allowed{position::Second, {{l, f1}}});
      }
      if (e2) {
        return guarded(l, [&]() -> moregen_outcome {
          if (eq_row_field_ext(f1, f2)) return {};
          if (e1->is_constant && !e2->is_constant) return moregen_fail();
          link_row_field_ext(f1, rf_either(f2, e2->is_constant, {}, e2->matched));
          arena_list<type_expr*> ts1 = e1->arg_types, ts2 = e2->arg_types;
          // Lists of equal length are compared in pairs. Otherwise each pattern type is compared
          // with the subject's first one: a and b against c gives a with c and b with c. An empty
          // ts2 fails here, as ts1 then has at least one type.
          if (ts1.size() == ts2.size()) return moregen_list(inst_nongen, pairs, env, ts1, ts2);
          if (ts2.empty()) return moregen_fail();
          for (type_expr* t : ts1)
            if (moregen_outcome r = moregen(inst_nongen, pairs, env, t, ts2[0]); r.failed())
              return r;
          return {};
        }());
      }
      // Present on the subject side.
      if (e1->is_constant) {
        // A constant tag can become present only if the subject's tag has no argument and the
        // pattern holds no argument types for it.
        if (!p2->type && e1->arg_types.empty() && may_inst) {
          link_row_field_ext(f1, f2);
          return {};
        }
        return not_guaranteed(position::First);
      }
      if (p2->type && may_inst)
        return guarded(l, [&]() -> moregen_outcome {
          link_row_field_ext(f1, f2);
          // The pattern may hold several types for this tag, and each of them has to cover the
          // subject's single argument.
          for (type_expr* t : e1->arg_types)
            if (moregen_outcome r = moregen(inst_nongen, pairs, env, t, *p2->type); r.failed())
              return r;
          return {};
        }());
      return not_guaranteed(position::First);
    }
    // Present on the pattern side.
    if (absent(v2)) return moregen_fail_variant(Errortrace::Tags_not_allowed{position::Second, {{l, f1}}});
    // The pattern requires the tag while the subject only allows it, as with [> `A ] against [< `A
    // | `B ].
    if (e2) return not_guaranteed(position::Second);
    if (!p1->type && !p2->type) return {};
    if (p1->type && p2->type)
      return guarded(l, moregen(inst_nongen, pairs, env, *p1->type, *p2->type));
    return moregen_fail_variant(Errortrace::Incompatible_types_for{l});
  };
  moregen_outcome r;
  try {
    for (const row_field_pair& p : common) {
      r = tag(std::get<0>(p), std::get<1>(p), std::get<2>(p));
      if (r.failed()) break;
    }
  } catch (...) {
    // An exception needs the same undoing as a failure returned as a value, which is handled after
    // the loop. On success the link stays, as later parts of the check depend on it.
    set_type_desc(more1, md1);
    throw;
  }
  if (r.failed()) set_type_desc(more1, md1);
  return r;
}

namespace {
// Whether ty holds only constructors, arrows and tuples, in at most a few nodes. For such a
// subject the instance made before the identity copy is only copied again (it has no variable
// to make a subject one of, no field or row that copy would keep as it is), so the identity
// copy of the scheme itself is the very same subject. Outside an expansion only: copy_abbrevs
// then holds nothing that could make the instance of a constructor a link.
bool closed_plain(type_expr* ty) {
  if (copy_abbrevs->contents->kind != Memo_empty::kind_v) return false;
  small_vector<type_expr*, 16> pending{ty};
  // At most 64 nodes are looked at, and a shared node counts each time it is met. As nothing is
  // marked, this limit is also what ends the walk on a cyclic type.
  for (int budget = 64; !pending.empty(); --budget) {
    if (budget == 0) return false;
    type_expr* t = repr(pending.back());
    pending.pop_back();
    const type_desc* d = t->desc;
    switch (d->kind) {
      case K::Tconstr:
        for (type_expr* a : as<Tconstr>(d)->args) pending.push_back(a);
        break;
      case K::Tarrow:
        pending.push_back(as<Tarrow>(d)->arg);
        pending.push_back(as<Tarrow>(d)->res);
        break;
      case K::Ttuple:
        for (type_expr* a : as<Ttuple>(d)->types) pending.push_back(a);
        break;
      default: return false;
    }
  }
  return true;
}
}  // namespace

void moregeneral(const Env::t* env, bool inst_nongen, type_expr* pat_sch, type_expr* subj_sch) {
  level_scope keep(*current_level);
  *current_level = subject_level;
  // The subject is an instance of the scheme at subject_level, copied again so that the check
  // changes none of the scheme's nodes.
  type_expr* subj_inst = nullptr;
  type_expr* subj;
  if (closed_plain(subj_sch)) {
    subj = Subst::type_expr(Subst::identity, subj_sch);
  } else {
    // Kept apart from its copy: the walk works on subj, while subj_inst is generalized if the
    // check fails.
    subj_inst = instance(subj_sch);
    subj = Subst::type_expr(Subst::identity, subj_inst);
  }
  *current_level = Btype::generic_level;
  // Instantiated at generic_level, the pattern gets variables that may_instantiate accepts in both
  // modes, one level above the subject's, which it refuses in both.
  type_expr* patt = instance(pat_sch);
  Btype::Node_pairs::t pairs = Btype::create(13);
  // Pairs left from an earlier check could let unrelated universal variables correspond.
  univar_pairs.clear();
  moregen_outcome r = moregen(inst_nongen, pairs, env, patt, subj);
  if (r.ok()) return;
  *current_level = Btype::generic_level - 2;
  // With the current level at generic_level - 2, the instance's variables at generic_level - 1 lie
  // above it and become generic before the error is expanded.
  if (subj_inst) generalize(subj_inst);
  throw Moregen(expand_to_moregen_error(env, r.failure().trace.trace()));
}

bool is_moregeneral(const Env::t* env, bool inst_nongen, type_expr* pat_sch, type_expr* subj_sch) {
  try {
    moregeneral(env, inst_nongen, pat_sch, subj_sch);
    return true;
  } catch (const Moregen&) {
    return false;
  }
}

// ---- Matching ----

void rigidify_rec(Btype::Node_set::t& vars, type_expr* ty) {
  // A loop along the fields of an object.
  while (ty) {
    check_stack();
    type_expr* t = repr(ty);
    int level = t->level;
    // A marked node has been handled already, which ends the walk on cyclic types. The marks
    // remain on return; rigidify removes them once the whole type is done.
    if (!Btype::try_mark_node(t)) return;
    const type_desc* d = t->desc;
    switch (d->kind) {
      case K::Tvar: vars = Btype::Node_set::add(t, vars); return;
      case K::Tvariant: {
        const row_desc* row = as<Tvariant>(d)->row;
        const row_desc* r = row_repr(row);
        type_expr* more = r->row_more;
        if (get_desc(more)->kind == K::Tvar && !Btype::fixed_explanation(row)) {
          // A fresh variable is needed because more itself turns into a link to the new row; a row
          // ending in more would lead back to itself. Being Rigid, the new row can take no further
          // tags when matches unifies.
          type_expr* copy = newty3(get_level(more), 0, get_desc(more));
          const row_desc* rigid =
              create_row({}, copy, r->row_closed, constant_node<Rigid>(), r->row_name);
          link_type(more, newty3(level, 0, make_desc(Tvariant{.row = rigid})));
        }
        Btype::iter_row([&](type_expr* s) { rigidify_rec(vars, s); }, row);
        // By now more has been linked, so the row variable that gets into vars is the fresh copy.
        if (!Btype::static_row(row)) rigidify_rec(vars, row_more(row));
        return;
      }
      default: ty = Btype::iter_type_expr_but_rest([&](type_expr* s) { rigidify_rec(vars, s); }, t);
    }
  }
}

std::vector<type_expr*> rigidify(type_expr* ty) {
  Btype::Node_set::t vars;
  try {
    rigidify_rec(vars, ty);
  } catch (...) {
    Btype::unmark_type(ty);
    throw;
  }
  Btype::unmark_type(ty);
  return Btype::elements(vars);
}

// Tells whether unification left the variables independent. If 'a became int, the kind test fails;
// if 'a and 'b became one variable, the second is found in seen.
bool all_distinct_vars(const Env::t* env, std::span<type_expr* const> tys) {
  std::vector<type_expr*> seen;
  for (type_expr* ty : tys) {
    type_expr* t = repr(expand_head(env, ty));
    if (std::find(seen.begin(), seen.end(), t) != seen.end()) return false;
    seen.push_back(t);
    if (t->desc->kind != K::Tvar) return false;
  }
  return true;
}

void matches(bool expand_error, const Env::t* env, type_expr* ty, type_expr* sch) {
  // Taken before rigidify, which already changes the graph by linking row variables. Every exit
  // goes back to this point.
  Btype::snapshot snap = Btype::snapshot_now();
  bool distinct;
  try {
    std::vector<type_expr*> vars = rigidify(ty);
    Btype::cleanup_abbrev();
    unify(env, ty, sch);
    // Has to be computed before the backtrack, which takes away the bindings it looks at.
    distinct = all_distinct_vars(env, vars);
  } catch (Unify& e) {
    Btype::backtrack(snap);
    throw Matches_failure(env, std::move(e.error));
  } catch (...) {
    Btype::backtrack(snap);
    throw;
  }
  Btype::backtrack(snap);
  // Unification can succeed and the match still fail: 'a -> 'b unifies with 'c -> 'c, but only by
  // making 'a and 'b one variable. The error is built after the backtrack, so it shows both types
  // as they were given.
  if (distinct) return;
  Errortrace::elt<Errortrace::expanded_type> diff =
      expand_error ? expanded_diff(env, ty, sch) : unexpanded_diff(ty, sch);
  throw Matches_failure(env, Errortrace::unification_error_of({std::move(diff)}));
}

bool does_match(const Env::t* env, type_expr* ty, type_expr* sch) {
  try {
    matches(false, env, ty, sch);
    return true;
  } catch (const Matches_failure&) {
    return false;
  }
}

}  // namespace tavik::Ctype
