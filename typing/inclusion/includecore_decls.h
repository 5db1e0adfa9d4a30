// Whether one value description, type declaration or extension constructor may stand where
// another is expected. Part of Includecore (typing/inclusion/includecore.h).
//
// Besides deciding, the checks emit alerts when the first declaration carries one the second
// does not, and, when asked to (the mark flag), mark the first declaration's constructors,
// labels and extension constructors as used (exported, or exported privately when the second
// declaration is private), before any mismatch is looked for.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "tavik/typing/inclusion/includecore_types.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/location_t.h"

namespace tavik {
namespace Primitive {
struct description;
}
namespace Typedtree {
struct module_coercion;
}
}  // namespace tavik

namespace tavik::Includecore {

// Coerce_identity, or Coerce_primitive when an external implements a plain value; raises
// Dont_match. The location and the name serve only the alerts.
const Typedtree::module_coercion* value_descriptions(const Location::t& loc, const Env::t* env,
                                                     std::string_view name,
                                                     const Types::value_description* vd1,
                                                     const Types::value_description* vd2);

// None when decl1 is included in decl2. `path` names decl1's type, for the case where only
// decl2 has a manifest; with `equality` (and `mark`), decl2's constructors and labels are marked
// exported too.
std::optional<type_mismatch> type_declarations(const Location::t& loc, const Env::t* env,
                                               bool mark, std::string_view name,
                                               const Types::type_declaration* decl1,
                                               const Path::t* path,
                                               const Types::type_declaration* decl2,
                                               bool equality = false);

std::optional<extension_constructor_mismatch> extension_constructors(
    const Location::t& loc, const Env::t* env, bool mark, const Ident::t* id,
    const Types::extension_constructor* ext1, const Types::extension_constructor* ext2);

// ---- The steps, for the checks' own callers ----

// The first difference, in the order names, arities, allocation, native names, result and
// argument representations.
std::optional<primitive_mismatch> primitive_descriptions(const Primitive::description& pd1,
                                                         const Primitive::description& pd2);
// Only for a private decl1 offered for a public decl2.
std::optional<revealed_privacy> privacy_mismatch(const Env::t* env,
                                                 const Types::type_declaration* decl1,
                                                 const Types::type_declaration* decl2);
// A constructor of a bare identifier that expands to an object or a polymorphic variant: the
// row type of a private row declaration.
bool is_absrow(const Env::t* env, type_expr* ty);
// Both manifests: private rows and objects compared row by row, private abbreviations through
// their expansions, other manifests for equality.
std::optional<type_mismatch> type_manifest(const Env::t* env, type_expr* ty1,
                                           arena_list<type_expr*> params1, type_expr* ty2,
                                           arena_list<type_expr*> params2,
                                           Asttypes::private_flag priv2,
                                           const Types::type_kind* kind2);
std::optional<private_variant_mismatch> private_variant(const Env::t* env,
                                                        const Types::row_desc* row1,
                                                        arena_list<type_expr*> params1,
                                                        const Types::row_desc* row2,
                                                        arena_list<type_expr*> params2);
// Fields as Ctype::flatten_fields gives them: (name, kind, type).
using object_field = std::tuple<interned_string, const Types::field_kind*, type_expr*>;
std::optional<private_object_mismatch> private_object(const Env::t* env,
                                                      const std::vector<object_field>& fields1,
                                                      arena_list<type_expr*> params1,
                                                      const std::vector<object_field>& fields2,
                                                      arena_list<type_expr*> params2);

}  // namespace tavik::Includecore
