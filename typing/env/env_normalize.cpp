// Normalisation of paths through module aliases, required globals, the copy of value types, and
// the iteration over reachable types.
#include "tavik/typing/env/env_normalize.h"

#include <memory>
#include <string>
#include <unordered_map>

#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/env/persistent_env.h"
#include "tavik/typing/types/subst.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"

namespace tavik::Env {

namespace {
// The continuations registered by the iteration and not handed out yet, oldest first.
std::vector<std::pair<const Path::t*, iter_cont>> pending_iterations;
}  // namespace

void reset_pending_iterations() { pending_iterations.clear(); }

// ---- Required globals ----

void reset_required_globals() { required_globals->clear(); }
const std::vector<const Ident::t*>& get_required_globals() { return *required_globals; }

void add_required_global(const Ident::t* id) {
  if (!Ident::global(id) || Clflags::transparent_modules) return;
  for (const Ident::t* g : *required_globals)
    if (Ident::same(g, id)) return;
  required_globals->insert(required_globals->begin(), id);
}

// ---- Normalisation ----

namespace {

const Path::t* normalize(bool lax, const t* env, const Path::t* path);

const Path::t* expand(bool lax, const t* env, const Path::t* path) {
  // Lax normalisation runs for the type algebra at every expansion that misses: its own miss
  // is no exception.
  const Subst::lazy_module_declaration* md = find_module_lazy_opt(path, env, true);
  if (!md) {
    const auto* i = dyn_as<Path::Path_ident>(path);
    if (lax || !i || !Ident::global(i->ident)) return path;
    throw Not_found();
  }
  const auto* alias = dyn_as<Subst::Lmty_alias>(md->mdl_type);
  if (!alias) return path;
  const Path::t* target = normalize(lax, env, alias->path);
  if (!lax && !Clflags::transparent_modules) {
    const Ident::t* id = Path::head(path);
    if (Ident::global(id) && !Ident::same(id, Path::head(target))) add_required_global(id);
  }
  return target;
}

const Path::t* normalize(bool lax, const t* env, const Path::t* path) {
  switch (path->kind) {
    case Path::Path_ident::kind_v:
      if (lax && Ident::global(as<Path::Path_ident>(path)->ident)) return path;
      return expand(lax, env, path);
    case Path::Path_dot::kind_v: {
      const auto* d = as<Path::Path_dot>(path);
      const Path::t* p = normalize(lax, env, d->prefix);
      return expand(lax, env, p == d->prefix ? path : Path::dot(p, d->name));
    }
    case Path::Path_apply::kind_v: {
      const auto* a = as<Path::Path_apply>(path);
      const Path::t* f = normalize(lax, env, a->functor);
      // Arguments are always normalised leniently.
      const Path::t* arg = normalize(true, env, a->argument);
      return expand(lax, env, f == a->functor && arg == a->argument ? path : Path::apply(f, arg));
    }
  }
  Layout::bad_kind();
}

}  // namespace

const Path::t* normalize_module_path(const std::optional<Location::t>& loc, const t* env,
                                     const Path::t* path) {
  try {
    return normalize(!loc, env, path);
  } catch (const Not_found&) {
    // Lax normalisation never misses.
    if (!loc) assert_failure(__FILE__, __LINE__);
    error(Missing_module{*loc, path, normalize(true, env, path)});
  }
}

namespace {
// An identifier as it is; p.s with p rewritten by f (p, s); an application is an internal
// error.
template <class F>
const Path::t* with_prefix(const Path::t* path, F&& f) {
  switch (path->kind) {
    case Path::Path_ident::kind_v: return path;
    case Path::Path_dot::kind_v: {
      const auto* d = as<Path::Path_dot>(path);
      const Path::t* p = f(d->prefix, d->name);
      return p == d->prefix ? path : Path::dot(p, d->name);
    }
    case Path::Path_apply::kind_v: assert_failure(__FILE__, __LINE__);
  }
  Layout::bad_kind();
}
}  // namespace

const Path::t* normalize_path_prefix(const std::optional<Location::t>& loc, const t* env,
                                     const Path::t* path) {
  return with_prefix(
      path, [&](const Path::t* p, interned_string) { return normalize_module_path(loc, env, p); });
}

const Path::t* normalize_type_path(const std::optional<Location::t>& loc, const t* env,
                                   const Path::t* path) {
  return with_prefix(path, [&](const Path::t* p, interned_string s) {
    // t.C, the inline record of a constructor: only the module part in front of t.
    if (Path::is_uident(s.view()) && !Path::is_uident(Path::last(p).view()))
      return normalize_path_prefix(loc, env, p);
    return normalize_module_path(loc, env, p);
  });
}

const Path::t* normalize_modtype_path(const t* env, const Path::t* path) {
  const Path::t* p = normalize_path_prefix(std::nullopt, env, path);
  for (;;) {
    const Subst::lazy_modtype_declaration* mtd;
    try {
      mtd = find_modtype_lazy(p, env);
    } catch (const Not_found&) {
      return p;
    }
    if (!mtd->mtdl_type) return p;
    const auto* named = dyn_as<Subst::Lmty_ident>(*mtd->mtdl_type);
    if (!named) return p;
    p = normalize_path_prefix(std::nullopt, env, named->path);
  }
}

// ---- Copy of value types ----

std::function<const t*(const t*)> make_copy_of_types(const t* env0) {
  auto memo = std::make_shared<std::unordered_map<int64_t, Types::type_expr*>>(16);
  auto copy = [memo](Types::type_expr* ty) {
    const int64_t id = Types::get_id(ty);
    auto it = memo->find(id);
    if (it != memo->end()) return it->second;
    Types::type_expr* c = Subst::type_expr(Subst::identity, ty);
    memo->emplace(id, c);
    return c;
  };
  auto values = Name_table::map(
      [copy](const value_entry& e, bool made_below) -> value_entry {
        const auto* b = std::get_if<Value_bound>(&e);
        if (!b) return e;
        if (made_below) {
          // The mappings of value tables are all copies of types, and each makes its entry
          // afresh: one made by the copy below is held by nobody else and is copied again in
          // place, so that a look-up through n copies allocates once, not n times.
          auto* desc = const_cast<Types::value_description*>(b->data->description);
          desc->val_type = copy(desc->val_type);
          return e;
        }
        Types::value_description desc = *b->data->description;
        desc.val_type = copy(desc.val_type);
        value_data data = *b->data;
        data.description = detail::mk(desc);
        return Value_bound{detail::mk(data)};
      },
      env0->values);
  return [values](const t* env) -> const t* {
    t* e = detail::copy_env(env);
    e->values = values;
    e->summary = make_summary(Summary_copy_types{.previous = env->summary});
    return e;
  };
}

// ---- Iteration over reachable types ----

namespace {

// The structure components of a module; null for a functor.
const structure_components* structure_of(const module_components* comps) {
  components_repr r = get_components(comps);
  const auto* s = std::get_if<Comps_structure>(&r);
  return s ? s->comps : nullptr;
}

// Whether the components of a module bound as an alias can be visited without loading a unit:
// the chain of aliases must end at a module that is not one, every unit on the way already
// searched for.
bool alias_leads_to_module(const t* env, const Subst::lazy_module_type* mty) {
  while (const auto* alias = dyn_as<Subst::Lmty_alias>(mty)) {
    const Ident::t* head = Path::head(alias->path);
    if (Ident::persistent(head) &&
        !Persistent_env::looked_up(loaded_units_of(env), std::string(Ident::name(head).view())))
      return false;
    try {
      mty = find_module_lazy(alias->path, env, false)->mdl_type;
    } catch (const Not_found&) {
      return false;
    }
  }
  return true;
}

// Shared by every continuation of one iteration.
using type_entry_visitor =
    std::shared_ptr<const std::function<void(const Path::t*, const Path::t*, const type_data*)>>;

void register_module(const type_entry_visitor& f, const Path::t* path, const Path::t* path2,
                     const module_components* comps) {
  iter_cont cont = [f, path, path2, comps] {
    if (std::optional<const components_maker*> cm =
            Lazy_backtrack::get_arg<const components_maker*>(comps->comps))
      if ((*cm)->mty->kind == Subst::Lmty_alias::kind_v &&
          !alias_leads_to_module((*cm)->env, (*cm)->mty))
        return;
    const structure_components* s = structure_of(comps);
    if (!s) return;
    for (const auto& [name, d] : s->types.bindings)
      (*f)(Path::dot(path, name), Path::dot(path2, name), d);
    for (const auto& [name, md] : s->modules.bindings)
      register_module(f, Path::dot(path, name), Path::dot(path2, name), md->components);
  };
  pending_iterations.emplace_back(path, std::move(cont));
}

void iter_env(const type_entry_visitor& f, const t* env) {
  Name_table::iter(
      wrap_identity<const type_data*>,
      [&f](const Ident::t* id, const Name_table::found<const type_data*>& fd) {
        (*f)(Path::ident(id), fd.first, fd.second);
      },
      env->types);
  Name_table::iter(
      wrap_module,
      [&f, env](const Ident::t* id, const Name_table::found<module_entry>& fd) {
        const module_data* data = nullptr;
        if (const auto* l = std::get_if<Module_local>(&fd.second)) {
          data = l->data;
        } else if (std::holds_alternative<Module_persistent>(fd.second)) {
          // Units already loaded only: the iteration never loads one.
          if (auto cached = Persistent_env::find_in_cache(loaded_units_of(env),
                                                          std::string(Ident::name(id).view())))
            data = *cached;
        }
        if (data) register_module(f, Path::ident(id), fd.first, data->components);
      },
      env->rare->modules);
}

}  // namespace

std::function<void(const t* env)> iter_types(type_visitor f) {
  auto g = std::make_shared<const type_entry_visitor::element_type>(
      [f = std::move(f)](const Path::t* p1, const Path::t* p2, const type_data* d) {
        f(p1, {p2, d->declaration});
      });
  return [g = std::move(g)](const t* env) { iter_env(g, env); };
}

std::vector<std::pair<const Path::t*, iter_cont>> run_iter_cont(const std::vector<iter_cont>& l) {
  pending_iterations.clear();
  try {
    for (const iter_cont& c : l) c();
  } catch (...) {
    pending_iterations.clear();
    throw;
  }
  std::vector<std::pair<const Path::t*, iter_cont>> out = std::move(pending_iterations);
  pending_iterations.clear();
  return out;
}

bool same_types(const t* env1, const t* env2) {
  return env1->types.current == env2->types.current && env1->types.layer == env2->types.layer &&
         env1->rare->modules.current == env2->rare->modules.current &&
         env1->rare->modules.layer == env2->rare->modules.layer;
}

Misc::Stdlib::String::Set used_persistent() {
  return Persistent_env::fold(
      persistent_env(),
      [](const std::string& name, const module_data*, Misc::Stdlib::String::Set acc) {
        return acc.add(name);
      },
      Misc::Stdlib::String::Set());
}

namespace {

// The modules a module path may denote: every local binding of its head's name, then the
// modules of that name inside each; units not loaded, unbound names and applications give none.
std::vector<std::pair<const Path::t*, const module_components*>> find_all_modules(
    const Path::t* path, const t* env) {
  std::vector<std::pair<const Path::t*, const module_components*>> out;
  switch (path->kind) {
    case Path::Path_ident::kind_v:
      for (const auto& [p, e] :
           Name_table::find_all(wrap_module, Ident::name(as<Path::Path_ident>(path)->ident).view(),
                                env->rare->modules))
        if (const auto* l = std::get_if<Module_local>(&e)) out.emplace_back(p, l->data->components);
      return out;
    case Path::Path_dot::kind_v: {
      const auto* d = as<Path::Path_dot>(path);
      for (const auto& [p, comps] : find_all_modules(d->prefix, env))
        if (const structure_components* s = structure_of(comps))
          if (const module_data* const* md = s->modules.find_opt(d->name.view()))
            out.emplace_back(Path::dot(p, d->name), (*md)->components);
      return out;
    }
    case Path::Path_apply::kind_v: return out;
  }
  Layout::bad_kind();
}

}  // namespace

std::vector<const Path::t*> find_shadowed_types(const Path::t* path, const t* env) {
  std::vector<const Path::t*> out;
  switch (path->kind) {
    case Path::Path_ident::kind_v:
      for (const auto& [p, d] :
           Name_table::find_all(wrap_identity<const type_data*>,
                                Ident::name(as<Path::Path_ident>(path)->ident).view(), env->types))
        out.push_back(p);
      return out;
    case Path::Path_dot::kind_v: {
      const auto* d = as<Path::Path_dot>(path);
      for (const auto& [p, comps] : find_all_modules(d->prefix, env))
        if (const structure_components* s = structure_of(comps))
          if (s->types.find_opt(d->name.view())) out.push_back(Path::dot(p, d->name));
      return out;
    }
    case Path::Path_apply::kind_v: return out;
  }
  Layout::bad_kind();
}

}  // namespace tavik::Env
