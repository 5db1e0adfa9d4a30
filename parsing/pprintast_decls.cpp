// The source printer's attributes, extensions and payloads, value bindings and cases, and type
// declarations.
#include <algorithm>
#include <string>
#include <string_view>

#include "tavik/parsing/pprintast_impl.h"
#include "tavik/parsing/syntaxerr.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Pprintast::In_context {

// ---- Attributes, extensions and payloads ----

namespace {

// Whether the payload's text ends with the bar of an empty variant (`type t = |`).
bool ends_with_bar(const Parsetree::payload* p) {
  // Stays null unless the payload's last item is a group of type declarations, so type and pattern
  // payloads answer false.
  const arena_list<const Parsetree::type_declaration*>* decls = nullptr;
  if (auto* s = dyn_as<Payload_structure>(p)) {
    if (s->items.empty()) return false;
    // Only the last item counts, since its text is what meets the closing bracket.
    if (auto* t = dyn_as<Pstr_type>(s->items.back()->pstr_desc)) decls = &t->decls;
  } else if (auto* g = dyn_as<Payload_signature>(p)) {
    if (g->items.empty()) return false;
    auto* d = g->items.back()->psig_desc;
    if (auto* t = dyn_as<Psig_type>(d)) decls = &t->decls;
    if (auto* t = dyn_as<Psig_typesubst>(d)) decls = &t->decls;
  }
  if (decls == nullptr || decls->empty()) return false;
  const Parsetree::type_declaration* last = decls->back();
  auto* v = dyn_as<Ptype_variant>(last->ptype_kind);
  // Constraints and attributes are printed after the constructors, so with either present the bar
  // is no longer last. A manifest makes no difference: `type t = s = |` still ends in a bar.
  return v && v->constructors.empty() && last->ptype_cstrs.empty() && last->ptype_attributes.empty();
}

// A payload followed by the closing bracket of its attribute or extension: after a bar, a space
// keeps the two apart, since "|]" is one token.
void bracketed_payload(const ctxt& c, formatter& ppf, const Parsetree::payload* p) {
  payload(c, ppf, p);
  if (ends_with_bar(p)) fprintf(ppf, " ");
}

}  // namespace

void attributes(const ctxt& c, formatter& ppf, const Parsetree::attributes& l) {
  for (auto* a : l) attribute(c, ppf, a);
}

void item_attributes(const ctxt& c, formatter& ppf, const Parsetree::attributes& l) {
  for (auto* a : l) item_attribute(c, ppf, a);
}

void attribute(const ctxt& c, formatter& ppf, const Parsetree::attribute* a) {
  // In a format "@@" stands for one at sign, so this writes `[@name payload]`. The item form below
  // has four for `[@@name ...]`, and the floating form six for `[@@@name ...]`.
  fprintf(ppf, "@[<2>[@@%s@ %a]@]", a->attr_name.txt, with(c, bracketed_payload), a->attr_payload);
}

void item_attribute(const ctxt& c, formatter& ppf, const Parsetree::attribute* a) {
  fprintf(ppf, "@[<2>[@@@@%s@ %a]@]", a->attr_name.txt, with(c, bracketed_payload),
          a->attr_payload);
}

void floating_attribute(const ctxt& c, formatter& ppf, const Parsetree::attribute* a) {
  fprintf(ppf, "@[<2>[@@@@@@%s@ %a]@]", a->attr_name.txt, with(c, bracketed_payload),
          a->attr_payload);
}

namespace {

// A name with a part that the lexer reads as an operator ("mod", "lsr", ...) is no attribute id:
// only a quoted extension, "{%name|...|}", writes it, and its payload is then one quoted string.
const Parsetree::PConst_string* quoted_only(const Parsetree::extension& e) {
  std::string_view name = e.first.txt;
  bool operator_part = false;
  // Walks the parts between dots. For "a.mod" the parts are "a" at 0 and "mod" at 2; start then
  // becomes 6, past the size of 5, and the loop ends. The comparison is `<=` so that an empty last
  // part is visited as well.
  for (size_t start = 0; start <= name.size();) {
    // With no further dot, find gives npos, and min cuts that down to the end of the name.
    size_t end = std::min(name.find('.', start), name.size());
    std::string_view part = name.substr(start, end - start);
    for (std::string_view op : {"mod", "land", "lor", "lxor", "lsl", "lsr", "asr"})
      operator_part = operator_part || part == op;
    start = end + 1;
  }
  // Without an operator part p is null and the function returns null, which sends the caller to
  // the ordinary bracket form.
  auto* p = operator_part ? dyn_as<Payload_structure>(e.second) : nullptr;
  if (!p || p->items.size() != 1) return nullptr;
  auto* item = dyn_as<Pstr_eval>(p->items[0]->pstr_desc);
  // Attributes on the item or on the expression have no place in the quoted form, so they rule it
  // out.
  if (!item || !item->attrs.empty() || !item->exp->pexp_attributes.empty()) return nullptr;
  auto* k = dyn_as<Pexp_constant>(item->exp->pexp_desc);
  auto* s = k ? dyn_as<Parsetree::PConst_string>(k->value) : nullptr;
  // A string written with plain double quotes has no delimiter and does not qualify. An empty
  // delimiter, as in `{|text|}`, is present and does.
  return s && s->delimiter ? s : nullptr;
}

void quoted_extension(formatter& ppf, std::string_view percents, std::string_view name,
                      const Parsetree::PConst_string& s) {
  // The text goes out as it is, without escapes, because a quoted string has none. Without an
  // identifier the bar follows the name at once, `{%mod|text|}`; otherwise a space parts the two,
  // `{%mod id|text|id}`.
  if (s.delimiter->empty()) return fprintf(ppf, "{%s%s|%s|}", percents, name, s.text);
  fprintf(ppf, "{%s%s %s|%s|%s}", percents, name, *s.delimiter, s.text, *s.delimiter);
}

}  // namespace

void extension(const ctxt& c, formatter& ppf, const Parsetree::extension& e) {
  if (auto* s = quoted_only(e)) return quoted_extension(ppf, "%", e.first.txt, *s);
  // "%%" prints one percent sign, and the `%s` after it takes the name. item_extension doubles the
  // escape to write two.
  fprintf(ppf, "@[<2>[%%%s@ %a]@]", e.first.txt, with(c, bracketed_payload), e.second);
}

void item_extension(const ctxt& c, formatter& ppf, const Parsetree::extension& e) {
  // Here the two percent signs are an argument and not part of a format, so both are printed as
  // they stand.
  if (auto* s = quoted_only(e)) return quoted_extension(ppf, "%%", e.first.txt, *s);
  fprintf(ppf, "@[<2>[%%%%%s@ %a]@]", e.first.txt, with(c, bracketed_payload), e.second);
}

void payload(const ctxt& c, formatter& ppf, const Parsetree::payload* p) {
  switch (p->kind) {
    case Payload_structure::kind_v: {
      auto& items = as<Payload_structure>(p)->items;
      // A lone expression is printed directly with its item attributes. An empty payload and one
      // with several items go to `structure`, and so does a single item of another kind.
      if (items.size() == 1) {
        if (auto* e = dyn_as<Pstr_eval>(items[0]->pstr_desc))
          return fprintf(ppf, "@[<2>%a@]%a", with(c, expression), e->exp, with(c, item_attributes),
                         e->attrs);
      }
      return structure(c, ppf, items);
    }
    case Payload_signature::kind_v:
      // The leading ":" tells a signature or a type from a structure when the payload is read
      // back, as the "?" below does for a pattern.
      return fprintf(ppf, ":@ %a", with(c, signature), as<Payload_signature>(p)->items);
    case Payload_type::kind_v:
      return fprintf(ppf, ":@ %a", with(c, core_type), as<Payload_type>(p)->type);
    case Payload_pattern::kind_v: {
      auto* q = as<Payload_pattern>(p);
      if (!q->guard) return fprintf(ppf, "?@ %a", with(c, pattern), q->pat);
      return fprintf(ppf, "?@ %a when %a", with(c, pattern), q->pat, with(c, expression), *q->guard);
    }
  }
}

// ---- Value bindings, binding operators, cases and arguments ----

namespace {

using names = arena_list<loc<arena_string>>;

// A constructor's name as declared: "::" is written "(::)".
std::string_view constructor_name(std::string_view name) { return name == "::" ? "(::)" : name; }

bool among(const std::vector<std::string_view>& n, std::string_view name) {
  for (auto x : n)
    if (x == name) return true;
  return false;
}

// Raises Reserved_type_variable where rewriting `t` with the locally abstract types `n` would:
// at the first variable, alias or bound name of `t` that is one of them, in the rewriting's
// order.
void check_reserved(const std::vector<std::string_view>& n, const Parsetree::core_type* t) {
  check_stack();
  // Reports the location of the type node being visited, not that of the whole annotation. The
  // name is copied into the error, which therefore does not depend on the tree's storage.
  auto check = [&](std::string_view name) {
    if (among(n, name))
      throw Syntaxerr::Error(Syntaxerr::Reserved_type_variable{t->ptyp_loc, std::string(name)});
  };
  auto each = [&](const arena_list<const Parsetree::core_type*>& l) {
    for (auto* x : l) check_reserved(n, x);
  };
  auto* d = t->ptyp_desc;
  switch (d->kind) {
    case Ptyp_any::kind_v:
    // The payload of an extension is not searched.
    case Ptyp_extension::kind_v: return;
    case Ptyp_var::kind_v: return check(as<Ptyp_var>(d)->name);
    case Ptyp_arrow::kind_v:
      // The result comes before the argument, and this decides which name is reported: with a and
      // b both in `n`, `'a -> 'b` raises for b.
      check_reserved(n, as<Ptyp_arrow>(d)->res);
      return check_reserved(n, as<Ptyp_arrow>(d)->arg);
    case Ptyp_tuple::kind_v: return each(as<Ptyp_tuple>(d)->types);
    // The constructor's own path is not checked, since a name among `n` is expected to appear
    // there as a type; its arguments can still hold variables.
    case Ptyp_constr::kind_v: return each(as<Ptyp_constr>(d)->args);
    case Ptyp_class::kind_v: return each(as<Ptyp_class>(d)->args);
    case Ptyp_object::kind_v:
      for (auto* f : as<Ptyp_object>(d)->fields) {
        if (auto* m = dyn_as<Omethod>(f->pof_desc)) check_reserved(n, m->type);
        if (auto* i = dyn_as<Oinherit>(f->pof_desc)) check_reserved(n, i->type);
      }
      return;
    case Ptyp_alias::kind_v:
      // The alias name is checked before the type it names, just as the bound names of a
      // polymorphic type are checked before its body.
      check(as<Ptyp_alias>(d)->name);
      return check_reserved(n, as<Ptyp_alias>(d)->type);
    case Ptyp_variant::kind_v:
      for (auto* f : as<Ptyp_variant>(d)->fields) {
        if (auto* r = dyn_as<Rtag>(f->prf_desc)) each(r->types);
        if (auto* i = dyn_as<Rinherit>(f->prf_desc)) check_reserved(n, i->type);
      }
      return;
    case Ptyp_poly::kind_v:
      for (auto& v : as<Ptyp_poly>(d)->vars) check(v.txt);
      return check_reserved(n, as<Ptyp_poly>(d)->type);
    case Ptyp_package::kind_v:
      // Only the types on the right of the package's constraints are visited; the identifiers
      // cannot be type variables.
      for (auto& [id, x] : as<Ptyp_package>(d)->package.second) check_reserved(n, x);
      return;
  }
}

bool same_label(const Asttypes::arg_label* a, const Asttypes::arg_label* b) {
  // Once the kinds agree, the casts of `b` below are valid. Two absent labels are equal without
  // further comparison.
  if (a->kind != b->kind) return false;
  if (auto* l = dyn_as<Asttypes::Labelled>(a)) return l->name == as<Asttypes::Labelled>(b)->name;
  if (auto* o = dyn_as<Asttypes::Optional>(a)) return o->name == as<Asttypes::Optional>(b)->name;
  return true;
}

template <class T>
bool same_loc(const loc<T>& a, const loc<T>& b) {
  return a.txt == b.txt && a.loc == b.loc;
}
bool same_lid(const loc<const Longident::t*>& a, const loc<const Longident::t*>& b) {
  return a.loc == b.loc && Longident::equal(a.txt, b.txt);
}

// Attribute lists are compared by the identity of their attributes: the rewriting keeps every
// node's attributes, so a type rebuilt from another holds the very same ones.
bool same_attributes(const Parsetree::attributes& a, const Parsetree::attributes& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Declared ahead because it and the list version below call each other.
bool varified_equal(const std::vector<std::string_view>& n, const Parsetree::core_type* t,
                    const Parsetree::core_type* b);

bool all_varified_equal(const std::vector<std::string_view>& n,
                        const arena_list<const Parsetree::core_type*>& t,
                        const arena_list<const Parsetree::core_type*>& b) {
  // Must come before the loop, which indexes both lists with one counter.
  if (t.size() != b.size()) return false;
  for (size_t i = 0; i < t.size(); ++i)
    if (!varified_equal(n, t[i], b[i])) return false;
  return true;
}

// Whether `t`, with each argument-less constructor of a simple name among `n` read as the type
// variable of that name, equals `b` field by field, locations and attributes included.
bool varified_equal(const std::vector<std::string_view>& n, const Parsetree::core_type* t,
                    const Parsetree::core_type* b) {
  check_stack();
  // Locations count too. Two types that are spelled alike but were written at different places are
  // unequal, so a pattern and an expression annotated separately by hand are not folded into one
  // annotation.
  if (!(t->ptyp_loc == b->ptyp_loc) || !(t->ptyp_loc_stack == b->ptyp_loc_stack) ||
      !same_attributes(t->ptyp_attributes, b->ptyp_attributes))
    return false;
  auto *d = t->ptyp_desc, *e = b->ptyp_desc;
  // Has to come before the comparison of kinds, since a constructor in `t` is here matched with a
  // variable in `b`. With a in `n`, `a list` against `'a list` passes: the outer constructors
  // agree, then a is matched with 'a. A constructor that has arguments is never read as a
  // variable.
  if (auto* k = dyn_as<Ptyp_constr>(d); k && k->args.empty()) {
    auto* name = simple_name(k->lid.txt);
    if (name && among(n, *name)) {
      // Once the name is among `n`, nothing but the variable will do: the constructor a on both
      // sides gives false.
      auto* v = dyn_as<Ptyp_var>(e);
      return v && v->name == *name;
    }
  }
  // Past this line both nodes have the same kind, which makes the casts of `e` in the cases below
  // valid.
  if (d->kind != e->kind) return false;
  switch (d->kind) {
    case Ptyp_any::kind_v: return true;
    case Ptyp_var::kind_v: return as<Ptyp_var>(d)->name == as<Ptyp_var>(e)->name;
    case Ptyp_arrow::kind_v: {
      auto *x = as<Ptyp_arrow>(d), *y = as<Ptyp_arrow>(e);
      return same_label(x->label, y->label) && varified_equal(n, x->arg, y->arg) &&
             varified_equal(n, x->res, y->res);
    }
    case Ptyp_tuple::kind_v:
      return all_varified_equal(n, as<Ptyp_tuple>(d)->types, as<Ptyp_tuple>(e)->types);
    case Ptyp_constr::kind_v: {
      auto *x = as<Ptyp_constr>(d), *y = as<Ptyp_constr>(e);
      return same_lid(x->lid, y->lid) && all_varified_equal(n, x->args, y->args);
    }
    case Ptyp_class::kind_v: {
      auto *x = as<Ptyp_class>(d), *y = as<Ptyp_class>(e);
      return same_lid(x->lid, y->lid) && all_varified_equal(n, x->args, y->args);
    }
    case Ptyp_object::kind_v: {
      auto *x = as<Ptyp_object>(d), *y = as<Ptyp_object>(e);
      // The sizes must agree before the loop indexes both field lists, and an open object type
      // never equals a closed one.
      if (x->closed != y->closed || x->fields.size() != y->fields.size()) return false;
      for (size_t i = 0; i < x->fields.size(); ++i) {
        auto *f = x->fields[i], *g = y->fields[i];
        if (!(f->pof_loc == g->pof_loc) || !same_attributes(f->pof_attributes, g->pof_attributes) ||
            f->pof_desc->kind != g->pof_desc->kind)
          return false;
        if (auto* m = dyn_as<Omethod>(f->pof_desc)) {
          // The kinds of the two fields were compared above, so `g` is a method as well. In the
          // other branch both are inherited types.
          auto* o = as<Omethod>(g->pof_desc);
          if (!same_loc(m->label, o->label) || !varified_equal(n, m->type, o->type)) return false;
        } else if (!varified_equal(n, as<Oinherit>(f->pof_desc)->type,
                                   as<Oinherit>(g->pof_desc)->type)) {
          return false;
        }
      }
      return true;
    }
    case Ptyp_alias::kind_v: {
      auto *x = as<Ptyp_alias>(d), *y = as<Ptyp_alias>(e);
      return x->name == y->name && varified_equal(n, x->type, y->type);
    }
    case Ptyp_variant::kind_v: {
      auto *x = as<Ptyp_variant>(d), *y = as<Ptyp_variant>(e);
      if (x->closed != y->closed || x->labels != y->labels || x->fields.size() != y->fields.size())
        return false;
      for (size_t i = 0; i < x->fields.size(); ++i) {
        auto *f = x->fields[i], *g = y->fields[i];
        if (!(f->prf_loc == g->prf_loc) || !same_attributes(f->prf_attributes, g->prf_attributes) ||
            f->prf_desc->kind != g->prf_desc->kind)
          return false;
        if (auto* r = dyn_as<Rtag>(f->prf_desc)) {
          auto* s = as<Rtag>(g->prf_desc);
          if (!same_loc(r->label, s->label) || r->constant != s->constant ||
              !all_varified_equal(n, r->types, s->types))
            return false;
        } else if (!varified_equal(n, as<Rinherit>(f->prf_desc)->type,
                                   as<Rinherit>(g->prf_desc)->type)) {
          return false;
        }
      }
      return true;
    }
    case Ptyp_poly::kind_v: {
      auto *x = as<Ptyp_poly>(d), *y = as<Ptyp_poly>(e);
      if (x->vars.size() != y->vars.size()) return false;
      // Bound names must agree in order, spelling and location; a consistent renaming does not
      // count as equal.
      for (size_t i = 0; i < x->vars.size(); ++i)
        if (!same_loc(x->vars[i], y->vars[i])) return false;
      return varified_equal(n, x->type, y->type);
    }
    case Ptyp_package::kind_v: {
      auto &x = as<Ptyp_package>(d)->package, &y = as<Ptyp_package>(e)->package;
      if (!same_lid(x.first, y.first) || x.second.size() != y.second.size()) return false;
      for (size_t i = 0; i < x.second.size(); ++i)
        if (!same_lid(x.second[i].first, y.second[i].first) ||
            !varified_equal(n, x.second[i].second, y.second[i].second))
          return false;
      return true;
    }
    case Ptyp_extension::kind_v: {
      auto &x = as<Ptyp_extension>(d)->ext, &y = as<Ptyp_extension>(e)->ext;
      // The payload is compared with `==` and not walked, so names from `n` inside it are not read
      // as variables.
      return same_loc(x.first, y.first) && x.second == y.second;
    }
  }
  return false;
}

// `let f : type a b. T = E` as the parser expands it: the pattern `(f : 'a 'b. T')` where T' is
// T with a and b made variables, and the expression `fun (type a) (type b) -> (E : T)`.
struct abstract_annotation {
  // The members point into the parsed tree and own nothing, so the result is good for as long as
  // the tree is.
  const Parsetree::pattern* var;
  const names* vars;
  const Parsetree::core_type* type;  // T
  const Parsetree::expression* body;  // E
};

// Recognizes the expansion by undoing it: collects the names of the leading `(type a)` parameters,
// demands a constraint right under them, and compares its type with the one on the pattern. A
// mismatch gives nullopt, and `binding` tries its other forms. With no names at all it still
// matches a variable whose annotation is on both the pattern and the expression.
std::optional<abstract_annotation> locally_abstract(const Parsetree::pattern* p,
                                                    const Parsetree::expression* x) {
  if (!p->ppat_attributes.empty()) return std::nullopt;
  auto* pc = dyn_as<Ppat_constraint>(p->ppat_desc);
  if (!pc || pc->pat->ppat_desc->kind != Ppat_var::kind_v) return std::nullopt;
  auto* poly = dyn_as<Ptyp_poly>(pc->type->ptyp_desc);
  if (!poly) return std::nullopt;
  std::vector<std::string_view> n;
  // Takes the names in source order, outermost first, and stops at a node with attributes, which
  // the short form could not show.
  while (auto* nt = x->pexp_attributes.empty() ? dyn_as<Pexp_newtype>(x->pexp_desc) : nullptr) {
    n.push_back(nt->name.txt);
    x = nt->body;
  }
  auto* ec = x->pexp_attributes.empty() ? dyn_as<Pexp_constraint>(x->pexp_desc) : nullptr;
  // The counts must agree before the loop below indexes the variables by position. Order matters
  // as well: `'b 'a.` does not match `(type a) (type b)`.
  if (!ec || poly->vars.size() != n.size()) return std::nullopt;
  for (size_t i = 0; i < n.size(); ++i)
    if (poly->vars[i].txt != n[i]) return std::nullopt;
  // Runs before the comparison and may throw, so printing can end in an exception here. With a
  // locally abstract, a constraint type `'a -> a` raises, because the variable 'a and the type a
  // would become the same after rewriting.
  check_reserved(n, ec->type);
  if (!varified_equal(n, ec->type, poly->type)) return std::nullopt;
  return abstract_annotation{pc->pat, &poly->vars, ec->type, ec->exp};
}

// The parameters of a function bound by name, then "=" and its body.
void function_parameters(const ctxt& c, formatter& ppf, const Parsetree::expression* e) {
  // Each round prints one parameter and moves to the body, so `fun x (type a) -> e` gives `x (type
  // a) = e`. The first node that is neither kind of function, or that has attributes, is printed
  // whole after the "=" and ends the loop.
  for (;;) {
    auto* f = e->pexp_attributes.empty() ? dyn_as<Pexp_fun>(e->pexp_desc) : nullptr;
    auto* n = e->pexp_attributes.empty() ? dyn_as<Pexp_newtype>(e->pexp_desc) : nullptr;
    if (f && f->label->kind == Asttypes::Nolabel::kind_v) {
      fprintf(ppf, "%a@ ", with(c, simple_pattern), f->pat);
    } else if (f) {
      fprintf(ppf, "%a@ ", with(c, label_exp), fun_param{f->label, f->default_, f->pat});
    } else if (n) {
      fprintf(ppf, "(type@ %s)@ ", n->name.txt);
    } else {
      return fprintf(ppf, "=@;%a", with(c, expression), e);
    }
    // One of the two pointers is set here, since the branch for neither has returned.
    e = f ? f->body : n->body;
  }
}

// `let [rec] binding [@@attributes]`, with "and" for the bindings after the first.
struct one_binding {
  ctxt c;
  std::string_view keyword;
  // Given only to the printer of the first binding; the one for "and" gets Nonrec, as "rec" is
  // written once for the group.
  Asttypes::rec_flag rec;
  void operator()(formatter& ppf, const Parsetree::value_binding* x) const {
    fprintf(ppf, "@[<2>%s %a%a@]%a", keyword, rec_flag, rec, with(c, binding), x,
            with(c, item_attributes), x->pvb_attributes);
  }
};

void case_(const ctxt& c, formatter& ppf, const Parsetree::case_* x) {
  // The break before the bar belongs to the case itself, which is why case_list uses an empty
  // separator. A missing guard also drops its "when". The right side alone gets the `under_pipe`
  // context, because a match left bare there would take the cases that follow as its own.
  fprintf(ppf, "@;| @[<2>%a%a@;->@;%a@]", with(c, pattern), x->pc_lhs,
          option(with(c, expression), "@;when@;"), x->pc_guard, with(under_pipe(c), expression),
          x->pc_rhs);
}

}  // namespace

namespace {
// The coercion of a binding read from `x :> t = e` or `x : s :> t = e`: a variable constrained
// by a polymorphic type without variables, bound to a coercion (without attributes) to that
// type.
const Pexp_coerce* coerced_variable(const Ppat_constraint* pc, const Parsetree::expression* x) {
  // Accepts a null constraint, so the caller can pass the result of its cast unchecked.
  if (!pc || pc->pat->ppat_desc->kind != Ppat_var::kind_v || !pc->type->ptyp_attributes.empty())
    return nullptr;
  auto* poly = dyn_as<Ptyp_poly>(pc->type->ptyp_desc);
  auto* k = x->pexp_attributes.empty() ? dyn_as<Pexp_coerce>(x->pexp_desc) : nullptr;
  // With no names to replace, the comparison is plain equality, locations included. It holds when
  // the coercion's target and the pattern's type come from the same piece of source.
  if (!poly || !poly->vars.empty() || !k || !varified_equal({}, k->to, poly->type)) return nullptr;
  return k;
}
}  // namespace

// The order of the tests matters. Several tree shapes are expansions of a shorter syntax, and the
// more special ones are tried first; the plain constraint further down would also accept them, but
// would write the type twice. The binding's own attributes are not printed here, which is left to
// the callers.
void binding(const ctxt& c, formatter& ppf, const Parsetree::value_binding* vb) {
  auto* p = vb->pvb_pat;
  auto* x = vb->pvb_expr;
  auto* pc = p->ppat_attributes.empty() ? dyn_as<Ppat_constraint>(p->ppat_desc) : nullptr;
  // Attributes on the expression belong to it as a whole, so it may not be taken apart into
  // parameters, a constraint or a coercion. It is printed complete after the "=".
  if (!x->pexp_attributes.empty()) {
    if (pc && pc->pat->ppat_desc->kind == Ppat_var::kind_v &&
        pc->type->ptyp_desc->kind == Ptyp_poly::kind_v)
      return fprintf(ppf, "%a@;: %a@;=@;%a", with(c, simple_pattern), pc->pat, with(c, core_type),
                     pc->type, with(c, expression), x);
    return fprintf(ppf, "%a@;=@;%a", with(c, pattern_no_exception), p, with(c, expression), x);
  }
  if (auto a = locally_abstract(p, x)) {
    // The type stands in the tree twice, on the variable and around the expression, but is written
    // once: `x : T = E`. An empty list of names must not reach the format below, which would write
    // "type" with nothing after it.
    if (a->vars->empty())
      return fprintf(ppf, "%a@;: %a@;=@;%a", with(c, simple_pattern), a->var, with(c, core_type),
                     a->type, with(c, expression), a->body);
    return fprintf(ppf, "%a@;: type@;%a.@;%a@;=@;%a", with(c, simple_pattern), a->var,
                   list(string_loc, "@;"), *a->vars, with(c, core_type), a->type,
                   with(c, expression), a->body);
  }
  if (auto* k = coerced_variable(pc, x)) {
    // `let x :> t = e` and `let x : s :> t = e`: the parser constrains the variable by the
    // target of the coercion; printing the constraint and the coercion apart would add a
    // constraint around the coercion when read back.
    if (k->from)
      return fprintf(ppf, "%a@;:@;%a@;:>@;%a@;=@;%a", with(c, simple_pattern), pc->pat,
                     with(c, core_type), *k->from, with(c, core_type), k->to, with(c, expression),
                     k->exp);
    return fprintf(ppf, "%a@;:>@;%a@;=@;%a", with(c, simple_pattern), pc->pat, with(c, core_type),
                   k->to, with(c, expression), k->exp);
  }
  if (pc) {
    // A polymorphic type marks an annotation on the binding itself, written `x : t = e`. Any other
    // type is a constraint inside the pattern and needs the parentheses, `(x : t) = e`, to be read
    // back as one.
    if (pc->type->ptyp_attributes.empty() && pc->type->ptyp_desc->kind == Ptyp_poly::kind_v)
      return fprintf(ppf, "%a@;:@;%a@;=@;%a", with(c, simple_pattern), pc->pat, with(c, core_type),
                     pc->type, with(c, expression), x);
    return fprintf(ppf, "(%a@;:@;%a)@;=@;%a", with(c, simple_pattern), pc->pat, with(c, core_type),
                   pc->type, with(c, expression), x);
  }
  // Only a bare variable can take parameters before the "=", so `let f = fun x -> e` is printed as
  // `let f x = e`. Other patterns keep the `fun` on the right side.
  if (p->ppat_attributes.empty() && p->ppat_desc->kind == Ppat_var::kind_v)
    return fprintf(ppf, "%a@ %a", with(c, simple_pattern), p, with(c, function_parameters), x);
  fprintf(ppf, "%a@;=@;%a", with(c, pattern_no_exception), p, with(c, expression), x);
}

void bindings(const ctxt& c, formatter& ppf, const rec_bindings& x) {
  declaration_group(ppf, x.second, one_binding{c, "let", x.first},
                    one_binding{c, "and", Asttypes::rec_flag::Nonrec});
}

void binding_op(const ctxt& c, formatter& ppf, const Parsetree::binding_op* x) {
  auto* var = x->pbop_pat->ppat_attributes.empty() ? dyn_as<Ppat_var>(x->pbop_pat->ppat_desc)
                                                    : nullptr;
  auto* id = x->pbop_exp->pexp_attributes.empty() ? dyn_as<Pexp_ident>(x->pbop_exp->pexp_desc)
                                                   : nullptr;
  // The short form `let* x` stands for `let* x = x`. It needs a variable and an identifier of the
  // same simple name, both without attributes; `M.x` on the right keeps the long form.
  if (var && id && is_simple(id->lid.txt, var->name.txt))
    return fprintf(ppf, "@[<2>%s %s@]", x->pbop_op.txt, var->name.txt);
  fprintf(ppf, "@[<2>%s %a@;=@;%a@]", x->pbop_op.txt, with(c, pattern_no_exception), x->pbop_pat,
          with(c, expression), x->pbop_exp);
}

void case_list(const ctxt& c, formatter& ppf, const arena_list<const Parsetree::case_*>& l) {
  fprintf(ppf, "%a", list(with(c, case_), ""), l);
}

void label_x_expression_param(const ctxt& c, formatter& ppf, const labelled_exp& x) {
  auto& [label, e] = x;
  // An identifier with attributes is not considered, so `~x:(x [@a])` keeps its long form and the
  // attribute, while `~x:x` becomes `~x`.
  auto* id = e->pexp_attributes.empty() ? dyn_as<Pexp_ident>(e->pexp_desc) : nullptr;
  auto* name = id ? simple_name(id->lid.txt) : nullptr;
  switch (label->kind) {
    case Asttypes::Nolabel::kind_v: return expression2(c, ppf, e);
    case Asttypes::Optional::kind_v: {
      auto& l = as<Asttypes::Optional>(label)->name;
      if (name && *name == l) return fprintf(ppf, "?%s", l);
      // After the colon only a simple expression can stand, because the label takes just the next
      // closed term as its argument.
      return fprintf(ppf, "?%s:%a", l, with(c, simple_expr), e);
    }
    case Asttypes::Labelled::kind_v: {
      auto& l = as<Asttypes::Labelled>(label)->name;
      if (name && *name == l) return fprintf(ppf, "~%s", l);
      return fprintf(ppf, "~%s:%a", l, with(c, simple_expr), e);
    }
  }
}

// ---- Type declarations and extensions ----

namespace {

// `type [nonrec] params name = ...` and the declarations after it, with "and".
struct one_type_decl {
  ctxt c;
  std::string_view keyword;
  Asttypes::rec_flag rec;
  // Selects between " =" and " :=" in the declaration, the latter being the form of a local
  // substitution in a signature.
  bool exported;
  void operator()(formatter& ppf, const Parsetree::type_declaration* x) const {
    // An abstract type without a manifest has nothing to its right, so no sign is written: `type
    // t`. With a manifest of int it is `type t = int`, or `type t := int` when not exported.
    std::string_view eq = x->ptype_kind->kind == Ptype_abstract::kind_v && !x->ptype_manifest
                              ? ""
                          : exported ? " ="
                                     : " :=";
    fprintf(ppf, "@[<2>%s %a%a%s%s%a@]%a", keyword, nonrec_flag, rec, with(c, type_params),
            x->ptype_params, x->ptype_name.txt, eq, with(c, type_declaration), x,
            with(c, item_attributes), x->ptype_attributes);
  }
};

void constructor_of_variant(const ctxt& c, formatter& ppf,
                            const Parsetree::constructor_declaration* x) {
  // The first constructor gets a bar too, so the separator between constructors need only be a
  // line break.
  fprintf(ppf, "|@;%a", with(c, constructor_declaration),
          constructor_parts{x->pcd_name.txt, x->pcd_vars, x->pcd_args, x->pcd_res,
                            x->pcd_attributes});
}

void label_declaration(const ctxt& c, formatter& ppf, const Parsetree::label_declaration* x) {
  fprintf(ppf, "@[<2>%a%s:@;%a@;%a@]", mutable_flag, x->pld_mutable, x->pld_name.txt,
          with(c, core_type), x->pld_type, with(c, attributes), x->pld_attributes);
}

void extension_constructor_of_extension(const ctxt& c, formatter& ppf,
                                        const Parsetree::extension_constructor* x) {
  fprintf(ppf, "@\n|@;%a", with(c, extension_constructor), x);
}

}  // namespace

void type_param(const ctxt& c, formatter& ppf, const type_param_t& x) {
  fprintf(ppf, "%s%s%a", type_variance(x.second.first), type_injectivity(x.second.second),
          with(c, core_type), x.first);
}

void type_params(const ctxt& c, formatter& ppf, const Parsetree::type_parameters& l) {
  // Returns before the format, whose trailing space would otherwise be doubled before the name.
  if (l.empty()) return;
  fprintf(ppf, "%a ", list(with(c, type_param), ",@;", "(", ")"), l);
}

void type_def_list(const ctxt& c, formatter& ppf, const type_def_group& x) {
  declaration_group(ppf, x.decls, one_type_decl{c, "type", x.rec, x.exported},
                    one_type_decl{c, "and", Asttypes::rec_flag::Rec, x.exported});
}

// Prints what follows the first "=", which one_type_decl has already written. A manifest comes
// first, then the kind, then the constraints.
void type_declaration(const ctxt& c, formatter& ppf, const Parsetree::type_declaration* x) {
  auto priv = [&](formatter& ppf) {
    if (x->ptype_private == Asttypes::private_flag::Private) fprintf(ppf, "@;private");
  };
  // Writes the second "=", needed only between a manifest and a kind, as in `type t = s = A | B`.
  // Without a manifest the caller's sign is enough.
  auto intro = [&](formatter& ppf) {
    if (x->ptype_manifest) fprintf(ppf, "@;=");
  };
  auto* kind = x->ptype_kind;
  if (x->ptype_manifest) {
    // "private" has two places. For an abbreviation it stands before the manifest, `type t =
    // private int`; for the other kinds it comes after the second sign, `type t = s = private A`,
    // and is printed in the switch below.
    if (kind->kind == Ptype_abstract::kind_v)
      fprintf(ppf, "%t@;%a", priv, with(c, core_type), *x->ptype_manifest);
    else
      fprintf(ppf, "@;%a", with(c, core_type), *x->ptype_manifest);
  }
  switch (kind->kind) {
    // Nothing is left to print, as the manifest, if there is one, was written above.
    case Ptype_abstract::kind_v: break;
    case Ptype_variant::kind_v: {
      auto& ctors = as<Ptype_variant>(kind)->constructors;
      // An empty variant is written as a single bar. This is the ending that ends_with_bar looks
      // for, so the two must change together.
      if (ctors.empty())
        fprintf(ppf, "%t%t |", intro, priv);
      else
        fprintf(ppf, "%t%t@\n%a", intro, priv, list(with(c, constructor_of_variant), "@\n"), ctors);
      break;
    }
    case Ptype_record::kind_v:
      fprintf(ppf, "%t%t@;%a", intro, priv, with(c, record_declaration),
              as<Ptype_record>(kind)->labels);
      break;
    case Ptype_open::kind_v: fprintf(ppf, "%t%t@;..", intro, priv); break;
  }
  // Constraints come after the kind and apply to the whole declaration; their location is not
  // printed.
  for (auto& [t1, t2, loc] : x->ptype_cstrs)
    fprintf(ppf, "@[<hov2>@ constraint@ %a@ =@ %a@]", with(c, core_type), t1, with(c, core_type), t2);
}

void record_declaration(const ctxt& c, formatter& ppf,
                        const arena_list<const Parsetree::label_declaration*>& l) {
  fprintf(ppf, "{@\n%a}", list(with(c, label_declaration), ";@\n"), l);
}

void constructor_declaration(const ctxt& c, formatter& ppf, const constructor_parts& x) {
  std::string_view name = constructor_name(x.name);
  auto* args = x.args;
  // Without a result type the form is `A of t1 * t2`, and a constructor with no arguments is its
  // name alone. With one, the form below is `A : 'a 'b. t1 * t2 -> r`.
  if (!x.res) {
    auto arguments = [&](formatter& ppf) {
      if (auto* t = dyn_as<Pcstr_tuple>(args)) {
        if (!t->types.empty()) fprintf(ppf, "@;of@;%a", list(with(c, core_type1), "@;*@;"), t->types);
      } else {
        fprintf(ppf, "@;of@;%a", with(c, record_declaration), as<Pcstr_record>(args)->labels);
      }
    };
    return fprintf(ppf, "%s%t@;%a", name, arguments, with(c, attributes), x.attrs);
  }
  auto* res = *x.res;
  auto vars = [&](formatter& ppf) {
    if (!x.vars.empty()) fprintf(ppf, "%a@;.@;", list(tyvar_loc, "@;"), x.vars);
  };
  auto arguments = [&](formatter& ppf) {
    if (auto* t = dyn_as<Pcstr_tuple>(args)) {
      // With no arguments there is no arrow either, only the result: `A : r`.
      if (t->types.empty()) return core_type1(c, ppf, res);
      return fprintf(ppf, "%a@;->@;%a", list(with(c, core_type1), "@;*@;"), t->types,
                     with(c, core_type1), res);
    }
    fprintf(ppf, "%a@;->@;%a", with(c, record_declaration), as<Pcstr_record>(args)->labels,
            with(c, core_type1), res);
  };
  fprintf(ppf, "%s:@;%t%t@;%a", name, vars, arguments, with(c, attributes), x.attrs);
}

void type_extension(const ctxt& c, formatter& ppf, const Parsetree::type_extension* x) {
  auto params = [&](formatter& ppf) {
    if (!x->ptyext_params.empty())
      fprintf(ppf, "%a@;", list(with(c, type_param), ",", "(", ")"), x->ptyext_params);
  };
  // The list's separator is empty because extension_constructor_of_extension starts each
  // constructor with its own line break and bar.
  fprintf(ppf, "@[<2>type %t%a += %a@ %a@]%a", params, longident_loc, x->ptyext_path, private_flag,
          x->ptyext_private, list(with(c, extension_constructor_of_extension), ""),
          x->ptyext_constructors, with(c, item_attributes), x->ptyext_attributes);
}

void extension_constructor(const ctxt& c, formatter& ppf,
                           const Parsetree::extension_constructor* x) {
  switch (x->pext_kind->kind) {
    case Pext_decl::kind_v: {
      auto* d = as<Pext_decl>(x->pext_kind);
      // A declared constructor shares its printing with those of ordinary variants. Only the
      // names, arguments, result and attributes are passed on, as the two kinds of node have no
      // common type.
      return constructor_declaration(
          c, ppf, constructor_parts{x->pext_name.txt, d->vars, d->args, d->res, x->pext_attributes});
    }
    case Pext_rebind::kind_v:
      // The name is written as a declared constructor's is, so that "(::)" reads back.
      return fprintf(ppf, "%s@;=@;%a%a", constructor_name(x->pext_name.txt), longident_loc,
                     as<Pext_rebind>(x->pext_kind)->lid, with(c, attributes), x->pext_attributes);
  }
}

}  // namespace tavik::Pprintast::In_context
