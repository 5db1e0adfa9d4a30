// The module types of package types.
#include "typing/typemod_package.h"

#include "parsing/longident.h"
#include "typing/mtype.h"
#include "typing/subst.h"
#include "typing/typemod_errors.h"
#include "utils/exn.h"

namespace tavik::Typemod {

using Typing_arena::arena;

Types::signature package_constraints_sig(const Env::t* env, const Location::t& loc,
                                         Types::signature sg,
                                         const std::vector<flat_constraint>& constraints) {
  // The signature is rebuilt rather than changed: items that take a constraint are copied into the
  // arena, the others are reused by pointer. The order and number of items stay the same.
  std::vector<const Types::signature_item*> items;
  items.reserve(sg.size());
  for (const Types::signature_item* item : sg) {
    // Constraints apply to types without parameters; a parameterised type is kept as it is, even
    // when a constraint has its name.
    if (const auto* st = dyn_as<Types::Sig_type>(item); st && st->decl->type_params.empty()) {
      const flat_constraint* found = nullptr;
      // The first matching constraint wins, and a longer path never matches a type item.
      for (const flat_constraint& c : constraints)
        if (c.first.size() == 1 && c.first[0] == st->id->name.view()) {
          found = &c;
          break;
        }
      if (found) {
        // Both the declaration and the item are copied before the manifest is set, so the
        // signature found in the environment is not altered.
        Types::type_declaration decl = *st->decl;
        decl.type_manifest = found->second;
        Types::Sig_type copy = *st;
        copy.decl = arena().make(std::move(decl));
        items.push_back(arena().make(std::move(copy)));
        continue;
      }
    } else if (const auto* sm = dyn_as<Types::Sig_module>(item)) {
      std::vector<flat_constraint> inner;
      // The module's name is taken off the front: for module M, the constraint M.N.t is passed
      // down as N.t, and t alone or K.t is left out.
      for (const flat_constraint& c : constraints)
        if (c.first.size() > 1 && c.first[0] == sm->id->name.view())
          inner.emplace_back(std::vector<std::string>(c.first.begin() + 1, c.first.end()), c.second);
      Types::module_declaration md = *sm->decl;
      // With no constraint left for this module, its type comes back unchanged, though the
      // declaration and the item are still copied.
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
  // This returns before the expansion, so an unconstrained module type keeps its name and may also
  // be abstract, a functor or an alias.
  if (constraints.empty()) return mty;
  const Types::module_type* scraped = Mtype::scrape(env, mty);
  switch (scraped->kind) {
    case Types::Mty_signature::kind_v:
      return arena().make(Types::Mty_signature{
          .sig = package_constraints_sig(env, loc, as<Types::Mty_signature>(scraped)->sig,
                                         constraints)});
    case Types::Mty_ident::kind_v:
      // Still a name after expansion means there is no signature in which to set the constraints.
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
  // The second pass runs over the whole result, since the items that took no constraint still
  // point into the signature of the environment.
  return Subst::modtype(Subst::Scope_keep{}, Subst::identity, mty);
}

}  // namespace tavik::Typemod
