/*
 * Builds class opens, inherit fields, method kinds and class declarations for the grammar's
 * actions, mostly by turning spans into locations and calling the Ast_helper builders. The
 * method_kind overloads all end in a concrete kind around a ghost poly expression, and both
 * mk_class_infos overloads share one template.
 */
#include "tavik/parsing/parser_class_values.h"

namespace tavik::Parser {

using namespace Parsetree;

const open_description* class_open(const span& s, const Longident::t* path, const span& path_span,
                                   Asttypes::override_flag o) {
  return Ast_helper::Open_infos::mk(mkrhs(path, path_span), {.loc = make_loc(s), .override = o});
}

const class_field* mk_inherit(const span& s, Asttypes::override_flag o, const class_expr* c, const str* alias,
                              attributes attrs) {
  // A null alias becomes nullopt; otherwise the string it points to is copied.
  return Cf::inherit_(o, c, alias ? std::optional<str>(*alias) : std::nullopt,
                      {.loc = make_loc(s), .attrs = docs_attrs(s, attrs)});
}

const class_field_kind* method_kind(Asttypes::override_flag o, const expression* body) {
  // Works on a copy, so the body keeps its own non-ghost location and only the poly node around it
  // is ghost.
  Location::t loc = body->pexp_loc;
  loc.set_ghost(true);
  return Cf::concrete(o, Exp::poly(body, std::nullopt, {.loc = loc}));
}
const class_field_kind* method_kind(Asttypes::override_flag o, const span& s, const core_type* type,
                                    const expression* body) {
  return Cf::concrete(o, Exp::poly(body, type, {.loc = ghost_loc(s)}));
}
const class_field_kind* method_kind(Asttypes::override_flag o, const span& poly_span, const span& annotation_span,
                                    seq<str> names, const core_type* type, const expression* body) {
  // The wrapping yields both the new body and the type to go with it. Both then take the typed
  // overload, which puts the poly node at poly_span.
  const auto [e, t] = wrap_type_annotation(annotation_span, to_list(names), type, body);
  return method_kind(o, poly_span, t, e);
}

namespace {
template <class Body>
const class_infos<Body>* class_infos_at(const span& s, bool first, const str& name, Body body, attributes attrs,
                                        Asttypes::virtual_flag virt, type_parameters params) {
  // In `class a = ... and b = ...`, a is first and gets an empty text here, while b takes the text
  // found at its start position.
  return Ast_helper::Class_infos::mk(
      name, body,
      {.loc = make_loc(s),
       .attrs = attrs,
       .docs = Docstrings::symbol_docs(s),
       .text = first ? Docstrings::text{} : Docstrings::get_text(s.start_pos()),
       .virt = virt,
       .params = params});
}
}  // namespace

const class_declaration* mk_class_infos(const span& s, bool first, const str& name, const class_expr* body,
                                        attributes attrs, Asttypes::virtual_flag virt, type_parameters params) {
  return class_infos_at(s, first, name, body, attrs, virt, params);
}
const class_type_declaration* mk_class_infos(const span& s, bool first, const str& name, const class_type* body,
                                             attributes attrs, Asttypes::virtual_flag virt,
                                             type_parameters params) {
  return class_infos_at(s, first, name, body, attrs, virt, params);
}

}  // namespace tavik::Parser
