// The typed-tree iterator: a record of 41 operations, one per kind of node, that walks a typed
// tree without building or changing anything. Copy `default_iterator`, replace the operations of
// interest and call the copy; every operation gets the record it was called through and reaches
// sub-nodes only through it, so a replacement applies at every depth, and it continues the walk
// by calling the default of its slot (`Tast_iterator::expr(self, e)`):
//
//   Tast_iterator::iterator it = Tast_iterator::default_iterator;
//   it.data = &seen;
//   it.pat = [](const Tast_iterator::iterator& self, const Typedtree::pattern* p) {
//     static_cast<std::vector<const Typedtree::pattern*>*>(self.data)->push_back(p);
//     Tast_iterator::pat(self, p);
//   };
//   it.structure(it, str);
//
// The defaults visit the sub-nodes of a node in a fixed order (tast_iterator.cpp says which),
// lists first to last; a node with an environment visits it first (an expression after its
// extras), a structure its items before its final environment, a signature after. Locations,
// attributes, names, paths, constants, flags, the types and declarations of the types layer and
// the signatures kept beside structures are not visited.
#pragma once

#include "tavik/typing/typedtree/tast_slots.h"
#include "tavik/typing/typedtree/typedtree.h"

namespace tavik::Tast_iterator {

namespace T = Typedtree;

struct iterator;

// An operation: the record it is called through, and the node.
template <class Node>
using op = void (*)(const iterator& self, Node node);

// The slots, in their fixed order.
struct iterator {
#define TAVIK_TAST_NODE_SLOT(slot, type) op<type> slot;
#define TAVIK_TAST_GROUP_SLOT(slot, type) op<const type&> slot;
  TAVIK_TAST_SLOTS(TAVIK_TAST_NODE_SLOT, TAVIK_TAST_GROUP_SLOT)
#undef TAVIK_TAST_NODE_SLOT
#undef TAVIK_TAST_GROUP_SLOT

  // For the replaced operations' own state; the defaults never read it.
  void* data = nullptr;
};

// The default operations, one per slot, for replacements to continue the walk with.
void binding_op(const iterator& self, const T::binding_op* x);
void case_(const iterator& self, const T::case_* x);
void class_declaration(const iterator& self, const T::class_declaration* x);
// Also the default of `class_type_declaration`: both are class infos over a class type.
void class_description(const iterator& self, const T::class_description* x);
void class_expr(const iterator& self, const T::class_expr* x);
void class_field(const iterator& self, const T::class_field* x);
void class_signature(const iterator& self, const T::class_signature* x);
void class_structure(const iterator& self, const T::class_structure* x);
void class_type(const iterator& self, const T::class_type* x);
void class_type_declaration(const iterator& self, const T::class_type_declaration* x);
void class_type_field(const iterator& self, const T::class_type_field* x);
void env(const iterator& self, T::environment x);
void expr(const iterator& self, const T::expression* x);
void extension_constructor(const iterator& self, const T::extension_constructor* x);
void module_binding(const iterator& self, const T::module_binding* x);
void module_coercion(const iterator& self, const T::module_coercion* x);
void module_declaration(const iterator& self, const T::module_declaration* x);
void module_substitution(const iterator& self, const T::module_substitution* x);
void module_expr(const iterator& self, const T::module_expr* x);
void module_type(const iterator& self, const T::module_type* x);
void module_type_declaration(const iterator& self, const T::module_type_declaration* x);
void package_type(const iterator& self, const T::package_type* x);
void pat(const iterator& self, const T::pattern* x);
void row_field(const iterator& self, const T::row_field* x);
void object_field(const iterator& self, const T::object_field* x);
void open_declaration(const iterator& self, const T::open_declaration* x);
void open_description(const iterator& self, const T::open_description* x);
void signature(const iterator& self, const T::signature* x);
void signature_item(const iterator& self, const T::signature_item* x);
void structure(const iterator& self, const T::structure* x);
void structure_item(const iterator& self, const T::structure_item* x);
void typ(const iterator& self, const T::core_type* x);
void type_declaration(const iterator& self, const T::type_declaration* x);
void type_declarations(const iterator& self, const T::type_declaration_group& x);
void type_extension(const iterator& self, const T::type_extension* x);
void type_exception(const iterator& self, const T::type_exception* x);
void type_kind(const iterator& self, const T::type_kind* x);
void value_binding(const iterator& self, const T::value_binding* x);
void value_bindings(const iterator& self, const T::value_binding_group& x);
void value_description(const iterator& self, const T::value_description* x);
void with_constraint(const iterator& self, const T::with_constraint* x);

// Built at compile time and never changed.
extern const iterator default_iterator;

// ---- Fixed walkers: no slot of their own, they reach sub-nodes through the record ----

// `typ` of each parameter's type, then `body` on the body.
void class_infos(const iterator& self, op<const T::class_expr*> body,
                 const T::class_declaration* ci);
void class_infos(const iterator& self, op<const T::class_type*> body,
                 const T::class_type_declaration* ci);
// `f` on the included module expression or module type.
void include_infos(const iterator& self, op<const T::module_expr*> f,
                   const T::include_declaration* incl);
void include_infos(const iterator& self, op<const T::module_type*> f,
                   const T::include_description* incl);
void label_decl(const iterator& self, const T::label_declaration* ld);
void constructor_args(const iterator& self, const T::constructor_arguments* args);
void constructor_decl(const iterator& self, const T::constructor_declaration* cd);
void pat_extra(const iterator& self, const T::pat_extra* extra);
void functor_parameter(const iterator& self, const T::functor_parameter* p);
void class_field_kind(const iterator& self, const T::class_field_kind* k);

}  // namespace tavik::Tast_iterator
