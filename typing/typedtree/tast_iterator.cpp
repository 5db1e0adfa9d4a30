/*
 * Walks a typed tree through a table of functions, one slot per kind of node. `default_iterator`
 * holds the functions defined here, which do nothing with a node except visit its parts; a client
 * copies the table, replaces the slots it cares about, and calls a slot with its own table as
 * `self`. A replacement that still wants the parts visited calls the default function with the
 * same `self`. The helpers and fixed walkers are called directly and cannot be replaced, but they
 * lead back into the slots. Functions on which deep nesting recurses call `check_stack` on entry.
 */
#include "tavik/typing/typedtree/tast_iterator.h"

#include "tavik/utils/stack_check.h"

namespace tavik::Tast_iterator {

using namespace Typedtree;

// Every default reaches sub-nodes through `self`, never directly, so that replaced operations
// apply at every depth.

namespace {

// This and the next three helpers visit a list in its stored order; an empty list makes no call.
void each_typ(const iterator& self, arena_list<const core_type*> types) {
  for (const core_type* t : types) self.typ(self, t);
}
void each_expr(const iterator& self, arena_list<const expression*> exps) {
  for (const expression* e : exps) self.expr(self, e);
}
void each_pat(const iterator& self, arena_list<const pattern*> pats) {
  for (const pattern* p : pats) self.pat(self, p);
}
void each_case(const iterator& self, arena_list<const Typedtree::case_*> cases) {
  for (const Typedtree::case_* c : cases) self.case_(self, c);
}
// Only the type of a parameter is visited; the annotations stored beside it have no slot.
void params(const iterator& self, const type_parameters& ps) {
  for (const auto& [type, annotations] : ps) self.typ(self, type);
}
// An argument may be absent, as when an application leaves a labelled one out. Of three arguments
// with the second absent, the first and third are visited. Labels are not passed on, so a client
// that needs them must handle the application itself.
void present_arguments(const iterator& self, arena_list<argument> args) {
  for (const auto& [label, arg] : args)
    if (arg) self.expr(self, *arg);
}
// The identifiers are skipped; only the expressions bound to them are visited.
void bound(const iterator& self, const class_bindings& bs) {
  for (const auto& [id, e] : bs) self.expr(self, e);
}

// Handles what was wrapped around an expression, such as a type constraint. The location and
// attributes kept beside each extra are not passed in.
void exp_extra(const iterator& self, const Typedtree::exp_extra* x) {
  switch (x->kind) {
    case Texp_constraint::kind_v: self.typ(self, as<Texp_constraint>(x)->type); break;
    case Texp_coerce::kind_v: {
      auto* c = as<Texp_coerce>(x);
      // A coercion that names both types visits the source, then the target; one that names only
      // the target makes a single call.
      if (c->from) self.typ(self, *c->from);
      self.typ(self, c->to);
      break;
    }
    case Texp_poly::kind_v:
      if (auto& t = as<Texp_poly>(x)->type) self.typ(self, *t);
      break;
    case Texp_newtype::kind_v: break;
  }
}

// Visits the parts of an expression by its constructor. `expr` calls it after the extras and the
// environment, and it is no slot: a client that replaces `expr` reaches this code only by calling
// the default `expr`. The switch has no default case, so a constructor added to the tree is passed
// over silently until it gets a case here.
void expression_desc(const iterator& self, const Typedtree::expression_desc* d) {
  switch (d->kind) {
    // These hold no sub-node that has a slot, so the walk ends here.
    case Texp_unreachable::kind_v:
    case Texp_ident::kind_v:
    case Texp_constant::kind_v:
    case Texp_new::kind_v:
    case Texp_instvar::kind_v:
    case Texp_extension_constructor::kind_v: break;
    case Texp_let::kind_v: {
      auto* x = as<Texp_let>(d);
      // The flag and the bindings travel as one group, so that a replaced `value_bindings` can
      // tell a recursive group from a plain one; the default looks only at the bindings.
      self.value_bindings(self, {x->rec, x->bindings});
      self.expr(self, x->body);
      break;
    }
    case Texp_function::kind_v: each_case(self, as<Texp_function>(d)->cases); break;
    case Texp_apply::kind_v: {
      auto* x = as<Texp_apply>(d);
      // The function is visited before its arguments, whatever the order of evaluation at run
      // time.
      self.expr(self, x->fn);
      present_arguments(self, x->args);
      break;
    }
    case Texp_match::kind_v: {
      auto* x = as<Texp_match>(d);
      self.expr(self, x->exp);
      each_case(self, x->cases);
      break;
    }
    case Texp_try::kind_v: {
      auto* x = as<Texp_try>(d);
      self.expr(self, x->exp);
      each_case(self, x->cases);
      break;
    }
    case Texp_tuple::kind_v: each_expr(self, as<Texp_tuple>(d)->exps); break;
    case Texp_construct::kind_v: each_expr(self, as<Texp_construct>(d)->args); break;
    case Texp_variant::kind_v:
      if (auto& a = as<Texp_variant>(d)->arg) self.expr(self, *a);
      break;
    case Texp_record::kind_v: {
      // Only overridden fields carry an expression. For a copy of r that sets a and keeps b, the
      // walk visits the new value of a, makes no call for b, and visits r last. A record built
      // without a base has no `extended`.
      auto* x = as<Texp_record>(d);
      for (const auto& [label, def] : *x->fields)
        if (auto* o = dyn_as<Overridden>(def)) self.expr(self, o->exp);
      if (x->extended) self.expr(self, *x->extended);
      break;
    }
    case Texp_field::kind_v: self.expr(self, as<Texp_field>(d)->record); break;
    case Texp_setfield::kind_v: {
      auto* x = as<Texp_setfield>(d);
      self.expr(self, x->record);
      self.expr(self, x->value);
      break;
    }
    case Texp_array::kind_v: each_expr(self, as<Texp_array>(d)->exps); break;
    case Texp_ifthenelse::kind_v: {
      auto* x = as<Texp_ifthenelse>(d);
      self.expr(self, x->cond);
      self.expr(self, x->then_exp);
      // A conditional without an else branch makes two calls instead of three.
      if (x->else_exp) self.expr(self, *x->else_exp);
      break;
    }
    case Texp_sequence::kind_v: {
      auto* x = as<Texp_sequence>(d);
      self.expr(self, x->first);
      self.expr(self, x->second);
      break;
    }
    case Texp_while::kind_v: {
      auto* x = as<Texp_while>(d);
      self.expr(self, x->cond);
      self.expr(self, x->body);
      break;
    }
    case Texp_for::kind_v: {
      // The bounds come before the body. The loop variable is not reported, so a client that
      // tracks bound names must handle this constructor itself.
      auto* x = as<Texp_for>(d);
      self.expr(self, x->start);
      self.expr(self, x->stop);
      self.expr(self, x->body);
      break;
    }
    case Texp_send::kind_v: self.expr(self, as<Texp_send>(d)->obj); break;
    case Texp_setinstvar::kind_v: self.expr(self, as<Texp_setinstvar>(d)->value); break;
    case Texp_override::kind_v:
      // The identifier and the name of an overridden variable are dropped; only the new value is
      // visited.
      for (const auto& [id, name, e] : as<Texp_override>(d)->fields) self.expr(self, e);
      break;
    case Texp_letmodule::kind_v: {
      auto* x = as<Texp_letmodule>(d);
      // The module comes before the body that can use it. The name it is bound to is not visited.
      self.module_expr(self, x->mod);
      self.expr(self, x->body);
      break;
    }
    case Texp_letexception::kind_v: {
      auto* x = as<Texp_letexception>(d);
      self.extension_constructor(self, x->constructor);
      self.expr(self, x->body);
      break;
    }
    case Texp_assert::kind_v: self.expr(self, as<Texp_assert>(d)->exp); break;
    case Texp_lazy::kind_v: self.expr(self, as<Texp_lazy>(d)->exp); break;
    case Texp_object::kind_v: self.class_structure(self, as<Texp_object>(d)->body); break;
    case Texp_pack::kind_v: self.module_expr(self, as<Texp_pack>(d)->mod); break;
    case Texp_letop::kind_v: {
      auto* x = as<Texp_letop>(d);
      // The operands of the leading operator and of those joined to it come first, in source
      // order. The pattern that binds their results belongs to the body's case, so it is reached
      // only after the last operand.
      self.binding_op(self, x->let_);
      for (const Typedtree::binding_op* b : x->ands) self.binding_op(self, b);
      self.case_(self, x->body);
      break;
    }
    case Texp_open::kind_v: {
      auto* x = as<Texp_open>(d);
      // The opened module is visited before the body, where its names are in scope.
      self.open_declaration(self, x->decl);
      self.expr(self, x->body);
      break;
    }
  }
}

}  // namespace

// ---- Fixed walkers ----

void class_infos(const iterator& self, op<const Typedtree::class_expr*> body,
                 const Typedtree::class_declaration* ci) {
  // The caller passes the slot to use as `body`, taken from its own table, so a replaced operation
  // is still honoured. Parameters come before the body.
  params(self, ci->ci_params);
  body(self, ci->ci_expr);
}
void class_infos(const iterator& self, op<const Typedtree::class_type*> body,
                 const Typedtree::class_type_declaration* ci) {
  // Serves class descriptions and class type declarations alike, since both hold a class type as
  // their body.
  params(self, ci->ci_params);
  body(self, ci->ci_expr);
}

void include_infos(const iterator& self, op<const Typedtree::module_expr*> f,
                   const include_declaration* incl) {
  // Only the included module is visited. The operation passed as `f` selects this overload for
  // structures and the next for signatures.
  f(self, incl->incl_mod);
}
void include_infos(const iterator& self, op<const Typedtree::module_type*> f,
                   const include_description* incl) {
  f(self, incl->incl_mod);
}

// Being no slot, this cannot be intercepted. A client interested in record labels has to replace
// an operation that leads here, such as `type_kind` or `extension_constructor`.
void label_decl(const iterator& self, const label_declaration* ld) { self.typ(self, ld->ld_type); }

// Arguments are either a plain list of types or an inline record, whose labels are walked like
// those of a record type. A constant constructor has an empty list and makes no call.
void constructor_args(const iterator& self, const constructor_arguments* args) {
  switch (args->kind) {
    case Cstr_tuple::kind_v: each_typ(self, as<Cstr_tuple>(args)->types); break;
    case Cstr_record::kind_v:
      for (const label_declaration* ld : as<Cstr_record>(args)->labels) label_decl(self, ld);
      break;
  }
}

void constructor_decl(const iterator& self, const constructor_declaration* cd) {
  constructor_args(self, cd->cd_args);
  // Present only when the constructor states its own result type, which comes after the arguments.
  if (cd->cd_res) self.typ(self, *cd->cd_res);
}

// The counterpart of `exp_extra` for patterns. An opened module contributes only its environment
// here, and the last two kinds contribute nothing.
void pat_extra(const iterator& self, const Typedtree::pat_extra* extra) {
  switch (extra->kind) {
    case Tpat_extra_constraint::kind_v:
      self.typ(self, as<Tpat_extra_constraint>(extra)->type);
      break;
    case Tpat_extra_open::kind_v: self.env(self, as<Tpat_extra_open>(extra)->env); break;
    case Tpat_extra_type::kind_v:
    case Tpat_extra_unpack::kind_v: break;
  }
}

// A unit parameter has no module type to visit. A named one gives only its module type, not its
// name.
void functor_parameter(const iterator& self, const Typedtree::functor_parameter* p) {
  switch (p->kind) {
    case Unit::kind_v: break;
    case Named::kind_v: self.module_type(self, as<Named>(p)->mty); break;
  }
}

// Shared by instance variables and methods: a virtual one has just a type, a concrete one an
// expression.
void class_field_kind(const iterator& self, const Typedtree::class_field_kind* k) {
  switch (k->kind) {
    case Tcfk_virtual::kind_v: self.typ(self, as<Tcfk_virtual>(k)->type); break;
    case Tcfk_concrete::kind_v: self.expr(self, as<Tcfk_concrete>(k)->exp); break;
  }
}

// ---- The default operations ----

void binding_op(const iterator& self, const Typedtree::binding_op* x) {
  self.expr(self, x->bop_exp);
}

// The pattern goes first, so a client that gathers the variables it binds has them before it meets
// the guard and the right-hand side. An unguarded case makes two calls.
void case_(const iterator& self, const Typedtree::case_* x) {
  self.pat(self, x->c_lhs);
  if (x->c_guard) self.expr(self, *x->c_guard);
  self.expr(self, x->c_rhs);
}

// The slot is read from `self` rather than naming the function `class_expr`, so that a replacement
// takes effect.
void class_declaration(const iterator& self, const Typedtree::class_declaration* x) {
  class_infos(self, self.class_expr, x);
}

void class_description(const iterator& self, const Typedtree::class_description* x) {
  class_infos(self, self.class_type, x);
}

void class_type_declaration(const iterator& self, const Typedtree::class_type_declaration* x) {
  class_infos(self, self.class_type, x);
}

// The environment is reported before any part is visited, so a client that keeps the current one
// has it in time. It is not restored afterwards: a client that needs the outer one back must save
// it around the call.
void class_expr(const iterator& self, const Typedtree::class_expr* x) {
  check_stack();
  self.env(self, x->cl_env);
  const class_expr_desc* d = x->cl_desc;
  switch (d->kind) {
    case Tcl_ident::kind_v: each_typ(self, as<Tcl_ident>(d)->args); break;
    case Tcl_structure::kind_v: self.class_structure(self, as<Tcl_structure>(d)->body); break;
    case Tcl_fun::kind_v: {
      auto* c = as<Tcl_fun>(d);
      self.pat(self, c->pat);
      // These bindings belong to the class function beside its pattern; they are visited between
      // the pattern and the body.
      bound(self, c->bound);
      self.class_expr(self, c->body);
      break;
    }
    case Tcl_apply::kind_v: {
      auto* c = as<Tcl_apply>(d);
      self.class_expr(self, c->cl);
      present_arguments(self, c->args);
      break;
    }
    case Tcl_let::kind_v: {
      auto* c = as<Tcl_let>(d);
      self.value_bindings(self, {c->rec, c->bindings});
      // Comes after the definitions themselves, as the extra bindings that go with the let.
      bound(self, c->bound);
      self.class_expr(self, c->body);
      break;
    }
    case Tcl_constraint::kind_v: {
      auto* c = as<Tcl_constraint>(d);
      self.class_expr(self, c->cl);
      // The class type may be absent, in which case only the inner class is visited.
      if (c->type) self.class_type(self, *c->type);
      break;
    }
    case Tcl_open::kind_v: {
      auto* c = as<Tcl_open>(d);
      self.open_description(self, c->decl);
      self.class_expr(self, c->body);
      break;
    }
  }
}

void class_field(const iterator& self, const Typedtree::class_field* x) {
  check_stack();
  const class_field_desc* d = x->cf_desc;
  switch (d->kind) {
    case Tcf_inherit::kind_v: self.class_expr(self, as<Tcf_inherit>(d)->cl); break;
    // Names, mutability and the like are left to a client that replaces this operation; values and
    // methods both reduce to their kind.
    case Tcf_val::kind_v: class_field_kind(self, as<Tcf_val>(d)->kind_); break;
    case Tcf_method::kind_v: class_field_kind(self, as<Tcf_method>(d)->kind_); break;
    case Tcf_constraint::kind_v: {
      auto* c = as<Tcf_constraint>(d);
      self.typ(self, c->left);
      self.typ(self, c->right);
      break;
    }
    case Tcf_initializer::kind_v: self.expr(self, as<Tcf_initializer>(d)->exp); break;
    case Tcf_attribute::kind_v: break;
  }
}

void class_signature(const iterator& self, const Typedtree::class_signature* x) {
  // The type of self precedes the fields, so it is known before any method type is met.
  self.typ(self, x->csig_self);
  for (const Typedtree::class_type_field* f : x->csig_fields) self.class_type_field(self, f);
}

void class_structure(const iterator& self, const Typedtree::class_structure* x) {
  // The pattern for self is an ordinary pattern and goes through `pat`, ahead of the fields that
  // can refer to it.
  self.pat(self, x->cstr_self);
  for (const Typedtree::class_field* f : x->cstr_fields) self.class_field(self, f);
}

// An arrow recurses on its result, so a class type with two arguments is visited as argument, then
// the class type of the rest, then the second argument.
void class_type(const iterator& self, const Typedtree::class_type* x) {
  check_stack();
  self.env(self, x->cltyp_env);
  const class_type_desc* d = x->cltyp_desc;
  switch (d->kind) {
    case Tcty_constr::kind_v: each_typ(self, as<Tcty_constr>(d)->args); break;
    case Tcty_signature::kind_v: self.class_signature(self, as<Tcty_signature>(d)->sig); break;
    case Tcty_arrow::kind_v: {
      auto* c = as<Tcty_arrow>(d);
      self.typ(self, c->arg);
      self.class_type(self, c->res);
      break;
    }
    case Tcty_open::kind_v: {
      auto* c = as<Tcty_open>(d);
      self.open_description(self, c->decl);
      self.class_type(self, c->body);
      break;
    }
  }
}

void class_type_field(const iterator& self, const Typedtree::class_type_field* x) {
  check_stack();
  const class_type_field_desc* d = x->ctf_desc;
  switch (d->kind) {
    case Tctf_inherit::kind_v: self.class_type(self, as<Tctf_inherit>(d)->type); break;
    case Tctf_val::kind_v: self.typ(self, as<Tctf_val>(d)->type); break;
    case Tctf_method::kind_v: self.typ(self, as<Tctf_method>(d)->type); break;
    case Tctf_constraint::kind_v: {
      // The two sides of the constraint are stored as a pair and visited left first.
      const auto& [left, right] = as<Tctf_constraint>(d)->value;
      self.typ(self, left);
      self.typ(self, right);
      break;
    }
    case Tctf_attribute::kind_v: break;
  }
}

// Does nothing by default. The slot exists so that a client can see the environments met on the
// way by replacing this one operation.
void env(const iterator&, environment) {}

void expr(const iterator& self, const expression* x) {
  check_stack();
  // The extras come before the environment, unlike in `pat`, where the environment comes first.
  // For an expression constrained to a type, the type is thus visited before the environment is
  // reported.
  for (const auto& [extra, loc, attrs] : x->exp_extra) exp_extra(self, extra);
  self.env(self, x->exp_env);
  expression_desc(self, x->exp_desc);
}

// A rebinding only refers to an existing constructor, so there is nothing to visit. A declaration
// gives its arguments, then its result type if it states one.
void extension_constructor(const iterator& self, const Typedtree::extension_constructor* x) {
  const extension_constructor_kind* k = x->ext_kind;
  switch (k->kind) {
    case Text_decl::kind_v: {
      auto* d = as<Text_decl>(k);
      constructor_args(self, d->args);
      if (d->res) self.typ(self, *d->res);
      break;
    }
    case Text_rebind::kind_v: break;
  }
}

void module_binding(const iterator& self, const Typedtree::module_binding* x) {
  self.module_expr(self, x->mb_expr);
}

// Coercions nest like the modules they adapt. Positions and identifiers are skipped: a structure
// coercion with two components and one alias makes three calls, the alias last.
void module_coercion(const iterator& self, const Typedtree::module_coercion* x) {
  check_stack();
  switch (x->kind) {
    case Coerce_identity::kind_v: break;
    case Coerce_structure::kind_v: {
      auto* c = as<Coerce_structure>(x);
      for (const auto& [pos, cc] : c->components) self.module_coercion(self, cc);
      for (const auto& [id, pos, cc] : c->aliases) self.module_coercion(self, cc);
      break;
    }
    case Coerce_functor::kind_v: {
      auto* c = as<Coerce_functor>(x);
      self.module_coercion(self, c->arg);
      self.module_coercion(self, c->res);
      break;
    }
    case Coerce_primitive::kind_v: self.env(self, as<Coerce_primitive>(x)->pc_env); break;
    case Coerce_alias::kind_v: {
      auto* c = as<Coerce_alias>(x);
      // The alias's own environment is reported before the coercion that is applied to it.
      self.env(self, c->env);
      self.module_coercion(self, c->coercion);
      break;
    }
  }
}

void module_declaration(const iterator& self, const Typedtree::module_declaration* x) {
  self.module_type(self, x->md_type);
}

// Has no sub-node to visit, but keeps a slot so that a client can still see substitutions.
void module_substitution(const iterator&, const Typedtree::module_substitution*) {}

void module_expr(const iterator& self, const Typedtree::module_expr* x) {
  check_stack();
  self.env(self, x->mod_env);
  const module_expr_desc* d = x->mod_desc;
  switch (d->kind) {
    case Tmod_ident::kind_v: break;
    case Tmod_structure::kind_v: self.structure(self, as<Tmod_structure>(d)->str); break;
    case Tmod_functor::kind_v: {
      auto* m = as<Tmod_functor>(d);
      functor_parameter(self, m->param);
      self.module_expr(self, m->body);
      break;
    }
    case Tmod_apply::kind_v: {
      auto* m = as<Tmod_apply>(d);
      // Functor, argument, then the coercion that fits the argument to the parameter; the coercion
      // is visited even when it is the identity.
      self.module_expr(self, m->functor);
      self.module_expr(self, m->argument);
      self.module_coercion(self, m->coercion);
      break;
    }
    case Tmod_constraint::kind_v: {
      auto* m = as<Tmod_constraint>(d);
      self.module_expr(self, m->mod);
      // `dyn_as` yields null for a constraint without a written module type, and then only the
      // module and the coercion are visited.
      if (auto* e = dyn_as<Tmodtype_explicit>(m->constraint)) self.module_type(self, e->mty);
      self.module_coercion(self, m->coercion);
      break;
    }
    case Tmod_unpack::kind_v: self.expr(self, as<Tmod_unpack>(d)->exp); break;
  }
}

void module_type(const iterator& self, const Typedtree::module_type* x) {
  check_stack();
  self.env(self, x->mty_env);
  const module_type_desc* d = x->mty_desc;
  switch (d->kind) {
    case Tmty_ident::kind_v:
    case Tmty_alias::kind_v: break;
    case Tmty_signature::kind_v: self.signature(self, as<Tmty_signature>(d)->sig); break;
    case Tmty_functor::kind_v: {
      auto* m = as<Tmty_functor>(d);
      functor_parameter(self, m->param);
      self.module_type(self, m->result);
      break;
    }
    case Tmty_with::kind_v: {
      auto* m = as<Tmty_with>(d);
      // The base module type comes before its constraints, which follow in stored order. The path
      // and the identifier of a constraint are not passed on, so a replaced `with_constraint` does
      // not learn what is being constrained.
      self.module_type(self, m->mty);
      for (const auto& [path, lid, c] : m->constraints) self.with_constraint(self, c);
      break;
    }
    // This takes the walk from module types back into module expressions, so a client that
    // replaces `expr` may be called inside a signature.
    case Tmty_typeof::kind_v: self.module_expr(self, as<Tmty_typeof>(d)->mod); break;
  }
}

void module_type_declaration(const iterator& self, const Typedtree::module_type_declaration* x) {
  // An abstract module type has no definition and makes no call.
  if (x->mtd_type) self.module_type(self, *x->mtd_type);
}

void package_type(const iterator& self, const Typedtree::package_type* x) {
  for (const auto& [lid, t] : x->pack_fields) self.typ(self, t);
}

// Serves both value and computation patterns, so the wrappers `Tpat_value` and `Tpat_exception`
// lead back into the same slot. The environment and the extras are handled before the
// sub-patterns.
void pat(const iterator& self, const pattern* x) {
  check_stack();
  self.env(self, x->pat_env);
  for (const auto& [extra, loc, attrs] : x->pat_extra) pat_extra(self, extra);
  const pattern_desc* d = x->pat_desc;
  switch (d->kind) {
    case Tpat_any::kind_v:
    case Tpat_var::kind_v:
    case Tpat_constant::kind_v: break;
    case Tpat_alias::kind_v: self.pat(self, as<Tpat_alias>(d)->pat); break;
    case Tpat_tuple::kind_v: each_pat(self, as<Tpat_tuple>(d)->pats); break;
    case Tpat_array::kind_v: each_pat(self, as<Tpat_array>(d)->pats); break;
    case Tpat_construct::kind_v: {
      auto* p = as<Tpat_construct>(d);
      each_pat(self, p->args);
      // A type annotation on the arguments is visited after them; the names of the existentials
      // stored with it are skipped.
      if (p->existentials) self.typ(self, p->existentials->second);
      break;
    }
    case Tpat_variant::kind_v:
      if (auto& a = as<Tpat_variant>(d)->arg) self.pat(self, *a);
      break;
    case Tpat_record::kind_v:
      // Only the fields written in the pattern are stored here, so fields it leaves out make no
      // call.
      for (const auto& [lid, label, p] : as<Tpat_record>(d)->fields) self.pat(self, p);
      break;
    case Tpat_lazy::kind_v: self.pat(self, as<Tpat_lazy>(d)->pat); break;
    case Tpat_value::kind_v: self.pat(self, as<Tpat_value>(d)->pat); break;
    case Tpat_exception::kind_v: self.pat(self, as<Tpat_exception>(d)->pat); break;
    case Tpat_or::kind_v: {
      // Both sides bind the same variables, so a client that collects binders meets each of those
      // names twice.
      auto* p = as<Tpat_or>(d);
      self.pat(self, p->left);
      self.pat(self, p->right);
      break;
    }
  }
}

void row_field(const iterator& self, const Typedtree::row_field* x) {
  switch (x->rf_desc->kind) {
    // A tag without an argument has an empty list and makes no call.
    case Ttag::kind_v: each_typ(self, as<Ttag>(x->rf_desc)->types); break;
    case Tinherit::kind_v: self.typ(self, as<Tinherit>(x->rf_desc)->type); break;
  }
}

void object_field(const iterator& self, const Typedtree::object_field* x) {
  switch (x->of_desc->kind) {
    case OTtag::kind_v: self.typ(self, as<OTtag>(x->of_desc)->type); break;
    case OTinherit::kind_v: self.typ(self, as<OTinherit>(x->of_desc)->type); break;
  }
}

// The module is visited before the environment that results from opening it is reported. A
// description, in contrast, has only an environment to report.
void open_declaration(const iterator& self, const Typedtree::open_declaration* x) {
  self.module_expr(self, x->open_expr);
  self.env(self, x->open_env);
}

void open_description(const iterator& self, const Typedtree::open_description* x) {
  self.env(self, x->open_env);
}

void signature(const iterator& self, const Typedtree::signature* x) {
  // The final environment is reported before the items here, but after them in `structure`; a
  // client that tracks environments must not assume one order for both.
  self.env(self, x->sig_final_env);
  for (const Typedtree::signature_item* item : x->sig_items) self.signature_item(self, item);
}

void signature_item(const iterator& self, const Typedtree::signature_item* x) {
  check_stack();
  self.env(self, x->sig_env);
  const signature_item_desc* d = x->sig_desc;
  switch (d->kind) {
    case Tsig_value::kind_v: self.value_description(self, as<Tsig_value>(d)->decl); break;
    case Tsig_type::kind_v: {
      auto* s = as<Tsig_type>(d);
      self.type_declarations(self, {s->rec, s->decls});
      break;
    }
    case Tsig_typesubst::kind_v:
      // The node stores no recursion flag, yet the group needs one, so Nonrec is supplied. A
      // replaced `type_declarations` therefore cannot tell a substitution from a plain
      // nonrecursive declaration.
      self.type_declarations(self, {Asttypes::rec_flag::Nonrec, as<Tsig_typesubst>(d)->decls});
      break;
    case Tsig_typext::kind_v: self.type_extension(self, as<Tsig_typext>(d)->decl); break;
    case Tsig_exception::kind_v: self.type_exception(self, as<Tsig_exception>(d)->decl); break;
    case Tsig_module::kind_v: self.module_declaration(self, as<Tsig_module>(d)->decl); break;
    case Tsig_modsubst::kind_v: self.module_substitution(self, as<Tsig_modsubst>(d)->decl); break;
    case Tsig_recmodule::kind_v:
      // The members are visited singly, with no group operation. A client that must know they are
      // mutually recursive has to look at the item itself.
      for (const Typedtree::module_declaration* md : as<Tsig_recmodule>(d)->decls)
        self.module_declaration(self, md);
      break;
    case Tsig_modtype::kind_v: self.module_type_declaration(self, as<Tsig_modtype>(d)->decl); break;
    case Tsig_modtypesubst::kind_v:
      // Uses the same slot as an ordinary module type declaration; the difference shows only in
      // `signature_item`.
      self.module_type_declaration(self, as<Tsig_modtypesubst>(d)->decl);
      break;
    case Tsig_open::kind_v: self.open_description(self, as<Tsig_open>(d)->decl); break;
    case Tsig_include::kind_v:
      include_infos(self, self.module_type, as<Tsig_include>(d)->decl);
      break;
    case Tsig_class::kind_v:
      for (const Typedtree::class_description* c : as<Tsig_class>(d)->decls)
        self.class_description(self, c);
      break;
    case Tsig_class_type::kind_v:
      for (const Typedtree::class_type_declaration* c : as<Tsig_class_type>(d)->decls)
        self.class_type_declaration(self, c);
      break;
    case Tsig_attribute::kind_v: break;
  }
}

void structure(const iterator& self, const Typedtree::structure* x) {
  // Items are visited in source order, and the environment that holds after the last one is
  // reported at the end.
  for (const Typedtree::structure_item* item : x->str_items) self.structure_item(self, item);
  self.env(self, x->str_final_env);
}

void structure_item(const iterator& self, const Typedtree::structure_item* x) {
  check_stack();
  self.env(self, x->str_env);
  const structure_item_desc* d = x->str_desc;
  switch (d->kind) {
    case Tstr_eval::kind_v: self.expr(self, as<Tstr_eval>(d)->exp); break;
    case Tstr_value::kind_v: {
      auto* s = as<Tstr_value>(d);
      self.value_bindings(self, {s->rec, s->bindings});
      break;
    }
    // A primitive is described like a value in a signature and shares its slot.
    case Tstr_primitive::kind_v: self.value_description(self, as<Tstr_primitive>(d)->decl); break;
    case Tstr_type::kind_v: {
      auto* s = as<Tstr_type>(d);
      self.type_declarations(self, {s->rec, s->decls});
      break;
    }
    case Tstr_typext::kind_v: self.type_extension(self, as<Tstr_typext>(d)->decl); break;
    case Tstr_exception::kind_v: self.type_exception(self, as<Tstr_exception>(d)->decl); break;
    case Tstr_module::kind_v: self.module_binding(self, as<Tstr_module>(d)->binding); break;
    case Tstr_recmodule::kind_v:
      for (const Typedtree::module_binding* mb : as<Tstr_recmodule>(d)->bindings)
        self.module_binding(self, mb);
      break;
    case Tstr_modtype::kind_v: self.module_type_declaration(self, as<Tstr_modtype>(d)->decl); break;
    case Tstr_open::kind_v: self.open_declaration(self, as<Tstr_open>(d)->decl); break;
    case Tstr_class::kind_v:
      // The list of public methods stored with a class is dropped; only the declaration goes on.
      for (const auto& [decl, public_methods] : as<Tstr_class>(d)->decls)
        self.class_declaration(self, decl);
      break;
    case Tstr_class_type::kind_v:
      for (const auto& [id, name, decl] : as<Tstr_class_type>(d)->decls)
        self.class_type_declaration(self, decl);
      break;
    case Tstr_include::kind_v:
      include_infos(self, self.module_expr, as<Tstr_include>(d)->decl);
      break;
    case Tstr_attribute::kind_v: break;
  }
}

// The leaves are the wildcard and the variable. Names given by an alias or bound by a polymorphic
// type are not visited, only the type beneath them.
void typ(const iterator& self, const core_type* x) {
  check_stack();
  self.env(self, x->ctyp_env);
  const core_type_desc* d = x->ctyp_desc;
  switch (d->kind) {
    case Ttyp_any::kind_v:
    case Ttyp_var::kind_v: break;
    case Ttyp_arrow::kind_v: {
      auto* t = as<Ttyp_arrow>(d);
      self.typ(self, t->arg);
      self.typ(self, t->res);
      break;
    }
    case Ttyp_tuple::kind_v: each_typ(self, as<Ttyp_tuple>(d)->types); break;
    case Ttyp_constr::kind_v: each_typ(self, as<Ttyp_constr>(d)->args); break;
    case Ttyp_class::kind_v: each_typ(self, as<Ttyp_class>(d)->args); break;
    case Ttyp_object::kind_v:
      for (const Typedtree::object_field* f : as<Ttyp_object>(d)->fields)
        self.object_field(self, f);
      break;
    case Ttyp_alias::kind_v: self.typ(self, as<Ttyp_alias>(d)->type); break;
    case Ttyp_variant::kind_v:
      for (const Typedtree::row_field* f : as<Ttyp_variant>(d)->fields) self.row_field(self, f);
      break;
    case Ttyp_poly::kind_v: self.typ(self, as<Ttyp_poly>(d)->type); break;
    case Ttyp_package::kind_v: self.package_type(self, as<Ttyp_package>(d)->package); break;
  }
}

void type_declaration(const iterator& self, const Typedtree::type_declaration* x) {
  // The order is constraints, kind, manifest, parameters, so the parameters come last although
  // they are written first. For a type with parameter 'a, a manifest 'a list and a constraint 'a =
  // int, `typ` is called on 'a, int, 'a list with its argument, and finally the parameter 'a.
  for (const auto& [left, right, loc] : x->typ_cstrs) {
    self.typ(self, left);
    self.typ(self, right);
  }
  self.type_kind(self, x->typ_kind);
  if (x->typ_manifest) self.typ(self, *x->typ_manifest);
  params(self, x->typ_params);
}

void type_declarations(const iterator& self, const type_declaration_group& x) {
  // The first half of the pair, the recursion flag, is there for replacements and is not read
  // here.
  for (const Typedtree::type_declaration* d : x.second) self.type_declaration(self, d);
}

void type_extension(const iterator& self, const Typedtree::type_extension* x) {
  // The path of the extended type is not visited; the parameters precede the new constructors.
  params(self, x->tyext_params);
  for (const Typedtree::extension_constructor* c : x->tyext_constructors)
    self.extension_constructor(self, c);
}

void type_exception(const iterator& self, const Typedtree::type_exception* x) {
  self.extension_constructor(self, x->tyexn_constructor);
}

// Abstract and open types have no parts. Constructors and labels go through the fixed walkers, so
// a client sees them one at a time only by handling the kind itself.
void type_kind(const iterator& self, const Typedtree::type_kind* x) {
  switch (x->kind) {
    case Ttype_abstract::kind_v:
    case Ttype_open::kind_v: break;
    case Ttype_variant::kind_v:
      for (const constructor_declaration* cd : as<Ttype_variant>(x)->constructors)
        constructor_decl(self, cd);
      break;
    case Ttype_record::kind_v:
      for (const label_declaration* ld : as<Ttype_record>(x)->labels) label_decl(self, ld);
      break;
  }
}

void value_binding(const iterator& self, const Typedtree::value_binding* x) {
  // The pattern comes before the expression even when the binding is not recursive, so the order
  // of visits says nothing about scope.
  self.pat(self, x->vb_pat);
  self.expr(self, x->vb_expr);
}

void value_bindings(const iterator& self, const value_binding_group& x) {
  for (const Typedtree::value_binding* vb : x.second) self.value_binding(self, vb);
}

void value_description(const iterator& self, const Typedtree::value_description* x) {
  self.typ(self, x->val_desc);
}

// Only the two forms that carry a type declaration lead further; a client interested in the module
// forms replaces this operation.
void with_constraint(const iterator& self, const Typedtree::with_constraint* x) {
  switch (x->kind) {
    case Twith_type::kind_v: self.type_declaration(self, as<Twith_type>(x)->decl); break;
    case Twith_typesubst::kind_v: self.type_declaration(self, as<Twith_typesubst>(x)->decl); break;
    case Twith_module::kind_v:
    case Twith_modsubst::kind_v:
    case Twith_modtype::kind_v:
    case Twith_modtypesubst::kind_v: break;
  }
}

// Constant initialization makes the table usable from the initializers of other static objects.
// The macro pairs each slot with the function of the same name above, so a new slot needs such a
// function or this does not compile.
constinit const iterator default_iterator = {
#define TAVIK_TAST_DEFAULT(slot, type) .slot = slot,
    TAVIK_TAST_SLOTS(TAVIK_TAST_DEFAULT, TAVIK_TAST_DEFAULT)
#undef TAVIK_TAST_DEFAULT
    .data = nullptr,
};

}  // namespace tavik::Tast_iterator
