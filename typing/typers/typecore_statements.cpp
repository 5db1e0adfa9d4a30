/*
 * Types an expression whose value is discarded and warns when discarding it looks like a mistake.
 * type_statement types it one level deeper, compares levels to spot an expression that never
 * returns, then starts the checks. An arrow type leads to check_partial_leaves, another type to
 * check_statement_at, and a type still unknown postpones the choice through add_delayed_check.
 * These checks report through warnings, while a strict sequence demands unit by unification
 * instead. They share one expanded_head, so types must not change between its uses.
 */
#include "tavik/typing/typers/typecore_statements.h"

#include <functional>

#include "tavik/parsing/location.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/typers/typecore_delayed.h"
#include "tavik/typing/typers/typecore_expr.h"
#include "tavik/typing/typers/typecore_shared.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/primitive.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/stack_check.h"
#include "tavik/utils/warnings.h"

namespace tavik::Typecore {

using namespace Types;
namespace T = Typedtree;
using kind = T::expression_desc::kind_t;

namespace {

// The head of e's type, expanded, for a check that starts on its own. The checks of a statement
// share one expansion instead: the first is handed on, and the later ones are its repetitions
// (expanded_head::again).
type_expr* expanded_type(const T::expression* e) { return Ctype::expand_head(e->exp_env, e->exp_type); }

// Declared early because the partial application checks fall back on it.
void check_statement_at(const T::expression* e, type_expr* ty);

// loc is written only when a constraint is found, so a caller can preset it with a default
// location.
const T::exp_extra* first_constraint(const T::expression* e, Location::t* loc) {
  for (const auto& [extra, at, attrs] : e->exp_extra) {
    (void)attrs;
    if (extra->kind == T::Texp_constraint::kind_v) {
      *loc = at;
      return extra;
    }
  }
  return nullptr;
}

// Warning 5 at every application-like leaf of x's value; at any other leaf (or below a type
// constraint), the statement check of the whole expression e.
void check_partial_leaves(bool statement, const T::expression* e, const T::expression* x) {
  // x moves down to the leaves, where warning 5 is placed, while e stays the whole statement
  // because the fallback check needs it.
  check_stack();
  Location::t at;
  auto other = [&] {
    if (statement) check_statement(e);
  };
  // A written type shows that the value is intended, so `(f x : int -> int)` is not searched for a
  // partial application.
  if (first_constraint(x, &at) != nullptr) return other();
  const T::expression_desc* d = x->exp_desc;
  switch (d->kind) {
    case kind::Texp_let: return check_partial_leaves(statement, e, as<T::Texp_let>(d)->body);
    case kind::Texp_match:
      for (const T::case_* c : as<T::Texp_match>(d)->cases)
        check_partial_leaves(statement, e, c->c_rhs);
      return;
    case kind::Texp_try: {
      auto* t = as<T::Texp_try>(d);
      check_partial_leaves(statement, e, t->exp);
      for (const T::case_* c : t->cases) check_partial_leaves(statement, e, c->c_rhs);
      return;
    }
    case kind::Texp_ifthenelse: {
      auto* i = as<T::Texp_ifthenelse>(d);
      // Without an else the value is unit and not that of the branch, so the expression counts as
      // a leaf itself.
      if (!i->else_exp) return other();
      check_partial_leaves(statement, e, i->then_exp);
      return check_partial_leaves(statement, e, *i->else_exp);
    }
    case kind::Texp_sequence:
      return check_partial_leaves(statement, e, as<T::Texp_sequence>(d)->second);
    case kind::Texp_letexception:
      return check_partial_leaves(statement, e, as<T::Texp_letexception>(d)->body);
    case kind::Texp_open: return check_partial_leaves(statement, e, as<T::Texp_open>(d)->body);
    case kind::Texp_letmodule:
      return check_partial_leaves(statement, e, as<T::Texp_letmodule>(d)->body);
    case kind::Texp_apply:
    case kind::Texp_send:
    case kind::Texp_new:
    case kind::Texp_letop:
      // The warning is placed at the leaf: in `let y = 1 in f y` it points at `f y`, not at the
      // whole let.
      return Location::prerr_warning(x->exp_loc, Warnings::Ignored_partial_application{});
    default: return other();
  }
}

// `ty` is this check's expansion of e's type, `x` the one to repeat for the next check.
void check_partial_now(bool statement, const T::expression* e, const expanded_head& x,
                       type_expr* ty) {
  // An arrow left as the type of a discarded value suggests a missing argument. With any other
  // type, nothing is checked unless the value is used as a statement.
  if (get_desc(ty)->kind == Tarrow::kind_v)
    check_partial_leaves(statement, e, e);
  else if (statement)
    check_statement_at(e, x.again());
}

void check_partial_application_at(bool statement, const T::expression* e, const expanded_head& x,
                                  type_expr* ty) {
  if (get_desc(ty)->kind == Tvar::kind_v) {
    // The variable may still become an arrow or unit while the rest is typed, so the decision
    // waits. The closure keeps only the flag and the node pointer and expands afresh, because x
    // lives in the caller's frame and its head may be outdated by then.
    add_delayed_check([statement, e] {
      const expanded_head later(e->exp_env, e->exp_type);
      check_partial_now(statement, e, later, later.head());
    });
  } else {
    check_partial_now(statement, e, x, x.again());
  }
}

void check_statement_at(const T::expression* e, type_expr* ty) {
  if (auto* c = dyn_as<Tconstr>(get_desc(ty)); c && Path::same(c->path, Predef::path_unit)) return;
  // Still unknown, so there is no ground for a warning; a delayed check whose variable was never
  // bound ends here.
  if (get_desc(ty)->kind == Tvar::kind_v) return;
  // Follows the body down to the expression that yields the value, so `let x = 1 in x + 1` is
  // reported at `x + 1`. Match, try, if and open are not entered, and the warning then covers the
  // whole construct. `continue` restarts the loop, while `break` only leaves the switch and goes
  // on to the warning.
  const T::expression* x = e;
  for (;;) {
    check_stack();
    const T::expression_desc* d = x->exp_desc;
    switch (d->kind) {
      case kind::Texp_let: x = as<T::Texp_let>(d)->body; continue;
      case kind::Texp_sequence: x = as<T::Texp_sequence>(d)->second; continue;
      case kind::Texp_letexception: x = as<T::Texp_letexception>(d)->body; continue;
      case kind::Texp_letmodule: x = as<T::Texp_letmodule>(d)->body; continue;
      default: break;
    }
    // The leaf's location is the default, replaced by that of its first constraint if it has one.
    Location::t at = x->exp_loc;
    first_constraint(x, &at);
    Location::prerr_warning(at, Warnings::Non_unit_statement{});
    return;
  }
}

}  // namespace

const T::expression* type_statement(std::optional<type_expected_explanation> explanation,
                                   const Env::t* env, const Parsetree::expression* sexp) {
  // Variables created while typing the statement get a deeper level than tv, which is made after
  // end_def. A result variable still deeper is tied to nothing outside, as with `raise Exit`,
  // whose type fits anything because it never returns.
  Ctype::begin_def();
  const T::expression* exp = type_exp(env, sexp);
  Ctype::end_def();
  const expanded_head x(env, exp->exp_type);
  type_expr* ty = x.head();
  type_expr* tv = Ctype::newvar();
  if (get_desc(ty)->kind == Tvar::kind_v && get_level(ty) > get_level(tv))
    Location::prerr_warning(final_subexpression(exp)->exp_loc, Warnings::Nonreturning_statement{});
  // Unit is required here, so a mismatch is an error and the warning checks below are skipped.
  if (Clflags::strict_sequence) {
    type_expr* unit = Ctype::instance(Predef::type_unit);
    with_explanation(explanation, [&] { unify_exp(env, exp, unit); });
    return exp;
  }
  // Nothing has changed the graph since ty was expanded (a fresh variable aside).
  if (exp->exp_env == env)
    check_partial_application_at(true, exp, x, x.again());
  else
    check_partial_application(true, exp);
  // Linking tv to ty brings the type down to the outer level. It has to follow the level
  // comparison, which would otherwise find no difference, and the checks that repeat x's
  // expansion.
  Ctype::unify_var(env, tv, ty);
  return exp;
}

void check_statement(const T::expression* e) { check_statement_at(e, expanded_type(e)); }

void check_partial_application(bool statement, const T::expression* e) {
  const expanded_head x(e->exp_env, e->exp_type);
  check_partial_application_at(statement, e, x, x.head());
}

// Where branches exist the first one is taken: `if c then raise Exit else raise Not_found` gives
// `raise Exit`. A match without cases has no branch to enter and is returned itself.
const T::expression* final_subexpression(const T::expression* e) {
  for (;;) {
    check_stack();
    const T::expression_desc* d = e->exp_desc;
    switch (d->kind) {
      case kind::Texp_let: e = as<T::Texp_let>(d)->body; continue;
      case kind::Texp_sequence: e = as<T::Texp_sequence>(d)->second; continue;
      case kind::Texp_try: e = as<T::Texp_try>(d)->exp; continue;
      case kind::Texp_ifthenelse: e = as<T::Texp_ifthenelse>(d)->then_exp; continue;
      case kind::Texp_match: {
        auto* m = as<T::Texp_match>(d);
        if (m->cases.empty()) return e;
        e = m->cases[0]->c_rhs;
        continue;
      }
      case kind::Texp_letmodule: e = as<T::Texp_letmodule>(d)->body; continue;
      case kind::Texp_letexception: e = as<T::Texp_letexception>(d)->body; continue;
      case kind::Texp_open: e = as<T::Texp_open>(d)->body; continue;
      default: return e;
    }
  }
}

// Compares the name of the primitive behind the identifier, not the identifier as written, so an
// ordinary function that shadows it does not match. An application does not match either; its
// function part has to be passed.
bool is_prim(std::string_view name, const T::expression* e) {
  auto* id = dyn_as<T::Texp_ident>(e->exp_desc);
  if (id == nullptr) return false;
  auto* p = dyn_as<Val_primitive>(id->desc->val_kind);
  return p != nullptr && p->prim->name == name;
}

}  // namespace tavik::Typecore
