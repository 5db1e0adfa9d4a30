// The source printer's type expressions and patterns.
#include <algorithm>
#include <vector>

#include "tavik/parsing/pprintast_impl.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Pprintast::In_context {

namespace {

// ---- Type expressions ----

// Forms that take in what follows them, or are taken in by what precedes them, where the grammar
// wants an atom: an arrow, an alias, explicit polymorphism (with attributes a type is already
// printed in parentheses).
bool loose(const Parsetree::core_type* t) {
  if (!t->ptyp_attributes.empty()) return false;
  auto k = t->ptyp_desc->kind;
  return k == Ptyp_arrow::kind_v || k == Ptyp_alias::kind_v || k == Ptyp_poly::kind_v;
}

}  // namespace

char leading_symbol(const Parsetree::core_type* t) {
  for (;;) {
    if (!t->ptyp_attributes.empty()) return 0;
    switch (t->ptyp_desc->kind) {
      case Ptyp_object::kind_v: return '<';
      case Ptyp_arrow::kind_v: {
        auto* a = as<Ptyp_arrow>(t->ptyp_desc);
        if (a->label->kind == Asttypes::Optional::kind_v) return '?';
        if (a->label->kind == Asttypes::Labelled::kind_v || loose(a->arg)) return 0;
        t = a->arg;
        break;
      }
      case Ptyp_alias::kind_v: {
        auto* a = as<Ptyp_alias>(t->ptyp_desc);
        if (loose(a->type)) return 0;
        t = a->type;
        break;
      }
      case Ptyp_poly::kind_v: {
        auto* p = as<Ptyp_poly>(t->ptyp_desc);
        if (!p->vars.empty()) return 0;
        t = p->type;
        break;
      }
      case Ptyp_constr::kind_v:
      case Ptyp_class::kind_v: {
        // One argument comes first, unparenthesised; more are in parentheses.
        auto& args = t->ptyp_desc->kind == Ptyp_constr::kind_v ? as<Ptyp_constr>(t->ptyp_desc)->args
                                                               : as<Ptyp_class>(t->ptyp_desc)->args;
        if (args.size() != 1 || loose(args[0])) return 0;
        t = args[0];
        break;
      }
      case Ptyp_any::kind_v:
      case Ptyp_var::kind_v:
      case Ptyp_tuple::kind_v:
      case Ptyp_variant::kind_v:
      case Ptyp_package::kind_v:
      case Ptyp_extension::kind_v: return 0;
    }
  }
}

namespace {

// The arguments of a tag, "&" between them; a blank before an argument whose text starts with a
// symbol character, which would lex as one operator with "&" ("&?", "&<").
void conjunction(const ctxt& c, formatter& ppf, const arena_list<const Parsetree::core_type*>& l) {
  bool first = true;
  for (const Parsetree::core_type* t : l) {
    if (!first) Format::pp_print_string(ppf, leading_symbol(t) != 0 ? "& " : "&");
    first = false;
    core_type(c, ppf, t);
  }
}

void object_field(const ctxt& c, formatter& ppf, const Parsetree::object_field* f) {
  switch (f->pof_desc->kind) {
    case Omethod::kind_v: {
      auto* m = as<Omethod>(f->pof_desc);
      return fprintf(ppf, "@[<hov2>%s: %a@ %a@ @]", m->label.txt, with(c, core_type), m->type,
                     with(c, attributes), f->pof_attributes);
    }
    case Oinherit::kind_v: {
      // The grammar inherits an atom: an arrow, alias or polymorphic type goes in parentheses.
      auto* t = as<Oinherit>(f->pof_desc)->type;
      return fprintf(ppf, "@[<hov2>%a@ @]", paren(loose(t), with(c, core_type)), t);
    }
  }
}

void row_field(const ctxt& c, formatter& ppf, const Parsetree::row_field* f) {
  switch (f->prf_desc->kind) {
    case Rtag::kind_v: {
      auto* t = as<Rtag>(f->prf_desc);
      auto args = [&](formatter& ppf) {
        // A tag that may also be constant is written `of & t`: without the "&" it would read
        // back as a tag that must carry its arguments.
        if (t->types.empty()) return;
        if (t->constant) return fprintf(ppf, "@;of@;&@;%a", with(c, conjunction), t->types);
        fprintf(ppf, "@;of@;%a", with(c, conjunction), t->types);
      };
      return fprintf(ppf, "@[<2>%a%t@;%a@]", string_quot, t->label.txt, args, with(c, attributes),
                     f->prf_attributes);
    }
    case Rinherit::kind_v: return core_type(c, ppf, as<Rinherit>(f->prf_desc)->type);
  }
}

void variant_rows(const ctxt& c, formatter& ppf, const Ptyp_variant& v) {
  if (v.fields.empty()) {
    if (v.closed == Asttypes::closed_flag::Open) fprintf(ppf, ">");
    return;
  }
  std::string_view prefix;
  if (v.closed == Asttypes::closed_flag::Open)
    prefix = ">";
  else if (v.labels)
    prefix = "<";
  else if (v.fields[0]->prf_desc->kind == Rinherit::kind_v)
    prefix = " |";
  fprintf(ppf, "%s@;%a", prefix, list(with(c, row_field), "@;<1 -2>| "), v.fields);
}

// The arguments of a type constructor, before its name.
void constr_args(const ctxt& c, formatter& ppf, const arena_list<const Parsetree::core_type*>& l) {
  if (l.empty()) return;
  if (l.size() == 1) return fprintf(ppf, "%a@;", with(c, core_type1), l[0]);
  fprintf(ppf, "%a", list(with(c, core_type), ",@;", "(", ")@;"), l);
}

void package_constraint(const ctxt& c, formatter& ppf,
                        const std::pair<loc<const Longident::t*>, const Parsetree::core_type*>& x) {
  fprintf(ppf, "type %a@ =@ %a", longident_loc, x.first, with(c, core_type), x.second);
}

}  // namespace

void core_type(const ctxt& c, formatter& ppf, const Parsetree::core_type* x) {
  check_stack();
  if (!x->ptyp_attributes.empty()) {
    auto bare = without(x, &Parsetree::core_type::ptyp_attributes);
    return fprintf(ppf, "((%a)%a)", with(c, core_type), &bare, with(c, attributes),
                   x->ptyp_attributes);
  }
  switch (x->ptyp_desc->kind) {
    case Ptyp_arrow::kind_v: {
      // A result that is an arrow goes on in this loop, in the box of the arrow before it: the
      // arrows of a long function type cost no frame each.
      const Parsetree::core_type* res = x;
      size_t open = 0;
      do {
        auto* a = as<Ptyp_arrow>(res->ptyp_desc);
        fprintf(ppf, "@[<2>%a@;->@;", with(c, type_with_label), labelled_type{a->label, a->arg});
        ++open;
        res = a->res;
      } while (res->ptyp_attributes.empty() && res->ptyp_desc->kind == Ptyp_arrow::kind_v);
      // An alias as the result would read back as an alias of the whole arrow.
      bool alias = res->ptyp_attributes.empty() && res->ptyp_desc->kind == Ptyp_alias::kind_v;
      paren(alias, with(c, core_type))(ppf, res);
      for (; open > 0; --open) Format::pp_close_box(ppf);
      return;
    }
    case Ptyp_alias::kind_v: {
      auto* a = as<Ptyp_alias>(x->ptyp_desc);
      return fprintf(ppf, "@[<2>%a@;as@;%a@]", with(c, core_type1), a->type, tyvar, a->name);
    }
    case Ptyp_poly::kind_v: {
      auto* p = as<Ptyp_poly>(x->ptyp_desc);
      if (p->vars.empty()) return core_type(c, ppf, p->type);
      return fprintf(ppf, "@[<2>%a@;.@;%a@]", list(tyvar_loc, "@;"), p->vars, with(c, core_type),
                     p->type);
    }
    case Ptyp_any::kind_v:
    case Ptyp_var::kind_v:
    case Ptyp_tuple::kind_v:
    case Ptyp_constr::kind_v:
    case Ptyp_object::kind_v:
    case Ptyp_class::kind_v:
    case Ptyp_variant::kind_v:
    case Ptyp_package::kind_v:
    case Ptyp_extension::kind_v: return fprintf(ppf, "@[<2>%a@]", with(c, core_type1), x);
  }
}

void core_type1(const ctxt& c, formatter& ppf, const Parsetree::core_type* x) {
  check_stack();
  if (!x->ptyp_attributes.empty()) return core_type(c, ppf, x);
  switch (x->ptyp_desc->kind) {
    case Ptyp_any::kind_v: return fprintf(ppf, "_");
    case Ptyp_var::kind_v: return tyvar(ppf, as<Ptyp_var>(x->ptyp_desc)->name);
    case Ptyp_tuple::kind_v:
      return fprintf(ppf, "(%a)", list(with(c, core_type1), "@;*@;"),
                     as<Ptyp_tuple>(x->ptyp_desc)->types);
    case Ptyp_constr::kind_v: {
      auto* t = as<Ptyp_constr>(x->ptyp_desc);
      return fprintf(ppf, "%a%a", with(c, constr_args), t->args, longident_loc, t->lid);
    }
    case Ptyp_object::kind_v: {
      auto* o = as<Ptyp_object>(x->ptyp_desc);
      auto row = [&](formatter& ppf) {
        if (o->closed == Asttypes::closed_flag::Closed) return;
        fprintf(ppf, "%s", o->fields.empty() ? ".." : " ;..");
      };
      return fprintf(ppf, "@[<hov2><@ %a%t@ > @]", list(with(c, object_field), ";"), o->fields, row);
    }
    case Ptyp_class::kind_v: {
      auto* t = as<Ptyp_class>(x->ptyp_desc);
      // One argument goes without the list's parentheses: one of its own if it is loose.
      if (t->args.size() == 1)
        return fprintf(ppf, "@[<hov2>%a#%a@]", paren(loose(t->args[0]), with(c, core_type)),
                       t->args[0], longident_loc, t->lid);
      return fprintf(ppf, "@[<hov2>%a#%a@]", list(with(c, core_type), ",", "(", ")"), t->args,
                     longident_loc, t->lid);
    }
    case Ptyp_variant::kind_v: {
      auto* v = as<Ptyp_variant>(x->ptyp_desc);
      auto lower = [&](formatter& ppf) {
        if (v->labels && !v->labels->empty())
          fprintf(ppf, ">@ %a", list(string_quot), *v->labels);
      };
      return fprintf(ppf, "@[<2>[%a%t]@]", with(c, variant_rows), *v, lower);
    }
    case Ptyp_package::kind_v: {
      auto& [name, cstrs] = as<Ptyp_package>(x->ptyp_desc)->package;
      if (cstrs.empty()) return fprintf(ppf, "@[<hov2>(module@ %a)@]", longident_loc, name);
      return fprintf(ppf, "@[<hov2>(module@ %a@ with@ %a)@]", longident_loc, name,
                     list(with(c, package_constraint), "@ and@ "), cstrs);
    }
    case Ptyp_extension::kind_v: return extension(c, ppf, as<Ptyp_extension>(x->ptyp_desc)->ext);
    case Ptyp_arrow::kind_v:
    case Ptyp_alias::kind_v:
    case Ptyp_poly::kind_v: return paren(true, with(c, core_type))(ppf, x);
  }
}

void type_with_label(const ctxt& c, formatter& ppf, const labelled_type& x) {
  auto& [label, type] = x;
  switch (label->kind) {
    case Asttypes::Nolabel::kind_v: return core_type1(c, ppf, type);
    case Asttypes::Labelled::kind_v:
      return fprintf(ppf, "%s:%a", as<Asttypes::Labelled>(label)->name, with(c, core_type1), type);
    case Asttypes::Optional::kind_v:
      return fprintf(ppf, "?%s:%a", as<Asttypes::Optional>(label)->name, with(c, core_type1), type);
  }
}

void class_params_def(const ctxt& c, formatter& ppf, const Parsetree::type_parameters& params) {
  if (params.empty()) return;
  fprintf(ppf, "[%a] ", list(with(c, type_param), ","), params);
}

// ---- Patterns ----

namespace {

bool is_simple_construct(const Parsetree::pattern* p, std::string_view name) {
  auto* k = dyn_as<Ppat_construct>(p->ppat_desc);
  return k && is_simple(k->lid.txt, name);
}

// The head and tail of a "::" cell whose argument is a pair without type variables, or null.
const arena_list<const Parsetree::pattern*>* pattern_cons_cell(const Parsetree::pattern* p) {
  auto* k = dyn_as<Ppat_construct>(p->ppat_desc);
  if (!k || !is_simple(k->lid.txt, "::") || !k->arg || !k->arg->first.empty()) return nullptr;
  auto* t = dyn_as<Ppat_tuple>(k->arg->second->ppat_desc);
  return t && t->pats.size() == 2 ? &t->pats : nullptr;
}

// The elements one after the other: a long list costs no frame per element.
void pattern_cons(const ctxt& c, formatter& ppf, const Parsetree::pattern* p) {
  for (;;) {
    auto* cell = p->ppat_attributes.empty() ? pattern_cons_cell(p) : nullptr;
    if (!cell) return pattern1(c, ppf, p);
    fprintf(ppf, "%a::", with(c, simple_pattern), (*cell)[0]);
    p = (*cell)[1];
  }
}

// `C`, `C P` or `C (type a b) P`.
void constructor_pattern(const ctxt& c, formatter& ppf, const Ppat_construct& k) {
  if (!k.arg) return longident_loc(ppf, k.lid);
  auto& [vars, arg] = *k.arg;
  if (vars.empty())
    return fprintf(ppf, "%a@;%a", longident_loc, k.lid, with(c, simple_pattern), arg);
  fprintf(ppf, "%a@ (type %a)@;%a", longident_loc, k.lid, list(string_loc, "@ "), vars,
          with(c, simple_pattern), arg);
}

// The text of a numeric literal (null for other constants).
const arena_string* number_text(const Parsetree::constant* c) {
  if (auto* i = dyn_as<PConst_int>(c)) return &i->literal;
  if (auto* f = dyn_as<PConst_float>(c)) return &f->literal;
  return nullptr;
}

// A bound of an interval pattern, which the grammar reads as a signed literal: a negative number
// goes without the parentheses it has elsewhere.
void interval_bound(formatter& ppf, const Parsetree::constant* c) {
  const arena_string* text = number_text(c);
  if (!text) return constant(ppf, c);
  std::optional<char> suffix =
      c->kind == PConst_int::kind_v ? as<PConst_int>(c)->suffix : as<PConst_float>(c)->suffix;
  if (suffix) return fprintf(ppf, "%s%c", *text, *suffix);
  Format::pp_print_string(ppf, *text);
}

void record_pattern_field(const ctxt& c, formatter& ppf,
                          const std::pair<loc<const Longident::t*>, const Parsetree::pattern*>& f) {
  auto& [label, pat] = f;
  auto* var = pat->ppat_attributes.empty() ? dyn_as<Ppat_var>(pat->ppat_desc) : nullptr;
  auto* name = simple_name(label.txt);
  if (var && name && var->name.txt == *name) return fprintf(ppf, "@[<2>%a@]", longident_loc, label);
  fprintf(ppf, "@[<2>%a@;=@;%a@]", longident_loc, label, with(c, pattern1), pat);
}

}  // namespace

void pattern(const ctxt& c, formatter& ppf, const Parsetree::pattern* x) {
  check_stack();
  if (!x->ppat_attributes.empty()) {
    auto bare = without(x, &Parsetree::pattern::ppat_attributes);
    return fprintf(ppf, "((%a)%a)", with(c, pattern), &bare, with(c, attributes),
                   x->ppat_attributes);
  }
  if (auto* a = dyn_as<Ppat_alias>(x->ppat_desc))
    return fprintf(ppf, "@[<2>%a@;as@;%a@]", with(c, pattern), a->pat, protect_ident, a->name.txt);
  pattern_or(c, ppf, x);
}

void pattern_no_exception(const ctxt& c, formatter& ppf, const Parsetree::pattern* x) {
  // The exception pattern printed first, if any: the left of alternatives and aliases.
  const Parsetree::pattern* first = x;
  for (;;) {
    if (!first->ppat_attributes.empty()) break;
    if (auto* a = dyn_as<Ppat_alias>(first->ppat_desc)) {
      first = a->pat;
    } else if (auto* o = dyn_as<Ppat_or>(first->ppat_desc)) {
      first = o->left;
    } else {
      break;
    }
  }
  bool exception = first->ppat_attributes.empty() && first->ppat_desc->kind == Ppat_exception::kind_v;
  paren(exception, with(c, pattern))(ppf, x);
}

void pattern_or(const ctxt& c, formatter& ppf, const Parsetree::pattern* x) {
  // Left-nested alternatives, collected right to left.
  std::vector<const Parsetree::pattern*> alternatives;
  const Parsetree::pattern* p = x;
  while (auto* o = p->ppat_attributes.empty() ? dyn_as<Ppat_or>(p->ppat_desc) : nullptr) {
    alternatives.push_back(o->right);
    p = o->left;
  }
  alternatives.push_back(p);
  if (alternatives.size() == 1) return pattern1(c, ppf, p);
  std::reverse(alternatives.begin(), alternatives.end());
  fprintf(ppf, "@[<hov0>%a@]", list(with(c, pattern1), "@ | "), alternatives);
}

void pattern1(const ctxt& c, formatter& ppf, const Parsetree::pattern* x) {
  check_stack();
  if (!x->ppat_attributes.empty()) return pattern(c, ppf, x);
  if (auto* v = dyn_as<Ppat_variant>(x->ppat_desc); v && v->arg)
    return fprintf(ppf, "@[<2>`%s@;%a@]", v->tag, with(c, simple_pattern), *v->arg);
  // "exception" binds tighter than "::", ",", "|" and "as" but takes in a constructor's
  // argument: it stands where an application does, and a list cell after it is in parentheses.
  if (auto* e = dyn_as<Ppat_exception>(x->ppat_desc)) {
    bool cons = e->pat->ppat_attributes.empty() && pattern_cons_cell(e->pat);
    return fprintf(ppf, "@[<2>exception@;%a@]", paren(cons, with(c, pattern1)), e->pat);
  }
  if (auto* k = dyn_as<Ppat_construct>(x->ppat_desc)) {
    bool unit_or_nil = is_simple(k->lid.txt, "()") || is_simple(k->lid.txt, "[]");
    // "()", "[]" and "::" in a shape the sugar cannot write print as any other constructor.
    if (unit_or_nil && !k->arg) return simple_pattern(c, ppf, x);
    if (is_simple(k->lid.txt, "::") && pattern_cons_cell(x)) return pattern_cons(c, ppf, x);
    return constructor_pattern(c, ppf, *k);
  }
  simple_pattern(c, ppf, x);
}

void simple_pattern(const ctxt& c, formatter& ppf, const Parsetree::pattern* x) {
  check_stack();
  if (!x->ppat_attributes.empty()) return pattern(c, ppf, x);
  auto parenthesised = [&] { paren(true, with(c, pattern))(ppf, x); };
  switch (x->ppat_desc->kind) {
    case Ppat_construct::kind_v: {
      auto* k = as<Ppat_construct>(x->ppat_desc);
      auto* name = simple_name(k->lid.txt);
      if (!k->arg && name && (*name == "()" || *name == "[]")) return Format::pp_print_string(ppf, *name);
      return parenthesised();
    }
    case Ppat_any::kind_v: return fprintf(ppf, "_");
    case Ppat_var::kind_v: return protect_ident(ppf, as<Ppat_var>(x->ppat_desc)->name.txt);
    case Ppat_array::kind_v:
      return fprintf(ppf, "@[<2>[|%a|]@]", list(with(c, pattern1), ";"),
                     as<Ppat_array>(x->ppat_desc)->pats);
    case Ppat_unpack::kind_v: {
      auto& name = as<Ppat_unpack>(x->ppat_desc)->name.txt;
      if (!name) return fprintf(ppf, "(module@ _)@ ");
      return fprintf(ppf, "(module@ %s)@ ", *name);
    }
    case Ppat_type::kind_v: return fprintf(ppf, "#%a", longident_loc, as<Ppat_type>(x->ppat_desc)->lid);
    case Ppat_record::kind_v: {
      auto* r = as<Ppat_record>(x->ppat_desc);
      if (r->closed == Asttypes::closed_flag::Closed)
        return fprintf(ppf, "@[<2>{@;%a@;}@]", list(with(c, record_pattern_field), ";@;"), r->fields);
      return fprintf(ppf, "@[<2>{@;%a;_}@]", list(with(c, record_pattern_field), ";@;"), r->fields);
    }
    case Ppat_tuple::kind_v:
      return fprintf(ppf, "@[<1>(%a)@]", list(with(c, pattern1), ",@;"),
                     as<Ppat_tuple>(x->ppat_desc)->pats);
    case Ppat_constant::kind_v: return constant(ppf, as<Ppat_constant>(x->ppat_desc)->value);
    case Ppat_interval::kind_v: {
      auto* i = as<Ppat_interval>(x->ppat_desc);
      // "1..9" would read back as the float "1." and ".9": a number before ".." keeps a blank.
      if (number_text(i->low))
        return fprintf(ppf, "%a .. %a", interval_bound, i->low, interval_bound, i->high);
      return fprintf(ppf, "%a..%a", interval_bound, i->low, interval_bound, i->high);
    }
    case Ppat_variant::kind_v: {
      auto* v = as<Ppat_variant>(x->ppat_desc);
      if (v->arg) return parenthesised();
      return fprintf(ppf, "`%s", v->tag);
    }
    case Ppat_constraint::kind_v: {
      auto* k = as<Ppat_constraint>(x->ppat_desc);
      return fprintf(ppf, "@[<2>(%a@;:@;%a)@]", with(c, pattern1), k->pat, with(c, core_type),
                     k->type);
    }
    case Ppat_lazy::kind_v:
      return fprintf(ppf, "@[<2>(lazy@;%a)@]", with(c, simple_pattern),
                     as<Ppat_lazy>(x->ppat_desc)->pat);
    case Ppat_extension::kind_v: return extension(c, ppf, as<Ppat_extension>(x->ppat_desc)->ext);
    case Ppat_open::kind_v: {
      auto* o = as<Ppat_open>(x->ppat_desc);
      auto* p = o->pat;
      bool bare = p->ppat_desc->kind == Ppat_array::kind_v ||
                  p->ppat_desc->kind == Ppat_record::kind_v ||
                  ((is_simple_construct(p, "()") || is_simple_construct(p, "[]")) &&
                   !as<Ppat_construct>(p->ppat_desc)->arg);
      return fprintf(ppf, "@[<2>%a.%a @]", longident_loc, o->lid, paren(!bare, with(c, pattern1)), p);
    }
    case Ppat_alias::kind_v:
    case Ppat_or::kind_v:
    case Ppat_exception::kind_v: return parenthesised();
  }
}

}  // namespace tavik::Pprintast::In_context
