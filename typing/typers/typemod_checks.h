// Checks that walk signatures and module types with an environment that follows the walk (part
// of `Typemod`): the uses of a component removed by a destructive `with` constraint that the
// substitution cannot express (aliases of a changed module, applicative functor types whose
// argument changed, package types naming a module type replaced by a non-path), the
// well-foundedness of the types reachable through a recursive module group, and the
// well-formedness of every recursive group inside a module type.
//
// The environments along a walk are lazy: a signature's items or a functor's parameter are added
// only when a check needs the environment.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavik/typing/inclusion/includemod_types.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/interned_string.h"

namespace tavik {
namespace Env {
struct t;
}
namespace Longident {
struct t;
}
}  // namespace tavik

namespace tavik::Typemod {

// f (functor path, argument path) for each application inside the path, inner ones first.
void iter_path_apply(const Path::t* p, const std::function<void(const Path::t*, const Path::t*)>& f);
// The prefix runs out while the list still has names, every compared pair being equal.
bool list_is_strict_prefix(const std::vector<interned_string>& l,
                           const std::vector<interned_string>& prefix);
// False when either path holds an application.
bool is_strict_prefix_of_path(const Path::t* path, const Path::t* prefix);
// None when the argument, strengthened by its path, still fits the functor's parameter.
std::optional<Includemod::explanation> retype_applicative_functor_type(const Location::t& loc,
                                                                      const Env::t* env,
                                                                      const Path::t* funct,
                                                                      const Path::t* arg);

// After a destructive constraint on lid removed the component known (outermost first) by
// `paths` and, for a module type, replaced it by unpackable_mty (not a path).
void do_check_after_substitution(const Env::t* env, const Location::t& loc,
                                 const Longident::t* lid, const std::vector<const Path::t*>& paths,
                                 std::optional<const Types::module_type*> unpackable_mty,
                                 Types::signature sg);
// Nothing to check for a single removed path and no unpackable module type.
void check_usage_after_substitution(const Env::t* env, const Location::t& loc,
                                    const Longident::t* lid,
                                    const std::vector<const Path::t*>& paths,
                                    std::optional<const Types::module_type*> unpackable_mty,
                                    Types::signature sg);
// Package types inside the item that name one of the module-type paths raise
// Package_type_is_local_subst at loc (the marks the walk sets are cleared afterwards).
void check_package_paths_in_item(const Location::t& loc, const Env::t* env,
                                 const std::vector<const Path::t*>& paths,
                                 const Types::signature_item* item);

using recmod_decls = std::vector<std::pair<const Ident::t*, const Types::module_declaration*>>;
// Typedecl::check_recmod_typedecl of every type reachable through each member.
void check_recmod_typedecls(const Env::t* env, const recmod_decls& decls);
// The leading module items of status next, and the items after them.
std::pair<recmod_decls, Types::signature> extract_next_modules(Types::signature sg);
// Every recursive module group inside the module type passes check_recmod_typedecls; a
// declaration error becomes Declaration_error_in_signature (context, ...) at loc.
void check_well_formed_module(const Env::t* env, const Location::t& loc, std::string_view context,
                              const Types::module_type* mty);

}  // namespace tavik::Typemod
