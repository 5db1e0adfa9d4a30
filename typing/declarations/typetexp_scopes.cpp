/*
 * Runs the translator of type expressions under different rules for their variables and settles
 * those variables afterwards. An entry point empties the working cells, calls transl_type, which
 * records the named variables it meets, and lets globalize_used_variables tie them to the table of
 * named variables. Levels decide what may be generalized, so the order of begin_def, end_def,
 * generalize and globalizing matters. The cells are shared by the whole namespace, so a nested
 * call to an entry point would overwrite those of the outer one.
 */
#include "tavik/typing/declarations/typetexp_scopes.h"

#include <algorithm>

#include "tavik/parsing/builtin_attributes.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_instance_poly.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/declarations/typetexp_errors.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Typetexp {

using namespace Types;
namespace P = Parsetree;
namespace T = Typedtree;

// Leaves used_variables and the universal cells alone; the entry points empty those themselves.
void reset_type_variables() {
  Ctype::reset_global_level();
  Ctype::reset_reified_var_counter();
  named_variables = {};
}

// Saves the table by value. Since add returns a new table, names bound afterwards do not touch the
// saved one, and widen drops them by putting it back.
narrowed narrow() {
  int gl = Ctype::increase_global_level();
  return {gl, named_variables};
}

void widen(const narrowed& saved) {
  Ctype::restore_global_level(saved.global_level);
  named_variables = saved.variables;
}

// Refuses the empty name and a leading underscore: _a is refused, a_ is accepted.
bool valid_tyvar_name(std::string_view name) { return !name.empty() && name[0] != '_'; }

type_expr* type_variable(const Location::t& loc, std::string_view name) {
  if (type_expr* const* v = named_variables.find_opt(std::string(name))) return *v;
  throw Error(loc, Env::empty(), Unbound_variable{.name = "'" + std::string(name)});
}

const T::core_type* transl_type_param(const Env::t* env, const P::core_type* styp) {
  return Builtin_attributes::warning_scope(styp->ptyp_attributes, [&]() -> const T::core_type* {
    Arena& a = Typing_arena::current();
    const T::core_type_desc* desc;
    type_expr* ty;
    if (styp->ptyp_desc->kind == P::Ptyp_any::kind_v) {
      // The underscore parameter is not entered in the table, so it can be repeated without
      // raising Already_bound.
      ty = new_global_var("_");
      desc = constant_node<T::Ttyp_any>();
    } else {
      auto* v = dyn_as<P::Ptyp_var>(styp->ptyp_desc);
      TAVIK_ASSERT(v);
      std::string name(v->name.view());
      if (!valid_tyvar_name(name))
        throw Error(styp->ptyp_loc, Env::empty(), Forbidden_variable_name{.name = "'" + name});
      // Tested before the new variable is made and added; otherwise a repeated name would silently
      // replace the first parameter's variable.
      if (named_variables.mem(name)) throw Already_bound();
      ty = new_global_var(name);
      named_variables = named_variables.add(name, ty);
      desc = a.make(T::Ttyp_var{.name = v->name});
    }
    return a.make(T::core_type{.ctyp_desc = desc,
                               .ctyp_type = ty,
                               .ctyp_env = env,
                               .ctyp_loc = styp->ptyp_loc,
                               .ctyp_attributes = styp->ptyp_attributes});
  });
}

univar_bindings make_poly_univars(const std::vector<std::string>& names) {
  univar_bindings out;
  out.reserve(names.size());
  for (const std::string& n : names) out.emplace_back(n, newvar(n));
  return out;
}

std::vector<type_expr*> check_poly_univars(const Env::t* env, const Location::t& loc,
                                           const univar_bindings& vars) {
  // All variables are generalized first, because the next loop judges each by its level and
  // rewrites its node.
  for (const auto& [name, v] : vars) Ctype::generalize(v);
  std::vector<type_expr*> out;
  out.reserve(vars.size());
  for (const auto& [name, ty] : vars) {
    type_expr* v = Btype::proxy(ty);
    auto* tv = dyn_as<Tvar>(get_desc(v));
    if (!tv || get_level(v) != Btype::generic_level)
      throw Error(loc, env, Cannot_generalize_universal{.name = name, .type = v});
    // The node is changed in place, so every type that already mentions the variable now sees the
    // universal one.
    set_type_desc(v, make_desc(Tunivar{.name = tv->name}));
    out.push_back(v);
  }
  return out;
}

std::vector<type_expr*> instance_poly_univars(const Env::t* env, const Location::t& loc,
                                              const univar_bindings& vars) {
  std::vector<type_expr*> vs = check_poly_univars(env, loc, vars);
  // Undoes the conversion, again in place, once the check has passed: the caller gets ordinary
  // generic variables that are known to be distinct and unconstrained.
  for (type_expr* v : vs) {
    auto* u = dyn_as<Tunivar>(get_desc(v));
    TAVIK_ASSERT(u);
    set_type_desc(v, make_desc(Tvar{.name = u->name}));
  }
  return vs;
}

void bind_used_variables::operator()() const {
  for (const binding& b : bindings_) {
    try {
      Ctype::unify(env_, b.var, b.bound_to);
    } catch (const Ctype::Unify& e) {
      throw Error(b.loc, env_, Instance_mismatch{.trace = e.error});
    }
  }
}

bind_used_variables globalize_used_variables(const Env::t* env, bool fixed) {
  std::vector<bind_used_variables::binding> pending;
  // Taken now: the walk below adds to the table.
  auto used = used_variables.bindings();
  for (const auto& [name, entry] : used) {
    const auto& [ty, loc] = entry;
    type_expr* v = new_global_var();
    {
      Btype::snapshot snap = Btype::snapshot_now();
      try {
        Ctype::unify(env, v, ty);
      } catch (const Exn&) {
        // A failed unification may have changed some nodes already, so they are restored and the
        // name is skipped.
        Btype::backtrack(snap);
        continue;
      }
    }
    if (type_expr* const* t = named_variables.find_opt(name)) {
      pending.push_back({loc, v, *t});
      continue;
    }
    // In a closed type a name that is still a plain variable is unbound. One that was meanwhile
    // unified with, say, int passes.
    if (fixed && Btype::is_Tvar(ty))
      throw Error(loc, env, Unbound_variable{.name = "'" + name});
    // The table gets a second variable w rather than v, so the name stays apart from this
    // occurrence until the binder unifies the two.
    type_expr* w = new_global_var();
    pending.push_back({loc, v, w});
    named_variables = named_variables.add(name, w);
  }
  used_variables = {};
  // Newest first.
  std::reverse(pending.begin(), pending.end());
  return bind_used_variables(env, std::move(pending));
}

namespace {

type_expr* fix_rows_node(type_expr* ty);

void fix_rows(type_expr* ty) {
  // A loop along the fields of an object.
  while (ty) ty = fix_rows_node(ty);
}

// The rest of a field, to fix next; nullptr for the other nodes.
type_expr* fix_rows_node(type_expr* ty) {
  check_stack();
  // The mark stops the walk on cyclic types and keeps shared nodes from being handled twice.
  if (!Btype::try_mark_node(ty)) return nullptr;
  const type_desc* d = get_desc(ty);
  if (auto* v = dyn_as<Tvariant>(d)) {
    const row_desc* row = row_repr(v->row);
    if (!Btype::is_Tunivar(row->row_more)) return nullptr;
    Arena& a = Typing_arena::current();
    auto* fields = a.list_storage<std::pair<interned_string, const row_field*>>(row->row_fields.size());
    for (size_t i = 0; i < row->row_fields.size(); ++i) {
      const auto& [l, f] = row->row_fields[i];
      const row_field* g = f;
      row_field_view rv = row_field_repr(f);
      // Only the Row_either fields are rebuilt; present and absent ones are carried over
      // unchanged.
      if (auto* e = std::get_if<Row_either>(&rv)) g = rf_either(f, e->is_constant, e->arg_types, true);
      fields[i] = {l, g};
    }
    set_type_desc(
        ty, make_desc(Tvariant{
                .row = create_row(
                    arena_list<std::pair<interned_string, const row_field*>>::of_storage(fields),
                    row->row_more, row->row_closed,
                    a.make(Univar{.type = row->row_more}), row->row_name)}));
    Btype::iter_row(fix_rows, v->row);
    return nullptr;
  }
  return Btype::iter_type_expr_but_rest(fix_rows, ty);
}

}  // namespace

void make_fixed_univars(type_expr* ty) {
  // The guard is set up before the walk, so the marks are removed however it ends. A mark left
  // behind would make a later walk skip that node.
  Btype::unmarking done{[&] { Btype::unmark_type(ty); }};
  fix_rows(ty);
}

const T::core_type* transl_simple_type(const Env::t* env, std::optional<univar_bindings> univars,
                                       bool closed, const P::core_type* styp) {
  universal_bindings = univars ? std::move(*univars) : univar_bindings{};
  used_variables = {};
  const T::core_type* typ = transl_type(
      env, closed ? variable_policy::Fixed : variable_policy::Extensible, styp);
  // The returned binder is called at once, so an Instance_mismatch is thrown from here.
  globalize_used_variables(env, closed)();
  make_fixed_univars(typ->ctyp_type);
  return typ;
}

const T::core_type* transl_simple_type_univars(const Env::t* env, const P::core_type* styp) {
  universal_bindings.clear();
  used_variables = {};
  pending_universals.clear();
  Ctype::begin_def();
  const T::core_type* typ = transl_type(env, variable_policy::Universal, styp);
  // Only the names bound before stay: the others were made as pending universals.
  used_variables = used_variables.filter(
      [](const std::string& name, const auto&) { return named_variables.mem(name); });
  globalize_used_variables(env, false)();
  Ctype::end_def();
  Ctype::generalize(typ->ctyp_type);
  std::vector<type_expr*> univs;
  for (type_expr* v : pending_universals) {
    auto* tv = dyn_as<Tvar>(get_desc(v));
    // A candidate that was unified with another type, or that is held at a lower level from
    // outside, is not quantified.
    if (tv && get_level(v) == Btype::generic_level) {
      set_type_desc(v, make_desc(Tunivar{.name = tv->name}));
      univs.push_back(v);
    }
  }
  // Has to follow the loop above, since a row counts only when its row variable is already a
  // Tunivar.
  make_fixed_univars(typ->ctyp_type);
  Arena& a = Typing_arena::current();
  type_expr* poly = Btype::newgenty(
      make_desc(Tpoly{.body = typ->ctyp_type, .univars = a.make_list(univs)}));
  T::core_type copy = *typ;
  copy.ctyp_type = Ctype::instance(poly);
  return a.make(std::move(copy));
}

std::tuple<const T::core_type*, type_expr*, bind_used_variables> transl_simple_type_delayed(
    const Env::t* env, const P::core_type* styp) {
  universal_bindings.clear();
  used_variables = {};
  Ctype::begin_def();
  const T::core_type* typ = transl_type(env, variable_policy::Extensible, styp);
  Ctype::end_def();
  make_fixed_univars(typ->ctyp_type);
  // The used variables go to the global level now, but are tied to their other occurrences
  // only when the binder runs.
  bind_used_variables force = globalize_used_variables(env, false);
  // The used variables are at the global level by now, so generalizing passes over them, and the
  // instance shares them with the typed node.
  Ctype::generalize(typ->ctyp_type);
  return {typ, Ctype::instance(typ->ctyp_type), std::move(force)};
}

const T::core_type* transl_type_scheme(const Env::t* env, const P::core_type* styp) {
  reset_type_variables();
  if (auto* p = dyn_as<P::Ptyp_poly>(styp->ptyp_desc)) {
    Ctype::begin_def();
    std::vector<std::string> names;
    for (const auto& v : p->vars) names.emplace_back(v.txt.view());
    univar_bindings univars = make_poly_univars(names);
    // The list is passed by copy, as instance_poly_univars needs it again below. The type is
    // closed: in 'a. 'a -> 'b the name 'b is missing from the freshly emptied table and is refused
    // as unbound.
    const T::core_type* typ = transl_simple_type(env, univars, true, p->type);
    Ctype::end_def();
    Ctype::generalize(typ->ctyp_type);
    (void)instance_poly_univars(env, styp->ptyp_loc, univars);
    Arena& a = Typing_arena::current();
    auto* vars = a.list_storage<arena_string>(p->vars.size());
    for (size_t i = 0; i < p->vars.size(); ++i) vars[i] = p->vars[i].txt;
    return a.make(T::core_type{
        .ctyp_desc = a.make(T::Ttyp_poly{.vars = arena_list<arena_string>::of_storage(vars),
                                         .type = typ}),
        .ctyp_type = typ->ctyp_type,
        .ctyp_env = env,
        .ctyp_loc = styp->ptyp_loc,
        .ctyp_attributes = styp->ptyp_attributes});
  }
  // Without an explicit quantifier the type is open: unknown names get fresh variables instead of
  // an error.
  Ctype::begin_def();
  const T::core_type* typ = transl_simple_type(env, std::nullopt, false, styp);
  Ctype::end_def();
  Ctype::generalize(typ->ctyp_type);
  return typ;
}

}  // namespace tavik::Typetexp
