/*
 * Walks a parse tree and raises a syntax error at a node whose shape is malformed, such as a
 * one-component tuple or a let without bindings. The two entry points feed top-level items to a
 * shared iterator, a copy of default_iterator in which some operations are replaced by checks. A
 * check lets the default operation descend with the same `self`, which leads back into the checks
 * for nested nodes, and then tests its own node. Nothing is collected or returned: a walk that
 * runs to its end means that no test failed.
 */
#include "tavik/parsing/ast_invariants.h"

#include "tavik/parsing/ast_iterator.h"
#include "tavik/parsing/builtin_attributes.h"
#include "tavik/parsing/syntaxerr.h"

namespace tavik::Ast_invariants {

using namespace Parsetree;
using Ast_iterator::default_iterator;
using Ast_iterator::iterator;

// The header declares this function and its siblings [[noreturn]], so ill_formed_ast must not come
// back; returning from here would be undefined behaviour.
void empty_record(const Location::t& loc) {
  Syntaxerr::ill_formed_ast(loc, "Records cannot be empty.");
}
void invalid_tuple(const Location::t& loc) {
  Syntaxerr::ill_formed_ast(loc, "Tuples must have at least 2 components.");
}
void no_args(const Location::t& loc) {
  Syntaxerr::ill_formed_ast(loc, "Function application with no argument.");
}
void empty_let(const Location::t& loc) { Syntaxerr::ill_formed_ast(loc, "Let with no bindings."); }
void empty_type(const Location::t& loc) {
  Syntaxerr::ill_formed_ast(loc, "Type declarations cannot be empty.");
}
void complex_id(const Location::t& loc) {
  Syntaxerr::ill_formed_ast(loc, "Functor application not allowed here.");
}
void module_type_substitution_missing_rhs(const Location::t& loc) {
  Syntaxerr::ill_formed_ast(loc, "Module type substitution with no right hand side");
}

namespace {

// Follows the prefixes of a dotted path in a loop, so a long path costs no stack. For `A.B.c` the
// kinds met are Lid_dot, Lid_dot and Lid_simple, giving true; for `F(X).t` the prefix of the
// Lid_dot is a Lid_apply, giving false.
bool is_simple(const Longident::t* id) {
  for (;;) {
    switch (id->kind) {
      case Longident::Lid_simple::kind_v:
        return true;
      case Longident::Lid_dot::kind_v:
        id = as<Longident::Lid_dot>(id)->prefix;
        break;
      case Longident::Lid_apply::kind_v:
        return false;
    }
  }
}

}  // namespace

void simple_longident(const loc<const Longident::t*>& id) {
  if (!is_simple(id.txt)) complex_id(id.loc);
}

namespace {

// Each check runs the default visit first, so sub-nodes are checked before their parents.

void check_type_declaration(const iterator& self, const type_declaration* td) {
  // Calling self.type_declaration here would come straight back to this function. default_iterator
  // does the descent, and passing `self` on keeps the checks active below.
  default_iterator.type_declaration(self, td);
  if (auto* r = dyn_as<Ptype_record>(td->ptype_kind); r && r->labels.empty())
    empty_record(td->ptype_loc);
}

void check_core_type(const iterator& self, const core_type* t) {
  default_iterator.core_type(self, t);
  const core_type_desc* d = t->ptyp_desc;
  if (auto* tuple = dyn_as<Ptyp_tuple>(d); tuple && tuple->types.size() < 2)
    invalid_tuple(t->ptyp_loc);
  if (auto* p = dyn_as<Ptyp_package>(d))
    for (const auto& [lid, type] : p->package.second) simple_longident(lid);
}

// A constructor's argument that is a tuple under [@explicit_arity]: the constructor's argument
// list rather than a tuple, so it is visited without being tested itself.
const pattern* explicit_arity_arg(const pattern* p, const Ppat_construct* c) {
  // Null unless the node is a constructor, has an argument, and that argument is a tuple. The
  // attribute is then looked up on the outer node `p`, not on the tuple.
  if (!c || !c->arg || !dyn_as<Ppat_tuple>(c->arg->second->ppat_desc)) return nullptr;
  return Builtin_attributes::explicit_arity(p->ppat_attributes) ? c->arg->second : nullptr;
}
// The same rule for expressions. The optional holds the argument itself here, where a pattern's
// holds a pair with a list of names in front.
const expression* explicit_arity_arg(const expression* e, const Pexp_construct* c) {
  if (!c || !c->arg || !dyn_as<Pexp_tuple>((*c->arg)->pexp_desc)) return nullptr;
  return Builtin_attributes::explicit_arity(e->pexp_attributes) ? *c->arg : nullptr;
}

void check_pattern(const iterator& self, const pattern* p) {
  const pattern_desc* d = p->ppat_desc;
  auto* c = dyn_as<Ppat_construct>(d);
  const pattern* arg = explicit_arity_arg(p, c);
  // With an explicit-arity argument the default visit starts at the tuple, so check_pattern does
  // not run on it and a size of 1 passes. Without the attribute the same tuple arrives through
  // self.pattern and is rejected, since 1 < 2. The components go through self.pattern either way.
  default_iterator.pattern(self, arg ? arg : p);
  if (auto* t = dyn_as<Ppat_tuple>(d); t && t->pats.size() < 2) invalid_tuple(p->ppat_loc);
  if (c) simple_longident(c->lid);
  if (auto* r = dyn_as<Ppat_record>(d)) {
    if (r->fields.empty()) empty_record(p->ppat_loc);
    for (const auto& [label, pat] : r->fields) simple_longident(label);
  }
}

void check_expression(const iterator& self, const expression* e) {
  const expression_desc* d = e->pexp_desc;
  auto* c = dyn_as<Pexp_construct>(d);
  const expression* arg = explicit_arity_arg(e, c);
  default_iterator.expression(self, arg ? arg : e);
  // A node has one kind, so at most one of these tests applies and their order among themselves
  // does not matter; their place after the default visit does.
  if (auto* i = dyn_as<Pexp_ident>(d)) simple_longident(i->lid);
  if (c) simple_longident(c->lid);
  if (auto* f = dyn_as<Pexp_field>(d)) simple_longident(f->field);
  if (auto* s = dyn_as<Pexp_setfield>(d)) simple_longident(s->field);
  if (auto* n = dyn_as<Pexp_new>(d)) simple_longident(n->lid);
  if (auto* l = dyn_as<Pexp_let>(d); l && l->bindings.empty()) empty_let(e->pexp_loc);
  if (auto* a = dyn_as<Pexp_apply>(d); a && a->args.empty()) no_args(e->pexp_loc);
  if (auto* t = dyn_as<Pexp_tuple>(d); t && t->exps.size() < 2) invalid_tuple(e->pexp_loc);
  if (auto* r = dyn_as<Pexp_record>(d)) {
    // Only the field list counts: a record with a base expression but no fields is rejected too.
    if (r->fields.empty()) empty_record(e->pexp_loc);
    for (const auto& [label, exp] : r->fields) simple_longident(label);
  }
}

void check_extension_constructor(const iterator& self, const extension_constructor* ec) {
  default_iterator.extension_constructor(self, ec);
  if (auto* r = dyn_as<Pext_rebind>(ec->pext_kind)) simple_longident(r->lid);
}

void check_class_expr(const iterator& self, const class_expr* ce) {
  default_iterator.class_expr(self, ce);
  if (auto* c = dyn_as<Pcl_constr>(ce->pcl_desc)) simple_longident(c->lid);
  if (auto* a = dyn_as<Pcl_apply>(ce->pcl_desc); a && a->args.empty()) no_args(ce->pcl_loc);
}

void check_module_type(const iterator& self, const module_type* mt) {
  default_iterator.module_type(self, mt);
  if (auto* a = dyn_as<Pmty_alias>(mt->pmty_desc)) simple_longident(a->lid);
}

void check_open_description(const iterator& self, const open_description* o) {
  default_iterator.open_description(self, o);
}

void check_with_constraint(const iterator& self, const with_constraint* c) {
  default_iterator.with_constraint(self, c);
  // Only the constrained path: the replacement path of a module constraint may be any path.
  if (auto* t = dyn_as<Pwith_type>(c)) simple_longident(t->lid);
  if (auto* m = dyn_as<Pwith_module>(c)) simple_longident(m->lid);
}

void check_module_expr(const iterator& self, const module_expr* me) {
  default_iterator.module_expr(self, me);
  if (auto* i = dyn_as<Pmod_ident>(me->pmod_desc)) simple_longident(i->lid);
}

void check_structure_item(const iterator& self, const structure_item* item) {
  default_iterator.structure_item(self, item);
  const structure_item_desc* d = item->pstr_desc;
  // A top-level let is a structure item and not a Pexp_let, so check_expression does not cover it.
  if (auto* v = dyn_as<Pstr_value>(d); v && v->bindings.empty()) empty_let(item->pstr_loc);
  if (auto* t = dyn_as<Pstr_type>(d); t && t->decls.empty()) empty_type(item->pstr_loc);
}

void check_signature_item(const iterator& self, const signature_item* item) {
  default_iterator.signature_item(self, item);
  const signature_item_desc* d = item->psig_desc;
  if (auto* t = dyn_as<Psig_type>(d); t && t->decls.empty()) empty_type(item->psig_loc);
  // An ordinary module type declaration shares this node type and may leave `pmtd_type` out; the
  // substitution form may not.
  if (auto* m = dyn_as<Psig_modtypesubst>(d); m && !m->decl->pmtd_type)
    module_type_substitution_missing_rhs(item->psig_loc);
}

void check_row_field(const iterator& self, const row_field* f) {
  default_iterator.row_field(self, f);
  if (f->prf_desc->kind == Rinherit::kind_v && !f->prf_attributes.empty())
    Syntaxerr::ill_formed_ast(
        f->prf_loc, "In variant types, attaching attributes to inherited subtypes is not allowed.");
}

void check_object_field(const iterator& self, const object_field* f) {
  default_iterator.object_field(self, f);
  if (f->pof_desc->kind == Oinherit::kind_v && !f->pof_attributes.empty())
    Syntaxerr::ill_formed_ast(
        f->pof_loc, "In object types, attaching attributes to inherited subtypes is not allowed.");
}

const iterator& checker() {
  // Built on the first call and shared by later ones; the initialisation of a function-local
  // static is thread-safe, and the object is const afterwards. Operations not assigned below keep
  // the plain traversal, so a new check takes effect only once it is assigned here.
  static const iterator it = [] {
    iterator i = default_iterator;
    i.class_expr = check_class_expr;
    i.expression = check_expression;
    i.extension_constructor = check_extension_constructor;
    i.module_expr = check_module_expr;
    i.module_type = check_module_type;
    i.open_description = check_open_description;
    i.pattern = check_pattern;
    i.signature_item = check_signature_item;
    i.structure_item = check_structure_item;
    i.core_type = check_core_type;
    i.row_field = check_row_field;
    i.object_field = check_object_field;
    i.type_declaration = check_type_declaration;
    i.with_constraint = check_with_constraint;
    return i;
  }();
  return it;
}

}  // namespace

void structure(const Parsetree::structure& str) {
  const iterator& it = checker();
  // Goes straight to structure_item. A nested structure reaches the same operation through the
  // default `structure`, so both get the same checks. An empty structure passes.
  for (const structure_item* item : str) it.structure_item(it, item);
}

void signature(const Parsetree::signature& sg) {
  const iterator& it = checker();
  for (const signature_item* item : sg) it.signature_item(it, item);
}

}  // namespace tavik::Ast_invariants
