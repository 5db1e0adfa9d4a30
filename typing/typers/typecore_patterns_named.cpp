/*
 * Types the pattern forms that depend on a named thing: constructors, polymorphic-variant tags,
 * records, aliases and type abbreviations. A registered handler receives a pattern_form, solves
 * the type constraints of its node, types sub-patterns through f.sub and passes the built node to
 * a continuation, so a later failure can come back to an earlier choice. Constructors, record
 * fields and aliases are solved between begin_def and end_def, and generalized after end_def. The
 * environment travels by reference because solving can extend it for the sub-patterns that follow.
 * Variant tags keep their row in a cell that finalize_variants fills in later, and build_as_type
 * derives an alias variable's type from the typed pattern below it.
 */
#include "tavik/typing/typers/typecore_patterns_named.h"

#include <algorithm>
#include <string>
#include <tuple>

#include "tavik/parsing/builtin_attributes.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/longident.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_instance_poly.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_limited.h"
#include "tavik/typing/declarations/parmatch_exhaust.h"
#include "tavik/typing/env/env_add.h"
#include "tavik/typing/env/env_lookup.h"
#include "tavik/typing/printing/printtyp_types.h"
#include "tavik/typing/typers/typecore_disambiguate.h"
#include "tavik/typing/typers/typecore_shared.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"
#include "tavik/utils/misc_cleanup.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"
#include "tavik/utils/warnings.h"

namespace tavik::Typecore {

namespace {

namespace P = Parsetree;
namespace T = Typedtree;
using Typing_arena::arena;

}  // namespace

// ---- Constructor patterns ----

std::pair<std::vector<type_expr*>, constructor_annotation> solve_constructor_annotation(
    const Env::t*& env, const arena_list<Asttypes::loc<arena_string>>& names,
    const P::core_type* sty, std::vector<type_expr*> ty_args,
    const std::vector<type_expr*>& existentials) {
  // The names stand for the constructor's existentials. Entering one yields a new environment that
  // replaces env at once, so the annotation translated below, and the caller afterwards, see the
  // local types.
  std::vector<Asttypes::loc<const Ident::t*>> ids;
  ids.reserve(names.size());
  for (const Asttypes::loc<arena_string>& name : names) {
    const Types::type_declaration* decl = Ctype::new_local_type(name.loc);
    auto [id, env2] = Env::enter_type(get_gadt_equations_level(), name.txt.view(), decl, env);
    env = env2;
    ids.push_back({id, name.loc});
  }
  // The annotation is translated one level in and its structure generalized after leaving. Of the
  // two instances, ty1 is spent on unification with the constructor's own argument types, while
  // ty2 supplies the types handed back for the sub-patterns, which therefore follow the annotation
  // as written.
  Ctype::begin_def();
  auto [cty, ty, force] = Typetexp::transl_simple_type_delayed(env, sty);
  Ctype::end_def();
  Ctype::generalize_structure(ty);
  push_pending_variable_binding(std::move(force));
  type_expr* ty1 = Ctype::instance(ty);
  type_expr* ty2 = Ctype::instance(ty);
  // An annotated argument contributes at least one sub-pattern, so a constructor of arity 0 fails
  // the count check in type_construct_pat before getting here.
  TAVIK_ASSERT(!ty_args.empty());
  if (ty_args.size() == 1) {
    unify_pat_types(std::nullopt, cty->ctyp_loc, env, ty1, ty_args[0]);
    ty_args = {ty2};
  } else {
    // With several arguments the annotation has to describe them as one tuple. For argument types
    // [a, b] and the annotation int * string, a * b is unified with ty1 and the returned list
    // becomes [int, string].
    unify_pat_types(std::nullopt, cty->ctyp_loc, env, ty1,
                    Ctype::newty(Types::make_desc(Types::Ttuple{.types = arena().make_list(ty_args)})));
    // Expanding the head exposes the tuple even if the annotation names an abbreviation for it.
    // The assert relies on the unification just above, which made the other instance of the same
    // type equal to a tuple.
    const auto* tuple = dyn_as<Types::Ttuple>(Types::get_desc(Ctype::expand_head(env, ty2)));
    TAVIK_ASSERT(tuple);
    ty_args.assign(tuple->types.begin(), tuple->types.end());
  }
  // Names and existentials must pair up one to one, in whatever order. Names a and b with
  // existentials resolved to a and a fail on the second a, already erased from pending; names a
  // and b with the single existential a leave b pending and fail after the loop. The full list
  // stays in all because the error reports every name.
  if (!ids.empty()) {
    std::vector<const Ident::t*> pending;
    for (const auto& id : ids) pending.push_back(id.txt);
    std::vector<const Ident::t*> all = pending;
    for (type_expr* ex : existentials) {
      const auto* c = dyn_as<Types::Tconstr>(Types::get_desc(ex));
      // An existential counts as named only if unification turned it into an argumentless type
      // constructor whose path is a plain identifier. One that is still a variable, or became
      // something like int list, takes the end iterator and is rejected.
      const auto* p = c && c->args.empty() ? dyn_as<Path::Path_ident>(c->path) : nullptr;
      auto it = p ? std::find(pending.begin(), pending.end(), p->ident) : pending.end();
      if (it == pending.end())
        throw Error(cty->ctyp_loc, env, Unbound_existential{.existentials = all, .type = ty});
      pending.erase(it);
    }
    if (!pending.empty())
      throw Error(cty->ctyp_loc, env, Unbound_existential{.existentials = all, .type = ty});
  }
  return {std::move(ty_args), {arena().make_list(ids), cty}};
}

// Instantiates the constructor, unifies its result type with the expected type and returns the
// argument types that result. Argument and result types come from one instantiation, so what the
// unification learns about the result reaches the arguments too. env may come back extended with
// abstract existentials, named local types or equations.
std::pair<std::vector<type_expr*>, std::optional<constructor_annotation>> solve_Ppat_construct(
    refine_t refine, const Env::t*& env, const Location::t& loc,
    const Types::constructor_description* constr,
    std::optional<existential_restriction> no_existentials,
    const std::optional<written_constructor_annotation>& annotation, type_expr* expected) {
  // A generalized constructor first has its head matched with the expected type, on a separate
  // instance and before the new level opens.
  if (constr->cdesc_generalized)
    unify_head_only(refine, loc, env, Ctype::instance(expected), constr);
  Ctype::begin_def();
  expected = Ctype::instance(expected);
  // GADT equations are allowed where existentials are, recursive ones not.
  const refine_t unify_refine =
      !refine && !no_existentials && constr->cdesc_generalized ? refine_t{false} : refine;
  auto unify_res = [&](type_expr* ty_res) {
    return unify_pat_types_return_equated_pairs(unify_refine, loc, env, ty_res, expected);
  };
  // Read once, so that the abstract existentials and the variables lowered further down use the
  // same level.
  const int level = get_gadt_equations_level();
  std::vector<type_expr*> ty_args;
  type_expr* ty_res = nullptr;
  std::optional<Btype::Node_pairs::t> pairs;
  std::optional<constructor_annotation> typed_annotation;
  // Without written names the existentials become abstract types immediately. With names they must
  // stay flexible variables, because solve_constructor_annotation unifies them with the named
  // local types and then checks that each one was reached.
  if (!annotation) {
    std::tie(ty_args, ty_res, std::ignore) = Ctype::instance_constructor(
        Ctype::Make_existentials_abstract{.env = &env, .scope = level}, constr);
    pairs.emplace(unify_res(ty_res));
  } else {
    const auto& [names, sty] = *annotation;
    const Ctype::existential_treatment treatment =
        names.empty() ? Ctype::existential_treatment(
                            Ctype::Make_existentials_abstract{.env = &env, .scope = level})
                      : Ctype::existential_treatment(Ctype::Keep_existentials_flexible{});
    std::vector<type_expr*> existentials;
    std::tie(ty_args, ty_res, existentials) = Ctype::instance_constructor(treatment, constr);
    // The result is unified before the annotation is solved, so the annotation is checked against
    // argument types that already reflect the expected type.
    pairs.emplace(unify_res(ty_res));
    auto [args, typed] = solve_constructor_annotation(env, names, sty, ty_args, existentials);
    ty_args = std::move(args);
    typed_annotation = typed;
  }
  // This has to happen before the level is closed and the types generalized, since it changes the
  // levels of the variables in ty_res that generalization looks at.
  if (!constr->cdesc_existentials.empty()) Ctype::lower_variables_only(env, level, ty_res);
  Ctype::end_def();
  Ctype::generalize_structure(expected);
  Ctype::generalize_structure(ty_res);
  for (type_expr* t : ty_args) Ctype::generalize_structure(t);
  // In principal mode the pairs equated by the unification are inspected. Their structure is
  // generalized first, since a pair passes only if both sides are then fully generic; otherwise
  // the match relied on type information that was not yet settled. One offending pair is enough,
  // so the loop stops after the first warning.
  if (Clflags::principal && !refine) {
    for (const auto& [t1, t2] : pairs->pairs) {
      Ctype::generalize_structure(t1);
      Ctype::generalize_structure(t2);
      if (Ctype::fully_generic(t1) && Ctype::fully_generic(t2)) continue;
      Location::prerr_warning(
          loc, Warnings::Not_principal{
                   .what = Format::asprintf("typing this pattern requires considering@ %a@ and@ "
                                            "%a@ as equal.@,But the knowledge of these types",
                                            Printtyp::type_expr, t1, Printtyp::type_expr, t2)});
      break;
    }
  }
  return {std::move(ty_args), typed_annotation};
}

namespace {

// While splitting counter-examples inside an or-pattern that is not split, a generalised
// constructor cannot be typed once for both sides.
bool must_backtrack_on_gadt(const pattern_mode& mode) {
  const auto* c = std::get_if<Counter_example_check>(&mode);
  return c && c->info.splitting.kind == splitting_mode::kind_t::Refine_alternatives &&
         c->info.splitting.inside_nonsplit_or;
}

// A pattern standing for a constructor's inline record may not be constrained.
void check_inlined_record_argument(const Env::t* env, const P::pattern* p) {
  // The constraint may sit below aliases and or-patterns: in C ((r : t) as x) the walk goes
  // through the alias and throws at the inner constraint. Other forms end the walk.
  check_stack();
  if (const auto* o = dyn_as<P::Ppat_or>(p->ppat_desc)) {
    check_inlined_record_argument(env, o->left);
    check_inlined_record_argument(env, o->right);
  } else if (const auto* a = dyn_as<P::Ppat_alias>(p->ppat_desc)) {
    check_inlined_record_argument(env, a->pat);
  } else if (p->ppat_desc->kind == P::Ppat_constraint::kind_v) {
    throw Error(p->ppat_loc, env, Inlined_record_escape{});
  }
}

// Works in a fixed order: find a hint in the expected type, choose the constructor, reject
// forbidden existentials, split the written argument into sub-patterns, compare their number with
// the arity, solve the types and only then type the arguments.
const T::pattern* type_construct_pat(const pattern_form& f) {
  const auto* d = as<P::Ppat_construct>(f.sp->ppat_desc);
  const Location::t& loc = f.sp->ppat_loc;
  const Asttypes::loc<const Longident::t*>& lid = d->lid;
  std::optional<choice_expected> hint;
  // A known variant type gives a hint that steers the choice between constructors of the same
  // name. A type that is certainly not a variant is an error right away, and the remaining case, a
  // type not yet known, leaves the hint empty.
  const concrete_variant variant = extract_concrete_variant(f.env, f.expected);
  if (const auto* c = std::get_if<Concrete_variant>(&variant))
    hint = choice_expected{c->path, c->decl_path, is_principal(f.expected)};
  else if (std::holds_alternative<No_variant>(variant))
    throw Error(loc, f.env,
                Wrong_expected_kind{.sort = wrong_kind_sort_of_constructor(lid.txt),
                                    .context = {.kind = wrong_kind_context::kind_t::Pattern,
                                                .explanation = std::nullopt},
                                    .expected = f.expected});

  const Types::constructor_description* constr = nullptr;
  // In counter-example mode a simple name is resolved through the table that comes with the mode,
  // and must be present there. A qualified name goes through the ordinary lookup even in this
  // mode.
  const auto* counter = std::get_if<Counter_example_check>(&f.mode);
  if (const auto* s = dyn_as<Longident::Lid_simple>(lid.txt); counter && s) {
    const auto* found = counter->info.constructor_table->find_opt(std::string(s->name.view()));
    TAVIK_ASSERT(found);
    constr = *found;
  } else {
    const constructor_choice::lookup_result candidates = Env::lookup_all_constructors(
        lid.loc, Env::constructor_usage::Constr_pattern, lid.txt, f.env);
    constr = wrap_disambiguate(
        "This variant pattern is expected to have", type_expected{f.expected, std::nullopt}, [&] {
          return Constructor_choice.disambiguate(std::nullopt, std::nullopt,
                                                 Env::constructor_usage::Constr_pattern, lid,
                                                 f.env, hint, candidates);
        });
  }
  // Thrown before solve_Ppat_construct runs, so the constructor has not yet been unified with the
  // expected type when control goes back.
  if (constr->cdesc_generalized && must_backtrack_on_gadt(f.mode)) throw Need_backtrack();
  if (f.no_existentials && !constr->cdesc_existentials.empty()) {
    std::vector<std::string> names;
    for (type_expr* ex : constr->cdesc_existentials)
      names.push_back(Ctype::existential_name(constr, ex));
    throw Error(loc, f.env,
                Unexpected_existential{.restriction = *f.no_existentials,
                                       .constructor = std::string(constr->cdesc_name.view()),
                                       .existentials = std::move(names)});
  }

  const int arity = constr->cdesc_arity;
  std::optional<const P::pattern*> sarg;
  std::optional<written_constructor_annotation> annotation;
  // The annotation is split off when names are given or the arity exceeds 1. C (x : t) with arity
  // 1 and no names keeps the constraint as an ordinary sub-pattern, while C ((x, y) : t) with
  // arity 2 is stripped to the tuple so that it can be spread below. Names without a constraint
  // have nothing to bind to and are an error.
  if (d->arg) {
    const auto& [names, q] = *d->arg;
    const auto* c = dyn_as<P::Ppat_constraint>(q->ppat_desc);
    if (c && (!names.empty() || arity > 1)) {
      sarg = c->pat;
      annotation.emplace(names, c->type);
    } else if (names.empty()) {
      sarg = q;
    } else {
      throw Error(q->ppat_loc, f.env, Missing_type_constraint{});
    }
  }
  small_vector<const P::pattern*, 4> sargs;
  // Turns one written argument into arity many sub-patterns where the form allows it. (a, b) gives
  // two for arity 2 but stays one tuple pattern for arity 1, unless explicit_arity is set. A
  // wildcard gives three references to the same node for arity 3, and none, with a warning, for an
  // unannotated arity 0. Anything else counts as one and is left to the count check.
  if (sarg) {
    const P::pattern* sp = *sarg;
    if (const auto* t = dyn_as<P::Ppat_tuple>(sp->ppat_desc);
        t && (arity > 1 || Builtin_attributes::explicit_arity(f.sp->ppat_attributes))) {
      sargs.assign(t->pats.begin(), t->pats.end());
    } else if (sp->ppat_desc->kind == P::Ppat_any::kind_v && arity == 0 && !annotation) {
      Location::prerr_warning(sp->ppat_loc, Warnings::Wildcard_arg_to_constant_constr{});
    } else if (sp->ppat_desc->kind == P::Ppat_any::kind_v && arity > 1) {
      for (int i = 0; i < arity; ++i) sargs.push_back(sp);
    } else {
      sargs.push_back(sp);
    }
  }
  if (Builtin_attributes::warn_on_literal_pattern(constr->cdesc_attributes)) {
    auto it = std::find_if(sargs.begin(), sargs.end(), has_literal_pattern);
    if (it != sargs.end())
      Location::prerr_warning((*it)->ppat_loc, Warnings::Fragile_literal_pattern{});
  }
  // Must come before the arguments are typed: go indexes the argument types by sub-pattern
  // position, so the two lengths have to agree.
  if (static_cast<int>(sargs.size()) != arity)
    throw Error(loc, f.env,
                Constructor_arity_mismatch{
                    .lid = lid.txt, .expected = arity, .given = static_cast<int>(sargs.size())});

  auto [ty_args, typed_annotation] =
      solve_Ppat_construct(f.refine(), f.env, loc, constr, f.no_existentials, annotation, f.expected);
  // Both the split arguments and the argument as written are checked. In C (type a) (r : t) the
  // constraint was already stripped from sargs, so only the written form still shows it.
  if (constr->cdesc_inlined) {
    for (const P::pattern* p : sargs) check_inlined_record_argument(f.env, p);
    if (d->arg) check_inlined_record_argument(f.env, d->arg->second);
  }
  // One result list is shared by the nested continuations below; build reads it when the last
  // argument is done.
  small_vector<const T::pattern*, 4> done;
  done.reserve(sargs.size());
  // The arguments typed left to right, the node built by the last continuation.
  struct arguments {
    const pattern_form& f;
    const small_vector<const P::pattern*, 4>& sargs;
    const std::vector<type_expr*>& tys;
    small_vector<const T::pattern*, 4>& done;
    function_ref<const T::pattern*()> build;
    // Typing argument i+1 happens inside the continuation of argument i, so a failure there can
    // make f.sub try another alternative for i and call the continuation again. With two
    // arguments, a second result for argument 0 may find both slots filled; both are popped before
    // it is pushed.
    const T::pattern* go(size_t i) const {
      if (i == sargs.size()) return build();
      return f.sub(pattern_category::Value, f.mode, sargs[i], tys[i], [&](const T::pattern* p) {
        // An earlier alternative of this one whose rest failed left its result behind.
        while (done.size() > i) done.pop_back();
        done.push_back(p);
        return go(i + 1);
      });
    }
  };
  const auto annot = typed_annotation;
  // The lambda is a temporary that lives until the end of this full expression. The call to go(0)
  // has to stay part of it, because build only refers to the lambda and does not own it.
  return arguments{f, sargs, ty_args, done, [&] {
                     return f.finish(f.node(arena().make(T::Tpat_construct{
                                                .lid = lid,
                                                .desc = constr,
                                                .args = arena().make_list(done),
                                                .existentials = annot}),
                                            Ctype::instance(f.expected)));
                   }}
      .go(0);
}

}  // namespace

// ---- Polymorphic-variant patterns ----

std::tuple<std::vector<type_expr*>, const Types::row_desc*, type_expr*> solve_Ppat_variant(
    refine_t refine, const Location::t& loc, const Env::t*& env, Asttypes::label tag,
    bool no_arg, type_expr* expected) {
  // Describes the tag as a row with a single field. A tag without argument gives a constant field
  // and no argument types; a tag with one gives a fresh generic variable, which is returned as the
  // type for the argument pattern.
  std::vector<type_expr*> arg_types;
  if (!no_arg) arg_types.push_back(Btype::newgenvar());
  const interned_string name(tag.view());
  const auto fields = arena().make_list(std::vector<std::pair<interned_string, const Types::row_field*>>{
      {name, Types::rf_either(std::nullopt, no_arg, arena().make_list(arg_types), true)}});
  // The same field list goes into two rows. This one has a generic row variable to match the
  // generic instance of the expected type; the returned one has an ordinary fresh variable and
  // ends up in the pattern's row cell.
  const Types::row_desc* row =
      Types::create_row(fields, Btype::newgenvar(), false, std::nullopt, std::nullopt);
  type_expr* expected_ty = Ctype::generic_instance(expected);
  // The reserved tag skips unification, so the expected type never gains it as a field.
  if (tag.view() != Parmatch::private_tag_name)
    unify_pat_types(refine, loc, env, Btype::newgenty(Types::make_desc(Types::Tvariant{.row = row})),
                    expected_ty);
  return {std::move(arg_types),
          Types::create_row(fields, Ctype::newvar(), false, std::nullopt, std::nullopt),
          Ctype::instance(expected_ty)};
}

namespace {

const T::pattern* type_variant_pat(const pattern_form& f) {
  const auto* d = as<P::Ppat_variant>(f.sp->ppat_desc);
  // The reserved tag is accepted only when the form is not being typed in ordinary mode.
  TAVIK_ASSERT(d->tag.view() != Parmatch::private_tag_name || !f.ordinary());
  std::vector<type_expr*> arg_types;
  const Types::row_desc* row = nullptr;
  type_expr* pat_ty = nullptr;
  std::tie(arg_types, row, pat_ty) =
      solve_Ppat_variant(f.refine(), f.sp->ppat_loc, f.env, d->tag, !d->arg, f.expected);
  // The row is stored in a mutable cell rather than directly in the node, so that finalize_variant
  // can replace it once the pattern's type is settled.
  auto build = [&](std::optional<const T::pattern*> arg) {
    return f.finish(f.node(arena().make(T::Tpat_variant{
                               .tag = d->tag,
                               .arg = arg,
                               .row = arena().make(T::row_cell{.contents = row})}),
                           pat_ty));
  };
  // An argument type is returned exactly when the pattern has an argument, so the two conditions
  // agree and the fall-through handles the constant tag.
  if (d->arg && arg_types.size() == 1)
    return f.sub(pattern_category::Value, f.mode, *d->arg, arg_types[0],
                 [&](const T::pattern* p) { return build(p); });
  return build(std::nullopt);
}

}  // namespace

void finalize_variant(const T::pattern* pat, Asttypes::label tag,
                      std::optional<const T::pattern*> arg, T::row_cell* cell) {
  // The row is read from the pattern's type as it stands now, after other patterns may have
  // refined it, and replaces the provisional one in the cell. A field that is no longer in the
  // either state is already decided and needs nothing more.
  const auto* v =
      dyn_as<Types::Tvariant>(Types::get_desc(Ctype::expand_head(pat->pat_env, pat->pat_type)));
  TAVIK_ASSERT(v);
  const Types::row_desc* row = v->row;
  cell->contents = row;
  const Types::row_field* field = Types::get_row_field(interned_string(tag.view()), row);
  const Types::row_field_view view = Types::row_field_repr(field);
  const auto* either = std::get_if<Types::Row_either>(&view);
  if (!either) return;
  // In a row that is still open, a tag with consistent argument information is made definitely
  // present. A constant tag must carry no argument types here, since a field can hold both claims
  // at once.
  if (either->is_constant && either->arg_types.empty() && !Types::row_closed(row)) {
    Types::link_row_field_ext(field, Types::rf_present(std::nullopt));
  } else if (!either->is_constant && !either->arg_types.empty() && !Types::row_closed(row)) {
    // The field takes the first argument type, and then the argument pattern is unified with the
    // whole list, which makes all the types equal. With types [a, b] the field is present with a,
    // and a and b both end up equal to the argument's type.
    Types::link_row_field_ext(field, Types::rf_present(either->arg_types[0]));
    TAVIK_ASSERT(arg.has_value());
    const Env::t* env = (*arg)->pat_env;
    for (type_expr* t : either->arg_types) unify_pat(std::nullopt, env, *arg, t);
  } else if (either->matched && !Btype::has_fixed_explanation(row)) {
    Types::link_row_field_ext(field,
                              Types::rf_either(std::nullopt, either->is_constant, {}, false));
  }
}

void finalize_variants(const T::pattern* p) {
  T::iter_general_pattern(
      [](const T::pattern* q) {
        // Tag nodes made by build_or_pat share one cell and one type, so several visits may write
        // the same cell.
        if (const auto* v = dyn_as<T::Tpat_variant>(q->pat_desc))
          finalize_variant(q, v->tag, v->arg, v->row);
      },
      p);
}

// ---- Record patterns ----

type_expr* solve_Ppat_record_field(refine_t refine, const Location::t& loc, const Env::t*& env,
                                   const Types::label_description* label,
                                   const Asttypes::loc<const Longident::t*>& lid,
                                   type_expr* record_ty) {
  // The label is instantiated with its argument and record types sharing parameters, so unifying
  // the record side fills in the argument side. For the label contents of 'a ref and an expected
  // int ref, the returned type is int.
  Ctype::begin_def();
  auto [vars, ty_arg, ty_res] = Ctype::instance_label(false, label);
  (void)vars;
  try {
    unify_pat_types(refine, loc, env, ty_res, Ctype::instance(record_ty));
  } catch (const Error& e) {
    // Only a type clash is restated, as a mismatch on the label and at the label's location,
    // keeping its trace. Other errors pass through. The kind test is also what makes the
    // static_cast valid.
    if (e.err->kind != error::kind_t::Pattern_type_clash) throw;
    throw Error(lid.loc, env,
                Label_mismatch{.lid = lid.txt,
                               .trace = static_cast<const Pattern_type_clash&>(*e.err).trace});
  }
  Ctype::end_def();
  Ctype::generalize_structure(ty_res);
  Ctype::generalize_structure(ty_arg);
  return ty_arg;
}

namespace {

using typed_field = labelled<const T::pattern*>;
using written_field = labelled<const P::pattern*>;

const T::pattern* type_record_pat(const pattern_form& f) {
  const auto* d = as<P::Ppat_record>(f.sp->ppat_desc);
  const Location::t& loc = f.sp->ppat_loc;
  // as_type_of_record later reads the first field to reach the record's full label list, so a
  // record pattern without fields could not be handled there.
  TAVIK_ASSERT(!d->fields.empty());
  std::optional<choice_expected> hint;
  type_expr* record_ty = nullptr;
  const concrete_record record = extract_concrete_record(f.env, f.expected);
  if (const auto* c = std::get_if<Concrete_record>(&record)) {
    hint = choice_expected{c->path, c->decl_path, is_principal(f.expected)};
    // A known record type provides both the hint for label lookup and the type the fields are
    // checked against.
    record_ty = Ctype::generic_instance(f.expected);
  } else if (std::holds_alternative<Unknown_record>(record)) {
    // With nothing known, the fields all unify with this one variable, so the first label typed
    // fixes the record type for the others.
    record_ty = Ctype::newvar();
  } else {
    throw Error(loc, f.env,
                Wrong_expected_kind{.sort = wrong_kind_sort::Record,
                                    .context = {.kind = wrong_kind_context::kind_t::Pattern,
                                                .explanation = std::nullopt},
                                    .expected = f.expected});
  }
  // Called with a label that has already been resolved. The field's pattern is typed against the
  // label's argument type, and the remaining fields are typed inside k.
  auto type_field = [&](const written_field& w,
                        function_ref<const T::pattern*(typed_field)> k) -> const T::pattern* {
    type_expr* ty_arg = solve_Ppat_record_field(f.refine(), loc, f.env, w.label, w.lid, record_ty);
    return f.sub(pattern_category::Value, f.mode, w.payload, ty_arg,
                 [&](const T::pattern* p) { return k(typed_field{w.lid, w.label, p}); });
  };
  auto make_record_pat = [&](std::vector<typed_field>& fields) {
    check_recordpat_labels<const T::pattern*>(loc, std::span<const typed_field>(fields),
                                              d->closed);
    std::vector<std::tuple<Asttypes::loc<const Longident::t*>, const Types::label_description*,
                           const T::pattern*>>
        triples;
    triples.reserve(fields.size());
    for (const typed_field& t : fields) triples.emplace_back(t.lid, t.label, t.payload);
    return f.node(arena().make(T::Tpat_record{.fields = arena().make_list(triples),
                                              .closed = d->closed}),
                  Ctype::instance(record_ty));
  };
  const written_labels<const P::pattern*> written(d->fields.data(), d->fields.size());
  using R = const T::pattern*;
  // Here finish runs inside the field continuation, so a failure in the rest of the pattern can
  // still return to alternatives within the fields.
  if (const auto* counter = std::get_if<Counter_example_check>(&f.mode)) {
    auto k = [&](std::vector<typed_field>& fields) {
      return f.finish(f.solve_expected(make_record_pat(fields)));
    };
    return type_label_a_list<const P::pattern*, typed_field, R>(
        counter->info.label_table, loc, false, f.env, Env::label_usage::Label_read, type_field,
        hint, written, k);
  }
  // In ordinary mode the record node is completed inside the disambiguation wrapper, but
  // solve_expected and finish are called after it. Errors from the rest of the pattern are
  // therefore not reported as problems with choosing the labels.
  const T::pattern* p = wrap_disambiguate(
      "This record pattern is expected to have", type_expected{f.expected, std::nullopt}, [&] {
        auto k = [&](std::vector<typed_field>& fields) { return make_record_pat(fields); };
        return type_label_a_list<const P::pattern*, typed_field, R>(
            nullptr, loc, false, f.env, Env::label_usage::Label_read, type_field, hint, written,
            k);
      });
  return f.finish(f.solve_expected(p));
}

}  // namespace

// ---- Alias and type-abbreviation patterns ----

namespace {

// A shallow copy with another type, leaving the typed pattern untouched. It lets unify_pat compare
// a type of the caller's choosing while still working on a pattern with the original location.
const T::pattern* retyped_pattern(const T::pattern* p, type_expr* ty) {
  T::pattern q = *p;
  q.pat_type = ty;
  return arena().make(std::move(q));
}

type_expr* new_variant_type(const Types::row_desc* row) {
  return Ctype::newty(Types::make_desc(Types::Tvariant{.row = row}));
}

// Builds a fresh record type field by field instead of reusing the pattern's type. It goes through
// every label of the record, not just the written ones, so that parameters mentioned only in
// unwritten fields are tied down as well.
type_expr* as_type_of_record(refine_t refine, const Env::t*& env, const T::pattern* p,
                             const T::Tpat_record* r) {
  const Types::label_description* first = std::get<1>(*r->fields.begin());
  if (first->ldesc_private == Asttypes::private_flag::Private) return p->pat_type;
  type_expr* ty = Ctype::newvar();
  const T::pattern* p_ty = retyped_pattern(p, ty);
  for (const Types::label_description* lbl : *first->ldesc_all) {
    auto [vars, a, record] = Ctype::instance_label(false, lbl);
    // Each label comes with its own instance of the record type; unifying them all with ty makes
    // them share the same parameters.
    unify_pat(refine, env, p_ty, record);
    const T::pattern* written = nullptr;
    for (const auto& [lid, l, q] : r->fields)
      if (l->ldesc_pos == lbl->ldesc_pos) written = q;
    // A field can be narrowed to its sub-pattern's as-type only if it is written, immutable and
    // not polymorphic. A mutable field could later receive a value outside the narrower type.
    const bool refinable = lbl->ldesc_mut == Asttypes::mutable_flag::Immutable &&
                           written != nullptr &&
                           Types::get_desc(lbl->ldesc_arg)->kind != Types::Tpoly::kind_v;
    if (refinable) {
      unify_pat(refine, env, retyped_pattern(written, build_as_type(refine, env, written)), a);
    } else {
      // A field that cannot be narrowed is linked to the pattern's own type through a second
      // instance: record2 equals the pattern's type, and a equals a2, so parameters occurring in
      // this field keep the types they have in the pattern.
      auto [vars2, a2, record2] = Ctype::instance_label(false, lbl);
      unify_pat_types(refine, p->pat_loc, env, a, a2);
      unify_pat(refine, env, p, record2);
    }
  }
  return ty;
}

// Computes a type from the shape of the pattern, which can be narrower than its pat_type. For (`A
// | `B) as x matched against a type that also has `C, the two sides give open rows with `A and `B,
// whose unification leaves `C out. Forms whose shape adds nothing return pat_type.
type_expr* build_as_type_aux(refine_t refine, const Env::t*& env, const T::pattern* p) {
  const T::pattern_desc* d = p->pat_desc;
  switch (d->kind) {
    case T::pattern_desc::kind_t::Tpat_alias:
      return build_as_type(refine, env, as<T::Tpat_alias>(d)->pat);
    case T::pattern_desc::kind_t::Tpat_tuple: {
      std::vector<type_expr*> tys;
      for (const T::pattern* q : as<T::Tpat_tuple>(d)->pats)
        tys.push_back(build_as_type(refine, env, q));
      return Ctype::newty(Types::make_desc(Types::Ttuple{.types = arena().make_list(tys)}));
    }
    case T::pattern_desc::kind_t::Tpat_construct: {
      const auto* c = as<T::Tpat_construct>(d);
      // The fresh instance made below would have existential variables unrelated to those
      // introduced by the pattern, so such constructors, like private ones, keep the pattern's
      // type.
      if (c->desc->cdesc_private == Asttypes::private_flag::Private ||
          !c->desc->cdesc_existentials.empty() || c->existentials)
        return p->pat_type;
      std::vector<type_expr*> as_tys;
      for (const T::pattern* q : c->args) as_tys.push_back(build_as_type(refine, env, q));
      // The constructor is instantiated anew and its arguments unified with the as-types, so the
      // result type picks up the narrowing. For Some `A the argument gives [> `A] and the result
      // is [> `A] option.
      auto [ty_args, ty_res, existentials] =
          Ctype::instance_constructor(Ctype::Keep_existentials_flexible{}, c->desc);
      size_t i = 0;
      for (const T::pattern* q : c->args) {
        unify_pat(refine, env, retyped_pattern(q, as_tys[i]), ty_args[i]);
        ++i;
      }
      return ty_res;
    }
    case T::pattern_desc::kind_t::Tpat_variant: {
      const auto* v = as<T::Tpat_variant>(d);
      std::optional<type_expr*> arg;
      if (v->arg) arg = build_as_type(refine, env, *v->arg);
      const auto fields = arena().make_list(std::vector<std::pair<interned_string, const Types::row_field*>>{
          {interned_string(v->tag.view()), Types::rf_present(arg)}});
      return new_variant_type(
          Types::create_row(fields, Ctype::newvar(), false, std::nullopt, std::nullopt));
    }
    case T::pattern_desc::kind_t::Tpat_record:
      return as_type_of_record(refine, env, p, as<T::Tpat_record>(d));
    case T::pattern_desc::kind_t::Tpat_or: {
      const auto* o = as<T::Tpat_or>(d);
      // Without a row both sides must agree on one type. With a row, which build_or_pat attaches
      // when expanding a type name, the fields and the name are reused with a new row variable,
      // and the alternatives are not visited.
      if (!o->row) {
        type_expr* t1 = build_as_type(refine, env, o->left);
        type_expr* t2 = build_as_type(refine, env, o->right);
        unify_pat(refine, env, retyped_pattern(o->right, t2), t1);
        return t1;
      }
      const Types::row_desc* row = Types::row_repr(*o->row);
      return new_variant_type(Types::create_row(row->row_fields, Ctype::newvar(), false,
                                                row->row_fixed, row->row_name));
    }
    case T::pattern_desc::kind_t::Tpat_any:
    case T::pattern_desc::kind_t::Tpat_var:
    case T::pattern_desc::kind_t::Tpat_constant:
    case T::pattern_desc::kind_t::Tpat_array:
    case T::pattern_desc::kind_t::Tpat_lazy:
    case T::pattern_desc::kind_t::Tpat_value:
    case T::pattern_desc::kind_t::Tpat_exception: return p->pat_type;
  }
  return p->pat_type;
}

}  // namespace

// Adds the written constraints to the shape-derived type. A constraint is unified with the type so
// far and then replaces it, so the last one in pat_extra decides the result; other extras are
// skipped.
type_expr* build_as_type(refine_t refine, const Env::t*& env, const T::pattern* p) {
  check_stack();
  type_expr* ty = build_as_type_aux(refine, env, p);
  for (const auto& [extra, loc, attrs] : p->pat_extra) {
    const auto* c = dyn_as<T::Tpat_extra_constraint>(extra);
    if (c == nullptr) continue;
    Ctype::begin_def();
    type_expr* cty = Misc::try_finally({.always = Ctype::end_def},
                                       [&] { return Ctype::instance(c->type->ctyp_type); });
    Ctype::generalize_structure(cty);
    // Unification works on instances, so the constraint type that is returned keeps its
    // generalized structure.
    unify_pat_types(refine, p->pat_loc, env, Ctype::instance(ty), Ctype::instance(cty));
    ty = cty;
  }
  return ty;
}

// The as-type is built one level deeper, so variables created there can be generalized and the
// alias may be used at several types. try_finally closes the level even if unification throws,
// which keeps the level count balanced.
type_expr* solve_Ppat_alias(refine_t refine, const Env::t*& env, const T::pattern* q) {
  Ctype::begin_def();
  type_expr* ty = Misc::try_finally({.always = Ctype::end_def},
                                    [&] { return build_as_type(refine, env, q); });
  Ctype::generalize(ty);
  return ty;
}

// Expands the name of a polymorphic-variant type into an or-pattern over its tags. The type's
// parameters are replaced by fresh variables, and its expansion must be a static row, since the
// alternatives have to be a definite list.
std::pair<const Path::t*, const T::pattern*> build_or_pat(
    const Env::t* env, const Location::t& loc, const Asttypes::loc<const Longident::t*>& lid) {
  auto [path, decl] = Env::lookup_type(lid.loc, lid.txt, env);
  std::vector<type_expr*> params;
  for (size_t i = 0; i < decl->type_params.size(); ++i) params.push_back(Ctype::newvar());
  const auto args = arena().make_list(params);
  const auto* variant = dyn_as<Types::Tvariant>(
      Types::get_desc(Ctype::expand_head(env, Ctype::newconstr(path, args))));
  if (variant == nullptr || !Btype::static_row(variant->row))
    throw Error(lid.loc, env, Not_a_variant_type{.lid = lid.txt});
  // Filled side by side from the present fields: tags produces the pattern nodes and fields the
  // row of their type. A tag with an argument gets a wildcard of that argument's type as its
  // sub-pattern.
  std::vector<std::pair<Asttypes::label, std::optional<const T::pattern*>>> tags;
  std::vector<std::pair<interned_string, const Types::row_field*>> fields;
  for (const auto& [l, field] : Types::row_fields(variant->row)) {
    const auto view = Types::row_field_repr(field);
    const auto* present = std::get_if<Types::Row_present>(&view);
    if (present == nullptr) continue;
    const Asttypes::label tag = arena().make_string(l.view());
    if (!present->type) {
      tags.emplace_back(tag, std::nullopt);
      fields.emplace_back(l, Types::rf_either(std::nullopt, true, {}, true));
    } else {
      tags.emplace_back(tag, arena().make(T::pattern{.pat_desc = constant_node<T::Tpat_any>(),
                                                     .pat_loc = Location::none,
                                                     .pat_extra = {},
                                                     .pat_type = *present->type,
                                                     .pat_env = env,
                                                     .pat_attributes = {}}));
      fields.emplace_back(l, Types::rf_either(std::nullopt, false,
                                              arena().make_list(std::vector{*present->type}), true));
    }
  }
  // Without this check the loop below would build no node and leave p null for the copy that
  // follows.
  if (tags.empty()) throw Error(lid.loc, env, Not_a_variant_type{.lid = lid.txt});
  const auto row_fields = arena().make_list(fields);
  const Types::abbrev_name* name = arena().make(Types::abbrev_name{.path = path, .args = args});
  auto make_row = [&](type_expr* more) {
    return Types::create_row(row_fields, more, false, std::nullopt, name);
  };
  type_expr* ty = new_variant_type(make_row(Ctype::newvar()));
  const Location::t gloc = loc.with_ghost(true);
  // The cell and the pattern type hold rows with the same fields but separate row variables. The
  // tag nodes share this one cell.
  T::row_cell* cell = arena().make(T::row_cell{.contents = make_row(Ctype::newvar())});
  auto node = [&](const T::pattern_desc* desc) {
    return arena().make(T::pattern{.pat_desc = desc,
                                   .pat_loc = gloc,
                                   .pat_extra = {},
                                   .pat_type = ty,
                                   .pat_env = env,
                                   .pat_attributes = {}});
  };
  const T::pattern* p = nullptr;
  // Walking the tags backwards nests the or-pattern to the right: for A, B, C, p is first C, then
  // B | C, then A | (B | C). The or nodes carry the expanded row, which build_as_type_aux relies
  // on.
  for (auto it = tags.rbegin(); it != tags.rend(); ++it) {
    const T::pattern* tag_pat =
        node(arena().make(T::Tpat_variant{.tag = it->first, .arg = it->second, .row = cell}));
    p = p == nullptr ? tag_pat
                     : node(arena().make(T::Tpat_or{.left = tag_pat, .right = p, .row = variant->row}));
  }
  // The inner nodes have a ghost location, as they are not in the source; the outermost one is
  // copied to take the real location.
  T::pattern out = *p;
  out.pat_loc = loc;
  return {path, rp(arena().make(std::move(out)))};
}

namespace {

// The variable gets the aliased pattern's own as-type; the node keeps the pattern's type.
const T::pattern* type_alias_pat(const pattern_form& f) {
  TAVIK_ASSERT(f.ordinary());
  const auto* d = as<P::Ppat_alias>(f.sp->ppat_desc);
  return f.sub(pattern_category::Value, f.mode, d->pat, f.expected, [&](const T::pattern* q) {
    // The sub-pattern has to be typed first, because the variable's type is derived from the
    // finished node. This also means the variable is entered inside the continuation.
    type_expr* ty_var = solve_Ppat_alias(f.refine(), f.env, q);
    const Ident::t* id =
        enter_variable(f.sp->ppat_loc, d->name, ty_var, f.sp->ppat_attributes, false, true);
    return f.finish(
        f.node(arena().make(T::Tpat_alias{.pat = q, .id = id, .name = d->name}), q->pat_type));
  });
}

const T::pattern* type_abbrev_pat(const pattern_form& f) {
  TAVIK_ASSERT(f.ordinary());
  const auto* d = as<P::Ppat_type>(f.sp->ppat_desc);
  auto [path, p] = build_or_pat(f.env, f.sp->ppat_loc, d->lid);
  T::pattern q = *p;
  // The extra entry is added to a copy and records the type name and path, so the expanded
  // or-pattern can still be traced to the name that was written.
  q.pat_extra = with_extra(arena().make(T::Tpat_extra_type{.path = path, .lid = d->lid}),
                           f.sp->ppat_loc, f.sp->ppat_attributes, p->pat_extra);
  const T::pattern* r = f.solve_expected(arena().make(std::move(q)));
  return f.k(pure(f.category, r));
}

}  // namespace

// Each handler casts the description to the form it is registered under, so the kind and the
// function in a pair must correspond. The handlers have internal linkage, which leaves this call
// as the way to reach them.
void register_named_pattern_forms() {
  register_pattern_form(P::Ppat_construct::kind_v, type_construct_pat);
  register_pattern_form(P::Ppat_variant::kind_v, type_variant_pat);
  register_pattern_form(P::Ppat_record::kind_v, type_record_pat);
  register_pattern_form(P::Ppat_alias::kind_v, type_alias_pat);
  register_pattern_form(P::Ppat_type::kind_v, type_abbrev_pat);
}

}  // namespace tavik::Typecore
