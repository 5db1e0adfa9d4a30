// The translation of type expressions (part of `Typetexp`): a parse-tree type becomes a typed
// type whose type is a node of the type graph. Named variables, labelled and optional arrows,
// tuples, constructor applications with their arity checks, object types, class types written
// with '#', aliases, polymorphic variants with their bounds, explicitly polymorphic types,
// package types and extension nodes.
//
// The translator reads and writes the module's four cells of type variables below; the entry
// points of typetexp_scopes.h reset them, choose the variable policy and finish the result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/types.h"
#include "tavik/utils/location_t.h"
#include "tavik/utils/misc_text.h"

namespace tavik {
namespace Env {
struct t;
}
namespace Parsetree {
struct core_type;
struct module_type;
}  // namespace Parsetree
}  // namespace tavik

namespace tavik::Typetexp {

using Types::type_expr;

// What a wildcard, or a named variable not yet known, becomes.
enum class variable_policy : uint8_t {
  Fixed,       // a wildcard is an error; a new variable must be bound when the translation ends
  Extensible,  // a new variable at the current level
  Universal,   // likewise, and remembered as a pending universal
};

// ---- The type variables of the current declaration or phrase ----

// The variables bound so far (type parameters, globalised variables), by name.
extern Misc::Stdlib::String::Map<type_expr*> named_variables;
// The explicitly quantified variables of the enclosing polymorphic types, innermost first.
using univar_bindings = std::vector<std::pair<std::string, type_expr*>>;
extern univar_bindings universal_bindings;
// The variables made under the Universal policy, oldest first.
extern std::vector<type_expr*> pending_universals;
// The named variables met during the current translation that universal_bindings does not bind,
// with the location of their first use.
extern Misc::Stdlib::String::Map<std::pair<type_expr*, Location::t>> used_variables;

// ---- Forward references, filled by module typing ----

// The path of a named module type; an unknown name raises the environment's lookup error.
extern const Path::t* (*transl_modtype_longident_ref)(const Location::t& loc, const Env::t* env,
                                                      const Longident::t* lid);
extern const Typedtree::module_type* (*transl_modtype_ref)(const Env::t* env,
                                                           const Parsetree::module_type* mty);
namespace detail {
// Both back to their placeholders (start-up).
void unfill_forward_references();
}  // namespace detail

// ---- Variables ----

// The name when it is not empty and starts with a letter or '_'; none otherwise, so a variable
// written with another first character is made without a name.
std::optional<interned_string> validate_name(std::optional<std::string_view> name);
type_expr* newvar(std::optional<std::string_view> name = std::nullopt);
type_expr* new_global_var(std::optional<std::string_view> name = std::nullopt);
// A newvar that is also a pending universal.
type_expr* new_pre_univar(std::optional<std::string_view> name = std::nullopt);

// ---- Translation ----

// One node, inside the warning scope of its attributes, and its parts in source order with the
// same environment and policy.
const Typedtree::core_type* transl_type(const Env::t* env, variable_policy policy,
                                        const Parsetree::core_type* styp);

using package_constraint = std::pair<Asttypes::loc<const Longident::t*>, const Parsetree::core_type*>;
// The constraints of a package type sorted by their long identifiers, and the module type they
// stand for: the package's module type with one `with type` per constraint, in that order (an
// abstract type when fake). Two constraints of one name raise Multiple_constraints at loc. The
// module type is made in the types layer's current arena.
std::pair<std::vector<package_constraint>, const Parsetree::module_type*> create_package_mty(
    bool fake, const Location::t& loc, const Env::t* env,
    const std::pair<Asttypes::loc<const Longident::t*>, arena_list<package_constraint>>& package);

// The order of long identifiers: a simple name before a dotted name before an application, then
// component by component, texts byte by byte.
int compare_longident(const Longident::t* a, const Longident::t* b);

}  // namespace tavik::Typetexp
