/*
 * Types the four annotation forms and checks that polymorphic annotations are met. Each form typer
 * translates the written type, types the inner expression against it or on its own, and returns a
 * copy of the typed inner node with one more extra. Three of them finish through record_and_check;
 * the method-body typer unifies with the expected type itself and finishes with record. Calls of
 * begin_def and end_def must pair up, since levels decide what may be generalised or copied
 * afterwards. The self_coercions list is shared with the class typer.
 */
#include "tavik/typing/typers/typecore_annotations.h"

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/algebra/ctype_closed.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_instance_poly.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_occur.h"
#include "tavik/typing/algebra/ctype_subtype.h"
#include "tavik/typing/algebra/ctype_trace.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/declarations/typetexp_scopes.h"
#include "tavik/typing/env/env_add.h"
#include "tavik/typing/typers/typecore_expansive.h"
#include "tavik/typing/typers/typecore_forms.h"
#include "tavik/typing/typers/typecore_functions.h"
#include "tavik/typing/typers/typecore_shared.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/subst.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/warnings.h"

namespace tavik::Typecore {

namespace P = Parsetree;
namespace T = Typedtree;

// Just the front entry is consulted here, so inside a nested class body a coercion of self to the
// outer class's type is checked as an ordinary one.
std::forward_list<self_coercion> self_coercions;

namespace {

using Types::type_expr;
using Typing_arena::arena;

// The typed inner expression of an annotation, with the annotation's extra in front (at the
// annotation's location, with its attributes) and the given type.
T::expression annotated(const T::expression* inner, const T::exp_extra* extra,
                        const P::expression* annotation, type_expr* ty) {
  // The new extra goes first, so the list runs from the outermost annotation inwards: for ((e : s)
  // : t), the extra of t precedes that of s.
  std::vector<std::tuple<const T::exp_extra*, Location::t, T::attributes>> extras;
  extras.reserve(inner->exp_extra.size() + 1);
  extras.emplace_back(extra, annotation->pexp_loc, annotation->pexp_attributes);
  for (const auto& x : inner->exp_extra) extras.push_back(x);
  T::expression out = *inner;
  out.exp_extra = arena().make_list(extras);
  out.exp_type = ty;
  return out;
}

const T::expression* annotated_node(const T::expression* inner, const T::exp_extra* extra,
                                    const P::expression* annotation, type_expr* ty) {
  return arena().make(annotated(inner, extra, annotation, ty));
}

// ---- (e : t) ----

const T::expression* type_constraint_annotation(const expression_form& f) {
  const auto* d = as<P::Pexp_constraint>(f.sexp->pexp_desc);
  // Translated one level deeper and generalised in structure after end_def, so that
  // Ctype::instance yields separate copies, one to type the argument with and one for the result.
  // Type variables stay shared between the copies: what the argument settles for 'a in 'a list
  // shows in the result.
  Ctype::begin_def();
  const T::core_type* cty = Typetexp::transl_simple_type(f.env, std::nullopt, false, d->type);
  type_expr* ty = cty->ctyp_type;
  Ctype::end_def();
  Ctype::generalize_structure(ty);
  // Typed as an argument of that type would be: a function with optional parameters first
  // gets them filled where a plain function is written.
  const T::expression* arg = type_argument(f.env, d->exp, ty, Ctype::instance(ty));
  return f.record_and_check(annotated_node(arg, arena().make(T::Texp_constraint{.type = cty}),
                                           f.sexp, Ctype::instance(ty)));
}

// ---- (e :> t) and (e : s :> t) ----

bool is_self_value(const T::expression* e) {
  // A bare identifier bound as self counts, whatever its name; an expression that merely evaluates
  // to self does not.
  auto* id = dyn_as<T::Texp_ident>(e->exp_desc);
  return id != nullptr && id->desc->val_kind->kind == Types::value_kind::kind_t::Val_self;
}

// The class body being typed when ty names its object type.
const self_coercion* self_coercion_target(type_expr* ty) {
  // The type is not expanded first: an equal structural object type gives null, and the coercion
  // then gets the ordinary checks.
  if (self_coercions.empty()) return nullptr;
  auto* c = dyn_as<Types::Tconstr>(Types::get_desc(ty));
  if (c == nullptr || !Path::same(c->path, self_coercions.front().path)) return nullptr;
  return &self_coercions.front();
}

[[noreturn]] void raise_not_subtype(const Location::t& loc, const Env::t* env,
                                    const Ctype::Subtype& failure) {
  throw Error(loc, env, Not_subtype{.error = failure.error});
}

// The target type of a coercion without a source type, the inner expression unified with it
// (or recorded for the class typer, or checked as a subtype).
type_expr* coerce_without_source(const expression_form& f, const T::expression* arg,
                                 type_expr* target, const Typetexp::bind_used_variables& bind) {
  const Env::t* env = f.env;
  const Location::t& loc = f.sexp->pexp_loc;
  // The variable is made at the current level, while the argument was typed one level deeper. The
  // generalizable test must precede unify_var, which lowers the argument's type to this level and
  // so erases the difference being tested.
  type_expr* v = Ctype::newvar();
  // Whether the expression's type shares nothing with the enclosing context.
  const bool gen = generalizable(Types::get_level(v), arg->exp_type);
  Ctype::unify_var(env, v, arg->exp_type);

  // The target is returned unchecked here, but bind still has to run for the type variables met in
  // translating it. A self value with another target falls through.
  if (is_self_value(arg)) {
    if (const self_coercion* s = self_coercion_target(target)) {
      s->locations->push_front(loc);
      bind();
      return target;
    }
  }

  // With no free variables on either side, subtyping can be decided without choosing an
  // instantiation. Two closed object types are handled here; an open row in either one leads to
  // the enlargement below.
  if (Ctype::free_variables(env, arg->exp_type).empty() &&
      Ctype::free_variables(env, target).empty()) {
    if (!gen) {
      // The simple coercion first: unification with the enlarged target, undone entirely when
      // it fails.
      Btype::snapshot snap = Btype::snapshot_now();
      type_expr* enlarged = Ctype::enlarge_type(env, target).first;
      try {
        bind();
        Ctype::unify(env, arg->exp_type, enlarged);
        return target;
      } catch (const Ctype::Unify&) {
        // The snapshot was taken before bind ran, so the backtrack undoes its unifications too;
        // that is why bind is called again before the subtype check.
        Btype::backtrack(snap);
      }
    }
    try {
      // The comparison returns a function with the constraints still to be solved. Both steps sit
      // inside the try, so a failure of either is reported at the coercion's location.
      std::function<void()> check = Ctype::subtype(env, arg->exp_type, target);
      bind();
      check();
    } catch (const Ctype::Subtype& failure) {
      raise_not_subtype(loc, env, failure);
    }
    // With gen false, this point is reached after unification failed and subtyping succeeded on a
    // type tied to the context, hence the warning in principal mode.
    if (!gen && Clflags::principal)
      Location::prerr_warning(loc, Warnings::Not_principal{.what = "this ground coercion"});
    return target;
  }

  // Variables remain, so the argument is unified with the enlarged target, which may instantiate
  // them. The coercion's type is still the target as written, not the enlarged one.
  auto [enlarged, not_fully_general] = Ctype::enlarge_type(env, target);
  bind();
  try {
    Ctype::unify(env, arg->exp_type, enlarged);
  } catch (const Ctype::Unify& failure) {
    throw Error(arg->exp_loc, env,
                Coercion_failure{.target = {target, Ctype::full_expand(true, env, target)},
                                 .trace = failure.error,
                                 .not_fully_general = not_fully_general});
  }
  return target;
}

const T::expression* type_coerce_annotation(const expression_form& f) {
  const auto* d = as<P::Pexp_coerce>(f.sexp->pexp_desc);
  const Env::t* env = f.env;
  if (!d->from) {
    // The target is translated before begin_def and the argument after it; coerce_without_source
    // relies on the argument being one level deeper.
    auto [cty_to, ty_to, bind] = Typetexp::transl_simple_type_delayed(env, d->to);
    Ctype::begin_def();
    const T::expression* arg = type_exp(env, d->exp);
    Ctype::end_def();
    type_expr* ty = coerce_without_source(f, arg, ty_to, bind);
    const T::exp_extra* extra = arena().make(T::Texp_coerce{.from = std::nullopt, .to = cty_to});
    return f.record_and_check(annotated_node(arg, extra, f.sexp, ty));
  }
  Ctype::begin_def();
  auto [cty_from, ty_from, bind_from] = Typetexp::transl_simple_type_delayed(env, *d->from);
  auto [cty_to, ty_to, bind_to] = Typetexp::transl_simple_type_delayed(env, d->to);
  Ctype::end_def();
  Ctype::generalize_structure(ty_from);
  Ctype::generalize_structure(ty_to);
  try {
    // The two written types are compared before the expression is typed, so a bad pair is reported
    // even if the expression has an error of its own.
    std::function<void()> check =
        Ctype::subtype(env, Ctype::instance(ty_from), Ctype::instance(ty_to));
    bind_from();
    bind_to();
    check();
  } catch (const Ctype::Subtype& failure) {
    raise_not_subtype(f.sexp->pexp_loc, env, failure);
  }
  // The source type alone constrains the expression, and the target becomes the result's type: (x
  // : <m : int; n : int> :> <m : int>) requires both methods of x and yields a type with m.
  const T::expression* arg = type_argument(env, d->exp, ty_from, Ctype::instance(ty_from));
  const T::exp_extra* extra = arena().make(T::Texp_coerce{.from = cty_from, .to = cty_to});
  return f.record_and_check(annotated_node(arg, extra, f.sexp, Ctype::instance(ty_to)));
}

// ---- Method bodies ----

const T::expression* type_poly_annotation(const expression_form& f) {
  const auto* d = as<P::Pexp_poly>(f.sexp->pexp_desc);
  const Env::t* env = f.env;
  if (Clflags::principal) Ctype::begin_def();
  std::optional<const T::core_type*> cty;
  type_expr* ty;
  if (d->type) {
    // force_poly wraps a type written without quantifiers, so int -> int arrives below as a Tpoly
    // with no bound variables instead of reaching the fatal error.
    cty = Typetexp::transl_simple_type(env, std::nullopt, false,
                                       Ast_helper::Core_type::force_poly(*d->type));
    ty = (*cty)->ctyp_type;
  } else {
    // This is the expected type itself, not an instance, so the unification at the end fills in
    // the method's type.
    ty = Types::repr(f.ty_expected);
  }
  if (Clflags::principal) {
    Ctype::end_def();
    Ctype::generalize_structure(ty);
  }
  if (d->type)
    with_explanation(f.explanation, [&] {
      unify_exp_types(f.sexp->pexp_loc, env, Ctype::instance(ty), Ctype::instance(f.ty_expected));
    });

  const T::expression* body;
  type_expr* body_ty;
  bool unify_with_annotation = false;
  const Types::type_desc* desc = Types::get_desc(Ctype::expand_head(env, ty));
  if (auto* poly = dyn_as<Types::Tpoly>(desc); poly != nullptr && poly->univars.empty()) {
    body = type_expect(env, d->exp, mk_expected(std::nullopt, poly->body));
    body_ty = Ctype::instance(ty);
  } else if (poly != nullptr) {
    // The bound variables become fresh ones at a deeper level, and the body is typed against them.
    // For 'a. 'a -> 'a, the body fun x -> x + 1 turns the variable into int, which the univars
    // check after end_def refuses.
    Ctype::begin_def();
    if (Clflags::principal) Ctype::begin_def();
    auto [vars, inner] = Ctype::instance_poly(false, true, poly->univars, poly->body);
    if (Clflags::principal) {
      Ctype::end_def();
      Ctype::generalize_structure(inner);
    }
    body = type_expect(env, d->exp, mk_expected(std::nullopt, inner));
    Ctype::end_def();
    generalize_and_check_univars(env, "method", body, f.ty_expected, vars);
    body_ty = Ctype::instance(ty);
  } else if (desc->kind == Types::type_desc::kind_t::Tvar) {
    // Nothing is known of the method's type yet: the body is typed freely and its type wrapped
    // with no bound variables, so the method is monomorphic.
    body = type_exp(env, d->exp);
    body_ty = Ctype::newty(Types::make_desc(Types::Tpoly{.body = body->exp_type, .univars = {}}));
    unify_with_annotation = true;
  } else {
    Misc::fatal_error("Typecore.type_expect: the type of a method body is not polymorphic");
  }
  const T::expression* e =
      annotated_node(body, arena().make(T::Texp_poly{.type = cty}), f.sexp, body_ty);
  if (unify_with_annotation) unify_exp(env, e, ty);
  // No further check against the expected type is needed: a written type was unified with it
  // above, and otherwise ty is that type.
  return f.record(e);
}

// ---- fun (type a) -> e ----

// The copy of ty in which the type constructor of the local type `id` is the variable `var`,
// each node visited once.
type_expr* abstract_local_type(const Ident::t* id, type_expr* ty, type_expr* var) {
  // link_type changes nodes in place, so the work is done on a copy and the typed body keeps its
  // own type.
  type_expr* copy = Subst::type_expr(Subst::identity, ty);
  std::unordered_set<int64_t> seen(8);
  std::vector<type_expr*> pending{copy};
  while (!pending.empty()) {
    type_expr* t = Types::repr(pending.back());
    pending.pop_back();
    // Marking a node before its children are pushed makes the walk end on recursive types.
    if (!seen.insert(Types::get_id(t)).second) continue;
    if (auto* c = dyn_as<Types::Tconstr>(Types::get_desc(t))) {
      auto* p = dyn_as<Path::Path_ident>(c->path);
      if (p != nullptr && Ident::same(p->ident, id)) {
        // For local type a, the type a -> a list becomes var -> var list, with the same variable
        // in both places.
        Types::link_type(t, var);
        continue;
      }
    }
    Btype::iter_type_expr([&](type_expr* sub) { pending.push_back(sub); }, t);
  }
  return copy;
}

const T::expression* type_newtype_annotation(const expression_form& f) {
  const auto* d = as<P::Pexp_newtype>(f.sexp->pexp_desc);
  std::string_view name = d->name.txt.view();
  // Made before begin_def, the variable belongs to the enclosing level and outlives the local type
  // it will replace.
  type_expr* var = Typetexp::valid_tyvar_name(name) ? Ctype::newvar(interned_string(name))
                                                     : Ctype::newvar();
  Ctype::begin_def();
  const Types::type_declaration* decl = Ctype::new_local_type(f.sexp->pexp_loc);
  auto [id, local_env] = Env::enter_type(Ctype::create_scope(), name, decl, f.env);
  const T::expression* body = type_exp(local_env, d->body);
  type_expr* ty = abstract_local_type(id, body->exp_type, var);
  Ctype::end_def();
  T::expression out =
      annotated(body, arena().make(T::Texp_newtype{.name = d->name.txt}), f.sexp, ty);
  // The other three forms keep the inner expression's location; this one takes that of the whole
  // expression.
  out.exp_loc = f.sexp->pexp_loc;
  return f.record_and_check(arena().make(std::move(out)));
}

}  // namespace

// ---- Polymorphic annotations ----

void check_univars(const Env::t* env, std::string_view kind, const T::expression* e,
                   type_expr* expected, std::span<type_expr* const> vars) {
  type_expr* expected_instance = Ctype::instance(expected);
  Ctype::begin_def();
  auto* poly = dyn_as<Types::Tpoly>(Types::get_desc(expected_instance));
  if (poly == nullptr) Misc::fatal_error("Typecore.check_univars: the expected type is not polymorphic");
  type_expr* want = Ctype::instance_poly(false, true, poly->univars, poly->body).second;
  // The variables and the type are copied together, so copied_vars are still the variables
  // occurring in copied_ty, and the unification below leaves e's own type alone.
  auto [copied_vars, copied_ty] = Ctype::instance_parameterized_type(
      false, arena().make_list(vars.data(), vars.size()), e->exp_type);
  unify_exp_types(e->exp_loc, env, copied_ty, want);
  Ctype::end_def();
  Ctype::generalize(copied_ty);
  for (type_expr* v : copied_vars) Ctype::generalize(v);
  std::vector<type_expr*> vs(copied_vars.begin(), copied_vars.end());
  // Quantifies over the copied variables. The result is incomplete when one of them is no longer a
  // distinct generalisable variable, for instance after being unified with int or with another of
  // them.
  auto [built, complete] = Ctype::polyfy(env, copied_ty, vs);
  if (!complete) {
    Errortrace::unification_error trace = Errortrace::unification_error_of(
        {Ctype::expanded_diff(env, built, Ctype::instance(expected))});
    throw Error(e->exp_loc, env, Less_general{.what = std::string(kind), .trace = std::move(trace)});
  }
}

void generalize_and_check_univars(const Env::t* env, std::string_view kind,
                                  const T::expression* e, type_expr* expected,
                                  std::span<type_expr* const> vars) {
  // Must follow the caller's end_def. Generalising comes first because check_univars works on
  // instances: a node left ungeneralised would be shared with the copy, and unifying the copy
  // would change the original.
  Ctype::generalize(e->exp_type);
  Ctype::generalize(expected);
  for (type_expr* v : vars) Ctype::generalize(v);
  check_univars(env, kind, e, expected, vars);
}

void register_annotation_forms() {
  // The kind given here must match the node its typer casts to, as the typers use as without
  // testing the kind.
  register_form(P::Pexp_constraint::kind_v, type_constraint_annotation);
  register_form(P::Pexp_coerce::kind_v, type_coerce_annotation);
  register_form(P::Pexp_poly::kind_v, type_poly_annotation);
  register_form(P::Pexp_newtype::kind_v, type_newtype_annotation);
}

}  // namespace tavik::Typecore
