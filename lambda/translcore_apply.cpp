// Translation of applications and let-operators. A primitive given all its arguments becomes its
// own operation; other calls become `Lapply` terms, or extend a method send or an application
// already built. Where a call leaves arguments out, the missing ones become the parameters of a
// closure, and the function and the arguments after the gap are evaluated once, before it.
#include <vector>

#include "tavik/lambda/translattribute.h"
#include "tavik/lambda/translcore.h"
#include "tavik/lambda/translprim.h"
#include "tavik/typing/declarations/typeopt.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Translcore {

namespace T = Typedtree;
using Lambda::lambda;
using Lambda::make;

namespace {

// Definitions a closure for left-out arguments binds around itself, in the order they were made.
using protected_definitions = std::vector<std::pair<const Ident::t*, const lambda*>>;

// The term itself when it is a variable or a constant; else a fresh variable bound to it.
const lambda* protect(protected_definitions& defs, const char* name, const lambda* t) {
  // A variable or constant can be mentioned inside the closure without repeating any work, so it
  // gets no definition. An argument protected at one gap is thus returned unchanged when the next
  // gap protects it again.
  if (t->kind == Lambda::Lvar::kind_v || t->kind == Lambda::Lconst::kind_v) return t;
  const Ident::t* x = Ident::create_local(name);
  defs.emplace_back(x, t);
  return make(Lambda::Lvar{.id = x});
}

// Builds a new arena list and leaves `first` as it was, so the term that holds it is not altered
// by being extended.
arena_list<const lambda*> appended(const arena_list<const lambda*>& first,
                                   std::span<const lambda* const> more) {
  std::vector<const lambda*> all(first.begin(), first.end());
  all.insert(all.end(), more.begin(), more.end());
  return Typing_arena::current().make_list(all);
}

// The method and the object stay those of `s`; the argument list grows and the location becomes
// that of the outer call, so a send applied to further arguments remains a single send.
const lambda* extended_send(const Lambda::Lsend* s, std::span<const lambda* const> args,
                            const Debuginfo::scoped_location& loc) {
  return make(Lambda::Lsend{
      .mkind = s->mkind, .met = s->met, .obj = s->obj, .args = appended(s->args, args), .loc = loc});
}

// The closure waiting for the left-out argument `o` (its optional flag), the others given.
const lambda* closure_for_gap(const lambda* lam, std::vector<apply_argument> collected, bool o,
                              std::span<const apply_argument> rest,
                              const Debuginfo::scoped_location& loc, const call_attributes& attrs) {
  // For `f x _ y` without optional labels the result is `let func = f x in fun param -> func param
  // y`. If y is neither a variable nor a constant, it is bound to "arg" between the let and the
  // function.
  protected_definitions defs;
  bool all_optional = true;
  // With nothing collected the flag stays true, so a gap in first position applies nothing and
  // `lam` itself becomes the handle.
  for (const apply_argument& a : collected) all_optional = all_optional && a.second;
  std::vector<apply_argument> set_aside;
  if (all_optional) {
    // Arguments that are all optional are not applied on their own. They wait to be passed in the
    // same call as the parameter: with an optional a given, `f a _ y` ends in the call `f a param
    // y`.
    set_aside = std::move(collected);
  } else {
    std::vector<const lambda*> terms;
    // `collected` holds the latest argument first, so reading it backwards restores source order.
    // Each entry has a term, because only given arguments and closure parameters are put in it;
    // the dereference relies on that.
    for (auto it = collected.rbegin(); it != collected.rend(); ++it) terms.push_back(*it->first);
    lam = lapply(lam, terms, loc, attrs);
  }
  // Protected before the later arguments, so that its definition comes first in `defs` and ends up
  // outermost.
  const lambda* handle = protect(defs, "func", lam);
  std::vector<apply_argument> protected_rest;
  protected_rest.reserve(rest.size());
  // Further gaps stay empty and keep their optional flag, because the build_apply call below has
  // to find them again.
  for (const apply_argument& a : rest)
    protected_rest.emplace_back(a.first ? std::optional(protect(defs, "arg", *a.first)) : std::nullopt,
                                a.second);
  const Ident::t* p = Ident::create_local("param");
  std::vector<apply_argument> inner;
  inner.reserve(set_aside.size() + 1);
  // The parameter goes in front of the set-aside arguments because the list runs backwards:
  // [param, a] is later read as a, param.
  inner.emplace_back(make(Lambda::Lvar{.id = p}), o);
  inner.insert(inner.end(), set_aside.begin(), set_aside.end());
  // Handles what follows this gap. It gives a finished call if the remaining arguments are all
  // present, and another closure if one of them is left out.
  const lambda* body = build_apply(handle, std::move(inner), protected_rest, loc, attrs);

  Arena& arena = Typing_arena::current();
  const Lambda::param own{p, Lambda::Generic_value{}};
  const lambda* closure;
  auto* f = dyn_as<Lambda::Lfunction>(body);
  // Merges nested closures when the body is directly a function. With f a variable and two
  // optional gaps, the inner level gives `fun p2 -> f p1 p2`, and the result becomes `fun p1 p2 ->
  // f p1 p2`. If the inner level had to bind something, its result is a let and stays separate.
  // The strict comparison leaves room for the one parameter added here.
  if (f && f->fn.kind == Lambda::function_kind::Curried &&
      static_cast<int64_t>(f->fn.params.size()) < Lambda::max_arity()) {
    std::vector<Lambda::param> params{own};
    params.insert(params.end(), f->fn.params.begin(), f->fn.params.end());
    closure = Lambda::lfunction(Lambda::function_kind::Curried, arena.make_list(params),
                                f->fn.return_kind, f->fn.body, f->fn.attr, f->fn.loc);
  } else {
    closure = Lambda::lfunction(Lambda::function_kind::Curried, arena.make_list({own}),
                                Lambda::Generic_value{}, body, Lambda::default_stub_attribute(), loc);
  }
  // Wrapping starts with the last definition, so the first one ends up outermost and is evaluated
  // first. The strict lets run when the closure is built, not when it is called.
  for (auto it = defs.rbegin(); it != defs.rend(); ++it)
    closure = make(Lambda::Llet{.lkind = Lambda::let_kind::Let_strict,
                                .vkind = Lambda::Generic_value{},
                                .id = it->first,
                                .arg = it->second,
                                .body = closure});
  return closure;
}

// The description's primitive, when it is one the call gives all the arguments it takes.
const Primitive::description* saturated_primitive(const T::Texp_apply* d) {
  auto* id = dyn_as<T::Texp_ident>(d->fn->exp_desc);
  if (!id) return nullptr;
  auto* p = dyn_as<Types::Val_primitive>(id->desc->val_kind);
  if (!p || static_cast<int64_t>(d->args.size()) < p->prim->arity) return nullptr;
  // Surplus arguments are accepted, since the caller applies the primitive's result to them. One
  // left-out argument, even beyond the arity, sends the whole call down the general path, where
  // gaps are handled.
  for (const T::argument& a : d->args)
    if (!a.second) return nullptr;
  return p->prim;
}

// f without its call attributes, and their values.
std::pair<call_attributes, const T::expression*> call_attributes_of(const T::expression* f) {
  // Each step works on the expression returned by the one before, so the order of the three
  // results matters: `f3` is the one that went through all of them.
  auto [tailcall, f1] = Translattribute::get_tailcall_attribute(f);
  auto [inlined, f2] = Translattribute::get_and_remove_inlined_attribute(f1);
  auto [specialised, f3] = Translattribute::get_and_remove_specialised_attribute(f2);
  return {{.tailcall = tailcall, .inlined = inlined, .specialised = specialised}, f3};
}

// `e` must be an application. The new node shares its argument list and differs only in the
// function, so the event added later is given an expression that matches what was translated.
const T::expression* with_function(const T::expression* e, const T::expression* f) {
  return redescribed(e, Typing_arena::current().make(
                            T::Texp_apply{.fn = f, .args = as<T::Texp_apply>(e->exp_desc)->args}));
}

const lambda* transl_apply_form(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  auto* d = as<T::Texp_apply>(e->exp_desc);
  const std::span<const T::argument> args(d->args.data(), d->args.size());
  if (const Primitive::description* p = saturated_primitive(d)) {
    // With arity 2 and three arguments, `first` holds two and `extra` one: the primitive takes the
    // first two and its result is applied to the third.
    auto [first, extra] = cut(p->arity, args);
    std::vector<const T::expression*> exps;
    exps.reserve(first.size());
    for (const T::argument& a : first) {
      TAVIK_ASSERT(a.second.has_value());
      exps.push_back(*a.second);
    }
    std::vector<const lambda*> terms;
    terms.reserve(exps.size());
    for (const T::expression* x : exps) terms.push_back(transl_exp(scopes, x));
    auto* id = as<T::Texp_ident>(d->fn->exp_desc);
    // The whole expression is passed on only when the primitive uses up the arguments; otherwise
    // `e` stands for a larger call than the primitive's own.
    const lambda* lam = Translprim::transl_primitive_application(
        of_location(scopes, e->exp_loc), p, e->exp_env, d->fn->exp_type, id->path,
        extra.empty() ? std::optional(e) : std::nullopt, terms, exps);
    // Without surplus arguments the primitive's term is the full result, so the call attributes
    // are not read and no event is added here.
    if (extra.empty()) return lam;
    auto [attrs, f] = call_attributes_of(d->fn);
    const T::expression* e2 = with_function(e, f);
    const lambda* applied =
        transl_apply_inner(scopes, attrs, lam, extra, of_location(scopes, e2->exp_loc));
    return event_after(scopes, e2, applied);
  }
  auto [attrs, f] = call_attributes_of(d->fn);
  const T::expression* e2 = with_function(e, f);
  const lambda* fn = transl_exp(scopes, f);
  const lambda* applied = transl_apply_inner(scopes, attrs, fn, args, of_location(scopes, e2->exp_loc));
  return event_after(scopes, e2, applied);
}

const lambda* transl_letop_form(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  auto* d = as<T::Texp_letop>(e->exp_desc);
  return event_after(scopes, e,
                     transl_letop(scopes, e->exp_loc, e->exp_env, d->let_, d->ands, d->param,
                                  d->body, d->partial));
}

// Makes a fresh node with the attribute fields left at their defaults and, unlike lapply, never
// merges into an existing send or application.
const lambda* default_apply(const lambda* f, std::initializer_list<const lambda*> args,
                            const Debuginfo::scoped_location& loc) {
  return make(Lambda::Lapply{
      .ap = {.func = f, .args = Typing_arena::current().make_list(args), .loc = loc}});
}

}  // namespace

// Splits without copying, so both spans look into the storage behind `args` and must not outlive
// it. When n equals the size the second part is empty; a negative or larger n throws.
std::pair<std::span<const T::argument>, std::span<const T::argument>> cut(
    int64_t n, std::span<const T::argument> args) {
  if (n < 0 || static_cast<size_t>(n) > args.size()) throw Failure("Translcore.cut");
  return {args.first(static_cast<size_t>(n)), args.subspan(static_cast<size_t>(n))};
}

const lambda* transl_apply(const Debuginfo::scopes* scopes, const lambda* lam,
                           const arena_list<T::argument>& args,
                           const Debuginfo::scoped_location& loc, const call_attributes& attrs) {
  return transl_apply_inner(scopes, attrs, lam, std::span<const T::argument>(args.data(), args.size()),
                            loc);
}

const lambda* transl_apply_inner(const Debuginfo::scopes* scopes, const call_attributes& attrs,
                                 const lambda* lam, std::span<const T::argument> args,
                                 const Debuginfo::scoped_location& loc) {
  std::vector<apply_argument> translated;
  translated.reserve(args.size());
  // A left-out argument keeps its place as an empty entry with its optional flag, which is how
  // build_apply recognises the gap.
  for (const auto& [label, x] : args)
    translated.emplace_back(x ? std::optional(transl_exp(scopes, *x)) : std::nullopt,
                            Btype::is_optional(label));
  return build_apply(lam, {}, translated, loc, attrs);
}

const lambda* lapply(const lambda* f, std::span<const lambda* const> args,
                     const Debuginfo::scoped_location& loc, const call_attributes& attrs) {
  if (auto* s = dyn_as<Lambda::Lsend>(f)) return extended_send(s, args, loc);
  // Here the event around the send is dropped and the longer send is returned bare. An application
  // inside an event is not opened this way; it becomes the function of a new application.
  if (auto* ev = dyn_as<Lambda::Levent>(f))
    if (auto* s = dyn_as<Lambda::Lsend>(ev->body)) return extended_send(s, args, loc);
  if (auto* a = dyn_as<Lambda::Lapply>(f)) {
    // Works on a copy of the record, which keeps the function and attributes of the inner call: (f
    // x) applied to y becomes f x y, and `attrs` has no effect on it.
    Lambda::apply_record r = a->ap;
    r.args = appended(r.args, args);
    r.loc = loc;
    return make(Lambda::Lapply{.ap = std::move(r)});
  }
  return make(Lambda::Lapply{.ap = {.func = f,
                                    .args = Typing_arena::current().make_list(
                                        args.data(), args.size()),
                                    .loc = loc,
                                    .tailcall = attrs.tailcall,
                                    .inlined = attrs.inlined,
                                    .specialised = attrs.specialised}});
}

const lambda* build_apply(const lambda* lam, std::vector<apply_argument> collected,
                          std::span<const apply_argument> remaining,
                          const Debuginfo::scoped_location& loc, const call_attributes& attrs) {
  // build_apply and closure_for_gap call each other, going one level deeper for each left-out
  // argument.
  check_stack();
  while (!remaining.empty() && remaining.front().first) {
    // Inserting at the front keeps the latest argument first: a and then b gives [b, a].
    collected.insert(collected.begin(), remaining.front());
    remaining = remaining.subspan(1);
  }
  if (remaining.empty()) {
    std::vector<const lambda*> terms;
    terms.reserve(collected.size());
    for (auto it = collected.rbegin(); it != collected.rend(); ++it) terms.push_back(*it->first);
    return lapply(lam, terms, loc, attrs);
  }
  return closure_for_gap(lam, std::move(collected), remaining.front().second, remaining.subspan(1),
                         loc, attrs);
}

// `let+ x = e1 and+ y = e2 in body` becomes a call of `let+` with two arguments: the `and+` of e1
// and e2, and a function that matches this combined value against the pattern and runs body.
const lambda* transl_letop(const Debuginfo::scopes* scopes, const Location::t& loc,
                           const Env::t* env, const T::binding_op* let_,
                           const arena_list<const T::binding_op*>& ands, const Ident::t* param,
                           const T::case_* body, T::partial partial) {
  const lambda* op = transl_ident(of_location(scopes, let_->bop_op_name.loc), env,
                                  let_->bop_op_type, let_->bop_op_path, let_->bop_op_val);
  // Each and-operator binds the value so far to "left", its own to "right", and combines them.
  const lambda* combined = transl_exp(scopes, let_->bop_exp);
  std::vector<std::pair<const Ident::t*, const lambda*>> lefts;
  lefts.reserve(ands.size());
  for (const T::binding_op* a : ands) {
    const Ident::t* left = Ident::create_local("left");
    const Ident::t* right = Ident::create_local("right");
    const lambda* and_op = transl_ident(of_location(scopes, a->bop_op_name.loc), env,
                                        a->bop_op_type, a->bop_op_path, a->bop_op_val);
    const lambda* y = transl_exp(scopes, a->bop_exp);
    const lambda* pair = Lambda::bind_with_value_kind(
        Lambda::let_kind::Let_strict, {right, Lambda::Generic_value{}}, y,
        default_apply(and_op, {make(Lambda::Lvar{.id = left}), make(Lambda::Lvar{.id = right})},
                      of_location(scopes, a->bop_loc)));
    // The value so far is stored beside its variable, while `combined` becomes a term in which
    // `left` is still unbound until the loop below adds the binding.
    lefts.emplace_back(left, combined);
    combined = pair;
  }
  // Binds from the last to the first, so that the first expression is outermost and evaluated
  // first. Two and-operators give `let l1 = e1 in let l2 = (let r1 = e2 in and1 l1 r1) in let r2 =
  // e3 in and2 l2 r2`. Without and-operators the loop does nothing and the expression is passed as
  // it is.
  for (auto it = lefts.rbegin(); it != lefts.rend(); ++it)
    combined = Lambda::bind_with_value_kind(Lambda::let_kind::Let_strict,
                                            {it->first, Lambda::Generic_value{}}, it->second,
                                            combined);

  const T::expression* rhs = body->c_rhs;
  const Lambda::value_kind return_kind = Typeopt::value_kind(rhs->exp_env, rhs->exp_type);
  auto [header, fbody] = event_function(scopes, rhs, [&](representation repr) {
    return transl_curried_function(scopes, rhs->exp_loc, return_kind, repr, partial, param,
                                   Typing_arena::current().make_list({body}));
  });
  const lambda* func = Lambda::lfunction(
      header.kind, Typing_arena::current().make_list(header.params), header.return_kind, fbody,
      Lambda::default_function_attribute(), of_location(scopes, rhs->exp_loc));
  return default_apply(op, {combined, func}, of_location(scopes, loc));
}

// Both form functions are local to this file, so these entries are what makes them reachable for
// the two kinds of expression.
void register_apply_forms() {
  register_form(T::expression_desc::kind_t::Texp_apply, transl_apply_form);
  register_form(T::expression_desc::kind_t::Texp_letop, transl_letop_form);
}

}  // namespace tavik::Translcore
