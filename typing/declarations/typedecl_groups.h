// The typing of one group of type declarations (part of `Typedecl`): the identifiers, the
// temporary environment in which the members see each other, the translation, generalisation
// and checks in a fixed order, the inference of variance, immediacy and separability, and the
// final environment. The order of the steps decides which fault of a group is reported.
#pragma once

#include <utility>
#include <vector>

#include "tavik/parsing/parsetree.h"
#include "tavik/typing/declarations/typedecl_properties.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/types_decls.h"

namespace tavik::Typedecl {

using Typedecl_properties::add_type;
using Typedecl_properties::add_types_to_env;

// The typed declarations (row companions first, then the source's, in order) and the
// environment with the group.
std::pair<std::vector<const Typedtree::type_declaration*>, const Env::t*> transl_type_decl(
    const Env::t* env, Asttypes::rec_flag rec_flag,
    const std::vector<const Parsetree::type_declaration*>& sdecls);

// Enters the member's temporary declaration: every member of a recursive group, only the row
// companions of a non-recursive one (whose constructors may not give their result type).
const Env::t* enter_type(Asttypes::rec_flag rec_flag, const Env::t* env,
                         const Parsetree::type_declaration* sdecl,
                         std::pair<const Ident::t*, Types::Uid> id_uid);
// The real definition agrees with the uses of the temporary manifest made meanwhile.
void update_type(const Env::t* temp_env, const Env::t* env, const Ident::t* id,
                 const Location::t& loc);
void generalize_decl(const Types::type_declaration* decl);
// Warning 30 for each constructor or label name defined a second time in the group.
void check_duplicates(const std::vector<const Parsetree::type_declaration*>& sdecls);
// Warning 65 for a variant of the one constructor "()" without manifest.
void check_redefined_unit(const Parsetree::type_declaration* sdecl);
// A private row type whose row is recursive goes through its declared name.
const Types::type_declaration* name_recursion(const Parsetree::type_declaration* sdecl,
                                              const Ident::t* id,
                                              const Types::type_declaration* decl);
std::vector<Typedecl_properties::decl> name_recursion_decls(
    const std::vector<const Parsetree::type_declaration*>& sdecls,
    const std::vector<Typedecl_properties::decl>& decls);

}  // namespace tavik::Typedecl
