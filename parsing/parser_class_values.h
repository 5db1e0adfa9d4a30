// The semantic values and helpers of the grammar's class terms, class types, class fields and
// class declarations, beyond those of parser_values.h. Part of the module `Parser`; included by
// the generated action file only. See "Writing grammar actions" in parsing/README.md.
#pragma once

#include "tavik/parsing/parser_values.h"

namespace tavik::Parser {

namespace Cl = Ast_helper::Class_expr;
namespace Cty = Ast_helper::Class_type;
namespace Cf = Ast_helper::Class_field;
namespace Ctf = Ast_helper::Class_type_field;
namespace Cstr = Ast_helper::Class_structure;
namespace Csig = Ast_helper::Class_signature;

// ---- Class terms and class types ----

// The open of `let open M in ...` in a class term or class type: the path at `path_span`, the
// description at `s` (from `open` to the end of the path).
const Parsetree::open_description* class_open(const span& s, const Longident::t* path,
                                              const span& path_span, Asttypes::override_flag o);

// ---- Class fields ----

// `inherit c as x` at the span, with its documentation comments; `alias` nullptr when absent.
const Parsetree::class_field* mk_inherit(const span& s, Asttypes::override_flag o,
                                         const Parsetree::class_expr* c, const str* alias,
                                         Parsetree::attributes attrs);

// What follows `val` or `method` in a class body: the member's name, its mutable or private
// flag, its kind and the attributes written after the keyword.
template <class Flag>
struct member_parts {
  str label;
  Flag flag;
  const Parsetree::class_field_kind* kind;
  attribute_seq attrs;
};
using value_parts = member_parts<Asttypes::mutable_flag>;
using method_parts = member_parts<Asttypes::private_flag>;
template <class Flag>
const member_parts<Flag>* member(const str& label, Flag flag, const Parsetree::class_field_kind* kind,
                                 attribute_seq attrs) {
  return in_arena(member_parts<Flag>{label, flag, kind, attrs});
}

// The concrete method kinds. The body is under a ghost `Pexp_poly`: `method m x = e` at the
// location of the function of its parameters, without a type; `method m : t = e` at the span,
// with the type; `method m : type a. t = e` at `poly_span` (from the first name), the body
// constrained under its newtypes at `annotation_span` (from the first written symbol).
const Parsetree::class_field_kind* method_kind(Asttypes::override_flag o, const Parsetree::expression* body);
const Parsetree::class_field_kind* method_kind(Asttypes::override_flag o, const span& s,
                                               const Parsetree::core_type* type,
                                               const Parsetree::expression* body);
const Parsetree::class_field_kind* method_kind(Asttypes::override_flag o, const span& poly_span,
                                               const span& annotation_span, seq<str> names,
                                               const Parsetree::core_type* type,
                                               const Parsetree::expression* body);

// The flags of `val` and `method` in a class type.
struct value_spec_flags {
  Asttypes::mutable_flag mut;
  Asttypes::virtual_flag virt;
};
struct method_spec_flags {
  Asttypes::private_flag priv;
  Asttypes::virtual_flag virt;
};

// ---- Class declarations ----

// One declaration of a class, class description or class type item, written at the span from
// its `class` or `and` to the end of its item attributes; an `and` one takes the floating
// comments before it.
const Parsetree::class_declaration* mk_class_infos(const span& s, bool first, const str& name,
                                                   const Parsetree::class_expr* body,
                                                   Parsetree::attributes attrs,
                                                   Asttypes::virtual_flag virt,
                                                   Parsetree::type_parameters params);
const Parsetree::class_type_declaration* mk_class_infos(const span& s, bool first, const str& name,
                                                        const Parsetree::class_type* body,
                                                        Parsetree::attributes attrs,
                                                        Asttypes::virtual_flag virt,
                                                        Parsetree::type_parameters params);

}  // namespace tavik::Parser
