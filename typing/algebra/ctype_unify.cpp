#include "tavik/typing/algebra/ctype_unify.h"

#include <algorithm>

#include "tavik/typing/algebra/ctype_closed.h"
#include "tavik/typing/algebra/ctype_env.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_mcomp.h"
#include "tavik/typing/algebra/ctype_rows.h"
#include "tavik/typing/algebra/ctype_trace.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/small_vector.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Ctype {

using namespace Types;

bool rigid_variants = false;

namespace {

using K = type_desc::kind_t;

unify_outcome fail() { return trace_failure{trace_exn::Unify_exn, raw_trace()}; }
unify_outcome fail(raw_elt e) {
  return trace_failure{trace_exn::Unify_exn, raw_trace(std::move(e))};
}
unify_outcome fail_escape(Errortrace::escape<type_expr*> e) {
  return fail(Errortrace::Escape<type_expr*>{std::move(e)});
}

bool pattern_mode() { return unification_mode == unification_mode_t::Pattern; }

bool constant_constr(const type_desc* d) {
  auto* c = dyn_as<Tconstr>(d);
  return c && c->args.empty();
}

// Lowers t2's level to t1's and raises its scope to t1's.
unify_outcome align_with(const Env::t* env, type_expr* t1, type_expr* t2) {
  if (unify_outcome r = update_level_for(trace_exn::Unify_exn, env, get_level(t1), t2); r.failed())
    return r;
  return update_scope_for(trace_exn::Unify_exn, get_scope(t1), t2);
}

unify_outcome reify_both(const Env::t** env, type_expr* t1, type_expr* t2) {
  if (unify_outcome r = reify(env, t1); r.failed()) return r;
  return reify(env, t2);
}

// The pair cannot be unified structurally: in pattern mode with equations it must still be
// compatible, and is recorded.
unify_outcome check_and_record(const Env::t** env, type_expr* t1, type_expr* t2) {
  if (!can_generate_equations()) return {};
  if (unify_outcome r = mcomp_for(trace_exn::Unify_exn, *env, t1, t2); r.failed()) return r;
  record_equation(t1, t2);
  return {};
}

unify_outcome unify_constr_args(const Env::t** env, type_expr* t1, type_expr* t1x, type_expr* t2,
                                const Tconstr* c1, const Tconstr* c2) {
  if (!pattern_mode() || !can_generate_equations()) return unify_list(env, c1->args, c2->args);
  if (assume_injective_flag)
    return set_mode_pattern(equation_generation, false, allow_recursive_equations_flag,
                            [&] { return unify_list(env, c1->args, c2->args); });
  if (in_current_module(c1->path) || expands_to_datatype(*env, t1x) ||
      expands_to_datatype(*env, t1) || expands_to_datatype(*env, t2))
    return unify_list(env, c1->args, c2->args);
  const type_declaration* decl = env_needs::find_type(c1->path, *env);
  if (c1->args.size() != c2->args.size()) return fail();
  for (size_t i = 0; i < c1->args.size(); ++i) {
    type_expr* a1 = c1->args[i];
    type_expr* a2 = c2->args[i];
    bool inj = decl && i < decl->type_variance.size() &&
               Variance::mem(Variance::Flag_inj, decl->type_variance[i]);
    if (inj) {
      if (unify_outcome r = unify_rec(env, a1, a2); r.failed()) return r;
      continue;
    }
    unify_outcome r = set_mode_pattern(Forbidden{}, false, allow_recursive_equations_flag, [&] {
      Btype::snapshot snap = Btype::snapshot_now();
      unify_outcome u = unify_rec(env, a1, a2);
      if (u.ok()) return unify_outcome();
      Btype::backtrack(snap);
      return reify_both(env, a1, a2);
    });
    if (r.failed()) return r;
  }
  return {};
}

// Step 4 of unify3: the structural cases on the descriptions taken before the provisional link.
unify_outcome unify3_cases(const Env::t** env, type_expr* t1, type_expr* t1x, type_expr* t2,
                           type_expr* t2x, const type_desc* d1, const type_desc* d2) {
  K k1 = d1->kind, k2 = d2->kind;
  if (k1 == K::Tarrow && k2 == K::Tarrow) {
    auto* a1 = as<Tarrow>(d1);
    auto* a2 = as<Tarrow>(d2);
    if (detail::same_label(a1->label, a2->label) ||
        ((Clflags::no_labels || pattern_mode()) && !Btype::is_optional(a1->label) &&
         !Btype::is_optional(a2->label))) {
      if (unify_outcome r = unify_rec(env, a1->arg, a2->arg); r.failed()) return r;
      if (unify_outcome r = unify_rec(env, a1->res, a2->res); r.failed()) return r;
      bool ok1 = is_commu_ok(a1->commu), ok2 = is_commu_ok(a2->commu);
      if (!ok1 && ok2)
        set_commu_ok(a1->commu);
      else if (ok1 && !ok2)
        set_commu_ok(a2->commu);
      else if (!ok1 && !ok2)
        link_commu(a1->commu, a2->commu);
      return {};
    }
  }
  if (k1 == K::Ttuple && k2 == K::Ttuple)
    return unify_list(env, as<Ttuple>(d1)->types, as<Ttuple>(d2)->types);
  if (k1 == K::Tconstr && k2 == K::Tconstr &&
      Path::same(as<Tconstr>(d1)->path, as<Tconstr>(d2)->path))
    return unify_constr_args(env, t1, t1x, t2, as<Tconstr>(d1), as<Tconstr>(d2));
  bool equations = can_generate_equations();
  auto instantiable = [&](const type_desc* d) {
    return constant_constr(d) && equations && is_instantiable(*env, as<Tconstr>(d)->path);
  };
  bool inst1 = instantiable(d1), inst2 = instantiable(d2);
  if (inst1 && inst2) {
    const Path::t* p1 = as<Tconstr>(d1)->path;
    const Path::t* p2 = as<Tconstr>(d2)->path;
    record_equation(t1x, t2x);
    if (Path::scope(p1) <= Path::scope(p2))
      add_gadt_equation(env, p2, t1x);
    else
      add_gadt_equation(env, p1, t2x);
    return {};
  }
  if (inst1) {
    if (unify_outcome r = reify(env, t2x); r.failed()) return r;
    record_equation(t1x, t2x);
    add_gadt_equation(env, as<Tconstr>(d1)->path, t2x);
    return {};
  }
  if (inst2) {
    if (unify_outcome r = reify(env, t1x); r.failed()) return r;
    record_equation(t1x, t2x);
    add_gadt_equation(env, as<Tconstr>(d2)->path, t1x);
    return {};
  }
  if ((k1 == K::Tconstr || k2 == K::Tconstr) && pattern_mode()) {
    if (unify_outcome r = reify_both(env, t1x, t2x); r.failed()) return r;
    return check_and_record(env, t1x, t2x);
  }
  if (k1 == K::Tobject && k2 == K::Tobject) {
    auto* o1 = as<Tobject>(d1);
    if (unify_outcome r = unify_fields(env, o1->fields, as<Tobject>(d2)->fields); r.failed())
      return r;
    if (auto* o2 = dyn_as<Tobject>(get_desc(t2x))) {
      std::optional<const abbrev_name*> nm2 = o2->name->contents;
      if (nm2 && !(*nm2)->args.empty()) {
        K a = get_desc((*nm2)->args[0])->kind;
        if (a == K::Tvar || a == K::Tunivar || a == K::Tnil) return {};
      }
      set_name(o2->name, o1->name->contents);
    }
    return {};
  }
  if (k1 == K::Tvariant && k2 == K::Tvariant) {
    const row_desc* row1 = as<Tvariant>(d1)->row;
    const row_desc* row2 = as<Tvariant>(d2)->row;
    if (!pattern_mode()) return unify_row(env, row1, row2);
    Btype::snapshot snap = Btype::snapshot_now();
    if (unify_row(env, row1, row2).ok()) return {};
    Btype::backtrack(snap);
    if (unify_outcome r = reify_both(env, t1x, t2x); r.failed()) return r;
    return check_and_record(env, t1x, t2x);
  }
  if ((k1 == K::Tfield && k2 == K::Tnil) || (k1 == K::Tnil && k2 == K::Tfield)) {
    auto* f = as<Tfield>(k1 == K::Tfield ? d1 : d2);
    if (field_kind_repr(f->kind) == field_kind_view::Fprivate &&
        f->name.view() != Btype::dummy_method) {
      link_kind(f->kind, field_absent);
      if (k1 == K::Tfield) return unify_rec(env, f->rest, t2x);
      return unify_rec(env, Btype::newgenty(constant_node<Tnil>()), f->rest);
    }
    if (f->name.view() == Btype::dummy_method)
      return fail(Errortrace::Obj{Errortrace::Self_cannot_be_closed{}});
    Errortrace::position pos =
        k1 == K::Tnil ? Errortrace::position::First : Errortrace::position::Second;
    return fail(Errortrace::Obj{Errortrace::Missing_field{pos, f->name}});
  }
  if (k1 == K::Tnil && k2 == K::Tnil) return {};
  if (k1 == K::Tpoly && k2 == K::Tpoly) {
    auto* p1 = as<Tpoly>(d1);
    auto* p2 = as<Tpoly>(d2);
    if (p1->univars.empty() && p2->univars.empty()) return unify_rec(env, p1->body, p2->body);
    return enter_poly_for(trace_exn::Unify_exn, *env, univar_pairs, p1->body, p1->univars, p2->body,
                          p2->univars,
                          [&](type_expr* b1, type_expr* b2) { return unify_rec(env, b1, b2); });
  }
  if (k1 == K::Tpackage && k2 == K::Tpackage) {
    auto* p1 = as<Tpackage>(d1);
    auto* p2 = as<Tpackage>(d2);
    outcome<bool, trace_failure> r = unify_package(
        *env,
        [&](arena_list<type_expr*> l1, arena_list<type_expr*> l2) {
          return unify_list(env, l1, l2);
        },
        get_level(t1), p1->path, p1->constraints, get_level(t2), p2->path, p2->constraints);
    if (r.failed()) return std::move(r.failure());
    if (r.value()) return {};
    if (!pattern_mode()) return fail();
    for (const auto& c : p1->constraints)
      if (unify_outcome u = reify(env, c.second); u.failed()) return u;
    for (const auto& c : p2->constraints)
      if (unify_outcome u = reify(env, c.second); u.failed()) return u;
    return {};
  }
  if (k1 == K::Tconstr && k2 == K::Tnil)
    return fail(Errortrace::Obj{Errortrace::Abstract_row{Errortrace::position::First}});
  if (k1 == K::Tnil && k2 == K::Tconstr)
    return fail(Errortrace::Obj{Errortrace::Abstract_row{Errortrace::position::Second}});
  return fail();
}

// unify_rec's case analysis, before its Diff element goes in front of a failure.
unify_outcome unify_rec_cases(const Env::t** env, type_expr* t1, type_expr* t2) {
  const type_desc* d1 = get_desc(t1);
  const type_desc* d2 = get_desc(t2);
  K k1 = d1->kind, k2 = d2->kind;
  if (k1 == K::Tvar && k2 == K::Tconstr && deep_occur(t1, t2)) return unify2(env, t1, t2);
  if (k1 == K::Tconstr && k2 == K::Tvar && deep_occur(t2, t1)) return unify2(env, t1, t2);
  if (k1 == K::Tvar) {
    outcome<bool, trace_failure> r = unify1_var(*env, t1, t2);
    if (r.failed()) return std::move(r.failure());
    return r.value() ? unify_outcome() : unify2(env, t1, t2);
  }
  if (k2 == K::Tvar) {
    outcome<bool, trace_failure> r = unify1_var(*env, t2, t1);
    if (r.failed()) return std::move(r.failure());
    return r.value() ? unify_outcome() : unify2(env, t1, t2);
  }
  if (k1 == K::Tunivar && k2 == K::Tunivar) {
    if (unify_outcome r = unify_univar_for(trace_exn::Unify_exn, t1, t2, univar_pairs); r.failed())
      return r;
    if (unify_outcome r = align_with(*env, t1, t2); r.failed()) return r;
    link_type(t1, t2);
    return {};
  }
  if (constant_constr(d1) && constant_constr(d2)) {
    auto* c1 = as<Tconstr>(d1);
    auto* c2 = as<Tconstr>(d2);
    if (Path::same(c1->path, c2->path) && !has_cached_expansion(c1->path, c1->abbrev->contents) &&
        !has_cached_expansion(c2->path, c2->abbrev->contents)) {
      if (unify_outcome r = align_with(*env, t1, t2); r.failed()) return r;
      link_type(t1, t2);
      return {};
    }
    if (env_needs::has_local_constraints(*env) && is_newtype(*env, c1->path) &&
        is_newtype(*env, c2->path)) {
      std::optional<int> s1 = find_expansion_scope(*env, c1->path);
      std::optional<int> s2 = find_expansion_scope(*env, c2->path);
      if (s1 && s2) {
        if (*s1 > *s2) {
          if (std::optional<type_expr*> e = try_expand_safe(*env, t2))
            return unify_rec(env, t1, *e);
        } else {
          if (std::optional<type_expr*> e = try_expand_safe(*env, t1))
            return unify_rec(env, *e, t2);
        }
        return unify2(env, t1, t2);
      }
    }
  }
  return unify2(env, t1, t2);
}

// unify_var's walks over a small type of the common kinds, in one pass: the occur check,
// deep_occur (on a constructor) and the level update. When the variable is not found, what the
// first two leave behind is the path compressions of the edges they follow. On these kinds the
// occur check follows every edge the other two walks follow (no object or variant, where it
// stops and they go on), and a compression comes out the same whenever and however often it is
// made; the scan follows those edges, without marks (a shared node is walked again, its edges
// already compressed). It notes the nodes the level update lowers, in the update's order, and
// gives up (false) on what it does not answer for: the variable found, another kind, a marked
// node, a type too big for the budget (a cycle among them), and every node where the update
// would expand an abbreviation or fail. What it compressed by then, unify_var compresses and
// keeps too: when the variable is found, the occur check compresses the edges before it in the
// same order; on a constructor, deep_occur looks first, below no node under the variable's
// level (a failed unification then takes back what it compressed itself), so the scan enters
// those nodes last.
struct var_binding_scan {
  // Not an aggregate: value-initialising the vectors would clear their inline storage.
  var_binding_scan(const Env::t* env, type_expr* var, bool defer_low)
      : env(env), var(var), level(var->level), defer_low(defer_low) {}
  // For a fresh variable of `level`, which no type holds.
  var_binding_scan(const Env::t* env, int level, bool defer_low)
      : env(env), var(nullptr), level(level), defer_low(defer_low) {}

  const Env::t* env;
  type_expr* var;  // a representative; null for a fresh variable
  int level;       // var's
  bool defer_low;  // nodes under the level are left in `deferred`
  int budget = 64;
  bool univars = false;  // whether it met a universal variable or a polymorphic type
  small_vector<type_expr*, 8> lowered;
  small_vector<type_expr*, 8> deferred;

  bool scan_root(type_expr* ty) {
    if (!scan(ty, true)) return false;
    defer_low = false;
    for (type_expr* t : deferred)
      if (!scan(t, false)) return false;
    return true;
  }

  bool scan_all(arena_list<type_expr*> ts, bool lowering) {
    for (type_expr* t : ts)
      if (!scan(t, lowering)) return false;
    return true;
  }

  // update_level's test of an argument of empty variance above the level, on the levels before
  // the update (which only lowers them, so it never finds one this test does not).
  bool hides_a_young_argument(const Tconstr* c) {
    if (c->args.empty()) return false;
    const type_declaration* decl = env_needs::find_type(c->path, env);
    if (!decl) return false;
    if (decl->type_variance.size() != c->args.size()) return true;  // left to update_level
    for (size_t i = 0; i < c->args.size(); ++i)
      if (decl->type_variance[i] == Variance::null && get_level(c->args[i]) > level) return true;
    return false;
  }

  // `lowering`: every node from the root to ty is above the level (the update walks ty).
  bool scan(type_expr* ty, bool lowering) {
    if (--budget < 0) return false;
    check_stack();
    type_expr* t = repr(ty);
    if (t == var || t->level < 0) return false;
    if (defer_low && t->level < level) {
      deferred.push_back(t);  // where deep_occur and the level update stop
      return true;
    }
    const type_desc* d = t->desc;
    lowering = lowering && t->level > level;
    if (lowering) {
      if (level < t->scope) return false;
      lowered.push_back(t);
    }
    switch (d->kind) {
      case K::Tvar:
      case K::Tnil: return true;
      case K::Tunivar: univars = true; return true;
      case K::Tarrow:
        return scan(as<Tarrow>(d)->arg, lowering) && scan(as<Tarrow>(d)->res, lowering);
      case K::Ttuple: return scan_all(as<Ttuple>(d)->types, lowering);
      case K::Tconstr: {
        auto* c = as<Tconstr>(d);
        if (lowering && Path::scope(c->path) > level) return false;
        // After the arguments: the test reads their levels, compressing their links, which the
        // walks would not have done had the variable been found among them.
        return scan_all(c->args, lowering) && !(lowering && hides_a_young_argument(c));
      }
      case K::Tpoly: {
        auto* p = as<Tpoly>(d);
        univars = true;
        return scan(p->body, lowering) && scan_all(p->univars, lowering);
      }
      default: return false;
    }
  }
};

// The binding of the variable t1 to t2 when the scan answers for t2 and no scope is raised:
// the same changes to the graph without the walks, and what the snapshot of the level update
// (and with `snapshot`, the caller's) leaves. Nothing is done when a universal variable is met
// and `univars` says the caller checks for them. False, having changed nothing but
// compressions, when the caller must do it.
bool bind_var_at_once(const Env::t* env, type_expr* t1, type_expr* t2, bool defer_low,
                      bool snapshot, bool univars) {
  if (!detail::bind_at_once) return false;
  type_expr* v = repr(t1);
  if (v->desc->kind != K::Tvar || v->level < 0) return false;
  // The occur check differs with recursive types.
  if (recursive_types_allowed()) return false;
  var_binding_scan s(env, v, defer_low);
  if (!s.scan_root(t2) || (univars && s.univars) || get_scope(t2) < v->scope) return false;
  if (univars) occur_univar_found_none(t2);
  // Snapshots never backtracked here: their log entries go when they do, unless an older
  // snapshot keeps them, and then set_level records them as well.
  if (snapshot || !s.lowered.empty()) move_snapshot_point();
  for (type_expr* t : s.lowered) set_level(t, s.level);
  link_type(v, t2);
  return true;
}

// bind_var_at_once for a fresh variable of the current level that the caller drops: the level
// update and the snapshot point, without the variable's node and link.
bool bind_fresh_at_once(const Env::t* env, type_expr* ty) {
  if (!detail::bind_at_once || *current_level < 0 || recursive_types_allowed()) return false;
  var_binding_scan s(env, *current_level, get_desc(ty)->kind == K::Tconstr);
  if (!s.scan_root(ty) || get_scope(ty) < 0) return false;
  move_snapshot_point();
  for (type_expr* t : s.lowered) set_level(t, s.level);
  return true;
}

}  // namespace

// ---- The worker ----

bool unify_eq(type_expr* t1, type_expr* t2) {
  if (eq_type(t1, t2)) return true;
  if (!pattern_mode()) return false;
  auto [a, b] = order_type_pair(t1, t2);
  return Btype::mem(unify_eq_set(), a, b);
}

unify_outcome unify_rec(const Env::t** env, type_expr* t1, type_expr* t2) {
  check_stack();
  if (unify_eq(t1, t2)) return {};
  bool reset = check_trace_gadt_instances(*env);
  type_changed = true;
  unify_outcome r = unify_rec_cases(env, t1, t2);
  reset_trace_gadt_instances(reset);
  if (r.failed()) r.failure().trace.add_front(Errortrace::Diff<type_expr*>{{t1, t2}});
  return r;
}

unify_outcome unify2(const Env::t** env, type_expr* t1, type_expr* t2) {
  for (type_expr* t : {t1, t2})
    if (auto e = expand_head_unif(*env, t); e.failed()) return std::move(e.failure());
  auto e1 = expand_head_unif(*env, t1);
  if (e1.failed()) return std::move(e1.failure());
  auto e2 = expand_head_unif(*env, t2);
  if (e2.failed()) return std::move(e2.failure());
  type_expr* t1x = e1.value();
  type_expr* t2x = e2.value();
  int lv = std::min(get_level(t1x), get_level(t2x));
  int scope = std::max(get_scope(t1x), get_scope(t2x));
  for (type_expr* t : {t2, t1})
    if (unify_outcome r = update_level_for(trace_exn::Unify_exn, *env, lv, t); r.failed()) return r;
  for (type_expr* t : {t2, t1})
    if (unify_outcome r = update_scope_for(trace_exn::Unify_exn, scope, t); r.failed()) return r;
  if (unify_eq(t1x, t2x)) return {};
  if (Clflags::principal && (find_lowest_level(t1x) < lv || find_lowest_level(t2x) < lv)) {
    if (constant_constr(get_desc(t1))) t1 = t1x;
    if (constant_constr(get_desc(t2))) t2 = t2x;
  }
  if (unify_eq(t1, t1x) || !unify_eq(t2, t2x)) return unify3(env, t1, t1x, t2, t2x);
  unify_outcome r = unify3(env, t2, t2x, t1, t1x);
  if (r.failed()) r.failure().trace.swap_sides();
  return r;
}

unify_outcome unify3(const Env::t** env, type_expr* t1, type_expr* t1x, type_expr* t2,
                     type_expr* t2x) {
  type_expr* r1 = repr(t1x);
  const type_desc* d1 = r1->desc;
  const type_desc* d2 = get_desc(t2x);
  bool create_recursion = !eq_type(t2, t2x) && deep_occur(t1x, t2);
  K k1 = d1->kind, k2 = d2->kind;
  if (k1 == K::Tvar) return unify3_var(env, t1x, t2, t2x);
  if (k2 == K::Tvar) return unify3_var(env, t2x, t1, t1x);
  if (k1 == K::Tfield && k2 == K::Tfield) return unify_fields(env, t1x, t2x);
  if (k1 == K::Tunivar && k2 == K::Tunivar) {
    if (unify_outcome r = unify_univar_for(trace_exn::Unify_exn, t1x, t2x, univar_pairs);
        r.failed())
      return r;
    link_type(t1x, t2x);
    return {};
  }
  if (!pattern_mode()) {
    if (unify_outcome r = occur_for(trace_exn::Unify_exn, *env, t1x, t2); r.failed()) return r;
    link_type(t1x, t2);
  } else {
    add_type_equality(t1x, t2x);
  }
  // A failure below (or any exception) takes the provisional link back.
  unify_outcome r;
  try {
    r = unify3_cases(env, t1, t1x, t2, t2x, d1, d2);
    if (r.ok() && create_recursion) {
      if (auto* c = dyn_as<Tconstr>(get_desc(t2))) {
        Btype::forget_abbrev(c->abbrev, c->path);
        auto e = expand_head_unif(*env, t2);
        if (e.failed())
          r = std::move(e.failure());
        else if (!closed_parameterized_type(c->args, e.value()))
          link_type(t2, e.value());
      }
    }
  } catch (...) {
    Writable_node::set_desc(r1, d1);
    throw;
  }
  if (r.failed()) Writable_node::set_desc(r1, d1);
  return r;
}

outcome<bool, trace_failure> unify1_var(const Env::t* env, type_expr* t1, type_expr* t2) {
  TAVIK_ASSERT(get_desc(t1)->kind == K::Tvar);
  if (bind_var_at_once(env, t1, t2, false, false, true)) return true;
  if (unify_outcome r = occur_for(trace_exn::Unify_exn, env, t1, t2); r.failed())
    return std::move(r.failure());
  if (unify_outcome r = occur_univar_for(trace_exn::Unify_exn, env, t2); r.failed()) {
    if (pattern_mode()) return false;
    return std::move(r.failure());
  }
  if (escape_outcome e = update_level(env, get_level(t1), t2); e.failed())
    return std::move(fail_escape(std::move(e.failure())).failure());
  if (escape_outcome e = update_scope(get_scope(t1), t2); e.failed())
    return std::move(fail_escape(std::move(e.failure())).failure());
  link_type(t1, t2);
  return true;
}

unify_outcome unify3_var(const Env::t** env, type_expr* t1x, type_expr* t2, type_expr* t2x) {
  if (unify_outcome r = occur_for(trace_exn::Unify_exn, *env, t1x, t2); r.failed()) return r;
  unify_outcome r = occur_univar_for(trace_exn::Unify_exn, *env, t2);
  if (r.ok()) {
    link_type(t1x, t2);
    return {};
  }
  if (!pattern_mode()) return r;
  if (unify_outcome u = reify_both(env, t1x, t2x); u.failed()) return u;
  if (can_generate_equations()) {
    occur_univar(*env, t2x, true);
    record_equation(t1x, t2x);
  }
  return {};
}

void record_equation(type_expr* t1, type_expr* t2) {
  auto* allowed = std::get_if<Allowed>(&equation_generation);
  TAVIK_ASSERT(allowed != nullptr);
  Btype::Node_pairs::add(*allowed->equated_types, t1, t2);
}

unify_outcome unify_list(const Env::t** env, std::span<type_expr* const> tl1,
                         std::span<type_expr* const> tl2) {
  if (tl1.size() != tl2.size()) return fail();
  for (size_t i = 0; i < tl1.size(); ++i)
    if (unify_outcome r = unify_rec(env, tl1[i], tl2[i]); r.failed()) return r;
  return {};
}

type_expr* make_rowvar(int level, bool use1, type_expr* rest1, bool use2, type_expr* rest2) {
  auto name_of = [](type_expr* t) -> std::optional<interned_string> {
    if (auto* v = dyn_as<Tvar>(get_desc(t))) return v->name;
    return std::nullopt;
  };
  auto give_name = [](type_expr* t, interned_string name) {
    auto* v = dyn_as<Tvar>(get_desc(t));
    if (v && !v->name) set_type_desc(t, make_desc(Tvar{.name = name}));
  };
  std::optional<interned_string> n1 = name_of(rest1), n2 = name_of(rest2);
  std::optional<interned_string> name;
  if (n1 && n2) {
    name = get_level(rest1) <= get_level(rest2) ? n1 : n2;
  } else if (n1) {
    name = n1;
    if (use2) give_name(rest2, *n1);
  } else if (n2) {
    name = n2;
    if (use1) give_name(rest1, *n2);
  }
  if (use1) return rest1;
  if (use2) return rest2;
  return newty3(level, 0, make_desc(Tvar{.name = name}));
}

unify_outcome update_levels(const Env::t** env, type_expr* rm, std::span<type_expr* const> tys) {
  for (type_expr* t : tys)
    if (unify_outcome r = align_with(*env, rm, t); r.failed()) return r;
  return {};
}

// ---- Entry points ----

void unify_cell(const Env::t** env, type_expr* t1, type_expr* t2) {
  Btype::snapshot snap = Btype::snapshot_now();
  unify_outcome r;
  try {
    r = unify_rec(env, t1, t2);
  } catch (const Stack_overflow&) {
    // Types too deep for the stack: nothing of the half-done unification stays.
    Btype::backtrack(snap);
    throw;
  }
  if (r.ok()) return;
  undo_compress(snap);
  throw Unify(expand_to_unification_error(*env, r.failure().trace.trace()));
}

void unify(const Env::t* env, type_expr* t1, type_expr* t2) {
  univar_pairs.clear();
  // The very same type: the worker's stack check, and what its snapshot, dropped unused,
  // leaves behind.
  if (eq_type(t1, t2)) {
    check_stack();
    move_snapshot_point();
    return;
  }
  const Env::t* cell = env;
  unify_cell(&cell, t1, t2);
}

void unify_pairs(const Env::t** env, type_expr* t1, type_expr* t2, univar_pairs_t pairs) {
  univar_pairs = std::move(pairs);
  unify_cell(env, t1, t2);
}

void unify_var(const Env::t* env, type_expr* t1, type_expr* t2) {
  if (eq_type(t1, t2)) return;
  // Tracing GADT instances below empties memos first.
  if ((trace_gadt_instances || !env_needs::has_local_constraints(env)) &&
      bind_var_at_once(env, t1, t2, get_desc(t2)->kind == K::Tconstr, true, false))
    return;
  if (get_desc(t1)->kind != K::Tvar || (get_desc(t2)->kind == K::Tconstr && deep_occur(t1, t2))) {
    const Env::t* cell = env;
    unify_cell(&cell, t1, t2);
    return;
  }
  bool reset = check_trace_gadt_instances(env);
  unify_outcome r;
  {
    Btype::snapshot snap = Btype::snapshot_now();
    try {
      r = occur_for(trace_exn::Unify_exn, env, t1, t2);
      if (r.ok()) r = align_with(env, t1, t2);
    } catch (const Stack_overflow&) {
      reset_trace_gadt_instances(reset);
      Btype::backtrack(snap);
      throw;
    }
  }
  if (r.ok()) link_type(t1, t2);
  reset_trace_gadt_instances(reset);
  if (r.ok()) return;
  r.failure().trace.add_front(Errortrace::Diff<type_expr*>{{t1, t2}});
  throw Unify(expand_to_unification_error(env, r.failure().trace.trace()));
}

void unify_fresh_var(const Env::t* env, type_expr* ty) {
  const int64_t id = take_node_id();
  if ((trace_gadt_instances || !env_needs::has_local_constraints(env)) &&
      bind_fresh_at_once(env, ty))
    return;
  unify_var(env, newty_with_id(id, *current_level, 0, &Btype::unnamed_stub_var), ty);
}

Btype::Node_pairs::t unify_gadt(int equations_level, bool allow_recursive, const Env::t** env,
                                type_expr* t1, type_expr* t2) {
  univar_pairs.clear();
  gadt_equations_level = equations_level;
  Btype::Node_pairs::t equated = Btype::create(0);
  struct cleaner {
    ~cleaner() {
      gadt_equations_level = std::nullopt;
      Btype::Node_pairs::clear(unify_eq_set());
    }
  } clean;
  set_mode_pattern(Allowed{&equated}, true, allow_recursive, [&] { unify_cell(env, t1, t2); });
  return equated;
}

type_expr* expand_head_trace(const Env::t* env, type_expr* t) {
  bool reset = check_trace_gadt_instances(env);
  auto e = expand_head_unif(env, t);
  reset_trace_gadt_instances(reset);
  if (e.failed()) throw Unify_trace(std::move(e.failure().trace));
  return e.value();
}

namespace detail {
bool bind_at_once = true;

void reset_unification() {
  type_changed = false;
  rigid_variants = false;
  univar_pairs.clear();
  Btype::Node_pairs::clear(unify_eq_set());
}
}  // namespace detail

}  // namespace tavik::Ctype
