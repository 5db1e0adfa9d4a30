/*
 * Turns a typed module structure into lambda code: a chain of bindings, one item inside another,
 * around a block that holds the module's fields. transl_implementation is the entry for a whole
 * unit. It goes through transl_struct to transl_structure, which calls transl_module for
 * submodules, and transl_module comes back to transl_struct for nested structures. Coercions
 * travel down as arguments and shape the final block, while root paths travel down to name
 * extension constructors. Primitives met on the way collect in a file-level list, and
 * required_globals reads what a translation recorded in Translprim and Env, so it has to run after
 * that translation. init must install the Translcore hook before expressions that contain modules
 * are translated.
 */
#include "tavik/lambda/translmod.h"

#include "tavik/lambda/translattribute.h"
#include "tavik/lambda/translclass.h"
#include "tavik/lambda/translcore.h"
#include "tavik/lambda/translmod_terms.h"
#include "tavik/lambda/translobj.h"
#include "tavik/lambda/translprim.h"
#include "tavik/parsing/location.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/env/env_normalize.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Translmod {

namespace T = Typedtree;
using Lambda::lambda;

namespace {

// Shared by all translations in the process, newest first. It is emptied at the start of each
// unit, so it describes only the unit translated last.
std::vector<const Primitive::description*> declared_primitives;

// Used where a module has to keep all its fields in their own order, as for submodules: the
// enclosing structure's coercion reshapes them later, in structure_block.
const T::module_coercion* identity_coercion() { return constant_node<T::Coerce_identity>(); }

const Debuginfo::scopes* module_scopes(const Debuginfo::scopes* scopes,
                                       std::optional<const Ident::t*> id) {
  // An anonymous module opens no scope of its own, so locations inside it are reported under the
  // enclosing one.
  return id ? Debuginfo::Scoped_location::enter_module_definition(scopes, *id) : scopes;
}

// A module defined under `id`, marked for the debugger whatever the debug settings.
const lambda* module_definition_event(const Debuginfo::scopes* scopes, const Location::t& loc,
                                      const Ident::t* id, const lambda* m) {
  return Lambda::make(
      Lambda::Levent{.body = m,
                     .ev = {.loc = Debuginfo::Scoped_location::of_location(scopes, loc),
                            .kind = Lambda::Event_module_definition{.id = id},
                            .repr = std::nullopt,
                            .env = Env::empty()}});
}

// Needed for absent modules only: they never go through transl_module, which otherwise checks the
// attributes of the module expression.
void check_module_attributes(const T::module_binding* mb) {
  for (auto* a : mb->mb_attributes) Translattribute::check_attribute_on_module(mb->mb_expr, a);
  for (auto* a : mb->mb_expr->mod_attributes)
    Translattribute::check_attribute_on_module(mb->mb_expr, a);
}

// What the backward pass of a structure still has to build around the rest of its items.
struct pending_item {
  const T::structure_item* item;
  // A closure over the translated bindings. It waits for the body, which does not exist until the
  // backward pass reaches this item.
  Translcore::let_wrapper wrap_let;             // Tstr_value: translated already
  const lambda* module = nullptr;               // present Tstr_module: translated already
  std::pair<std::vector<const Ident::t*>, std::vector<Lambda::binding>> classes;  // Tstr_class
  // Order matters: the identifier at index i is read from field i of the rebinder.
  std::vector<const Ident::t*> rebound;         // open and include: the identifiers rebound
  // Stays null for an open that was dropped in the forward pass; the backward pass tests this to
  // skip the item.
  const Ident::t* rebinder = nullptr;           // and the variable of the module
};

// The fields after every item: the block of the components under the coercion.
const lambda* structure_block(const Debuginfo::scopes* scopes, const Debuginfo::scoped_location& loc,
                              const fields_list& fields, const T::module_coercion* cc,
                              int64_t& size) {
  // The identity keeps every field in order, so fields x, y give the block (x, y) and size 2. A
  // structure coercion selects, reorders and coerces by position instead.
  switch (cc->kind) {
    case T::Coerce_identity::kind_v: {
      size = static_cast<int64_t>(fields.size());
      std::vector<const lambda*> vars;
      vars.reserve(fields.size());
      for (const Ident::t* f : fields) vars.push_back(terms::var(f));
      return terms::block(vars, loc);
    }
    case T::Coerce_structure::kind_v: {
      auto* s = as<T::Coerce_structure>(cc);
      // Positions count from 0 in fields. A negative position stands for a component without a
      // field and reads as unit; one past the end throws rather than reading outside the vector.
      const field_getter get_field = [&](int p) -> const lambda* {
        if (p < 0) return Lambda::lambda_unit();
        if (static_cast<size_t>(p) >= fields.size()) throw Invalid_argument("index out of bounds");
        return terms::var(fields[static_cast<size_t>(p)]);
      };
      std::vector<const lambda*> components;
      components.reserve(s->components.size());
      // With fields x, y, z and components at positions 2 and 0, both under the identity, the
      // block is (z, x). A primitive component ignores its position, because a primitive has no
      // field: its code is generated here from its description.
      for (const auto& [p, c] : s->components) {
        if (auto* pc = dyn_as<T::Coerce_primitive>(c))
          components.push_back(Translprim::transl_primitive(
              Debuginfo::Scoped_location::of_location(scopes, pc->pc_loc),
              pc->pc_desc, pc->pc_env, pc->pc_type, std::nullopt));
        else
          components.push_back(apply_coercion(loc, Lambda::let_kind::Let_strict, c, get_field(p)));
      }
      const lambda* block = terms::block(components, loc);
      // The items wrapped around this block already bind the fields, so an alias entry for one of
      // them is dropped. Only identifiers from elsewhere are left for wrap_id_pos_list to bind.
      Ident::Set::t own;
      for (const Ident::t* f : fields) own = own.add(f);
      std::vector<id_pos> ipl;
      for (const id_pos& x : s->aliases)
        if (!own.mem(std::get<0>(x))) ipl.push_back(x);
      // The size is that of the block really built, so it counts components and can differ from
      // the number of fields.
      size = static_cast<int64_t>(s->components.size());
      return wrap_id_pos_list(loc, ipl, get_field, block);
    }
    // These coercions do not describe a structure's block, so meeting one here is an internal
    // error and ends in the fatal error below.
    case T::Coerce_functor::kind_v:
    case T::Coerce_primitive::kind_v:
    case T::Coerce_alias::kind_v:
      break;
  }
  Misc::fatal_error("Translmod.transl_structure");
}

}  // namespace

// ---- Root paths ----

root_path global_path(const Ident::t* g) { return Path::ident(g); }
// A missing root stays missing: once a module has no static path, nothing nested in it gets one.
// With root M and identifier x the result is M.x.
root_path field_path(root_path r, const Ident::t* id) {
  if (!r) return std::nullopt;
  return Path::dot(*r, Ident::name(id));
}
// Extends the path with an application to the functor's parameter: root F and parameter X give
// F(X). Without a root there is no path, as in field_path.
root_path functor_path(root_path r, const Ident::t* id) {
  if (!r) return std::nullopt;
  return Path::apply(*r, Path::ident(id));
}

// An anonymous module adds nothing, so it takes up no position and the fields after it are
// numbered as if it were not there.
void cons_opt(std::optional<const Ident::t*> id, fields_list& fields) {
  if (id) fields.push_back(*id);
}

// ---- Module expressions ----

const lambda* transl_module(const Debuginfo::scopes* scopes, const T::module_coercion* cc,
                            root_path root, const T::module_expr* mexp) {
  // Module expressions nest without limit and this function recurses on them, so the stack is
  // checked on each entry.
  check_stack();
  for (auto* a : mexp->mod_attributes) Translattribute::check_attribute_on_module(mexp, a);
  const Debuginfo::scoped_location loc = Debuginfo::Scoped_location::of_location(scopes, mexp->mod_loc);
  const Env::t* env = mexp->mod_env;
  switch (mexp->mod_desc->kind) {
    case T::Tmod_ident::kind_v:
      return apply_coercion(loc, Lambda::let_kind::Let_strict, cc,
                            Lambda::transl_module_path(loc, env, as<T::Tmod_ident>(mexp->mod_desc)->path));
    case T::Tmod_structure::kind_v:
      // A nested structure starts with no fields of its own. Its size is dropped here, since only
      // a unit's main block needs it.
      return transl_struct(scopes, loc, {}, cc, root, as<T::Tmod_structure>(mexp->mod_desc)->str).first;
    case T::Tmod_functor::kind_v:
      // The compilation is handed over as a closure, so it runs inside oo_wrap and not before it.
      return Translobj::oo_wrap(env, true,
                                [&] { return compile_functor(scopes, mexp, cc, root, loc); });
    case T::Tmod_apply::kind_v: {
      auto* d = as<T::Tmod_apply>(mexp->mod_desc);
      // From here on use the returned functor, not d->functor: the attribute has been taken off it
      // and its value goes into the application node instead.
      auto [inlined, functor] = Translattribute::get_and_remove_inlined_attribute_on_module(d->functor);
      // The argument first.
      const lambda* arg = transl_module(scopes, d->coercion, std::nullopt, d->argument);
      // The coercion to the parameter's type is already part of the argument, so the functor
      // itself is translated unchanged. Neither side gets a root path, and cc applies to the
      // result of the application.
      const lambda* fn = transl_module(scopes, identity_coercion(), std::nullopt, functor);
      const lambda* app = Lambda::make(Lambda::Lapply{.ap = {.func = fn,
                                                             .args = Typing_arena::current().make_list({arg}),
                                                             .loc = loc,
                                                             .tailcall = Lambda::Default_tailcall{},
                                                             .inlined = inlined}});
      // Only the coercion of the result is built inside oo_wrap; functor and argument have been
      // translated by now.
      return Translobj::oo_wrap(
          env, true, [&] { return apply_coercion(loc, Lambda::let_kind::Let_strict, cc, app); });
    }
    case T::Tmod_constraint::kind_v: {
      auto* d = as<T::Tmod_constraint>(mexp->mod_desc);
      // A constraint produces no code of its own. Its coercion is merged with the one asked for
      // from outside, so the module inside is coerced once. The argument order counts: cc applies
      // to what d->coercion yields.
      return transl_module(scopes, compose_coercions(cc, d->coercion), root, d->mod);
    }
    case T::Tmod_unpack::kind_v:
      // Unpacking evaluates an ordinary expression whose value is the module, so only the coercion
      // is left to add.
      return apply_coercion(loc, Lambda::let_kind::Let_strict, cc,
                            Translcore::transl_exp(scopes, as<T::Tmod_unpack>(mexp->mod_desc)->exp));
  }
  Misc::fatal_error("Translmod.transl_module");
}

// ---- Structures ----

std::pair<const lambda*, int64_t> transl_struct(const Debuginfo::scopes* scopes,
                                                const Debuginfo::scoped_location& loc,
                                                fields_list fields, const T::module_coercion* cc,
                                                root_path root, const T::structure* str) {
  // The final environment goes along just for the debugger event that transl_structure may put
  // around the block.
  return transl_structure(scopes, loc, std::move(fields), cc, root, str->str_final_env,
                          str->str_items);
}

// In two passes, so that a long structure does not nest one call per item: forward, the items
// translated before the rest of the structure, and the fields as they grow; backward, from the
// block of the fields, the items translated after the rest, each wrapped around what follows it.
// The order of translation is the one of translating each item either before or after the rest.
std::pair<const lambda*, int64_t> transl_structure(
    const Debuginfo::scopes* scopes, const Debuginfo::scoped_location& loc, fields_list fields,
    const T::module_coercion* cc, root_path root, const Env::t* final_env,
    const arena_list<const T::structure_item*>& items) {
  check_stack();
  using K = T::structure_item_desc::kind_t;
  // For "let x = 1", "exception E", "module M = struct end", this pass translates the bindings of
  // x and then M, and fields grows to x, E, M. The exception is only noted, and its constructor is
  // translated in the backward pass. Each item leaves one entry in pending, even when it produces
  // no code.
  std::vector<pending_item> pending;
  pending.reserve(items.size());
  for (const T::structure_item* item : items) {
    pending_item p{.item = item};
    switch (item->str_desc->kind) {
      // None of these adds a field. An evaluated expression still yields code, but it is
      // translated in the backward pass.
      case K::Tstr_eval:
      case K::Tstr_type:
      case K::Tstr_modtype:
      case K::Tstr_class_type:
      case K::Tstr_attribute:
        break;
      case K::Tstr_value: {
        auto* d = as<T::Tstr_value>(item->str_desc);
        // The bindings are translated now, and the result is a function that wraps them around a
        // body supplied later.
        p.wrap_let = Translcore::transl_let(scopes, true, d->rec, d->bindings);
        for (const Ident::t* id : Typedtree::let_bound_idents(d->bindings)) fields.push_back(id);
        break;
      }
      case K::Tstr_primitive:
        // A primitive takes no field and leaves no binding. structure_block generates its code if
        // the coercion asks for it.
        record_primitive(as<T::Tstr_primitive>(item->str_desc)->decl->val_val);
        break;
      case K::Tstr_typext:
        for (auto* c : as<T::Tstr_typext>(item->str_desc)->decl->tyext_constructors)
          fields.push_back(c->ext_id);
        break;
      case K::Tstr_exception:
        fields.push_back(as<T::Tstr_exception>(item->str_desc)->decl->tyexn_constructor->ext_id);
        break;
      case K::Tstr_module: {
        const T::module_binding* mb = as<T::Tstr_module>(item->str_desc)->binding;
        // An absent module has no run-time value, so it must not take a field: that would shift
        // the positions of all later ones. The backward pass repeats this test and skips the item
        // too.
        if (mb->mb_presence == Types::module_presence::Mod_absent) {
          check_module_attributes(mb);
          break;
        }
        const root_path sub_root = mb->mb_id ? field_path(root, *mb->mb_id) : std::nullopt;
        const lambda* m = transl_module(module_scopes(scopes, mb->mb_id), identity_coercion(),
                                        sub_root, mb->mb_expr);
        p.module = Translattribute::add_inline_attribute(m, mb->mb_loc, mb->mb_attributes);
        // An anonymous module has been translated like the others, but it cannot be referred to
        // and so gets no field.
        cons_opt(mb->mb_id, fields);
        break;
      }
      case K::Tstr_recmodule:
        // Only the names are needed now, to fix the positions. The definitions are translated in
        // the backward pass.
        for (auto* mb : as<T::Tstr_recmodule>(item->str_desc)->bindings) cons_opt(mb->mb_id, fields);
        break;
      case K::Tstr_open: {
        const T::open_declaration* od = as<T::Tstr_open>(item->str_desc)->decl;
        // Both conditions are needed to drop the open. If it binds nothing but its module is not a
        // plain alias, evaluating that module may have effects, so it is kept with an empty
        // rebound list.
        if (od->open_bound_items.empty() &&
            Translcore::pure_module(od->open_expr) == Lambda::let_kind::Let_alias)
          break;  // nothing to bind
        p.rebound = Types::bound_value_identifiers(od->open_bound_items);
        p.rebinder = Ident::create_local("open");
        fields.insert(fields.end(), p.rebound.begin(), p.rebound.end());
        break;
      }
      case K::Tstr_class: {
        auto* d = as<T::Tstr_class>(item->str_desc);
        // Classes are translated before the rest of the structure; the backward pass only puts the
        // finished bindings into a letrec.
        p.classes = transl_class_bindings(scopes, d->decls);
        fields.insert(fields.end(), p.classes.first.begin(), p.classes.first.end());
        break;
      }
      case K::Tstr_include: {
        const T::include_declaration* incl = as<T::Tstr_include>(item->str_desc)->decl;
        p.rebound = Types::bound_value_identifiers(incl->incl_type);
        // Unlike an open, an include gets a rebinder in every case, so its module is evaluated
        // even if it brings in no values.
        p.rebinder = Ident::create_local("include");
        fields.insert(fields.end(), p.rebound.begin(), p.rebound.end());
        break;
      }
    }
    pending.push_back(std::move(p));
  }

  int64_t size = 0;
  // Must come after the forward pass, since the positions in the coercion refer to the complete
  // field list. The result is the innermost body that all items are wrapped around.
  const lambda* body = structure_block(scopes, loc, fields, cc, size);
  // With debugging on in bytecode, the event at the end of the structure carries the environment
  // in which all items are visible.
  if (Clflags::debug && !Clflags::native_code)
    body = Lambda::make(Lambda::Levent{
        .body = body,
        .ev = {.loc = loc, .kind = Lambda::Event_pseudo{}, .repr = std::nullopt, .env = final_env}});

  // The last item is wrapped first and ends up closest to the block, so the code still runs in
  // source order. For x, E, M the result is let x in let E in let M in block (x, E, M), with size
  // 3.
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    const pending_item& p = *it;
    const T::structure_item* item = p.item;
    switch (item->str_desc->kind) {
      case K::Tstr_type:
      case K::Tstr_modtype:
      case K::Tstr_class_type:
      case K::Tstr_attribute:
      case K::Tstr_primitive:
        break;
      case K::Tstr_eval:
        body = terms::seq(Translcore::transl_exp(scopes, as<T::Tstr_eval>(item->str_desc)->exp), body);
        break;
      case K::Tstr_value:
        body = p.wrap_let(body);
        break;
      case K::Tstr_typext:
        body = transl_type_extension(scopes, item->str_env, root,
                                     as<T::Tstr_typext>(item->str_desc)->decl, body);
        break;
      case K::Tstr_exception: {
        const T::extension_constructor* c =
            as<T::Tstr_exception>(item->str_desc)->decl->tyexn_constructor;
        // The constructor is created when this binding is evaluated, hence the strict let. The
        // root path extended with its identifier is passed on to name it.
        body = terms::let(Lambda::let_kind::Let_strict, c->ext_id,
                          Translcore::transl_extension_constructor(
                              scopes, item->str_env, field_path(root, c->ext_id), c),
                          body);
        break;
      }
      case K::Tstr_module: {
        const T::module_binding* mb = as<T::Tstr_module>(item->str_desc)->binding;
        if (mb->mb_presence == Types::module_presence::Mod_absent) break;
        if (!mb->mb_id) {
          // The module still has to be evaluated for its effects, so its value is computed,
          // ignored and followed by the rest.
          const lambda* ignored = terms::prim(
              constant_node<Lambda::Pignore>(), {&p.module, 1},
              Debuginfo::Scoped_location::of_location(scopes, mb->mb_name.loc));
          body = terms::seq(ignored, body);
          break;
        }
        // pure_module chooses the kind of let from the module expression, so a module that is a
        // plain alias can be bound as one.
        body = terms::let(Translcore::pure_module(mb->mb_expr), *mb->mb_id,
                          module_definition_event(scopes, mb->mb_loc, *mb->mb_id, p.module), body);
        break;
      }
      case K::Tstr_recmodule: {
        // Translates one right-hand side on request from compile_recmodule. A named module gets
        // its own debug scope, an event and a root path; an anonymous one gets none of them.
        const recmodule_rhs rhs = [&](std::optional<const Ident::t*> id, const T::module_expr* m,
                                      const Location::t& binding_loc) -> const lambda* {
          if (!id) return transl_module(scopes, identity_coercion(), std::nullopt, m);
          return module_definition_event(
              scopes, binding_loc, *id,
              transl_module(Debuginfo::Scoped_location::enter_module_definition(scopes, *id),
                            identity_coercion(), field_path(root, *id), m));
        };
        body = compile_recmodule(scopes, rhs, as<T::Tstr_recmodule>(item->str_desc)->bindings, body);
        break;
      }
      case K::Tstr_class: {
        // All classes of one item share a single letrec, because each may refer to the others.
        const auto& bindings = p.classes.second;
        body = Lambda::make(Lambda::Lletrec{
            .bindings = Typing_arena::current().make_list(bindings), .body = body});
        break;
      }
      case K::Tstr_open:
      case K::Tstr_include: {
        if (!p.rebinder) break;  // an open that binds nothing
        const bool is_open = item->str_desc->kind == K::Tstr_open;
        const T::module_expr* m =
            is_open ? as<T::Tstr_open>(item->str_desc)->decl->open_expr
                    : as<T::Tstr_include>(item->str_desc)->decl->incl_mod;
        const Location::t& at = is_open ? as<T::Tstr_open>(item->str_desc)->decl->open_loc
                                        : as<T::Tstr_include>(item->str_desc)->decl->incl_loc;
        const Debuginfo::scoped_location field_loc = Debuginfo::Scoped_location::of_location(scopes, at);
        // Going from the last identifier to the first leaves the bindings in field order. An
        // include that brings in a and b becomes let include = M in let a = field 0 of include in
        // let b = field 1 of include in the rest.
        for (size_t i = p.rebound.size(); i-- > 0;)
          body = terms::let(Lambda::let_kind::Let_alias, p.rebound[i],
                            terms::field(static_cast<int64_t>(i), terms::var(p.rebinder), field_loc),
                            body);
        // Added last so that it encloses the projections above, which read the rebinder. The
        // module has no root path, and it is translated here, after the items that follow it.
        body = terms::let(Translcore::pure_module(m), p.rebinder,
                          transl_module(scopes, identity_coercion(), std::nullopt, m), body);
        break;
      }
    }
  }
  return {body, size};
}

const lambda* transl_type_extension(const Debuginfo::scopes* scopes, const Env::t* env,
                                    root_path root, const T::type_extension* ext,
                                    const lambda* body) {
  // Built from the last constructor to the first, so the first is outermost and they are evaluated
  // in declaration order, the order in which transl_structure lists them as fields.
  const auto& cs = ext->tyext_constructors;
  for (size_t i = cs.size(); i-- > 0;) {
    const T::extension_constructor* c = cs[i];
    body = terms::let(Lambda::let_kind::Let_strict, c->ext_id,
                      Translcore::transl_extension_constructor(scopes, env,
                                                               field_path(root, c->ext_id), c),
                      body);
  }
  return body;
}

std::pair<std::vector<const Ident::t*>, std::vector<Lambda::binding>> transl_class_bindings(
    const Debuginfo::scopes* scopes, const class_list& classes) {
  // The identifiers are collected in a loop of their own because transl_class receives the
  // complete list for each class, including those declared later. The list is moved out only at
  // the return, when no class needs it any more.
  std::vector<const Ident::t*> ids;
  ids.reserve(classes.size());
  for (const auto& [ci, meths] : classes) ids.push_back(ci->ci_id_class);
  std::vector<Lambda::binding> bindings;
  bindings.reserve(classes.size());
  for (const auto& [ci, meths] : classes)
    bindings.emplace_back(ci->ci_id_class,
                          Translclass::transl_class(scopes, ids, ci->ci_id_class, meths, ci->ci_expr,
                                                    ci->ci_virt));
  return {std::move(ids), std::move(bindings)};
}

void record_primitive(const Types::value_description* vd) {
  // Descriptions of ordinary values are ignored. The arity is checked before recording, and the
  // insertion at the front means that p followed by q is stored as q, p.
  if (auto* p = dyn_as<Types::Val_primitive>(vd->val_kind)) {
    Translprim::check_primitive_arity(vd->val_loc, p->prim);
    declared_primitives.insert(declared_primitives.begin(), p->prim);
  }
}

const std::vector<const Primitive::description*>& primitive_declarations() {
  // A reference to the live list, not a copy: the next unit or a reset empties it. Copy it to keep
  // the contents longer.
  return declared_primitives;
}

// ---- Units ----

Ident::Set::t scan_used_globals(const lambda* l) {
  // Uses an explicit stack instead of recursion, because the code of a long structure nests as
  // deeply as it has items. The order of visits does not matter, as the result is a set. Both
  // callbacks of shallow_iter are the same push, so no child is treated differently.
  Ident::Set::t globals;
  std::vector<const lambda*> todo{l};
  const auto push = [&](const lambda* x) { todo.push_back(x); };
  while (!todo.empty()) {
    const lambda* x = todo.back();
    todo.pop_back();
    Lambda::shallow_iter(push, push, x);
    if (auto* p = dyn_as<Lambda::Lprim>(x)) {
      if (auto* g = dyn_as<Lambda::Pgetglobal>(p->prim)) globals = globals.add(g->id);
      else if (auto* s = dyn_as<Lambda::Psetglobal>(p->prim)) globals = globals.add(s->id);
    }
  }
  return globals;
}

// With flag true the result holds the globals in the code plus the recorded ones. With flag false
// it holds only recorded ones that the code does not mention. If the code uses A, a used primitive
// belongs to B and Env requires A, true gives A and B, while false gives B alone.
Ident::Set::t required_globals(bool flag, const lambda* code) {
  const Ident::Set::t globals = scan_used_globals(code);
  const auto add = [&](const Ident::t* id, const Ident::Set::t& set) {
    return !flag && globals.mem(id) ? set : set.add(id);
  };
  Ident::Set::t set = flag ? globals : Ident::Set::t{};
  for (const Path::t* p : Translprim::get_used_primitives()) set = add(Path::head(p), set);
  const std::vector<const Ident::t*>& env_globals = Env::get_required_globals();
  for (auto it = env_globals.rbegin(); it != env_globals.rend(); ++it) set = add(*it, set);
  // The records are consumed here, so call this once per unit, after its translation: a second
  // call would find only what has been recorded since.
  Env::reset_required_globals();
  Translprim::clear_used_primitives();
  return set;
}

Lambda::program transl_implementation_vizedud(std::string_view name, const T::structure* str,
                                              const T::module_coercion* cc) {
  // Clears what an earlier unit left behind. It has to happen before translation, which fills the
  // same records again.
  Translobj::reset_labels();
  declared_primitives.clear();
  Translprim::clear_used_primitives();
  const Ident::t* uid = Ident::create_persistent(name);
  const Debuginfo::scopes* scopes = Debuginfo::Scoped_location::enter_module_definition(
      Debuginfo::Scoped_location::empty_scopes(), uid);
  // The translation runs as a closure inside transl_label_init, which hands back the code together
  // with the size of the main block.
  auto [body, size] = Translobj::transl_label_init([&] {
    return transl_struct(scopes, Debuginfo::Unknown_location{}, {}, cc, global_path(uid), str);
  });
  // Only now are the used primitives recorded, so this cannot move above the translation.
  Ident::Set::t required = required_globals(true, body);
  return {.unit_ident = uid, .main_block_size = size, .required_globals = required, .code = body};
}

Lambda::program transl_implementation(std::string_view name, const T::structure* str,
                                      const T::module_coercion* cc) {
  // The required globals are computed before the code is wrapped in Psetglobal. scan_used_globals
  // counts that primitive too, so scanning afterwards would list the unit as one of its own
  // requirements.
  Lambda::program p = transl_implementation_vizedud(name, str, cc);
  p.code = terms::prim(Lambda::make(Lambda::Psetglobal{.id = p.unit_ident}), {&p.code, 1},
                       Debuginfo::Unknown_location{});
  return p;
}

// ---- Errors ----

std::string Error::to_string() const {
  // This short form hides both arguments. The readable message comes from report_error, through
  // the handler that init registers.
  return exn_form("Translmod.Error", {Exn_arg::opaque(), Exn_arg::opaque()});
}
std::string Initialization_failure::to_string() const {
  return exn_form("Translmod.Initialization_failure", {Exn_arg::opaque()});
}

namespace {

void print_unsafe_module_name(Format::formatter& ppf, const std::pair<const Ident::t*, unsafety>& m) {
  Format::fprintf(ppf, "%s", Ident::name(m.first).view());
}
void print_cycle_arrow(Format::formatter& ppf) { Format::fprintf(ppf, "@ -> "); }

Location::msg explanation_submsg(const std::pair<const Ident::t*, unsafety>& member) {
  // Only a member with an unsafe part can be explained, so a cycle passed to report_error must
  // hold no other kind of member.
  auto* u = std::get_if<Unsafe_part>(&member.second);
  if (!u) assert_failure(__FILE__, __LINE__);  // an unnamed binding is never mentioned
  const std::string_view id = Ident::name(member.first).view();
  const std::string_view part = Ident::name(u->part).view();
  switch (u->reason) {
    case unsafe_reason::Part_is_module:
      return Location::msgf(u->loc, "Module %s defines an unsafe module, %s .", id, part);
    case unsafe_reason::Part_is_functor:
      return Location::msgf(u->loc, "Module %s defines an unsafe functor, %s .", id, part);
    case unsafe_reason::Part_is_value:
      return Location::msgf(u->loc, "Module %s defines an unsafe value, %s .", id, part);
    case unsafe_reason::Part_is_extension:
      return Location::msgf(u->loc, "Module %s defines an unsafe extension constructor, %s .", id,
                            part);
  }
  Misc::fatal_error("Translmod.explanation_submsg");
}

void register_translmod_report() {
  // Answers for Error alone and returns nothing for any other exception.
  Location::register_error_of_exn([](const Exn& x) -> std::optional<Location::report> {
    if (auto* err = dynamic_cast<const Error*>(&x)) return report_error(err->loc(), err->err());
    return std::nullopt;
  });
}

}  // namespace

void print_cycle(Format::formatter& ppf,
                 const std::vector<std::pair<const Ident::t*, unsafety>>& cycle) {
  // The first member is printed again at the end to close the loop, so an empty cycle cannot be
  // shown and throws before front is reached. Members A and B print as A -> B -> A.
  if (cycle.empty()) throw Failure("hd");
  Format::pp_print_list(ppf, cycle, print_unsafe_module_name, print_cycle_arrow);
  print_cycle_arrow(ppf);
  Format::fprintf(ppf, "%s", Ident::name(cycle.front().first).view());
}

Location::report report_error(const Location::t& loc, const error& e) {
  if (auto* c = std::get_if<Unsafe_module_cycle>(&e)) {
    // Each member of the cycle adds a message at the location of its unsafe part, below the main
    // error at loc. The last two arguments fill the section number, giving 10.2.
    std::vector<Location::msg> sub;
    sub.reserve(c->cycle.size());
    for (const auto& member : c->cycle) sub.push_back(explanation_submsg(member));
    return Location::errorf({.loc = loc, .sub = std::move(sub)},
                            "Cannot safely evaluate the definition of the following cycle@ of "
                            "recursively-defined modules:@ %a.@ There are no safe modules in this "
                            "cycle@ (see manual section %d.%d).",
                            print_cycle, c->cycle, 10, 2);
  }
  // Reached for every error that is not a module cycle.
  return Location::errorf({.loc = loc}, "@[Conflicting 'inline' attributes@]");
}

// ---- State ----

namespace state {
// This and aliased_idents outlive a single unit: transl_implementation leaves them alone, and
// reset empties them.
Lambda::substitution store_subst;
Ident::tbl<interned_string> aliased_idents;
// Lets code outside this file empty the list, which is otherwise private to it.
void clear_primitive_declarations() { declared_primitives.clear(); }
}  // namespace state

void reset() {
  // Also drops the globals and primitives recorded for a unit whose translation stopped before
  // required_globals consumed them. Object labels are not touched here; they are reset at the
  // start of each unit.
  declared_primitives.clear();
  state::store_subst = {};
  state::aliased_idents = {};
  Env::reset_required_globals();
  Translprim::clear_used_primitives();
}

void init() {
  reset();
  // Translcore reaches modules inside expressions through this hook, because the two translators
  // need each other: transl_module calls Translcore in turn.
  Translcore::transl_module = transl_module;
  register_translmod_report();
}

}  // namespace tavik::Translmod
