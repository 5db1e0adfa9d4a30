// Removal of dependencies on identifiers going out of scope: types and declarations rewritten
// so that no path mentions them, an abbreviation through them replaced by its expansion. Also
// three small services kept beside it: the collapse of conjunctive parameter types, the test of
// a common head constructor, and the immediacy of a type.
//
// The rewriting copies every node but variables, which are shared; a node met twice (cycles
// included) gets one copy. A dependency nothing removes raises Nondep_cannot_erase with the
// identifier; the tables of one rewriting are empty again when an entry point returns or raises.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/type_immediacy.h"
#include "tavik/typing/types/types.h"

namespace tavik::Env {
struct t;
}
namespace tavik::Ident {
struct t;
}
namespace tavik::Types {
struct type_declaration;
struct extension_constructor;
struct class_declaration;
struct class_type_declaration;
struct class_type;
struct class_signature;
}  // namespace tavik::Types

namespace tavik::Ctype {

using Types::type_expr;
using ident_list = std::span<const Ident::t* const>;

// Each node met by the running rewriting to its replacement.
extern Btype::Node_table::t<type_expr*> nondep_hash;
// The row variable of each variant type met to the node built for that type.
extern Btype::Node_table::t<type_expr*> nondep_variants;
// Empties both tables.
void clear_hash();

// ty without the identifiers; with expand_private, the head may also expand private
// abbreviations (never the sub-types). Leaves the tables filled.
type_expr* nondep_type_rec(bool expand_private, const Env::t* env, ident_list ids, type_expr* ty);
type_expr* nondep_type(const Env::t* env, ident_list ids, type_expr* ty);
// With is_covariant, a kind that cannot be rewritten becomes abstract and a manifest that cannot
// be falls back on a private expansion, then on none.
const Types::type_declaration* nondep_type_decl(const Env::t* env, ident_list ids,
                                                bool is_covariant,
                                                const Types::type_declaration* decl);
const Types::extension_constructor* nondep_extension_constructor(
    const Env::t* env, ident_list ids, const Types::extension_constructor* ext);
const Types::class_signature* nondep_class_signature(const Env::t* env, ident_list ids,
                                                     const Types::class_signature* sign);
const Types::class_type* nondep_class_type(const Env::t* env, ident_list ids,
                                           const Types::class_type* cty);
// The class's own path must not depend on the identifiers (an internal assertion).
const Types::class_declaration* nondep_class_declaration(const Env::t* env, ident_list ids,
                                                         const Types::class_declaration* decl);
const Types::class_type_declaration* nondep_cltype_declaration(
    const Env::t* env, ident_list ids, const Types::class_type_declaration* decl);

// For each parameter, the conjunctive argument types of every either-field of the variant
// types found in it are unified with the first one (Unify passes).
void collapse_conj(const Env::t* env, std::vector<int64_t>& visited, type_expr* ty);
void collapse_conj_params(const Env::t* env, arena_list<type_expr*> params);

// Both heads expand to applications of the same type constructor.
bool same_constr(const Env::t* env, type_expr* t1, type_expr* t2);
// What the declaration of a constructor says (unknown when the path is not found); always for a
// closed variant of constant tags; unknown otherwise.
Type_immediacy::t immediacy(const Env::t* env, type_expr* ty);

}  // namespace tavik::Ctype
