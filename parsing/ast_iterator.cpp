/*
 * Provides the default depth-first walk over a parse tree as a set of operations gathered in the
 * `default_iterator` table at the end. An operation hands the children of its node to the entries
 * of the `self` table it was given. A caller therefore copies the table, replaces some entries and
 * passes the copy as `self` to have its own code run at matching nodes; a replacement that still
 * wants the children visited calls the default entry with the same `self`. The nodes are only read
 * and no operation returns a result, so anything a walk gathers has to be kept by the
 * replacements.
 */
#include "tavik/parsing/ast_iterator.h"

#include "tavik/utils/stack_check.h"

namespace tavik::Ast_iterator {

using namespace Parsetree;

namespace {

// Each default reaches sub-nodes through `self`, never directly, so that replaced operations
// apply at every depth.

void iter_type_parameters(const iterator& self, const type_parameters& params) {
  // Only the parameter's type is visited; the annotations paired with it are not passed to any
  // operation.
  for (const auto& [type, annotations] : params) self.core_type(self, type);
}

void iter_arguments(const iterator& self,
                    arena_list<std::pair<const Asttypes::arg_label*, const expression*>> args) {
  for (const auto& [label, arg] : args) self.expression(self, arg);
}

void iter_types(const iterator& self, arena_list<const core_type*> types) {
  for (const core_type* t : types) self.core_type(self, t);
}

// Takes the names listed by a constructor declaration, an extension constructor or a constructor
// pattern. They are located strings and not nodes, so they go to iter_loc and have no table entry
// of their own.
void iter_located_names(const iterator& self, arena_list<loc<arena_string>> names) {
  for (const auto& n : names) iter_loc(self, n);
}

// The location, then the attributes: the tail of every declaration's visit.
void iter_loc_attrs(const iterator& self, const Location::t& l, const attributes& attrs) {
  // Expressions, patterns, types, class and module nodes use this helper before their children,
  // declarations after them. A replacement that depends on order, for instance one that remembers
  // the latest location, has to allow for both.
  self.location(self, l);
  self.attributes(self, attrs);
}

// From here on the functions carry the names of the node types they visit, and inside this
// namespace such a function hides the type brought in by `using namespace Parsetree`. The types
// are therefore written `Parsetree::attribute` and so on. An unqualified name such as `expression`
// works only above the function of that name, so moving definitions around can stop the code from
// compiling.
void attribute(const iterator& self, const Parsetree::attribute* a) {
  iter_loc(self, a->attr_name);
  // A payload can hold a whole structure, signature, type or pattern, so an attribute leads back
  // into the full walk and replaced operations also see the nodes inside it.
  self.payload(self, a->attr_payload);
  self.location(self, a->attr_loc);
}

// Floating attributes, such as Pstr_attribute or Pcf_attribute, go to self.attribute without
// passing through here. A replacement meant to see both sorts belongs on `attribute`.
void attributes(const iterator& self, Parsetree::attributes attrs) {
  for (const Parsetree::attribute* a : attrs) self.attribute(self, a);
}

void binding_op(const iterator& self, const Parsetree::binding_op* b) {
  iter_loc(self, b->pbop_op);
  self.pattern(self, b->pbop_pat);
  self.expression(self, b->pbop_exp);
  self.location(self, b->pbop_loc);
}

// Pattern, then the guard if there is one, then the right-hand side: a replacement that tracks
// scope meets the pattern's names before the expressions that can use them.
void case_(const iterator& self, const Parsetree::case_* c) {
  self.pattern(self, c->pc_lhs);
  iter_opt([&](const expression* g) { self.expression(self, g); }, c->pc_guard);
  self.expression(self, c->pc_rhs);
}

// Function, match and try expressions all hand over their whole list here, so a replacement can
// treat the cases as a group, or one at a time through `case_`.
void cases(const iterator& self, arena_list<const Parsetree::case_*> cs) {
  for (const Parsetree::case_* c : cs) self.case_(self, c);
}

void class_declaration(const iterator& self, const Parsetree::class_declaration* ci) {
  class_infos(self, ci);
}

// Also the class type declaration's default: both are class_infos over a class type.
void class_description(const iterator& self, const Parsetree::class_description* ci) {
  class_infos(self, ci);
}

void class_expr(const iterator& self, const Parsetree::class_expr* ce) {
  // Tree depth turns into native recursion depth, so this runs before any child is entered.
  // Operations without the call, such as value_binding or payload, lead to one that has it before
  // the nesting can repeat; a new operation on a node that can contain itself needs the call too.
  check_stack();
  iter_loc_attrs(self, ce->pcl_loc, ce->pcl_attributes);
  const class_expr_desc* d = ce->pcl_desc;
  // There is no default case, here or in the other switches, so a kind that is not listed is
  // passed over without a visit. A new node kind needs its own case.
  switch (d->kind) {
    case Pcl_constr::kind_v: {
      auto* c = as<Pcl_constr>(d);
      iter_loc(self, c->lid);
      iter_types(self, c->args);
      break;
    }
    case Pcl_structure::kind_v:
      self.class_structure(self, as<Pcl_structure>(d)->body);
      break;
    case Pcl_fun::kind_v: {
      auto* f = as<Pcl_fun>(d);
      iter_opt([&](const expression* e) { self.expression(self, e); }, f->default_);
      self.pattern(self, f->pat);
      self.class_expr(self, f->body);
      break;
    }
    case Pcl_apply::kind_v: {
      auto* a = as<Pcl_apply>(d);
      self.class_expr(self, a->fn);
      iter_arguments(self, a->args);
      break;
    }
    case Pcl_let::kind_v: {
      auto* l = as<Pcl_let>(d);
      for (const value_binding* vb : l->bindings) self.value_binding(self, vb);
      self.class_expr(self, l->body);
      break;
    }
    case Pcl_constraint::kind_v: {
      auto* c = as<Pcl_constraint>(d);
      self.class_expr(self, c->cl);
      self.class_type(self, c->type);
      break;
    }
    case Pcl_extension::kind_v:
      self.extension(self, as<Pcl_extension>(d)->ext);
      break;
    case Pcl_open::kind_v: {
      auto* o = as<Pcl_open>(d);
      // Class expressions and class types open a module by path, hence open_description; Pexp_open
      // goes to open_declaration, which holds a module expression.
      self.open_description(self, o->decl);
      self.class_expr(self, o->body);
      break;
    }
  }
}

void class_field(const iterator& self, const Parsetree::class_field* cf) {
  check_stack();
  iter_loc_attrs(self, cf->pcf_loc, cf->pcf_attributes);
  const class_field_desc* d = cf->pcf_desc;
  switch (d->kind) {
    case Pcf_inherit::kind_v:
      self.class_expr(self, as<Pcf_inherit>(d)->cl);
      break;
    case Pcf_val::kind_v: {
      const auto& [label, mut, kind] = as<Pcf_val>(d)->value;
      iter_loc(self, label);
      iter_kind(self, kind);
      break;
    }
    case Pcf_method::kind_v: {
      const auto& [label, priv, kind] = as<Pcf_method>(d)->value;
      iter_loc(self, label);
      iter_kind(self, kind);
      break;
    }
    case Pcf_constraint::kind_v: {
      const auto& [t1, t2] = as<Pcf_constraint>(d)->value;
      self.core_type(self, t1);
      self.core_type(self, t2);
      break;
    }
    case Pcf_initializer::kind_v:
      self.expression(self, as<Pcf_initializer>(d)->exp);
      break;
    case Pcf_attribute::kind_v:
      self.attribute(self, as<Pcf_attribute>(d)->attr);
      break;
    case Pcf_extension::kind_v:
      self.extension(self, as<Pcf_extension>(d)->ext);
      break;
  }
}

void class_signature(const iterator& self, const Parsetree::class_signature* cs) {
  // The default core_type reads through this pointer at once, so `pcsig_self` has to be a real
  // node even when the signature names no self type.
  self.core_type(self, cs->pcsig_self);
  for (const Parsetree::class_type_field* f : cs->pcsig_fields) self.class_type_field(self, f);
}

void class_structure(const iterator& self, const Parsetree::class_structure* cs) {
  // The self pattern must be non-null for the same reason. Both class bodies and object
  // expressions arrive here, from Pcl_structure and Pexp_object.
  self.pattern(self, cs->pcstr_self);
  for (const Parsetree::class_field* f : cs->pcstr_fields) self.class_field(self, f);
}

void class_type(const iterator& self, const Parsetree::class_type* ct) {
  check_stack();
  iter_loc_attrs(self, ct->pcty_loc, ct->pcty_attributes);
  const class_type_desc* d = ct->pcty_desc;
  switch (d->kind) {
    case Pcty_constr::kind_v: {
      auto* c = as<Pcty_constr>(d);
      iter_loc(self, c->lid);
      iter_types(self, c->args);
      break;
    }
    case Pcty_signature::kind_v:
      self.class_signature(self, as<Pcty_signature>(d)->body);
      break;
    case Pcty_arrow::kind_v: {
      auto* a = as<Pcty_arrow>(d);
      self.core_type(self, a->arg);
      // Only the result can be another arrow, since the argument is a core type. A class type with
      // three arguments is thus three Pcty_arrow levels deep before its final body is reached.
      self.class_type(self, a->res);
      break;
    }
    case Pcty_extension::kind_v:
      self.extension(self, as<Pcty_extension>(d)->ext);
      break;
    case Pcty_open::kind_v: {
      auto* o = as<Pcty_open>(d);
      self.open_description(self, o->decl);
      self.class_type(self, o->body);
      break;
    }
  }
}

void class_type_field(const iterator& self, const Parsetree::class_type_field* f) {
  check_stack();
  iter_loc_attrs(self, f->pctf_loc, f->pctf_attributes);
  const class_type_field_desc* d = f->pctf_desc;
  switch (d->kind) {
    case Pctf_inherit::kind_v:
      self.class_type(self, as<Pctf_inherit>(d)->type);
      break;
    case Pctf_val::kind_v:
      // Element 3 of the tuple is the type; the elements before it are not visited, here or for
      // methods.
      self.core_type(self, std::get<3>(as<Pctf_val>(d)->value));
      break;
    case Pctf_method::kind_v:
      self.core_type(self, std::get<3>(as<Pctf_method>(d)->value));
      break;
    case Pctf_constraint::kind_v: {
      const auto& [t1, t2] = as<Pctf_constraint>(d)->value;
      self.core_type(self, t1);
      self.core_type(self, t2);
      break;
    }
    case Pctf_attribute::kind_v:
      self.attribute(self, as<Pctf_attribute>(d)->attr);
      break;
    case Pctf_extension::kind_v:
      self.extension(self, as<Pctf_extension>(d)->ext);
      break;
  }
}

void constructor_declaration(const iterator& self, const Parsetree::constructor_declaration* cd) {
  iter_loc(self, cd->pcd_name);
  iter_located_names(self, cd->pcd_vars);
  // The names in `pcd_vars` have been visited just before, ahead of the arguments and the optional
  // result type in which they may occur.
  iter_constructor_arguments(self, cd->pcd_args);
  iter_opt([&](const Parsetree::core_type* t) { self.core_type(self, t); }, cd->pcd_res);
  iter_loc_attrs(self, cd->pcd_loc, cd->pcd_attributes);
}

void expression(const iterator& self, const Parsetree::expression* e) {
  check_stack();
  iter_loc_attrs(self, e->pexp_loc, e->pexp_attributes);
  // Captures `self` by reference, which holds because the lambda is not kept beyond this call.
  // Calling `expression` directly in its place would lose a replaced operation one level down.
  auto sub = [&](const Parsetree::expression* x) { self.expression(self, x); };
  const expression_desc* d = e->pexp_desc;
  switch (d->kind) {
    case Pexp_ident::kind_v:
      iter_loc(self, as<Pexp_ident>(d)->lid);
      break;
    // Leaves: the location and attributes handled above are all that is visited for them.
    case Pexp_constant::kind_v:
    case Pexp_unreachable::kind_v:
      break;
    case Pexp_let::kind_v: {
      auto* l = as<Pexp_let>(d);
      // An empty binding list is accepted and leads straight to the body. Rejecting such a tree is
      // left to code built on this walk, as Ast_invariants does.
      for (const value_binding* vb : l->bindings) self.value_binding(self, vb);
      sub(l->body);
      break;
    }
    case Pexp_function::kind_v:
      self.cases(self, as<Pexp_function>(d)->cases);
      break;
    case Pexp_fun::kind_v: {
      auto* f = as<Pexp_fun>(d);
      iter_opt(sub, f->default_);
      self.pattern(self, f->pat);
      sub(f->body);
      break;
    }
    case Pexp_apply::kind_v: {
      auto* a = as<Pexp_apply>(d);
      sub(a->fn);
      iter_arguments(self, a->args);
      break;
    }
    case Pexp_match::kind_v: {
      auto* m = as<Pexp_match>(d);
      sub(m->exp);
      self.cases(self, m->cases);
      break;
    }
    case Pexp_try::kind_v: {
      auto* t = as<Pexp_try>(d);
      sub(t->exp);
      self.cases(self, t->cases);
      break;
    }
    case Pexp_tuple::kind_v:
      for (const Parsetree::expression* x : as<Pexp_tuple>(d)->exps) sub(x);
      break;
    case Pexp_construct::kind_v: {
      auto* c = as<Pexp_construct>(d);
      iter_loc(self, c->lid);
      // A constructor has at most one argument node. For `C (a, b)` that node is a Pexp_tuple, so
      // self.expression is called once for the tuple and then, from there, once for each of the
      // two components.
      iter_opt(sub, c->arg);
      break;
    }
    case Pexp_variant::kind_v:
      iter_opt(sub, as<Pexp_variant>(d)->arg);
      break;
    case Pexp_record::kind_v: {
      auto* r = as<Pexp_record>(d);
      // The base is visited after the fields, not in source order: for `{ b with x = 1 }` the
      // sequence is `x`, `1`, `b`.
      for (const auto& [label, x] : r->fields) {
        iter_loc(self, label);
        sub(x);
      }
      iter_opt(sub, r->base);
      break;
    }
    case Pexp_field::kind_v: {
      auto* f = as<Pexp_field>(d);
      sub(f->exp);
      iter_loc(self, f->field);
      break;
    }
    case Pexp_setfield::kind_v: {
      auto* s = as<Pexp_setfield>(d);
      sub(s->record);
      iter_loc(self, s->field);
      sub(s->value);
      break;
    }
    case Pexp_array::kind_v:
      for (const Parsetree::expression* x : as<Pexp_array>(d)->exps) sub(x);
      break;
    case Pexp_ifthenelse::kind_v: {
      auto* i = as<Pexp_ifthenelse>(d);
      sub(i->cond);
      sub(i->then_exp);
      iter_opt(sub, i->else_exp);
      break;
    }
    case Pexp_sequence::kind_v: {
      auto* s = as<Pexp_sequence>(d);
      sub(s->first);
      sub(s->second);
      break;
    }
    case Pexp_while::kind_v: {
      auto* w = as<Pexp_while>(d);
      sub(w->cond);
      sub(w->body);
      break;
    }
    case Pexp_for::kind_v: {
      auto* f = as<Pexp_for>(d);
      // The loop variable's pattern comes before the bounds, although its name is not in scope in
      // them; a replacement that tracks scope has to account for that.
      self.pattern(self, f->pat);
      sub(f->start);
      sub(f->stop);
      sub(f->body);
      break;
    }
    case Pexp_constraint::kind_v: {
      auto* c = as<Pexp_constraint>(d);
      sub(c->exp);
      self.core_type(self, c->type);
      break;
    }
    case Pexp_coerce::kind_v: {
      auto* c = as<Pexp_coerce>(d);
      sub(c->exp);
      // Present in the form `(e : t1 :> t2)` and absent in `(e :> t2)`, where only `to` is
      // visited.
      iter_opt([&](const Parsetree::core_type* t) { self.core_type(self, t); }, c->from);
      self.core_type(self, c->to);
      break;
    }
    case Pexp_send::kind_v:
      sub(as<Pexp_send>(d)->exp);
      break;
    case Pexp_new::kind_v:
      iter_loc(self, as<Pexp_new>(d)->lid);
      break;
    case Pexp_setinstvar::kind_v: {
      auto* s = as<Pexp_setinstvar>(d);
      iter_loc(self, s->name);
      sub(s->value);
      break;
    }
    case Pexp_override::kind_v:
      for (const auto& [name, x] : as<Pexp_override>(d)->fields) {
        iter_loc(self, name);
        sub(x);
      }
      break;
    case Pexp_letmodule::kind_v: {
      auto* l = as<Pexp_letmodule>(d);
      iter_loc(self, l->name);
      self.module_expr(self, l->mod);
      sub(l->body);
      break;
    }
    case Pexp_letexception::kind_v: {
      auto* l = as<Pexp_letexception>(d);
      // A local exception is a bare extension constructor. Replacing extension_constructor
      // therefore covers both local and top-level exceptions, whereas replacing type_exception
      // misses the local ones.
      self.extension_constructor(self, l->constructor);
      sub(l->body);
      break;
    }
    case Pexp_assert::kind_v:
      sub(as<Pexp_assert>(d)->exp);
      break;
    case Pexp_lazy::kind_v:
      sub(as<Pexp_lazy>(d)->exp);
      break;
    case Pexp_poly::kind_v: {
      auto* p = as<Pexp_poly>(d);
      sub(p->exp);
      iter_opt([&](const Parsetree::core_type* t) { self.core_type(self, t); }, p->type);
      break;
    }
    case Pexp_object::kind_v:
      self.class_structure(self, as<Pexp_object>(d)->body);
      break;
    case Pexp_newtype::kind_v:
      sub(as<Pexp_newtype>(d)->body);
      break;
    case Pexp_pack::kind_v:
      self.module_expr(self, as<Pexp_pack>(d)->mod);
      break;
    case Pexp_open::kind_v: {
      auto* o = as<Pexp_open>(d);
      self.open_declaration(self, o->decl);
      sub(o->body);
      break;
    }
    case Pexp_letop::kind_v: {
      // The parts sit in a separate letop node, with the first binding in `let_` and the further
      // ones in `ands`, which may be empty. With two `and` bindings binding_op is called three
      // times before the body is visited.
      const letop* l = as<Pexp_letop>(d)->op;
      self.binding_op(self, l->let_);
      for (const Parsetree::binding_op* b : l->ands) self.binding_op(self, b);
      sub(l->body);
      break;
    }
    case Pexp_extension::kind_v:
      self.extension(self, as<Pexp_extension>(d)->ext);
      break;
  }
}

void extension(const iterator& self, const Parsetree::extension& ext) {
  // An extension is a bare pair of name and payload with no location or attributes as a whole; the
  // node that contains it visits its own.
  iter_loc(self, ext.first);
  self.payload(self, ext.second);
}

void extension_constructor(const iterator& self, const Parsetree::extension_constructor* ec) {
  iter_loc(self, ec->pext_name);
  // The kind has no entry in the table, so it is walked by a plain function. A replacement
  // interested in it has to read `pext_kind` itself, as the rebind check in Ast_invariants does.
  iter_extension_constructor_kind(self, ec->pext_kind);
  iter_loc_attrs(self, ec->pext_loc, ec->pext_attributes);
}

void include_declaration(const iterator& self, const Parsetree::include_declaration* i) {
  self.module_expr(self, i->pincl_mod);
  iter_loc_attrs(self, i->pincl_loc, i->pincl_attributes);
}

void include_description(const iterator& self, const Parsetree::include_description* i) {
  self.module_type(self, i->pincl_mod);
  iter_loc_attrs(self, i->pincl_loc, i->pincl_attributes);
}

void label_declaration(const iterator& self, const Parsetree::label_declaration* ld) {
  iter_loc(self, ld->pld_name);
  self.core_type(self, ld->pld_type);
  iter_loc_attrs(self, ld->pld_loc, ld->pld_attributes);
}

// A location has nothing below it to visit. The entry lets a replacement observe locations, and
// having a function in it lets the other operations call self.location without testing it first.
void location(const iterator&, const Location::t&) {}

void module_binding(const iterator& self, const Parsetree::module_binding* mb) {
  iter_loc(self, mb->pmb_name);
  self.module_expr(self, mb->pmb_expr);
  iter_loc_attrs(self, mb->pmb_loc, mb->pmb_attributes);
}

void module_declaration(const iterator& self, const Parsetree::module_declaration* md) {
  iter_loc(self, md->pmd_name);
  self.module_type(self, md->pmd_type);
  iter_loc_attrs(self, md->pmd_loc, md->pmd_attributes);
}

void module_substitution(const iterator& self, const Parsetree::module_substitution* ms) {
  iter_loc(self, ms->pms_name);
  // The manifest is a path and not a module type node, so it goes to iter_loc and self.module_type
  // is not called.
  iter_loc(self, ms->pms_manifest);
  iter_loc_attrs(self, ms->pms_loc, ms->pms_attributes);
}

void module_expr(const iterator& self, const Parsetree::module_expr* me) {
  check_stack();
  iter_loc_attrs(self, me->pmod_loc, me->pmod_attributes);
  const module_expr_desc* d = me->pmod_desc;
  switch (d->kind) {
    case Pmod_ident::kind_v:
      iter_loc(self, as<Pmod_ident>(d)->lid);
      break;
    case Pmod_structure::kind_v:
      self.structure(self, as<Pmod_structure>(d)->items);
      break;
    case Pmod_functor::kind_v: {
      auto* f = as<Pmod_functor>(d);
      // A functor node has one parameter. With two parameters the functors are nested, and the
      // second parameter is found while `body` is visited.
      iter_functor_param(self, f->param);
      self.module_expr(self, f->body);
      break;
    }
    case Pmod_apply::kind_v: {
      auto* a = as<Pmod_apply>(d);
      self.module_expr(self, a->functor);
      self.module_expr(self, a->argument);
      break;
    }
    case Pmod_constraint::kind_v: {
      auto* c = as<Pmod_constraint>(d);
      self.module_expr(self, c->mod);
      self.module_type(self, c->mty);
      break;
    }
    case Pmod_unpack::kind_v:
      self.expression(self, as<Pmod_unpack>(d)->exp);
      break;
    case Pmod_extension::kind_v:
      self.extension(self, as<Pmod_extension>(d)->ext);
      break;
  }
}

void module_type(const iterator& self, const Parsetree::module_type* mt) {
  check_stack();
  iter_loc_attrs(self, mt->pmty_loc, mt->pmty_attributes);
  const module_type_desc* d = mt->pmty_desc;
  switch (d->kind) {
    case Pmty_ident::kind_v:
      iter_loc(self, as<Pmty_ident>(d)->lid);
      break;
    case Pmty_signature::kind_v:
      self.signature(self, as<Pmty_signature>(d)->items);
      break;
    case Pmty_functor::kind_v: {
      auto* f = as<Pmty_functor>(d);
      iter_functor_param(self, f->param);
      self.module_type(self, f->result);
      break;
    }
    case Pmty_with::kind_v: {
      auto* w = as<Pmty_with>(d);
      self.module_type(self, w->mty);
      for (const Parsetree::with_constraint* c : w->constraints) self.with_constraint(self, c);
      break;
    }
    case Pmty_typeof::kind_v:
      self.module_expr(self, as<Pmty_typeof>(d)->mod);
      break;
    case Pmty_extension::kind_v:
      self.extension(self, as<Pmty_extension>(d)->ext);
      break;
    case Pmty_alias::kind_v:
      iter_loc(self, as<Pmty_alias>(d)->lid);
      break;
  }
}

void module_type_declaration(const iterator& self, const Parsetree::module_type_declaration* m) {
  iter_loc(self, m->pmtd_name);
  // The type is optional because an abstract module type has none. Psig_modtypesubst items come
  // through this operation too, so it does not rely on the type being there; Ast_invariants tests
  // that case separately.
  iter_opt([&](const Parsetree::module_type* t) { self.module_type(self, t); }, m->pmtd_type);
  iter_loc_attrs(self, m->pmtd_loc, m->pmtd_attributes);
}

void open_declaration(const iterator& self, const Parsetree::open_declaration* o) {
  self.module_expr(self, o->popen_expr);
  iter_loc_attrs(self, o->popen_loc, o->popen_attributes);
}

void open_description(const iterator& self, const Parsetree::open_description* o) {
  // `popen_expr` has the same name as the field in open_declaration, but it is a located path here
  // and a module expression there.
  iter_loc(self, o->popen_expr);
  iter_loc_attrs(self, o->popen_loc, o->popen_attributes);
}

void pattern(const iterator& self, const Parsetree::pattern* p) {
  check_stack();
  iter_loc_attrs(self, p->ppat_loc, p->ppat_attributes);
  auto sub = [&](const Parsetree::pattern* x) { self.pattern(self, x); };
  const pattern_desc* d = p->ppat_desc;
  switch (d->kind) {
    case Ppat_any::kind_v:
    case Ppat_constant::kind_v:
    case Ppat_interval::kind_v:
      break;
    case Ppat_var::kind_v:
      iter_loc(self, as<Ppat_var>(d)->name);
      break;
    case Ppat_alias::kind_v: {
      auto* a = as<Ppat_alias>(d);
      sub(a->pat);
      iter_loc(self, a->name);
      break;
    }
    case Ppat_tuple::kind_v:
      for (const Parsetree::pattern* x : as<Ppat_tuple>(d)->pats) sub(x);
      break;
    case Ppat_construct::kind_v: {
      auto* c = as<Ppat_construct>(d);
      iter_loc(self, c->lid);
      // The argument is a pair of a name list and a pattern, so names exist only together with a
      // pattern; a constant constructor has neither, and the visit ends with its identifier.
      if (c->arg) {
        iter_located_names(self, c->arg->first);
        sub(c->arg->second);
      }
      break;
    }
    case Ppat_variant::kind_v:
      iter_opt(sub, as<Ppat_variant>(d)->arg);
      break;
    case Ppat_record::kind_v:
      for (const auto& [label, x] : as<Ppat_record>(d)->fields) {
        iter_loc(self, label);
        sub(x);
      }
      break;
    case Ppat_array::kind_v:
      for (const Parsetree::pattern* x : as<Ppat_array>(d)->pats) sub(x);
      break;
    case Ppat_or::kind_v: {
      auto* o = as<Ppat_or>(d);
      sub(o->left);
      sub(o->right);
      break;
    }
    case Ppat_constraint::kind_v: {
      auto* c = as<Ppat_constraint>(d);
      sub(c->pat);
      self.core_type(self, c->type);
      break;
    }
    case Ppat_type::kind_v:
      iter_loc(self, as<Ppat_type>(d)->lid);
      break;
    case Ppat_lazy::kind_v:
      sub(as<Ppat_lazy>(d)->pat);
      break;
    case Ppat_unpack::kind_v:
      iter_loc(self, as<Ppat_unpack>(d)->name);
      break;
    case Ppat_exception::kind_v:
      sub(as<Ppat_exception>(d)->pat);
      break;
    case Ppat_extension::kind_v:
      self.extension(self, as<Ppat_extension>(d)->ext);
      break;
    case Ppat_open::kind_v: {
      auto* o = as<Ppat_open>(d);
      // The opened path is held directly, with no open_description around it, so a replacement of
      // that operation does not see an open that is local to a pattern.
      iter_loc(self, o->lid);
      sub(o->pat);
      break;
    }
  }
}

// A payload has no location visit and no check_stack of its own: the items, type or pattern inside
// take care of both. An empty structure or signature visits nothing.
void payload(const iterator& self, const Parsetree::payload* p) {
  switch (p->kind) {
    case Payload_structure::kind_v:
      self.structure(self, as<Payload_structure>(p)->items);
      break;
    case Payload_signature::kind_v:
      self.signature(self, as<Payload_signature>(p)->items);
      break;
    case Payload_type::kind_v:
      self.core_type(self, as<Payload_type>(p)->type);
      break;
    case Payload_pattern::kind_v: {
      auto* pp = as<Payload_pattern>(p);
      self.pattern(self, pp->pat);
      iter_opt([&](const Parsetree::expression* g) { self.expression(self, g); }, pp->guard);
      break;
    }
  }
}

void signature(const iterator& self, Parsetree::signature sg) {
  for (const Parsetree::signature_item* item : sg) self.signature_item(self, item);
}

void signature_item(const iterator& self, const Parsetree::signature_item* item) {
  check_stack();
  // No attributes are visited at this level in general, since they hang on the declarations inside
  // the item. The extension case is different: its descriptor holds the attribute list next to the
  // extension, and the list is visited there.
  self.location(self, item->psig_loc);
  const signature_item_desc* d = item->psig_desc;
  switch (d->kind) {
    case Psig_value::kind_v:
      self.value_description(self, as<Psig_value>(d)->decl);
      break;
    case Psig_type::kind_v:
      // The declarations of a group `type t = ... and u = ...` are visited one at a time. A
      // replacement that needs the group as a whole, to see that it is empty for instance, has to
      // act on signature_item.
      for (const Parsetree::type_declaration* t : as<Psig_type>(d)->decls)
        self.type_declaration(self, t);
      break;
    case Psig_typesubst::kind_v:
      // Substitutions use the same declaration node as definitions, so type_declaration cannot
      // tell the two apart; only the item's kind does.
      for (const Parsetree::type_declaration* t : as<Psig_typesubst>(d)->decls)
        self.type_declaration(self, t);
      break;
    case Psig_typext::kind_v:
      self.type_extension(self, as<Psig_typext>(d)->decl);
      break;
    case Psig_exception::kind_v:
      self.type_exception(self, as<Psig_exception>(d)->decl);
      break;
    case Psig_module::kind_v:
      self.module_declaration(self, as<Psig_module>(d)->decl);
      break;
    case Psig_modsubst::kind_v:
      self.module_substitution(self, as<Psig_modsubst>(d)->decl);
      break;
    case Psig_recmodule::kind_v:
      for (const Parsetree::module_declaration* m : as<Psig_recmodule>(d)->decls)
        self.module_declaration(self, m);
      break;
    case Psig_modtype::kind_v:
      self.module_type_declaration(self, as<Psig_modtype>(d)->decl);
      break;
    case Psig_modtypesubst::kind_v:
      self.module_type_declaration(self, as<Psig_modtypesubst>(d)->decl);
      break;
    case Psig_open::kind_v:
      self.open_description(self, as<Psig_open>(d)->decl);
      break;
    case Psig_include::kind_v:
      self.include_description(self, as<Psig_include>(d)->decl);
      break;
    case Psig_class::kind_v:
      for (const Parsetree::class_description* c : as<Psig_class>(d)->decls)
        self.class_description(self, c);
      break;
    case Psig_class_type::kind_v:
      for (const Parsetree::class_type_declaration* c : as<Psig_class_type>(d)->decls)
        self.class_type_declaration(self, c);
      break;
    case Psig_attribute::kind_v:
      self.attribute(self, as<Psig_attribute>(d)->attr);
      break;
    case Psig_extension::kind_v: {
      auto* e = as<Psig_extension>(d);
      self.attributes(self, e->attrs);
      self.extension(self, e->ext);
      break;
    }
  }
}

void structure(const iterator& self, Parsetree::structure str) {
  for (const Parsetree::structure_item* item : str) self.structure_item(self, item);
}

void structure_item(const iterator& self, const Parsetree::structure_item* item) {
  check_stack();
  self.location(self, item->pstr_loc);
  const structure_item_desc* d = item->pstr_desc;
  switch (d->kind) {
    case Pstr_eval::kind_v: {
      // These attributes belong to the item. The ones attached to the expression itself are
      // visited by self.expression, so the two lists stay separate.
      auto* e = as<Pstr_eval>(d);
      self.attributes(self, e->attrs);
      self.expression(self, e->exp);
      break;
    }
    case Pstr_value::kind_v:
      for (const Parsetree::value_binding* vb : as<Pstr_value>(d)->bindings)
        self.value_binding(self, vb);
      break;
    case Pstr_primitive::kind_v:
      self.value_description(self, as<Pstr_primitive>(d)->decl);
      break;
    case Pstr_type::kind_v:
      for (const Parsetree::type_declaration* t : as<Pstr_type>(d)->decls)
        self.type_declaration(self, t);
      break;
    case Pstr_typext::kind_v:
      self.type_extension(self, as<Pstr_typext>(d)->decl);
      break;
    case Pstr_exception::kind_v:
      self.type_exception(self, as<Pstr_exception>(d)->decl);
      break;
    case Pstr_module::kind_v:
      self.module_binding(self, as<Pstr_module>(d)->binding);
      break;
    case Pstr_recmodule::kind_v:
      for (const Parsetree::module_binding* m : as<Pstr_recmodule>(d)->bindings)
        self.module_binding(self, m);
      break;
    case Pstr_modtype::kind_v:
      self.module_type_declaration(self, as<Pstr_modtype>(d)->decl);
      break;
    case Pstr_open::kind_v:
      self.open_declaration(self, as<Pstr_open>(d)->decl);
      break;
    case Pstr_class::kind_v:
      for (const Parsetree::class_declaration* c : as<Pstr_class>(d)->decls)
        self.class_declaration(self, c);
      break;
    case Pstr_class_type::kind_v:
      for (const Parsetree::class_type_declaration* c : as<Pstr_class_type>(d)->decls)
        self.class_type_declaration(self, c);
      break;
    case Pstr_include::kind_v:
      self.include_declaration(self, as<Pstr_include>(d)->decl);
      break;
    case Pstr_attribute::kind_v:
      self.attribute(self, as<Pstr_attribute>(d)->attr);
      break;
    case Pstr_extension::kind_v: {
      auto* e = as<Pstr_extension>(d);
      self.attributes(self, e->attrs);
      self.extension(self, e->ext);
      break;
    }
  }
}

void core_type(const iterator& self, const Parsetree::core_type* t) {
  check_stack();
  iter_loc_attrs(self, t->ptyp_loc, t->ptyp_attributes);
  const core_type_desc* d = t->ptyp_desc;
  switch (d->kind) {
    // A type variable is a leaf and its name is not passed to any operation; a replacement that
    // collects variables has to read them from the Ptyp_var node in core_type.
    case Ptyp_any::kind_v:
    case Ptyp_var::kind_v:
      break;
    case Ptyp_arrow::kind_v: {
      auto* a = as<Ptyp_arrow>(d);
      // Arrows nest to the right: `a -> b -> c` calls core_type for `a`, then for `b -> c`, and
      // from there for `b` and `c`.
      self.core_type(self, a->arg);
      self.core_type(self, a->res);
      break;
    }
    case Ptyp_tuple::kind_v:
      iter_types(self, as<Ptyp_tuple>(d)->types);
      break;
    case Ptyp_constr::kind_v: {
      auto* c = as<Ptyp_constr>(d);
      iter_loc(self, c->lid);
      iter_types(self, c->args);
      break;
    }
    case Ptyp_object::kind_v:
      for (const Parsetree::object_field* f : as<Ptyp_object>(d)->fields)
        self.object_field(self, f);
      break;
    case Ptyp_class::kind_v: {
      auto* c = as<Ptyp_class>(d);
      iter_loc(self, c->lid);
      iter_types(self, c->args);
      break;
    }
    case Ptyp_alias::kind_v:
      self.core_type(self, as<Ptyp_alias>(d)->type);
      break;
    case Ptyp_variant::kind_v:
      for (const Parsetree::row_field* f : as<Ptyp_variant>(d)->fields) self.row_field(self, f);
      break;
    case Ptyp_poly::kind_v:
      self.core_type(self, as<Ptyp_poly>(d)->type);
      break;
    case Ptyp_package::kind_v: {
      // The module type's path comes first, then a path and a type for each constraint. `(module S
      // with type t = int)` gives `S`, `t` and then the type `int`.
      const auto& [mty, constraints] = as<Ptyp_package>(d)->package;
      iter_loc(self, mty);
      for (const auto& [lid, type] : constraints) {
        iter_loc(self, lid);
        self.core_type(self, type);
      }
      break;
    }
    case Ptyp_extension::kind_v:
      self.extension(self, as<Ptyp_extension>(d)->ext);
      break;
  }
}

void row_field(const iterator& self, const Parsetree::row_field* f) {
  iter_loc_attrs(self, f->prf_loc, f->prf_attributes);
  const row_field_desc* d = f->prf_desc;
  switch (d->kind) {
    // A tag holds a list of types, which is empty for a tag without an argument and then visits
    // nothing; an inherited entry holds a single type.
    case Rtag::kind_v:
      iter_types(self, as<Rtag>(d)->types);
      break;
    case Rinherit::kind_v:
      self.core_type(self, as<Rinherit>(d)->type);
      break;
  }
}

void object_field(const iterator& self, const Parsetree::object_field* f) {
  iter_loc_attrs(self, f->pof_loc, f->pof_attributes);
  const object_field_desc* d = f->pof_desc;
  switch (d->kind) {
    case Omethod::kind_v:
      self.core_type(self, as<Omethod>(d)->type);
      break;
    case Oinherit::kind_v:
      self.core_type(self, as<Oinherit>(d)->type);
      break;
  }
}

void type_declaration(const iterator& self, const Parsetree::type_declaration* td) {
  iter_loc(self, td->ptype_name);
  iter_type_parameters(self, td->ptype_params);
  // Each constraint is a triple of two types and a location. There is no attribute list beside the
  // location, so iter_loc_attrs does not fit here.
  for (const auto& [t1, t2, l] : td->ptype_cstrs) {
    self.core_type(self, t1);
    self.core_type(self, t2);
    self.location(self, l);
  }
  // The kind goes before the manifest, against source order: for `type t = M.t = A | B` the
  // constructors `A` and `B` are visited before `M.t`.
  self.type_kind(self, td->ptype_kind);
  iter_opt([&](const Parsetree::core_type* t) { self.core_type(self, t); }, td->ptype_manifest);
  iter_loc_attrs(self, td->ptype_loc, td->ptype_attributes);
}

// The constructors come before the parameters, against the field order.
void type_extension(const iterator& self, const Parsetree::type_extension* te) {
  iter_loc(self, te->ptyext_path);
  for (const Parsetree::extension_constructor* c : te->ptyext_constructors)
    self.extension_constructor(self, c);
  iter_type_parameters(self, te->ptyext_params);
  iter_loc_attrs(self, te->ptyext_loc, te->ptyext_attributes);
}

void type_exception(const iterator& self, const Parsetree::type_exception* te) {
  // The constructor has a location and attributes of its own, apart from those of the exception
  // around it. With the default operations one exception therefore reports both sets, the inner
  // one first.
  self.extension_constructor(self, te->ptyext_constructor);
  iter_loc_attrs(self, te->ptyexn_loc, te->ptyexn_attributes);
}

// Abstract and open types have nothing below the kind. An abstract type can still be an
// abbreviation, but its right-hand side is the manifest, which type_declaration visits after this
// returns.
void type_kind(const iterator& self, const Parsetree::type_kind* k) {
  switch (k->kind) {
    case Ptype_abstract::kind_v:
    case Ptype_open::kind_v:
      break;
    case Ptype_variant::kind_v:
      for (const Parsetree::constructor_declaration* c : as<Ptype_variant>(k)->constructors)
        self.constructor_declaration(self, c);
      break;
    case Ptype_record::kind_v:
      for (const Parsetree::label_declaration* l : as<Ptype_record>(k)->labels)
        self.label_declaration(self, l);
      break;
  }
}

void value_binding(const iterator& self, const Parsetree::value_binding* vb) {
  // The pattern comes before the expression whether or not the binding is recursive; the operation
  // is not told which it is.
  self.pattern(self, vb->pvb_pat);
  self.expression(self, vb->pvb_expr);
  iter_loc_attrs(self, vb->pvb_loc, vb->pvb_attributes);
}

void value_description(const iterator& self, const Parsetree::value_description* vd) {
  iter_loc(self, vd->pval_name);
  self.core_type(self, vd->pval_type);
  iter_loc_attrs(self, vd->pval_loc, vd->pval_attributes);
}

// A form and its `subst` twin are walked in the same way, so a replacement has to look at the kind
// to tell them apart. In each form the constrained path comes first and what it is bound to
// second.
void with_constraint(const iterator& self, const Parsetree::with_constraint* c) {
  switch (c->kind) {
    case Pwith_type::kind_v: {
      auto* w = as<Pwith_type>(c);
      iter_loc(self, w->lid);
      self.type_declaration(self, w->decl);
      break;
    }
    case Pwith_typesubst::kind_v: {
      auto* w = as<Pwith_typesubst>(c);
      iter_loc(self, w->lid);
      self.type_declaration(self, w->decl);
      break;
    }
    case Pwith_module::kind_v: {
      auto* w = as<Pwith_module>(c);
      iter_loc(self, w->lid);
      iter_loc(self, w->target);
      break;
    }
    case Pwith_modsubst::kind_v: {
      auto* w = as<Pwith_modsubst>(c);
      iter_loc(self, w->lid);
      iter_loc(self, w->target);
      break;
    }
    case Pwith_modtype::kind_v: {
      auto* w = as<Pwith_modtype>(c);
      iter_loc(self, w->lid);
      self.module_type(self, w->mty);
      break;
    }
    case Pwith_modtypesubst::kind_v: {
      auto* w = as<Pwith_modtypesubst>(c);
      iter_loc(self, w->lid);
      self.module_type(self, w->mty);
      break;
    }
  }
}

}  // namespace

// This helper is not an entry of the table and cannot be replaced. Code that needs the parameter
// itself has to handle it in module_expr or module_type, which call this directly.
void iter_functor_param(const iterator& self, const functor_parameter* p) {
  switch (p->kind) {
    // The `()` parameter of a generative functor has neither a name nor a type to visit.
    case Unit::kind_v:
      break;
    case Named::kind_v: {
      auto* n = as<Named>(p);
      iter_loc(self, n->name);
      self.module_type(self, n->mty);
      break;
    }
  }
}

// Shared by ordinary constructors and extension constructors, so `A of int * string` is walked
// alike in a type and in an exception: two core_type calls with no tuple node around them. An
// inline record calls label_declaration instead, as a record type does.
void iter_constructor_arguments(const iterator& self, const constructor_arguments* a) {
  switch (a->kind) {
    case Pcstr_tuple::kind_v:
      iter_types(self, as<Pcstr_tuple>(a)->types);
      break;
    case Pcstr_record::kind_v:
      for (const Parsetree::label_declaration* l : as<Pcstr_record>(a)->labels)
        self.label_declaration(self, l);
      break;
  }
}

// A declaration follows the order of constructor_declaration: names, arguments, optional result.
// For a rebind such as `exception E = F` only the path `F` is visited here, the name `E` having
// been handled by the caller.
void iter_extension_constructor_kind(const iterator& self, const extension_constructor_kind* k) {
  switch (k->kind) {
    case Pext_decl::kind_v: {
      auto* d = as<Pext_decl>(k);
      iter_located_names(self, d->vars);
      iter_constructor_arguments(self, d->args);
      iter_opt([&](const Parsetree::core_type* t) { self.core_type(self, t); }, d->res);
      break;
    }
    case Pext_rebind::kind_v:
      iter_loc(self, as<Pext_rebind>(k)->lid);
      break;
  }
}

// Serves instance variables and methods alike. A virtual field leads to core_type and a concrete
// one to expression, never to both.
void iter_kind(const iterator& self, const class_field_kind* k) {
  switch (k->kind) {
    case Field_virtual::kind_v:
      self.core_type(self, as<Field_virtual>(k)->type);
      break;
    case Field_concrete::kind_v:
      self.expression(self, as<Field_concrete>(k)->exp);
      break;
  }
}

namespace {
// Common visit for the class nodes, which differ only in the type of `pci_expr`. `body` is called
// once with that expression, between the name and the closing location and attributes. The two
// wrappers below supply a lambda that goes back through `self`, so a replaced class_expr or
// class_type is honoured.
template <class T, class Body>
void class_infos_with(const iterator& self, const Parsetree::class_infos<T>* ci, Body body) {
  iter_type_parameters(self, ci->pci_params);
  iter_loc(self, ci->pci_name);
  body(ci->pci_expr);
  iter_loc_attrs(self, ci->pci_loc, ci->pci_attributes);
}
}  // namespace

// The overload is chosen by the type of `ci`: a class declaration has a class expression as its
// body, a class description a class type.
void class_infos(const iterator& self, const Parsetree::class_declaration* ci) {
  class_infos_with(self, ci, [&](const Parsetree::class_expr* e) { self.class_expr(self, e); });
}

void class_infos(const iterator& self, const Parsetree::class_description* ci) {
  class_infos_with(self, ci, [&](const Parsetree::class_type* t) { self.class_type(self, t); });
}

// constinit requires constant initialisation, so the table is ready before any dynamic initialiser
// runs and can be copied from one in another source file. Designated initialisers have to keep the
// order in which the members are declared. A member left out is not an error to the language but
// gets a default or empty value, so a new operation needs its line here. `class_type_declaration`
// is a separate entry that shares a function with `class_description`; replacing one leaves the
// other as it is.
constinit const iterator default_iterator = {
    .attribute = attribute,
    .attributes = attributes,
    .binding_op = binding_op,
    .case_ = case_,
    .cases = cases,
    .class_declaration = class_declaration,
    .class_description = class_description,
    .class_expr = class_expr,
    .class_field = class_field,
    .class_signature = class_signature,
    .class_structure = class_structure,
    .class_type = class_type,
    .class_type_declaration = class_description,
    .class_type_field = class_type_field,
    .constructor_declaration = constructor_declaration,
    .expression = expression,
    .extension = extension,
    .extension_constructor = extension_constructor,
    .include_declaration = include_declaration,
    .include_description = include_description,
    .label_declaration = label_declaration,
    .location = location,
    .module_binding = module_binding,
    .module_declaration = module_declaration,
    .module_substitution = module_substitution,
    .module_expr = module_expr,
    .module_type = module_type,
    .module_type_declaration = module_type_declaration,
    .open_declaration = open_declaration,
    .open_description = open_description,
    .pattern = pattern,
    .payload = payload,
    .signature = signature,
    .signature_item = signature_item,
    .structure = structure,
    .structure_item = structure_item,
    .core_type = core_type,
    .row_field = row_field,
    .object_field = object_field,
    .type_declaration = type_declaration,
    .type_extension = type_extension,
    .type_exception = type_exception,
    .type_kind = type_kind,
    .value_binding = value_binding,
    .value_description = value_description,
    .with_constraint = with_constraint,
};

}  // namespace tavik::Ast_iterator
