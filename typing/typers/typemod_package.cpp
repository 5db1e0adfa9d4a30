// The module types of package types.
#include "tavik/typing/typers/typemod_package.h"

#include <unordered_map>

#include "tavik/parsing/longident.h"
#include "tavik/typing/algebra/ctype.h"
#include "tavik/typing/declarations/typetexp_scopes.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/inclusion/includemod_check.h"
#include "tavik/typing/inclusion/mtype.h"
#include "tavik/typing/typers/typemod_errors.h"
#include "tavik/typing/typers/typemod_modexpr.h"
#include "tavik/typing/typers/typemod_modtypes.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/subst.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Typemod {

using Typing_arena::arena;

Types::signature package_constraints_sig(const Env::t* env, const Location::t& loc,
                                         Types::signature sg,
                                         const std::vector<flat_constraint>& constraints) {
  std::vector<const Types::signature_item*> items;
  items.reserve(sg.size());
  for (const Types::signature_item* item : sg) {
    if (const auto* st = dyn_as<Types::Sig_type>(item); st && st->decl->type_params.empty()) {
      const flat_constraint* found = nullptr;
      for (const flat_constraint& c : constraints)
        if (c.first.size() == 1 && c.first[0] == st->id->name.view()) {
          found = &c;
          break;
        }
      if (found) {
        Types::type_declaration decl = *st->decl;
        decl.type_manifest = found->second;
        Types::Sig_type copy = *st;
        copy.decl = arena().make(std::move(decl));
        items.push_back(arena().make(std::move(copy)));
        continue;
      }
    } else if (const auto* sm = dyn_as<Types::Sig_module>(item)) {
      std::vector<flat_constraint> inner;
      for (const flat_constraint& c : constraints)
        if (c.first.size() > 1 && c.first[0] == sm->id->name.view())
          inner.emplace_back(std::vector<std::string>(c.first.begin() + 1, c.first.end()), c.second);
      Types::module_declaration md = *sm->decl;
      md.md_type = package_constraints(env, loc, md.md_type, inner);
      Types::Sig_module copy = *sm;
      copy.decl = arena().make(std::move(md));
      items.push_back(arena().make(std::move(copy)));
      continue;
    }
    items.push_back(item);
  }
  return arena().make_list(items);
}

const Types::module_type* package_constraints(const Env::t* env, const Location::t& loc,
                                              const Types::module_type* mty,
                                              const std::vector<flat_constraint>& constraints) {
  if (constraints.empty()) return mty;
  const Types::module_type* scraped = Mtype::scrape(env, mty);
  switch (scraped->kind) {
    case Types::Mty_signature::kind_v:
      return arena().make(Types::Mty_signature{
          .sig = package_constraints_sig(env, loc, as<Types::Mty_signature>(scraped)->sig,
                                         constraints)});
    case Types::Mty_ident::kind_v:
      throw Error(loc, env,
                  Packed_module_type_refers_to_missing{.path = as<Types::Mty_ident>(scraped)->path});
    case Types::Mty_functor::kind_v:
    case Types::Mty_alias::kind_v: break;
  }
  TAVIK_ASSERT(!"Typemod.package_constraints: a package names a functor or an alias");
  return mty;
}

const Types::module_type* modtype_of_package(
    const Env::t* env, const Location::t& loc, const Path::t* p,
    arena_list<std::pair<const Longident::t*, Types::type_expr*>> constraints) {
  std::vector<flat_constraint> flat;
  flat.reserve(constraints.size());
  for (const auto& [lid, ty] : constraints)
    flat.emplace_back(Longident::flat({}, lid), Subst::type_expr(Subst::identity, ty));
  const Types::module_type* mty =
      package_constraints(env, loc, arena().make(Types::Mty_ident{.path = p}), flat);
  return Subst::modtype(Subst::Scope_keep{}, Subst::identity, mty);
}

// ---- Paths of constrained types ----

const Path::t* extend_path(const Path::t* path, const Longident::t* lid) {
  check_stack();
  switch (lid->kind) {
    case Longident::Lid_simple::kind_v:
      return Path::dot(path, as<Longident::Lid_simple>(lid)->name.view());
    case Longident::Lid_dot::kind_v: {
      const auto* d = as<Longident::Lid_dot>(lid);
      return Path::dot(extend_path(path, d->prefix), d->name.view());
    }
    case Longident::Lid_apply::kind_v: break;
  }
  TAVIK_ASSERT(!"Typemod.extend_path: a package constraint names a functor application");
  return path;
}

namespace {

using names_to_ids = std::unordered_map<std::string_view, const Ident::t*>;

const Ident::t* package_find_name(const names_to_ids& names, std::string_view name) {
  auto it = names.find(name);
  if (it == names.end()) throw Not_found();
  return it->second;
}

// The path of lid in a signature: its last name among `last` (the types, or the modules for a
// prefix), its prefix through the modules.
const Path::t* package_path_in(const names_to_ids& last, const names_to_ids& modules,
                               const Longident::t* lid) {
  check_stack();
  switch (lid->kind) {
    case Longident::Lid_simple::kind_v:
      return Path::ident(package_find_name(last, as<Longident::Lid_simple>(lid)->name.view()));
    case Longident::Lid_dot::kind_v: {
      const auto* d = as<Longident::Lid_dot>(lid);
      return Path::dot(package_path_in(modules, modules, d->prefix), d->name.view());
    }
    case Longident::Lid_apply::kind_v: break;
  }
  TAVIK_ASSERT(!"Typemod.lookup_type_in_sig: a package constraint names a functor application");
  throw Not_found();
}

}  // namespace

std::function<const Path::t*(const Longident::t*)> lookup_type_in_sig(const Types::signature& sg) {
  names_to_ids types;
  names_to_ids modules;
  for (const Types::signature_item* item : sg) {
    if (const auto* st = dyn_as<Types::Sig_type>(item))
      types.insert_or_assign(st->id->name.view(), st->id);
    else if (const auto* sm = dyn_as<Types::Sig_module>(item))
      modules.insert_or_assign(sm->id->name.view(), sm->id);
  }
  return [types = std::move(types), modules = std::move(modules)](const Longident::t* lid) {
    return package_path_in(types, modules, lid);
  };
}

// ---- Packing ----

std::pair<const Typedtree::module_expr*, package_constraint_list> type_package(
    const Env::t* env, const Parsetree::module_expr* smod, const Path::t* path,
    const package_constraint_list& constraints) {
  // The module is typed one level deeper, so that its own types are younger than anything the
  // constraints may be unified with outside.
  Ctype::begin_def();
  const Typetexp::narrowed outer_vars = Typetexp::narrow();
  const Typedtree::module_expr* modl = type_module(env, smod);
  const int scope = Ctype::create_scope();
  Typetexp::widen(outer_vars);
  package_constraint_list exported;
  if (!constraints.empty()) {
    std::function<const Path::t*(const Longident::t*)> lookup;
    const Typedtree::module_expr* inner = modl;
    if (const auto* c = dyn_as<Typedtree::Tmod_constraint>(modl->mod_desc);
        c && c->constraint->kind == Typedtree::Tmodtype_implicit::kind_v)
      inner = c->mod;
    if (const auto* id = dyn_as<Typedtree::Tmod_ident>(inner->mod_desc)) {
      lookup = [p = id->path](const Longident::t* lid) { return extend_path(p, lid); };
    } else {
      Types::signature sg = extract_sig_open(env, modl->mod_loc, modl->mod_type);
      auto [renamed, shapes, newenv] =
          Env::enter_signature_and_shape(scope, Shape::Map::empty, nullptr, sg, env);
      lookup = lookup_type_in_sig(renamed);
      env = newenv;
    }
    exported.reserve(constraints.size());
    for (const auto& [lid, ty] : constraints) {
      const Path::t* p;
      try {
        p = lookup(lid);
      } catch (const Not_found&) {
        continue;
      }
      const Types::type_declaration* decl = Env::find_type_opt(p, env);
      if (!decl || !decl->type_params.empty()) continue;
      exported.emplace_back(
          lid, Btype::newgenty(Types::make_desc(Types::Tconstr{
                   .path = p,
                   .args = {},
                   .abbrev = arena().make<Types::abbrev_memo_cell>(
                       constant_node<Types::Memo_empty>())})));
    }
  }
  Ctype::end_def();
  const Types::module_type* mty =
      constraints.empty()
          ? arena().make(Types::Mty_ident{.path = path})
          : modtype_of_package(env, modl->mod_loc, path, arena().make_list(exported));
  for (const auto& [lid, ty] : exported) {
    try {
      Ctype::unify(env, ty, Ctype::newvar());
    } catch (const Ctype::Unify&) {
      throw Error(modl->mod_loc, env, Type_not_exportable{.lid = lid, .type = ty});
    }
  }
  return {wrap_constraint(env, /*mark=*/true, modl, mty,
                          constant_node<Typedtree::Tmodtype_implicit>()),
          std::move(exported)};
}

// ---- Subtyping ----

bool package_subtype(const Env::t* env, const Path::t* p1,
                     arena_list<std::pair<const Longident::t*, Types::type_expr*>> constraints1,
                     const Path::t* p2,
                     arena_list<std::pair<const Longident::t*, Types::type_expr*>> constraints2) {
  // A constraint whose type has free variables says nothing that holds of every instance.
  auto modtype_of = [env](const Path::t* p,
                          arena_list<std::pair<const Longident::t*, Types::type_expr*>> cs) {
    std::vector<std::pair<const Longident::t*, Types::type_expr*>> closed;
    for (const auto& c : cs)
      if (Ctype::free_variables(std::nullopt, c.second).empty()) closed.push_back(c);
    return modtype_of_package(env, Location::none, p, arena().make_list(closed));
  };
  const Types::module_type* mty1;
  const Types::module_type* mty2;
  try {
    mty2 = modtype_of(p2, constraints2);
    mty1 = modtype_of(p1, constraints1);
  } catch (const Error& e) {
    if (e.err->kind == error::kind_t::Packed_module_type_refers_to_missing) return false;
    throw;
  }
  try {
    return Includemod::modtypes(Location::none, env, Includemod::mark::Both, mty1, mty2)->kind ==
           Typedtree::Coerce_identity::kind_v;
  } catch (const Includemod::Error&) {
    return false;
  }
}

}  // namespace tavik::Typemod
