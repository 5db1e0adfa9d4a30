// Translation of functions: a chain of one-case functions becomes one curried function where
// that is safe, a function of one tuple takes its components as parameters in native code, and
// the defaults of optional parameters move into the innermost body so that the chain stays whole.
#include <limits>
#include <vector>

#include "tavik/lambda/matching.h"
#include "tavik/lambda/translattribute.h"
#include "tavik/lambda/translcore.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/longident.h"
#include "tavik/typing/declarations/parmatch_compare.h"
#include "tavik/typing/declarations/typeopt.h"
#include "tavik/typing/env/env_add.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/typing/typers/typecore_functions.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/stack_check.h"
#include "tavik/utils/warnings.h"

namespace tavik::Translcore {

namespace T = Typedtree;
using Lambda::lambda;
using Lambda::make;

namespace {

// The case carries no guard, so push_defaults_in and curried_loop, which both ask for a single
// unguarded case before they look deeper, can go on through a case rebuilt here.
const T::case_* single_case(const T::pattern* p, const T::expression* rhs) {
  return Typing_arena::current().make(T::case_{.c_lhs = p, .c_guard = std::nullopt, .c_rhs = rhs});
}
arena_list<const T::case_*> one_case(const T::case_* c) {
  return Typing_arena::current().make_list({c});
}

// The one attribute of e, when it has exactly one and it is named so.
bool marked_only(const T::expression* e, std::string_view name) {
  // The size is tested before element 0 is read, so an expression without attributes gives false;
  // a second attribute, whatever its name, gives false too.
  return e->exp_attributes.size() == 1 && e->exp_attributes[0]->attr_name.txt.view() == name;
}

// Walks down the chain of functions with `pushed`, the bindings taken off so far, outermost first.
// `use_pattern` is true when a binding was just removed under this very pattern. Example: `fun a
// -> let x = d in fun b -> body`, with the let marked, first loses the let, then enters `fun b`
// with x pending, and ends as `fun a -> fun b -> let x = d in body`.
arena_list<const T::case_*> push_defaults_in(const Location::t& loc, pushed_bindings pushed,
                                             bool use_pattern,
                                             const arena_list<const T::case_*>& cases,
                                             T::partial partial) {
  if (cases.size() == 1 && !cases[0]->c_guard) {
    const T::case_* c = cases[0];
    const T::expression* r = c->c_rhs;
    // With nothing pending the descent goes through any pattern, so that defaults further down are
    // still found. Pending bindings cross into the inner function only under a trivial pattern;
    // otherwise the code below places them at this level.
    if (auto* f = dyn_as<T::Texp_function>(r->exp_desc); f && (pushed.empty() || trivial_pat(c->c_lhs))) {
      T::Texp_function inner = *f;
      inner.cases = push_defaults_in(r->exp_loc, std::move(pushed), false, f->cases, f->partial);
      const T::expression* r2 = redescribed(r, Typing_arena::current().make(std::move(inner)));
      return one_case(single_case(c->c_lhs, r2));
    }
    // The mark is what permits the move: putting an ordinary let under a further parameter would
    // change when and how often it runs. The let's body must itself be a function, or there is no
    // inner level to move into.
    if (marked_only(r, "#default"))
      if (auto* l = dyn_as<T::Texp_let>(r->exp_desc);
          l && l->rec == Asttypes::rec_flag::Nonrec &&
          l->body->exp_desc->kind == T::Texp_function::kind_v) {
        pushed.emplace_back(Pushed_values{l->bindings});
        // The same level is visited again without the let. Passing true lets the binding return to
        // its old place under this pattern if it can go no deeper.
        return push_defaults_in(loc, std::move(pushed), true, one_case(single_case(c->c_lhs, l->body)),
                                partial);
      }
    // A module binding moves under the same conditions as a let, and must also have an identifier,
    // because Pushed_module stores one.
    if (marked_only(r, "#modulepat"))
      if (auto* m = dyn_as<T::Texp_letmodule>(r->exp_desc);
          m && m->id && m->body->exp_desc->kind == T::Texp_function::kind_v) {
        pushed.emplace_back(Pushed_module{*m->id, m->name, m->presence, m->mod});
        return push_defaults_in(loc, std::move(pushed), true, one_case(single_case(c->c_lhs, m->body)),
                                partial);
      }
    // A binding that came from under this pattern may go back there whatever the pattern is. One
    // that came from an outer level needs a trivial pattern here. An unreachable right side is
    // kept bare, since a let around it would hide it from code that looks at the case's right
    // side.
    if (use_pattern || (trivial_pat(c->c_lhs) && r->exp_desc->kind != T::Texp_unreachable::kind_v))
      return one_case(single_case(c->c_lhs, wrap_bindings(pushed, r)));
  }
  // Without pending bindings the cases stay as they are, several cases and guards included. Past
  // this line both lists are non-empty, which the reads of cases[0] rely on.
  if (cases.empty() || pushed.empty()) return cases;
  // The cases become a match on the parameter, inside the pushed bindings.
  Arena& a = Typing_arena::current();
  const T::pattern* p = cases[0]->c_lhs;
  const T::expression* r = cases[0]->c_rhs;
  // The new parameter takes the place of the patterns. For pending `x = d`, `function 0 -> p | n
  // -> q` becomes `fun param -> let x = d in match param with 0 -> p | n -> q`, so the bindings
  // are in force before a pattern or guard is tried.
  const Ident::t* x = Typecore::name_cases("param", cases);
  const Types::value_description* desc = a.make(Types::value_description{
      .val_type = p->pat_type,
      .val_kind = constant_node<Types::Val_regular>(),
      .val_loc = Location::none,
      .val_attributes = {},
      .val_uid = Shape::Uid::internal});
  // Both new nodes get this extended environment, because the scrutinee names the new parameter by
  // its path.
  const Env::t* env = Env::add_value(x, desc, r->exp_env);
  T::expression scrutinee = *r;
  scrutinee.exp_desc = a.make(T::Texp_ident{
      .path = Path::ident(x),
      .lid = {a.make(Longident::Lid_simple{.name = a.make_string(Ident::name(x).view())}),
              Location::none},
      .desc = desc});
  // The node was copied from a right side, so its type has to be replaced by that of the
  // parameter.
  scrutinee.exp_type = p->pat_type;
  scrutinee.exp_env = env;
  std::vector<const T::case_*> pure;
  for (const T::case_* c : cases) pure.push_back(pure_case(c));
  T::expression match = *r;
  // The function's `partial` now belongs to the match. The function itself is left with one
  // variable pattern, which accepts every value.
  match.exp_desc = a.make(T::Texp_match{
      .exp = a.make(std::move(scrutinee)), .cases = a.make_list(pure), .partial = partial});
  match.exp_loc = loc;
  match.exp_env = env;
  T::pattern var = *p;
  var.pat_desc = a.make(
      T::Tpat_var{.id = x, .name = {a.make_string(Ident::name(x).view()), Location::none}});
  return one_case(single_case(a.make(std::move(var)), wrap_bindings(pushed, a.make(std::move(match)))));
}

// Handles one level of the chain; `arity` counts the parameters up to and including this one. The
// header is put together on the way back. `return_kind` and `repr` matter only at the level where
// the descent stops.
std::pair<function_header, const lambda*> curried_loop(
    const Debuginfo::scopes* scopes, const Location::t& loc, const Lambda::value_kind& return_kind,
    representation repr, int64_t arity, T::partial partial, const Ident::t* param,
    const arena_list<const T::case_*>& cases) {
  // Recursion is as deep as the chain of functions is long.
  check_stack();
  const int64_t limit =
      Clflags::native_code ? Lambda::max_arity() : std::numeric_limits<int64_t>::max();
  // Each step down adds one parameter, so a level already at the limit must stop. With a limit of
  // 3, levels 1 and 2 descend and level 3 is the last; a fourth function is then translated as the
  // body that the third returns.
  if (cases.size() == 1 && !cases[0]->c_guard && arity < limit) {
    const T::case_* c = cases[0];
    const T::expression* r = c->c_rhs;
    if (auto* f = dyn_as<T::Texp_function>(r->exp_desc)) {
      // Merging two levels delays this pattern's match until the later arguments have arrived.
      // That is acceptable only for an inactive pattern; one that reads mutable state could see
      // another value by then.
      if (Parmatch::inactive(partial, c->c_lhs)) {
        Lambda::value_kind kind = Typeopt::value_kind(c->c_lhs->pat_env, c->c_lhs->pat_type);
        auto [inner, body] = curried_loop(
            scopes, r->exp_loc, Typeopt::function_return_value_kind(r->exp_env, r->exp_type), repr,
            arity + 1, f->partial, f->param, f->cases);
        // Curried holds for the whole chain: the tupled form is chosen at arity 1 alone, and the
        // inner level has at least 2. The return kind is the innermost one.
        function_header h{.kind = Lambda::function_kind::Curried,
                          .params = {{param, std::move(kind)}},
                          .return_kind = inner.return_kind};
        // This level's parameter goes before the inner ones, which keeps source order: {c}, then
        // {b, c}, then {a, b, c}.
        h.params.insert(h.params.end(), inner.params.begin(), inner.params.end());
        // The match on this parameter encloses the inner body, so the variables bound by the
        // pattern are visible there.
        const lambda* matched =
            Matching::for_function(scopes, loc, std::nullopt, make(Lambda::Lvar{.id = param}),
                                   {{c->c_lhs, body}}, partial);
        return {std::move(h), matched};
      }
      // A partial match splits the chain without a warning; the warning is for a total one.
      if (partial == T::partial::Total)
        Location::prerr_warning(c->c_lhs->pat_loc,
                                Warnings::Match_on_mutable_state_prevent_uncurry{});
    }
  }
  return transl_tupled_function(scopes, arity, loc, return_kind, repr, partial, param, cases);
}

const lambda* transl_function_form(const Debuginfo::scopes* scopes, bool, const T::expression* e) {
  auto* d = as<T::Texp_function>(e->exp_desc);
  return transl_function(scopes, e, d->param, d->cases, d->partial);
}

}  // namespace

const lambda* transl_function(const Debuginfo::scopes* scopes, const T::expression* e,
                              const Ident::t* param, const arena_list<const T::case_*>& cases,
                              T::partial partial) {
  auto [header, body] = event_function(scopes, e, [&](representation repr) {
    // Defaults are pushed before currying, because curried_loop descends only when a right side is
    // directly a function, and a default's let in between would end the chain early.
    const arena_list<const T::case_*> pushed = push_defaults(e->exp_loc, cases, partial);
    const Lambda::value_kind return_kind =
        Typeopt::function_return_value_kind(e->exp_env, e->exp_type);
    return transl_curried_function(scopes, e->exp_loc, return_kind, repr, partial, param, pushed);
  });
  const lambda* lam = Lambda::lfunction(header.kind, Typing_arena::current().make_list(header.params),
                                        header.return_kind, body,
                                        Lambda::default_function_attribute(),
                                        of_location(scopes, e->exp_loc));
  return Translattribute::add_function_attributes(lam, e->exp_loc, e->exp_attributes);
}

arena_list<const T::case_*> push_defaults(const Location::t& loc,
                                          const arena_list<const T::case_*>& cases,
                                          T::partial partial) {
  return push_defaults_in(loc, {}, false, cases, partial);
}

const T::expression* wrap_bindings(const pushed_bindings& pushed, const T::expression* e) {
  Arena& a = Typing_arena::current();
  // Going backwards leaves the first binding outermost, so later ones may refer to it: [a, b]
  // around e gives `let b in e`, then `let a in let b in e`. An empty list returns e itself.
  for (auto it = pushed.rbegin(); it != pushed.rend(); ++it) {
    if (auto* v = std::get_if<Pushed_values>(&*it))
      e = redescribed(e, a.make(T::Texp_let{
                             .rec = Asttypes::rec_flag::Nonrec, .bindings = v->bindings, .body = e}));
    else {
      const auto& m = std::get<Pushed_module>(*it);
      e = redescribed(e, a.make(T::Texp_letmodule{.id = m.id,
                                                  .name = m.name,
                                                  .presence = m.presence,
                                                  .mod = m.mod,
                                                  .body = e}));
    }
  }
  return e;
}

// True for patterns that accept every value of their type without a test: `(a, _)` is trivial,
// `(a, 0)` is not. Kinds not listed count as non-trivial.
bool trivial_pat(const T::pattern* p) {
  check_stack();
  switch (p->pat_desc->kind) {
    case T::Tpat_any::kind_v:
    case T::Tpat_var::kind_v: return true;
    case T::Tpat_tuple::kind_v:
      for (const T::pattern* q : as<T::Tpat_tuple>(p->pat_desc)->pats)
        if (!trivial_pat(q)) return false;
      return true;
    case T::Tpat_construct::kind_v: {
      auto* c = as<T::Tpat_construct>(p->pat_desc);
      // A constructor qualifies when it is the sole one of its type, takes no argument and is not
      // generalized, as with `()`. With two constant constructors a test would be needed.
      return c->args.empty() && !c->desc->cdesc_generalized && c->desc->cdesc_consts == 1 &&
             c->desc->cdesc_nonconsts == 0;
    }
    default: return false;
  }
}

const T::case_* pure_case(const T::case_* c) {
  return Typing_arena::current().make(T::case_{
      .c_lhs = T::as_computation_pattern(c->c_lhs), .c_guard = c->c_guard, .c_rhs = c->c_rhs});
}

std::pair<function_header, const lambda*> transl_curried_function(
    const Debuginfo::scopes* scopes, const Location::t& loc, const Lambda::value_kind& return_kind,
    representation repr, T::partial partial, const Ident::t* param,
    const arena_list<const T::case_*>& cases) {
  return curried_loop(scopes, loc, return_kind, repr, 1, partial, param, cases);
}

std::pair<function_header, const lambda*> transl_tupled_function(
    const Debuginfo::scopes* scopes, int64_t arity, const Location::t& loc,
    const Lambda::value_kind& return_kind, representation repr, T::partial partial,
    const Ident::t* param, const arena_list<const T::case_*>& cases) {
  // A tuple is spread over parameters only for a function whose chain has one parameter. The first
  // pattern alone decides whether to try; later cases need not be tuples as long as they can be
  // flattened.
  if (Clflags::native_code && arity == 1 && !cases.empty()) {
    auto* tuple = dyn_as<T::Tpat_tuple>(cases[0]->c_lhs->pat_desc);
    const auto n = tuple ? static_cast<int64_t>(tuple->pats.size()) : 0;
    if (tuple && n <= Lambda::max_arity()) {
      try {
        std::vector<tupled_case> flat;
        for (const T::case_* c : cases)
          flat.push_back({Matching::flatten_pattern(n, c->c_lhs), c->c_guard, c->c_rhs});
        TAVIK_ASSERT(!flat.empty());
        std::vector<Lambda::value_kind> kinds;
        for (const T::pattern* q : flat[0].pats)
          kinds.push_back(Typeopt::value_kind(q->pat_env, q->pat_type));
        // Each component's kind is the union over its column of patterns, so it must hold for all
        // cases. This relies on every row having as many patterns as the first.
        for (size_t i = 1; i < flat.size(); ++i)
          for (size_t j = 0; j < kinds.size(); ++j)
            kinds[j] = Typeopt::value_kind_union(
                kinds[j], Typeopt::value_kind(flat[i].pats[j]->pat_env, flat[i].pats[j]->pat_type));
        function_header h{.kind = Lambda::function_kind::Tupled, .params = {}, .return_kind = return_kind};
        std::vector<const Ident::t*> ids;
        for (Lambda::value_kind& k : kinds) {
          // The header and the matching share these fresh identifiers in the same order; `param`
          // is not used for the tupled form.
          ids.push_back(Ident::create_local("param"));
          h.params.emplace_back(ids.back(), std::move(k));
        }
        const lambda* body = Matching::for_tupled_function(
            scopes, loc, ids, transl_tupled_cases(scopes, flat), partial);
        return {std::move(h), body};
      } catch (const Matching::Cannot_flatten&) {
        // The partly built rows are dropped and the untouched cases are translated with the tuple
        // as one parameter.
        return transl_function0(scopes, loc, return_kind, repr, partial, param, cases);
      }
    }
  }
  return transl_function0(scopes, loc, return_kind, repr, partial, param, cases);
}

std::pair<function_header, const lambda*> transl_function0(
    const Debuginfo::scopes* scopes, const Location::t& loc, const Lambda::value_kind& return_kind,
    representation repr, T::partial partial, const Ident::t* param,
    const arena_list<const T::case_*>& cases) {
  // Generic_value remains only for a function without cases. Otherwise the first pattern's kind
  // replaces it instead of being united with it, so the result depends on the patterns alone.
  Lambda::value_kind kind = Lambda::Generic_value{};
  for (size_t i = 0; i < cases.size(); ++i) {
    const T::pattern* p = cases[i]->c_lhs;
    Lambda::value_kind k = Typeopt::value_kind(p->pat_env, p->pat_type);
    kind = i == 0 ? std::move(k) : Typeopt::value_kind_union(kind, k);
  }
  const case_list translated = transl_cases(scopes, cases);
  function_header h{.kind = Lambda::function_kind::Curried,
                    .params = {{param, std::move(kind)}},
                    .return_kind = return_kind};
  return {std::move(h), Matching::for_function(scopes, loc, repr, make(Lambda::Lvar{.id = param}),
                                               translated, partial)};
}

void register_function_forms() {
  register_form(T::expression_desc::kind_t::Texp_function, transl_function_form);
}

}  // namespace tavik::Translcore
