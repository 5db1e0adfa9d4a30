/*
 * Types let groups, top-level expressions, bodies under patterns that unpack modules, and chains
 * of and-operators. In type_let the patterns come first, the right-hand sides are then checked
 * against the patterns' types, and generalisation follows once the level opened at the start is
 * closed; most steps depend on this order. Uses of the bound variables are followed by callbacks
 * in the environment's usage table, which share one usage_state per group. Recursive groups type
 * their right-hand sides through type_unpacks, and the unpacks of a group are also returned for
 * the caller's body.
 */
#include "tavik/typing/typers/typecore_let.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/builtin_attributes.h"
#include "tavik/parsing/longident.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_instance_poly.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/declarations/parmatch_guards.h"
#include "tavik/typing/declarations/typetexp_scopes.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/env/env_lookup.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/env/env_open.h"
#include "tavik/typing/inclusion/mtype.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/typing/typers/typecore_annotations.h"
#include "tavik/typing/typers/typecore_case_checks.h"
#include "tavik/typing/typers/typecore_delayed.h"
#include "tavik/typing/typers/typecore_expansive.h"
#include "tavik/typing/typers/typecore_ident.h"
#include "tavik/typing/typers/typecore_modules.h"
#include "tavik/typing/typers/typecore_patterns.h"
#include "tavik/typing/typers/typecore_recursive.h"
#include "tavik/typing/typers/typecore_shared.h"
#include "tavik/typing/typers/typecore_statements.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/small_vector.h"
#include "tavik/utils/stack_check.h"
#include "tavik/utils/warnings.h"

namespace tavik::Typecore {

using Types::type_expr;
namespace P = Parsetree;
namespace T = Typedtree;

namespace {

// The binding the function typer makes for the default of an optional parameter:
// `let p = match *opt* with ...`.
bool is_default_binding(const arena_list<const P::value_binding*>& bindings) {
  if (bindings.size() != 1) return false;
  const auto* m = dyn_as<P::Pexp_match>(bindings[0]->pvb_expr->pexp_desc);
  if (m == nullptr) return false;
  const auto* id = dyn_as<P::Pexp_ident>(m->exp->pexp_desc);
  if (id == nullptr) return false;
  const auto* simple = dyn_as<Longident::Lid_simple>(id->lid.txt);
  return simple != nullptr && simple->name.view() == "*opt*";
}

// Under -principal a constrained or coerced right-hand side lends its type to the pattern, so
// that the pattern's type can be generalised.
const P::pattern* pattern_to_type(const P::value_binding* vb) {
  const P::pattern* spat = vb->pvb_pat;
  const auto k = spat->ppat_desc->kind;
  // A wildcard has no variable to generalise, and a constrained pattern already states its type.
  if (k == P::Ppat_any::kind_v || k == P::Ppat_constraint::kind_v || !Clflags::principal)
    return spat;
  const P::core_type* sty = nullptr;
  if (const auto* c = dyn_as<P::Pexp_constraint>(vb->pvb_expr->pexp_desc)) sty = c->type;
  // A coerced expression has the type it is coerced to, so the target is the one lent to the
  // pattern.
  if (const auto* c = dyn_as<P::Pexp_coerce>(vb->pvb_expr->pexp_desc)) sty = c->to;
  if (sty == nullptr) return spat;
  return Ast_helper::Pattern::constraint_(spat, sty, {.loc = spat->ppat_loc.with_ghost(true)});
}

bool is_function_expression(const P::expression* e) {
  const auto k = e->pexp_desc->kind;
  return k == P::Pexp_fun::kind_v || k == P::Pexp_function::kind_v;
}

// The pattern with its type replaced.
const T::pattern* pattern_with_type(const T::pattern* p, type_expr* ty) {
  // The copy is shallow: sub-patterns stay shared, and whoever holds the original node still sees
  // the old type.
  T::pattern* copy = Typing_arena::arena().make<T::pattern>(*p);
  copy->pat_type = ty;
  return copy;
}

// `_` without a written type: a partial application bound to it is reported.
bool needs_partial_application_check(const T::pattern* p) {
  // `let _ = f x` is checked, while `let (_ : int -> int) = f x` carries a constraint in pat_extra
  // and is not.
  if (p->pat_desc->kind != T::Tpat_any::kind_v) return false;
  return std::none_of(p->pat_extra.begin(), p->pat_extra.end(), [](const auto& x) {
    return std::get<0>(x)->kind == T::Tpat_extra_constraint::kind_v;
  });
}

// f() under a binding's warning attributes; without any, the scope would only save and restore
// the same settings.
template <class F>
decltype(auto) in_binding_scope(Builtin_attributes::warning_opts o, const P::attributes& attrs,
                                F&& f) {
  if (attrs.empty()) return f();
  return Builtin_attributes::warning_scope(o, attrs, std::forward<F>(f));
}

// What tracks the uses of the variables of one let group: the slot of the binding whose
// right-hand side is being typed (uses inside a recursive group wait there), and whether any
// such use was seen.
struct usage_state {
  // Null except while a right-hand side of a tracked recursive group is being typed; it then
  // points to the same vector as that binding's pattern_slot, so callbacks fill the slot directly.
  std::shared_ptr<std::vector<Types::Uid>> current_slot;
  bool rec_needed = false;
};

// One pattern's slot: the uses waiting for the pattern to be used from outside the group.
struct pattern_slot {
  std::shared_ptr<std::vector<Types::Uid>> pending = std::make_shared<std::vector<Types::Uid>>();
};

// Registers the use callbacks and the delayed unused checks of the variables of `pat`.
pattern_slot track_uses(const std::shared_ptr<usage_state>& state, const unused_checks& checks,
                        const T::pattern* pat, const Env::t* new_env) {
  pattern_slot slot;
  // Shared by all variables of the pattern. In `let (a, b) = e` with only a used, b is reported
  // with check_strict; with neither used, both are reported with check.
  auto some_used = std::make_shared<bool>(false);
  for (const Ident::t* id : T::pat_bound_idents(pat)) {
    const Types::value_description* vd = Env::find_value(Path::ident(id), new_env);
    const std::string name(Ident::name(id).view());
    auto used = std::make_shared<bool>(false);
    // Names that are empty or begin with `_` or `#` are never reported, but they still get the
    // callback below, so that uses pass through them to the bindings they depend on.
    if (!(name.empty() || name[0] == '_' || name[0] == '#')) {
      // The check is delayed because uses may still arrive long after the group is typed; it reads
      // the shared flags only when it runs.
      add_delayed_check([used, some_used, checks, name, loc = vd->val_loc] {
        if (!*used) Env::prerr_unused(*some_used ? checks.check_strict : checks.check, name, loc);
      });
    }
    Env::value_usage_table->add(
        vd->val_uid, [state, pending = slot.pending, used, some_used, uid = vd->val_uid] {
          // Inside a recursive group a use proves nothing yet: if only the body of f mentions g,
          // then g is used only if f is. The identifier is therefore parked in the slot of the
          // binding being typed.
          if (state->current_slot) {
            state->current_slot->push_back(uid);
            state->rec_needed = true;
          } else {
            // The list is emptied before its members are marked, because marking can lead back
            // here. With f and g calling each other, a use of f marks g, which marks f again; f's
            // list is then empty and the recursion ends.
            std::vector<Types::Uid> waiting = std::move(*pending);
            pending->clear();
            for (const Types::Uid& u : waiting) Env::mark_value_used(u);
            *used = true;
            *some_used = true;
          }
        });
  }
  return slot;
}

}  // namespace

// ---- Let bindings ----

let_result type_let(const unused_checks& checks_in, existential_restriction restriction,
                    const Env::t* env, Asttypes::rec_flag rec_flag,
                    const arena_list<const P::value_binding*>& bindings, bool allow_modules) {
  check_stack();
  const bool is_rec = rec_flag == Asttypes::rec_flag::Rec;
  // This level stays open until the right-hand sides are typed, so that the variables created
  // meanwhile can be generalised after it is closed. The second one, under -principal, covers the
  // patterns alone.
  Ctype::begin_def();
  if (Clflags::principal) Ctype::begin_def();
  unused_checks checks = checks_in;
  // The variable bound here is a function's parameter and not an ordinary let variable, so the
  // strict check is used whether or not some variable of the pattern is used.
  if (is_default_binding(bindings)) checks.check = checks.check_strict;

  // Most groups bind one pattern: the lists per binding below stay in place.
  small_vector<std::pair<P::attributes, const P::pattern*>, 1> spatl;
  small_vector<type_expr*, 1> nvs;
  for (const P::value_binding* vb : bindings) {
    spatl.emplace_back(vb->pvb_attributes, pattern_to_type(vb));
    // One fresh variable per binding serves as the expected type of its pattern; spatl, nvs and
    // the later lists all run parallel to bindings.
    nvs.push_back(Ctype::newvar());
  }
  typed_pattern_list typed =
      type_pattern_list(T::pattern_category::Value, restriction, env, spatl, nvs, allow_modules);
  auto& pat_list = typed.pats;
  const Env::t* new_env = typed.env;
  const pattern_variables_t& pvs = typed.vars;
  module_unpacks unpacks(typed.modules.begin(), typed.modules.end());

  if (is_rec) {
    for (size_t i = 0; i < pat_list.size(); ++i) {
      const T::pattern* pat = pat_list[i];
      // A pattern with a polymorphic annotation is approximated through an instance of its body.
      // Only the local `pat` changes: pat_list keeps the Tpoly, which is needed again when the
      // right-hand side is typed.
      if (const auto* poly = dyn_as<Types::Tpoly>(Types::get_desc(pat->pat_type)))
        pat = pattern_with_type(
            pat, Ctype::instance_poly(true, false, poly->univars, poly->body).second);
      const Env::t* cell = env;
      // Each pattern gets a rough type read off its right-hand side before any of them is typed,
      // so that uses inside the group meet it whichever binding comes first.
      unify_pat(std::nullopt, cell, pat, type_approx(env, bindings[i]->pvb_expr));
    }
  }
  for (const T::pattern* pat : pat_list) {
    if (!has_variants(pat)) continue;
    // Each pattern is treated as a matching of a single row, as a let has no further cases that
    // could accept other tags.
    Parmatch::pressure_variants(env, {pat});
    finalize_variants(pat);
  }
  if (Clflags::principal) {
    Ctype::end_def();
    iter_pattern_variables_type(Ctype::generalize_structure, pvs);
    for (const T::pattern*& pat : pat_list) {
      Ctype::generalize_structure(pat->pat_type);
      // The generalised type stays on the old node, and the list goes on with a copy holding a
      // fresh instance, so that typing the right-hand side does not alter the generalised
      // structure.
      pat = pattern_with_type(pat, Ctype::instance(pat->pat_type));
    }
  }
  // Actions postponed while typing the patterns run once the patterns' types are settled, and
  // before any right-hand side is typed.
  for (const pending_binding& b : typed.pending) b();

  // A right-hand side sees the group's variables only in a recursive group. Otherwise, if all are
  // functions, the variables are offered to maybe_add_pattern_variables_ghost; one plain value, as
  // in `let f = fun x -> x and n = 1`, leaves env as it is.
  const Env::t* exp_env = env;
  if (is_rec)
    exp_env = new_env;
  else if (std::all_of(bindings.begin(), bindings.end(), [](const P::value_binding* vb) {
             return is_function_expression(vb->pvb_expr);
           }))
    exp_env = maybe_add_pattern_variables_ghost(bindings[0]->pvb_loc, env, pvs);

  // Which variables are used, including uses inside the group.
  const bool track = std::any_of(bindings.begin(), bindings.end(), [&](const P::value_binding* vb) {
    return in_binding_scope({.ppwarning = false}, vb->pvb_attributes, [&] {
      return Env::unused_warning_active(checks.check) ||
             Env::unused_warning_active(checks.check_strict) ||
             (is_rec && Warnings::is_active(Warnings::Unused_rec_flag{}));
    });
  });
  // Only tracking registers callbacks that can read or set the state.
  std::shared_ptr<usage_state> state = track ? std::make_shared<usage_state>() : nullptr;
  small_vector<std::optional<pattern_slot>, 1> slots;
  for (size_t i = 0; i < pat_list.size(); ++i) {
    if (!track) {
      // An empty entry keeps slots parallel to the bindings when nothing is tracked.
      slots.emplace_back();
      continue;
    }
    slots.push_back(in_binding_scope(
        {.ppwarning = false}, bindings[i]->pvb_attributes,
        [&] { return track_uses(state, checks, pat_list[i], new_env); }));
  }

  // The right-hand sides.
  small_vector<std::pair<const T::expression*, std::optional<std::vector<type_expr*>>>, 1> exp_list;
  for (size_t i = 0; i < bindings.size(); ++i) {
    const P::value_binding* vb = bindings[i];
    const T::pattern* pat = pat_list[i];
    // From here uses of the group's variables are parked in the slot of binding i. In a
    // non-recursive group current_slot stays null.
    if (is_rec && state) state->current_slot = slots[i] ? slots[i]->pending : nullptr;
    auto type_rhs = [&](type_expr* ty) {
      return in_binding_scope({}, vb->pvb_attributes, [&] {
        // Modules unpacked by the patterns of a recursive group must be in scope in its right-hand
        // sides too, which type_unpacks arranges around each one.
        return is_rec ? type_unpacks(nullptr, exp_env, unpacks, vb->pvb_expr,
                                     mk_expected(std::nullopt, ty))
                      : type_expect(exp_env, vb->pvb_expr, mk_expected(std::nullopt, ty));
      });
    };
    if (const auto* poly = dyn_as<Types::Tpoly>(Types::get_desc(pat->pat_type))) {
      if (Clflags::principal) Ctype::begin_def();
      // For `let f : 'a. 'a -> 'a = fun x -> x` the function is typed against an instance 'a ->
      // 'a, and the variable standing for 'a is kept in vars. Whether it stayed general can only
      // be checked after generalisation, at the end.
      auto [vars, ty] = Ctype::instance_poly(true, true, poly->univars, poly->body);
      if (Clflags::principal) {
        Ctype::end_def();
        Ctype::generalize_structure(ty);
      }
      exp_list.emplace_back(type_rhs(ty), std::move(vars));
    } else {
      // The absent list marks a binding without polymorphic annotation, which is generalised
      // without a check of its variables.
      exp_list.emplace_back(type_rhs(pat->pat_type), std::nullopt);
    }
  }
  // Uses from now on come from outside the group and must count at once. With a slot left in place
  // they would be parked and the variables reported as unused.
  if (state) state->current_slot = nullptr;
  // Without tracking this branch is taken for any recursive group, but tracking is off only if the
  // warning is inactive under every binding's attributes, so nothing is printed then.
  if (is_rec && !(state && state->rec_needed)) {
    const P::value_binding* first = bindings[0];
    Builtin_attributes::warning_scope({.ppwarning = false}, first->pvb_attributes, [&] {
      Location::prerr_warning(first->pvb_pat->ppat_loc, Warnings::Unused_rec_flag{});
    });
  }
  for (size_t i = 0; i < pat_list.size(); ++i) {
    in_binding_scope({.ppwarning = false}, bindings[i]->pvb_attributes, [&] {
      (void)check_partial(std::nullopt, env, pat_list[i]->pat_type, pat_list[i]->pat_loc,
                          case_(pat_list[i], exp_list[i].first));
    });
  }
  // The variables are copied and instantiated while the level is still open, so that these types
  // can be generalised once it is closed.
  pattern_variables_t instances = pvs;
  for (pattern_variable& v : instances) v.var_type = Ctype::instance(v.var_type);
  Ctype::end_def();
  // This is the value restriction and must come before generalising. In `let r = ref []` the
  // element type must stay one shared variable, or r could be written at one type and read at
  // another.
  for (size_t i = 0; i < pat_list.size(); ++i)
    if (maybe_expansive(exp_list[i].first)) Ctype::lower_contravariant(env, pat_list[i]->pat_type);
  iter_pattern_variables_type(Ctype::generalize, instances);
  for (size_t i = 0; i < pat_list.size(); ++i) {
    const auto& [exp, vars] = exp_list[i];
    if (!vars) {
      Ctype::generalize(exp->exp_type);
      continue;
    }
    // The expression was typed against an instance and not against the pattern's own Tpoly, so the
    // lowering done above on the pattern's type does not stand in for this one.
    if (maybe_expansive(exp)) Ctype::lower_contravariant(env, exp->exp_type);
    generalize_and_check_univars(env, "definition", exp, pat_list[i]->pat_type, *vars);
  }

  small_vector<const T::value_binding*, 1> vbs;
  for (size_t i = 0; i < pat_list.size(); ++i)
    vbs.push_back(Typing_arena::arena().make(T::value_binding{.vb_pat = pat_list[i],
                                                              .vb_expr = exp_list[i].first,
                                                              .vb_attributes = bindings[i]->pvb_attributes,
                                                              .vb_loc = bindings[i]->pvb_loc}));
  // A recursive group may bind only a variable or `_ as x`; `let rec (a, b) = e` is rejected. As
  // this comes after the typing, type errors in the right-hand sides are reported first.
  if (is_rec) {
    for (const T::pattern* pat : pat_list) {
      if (pat->pat_desc->kind == T::Tpat_var::kind_v) continue;
      if (const auto* a = dyn_as<T::Tpat_alias>(pat->pat_desc);
          a != nullptr && a->pat->pat_desc->kind == T::Tpat_any::kind_v)
        continue;
      throw Error(pat->pat_loc, env, Illegal_letrec_pattern{});
    }
  }
  for (const T::value_binding* vb : vbs)
    if (needs_partial_application_check(vb->vb_pat)) check_partial_application(false, vb->vb_expr);
  return {.bindings = Typing_arena::arena().make_list(vbs.data(), vbs.size()),
          .env = new_env,
          .unpacks = std::move(unpacks)};
}

let_result type_let(existential_restriction restriction, const Env::t* env,
                    Asttypes::rec_flag rec_flag,
                    const arena_list<const P::value_binding*>& bindings, bool allow_modules) {
  return type_let(unused_checks{}, restriction, env, rec_flag, bindings, allow_modules);
}

std::pair<arena_list<const T::value_binding*>, const Env::t*> type_let(
    existential_restriction restriction, const Env::t* env, Asttypes::rec_flag rec_flag,
    const arena_list<const P::value_binding*>& bindings) {
  // Modules are not allowed in these patterns, so only the bindings and the environment are handed
  // back.
  let_result r = type_let(unused_checks{}, restriction, env, rec_flag, bindings, false);
  return {r.bindings, r.env};
}

std::pair<arena_list<const T::value_binding*>, const Env::t*> type_binding(
    const Env::t* env, Asttypes::rec_flag rec_flag,
    const arena_list<const P::value_binding*>& bindings) {
  // Named type variables are reset so that an 'a written in one top-level item is not tied to an
  // 'a of an earlier one.
  Typetexp::reset_type_variables();
  let_result r = type_let({.check = Env::unused_warning::Value_declaration,
                           .check_strict = Env::unused_warning::Value_declaration},
                          existential_restriction::At_toplevel, env, rec_flag, bindings, false);
  return {r.bindings, r.env};
}

const T::expression* type_expression(const Env::t* env, const P::expression* sexp) {
  Typetexp::reset_type_variables();
  Ctype::begin_def();
  const T::expression* exp = type_exp(env, sexp);
  Ctype::end_def();
  // As in type_let, an expansive expression is lowered after the level is closed and before its
  // type is generalised.
  if (maybe_expansive(exp)) Ctype::lower_contravariant(env, exp->exp_type);
  Ctype::generalize(exp->exp_type);
  // A bare identifier is given the type from its declaration instead of the generalised instance,
  // which keeps the declaration's own type variables. The node is copied, as the typed expression
  // is const.
  if (const auto* id = dyn_as<P::Pexp_ident>(sexp->pexp_desc)) {
    const Types::value_description* desc =
        Env::lookup_value(sexp->pexp_loc, id->lid.txt, env, false).second;
    T::expression* copy = Typing_arena::arena().make<T::expression>(*exp);
    copy->exp_type = desc->val_type;
    return copy;
  }
  return exp;
}

// ---- Modules unpacked by patterns ----

const T::expression* type_unpacks(const enclosing_function* in_function, const Env::t* env,
                                  const module_unpacks& unpacks, const P::expression* sbody,
                                  const type_expected& expected) {
  // Without unpacks no level is opened and no node is added around the body.
  if (unpacks.empty()) return type_expect(env, sbody, expected, in_function);
  // Created before the loop opens its levels, so this result type belongs outside the scope of
  // every unpacked module.
  type_expr* ty = Ctype::newvar();
  struct bound_module {
    const Ident::t* id;
    Asttypes::loc<arena_string> name;
    Types::module_presence presence;
    const T::module_expr* modl;
  };
  std::vector<bound_module> bound;
  const Env::t* extended = env;
  for (const auto& [name, loc, uid] : unpacks) {
    // Each module opens a level that stays open until the second loop closes it, so the number of
    // rounds in the two loops must agree. Every module is typed in the environment extended by the
    // earlier ones.
    Ctype::begin_def();
    const Typetexp::narrowed context = Typetexp::narrow();
    const P::expression* ident = Ast_helper::Expression::ident(
        {.txt = Typing_arena::arena().make(Longident::Lid_simple{.name = name.txt}),
         .loc = name.loc},
        {.loc = name.loc});
    // The pattern has bound the name as an ordinary value holding a packed module; this types
    // `(val name)` in order to bind the same name as a module.
    const T::module_expr* modl =
        type_module_ref(extended, Ast_helper::Module_expr::unpack(ident, {.loc = loc})).first;
    // Type variables that cannot be generalised in the module's type are lowered to the level of
    // the result type, so that they do not belong to the module's inner scope.
    Mtype::lower_nongen(Types::get_level(ty), modl->mod_type);
    const Types::module_presence presence = modl->mod_type->kind == Types::Mty_alias::kind_v
                                                ? Types::module_presence::Mod_absent
                                                : Types::module_presence::Mod_present;
    const Types::module_declaration* md = Typing_arena::arena().make(Types::module_declaration{
        .md_type = modl->mod_type, .md_attributes = {}, .md_loc = name.loc, .md_uid = uid});
    // The scope is created inside the level just opened. A body type that mentions this module
    // therefore cannot be unified with the outer result type.
    const auto [id, env1] = Env::enter_module_declaration(Ctype::create_scope(), name.txt.view(),
                                                          presence, md, extended);
    extended = env1;
    Typetexp::widen(context);
    bound.push_back({id, name, presence, modl});
  }
  const T::expression* body = type_expect(extended, sbody, expected, in_function);
  // This attribute tells the let-modules built below from those written in the source.
  const P::attribute* mark = Ast_helper::Attribute::mk(
      {.txt = Typing_arena::arena().make_string("#modulepat"), .loc = Location::none},
      Typing_arena::arena().make(P::Payload_structure{.items = {}}));
  // Goes from the last module to the first: with M and N unpacked in that order the result is M's
  // let-module around N's around the body, which matches the environments built above.
  for (auto it = bound.rbegin(); it != bound.rend(); ++it) {
    Ctype::end_def();
    // Unifying after the level is closed is what catches a module's type escaping through the
    // body. After the first round the body already has type ty, so later rounds add no constraint.
    Ctype::unify_var(extended, ty, body->exp_type);
    body = re(Typing_arena::arena().make(T::expression{
        .exp_desc = Typing_arena::arena().make(T::Texp_letmodule{
            .id = it->id,
            .name = {.txt = it->name.txt, .loc = it->name.loc},
            .presence = it->presence,
            .mod = it->modl,
            .body = body}),
        .exp_loc = body->exp_loc.with_ghost(true),
        .exp_extra = {},
        .exp_type = ty,
        .exp_env = env,
        .exp_attributes = Typing_arena::arena().make_list({mark})}));
  }
  return body;
}

// ---- And-operators ----

namespace {

// Result of one recursion step: the typed operand of the let-operator, handed up unchanged, and
// the and-operators typed so far.
struct andops_typed {
  const T::expression* let_arg;
  std::vector<const T::binding_op*> ands;  // source order
};

// The let-operator's operand and the first n and-operators, against `expected`.
andops_typed type_andops_upto(const Env::t* env, const P::expression* sarg,
                              const arena_list<const P::binding_op*>& sands, size_t n,
                              type_expr* expected) {
  // Recurses from the last operator, whose first operand is everything before it. For operands a,
  // b, c and two operators, n = 2 types the second with c as its own operand, n = 1 types the
  // first with b, and n = 0 types a alone.
  check_stack();
  if (n == 0) return {type_expect(env, sarg, mk_expected(std::nullopt, expected)), {}};
  const P::binding_op* sop = sands[n - 1];
  if (Clflags::principal) Ctype::begin_def();
  const auto [op_path, op_desc] = type_binding_op_ident(env, sop->pbop_op);
  type_expr* op_type = Ctype::instance(op_desc->val_type);
  type_expr* ty_arg = Ctype::newvar();
  type_expr* ty_rest = Ctype::newvar();
  type_expr* ty_result = Ctype::newvar();
  const Asttypes::arg_label* nolabel = constant_node<Asttypes::Nolabel>();
  type_expr* ty_rest_fun = Ctype::newty(Types::make_desc(
      Types::Tarrow{.label = nolabel, .arg = ty_arg, .res = ty_result, .commu = Types::commu_ok}));
  // The operator must accept ty_rest -> ty_arg -> ty_result: the combined operands so far, then
  // its own operand.
  type_expr* ty_op = Ctype::newty(Types::make_desc(
      Types::Tarrow{.label = nolabel, .arg = ty_rest, .res = ty_rest_fun, .commu = Types::commu_ok}));
  try {
    Ctype::unify(env, op_type, ty_op);
  } catch (const Ctype::Unify& e) {
    throw Error(sop->pbop_op.loc, env,
                Andop_type_clash{.op = std::string(sop->pbop_op.txt.view()), .trace = e.error});
  }
  // The operator's types are generalised in structure, so that the operands are checked against
  // types known from the operator and not from the order of inference.
  if (Clflags::principal) {
    Ctype::end_def();
    Ctype::generalize_structure(ty_rest);
    Ctype::generalize_structure(ty_arg);
    Ctype::generalize_structure(ty_result);
  }
  // Earlier operands are typed before this operator's own, so errors in operands appear in source
  // order although the operators are looked up from last to first.
  andops_typed out = type_andops_upto(env, sarg, sands, n - 1, ty_rest);
  const T::expression* exp = type_expect(env, sop->pbop_exp, mk_expected(std::nullopt, ty_arg));
  try {
    Ctype::unify(env, Ctype::instance(ty_result), Ctype::instance(expected));
  } catch (const Ctype::Unify& e) {
    // The operator itself had a suitable shape, so a mismatch of its result is reported on the
    // whole binding and not on the operator's name.
    throw Error(sop->pbop_loc, env, Bindings_type_clash{.trace = e.error});
  }
  // Appending after the recursive call is what puts the operators in source order.
  out.ands.push_back(Typing_arena::arena().make(T::binding_op{.bop_op_path = op_path,
                                                              .bop_op_name = sop->pbop_op,
                                                              .bop_op_val = op_desc,
                                                              .bop_op_type = op_type,
                                                              .bop_exp = exp,
                                                              .bop_loc = sop->pbop_loc}));
  return out;
}

}  // namespace

std::pair<const T::expression*, arena_list<const T::binding_op*>> type_andops(
    const Env::t* env, const P::expression* sarg, const arena_list<const P::binding_op*>& sands,
    type_expr* ty_expected) {
  // With no and-operators the operand is typed directly against ty_expected and the list is empty.
  andops_typed typed = type_andops_upto(env, sarg, sands, sands.size(), ty_expected);
  return {typed.let_arg, Typing_arena::arena().make_list(typed.ands)};
}

}  // namespace tavik::Typecore
