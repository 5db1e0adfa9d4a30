// What class typing answers per class and per class type (`Typeclass.class_info`,
// `Typeclass.class_type_info`): the identifiers and declarations that module typing enters into
// signatures and structures. Kept apart from the class typer so that module typing can name them
// without it.
#pragma once

#include <string>
#include <vector>

#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/types_decls.h"

namespace tavik::Typeclass {

// One class of `class_declarations` or `class_descriptions`; T is the typed body's type
// (class expression or class type).
template <class T>
struct class_info {
  const Ident::t* cls_id;
  Typedtree::loc<arena_string> cls_name;
  const Types::class_declaration* cls_decl;
  const Ident::t* cls_ty_id;
  const Types::class_type_declaration* cls_ty_decl;
  const Ident::t* cls_obj_id;
  const Types::type_declaration* cls_obj_abbr;
  const Ident::t* cls_typesharp_id;
  const Types::type_declaration* cls_abbr;
  int cls_arity;
  std::vector<std::string> cls_pub_methods;
  const Typedtree::class_infos<T>* cls_info;
};

// One class type of `class_type_declarations` or `approx_class_declarations`.
struct class_type_info {
  const Ident::t* clsty_ty_id;
  Typedtree::loc<arena_string> clsty_name;
  const Types::class_type_declaration* clsty_ty_decl;
  const Ident::t* clsty_obj_id;
  const Types::type_declaration* clsty_obj_abbr;
  const Ident::t* clsty_typesharp_id;
  const Types::type_declaration* clsty_abbr;
  const Typedtree::class_type_declaration* clsty_info;
};

}  // namespace tavik::Typeclass
