/*
 * Derives provisional types from untyped syntax and refuses recursive definitions that cannot be
 * evaluated. type_approx walks an expression and approx_type a written type; both recurse on
 * structure, share the arrow and tuple builders, and fall back to a fresh variable where they read
 * nothing more from the syntax. The two meet at constraints and coercions, where unify_exp_types
 * merges what the expression shows with what is written. The check functions work on typed trees,
 * so they belong after typing; they leave the verdict to Rec_check and turn a refusal into a
 * located error.
 */
#include "tavik/typing/typers/typecore_recursive.h"

#include "tavik/parsing/parsetree.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/env/env_lookup.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/typing/typers/rec_check.h"
#include "tavik/typing/typers/typecore_errors.h"
#include "tavik/typing/typers/typecore_shared.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Typecore {

using namespace Types;
namespace P = Parsetree;
namespace T = Typedtree;

namespace {

bool is_optional_label(const Asttypes::arg_label* l) {
  return l->kind == Asttypes::Optional::kind_v;
}

// The parameter of an arrow whose written parameter is not looked at.
type_expr* approx_parameter(const Asttypes::arg_label* l) {
  // Inside a function an optional parameter has an option type, so the open variable is wrapped:
  // `fun ?x -> 1` is approximated as `?x:'a option -> 'b`.
  return is_optional_label(l) ? type_option(Ctype::newvar()) : Ctype::newvar();
}

type_expr* approx_arrow(const Asttypes::arg_label* l, type_expr* res) {
  return Ctype::newty(
      make_desc(Tarrow{.label = l, .arg = approx_parameter(l), .res = res, .commu = commu_ok}));
}

template <class Items, class F>
type_expr* approx_tuple(const Items& items, F approx) {
  std::vector<type_expr*> types;
  for (const auto* x : items) types.push_back(approx(x));
  return Ctype::newty(make_desc(Ttuple{.types = Typing_arena::current().make_list(types)}));
}

}  // namespace

type_expr* approx_type(const Env::t* env, const P::core_type* t) {
  check_stack();
  const P::core_type_desc* d = t->ptyp_desc;
  const auto approx = [env](const P::core_type* t) { return approx_type(env, t); };
  switch (d->kind) {
    case P::Ptyp_arrow::kind_v: {
      // Only the result is followed, so `int -> string -> bool` becomes `'a -> 'b -> bool`: the
      // arity and the final type survive.
      const auto* a = as<P::Ptyp_arrow>(d);
      return approx_arrow(a->label, approx_type(env, a->res));
    }
    case P::Ptyp_tuple::kind_v: return approx_tuple(as<P::Ptyp_tuple>(d)->types, approx);
    case P::Ptyp_constr::kind_v: {
      const auto* c = as<P::Ptyp_constr>(d);
      // The lookup passes use as false because this is only a preview of the constraint. The arity
      // test below guards the node: `(int, string) list` has two arguments for an arity of one and
      // becomes a fresh variable, not an ill-formed constructor.
      const auto [path, decl] = Env::lookup_type(c->lid.loc, c->lid.txt, env, /*use=*/false);
      // A wrong arity is reported when the constraint itself is typed.
      if (static_cast<int>(c->args.size()) != decl->type_arity) return Ctype::newvar();
      std::vector<type_expr*> args;
      for (const P::core_type* a : c->args) args.push_back(approx_type(env, a));
      return Ctype::newconstr(path, Typing_arena::current().make_list(args));
    }
    case P::Ptyp_poly::kind_v: return approx_type(env, as<P::Ptyp_poly>(d)->type);
    // Written type variables end here too, each occurrence with its own variable: `'a * 'a` gives
    // two unrelated ones, and the sharing is not recorded.
    default: return Ctype::newvar();
  }
}

type_expr* type_approx(const Env::t* env, const P::expression* e) {
  check_stack();
  const P::expression_desc* d = e->pexp_desc;
  const auto approx = [env](const P::expression* e) { return type_approx(env, e); };
  switch (d->kind) {
    case P::Pexp_let::kind_v: return type_approx(env, as<P::Pexp_let>(d)->body);
    case P::Pexp_fun::kind_v: {
      const auto* f = as<P::Pexp_fun>(d);
      return approx_arrow(f->label, type_approx(env, f->body));
    }
    case P::Pexp_function::kind_v: {
      const auto& cases = as<P::Pexp_function>(d)->cases;
      if (cases.empty()) return Ctype::newvar();
      // The first case stands for them all, since the cases of a function must agree on their
      // result type.
      return approx_arrow(constant_node<Asttypes::Nolabel>(), type_approx(env, cases[0]->pc_rhs));
    }
    case P::Pexp_match::kind_v: {
      const auto& cases = as<P::Pexp_match>(d)->cases;
      // An empty case list has no right-hand side to read, so it must be tested before cases[0].
      return cases.empty() ? Ctype::newvar() : type_approx(env, cases[0]->pc_rhs);
    }
    case P::Pexp_try::kind_v: return type_approx(env, as<P::Pexp_try>(d)->exp);
    case P::Pexp_tuple::kind_v: return approx_tuple(as<P::Pexp_tuple>(d)->exps, approx);
    case P::Pexp_ifthenelse::kind_v: return type_approx(env, as<P::Pexp_ifthenelse>(d)->then_exp);
    case P::Pexp_sequence::kind_v: return type_approx(env, as<P::Pexp_sequence>(d)->second);
    case P::Pexp_constraint::kind_v: {
      const auto* c = as<P::Pexp_constraint>(d);
      // The unification carries the annotation into the expression's shape: for `(fun x -> x : int
      // -> int)`, `'a -> 'b` meets `'c -> int` and `'b` becomes int.
      type_expr* ta = type_approx(env, c->exp);
      type_expr* tt = approx_type(env, c->type);
      unify_exp_types(e->pexp_loc, env, ta, tt);
      return tt;
    }
    case P::Pexp_coerce::kind_v: {
      const auto* c = as<P::Pexp_coerce>(d);
      // The expression is matched with the source type only, because the target of a coercion may
      // legitimately differ from it. Without a written source, ts is a fresh variable and adds no
      // constraint.
      type_expr* ta = type_approx(env, c->exp);
      type_expr* ts = c->from ? approx_type(env, *c->from) : Ctype::newvar();
      type_expr* tt = approx_type(env, c->to);
      unify_exp_types(e->pexp_loc, env, ta, ts);
      return tt;
    }
    default: return Ctype::newvar();
  }
}

void check_recursive_bindings(const Env::t* env,
                              const arena_list<const T::value_binding*>& bindings) {
  // Collected once for the whole group, because each right-hand side is checked against all the
  // names, its own included.
  const std::vector<const Ident::t*> ids = T::let_bound_idents(bindings);
  for (const T::value_binding* vb : bindings)
    if (!Rec_check::is_valid_recursive_expression(ids, vb->vb_expr))
      throw Error(vb->vb_expr->exp_loc, env, Illegal_letrec_expression{});
}

void check_recursive_class_bindings(const Env::t* env, const std::vector<const Ident::t*>& ids,
                                    const std::vector<const T::class_expr*>& exprs) {
  for (const T::class_expr* ce : exprs)
    if (!Rec_check::is_valid_class_expr(ids, ce))
      throw Error(ce->cl_loc, env, Illegal_class_expression{});
}

}  // namespace tavik::Typecore
