/*
 * Types the cases of a matching construct in two passes: first the patterns, then the guards and
 * bodies. type_cases gives each pattern its own instance of the matched type and keeps the results
 * as half-typed cases, then joins the patterns' types, runs their deferred bindings and
 * generalises. After that it types each guard and body in the pattern's environment extended with
 * its variables. The typed cases then go to the exhaustiveness check and to the unused-case
 * checks, split first into value and exception cases when the patterns may match both. The
 * begin_def and end_def calls move one shared current level, so their nesting and order decide
 * what is generalised.
 */
#include "tavik/typing/typers/typecore_cases.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "tavik/parsing/parsetree.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/declarations/parmatch_guards.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/env/env_normalize.h"
#include "tavik/typing/typers/typecore_case_checks.h"
#include "tavik/typing/typers/typecore_delayed.h"
#include "tavik/typing/typers/typecore_let.h"
#include "tavik/typing/typers/typecore_patterns.h"
#include "tavik/typing/typers/typecore_scans.h"
#include "tavik/typing/typers/typecore_shared.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/shape.h"
#include "tavik/typing/types/subst.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/small_vector.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Typecore {

using Types::type_expr;
namespace P = Parsetree;
namespace T = Typedtree;

namespace {

// A case whose pattern is typed and whose body is not yet.
struct half_typed_case {
  const T::pattern* typed_pat;
  // The instance the pattern was typed against, kept apart from typed_pat's own type because
  // principal mode replaces that one with a fresh instance. It is this type that is joined with
  // those of the other patterns.
  type_expr* pat_type_for_unif;
  const P::case_* untyped_case;
  // The environment the pattern leaves behind, still without the pattern's variables: type_cases
  // adds them just before it types the guard and the body.
  const Env::t* branch_env;
  pattern_variables_t pat_vars;
  pattern_modules_t unpacks;
  // Decides whether the body gets its own copy of the result type and, outside principal mode, of
  // the environment's types.
  bool contains_gadt;
  pending_bindings_t pending;  // the pattern's deferred bindings, run newest first
};
// Most matches and every function have one case: kept in place.
using half_typed_cases = small_vector<half_typed_case, 1>;

// A variable or `_`, possibly under aliases.
bool is_var_pattern(const P::pattern* p) {
  // Steps through nested aliases: `(_ as x) as y` passes two aliases, reaches `_` and gives true.
  // Other forms give false, even one that matches every value, such as a tuple of variables.
  for (;;) {
    switch (p->ppat_desc->kind) {
      case P::pattern_desc::kind_t::Ppat_any:
      case P::pattern_desc::kind_t::Ppat_var: return true;
      case P::pattern_desc::kind_t::Ppat_alias: p = as<P::Ppat_alias>(p->ppat_desc)->pat; continue;
      default: return false;
    }
  }
}

// The body with its type replaced by the case's instance of the result type.
const T::expression* body_at_type(const T::expression* e, type_expr* ty) {
  // The copy is shallow: it shares the body's description and environment, and the node passed in
  // keeps its own type.
  T::expression* copy = Typing_arena::arena().make<T::expression>(*e);
  copy->exp_type = ty;
  return copy;
}

// The substitution that copies a matched type for the exhaustiveness check: it holds no
// binding, so one serves the whole process.
const Subst::t* saving_copy() {
  static const Subst::t s{.for_saving = true};
  return &s;
}

// The checks of unused cases and guard ambiguity, run at once or at the end of the unit.
void check_unused_cases(T::pattern_category category, int lev, const Env::t* env,
                        type_expr* ty_arg_check, const half_typed_cases& half,
                        const std::vector<const T::case_*>& val_cases,
                        const std::vector<const T::case_*>& exn_cases, bool delayed) {
  // Each pattern is checked in its own branch environment, not in env, so that type equations
  // brought in by the pattern are in force.
  for (const half_typed_case& h : half)
    check_absent_variant(h.branch_env, as_comp_pattern(category, h.typed_pat));
  // A delayed run starts at whatever level is current at that time, so the level of the cases is
  // put back for the two checks and dropped again after them. An immediate run is already at lev.
  if (delayed) {
    Ctype::begin_def();
    Ctype::init_def(lev);
  }
  check_unused(lev, env, ty_arg_check, val_cases);
  // Exception patterns match the raised exception, not the matched value, hence the check against
  // the type of exceptions.
  check_unused(lev, env, Predef::type_exn, exn_cases);
  if (delayed) Ctype::end_def();
  Parmatch::check_guard_ambiguity(val_cases);
  Parmatch::check_guard_ambiguity(exn_cases);
}

}  // namespace

std::pair<std::vector<const T::case_*>, std::vector<const T::case_*>> split_cases(
    const Env::t* env, const arena_list<const T::case_*>& cases) {
  std::vector<const T::case_*> vals, exns;
  for (const T::case_* c : cases) {
    auto [vp, ep] = T::split_pattern(c->c_lhs);
    // One guard would have to serve both a returned value and a raised exception, so such a case
    // is refused. A case that reaches both lists below therefore has no guard.
    if (vp && ep && c->c_guard)
      throw Error(c->c_lhs->pat_loc, env, Mixed_value_and_exception_patterns_under_guard{});
    // For `A | exception E -> e`, A goes to vals and E to exns, as two new nodes that share the
    // one body e.
    if (vp)
      vals.push_back(Typing_arena::arena().make(
          T::case_{.c_lhs = *vp, .c_guard = c->c_guard, .c_rhs = c->c_rhs}));
    if (ep)
      exns.push_back(Typing_arena::arena().make(
          T::case_{.c_lhs = *ep, .c_guard = c->c_guard, .c_rhs = c->c_rhs}));
  }
  return {std::move(vals), std::move(exns)};
}

typed_cases type_cases(T::pattern_category category, const enclosing_function* in_function,
                       const Env::t* env, type_expr* ty_arg, const type_expected& ty_res_expected,
                       bool check_exhaustive, const Location::t& loc,
                       arena_list<const P::case_*> caselist) {
  check_stack();
  type_expr* ty_res = ty_res_expected.ty;
  auto any_case = [&](auto&& pred) {
    return std::any_of(caselist.begin(), caselist.end(),
                       [&](const P::case_* c) { return pred(c->pc_lhs); });
  };
  const bool contains_polyvars =
      any_case([](const P::pattern* p) { return contains_polymorphic_variant(p); });
  // Set only when some pattern has a polymorphic variant and the matched type still has undecided
  // tags. The patterns are then typed on partial instances and meet the full type later.
  const bool erase_either = contains_polyvars && contains_variant_either(ty_arg);
  const bool may_have_gadts = any_case([](const P::pattern* p) { return may_contain_gadts(p); });
  if ((may_have_gadts || erase_either) && !Clflags::principal)
    ty_arg = Ctype::correct_levels(ty_arg);
  // A lone variable or `_` covers every value, so `fun x -> e` gives false here. `function _ -> .`
  // gives true, because it claims that the type has no values, and that claim has to be examined.
  // This flag only decides whether the matched type is copied for the checks, not whether they
  // run.
  const bool needs_exhaust_check =
      !(caselist.size() == 1 && is_var_pattern(caselist[0]->pc_lhs) &&
        caselist[0]->pc_rhs->pexp_desc->kind != P::Pexp_unreachable::kind_v);

  const int outer_level = Ctype::get_current_level();
  // The extra level separates types introduced by patterns from those that existed before. From an
  // outer level of 3, lev is 4 and the patterns are typed at 5; without such patterns lev stays 3
  // and the patterns are at 4. It is closed at the very end of the function.
  if (may_have_gadts) Ctype::begin_def();
  const int lev = Ctype::get_current_level();
  // Partial instances keep the open rows of undecided tags.
  const std::optional<bool> take_partial_instance =
      erase_either ? std::optional<bool>(true) : std::nullopt;
  Ctype::begin_def();  // the propagation of the matched type

  half_typed_cases half;
  half.reserve(caselist.size());
  for (const P::case_* c : caselist) {
    if (Clflags::principal) Ctype::begin_def();
    // The instance is made one level deeper so that, after end_def, its nodes lie above the
    // current level and generalize_structure can make them generic.
    Ctype::begin_def();
    type_expr* ty_arg_inst = Ctype::instance(take_partial_instance, ty_arg);
    Ctype::end_def();
    Ctype::generalize_structure(ty_arg_inst);
    typed_pattern tp = type_pattern(category, lev, env, c->pc_lhs, ty_arg_inst);
    const T::pattern* pat = tp.pat;
    if (Clflags::principal) {
      Ctype::end_def();
      iter_pattern_variables_type(Ctype::generalize_structure, tp.vars);
      // The pattern node is copied before it gets an instance of its type, so the node made by
      // type_pattern is left unchanged.
      T::pattern* inst = Typing_arena::arena().make<T::pattern>(*pat);
      inst->pat_type = Ctype::instance(pat->pat_type);
      pat = inst;
    }
    // Tested against outer_level, not lev: a type introduced by this pattern must not show up in
    // the type of the matched value.
    check_scope_escape(pat->pat_loc, env, outer_level, ty_arg_inst);
    const T::pattern* for_gadt = as_comp_pattern(category, pat);
    half.push_back({.typed_pat = pat,
                    .pat_type_for_unif = ty_arg_inst,
                    .untyped_case = c,
                    .branch_env = tp.env,
                    .pat_vars = std::move(tp.vars),
                    .unpacks = std::move(tp.modules),
                    .contains_gadt = contains_gadt(for_gadt),
                    .pending = std::move(tp.pending)});
  }

  const bool does_contain_gadt =
      std::any_of(half.begin(), half.end(), [](const half_typed_case& h) { return h.contains_gadt; });
  // Left empty when no pattern brings type equations and in principal mode. The loop over the
  // bodies tests it for that.
  std::function<const Env::t*(const Env::t*)> copy_of_types;
  if (does_contain_gadt && !Clflags::principal) {
    ty_res = Ctype::correct_levels(ty_res);
    copy_of_types = Env::make_copy_of_types(env);
  }

  // The patterns' types joined, once all of them are typed.
  type_expr* ty_arg1 = Ctype::newvar();
  auto unify_pats = [&](type_expr* ty) {
    for (const half_typed_case& h : half) {
      // A local copy of the pointer, so that whatever the call does with it, env and the starting
      // point of the next pattern stay the same.
      const Env::t* cell = env;
      unify_pat_types(std::nullopt, h.typed_pat->pat_loc, cell, h.pat_type_for_unif, ty);
    }
  };
  unify_pats(ty_arg1);
  if (std::any_of(half.begin(), half.end(),
                  [](const half_typed_case& h) { return has_variants(h.typed_pat); })) {
    // All the patterns are needed together, since the tags one case leaves out may be covered by
    // another. The rows are finalised only after this joint step.
    std::vector<const T::pattern*> pats;
    for (const half_typed_case& h : half)
      pats.push_back(as_comp_pattern(category, h.typed_pat));
    Parmatch::pressure_variants_in_computation_pattern(env, pats);
    for (const half_typed_case& h : half) finalize_variants(h.typed_pat);
  }
  // The last case's bindings first.
  for (auto h = half.rbegin(); h != half.rend(); ++h)
    for (const pending_binding& b : h->pending) b();
  // The patterns have so far seen only a partial instance of the matched type. Now that their
  // variants are finalised, they meet a full instance.
  if (take_partial_instance) unify_pats(Ctype::instance(ty_arg));
  // Unifying with a fresh variable brings each variable's type to the current level at most, ready
  // for the end_def and generalize that follow.
  for (const half_typed_case& h : half)
    iter_pattern_variables_type([&](type_expr* t) { Ctype::unify_var(env, t, Ctype::newvar()); },
                                h.pat_vars);
  Ctype::end_def();
  Ctype::generalize(ty_arg1);
  for (const half_typed_case& h : half) iter_pattern_variables_type(Ctype::generalize, h.pat_vars);

  // The bodies.
  std::vector<const T::case_*> cases;
  cases.reserve(half.size());
  // Only a single case may continue the enclosing function; with two or more cases the bodies get
  // null.
  const bool single = half.size() == 1;
  for (const half_typed_case& h : half) {
    const P::case_* c = h.untyped_case;
    const Env::t* ext_env = h.branch_env;
    if (h.contains_gadt && copy_of_types) ext_env = copy_of_types(ext_env);
    ext_env = add_pattern_variables(ext_env, h.pat_vars, Env::unused_warning::Unused_var_strict,
                                    Env::unused_warning::Unused_var);
    module_unpacks unpacks;
    for (const auto& [name, at] : h.unpacks)
      unpacks.emplace_back(name, at, Shape::Uid::mk(Env::Current_unit::name()));
    type_expr* ty_res1;
    // In principal mode each body gets its own instance of the result type, and a case with type
    // equations gets a copy, so that what holds only in that branch does not bind ty_res.
    // Otherwise the bodies share ty_res and meet through it directly.
    if (Clflags::principal) {
      Ctype::begin_def();
      ty_res1 = Ctype::instance(true, ty_res);
      Ctype::end_def();
      Ctype::generalize_structure(ty_res1);
    } else if (h.contains_gadt) {
      ty_res1 = Ctype::correct_levels(ty_res);
    } else {
      ty_res1 = ty_res;
    }
    std::optional<const T::expression*> guard;
    if (c->pc_guard)
      guard = type_unpacks(nullptr, ext_env, unpacks, *c->pc_guard,
                           mk_expected(type_expected_explanation::When_guard, Predef::type_bool));
    const T::expression* body =
        type_unpacks(single ? in_function : nullptr, ext_env, unpacks, c->pc_rhs,
                     mk_expected(ty_res_expected.explanation, ty_res1));
    cases.push_back(Typing_arena::arena().make(
        T::case_{.c_lhs = h.typed_pat,
                 .c_guard = guard,
                 .c_rhs = body_at_type(body, Ctype::instance(ty_res1))}));
  }
  // Bodies typed against separate instances or copies have not met yet, so they are unified here
  // with one common instance, outside the equations of the branches.
  if (Clflags::principal || does_contain_gadt) {
    type_expr* common = Ctype::instance(ty_res);
    for (const T::case_* c : cases) unify_exp(env, c->c_rhs, common);
  }

  const bool do_init = may_have_gadts || needs_exhaust_check;
  type_expr* ty_arg_check =
      do_init ? Subst::type_expr(saving_copy(), ty_arg1) : ty_arg1;
  const arena_list<const T::case_*> typed = Typing_arena::arena().make_list(cases);
  // Cases of values are the cases themselves, unless exceptions may be among them.
  std::vector<const T::case_*> split_vals, exn_cases;
  if (category != T::pattern_category::Value) {
    std::tie(split_vals, exn_cases) = split_cases(env, typed);
    // A match with only exception cases has no result for a normal return. An empty list of cases
    // passes this test.
    if (split_vals.empty() && !exn_cases.empty()) throw Error(loc, env, No_value_clauses{});
  }
  const std::vector<const T::case_*>& val_cases =
      category == T::pattern_category::Value ? cases : split_vals;
  const T::partial partial = check_exhaustive
                                 ? check_partial(lev, env, ty_arg_check, loc, val_cases)
                                 : T::partial::Partial;
  // Only a delayed check keeps copies of the cases.
  if (contains_polyvars)
    add_delayed_check([=] {
      // Waits because the rest of the unit may still decide which tags the matched type has. By
      // then the locals of this call are gone, so the lambda captures by copy; for val_cases, a
      // reference, that copies the vector itself.
      check_unused_cases(category, lev, env, ty_arg_check, half, val_cases, exn_cases, true);
    });
  else
    check_unused_cases(category, lev, env, ty_arg_check, half, val_cases, exn_cases, false);
  if (may_have_gadts) {
    Ctype::end_def();
    // Back at the outer level, the result type must unify with a variable created there, which
    // fails if it still names a type introduced by one of the patterns.
    unify_exp_types(loc, env, Ctype::instance(ty_res), Ctype::newvar());
  }
  return {.cases = typed, .partial = partial};
}

}  // namespace tavik::Typecore
