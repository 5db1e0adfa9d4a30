// Lookups by long identifier: modules and functor applications, the other namespaces, labels
// and constructors with their use actions, instance variables, the public operations.
#include <string>
#include <utility>
#include <vector>

#include "tavik/parsing/builtin_attributes.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/longident.h"
#include "tavik/typing/env/env_add.h"
#include "tavik/typing/env/env_lookup.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/env/env_open.h"
#include "tavik/typing/env/persistent_env.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/subst.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"

namespace tavik::Env {

namespace {

using detail::arena;

// Makes the identifier an error needs where the lookup has just a bare name at hand. It comes from
// the arena, not the stack, because the error carrying it leaves the frame by an exception.
const Longident::t* lid_simple(std::string_view s) {
  return arena().make(Longident::Lid_simple{.name = arena().make_string(s)});
}
// As lid_simple, for a component missing from a module: the error then names the whole `l.s` and
// not `s` alone.
const Longident::t* lid_dot(const Longident::t* l, std::string_view s) {
  return arena().make(Longident::Lid_dot{.prefix = l, .name = arena().make_string(s)});
}

// Index 0 is the environment for safe strings, index 1 the one for unsafe strings. Both are null
// until build_initial_environments has run, so that must come before any lookup under the
// `*predef*` prefix.
const t* initial_envs[2] = {nullptr, nullptr};

}  // namespace

const t* initial_safe_string() { return initial_envs[0]; }
const t* initial_unsafe_string() { return initial_envs[1]; }

// Built once at start-up, in the process arena, with the usage checks off.
void build_initial_environments() {
  // Predef knows nothing of how an environment is extended: it is given the two adding operations
  // and the empty environment to start from, and returns both finished environments together.
  auto [safe, unsafe] = Predef::build_initial_env<t>(
      [](const Ident::t* id, const Types::type_declaration* d, const t* e) {
        return add_type(false, id, d, e);
      },
      [](const Ident::t* id, const Types::extension_constructor* x, const t* e) {
        return add_extension(false, false, id, x, e);
      },
      empty());
  initial_envs[0] = safe;
  initial_envs[1] = unsafe;
}

namespace Lookup {

// Both ways out are throws, and the callers rely on it: after a failed test they go on to use the
// result, or reach the end of a function, with no return of their own. With `errors` off, `err` is
// dropped and a plain Not_found is raised.
void may_lookup_error(bool errors, const Location::t& loc, const t* env, lookup_error err) {
  if (errors) lookup_error_(loc, env, std::move(err));
  throw Not_found();
}

// ---- Modules ----

std::pair<const Path::t*, const module_data*> lookup_ident_module(bool load, bool errors, bool use,
                                                                  const Location::t& loc,
                                                                  std::string_view name,
                                                                  const t* env) {
  // An entry is one of three kinds, dealt with in turn below: a module with its data at hand, one
  // bound as unbound, and one that stands for a separately compiled unit.
  auto found = find_name_module_opt(use, name, env->rare->modules);
  if (!found) may_lookup_error(errors, loc, env, Unbound_module{lid_simple(name)});
  const Path::t* path = found->first;
  const module_entry& e = found->second;
  if (const auto* l = std::get_if<Module_local>(&e)) {
    use_module(use, loc, path, l->data);
    // Without `load` the data is null even though it is at hand here, so the result has one
    // meaning for local modules and units alike. A caller that reads the data must pass true.
    return {path, load ? l->data : nullptr};
  }
  // The name is in scope but its module is not usable yet, which is reported as an illegal
  // recursive reference and not as an unbound module.
  if (std::holds_alternative<Module_unbound>(e))
    may_lookup_error(errors, loc, env, Illegal_recursive_module_reference{});
  // What is left is a persistent entry, whose table entry names a unit without holding its data.
  const std::string unit(name);
  if (!load) {
    // The unit is checked but its data is not fetched, so there is nothing to give use_module and
    // this way out skips it.
    check_pers_mod(loc, unit, env);
    return {path, nullptr};
  }
  const module_data* data;
  try {
    data = find_pers_mod(unit, env);
  } catch (const Not_found&) {
    // A unit that cannot be found is reported exactly as a name absent from the table. This call
    // does not return, so `data` is set whenever the lines below are reached.
    may_lookup_error(errors, loc, env, Unbound_module{lid_simple(name)});
  }
  use_module(use, loc, path, data);
  return {path, data};
}

std::pair<const Path::t*, const module_data*> lookup_dot_module(bool errors, bool use,
                                                                const Location::t& loc,
                                                                const Longident::t* l,
                                                                std::string_view s,
                                                                const t* env) {
  // Resolves the prefix first, which may lead back here: for `A.B.C`, `l` is `A.B` and `s` is `C`;
  // finding the components of `A.B` calls this method with `A` and `B`, and `A` itself goes to
  // lookup_ident_module.
  auto [p, sc] = lookup_structure_components(errors, use, loc, l, env);
  const auto* d = sc->modules.find_binding_opt(s);
  if (!d) may_lookup_error(errors, loc, env, Unbound_module{lid_dot(l, s)});
  // The path takes the interned key stored in the map, not the string view `s` the caller passed.
  const Path::t* path = Path::dot(p, d->first);
  use_module(use, loc, path, d->second);
  return {path, d->second};
}

std::pair<const Path::t*, const module_components*> lookup_module_components(
    bool errors, bool use, const Location::t& loc, const Longident::t* lid, const t* env) {
  switch (lid->kind) {
    case Longident::Lid_simple::kind_v: {
      // Loading is asked for because the next line reads the data, which would be null otherwise.
      auto [p, d] = lookup_ident_module(true, errors, use, loc,
                                        as<Longident::Lid_simple>(lid)->name.view(), env);
      return {p, d->components};
    }
    case Longident::Lid_dot::kind_v: {
      const auto* d = as<Longident::Lid_dot>(lid);
      auto [p, data] = lookup_dot_module(errors, use, loc, d->prefix, d->name.view(), env);
      return {p, data->components};
    }
    case Longident::Lid_apply::kind_v: {
      auto [fp, fc, arg] = lookup_apply(errors, use, loc, lid, env);
      // lookup_apply leaves the last application undone: for `F(X)(Y)` it returns the path `F(X)`,
      // that functor's components and the path of `Y`. The full path and the components of the
      // result are made here.
      return {Path::apply(fp, arg), components_of_functor_appl_ref(loc, fp, fc, arg, env)};
    }
  }
  Layout::bad_kind();
}

std::pair<const Path::t*, const structure_components*> lookup_structure_components(
    bool errors, bool use, const Location::t& loc, const Longident::t* lid, const t* env) {
  auto [p, mc] = lookup_module_components(errors, use, loc, lid, env);
  // The outcome has four cases. A structure is returned; a functor, an alias whose target cannot
  // be reached and an abstract module each raise an error of their own, so that the user learns
  // why the dot has nothing to select from.
  components_result r = get_components_res(mc);
  if (r.is_ok()) {
    if (const auto* s = std::get_if<Comps_structure>(&r.value())) return {p, s->comps};
    may_lookup_error(errors, loc, env, Functor_has_no_components{lid});
  }
  if (const auto* a = std::get_if<Comps_alias>(&r.error()))
    may_lookup_error(errors, loc, env, Dangling_module_alias{lid, a->path});
  may_lookup_error(errors, loc, env, Abstract_module_has_no_components{lid});
}

std::pair<const functor_components*, const Types::module_type*> get_functor_components(
    bool errors, const Location::t& loc, const Longident::t* lid, const t* env,
    const module_components* comps) {
  // The counterpart of lookup_structure_components for a module that is being applied: here the
  // functor is the good case and a structure is the error.
  components_result r = get_components_res(comps);
  if (r.is_ok()) {
    if (const auto* f = std::get_if<Comps_functor>(&r.value())) {
      // An argument can be checked only against a named parameter, which has a module type. A
      // functor with the other form of parameter is generative, and applying it inside a path is
      // reported.
      if (const auto* named = dyn_as<Types::Param_named>(f->comps->param))
        return {f->comps, named->mty};
      may_lookup_error(errors, loc, env, Generative_functor_in_type{lid});
    }
    may_lookup_error(errors, loc, env, Structure_applied{lid});
  }
  if (const auto* a = std::get_if<Comps_alias>(&r.error()))
    may_lookup_error(errors, loc, env, Dangling_module_alias{lid, a->path});
  may_lookup_error(errors, loc, env, Abstract_module_applied{lid});
}

namespace {

// One step of an application. `functor` is the part of the identifier to the left of this
// argument, used to name the culprit in errors: in `F(X)(Y)` the step for `Y` has `F(X)` there.
// `path` and `mty` are the resolved path and module type of the argument itself.
struct applied_arg {
  const Longident::t* functor;
  const Path::t* path;
  const Types::module_type* mty;
};

// The head functor and the arguments in application order; the last argument looked up first.
std::pair<const Longident::t*, std::vector<applied_arg>> lookup_all_args(
    bool errors, bool use, const Location::t& loc, const Longident::t* lid, const t* env) {
  std::vector<applied_arg> rev;
  // Peels applications from the outside in. `F(X)(Y)` yields `Y` with functor `F(X)`, then `X`
  // with functor `F`, and leaves `lid` at `F`; the list is then reversed to `X`, `Y`, the order in
  // which they are applied.
  while (const auto* a = dyn_as<Longident::Lid_apply>(lid)) {
    auto [p, md] = lookup_module(errors, use, loc, a->argument, env);
    rev.push_back({a->functor, p, md->md_type});
    lid = a->functor;
  }
  return {lid, std::vector<applied_arg>(rev.rbegin(), rev.rend())};
}

}  // namespace

std::tuple<const Path::t*, const functor_components*, const Path::t*> lookup_apply(
    bool errors, bool use, const Location::t& loc, const Longident::t* lid0, const t* env) {
  // The arguments are resolved before the head functor, so when both are unbound it is the
  // argument that gets reported.
  auto [f0, args] = lookup_all_args(errors, use, loc, lid0, env);
  std::vector<std::pair<const Path::t*, const Types::module_type*>> report_args;
  // The whole list is gathered up front because each check below receives it together with `lid0`
  // and the head's path, so a mismatch at one argument can be reported against the full
  // application.
  for (const applied_arg& a : args) report_args.emplace_back(a.path, a.mty);
  auto [f0_path, f0_comps] = lookup_module_components(errors, use, loc, f0, env);
  // The loop reads args[0] before testing any bound, so an identifier that is not an application
  // has to be stopped here.
  if (args.empty()) throw Invalid_argument("Env.lookup_apply: empty argument list");
  const Path::t* p = f0_path;
  const module_components* c = f0_comps;
  // `p` and `c` are the path and components of the functor about to be applied. For `F(X)(Y)`,
  // round 0 checks `X` against `F` and moves both on to `F(X)`; round 1 checks `Y` and returns
  // `F(X)`, its functor components and `Y`.
  for (size_t i = 0;; ++i) {
    const applied_arg& a = args[i];
    auto [fc, param_mty] = get_functor_components(errors, loc, a.functor, env, c);
    check_functor_appl(errors, loc, lid0, f0_path, report_args, fc, a.path, a.mty, param_mty, env);
    if (i + 1 == args.size()) return {p, fc, a.path};
    // `c` has to be computed while `p` still names the functor without this argument; extending
    // `p` first would give the wrong functor path.
    c = components_of_functor_appl_ref(loc, p, fc, a.path, env);
    p = Path::apply(p, a.path);
  }
}

std::pair<const Path::t*, const Types::module_declaration*> lookup_module(
    bool errors, bool use, const Location::t& loc, const Longident::t* lid, const t* env) {
  switch (lid->kind) {
    case Longident::Lid_simple::kind_v: {
      auto [p, d] = lookup_ident_module(true, errors, use, loc,
                                        as<Longident::Lid_simple>(lid)->name.view(), env);
      // Declarations are kept lazy in the module data and forced at this point, since this method
      // promises a plain one. lookup_module_path exists for callers that can do without it.
      return {p, Subst::force_module_decl(d->declaration)};
    }
    case Longident::Lid_dot::kind_v: {
      const auto* d = as<Longident::Lid_dot>(lid);
      auto [p, data] = lookup_dot_module(errors, use, loc, d->prefix, d->name.view(), env);
      return {p, Subst::force_module_decl(data->declaration)};
    }
    case Longident::Lid_apply::kind_v: {
      auto [fp, fc, arg] = lookup_apply(errors, use, loc, lid, env);
      // An application has no stored declaration, so one is made around the module type that the
      // functor gives for this argument.
      return {Path::apply(fp, arg), md(modtype_of_functor_appl(fc, fp, arg))};
    }
  }
  Layout::bad_kind();
}

const Path::t* lookup_module_path(bool errors, bool use, const Location::t& loc, bool load,
                                  const Longident::t* lid, const t* env) {
  switch (lid->kind) {
    case Longident::Lid_simple::kind_v:
      // `load` matters for a simple name alone: in the other two forms the prefix or functor has
      // to be loaded anyway to look inside it. Unless transparent modules are on, the unit is
      // loaded whatever the caller asked.
      return lookup_ident_module(load || !Clflags::transparent_modules, errors, use, loc,
                                 as<Longident::Lid_simple>(lid)->name.view(), env)
          .first;
    case Longident::Lid_dot::kind_v: {
      const auto* d = as<Longident::Lid_dot>(lid);
      return lookup_dot_module(errors, use, loc, d->prefix, d->name.view(), env).first;
    }
    case Longident::Lid_apply::kind_v: {
      auto [fp, fc, arg] = lookup_apply(errors, use, loc, lid, env);
      return Path::apply(fp, arg);
    }
  }
  Layout::bad_kind();
}

// ---- The other namespaces ----

namespace {

// A value bound as unbound, reported by its reason.
[[noreturn]] void report_value_unbound(bool errors, const Location::t& loc, const t* env,
                                       const value_unbound_reason* reason,
                                       const Longident::t* lid) {
  // The cases need no break, because may_lookup_error does not return.
  switch (reason->kind) {
    case Masked_instance_variable::kind_v:
      may_lookup_error(errors, loc, env, Inaccessible_instance_variable{lid});
    case Masked_self_variable::kind_v:
      may_lookup_error(errors, loc, env, Inaccessible_self_variable{lid});
    case Masked_ancestor_variable::kind_v:
      may_lookup_error(errors, loc, env, Inaccessible_ancestor_variable{lid});
    case Ghost_recursive_value::kind_v: {
      const Location::t& def = as<Ghost_recursive_value>(reason)->loc;
      value_hint hint = No_hint{};
      // The hint points at the definition where `rec` may have been left out, as in `let f x = f
      // x`. It is given only if both the use and the definition have real source locations; a
      // ghost on either side leaves the error without a hint.
      if (!loc.ghost() && !def.ghost()) hint = Missing_rec_keyword{def};
      may_lookup_error(errors, loc, env, Unbound_value{lid, hint});
    }
  }
  Layout::bad_kind();
}

// Simple names in a name table, dotted names in a map of the prefix's components; the data
// and the path go through `found`, which marks and returns the result.
template <class R, class T, class RawT, class Wrap, class MapOf, class Unbound, class Found>
R lookup_in(bool errors, bool use, const Location::t& loc, const Longident::t* lid, const t* env,
            const Name_table::t<T, RawT>& table, Wrap wrap, MapOf map_of, Unbound unbound,
            Found found) {
  switch (lid->kind) {
    case Longident::Lid_simple::kind_v: {
      // A simple name is looked for in the environment's table, where the entry already comes with
      // its path.
      auto r = Name_table::find_name_opt(wrap, use, as<Longident::Lid_simple>(lid)->name.view(),
                                         table);
      if (!r) may_lookup_error(errors, loc, env, unbound(lid));
      return found(r->first, r->second, lid);
    }
    case Longident::Lid_dot::kind_v: {
      const auto* d = as<Longident::Lid_dot>(lid);
      // A failure in the prefix is raised inside this call and concerns the prefix; `unbound`
      // covers just the last component, though it is given the whole identifier to show.
      auto [p, sc] = lookup_structure_components(errors, use, loc, d->prefix, env);
      const auto* x = map_of(sc).find_binding_opt(d->name.view());
      if (!x) may_lookup_error(errors, loc, env, unbound(lid));
      // `wrap` turns the raw data of the map into the form the table yields, so `found` handles
      // both cases with the same code.
      return found(Path::dot(p, x->first), wrap(x->second), lid);
    }
    case Longident::Lid_apply::kind_v:
      // A functor application yields a module and cannot name an item of these namespaces, so
      // reaching this is a broken precondition and not a user error.
      break;
  }
  assert_failure(__FILE__, __LINE__);
}

// Stands in for `wrap` in the namespaces whose table and component map hold the same type of data.
template <class T>
T same(T x) {
  return x;
}

}  // namespace

std::pair<const Path::t*, const Types::value_description*> lookup_value(
    bool errors, bool use, const Location::t& loc, const Longident::t* lid, const t* env) {
  using R = std::pair<const Path::t*, const Types::value_description*>;
  return lookup_in<R>(
      errors, use, loc, lid, env, env->values, wrap_value,
      [](const structure_components* sc) -> const auto& { return sc->values; },
      [](const Longident::t* l) { return lookup_error(Unbound_value{l, No_hint{}}); },
      [&](const Path::t* p, const value_entry& e, const Longident::t* l) -> R {
        // Finding an entry is not yet success: a name may be bound as unbound. The report throws,
        // so the std::get for a bound value that follows cannot miss.
        if (const auto* u = std::get_if<Value_unbound>(&e))
          report_value_unbound(errors, loc, env, u->reason, l);
        const value_data* vd = std::get<Value_bound>(e).data;
        use_value(use, loc, p, vd);
        return {p, vd->description};
      });
}

std::pair<const Path::t*, const type_data*> lookup_type_full(bool errors, bool use,
                                                             const Location::t& loc,
                                                             const Longident::t* lid,
                                                             const t* env) {
  using R = std::pair<const Path::t*, const type_data*>;
  // Gives the full type data, not just the declaration, so internal callers can reach the
  // constructor or label descriptions too; the public lookup_type narrows it.
  return lookup_in<R>(
      errors, use, loc, lid, env, env->types, same<const type_data*>,
      [](const structure_components* sc) -> const auto& { return sc->types; },
      [](const Longident::t* l) { return lookup_error(Unbound_type_constructor{l}); },
      [&](const Path::t* p, const type_data* d, const Longident::t*) -> R {
        use_type(use, loc, p, d);
        return {p, d};
      });
}

std::pair<const Path::t*, const Subst::lazy_modtype_declaration*> lookup_modtype_lazy(
    bool errors, bool use, const Location::t& loc, const Longident::t* lid, const t* env) {
  using R = std::pair<const Path::t*, const Subst::lazy_modtype_declaration*>;
  // The declaration is returned unforced. lookup_modtype_path needs the path alone and so does not
  // pay for forcing, while lookup_modtype forces the result itself.
  return lookup_in<R>(
      errors, use, loc, lid, env, env->rare->module_types, same<const modtype_data*>,
      [](const structure_components* sc) -> const auto& { return sc->module_types; },
      [](const Longident::t* l) { return lookup_error(Unbound_module_type{l}); },
      [&](const Path::t* p, const modtype_data* d, const Longident::t*) -> R {
        use_modtype(use, loc, p, d->declaration);
        return {p, d->declaration};
      });
}

std::pair<const Path::t*, const Types::class_declaration*> lookup_class(
    bool errors, bool use, const Location::t& loc, const Longident::t* lid, const t* env) {
  using R = std::pair<const Path::t*, const Types::class_declaration*>;
  return lookup_in<R>(
      errors, use, loc, lid, env, env->rare->classes, same<const class_data*>,
      [](const structure_components* sc) -> const auto& { return sc->classes; },
      [](const Longident::t* l) { return lookup_error(Unbound_class{l}); },
      [&](const Path::t* p, const class_data* d, const Longident::t*) -> R {
        use_class(use, loc, p, d);
        return {p, d->declaration};
      });
}

std::pair<const Path::t*, const Types::class_type_declaration*> lookup_cltype(
    bool errors, bool use, const Location::t& loc, const Longident::t* lid, const t* env) {
  using R = std::pair<const Path::t*, const Types::class_type_declaration*>;
  return lookup_in<R>(
      errors, use, loc, lid, env, env->rare->class_types, same<const cltype_data*>,
      [](const structure_components* sc) -> const auto& { return sc->class_types; },
      [](const Longident::t* l) { return lookup_error(Unbound_class_type{l}); },
      [&](const Path::t* p, const cltype_data* d, const Longident::t*) -> R {
        use_cltype(use, loc, p, d->declaration);
        return {p, d->declaration};
      });
}

// ---- Labels and constructors ----

namespace {
// The labels lid names, none when there is none: the callers report that, the raising forms by
// raising and the result forms without a throw (a field name is often looked up so, and missed,
// before its record type is known). A prefix that names no structure still raises.
label_candidates labels_named(bool errors, bool use, const Location::t& loc, label_usage usage,
                              const Longident::t* lid, const t* env) {
  // Each candidate is paired with an action that records its use. Nothing is marked for the label
  // while the list is built: the caller picks a candidate, by type for instance, and runs that
  // one's action, so the rejected ones are not counted as used.
  label_candidates out;
  switch (lid->kind) {
    case Longident::Lid_simple::kind_v: {
      // The action captures `loc` by copy, since it may run after this call has ended, but holds
      // `env` as a pointer, which must stay valid until then. It also runs `act`, the action the
      // table supplied along with this label.
      for (auto& [lbl, act] : Component_table::find_all(
               use, as<Longident::Lid_simple>(lid)->name.view(), env->rare->labels))
        out.emplace_back(lbl, [use, loc, usage, env, lbl = lbl, act = act] {
          use_label(use, loc, usage, env, lbl);
          act();
        });
      break;
    }
    case Longident::Lid_dot::kind_v: {
      const auto* d = as<Longident::Lid_dot>(lid);
      auto [p, sc] = lookup_structure_components(errors, use, loc, d->prefix, env);
      // A name missing from the structure leaves the list empty, the same sign of a miss as for a
      // simple name. There is no table entry behind these labels, so their action has no `act` to
      // run.
      if (const auto* ls = sc->labels.find_opt(d->name.view()))
        for (const Types::label_description* lbl : *ls)
          out.emplace_back(lbl, [use, loc, usage, env, lbl] { use_label(use, loc, usage, env, lbl); });
      break;
    }
    case Longident::Lid_apply::kind_v:
      assert_failure(__FILE__, __LINE__);
  }
  return out;
}
}  // namespace

label_candidates lookup_all_labels(bool errors, bool use, const Location::t& loc,
                                   label_usage usage, const Longident::t* lid, const t* env) {
  // The raising form: a miss becomes Unbound_record_field or Not_found, depending on `errors`, so
  // a list that is returned has at least one candidate.
  label_candidates out = labels_named(errors, use, loc, usage, lid, env);
  if (out.empty()) may_lookup_error(errors, loc, env, Unbound_record_field{lid});
  return out;
}

namespace {
// Shared by plain names and names under `*predef*`, which differ only in the environment passed.
// That same environment is also the one the actions mark uses in.
constructor_candidates ident_constructors(bool use, const Location::t& loc,
                                          constructor_usage usage, std::string_view name,
                                          const t* env) {
  constructor_candidates out;
  for (auto& [cda, act] : Component_table::find_all(use, name, env->rare->constructors)) {
    const Types::constructor_description* desc = cda->description;
    out.emplace_back(desc, [use, loc, usage, env, desc, act = act] {
      // `use` is tested when the action runs, so with it off there is neither a usage mark nor an
      // alert. `act` is called either way.
      if (use) {
        mark_constructor_description_used(usage, env, desc);
        Builtin_attributes::check_alerts(loc, desc->cdesc_attributes, desc->cdesc_name.view());
      }
      act();
    });
  }
  return out;
}

// The constructors lid names, none when there is none (as labels_named); `searched` is the
// environment searched, in which a miss is reported.
constructor_candidates constructors_named(bool errors, bool use, const Location::t& loc,
                                          constructor_usage usage, const Longident::t* lid,
                                          const t* env, const t*& searched) {
  // Set before anything can throw or return, so the caller has a valid environment to report
  // against on each way out.
  searched = env;
  switch (lid->kind) {
    case Longident::Lid_simple::kind_v:
      return ident_constructors(use, loc, usage, as<Longident::Lid_simple>(lid)->name.view(),
                                env);
    case Longident::Lid_dot::kind_v: {
      const auto* d = as<Longident::Lid_dot>(lid);
      const auto* pre = dyn_as<Longident::Lid_simple>(d->prefix);
      // This prefix names no real module: it selects the initial environment, so `*predef*.C`
      // reaches the predefined `C` even where `env` has a newer constructor of that name.
      // `searched` moves along, because a miss has to be reported for the environment in which it
      // happened.
      if (pre && pre->name == "*predef*") {
        searched = initial_safe_string();
        return ident_constructors(use, loc, usage, d->name.view(), searched);
      }
      auto [p, sc] = lookup_structure_components(errors, use, loc, d->prefix, env);
      constructor_candidates out;
      // As with labels, no entry for the name means an empty list and not an error.
      if (const auto* cs = sc->constructors.find_opt(d->name.view()))
        for (const constructor_data* cda : *cs) {
          const Types::constructor_description* desc = cda->description;
          out.emplace_back(desc, [use, loc, usage, env, desc] {
            use_constructor_desc(use, loc, usage, env, desc);
          });
        }
      return out;
    }
    case Longident::Lid_apply::kind_v:
      break;
  }
  assert_failure(__FILE__, __LINE__);
}
}  // namespace

constructor_candidates lookup_all_constructors(bool errors, bool use, const Location::t& loc,
                                               constructor_usage usage, const Longident::t* lid,
                                               const t* env) {
  const t* searched;
  constructor_candidates out = constructors_named(errors, use, loc, usage, lid, env, searched);
  // Reports against `searched`, which is the initial environment for a `*predef*` name and `env`
  // otherwise.
  if (out.empty()) may_lookup_error(errors, loc, searched, Unbound_constructor{lid});
  return out;
}

const Types::label_description* lookup_label(bool errors, bool use, const Location::t& loc,
                                             label_usage usage, const Longident::t* lid,
                                             const t* env) {
  // The list cannot come back empty, as lookup_all_labels raises on a miss; the assertion states
  // that. When several labels share the name the first one wins, and its action is run here
  // because the caller gets no action to run itself.
  label_candidates c = lookup_all_labels(errors, use, loc, usage, lid, env);
  TAVIK_ASSERT(!c.empty());
  c.front().second();
  return c.front().first;
}

const Types::constructor_description* lookup_constructor(bool errors, bool use,
                                                         const Location::t& loc,
                                                         constructor_usage usage,
                                                         const Longident::t* lid, const t* env) {
  // Same scheme as lookup_label: the first candidate is chosen and its action is run at once.
  constructor_candidates c = lookup_all_constructors(errors, use, loc, usage, lid, env);
  TAVIK_ASSERT(!c.empty());
  c.front().second();
  return c.front().first;
}

}  // namespace Lookup

// ---- Public lookups ----

const Path::t* lookup_module_path(const Location::t& loc, bool load, const Longident::t* lid,
                                  const t* env, bool use) {
  // The public lookups pass `errors` as true, so a miss is raised as a located error. The finds by
  // name at the end are the quiet counterpart, which raise Not_found.
  return Lookup::lookup_module_path(true, use, loc, load, lid, env);
}
std::pair<const Path::t*, const Types::module_declaration*> lookup_module(
    const Location::t& loc, const Longident::t* lid, const t* env, bool use) {
  return Lookup::lookup_module(true, use, loc, lid, env);
}
std::pair<const Path::t*, const Types::value_description*> lookup_value(
    const Location::t& loc, const Longident::t* lid, const t* env, bool use) {
  // Checks the last component before the search starts: for `M.x` it is `x` that must be an
  // acceptable value name.
  check_value_name(Longident::last(lid).view(), loc);
  return Lookup::lookup_value(true, use, loc, lid, env);
}
std::pair<const Path::t*, const Types::type_declaration*> lookup_type(
    const Location::t& loc, const Longident::t* lid, const t* env, bool use) {
  auto [p, d] = Lookup::lookup_type_full(true, use, loc, lid, env);
  return {p, d->declaration};
}
std::pair<const Path::t*, const Types::modtype_declaration*> lookup_modtype(
    const Location::t& loc, const Longident::t* lid, const t* env, bool use) {
  auto [p, d] = Lookup::lookup_modtype_lazy(true, use, loc, lid, env);
  return {p, Subst::force_modtype_decl(d)};
}
const Path::t* lookup_modtype_path(const Location::t& loc, const Longident::t* lid, const t* env,
                                   bool use) {
  // Drops the declaration without forcing it.
  return Lookup::lookup_modtype_lazy(true, use, loc, lid, env).first;
}
std::pair<const Path::t*, const Types::class_declaration*> lookup_class(
    const Location::t& loc, const Longident::t* lid, const t* env, bool use) {
  return Lookup::lookup_class(true, use, loc, lid, env);
}
std::pair<const Path::t*, const Types::class_type_declaration*> lookup_cltype(
    const Location::t& loc, const Longident::t* lid, const t* env, bool use) {
  return Lookup::lookup_cltype(true, use, loc, lid, env);
}
const Types::constructor_description* lookup_constructor(const Location::t& loc,
                                                         constructor_usage usage,
                                                         const Longident::t* lid, const t* env,
                                                         bool use) {
  return Lookup::lookup_constructor(true, use, loc, usage, lid, env);
}
const Types::label_description* lookup_label(const Location::t& loc, label_usage usage,
                                             const Longident::t* lid, const t* env, bool use) {
  return Lookup::lookup_label(true, use, loc, usage, lid, env);
}

result<constructor_candidates, Lookup_failure> lookup_all_constructors(
    const Location::t& loc, constructor_usage usage, const Longident::t* lid, const t* env,
    bool use) {
  // Calls the form that reports a miss as an empty list, so an unknown constructor becomes an
  // error result without an exception. `errors` is still true for the sake of the prefix, whose
  // failures do come as exceptions and are converted below.
  try {
    const t* searched;
    constructor_candidates out =
        Lookup::constructors_named(true, use, loc, usage, lid, env, searched);
    // Inside this namespace a bare `Error` is the exception caught below, hence the full
    // qualification of the error result.
    if (out.empty())
      return ::tavik::Error(Lookup_failure{loc, searched, Unbound_constructor{lid}});
    return Ok(std::move(out));
  } catch (const Error& e) {
    // Lookup failures alone are turned into a result. An error of another kind, which may arise
    // while a unit is being loaded, goes on to the caller unchanged.
    if (const auto* f = std::get_if<Lookup_failure>(&e.err())) return ::tavik::Error(*f);
    throw;
  }
}
result<label_candidates, Lookup_failure> lookup_all_labels(const Location::t& loc,
                                                           label_usage usage,
                                                           const Longident::t* lid,
                                                           const t* env, bool use) {
  try {
    // Same handling as for constructors, except that labels have no `*predef*` form, so a miss is
    // reported against `env` itself.
    label_candidates out = Lookup::labels_named(true, use, loc, usage, lid, env);
    if (out.empty()) return ::tavik::Error(Lookup_failure{loc, env, Unbound_record_field{lid}});
    return Ok(std::move(out));
  } catch (const Error& e) {
    if (const auto* f = std::get_if<Lookup_failure>(&e.err())) return ::tavik::Error(*f);
    throw;
  }
}

constructor_candidates lookup_all_constructors_from_type(const Location::t& loc,
                                                         constructor_usage usage,
                                                         const Path::t* type_path, const t* env,
                                                         bool use) {
  constructor_candidates out;
  const type_data* td;
  // Starts from a type already known by its path, so no name is searched and shadowing plays no
  // part. A path that is not in the environment gives an empty list and not an error.
  try {
    td = find_type_data(type_path, env);
  } catch (const Not_found&) {
    return out;
  }
  // A type that is not a variant, such as a record or an abstract type, also yields an empty list,
  // which the caller cannot tell from an unknown type.
  if (const auto* v = dyn_as<Type_variant>(td->descriptions))
    for (const Types::constructor_description* desc : v->cstrs)
      out.emplace_back(desc, [use, loc, usage, env, desc] {
        use_constructor_desc(use, loc, usage, env, desc);
      });
  return out;
}

label_candidates lookup_all_labels_from_type(const Location::t& loc, label_usage usage,
                                             const Path::t* type_path, const t* env, bool use) {
  label_candidates out;
  const type_data* td;
  // Mirrors the constructor version: an unknown type and a type that is not a record both give an
  // empty list.
  try {
    td = find_type_data(type_path, env);
  } catch (const Not_found&) {
    return out;
  }
  if (const auto* r = dyn_as<Type_record>(td->descriptions))
    for (const Types::label_description* lbl : r->labels)
      out.emplace_back(lbl, [use, loc, usage, env, lbl] { use_label(use, loc, usage, env, lbl); });
  return out;
}

instance_variable lookup_instance_variable(const Location::t& loc, std::string_view name,
                                           const t* env, bool use) {
  // Instance variables live in the value table and are reached by simple name, so there is no
  // identifier to take apart.
  auto r = Name_table::find_name_opt(wrap_value, use, name, env->values);
  if (!r) lookup_error_(loc, env, Unbound_instance_variable{std::string(name)});
  if (const auto* b = std::get_if<Value_bound>(&r->second)) {
    // A name may be bound to an ordinary value; that is told apart from an unbound one in the
    // error. The use is recorded after this test, so a value rejected here is not marked by
    // use_value.
    const auto* iv = dyn_as<Types::Val_instance_var>(b->data->description->val_kind);
    if (!iv) lookup_error_(loc, env, Not_an_instance_variable{std::string(name)});
    use_value(use, loc, r->first, b->data);
    return {r->first, iv->mut, iv->class_name, b->data->description->val_type};
  }
  // The entry is bound as unbound, and the reason picks the error. A masked instance variable is
  // one that exists but is out of reach here; self and ancestor variables are of the wrong kind; a
  // recursive value not yet in scope counts as not bound.
  switch (std::get<Value_unbound>(r->second).reason->kind) {
    case Masked_instance_variable::kind_v:
      lookup_error_(loc, env, Inaccessible_instance_variable{lid_simple(name)});
    case Masked_self_variable::kind_v:
    case Masked_ancestor_variable::kind_v:
      lookup_error_(loc, env, Not_an_instance_variable{std::string(name)});
    case Ghost_recursive_value::kind_v:
      lookup_error_(loc, env, Unbound_instance_variable{std::string(name)});
  }
  Layout::bad_kind();
}

// ---- Finds by name ----

namespace {
// The finds below have no source position to give, so they pass one that stands for the input file
// as a whole.
Location::t here() { return Location::in_file(Location::input_name); }
}  // namespace

std::pair<const Path::t*, const Types::value_description*> find_value_by_name(
    const Longident::t* lid, const t* env) {
  // The two false flags hold for the finds that follow as well: no error is reported, a miss
  // raises Not_found, and the lookup does not count as a use in warnings.
  return Lookup::lookup_value(false, false, here(), lid, env);
}
std::pair<const Path::t*, const Types::type_declaration*> find_type_by_name(
    const Longident::t* lid, const t* env) {
  auto [p, d] = Lookup::lookup_type_full(false, false, here(), lid, env);
  return {p, d->declaration};
}
const Ident::t* find_type_ident_by_name(std::string_view name, const t* env) {
  // Looks in the environment's own type table by simple name, so types inside modules are out of
  // its reach.
  return Name_table::find_ident_opt(name, env->types);
}
std::pair<const Path::t*, const Types::module_declaration*> find_module_by_name(
    const Longident::t* lid, const t* env) {
  return Lookup::lookup_module(false, false, here(), lid, env);
}
std::pair<const Path::t*, const Types::modtype_declaration*> find_modtype_by_name(
    const Longident::t* lid, const t* env) {
  auto [p, d] = Lookup::lookup_modtype_lazy(false, false, here(), lid, env);
  return {p, Subst::force_modtype_decl(d)};
}
std::pair<const Path::t*, const Types::class_declaration*> find_class_by_name(
    const Longident::t* lid, const t* env) {
  return Lookup::lookup_class(false, false, here(), lid, env);
}
std::pair<const Path::t*, const Types::class_type_declaration*> find_cltype_by_name(
    const Longident::t* lid, const t* env) {
  return Lookup::lookup_cltype(false, false, here(), lid, env);
}
const Types::constructor_description* find_constructor_by_name(const Longident::t* lid,
                                                               const t* env) {
  // The usage is there because the signature asks for one. The first candidate's action still
  // runs, but it carries `use` as false, so the constructor is not marked as constructed.
  return Lookup::lookup_constructor(false, false, here(), constructor_usage::Constr_construct,
                                    lid, env);
}
const Types::label_description* find_label_by_name(const Longident::t* lid, const t* env) {
  // Label_read likewise just fills the parameter, since use_label receives `use` as false.
  return Lookup::lookup_label(false, false, here(), label_usage::Label_read, lid, env);
}

}  // namespace tavik::Env
