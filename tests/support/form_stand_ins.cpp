/*
 * The two expression handlers have Typecore type their parts and build the typed node, while the
 * pattern handler hands the whole pattern to a pattern_typer. Results go back through the form's
 * own `record` or `finish`. Handlers are registered as plain functions and carry no state, so the
 * pattern handler finds its typer in a file-level pointer, which registration sets first.
 */
#include "tests/support/form_stand_ins.h"

#include <variant>

#include "tavik/parsing/parsetree.h"
#include "tests/support/type_builder.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/typing/typers/typecore.h"

namespace tavik::test {

namespace {

namespace TC = Typecore;
namespace T = Typedtree;
namespace P = Parsetree;

// Borrowed, and null until constructor patterns are registered; a later registration redirects the
// handler to its own typer.
pattern_typer* stand_in_types = nullptr;

const T::expression* let_stand_in(const TC::expression_form& f) {
  const auto* d = as<P::Pexp_let>(f.sexp->pexp_desc);
  const bool is_rec = d->rec == Asttypes::rec_flag::Rec;
  // Recursion wins over group size: `let rec f = .. and g = ..` gives In_rec, `let x = .. and y =
  // ..` gives In_group, and a lone `let x = ..` gives With_attributes.
  const TC::existential_restriction restriction =
      is_rec                     ? TC::existential_restriction::In_rec
      : d->bindings.size() > 1 ? TC::existential_restriction::In_group
                               : TC::existential_restriction::With_attributes;
  TC::let_result r = TC::type_let(restriction, f.env, d->rec, d->bindings, true);
  const T::expression* body = TC::type_unpacks(nullptr, r.env, r.unpacks, d->body, f.expected);
  if (is_rec) TC::check_recursive_bindings(f.env, r.bindings);
  return f.record(f.node(
      types::arena().make(T::Texp_let{.rec = d->rec, .bindings = r.bindings, .body = body}),
      body->exp_type));
}

const T::expression* match_stand_in(const TC::expression_form& f) {
  const auto* d = as<P::Pexp_match>(f.sexp->pexp_desc);
  // The scrutinee is typed one level deeper so that its own type variables can be generalized
  // after end_def. For an expansive scrutinee, lower_contravariant must run before generalize, or
  // variables in contravariant positions would be generalized too.
  Ctype::begin_def();
  const T::expression* arg = TC::type_exp(f.env, d->exp);
  Ctype::end_def();
  if (!TC::is_nonexpansive(arg)) Ctype::lower_contravariant(f.env, arg->exp_type);
  Ctype::generalize(arg->exp_type);
  TC::typed_cases typed = TC::type_cases(T::pattern_category::Computation, nullptr, f.env,
                                         arg->exp_type, f.expected, true, f.sexp->pexp_loc,
                                         d->cases);
  return f.record(f.node(types::arena().make(T::Texp_match{
                             .exp = arg, .cases = typed.cases, .partial = typed.partial}),
                         Ctype::instance(f.ty_expected)));
}

const T::pattern* pattern_stand_in(const TC::pattern_form& f) {
  if (const auto* c = std::get_if<TC::Counter_example_check>(&f.mode)) {
    std::optional<const T::pattern*> typed =
        stand_in_types->candidate(f.sp, Ctype::instance(f.expected),
                                  *c->info.constructor_table, *c->info.label_table);
    // Any typing error tells the analysis that the candidate does not type.
    if (!typed) throw TC::Error(f.sp->ppat_loc, f.env, TC::Modules_not_allowed{});
    // This path returns before the variable list below, so a counter-example candidate enters no
    // variables here.
    return f.finish(*typed);
  }
  const T::pattern* p = stand_in_types->pattern_of(f.sp, Ctype::instance(f.expected), f.env);
  TC::pattern_variables_t vars = TC::get_pattern_variables();
  // Inserting at the front reverses the order: binding x then y leaves y, x, ahead of the
  // variables already entered.
  for (const T::bound_ident& b : T::pat_bound_idents_full(p))
    vars.insert(vars.begin(), TC::pattern_variable{.var_id = b.id,
                                                   .var_type = b.type,
                                                   .var_loc = b.name.loc,
                                                   .var_is_alias = false,
                                                   .var_attributes = {}});
  TC::set_pattern_variables(std::move(vars));
  return f.finish(p);
}

}  // namespace

void register_let_and_match_stand_ins() {
  TC::register_form(P::Pexp_let::kind_v, let_stand_in);
  TC::register_form(P::Pexp_match::kind_v, match_stand_in);
}

void register_constructor_pattern_stand_ins(pattern_typer& types) {
  stand_in_types = &types;
  TC::register_pattern_form(P::Ppat_construct::kind_v, pattern_stand_in);
}

}  // namespace tavik::test
