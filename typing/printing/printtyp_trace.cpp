// Error traces made ready for a report, and their lines.
#include "tavik/typing/printing/printtyp_trace.h"

#include <algorithm>

#include "tavik/typing/algebra/ctype_normalize.h"
#include "tavik/typing/printing/oprint.h"
#include "tavik/typing/printing/printtyp_decls.h"
#include "tavik/typing/printing/printtyp_modules.h"
#include "tavik/typing/printing/printtyp_names.h"
#include "tavik/typing/printing/printtyp_paths.h"
#include "tavik/typing/printing/printtyp_types.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/types.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/misc_cleanup.h"

namespace tavik::Printtyp {

namespace {

using Errortrace::expanded_type;

// ---- Structural equality of outcome trees (printed names compared by their text) ----

bool same_ident(const O::out_ident& a, const O::out_ident& b);
// Declared ahead because the helpers below recurse into it while it calls them back for nested
// lists, rows and constructors.
bool same_tree(const O::out_type& a, const O::out_type& b);

bool same_tree_ptr(const O::ptr<O::out_type>& a, const O::ptr<O::out_type>& b) {
  return same_tree(*a, *b);
}
bool same_trees(const std::vector<O::ptr<O::out_type>>& a,
                const std::vector<O::ptr<O::out_type>>& b) {
  // The four-iterator form makes lists of different lengths unequal instead of reading past the
  // shorter one.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_tree_ptr);
}
bool same_named_trees(const std::vector<std::pair<std::string, O::ptr<O::out_type>>>& a,
                      const std::vector<std::pair<std::string, O::ptr<O::out_type>>>& b) {
  // Pairs are matched by position, so the same fields in another order count as different, just as
  // they would read differently when printed.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](auto& x, auto& y) {
    return x.first == y.first && same_tree(*x.second, *y.second);
  });
}

bool same_ident(const O::out_ident& a, const O::out_ident& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case O::Oident_apply::kind_v: {
      auto &x = as<O::Oident_apply>(a), &y = as<O::Oident_apply>(b);
      return same_ident(*x.functor, *y.functor) && same_ident(*x.arg, *y.arg);
    }
    case O::Oident_dot::kind_v: {
      auto &x = as<O::Oident_dot>(a), &y = as<O::Oident_dot>(b);
      return x.name == y.name && same_ident(*x.prefix, *y.prefix);
    }
    case O::Oident_name::kind_v:
      return as<O::Oident_name>(a).name->name_text == as<O::Oident_name>(b).name->name_text;
  }
  return false;
}

// Rows compare equal only when both are of the same kind: field lists entry by entry (first two
// components, then argument types), or the single type that stands for the row.
bool same_variant(const O::out_variant& a, const O::out_variant& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case O::Ovariant_fields::kind_v: {
      auto &x = as<O::Ovariant_fields>(a).fields, &y = as<O::Ovariant_fields>(b).fields;
      return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](auto& f, auto& g) {
        return std::get<0>(f) == std::get<0>(g) && std::get<1>(f) == std::get<1>(g) &&
               same_trees(std::get<2>(f), std::get<2>(g));
      });
    }
    case O::Ovariant_type::kind_v:
      return same_tree(*as<O::Ovariant_type>(a).type, *as<O::Ovariant_type>(b).type);
  }
  return false;
}

bool same_constr(const O::out_constr& a, const O::out_constr& b) {
  if (a.constr_name != b.constr_name || !same_trees(a.constr_args, b.constr_args)) return false;
  // Past this test both return types are present or both are absent, so looking at a alone is
  // enough before both are dereferenced.
  if (a.constr_return.has_value() != b.constr_return.has_value()) return false;
  return !a.constr_return || same_tree(**a.constr_return, **b.constr_return);
}

// Recursive comparison that stops at the first difference. trees_of_type_expansion uses it to
// notice that a type and its expansion would read the same, so a field that changes the printed
// text has to take part here.
bool same_tree(const O::out_type& a, const O::out_type& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    // Nothing in these two is compared beyond the kind, already known to be equal.
    case O::Otype_abstract::kind_v:
    case O::Otype_open::kind_v: return true;
    case O::Otype_alias::kind_v: {
      auto &x = as<O::Otype_alias>(a), &y = as<O::Otype_alias>(b);
      return x.name == y.name && same_tree(*x.type, *y.type);
    }
    case O::Otype_arrow::kind_v: {
      auto &x = as<O::Otype_arrow>(a), &y = as<O::Otype_arrow>(b);
      return x.label == y.label && same_tree(*x.arg, *y.arg) && same_tree(*x.res, *y.res);
    }
    case O::Otype_class::kind_v: {
      auto &x = as<O::Otype_class>(a), &y = as<O::Otype_class>(b);
      return x.non_gen == y.non_gen && same_ident(*x.id, *y.id) && same_trees(x.args, y.args);
    }
    case O::Otype_constr::kind_v: {
      auto &x = as<O::Otype_constr>(a), &y = as<O::Otype_constr>(b);
      return same_ident(*x.id, *y.id) && same_trees(x.args, y.args);
    }
    case O::Otype_manifest::kind_v: {
      auto &x = as<O::Otype_manifest>(a), &y = as<O::Otype_manifest>(b);
      return same_tree(*x.abbrev, *y.abbrev) && same_tree(*x.repr, *y.repr);
    }
    case O::Otype_object::kind_v: {
      auto &x = as<O::Otype_object>(a), &y = as<O::Otype_object>(b);
      return x.rest == y.rest && same_named_trees(x.fields, y.fields);
    }
    case O::Otype_record::kind_v: {
      auto &x = as<O::Otype_record>(a).labels, &y = as<O::Otype_record>(b).labels;
      return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](auto& l, auto& m) {
        return std::get<0>(l) == std::get<0>(m) && std::get<1>(l) == std::get<1>(m) &&
               same_tree(*std::get<2>(l), *std::get<2>(m));
      });
    }
    case O::Otype_text::kind_v: return as<O::Otype_text>(a).text == as<O::Otype_text>(b).text;
    case O::Otype_sum::kind_v: {
      auto &x = as<O::Otype_sum>(a).constrs, &y = as<O::Otype_sum>(b).constrs;
      return std::equal(x.begin(), x.end(), y.begin(), y.end(), same_constr);
    }
    case O::Otype_tuple::kind_v:
      return same_trees(as<O::Otype_tuple>(a).types, as<O::Otype_tuple>(b).types);
    case O::Otype_var::kind_v: {
      auto &x = as<O::Otype_var>(a), &y = as<O::Otype_var>(b);
      return x.non_gen == y.non_gen && x.name == y.name;
    }
    case O::Otype_variant::kind_v: {
      auto &x = as<O::Otype_variant>(a), &y = as<O::Otype_variant>(b);
      return x.non_gen == y.non_gen && x.closed == y.closed && x.tags == y.tags &&
             same_variant(*x.row, *y.row);
    }
    case O::Otype_poly::kind_v: {
      auto &x = as<O::Otype_poly>(a), &y = as<O::Otype_poly>(b);
      return x.vars == y.vars && same_tree(*x.body, *y.body);
    }
    case O::Otype_module::kind_v: {
      auto &x = as<O::Otype_module>(a), &y = as<O::Otype_module>(b);
      return same_ident(*x.id, *y.id) && same_named_trees(x.constraints, y.constraints);
    }
    case O::Otype_attribute::kind_v: {
      auto &x = as<O::Otype_attribute>(a), &y = as<O::Otype_attribute>(b);
      // Attributes are compared by name alone, then the types they are attached to.
      return x.attr.attr_name == y.attr.attr_name && same_tree(*x.type, *y.type);
    }
  }
  // Reached by a kind with no case above: such trees count as different, even from themselves. A
  // new kind of tree needs a case here, or its expansion is printed even when it repeats the type.
  return false;
}

// The diffs of the Diff elements, the last one left out when it only refines and keep_last is
// false.
template <class E, class Get, class Status>
std::vector<expanded_diff> filter_diffs(bool keep_last, const std::vector<E>& tr, Get get,
                                        Status status) {
  std::vector<expanded_diff> out;
  for (size_t i = 0; i < tr.size(); ++i) {
    // get returns null for an element that holds no diff, such as an escape; it is skipped here
    // but still counts as a position for the test below.
    const expanded_diff* d = get(tr[i]);
    if (!d) continue;
    // "Last" means last in the whole trace, not last among the diffs. With keep_last false, a
    // refining diff at the end is dropped, but the same diff followed by a non-diff element stays.
    // Discard is not tested, so elements with that status must have been removed beforehand by
    // prepare_any_trace.
    if (i + 1 == tr.size() && !keep_last && status(*d) == trace_status::Optional_refinement)
      continue;
    out.push_back(*d);
  }
  return out;
}

trace_line trees_of_diff(print_mode mode, const expanded_diff& d) {
  return Errortrace::map_diff(
      [mode](const expanded_type& e) { return trees_of_type_expansion(mode, e); }, d);
}

}  // namespace

// ---- Lines ----

std::string_view incompatibility_phrase(Errortrace::trace_kind kind) {
  switch (kind) {
    case Errortrace::trace_kind::Unification: return "is not compatible with type";
    case Errortrace::trace_kind::Equality: return "is not equal to type";
    case Errortrace::trace_kind::Moregen: return "is not compatible with type";
  }
  return "";
}

// Tells whether two types would print as the same constructor application once each path is
// replaced by its best one. Callers use it to decide if an expansion says anything new. Types that
// are not both constructors match only through eq_type.
bool same_path(Types::type_expr* t1, Types::type_expr* t2) {
  if (Types::eq_type(t1, t2)) return true;
  const auto* c1 = dyn_as<Types::Tconstr>(Types::get_desc(t1));
  const auto* c2 = dyn_as<Types::Tconstr>(Types::get_desc(t2));
  if (!c1 || !c2) return false;
  auto [p1, s1] = best_type_path(c1->path);
  auto [p2, s2] = best_type_path(c2->path);
  // When the substitution selects a single argument, only the index is compared; the paths and
  // arguments are not looked at. An index on one side only means no match, which the next test
  // covers for the opposite case.
  if (const auto* n1 = std::get_if<Subst_nth>(&s1)) {
    const auto* n2 = std::get_if<Subst_nth>(&s2);
    return n2 && n2->n == n1->n;
  }
  if (is_nth(s2)) return false;
  if (!Path::same(p1, p2)) return false;
  // Each argument list goes through the substitution that came with its own best path, since those
  // are the arguments that belong to that path. Lists that end up with different lengths do not
  // match.
  std::vector<Types::type_expr*> a1 = apply_subst(s1, to_vector(c1->args));
  std::vector<Types::type_expr*> a2 = apply_subst(s2, to_vector(c2->args));
  return std::equal(a1.begin(), a1.end(), a2.begin(), a2.end(), Types::eq_type);
}

// Builds the tree of a type and, if it adds something, of its expansion. Marks left by the
// previous type are dropped first, and loops must be marked before a tree is built. Names should
// already be reserved, as prepare_expansion does.
type_trees trees_of_type_expansion(print_mode mode, const expanded_type& e) {
  reset_loop_marks();
  mark_loops_rec({}, e.ty);
  if (same_path(e.ty, e.expanded)) {
    add_delayed(proxy(e.ty));
    return Same<O::ptr<O::out_type>>{tree_of_typexp(mode, e.ty)};
  }
  // Added to the marks of e.ty without a reset, so both trees are built from one common set of
  // marks.
  mark_loops_rec({}, e.expanded);
  // An expansion sharing the type's proxy would print as an alias of the type.
  Types::type_expr* expanded = proxy(e.ty) == proxy(e.expanded) ? Ctype::unalias(e.expanded) : e.expanded;
  O::ptr<O::out_type> t = tree_of_typexp(mode, e.ty);
  O::ptr<O::out_type> t2 = tree_of_typexp(mode, expanded);
  // Different paths can still give identical text; without this check the line would read like "t
  // = t".
  if (same_tree(*t, *t2)) return Same<O::ptr<O::out_type>>{std::move(t)};
  return Expanded<O::ptr<O::out_type>>{std::move(t), std::move(t2)};
}

void print_type_expansion(Format::formatter& ppf, const type_trees& t) {
  if (const auto* s = std::get_if<Same<O::ptr<O::out_type>>>(&t))
    return Oprint::out_type(ppf, *s->t);
  const auto& x = std::get<Expanded<O::ptr<O::out_type>>>(t);
  // For t expanding to int this gives "t = int", with breaks allowed around the equals sign.
  Format::fprintf(ppf, "@[<2>%a@ =@ %a@]", Oprint::out_type, *x.t, Oprint::out_type, *x.expansion);
}

void type_expansion(print_mode mode, Format::formatter& ppf, const expanded_type& e) {
  print_type_expansion(ppf, trees_of_type_expansion(mode, e));
}

// Trees are built in trace order, all before a line is printed, so the printing step works on
// finished trees.
std::vector<trace_line> trees_of_trace(print_mode mode, const std::vector<expanded_diff>& diffs) {
  std::vector<trace_line> out;
  out.reserve(diffs.size());
  for (const expanded_diff& d : diffs) out.push_back(trees_of_diff(mode, d));
  return out;
}

path_trees trees_of_type_path_expansion(const std::pair<const Path::t*, const Path::t*>& pp) {
  auto [p, p2] = pp;
  if (Path::same(p, p2)) return Same<O::ptr<O::out_ident>>{tree_of_path(Namespace::Type, p)};
  // The expansion's tree is built before that of the short path, the reverse of the order in which
  // they are printed.
  O::ptr<O::out_ident> id2 = tree_of_path(Namespace::Type, p2);
  O::ptr<O::out_ident> id = tree_of_path(Namespace::Type, p);
  return Expanded<O::ptr<O::out_ident>>{std::move(id), std::move(id2)};
}

void type_path_expansion(Format::formatter& ppf, const path_trees& t) {
  if (const auto* s = std::get_if<Same<O::ptr<O::out_ident>>>(&t))
    return Oprint::out_ident(ppf, *s->t);
  const auto& x = std::get<Expanded<O::ptr<O::out_ident>>>(t);
  Format::fprintf(ppf, "@[<2>%a@ =@ %a@]", Oprint::out_ident, *x.t, Oprint::out_ident,
                  *x.expansion);
}

void type_path_list(Format::formatter& ppf, const std::vector<path_trees>& l) {
  // Entries are separated by two spaces, or by a line break where the box needs one.
  Format::pp_print_list(ppf, l, type_path_expansion,
                        [](Format::formatter& f) { Format::pp_print_break(f, 2, 0); });
}

// Prints one line, then calls itself on the rest. `first` only controls the line break in front:
// the recursive calls pass false, so each later line starts with one, while an empty list prints
// nothing at all.
void trace(bool first, std::string_view phrase, Format::formatter& ppf,
           std::span<const trace_line> lines) {
  if (lines.empty()) return;
  if (!first) Format::fprintf(ppf, "@,");
  auto rest = [phrase](Format::formatter& f, std::span<const trace_line> r) {
    trace(false, phrase, f, r);
  };
  // subspan(1) is valid because the list is not empty here; after the last line it is empty and
  // the recursion ends.
  Format::fprintf(ppf, "@[Type@;<1 2>%a@ %s@;<1 2>%a@] %a", print_type_expansion, lines[0].got,
                  phrase, print_type_expansion, lines[0].expected, rest, lines.subspan(1));
}

// ---- Choice of the elements ----

trace_status diff_printing_status(const expanded_diff& d) {
  // Tested first, so a constructor row on either side discards the diff even when an expansion
  // would otherwise keep it.
  if (Btype::is_constr_row(true, d.got.expanded) || Btype::is_constr_row(true, d.expected.expanded))
    return trace_status::Discard;
  // An expansion that differs on at least one side is worth a line, as in "t = int" against
  // "bool".
  if (!same_path(d.got.ty, d.got.expanded) || !same_path(d.expected.ty, d.expected.expanded))
    return trace_status::Keep;
  // Neither side expands to anything new. For int list against bool list, a deeper step on int and
  // bool says more, so this one matters only if nothing after it is kept.
  return trace_status::Optional_refinement;
}

trace_status printing_status(const Errortrace::elt<expanded_type>& e) {
  if (const auto* d = std::get_if<Errortrace::Diff<expanded_type>>(&e))
    return diff_printing_status(d->diff);
  // Elements without a diff are kept whatever they hold, so that they remain available for the
  // explanation.
  return trace_status::Keep;
}

// Removes the steps not worth a line. The head stays whatever its status; the others are judged
// from last to first, because a refinement depends on what was kept after it. Example: head,
// refinement, keep, refinement, discard becomes head, keep, refinement.
template <class E>
std::vector<E> prepare_any_trace(trace_status (*status)(const E&), const std::vector<E>& tr) {
  // Also protects the loop below, where size() - 1 would wrap around on an empty trace.
  if (tr.empty()) return {};
  std::vector<const E*> kept;  // the cleaned elements after the current one, last first
  for (size_t i = tr.size() - 1; i > 0; --i) {
    switch (status(tr[i])) {
      case trace_status::Discard: break;
      case trace_status::Keep: kept.push_back(&tr[i]); break;
      case trace_status::Optional_refinement:
        // Empty means no later element survived, so this is the deepest step left to show.
        if (kept.empty()) kept.push_back(&tr[i]);
        break;
    }
  }
  std::vector<E> out;
  out.reserve(kept.size() + 1);
  out.push_back(tr[0]);
  // Turns the backward walk into trace order again and copies the elements, so the result does not
  // depend on tr, which may be a temporary of the caller.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) out.push_back(**it);
  return out;
}
// The template is defined only in this source file, so each element type used elsewhere needs an
// explicit instantiation here.
template std::vector<Errortrace::elt<expanded_type>> prepare_any_trace(
    trace_status (*)(const Errortrace::elt<expanded_type>&),
    const std::vector<Errortrace::elt<expanded_type>>&);
template std::vector<Errortrace::Subtype::elt<expanded_type>> prepare_any_trace(
    trace_status (*)(const Errortrace::Subtype::elt<expanded_type>&),
    const std::vector<Errortrace::Subtype::elt<expanded_type>>&);

// f runs before the statuses are computed, so they reflect the mapped expansions. If f reserves
// names, it also does so for elements that are dropped afterwards.
expanded_trace prepare_trace(const std::function<expanded_type(const expanded_type&)>& f,
                             const expanded_trace& tr) {
  return prepare_any_trace(printing_status, Errortrace::map(f, tr));
}

std::vector<expanded_diff> filter_trace(bool keep_last, const expanded_trace& tr) {
  return filter_diffs(
      keep_last, tr,
      [](const Errortrace::elt<expanded_type>& e) -> const expanded_diff* {
        const auto* d = std::get_if<Errortrace::Diff<expanded_type>>(&e);
        return d ? &d->diff : nullptr;
      },
      diff_printing_status);
}

// ---- Preparation ----

Types::type_expr* hide_variant_name(Types::type_expr* t) {
  Types::type_expr* r = Types::repr(t);
  const auto* v = dyn_as<Types::Tvariant>(r->desc);
  if (!v) return t;
  const Types::row_desc* row = Types::row_repr(v->row);
  if (!row->row_name) return t;
  // The copy gets a fresh row variable at the level of the old one instead of sharing it.
  Types::type_expr* more =
      Types::newty3(Types::get_level(row->row_more), 0, Types::make_desc(Types::Tvar{}));
  const Types::row_desc* row2 =
      Types::create_row(row->row_fields, more, row->row_closed, row->row_fixed, std::nullopt);
  return Types::newty3(r->level, 0, Types::make_desc(Types::Tvariant{.row = row2}));
}

// Reserves names, so it has to run on the types of a report before their trees are built. The
// expansion's names are reserved only when it differs from the type, since otherwise it is not
// printed.
expanded_type prepare_expansion(const expanded_type& e) {
  Types::type_expr* expanded = hide_variant_name(e.expanded);
  reserve_names(e.ty);
  if (!same_path(e.ty, expanded)) reserve_names(expanded);
  return {e.ty, expanded};
}

expanded_type may_prepare_expansion(bool compact, const expanded_type& e) {
  Types::type_desc::kind_t k = Types::get_desc(e.expanded)->kind;
  // Object and variant expansions can be long. In compact form the type stands in for its own
  // expansion, which same_path then finds equal, so only the short form is printed.
  if (compact && (k == Types::Tobject::kind_v || k == Types::Tvariant::kind_v)) {
    reserve_names(e.ty);
    return {e.ty, e.ty};
  }
  return prepare_expansion(e);
}

// ---- Small printers ----

printer print_path(const Path::t* p) {
  O::ptr<O::out_ident> id = tree_of_path(Namespace::Type, p);
  // The tree is built above, under the naming state of the moment; the returned printer holds it
  // and can run later without consulting that state.
  return [id](Format::formatter& ppf) { Format::fprintf(ppf, "%a", Oprint::out_ident, *id); };
}

void print_tag(Format::formatter& ppf, interned_string tag) {
  Format::fprintf(ppf, "`%s", tag.view());
}

void comma(Format::formatter& ppf) { Format::fprintf(ppf, ",@ "); }

// Tags A and B print as "`A, `B", with a possible line break after the comma.
void print_tags(Format::formatter& ppf, const std::vector<interned_string>& tags) {
  Format::pp_print_list(ppf, tags, print_tag, comma);
}

// ---- Exported for the printer of inclusion errors ----

O::ptr<O::out_sig_item> tree_of_type_declaration(const Ident::t* id,
                                                 const Types::type_declaration* decl,
                                                 Types::rec_status rs) {
  // The identifier is hidden only while the tree of its own declaration is being built.
  return with_hidden_items({{true, id}},
                           [&] { return tree_of_type_declaration_unhidden(id, decl, rs); });
}

// ---- Subtyping traces ----

namespace Subtype {

// A subtyping element always holds a diff, so unlike the unification version there is no case that
// is kept unconditionally.
trace_status printing_status(const subtype_elt& e) { return diff_printing_status(e.diff); }

expanded_trace prepare_unification_trace(
    const std::function<expanded_type(const expanded_type&)>& f, const expanded_trace& tr) {
  return Printtyp::prepare_trace(f, tr);
}

expanded_subtype_trace prepare_trace(const std::function<expanded_type(const expanded_type&)>& f,
                                     const expanded_subtype_trace& tr) {
  return prepare_any_trace(Subtype::printing_status, Errortrace::Subtype::map(f, tr));
}

std::vector<expanded_diff> filter_unification_trace(bool keep_last, const expanded_trace& tr) {
  return filter_trace(keep_last, tr);
}

std::vector<expanded_diff> filter_subtype_trace(bool keep_last, const expanded_subtype_trace& tr) {
  // The lambda returns an address inside tr, never null; filter_diffs copies the diff before
  // returning.
  return filter_diffs(
      keep_last, tr, [](const subtype_elt& e) { return &e.diff; }, diff_printing_status);
}

// Gives no line when the element is not a diff; trace below then starts with the inner steps.
std::optional<trace_line> unification_get_diff(const unification_elt& e) {
  if (const auto* d = std::get_if<Errortrace::Diff<expanded_type>>(&e))
    return trees_of_diff(print_mode::Type_mode, d->diff);
  return std::nullopt;
}

std::optional<trace_line> subtype_get_diff(const subtype_elt& e) {
  return trees_of_diff(print_mode::Type_mode, e.diff);
}

// Prints a trace for either element type. The head is turned into a line by get_diff, the
// remaining elements go through filter and prepare_expansion, and the head's line is put in front
// only if `first` is set.
template <class E>
void trace(trace_filter<E> filter, trace_get_diff<E> get_diff, bool first, bool keep_last,
           std::string_view phrase, Format::formatter& ppf, const std::vector<E>& tr) {
  print_labels = !Clflags::no_labels;
  // print_labels is global state, set just above from the command-line flag. It goes back to true
  // on every exit, including an exception or the early return for an empty trace.
  Misc::try_finally({.always = [] { print_labels = true; }}, [&] {
    if (tr.empty()) return;
    // Runs even when `first` is false; its line is then built but not printed.
    std::optional<trace_line> head = get_diff(tr[0]);
    std::vector<expanded_diff> diffs = filter(keep_last, std::vector<E>(tr.begin() + 1, tr.end()));
    // Every diff is prepared, reserving its names, before the first tree of the inner steps is
    // built; merging this with the next step would build early trees before later names are
    // reserved.
    for (expanded_diff& d : diffs) d = Errortrace::map_diff(prepare_expansion, d);
    std::vector<trace_line> lines = trees_of_trace(print_mode::Type_mode, diffs);
    if (first && head) lines.insert(lines.begin(), std::move(*head));
    // The qualifier selects the line printer of the outer namespace; plain trace would find this
    // template instead. With `first` false and no inner step left, nothing is printed, not even a
    // line break.
    Printtyp::trace(first, phrase, ppf, lines);
  });
}
// Unification and subtyping elements are the two instantiations provided; another element type
// needs its own.
template void trace(trace_filter<unification_elt>, trace_get_diff<unification_elt>, bool, bool,
                    std::string_view, Format::formatter&, const std::vector<unification_elt>&);
template void trace(trace_filter<subtype_elt>, trace_get_diff<subtype_elt>, bool, bool,
                    std::string_view, Format::formatter&, const std::vector<subtype_elt>&);

}  // namespace Subtype

}  // namespace tavik::Printtyp
