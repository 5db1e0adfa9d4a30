// Module components and their maker, alias scraping, functor applications, addresses, and the
// stores the maker uses.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavik/parsing/builtin_attributes.h"
#include "tavik/typing/env/env_add.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/env/persistent_env.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/datarepr.h"
#include "tavik/typing/types/shape.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/scratch.h"

namespace tavik::Env {

namespace {

using detail::arena;
using detail::mk;

// Makes the cell in the arena current at the call and computes nothing; get_address does the work
// described by u when the cell is first forced.
const address_lazy* unforced(const address_unforced* u) {
  return Lazy_backtrack::create<const address_unforced*, const address*>(arena(), u);
}
// A primitive has no address: translation must never ask for it.
const address_lazy* no_address() {
  // The cell starts out failed, so forcing it raises Not_found without entering the switch of
  // get_address. The components of functor applications take the same cell.
  return Lazy_backtrack::create_failed<const address_unforced*, const address*>(
      arena(), std::make_exception_ptr(Not_found()));
}
// Keeps env and p for later: the path is looked up by find_module_address when the address is
// forced, so an alias whose address nobody asks for costs no look-up here.
const address_lazy* alias_address(const t* env, const Path::t* p) {
  return unforced(mk(Module_alias{.env = env, .path = p}));
}

bool is_primitive(const Types::value_description* d) {
  return d->val_kind->kind == Types::Val_primitive::kind_v;
}

using detail::current_unit_name;

}  // namespace

alert_map alerts_of_attributes(const Types::attributes& attrs) {
  if (attrs.empty()) return {};  // what the empty list below would be, without making it
  std::vector<std::pair<arena_string, arena_string>> out;
  // The callback receives plain strings, while the map returned lives in the arena, so each name
  // and text is copied into the arena before the list is made.
  Builtin_attributes::alerts_of_attrs(attrs).iter(
      [&out](const std::string& k, const std::string& v) {
        out.emplace_back(arena().make_string(k), arena().make_string(v));
      });
  return arena().make_list(out);
}

// ---- Addresses ----

const address_lazy* forced_address(const Ident::t* id) {
  return Lazy_backtrack::create_forced<const address_unforced*, const address*>(
      arena(), mk(Address_ident{.id = id}));
}

// Forces the cell, and through it the cells it depends on. With M bound by an identifier, the item
// at position 2 of the submodule at position 1 of M becomes Address_dot{Address_dot{M, 1}, 2}:
// each Projection first forces its parent's cell, until an address that is already forced ends the
// recursion.
const address* get_address(const address_lazy* a) {
  return Lazy_backtrack::force(
      [a](const address_unforced* u) {
        // The result is remembered in the cell, so its nodes are made in the arena that owns the
        // cell and not in whichever one is current when somebody forces it.
        return Typing_arena::within(a->owner(), [u]() -> const address* {
          switch (u->kind) {
            case Projection::kind_v: {
              const auto* p = as<Projection>(u);
              return mk(Address_dot{.parent = get_address(p->parent), .position = p->position});
            }
            case Module_alias::kind_v: {
              // An alias has no position of its own: its address is that of the module it names,
              // looked up in the environment captured when the cell was made.
              const auto* m = as<Module_alias>(u);
              return find_module_address(m->path, m->env);
            }
          }
          Layout::bad_kind();
        });
      },
      a);
}

const address_lazy* value_declaration_address(const t*, const Ident::t* id,
                                              const Types::value_description* decl) {
  return is_primitive(decl) ? no_address() : forced_address(id);
}
const address_lazy* own_value_address(const Types::value_description* decl) {
  // Null is an answer, distinct from the failed cell of a primitive: whoever reads it must use the
  // value's own identifier as the address, and must not force it.
  return is_primitive(decl) ? no_address() : nullptr;
}
const address_lazy* extension_declaration_address(const t*, const Ident::t* id,
                                                  const Types::extension_constructor*) {
  return forced_address(id);
}
const address_lazy* class_declaration_address(const t*, const Ident::t* id,
                                              const Types::class_declaration*) {
  return forced_address(id);
}
// A present module is addressed by its own identifier. An absent one must have an alias as its
// type, taken as written with no name expanded, and borrows the address of the aliased module.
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
  // Stores the inputs of the computation as they are: no signature is expanded or substituted
  // here. That lets structure_components_of describe nested modules without descending into them.
  const components_maker* cm = mk(components_maker{env, psub, path, addr, mty, shape});
  return mk(module_components{
      alerts, uid,
      Lazy_backtrack::create<const components_maker*, components_result>(arena(), cm)});
}

components_result get_components_res(const module_components* mc) {
  // A kept unit's components may be forced between later units: they go with the unit.
  auto maker = [mc](const components_maker* cm) {
    return Typing_arena::within(mc->comps->owner(),
                                [cm] { return components_of_module_maker_ref(cm); });
  };
  // The loading state picks the way of forcing. While loading is forbidden, the force is recorded
  // in the state's log, because a unit that cannot be loaded now may make a computation fail that
  // would succeed later.
  const Persistent_env::load_state& st = Persistent_env::can_load_zqis(persistent_env());
  if (const auto* f = std::get_if<Persistent_env::Loading_forbidden>(&st))
    return Lazy_backtrack::force_logged(f->log, maker, mc->comps);
  return Lazy_backtrack::force(maker, mc->comps);
}

// Abstract module types and aliases that could not be followed both come out as a structure
// without items, so looking a name up in them simply misses. Callers that must tell these cases
// apart need get_components_res.
components_repr get_components(const module_components* mc) {
  components_result r = get_components_res(mc);
  if (r.is_ok()) return r.value();
  return Comps_structure{empty_structure()};
}

// For root M and a signature with type t and val x : t, out receives t with M.t and x with M.x, in
// signature order, and the result is sub extended with t to M.t. The items themselves are left
// unsubstituted; the caller applies the result to them.
const Subst::t* prefix_idents(const Path::t* root, const Subst::t* sub,
                              const Subst::lazy_signature* sg,
                              std::vector<std::pair<const Subst::lazy_sig_item*, const Path::t*>>& out) {
  const Subst::t* s = sub;
  for (const Subst::lazy_sig_item* item : Subst::force_signature_once(sg)) {
    auto bind = [&](const Ident::t* id) {
      const Path::t* p = Path::dot(root, Ident::name(id));
      out.emplace_back(item, p);
      return p;
    };
    switch (item->kind) {
      case Subst::Lsig_value::kind_v:
        // A value gets a dotted path but no entry in the substitution, which is extended here for
        // types, modules and module types.
        bind(as<Subst::Lsig_value>(item)->id);
        break;
      case Subst::Lsig_type::kind_v: {
        const Ident::t* id = as<Subst::Lsig_type>(item)->id;
        // bind both records the item in out and returns its path, so it must run exactly once per
        // item.
        s = Subst::add_type_path(Path::ident(id), bind(id), s);
        break;
      }
      case Subst::Lsig_typext::kind_v: {
        const Ident::t* id = as<Subst::Lsig_typext>(item)->id;
        // Extension constructors are entered as type paths, as are classes and class types below.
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
        // A module type identifier is replaced by a module type and not by a path, so the dotted
        // path is wrapped in an Mty_ident first.
        const Path::t* p = bind(id);
        s = Subst::add_modtype_path(Path::ident(id), mk(Types::Mty_ident{.path = p}), s);
        break;
      }
    }
  }
  return s;
}

namespace {

// The eight maps of a structure while the maker fills them: bindings in the order made, frozen
// into lists sorted by name text. A name bound twice keeps its last data in the maps of one
// binding per name, and all of them, newest first, in those of constructors and labels. Names
// are keyed as interned (the frozen maps hold them so); interned names are equal when their
// texts are.
template <class R>
using builder_list = std::vector<std::pair<interned_string, R>>;

struct structure_builder {
  builder_list<const value_data*> values;
  // Filled from two sources: the constructors of variant types, by descriptions_of, and extension
  // constructors, by structure_components_of.
  builder_list<const constructor_data*> constructors;
  builder_list<const Types::label_description*> labels;
  builder_list<const type_data*> types;
  builder_list<const module_data*> modules;
  builder_list<const modtype_data*> module_types;
  builder_list<const class_data*> classes;
  builder_list<const cltype_data*> class_types;

  // By text, equal names in the order bound. Most structures are small: an insertion sort
  // needs no buffer, where the library's stable sort allocates one.
  template <class R>
  static void sort(builder_list<R>& b) {
    // The order goes by text, which puts equal names side by side. The two freezing functions rely
    // on that, as they find equal names by comparing neighbours.
    auto by_text = [](const std::pair<interned_string, R>& x,
                      const std::pair<interned_string, R>& y) {
      return x.first.view() < y.first.view();
    };
    if (b.size() > 16) {
      std::stable_sort(b.begin(), b.end(), by_text);
      return;
    }
    // An entry moves left only past a strictly greater name, so equal names keep their binding
    // order, just as with the stable sort above. Without that, the last of a run would no longer
    // be the latest binding.
    for (size_t i = 1; i < b.size(); ++i)
      for (size_t j = i; j > 0 && by_text(b[j], b[j - 1]); --j) std::swap(b[j], b[j - 1]);
  }
  template <class R>
  static name_map<R> freeze(builder_list<R>& b) {
    if (b.empty()) return {};
    sort(b);
    // The last binding of each run of equal names.
    size_t kept = 0;
    // Compacts in place. From x=1, y=2, x=3, sorting gives x=1, x=3, y=2; the first x is skipped
    // because another follows, x=3 goes to slot 0 and y=2 to slot 1, and kept ends at 2. Since
    // kept never passes i, no entry is overwritten before it is read.
    for (size_t i = 0; i < b.size(); ++i)
      if (i + 1 == b.size() || !(b[i + 1].first == b[i].first)) b[kept++] = b[i];
    b.resize(kept);
    return {arena().make_list(b)};
  }
  template <class R>
  static name_map<arena_list<R>> freeze_all(builder_list<R>& b) {
    if (b.empty()) return {};
    sort(b);
    std::vector<std::pair<interned_string, arena_list<R>>> out;
    // Each round handles one run of equal names, from i up to but not including j. The run holds
    // at least b[i] itself, so j - i is never zero and the loop advances.
    for (size_t i = 0; i < b.size();) {
      size_t j = i;
      while (j < b.size() && b[j].first == b[i].first) ++j;
      R* newest_first = arena().list_storage<R>(j - i);
      // Fills the raw storage from its end to reverse the run. For two bindings, k = i goes to
      // index 1 and k = i + 1 to index 0, which puts the newest first. Every slot is constructed
      // before of_storage makes the list.
      for (size_t k = i; k < j; ++k) new (newest_first + (j - 1 - k)) R(b[k].second);
      out.emplace_back(b[i].first, arena_list<R>::of_storage(newest_first));
      i = j;
    }
    return {arena().make_list(out)};
  }
  // Freezing sorts the builder's lists in place and drops shadowed entries from some of them, so
  // the original binding order is gone afterwards. Call it once every item has been added.
  const structure_components* get() {
    return mk(structure_components{freeze(values), freeze_all(constructors), freeze_all(labels),
                                   freeze(types), freeze(modules), freeze(module_types),
                                   freeze(classes), freeze(class_types)});
  }
  void clear() {
    values.clear();
    constructors.clear();
    labels.clear();
    types.clear();
    modules.clear();
    module_types.clear();
    classes.clear();
    class_types.clear();
  }
};

// What the maker of a structure's components fills, lent by a scratch_lease so that its lists
// keep their memory from one maker to the next.
struct maker_scratch {
  std::vector<std::pair<const Subst::lazy_sig_item*, const Path::t*>> items;
  structure_builder sb;
  // Types already described in sb but not yet added to the running environment, each with the
  // shape it will be stored with.
  std::vector<std::pair<const Subst::Lsig_type*, const Shape::t*>> pending_types;

  void clear() {
    items.clear();
    sb.clear();
    pending_types.clear();
  }
};

// Besides returning the type's descriptions, adds its constructors or labels to sb, so that they
// can be found by name in the enclosing structure. It must therefore run once per type
// declaration. Abstract and open types add nothing and share a constant node.
const type_descriptions* descriptions_of(const Path::t* path, const Types::type_declaration* decl,
                                         structure_builder& sb) {
  switch (decl->type_kind->kind) {
    case Types::Type_abstract::kind_v:
      return constant_node<Type_abstract>();
    case Types::Type_open::kind_v:
      return constant_node<Type_open>();
    case Types::Type_variant::kind_v: {
      small_vector<const Types::constructor_description*, 8> cstrs;
      for (const auto& [cid, desc] :
           Datarepr::constructors_of_type(current_unit_name(), path, decl)) {
        cstrs.push_back(desc);
        // An ordinary constructor carries no address, unlike an extension constructor, which takes
        // a run-time position in structure_components_of. Its shape is a leaf made from its own
        // uid.
        sb.constructors.emplace_back(
            desc->cdesc_name, mk(constructor_data{desc, std::nullopt, Shape::leaf(desc->cdesc_uid)}));
      }
      return mk(Type_variant{.cstrs = arena().make_list(cstrs),
                             .repr = as<Types::Type_variant>(decl->type_kind)->repr});
    }
    case Types::Type_record::kind_v: {
      small_vector<const Types::label_description*, 8> labels;
      for (const auto& [lid, desc] : Datarepr::labels_of_type(path, decl)) {
        labels.push_back(desc);
        // Two record types of one signature may share a label name; both descriptions are added,
        // and freeze_all keeps them with the later type's first.
        sb.labels.emplace_back(desc->ldesc_name, desc);
      }
      return mk(Type_record{.labels = arena().make_list(labels),
                            .repr = as<Types::Type_record>(decl->type_kind)->repr});
    }
  }
  Layout::bad_kind();
}

components_result structure_components_of(const components_maker* cm,
                                          const Subst::lazy_signature* sig) {
  scratch_lease<maker_scratch> scratch;
  auto& items = scratch->items;
  // The substitution is completed for the whole signature before any item is described, because an
  // item may mention a later one, as mutually recursive types do. Applying it item by item while
  // it grew would leave such references without their prefix.
  const Subst::t* sub = prefix_idents(cm->path, cm->subst, sig, items);
  structure_builder& sb = scratch->sb;
  // The environment of the submodules: the maker's, with the types, modules and module types
  // before them. Only modules and module types look into it, so the types wait there until one
  // comes (adding them is pure), and a signature without submodules adds none.
  const t* running = cm->env;
  auto& pending_types = scratch->pending_types;
  auto running_here = [&] {
    // Adds the waiting types in signature order and then empties the list, so that each one enters
    // the environment once.
    for (const auto& [ty, shape] : pending_types)
      running = store_type_infos(shape, ty->id, ty->decl, running);
    pending_types.clear();
    return running;
  };
  // Counts run-time positions, which are not item indexes. For val x, a primitive, type t, a
  // present module N and a class c, x gets 0, N gets 1 and c gets 2; the primitive and the type
  // take none.
  int pos = 0;
  auto next_address = [&]() {
    // Every call uses up a position, so it must be made exactly once for each item that has one,
    // in signature order. All the projections share the parent's cell.
    return unforced(mk(Projection{.parent = cm->address, .position = pos++}));
  };
  const Subst::scoping rescope = Subst::Scope_rescope{Path::scope(cm->path)};
  auto proj = [&](Shape::Item::t item) { return Shape::proj(std::nullopt, cm->shape, item); };
  for (const auto& [item, path] : items) {
    switch (item->kind) {
      case Subst::Lsig_value::kind_v: {
        const auto* v = as<Subst::Lsig_value>(item);
        const Types::value_description* d = Subst::value_description(sub, v->decl);
        // A primitive must not advance pos, or every later item would be addressed one place too
        // far.
        const address_lazy* a = is_primitive(d) ? no_address() : next_address();
        sb.values.emplace_back(Ident::name(v->id),
                               mk(value_data{d, a, proj(Shape::Item::value(v->id))}));
        break;
      }
      case Subst::Lsig_type::kind_v: {
        const auto* ty = as<Subst::Lsig_type>(item);
        const Types::type_declaration* d = Subst::type_declaration(sub, ty->decl);
        // Looking the identifier up in sub yields the dotted path, so the row is named after M.t
        // and not after the bare t.
        Btype::set_static_row_name(d, Subst::type_path(sub, Path::ident(ty->id)));
        const Shape::t* shape = proj(Shape::Item::type_(ty->id));
        const type_descriptions* descrs = descriptions_of(path, d, sb);
        sb.types.emplace_back(Ident::name(ty->id), mk(type_data{d, descrs, shape}));
        // Queues the declaration as it stands in the signature, not the substituted d: the running
        // environment binds items under their own identifiers, and the unsubstituted types of
        // later submodules refer to those.
        pending_types.emplace_back(ty, shape);
        break;
      }
      case Subst::Lsig_typext::kind_v: {
        const auto* x = as<Subst::Lsig_typext>(item);
        const Types::constructor_description* desc = Datarepr::extension_descr(
            current_unit_name(), path, Subst::extension_constructor(sub, x->ext));
        sb.constructors.emplace_back(
            Ident::name(x->id),
            mk(constructor_data{desc, next_address(),
                                proj(Shape::Item::extension_constructor(x->id))}));
        break;
      }
      case Subst::Lsig_module::kind_v: {
        const auto* m = as<Subst::Lsig_module>(item);
        const Subst::lazy_module_declaration* md =
            Subst::subst_lazy_module_decl(rescope, sub, m->decl);
        // Called for its effect on running. It must come before the alias address and the
        // components below, since both capture the environment and would otherwise miss the types
        // declared before this module.
        running_here();
        const address_lazy* a;
        if (m->presence == Types::module_presence::Mod_present) {
          a = next_address();
        } else if (const auto* al = dyn_as<Subst::Lmty_alias>(m->decl->mdl_type)) {
          // The path is the one written in the signature, not a prefixed one, so it has to be
          // resolved in the running environment, where the earlier items are bound by identifier.
          a = alias_address(running, al->path);
        } else {
          throw Assert_failure("typing/env", 1806, 25);
        }
        const Shape::t* shape = proj(Shape::Item::module_(m->id));
        // Hands over the unsubstituted type together with running and sub. When forced, the
        // submodule's maker first expands names in that environment and then extends sub with its
        // own items' paths.
        const module_components* comps =
            components_of_module(alerts_of_attributes(m->decl->mdl_attributes), m->decl->mdl_uid,
                                 running, sub, path, a, m->decl->mdl_type, shape);
        sb.modules.emplace_back(Ident::name(m->id), mk(module_data{md, comps, a, shape}));
        // Added after its own components were set up, so the module is visible to later items but
        // not in the environment its own components captured. The declaration stored is again the
        // unsubstituted one.
        running = store_module(false, std::nullopt, m->id, a, m->presence, m->decl, shape, running);
        break;
      }
      case Subst::Lsig_modtype::kind_v: {
        const auto* m = as<Subst::Lsig_modtype>(item);
        const Shape::t* shape = proj(Shape::Item::module_type(m->id));
        sb.module_types.emplace_back(
            Ident::name(m->id),
            mk(modtype_data{Subst::subst_lazy_modtype_decl(rescope, sub, m->decl), shape}));
        // The argument running_here() adds the waiting types first, so the environment keeps the
        // order of the signature: those types, then this module type.
        running = store_modtype(false, m->id, m->decl, shape, running_here());
        break;
      }
      case Subst::Lsig_class::kind_v: {
        const auto* c = as<Subst::Lsig_class>(item);
        sb.classes.emplace_back(Ident::name(c->id),
                                mk(class_data{Subst::class_declaration(sub, c->decl),
                                              next_address(), proj(Shape::Item::class_(c->id))}));
        break;
      }
      case Subst::Lsig_class_type::kind_v: {
        const auto* c = as<Subst::Lsig_class_type>(item);
        // A class type has no run-time counterpart here: it gets a shape but no address, and pos
        // stays where it is.
        sb.class_types.emplace_back(
            Ident::name(c->id), mk(cltype_data{Subst::cltype_declaration(sub, c->decl),
                                               proj(Shape::Item::class_type(c->id))}));
        break;
      }
    }
  }
  // get() copies the lists into the arena, so the result does not depend on the scratch, which
  // goes back when the lease ends.
  return Ok(components_repr(Comps_structure{sb.get()}));
}

// Unlike the items of a structure, the parameter and result types are fully forced here. The
// parameter keeps its identifier, which the result may mention; each application later replaces it
// by the path of its argument.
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

// Expands the head of the module type and lets what remains decide. A name that is still there is
// abstract, and an alias that is still there could not be found; both are failures, and the alias
// keeps its path so that a caller can say what was missing.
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

// Follows names and aliases one step per call. For an alias to A, where A has type S and S is a
// signature, p0 becomes A, S is expanded with p0 kept, and the signature is strengthened by A. If
// A is itself an alias to B, B replaces A, so the last module reached does the strengthening.
const Subst::lazy_module_type* scrape_alias_lazy(const t* env, const Path::t* p0,
                                                 const Subst::lazy_module_type* mty) {
  switch (mty->kind) {
    case Subst::Lmty_ident::kind_v: {
      const Subst::lazy_module_type* expansion;
      try {
        expansion = find_modtype_expansion_lazy(as<Subst::Lmty_ident>(mty)->path, env);
      } catch (const Not_found&) {
        // An abstract or unknown name ends the expansion and is returned as it is, without
        // strengthening even when an alias led to it.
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
        // Here the alias itself is the result, which is how components_of_module_maker recognises
        // a module that cannot be found.
        return mty;
      }
      return scrape_alias_lazy(env, p, md->mdl_type);
    }
    case Subst::Lmty_signature::kind_v:
    case Subst::Lmty_functor::kind_v:
      // With no alias on the way p0 is null, and the type is returned unchanged.
      return p0 ? strengthen_ref(true, env, mty, p0) : mty;
  }
  Layout::bad_kind();
}

const Types::module_type* scrape_alias(const t* env, const Types::module_type* mty) {
  return Subst::force_modtype(scrape_alias_lazy(env, nullptr, Subst::lazy_modtype(mty)));
}

namespace {
// An application not remembered yet, made in the current arena.
const module_components* remembered_functor_appl(const Location::t& loc, const Path::t* f_path,
                                                 const functor_components* f_comp,
                                                 const Path::t* arg, const t* env) {
  const Path::t* p = Path::apply(f_path, arg);
  const Subst::t* sub = Subst::identity;
  // For a functor with parameter X applied to A, X is mapped to A in the result type. A unit
  // parameter, or one without a name, leaves nothing to replace, so the identity serves.
  if (const auto* named = dyn_as<Types::Param_named>(f_comp->param); named && named->id)
    sub = Subst::add_module_path(Path::ident(*named->id), arg, Subst::identity);
  const Types::module_type* mty =
      Subst::modtype(Subst::Scope_rescope{Path::scope(p)}, sub, f_comp->res);
  // Comes before the application is remembered: if the check raises, the cache stays without an
  // entry and the next look-up checks again.
  check_well_formed_module_ref(env, loc, "the signature of " + Path::name(p), mty);
  const Shape::t* shape =
      Shape::app(std::nullopt, f_comp->shape, shape_of_path(Shape::Sig_component_kind::t::Module, env, arg));
  // The argument has already been substituted into mty, hence the identity substitution. The
  // address is the failed cell, so asking for the run-time address of an item projected from the
  // application raises Not_found.
  const module_components* comps =
      components_of_module({}, Shape::Uid::internal, env, Subst::identity, p, no_address(),
                           Subst::lazy_modtype(mty), shape);
  // The table keeps arg itself as the key, so arg must live as long as f_comp; the caller passes a
  // lasting copy for this reason.
  f_comp->cache.add(arg, comps);
  return comps;
}
}  // namespace

const module_components* components_of_functor_appl(const Location::t& loc, const Path::t* f_path,
                                                    const functor_components* f_comp,
                                                    const Path::t* arg, const t* env) {
  // The table belongs to one functor, so the argument path is key enough. On a hit loc, f_path and
  // env are not consulted, and the well-formedness check is not repeated.
  if (const module_components* const* c = f_comp->cache.find_opt(arg)) return *c;
  // Remembered by the functor's components: made in their arena, from paths that live there,
  // so that a kept unit's application outlives the unit that looked it up.
  return Typing_arena::made_for(f_comp, [&] {
    return remembered_functor_appl(loc, Path::lasting_copy(f_path), f_comp, Path::lasting_copy(arg),
                                   env);
  });
}

}  // namespace tavik::Env
