// Translation of what hands patterns to the match compiler: cases with their guards,
// let-bindings, matches (whose cases may catch the scrutinee's exceptions) and try handlers.
#include <tuple>
#include <vector>

#include "tavik/lambda/matching.h"
#include "tavik/lambda/translattribute.h"
#include "tavik/lambda/translcore.h"
#include "tavik/lambda/translprim.h"
#include "tavik/typing/declarations/typeopt.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/typing/typers/typecore_functions.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/misc_cleanup.h"

namespace tavik::Translcore {

namespace T = Typedtree;
using Lambda::lambda;
using Lambda::make;

namespace {

// True for a case written with `.` as its right-hand side. Typing has shown that such a case
// cannot match, so the functions below drop it and produce no term.
bool is_unreachable(const T::case_* c) {
  return c->c_rhs->exp_desc->kind == T::Texp_unreachable::kind_v;
}

// Makes a new case instead of changing `c`, so the typed tree keeps the full pattern when
// rewrite_case needs just one half of it.
const T::case_* with_pattern(const T::case_* c, const T::pattern* p) {
  return Typing_arena::current().make(T::case_{.c_lhs = p, .c_guard = c->c_guard, .c_rhs = c->c_rhs});
}

// The identifiers the pattern binds to the exception, known to the raise primitives meanwhile.
template <class F>
auto with_exception_names(const T::pattern* p, F&& work) {
  std::vector<const Ident::t*> ids;
  iter_exn_names([&](const Ident::t* id) { ids.push_back(id); }, p);
  // The names are known only while `work` runs, so the right-hand side has to be translated inside
  // `work`, not ahead of the call.
  for (const Ident::t* id : ids) Translprim::add_exception_ident(id);
  return Misc::try_finally(
      {.always = [&] {
         // Runs when `work` throws as well, so no name stays registered beyond its own case.
         for (const Ident::t* id : ids) Translprim::remove_exception_ident(id);
       }},
      std::forward<F>(work));
}

// An exit numbered `exit` inside `body` continues in `handler`, with its arguments bound to
// `params` by position; both sides must agree on count and order.
const lambda* catch_term(const lambda* body, int64_t exit, std::vector<Lambda::param> params,
                         const lambda* handler) {
  return make(Lambda::Lcatch{.body = body,
                             .exit = exit,
                             .params = Typing_arena::current().make_list(params),
                             .handler = handler});
}

std::vector<const T::pattern*> patterns_of(const case_list& cs) {
  std::vector<const T::pattern*> out;
  out.reserve(cs.size());
  for (const auto& c : cs) out.push_back(c.first);
  return out;
}

// A right-hand side shared by a value pattern and an exception pattern. Both reach it through the
// exit number, passing the pattern variables as `params`.
struct static_handler {
  int64_t exit;
  std::vector<Lambda::param> params;
  const lambda* handler;
};
// The cases of a match sorted by what they catch.
struct match_cases {
  // Both lists keep the source order of the cases, on which the choice between overlapping
  // patterns depends.
  case_list values;
  case_list exceptions;
  // Each handler has one entry in `values` and one in `exceptions` that jump to it, so this list
  // is empty whenever `exceptions` is.
  std::vector<static_handler> handlers;
};

void rewrite_case(const Debuginfo::scopes* scopes, match_cases& acc, const T::case_* c) {
  if (is_unreachable(c)) return;
  // Gives the value half and the exception half of the pattern. Either may be missing, but not
  // both.
  auto [pv, pe] = T::split_pattern(c->c_lhs);
  TAVIK_ASSERT(pv || pe);
  if (!pe) {
    acc.values.push_back(transl_case(scopes, with_pattern(c, *pv)));
    return;
  }
  if (!pv) {
    acc.exceptions.push_back(transl_case_try(scopes, with_pattern(c, *pe)));
    return;
  }
  // A value pattern or an exception pattern: the right-hand side is the handler of a static
  // exit that both reach, the value side with fresh copies of the variables.
  TAVIK_ASSERT(!c->c_guard);
  // For `Some x | exception (E x) -> r`, the value case becomes `Some x' -> exit n x'`, the
  // exception case `E x -> exit n x`, and the handler `n(x) -> r`. This way r is translated once
  // although two matches lead to it.
  const int64_t exit = Lambda::next_raise_count();
  const std::vector<T::bound_ident> vars = T::pat_bound_idents_full(*pv);
  std::vector<const Ident::t*> ids;
  std::vector<Lambda::param> params;
  for (const T::bound_ident& v : vars) {
    ids.push_back(v.id);
    params.emplace_back(v.id, Typeopt::value_kind((*pv)->pat_env, v.type));
  }
  std::vector<const Ident::t*> vids;
  std::vector<std::pair<const Ident::t*, const Ident::t*>> renaming;
  // `vids` follows the order of `ids` and `params`, because the exits pass their arguments by
  // position.
  for (const Ident::t* id : ids) {
    vids.push_back(Ident::rename(id));
    renaming.emplace_back(id, vids.back());
  }
  const T::pattern* renamed = T::alpha_pat(renaming, *pv);
  // This is the sole translation of the shared right-hand side, so the names from the exception
  // half must be registered around it; the exception entry below holds nothing but an exit.
  const lambda* rhs = with_exception_names(
      *pe, [&] { return event_before(scopes, c->c_rhs, transl_exp(scopes, c->c_rhs)); });
  acc.values.emplace_back(renamed, static_raise(exit, vids));
  acc.exceptions.emplace_back(*pe, static_raise(exit, ids));
  acc.handlers.push_back({exit, std::move(params), rhs});
}

// The scrutinee evaluated inside the handler of the exception cases, leaving it by a static exit
// to the value cases.
const lambda* static_catch(const Debuginfo::scopes* scopes, const T::expression* e,
                           const match_cases& cases, const std::vector<const lambda*>& scrutinee,
                           std::vector<Lambda::param> params, const lambda* h) {
  const Ident::t* x = Typecore::name_pattern("exn", patterns_of(cases.exceptions));
  // The result has the shape `catch (try exit n scrutinee with x -> exception cases) with
  // n(params) -> h`. The scrutinee is evaluated under the try, but the exit leaves it before `h`
  // starts, so an exception raised by a value case is not caught by the exception cases of the
  // same match.
  const int64_t exit = Lambda::next_raise_count();
  const lambda* raised =
      make(Lambda::Lexit{.exit = exit, .args = Typing_arena::current().make_list(scrutinee)});
  const lambda* handler =
      Matching::for_trywith(scopes, e->exp_loc, make(Lambda::Lvar{.id = x}), cases.exceptions);
  return catch_term(make(Lambda::Ltry{.body = raised, .id = x, .handler = handler}), exit,
                    std::move(params), h);
}

// ---- Forms ----

const lambda* transl_let_form(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  auto* d = as<T::Texp_let>(e->exp_desc);
  const lambda* body = event_before(scopes, d->body, transl_exp(scopes, d->body));
  return transl_let(scopes, false, d->rec, d->bindings)(body);
}

const lambda* transl_match_form(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  auto* d = as<T::Texp_match>(e->exp_desc);
  return transl_match(scopes, e, d->exp, d->cases, d->partial);
}

const lambda* transl_try_form(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  auto* d = as<T::Texp_try>(e->exp_desc);
  // The same identifier is bound by the try and examined by the handler's match, so it must be
  // created before both.
  const Ident::t* id = Typecore::name_cases("exn", d->cases);
  const lambda* handler = Matching::for_trywith(scopes, e->exp_loc, make(Lambda::Lvar{.id = id}),
                                                transl_cases_try(scopes, d->cases));
  return make(Lambda::Ltry{.body = transl_exp(scopes, d->exp), .id = id, .handler = handler});
}

}  // namespace

// ---- Cases ----

const lambda* transl_guard(const Debuginfo::scopes* scopes, std::optional<const T::expression*> guard,
                           const T::expression* rhs) {
  const lambda* r = event_before(scopes, rhs, transl_exp(scopes, rhs));
  if (!guard) return r;
  // `p when g -> r` becomes `if g then r else static_fail`. The failure sends control on to the
  // cases after this one, so a false guard does not by itself end the match.
  const lambda* test = make(
      Lambda::Lif{.cond = transl_exp(scopes, *guard), .ifso = r, .ifnot = Lambda::static_fail()});
  return event_before(scopes, *guard, test);
}

std::pair<const T::pattern*, const lambda*> transl_case(const Debuginfo::scopes* scopes,
                                                        const T::case_* c) {
  return {c->c_lhs, transl_guard(scopes, c->c_guard, c->c_rhs)};
}

// The result can be shorter than `cs`, and is empty if each case is unreachable, so positions in
// the two lists need not correspond.
case_list transl_cases(const Debuginfo::scopes* scopes, const arena_list<const T::case_*>& cs) {
  case_list out;
  for (const T::case_* c : cs)
    if (!is_unreachable(c)) out.push_back(transl_case(scopes, c));
  return out;
}

std::pair<const T::pattern*, const lambda*> transl_case_try(const Debuginfo::scopes* scopes,
                                                            const T::case_* c) {
  // Guard and right-hand side are both translated inside the callback, so the exception's names
  // are known in either.
  return with_exception_names(c->c_lhs, [&] { return transl_case(scopes, c); });
}

case_list transl_cases_try(const Debuginfo::scopes* scopes, const arena_list<const T::case_*>& cs) {
  case_list out;
  for (const T::case_* c : cs)
    if (!is_unreachable(c)) out.push_back(transl_case_try(scopes, c));
  return out;
}

// Works as transl_cases does, except that a case carries a row of patterns, which is passed
// through untouched.
row_case_list transl_tupled_cases(const Debuginfo::scopes* scopes, const std::vector<tupled_case>& cs) {
  row_case_list out;
  for (const tupled_case& c : cs)
    if (c.rhs->exp_desc->kind != T::Texp_unreachable::kind_v)
      out.emplace_back(c.pats, transl_guard(scopes, c.guard, c.rhs));
  return out;
}

// For `(E _ as a) as b` the callback gets b and then a. The walk stops at the first pattern that
// is neither a variable nor an alias, so `Failure s` reports nothing: s names the argument, not
// the exception.
void iter_exn_names(const std::function<void(const Ident::t*)>& f, const T::pattern* p) {
  for (;;) {
    if (auto* v = dyn_as<T::Tpat_var>(p->pat_desc)) {
      f(v->id);
      return;
    }
    auto* a = dyn_as<T::Tpat_alias>(p->pat_desc);
    if (!a) return;
    f(a->id);
    p = a->pat;
  }
}

// The variables are passed in the order of `ids`, which must be the parameter order of the catch
// with number `n`.
const lambda* static_raise(int64_t n, const std::vector<const Ident::t*>& ids) {
  std::vector<const lambda*> args;
  args.reserve(ids.size());
  for (const Ident::t* id : ids) args.push_back(make(Lambda::Lvar{.id = id}));
  return make(Lambda::Lexit{.exit = n, .args = Typing_arena::current().make_list(args)});
}

// ---- Let-bindings ----

const lambda* transl_bound_exp(const Debuginfo::scopes* scopes, bool in_structure,
                               const T::pattern* pat, const T::expression* e) {
  if (in_structure || e->exp_desc->kind == T::Texp_function::kind_v) {
    // The list is reversed, so its last entry is the pattern's first variable: `let (a, b) = ...`
    // in a structure is translated in a scope named after a. A pattern without variables, such as
    // `()`, keeps the surrounding scope.
    const std::vector<T::bound_ident> bound = T::rev_pat_bound_idents_full(pat);
    if (!bound.empty()) {
      const Debuginfo::scopes* inner = Debuginfo::Scoped_location::cons(
          Debuginfo::scope_item::Value_definition,
          Debuginfo::Scoped_location::dot(scopes, Ident::name(bound.back().id).view()));
      return transl_scoped_exp(inner, e);
    }
  }
  return transl_exp(scopes, e);
}

// The bound expressions are translated right away; the returned function only places the finished
// terms around the body it is given.
let_wrapper transl_let(const Debuginfo::scopes* scopes, bool in_structure, Asttypes::rec_flag rec,
                       const arena_list<const T::value_binding*>& bindings) {
  if (rec == Asttypes::rec_flag::Nonrec) {
    std::vector<const lambda*> terms;
    terms.reserve(bindings.size());
    for (const T::value_binding* vb : bindings) {
      const lambda* lam = transl_bound_exp(scopes, in_structure, vb->vb_pat, vb->vb_expr);
      terms.push_back(
          Translattribute::add_function_attributes(lam, vb->vb_loc, vb->vb_attributes));
    }
    return [scopes, bindings, terms = std::move(terms)](const lambda* body) {
      // Goes from the last binding to the first, so the first becomes the outermost let. With
      // three bindings i takes the values 2, 1, 0; with none the body comes back unchanged.
      for (size_t i = bindings.size(); i-- > 0;)
        body = Matching::for_let(scopes, bindings[i]->vb_pat->pat_loc, terms[i],
                                 bindings[i]->vb_pat, body);
      return body;
    };
  }
  // The identifiers are collected in a pass of their own, so a pattern that is not accepted stops
  // the work before any expression is translated.
  std::vector<const Ident::t*> ids;
  for (const T::value_binding* vb : bindings) {
    const T::pattern_desc* d = vb->vb_pat->pat_desc;
    if (auto* v = dyn_as<T::Tpat_var>(d)) {
      ids.push_back(v->id);
      continue;
    }
    // Apart from a plain variable, only `_ as x` is accepted, because a recursive group binds
    // names and cannot take values apart.
    auto* a = dyn_as<T::Tpat_alias>(d);
    TAVIK_ASSERT(a && a->pat->pat_desc->kind == T::Tpat_any::kind_v);
    ids.push_back(a->id);
  }
  std::vector<Lambda::binding> pairs;
  for (size_t i = 0; i < bindings.size(); ++i) {
    const T::value_binding* vb = bindings[i];
    const lambda* lam = transl_bound_exp(scopes, in_structure, vb->vb_pat, vb->vb_expr);
    pairs.emplace_back(ids[i],
                       Translattribute::add_function_attributes(lam, vb->vb_loc, vb->vb_attributes));
  }
  // The group is stored in the arena and captured by value, so the wrapper does not depend on the
  // local vector `pairs`.
  const arena_list<Lambda::binding> group = Typing_arena::current().make_list(pairs);
  return [group](const lambda* body) {
    return make(Lambda::Lletrec{.bindings = group, .body = body});
  };
}

// ---- Matches ----

const lambda* transl_match(const Debuginfo::scopes* scopes, const T::expression* e,
                           const T::expression* scrutinee, const arena_list<const T::case_*>& cases,
                           T::partial partial) {
  match_cases sorted;
  for (const T::case_* c : cases) rewrite_case(scopes, sorted, c);
  const lambda* term;
  if (auto* tuple = dyn_as<T::Texp_tuple>(scrutinee->exp_desc)) {
    if (sorted.exceptions.empty()) {
      // rewrite_case adds a handler only together with an exception case, so there can be none
      // here.
      TAVIK_ASSERT(sorted.handlers.empty());
      // The components are matched side by side, so no tuple has to be built for the scrutinee.
      term = Matching::for_multiple_match(scopes, e->exp_loc, transl_list(scopes, tuple->exps),
                                          sorted.values, partial);
    } else {
      std::vector<Lambda::param> params;
      std::vector<const lambda*> vars;
      // Each component gets its own parameter, and the value cases match on these variables. The
      // components themselves are evaluated under the try and travel as the arguments of the exit,
      // so exception cases can still be tried without building a tuple.
      for (const T::expression* x : tuple->exps) {
        Lambda::value_kind k = Typeopt::value_kind(x->exp_env, x->exp_type);
        params.emplace_back(Typecore::name_pattern("val", {}), std::move(k));
        vars.push_back(make(Lambda::Lvar{.id = params.back().first}));
      }
      const lambda* h =
          Matching::for_multiple_match(scopes, e->exp_loc, vars, sorted.values, partial);
      term = static_catch(scopes, e, sorted, transl_list(scopes, tuple->exps), std::move(params), h);
    }
  } else if (sorted.exceptions.empty()) {
    TAVIK_ASSERT(sorted.handlers.empty());
    term = Matching::for_function(scopes, e->exp_loc, std::nullopt, transl_exp(scopes, scrutinee),
                                  sorted.values, partial);
  } else {
    const Ident::t* v = Typecore::name_pattern("val", patterns_of(sorted.values));
    Lambda::value_kind k = Typeopt::value_kind(scrutinee->exp_env, scrutinee->exp_type);
    // The value cases look at the variable `v`, not at the scrutinee, which is evaluated
    // elsewhere, inside the try that static_catch builds.
    const lambda* h = Matching::for_function(scopes, e->exp_loc, std::nullopt,
                                             make(Lambda::Lvar{.id = v}), sorted.values, partial);
    const lambda* s = transl_exp(scopes, scrutinee);
    term = static_catch(scopes, e, sorted, {s}, {{v, std::move(k)}}, h);
  }
  // The shared handlers go around the whole term, because exits to them come from the value cases
  // and from the exception cases alike. Being outside the try, they do not have their own
  // exceptions caught by it.
  for (static_handler& h : sorted.handlers)
    term = catch_term(term, h.exit, std::move(h.params), h.handler);
  return term;
}

void register_case_forms() {
  using K = T::expression_desc::kind_t;
  register_form(K::Texp_let, transl_let_form);
  register_form(K::Texp_match, transl_match_form);
  register_form(K::Texp_try, transl_try_form);
}

}  // namespace tavik::Translcore
