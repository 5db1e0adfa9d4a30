// The term builders of class translation and the object initialiser: the code run for each new
// object, which allocates it, stores its instance variables in source order (class parameters'
// first), runs the object initialisers of inherited classes and, when any class of the chain has
// initialisers, runs them.
#include <string>
#include <utility>
#include <vector>

#include "tavik/lambda/matching.h"
#include "tavik/lambda/translclass.h"
#include "tavik/lambda/translcore.h"
#include "tavik/lambda/translobj.h"
#include "tavik/typing/declarations/typeopt.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Translclass {

namespace T = Typedtree;
using Lambda::make;

// ---- Term builders ----

const lambda* lfunction(const std::vector<Lambda::param>& params, const lambda* body) {
  // With no parameters the body comes back as it is, so its code runs where the term stands
  // instead of being delayed by a function.
  if (params.empty()) return body;
  Arena& a = Typing_arena::current();
  // The merge keeps a call with all the arguments direct: putting `env` in front of a body that is
  // `self x -> b` gives one function `env self x -> b`. The merged function keeps the attributes
  // and location of the inner one. Past `Lambda::max_arity()`, or when the body is not curried,
  // the new parameters get a function of their own around it.
  if (auto* f = dyn_as<Lambda::Lfunction>(body);
      f && f->fn.kind == Lambda::function_kind::Curried &&
      static_cast<int64_t>(f->fn.params.size() + params.size()) <= Lambda::max_arity()) {
    std::vector<Lambda::param> all = params;
    all.insert(all.end(), f->fn.params.begin(), f->fn.params.end());
    return Lambda::lfunction(Lambda::function_kind::Curried, a.make_list(all), Lambda::Generic_value{},
                             f->fn.body, f->fn.attr, f->fn.loc);
  }
  return Lambda::lfunction(Lambda::function_kind::Curried, a.make_list(params), Lambda::Generic_value{},
                           body, Lambda::default_function_attribute(), Debuginfo::Unknown_location{});
}

const lambda* lapply(const Lambda::apply_record& ap) {
  if (auto* inner = dyn_as<Lambda::Lapply>(ap.func)) {
    std::vector<const lambda*> args(inner->ap.args.begin(), inner->ap.args.end());
    // The inner arguments must come first, since they are the ones applied first: `(f a b) c`
    // becomes `f a b c`. The record is copied from the outer application, so its location and
    // attributes are the ones that survive. One level is flattened per call.
    args.insert(args.end(), ap.args.begin(), ap.args.end());
    Lambda::apply_record merged = ap;
    merged.func = inner->ap.func;
    merged.args = Typing_arena::current().make_list(args);
    return make(Lambda::Lapply{.ap = std::move(merged)});
  }
  return make(Lambda::Lapply{.ap = ap});
}

const lambda* mkappl(const lambda* f, std::vector<const lambda*> args) {
  return make(Lambda::Lapply{.ap = {.func = f,
                                    .args = Typing_arena::current().make_list(args),
                                    .loc = Debuginfo::Unknown_location{}}});
}

const lambda* lsequence(const lambda* a, const lambda* b) {
  // Only the second term is tested. Code built from the back starts from the unit term, and this
  // test makes that seed vanish once the first real step is put in front of it.
  if (Lambda::equal(b, Lambda::lambda_unit())) return a;
  return make(Lambda::Lseq{.first = a, .second = b});
}

const lambda* lfield(const Ident::t* v, int64_t i) {
  return make(Lambda::Lprim{.prim = make(Lambda::Pfield{.index = i}),
                            .args = Typing_arena::current().make_list({make(Lambda::Lvar{.id = v})}),
                            .loc = Debuginfo::Unknown_location{}});
}

const lambda* set_inst_var(const Debuginfo::scopes* scopes, const Ident::t* obj,
                           const Ident::t* var, const T::expression* e) {
  const Lambda::immediate_or_pointer ptr = Typeopt::maybe_pointer_type(e->exp_env, e->exp_type);
  const lambda* value = Translcore::transl_exp(scopes, e);
  // The field position is a run-time value read from `var`, so the store takes three operands:
  // object, index, value. It is an assignment and not an initialisation because the object has
  // already been allocated when the value is computed.
  return make(Lambda::Lprim{
      .prim = make(Lambda::Psetfield_computed{.ptr = ptr,
                                              .init = Lambda::initialization_or_assignment::Assignment}),
      .args = Typing_arena::current().make_list(
          {make(Lambda::Lvar{.id = obj}), make(Lambda::Lvar{.id = var}), value}),
      .loc = Debuginfo::Unknown_location{}});
}

const Ident::t* name_pattern(std::string_view default_name, const T::pattern* p) {
  // Reusing the pattern's own identifier gives the parameter the name that the body already refers
  // to. Each call on another pattern makes a new identifier, so a caller must keep the result and
  // not ask twice.
  if (auto* v = dyn_as<T::Tpat_var>(p->pat_desc)) return v->id;
  if (auto* a = dyn_as<T::Tpat_alias>(p->pat_desc)) return a->id;
  return Ident::create_local(default_name);
}

const lambda* oo_call(std::string_view name, std::vector<const lambda*> args) {
  return mkappl(Translobj::oo_prim(name), std::move(args));
}

// ---- Object initialisation ----

namespace {

const lambda* object_var(const Ident::t* id) { return make(Lambda::Lvar{.id = id}); }

// Given to inherited classes: the starting code belongs to the class being defined and must not be
// repeated for each parent.
const lambda* nothing_to_start(const Ident::t*) { return Lambda::lambda_unit(); }

// `bound` followed by `pending`.
pending_values bound_before(const T::class_bindings& bound, const pending_values& pending) {
  pending_values all(bound.begin(), bound.end());
  all.insert(all.end(), pending.begin(), pending.end());
  return all;
}

// The fields' code, from the last field to the first, each putting its own code in front.
object_code structure_object_code(const Debuginfo::scopes* scopes, const Ident::t* tbl,
                                  const pending_values& pending, const inheritance& inh,
                                  initial_code start, const T::class_structure* str,
                                  const Ident::t* self) {
  // The starting code is the seed and everything else is put in front of it, so it runs after the
  // pending values and the fields.
  object_code st{inh, start(self), false};
  const std::vector<const T::class_field*> fields(str->cstr_fields.begin(), str->cstr_fields.end());
  // Walking backwards while prepending yields source order at run time. For fields `val a`,
  // `inherit c`, `val b` the code is built as b, then c b, then a c b. The inheritance entries are
  // met in the same backward order, so the last parent in the source is recorded first and the
  // first parent ends up at the head of the list.
  for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
    const T::class_field_desc* d = (*it)->cf_desc;
    switch (d->kind) {
      case T::Tcf_inherit::kind_v: {
        // The parent receives `self` as its object, so it fills this object and creates no other.
        // It gets no pending values, as those are variables of the class being defined.
        auto [inh2, code2] = build_object_init(scopes, tbl, object_var(self), {}, st.inh,
                                               nothing_to_start, as<T::Tcf_inherit>(d)->cl);
        // What the parent contains is not examined here, so the flag is set for any inheritance.
        st = {std::move(inh2), lsequence(code2, st.code), true};
        break;
      }
      case T::Tcf_val::kind_v: {
        auto* v = as<T::Tcf_val>(d);
        // A variable without a concrete definition has no value to store.
        if (auto* c = dyn_as<T::Tcfk_concrete>(v->kind_))
          st.code = lsequence(set_inst_var(scopes, self, v->id, c->exp), st.code);
        break;
      }
      case T::Tcf_initializer::kind_v:
        // No code is added for the initialiser itself; the flag makes `create_object` choose the
        // run-time call that runs the initialisers.
        st.runinit = true;
        break;
      case T::Tcf_method::kind_v:
      case T::Tcf_constraint::kind_v:
      case T::Tcf_attribute::kind_v:
        break;
    }
  }
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    // The store depends on its identifier being used elsewhere in the term, so a class parameter
    // that no method needs does not have to be kept in the object.
    const lambda* store = make(Lambda::Lifused{
        .id = it->first, .body = set_inst_var(scopes, self, it->first, it->second)});
    st.code = lsequence(store, st.code);
  }
  return st;
}

}  // namespace

std::pair<inheritance, const lambda*> create_object(const Ident::t* cl, const lambda* obj,
                                                    object_code_builder init) {
  // The identifier is made before `init` runs because the code it builds already refers to the
  // object by this name.
  const Ident::t* self = Ident::create_local("self");
  object_code oc = init(self);
  // With nothing to store, a single run-time call does the whole job and `self` needs no binding.
  if (Lambda::equal(oc.code, Lambda::lambda_unit())) {
    const char* fn = oc.runinit ? "create_object_and_run_initializers" : "create_object_opt";
    return {std::move(oc.inh), oo_call(fn, {obj, object_var(cl)})};
  }
  // `obj` is passed beside `self` because it tells a new object (the unit term) from one that an
  // inheriting class is already building. Both tails yield the object, which is the value of the
  // whole term.
  const lambda* tail = oc.runinit
                           ? oo_call("run_initializers_opt", {obj, object_var(self), object_var(cl)})
                           : object_var(self);
  // The strict binding makes the creation happen once, before the stores that use `self`.
  const lambda* created = make(Lambda::Llet{.lkind = Lambda::let_kind::Let_strict,
                                            .vkind = Lambda::Generic_value{},
                                            .id = self,
                                            .arg = oo_call("create_object_opt", {obj, object_var(cl)}),
                                            .body = make(Lambda::Lseq{.first = oc.code, .second = tail})});
  return {std::move(oc.inh), created};
}

std::pair<inheritance, const lambda*> build_object_init(const Debuginfo::scopes* scopes,
                                                        const Ident::t* tbl, const lambda* obj,
                                                        const pending_values& pending,
                                                        const inheritance& inh, initial_code start,
                                                        const T::class_expr* cl) {
  check_stack();
  const T::class_expr_desc* d = cl->cl_desc;
  switch (d->kind) {
    case T::Tcl_ident::kind_v: {
      const Ident::t* oi = Ident::create_local("obj_init");
      std::vector<const lambda*> args;
      // The field number is the count of entries found so far plus one, so it must be taken before
      // this class is added: the first class met reads field 1, the next field 2. Since fields are
      // walked backwards, field 1 belongs to the last parent in the source. Whoever builds the
      // block must follow this numbering.
      if (inh.envs) {
        args.push_back(make(Lambda::Lprim{
            .prim = make(Lambda::Pfield{.index = static_cast<int64_t>(inh.entries.size()) + 1}),
            .args = Typing_arena::current().make_list({object_var(*inh.envs)}),
            .loc = Debuginfo::Unknown_location{}}));
      }
      const lambda* class_term = Lambda::transl_class_path(
          Translcore::of_location(scopes, cl->cl_loc), cl->cl_env, as<T::Tcl_ident>(d)->path);
      inheritance out{inh.envs, {}};
      out.entries.reserve(inh.entries.size() + 1);
      out.entries.push_back({as<T::Tcl_ident>(d)->path, class_term, oi});
      out.entries.insert(out.entries.end(), inh.entries.begin(), inh.entries.end());
      // The environment, when there is one, comes before the object, matching the parameter order
      // `env`, `self` that `build_object_init_0` gives to an object initialiser.
      args.push_back(obj);
      return {std::move(out), mkappl(object_var(oi), std::move(args))};
    }
    case T::Tcl_structure::kind_v: {
      const T::class_structure* str = as<T::Tcl_structure>(d)->body;
      // The captures are by reference, which is sound because `create_object` calls the builder
      // once, before it returns.
      return create_object(tbl, obj, [&](const Ident::t* self) {
        return structure_object_code(scopes, tbl, pending, inh, start, str, self);
      });
    }
    case T::Tcl_fun::kind_v: {
      auto* f = as<T::Tcl_fun>(d);
      // Inner bindings go in front of outer ones: for `fun x -> fun y -> ...` the list is y, x,
      // and the values are stored in that order.
      auto [inh2, oi] = build_object_init(scopes, tbl, obj, bound_before(f->bound, pending), inh,
                                          start, f->body);
      std::vector<Lambda::param> params;
      const lambda* body = oi;
      // The parameters of an inner curried function are lifted beside this one, and the matching
      // goes around its bare body. Two nested class parameters thus give one function of two
      // parameters, with the outer pattern matched first and its variables visible to the inner
      // match.
      if (auto* fn = dyn_as<Lambda::Lfunction>(oi); fn && fn->fn.kind == Lambda::function_kind::Curried) {
        params.assign(fn->fn.params.begin(), fn->fn.params.end());
        body = fn->fn.body;
      }
      const Ident::t* param = name_pattern("param", f->pat);
      const lambda* matched = Matching::for_function(scopes, f->pat->pat_loc, std::nullopt,
                                                     object_var(param), {{f->pat, body}}, f->partial);
      params.insert(params.begin(), Lambda::param{param, Lambda::Generic_value{}});
      return {std::move(inh2),
              Lambda::lfunction(Lambda::function_kind::Curried, Typing_arena::current().make_list(params),
                                Lambda::Generic_value{}, matched, Lambda::default_function_attribute(),
                                Translcore::of_location(scopes, f->pat->pat_loc))};
    }
    case T::Tcl_apply::kind_v: {
      auto* ap = as<T::Tcl_apply>(d);
      auto [inh2, oi] = build_object_init(scopes, tbl, obj, pending, inh, start, ap->cl);
      // An application binds no identifier, so `pending` goes through unchanged.
      return {std::move(inh2), Translcore::transl_apply(scopes, oi, ap->args, Debuginfo::Unknown_location{})};
    }
    case T::Tcl_let::kind_v: {
      auto* l = as<T::Tcl_let>(d);
      auto [inh2, oi] = build_object_init(scopes, tbl, obj, bound_before(l->bound, pending), inh,
                                          start, l->body);
      // The bindings wrap the whole initialiser, so the stores of the let-bound identifiers inside
      // it find them in scope.
      return {std::move(inh2), Translcore::transl_let(scopes, false, l->rec, l->bindings)(oi)};
    }
    case T::Tcl_constraint::kind_v:
      return build_object_init(scopes, tbl, obj, pending, inh, start, as<T::Tcl_constraint>(d)->cl);
    case T::Tcl_open::kind_v:
      return build_object_init(scopes, tbl, obj, pending, inh, start, as<T::Tcl_open>(d)->body);
  }
  assert_failure(__FILE__, __LINE__);
}

std::pair<inheritance_entries, const lambda*> build_object_init_0(
    const Debuginfo::scopes* scopes, const Ident::t* tbl, const pending_values& pending,
    const T::class_expr* cl, initial_code copy_env, environment_substitution subst_env, bool top,
    const std::vector<const Ident::t*>& ids) {
  // Leading lets add their identifiers to the values to store, but no binding is emitted for them
  // here; the caller has to place the result under those bindings. A let found below a class
  // parameter is not stripped and goes through the `Tcl_let` case. For `let a in let b in ...` the
  // list becomes b, a.
  pending_values all = pending;
  while (auto* l = dyn_as<T::Tcl_let>(cl->cl_desc)) {
    all = bound_before(l->bound, all);
    cl = l->body;
  }
  const Ident::t* self = Ident::create_local("self");
  const Ident::t* env = Ident::create_local("env");
  const lambda* obj = ids.empty() ? Lambda::lambda_unit() : object_var(self);
  inheritance start_inh;
  // Without this identifier, as at top level, the calls to inherited object initialisers carry no
  // environment argument.
  if (!top) start_inh.envs = env;
  auto [inh, oi] = build_object_init(scopes, tbl, obj, all, start_inh, copy_env, cl);
  // `self` goes outside the class parameters. For a class with parameter x the final function
  // takes `env`, `self`, x, as one curried function when the arity allows.
  if (!ids.empty()) oi = lfunction({{self, Lambda::Generic_value{}}}, oi);
  // The substitution comes before `env` is bound, so the reads it introduces are captured by the
  // parameter added next. It also needs the entries, which are moved out afterwards.
  const lambda* substituted = subst_env(env, inh.entries, oi);
  return {std::move(inh.entries), lfunction({{env, Lambda::Generic_value{}}}, substituted)};
}

}  // namespace tavik::Translclass
