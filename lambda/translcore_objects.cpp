// Translation of the expressions that work on objects: method calls, objects made from a class,
// reads and writes of instance variables through self, copies of self with some variables
// changed, and immediate objects, which class translation builds.
#include <vector>

#include "tavik/lambda/translcore.h"
#include "tavik/lambda/translobj.h"
#include "tavik/typing/declarations/typeopt.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/typing/types/typing_arena.h"

namespace tavik::Translcore {

namespace T = Typedtree;
using Lambda::lambda;
using Lambda::make;

namespace {

// An `Lapply` with the default attributes.
const lambda* plain_apply(const lambda* f, const lambda* arg, const Debuginfo::scoped_location& loc) {
  return make(Lambda::Lapply{
      .ap = {.func = f, .args = Typing_arena::current().make_list({arg}), .loc = loc}});
}

const lambda* transl_send(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  auto* d = as<T::Texp_send>(e->exp_desc);
  const Debuginfo::scoped_location loc = of_location(scopes, e->exp_loc);
  // Each case below must set this, because event_after receives it after the switch; a new kind of
  // method needs its own assignment.
  const lambda* sent = nullptr;
  switch (d->method->kind) {
    case T::Tmeth_name::kind_v: {
      const lambda* obj = transl_exp(scopes, d->obj);
      // The object's term serves both to find the tag and as the receiver of the send. An empty
      // cache selects a plain public send without extra arguments; otherwise the cache terms
      // travel in `args`.
      auto [tag, cache] = Translobj::meth(obj, as<T::Tmeth_name>(d->method)->name.view());
      sent = make(Lambda::Lsend{.mkind = cache.empty() ? Lambda::meth_kind::Public_method
                                                       : Lambda::meth_kind::Cached_method,
                                .met = tag,
                                .obj = obj,
                                .args = Typing_arena::current().make_list(cache),
                                .loc = loc});
      break;
    }
    case T::Tmeth_val::kind_v: {
      // The method is given by an identifier already in scope, so there is no lookup by name and
      // no cache to pass.
      const lambda* met = make(Lambda::Lvar{.id = as<T::Tmeth_val>(d->method)->id});
      sent = make(Lambda::Lsend{.mkind = Lambda::meth_kind::Self_method,
                                .met = met,
                                .obj = transl_exp(scopes, d->obj),
                                .args = {},
                                .loc = loc});
      break;
    }
    case T::Tmeth_ancestor::kind_v: {
      // The ancestor's method applied to self; the object written in the call is not evaluated.
      auto* m = as<T::Tmeth_ancestor>(d->method);
      // This is an ordinary application and not an Lsend: the function held by the variable is
      // called directly, so a later override of the method plays no part.
      sent = plain_apply(make(Lambda::Lvar{.id = m->id}),
                         Lambda::transl_value_path(loc, e->exp_env, m->self), loc);
      break;
    }
  }
  return event_after(scopes, e, sent);
}

const lambda* transl_new(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  auto* d = as<T::Texp_new>(e->exp_desc);
  // The location is that of the class name, not of the whole expression.
  const Debuginfo::scoped_location loc = of_location(scopes, d->lid.loc);
  // Field 0 of a class value makes an object.
  const lambda* maker = make(Lambda::Lprim{
      .prim = make(Lambda::Pfield{.index = 0}),
      .args = Typing_arena::current().make_list({Lambda::transl_class_path(loc, e->exp_env, d->path)}),
      .loc = loc});
  // The maker is a function, so each evaluation of the expression runs it again, with unit as its
  // argument.
  return plain_apply(maker, Lambda::lambda_unit(), loc);
}

const lambda* transl_instvar(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  auto* d = as<T::Texp_instvar>(e->exp_desc);
  const Debuginfo::scoped_location loc = of_location(scopes, e->exp_loc);
  const lambda* self = Lambda::transl_value_path(loc, e->exp_env, d->self);
  const lambda* var = Lambda::transl_value_path(loc, e->exp_env, d->var);
  // The variable's position is itself a run-time value, reached through its path, so the read
  // takes the object and the position as two operands instead of a fixed index.
  return make(Lambda::Lprim{.prim = constant_node<Lambda::Pfield_computed>(),
                            .args = Typing_arena::current().make_list({self, var}),
                            .loc = loc});
}

const lambda* transl_setinstvar_form(const Debuginfo::scopes* scopes, bool,
                                     const T::expression* e) {
  auto* d = as<T::Texp_setinstvar>(e->exp_desc);
  const Debuginfo::scoped_location loc = of_location(scopes, e->exp_loc);
  const lambda* self = Lambda::transl_value_path(loc, e->exp_env, d->self);
  const lambda* var = Lambda::transl_value_path(loc, e->exp_env, d->var);
  // Here the write goes to self; transl_override uses the same helper with its copy as the target.
  return transl_setinstvar(scopes, loc, self, var, d->value);
}

// `{< x = e1; y = e2 >}` becomes `let copy = <copy of self> in copy.x <- e1; copy.y <- e2; copy`.
// These writes touch the copy and not self, so the new values still read the old variables: `{< x
// = y; y = x >}` swaps the two.
const lambda* transl_override(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  auto* d = as<T::Texp_override>(e->exp_desc);
  const Debuginfo::scoped_location loc = of_location(scopes, e->exp_loc);
  const lambda* self = Lambda::transl_value_path(loc, e->exp_env, d->self);
  const Ident::t* copy = Ident::create_local("copy");
  const lambda* copy_var = make(Lambda::Lvar{.id = copy});
  // Built from the last assignment, so they run in the order written; the copy is the value.
  const lambda* body = copy_var;
  for (auto it = d->fields.end(); it != d->fields.begin();) {
    // The iterator starts past the end, so it is moved back before it is read.
    const auto& [id, name, x] = *--it;
    // The field's identifier stands for the variable's position, the role that the `var` path has
    // in transl_setinstvar_form.
    const lambda* set = transl_setinstvar(scopes, Debuginfo::Unknown_location{}, copy_var,
                                          make(Lambda::Lvar{.id = id}), x);
    body = make(Lambda::Lseq{.first = set, .second = body});
  }
  const lambda* copied =
      plain_apply(Translobj::oo_prim("copy"), self, Debuginfo::Unknown_location{});
  // The strict let makes the copy once and before the first write; the writes and the final result
  // then all refer to the same object.
  return make(Lambda::Llet{.lkind = Lambda::let_kind::Let_strict,
                           .vkind = Lambda::Generic_value{},
                           .id = copy,
                           .arg = copied,
                           .body = body});
}

const lambda* transl_object_form(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  auto* d = as<T::Texp_object>(e->exp_desc);
  Arena& a = Typing_arena::current();
  const Ident::t* c = Ident::create_local("object");
  // An immediate object is treated as a class whose structure is the object's body, so
  // transl_object can work on a class expression. The type and environment come from the body's
  // signature and the expression; the fresh identifier stands in for a class name.
  const T::class_expr* cl = a.make(T::class_expr{
      .cl_desc = a.make(T::Tcl_structure{.body = d->body}),
      .cl_loc = e->exp_loc,
      .cl_type = a.make(Types::Cty_signature{.sign = d->body->cstr_type}),
      .cl_env = e->exp_env,
      .cl_attributes = {}});
  return transl_object(scopes, c, d->methods, cl);
}

}  // namespace

const lambda* transl_setinstvar(const Debuginfo::scopes* scopes,
                                const Debuginfo::scoped_location& loc, const lambda* self,
                                const lambda* var, const T::expression* x) {
  const lambda* t = transl_exp(scopes, x);
  // The operands are object, position, value. Whether the value may be a pointer is judged from
  // the type of the assigned expression in its own environment. The write counts as an assignment
  // even on a fresh copy, because its slots already hold the values copied from self.
  return make(Lambda::Lprim{
      .prim = make(Lambda::Psetfield_computed{
          .ptr = Typeopt::maybe_pointer_type(x->exp_env, x->exp_type),
          .init = Lambda::initialization_or_assignment::Assignment}),
      .args = Typing_arena::current().make_list({self, var, t}),
      .loc = loc});
}

void register_object_forms() {
  using K = T::expression_desc::kind_t;
  register_form(K::Texp_send, transl_send);
  register_form(K::Texp_new, transl_new);
  register_form(K::Texp_instvar, transl_instvar);
  // The form handler is registered and not transl_setinstvar, whose parameters differ from those a
  // handler takes.
  register_form(K::Texp_setinstvar, transl_setinstvar_form);
  register_form(K::Texp_override, transl_override);
  register_form(K::Texp_object, transl_object_form);
}

}  // namespace tavik::Translcore
