// The slots of the typed-tree iterator and mapper, in their fixed order, written once for both
// records and both default tables. NODE(slot, type) is an operation on one node; GROUP(slot,
// type) on a declaration group, which the iterator takes by reference and the mapper by value.
#pragma once

// Expands two macros supplied by the user of the list, once per slot, so that whatever is
// generated from it agrees on slot names, types and positions. NODE gets 39 entries and GROUP two,
// `type_declarations` and `value_bindings`, which makes the 41 operations of the mapper. The types
// are spelled with `T::`, so `T` must name `Typedtree` wherever the list is expanded. Moving an
// entry moves the field in the generated record. `class_description` and `class_type_declaration`
// have one and the same C++ type, so the compiler does not notice when these two are exchanged.
#define TAVIK_TAST_SLOTS(NODE, GROUP)                              \
  NODE(binding_op, const T::binding_op*)                           \
  NODE(case_, const T::case_*)                                     \
  NODE(class_declaration, const T::class_declaration*)             \
  NODE(class_description, const T::class_description*)             \
  NODE(class_expr, const T::class_expr*)                           \
  NODE(class_field, const T::class_field*)                         \
  NODE(class_signature, const T::class_signature*)                 \
  NODE(class_structure, const T::class_structure*)                 \
  NODE(class_type, const T::class_type*)                           \
  NODE(class_type_declaration, const T::class_type_declaration*)   \
  NODE(class_type_field, const T::class_type_field*)               \
  NODE(env, T::environment)                                        \
  NODE(expr, const T::expression*)                                 \
  NODE(extension_constructor, const T::extension_constructor*)     \
  NODE(module_binding, const T::module_binding*)                   \
  NODE(module_coercion, const T::module_coercion*)                 \
  NODE(module_declaration, const T::module_declaration*)           \
  NODE(module_substitution, const T::module_substitution*)         \
  NODE(module_expr, const T::module_expr*)                         \
  NODE(module_type, const T::module_type*)                         \
  NODE(module_type_declaration, const T::module_type_declaration*) \
  NODE(package_type, const T::package_type*)                       \
  NODE(pat, const T::pattern*)                                     \
  NODE(row_field, const T::row_field*)                             \
  NODE(object_field, const T::object_field*)                       \
  NODE(open_declaration, const T::open_declaration*)               \
  NODE(open_description, const T::open_description*)               \
  NODE(signature, const T::signature*)                             \
  NODE(signature_item, const T::signature_item*)                   \
  NODE(structure, const T::structure*)                             \
  NODE(structure_item, const T::structure_item*)                   \
  NODE(typ, const T::core_type*)                                   \
  NODE(type_declaration, const T::type_declaration*)               \
  GROUP(type_declarations, T::type_declaration_group)              \
  NODE(type_extension, const T::type_extension*)                   \
  NODE(type_exception, const T::type_exception*)                   \
  NODE(type_kind, const T::type_kind*)                             \
  NODE(value_binding, const T::value_binding*)                     \
  GROUP(value_bindings, T::value_binding_group)                    \
  NODE(value_description, const T::value_description*)             \
  NODE(with_constraint, const T::with_constraint*)
