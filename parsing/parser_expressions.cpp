/*
 * Builds the parts of expressions, bindings and parameters that the grammar's actions put
 * together. Short-lived groupings such as parameter_parts and binding_parts are made in
 * intermediates(), and other functions here copy their fields into tree nodes made by the
 * Ast_helper builders. Chains of binding operators grow one link at a time until mkletop closes
 * them. Locations come from the spans passed in, and nodes with no source text of their own get
 * ghost ones.
 */
#include "tavik/parsing/parser_expressions.h"

namespace tavik::Parser {

using namespace Parsetree;

namespace {
using Ast_helper::arena;
}  // namespace

// ---- Arguments and parameters ----

const Asttypes::arg_label* nolabel() { return constant_node<Asttypes::Nolabel>(); }
const Asttypes::arg_label* labelled(arena_string name) { return arena().make(Asttypes::Labelled{.name = name}); }
const Asttypes::arg_label* optional(arena_string name) { return arena().make(Asttypes::Optional{.name = name}); }

const parameter_parts* parameter(const Asttypes::arg_label* label, std::optional<const expression*> default_value,
                                 const pattern* pattern) {
  // The result is only a carrier: fun_of reads its fields and the tree keeps no pointer to it.
  // Anything that must outlive the parse belongs in arena() instead.
  return intermediates().make(parameter_parts{label, default_value, pattern});
}

// Wraps the body in a single parameter, so several have to be applied from the last to the first:
// for x and y, the y function is built first and becomes the body of x.
const expression* fun_of(const parameter_parts* p, const expression* body, const Location::t& loc) {
  return Exp::fun_(p->label, p->default_value, p->pattern, body, {.loc = loc});
}

// ---- Bindings ----

const binding_parts* binding_of(pattern_and_expression b) {
  return intermediates().make(binding_parts{b.pattern, b.expression, false});
}

// A pun stands for a binding of a name to itself, so the pattern and the expression are both made
// from the one name at the same span. The flag records that the expression was not written out.
const binding_parts* pun_binding(const span& s, arena_string name) {
  return intermediates().make(binding_parts{mkpatvar(s, name), mkexpvar(s, name), true});
}

const pending_binding* mklb(bool first, const span& s, const binding_parts* b, attributes attrs) {
  return mklb(first, s, b->pattern, b->expression, b->is_pun, attrs);
}

// When both a type and a coercion are present, the coercion wins. The type is wrapped in a poly
// node with no variables, at a ghost copy of the type's own location, while the variable keeps its
// real span.
const pattern* ascribed_var(const span& s, const span& name_span, arena_string name, const ascription& a) {
  const core_type* t = a.coercion ? a.coercion : a.type;
  Location::t poly_loc = t->ptyp_loc;
  poly_loc.set_ghost(true);
  return Pat::constraint_(mkpatvar(name_span, name), Typ::poly({}, t, {.loc = poly_loc}), {.loc = ghost_loc(s)});
}

pattern_and_expression locally_abstract_binding(const span& s, const span& pattern_span, const span& name_span,
                                                arena_string name, seq<str> names, const core_type* type,
                                                const expression* body) {
  // Yields a body wrapped for the abstract names and a matching poly type. The type goes on the
  // pattern and the body becomes the bound expression, so the two must stay together.
  const auto [e, poly] = wrap_type_annotation(s, to_list(names), type, body);
  return {Pat::constraint_(mkpatvar(name_span, name), poly, {.loc = ghost_loc(pattern_span)}), e};
}

// Takes no operator, because the chain holds only the operators of the `and` links; the `let`
// operator arrives later, in mkletop.
const binding_operators* first_binding_operator(pattern_and_expression b) {
  return arena().make(binding_operators{b, {}});
}

// Makes a new chain value with the link added at the end. For `let* a = x and* b = y and* c = z`,
// first is a and x, and ands holds b, then c.
const binding_operators* add_binding_operator(const binding_operators* chain, const str& op,
                                              pattern_and_expression b, const span& s) {
  return arena().make(
      binding_operators{chain->first, snoc(chain->ands, Exp::binding_op(op, b.pattern, b.expression, make_loc(s)))});
}

// The span serves both the first binding operator and the whole expression.
const expression* mkletop(const span& s, const str& op, const binding_operators* chain, const expression* body) {
  const binding_op* let = Exp::binding_op(op, chain->first.pattern, chain->first.expression, make_loc(s));
  return Exp::letop(let, to_list(chain->ands), body, {.loc = make_loc(s)});
}

// ---- Expressions ----

const expression* mkinfix_exp(const span& s, const expression* e1, const span& op_span, arena_string op,
                              const expression* e2) {
  // The operator becomes an ordinary variable expression at its own span, so an error about it can
  // point at the operator alone.
  return mkexp(s, mkinfix(e1, mkexpvar(op_span, op), e2));
}

const expression* mkexp_cons_pair(const span& s, const span& cons, const expression* e1, const expression* e2) {
  // The constructor takes one argument, so head and tail are paired in a tuple. The tuple is not
  // written in the source, hence its ghost location.
  return mkexp_cons(s, cons, Exp::tuple(arena().make_list({e1, e2}), {.loc = ghost_loc(s)}));
}

// The payload of an extension is a structure, so the sequence is first wrapped as its only item.
// The sequence and the extension share the same location.
const expression* sequence_extension(const span& s, const str& name, const expression* e1, const expression* e2) {
  const structure_item* item = mkstrexp(Exp::sequence(e1, e2, {.loc = make_loc(s)}), {});
  const payload* p = arena().make(Payload_structure{.items = arena().make_list({item})});
  return Exp::extension(extension{name, p}, {.loc = make_loc(s)});
}

const extension_constructor* local_exception(const span& s, const str& name, const constructor_signature* sig,
                                             attributes attrs) {
  return Te::decl(name, {.loc = make_loc(s), .attrs = attrs, .vars = sig->vars, .args = sig->args, .res = sig->res});
}

const open_declaration* let_open(const span& s, const module_expr* m, Asttypes::override_flag override) {
  return Ast_helper::Open_infos::mk(m, {.loc = make_loc(s), .override = override});
}

// Built-in indexing takes exactly one index, put in a list of one, and leaves the operator empty.
// The user-defined form below names its operator and can pass several indices.
const expression* builtin_indexop_set(const span& s, const expression* indexed, bracket_kind k,
                                      const expression* index, const expression* value) {
  return mk_indexop_expr(builtin_indexing_operators, s,
                         {.indexed = indexed, .op = {}, .kind = k, .index = arena().make_list({index}),
                          .assigned = value});
}

const expression* user_indexop_set(const span& s, const expression* indexed, std::optional<const Longident::t*> path,
                                   arena_string op, bracket_kind k, seq<const expression*> index,
                                   const expression* value) {
  return mk_indexop_expr(user_indexing_operators, s,
                         {.indexed = indexed, .op = {.path = path, .op = op}, .kind = k, .index = to_list(index),
                          .assigned = value});
}

}  // namespace tavik::Parser
