// Toplevel phrases: each value a phrase defines is stored under its name in the table of the
// toplevel's run-time unit "Ziridid" (field 0 reads a value by name, field 1 stores one), and
// each free variable of a phrase is read back from it.
#include <vector>

#include "tavik/lambda/translattribute.h"
#include "tavik/lambda/translcore.h"
#include "tavik/lambda/translmod.h"
#include "tavik/lambda/translmod_terms.h"
#include "tavik/lambda/translobj.h"
#include "tavik/lambda/translprim.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/types_decls.h"

namespace tavik::Translmod {

namespace T = Typedtree;
using Lambda::lambda;
using Lambda::let_kind;

namespace {

// With the identity coercion a module's block keeps the field order of its own type, which
// set_idents relies on when it reads components by position.
const T::module_coercion* toplevel_identity() { return constant_node<T::Coerce_identity>(); }

// Field i of the toplevel's unit: 0 reads, 1 stores.
const lambda* ziridid_field(int64_t i) {
  return terms::field(i, terms::global(Ident::create_persistent("Ziridid")),
                      Debuginfo::Unknown_location{});
}

// The key is fixed when the term is built, not when it runs: an alias added to
// state::aliased_idents later does not change terms made earlier.
const lambda* stored_name(const Ident::t* id) {
  return Lambda::make(Lambda::Lconst{.constant = Lambda::make(Lambda::Const_base{
                                         .constant = Asttypes::Const_string{.text = toplevel_name(id),
                                                                            .loc = Location::none,
                                                                            .delimiter = std::nullopt}})});
}

// Each store reads its identifier as a variable, so the sequence has to be placed inside the
// bindings that define `ids`.
const lambda* setvalue_sequence(const std::vector<const Ident::t*>& ids) {
  std::vector<const lambda*> stores;
  stores.reserve(ids.size());
  for (const Ident::t* id : ids) stores.push_back(ziridid_setvalue_id(id));
  return Lambda::make_sequence_of(stores);
}

// The fields of the module `mid` stored under the names of `ids`, in order, then the unit.
const lambda* set_idents(const Ident::t* mid, const std::vector<const Ident::t*>& ids) {
  const lambda* body = Lambda::lambda_unit();
  // Built from the last store backwards so that the first runs first: for ids {a, b} the result is
  // store a from field 0, store b from field 1, then unit. The test `i-- > 0` compares before it
  // decrements, so an empty list skips the loop instead of wrapping the unsigned index.
  for (size_t i = ids.size(); i-- > 0;)
    body = terms::seq(ziridid_setvalue(ids[i], terms::field(static_cast<int64_t>(i), terms::var(mid),
                                                            Debuginfo::Unknown_location{})),
                      body);
  return body;
}

// Only a single non-recursive binding counts: `let _ = a and _ = b` has two and goes through
// transl_let. The size test also guards the access to bindings[0].
bool is_wildcard_binding(const T::Tstr_value* d) {
  return d->rec == Asttypes::rec_flag::Nonrec && d->bindings.size() == 1 &&
         d->bindings[0]->vb_pat->pat_desc->kind == T::Tpat_any::kind_v;
}

}  // namespace

// An alias wins over the identifier's own name. Reads and stores both get their key here, through
// stored_name, so they agree as long as the alias does not change between them.
std::string toplevel_name(const Ident::t* id) {
  if (const interned_string* n = Ident::find_same_opt(id, state::aliased_idents))
    return std::string(n->view());
  return std::string(Ident::name(id).view());
}

// Must come before any term that stores or reads `id` is built. The extended table replaces the
// shared one, so later phrases find the same key.
void set_toplevel_unique_name(const Ident::t* id) {
  state::aliased_idents =
      Ident::add(id, interned_string(Ident::unique_toplevel_name(id)), state::aliased_idents);
}

const lambda* ziridid_getvalue(const Ident::t* id) {
  const lambda* name = stored_name(id);
  return terms::apply(ziridid_field(0), {&name, 1}, Debuginfo::Unknown_location{});
}

const lambda* ziridid_setvalue(const Ident::t* id, const lambda* value) {
  const lambda* args[] = {stored_name(id), value};
  return terms::apply(ziridid_field(1), args, Debuginfo::Unknown_location{});
}

// `id` must be bound where this term is placed; left free, it would be read from the table by
// close_toplevel_term before the store runs.
const lambda* ziridid_setvalue_id(const Ident::t* id) { return ziridid_setvalue(id, terms::var(id)); }

// The free variables are collected once, from the term as passed in; the reads wrapped around it
// consist of a global and a constant name, so they need no closing. With x then y free, the result
// is let y = read y in let x = read x in lam. Let_strict performs the reads before the phrase
// itself, so `let x = x + 1` computes from the old x and stores the new one afterwards.
const lambda* close_toplevel_term(const lambda* lam) {
  for (const Ident::t* id : Lambda::free_variables(lam).elements())
    lam = terms::let(let_kind::Let_strict, id, ziridid_getvalue(id), lam);
  return lam;
}

// The result may still have free variables, standing for values of earlier phrases;
// transl_toplevel_item_and_close turns them into reads.
const lambda* transl_toplevel_item(const Debuginfo::scopes* scopes, const T::structure_item* item) {
  using K = T::structure_item_desc::kind_t;
  switch (item->str_desc->kind) {
    case K::Tstr_eval:
      return Translcore::transl_exp(scopes, as<T::Tstr_eval>(item->str_desc)->exp);
    case K::Tstr_value: {
      auto* d = as<T::Tstr_value>(item->str_desc);
      // `let _ = e`: the phrase's value.
      if (is_wildcard_binding(d)) return Translcore::transl_exp(scopes, d->bindings[0]->vb_expr);
      // transl_let yields a function that takes the body, here the stores, so they run with every
      // bound variable in scope. No unique name is set, so a later value of the same name uses the
      // same key unless an alias exists.
      return Translcore::transl_let(scopes, true, d->rec, d->bindings)(
          setvalue_sequence(Typedtree::let_bound_idents(d->bindings)));
    }
    case K::Tstr_primitive:
      // The primitive is recorded during translation; at run time the phrase does nothing.
      record_primitive(as<T::Tstr_primitive>(item->str_desc)->decl->val_val);
      return Lambda::lambda_unit();
    case K::Tstr_typext: {
      const T::type_extension* ext = as<T::Tstr_typext>(item->str_desc)->decl;
      std::vector<const Ident::t*> ids;
      for (auto* c : ext->tyext_constructors) ids.push_back(c->ext_id);
      // The aliases go in before setvalue_sequence builds the stores, which fix their keys at
      // once.
      for (const Ident::t* id : ids) set_toplevel_unique_name(id);
      return transl_type_extension(scopes, item->str_env, std::nullopt, ext, setvalue_sequence(ids));
    }
    case K::Tstr_exception: {
      const T::extension_constructor* k =
          as<T::Tstr_exception>(item->str_desc)->decl->tyexn_constructor;
      set_toplevel_unique_name(k->ext_id);
      // The translated constructor is itself the stored value, so no let has to bind ext_id.
      return ziridid_setvalue(
          k->ext_id, Translcore::transl_extension_constructor(scopes, item->str_env, std::nullopt, k));
    }
    case K::Tstr_module: {
      const T::module_binding* mb = as<T::Tstr_module>(item->str_desc)->binding;
      // An absent module has no run-time value to build or store; only the attributes of the
      // binding and of its expression are checked.
      if (mb->mb_presence == Types::module_presence::Mod_absent) {
        for (auto* a : mb->mb_attributes) Translattribute::check_attribute_on_module(mb->mb_expr, a);
        for (auto* a : mb->mb_expr->mod_attributes)
          Translattribute::check_attribute_on_module(mb->mb_expr, a);
        return Lambda::lambda_unit();
      }
      // `module _ = M` still evaluates M, but without an identifier there is nothing to store.
      if (!mb->mb_id) return transl_module(scopes, toplevel_identity(), std::nullopt, mb->mb_expr);
      const Ident::t* id = *mb->mb_id;
      set_toplevel_unique_name(id);
      return ziridid_setvalue(
          id, transl_module(Debuginfo::Scoped_location::enter_module_definition(scopes, id),
                            toplevel_identity(), Path::ident(id), mb->mb_expr));
    }
    case K::Tstr_recmodule: {
      const auto& bindings = as<T::Tstr_recmodule>(item->str_desc)->bindings;
      std::vector<const Ident::t*> ids;
      // Bindings named `_` get no store, yet they stay in `bindings`, and `rhs` accepts a missing
      // identifier for them.
      for (auto* mb : bindings) if (mb->mb_id) ids.push_back(*mb->mb_id);
      const recmodule_rhs rhs = [&](std::optional<const Ident::t*> id, const T::module_expr* m,
                                    const Location::t&) {
        if (!id) return transl_module(scopes, toplevel_identity(), std::nullopt, m);
        return transl_module(Debuginfo::Scoped_location::enter_module_definition(scopes, *id),
                             toplevel_identity(), Path::ident(*id), m);
      };
      return compile_recmodule(scopes, rhs, bindings, setvalue_sequence(ids));
    }
    case K::Tstr_class: {
      auto [ids, bindings] = transl_class_bindings(scopes, as<T::Tstr_class>(item->str_desc)->decls);
      // Inside the letrec the classes refer to each other as variables; the unique names matter
      // only for the stores built next.
      for (const Ident::t* id : ids) set_toplevel_unique_name(id);
      return Lambda::make(Lambda::Lletrec{.bindings = Typing_arena::current().make_list(bindings),
                                          .body = setvalue_sequence(ids)});
    }
    case K::Tstr_open: {
      const T::open_declaration* od = as<T::Tstr_open>(item->str_desc)->decl;
      const let_kind k = Translcore::pure_module(od->open_expr);
      // Nothing to run when the open binds no item and its module is a mere alias. Otherwise the
      // module is bound below, even if `ids` turns out empty because the bound items have no
      // run-time value.
      if (od->open_bound_items.empty() && k == let_kind::Let_alias) return Lambda::lambda_unit();
      const Ident::t* mid = Ident::create_local("open");
      const std::vector<const Ident::t*> ids = Types::bound_value_identifiers(od->open_bound_items);
      return terms::let(k, mid, transl_module(scopes, toplevel_identity(), std::nullopt, od->open_expr),
                        set_idents(mid, ids));
    }
    case K::Tstr_include: {
      const T::include_declaration* incl = as<T::Tstr_include>(item->str_desc)->decl;
      const Ident::t* mid = Ident::create_local("include");
      const std::vector<const Ident::t*> ids = Types::bound_value_identifiers(incl->incl_type);
      // Let_strict keeps the evaluation of the included module, and so its effects, even when
      // `ids` is empty and nothing reads `mid`.
      return terms::let(let_kind::Let_strict, mid,
                        transl_module(scopes, toplevel_identity(), std::nullopt, incl->incl_mod),
                        set_idents(mid, ids));
    }
    case K::Tstr_type:
    case K::Tstr_modtype:
    case K::Tstr_class_type:
    case K::Tstr_attribute:
      return Lambda::lambda_unit();
  }
  return Lambda::lambda_unit();
}

const lambda* transl_toplevel_item_and_close(const Debuginfo::scopes* scopes,
                                             const T::structure_item* item) {
  // The shared constants must be bound before closing: while still free, their variables would be
  // taken for values of earlier phrases and read from the table.
  auto [term, unit] = Translobj::transl_label_init([&] {
    return std::pair<const lambda*, int64_t>{transl_toplevel_item(scopes, item), 0};
  });
  return close_toplevel_term(term);
}

const lambda* transl_toplevel_definition(const T::structure* str) {
  // Drops shared constants and cache slots left behind if an earlier translation threw before its
  // own reset.
  Translobj::reset_labels();
  Translprim::clear_used_primitives();
  std::vector<const lambda*> items;
  items.reserve(str->str_items.size());
  // Each item is closed on its own, so its reads run after the stores of the items before it and
  // see their values.
  for (const T::structure_item* item : str->str_items)
    items.push_back(transl_toplevel_item_and_close(Debuginfo::Scoped_location::empty_scopes(), item));
  return Lambda::make_sequence_of(items);
}

}  // namespace tavik::Translmod
