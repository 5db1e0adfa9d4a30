// Module components and their maker, alias scraping, functor applications, addresses, and the
// stores the maker uses.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parsing/builtin_attributes.h"
#include "typing/btype.h"
#include "typing/datarepr.h"
#include "typing/env_add.h"
#include "typing/env_modules.h"
#include "typing/persistent_env.h"
#include "typing/shape.h"
#include "utils/exn.h"

namespace tavik::Env {

namespace {

using detail::arena;
using detail::mk;

// Nothing is computed at this point. The description stays in the arena until get_address forces
// the cell, so building the components of a large structure costs no address lookups.
const address_lazy* unforced(const address_unforced* u) {
  return Lazy_backtrack::create<const address_unforced*, const address*>(arena(), u);
}
// A primitive has no address: translation must never ask for it.
const address_lazy* no_address() {
  // Created as already failed, so forcing the cell raises Not_found. components_of_functor_appl
  // uses the same cell for the result of an application written in a path.
  return Lazy_backtrack::create_failed<const address_unforced*, const address*>(
      arena(), std::make_exception_ptr(Not_found()));
}
// The path is resolved when the address is forced, in the environment captured here. Callers must
// therefore pass the environment in which `p` was written, not a later one where a name may have
// been rebound.
const address_lazy* alias_address(const t* env, const Path::t* p) {
  return unforced(mk(Module_alias{.env = env, .path = p}));
}

bool is_primitive(const Types::value_description* d) {
  return d->val_kind->kind == Types::Val_primitive::kind_v;
}

using detail::current_unit_name;

}  // namespace

// The strings handed to the callback are copied into the arena because the returned list outlives
// this call. The pairs keep the order in which the map is iterated.
alert_map alerts_of_attributes(const Types::attributes& attrs) {
  std::vector<std::pair<arena_string, arena_string>> out;
  Builtin_attributes::alerts_of_attrs(attrs).iter(
      [&out](const std::string& k, const std::string& v) {
        out.emplace_back(arena().make_string(k), arena().make_string(v));
      });
  return arena().make_list(out);
}

// ---- Addresses ----

const address_lazy* forced_address(const Ident::t* id) {
  // An identifier is its own address, so the cell starts out forced and the switch in get_address
  // needs no case for it.
  return Lazy_backtrack::create_forced<const address_unforced*, const address*>(
      arena(), mk(Address_ident{.id = id}));
}

// Forces outward through the parents: a projection first forces its parent and then adds its own
// position, while an alias takes the address of its target. For a value at position 2 of a
// submodule at position 0 of M, the result is Address_dot(Address_dot(M, 0), 2). A Not_found from
// a failed cell on the way passes to the caller.
const address* get_address(const address_lazy* a) {
  return Lazy_backtrack::force(
      [](const address_unforced* u) -> const address* {
        switch (u->kind) {
          case Projection::kind_v: {
            const auto* p = as<Projection>(u);
            return mk(Address_dot{.parent = get_address(p->parent), .position = p->position});
          }
          case Module_alias::kind_v: {
            const auto* m = as<Module_alias>(u);
            return find_module_address(m->path, m->env);
          }
        }
        Layout::bad_kind();
      },
      a);
}

// Primitives are singled out here just as in structure_components_of; the two must agree, or a
// primitive would be addressable by one route and not by the other.
const address_lazy* value_declaration_address(const t*, const Ident::t* id,
                                              const Types::value_description* decl) {
  return is_primitive(decl) ? no_address() : forced_address(id);
}
const address_lazy* extension_declaration_address(const t*, const Ident::t* id,
                                                  const Types::extension_constructor*) {
  return forced_address(id);
}
const address_lazy* class_declaration_address(const t*, const Ident::t* id,
                                              const Types::class_declaration*) {
  return forced_address(id);
}
// A present module has a runtime value of its own and is addressed by its identifier. An absent
// one must be an alias and borrows the address of its target, looked up in `env`; an absent module
// of another type breaks the invariant and raises Assert_failure.
const address_lazy* module_declaration_address(const t* env, const Ident::t* id,
                                               Types::module_presence presence,
                                               const Subst::lazy_module_declaration* md) {
  if (presence == Types::module_presence::Mod_present) return forced_address(id);
  if (const auto* a = dyn_as<Subst::Lmty_alias>(md->mdl_type)) return alias_address(env, a->path);
  throw Assert_failure("typing/env", 1682, 13);
}

// ---- Components ----

const module_components* components_of_module(alert_map alerts, const Types::Uid& uid,
                                              const t* env, const Subst::t* psub,
                                              const Path::t* path, const address_lazy* addr,
                                              const Subst::lazy_module_type* mty,
                                              const Shape::t* shape) {
  // The arguments are stored unevaluated: `mty` has not been through `psub` and is meant to be
  // read in `env`. components_of_module_maker applies the substitution when the components are
  // first wanted, so a module nobody looks into is never expanded.
  const components_maker* cm = mk(components_maker{env, psub, path, addr, mty, shape});
  return mk(module_components{
      alerts, uid,
      Lazy_backtrack::create<const components_maker*, components_result>(arena(), cm)});
}

// Runs the maker through the lazy cell. An Error result (abstract or alias) can come from a lookup
// that found nothing, so it may depend on which interfaces can be loaded at the time; while
// loading is forbidden, the force is therefore given the log kept in that load state.
components_result get_components_res(const module_components* mc) {
  auto maker = [](const components_maker* cm) { return components_of_module_maker_ref(cm); };
  const Persistent_env::load_state& st = Persistent_env::can_load_zqis(persistent_env());
  if (const auto* f = std::get_if<Persistent_env::Loading_forbidden>(&st))
    return Lazy_backtrack::force_logged(f->log, maker, mc->comps);
  return Lazy_backtrack::force(maker, mc->comps);
}

// Abstract modules and unresolved aliases come back as an empty structure, so callers see no
// components instead of a failure. Use get_components_res when the reason matters.
components_repr get_components(const module_components* mc) {
  components_result r = get_components_res(mc);
  if (r.is_ok()) return r.value();
  return Comps_structure{empty_structure()};
}

// Pairs each item with its path below `root` and extends `sub` so that the signature's own
// identifiers map to those paths. With root M and items `type t` and `val x : t`, the paths are
// M.t and M.x, and t becomes M.t in the type of x. The substitution is complete only after the
// loop, so apply the returned one to the items, never a partial one.
std::pair<std::vector<std::pair<const Subst::lazy_sig_item*, const Path::t*>>, const Subst::t*>
prefix_idents(const Path::t* root, const Subst::t* sub, const Subst::lazy_signature* sg) {
  std::vector<std::pair<const Subst::lazy_sig_item*, const Path::t*>> out;
  const Subst::t* s = sub;
  for (const Subst::lazy_sig_item* item : Subst::force_signature_once(sg)) {
    auto bind = [&](const Ident::t* id) {
      const Path::t* p = Path::dot(root, Ident::name(id));
      out.emplace_back(item, p);
      return p;
    };
    switch (item->kind) {
      case Subst::Lsig_value::kind_v:
        // Types cannot mention a value, so it gets a path but no entry in the substitution.
        bind(as<Subst::Lsig_value>(item)->id);
        break;
      case Subst::Lsig_type::kind_v: {
        const Ident::t* id = as<Subst::Lsig_type>(item)->id;
        s = Subst::add_type_path(Path::ident(id), bind(id), s);
        break;
      }
      case Subst::Lsig_typext::kind_v: {
        const Ident::t* id = as<Subst::Lsig_typext>(item)->id;
        s = Subst::add_type_path(Path::ident(id), bind(id), s);
        break;
      }
      case Subst::Lsig_class::kind_v: {
        const Ident::t* id = as<Subst::Lsig_class>(item)->id;
        s = Subst::add_type_path(Path::ident(id), bind(id), s);
        break;
      }
      case Subst::Lsig_class_type::kind_v: {
        const Ident::t* id = as<Subst::Lsig_class_type>(item)->id;
        s = Subst::add_type_path(Path::ident(id), bind(id), s);
        break;
      }
      case Subst::Lsig_module::kind_v: {
        const Ident::t* id = as<Subst::Lsig_module>(item)->id;
        s = Subst::add_module_path(Path::ident(id), bind(id), s);
        break;
      }
      case Subst::Lsig_modtype::kind_v: {
        const Ident::t* id = as<Subst::Lsig_modtype>(item)->id;
        // Module types are replaced by a module type expression, not by a path, so the new path is
        // wrapped in Mty_ident.
        const Path::t* p = bind(id);
        s = Subst::add_modtype_path(Path::ident(id), mk(Types::Mty_ident{.path = p}), s);
        break;
      }
    }
  }
  return {std::move(out), s};
}

namespace {

// The eight maps of a structure while the maker fills them, by name in byte order.
// Names keyed as interned (the frozen maps hold them so), ordered by text.
struct by_text {
  bool operator()(interned_string a, interned_string b) const { return a.view() < b.view(); }
};
template <class R>
using builder_map = std::map<interned_string, R, by_text>;

// Mutable staging area for one structure. Single-valued maps are filled by assignment, so a later
// item of the same name replaces an earlier one; constructors and labels accumulate, because
// type-directed lookup can still need the shadowed ones.
struct structure_builder {
  builder_map<const value_data*> values;
  builder_map<std::vector<const constructor_data*>> constructors;  // oldest first
  builder_map<std::vector<const Types::label_description*>> labels;
  builder_map<const type_data*> types;
  builder_map<const module_data*> modules;
  builder_map<const modtype_data*> module_types;
  builder_map<const class_data*> classes;
  builder_map<const cltype_data*> class_types;

  template <class R>
  static name_map<R> freeze(const builder_map<R>& m) {
    std::vector<std::pair<interned_string, R>> b(m.begin(), m.end());
    return {arena().make_list(b)};
  }
  // Each name's data newest first.
  template <class R>
  static name_map<arena_list<R>> freeze(const builder_map<std::vector<R>>& m) {
    std::vector<std::pair<interned_string, arena_list<R>>> b;
    b.reserve(m.size());
    for (const auto& [k, v] : m) {
      // Reversed so that the head of the list is the latest definition. If two record types
      // declare a label x, the vector holds [first.x, second.x] and the frozen list [second.x,
      // first.x].
      std::vector<R> newest_first(v.rbegin(), v.rend());
      b.emplace_back(k, arena().make_list(newest_first));
    }
    return {arena().make_list(b)};
  }
  // Copies the eight maps into arena lists; the result keeps no reference to the builder, which
  // can then be destroyed.
  const structure_components* get() const {
    return mk(structure_components{freeze(values), freeze(constructors), freeze(labels),
                                   freeze(types), freeze(modules), freeze(module_types),
                                   freeze(classes), freeze(class_types)});
  }
};

// Does two jobs in one pass: it returns the description kept with the type, and it files the
// constructors or labels in `sb` under their own names. `decl` must already be substituted, since
// the descriptions are built from it and from the full `path`.
const type_descriptions* descriptions_of(const Path::t* path, const Types::type_declaration* decl,
                                         structure_builder& sb) {
  switch (decl->type_kind->kind) {
    case Types::Type_abstract::kind_v:
      return constant_node<Type_abstract>();
    case Types::Type_open::kind_v:
      return constant_node<Type_open>();
    case Types::Type_variant::kind_v: {
      std::vector<const Types::constructor_description*> cstrs;
      for (const auto& [cid, desc] :
           Datarepr::constructors_of_type(current_unit_name(), path, decl)) {
        cstrs.push_back(desc);
        // The address is nullopt because an ordinary constructor is no field of the module block.
        // Extension constructors, filed in the same map, do carry one.
        sb.constructors[desc->cdesc_name].push_back(
            mk(constructor_data{desc, std::nullopt, Shape::leaf(desc->cdesc_uid)}));
      }
      return mk(Type_variant{.cstrs = arena().make_list(cstrs),
                             .repr = as<Types::Type_variant>(decl->type_kind)->repr});
    }
    case Types::Type_record::kind_v: {
      std::vector<const Types::label_description*> labels;
      for (const auto& [lid, desc] : Datarepr::labels_of_type(path, decl)) {
        labels.push_back(desc);
        sb.labels[desc->ldesc_name].push_back(desc);
      }
      return mk(Type_record{.labels = arena().make_list(labels),
                            .repr = as<Types::Type_record>(decl->type_kind)->repr});
    }
  }
  Layout::bad_kind();
}

components_result structure_components_of(const components_maker* cm,
                                          const Subst::lazy_signature* sig) {
  auto [items, sub] = prefix_idents(cm->path, cm->subst, sig);
  structure_builder sb;
  // Grows with the types, modules and module types of the signature under their original
  // identifiers. Submodule types and aliases are stored unsubstituted, so they have to be resolved
  // here and not in cm->env alone.
  const t* running = cm->env;
  int pos = 0;
  // Takes the next slot of the module block, so it must be called exactly once for each item that
  // exists at run time, in signature order. For `external a`, `val b`, `type t`, a present `module
  // N` and `val c`, the positions are b 0, N 1 and c 2; a and t take none.
  auto next_address = [&]() {
    return unforced(mk(Projection{.parent = cm->address, .position = pos++}));
  };
  const Subst::scoping rescope = Subst::Scope_rescope{Path::scope(cm->path)};
  auto proj = [&](Shape::Item::t item) { return Shape::proj(std::nullopt, cm->shape, item); };
  for (const auto& [item, path] : items) {
    switch (item->kind) {
      case Subst::Lsig_value::kind_v: {
        const auto* v = as<Subst::Lsig_value>(item);
        const Types::value_description* d = Subst::value_description(sub, v->decl);
        const address_lazy* a = is_primitive(d) ? no_address() : next_address();
        sb.values[Ident::name(v->id)] =
            mk(value_data{d, a, proj(Shape::Item::value(v->id))});
        break;
      }
      case Subst::Lsig_type::kind_v: {
        const auto* ty = as<Subst::Lsig_type>(item);
        const Types::type_declaration* d = Subst::type_declaration(sub, ty->decl);
        // Runs on the substituted declaration with the substituted path, so the name recorded is
        // the one seen from outside the structure, such as M.t and not the bare t.
        Btype::set_static_row_name(d, Subst::type_path(sub, Path::ident(ty->id)));
        const Shape::t* shape = proj(Shape::Item::type_(ty->id));
        sb.types[Ident::name(ty->id)] =
            mk(type_data{d, descriptions_of(path, d, sb), shape});
        // Stores the raw declaration, not `d`: within `running`, types are still written with the
        // signature's own identifiers.
        running = store_type_infos(shape, ty->id, ty->decl, running);
        break;
      }
      case Subst::Lsig_typext::kind_v: {
        const auto* x = as<Subst::Lsig_typext>(item);
        // An extension constructor is a value created at run time, hence the slot taken below,
        // unlike the constructors of a variant type.
        const Types::constructor_description* desc = Datarepr::extension_descr(
            current_unit_name(), path, Subst::extension_constructor(sub, x->ext));
        sb.constructors[Ident::name(x->id)].push_back(mk(constructor_data{
            desc, next_address(), proj(Shape::Item::extension_constructor(x->id))}));
        break;
      }
      case Subst::Lsig_module::kind_v: {
        const auto* m = as<Subst::Lsig_module>(item);
        const Subst::lazy_module_declaration* md =
            Subst::subst_lazy_module_decl(rescope, sub, m->decl);
        const address_lazy* a;
        // Presence decides whether a slot is used. An absent module takes none and leaves the
        // following positions unchanged; its alias path is resolved in `running` as it stands
        // before this module is added.
        if (m->presence == Types::module_presence::Mod_present) {
          a = next_address();
        } else if (const auto* al = dyn_as<Subst::Lmty_alias>(m->decl->mdl_type)) {
          a = alias_address(running, al->path);
        } else {
          throw Assert_failure("typing/env", 1806, 25);
        }
        const Shape::t* shape = proj(Shape::Item::module_(m->id));
        // Receives the raw module type together with `sub` and `running`, not the substituted
        // `md`. The submodule's maker scrapes the type in that environment and applies the
        // substitution itself; passing a substituted type would apply it twice.
        const module_components* comps =
            components_of_module(alerts_of_attributes(m->decl->mdl_attributes), m->decl->mdl_uid,
                                 running, sub, path, a, m->decl->mdl_type, shape);
        sb.modules[Ident::name(m->id)] = mk(module_data{md, comps, a, shape});
        // Comes after the components and address are built, so that both captured the environment
        // without this module, while the items that follow can refer to it.
        running = store_module(false, std::nullopt, m->id, a, m->presence, m->decl, shape, running);
        break;
      }
      case Subst::Lsig_modtype::kind_v: {
        const auto* m = as<Subst::Lsig_modtype>(item);
        const Shape::t* shape = proj(Shape::Item::module_type(m->id));
        sb.module_types[Ident::name(m->id)] =
            mk(modtype_data{Subst::subst_lazy_modtype_decl(rescope, sub, m->decl), shape});
        running = store_modtype(false, m->id, m->decl, shape, running);
        break;
      }
      case Subst::Lsig_class::kind_v: {
        const auto* c = as<Subst::Lsig_class>(item);
        sb.classes[Ident::name(c->id)] = mk(class_data{
            Subst::class_declaration(sub, c->decl), next_address(), proj(Shape::Item::class_(c->id))});
        break;
      }
      case Subst::Lsig_class_type::kind_v: {
        const auto* c = as<Subst::Lsig_class_type>(item);
        sb.class_types[Ident::name(c->id)] = mk(cltype_data{
            Subst::cltype_declaration(sub, c->decl), proj(Shape::Item::class_type(c->id))});
        break;
      }
    }
  }
  // Values, extension constructors, classes and class types never entered `running`: module types
  // and aliases of later items do not need them to be expanded.
  return Ok(components_repr(Comps_structure{sb.get()}));
}

// Parameter and result are substituted at once, not kept lazy, because they are later read without
// cm->env and cm->subst at hand: components_of_functor_appl adds just the parameter's
// substitution. The caches start empty and belong to this functor.
components_result functor_components_of(const components_maker* cm, const Subst::Lmty_functor* f) {
  const Subst::scoping rescope = Subst::Scope_rescope{Path::scope(cm->path)};
  const Types::functor_parameter* param;
  if (const auto* named = dyn_as<Subst::Lparam_named>(f->param)) {
    param = mk(Types::Param_named{
        .id = named->id,
        .mty = Subst::force_modtype(Subst::subst_lazy_modtype(rescope, cm->subst, named->mty))});
  } else {
    param = constant_node<Types::Param_unit>();
  }
  auto* fc = arena().make<functor_components>(functor_components{
      .param = param,
      .res = Subst::force_modtype(Subst::subst_lazy_modtype(rescope, cm->subst, f->res)),
      .shape = cm->shape,
      .cache = decltype(functor_components::cache)(17),
      .subst_cache = decltype(functor_components::subst_cache)(17)});
  return Ok(components_repr(Comps_functor{fc}));
}

}  // namespace

// Classifies the scraped type. A named module type left after scraping could not be expanded, so
// it counts as abstract; an alias left over has a target that was not found, and its path is
// returned for the caller to report or retry.
components_result components_of_module_maker(const components_maker* cm) {
  const Subst::lazy_module_type* mty = scrape_alias_lazy(cm->env, nullptr, cm->mty);
  switch (mty->kind) {
    case Subst::Lmty_ident::kind_v:
      return ::tavik::Error(components_failure(Comps_abstract{}));
    case Subst::Lmty_alias::kind_v:
      return ::tavik::Error(components_failure(Comps_alias{as<Subst::Lmty_alias>(mty)->path}));
    case Subst::Lmty_functor::kind_v:
      return functor_components_of(cm, as<Subst::Lmty_functor>(mty));
    case Subst::Lmty_signature::kind_v:
      return structure_components_of(cm, as<Subst::Lmty_signature>(mty)->sig);
  }
  Layout::bad_kind();
}

// Follows module type names and aliases until a signature or functor appears or a lookup fails, in
// which case the last type reached is returned as it is. `p0` is the path the result should be
// strengthened with, or null when no alias has been crossed.
const Subst::lazy_module_type* scrape_alias_lazy(const t* env, const Path::t* p0,
                                                 const Subst::lazy_module_type* mty) {
  switch (mty->kind) {
    case Subst::Lmty_ident::kind_v: {
      const Subst::lazy_module_type* expansion;
      try {
        expansion = find_modtype_expansion_lazy(as<Subst::Lmty_ident>(mty)->path, env);
      } catch (const Not_found&) {
        return mty;
      }
      return scrape_alias_lazy(env, p0, expansion);
    }
    case Subst::Lmty_alias::kind_v: {
      const Path::t* p = as<Subst::Lmty_alias>(mty)->path;
      const Subst::lazy_module_declaration* md;
      try {
        md = find_module_lazy(p, env, false);
      } catch (const Not_found&) {
        return mty;
      }
      // Passes `p`, not `p0`, so the last alias crossed wins. If A aliases B and B aliases C, the
      // signature is strengthened with C, and its types are equal to those of C.
      return scrape_alias_lazy(env, p, md->mdl_type);
    }
    case Subst::Lmty_signature::kind_v:
    case Subst::Lmty_functor::kind_v:
      return p0 ? strengthen_ref(true, env, mty, p0) : mty;
  }
  Layout::bad_kind();
}

// Starts with a null path, so a type that involves no alias comes back without strengthening.
const Types::module_type* scrape_alias(const t* env, const Types::module_type* mty) {
  return Subst::force_modtype(scrape_alias_lazy(env, nullptr, Subst::lazy_modtype(mty)));
}

const module_components* components_of_functor_appl(const Location::t& loc, const Path::t* f_path,
                                                    const functor_components* f_comp,
                                                    const Path::t* arg, const t* env) {
  // Keyed by the argument path alone, which is enough because the cache lives in the functor's own
  // components. Repeated uses of F(A) share one result, with the environment of the first.
  if (const module_components* const* c = f_comp->cache.find_opt(arg)) return *c;
  const Path::t* p = Path::apply(f_path, arg);
  const Subst::t* sub = Subst::identity;
  // A unit or unnamed parameter cannot occur in the result, so the identity substitution is
  // enough. For F(X : S) applied to A, X.t in the result becomes A.t.
  if (const auto* named = dyn_as<Types::Param_named>(f_comp->param); named && named->id)
    sub = Subst::add_module_path(Path::ident(*named->id), arg, Subst::identity);
  const Types::module_type* mty =
      Subst::modtype(Subst::Scope_rescope{Path::scope(p)}, sub, f_comp->res);
  // Needs the substituted type, which is why the substitution is applied eagerly above and
  // components_of_module then gets the identity. If the check raises, nothing has been cached and
  // a later attempt checks again.
  check_well_formed_module_ref(env, loc, "the signature of " + Path::name(p), mty);
  const Shape::t* shape =
      Shape::app(std::nullopt, f_comp->shape, shape_of_path(Shape::Sig_component_kind::t::Module, env)(arg));
  const module_components* comps =
      components_of_module({}, Shape::Uid::internal, env, Subst::identity, p, no_address(),
                           Subst::lazy_modtype(mty), shape);
  f_comp->cache.add(arg, comps);
  return comps;
}

}  // namespace tavik::Env
