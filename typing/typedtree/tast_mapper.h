// The typed-tree mapper: a record of 41 operations, one per kind of node, each taking the record
// itself and a node and returning a node of the same kind; the slots are those of the iterator
// (tast_iterator.h), in the same order. Copy `default_`, replace the operations of interest and
// apply one operation of the copy to a tree; every operation reaches sub-nodes only through the
// record it was given, so a replacement acts on every node of its kind however deep, and it may
// call the default of its slot (`Tast_mapper::expr(self, e)`) for the rebuild.
//
// The defaults rebuild a node, in the types layer's current arena, from the results of mapping
// its sub-nodes, and copy everything else (locations, attributes, names, paths, types and
// declarations of the types layer, flags, constants): mapping with `default_` gives an equal tree
// of new records. An alternative without sub-nodes (`Tpat_any`, `Texp_ident`, `Twith_module`,
// ...) is kept as it is, and `module_substitution` returns the node it is given. The order in
// which sub-nodes are mapped is fixed (tast_mapper.cpp): mostly the reverse of evaluation, last
// field first; lists first to last.
#pragma once

#include <tuple>
#include <utility>

#include "tavik/typing/typedtree/tast_slots.h"
#include "tavik/typing/typedtree/typedtree.h"

namespace tavik::Tast_mapper {

namespace T = Typedtree;

struct mapper;

// An operation: the record it is called through, and the node; the rebuilt node.
template <class Node>
using op = Node (*)(const mapper& self, Node node);

// The slots, in their fixed order.
struct mapper {
#define TAVIK_TAST_NODE_SLOT(slot, type) op<type> slot;
#define TAVIK_TAST_GROUP_SLOT(slot, type) op<type> slot;
  TAVIK_TAST_SLOTS(TAVIK_TAST_NODE_SLOT, TAVIK_TAST_GROUP_SLOT)
#undef TAVIK_TAST_NODE_SLOT
#undef TAVIK_TAST_GROUP_SLOT

  // For the replaced operations' own state; the defaults never read it.
  void* data = nullptr;
};

// The default operations, one per slot.
const T::binding_op* binding_op(const mapper& self, const T::binding_op* x);
const T::case_* case_(const mapper& self, const T::case_* x);
const T::class_declaration* class_declaration(const mapper& self, const T::class_declaration* x);
// Also the default of `class_type_declaration`: both are class infos over a class type.
const T::class_description* class_description(const mapper& self, const T::class_description* x);
const T::class_expr* class_expr(const mapper& self, const T::class_expr* x);
const T::class_field* class_field(const mapper& self, const T::class_field* x);
const T::class_signature* class_signature(const mapper& self, const T::class_signature* x);
const T::class_structure* class_structure(const mapper& self, const T::class_structure* x);
const T::class_type* class_type(const mapper& self, const T::class_type* x);
const T::class_type_declaration* class_type_declaration(const mapper& self,
                                                        const T::class_type_declaration* x);
const T::class_type_field* class_type_field(const mapper& self, const T::class_type_field* x);
T::environment env(const mapper& self, T::environment x);
const T::expression* expr(const mapper& self, const T::expression* x);
const T::extension_constructor* extension_constructor(const mapper& self,
                                                      const T::extension_constructor* x);
const T::module_binding* module_binding(const mapper& self, const T::module_binding* x);
const T::module_coercion* module_coercion(const mapper& self, const T::module_coercion* x);
const T::module_declaration* module_declaration(const mapper& self, const T::module_declaration* x);
const T::module_substitution* module_substitution(const mapper& self,
                                                  const T::module_substitution* x);
const T::module_expr* module_expr(const mapper& self, const T::module_expr* x);
const T::module_type* module_type(const mapper& self, const T::module_type* x);
const T::module_type_declaration* module_type_declaration(const mapper& self,
                                                          const T::module_type_declaration* x);
const T::package_type* package_type(const mapper& self, const T::package_type* x);
const T::pattern* pat(const mapper& self, const T::pattern* x);
const T::row_field* row_field(const mapper& self, const T::row_field* x);
const T::object_field* object_field(const mapper& self, const T::object_field* x);
const T::open_declaration* open_declaration(const mapper& self, const T::open_declaration* x);
const T::open_description* open_description(const mapper& self, const T::open_description* x);
const T::signature* signature(const mapper& self, const T::signature* x);
const T::signature_item* signature_item(const mapper& self, const T::signature_item* x);
const T::structure* structure(const mapper& self, const T::structure* x);
const T::structure_item* structure_item(const mapper& self, const T::structure_item* x);
const T::core_type* typ(const mapper& self, const T::core_type* x);
const T::type_declaration* type_declaration(const mapper& self, const T::type_declaration* x);
T::type_declaration_group type_declarations(const mapper& self, T::type_declaration_group x);
const T::type_extension* type_extension(const mapper& self, const T::type_extension* x);
const T::type_exception* type_exception(const mapper& self, const T::type_exception* x);
const T::type_kind* type_kind(const mapper& self, const T::type_kind* x);
const T::value_binding* value_binding(const mapper& self, const T::value_binding* x);
T::value_binding_group value_bindings(const mapper& self, T::value_binding_group x);
const T::value_description* value_description(const mapper& self, const T::value_description* x);
const T::with_constraint* with_constraint(const mapper& self, const T::with_constraint* x);

// Built at compile time and never changed. (`default` is a C++ keyword.)
extern const mapper default_;

// ---- Fixed rebuilders: no slot of their own, they reach sub-nodes through the record ----

// The body by `body`, then `typ` of each parameter's type.
const T::class_declaration* class_infos(const mapper& self, op<const T::class_expr*> body,
                                        const T::class_declaration* ci);
const T::class_type_declaration* class_infos(const mapper& self, op<const T::class_type*> body,
                                             const T::class_type_declaration* ci);
// The included module expression or module type by `f`.
const T::include_declaration* include_infos(const mapper& self, op<const T::module_expr*> f,
                                            const T::include_declaration* incl);
const T::include_description* include_infos(const mapper& self, op<const T::module_type*> f,
                                            const T::include_description* incl);
const T::label_declaration* label_decl(const mapper& self, const T::label_declaration* ld);
const T::constructor_arguments* constructor_args(const mapper& self,
                                                 const T::constructor_arguments* args);
const T::constructor_declaration* constructor_decl(const mapper& self,
                                                   const T::constructor_declaration* cd);
const T::pat_extra* pat_extra(const mapper& self, const T::pat_extra* extra);
const T::exp_extra* exp_extra(const mapper& self, const T::exp_extra* extra);
const T::functor_parameter* functor_parameter(const mapper& self, const T::functor_parameter* p);
const T::class_field_kind* class_field_kind(const mapper& self, const T::class_field_kind* k);

// ---- Small functions ----

template <class A>
A id(A x) {
  return x;
}
// On a pair (a, b): (f(a), g(b)), g(b) computed first.
template <class F, class G>
auto tuple2(F f, G g) {
  return [f, g](const auto& p) {
    auto b = g(p.second);
    auto a = f(p.first);
    return std::pair{a, b};
  };
}
// On a triple (a, b, c): (f(a), g(b), h(c)), computed from the last to the first.
template <class F, class G, class H>
auto tuple3(F f, G g, H h) {
  return [f, g, h](const auto& t) {
    auto c = h(std::get<2>(t));
    auto b = g(std::get<1>(t));
    auto a = f(std::get<0>(t));
    return std::tuple{a, b, c};
  };
}

}  // namespace tavik::Tast_mapper
