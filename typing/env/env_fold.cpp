// Bound names, folds over namespaces, summaries and the reduced form of environments.
#include "tavik/typing/env/env_fold.h"

#include <set>
#include <string>
#include <vector>

#include "tavik/parsing/location.h"
#include "tavik/typing/env/env_lookup.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/env/persistent_env.h"
#include "tavik/typing/types/subst.h"

namespace tavik::Env {

// ---- Bound names ----

namespace {
// The second argument to find_name_opt is the `use` flag, off here, so asking whether a name is
// bound is not recorded as a use of it. The answer rests on the presence of an entry alone,
// whatever that entry holds.
template <class T, class R>
bool bound_in(Name_table::wrap_fn<T, R> wrap, std::string_view name,
              const Name_table::t<T, R>& tbl) {
  return Name_table::find_name_opt(wrap, false, name, tbl).has_value();
}
}  // namespace

bool bound_value(std::string_view name, const t* env) {
  return bound_in(wrap_value, name, env->values);
}
bool bound_type(std::string_view name, const t* env) {
  return bound_in(wrap_identity<const type_data*>, name, env->types);
}
bool bound_modtype(std::string_view name, const t* env) {
  return bound_in(wrap_identity<const modtype_data*>, name, env->rare->module_types);
}
bool bound_class(std::string_view name, const t* env) {
  return bound_in(wrap_identity<const class_data*>, name, env->rare->classes);
}
bool bound_cltype(std::string_view name, const t* env) {
  return bound_in(wrap_identity<const cltype_data*>, name, env->rare->class_types);
}

// The environment's own table answers first, so a local module is found without a unit being
// looked for, even one that shares the current unit's name. Only a name missing from the table
// gets as far as the units.
bool bound_module(std::string_view name, const t* env) {
  if (bound_in(wrap_module, name, env->rare->modules)) return true;
  // Must come before find_pers_mod: otherwise asking about the unit being compiled would go
  // looking for an interface of that same unit.
  if (Current_unit::is(name)) return false;
  try {
    find_pers_mod(std::string(name), env);
    return true;
  } catch (const Not_found&) {
    // Only Not_found means "no such unit"; an error of another kind raised while finding it passes
    // through to the caller.
    return false;
  }
}

// ---- Folds ----

namespace {

// The structure components of the module lid names (Not_found when it names none); none for
// a functor. Components that cannot be computed are the empty structure.
const structure_components* components_for_fold(const Longident::t* lid, const t* env,
                                                const Path::t*& path) {
  // Both flags are off, so a failed lookup raises Not_found without a report, and the empty
  // location is not shown to anyone. `path` is set before the components are examined, so it holds
  // the module's path even when null is returned for a functor.
  auto [p, mc] = Lookup::lookup_module_components(false, false, Location::none, lid, env);
  path = p;
  components_repr r = get_components(mc);
  if (const auto* s = std::get_if<Comps_structure>(&r)) return s->comps;
  return nullptr;
}

// f(name, path, table data) over one namespace: the environment's table, or the map of the
// module's components.
template <class T, class R, class MapOf, class F>
void find_all(Name_table::wrap_fn<T, R> wrap, const Name_table::t<T, R>& table, MapOf map_of, F&& f,
              const Longident::t* lid, const t* env) {
  if (!lid) {
    // `f` works by side effect. The table's fold insists on an accumulator, so a dummy 0 is passed
    // in and handed back unchanged.
    Name_table::fold_name(
        wrap,
        [&f](interned_string name, const Name_table::found<T>& fd, int acc) {
          f(name, fd.first, fd.second);
          return acc;
        },
        table, 0);
    return;
  }
  const Path::t* root = nullptr;
  const structure_components* sc = components_for_fold(lid, env, root);
  if (!sc) return;
  // The map holds raw data, so `wrap` brings it to the form the table's entries have and `f` sees
  // one type from both sources. Paths are built on the module's own: folding over `M` gives `x`
  // the path `M.x`.
  for (const auto& [name, d] : map_of(sc).bindings) f(name, Path::dot(root, name), wrap(d));
}

// f(description) over constructors or labels: every description the table gives, or the first
// of each name of the module's components.
template <class D, class MapOf, class F>
void find_all_simple_list(const Component_table::t<D>& table, MapOf map_of, F&& f,
                          const Longident::t* lid, const t* env) {
  if (!lid) {
    Component_table::fold_name(
        [&f](const D& d, int acc) {
          f(d);
          return acc;
        },
        table, 0);
    return;
  }
  const Path::t* root = nullptr;
  const structure_components* sc = components_for_fold(lid, env, root);
  if (!sc) return;
  // One name may carry several descriptions, as when two types of a module both have a constructor
  // `A`: the list for `A` then has two and only ds[0] is passed. The test for an empty list guards
  // that index.
  for (const auto& [name, ds] : map_of(sc).bindings)
    if (!ds.empty()) f(ds[0]);
}

// The declarations of a namespace whose data holds them as they are (types, classes, class
// types).
template <auto components, class D, class Table>
void fold_declarations(function_ref<void(interned_string, const Path::t*, D)> f, const Table& table,
                       const Longident::t* lid, const t* env) {
  using data = std::remove_cvref_t<
      decltype(*(std::declval<const structure_components&>().*components).bindings[0].second)>;
  // The member pointer `components` does two jobs: it picks the map out of the module's
  // components, and the element type of that map gives `data`, the type of the table's entries.
  // The table passed in must therefore belong to the same namespace as the pointer.
  find_all(
      wrap_identity<const data*>, table,
      [](const structure_components* sc) -> const auto& { return sc->*components; },
      [&f](interned_string n, const Path::t* p, const data* d) { f(n, p, d->declaration); }, lid,
      env);
}

}  // namespace

namespace detail {

void fold_values(named_visitor<const Types::value_description*> f, const Longident::t* lid,
                 const t* env) {
  find_all(
      wrap_value, env->values,
      [](const structure_components* sc) -> const auto& { return sc->values; },
      [&f](interned_string n, const Path::t* p, const value_entry& e) {
        // Entries bound as unbound have no description to pass and are skipped, so a name for
        // which bound_value answers true may be absent from this fold.
        if (const auto* b = std::get_if<Value_bound>(&e)) f(n, p, b->data->description);
      },
      lid, env);
}

void fold_types(named_visitor<const Types::type_declaration*> f, const Longident::t* lid,
                const t* env) {
  fold_declarations<&structure_components::types>(f, env->types, lid, env);
}

void fold_modtypes(named_visitor<const Types::modtype_declaration*> f, const Longident::t* lid,
                   const t* env) {
  find_all(
      wrap_identity<const modtype_data*>, env->rare->module_types,
      [](const structure_components* sc) -> const auto& { return sc->module_types; },
      [&f](interned_string n, const Path::t* p, const modtype_data* d) {
        // Module type declarations are stored in a lazy form; each one visited is forced here
        // because the visitor takes a plain declaration.
        f(n, p, Subst::force_modtype_decl(d->declaration));
      },
      lid, env);
}

void fold_classes(named_visitor<const Types::class_declaration*> f, const Longident::t* lid,
                  const t* env) {
  fold_declarations<&structure_components::classes>(f, env->rare->classes, lid, env);
}

void fold_cltypes(named_visitor<const Types::class_type_declaration*> f, const Longident::t* lid,
                  const t* env) {
  fold_declarations<&structure_components::class_types>(f, env->rare->class_types, lid, env);
}

void fold_modules(named_visitor<const Types::module_declaration*> f, const Longident::t* lid,
                  const t* env) {
  // The two sources need different treatment: what wrap_module makes of a module's component is
  // taken to be a Module_local, while the environment's table may also hold persistent and unbound
  // entries.
  if (lid) {
    find_all(
        wrap_module, env->rare->modules,
        [](const structure_components* sc) -> const auto& { return sc->modules; },
        [&f](interned_string n, const Path::t* p, const module_entry& e) {
          f(n, p, Subst::force_module_decl(std::get<Module_local>(e).data->declaration));
        },
        lid, env);
    return;
  }
  Name_table::fold_name(
      wrap_module,
      [&f, env](interned_string name, const Name_table::found<module_entry>& fd, int acc) {
        // Stays null for an entry bound as unbound and for a unit absent from the cache; both are
        // passed over below without calling `f`.
        const module_data* data = nullptr;
        if (const auto* l = std::get_if<Module_local>(&fd.second)) {
          data = l->data;
        } else if (std::holds_alternative<Module_persistent>(fd.second)) {
          // Only units already loaded: the fold never loads one.
          if (auto cached =
                  Persistent_env::find_in_cache(loaded_units_of(env), std::string(name.view())))
            data = *cached;
        }
        if (data) f(name, fd.first, Subst::force_module_decl(data->declaration));
        return acc;
      },
      env->rare->modules, 0);
}

void fold_constructors(function_ref<void(const Types::constructor_description*)> f,
                       const Longident::t* lid, const t* env) {
  find_all_simple_list(
      env->rare->constructors,
      [](const structure_components* sc) -> const auto& { return sc->constructors; },
      [&f](const constructor_data* d) { f(d->description); }, lid, env);
}

void fold_labels(function_ref<void(const Types::label_description*)> f, const Longident::t* lid,
                 const t* env) {
  // The label table holds the descriptions themselves, so nothing has to be unwrapped, unlike
  // constructors, whose data carries the description as a field.
  find_all_simple_list(
      env->rare->labels, [](const structure_components* sc) -> const auto& { return sc->labels; },
      [&f](const Types::label_description* d) { f(d); }, lid, env);
}

}  // namespace detail

// ---- Summaries ----

const summary* summary_of(const t* env) {
  // Without local constraints the stored summary is returned as it is, with no new entry made.
  if (!has_local_constraints(env)) return env->summary;
  return make_summary(
      Summary_constraints{.previous = env->summary, .constraints = env->rare->local_constraints});
}

const t* keep_only_summary(const t* env) {
  // The cache is keyed by the address of the environment and holds one pair. Asking for A, A, B, A
  // builds three reduced forms: the second request is a hit, the last is not, since B has replaced
  // A.
  if (env == *last_env) return *last_reduced_env;
  // A copy is taken because the fields are then written in place, which must not touch the shared
  // empty environment.
  t* reduced = detail::copy_env(empty());
  reduced->summary = env->summary;
  detail::set_constraints_and_flags(reduced, env->rare->local_constraints, env->rare->flags);
  *last_env = env;
  *last_reduced_env = reduced;
  return reduced;
}

const t* env_of_only_summary(
    const std::function<const t*(const summary*, const Subst::t*)>& rebuild, const t* env) {
  // `rebuild` may hand out an environment that others hold too, so the constraints and flags are
  // set on a copy. They are read from `env` itself, where keep_only_summary has kept them.
  t* e = detail::copy_env(rebuild(env->summary, Subst::identity));
  detail::set_constraints_and_flags(e, env->rare->local_constraints, env->rare->flags);
  return e;
}

const t* filter_non_loaded_persistent(function_ref<bool(const Ident::t*)> keep, const t* env) {
  std::set<std::string, std::less<>> to_remove;
  Name_table::fold_name(
      wrap_module,
      [&](interned_string name, const Name_table::found<module_entry>& fd, int acc) {
        // The tests run in this order so that `keep` is asked only about persistent entries whose
        // unit is not in the cache.
        if (std::holds_alternative<Module_persistent>(fd.second) &&
            !Persistent_env::find_in_cache(loaded_units_of(env), std::string(name.view())) &&
            !keep(Ident::create_persistent(name)))
          to_remove.emplace(name.view());
        return acc;
      },
      env->rare->modules, 0);
  // With nothing to drop, the caller gets the very same environment back, not a copy.
  if (to_remove.empty()) return env;
  // The entries above the deepest one dropped are rebuilt on what stays below it; walked
  // without recursion, since summaries grow with the source.
  std::vector<const summary*> above;
  // `base` is the summary just below the deepest entry dropped so far, and `rebuilt` counts the
  // entries of `above` that lie over it. For V1, A, V2, B, V3 (newest first) with A and B to go,
  // `above` ends as V1, V2, `rebuilt` as 2 and `base` as V3.
  size_t rebuilt = 0;
  const summary* base = env->summary;
  // Names are struck off this copy as their entries turn up, which lets the walk stop early;
  // `to_remove` itself is still needed for the module table.
  std::set<std::string, std::less<>> pending = to_remove;
  for (const summary* s = env->summary; !pending.empty() && s->kind != Summary_empty::kind_v;) {
    if (const auto* p = dyn_as<Summary_persistent>(s)) {
      auto it = pending.find(Ident::name(p->id).view());
      if (it != pending.end()) {
        pending.erase(it);
        s = base = p->previous;
        rebuilt = above.size();
        continue;
      }
    }
    above.push_back(s);
    s = previous_summary(s);
  }
  // Counts down from the deepest entry to the newest, each placed on the result of the step
  // before: V2 on V3, then V1 on that. Entries pushed after the last drop have an index of
  // `rebuilt` or more and stay shared, unchanged, below `base`.
  for (size_t i = rebuilt; i-- > 0;)
    base = map_summary([base](const summary*) { return base; }, above[i]);
  t* e = detail::copy_env(env);
  // The rare tables are reached through a pointer that `env` holds as well, so `e` takes its own
  // before the module table is replaced.
  rare_tables* r = detail::own_rare(e);
  for (const std::string& name : to_remove)
    r->modules = Name_table::remove(Ident::create_persistent(std::string_view(name)), r->modules);
  e->summary = base;
  return e;
}

}  // namespace tavik::Env
