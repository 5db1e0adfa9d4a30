/*
 * Every expression is typed by the same route: type_expect sets up the location and warning scope,
 * type_expect_ packs the arguments into an expression_form, and a table indexed by the parse
 * node's kind picks the form typer. The form typer builds its node and either records it or
 * records and unifies it. Type clashes travel outward as Error, and the helpers here add the
 * expression and the explanation on the way if they are not yet set. The table is shared by the
 * whole program, so register_all_forms must run before the first expression is typed.
 */
#include "tavik/typing/typers/typecore_expr.h"

#include <array>

#include "tavik/parsing/builtin_attributes.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/typedtree/zqt_format.h"
#include "tavik/typing/typers/typecore_forms.h"
#include "tavik/typing/typers/typecore_shared.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/typing/types/typing_depth.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Typecore {

namespace P = Parsetree;
namespace T = Typedtree;

namespace {

using kind_t = P::expression_desc::kind_t;

#define TAVIK_TYPECORE_FORM_NAME(C) #C,
// Read with the numeric value of a kind as index, so the constructor list must keep the order of
// kind_t.
constexpr const char* form_names[] = {TAVIK_EXPRESSION_DESC_CONSTRUCTORS(TAVIK_TYPECORE_FORM_NAME)};
#undef TAVIK_TYPECORE_FORM_NAME
constexpr size_t form_count = std::size(form_names);

// Has the signature of a form typer so that it can fill unused slots, which lets the dispatcher
// call through the table without a null test.
const T::expression* expression_form_not_typed(const expression_form& f) {
  Misc::fatal_errorf("Typecore: no typer is registered for the expression form %s",
                     form_names[static_cast<size_t>(f.sexp->pexp_desc->kind)]);
}

// Indexed by the form's kind; filled at start-up.
constinit std::array<form_typer, form_count> form_typers = [] {
  // constinit has the table filled before any dynamic initialiser runs, so a registration made
  // during start-up cannot be overwritten by this default.
  std::array<form_typer, form_count> a;
  a.fill(expression_form_not_typed);
  return a;
}();

}  // namespace

void register_form(kind_t kind, form_typer typer) {
  form_typers[static_cast<size_t>(kind)] = typer;
}

void register_all_forms() {
  // Resetting first means a repeated call ends with the same table, but it also drops anything set
  // earlier through register_form.
  form_typers.fill(expression_form_not_typed);
  register_ident_forms();
  register_function_forms();
  register_control_forms();
  register_construct_forms();
  register_record_forms();
  register_annotation_forms();
  register_object_forms();
}

// ---- Entry points ----

const T::expression* type_exp(const Env::t* env, const P::expression* sexp,
                              std::optional<inlined_record_use> recarg) {
  return type_expect(env, sexp, mk_expected(std::nullopt, Ctype::newvar()), nullptr, recarg);
}

const T::expression* type_expect(const Env::t* env, const P::expression* sexp,
                                 const type_expected& expected,
                                 const enclosing_function* in_function,
                                 std::optional<inlined_record_use> recarg) {
  check_stack();
  // The mark separates entries saved before this call from those its sub-expressions add. If three
  // were added, the three are replaced by one entry for the finished node. When typing throws, the
  // replacement is not reached and the partial entries stay.
  const size_t saved = Zqt_format::saved_types_mark();
  auto dispatch = [&] {
    return type_expect_(env, sexp, expected, in_function,
                        recarg.value_or(inlined_record_use::Inlined_rejected));
  };
  // Without attributes the scope would only save and restore the same settings.
  const T::expression* exp = Typing_depth::located(sexp->pexp_loc, [&] {
    return sexp->pexp_attributes.empty()
               ? dispatch()
               : Builtin_attributes::warning_scope({.ppwarning = false}, sexp->pexp_attributes,
                                                   dispatch);
  });
  Zqt_format::replace_saved_types_since(saved, Zqt_format::Partial_expression{.exp = exp});
  return exp;
}

const T::expression* type_expect_(const Env::t* env, const P::expression* sexp,
                                  const type_expected& expected,
                                  const enclosing_function* in_function,
                                  inlined_record_use recarg) {
  // The form refers to expected without copying it and lives only for this call, so a form typer
  // must not keep it.
  const expression_form f{.env = env,
                          .sexp = sexp,
                          .expected = expected,
                          .ty_expected = expected.ty,
                          .explanation = expected.explanation,
                          .in_function = in_function,
                          .recarg = recarg};
  return form_typers[static_cast<size_t>(sexp->pexp_desc->kind)](f);
}

// ---- Meeting the expected type ----

Location::t proper_exp_loc(const T::expression* e) {
  // The first matching extra in list order wins, and extras of other kinds are passed over.
  for (const auto& [extra, loc, attrs] : e->exp_extra) {
    (void)attrs;
    if (extra->kind == T::exp_extra::kind_t::Texp_constraint ||
        extra->kind == T::exp_extra::kind_t::Texp_coerce)
      return loc;
  }
  return e->exp_loc;
}

void unify_exp(const Env::t* env, const T::expression* e, type_expr* ty) {
  const Location::t loc = proper_exp_loc(e);
  try {
    unify_exp_types(loc, env, e->exp_type, ty);
  } catch (const Error& err) {
    auto* clash = err.err->kind == error::kind_t::Expr_type_clash
                      ? static_cast<const Expr_type_clash*>(err.err.get())
                      : nullptr;
    // A clash that already names an expression comes from further in and is more precise, so it
    // goes on unchanged, as do errors of other kinds.
    if (clash == nullptr || clash->expression.has_value()) throw;
    throw Error(err.loc, err.env,
                Expr_type_clash{.trace = clash->trace,
                                .explanation = clash->explanation,
                                .expression = e->exp_desc});
  }
}

void detail::rethrow_with_explanation(const Error& e, type_expected_explanation x) {
  auto* clash = e.err->kind == error::kind_t::Expr_type_clash
                    ? static_cast<const Expr_type_clash*>(e.err.get())
                    : nullptr;
  // The bare throw passes on the exception being handled, so this may only be called from inside a
  // handler; elsewhere it would end the program.
  if (clash == nullptr || clash->explanation.has_value() || e.loc.ghost()) throw;
  throw Error(e.loc, e.env,
              Expr_type_clash{
                  .trace = clash->trace, .explanation = x, .expression = clash->expression});
}

// ---- The node being typed ----

const T::expression* expression_form::node(const T::expression_desc* desc, type_expr* ty) const {
  return Typing_arena::current().make(T::expression{.exp_desc = desc,
                                                    .exp_loc = sexp->pexp_loc,
                                                    .exp_extra = {},
                                                    .exp_type = ty,
                                                    .exp_env = env,
                                                    .exp_attributes = sexp->pexp_attributes});
}

const T::expression* expression_form::record(const T::expression* e) const { return re(e); }

const T::expression* expression_form::record_and_check(const T::expression* e) const {
  // The instance is taken before e is recorded, and e is recorded before unification, so a clash
  // still leaves e among the saved typed parts.
  type_expr* ty = Ctype::instance(ty_expected);
  re(e);
  with_explanation(explanation, [&] { unify_exp(env, e, ty); });
  return e;
}

}  // namespace tavik::Typecore
