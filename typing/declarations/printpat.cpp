/*
 * Renders typed patterns as source text through a formatter. `pretty_val` is the entry for a
 * nested pattern: it goes through `pretty_extra`, which prints the annotations from the outside
 * in, and then `pretty_desc`, which chooses by the kind of pattern and calls back for the
 * sub-patterns. The helpers for arguments, list heads, list tails and alternatives differ in when
 * they add parentheses. The functions at the end wrap this for a single pattern, a row and a
 * matrix.
 */
#include "tavik/typing/declarations/printpat.h"

#include <span>
#include <string_view>

#include "tavik/typing/types/ident.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/format.h"
#include "tavik/utils/printf.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Printpat {

namespace T = Typedtree;
using Format::formatter;
using T::pattern;

std::string pretty_const(const Asttypes::constant& c) {
  using namespace Asttypes;
  // The cases are positions in the `constant` variant, so reordering its alternatives would make
  // `std::get` throw here.
  switch (c.index()) {
    case 0: return Printf::sprintf("%d", std::get<Const_int>(c).value);
    case 1: return Printf::sprintf("%C", std::get<Const_char>(c).value);
    case 2: return Printf::sprintf("%S", std::get<Const_string>(c).text);
    case 3: return Printf::sprintf("%s", std::get<Const_float>(c).literal);
    case 4: return Printf::sprintf("%ldl", std::get<Const_int32>(c).value.value);
    case 5: return Printf::sprintf("%LdL", std::get<Const_int64>(c).value.value);
    case 6: return Printf::sprintf("%ndn", std::get<Const_nativeint>(c).value.value);
    default: break;
  }
  Layout::bad_kind();
}

namespace {

// A pattern with the extras from `next` on still to print around it; the first is outermost.
struct annotated {
  // The pattern is held with a position instead of a shortened list of extras, so peeling one off
  // copies nothing. When `next` equals the number of extras, the bare pattern is left.
  const pattern* pat;
  size_t next;
};

// Bundles a list with its separator because `%a` takes one value. The span owns nothing: the list
// must live until printing is done.
struct separated {
  std::string_view sep;
  std::span<const pattern* const> pats;
};

using field = std::tuple<Asttypes::loc<const Longident::t*>, const Types::label_description*,
                         const pattern*>;

void pretty_val(formatter& ppf, const pattern* p);
void pretty_extra(formatter& ppf, const annotated& a);

// `C (p1, ..., pn)` (no annotation): an argument in need of parentheses.
bool plain_construct_with_args(const pattern* p) {
  auto* c = dyn_as<T::Tpat_construct>(p->pat_desc);
  return c && !c->args.empty() && !c->existentials;
}

// `p1 :: p2` without annotation.
const T::Tpat_construct* list_cons(const pattern* p) {
  auto* c = dyn_as<T::Tpat_construct>(p->pat_desc);
  if (c && c->desc->cdesc_name == "::" && c->args.size() == 2 && !c->existentials) return c;
  return nullptr;
}

// Application takes a single closed argument, so `Some (Some 1)` and ``Some (`A 1)`` need the
// parentheses. Tuples, or-patterns and aliases bring their own, and constants or argumentless
// constructors need none.
void pretty_arg(formatter& ppf, const pattern* p) {
  auto* v = dyn_as<T::Tpat_variant>(p->pat_desc);
  if (plain_construct_with_args(p) || (v && v->arg))
    Format::fprintf(ppf, "(%a)", pretty_val, p);
  else
    pretty_val(ppf, p);
}

// `::` groups to the right, so a list in head position needs parentheses: `(1::[])::[]` would
// otherwise read as `1::[]::[]`.
void pretty_car(formatter& ppf, const pattern* p) {
  if (list_cons(p))
    Format::fprintf(ppf, "(%a)", pretty_val, p);
  else
    pretty_val(ppf, p);
}

// A tail that is itself a cons is printed bare, so nested cells come out as one chain, `1::2::[]`.
// There is one recursion per element, hence the stack check.
void pretty_cdr(formatter& ppf, const pattern* p) {
  check_stack();
  if (auto* c = list_cons(p))
    Format::fprintf(ppf, "%a::@,%a", pretty_car, c->args[0], pretty_cdr, c->args[1]);
  else
    pretty_val(ppf, p);
}

// Alternatives nested on either side are flattened: `(1|2)|3` prints as `1|2|3`. The enclosing
// parentheses are added once, by `pretty_desc`.
void pretty_or(formatter& ppf, const pattern* p) {
  check_stack();
  if (auto* o = dyn_as<T::Tpat_or>(p->pat_desc))
    Format::fprintf(ppf, "%a|@,%a", pretty_or, o->left, pretty_or, o->right);
  else
    pretty_val(ppf, p);
}

// The separator follows each element but the last, before a possible line break. With "," two
// elements give `1, 2`; with the " ;" used for arrays they give `1 ; 2`.
void pretty_vals(formatter& ppf, const separated& s) {
  if (s.pats.empty()) return;
  if (s.pats.size() == 1) return pretty_val(ppf, s.pats[0]);
  // A long tuple or array is a loop, not a recursion.
  for (size_t i = 0; i + 1 < s.pats.size(); ++i)
    Format::fprintf(ppf, "%a%s@ ", pretty_val, s.pats[i], s.sep);
  pretty_val(ppf, s.pats.back());
}

void pretty_lvals(formatter& ppf, const std::vector<const field*>& fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    const auto& [lid, label, p] = *fields[i];
    if (i + 1 == fields.size())
      Format::fprintf(ppf, "%s=%a", label->ldesc_name.view(), pretty_val, p);
    else
      Format::fprintf(ppf, "%s=%a;@ ", label->ldesc_name.view(), pretty_val, p);
  }
}

template <class L>
separated vals(std::string_view sep, const L& l) {
  return {sep, {l.data(), l.size()}};
}

// Fields matched by `_` say nothing about the value and are left out. With labels a, b and c, the
// pattern `{a=1; b=_; c=_}` keeps one field, and as 3 > 1 it prints as `{a=1; _ }`. A record with
// no field kept is printed as a plain `_`.
void pretty_record(formatter& ppf, const T::Tpat_record* r) {
  std::vector<const field*> kept;
  for (const field& f : r->fields)
    if (std::get<2>(f)->pat_desc->kind != T::Tpat_any::kind_v) kept.push_back(&f);
  if (kept.empty()) return Format::pp_print_string(ppf, "_");
  // Compared with all the labels of the type, not with the fields listed in the pattern, so labels
  // that the pattern omits count as elided too. The first element exists because the empty case
  // has returned.
  const bool elided = std::get<1>(*kept.front())->ldesc_all->size() > kept.size();
  auto elision = [elided](formatter& ppf) {
    if (elided) Format::fprintf(ppf, ";@ _@ ");
  };
  Format::fprintf(ppf, "@[{%a%t}@]", pretty_lvals, kept, elision);
}

// The forms are tried from the simplest on: the bare name, `C p`, the infix `p1::p2`, then `C (p1,
// p2)`. An existential annotation rules out the short and infix forms, since its constraint has to
// stand inside the parentheses after the name.
void pretty_construct(formatter& ppf, const T::Tpat_construct* c) {
  const std::string_view name = c->desc->cdesc_name.view();
  auto& args = c->args;
  if (args.empty()) return Format::fprintf(ppf, "%s", name);
  if (!c->existentials) {
    if (args.size() == 1) return Format::fprintf(ppf, "@[<2>%s@ %a@]", name, pretty_arg, args[0]);
    if (name == "::" && args.size() == 2)
      return Format::fprintf(ppf, "@[%a::@,%a@]", pretty_car, args[0], pretty_cdr, args[1]);
    return Format::fprintf(ppf, "@[<2>%s@ @[(%a)@]@]", name, pretty_vals, vals(",", args));
  }
  const auto& names = c->existentials->first;
  // Annotated without naming any type: `C (x, y : _)`. With names a and b the form below is `C
  // (type a b) (x, y : _)`.
  if (names.empty())
    return Format::fprintf(ppf, "@[<2>%s@ @[(%a : _)@]@]", name, pretty_vals, vals(",", args));
  std::string joined;
  for (const auto& n : names) {
    if (!joined.empty()) joined += ' ';
    joined += Ident::name(n.txt);
  }
  Format::fprintf(ppf, "@[<2>%s@ (type %s)@ @[(%a : _)@]@]", name, joined, pretty_vals,
                  vals(",", args));
}

// Prints the description and ignores the extras of p itself; callers that want those go through
// `pretty_val`.
void pretty_desc(formatter& ppf, const pattern* p) {
  const T::pattern_desc* d = p->pat_desc;
  switch (d->kind) {
    case T::Tpat_any::kind_v: return Format::pp_print_string(ppf, "_");
    case T::Tpat_var::kind_v:
      return Format::fprintf(ppf, "%s", Ident::name(as<T::Tpat_var>(d)->id));
    case T::Tpat_alias::kind_v: {
      auto* a = as<T::Tpat_alias>(d);
      return Format::fprintf(ppf, "@[(%a@ as %a)@]", pretty_val, a->pat, Ident::print, a->id);
    }
    case T::Tpat_constant::kind_v:
      return Format::fprintf(ppf, "%s", pretty_const(as<T::Tpat_constant>(d)->value));
    case T::Tpat_tuple::kind_v:
      return Format::fprintf(ppf, "@[(%a)@]", pretty_vals, vals(",", as<T::Tpat_tuple>(d)->pats));
    case T::Tpat_construct::kind_v: return pretty_construct(ppf, as<T::Tpat_construct>(d));
    case T::Tpat_variant::kind_v: {
      auto* v = as<T::Tpat_variant>(d);
      if (!v->arg) return Format::fprintf(ppf, "`%s", v->tag.view());
      return Format::fprintf(ppf, "@[<2>`%s@ %a@]", v->tag.view(), pretty_arg, *v->arg);
    }
    case T::Tpat_record::kind_v: return pretty_record(ppf, as<T::Tpat_record>(d));
    case T::Tpat_array::kind_v:
      return Format::fprintf(ppf, "@[[| %a |]@]", pretty_vals,
                             vals(" ;", as<T::Tpat_array>(d)->pats));
    case T::Tpat_lazy::kind_v:
      return Format::fprintf(ppf, "@[<2>lazy@ %a@]", pretty_arg, as<T::Tpat_lazy>(d)->pat);
    case T::Tpat_value::kind_v:
      return Format::fprintf(ppf, "%a", pretty_val, as<T::Tpat_value>(d)->pat);
    case T::Tpat_exception::kind_v:
      return Format::fprintf(ppf, "@[<2>exception@ %a@]", pretty_arg,
                             as<T::Tpat_exception>(d)->pat);
    // Passes p and not its two sides, because `pretty_or` does the splitting itself.
    case T::Tpat_or::kind_v: return Format::fprintf(ppf, "@[(%a)@]", pretty_or, p);
  }
  Layout::bad_kind();
}

// Each call prints the extra at `next` and leaves the rest to the nested call. For `x` with a
// constraint and then an unpack, position 0 prints `(... : _)`, position 1 `(module ...)`, and
// position 2 is the end, so the text is `((module x) : _)`.
void pretty_extra(formatter& ppf, const annotated& a) {
  check_stack();
  if (a.next == a.pat->pat_extra.size()) return pretty_desc(ppf, a.pat);
  const T::pat_extra* extra = std::get<0>(a.pat->pat_extra[a.next]);
  const annotated inner{a.pat, a.next + 1};
  switch (extra->kind) {
    case T::Tpat_extra_unpack::kind_v:
      return Format::fprintf(ppf, "@[(module %a)@]", pretty_extra, inner);
    case T::Tpat_extra_constraint::kind_v:
      return Format::fprintf(ppf, "@[(%a : _)@]", pretty_extra, inner);
    case T::Tpat_extra_type::kind_v:
    case T::Tpat_extra_open::kind_v:
      return Format::fprintf(ppf, "@[(# %a)@]", pretty_extra, inner);
  }
  Layout::bad_kind();
}

void pretty_val(formatter& ppf, const pattern* p) { pretty_extra(ppf, {p, 0}); }

}  // namespace

void top_pretty(formatter& ppf, const pattern* p) {
  Format::fprintf(ppf, "@[%a@]@?", pretty_val, p);
}

// The text is completed in a string before it goes to the error channel, so the channel gets it in
// one piece.
void pretty_pat(const pattern* p) {
  top_pretty(Format::str_formatter(), p);
  std::string text = Format::flush_str_formatter();
  std_err().output_string(text);
}

// `top_pretty` opens a box and flushes for each pattern, so a pattern's line breaks are laid out
// apart from its neighbours'.
void pretty_line(formatter& ppf, const std::vector<const pattern*>& row) {
  for (const pattern* p : row) Format::fprintf(ppf, " <%a>", top_pretty, p);
}

void pretty_matrix(formatter& ppf, const std::vector<std::vector<const pattern*>>& rows) {
  Format::fprintf(ppf, "begin matrix\n");
  for (const auto& row : rows) Format::fprintf(ppf, "%a\n", pretty_line, row);
  Format::fprintf(ppf, "end matrix\n%!");
}

}  // namespace tavik::Printpat
