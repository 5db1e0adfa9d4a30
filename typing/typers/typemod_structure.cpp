// Structures: the item walk of `type_structure`.
#include "tavik/typing/typers/typemod_structure.h"

#include <algorithm>

#include "tavik/parsing/builtin_attributes.h"
#include "tavik/typing/algebra/ctype.h"
#include "tavik/typing/declarations/typedecl.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/inclusion/mtype.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/typing/typedtree/zqt_format.h"
#include "tavik/typing/typers/typecore_recursive.h"
#include "tavik/typing/typers/typemod_errors.h"
#include "tavik/typing/typers/typemod_modexpr.h"
#include "tavik/typing/typers/typemod_modtypes.h"
#include "tavik/typing/typers/typemod_opens.h"
#include "tavik/typing/typers/typemod_recincl.h"
#include "tavik/typing/typers/typemod_services.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/typing_depth.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/small_vector.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Typemod {

namespace T = Typedtree;
namespace P = Parsetree;
using namespace Types;

namespace {

Arena& st_arena() { return Typing_arena::current(); }
// Arena nodes are returned as pointers to const, so where a module needs one type for the
// environment and another for the signature, two declarations are built instead of one being
// altered.
template <class X>
const X* st_mk(X x) {
  return st_arena().make<X>(std::move(x));
}
Uid st_fresh_uid() { return Shape::Uid::mk(Env::Current_unit::name()); }

}  // namespace

// ---- Anchors ----

std::optional<const Path::t*> anchor_submodule(std::optional<std::string_view> name,
                                               std::optional<const Path::t*> anchor) {
  // Extends the anchor by one component: anchor M and name N give M.N. Without an anchor, or for
  // `module _`, there is no path by which the types inside could be named, and the result is
  // empty.
  if (!name || !anchor) return std::nullopt;
  return Path::dot(*anchor, *name);
}

// A recursive module is anchored at its own identifier and not at a path under the enclosing
// anchor, because that identifier is already bound while its body is typed.
std::optional<const Path::t*> anchor_recmodule(std::optional<const Ident::t*> id) {
  if (!id) return std::nullopt;
  return Path::ident(*id);
}

// Rebuilds the environment after a type group so that each type is also known by its path under
// the anchor: with anchor M, a type t is enriched with M.t. Without an anchor, newenv is returned
// unchanged. With one, newenv is not used at all, so anything it holds beyond these declarations
// would be lost.
const Env::t* enrich_type_decls(std::optional<const Path::t*> anchor,
                                const std::vector<const T::type_declaration*>& decls,
                                const Env::t* oldenv, const Env::t* newenv) {
  if (!anchor) return newenv;
  const Env::t* env = oldenv;
  for (const T::type_declaration* d : decls) {
    // Each declaration is enriched against oldenv, not the environment growing in this loop, so
    // the result for one type does not depend on its place in the group.
    const type_declaration* info = Mtype::enrich_typedecl(
        oldenv, Path::dot(*anchor, d->typ_id->name), d->typ_id, d->typ_type);
    env = Env::add_type(true, d->typ_id, info, env);
  }
  return env;
}

// The module counterpart of enrich_type_decls. It returns the very same mty when the anchor or the
// name is missing, so callers can use the result without testing either.
const module_type* enrich_module_type(std::optional<const Path::t*> anchor,
                                      std::optional<std::string_view> name,
                                      const module_type* mty, const Env::t* env) {
  if (!anchor || !name) return mty;
  return Mtype::enrich_modtype(env, Path::dot(*anchor, *name), mty);
}

namespace {

// The shapes of the items bound so far. A structure mostly adds to them and reads them once, at
// its end: bindings wait in a list, oldest first, until the map is read, so that a structure of
// n items sorts once instead of making and freeing a path of map nodes per item.
class shape_bindings {
 public:
  // Constant-time append without looking for duplicates. If an item is bound twice, both entries
  // wait here, and map() or str() lets the later one win.
  void add(const Shape::Item::t& item, const Shape::t* shape) { pending_.emplace_back(item, shape); }
  // Moves the waiting bindings into the map, oldest first, so that a later binding overwrites an
  // earlier one. The list is then cleared, which makes a second call cheap. The reference returned
  // is to the member itself, so a later set_map() changes what it refers to.
  const Shape::Map::t& map() {
    for (const auto& [item, shape] : pending_) map_ = Shape::add(map_, item, shape);
    pending_.clear();
    return map_;
  }
  // Drops the waiting bindings instead of merging them. The new map must therefore already contain
  // them, which holds when it was built from the result of map(), as include() does.
  void set_map(Shape::Map::t m) {
    pending_.clear();
    map_ = std::move(m);
  }
  // The structure's shape: a later binding of an item replaces the earlier one.
  const Shape::t* str() {
    // The sort below sees only the waiting list, so it is valid only while the map is empty. Once
    // an include has put entries there, both parts have to be merged through map().
    if (!map_.is_empty()) return Shape::str(std::nullopt, map());
    // In Item::compare's order, stably, deciding most comparisons by the names' first 8 bytes
    // held as a big-endian integer (zero-padded, they order as the texts do), as the identifier
    // tables do, instead of comparing the texts n log n times.
    struct keyed {
      uint64_t prefix;
      // Index into pending_. Sorting these small keys avoids moving the bindings themselves, and
      // each binding is copied once, when the sorted list is built.
      size_t at;
    };
    std::vector<keyed> keys;
    keys.reserve(pending_.size());
    for (size_t i = 0; i < pending_.size(); ++i)
      keys.push_back({Ident::tbl_detail::name_prefix(pending_[i].first.name.view()), i});
    // Stability is what makes the later binding win. Entries for the same item stay in the order
    // they were added, so the newest comes last in its run and overwrites the others below.
    std::stable_sort(keys.begin(), keys.end(), [&](const keyed& a, const keyed& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      // Needed when the prefixes tie. `to_string` and `to_string_opt` share the bytes `to_strin`,
      // so only the full comparison can order them. It also separates items of equal name but
      // different kind, such as a type t and a value t.
      return Shape::Item::compare(pending_[a.at].first, pending_[b.at].first) < 0;
    });
    std::vector<std::pair<Shape::Item::t, const Shape::t*>> sorted;
    sorted.reserve(pending_.size());
    // Points into keys, which does not change size during the loop, so the pointer stays valid
    // from one round to the next.
    const keyed* last = nullptr;
    for (const keyed& k : keys) {
      const auto& binding = pending_[k.at];
      // Equal items are neighbours after the sort, so looking at the last kept one suffices. The
      // prefix test spares most text comparisons. With x, y, x added in that order, the sorted run
      // is x (first), x (third), y, and the kept list is the third entry and then y. A non-null
      // last also implies that sorted is not empty, so back() is valid.
      if (last && last->prefix == k.prefix &&
          Shape::Item::compare(sorted.back().first, binding.first) == 0)
        sorted.back() = binding;
      else
        sorted.push_back(binding);
      last = &k;
    }
    // The bindings are used up here. On this path a second call to str() would give an empty
    // shape, so it should be called once, when the walk has ended.
    pending_.clear();
    // The list handed over must be in increasing item order without duplicates, which the sort and
    // the loop above establish.
    return Shape::str_of_sorted(std::nullopt, std::move(sorted));
  }

 private:
  // Bindings already merged. What the object stands for is this map overlaid with pending_, so
  // neither member is complete when read alone.
  Shape::Map::t map_;
  std::vector<std::pair<Shape::Item::t, const Shape::t*>> pending_;
};

// Carries the state of one structure from item to item. Each handler types its item in env, moves
// env forward, records names, and adds to both shapes and items; it returns a description that
// type_structure wraps into the typed node. Unlike the signature walk, it needs no pending nodes,
// because the description is complete when the handler returns.
struct str_walk {
  // Within the walk this matters only for opens; the warning scope is chosen by type_structure
  // from its own argument.
  bool toplevel;
  bool in_functor_body;
  // The path by which this structure's contents can be named from outside. When empty, the
  // declarations entered in env are not enriched.
  std::optional<const Path::t*> anchor;
  // Refers to the local table of type_structure, which hands it on to the caller after the walk.
  // This walk does not simplify items itself.
  repeated_names& names;
  const Env::t* env;
  shape_bindings shapes;
  // The items as bound, in source order, with repeated names still present. They become the
  // structure's type without further filtering here.
  std::vector<const signature_item*> items;

  const T::structure_item_desc* item(const P::structure_item* it);
  const T::structure_item_desc* value(const P::Pstr_value* v);
  const T::structure_item_desc* module(const P::module_binding* pmb);
  const T::structure_item_desc* recmodule(const P::Pstr_recmodule* r);
  const T::structure_item_desc* include(const P::include_declaration* sincl);
  const T::structure_item_desc* classes(const P::Pstr_class* c);
  const T::structure_item_desc* class_types(const P::Pstr_class_type* c);
};

// Types a group of let bindings and then turns each bound identifier into an item. One binding may
// bind several names or none: `let (a, b) = p and c = q` gives three items, and `let () = e` gives
// none.
const T::structure_item_desc* str_walk::value(const P::Pstr_value* v) {
  const Env::t* before = env;
  auto [vbs, newenv] = type_binding_service(env, v->rec, v->bindings);
  // Decides whether a `let rec` has an acceptable right side, for example refusing `let rec x = x
  // + 1`. It runs before env moves forward and so uses the environment outside the group.
  if (v->rec == Asttypes::rec_flag::Rec) Typecore::check_recursive_bindings(before, vbs);
  env = newenv;
  // The bound identifiers in binding order, mostly a few: kept in place.
  small_vector<T::bound_ident, 4> bound;
  for (const T::value_binding* vb : vbs)
    T::iter_bound_idents([&](const T::bound_ident& b) { bound.push_back(b); }, vb->vb_pat);
  for (const T::bound_ident& b : bound) {
    check_value(std::nullopt, names, b.name.loc, b.id);
    // The final description is read back from the new environment, so env must already have been
    // updated. Looking it up by identifier and not by text finds this very binding even if an
    // earlier value has the same name.
    const value_description* vd = Env::find_value(Path::ident(b.id), env);
    Env::register_uid(vd->val_uid, vd->val_loc);
    shapes.add(Shape::Item::value(b.id), Shape::leaf(vd->val_uid));
    items.push_back(st_mk(Sig_value{.id = b.id, .decl = vd, .vis = visibility::Vis_exported}));
  }
  return st_mk(T::Tstr_value{.rec = v->rec, .bindings = vbs});
}

// Types one module binding and makes two declarations from it: an enriched one for the environment
// and a plain one for the emitted item. Both carry the same uid, so either leads back to the same
// source location.
const T::structure_item_desc* str_walk::module(const P::module_binding* pmb) {
  // Must be read before create_scope(), because lower_nongen below needs the level outside the
  // scope created for this module.
  const int outer_scope = Ctype::get_current_level();
  const int scope = Ctype::create_scope();
  std::optional<std::string_view> name;
  if (pmb->pmb_name.txt) name = pmb->pmb_name.txt->view();
  auto [tmod, shape] = Builtin_attributes::warning_scope(pmb->pmb_attributes, [&] {
    // Here an alias is allowed to stay an alias, so `module M = N` can keep a reference to N.
    // Recursive modules and includes pass false instead.
    return type_module({.alias = true,
                                .strengthen = true,
                                .in_functor_body = in_functor_body,
                                .anchor = anchor_submodule(name, anchor)},
                               env, pmb->pmb_expr);
  });
  const module_presence pres = tmod->mod_type->kind == Mty_alias::kind_v ? module_presence::Mod_absent : module_presence::Mod_present;
  const Uid uid = st_fresh_uid();
  // Only this copy, meant for env, has its type enriched with the anchor path. Without an anchor
  // it carries the same type as the emitted declaration.
  const module_declaration* md = st_mk(module_declaration{
      .md_type = enrich_module_type(anchor, name, tmod->mod_type, env),
      .md_attributes = pmb->pmb_attributes,
      .md_loc = pmb->pmb_loc,
      .md_uid = uid});
  // A shape that already has a uid, as one taken from another module may, keeps it, so its origin
  // is not hidden. A shape without one receives the uid of this binding.
  shape = Shape::set_uid_if_none(shape, uid);
  Env::register_uid(uid, pmb->pmb_loc);
  // Type variables that could not be generalized are brought down to the outer level, so they do
  // not stay tied to a scope that ends with this module.
  Mtype::lower_nongen(outer_scope, md->md_type);
  std::optional<const Ident::t*> id;
  // For `module _ = E` the body is typed and its uid registered, but no identifier, item or shape
  // is added and env stays as it was.
  if (name) {
    auto [ident, newenv] = Env::enter_module_declaration(scope, *name, pres, md, env, false, shape);
    id = ident;
    env = newenv;
    check_module(std::nullopt, names, pmb->pmb_loc, ident);
    items.push_back(st_mk(Sig_module{.id = ident,
                                     .presence = pres,
                                     .decl = st_mk(module_declaration{.md_type = tmod->mod_type,
                                                                      .md_attributes = pmb->pmb_attributes,
                                                                      .md_loc = pmb->pmb_loc,
                                                                      .md_uid = uid}),
                                     .rec = rec_status::Rec_not,
                                     .vis = visibility::Vis_exported}));
    shapes.add(Shape::Item::module_(ident), shape);
  }
  return st_mk(T::Tstr_module{.binding = st_mk(T::module_binding{.mb_id = id,
                                                                .mb_name = pmb->pmb_name,
                                                                .mb_presence = pres,
                                                                .mb_expr = tmod,
                                                                .mb_attributes = pmb->pmb_attributes,
                                                                .mb_loc = pmb->pmb_loc})});
}

// Works in stages: collect the declared signatures, type them as a group, type each body against
// them, check the bodies for inclusion, then emit. The vectors sdecls, bodies, decls, bindings and
// checked run in parallel by position, so an unnamed module must keep its place in all of them.
const T::structure_item_desc* str_walk::recmodule(const P::Pstr_recmodule* r) {
  std::vector<const P::module_declaration*> sdecls;
  std::vector<const P::module_expr*> bodies;
  for (const P::module_binding* b : r->bindings) {
    // Each binding needs the form `module M : S = E`, because the bodies refer to one another and
    // the signatures must be known before any body is typed. This loop finishes before any typing,
    // so a missing signature is reported first.
    const auto* c = dyn_as<P::Pmod_constraint>(b->pmb_expr->pmod_desc);
    if (!c) throw Error(b->pmb_expr->pmod_loc, env, Recursive_module_without_type{});
    sdecls.push_back(st_mk(P::module_declaration{.pmd_name = b->pmb_name,
                                                 .pmd_type = c->mty,
                                                 .pmd_attributes = b->pmb_attributes,
                                                 .pmd_loc = b->pmb_loc}));
    bodies.push_back(c->mod);
  }
  const Env::t* before = env;
  // env_group binds all modules of the group with their declared signatures, which lets body i
  // mention a module defined later in the same group.
  auto [decls, env_group] = transl_recmodule_modtypes(env, sdecls);
  const Env::t* env1 = env_group;
  for (const recmodule_decl& d : decls)
    if (d.tdecl->md_id) check_module(std::nullopt, names, d.tdecl->md_loc, *d.tdecl->md_id);
  std::vector<recmodule_binding> bindings;
  bindings.reserve(decls.size());
  // The index ties three sources together: r->bindings for names and attributes, decls for the
  // typed signature, and bodies for the expression. They all come from the same loop over the
  // bindings.
  for (size_t i = 0; i < decls.size(); ++i) {
    const P::module_binding* b = r->bindings[i];
    const T::module_declaration* td = decls[i].tdecl;
    auto [body, shape] = Builtin_attributes::warning_scope(b->pmb_attributes, [&] {
      return type_module({.alias = false,
                                  .strengthen = true,
                                  .in_functor_body = in_functor_body,
                                  .anchor = anchor_recmodule(td->md_id)},
                                 env1, bodies[i]);
    });
    std::optional<std::string_view> name;
    if (b->pmb_name.txt) name = b->pmb_name.txt->view();
    bindings.push_back({td->md_id, b->pmb_name, td->md_type, body,
                        enrich_module_type(anchor_recmodule(td->md_id), name, body->mod_type, env1),
                        b->pmb_attributes, b->pmb_loc, shape, decls[i].uid});
  }
  // Starts again from the environment before the group, not from env1, and adds the modules
  // afresh. The bodies have been typed by now, so each entry can carry its shape, which env1 could
  // not have.
  const Env::t* env2 = before;
  for (const recmodule_binding& b : bindings)
    if (b.id)
      env2 = Env::add_module_declaration(
          true, *b.id, module_presence::Mod_present,
          st_mk(module_declaration{.md_type = b.declared->mty_type,
                                   .md_attributes = b.attrs,
                                   .md_loc = b.loc,
                                   .md_uid = b.uid}),
          env2, false, b.shape);
  std::vector<recmodule_checked> checked = check_recmodule_inclusion(env2, bindings);
  std::vector<const T::module_binding*> typed;
  std::vector<size_t> named;
  for (size_t i = 0; i < checked.size(); ++i) {
    typed.push_back(checked[i].binding);
    // Unnamed modules were typed, checked and added to typed like the others. Only the uid, shape
    // and item are skipped, as there is no identifier to attach them to.
    if (!bindings[i].id) continue;
    Env::register_uid(checked[i].uid, bindings[i].loc);
    shapes.add(Shape::Item::module_(*bindings[i].id), checked[i].shape);
    // Stores positions instead of values, so that the lambda below can reach both bindings and
    // checked. For `A, _, B` this is [0, 2].
    named.push_back(i);
  }
  map_rec(
      [&](size_t i, rec_status rs, std::vector<const signature_item*>& o) {
        o.push_back(st_mk(Sig_module{.id = *bindings[i].id,
                                     .presence = module_presence::Mod_present,
                                     .decl = st_mk(module_declaration{
                                         .md_type = bindings[i].declared->mty_type,
                                         .md_attributes = bindings[i].attrs,
                                         .md_loc = bindings[i].loc,
                                         .md_uid = checked[i].uid}),
                                     .rec = rs,
                                     .vis = visibility::Vis_exported}));
      },
      named, items);
  // The group's final environment takes effect only here, after the inclusion check has passed.
  // env1 is used for typing the bodies and is not kept.
  env = env2;
  return st_mk(T::Tstr_recmodule{.bindings = st_arena().make_list(typed)});
}

// Pastes the items of a module expression into the structure. Its uid and shape entries come from
// the included module, so no new uid is registered here.
const T::structure_item_desc* str_walk::include(const P::include_declaration* sincl) {
  auto [tmod, shape] = Builtin_attributes::warning_scope(sincl->pincl_attributes, [&] {
    // The alias is not kept because the contents are needed, and no anchor is given because the
    // included expression is not a submodule reachable under a name of its own.
    return type_module(
        {.alias = false, .strengthen = true, .in_functor_body = in_functor_body, .anchor = std::nullopt},
        env, sincl->pincl_mod);
  });
  const int scope = Ctype::create_scope();
  signature sg = extract_sig_open(env, sincl->pincl_mod->pmod_loc, tmod->mod_type);
  // map() first merges all waiting bindings, so the map passed in is complete and the one returned
  // extends it. The set_map() call that follows then loses nothing when it clears the list.
  auto [renamed, newshapes, newenv] =
      Env::enter_signature_and_shape(scope, shapes.map(), shape, sg, env);
  shapes.set_map(newshapes);
  env = newenv;
  for (const Signature_group::group& g : Signature_group::seq(renamed))
    check_sig_item(std::nullopt, names, sincl->pincl_loc, g);
  items.insert(items.end(), renamed.begin(), renamed.end());
  return st_mk(T::Tstr_include{.decl = st_mk(T::include_declaration{
                                   .incl_mod = tmod,
                                   .incl_type = renamed,
                                   .incl_loc = sincl->pincl_loc,
                                   .incl_attributes = sincl->pincl_attributes})});
}

// Adds the four identifiers of each class to names, shapes and items. All four shapes are leaves
// with the uid of the class declaration, so looking up the class, its class type, its object type
// or its # type leads to the one location registered for it.
const T::structure_item_desc* str_walk::classes(const P::Pstr_class* c) {
  auto [infos, newenv] = class_declarations_service(env, c->decls);
  env = newenv;
  std::vector<std::pair<const T::class_infos<const T::class_expr*>*, arena_list<interned_string>>> typed;
  for (const auto& ci : infos) {
    const Location::t& loc = ci.cls_name.loc;
    check_class(std::nullopt, names, loc, ci.cls_id);
    check_class_type(std::nullopt, names, loc, ci.cls_ty_id);
    check_type(std::nullopt, names, loc, ci.cls_obj_id);
    check_type(std::nullopt, names, loc, ci.cls_typesharp_id);
    const Uid uid = ci.cls_decl->cty_uid;
    Env::register_uid(uid, loc);
    shapes.add(Shape::Item::class_(ci.cls_id), Shape::leaf(uid));
    shapes.add(Shape::Item::class_type(ci.cls_ty_id), Shape::leaf(uid));
    shapes.add(Shape::Item::type_(ci.cls_obj_id), Shape::leaf(uid));
    shapes.add(Shape::Item::type_(ci.cls_typesharp_id), Shape::leaf(uid));
    std::vector<interned_string> meths;
    // The public method names are copied into arena-backed storage, so the typed tree does not
    // depend on infos, which is local to this function.
    for (const std::string& m : ci.cls_pub_methods) meths.push_back(interned_string(m));
    typed.emplace_back(ci.cls_info, st_arena().make_list(meths));
  }
  map_rec(
      [](const Typeclass::class_info<const T::class_expr*>& ci, rec_status rs,
         std::vector<const signature_item*>& o) {
        const visibility v = visibility::Vis_exported;
        o.push_back(st_mk(Sig_class{.id = ci.cls_id, .decl = ci.cls_decl, .rec = rs, .vis = v}));
        o.push_back(st_mk(
            Sig_class_type{.id = ci.cls_ty_id, .decl = ci.cls_ty_decl, .rec = rs, .vis = v}));
        o.push_back(st_mk(Sig_type{.id = ci.cls_obj_id, .decl = ci.cls_obj_abbr, .rec = rs, .vis = v}));
        o.push_back(
            st_mk(Sig_type{.id = ci.cls_typesharp_id, .decl = ci.cls_abbr, .rec = rs, .vis = v}));
      },
      infos, items);
  return st_mk(T::Tstr_class{.decls = st_arena().make_list(typed)});
}

// Like classes(), with three identifiers per declaration that share the uid of the class type. The
// typed entry also keeps the identifier and the name next to the description.
const T::structure_item_desc* str_walk::class_types(const P::Pstr_class_type* c) {
  auto [infos, newenv] = class_type_declarations_service(env, c->decls);
  env = newenv;
  std::vector<std::tuple<const Ident::t*, T::loc<arena_string>, const T::class_type_declaration*>> typed;
  for (const auto& ci : infos) {
    const Location::t& loc = ci.clsty_name.loc;
    check_class_type(std::nullopt, names, loc, ci.clsty_ty_id);
    check_type(std::nullopt, names, loc, ci.clsty_obj_id);
    check_type(std::nullopt, names, loc, ci.clsty_typesharp_id);
    const Uid uid = ci.clsty_ty_decl->clty_uid;
    Env::register_uid(uid, loc);
    shapes.add(Shape::Item::class_type(ci.clsty_ty_id), Shape::leaf(uid));
    shapes.add(Shape::Item::type_(ci.clsty_obj_id), Shape::leaf(uid));
    shapes.add(Shape::Item::type_(ci.clsty_typesharp_id), Shape::leaf(uid));
    typed.emplace_back(ci.clsty_ty_id, ci.clsty_name, ci.clsty_info);
  }
  map_rec(
      [](const Typeclass::class_type_info& ci, rec_status rs, std::vector<const signature_item*>& o) {
        const visibility v = visibility::Vis_exported;
        o.push_back(st_mk(
            Sig_class_type{.id = ci.clsty_ty_id, .decl = ci.clsty_ty_decl, .rec = rs, .vis = v}));
        o.push_back(
            st_mk(Sig_type{.id = ci.clsty_obj_id, .decl = ci.clsty_obj_abbr, .rec = rs, .vis = v}));
        o.push_back(st_mk(
            Sig_type{.id = ci.clsty_typesharp_id, .decl = ci.clsty_abbr, .rec = rs, .vis = v}));
      },
      infos, items);
  return st_mk(T::Tstr_class_type{.decls = st_arena().make_list(typed)});
}

const T::structure_item_desc* str_walk::item(const P::structure_item* it) {
  check_stack();
  const Location::t& loc = it->pstr_loc;
  const P::structure_item_desc* d = it->pstr_desc;
  switch (d->kind) {
    // An evaluated expression binds nothing, so env, shapes and items stay untouched. Its
    // attributes govern warnings for that expression alone.
    case P::Pstr_eval::kind_v: {
      const auto* e = as<P::Pstr_eval>(d);
      const T::expression* te = Builtin_attributes::warning_scope(
          e->attrs, [&] { return type_expression_service(env, e->exp); });
      return st_mk(T::Tstr_eval{.exp = te, .attrs = e->attrs});
    }
    case P::Pstr_value::kind_v: return value(as<P::Pstr_value>(d));
    // Handles `external` declarations. They bind a value just as `let` does, but exactly one,
    // whose description comes directly from the declaration, so no lookup in env is needed.
    case P::Pstr_primitive::kind_v: {
      auto [tdesc, newenv] = Typedecl::transl_value_decl(env, loc, as<P::Pstr_primitive>(d)->decl);
      env = newenv;
      check_value(std::nullopt, names, tdesc->val_loc, tdesc->val_id);
      const Uid uid = tdesc->val_val->val_uid;
      Env::register_uid(uid, tdesc->val_val->val_loc);
      shapes.add(Shape::Item::value(tdesc->val_id), Shape::leaf(uid));
      items.push_back(st_mk(
          Sig_value{.id = tdesc->val_id, .decl = tdesc->val_val, .vis = visibility::Vis_exported}));
      return st_mk(T::Tstr_primitive{.decl = tdesc});
    }
    case P::Pstr_type::kind_v: {
      const auto* t = as<P::Pstr_type>(d);
      const Env::t* before = env;
      auto [decls, env1] = Typedecl::transl_type_decl(
          env, t->rec, std::vector<const P::type_declaration*>(t->decls.begin(), t->decls.end()));
      for (const T::type_declaration* td : decls) {
        check_type(std::nullopt, names, td->typ_loc, td->typ_id);
        // Row types get neither a registered uid nor a shape entry. They are still checked for
        // repetition above, and map_rec_type_with_row_types still emits them as items.
        if (Btype::is_row_name(td->typ_id->name.view())) continue;
        Env::register_uid(td->typ_type->type_uid, td->typ_loc);
        shapes.add(Shape::Item::type_(td->typ_id), Shape::leaf(td->typ_type->type_uid));
      }
      map_rec_type_with_row_types(t->rec, decls, items);
      // The items were emitted with the declarations as typed, and only the environment gets the
      // enriched ones. `before` is needed because enrichment rebuilds the environment from the
      // state ahead of the group.
      env = enrich_type_decls(anchor, decls, before, env1);
      return st_mk(T::Tstr_type{.rec = t->rec, .decls = st_arena().make_list(decls)});
    }
    case P::Pstr_typext::kind_v: {
      auto [tyext, newenv] = Typedecl::transl_type_extension(true, env, loc, as<P::Pstr_typext>(d)->decl);
      env = newenv;
      for (const T::extension_constructor* c : tyext->tyext_constructors) {
        check_typext(std::nullopt, names, c->ext_loc, c->ext_id);
        Env::register_uid(c->ext_type->ext_uid, c->ext_loc);
        shapes.add(Shape::Item::extension_constructor(c->ext_id), Shape::leaf(c->ext_type->ext_uid));
      }
      map_ext(tyext, items);
      return st_mk(T::Tstr_typext{.decl = tyext});
    }
    case P::Pstr_exception::kind_v: {
      auto [exn, newenv] = Typedecl::transl_type_exception(env, as<P::Pstr_exception>(d)->decl);
      env = newenv;
      const T::extension_constructor* c = exn->tyexn_constructor;
      check_typext(std::nullopt, names, c->ext_loc, c->ext_id);
      Env::register_uid(c->ext_type->ext_uid, c->ext_loc);
      shapes.add(Shape::Item::extension_constructor(c->ext_id), Shape::leaf(c->ext_type->ext_uid));
      items.push_back(st_mk(Sig_typext{.id = c->ext_id,
                                       .ext = c->ext_type,
                                       .status = ext_status::Ext_exception,
                                       .vis = visibility::Vis_exported}));
      return st_mk(T::Tstr_exception{.decl = exn});
    }
    case P::Pstr_module::kind_v: return module(as<P::Pstr_module>(d)->binding);
    case P::Pstr_recmodule::kind_v: return recmodule(as<P::Pstr_recmodule>(d));
    case P::Pstr_modtype::kind_v: {
      const P::module_type_declaration* pmtd = as<P::Pstr_modtype>(d)->decl;
      modtype_decl_result r = transl_modtype_decl(env, pmtd);
      env = r.env;
      check_modtype(std::nullopt, names, pmtd->pmtd_loc, r.tdecl->mtd_id);
      Env::register_uid(r.decl->mtd_uid, r.decl->mtd_loc);
      shapes.add(Shape::Item::module_type(r.tdecl->mtd_id), Shape::leaf(r.decl->mtd_uid));
      items.push_back(st_mk(
          Sig_modtype{.id = r.tdecl->mtd_id, .decl = r.decl, .vis = visibility::Vis_exported}));
      return st_mk(T::Tstr_modtype{.decl = r.tdecl});
    }
    case P::Pstr_open::kind_v: {
      // The flag is passed as true for a toplevel phrase and is otherwise left unset instead of
      // false, so the callee can tell the two apart. The names table goes along because an open
      // can bind items of its own.
      open_decl_result r = type_open_decl(nullptr, toplevel ? std::optional(true) : std::nullopt,
                                          in_functor_body, names, env, as<P::Pstr_open>(d)->decl);
      env = r.env;
      // Opening an existing module by path needs no new items, whereas `open struct ... end`
      // defines some, and these must be part of the structure even though the user cannot name
      // them later.
      items.insert(items.end(), r.bound_items.begin(), r.bound_items.end());
      return st_mk(T::Tstr_open{.decl = r.open});
    }
    case P::Pstr_class::kind_v: return classes(as<P::Pstr_class>(d));
    case P::Pstr_class_type::kind_v: return class_types(as<P::Pstr_class_type>(d));
    case P::Pstr_include::kind_v: return include(as<P::Pstr_include>(d)->decl);
    case P::Pstr_attribute::kind_v: {
      const P::attribute* attr = as<P::Pstr_attribute>(d)->attr;
      Builtin_attributes::warning_attribute({.ppwarning = true}, attr);
      return st_mk(T::Tstr_attribute{.attr = attr});
    }
    case P::Pstr_extension::kind_v:
      throw Error_forward(Builtin_attributes::error_of_extension(as<P::Pstr_extension>(d)->ext));
  }
  // Reached only for a kind that no case above handles. Each case returns or throws, so arriving
  // here means a malformed tree and not a user error.
  Misc::fatal_error("Typemod.type_structure");
}

}  // namespace

// Types a whole structure and returns the typed tree, its signature, the repeated-name table, its
// shape and the final environment. An empty structure takes the same path and yields empty lists
// and the environment it was given.
structure_result type_structure(bool toplevel, bool in_functor_body,
                                std::optional<const Path::t*> anchor, const Env::t* env,
                                const P::structure& sstr) {
  // A failed item leaves the levels as it found them, for the caller and the next unit.
  Ctype::definitions_guard levels;
  repeated_names names = create();
  // Kept as a lambda so that the same walk can run either directly or inside a warning scope, as
  // chosen below.
  auto body = [&]() -> structure_result {
    const size_t saved = Zqt_format::saved_types_mark();
    str_walk w{.toplevel = toplevel,
               .in_functor_body = in_functor_body,
               .anchor = anchor,
               .names = names,
               .env = env,
               .shapes = {},
               .items = {}};
    std::vector<const T::structure_item*> typed;
    typed.reserve(sstr.size());
    for (const P::structure_item* it : sstr) {
      // A second mark, taken for each item inside the one for the whole structure. If the third
      // item fails, the first two stay saved as finished items, and the pieces of the third remain
      // as they were.
      const size_t before = Zqt_format::saved_types_mark();
      // The walk overwrites env while typing the item, so the environment the item started from
      // has to be set aside for its typed node.
      const Env::t* item_env = w.env;
      const T::structure_item_desc* desc =
          Typing_depth::located(it->pstr_loc, [&] { return w.item(it); });
      const T::structure_item* ti =
          st_mk(T::structure_item{.str_desc = desc, .str_loc = it->pstr_loc, .str_env = item_env});
      Zqt_format::replace_saved_types_since(before, Zqt_format::Partial_structure_item{ti});
      typed.push_back(ti);
    }
    signature sg = st_arena().make_list(w.items);
    const T::structure* str = st_mk(T::structure{
        .str_items = st_arena().make_list(typed), .str_type = sg, .str_final_env = w.env});
    // Replaces all item entries since the outer mark by the single finished structure, so a
    // successful run does not leave both forms saved.
    Zqt_format::replace_saved_types_since(saved, Zqt_format::Partial_structure{str});
    // The names field stays empty here because the walk still refers to the local table; it is
    // filled in after body has returned. str() uses up the shape bindings, which is fine as the
    // walk ends on this line.
    return {str, sg, {}, w.shapes.str(), w.env};
  };
  // At toplevel no scope is opened, so a warning attribute in one phrase stays in force for the
  // following ones. In any other structure its effect ends with the structure.
  structure_result r =
      toplevel ? body() : Builtin_attributes::warning_scope(P::attributes{}, body);
  // Moved only now that the walk holding a reference to the table is gone. The caller receives it
  // to decide how repeated names are treated.
  r.names = std::move(names);
  return r;
}

// Types one interactive phrase as a toplevel structure, outside any functor body and without an
// anchor. To continue a session, the caller passes the final environment of one phrase as env for
// the next.
structure_result type_toplevel_phrase(const Env::t* env, const P::structure& sstr) {
  // Cleared first, so that the globals recorded afterwards are those required by this phrase and
  // not by earlier ones.
  Env::reset_required_globals();
  return type_structure(true, false, std::nullopt, env, sstr);
}

}  // namespace tavik::Typemod
