// First-class modules (part of `Typemod`): the module type a package type denotes (its type
// constraints set as manifests of the named types), the packing of a module expression at a
// package type, and the subtyping of two package types.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tavik/parsing/location.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/types_decls.h"

namespace tavik {
namespace Env {
struct t;
}
namespace Longident {
struct t;
}
}  // namespace tavik

namespace tavik::Typemod {

// A package constraint with its long identifier flattened (`M.N.t` gives M, N, t).
using flat_constraint = std::pair<std::vector<std::string>, Types::type_expr*>;

// The module type of `(module P with type l1 = t1 and ...)`, sharing no node with the
// constraints' types nor the environment's.
const Types::module_type* modtype_of_package(
    const Env::t* env, const Location::t& loc, const Path::t* p,
    arena_list<std::pair<const Longident::t*, Types::type_expr*>> constraints);
// mty (expanded while it is a named module type) with the constraints set;
// Packed_module_type_refers_to_missing when it names an abstract module type.
const Types::module_type* package_constraints(const Env::t* env, const Location::t& loc,
                                              const Types::module_type* mty,
                                              const std::vector<flat_constraint>& constraints);
Types::signature package_constraints_sig(const Env::t* env, const Location::t& loc,
                                         Types::signature sg,
                                         const std::vector<flat_constraint>& constraints);

// A package type's constraint list: (long identifier of a type, its type), in order.
using package_constraint_list = std::vector<std::pair<const Longident::t*, Types::type_expr*>>;

// `(module smod : path with type l1 = _ and ...)`: the module coerced to the package's module
// type, and for each li naming a type of arity 0 in the module, in order, (li, that type); the
// other li are dropped. Type_not_exportable when such a type is local to the packed module.
std::pair<const Typedtree::module_expr*, package_constraint_list> type_package(
    const Env::t* env, const Parsetree::module_expr* smod, const Path::t* path,
    const package_constraint_list& constraints);

// Whether the first package type is included in the second with the identity coercion; the
// constraints whose types have free variables are not taken into account. Never raises for a
// missing module type or a failed inclusion: the answer is false.
bool package_subtype(const Env::t* env, const Path::t* p1,
                     arena_list<std::pair<const Longident::t*, Types::type_expr*>> constraints1,
                     const Path::t* p2,
                     arena_list<std::pair<const Longident::t*, Types::type_expr*>> constraints2);

// The path, inside sg, of the type a long identifier names (its prefix through sg's modules, the
// later of two items of one name winning); raises Not_found for a missing name.
std::function<const Path::t*(const Longident::t*)> lookup_type_in_sig(const Types::signature& sg);
// path extended by the components of lid, one dotted component each.
const Path::t* extend_path(const Path::t* path, const Longident::t* lid);

}  // namespace tavik::Typemod
