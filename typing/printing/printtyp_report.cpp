// Reports of failed type comparisons and their explanations.
#include "tavik/typing/printing/printtyp_report.h"

#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/printing/printtyp_names.h"
#include "tavik/typing/printing/printtyp_paths.h"
#include "tavik/typing/printing/printtyp_types.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/types.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_cleanup.h"

namespace tavik::Printtyp {

namespace {

using Errortrace::expanded_type;
using elt = Errortrace::elt<expanded_type>;

void print_nothing(Format::formatter&) {}

// Keeps the printer of a diff's trees: built when the printer is made, printed later.
struct diff_trees_printer {
  printer first, second;
  trace_line trees;
  void operator()(Format::formatter& ppf) const {
    Format::fprintf(ppf, "%t@;<1 2>%a@ %t@;<1 2>%a", first, print_type_expansion, trees.got,
                    second, print_type_expansion, trees.expected);
  }
};

}  // namespace

// ---- Explanations ----

bool is_unit(const Env::t* env, Types::type_expr* t) {
  const auto* c = dyn_as<Types::Tconstr>(Types::get_desc(Ctype::expand_head(env, t)));
  return c && Path::same(c->path, Predef::path_unit);
}

bool unifiable(const Env::t* env, Types::type_expr* t1, Types::type_expr* t2) {
  Btype::snapshot snap = Btype::snapshot_now();
  // Undone on every exit: a failure other than Unify must not leave half a unification behind.
  return Misc::try_finally({.always = [&] { Btype::backtrack(snap); }}, [&] {
    try {
      Ctype::unify(env, t1, t2);
      return true;
    } catch (const Ctype::Unify&) {
      return false;
    }
  });
}

explanation_t explanation_diff(const Env::t* env, Types::type_expr* t3, Types::type_expr* t4) {
  if (const auto* a = dyn_as<Types::Tarrow>(Types::get_desc(t3));
      a && is_unit(env, a->arg) && unifiable(env, a->res, t4))
    return printer([](Format::formatter& ppf) {
      Format::fprintf(ppf, "@,@[Hint: Did you forget to provide `()' as argument?@]");
    });
  if (const auto* a = dyn_as<Types::Tarrow>(Types::get_desc(t4));
      a && is_unit(env, a->arg) && unifiable(env, t3, a->res))
    return printer([](Format::formatter& ppf) {
      Format::fprintf(ppf, "@,@[Hint: Did you forget to wrap the expression using `fun () ->'?@]");
    });
  return std::nullopt;
}

void explain_fixed_row_case(Format::formatter& ppf, const Errortrace::fixed_row_case& c) {
  if (std::holds_alternative<Errortrace::Cannot_be_closed>(c))
    return Format::fprintf(ppf, "it cannot be closed");
  Format::fprintf(ppf, "it may not allow the tag(s) %a", print_tags,
                  std::get<Errortrace::Cannot_add_tags>(c).tags);
}

printer explain_fixed_row(Errortrace::position pos, const Types::fixed_explanation* why) {
  switch (why->kind) {
    case Types::Fixed_private::kind_v:
      return [pos](Format::formatter& ppf) {
        Format::fprintf(ppf, "The %a variant type is private", Errortrace::print_pos, pos);
      };
    case Types::Rigid::kind_v: return print_nothing;
    case Types::Univar::kind_v: {
      Types::type_expr* t = as<Types::Univar>(why)->type;
      reserve_names(t);
      return [pos, t](Format::formatter& ppf) {
        Format::fprintf(ppf, "The %a variant type is bound to the universal type variable %a",
                        Errortrace::print_pos, pos, type_expr_with_reserved_names, t);
      };
    }
    case Types::Reified::kind_v: {
      printer p = print_path(as<Types::Reified>(why)->path);
      return [pos, p](Format::formatter& ppf) {
        Format::fprintf(ppf, "The %a variant type is bound to %t", Errortrace::print_pos, pos, p);
      };
    }
  }
  Misc::fatal_error("Printtyp.explain_fixed_row");
}

explanation_t explain_variant(const Errortrace::variant& v) {
  using namespace Errortrace;
  if (std::holds_alternative<No_intersection>(v))
    return printer([](Format::formatter& ppf) {
      Format::fprintf(ppf, "@,These two variant types have no intersection");
    });
  if (const auto* i = std::get_if<Incompatible_types_for>(&v))
    return printer([s = i->tag](Format::formatter& ppf) {
      Format::fprintf(ppf, "@,Types for tag `%s are incompatible", s.view());
    });
  if (const auto* t = std::get_if<Tags_not_allowed>(&v)) {
    std::vector<interned_string> tags;
    for (const auto& f : t->tags) tags.push_back(f.first);
    return printer([pos = t->pos, tags = std::move(tags)](Format::formatter& ppf) {
      Format::fprintf(ppf, "@,@[The %a variant type does not allow tag(s)@ @[<hov>%a@]@]",
                      print_pos, pos, print_tags, tags);
    });
  }
  if (const auto* f = std::get_if<Fixed_row>(&v)) {
    if (f->why->kind == Types::Rigid::kind_v) return std::nullopt;
    printer why = explain_fixed_row(f->pos, f->why);
    return printer([why, c = f->case_](Format::formatter& ppf) {
      Format::fprintf(ppf, "@,@[%t,@ %a@]", why, explain_fixed_row_case, c);
    });
  }
  if (const auto* p = std::get_if<Presence_not_guaranteed_for>(&v))
    return printer([pos = p->pos, s = p->tag](Format::formatter& ppf) {
      Format::fprintf(
          ppf,
          "@,@[The tag `%s is guaranteed to be present in the %a variant type,@ but not in the %a@]",
          s.view(), print_pos, swap_position(pos), print_pos, pos);
    });
  Errortrace::position pos = std::get<Openness>(v).pos;
  return printer([pos](Format::formatter& ppf) {
    Format::fprintf(ppf, "@,The %a variant type is open and the %a is not", print_pos, pos,
                    print_pos, swap_position(pos));
  });
}

explanation_t explain_escape(const printer& intro,
                             const Errortrace::escape_kind<expanded_type>& kind) {
  using namespace Errortrace;
  if (std::holds_alternative<Self>(kind))
    return printer([intro](Format::formatter& ppf) {
      Format::fprintf(ppf, "%t@,Self type cannot escape its class", intro);
    });
  if (std::holds_alternative<Constraint>(kind)) return std::nullopt;
  if (const auto* c = std::get_if<Constructor>(&kind))
    return printer([intro, p = c->path](Format::formatter& ppf) {
      Format::fprintf(ppf, "%t@,@[The type constructor@;<1 2>%a@ would escape its scope@]", intro,
                      path, p);
    });
  if (const auto* u = std::get_if<Univ>(&kind)) {
    Types::type_expr* t = u->type;
    reserve_names(t);
    return printer([intro, t](Format::formatter& ppf) {
      Format::fprintf(ppf, "%t@,The universal variable %a would escape its scope", intro,
                      type_expr_with_reserved_names, t);
    });
  }
  if (const auto* m = std::get_if<Module_type>(&kind))
    return printer([intro, p = m->path](Format::formatter& ppf) {
      Format::fprintf(ppf, "%t@,@[The module type@;<1 2>%a@ would escape its scope@]", intro, path,
                      p);
    });
  Types::type_expr* t = std::get<Equation<expanded_type>>(kind).type.expanded;
  reserve_names(t);
  return printer([intro, t](Format::formatter& ppf) {
    Format::fprintf(ppf, "%t @,@[<hov>This instance of %a is ambiguous:@ %s@]", intro,
                    type_expr_with_reserved_names, t, "it would escape the scope of its equation");
  });
}

explanation_t explain_object(const Errortrace::obj& o) {
  using namespace Errortrace;
  if (std::holds_alternative<Self_cannot_be_closed>(o))
    return printer([](Format::formatter& ppf) {
      Format::fprintf(ppf, "@,Self type cannot be unified with a closed object type");
    });
  if (const auto* m = std::get_if<Missing_field>(&o))
    return printer([pos = m->pos, name = m->name](Format::formatter& ppf) {
      Format::fprintf(ppf, "@,@[The %a object type has no method %s@]", print_pos, pos,
                      name.view());
    });
  return printer([pos = std::get<Abstract_row>(o).pos](Format::formatter& ppf) {
    Format::fprintf(ppf, "@,@[The %a object type has an abstract row, it cannot be closed@]",
                    print_pos, pos);
  });
}

explanation_t explanation(const printer& intro, std::optional<const elt*> prev, const Env::t* env,
                          const elt& e) {
  using namespace Errortrace;
  if (const auto* d = std::get_if<Diff<expanded_type>>(&e))
    return explanation_diff(env, d->diff.got.expanded, d->diff.expected.expanded);
  if (const auto* v = std::get_if<Variant>(&e)) return explain_variant(v->variant);
  if (const auto* o = std::get_if<Obj>(&e)) return explain_object(o->obj);
  if (const auto* esc = std::get_if<Escape<expanded_type>>(&e)) {
    const escape<expanded_type>& x = esc->escape;
    if (x.context) {
      Types::type_expr* c = *x.context;
      reserve_names(c);
      return explain_escape(
          [intro, c](Format::formatter& ppf) {
            Format::fprintf(ppf, "@[%t@;<1 2>%a@]", intro, type_expr_with_reserved_names, c);
          },
          x.kind);
    }
    const Incompatible_fields* f = prev ? std::get_if<Incompatible_fields>(*prev) : nullptr;
    if (std::holds_alternative<Univ>(x.kind) && f) {
      Types::type_expr* got = f->diff.got;
      Types::type_expr* expected = f->diff.expected;
      reserve_names(got);
      reserve_names(expected);
      return explain_escape(
          [name = f->name, got, expected](Format::formatter& ppf) {
            Format::fprintf(
                ppf, "@,@[The method %s has type@ %a,@ but the expected method type was@ %a@]",
                name.view(), type_expr_with_reserved_names, got, type_expr_with_reserved_names,
                expected);
          },
          x.kind);
    }
    return explain_escape(print_nothing, x.kind);
  }
  if (const auto* f = std::get_if<Incompatible_fields>(&e))
    return printer([name = f->name](Format::formatter& ppf) {
      Format::fprintf(ppf, "@,Types for method %s are incompatible", name.view());
    });
  const Rec_occur& occur = std::get<Rec_occur>(e);
  Types::type_expr* x = occur.var;
  Types::type_expr* y = occur.type;
  reserve_names(x);
  reserve_names(y);
  Types::type_desc::kind_t k = Types::get_desc(x)->kind;
  if (k != Types::Tvar::kind_v && k != Types::Tunivar::kind_v) return printer(print_nothing);
  return printer([x, y](Format::formatter& ppf) {
    reset_loop_marks();
    mark_loops(x);
    mark_loops(y);
    Format::fprintf(ppf, "@,@[<hov>The type variable %a occurs inside@ %a@]", prepared_type_expr,
                    x, prepared_type_expr, y);
  });
}

explanation_t mismatch(const printer& intro, const Env::t* env, const expanded_trace& tr) {
  return Errortrace::explain(tr, [&](std::optional<const elt*> prev, const elt& e) {
    return explanation(intro, prev, env, e);
  });
}

void explain(const explanation_t& e, Format::formatter& ppf) {
  if (e) (*e)(ppf);
}

// ---- The head of a report ----

std::optional<expanded_diff> prepare_expansion_head(bool compact, const elt& e) {
  const auto* d = std::get_if<Errortrace::Diff<expanded_type>>(&e);
  if (!d) return std::nullopt;
  return Errortrace::map_diff(
      [compact](const expanded_type& x) { return may_prepare_expansion(compact, x); }, d->diff);
}

printer head_error_printer(print_mode mode, const printer& first, const printer& second,
                           const std::optional<expanded_diff>& head) {
  if (!head) return print_nothing;
  return diff_trees_printer{
      first, second,
      Errortrace::map_diff([mode](const expanded_type& e) { return trees_of_type_expansion(mode, e); },
                           *head)};
}

void warn_on_missing_def(const Env::t* env, Format::formatter& ppf, Types::type_expr* t) {
  const auto* c = dyn_as<Types::Tconstr>(Types::get_desc(t));
  if (!c) return;
  try {
    (void)Env::find_type_data(c->path, env);
  } catch (const Not_found&) {
    Format::fprintf(ppf,
                    "@,@[%a is abstract because no corresponding zqi file was found in path.@]",
                    path, c->path);
  }
}

void warn_on_missing_defs(const Env::t* env, Format::formatter& ppf,
                          const std::optional<expanded_diff>& head) {
  if (!head) return;
  warn_on_missing_def(env, ppf, head->got.ty);
  warn_on_missing_def(env, ppf, head->expected.ty);
}

// ---- Reports ----

void error(Errortrace::trace_kind kind, Format::formatter& ppf, print_mode mode, const Env::t* env,
           const expanded_trace& tr0, const equated_pairs& subst,
           const std::optional<printer>& note, const printer& first, const printer& second) {
  reset();
  equated_pairs swapped;
  swapped.reserve(subst.size());
  for (auto [a, b] : subst) swapped.emplace_back(b, a);
  add_subst(swapped);
  expanded_trace tr = prepare_any_trace(
      printing_status, Errortrace::map(
                           [](const expanded_type& e) {
                             return expanded_type{e.ty, hide_variant_name(e.expanded)};
                           },
                           tr0));
  explanation_t mis = mismatch(first, env, tr);
  // An equality check of lists of different lengths fails with an empty trace: the report then
  // has no head and no lines.
  print_labels = !Clflags::no_labels;
  Misc::try_finally({.always = [] { print_labels = true; }}, [&] {
    std::vector<expanded_diff> lines =
        tr.empty() ? std::vector<expanded_diff>{}
                   : filter_trace(!mis, expanded_trace(tr.begin() + 1, tr.end()));
    std::optional<expanded_diff> head =
        tr.empty() ? std::nullopt : prepare_expansion_head(lines.empty(), tr.front());
    for (expanded_diff& d : lines) d = Errortrace::map_diff(prepare_expansion, d);
    printer head_printer = head_error_printer(mode, first, second, head);
    std::vector<trace_line> line_trees = trees_of_trace(mode, lines);
    std::string_view phrase = incompatibility_phrase(kind);
    Format::fprintf(
        ppf, "@[<v>@[%t%t@]%a%t@]", head_printer, note ? *note : printer(print_nothing),
        [phrase](Format::formatter& f, const std::vector<trace_line>& l) {
          trace(false, phrase, f, l);
        },
        line_trees, [&mis](Format::formatter& f) { explain(mis, f); });
    if (env != Env::empty()) warn_on_missing_defs(env, ppf, head);
    Naming_conflicts::print_explanations(ppf);
  });
}

void report_error(Errortrace::trace_kind kind, Format::formatter& ppf, print_mode mode,
                  const Env::t* env, const expanded_trace& tr, const equated_pairs& subst,
                  const std::optional<printer>& note, const printer& first,
                  const printer& second) {
  wrap_printing_env(true, env,
                    [&] { error(kind, ppf, mode, env, tr, subst, note, first, second); });
}

void report_unification_error(Format::formatter& ppf, const Env::t* env,
                              const Errortrace::unification_error& err,
                              const std::optional<printer>& note, const printer& first,
                              const printer& second) {
  report_error(Errortrace::trace_kind::Unification, ppf, print_mode::Type_mode, env, err, {},
               note, first, second);
}

void report_equality_error(Format::formatter& ppf, print_mode mode, const Env::t* env,
                           const Errortrace::equality_error& err, const printer& first,
                           const printer& second) {
  report_error(Errortrace::trace_kind::Equality, ppf, mode, env, err.trace, err.subst,
               std::nullopt, first, second);
}

void report_moregen_error(Format::formatter& ppf, print_mode mode, const Env::t* env,
                          const Errortrace::moregen_error& err, const printer& first,
                          const printer& second) {
  report_error(Errortrace::trace_kind::Moregen, ppf, mode, env, err, {}, std::nullopt, first,
               second);
}

void report_comparison_error(Format::formatter& ppf, print_mode mode, const Env::t* env,
                             const Errortrace::comparison_error& err, const printer& first,
                             const printer& second) {
  if (const auto* e = std::get_if<Errortrace::Equality>(&err))
    return report_equality_error(ppf, mode, env, e->error, first, second);
  report_moregen_error(ppf, mode, env, std::get<Errortrace::Moregen>(err).error, first, second);
}

namespace Subtype {

void report_error(Format::formatter& ppf, const Env::t* env, const Errortrace::Subtype::error& err,
                  std::string_view phrase) {
  wrap_printing_env(true, env, [&] {
    reset();
    expanded_subtype_trace sub = prepare_trace(prepare_expansion, err.trace);
    expanded_trace unif = prepare_unification_trace(prepare_expansion, err.unification_trace);
    bool keep_last =
        unif.empty() || (unif.size() == 1 && (std::holds_alternative<Errortrace::Variant>(unif[0]) ||
                                              std::holds_alternative<Errortrace::Obj>(unif[0]) ||
                                              std::holds_alternative<Errortrace::Escape<expanded_type>>(unif[0])));
    Format::fprintf(
        ppf, "@[<v>%a",
        [&](Format::formatter& f, const expanded_subtype_trace& t) {
          trace(filter_subtype_trace, subtype_get_diff, true, keep_last, phrase, f, t);
        },
        sub);
    if (unif.empty()) return Format::fprintf(ppf, "@]");
    explanation_t mis = mismatch(
        [](Format::formatter& f) { Format::fprintf(f, "Within this type"); }, env, unif);
    Format::fprintf(
        ppf, "%a%t%t@]",
        [&](Format::formatter& f, const expanded_trace& t) {
          trace(filter_unification_trace, unification_get_diff, false, !mis,
                "is not compatible with type", f, t);
        },
        unif, [&mis](Format::formatter& f) { explain(mis, f); },
        Naming_conflicts::print_explanations);
  });
}

}  // namespace Subtype

void report_ambiguous_type_error(
    Format::formatter& ppf, const Env::t* env,
    const std::pair<const Path::t*, const Path::t*>& expected,
    const std::vector<std::pair<const Path::t*, const Path::t*>>& candidates, const printer& one,
    const printer& several, const printer& but) {
  wrap_printing_env(true, env, [&] {
    reset();
    path_trees expected_trees = trees_of_type_path_expansion(expected);
    TAVIK_ASSERT(!candidates.empty());
    if (candidates.size() == 1) {
      path_trees c = trees_of_type_path_expansion(candidates.front());
      return Format::fprintf(ppf, "@[%t@;<1 2>%a@ %t@;<1 2>%a@]", one, type_path_expansion, c,
                             but, type_path_expansion, expected_trees);
    }
    std::vector<path_trees> trees;
    trees.reserve(candidates.size());
    for (const auto& c : candidates) trees.push_back(trees_of_type_path_expansion(c));
    Format::fprintf(ppf, "@[%t@;<1 2>@[<hv>%a@]@ %t@;<1 2>%a@]", several, type_path_list, trees,
                    but, type_path_expansion, expected_trees);
  });
}

}  // namespace tavik::Printtyp
