// Signatures: the item walk of `transl_signature`.
#include "tavik/parsing/builtin_attributes.h"
#include "tavik/typing/algebra/ctype.h"
#include "tavik/typing/declarations/typedecl.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/typedtree/zqt_format.h"
#include "tavik/typing/typers/typemod_errors.h"
#include "tavik/typing/typers/typemod_modtypes.h"
#include "tavik/typing/typers/typemod_names.h"
#include "tavik/typing/typers/typemod_services.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/subst.h"
#include "tavik/typing/types/typing_depth.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Typemod {

namespace T = Typedtree;
namespace P = Parsetree;
using namespace Types;

namespace {

// Fetches the current arena at each call and caches no reference, so a node lands in whichever
// arena is current when it is made.
Arena& sg_arena() { return Typing_arena::current(); }
// Moves a finished value into the arena and hands back a pointer to const. A node made here cannot
// be completed later through that pointer, so each caller gathers all the fields first. That is
// why the walk keeps its unfinished nodes in a plain vector.
template <class X>
const X* sg_mk(X x) {
  return sg_arena().make<X>(std::move(x));
}
Uid sg_fresh_uid() { return Shape::Uid::mk(Env::Current_unit::name()); }

// Copies an arena list into a vector because the declaration typers called below take vectors.
// When the elements are pointers, as in this walk, only the pointers are copied and the parse
// nodes stay shared.
template <class X>
std::vector<X> to_vector(arena_list<X> l) {
  return std::vector<X>(l.begin(), l.end());
}

}  // namespace

// ---- Recursion and extension statuses ----

void map_rec_type_with_row_types(Asttypes::rec_flag rec,
                                 const std::vector<const T::type_declaration*>& decls,
                                 std::vector<const signature_item*>& out) {
  // Only the leading run of row-name declarations is split off, and the loop stops at the first
  // ordinary name. With [r, t, u], where only r is a row name, r is emitted at once as Rec_not and
  // [t, u] goes on to map_rec_type. A row name after an ordinary type would stay in the rest.
  size_t i = 0;
  for (; i < decls.size() && Btype::is_row_name(decls[i]->typ_id->name.view()); ++i)
    out.push_back(sg_mk(Sig_type{.id = decls[i]->typ_id,
                                 .decl = decls[i]->typ_type,
                                 .rec = rec_status::Rec_not,
                                 .vis = visibility::Vis_exported}));
  std::vector<const T::type_declaration*> rest(decls.begin() + static_cast<std::ptrdiff_t>(i),
                                               decls.end());
  // The lambda does not choose the recursion status; it stores the rs it is handed. The leading
  // row types must stay out of this call, or one of them could take the status meant for the first
  // real type of the group.
  map_rec_type(
      rec,
      [](const T::type_declaration* d, rec_status rs, std::vector<const signature_item*>& o) {
        o.push_back(sg_mk(
            Sig_type{.id = d->typ_id, .decl = d->typ_type, .rec = rs, .vis = visibility::Vis_exported}));
      },
      rest, out);
}

// Flattens one extension into one item per constructor. The status marks where an extension begins
// in the flat list: constructors A, B, C become Ext_first, Ext_next, Ext_next. An extension
// without constructors emits nothing.
void map_ext(const T::type_extension* ext, std::vector<const signature_item*>& out) {
  bool first = true;
  for (const T::extension_constructor* c : ext->tyext_constructors) {
    out.push_back(sg_mk(Sig_typext{.id = c->ext_id,
                                   .ext = c->ext_type,
                                   .status = first ? ext_status::Ext_first : ext_status::Ext_next,
                                   .vis = visibility::Vis_exported}));
    first = false;
  }
}

// Tells whether a parameter list is anything other than distinct type variables. ('a, 'b) and the
// empty list give false. (int, 'a) gives true because its first entry is no variable, and ('a, 'a)
// gives true because one variable is repeated.
bool has_constrained_params(arena_list<type_expr*> params) {
  for (size_t i = 0; i < params.size(); ++i) {
    // repr follows links to the representative node. Without it, two parameters that were unified
    // could still have different addresses, and the pointer comparison below would miss the
    // repetition.
    type_expr* p = Types::repr(params[i]);
    if (get_desc(p)->kind != Tvar::kind_v) return true;
    // Looking only at later entries is enough, since each pair was already compared when its
    // earlier member was the outer one.
    for (size_t j = i + 1; j < params.size(); ++j)
      if (Types::repr(params[j]) == p) return true;
  }
  return false;
}

namespace {

// The typed node of an item, built once the whole signature is typed.
struct pending_node {
  // Null for a while for modules, module substitutions, includes, classes and class types: item()
  // pushes the node first and the handler fills this in. It must be set before transl_sig turns
  // the nodes into typed items.
  const T::signature_item_desc* desc;
  // The environment in force before the item, not the one it produces, so a typed node shows what
  // its own item could refer to.
  const Env::t* env;
  Location::t loc;
};

// Carries the state of one signature from item to item. Each item is typed in env, moves env
// forward, records its names in the shared table, and leaves one pending node plus zero or more
// emitted items. nodes follows the source text and items follows the resulting signature, so their
// lengths differ: a substitution or an open gives a node and no item, while an include may give
// many items for its one node.
struct sig_walk {
  // A reference to the table owned by transl_signature, which reads it again in simplify once the
  // walk is over. The table must outlive the walk.
  repeated_names& names;
  // The environment for the next item. Handlers replace the pointer and leave the old environment
  // as it was, which is what lets pending nodes keep pointers to earlier ones.
  const Env::t* env;
  std::vector<pending_node> nodes;
  // Emitted in source order and still unsimplified: repeated names are present here until
  // transl_signature calls simplify.
  std::vector<const signature_item*> items;

  void node(const T::signature_item_desc* desc, const Env::t* before, const Location::t& loc) {
    nodes.push_back({desc, before, loc});
  }

  void item(const P::signature_item* it);
  void type_subst(const P::Psig_typesubst* s, const Location::t& loc);
  void module_decl(const P::module_declaration* pmd);
  void module_subst(const P::module_substitution* pms);
  void include(const P::include_description* sincl);
  void classes(const P::Psig_class* c);
  void class_types(const P::Psig_class_type* c);
};

// Types declarations such as `type t := int`. The new types enter env, so later items may mention
// them, but nothing is pushed to items. Instead a substitution goes into the names table, from
// which simplify can replace the remaining mentions.
void sig_walk::type_subst(const P::Psig_typesubst* s, const Location::t& loc) {
  const Env::t* before = env;
  // Nonrec makes a declared name on its own right side refer to an earlier type of that name, not
  // to the one being introduced.
  auto [decls, newenv] =
      Typedecl::transl_type_decl(env, Asttypes::rec_flag::Nonrec, to_vector(s->decls));
  for (const T::type_declaration* td : decls) {
    const type_declaration* d = td->typ_type;
    // Only a plain public synonym can be substituted: `type t := int` passes, while a variant or
    // record, a missing right side, or a private one raises. The test also guarantees that
    // type_manifest holds a value when it is dereferenced below.
    if (d->type_kind->kind != Type_abstract::kind_v || !d->type_manifest ||
        d->type_private == Asttypes::private_flag::Private)
      throw Error(td->typ_loc, before, Subst_right_side_not_synonym{});
    // A type function needs distinct variables as parameters, since its arguments are put in their
    // place one by one. With a parameter such as int, or the same variable twice, there would be
    // no general way to apply it.
    if (has_constrained_params(d->type_params))
      throw Error(loc, before, Destructive_subst_of_constrained_type{});
    // Starts from the identity for each declaration, so each substitution carries exactly one
    // entry. For `type 'a t := 'a list` the path t maps to a function from 'a to 'a list.
    const Subst::t* subst = Subst::add_type_function(Path::ident(td->typ_id), d->type_params,
                                                     *d->type_manifest, Subst::identity);
    check_type(info{Substituted_away{subst}}, names, td->typ_loc, td->typ_id);
    Env::register_uid(d->type_uid, td->typ_loc);
  }
  // The walk's environment moves only after all declarations of the group have passed their
  // checks; until then errors are reported against the old one.
  env = newenv;
  node(sg_mk(T::Tsig_typesubst{.decls = sg_arena().make_list(decls)}), before, loc);
}

// Expects item() to have pushed a node with a null desc, and fills nodes.back() at the end.
// Signatures nested in the module type cannot disturb that entry, because transl_signature gives
// each its own sig_walk with its own vector.
void sig_walk::module_decl(const P::module_declaration* pmd) {
  const int scope = Ctype::create_scope();
  // The declaration's attributes can change warning settings, so its module type is typed inside
  // their scope and the settings end with it.
  const T::module_type* tmty = Builtin_attributes::warning_scope(
      pmd->pmd_attributes, [&] { return transl_modtype(env, pmd->pmd_type); });
  // An alias such as `module M = N` is marked absent, as it stands for another module and has no
  // field of its own at run time. `module M : S` is marked present.
  const module_presence pres =
      tmty->mty_type->kind == Mty_alias::kind_v ? module_presence::Mod_absent : module_presence::Mod_present;
  const module_declaration* md = sg_mk(module_declaration{.md_type = tmty->mty_type,
                                                          .md_attributes = pmd->pmd_attributes,
                                                          .md_loc = pmd->pmd_loc,
                                                          .md_uid = sg_fresh_uid()});
  // Stays empty for `module _ : S`. Such a declaration is still typed, gets a uid and leaves a
  // typed node, but it binds nothing in env, is not checked for repetition and emits no item.
  std::optional<const Ident::t*> id;
  if (pmd->pmd_name.txt) {
    auto [ident, newenv] =
        Env::enter_module_declaration(scope, pmd->pmd_name.txt->view(), pres, md, env);
    id = ident;
    env = newenv;
    check_module(std::nullopt, names, pmd->pmd_name.loc, ident);
  }
  Env::register_uid(md->md_uid, pmd->pmd_loc);
  if (id)
    items.push_back(sg_mk(Sig_module{.id = *id,
                                     .presence = pres,
                                     .decl = md,
                                     .rec = rec_status::Rec_not,
                                     .vis = visibility::Vis_exported}));
  // Runs for unnamed modules too: the pending node exists either way and must not keep its null
  // desc.
  nodes.back().desc = sg_mk(T::Tsig_module{.decl = sg_mk(T::module_declaration{
                                               .md_id = id,
                                               .md_name = pmd->pmd_name,
                                               .md_presence = pres,
                                               .md_type = tmty,
                                               .md_attributes = pmd->pmd_attributes,
                                               .md_loc = pmd->pmd_loc})});
}

// Handles `module M := N`. As with type substitutions, M is entered in env for the items that
// follow, recorded as substituted away, and never pushed to items. It too relies on the node that
// item() pushed beforehand.
void sig_walk::module_subst(const P::module_substitution* pms) {
  const int scope = Ctype::create_scope();
  auto [path, found] = Env::lookup_module(pms->pms_manifest.loc, pms->pms_manifest.txt, env);
  // A functor parameter cannot be the target of a module alias, so in that case the declaration
  // found by the lookup is used as it is. Any other path gets a new declaration whose type is an
  // alias to it, with its own uid.
  const module_declaration* md =
      Env::is_functor_arg(path, env)
          ? found
          : sg_mk(module_declaration{.md_type = sg_mk(Mty_alias{.path = path}),
                                     .md_attributes = pms->pms_attributes,
                                     .md_loc = pms->pms_loc,
                                     .md_uid = sg_fresh_uid()});
  // Derived from the chosen declaration, not from the branch taken above: the alias built here
  // gives Mod_absent, while a functor parameter with an ordinary signature gives Mod_present.
  const module_presence pres = md->md_type->kind == Mty_alias::kind_v ? module_presence::Mod_absent : module_presence::Mod_present;
  auto [id, newenv] = Env::enter_module_declaration(scope, pms->pms_name.txt.view(), pres, md, env);
  env = newenv;
  // Maps the new identifier to the path that the lookup resolved, not to the text as written, so
  // the replacement does not depend on what is in scope where it is applied.
  const Subst::t* subst = Subst::add_module_path(Path::ident(id), path, Subst::identity);
  check_module(info{Substituted_away{subst}}, names, pms->pms_loc, id);
  Env::register_uid(md->md_uid, pms->pms_loc);
  nodes.back().desc = sg_mk(T::Tsig_modsubst{.decl = sg_mk(T::module_substitution{
                                                 .ms_id = id,
                                                 .ms_name = pms->pms_name,
                                                 .ms_manifest = path,
                                                 .ms_txt = pms->pms_manifest,
                                                 .ms_attributes = pms->pms_attributes,
                                                 .ms_loc = pms->pms_loc})});
}

// Splices another signature into this one. It adds nothing to nodes, since item() already pushed
// the single entry for the include, but it adds every renamed item to items: a three-item
// signature gives one node and three items, and an empty one gives a node alone.
void sig_walk::include(const P::include_description* sincl) {
  const T::module_type* tmty = Builtin_attributes::warning_scope(
      sincl->pincl_attributes, [&] { return transl_modtype(env, sincl->pincl_mod); });
  const int scope = Ctype::create_scope();
  // Errors about a module type that cannot be opened up into items are reported at the module
  // type's own location, not at the whole include.
  signature sg = extract_sig(env, sincl->pincl_mod->pmty_loc, tmty->mty_type);
  // From here on only the renamed items may be used. Their identifiers are the ones newenv binds,
  // so pushing or checking sg instead would leave items that the environment does not know.
  auto [renamed, newenv] = Env::enter_signature(scope, sg, env);
  env = newenv;
  // Names are checked by group, not by single item, because some declarations, such as classes,
  // span several adjacent items that belong together.
  for (const Signature_group::group& g : Signature_group::seq(renamed))
    check_sig_item(std::nullopt, names, sincl->pincl_loc, g);
  items.insert(items.end(), renamed.begin(), renamed.end());
  nodes.back().desc = sg_mk(T::Tsig_include{.decl = sg_mk(T::include_description{
                                                .incl_mod = tmty,
                                                .incl_type = renamed,
                                                .incl_loc = sincl->pincl_loc,
                                                .incl_attributes = sincl->pincl_attributes})});
}

// Each class binds four identifiers: the class, its class type, its object type and its # type.
// All four are checked for repetition, yet only the class declaration's uid is registered. Fills
// the node pushed by item().
void sig_walk::classes(const P::Psig_class* c) {
  auto [infos, newenv] = class_descriptions_service(env, c->decls);
  env = newenv;
  std::vector<const T::class_description*> typed;
  for (const auto& ci : infos) {
    const Location::t& loc = ci.cls_name.loc;
    check_type(std::nullopt, names, loc, ci.cls_obj_id);
    check_class(std::nullopt, names, loc, ci.cls_id);
    check_class_type(std::nullopt, names, loc, ci.cls_ty_id);
    check_type(std::nullopt, names, loc, ci.cls_typesharp_id);
    Env::register_uid(ci.cls_decl->cty_uid, ci.cls_decl->cty_loc);
    typed.push_back(ci.cls_info);
  }
  // The four items of a class are emitted side by side with the same status, so the status
  // describes the class as a whole. Two classes joined by `and` give eight items, four for the
  // first and then four for the second. Code that regroups signature items relies on this
  // adjacency, so keep the order.
  map_rec(
      [](const Typeclass::class_info<const T::class_type*>& ci, rec_status rs,
         std::vector<const signature_item*>& o) {
        const visibility v = visibility::Vis_exported;
        o.push_back(sg_mk(Sig_class{.id = ci.cls_id, .decl = ci.cls_decl, .rec = rs, .vis = v}));
        o.push_back(sg_mk(
            Sig_class_type{.id = ci.cls_ty_id, .decl = ci.cls_ty_decl, .rec = rs, .vis = v}));
        o.push_back(sg_mk(Sig_type{.id = ci.cls_obj_id, .decl = ci.cls_obj_abbr, .rec = rs, .vis = v}));
        o.push_back(
            sg_mk(Sig_type{.id = ci.cls_typesharp_id, .decl = ci.cls_abbr, .rec = rs, .vis = v}));
      },
      infos, items);
  nodes.back().desc = sg_mk(T::Tsig_class{.decls = sg_arena().make_list(typed)});
}

// Works like classes() with three identifiers instead of four, as a class type defines no class
// value. Again one uid, that of the class type declaration, is registered for the three.
void sig_walk::class_types(const P::Psig_class_type* c) {
  auto [infos, newenv] = class_type_declarations_service(env, c->decls);
  env = newenv;
  std::vector<const T::class_type_declaration*> typed;
  for (const auto& ci : infos) {
    const Location::t& loc = ci.clsty_name.loc;
    check_class_type(std::nullopt, names, loc, ci.clsty_ty_id);
    check_type(std::nullopt, names, loc, ci.clsty_obj_id);
    check_type(std::nullopt, names, loc, ci.clsty_typesharp_id);
    Env::register_uid(ci.clsty_ty_decl->clty_uid, ci.clsty_ty_decl->clty_loc);
    typed.push_back(ci.clsty_info);
  }
  map_rec(
      [](const Typeclass::class_type_info& ci, rec_status rs,
         std::vector<const signature_item*>& o) {
        const visibility v = visibility::Vis_exported;
        o.push_back(sg_mk(
            Sig_class_type{.id = ci.clsty_ty_id, .decl = ci.clsty_ty_decl, .rec = rs, .vis = v}));
        o.push_back(
            sg_mk(Sig_type{.id = ci.clsty_obj_id, .decl = ci.clsty_obj_abbr, .rec = rs, .vis = v}));
        o.push_back(sg_mk(
            Sig_type{.id = ci.clsty_typesharp_id, .decl = ci.clsty_abbr, .rec = rs, .vis = v}));
      },
      infos, items);
  nodes.back().desc = sg_mk(T::Tsig_class_type{.decls = sg_arena().make_list(typed)});
}

// Types one item and updates the walk. The cases share an order: type in the current env, move env
// forward, check names, register uids, emit items, record the node. Each case that returns has
// added exactly one node, either directly or by filling one pushed earlier.
void sig_walk::item(const P::signature_item* it) {
  // Module types can contain signatures, which lead back here through transl_signature, so the
  // depth follows the nesting of the source and is tested at each item.
  check_stack();
  const Location::t& loc = it->psig_loc;
  // Taken before any handler runs, because the handlers overwrite env and the node needs the
  // earlier value.
  const Env::t* before = env;
  const P::signature_item_desc* d = it->psig_desc;
  switch (d->kind) {
    case P::Psig_value::kind_v: {
      auto [tdesc, newenv] = Typedecl::transl_value_decl(env, loc, as<P::Psig_value>(d)->decl);
      env = newenv;
      check_value(std::nullopt, names, tdesc->val_loc, tdesc->val_id);
      Env::register_uid(tdesc->val_val->val_uid, tdesc->val_loc);
      items.push_back(sg_mk(
          Sig_value{.id = tdesc->val_id, .decl = tdesc->val_val, .vis = visibility::Vis_exported}));
      node(sg_mk(T::Tsig_value{.decl = tdesc}), before, loc);
      return;
    }
    case P::Psig_type::kind_v: {
      const auto* t = as<P::Psig_type>(d);
      auto [decls, newenv] = Typedecl::transl_type_decl(env, t->rec, to_vector(t->decls));
      env = newenv;
      for (const T::type_declaration* td : decls) {
        check_type(std::nullopt, names, td->typ_loc, td->typ_id);
        // Row names are still checked for repetition just above, but their uid is not registered:
        // they do not stand for a declaration the user wrote.
        if (!Btype::is_row_name(td->typ_id->name.view()))
          Env::register_uid(td->typ_type->type_uid, td->typ_loc);
      }
      map_rec_type_with_row_types(t->rec, decls, items);
      node(sg_mk(T::Tsig_type{.rec = t->rec, .decls = sg_arena().make_list(decls)}), before, loc);
      return;
    }
    case P::Psig_typesubst::kind_v: type_subst(as<P::Psig_typesubst>(d), loc); return;
    case P::Psig_typext::kind_v: {
      auto [tyext, newenv] = Typedecl::transl_type_extension(false, env, loc, as<P::Psig_typext>(d)->decl);
      env = newenv;
      for (const T::extension_constructor* c : tyext->tyext_constructors) {
        check_typext(std::nullopt, names, c->ext_loc, c->ext_id);
        Env::register_uid(c->ext_type->ext_uid, c->ext_loc);
      }
      map_ext(tyext, items);
      node(sg_mk(T::Tsig_typext{.decl = tyext}), before, loc);
      return;
    }
    // An exception holds a single constructor and is emitted directly, not through map_ext, which
    // would label it Ext_first and make it look like the start of a type extension.
    case P::Psig_exception::kind_v: {
      auto [exn, newenv] = Typedecl::transl_type_exception(env, as<P::Psig_exception>(d)->decl);
      env = newenv;
      const T::extension_constructor* c = exn->tyexn_constructor;
      check_typext(std::nullopt, names, c->ext_loc, c->ext_id);
      Env::register_uid(c->ext_type->ext_uid, c->ext_loc);
      items.push_back(sg_mk(Sig_typext{.id = c->ext_id,
                                       .ext = c->ext_type,
                                       .status = ext_status::Ext_exception,
                                       .vis = visibility::Vis_exported}));
      node(sg_mk(T::Tsig_exception{.decl = exn}), before, loc);
      return;
    }
    case P::Psig_module::kind_v:
      // The node goes in first so that the handler can complete it through nodes.back(). If the
      // handler throws, the null desc is never read, since the exception also leaves transl_sig
      // before its final loop.
      node(nullptr, before, loc);
      module_decl(as<P::Psig_module>(d)->decl);
      return;
    case P::Psig_modsubst::kind_v:
      node(nullptr, before, loc);
      module_subst(as<P::Psig_modsubst>(d)->decl);
      return;
    case P::Psig_recmodule::kind_v: {
      auto [decls, newenv] = transl_recmodule_modtypes(env, to_vector(as<P::Psig_recmodule>(d)->decls));
      env = newenv;
      std::vector<recmodule_decl> named;
      std::vector<const T::module_declaration*> typed;
      for (const recmodule_decl& r : decls) {
        typed.push_back(r.tdecl);
        // An unnamed module stays in typed, so the typed tree keeps the whole group, but it is
        // left out of named. In `module rec A : S and _ : T and B : U`, three declarations are
        // recorded and two items emitted.
        if (!r.tdecl->md_id) continue;
        check_module(std::nullopt, names, r.tdecl->md_loc, *r.tdecl->md_id);
        Env::register_uid(r.uid, r.tdecl->md_loc);
        named.push_back(r);
      }
      // Runs over the named modules only, so statuses are handed out among the items really
      // emitted. The dereference of md_id in the lambda relies on that filter.
      map_rec(
          [](const recmodule_decl& r, rec_status rs, std::vector<const signature_item*>& o) {
            o.push_back(sg_mk(Sig_module{
                .id = *r.tdecl->md_id,
                .presence = module_presence::Mod_present,
                .decl = sg_mk(module_declaration{.md_type = r.tdecl->md_type->mty_type,
                                                 .md_attributes = r.tdecl->md_attributes,
                                                 .md_loc = r.tdecl->md_loc,
                                                 .md_uid = r.uid}),
                .rec = rs,
                .vis = visibility::Vis_exported}));
          },
          named, items);
      node(sg_mk(T::Tsig_recmodule{.decls = sg_arena().make_list(typed)}), before, loc);
      return;
    }
    case P::Psig_modtype::kind_v: {
      const P::module_type_declaration* pmtd = as<P::Psig_modtype>(d)->decl;
      modtype_decl_result r = transl_modtype_decl(env, pmtd);
      env = r.env;
      check_modtype(std::nullopt, names, pmtd->pmtd_loc, r.tdecl->mtd_id);
      Env::register_uid(r.decl->mtd_uid, r.tdecl->mtd_loc);
      items.push_back(sg_mk(
          Sig_modtype{.id = r.tdecl->mtd_id, .decl = r.decl, .vis = visibility::Vis_exported}));
      node(sg_mk(T::Tsig_modtype{.decl = r.tdecl}), before, loc);
      return;
    }
    case P::Psig_modtypesubst::kind_v: {
      const P::module_type_declaration* pmtd = as<P::Psig_modtypesubst>(d)->decl;
      modtype_decl_result r = transl_modtype_decl(env, pmtd);
      env = r.env;
      // The syntax `module type S := T` has a right side by definition. Its absence is therefore
      // an internal error and not one to report against the user's source.
      if (!r.decl->mtd_type) Misc::fatal_error("Typemod.transl_signature: module type substitution");
      const module_type* m = *r.decl->mtd_type;
      const Subst::t* subst = Subst::add_modtype_path(Path::ident(r.tdecl->mtd_id), m, Subst::identity);
      // A named module type can replace S everywhere, even inside a package type `(module S)`,
      // where only a path may stand. An inline one cannot: with `S := sig end` the table also
      // receives the identifier, so a use of S in a package type can be told apart and rejected.
      if (m->kind == Mty_ident::kind_v)
        check_modtype(info{Substituted_away{subst}}, names, pmtd->pmtd_loc, r.tdecl->mtd_id);
      else
        check_modtype(info{Unpackable_modtype_substituted_away{r.tdecl->mtd_id, subst}}, names,
                      pmtd->pmtd_loc, r.tdecl->mtd_id);
      Env::register_uid(r.decl->mtd_uid, r.tdecl->mtd_loc);
      node(sg_mk(T::Tsig_modtypesubst{.decl = r.tdecl}), before, loc);
      return;
    }
    // An open changes only what later items can see. It records a node but checks no names and
    // emits no items.
    case P::Psig_open::kind_v: {
      auto [od, newenv] = type_open_descr(nullptr, std::nullopt, env, as<P::Psig_open>(d)->decl);
      env = newenv;
      node(sg_mk(T::Tsig_open{.decl = od}), before, loc);
      return;
    }
    case P::Psig_include::kind_v:
      node(nullptr, before, loc);
      include(as<P::Psig_include>(d)->decl);
      return;
    case P::Psig_class::kind_v:
      node(nullptr, before, loc);
      classes(as<P::Psig_class>(d));
      return;
    case P::Psig_class_type::kind_v:
      node(nullptr, before, loc);
      class_types(as<P::Psig_class_type>(d));
      return;
    case P::Psig_attribute::kind_v: {
      const P::attribute* attr = as<P::Psig_attribute>(d)->attr;
      // A floating attribute such as [@@@warning] acts on the items after it. Its effect ends with
      // the signature, because transl_signature runs the walk inside a warning scope.
      Builtin_attributes::warning_attribute(attr);
      node(sg_mk(T::Tsig_attribute{.attr = attr}), before, loc);
      return;
    }
    // An extension node that reaches the typer was not rewritten by any preprocessor, so it
    // becomes an error instead of an item.
    case P::Psig_extension::kind_v:
      throw Error_forward(Builtin_attributes::error_of_extension(as<P::Psig_extension>(d)->ext));
  }
}

}  // namespace

namespace {

struct transl_sig_result {
  std::vector<const T::signature_item*> typed;
  signature items;
  const Env::t* env;
};

// The item walk of one signature, sharing its repeated-name table: the typed items, the
// emitted items and the final environment.
transl_sig_result transl_sig(repeated_names& names, const Env::t* env, const P::signature& sg) {
  sig_walk w{.names = names, .env = env, .nodes = {}, .items = {}};
  // One slot per source item matches what item() pushes, so the vector does not need to grow
  // during the walk.
  w.nodes.reserve(sg.size());
  for (const P::signature_item* it : sg)
    Typing_depth::located(it->psig_loc, [&] { w.item(it); });
  // Typed nodes are made from the last item to the first.
  std::vector<const T::signature_item*> typed(w.nodes.size());
  // Counting from size down to 1 and indexing with i - 1 keeps the unsigned counter from wrapping
  // below zero. With three nodes, i takes 3, 2, 1 and fills typed[2], typed[1], typed[0], so the
  // result is in source order although it is built backwards.
  for (size_t i = w.nodes.size(); i > 0; --i) {
    const pending_node& n = w.nodes[i - 1];
    typed[i - 1] = mksig(n.desc, n.env, n.loc);
  }
  return {std::move(typed), sg_arena().make_list(w.items), w.env};
}

}  // namespace

// Types a whole signature: walks the items, simplifies the emitted list, and wraps both in a typed
// node. sig_items keeps everything that was written, substitutions included, while sig_type holds
// only the simplified result. An empty signature passes through the same steps with empty lists.
const T::signature* transl_signature(const Env::t* env, const P::signature& sg) {
  // A failed item leaves the levels as it found them, for the caller and the next unit.
  Ctype::definitions_guard levels;
  // A new table for each signature, so a name in a nested signature does not clash with the same
  // name outside it.
  repeated_names names = create();
  // Remembers how much was saved before this signature, so that the replacement below touches only
  // what the walk itself added.
  const size_t saved = Zqt_format::saved_types_mark();
  return Builtin_attributes::warning_scope(P::attributes{}, [&] {
    auto [typed, items, final_env] = transl_sig(names, Env::in_signature(true, env), sg);
    // Must come after the complete walk: whether a name is repeated or substituted away is known
    // only once every item has been entered in the table.
    signature simplified = simplify(final_env, names, items);
    const T::signature* tsg = sg_mk(T::signature{
        .sig_items = sg_arena().make_list(typed), .sig_type = simplified, .sig_final_env = final_env});
    // Trades the pieces saved during the walk for the one finished signature. If an item throws,
    // this line is not reached and the finer pieces stay saved.
    Zqt_format::replace_saved_types_since(saved, Zqt_format::Partial_signature{tsg});
    return tsg;
  });
}

}  // namespace tavik::Typemod
