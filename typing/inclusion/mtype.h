// Operations on module types and signatures: expansion of named module types, strengthening by
// the path of the module that has the type, removal of dependencies on identifiers leaving
// scope, completion of a signature with the manifests the environment knows, removal or
// neutralisation of module aliases, and a few questions (the type paths a module type defines,
// whether a module needs code at run time, whether a module type may define types).
//
// Nothing is kept between calls: every operation builds new values in the types layer's current
// arena and leaves its arguments as they were. The only effects are on type nodes (`lower_nongen`
// lowers levels through the logged setters) and the marks of the type iterators, removed before
// returning.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/types_decls.h"

namespace tavik {
namespace Env {
struct t;
}
namespace Subst {
struct lazy_module_type;
struct lazy_module_declaration;
struct lazy_sig_item;
}  // namespace Subst
}  // namespace tavik

namespace tavik::Mtype {

using ident_list = std::span<const Ident::t* const>;
using presence_mty = std::pair<Types::module_presence, const Types::module_type*>;

// ---- Expansion ----

// A named module type replaced by its expansion, as long as there is one; other forms as given.
const Subst::lazy_module_type* scrape_lazy(const Env::t* env, const Subst::lazy_module_type* mty);
const Types::module_type* scrape(const Env::t* env, const Types::module_type* mty);
// A copy whose bound identifiers get the scope.
const Types::module_type* freshen(int64_t scope, const Types::module_type* mty);

// ---- Strengthening ----

// The expanded module type with its abstract types equal to those of p and, when aliasable, its
// submodules aliases of p's. Forms that cannot be strengthened come back expanded.
const Subst::lazy_module_type* strengthen_lazy(bool aliasable, const Env::t* env,
                                               const Subst::lazy_module_type* mty,
                                               const Path::t* p);
const Types::module_type* strengthen(bool aliasable, const Env::t* env,
                                     const Types::module_type* mty, const Path::t* p);
const Types::module_declaration* strengthen_decl(bool aliasable, const Env::t* env,
                                                 const Types::module_declaration* md,
                                                 const Path::t* p);
// The items, without the abstract row types, strengthened one by one (the environment extended
// with each module and module type for the items after it).
arena_list<const Subst::lazy_sig_item*> strengthen_lazy_sig_(
    bool aliasable, const Env::t* env, arena_list<const Subst::lazy_sig_item*> items,
    const Path::t* p);
const Subst::lazy_module_declaration* strengthen_lazy_decl(bool aliasable, const Env::t* env,
                                                           const Subst::lazy_module_declaration* md,
                                                           const Path::t* p);

// ---- Aliases ----

// Every alias made absent, the presences of the others kept.
presence_mty make_aliases_absent(Types::module_presence pres, const Types::module_type* mty);
Types::signature make_aliases_absent_sig(Types::signature sg);
// With remove_aliases, aliases expanded but those that name functor arguments' modules;
// without, the aliases at the head followed and the result strengthened by the last one, every
// alias inside made absent.
const Types::module_type* scrape_for_type_of(bool remove_aliases, const Env::t* env,
                                             const Types::module_type* mty);
// Aliases expanded but those whose module is bound in env.
const Types::module_type* scrape_for_functor_arg(const Env::t* env,
                                                 const Types::module_type* mty);

// How alias removal goes: `changed` records whether anything was expanded; `exclude` keeps an
// alias (module identifier, aliased path); `scrape` expands the head of a module type.
struct remove_aliases_args {
  bool changed = false;
  std::function<bool(const Ident::t*, const Path::t*)> exclude;
  std::function<const Types::module_type*(const Env::t*, const Types::module_type*)> scrape;
};
// The very same (presence, module type) when nothing was expanded anywhere inside.
presence_mty remove_aliases_mty(const Env::t* env, remove_aliases_args& args,
                                Types::module_presence pres, const Types::module_type* mty);
Types::signature remove_aliases_sig(const Env::t* env, remove_aliases_args& args,
                                    Types::signature sg);

// The identifiers whose aliases must survive `scrape_for_type_of` with remove_aliases: the
// modules named in arguments of functor applications, through the aliases and submodules that
// lead to them.
Ident::Set::t collect_arg_paths(const Types::module_type* mty);
// The proper prefixes of p (the functor's, for an application).
Path::Set::t get_prefixes(const Path::t* p);
// The arguments of the applications in p, with their prefixes.
Path::Set::t get_arg_paths(const Path::t* p);
// p with its longest prefixes found in the map replaced by their identifiers.
const Path::t* rollback_path(const Path::Map::t<const Ident::t*>& subst, const Path::t* p);
Ident::Set::t collect_ids(const Path::Map::t<const Ident::t*>& subst,
                          const Ident::tbl<const Path::t*>& bindings, const Path::t* p);

// ---- Removal of dependencies ----

// Where a module type stands: what may be weakened there.
enum class position : uint8_t { Covariant, Contravariant, Strict };
position invert(position pos);

// Raise Ctype::Nondep_cannot_erase with the identifier that stays when nothing removes it.
presence_mty nondep_mty_with_presence(const Env::t* env, position pos, ident_list ids,
                                      Types::module_presence pres, const Types::module_type* mty);
const Types::module_type* nondep_mty(const Env::t* env, position pos, ident_list ids,
                                     const Types::module_type* mty);
// The items carry fresh identifiers.
Types::signature nondep_sig(const Env::t* env, position pos, ident_list ids, Types::signature sg);
const Types::signature_item* nondep_sig_item(const Env::t* env, position pos, ident_list ids,
                                             const Types::signature_item* item);
const Types::modtype_declaration* nondep_modtype_decl(const Env::t* env, ident_list ids,
                                                      const Types::modtype_declaration* mtd);
// At the covariant position.
const Types::module_type* nondep_supertype(const Env::t* env, ident_list ids,
                                           const Types::module_type* mty);
const Types::signature_item* nondep_sig_item(const Env::t* env, ident_list ids,
                                             const Types::signature_item* item);

// ---- Enrichment ----

// An abstract declaration of id made a manifest of the type p when that type is compatible.
const Types::type_declaration* enrich_typedecl(const Env::t* env, const Path::t* p,
                                               const Ident::t* id,
                                               const Types::type_declaration* decl);
const Types::module_type* enrich_modtype(const Env::t* env, const Path::t* p,
                                         const Types::module_type* mty);
const Types::signature_item* enrich_item(const Env::t* env, const Path::t* p,
                                         const Types::signature_item* item);

// ---- Questions ----

// The paths of the types the module type defines under p, in item order, depth first.
std::vector<const Path::t*> type_paths(const Env::t* env, const Path::t* p,
                                       const Types::module_type* mty);
std::vector<const Path::t*> type_paths_sig(const Env::t* env, const Path::t* p,
                                           Types::signature sg);
bool no_code_needed(const Env::t* env, const Types::module_type* mty);
bool no_code_needed_mod(const Env::t* env, Types::module_presence pres,
                        const Types::module_type* mty);
bool no_code_needed_sig(const Env::t* env, Types::signature sg);
// Whether the module type may define types (an abstract or unknown one counts).
bool contains_type(const Env::t* env, const Types::module_type* mty);
bool contains_type_sig(const Env::t* env, Types::signature sg);
bool contains_type_item(const Env::t* env, const Types::signature_item* item);

// ---- Levels ----

// Every non-generic variable above the level lowered to it.
void lower_nongen(int level, const Types::module_type* mty);

// Start-up: fills the environment's strengthening reference.
void init();

}  // namespace tavik::Mtype
