/*
 * Builds the pattern fields, attribute lists, type right-hand sides and constructor nodes needed
 * for record patterns and type declarations. A type declaration comes together in steps: a kind
 * function makes the type_kind, type_rhs packs it with the private flag and manifest behind one
 * pointer, and mk_type_declaration unpacks that record into the node. A constructor_description
 * stays neutral in the same way until one of two converters makes it a variant or an extension
 * constructor.
 */
#include "tavik/parsing/parser_type_values.h"

#include <string_view>

namespace tavik::Parser {

using namespace Parsetree;

std::pair<lid, const pattern*> record_pattern_field(const Longident::t* label, const span& label_span,
                                                    std::optional<const core_type*> type,
                                                    std::optional<const pattern*> value,
                                                    const span& type_to_value) {
  const lid l = mkrhs(label, label_span);
  if (value) return {l, mkpat_opt_constraint(type_to_value, *value, type)};
  // For the pun `x : t` the constraint's span is widened to start at the label, since the label is
  // also the pattern. The variable is made from the located `l`; only the label in the returned
  // pair becomes a ghost.
  return {make_ghost(l), mkpat_opt_constraint(Location::t::spanning(label_span, type_to_value),
                                              pat_of_label(l), type)};
}

Parsetree::attributes with_info(attribute_seq attrs, const Lexing::position& end) {
  return Docstrings::add_info_attrs(Ast_helper::arena(), Docstrings::rhs_info(end), to_list(attrs));
}
Docstrings::info info_after(const Lexing::position& first, const Lexing::position& second) {
  // If both positions have a comment, the first one wins and the second is not looked up here.
  Docstrings::info info = Docstrings::rhs_info(first);
  return info ? info : Docstrings::rhs_info(second);
}
Parsetree::attributes with_info(attribute_seq attrs1, const Lexing::position& end1, attribute_seq attrs2,
                                const Lexing::position& end2) {
  return Docstrings::add_info_attrs(Ast_helper::arena(), info_after(end1, end2), to_list(attrs1, attrs2));
}

variance_marks variance_of_operator(const span& s, arena_string op) {
  using enum Asttypes::variance;
  const std::string_view text = op;
  if (text == "+!" || text == "!+") return {Covariant, Asttypes::injectivity::Injective};
  if (text == "-!" || text == "!-") return {Contravariant, Asttypes::injectivity::Injective};
  // Whole tokens are compared, so `+!!` also ends up here. No return follows, so this call must
  // not come back.
  expecting(s, "type_variance");
}

// The three parts together exceed the 16 bytes allowed for a semantic value, so they travel as one
// arena pointer.
const type_definition_rhs* type_rhs(const type_kind* kind, Asttypes::private_flag priv,
                                    std::optional<const core_type*> manifest) {
  return in_arena(type_definition_rhs{kind, priv, manifest});
}
// Abstract and open kinds carry no fields, so a constant node serves instead of an arena copy.
const type_kind* abstract_kind() { return constant_node<Ptype_abstract>(); }
const type_kind* open_kind() { return constant_node<Ptype_open>(); }
// The constructors must already be an arena list in written order, whereas record_kind converts
// its cons cells itself.
const type_kind* variant_kind(arena_list<const constructor_declaration*> constructors) {
  return in_arena(Ptype_variant{.constructors = constructors});
}
const type_kind* record_kind(seq<const label_declaration*> labels) {
  return in_arena(Ptype_record{.labels = to_list(labels)});
}

// `rhs` is read unconditionally, so a declaration with nothing after its name still needs a
// record, with abstract_kind() as its kind. The constraints arrive newest first and to_list
// restores their written order.
const type_declaration* mk_type_declaration(const span& s, bool first, const str& name, attributes attrs,
                                            type_parameters params, rev_seq<type_constraint> constraints,
                                            const type_definition_rhs* rhs) {
  return Type::mk(name, {.loc = make_loc(s),
                         .attrs = attrs,
                         .docs = Docstrings::symbol_docs(s),
                         .text = first ? Docstrings::text{} : Docstrings::get_text(s.start_pos()),
                         .params = params,
                         .cstrs = to_list(constraints),
                         .kind = rhs->kind,
                         .priv = rhs->priv,
                         .manifest = rhs->manifest});
}

// `d->signature` must be set even for a constant constructor, because its three parts are read
// without a check.
const constructor_declaration* variant_constructor_of(const constructor_description* d) {
  return Type::constructor(d->name, {.loc = d->loc,
                                     .attrs = d->attrs,
                                     .info = d->info,
                                     .vars = d->signature->vars,
                                     .args = d->signature->args,
                                     .res = d->signature->res});
}
// Takes the same parts as variant_constructor_of, but passes empty docs explicitly, so a
// documentation comment reaches the node only through `info`.
const extension_constructor* extension_constructor_of(const constructor_description* d) {
  return Te::decl(d->name, {.loc = d->loc,
                            .attrs = d->attrs,
                            .docs = {},
                            .info = d->info,
                            .vars = d->signature->vars,
                            .args = d->signature->args,
                            .res = d->signature->res});
}

}  // namespace tavik::Parser
