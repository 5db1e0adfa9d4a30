// Type declarations that do not come as a group of their own (part of `Typedecl`): the new
// definition of a type given by a constraint on a signature, merged with the declaration it
// replaces; the abstract approximations of the types of recursive modules, and the checks of
// their signatures' type declarations once typed.
#pragma once

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tavik/parsing/parsetree.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/types_decls.h"

namespace tavik::Typedecl {

// sdecl is written in outer_env; sig_decl, which it replaces, lives in sig_env. The row
// companion's path is given when the constraint defines a private row type.
const Typedtree::type_declaration* transl_with_constraint(
    const Ident::t* id, std::optional<const Path::t*> fixed_row_path, const Env::t* sig_env,
    const Types::type_declaration* sig_decl, const Env::t* outer_env,
    const Parsetree::type_declaration* sdecl);

// An abstract public declaration of that arity, generalised, with the internal uid.
const Types::type_declaration* abstract_type_decl(bool injective, int arity);
// One abstract declaration per source declaration, records, variants and open types injective.
std::vector<std::pair<const Ident::t*, const Types::type_declaration*>> approx_type_decl(
    const std::vector<const Parsetree::type_declaration*>& sdecls);
// Well-foundedness, regularity and coherence with the paths mentioning the modules expanded.
void check_recmod_typedecl(const Env::t* env, const Location::t& loc,
                           std::span<const Ident::t* const> recmod_ids, const Path::t* path,
                           const Types::type_declaration* decl);

}  // namespace tavik::Typedecl
