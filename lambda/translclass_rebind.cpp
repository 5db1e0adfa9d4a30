// Class rebinding: a class that is, under parameters, applications, lets, constraints and opens,
// just another class's name needs no table of its own; its class value is derived at run time
// from the other class's value, its object initialiser wrapped by the new parameters and
// arguments. `Exit` means the definition is not a rebinding.
#include <utility>
#include <vector>

#include "tavik/lambda/matching.h"
#include "tavik/lambda/translclass.h"
#include "tavik/lambda/translcore.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Translclass {

namespace T = Typedtree;
using Lambda::make;

namespace {

const lambda* rebind_var(const Ident::t* id) { return make(Lambda::Lvar{.id = id}); }

// This is the outermost function of a rebound initialiser. It takes the object as its one
// parameter, so an object initialiser always receives the object before any class arguments.
const lambda* self_function(const Ident::t* self, const lambda* body) {
  return lfunction({{self, Lambda::Generic_value{}}}, body);
}

// A constraint must leave the class type the rebound class's own.
void check_constraint(const Path::t* path, const Types::class_type* cty) {
  // Each turn strips one arrow, that is one class parameter, until the result type is reached. For
  // `int -> string -> c` two turns drop the arrows and the third compares `c` with the rebound
  // path. Anything but a constructor naming that same path ends in `Exit`, since a signature
  // written out or another class name would change the type.
  for (;;) {
    switch (cty->kind) {
      case Types::Cty_arrow::kind_v:
        cty = as<Types::Cty_arrow>(cty)->res;
        continue;
      case Types::Cty_constr::kind_v:
        if (Path::same(as<Types::Cty_constr>(cty)->path, path)) return;
        throw Exit();
      case Types::Cty_signature::kind_v:
        throw Exit();
    }
    throw Exit();
  }
}

}  // namespace

rebinding transl_class_rebind(const Debuginfo::scopes* scopes, const lambda* oi,
                              const T::class_expr* cl, Asttypes::virtual_flag virt) {
  // The recursion below goes as deep as the class expression is nested, so the stack is tested at
  // each level.
  check_stack();
  const T::class_expr_desc* d = cl->cl_desc;
  switch (d->kind) {
    case T::Tcl_ident::kind_v: {
      const Path::t* path = as<T::Tcl_ident>(d)->path;
      // A concrete definition has to name a class that can be instantiated. If the environment has
      // no entry for the path, or its declaration has no `cty_new`, the rebinding is given up. A
      // virtual definition skips the lookup and accepts the name as it is.
      if (virt == Asttypes::virtual_flag::Concrete) {
        const Env::class_data* found = nullptr;
        try {
          found = Env::find_class_full(path, cl->cl_env);
        } catch (const Not_found&) {
          throw Exit();
        }
        if (!found->declaration->cty_new) throw Exit();
      }
      // This is the base of the recursion: `oi` comes back unwrapped, and the enclosing cases wrap
      // it on the way out. The path is kept for `check_constraint`, the class value for the final
      // block.
      return {path, Lambda::transl_class_path(Translcore::of_location(scopes, cl->cl_loc), cl->cl_env, path),
              oi};
    }
    case T::Tcl_structure::kind_v:
      // A structure brings fields of its own and so needs its own table, which ends the attempt
      // for the whole definition, however deep the structure sits.
      throw Exit();
    case T::Tcl_fun::kind_v: {
      auto* f = as<T::Tcl_fun>(d);
      rebinding r = transl_class_rebind(scopes, oi, f->body, virt);
      std::vector<Lambda::param> params;
      const lambda* body = r.obj_init;
      // Parameters of nested functions are merged into one curried function. For `fun x -> fun y
      // -> c` the inner call yields a function of `[y]`; its parameter list and body are taken
      // apart here, and the result is a function of `[x; y]` instead of two closures.
      if (auto* fn = dyn_as<Lambda::Lfunction>(body); fn && fn->fn.kind == Lambda::function_kind::Curried) {
        params.assign(fn->fn.params.begin(), fn->fn.params.end());
        body = fn->fn.body;
      }
      const Ident::t* param = name_pattern("param", f->pat);
      // The outer parameter comes first in the application, so it goes in front of those collected
      // from the inner function.
      params.insert(params.begin(), Lambda::param{param, Lambda::Generic_value{}});
      // The match on this pattern surrounds the inner function's body, not the function itself. It
      // therefore runs once the merged parameters have been received, outer pattern before inner.
      const lambda* matched = Matching::for_function(scopes, f->pat->pat_loc, std::nullopt, rebind_var(param),
                                                     {{f->pat, body}}, f->partial);
      r.obj_init = Lambda::lfunction(Lambda::function_kind::Curried, Typing_arena::current().make_list(params),
                                     Lambda::Generic_value{}, matched, Lambda::default_function_attribute(),
                                     Translcore::of_location(scopes, f->pat->pat_loc));
      return r;
    }
    case T::Tcl_apply::kind_v: {
      auto* ap = as<T::Tcl_apply>(d);
      rebinding r = transl_class_rebind(scopes, oi, ap->cl, virt);
      // The arguments are applied to the initialiser built so far, so they are evaluated when an
      // object is initialised. No location is attached to the application.
      r.obj_init = Translcore::transl_apply(scopes, r.obj_init, ap->args, Debuginfo::Unknown_location{});
      return r;
    }
    case T::Tcl_let::kind_v: {
      auto* l = as<T::Tcl_let>(d);
      rebinding r = transl_class_rebind(scopes, oi, l->body, virt);
      // A let met here lies below the self function, so its bindings are evaluated each time the
      // initialiser runs. Leading lets are handled apart, in `transl_class_rebind_0`.
      r.obj_init = Translcore::transl_let(scopes, false, l->rec, l->bindings)(r.obj_init);
      return r;
    }
    case T::Tcl_constraint::kind_v: {
      // The inner expression is translated first because the path to compare with comes from its
      // result. The constraint then adds no code.
      rebinding r = transl_class_rebind(scopes, oi, as<T::Tcl_constraint>(d)->cl, virt);
      check_constraint(r.path, cl->cl_type);
      return r;
    }
    case T::Tcl_open::kind_v:
      return transl_class_rebind(scopes, oi, as<T::Tcl_open>(d)->body, virt);
  }
  assert_failure(__FILE__, __LINE__);
}

// Peels the leading lets and puts the self function beneath them. In `let x = e in fun y -> c` the
// result is `let x = e in fun self y -> ...`, so `e` is evaluated before any object is given and
// its value is shared by the objects. With the two the other way round, `e` would run again for
// each object.
rebinding transl_class_rebind_0(const Debuginfo::scopes* scopes, const Ident::t* self,
                                const lambda* oi, const T::class_expr* cl,
                                Asttypes::virtual_flag virt) {
  check_stack();
  if (auto* l = dyn_as<T::Tcl_let>(cl->cl_desc)) {
    rebinding r = transl_class_rebind_0(scopes, self, oi, l->body, virt);
    r.obj_init = Translcore::transl_let(scopes, false, l->rec, l->bindings)(r.obj_init);
    return r;
  }
  rebinding r = transl_class_rebind(scopes, oi, cl, virt);
  r.obj_init = self_function(self, r.obj_init);
  return r;
}

const lambda* transl_class_rebind(const Debuginfo::scopes* scopes, const T::class_expr* cl,
                                  Asttypes::virtual_flag virt) {
  // An `Exit` from any depth lands here and turns into the unit constant, so a caller learns from
  // that value, not from an exception, that the class has to be compiled in full.
  try {
    const Ident::t* oi = Ident::create_local("obj_init");
    const Ident::t* self = Ident::create_local("self");
    // The starting term is `obj_init self`, the other class's initialiser applied to the object.
    // The wrappers grow around it, and both variables are bound further down: `self` by
    // `self_function`, `obj_init` by the function that becomes `new_init`.
    const lambda* oi0 = lapply({.func = rebind_var(oi),
                                .args = Typing_arena::current().make_list({rebind_var(self)}),
                                .loc = Debuginfo::Unknown_location{}});
    const rebinding r = transl_class_rebind_0(scopes, self, oi0, cl, virt);
    // If nothing was wrapped, as in a plain `class d = c`, the term is still `fun self -> obj_init
    // self`. The other class's value is then returned itself and no new block is built. The
    // comparison is with a freshly built term, so it rests on structure, not on identity.
    if (Lambda::equal(r.obj_init, self_function(self, oi0))) return r.cl;
    const Ident::t* tbl = Ident::create_local("class");
    const Ident::t* new_init = Ident::create_local("new_init");
    const Ident::t* env_init = Ident::create_local("env_init");
    const Ident::t* table = Ident::create_local("table");
    const Ident::t* envs = Ident::create_local("envs");
    // The new class initialiser runs the old one, field 1 of `tbl`, on the table it is given. The
    // strict let does this once per table, before the function of `envs` is returned; each later
    // application to an environment then just wraps the resulting object initialiser with
    // `new_init`.
    const lambda* class_init = lfunction(
        {{table, Lambda::Generic_value{}}},
        Lambda::bind(Lambda::let_kind::Let_strict, env_init, mkappl(lfield(tbl, 1), {rebind_var(table)}),
                     lfunction({{envs, Lambda::Generic_value{}}},
                               mkappl(rebind_var(new_init),
                                      {mkappl(rebind_var(env_init), {rebind_var(envs)})}))));
    // The block keeps the layout of the class value it comes from. Field 0 is the wrapped object
    // initialiser, field 1 the wrapped class initialiser, and fields 2 and 3 are copied unchanged.
    const lambda* rebound = immutable_block(
        {mkappl(rebind_var(new_init), {lfield(tbl, 0)}), class_init, lfield(tbl, 2), lfield(tbl, 3)});
    // `new_init` maps an object initialiser to its wrapped form. It is bound outermost because
    // both field 0 and `class_init` refer to it.
    return Lambda::bind(Lambda::let_kind::Let_strict, new_init,
                        lfunction({{oi, Lambda::Generic_value{}}}, r.obj_init),
                        Lambda::bind(Lambda::let_kind::Let_alias, tbl, r.cl, rebound));
  } catch (const Exit&) {
    return Lambda::lambda_unit();
  }
}

}  // namespace tavik::Translclass
