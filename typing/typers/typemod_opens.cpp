// Open declarations, `module type of`, and normalisation.
#include "tavik/typing/typers/typemod_opens.h"

#include "tavik/parsing/builtin_attributes.h"
#include "tavik/typing/algebra/ctype.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/inclusion/mtype.h"
#include "tavik/typing/typers/typemod_errors.h"
#include "tavik/typing/typers/typemod_modexpr.h"
#include "tavik/typing/typers/typemod_modtypes.h"
#include "tavik/typing/typers/typemod_names.h"
#include "tavik/typing/typers/typemod_recincl.h"
#include "tavik/typing/types/signature_group.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Typemod {

using Typing_arena::arena;

namespace {

const Types::signature_item* item_with_visibility(const Types::signature_item* item,
                                                  Types::visibility vis) {
  if (Types::item_visibility(item) == vis) return item;
  return tavik_dispatch(*item, [&](const auto& it) -> const Types::signature_item* {
    auto copy = it;
    copy.vis = vis;
    return arena().make(std::move(copy));
  });
}

}  // namespace

// ---- Open declarations ----

open_decl_result type_open_decl(std::shared_ptr<bool> used, std::optional<bool> toplevel,
                                bool in_functor_body, repeated_names& names, const Env::t* env,
                                const Parsetree::open_declaration* sod) {
  return Builtin_attributes::warning_scope(sod->popen_attributes, [&]() -> open_decl_result {
    const Parsetree::module_expr* smod = sod->popen_expr;
    if (const auto* i = dyn_as<Parsetree::Pmod_ident>(smod->pmod_desc)) {
      auto [path, newenv] =
          type_open_(std::move(used), toplevel, sod->popen_override, env, sod->popen_loc, i->lid);
      const Typedtree::module_expr* opened = arena().make(Typedtree::module_expr{
          .mod_desc = arena().make(Typedtree::Tmod_ident{.path = path, .lid = i->lid}),
          .mod_loc = smod->pmod_loc,
          .mod_type = arena().make(Types::Mty_alias{.path = path}),
          .mod_env = env,
          .mod_attributes = smod->pmod_attributes});
      return {.open = arena().make(Typedtree::open_declaration{.open_expr = opened,
                                                               .open_bound_items = {},
                                                               .open_override = sod->popen_override,
                                                               .open_env = newenv,
                                                               .open_loc = sod->popen_loc,
                                                               .open_attributes =
                                                                   sod->popen_attributes}),
              .bound_items = {},
              .env = newenv};
    }
    auto [tmod, shape] = type_module(
        {.alias = false, .strengthen = true, .in_functor_body = in_functor_body, .anchor = std::nullopt},
        env, smod);
    const int scope = Ctype::create_scope();
    Types::signature sg = extract_sig_open(env, tmod->mod_loc, tmod->mod_type);
    auto [renamed, shapes, newenv] =
        Env::enter_signature_and_shape(scope, Shape::Map::empty, shape, sg, env);
    // At toplevel the items stay exported; elsewhere they are hidden at the end of the structure.
    const bool exported = toplevel.value_or(false);
    const std::optional<info> inf = exported ? std::nullopt : std::optional<info>(Opened{});
    for (const Signature_group::group& g : Signature_group::seq(renamed))
      check_sig_item(inf, names, sod->popen_loc, g);
    const Types::visibility vis =
        exported ? Types::visibility::Vis_exported : Types::visibility::Vis_hidden;
    std::vector<const Types::signature_item*> bound;
    bound.reserve(renamed.size());
    for (const Types::signature_item* item : renamed) bound.push_back(item_with_visibility(item, vis));
    Types::signature bound_items = arena().make_list(bound);
    return {.open = arena().make(Typedtree::open_declaration{.open_expr = tmod,
                                                             .open_bound_items = bound_items,
                                                             .open_override = sod->popen_override,
                                                             .open_env = newenv,
                                                             .open_loc = sod->popen_loc,
                                                             .open_attributes =
                                                                 sod->popen_attributes}),
            .bound_items = bound_items,
            .env = newenv};
  });
}

open_decl_result type_open_decl(std::shared_ptr<bool> used, const Env::t* env,
                                const Parsetree::open_declaration* sod) {
  repeated_names names = create();
  return type_open_decl(std::move(used), std::nullopt, /*in_functor_body=*/false, names, env, sod);
}

// ---- module type of ----

std::pair<const Typedtree::module_expr*, const Types::module_type*> type_module_type_of(
    const Env::t* env, const Parsetree::module_expr* smod) {
  const bool remove_aliases = has_remove_aliases_attribute(smod->pmod_attributes);
  const Typedtree::module_expr* tmod;
  if (const auto* i = dyn_as<Parsetree::Pmod_ident>(smod->pmod_desc)) {
    auto [path, md] = Env::lookup_module(smod->pmod_loc, i->lid.txt, env, /*use=*/true);
    tmod = arena().make(Typedtree::module_expr{
        .mod_desc = arena().make(Typedtree::Tmod_ident{.path = path, .lid = i->lid}),
        .mod_loc = smod->pmod_loc,
        .mod_type = md->md_type,
        .mod_env = env,
        .mod_attributes = smod->pmod_attributes});
  } else {
    tmod = type_module(env, smod);
  }
  const Types::module_type* mty = Mtype::scrape_for_type_of(remove_aliases, env, tmod->mod_type);
  if (nongen_modtype(env, mty)) throw Error(smod->pmod_loc, env, Ungeneralizable_module{.mty = mty});
  return {tmod, mty};
}

// ---- Normalisation ----

void normalize_signature_item(const Types::signature_item* item) {
  if (const auto* v = dyn_as<Types::Sig_value>(item))
    Ctype::normalize_type(v->decl->val_type);
  else if (const auto* m = dyn_as<Types::Sig_module>(item))
    normalize_modtype(m->decl->md_type);
}

void normalize_signature(const Types::signature& sg) {
  for (const Types::signature_item* item : sg) normalize_signature_item(item);
}

void normalize_modtype(const Types::module_type* mty) {
  check_stack();
  switch (mty->kind) {
    case Types::Mty_signature::kind_v: normalize_signature(as<Types::Mty_signature>(mty)->sig); return;
    case Types::Mty_functor::kind_v: normalize_modtype(as<Types::Mty_functor>(mty)->res); return;
    case Types::Mty_ident::kind_v:
    case Types::Mty_alias::kind_v: return;
  }
}

}  // namespace tavik::Typemod
