// First-class modules (part of `Typemod`): the module type a package type denotes, its type
// constraints set as manifests of the named types.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "parsing/location.h"
#include "typing/types_decls.h"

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

}  // namespace tavik::Typemod
