// Store mode (native code): each run-time component of a unit, and each identifier defined inside
// its sub-structures, is written into a field of the unit's global as soon as it is defined;
// later uses read the field back, through a substitution from identifiers to field reads.
#include <vector>

#include "tavik/lambda/translattribute.h"
#include "tavik/lambda/translcore.h"
#include "tavik/lambda/translmod.h"
#include "tavik/lambda/translmod_terms.h"
#include "tavik/lambda/translobj.h"
#include "tavik/lambda/translprim.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/misc_lists.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Translmod {

namespace T = Typedtree;
using Lambda::lambda;
using Lambda::let_kind;

namespace {

const T::module_coercion* store_identity() { return constant_node<T::Coerce_identity>(); }

// The structure of `str` or of a constraint directly around `struct ... end`, and the constraint's
// coercion (none for the plain form).
struct structure_view {
  const T::structure* str = nullptr;
  const T::module_expr* mod = nullptr;  // the `struct ... end` itself
  const T::Coerce_structure* coercion = nullptr;
  bool constrained = false;
};
// Looks through at most one constraint, so a structure inside two constraints gives an empty view.
// The coercion is null, with constrained still set, when the constraint's coercion is not a
// structure coercion, for instance the identity.
structure_view structure_of(const T::module_expr* m) {
  if (auto* s = dyn_as<T::Tmod_structure>(m->mod_desc)) return {s->str, m, nullptr, false};
  if (auto* c = dyn_as<T::Tmod_constraint>(m->mod_desc))
    if (auto* s = dyn_as<T::Tmod_structure>(c->mod->mod_desc))
      return {s->str, c->mod, dyn_as<T::Coerce_structure>(c->coercion), true};
  return {};
}
// A constrained structure whose constraint is a structure coercion.
structure_view constrained_structure_of(const T::module_expr* m) {
  structure_view v = structure_of(m);
  return v.constrained && v.coercion ? v : structure_view{};
}

const Env::t* no_env_update(const Ident::t*, const Types::value_description*, const Env::t* env) {
  return env;
}
const lambda* substituted(const Lambda::substitution& s, const lambda* l) {
  return Lambda::subst(no_env_update, s, l);
}

// Root_initialization marks the write as the first one to a field of the global, not an
// assignment; Pointer avoids assuming that the value is an immediate integer.
const lambda* setfield_of_global(const Ident::t* glob, int64_t p, const lambda* v,
                                 const Debuginfo::scoped_location& loc) {
  const lambda* args[] = {
      terms::prim(Lambda::make(Lambda::Pgetglobal{.id = glob}), {}, loc), v};
  return terms::prim(Lambda::make(Lambda::Psetfield{
                         .index = p,
                         .ptr = Lambda::immediate_or_pointer::Pointer,
                         .init = Lambda::initialization_or_assignment::Root_initialization}),
                     args, loc);
}

// Field `p` of the unit's global.
const lambda* global_field(const Ident::t* glob, int64_t p) {
  return terms::field(p, terms::global(glob), Debuginfo::Unknown_location{});
}

// The map gives, for each identifier, its field in the global and the coercion applied before it
// is stored. It is held by reference and must outlive the unit. The identifiers transl_store
// stores must be in it: build_ident_map enters them from defined_idents and more_idents, whose
// choice of structures has to cover the ones transl_store descends into.
struct store_unit {
  const Ident::t* glob;
  const ident_map& map;

  // The value is converted on its way to the field, while the variable keeps the unconverted one.
  // The term mentions id as a variable, so callers place it inside the binding of id.
  const lambda* store_ident(const Debuginfo::scoped_location& loc, const Ident::t* id) const {
    auto* entry = Ident::find_same_opt(id, map);
    if (!entry) Misc::fatal_error("Translmod.store_ident: " + Ident::unique_name(id));
    return setfield_of_global(glob, entry->first,
                              apply_coercion(loc, let_kind::Let_alias, entry->second, terms::var(id)),
                              loc);
  }
  const lambda* store_idents(const Debuginfo::scoped_location& loc,
                             const std::vector<const Ident::t*>& ids) const {
    std::vector<const lambda*> stores;
    stores.reserve(ids.size());
    for (const Ident::t* id : ids) stores.push_back(store_ident(loc, id));
    return Lambda::make_sequence_of(stores);
  }
  // A later use of a stored identifier reads its field, unless it was stored converted.
  Lambda::substitution add_ident(bool may_coerce, const Ident::t* id,
                                 const Lambda::substitution& s) const {
    auto* entry = Ident::find_same_opt(id, map);
    if (!entry) assert_failure(__FILE__, __LINE__);
    // With the identity, field and variable hold the same value, so a read can replace the
    // variable. Otherwise the field has the layout of the coercion's result, with components
    // perhaps dropped or moved, and later code written against the original must keep using the
    // variable, which then has to stay bound around the rest.
    if (entry->second->kind == T::Coerce_identity::kind_v)
      return s.add(id, global_field(glob, entry->first));
    // Callers pass false for items whose variable is bound around the store alone: the rest could
    // not see it, so a converted component would be left unbound there.
    if (!may_coerce) assert_failure(__FILE__, __LINE__);
    return s;
  }
  Lambda::substitution add_idents(bool may_coerce, const std::vector<const Ident::t*>& ids,
                                  Lambda::substitution s) const {
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) s = add_ident(may_coerce, *it, s);
    return s;
  }

  const lambda* transl_store(const Debuginfo::scopes* scopes, root_path root,
                             Lambda::substitution s, const lambda* cont,
                             const arena_list<const T::structure_item*>& items) const;
};

// In two passes, so that a long structure nests no call per item: forward, the items translated
// before the rest and the substitution as it grows; backward, from the continuation, the items
// translated after the rest and every item's term around what follows it.
const lambda* store_unit::transl_store(const Debuginfo::scopes* scopes, root_path root,
                                       Lambda::substitution s, const lambda* cont,
                                       const arena_list<const T::structure_item*>& items) const {
  check_stack();
  using K = T::structure_item_desc::kind_t;
  const Debuginfo::scoped_location unknown = Debuginfo::Unknown_location{};
  struct pending {
    const T::structure_item* item;
    Lambda::substitution subst;
    // Null when the item yields no run-time code. It runs in the backward pass, after the loop has
    // moved on, so it must capture by value whatever lives in the loop body.
    std::function<const lambda*(const lambda*)> wrap;  // the item's term around the rest
  };
  std::vector<pending> done;
  done.reserve(items.size());
  for (const T::structure_item* item : items) {
    pending p{.item = item, .subst = s, .wrap = nullptr};
    // A copy taken before the item changes s: the item's own term reads the identifiers defined
    // before it from their fields, while those it defines are still plain variables inside it.
    const Lambda::substitution here = s;
    switch (item->str_desc->kind) {
      case K::Tstr_type:
      case K::Tstr_modtype:
      case K::Tstr_class_type:
      case K::Tstr_attribute:
        break;
      case K::Tstr_primitive:
        record_primitive(as<T::Tstr_primitive>(item->str_desc)->decl->val_val);
        break;
      case K::Tstr_eval: {
        // After the rest.
        const T::expression* e = as<T::Tstr_eval>(item->str_desc)->exp;
        // The expression is translated in the backward pass, later than most of the items after
        // it, but the sequence still runs it before them. Its value is dropped.
        p.wrap = [scopes, e, here](const lambda* rest) {
          return terms::seq(substituted(here, Translcore::transl_exp(scopes, e)), rest);
        };
        break;
      }
      case K::Tstr_value: {
        auto* d = as<T::Tstr_value>(item->str_desc);
        const std::vector<const Ident::t*> ids = Typedtree::let_bound_idents(d->bindings);
        // The stores form the body of the let, where its variables are bound; the rest follows the
        // let in sequence and reads the fields. For let x = 1 then let y = x, with x at field 0
        // and y at 1, the second head binds y to a read of field 0 and writes field 1.
        const lambda* lam =
            Translcore::transl_let(scopes, true, d->rec, d->bindings)(store_idents(unknown, ids));
        const lambda* head = substituted(here, lam);
        p.wrap = [head](const lambda* rest) { return terms::seq(head, rest); };
        s = add_idents(false, ids, s);
        break;
      }
      case K::Tstr_typext: {
        const T::type_extension* ext = as<T::Tstr_typext>(item->str_desc)->decl;
        std::vector<const Ident::t*> ids;
        for (auto* c : ext->tyext_constructors) ids.push_back(c->ext_id);
        const lambda* head = substituted(
            here, transl_type_extension(scopes, item->str_env, root, ext, store_idents(unknown, ids)));
        p.wrap = [head](const lambda* rest) { return terms::seq(head, rest); };
        s = add_idents(false, ids, s);
        break;
      }
      case K::Tstr_exception: {
        const T::extension_constructor* k =
            as<T::Tstr_exception>(item->str_desc)->decl->tyexn_constructor;
        const Debuginfo::scoped_location loc =
            Debuginfo::Scoped_location::of_location(scopes, k->ext_loc);
        const lambda* lam = Translcore::transl_extension_constructor(
            scopes, item->str_env, field_path(root, k->ext_id), k);
        const lambda* head = terms::let(let_kind::Let_strict, k->ext_id, substituted(here, lam),
                                        store_ident(loc, k->ext_id));
        p.wrap = [head](const lambda* rest) { return terms::seq(head, rest); };
        s = add_ident(false, k->ext_id, s);
        break;
      }
      case K::Tstr_class: {
        auto [ids, bindings] = transl_class_bindings(scopes, as<T::Tstr_class>(item->str_desc)->decls);
        // Classes declared together can refer to each other, so they share one letrec, and the
        // stores run in its body once all are built.
        const lambda* head = substituted(
            here, Lambda::make(Lambda::Lletrec{.bindings = Typing_arena::current().make_list(bindings),
                                               .body = store_idents(unknown, ids)}));
        p.wrap = [head](const lambda* rest) { return terms::seq(head, rest); };
        s = add_idents(false, ids, s);
        break;
      }
      case K::Tstr_recmodule: {
        // After the rest, which it continues.
        const arena_list<const T::module_binding*>& bindings =
            as<T::Tstr_recmodule>(item->str_desc)->bindings;
        std::vector<const Ident::t*> ids;
        for (auto* mb : bindings) if (mb->mb_id) ids.push_back(*mb->mb_id);
        // The right-hand sides use the substitution from before the group, so mentions among the
        // modules remain variables, which compile_recmodule binds to placeholders or values. Field
        // reads in their place would run before the fields are written.
        p.wrap = [this, scopes, root, here, &bindings, ids, unknown](const lambda* rest) {
          const recmodule_rhs rhs = [&](std::optional<const Ident::t*> id, const T::module_expr* m,
                                        const Location::t&) {
            if (!id) return substituted(here, transl_module(scopes, store_identity(), std::nullopt, m));
            return substituted(
                here, transl_module(Debuginfo::Scoped_location::enter_module_definition(scopes, *id),
                                    store_identity(), field_path(root, *id), m));
          };
          // The continuation stores the modules after their update_mod calls and then goes on with
          // the rest, which lies in the scope of the names; a module stored converted is still
          // reached there through its variable.
          return compile_recmodule(scopes, rhs, bindings, terms::seq(store_idents(unknown, ids), rest));
        };
        s = add_idents(true, ids, s);
        break;
      }
      case K::Tstr_module: {
        const T::module_binding* mb = as<T::Tstr_module>(item->str_desc)->binding;
        // An absent module has no value and no field, so its attributes are checked and nothing is
        // emitted or added to the substitution.
        if (mb->mb_presence == Types::module_presence::Mod_absent) {
          for (auto* a : mb->mb_attributes) Translattribute::check_attribute_on_module(mb->mb_expr, a);
          for (auto* a : mb->mb_expr->mod_attributes)
            Translattribute::check_attribute_on_module(mb->mb_expr, a);
          break;
        }
        if (!mb->mb_id) {
          const lambda* lam = Translattribute::add_inline_attribute(
              transl_module(scopes, store_identity(), std::nullopt, mb->mb_expr), mb->mb_loc,
              mb->mb_attributes);
          const lambda* arg = substituted(here, lam);
          const lambda* head = terms::prim(constant_node<Lambda::Pignore>(), {&arg, 1},
                                           Debuginfo::Scoped_location::of_location(scopes, mb->mb_name.loc));
          p.wrap = [head](const lambda* rest) { return terms::seq(head, rest); };
          break;
        }
        const Ident::t* id = *mb->mb_id;
        const structure_view v = structure_of(mb->mb_expr);
        // A literal structure is stored component by component, so that code after a component can
        // read it straight from the global. A constraint whose coercion is not a structure
        // coercion goes the general way below, as it has no component list to build the block
        // from.
        if (v.str && (!v.constrained || v.coercion)) {
          for (auto* a : mb->mb_attributes) Translattribute::check_attribute_on_module(v.mod, a);
          const Debuginfo::scoped_location loc = Debuginfo::Scoped_location::of_location(scopes, mb->mb_loc);
          // The inner items continue into unit, not into the rest: the module's own block still
          // has to be built and stored before the rest may run.
          const lambda* inner =
              transl_store(Debuginfo::Scoped_location::enter_module_definition(scopes, id),
                           field_path(root, id), s, Lambda::lambda_unit(), v.str->str_items);
          // transl_store leaves its final substitution in this state and the next call overwrites
          // it, so it is read at once. It extends s with the identifiers inside the module.
          const Lambda::substitution s2 = state::store_subst;
          std::vector<const lambda*> fields;
          if (!v.constrained) {
            for (const Ident::t* f : defined_idents(v.str->str_items)) fields.push_back(terms::var(f));
          } else {
            const auto field = field_of_str(loc, v.str);
            for (const auto& pc : v.coercion->components) fields.push_back(field(pc));
          }
          // The block is assembled from the fields just written. For a unit holding just module M
          // = struct let a = 1 let b = 2 end, uncoerced, M is at 0, a at 1 and b at 2: the inner
          // code writes fields 1 and 2, then M becomes a block of reads of 1 and 2 and goes to
          // field 0.
          const lambda* block = substituted(s2, terms::block(fields, loc));
          const lambda* store = store_ident(loc, id);
          p.wrap = [inner, id, block, store](const lambda* rest) {
            return terms::seq(inner, terms::let(let_kind::Let_strict, id, block, terms::seq(store, rest)));
          };
          s = add_ident(true, id, s2);
          break;
        }
        const lambda* lam = Translattribute::add_inline_attribute(
            transl_module(Debuginfo::Scoped_location::enter_module_definition(scopes, id),
                          store_identity(), field_path(root, id), mb->mb_expr),
            mb->mb_loc, mb->mb_attributes);
        const lambda* arg = substituted(here, lam);
        const lambda* store = store_ident(Debuginfo::Scoped_location::of_location(scopes, mb->mb_loc), id);
        // The let encloses the rest as well as the store, unlike for values, because a module may
        // be stored converted and is then read through the variable.
        p.wrap = [id, arg, store](const lambda* rest) {
          return terms::let(let_kind::Let_strict, id, arg, terms::seq(store, rest));
        };
        s = add_ident(true, id, s);
        break;
      }
      case K::Tstr_include: {
        const T::include_declaration* incl = as<T::Tstr_include>(item->str_desc)->decl;
        const std::vector<const Ident::t*> ids0 = Types::bound_value_identifiers(incl->incl_type);
        const Debuginfo::scoped_location loc = Debuginfo::Scoped_location::of_location(scopes, incl->incl_loc);
        // Storing the components directly needs the constraint's coercion, which tells what
        // supplies each included identifier. The other forms are handled below through a
        // temporary.
        const structure_view v = constrained_structure_of(incl->incl_mod);
        if (v.str) {
          for (auto* a : incl->incl_attributes) Translattribute::check_attribute_on_module(v.mod, a);
          const lambda* inner = transl_store(scopes, std::nullopt, s, Lambda::lambda_unit(), v.str->str_items);
          const Lambda::substitution s2 = state::store_subst;
          const auto field = field_of_str(loc, v.str);
          // Component i of the coercion supplies included identifier i, so the two lists must have
          // equal length.
          if (ids0.size() != v.coercion->components.size()) assert_failure(__FILE__, __LINE__);
          std::vector<std::pair<const Ident::t*, const lambda*>> chain;
          for (size_t i = 0; i < ids0.size(); ++i)
            chain.emplace_back(ids0[i], substituted(s2, field(v.coercion->components[i])));
          std::vector<const lambda*> stores;
          for (const Ident::t* id : ids0) stores.push_back(store_ident(loc, id));
          p.wrap = [inner, chain, stores](const lambda* rest) {
            for (size_t i = chain.size(); i-- > 0;)
              rest = terms::let(let_kind::Let_alias, chain[i].first, chain[i].second,
                                terms::seq(stores[i], rest));
            return terms::seq(inner, rest);
          };
          s = add_idents(true, ids0, s2);
          break;
        }
        // The module is evaluated once into a fresh variable, and included identifier i is its
        // field i: for x and y, field 0 is bound to x and stored, then field 1 to y. This depends
        // on bound_value_identifiers listing the run-time fields in order.
        const Ident::t* mid = Ident::create_local("include");
        std::vector<const lambda*> stores;
        for (const Ident::t* id : ids0) stores.push_back(store_ident(loc, id));
        const lambda* m = substituted(here, transl_module(scopes, store_identity(), std::nullopt, incl->incl_mod));
        p.wrap = [mid, ids0, stores, loc, m](const lambda* rest) {
          for (size_t i = ids0.size(); i-- > 0;)
            rest = terms::let(let_kind::Let_alias, ids0[i],
                              terms::field(static_cast<int64_t>(i), terms::var(mid), loc),
                              terms::seq(stores[i], rest));
          return terms::let(let_kind::Let_strict, mid, m, rest);
        };
        s = add_idents(true, ids0, s);
        break;
      }
      case K::Tstr_open: {
        const T::open_declaration* od = as<T::Tstr_open>(item->str_desc)->decl;
        const Debuginfo::scoped_location loc = Debuginfo::Scoped_location::of_location(scopes, od->open_loc);
        const std::vector<const Ident::t*> ids0 = Types::bound_value_identifiers(od->open_bound_items);
        // A literal structure opened in place is stored item by item like a named module, but no
        // block is built, since no field holds the module itself.
        if (auto* st = dyn_as<T::Tmod_structure>(od->open_expr->mod_desc)) {
          const lambda* inner = transl_store(scopes, root, s, Lambda::lambda_unit(), st->str->str_items);
          const std::vector<const Ident::t*> ids = defined_idents(st->str->str_items);
          const Lambda::substitution s2 = state::store_subst;
          std::vector<const lambda*> stores;
          for (const Ident::t* id : ids0) stores.push_back(store_ident(loc, id));
          std::vector<const Ident::t*> sources;
          for (size_t i = 0; i < ids0.size(); ++i) {
            // Bound item i is taken from defined identifier i of the structure, by position alone,
            // with no coercion in between. Fewer definitions than bound items is an internal
            // error.
            if (i >= ids.size()) throw Invalid_argument("index out of bounds");
            sources.push_back(ids[i]);
          }
          const Lambda::substitution after = add_idents(true, ids0, s2);
          p.wrap = [inner, ids0, sources, stores, s2](const lambda* rest) {
            // The chain under the sub-structure's substitution, the rest under its own.
            const lambda* chain = rest;
            // The source variables may be out of scope here, as the inner code binds values around
            // their own stores; s2 turns each stored one into a read of its field.
            for (size_t i = ids0.size(); i-- > 0;)
              chain = terms::let(let_kind::Let_alias, ids0[i], substituted(s2, terms::var(sources[i])),
                                 terms::seq(substituted(s2, stores[i]), chain));
            return terms::seq(inner, chain);
          };
          s = after;
          break;
        }
        const let_kind k = Translcore::pure_module(od->open_expr);
        // A module that binds nothing and whose evaluation is pure can be left out altogether. One
        // that binds nothing but is not pure is still evaluated below, with no stores.
        if (od->open_bound_items.empty() && k == let_kind::Let_alias) break;
        const Ident::t* mid = Ident::create_local("open");
        std::vector<const lambda*> stores;
        for (const Ident::t* id : ids0) stores.push_back(store_ident(loc, id));
        const lambda* m = substituted(here, transl_module(scopes, store_identity(), std::nullopt, od->open_expr));
        p.wrap = [mid, ids0, stores, loc, m, k](const lambda* rest) {
          for (size_t i = ids0.size(); i-- > 0;)
            rest = terms::let(let_kind::Let_alias, ids0[i],
                              terms::field(static_cast<int64_t>(i), terms::var(mid), loc),
                              terms::seq(stores[i], rest));
          return terms::let(k, mid, m, rest);
        };
        s = add_idents(true, ids0, s);
        break;
      }
    }
    done.push_back(std::move(p));
  }
  // Callers pick the final substitution up from here: the enclosing transl_store after a
  // sub-structure, and at the top level nat_toplevel_name and the next phrase.
  state::store_subst = s;
  const lambda* body = substituted(s, cont);
  // From the last item to the first, so that the first ends up outermost and runs first.
  for (auto it = done.rbegin(); it != done.rend(); ++it)
    if (it->wrap) body = it->wrap(body);
  return body;
}

}  // namespace

// ---- Identifiers ----

namespace {

// The identifiers of the components the item defines at its own level.
void add_defined_idents(const T::structure_item* item, std::vector<const Ident::t*>& ids) {
  using K = T::structure_item_desc::kind_t;
  {
    // The order of the pushes fixes positions: build_ident_map and field_of_str index this list
    // with the positions in a coercion. It must therefore follow the run-time fields of the
    // structure, and an item without a run-time component must add nothing.
    switch (item->str_desc->kind) {
      case K::Tstr_eval:
      case K::Tstr_primitive:
      case K::Tstr_type:
      case K::Tstr_modtype:
      case K::Tstr_class_type:
      case K::Tstr_attribute:
        break;
      case K::Tstr_value:
        for (const Ident::t* id : Typedtree::let_bound_idents(as<T::Tstr_value>(item->str_desc)->bindings))
          ids.push_back(id);
        break;
      case K::Tstr_typext:
        for (auto* c : as<T::Tstr_typext>(item->str_desc)->decl->tyext_constructors)
          ids.push_back(c->ext_id);
        break;
      case K::Tstr_exception:
        ids.push_back(as<T::Tstr_exception>(item->str_desc)->decl->tyexn_constructor->ext_id);
        break;
      case K::Tstr_module: {
        const T::module_binding* mb = as<T::Tstr_module>(item->str_desc)->binding;
        if (mb->mb_id && mb->mb_presence == Types::module_presence::Mod_present) ids.push_back(*mb->mb_id);
        break;
      }
      case K::Tstr_recmodule:
        for (auto* mb : as<T::Tstr_recmodule>(item->str_desc)->bindings)
          if (mb->mb_id) ids.push_back(*mb->mb_id);
        break;
      case K::Tstr_open:
        for (const Ident::t* id :
             Types::bound_value_identifiers(as<T::Tstr_open>(item->str_desc)->decl->open_bound_items))
          ids.push_back(id);
        break;
      case K::Tstr_class:
        for (const auto& [ci, meths] : as<T::Tstr_class>(item->str_desc)->decls)
          ids.push_back(ci->ci_id_class);
        break;
      case K::Tstr_include:
        for (const Ident::t* id :
             Types::bound_value_identifiers(as<T::Tstr_include>(item->str_desc)->decl->incl_type))
          ids.push_back(id);
        break;
    }
  }
}

}  // namespace

std::vector<const Ident::t*> defined_idents(const arena_list<const T::structure_item*>& items) {
  std::vector<const Ident::t*> ids;
  for (const T::structure_item* item : items) add_defined_idents(item, ids);
  return ids;
}

namespace {

// The structure a sub-structure item defines its identifiers in, if any: a present module's
// structure, an opened structure, an included constrained structure.
const T::structure* sub_structure(const T::structure_item* item) {
  using K = T::structure_item_desc::kind_t;
  switch (item->str_desc->kind) {
    case K::Tstr_module: {
      const T::module_binding* mb = as<T::Tstr_module>(item->str_desc)->binding;
      if (mb->mb_presence != Types::module_presence::Mod_present) return nullptr;
      return structure_of(mb->mb_expr).str;
    }
    case K::Tstr_open: {
      auto* s = dyn_as<T::Tmod_structure>(as<T::Tstr_open>(item->str_desc)->decl->open_expr->mod_desc);
      return s ? s->str : nullptr;
    }
    case K::Tstr_include: {
      const structure_view v = structure_of(as<T::Tstr_include>(item->str_desc)->decl->incl_mod);
      return v.constrained ? v.str : nullptr;
    }
    default:
      return nullptr;
  }
}

void add_all_idents(const arena_list<const T::structure_item*>& items, std::vector<const Ident::t*>& out);

// Skips the identifiers of the items themselves, which defined_idents lists, and starts one level
// down. For module M = struct let a = 1 module N = struct let b = 2 end end followed by let z = 3,
// defined_idents gives M, z and this gives a, N, b.
void add_more_idents(const arena_list<const T::structure_item*>& items, std::vector<const Ident::t*>& out) {
  for (const T::structure_item* item : items)
    if (const T::structure* str = sub_structure(item)) add_all_idents(str->str_items, out);
}

void add_all_idents(const arena_list<const T::structure_item*>& items, std::vector<const Ident::t*>& out) {
  check_stack();
  for (const T::structure_item* item : items) {
    add_defined_idents(item, out);
    // Unnamed modules define nothing here.
    if (auto* m = dyn_as<T::Tstr_module>(item->str_desc); m && !m->binding->mb_id) continue;
    if (const T::structure* str = sub_structure(item)) add_all_idents(str->str_items, out);
  }
}

}  // namespace

std::vector<const Ident::t*> more_idents(const arena_list<const T::structure_item*>& items) {
  std::vector<const Ident::t*> out;
  add_more_idents(items, out);
  return out;
}

std::vector<const Ident::t*> all_idents(const arena_list<const T::structure_item*>& items) {
  std::vector<const Ident::t*> out;
  add_all_idents(items, out);
  return out;
}

ident_map_result build_ident_map(const T::module_coercion* c, const std::vector<const Ident::t*>& ids,
                                 const std::vector<const Ident::t*>& more) {
  // Positions are handed out in three runs: the coercion's components in their order, the
  // identifiers it leaves out, then those of sub-structures. With ids a, b, c and a coercion
  // selecting c then a, c gets 0, a gets 1, b gets 2 and the nested ones start at 3. The size ends
  // as the number of positions used.
  ident_map_result r{.map = {}, .prims = {}, .aliases = {}, .size = 0};
  const auto natural = [&](const std::vector<const Ident::t*>& list) {
    for (const Ident::t* id : list) r.map = Ident::add(id, std::pair{r.size++, store_identity()}, r.map);
  };
  if (c->kind == T::Coerce_identity::kind_v) {
    natural(ids);
  } else if (auto* s = dyn_as<T::Coerce_structure>(c)) {
    std::vector<const Ident::t*> undefined = ids;
    for (const auto& [sp, ci] : s->components) {
      if (auto* prim = dyn_as<T::Coerce_primitive>(ci)) {
        // A primitive or alias takes a position although no identifier maps to it;
        // transl_store_structure fills these fields from the two lists. Inserting at the front
        // leaves the highest position first.
        r.prims.insert(r.prims.begin(), {r.size, prim});
      } else if (auto* a = dyn_as<T::Coerce_alias>(ci)) {
        r.aliases.insert(r.aliases.begin(), {r.size, a->env, a->path, a->coercion});
      } else {
        if (sp < 0 || static_cast<size_t>(sp) >= ids.size()) throw Invalid_argument("index out of bounds");
        const Ident::t* id = ids[static_cast<size_t>(sp)];
        r.map = Ident::add(id, std::pair{r.size, ci}, r.map);
        // Removed so that the identifier is not numbered again below, where it would be entered
        // with the identity in place of its coercion.
        undefined = Misc::list_remove(id, undefined);
      }
      ++r.size;
    }
    natural(undefined);
  } else {
    Misc::fatal_error("Translmod.build_ident_map");
  }
  natural(more);
  return r;
}

std::function<const lambda*(const coerced_field&)> field_of_str(const Debuginfo::scoped_location& loc,
                                                                const T::structure* str) {
  std::vector<const Ident::t*> ids = defined_idents(str->str_items);
  return [loc, ids = std::move(ids)](const coerced_field& pc) -> const lambda* {
    const auto& [p, c] = pc;
    // Primitives and aliases are settled before the position is looked at, because their values do
    // not come from the structure's identifiers; the range check applies to the remaining kinds.
    if (auto* prim = dyn_as<T::Coerce_primitive>(c))
      return Translprim::transl_primitive(loc, prim->pc_desc, prim->pc_env, prim->pc_type, std::nullopt);
    if (auto* a = dyn_as<T::Coerce_alias>(c))
      return apply_coercion(loc, let_kind::Let_alias, a->coercion,
                            Lambda::transl_module_path(loc, a->env, a->path));
    if (p < 0 || static_cast<size_t>(p) >= ids.size()) throw Invalid_argument("index out of bounds");
    return apply_coercion(loc, let_kind::Let_strict, c, terms::var(ids[static_cast<size_t>(p)]));
  };
}

const lambda* transl_store_structure(const Debuginfo::scopes* scopes, const Ident::t* glob,
                                     const ident_map& map, const std::vector<primitive_field>& prims,
                                     const std::vector<alias_field>& aliases,
                                     const arena_list<const T::structure_item*>& items) {
  const Debuginfo::scoped_location unknown = Debuginfo::Unknown_location{};
  std::vector<const lambda*> alias_stores;
  alias_stores.reserve(aliases.size());
  for (const alias_field& a : aliases)
    alias_stores.push_back(setfield_of_global(
        glob, a.pos,
        apply_coercion(unknown, let_kind::Let_strict, a.coercion,
                       Lambda::transl_module_path(unknown, a.env, a.path)),
        unknown));
  const store_unit unit{.glob = glob, .map = map};
  // Starts from the shared substitution, which is empty for an implementation and holds the
  // identifiers of earlier phrases at the top level. The alias stores are the continuation, so
  // they run after the items and get the final substitution.
  const lambda* body = unit.transl_store(scopes, global_path(glob), state::store_subst,
                                         Lambda::make_sequence_of(alias_stores), items);
  // Put around the items, so the primitive fields are written before the first item runs.
  for (auto it = prims.rbegin(); it != prims.rend(); ++it) {
    const T::Coerce_primitive* r = it->second;
    body = terms::seq(setfield_of_global(glob, it->first,
                                         Translprim::transl_primitive(unknown, r->pc_desc, r->pc_env,
                                                                      r->pc_type, std::nullopt),
                                         unknown),
                      body);
  }
  return body;
}

std::pair<const Ident::t*, int64_t> nat_toplevel_name(const Ident::t* id) {
  // Accepts the form of a stored identifier's entry, a one-argument field read of a bare global: x
  // mapped to field 3 of P gives the pair (P, 3). An identifier with no entry, as when it was
  // stored converted, ends in the fatal error.
  if (const lambda* const* t = state::store_subst.find_opt(id))
    if (auto* f = dyn_as<Lambda::Lprim>(*t))
      if (auto* field = dyn_as<Lambda::Pfield>(f->prim); field && f->args.size() == 1)
        if (auto* g = dyn_as<Lambda::Lprim>(f->args[0]))
          if (auto* global = dyn_as<Lambda::Pgetglobal>(g->prim); global && g->args.empty())
            return {global->id, field->index};
  Misc::fatal_error("Translmod.nat_toplevel_name: " + Ident::unique_name(id));
}

const Lambda::substitution& transl_store_subst() { return state::store_subst; }

std::pair<int64_t, const lambda*> transl_store_gen(const Debuginfo::scopes* scopes, std::string_view name,
                                                   const T::structure* str, const T::module_coercion* c,
                                                   bool toplevel) {
  // These three hold state gathered during translation, so they are cleared before it starts;
  // clearing them later would lose what the items record.
  Translobj::reset_labels();
  state::clear_primitive_declarations();
  Translprim::clear_used_primitives();
  const Ident::t* glob = Ident::create_persistent(name);
  const ident_map_result r =
      build_ident_map(c, defined_idents(str->str_items), more_idents(str->str_items));
  const auto items = [&]() -> const lambda* {
    // A lone expression has to yield its value, which transl_store would drop by putting it in a
    // sequence. An expression defines no identifier, so under the identity coercion that
    // transl_store_phrases passes, the size is 0.
    if (toplevel && str->str_items.size() == 1)
      if (auto* e = dyn_as<T::Tstr_eval>(str->str_items[0]->str_desc)) {
        // The phrase's value.
        if (r.size != 0) assert_failure(__FILE__, __LINE__);
        return substituted(state::store_subst, Translcore::transl_exp(scopes, e->exp));
      }
    return transl_store_structure(scopes, glob, r.map, r.prims, r.aliases, str->str_items);
  };
  return Translobj::transl_store_label_init(glob, r.size, items);
}

// Unlike transl_store_implementation, leaves the shared substitution as the phrase extended it.
// After let x = 1 in unit P, x maps to field 0 of P, and a later phrase x + 1 compiles to a read
// of that field.
std::pair<int64_t, const lambda*> transl_store_phrases(std::string_view name, const T::structure* str) {
  return transl_store_gen(Debuginfo::Scoped_location::enter_module_definition(
                              Debuginfo::Scoped_location::empty_scopes(), Ident::create_persistent(name)),
                          name, str, store_identity(), true);
}

Lambda::program transl_store_implementation(std::string_view name, const T::structure* str,
                                            const T::module_coercion* c) {
  // A copy, put back once the code is generated, so that compiling a whole unit does not replace
  // the substitution built up by top-level phrases.
  const Lambda::substitution saved = state::store_subst;
  state::store_subst = {};
  const Ident::t* uid = Ident::create_persistent(name);
  const Debuginfo::scopes* scopes = Debuginfo::Scoped_location::enter_module_definition(
      Debuginfo::Scoped_location::empty_scopes(), uid);
  auto [size, code] = transl_store_gen(scopes, name, str, c, false);
  state::store_subst = saved;
  Ident::Set::t required = required_globals(true, code);
  return {.unit_ident = uid, .main_block_size = size, .required_globals = required, .code = code};
}

}  // namespace tavik::Translmod
