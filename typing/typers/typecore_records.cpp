// The record forms of expressions: Pexp_record, Pexp_field, Pexp_setfield.
#include "tavik/typing/typers/typecore_records.h"

#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/parsing/location.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_instance_poly.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/typers/typecore_annotations.h"
#include "tavik/typing/typers/typecore_expansive.h"
#include "tavik/typing/typers/typecore_expr.h"
#include "tavik/typing/typers/typecore_forms.h"
#include "tavik/typing/typers/typecore_functions.h"
#include "tavik/typing/typers/typecore_shared.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/warnings.h"

namespace tavik::Typecore {

namespace {

using Typing_arena::arena;
using Types::type_expr;
using Types::label_description;

// e typed again at ty (a copy: typed nodes are shared).
const Typedtree::expression* expression_at_type(const Typedtree::expression* e, type_expr* ty) {
  // The copy is shallow: subexpressions stay shared with e, and other holders of e keep seeing its
  // old type.
  Typedtree::expression* copy = arena().make<Typedtree::expression>(*e);
  copy->exp_type = ty;
  return copy;
}

// What ty says of the record type: its paths and whether that is known principally; none when
// it may still become a record; `not_record` when it cannot be one.
template <class F>
std::optional<choice_expected> record_type_knowledge(const Env::t* env, type_expr* ty,
                                                     F&& not_record) {
  // The three outcomes are kept apart here. A known record gives its paths, a type that may still
  // be refined gives nullopt, and anything else calls not_record. Both callbacks passed in this
  // code throw, so their callers can read nullopt as "not known yet".
  concrete_record r = extract_concrete_record(env, ty);
  if (auto* c = std::get_if<Concrete_record>(&r))
    return choice_expected{.declared = c->path, .path = c->decl_path, .principal = is_principal(ty)};
  if (std::holds_alternative<Unknown_record>(r)) return std::nullopt;
  not_record();
  return std::nullopt;
}

// The record operand of an access or an update base, typed one level deeper in principal mode.
const Typedtree::expression* type_record_operand(const Env::t* env,
                                                 const Parsetree::expression* sexp,
                                                 std::optional<inlined_record_use> recarg) {
  // The deeper level lets generalize_structure mark what is known from the operand alone, before
  // any unification with its context. That is what the later principality test on the type relies
  // on.
  if (Clflags::principal) Ctype::begin_def();
  const Typedtree::expression* e = type_exp(env, sexp, recarg);
  if (Clflags::principal) {
    Ctype::end_def();
    Ctype::generalize_structure(e->exp_type);
  }
  return e;
}

// ---- {l1 = e1; ...}, {b with l1 = e1; ...} ----

const Typedtree::expression* type_record_form(const expression_form& f) {
  const auto* r = as<Parsetree::Pexp_record>(f.sexp->pexp_desc);
  const Location::t& loc = f.sexp->pexp_loc;
  const Env::t* env = f.env;

  // The base is typed before any label is chosen, because its type may be what decides which
  // record the labels belong to.
  std::optional<const Typedtree::expression*> base;
  if (r->base) base = type_record_operand(env, *r->base, f.recarg);

  const std::optional<choice_expected> expected_path =
      record_type_knowledge(env, f.ty_expected, [&] {
        throw Error(loc, env,
                    Wrong_expected_kind{
                        .sort = wrong_kind_sort::Record,
                        .context = {.kind = wrong_kind_context::kind_t::Expression,
                                    .explanation = f.explanation},
                        .expected = f.ty_expected});
      });
  std::optional<choice_expected> base_path;
  if (base)
    base_path = record_type_knowledge(env, (*base)->exp_type, [&] {
      throw Error((*base)->exp_loc, env, Expr_not_a_record_type{.type = (*base)->exp_type});
    });

  // The record type the labels are chosen and typed against.
  type_expr* ty_record;
  std::optional<choice_expected> chosen_path;
  // With no knowledge from either side the record type starts as a fresh variable, and typing the
  // first field against it fixes it to that label's record type.
  if (!expected_path && !base_path) {
    ty_record = Ctype::newvar();
  } else if (expected_path && (!base_path || expected_path->principal)) {
    // The expected type wins when there is no base or when it is known principally. If it is known
    // but not principal and the base is a known record, the last branch takes the base's type
    // instead.
    ty_record = f.ty_expected;
    chosen_path = expected_path;
  } else {
    // Just the type constructor is taken from the base; its parameters are fresh. An update may
    // change them: with type 'a t = {x : 'a; n : int} and b : int t, {b with x = "s"} can have
    // type string t. The parameters that must agree are tied together below, by the kept fields.
    const Types::type_declaration* decl = Env::find_type(base_path->declared, env);
    Ctype::begin_def();
    type_expr* ty = Ctype::newconstr(base_path->declared, Ctype::instance_list(decl->type_params));
    Ctype::end_def();
    // Making the structure generic lets each later Ctype::instance(ty_record) take its own copy
    // instead of sharing one node.
    Ctype::generalize_structure(ty);
    ty_record = ty;
    chosen_path = base_path;
  }

  const bool closed = !base;
  const std::span<const std::pair<located_lid, const Parsetree::expression*>> written(
      r->fields.data(), r->fields.size());
  std::vector<labelled<const Typedtree::expression*>> fields = wrap_disambiguate(
      "This record expression is expected to have", mk_expected(std::nullopt, ty_record), [&] {
        // All labels are resolved together before any value is typed, so one label's record type
        // can help to settle the others. Without a base the set is closed, meaning the written
        // labels should cover the whole record.
        const std::vector<labelled<const Parsetree::expression*>> chosen =
            choose_record_labels<const Parsetree::expression*>(
                nullptr, loc, closed, env, Env::label_usage::Label_construct, chosen_path, written);
        std::vector<labelled<const Typedtree::expression*>> typed;
        typed.reserve(chosen.size());
        for (const auto& field : chosen)
          typed.push_back(type_label_exp(true, env, loc, ty_record, field));
        return typed;
      });

  // The fields were typed against ty_record, which may be the fresh variable or the type built
  // from the base, so the result meets the context's expected type here.
  with_explanation(f.explanation, [&] {
    unify_exp_types(loc, env, Ctype::instance(ty_record), Ctype::instance(f.ty_expected));
  });

  // Sorted by position: a label written twice has a neighbour at its position.
  for (size_t i = 1; i < fields.size(); ++i)
    if (fields[i].label->ldesc_pos == fields[i - 1].label->ldesc_pos)
      throw Error(loc, env,
                  Label_multiply_defined{.label = std::string(fields[i - 1].label->ldesc_name.view())});

  // The first field supplies the full label list, so this step needs at least one written field.
  // Indexing by ldesc_pos below also relies on every chosen label belonging to that same record
  // type.
  const auto& all = *fields.front().label->ldesc_all;
  // The written field of each position, if any.
  std::vector<const labelled<const Typedtree::expression*>*> at_position(all.size(), nullptr);
  // These pointers refer into fields, which must not grow or be reordered from here on.
  for (const auto& field : fields) at_position[field.label->ldesc_pos] = &field;

  // One slot per declared label, in declaration order, whatever order the source used. Each branch
  // below fills every slot or throws.
  auto* defs = arena().make_array<std::pair<const label_description*,
                                            const Typedtree::record_label_definition*>>(all.size());
  auto overridden = [](const labelled<const Typedtree::expression*>& field) {
    return arena().make(Typedtree::Overridden{.lid = field.lid, .exp = field.payload});
  };
  std::optional<const Typedtree::expression*> extended;
  if (!base) {
    // For labels x, y, z with x and z written, at_position holds null at 1, so missing becomes {1}
    // and the error names y. The unfilled slot is never read, since a non-empty missing throws.
    std::vector<size_t> missing;
    for (size_t i = 0; i < all.size(); ++i) {
      if (at_position[i] == nullptr) {
        missing.push_back(i);
        continue;
      }
      (*defs)[i] = {all[i], overridden(*at_position[i])};
    }
    if (!missing.empty()) {
      // The names come from the expected type, by now unified with the record type. The bound
      // check below skips a position that this list doesn't cover.
      const std::vector<const Ident::t*> names = extract_label_names(env, f.ty_expected);
      std::vector<const Ident::t*> undefined;
      for (size_t i : missing)
        if (i < names.size()) undefined.push_back(names[i]);
      throw Error(loc, env, Label_missing{.labels = std::move(undefined)});
    }
  } else {
    const Typedtree::expression* b = *base;
    // Working on an instance keeps these unifications from touching the type recorded in the base
    // expression itself.
    type_expr* ty_base = Ctype::instance(b->exp_type);
    for (size_t i = 0; i < all.size(); ++i) {
      const label_description* lbl = all[i];
      // The first instance of the label stands for the base's side: once res1 is unified with
      // ty_base, arg1 is the type the field has in the base. This is done for overridden labels
      // too.
      auto [vars1, arg1, res1] = Ctype::instance_label(false, lbl);
      unify_exp_types(b->exp_loc, env, ty_base, res1);
      if (at_position[i] != nullptr) {
        (*defs)[i] = {lbl, overridden(*at_position[i])};
        // An overridden label stops here and puts no link between the base's type and the
        // result's, which is what leaves its type parameters free to change.
        continue;
      }
      // The second instance stands for the result's side. Equating arg1 with arg2 makes a kept
      // field have one type in both records, so a parameter used in a kept field can't change. If
      // 'a t also had a kept y : 'a, overriding x alone could not turn int t into string t.
      auto [vars2, arg2, res2] = Ctype::instance_label(false, lbl);
      unify_exp_types(loc, env, arg1, arg2);
      with_explanation(f.explanation, [&, res = res2] {
        unify_exp_types(loc, env, Ctype::instance(f.ty_expected), res);
      });
      (*defs)[i] = {lbl, arena().make(Typedtree::Kept{.type = arg1})};
    }
    extended = expression_at_type(b, ty_base);
    // Duplicates were rejected above, so equal sizes mean that every label is overridden and
    // nothing is taken from the base. The base still stays in the node as extended.
    if (fields.size() == all.size())
      Location::prerr_warning(loc, Warnings::Useless_record_with{});
  }
  return f.record(f.node(arena().make(Typedtree::Texp_record{
                             .fields = defs,
                             .representation = fields.front().label->ldesc_repres,
                             .extended = extended}),
                         Ctype::instance(f.ty_expected)));
}

// ---- r.l ----

const Typedtree::expression* type_field_form(const expression_form& f) {
  const auto* p = as<Parsetree::Pexp_field>(f.sexp->pexp_desc);
  const label_access access =
      type_label_access(f.env, p->exp, Env::label_usage::Label_read, p->field);
  // The label's argument and record types are instantiated together and share variables. For x :
  // 'a in 'a t and a record of type int t, unifying ty_res with the record's type turns ty_arg
  // into int.
  auto [vars, ty_arg, ty_res] = Ctype::instance_label(false, access.label);
  unify_exp(f.env, access.record, ty_res);
  return f.record_and_check(f.node(arena().make(Typedtree::Texp_field{.record = access.record,
                                                                      .lid = p->field,
                                                                      .label = access.label}),
                                   ty_arg));
}

// ---- r.l <- v ----

const Typedtree::expression* type_setfield_form(const expression_form& f) {
  const auto* p = as<Parsetree::Pexp_setfield>(f.sexp->pexp_desc);
  const label_access access =
      type_label_access(f.env, p->record, Env::label_usage::Label_mutate, p->field);
  // When the operand's type is already a known record, the value is typed with that knowledge.
  // Otherwise a fresh variable takes the label's own record type first, and the operand is checked
  // against it afterwards.
  type_expr* ty_record = access.expected_type ? access.record->exp_type : Ctype::newvar();
  const labelled<const Typedtree::expression*> value = type_label_exp(
      false, f.env, f.sexp->pexp_loc, ty_record, {p->field, access.label, p->value});
  unify_exp(f.env, access.record, ty_record);
  // Mutability is tested after both sides are typed, so a type error in the record or the value is
  // reported before this one.
  if (access.label->ldesc_mut == Asttypes::mutable_flag::Immutable)
    throw Error(f.sexp->pexp_loc, f.env, Label_not_mutable{.lid = p->field.txt});
  return f.record_and_check(
      f.node(arena().make(Typedtree::Texp_setfield{.record = access.record,
                                                   .lid = value.lid,
                                                   .label = value.label,
                                                   .value = value.payload}),
             Ctype::instance(Predef::type_unit)));
}

// ---- One field definition ----

// The definition typed against the field's polymorphic type: the value must be as general.
const Typedtree::expression* check_polymorphic_field(const Env::t* env,
                                                     const label_description* label,
                                                     const Typedtree::expression* arg,
                                                     std::span<type_expr* const> vars) {
  // An expansive value may not have all its type variables generalised, so those in contravariant
  // positions are lowered to the current level before the generality check.
  if (!is_nonexpansive(arg)) Ctype::lower_contravariant(env, arg->exp_type);
  generalize_and_check_univars(env, "field value", arg, label->ldesc_arg, vars);
  return expression_at_type(arg, Ctype::instance(arg->exp_type));
}

}  // namespace

label_access type_label_access(const Env::t* env, const Parsetree::expression* srecord,
                               Env::label_usage usage, const located_lid& lid) {
  const Typedtree::expression* record =
      type_record_operand(env, srecord, inlined_record_use::Inlined_allowed);
  type_expr* ty = record->exp_type;
  const std::optional<choice_expected> expected_type = record_type_knowledge(env, ty, [&] {
    throw Error(record->exp_loc, env, Expr_not_a_record_type{.type = ty});
  });
  // The lookup gathers every label of this name in scope. If two record types both have x, the
  // operand's type, when known, decides between them in disambiguate.
  const label_choice::lookup_result candidates =
      Env::lookup_all_labels(lid.loc, usage, lid.txt, env);
  const label_description* label =
      wrap_disambiguate("This expression has", mk_expected(std::nullopt, ty), [&] {
        return Label_choice.disambiguate(std::nullopt, std::nullopt, usage, lid, env,
                                         expected_type, candidates);
      });
  return {.record = record, .label = label, .expected_type = expected_type};
}

labelled<const Typedtree::expression*> type_label_exp(
    bool create, const Env::t* env, const Location::t& loc, type_expr* ty_expected,
    const labelled<const Parsetree::expression*>& field) {
  const located_lid& lid = field.lid;
  const label_description* label = field.label;
  const Parsetree::expression* sarg = field.payload;
  // Level bookkeeping: entered at level n, the value is typed at n+1 and, when separate is set,
  // the label is instantiated at n+3 and unified at n+2. Each begin_def has its matching end_def
  // below, and the order of these pairs must be kept.
  Ctype::begin_def();
  const bool separate = Clflags::principal || Env::has_local_constraints(env);
  if (separate) {
    Ctype::begin_def();
    Ctype::begin_def();
  }
  // vars is non-empty when the field itself has a polymorphic type, such as f : 'a. 'a -> 'a; it
  // selects the extra generality check at the end.
  auto [vars, ty_arg, ty_res] = Ctype::instance_label(true, label);
  if (separate) {
    Ctype::end_def();
    Ctype::generalize_structure(ty_arg);
    Ctype::generalize_structure(ty_res);
  }
  try {
    // This happens before the value is typed, so what is known of the record reaches the field:
    // with int t expected, x : 'a gives the value the expected type int.
    Ctype::unify(env, Ctype::instance(ty_res), Ctype::instance(ty_expected));
  } catch (const Ctype::Unify& e) {
    throw Error(lid.loc, env, Label_mismatch{.lid = lid.txt, .trace = e.error});
  }
  // A fresh instance is needed after the unification because ty_arg may have been made generic
  // above; the value must be typed against a copy at the current level.
  ty_arg = Ctype::instance(ty_arg);
  if (separate) {
    Ctype::end_def();
    Ctype::generalize_structure(ty_arg);
  }
  // The create flag affects just this choice of error: building a private record blames the type,
  // while assigning to a field blames the label.
  if (label->ldesc_private == Asttypes::private_flag::Private) {
    if (create) throw Error(loc, env, Private_type{.type = ty_expected});
    throw Error(lid.loc, env, Private_label{.lid = lid.txt, .type = ty_expected});
  }
  std::optional<Btype::snapshot> snap;
  // Taken before the value is typed, so that the retry below can undo every unification made by
  // the first attempt. A monomorphic field has no retry and needs no snapshot.
  if (!vars.empty()) snap = Btype::snapshot_now();
  const Typedtree::expression* arg =
      type_argument(env, sarg, ty_arg, Ctype::instance(ty_arg));
  // The level must be closed before the generality check, which can generalise just the variables
  // created deeper than the current level.
  Ctype::end_def();
  if (vars.empty()) return {lid, label, arg};
  try {
    return {lid, label, check_polymorphic_field(env, label, arg, vars)};
  } catch (...) {
    // The retry is meant for expansive values; for a nonexpansive one the first error stands.
    if (is_nonexpansive(arg)) throw;
    // The first error is saved because it is the one reported if the retry fails for any reason
    // other than generality.
    const std::exception_ptr first = std::current_exception();
    // The value typed again by itself, then against the field type.
    try {
      if (snap) Btype::backtrack(*snap);
      Ctype::begin_def();
      // No expected type is passed this time, so the value gets its own type, free of anything
      // pushed in from the field. It is unified with ty_arg only afterwards.
      const Typedtree::expression* again = type_exp(env, sarg);
      Ctype::end_def();
      Ctype::lower_contravariant(env, again->exp_type);
      Ctype::begin_def();
      again = expression_at_type(again, Ctype::instance(again->exp_type));
      unify_exp(env, again, Ctype::instance(ty_arg));
      Ctype::end_def();
      generalize_and_check_univars(env, "field value", again, label->ldesc_arg, vars);
      return {lid, label, expression_at_type(again, Ctype::instance(again->exp_type))};
    } catch (const Error& e) {
      // A Less_general error from the retry replaces the first error. Every other failure is
      // dropped here and falls through to the rethrow.
      if (e.err->kind == error::kind_t::Less_general) throw;
    } catch (...) {
    }
    std::rethrow_exception(first);
  }
}

// This must run before any record expression is typed, since the expression typer reaches these
// file-local functions through the registration by node kind.
void register_record_forms() {
  register_form(Parsetree::Pexp_record::kind_v, type_record_form);
  register_form(Parsetree::Pexp_field::kind_v, type_field_form);
  register_form(Parsetree::Pexp_setfield::kind_v, type_setfield_form);
}

}  // namespace tavik::Typecore
