// Typed trees back to parse trees, for the source printer: what regenerating source from a
// typed-tree file prints, and how the match analyses write their counter-examples' constants.
//
// The conversion is a record of 44 operations, one per kind of node, each taking the record
// itself: copy `default_mapper`, replace some operations, and the others reach the nodes beneath
// through the copy, so a replacement applies at every depth. The defaults rebuild each node
// through the parse tree's builders (parsing/ast_helper.h), in `Ast_helper::arena()`, with empty
// documentation; everything typing added (types, environments, declarations, identifiers but
// for their names, paths beside a long identifier, coercions) is dropped. A node with a location
// and attributes passes its location through `location` first, then its attributes through
// `attributes`, then its parts. The conversion changes nothing and keeps no state; it shares
// with the typed tree the located names it copies, the payloads of attributes and the parse-tree
// patterns of for loops.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "tavik/parsing/parsetree.h"
#include "tavik/typing/typedtree/typedtree.h"

namespace tavik::Untypeast {

namespace T = Typedtree;
namespace P = Parsetree;

struct mapper;

// The argument of `with_constraint`: the constrained path as typed and as written, and the
// constraint.
using with_constraint_item =
    std::tuple<const Path::t*, Asttypes::loc<const Longident::t*>, const T::with_constraint*>;

// The slots, in their fixed order: SLOT(name, result, arguments after the record).
#define TAVIK_UNTYPEAST_SLOTS(SLOT)                                                                \
  SLOT(attribute, const P::attribute*, const T::attribute*)                                        \
  SLOT(attributes, P::attributes, T::attributes)                                                   \
  SLOT(binding_op, const P::binding_op*, const T::binding_op*, const T::pattern*)                  \
  SLOT(case_, const P::case_*, const T::case_*)                                                    \
  SLOT(class_declaration, const P::class_declaration*, const T::class_declaration*)                \
  SLOT(class_description, const P::class_description*, const T::class_description*)                \
  SLOT(class_expr, const P::class_expr*, const T::class_expr*)                                     \
  SLOT(class_field, const P::class_field*, const T::class_field*)                                  \
  SLOT(class_signature, const P::class_signature*, const T::class_signature*)                      \
  SLOT(class_structure, const P::class_structure*, const T::class_structure*)                      \
  SLOT(class_type, const P::class_type*, const T::class_type*)                                     \
  SLOT(class_type_declaration, const P::class_type_declaration*, const T::class_type_declaration*) \
  SLOT(class_type_field, const P::class_type_field*, const T::class_type_field*)                   \
  SLOT(constructor_declaration, const P::constructor_declaration*,                                 \
       const T::constructor_declaration*)                                                          \
  SLOT(expression, const P::expression*, const T::expression*)                                     \
  SLOT(extension_constructor, const P::extension_constructor*, const T::extension_constructor*)    \
  SLOT(include_declaration, const P::include_declaration*, const T::include_declaration*)          \
  SLOT(include_description, const P::include_description*, const T::include_description*)          \
  SLOT(label_declaration, const P::label_declaration*, const T::label_declaration*)                \
  SLOT(location, Location::t, Location::t)                                                         \
  SLOT(module_binding, const P::module_binding*, const T::module_binding*)                         \
  SLOT(module_declaration, const P::module_declaration*, const T::module_declaration*)             \
  SLOT(module_substitution, const P::module_substitution*, const T::module_substitution*)          \
  SLOT(module_expr, const P::module_expr*, const T::module_expr*)                                  \
  SLOT(module_type, const P::module_type*, const T::module_type*)                                  \
  SLOT(module_type_declaration, const P::module_type_declaration*,                                 \
       const T::module_type_declaration*)                                                          \
  SLOT(package_type, P::package_type, const T::package_type*)                                      \
  SLOT(open_declaration, const P::open_declaration*, const T::open_declaration*)                   \
  SLOT(open_description, const P::open_description*, const T::open_description*)                   \
  SLOT(pattern, const P::pattern*, const T::pattern*)                                              \
  SLOT(row_field, const P::row_field*, const T::row_field*)                                        \
  SLOT(object_field, const P::object_field*, const T::object_field*)                               \
  SLOT(signature, P::signature, const T::signature*)                                               \
  SLOT(signature_item, const P::signature_item*, const T::signature_item*)                         \
  SLOT(structure, P::structure, const T::structure*)                                               \
  SLOT(structure_item, const P::structure_item*, const T::structure_item*)                         \
  SLOT(core_type, const P::core_type*, const T::core_type*)                                        \
  SLOT(type_declaration, const P::type_declaration*, const T::type_declaration*)                   \
  SLOT(type_extension, const P::type_extension*, const T::type_extension*)                         \
  SLOT(type_exception, const P::type_exception*, const T::type_exception*)                         \
  SLOT(type_kind, const P::type_kind*, const T::type_kind*)                                        \
  SLOT(value_binding, const P::value_binding*, const T::value_binding*)                            \
  SLOT(value_description, const P::value_description*, const T::value_description*)                \
  SLOT(with_constraint, const P::with_constraint*, const with_constraint_item&)

struct mapper {
#define TAVIK_UNTYPEAST_FIELD(slot, result, ...) result (*slot)(const mapper& self, __VA_ARGS__);
  TAVIK_UNTYPEAST_SLOTS(TAVIK_UNTYPEAST_FIELD)
#undef TAVIK_UNTYPEAST_FIELD

  // For the replaced operations' own state; the defaults never read it.
  void* data = nullptr;
};

// The default operations, one per slot, callable by a replacement to continue.
#define TAVIK_UNTYPEAST_DEFAULT(slot, result, ...) result slot(const mapper& self, __VA_ARGS__);
TAVIK_UNTYPEAST_SLOTS(TAVIK_UNTYPEAST_DEFAULT)
#undef TAVIK_UNTYPEAST_DEFAULT

// Built at compile time and never changed; `location` returns the location it is given.
extern const mapper default_mapper;

// ---- Entry points: the operation of the mapper's slot ----

P::structure untype_structure(const T::structure* str, const mapper& m = default_mapper);
P::signature untype_signature(const T::signature* sg, const mapper& m = default_mapper);
const P::expression* untype_expression(const T::expression* e, const mapper& m = default_mapper);
// Of a value or a computation pattern.
const P::pattern* untype_pattern(const T::pattern* p, const mapper& m = default_mapper);

// ---- Helpers ----

// An integer constant in plain decimal whatever it was written as (with the suffix 'l', 'L' or
// 'n' of its width), any other as stored.
const P::constant* constant(const Asttypes::constant& c);

// The long identifier that reads as the path: identifiers by their names.
const Longident::t* lident_of_path(const Path::t* p);

// The located value with its location passed through the mapper.
template <class V>
Asttypes::loc<V> map_loc(const mapper& self, const Asttypes::loc<V>& x) {
  return {x.txt, self.location(self, x.loc)};
}

// The first of s0, s1, s2, ... that is not bound as a value in `env`.
std::string fresh_name(std::string_view s, const Env::t* env);

// The patterns of a let-operator expression with n further operators, from the body's pattern:
// the let operator's, then the others' in order. The body binds them as ((p0, p1), ...), pn); a
// pattern of another shape gives wildcard copies of itself.
std::pair<const T::pattern*, std::vector<const T::pattern*>> extract_letop_patterns(
    int n, const T::pattern* p);

// Whether `s` begins with `prefix`.
bool string_is_prefix(std::string_view prefix, std::string_view s);

// The self pattern of a class structure without the aliases that typing put around it (those of
// identifiers named "selfpat-..."), outermost first.
const T::pattern* remove_self(const T::pattern* p);
// An alias of an identifier named "self-...": the parameter typing gives a method's body.
bool is_self_pat(const T::pattern* p);

}  // namespace tavik::Untypeast
