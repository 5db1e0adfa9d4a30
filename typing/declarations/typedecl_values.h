// Value descriptions and external declarations (part of `Typedecl`): the type, the primitive of
// an external with how each argument and the result reach its native code (the value itself,
// unboxed or untagged, chosen by the "unboxed" and "untagged" attributes), and the binding.
#pragma once

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/parsing/parsetree.h"
#include "tavik/typing/declarations/typedecl_errors.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/primitive.h"
#include "tavik/typing/types/types_decls.h"

namespace tavik::Typedecl {

// Without primitive names only in a signature (Value_declaration_in_structure otherwise).
std::pair<const Typedtree::value_description*, const Env::t*> transl_value_decl(
    const Env::t* env, const Location::t& loc, const Parsetree::value_description* vd);

struct Attribute_absent {
  bool operator==(const Attribute_absent&) const = default;
};
struct Attribute_present {
  representation_request request;
  bool operator==(const Attribute_present&) const = default;
};
using representation_attribute = std::variant<Attribute_absent, Attribute_present>;

// From "unboxed" or "untagged" on the attributes, or from the global request. Two of them raise
// Repeated_representation_attributes.
representation_attribute get_native_repr_attribute(const Parsetree::attributes& attrs,
                                                   std::optional<representation_request> global);
// None when the type cannot be represented so.
std::optional<Primitive::native_repr> native_repr_of_type(const Env::t* env,
                                                          representation_request request,
                                                          Types::type_expr* ty);
// Nested_representation_attribute at the first type strictly inside ct that carries one.
void error_if_has_deep_native_repr_attributes(const Parsetree::core_type* ct);
Primitive::native_repr make_native_repr(const Env::t* env, const Parsetree::core_type* ct,
                                        Types::type_expr* ty,
                                        std::optional<representation_request> global);
// The representations of the arguments, and of the result.
std::pair<std::vector<Primitive::native_repr>, Primitive::native_repr> parse_native_repr_attributes(
    const Env::t* env, const Parsetree::core_type* ct, Types::type_expr* ty,
    std::optional<representation_request> global);
// Warning 61 for each unannotated type of unboxable shape among ty's immediate components.
void check_unboxable(const Env::t* env, const Location::t& loc, Types::type_expr* ty);

}  // namespace tavik::Typedecl
