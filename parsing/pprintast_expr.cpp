// The source printer's expressions, with the sugar of constructors, applications and indexing.
#include <vector>

#include "tavik/parsing/pprintast_impl.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Pprintast::In_context {

namespace {

using exps = std::vector<const Parsetree::expression*>;

// ---- Constructors ----

// What a constructor expression looks like in source.
struct construct_view {
  enum kind_t { Tuple, Nil, List, Cons, Simple, Normal } kind;
  exps elements;  // of List and Cons; the last element of Cons is the tail
};

bool is_construct_of(const Parsetree::expression* e, std::string_view name) {
  auto* k = dyn_as<Pexp_construct>(e->pexp_desc);
  return k && is_simple(k->lid.txt, name);
}

// The head and tail of a "::" cell without attributes whose argument is a pair without
// attributes, or null.
const arena_list<const Parsetree::expression*>* expression_cons_cell(
    const Parsetree::expression* e) {
  if (!e->pexp_attributes.empty() || !is_construct_of(e, "::")) return nullptr;
  auto& arg = as<Pexp_construct>(e->pexp_desc)->arg;
  if (!arg || !(*arg)->pexp_attributes.empty()) return nullptr;
  auto* t = dyn_as<Pexp_tuple>((*arg)->pexp_desc);
  return t && t->exps.size() == 2 ? &t->exps : nullptr;
}

// Called on expressions whose attributes the caller has already printed.
construct_view view_expr(const Parsetree::expression* e) {
  auto* k = dyn_as<Pexp_construct>(e->pexp_desc);
  if (!k) return {construct_view::Normal, {}};
  if (!k->arg) {
    if (is_simple(k->lid.txt, "()")) return {construct_view::Tuple, {}};
    if (is_simple(k->lid.txt, "[]")) return {construct_view::Nil, {}};
    return {construct_view::Simple, {}};
  }
  // "()" and "[]" given an argument have no sugar: they print as any other constructor, so
  // the argument is not lost.
  // A "::" whose argument is not a pair would be a chain of one element, itself, and print as
  // itself without end: it prints as any other constructor.
  if (!is_simple(k->lid.txt, "::") || !expression_cons_cell(e)) return {construct_view::Normal, {}};
  construct_view v{construct_view::Cons, {}};
  for (const Parsetree::expression* cur = e;;) {
    // A "[]" given an argument ends no list: it is the tail, printed with its argument.
    if (is_construct_of(cur, "[]") && !as<Pexp_construct>(cur->pexp_desc)->arg &&
        cur->pexp_attributes.empty()) {
      v.kind = construct_view::List;
      return v;
    }
    auto* cell = expression_cons_cell(cur);
    if (!cell) {
      v.elements.push_back(cur);
      return v;
    }
    v.elements.push_back((*cell)[0]);
    cur = (*cell)[1];
  }
}

// A constructor without argument, or a tag, as the function of an application: bare, the
// arguments would read as its argument (`A x`, `` `A x ``, `[] x`).
bool is_constant_constructor(const Parsetree::expression* e) {
  if (!e->pexp_attributes.empty()) return false;
  if (auto* k = dyn_as<Pexp_construct>(e->pexp_desc)) return !k->arg;
  if (auto* v = dyn_as<Pexp_variant>(e->pexp_desc)) return !v->arg;
  return false;
}

// What goes before a ".": an integer would take the dot into a float literal (`1.x`), and a
// constructor would read as a module path (`A.x`, `M.A.(i)`); both go in parentheses.
void simple_expr_before_dot(const ctxt& c, formatter& ppf, const Parsetree::expression* x) {
  bool wrap = false;
  if (x->pexp_attributes.empty()) {
    if (auto* k = dyn_as<Pexp_constant>(x->pexp_desc)) {
      auto* i = dyn_as<PConst_int>(k->value);
      wrap = i && !first_is('-', i->literal);  // a negative one has its parentheses already
    } else if (auto* k = dyn_as<Pexp_construct>(x->pexp_desc); k && !k->arg) {
      // Capitalised as the lexer has it, ISO-Latin1 capitals included.
      auto* name = simple_name(k->lid.txt);
      auto first = name ? static_cast<unsigned char>(name->view().front()) : 0;
      wrap = !name || ('A' <= first && first <= 'Z') ||
             (0xC0 <= first && first <= 0xDE && first != 0xD7);
    }
  }
  paren(wrap, with(c, simple_expr))(ppf, x);
}

// ---- Index notation ----

// How an application reads as indexing: `a.(i)`, `a.M.%{i; j} <- v`.
struct index_form {
  bool assign;
  std::optional<const Longident::t*> path;  // the module of a dotted index operator
  std::string_view left, right;
  const format_string<>* sep;
  void (*print_index)(const ctxt&, formatter&, const Parsetree::expression*);
};

const format_string<> no_sep = "", comma_sep = ",", semi_sep = ";";

// An element of a list separated by ";", where a sequence or a form that takes in what follows
// would swallow the next element.
void semi_element(const ctxt& c, formatter& ppf, const Parsetree::expression* x) {
  expression(under_semi(c), ppf, x);
}

void module_path(formatter& ppf, const std::optional<const Longident::t*>& path) {
  if (path) fprintf(ppf, ".%a", longident, *path);
}

// Prints `a` indexed by `indices` and answers true, or prints nothing and answers false when
// the remaining arguments do not fit the form.
bool print_index(const ctxt& c, formatter& ppf, const index_form& f, const Parsetree::expression* a,
                 const exps& indices, const exps& remaining) {
  auto index_list = list(with(c, f.print_index), *f.sep);
  if (!f.assign && remaining.empty()) {
    fprintf(ppf, "@[%a%a%s%a%s@]", with(c, simple_expr_before_dot), a, module_path, f.path, f.left,
            index_list, indices, f.right);
    return true;
  }
  if (f.assign && remaining.size() == 1) {
    fprintf(ppf, "@[%a%a%s%a%s@ <-@;<1 2>%a@]", with(c, simple_expr_before_dot), a, module_path, f.path,
            f.left, index_list, indices, f.right, with(c, simple_expr), remaining[0]);
    return true;
  }
  return false;
}

// `Array.get a i`, `String.set s i c`, `Bigarray.Array2.get a i j` and the like.
bool library_index(const ctxt& c, formatter& ppf, const Longident::Lid_dot& id, const exps& args) {
  if ((id.name != "get" && id.name != "set") || args.empty()) return false;
  index_form f{id.name == "set", std::nullopt, {}, {}, &no_sep, expression};
  size_t taken = 1;
  bool genarray = false;
  if (is_simple(id.prefix, "Array")) {
    f.left = ".(", f.right = ")";
  } else if (is_simple(id.prefix, "String")) {
    f.left = ".[", f.right = "]";
  } else if (auto* d = dyn_as<Longident::Lid_dot>(id.prefix); d && is_simple(d->prefix, "Bigarray")) {
    f.left = ".{", f.right = "}", f.sep = &comma_sep, f.print_index = simple_expr;
    if (d->name == "Array1") taken = 1;
    else if (d->name == "Array2") taken = 2;
    else if (d->name == "Array3") taken = 3;
    else if (d->name == "Genarray") genarray = true;
    else return false;
  } else {
    return false;
  }
  if (args.size() < 1 + taken) return false;
  exps indices(args.begin() + 1, args.begin() + 1 + taken);
  if (genarray) {
    // `a.{i,j}` reads back as the fixed-dimension forms up to three indices.
    auto* arr = dyn_as<Pexp_array>(args[1]->pexp_desc);
    if (!arr || !args[1]->pexp_attributes.empty() || arr->exps.size() < 4) return false;
    indices.assign(arr->exps.begin(), arr->exps.end());
  } else if (f.sep == &comma_sep && taken == 1 && args[1]->pexp_desc->kind == Pexp_tuple::kind_v) {
    return false;  // `a.{(i, j)}` reads back as two indices
  }
  return print_index(c, ppf, f, args[0], indices, exps(args.begin() + 1 + taken, args.end()));
}

// A user-defined index operator: `a.%(i)`, `a.M.%[i] <- v`, `a.%{i; j}`.
bool operator_index(const ctxt& c, formatter& ppf, const Longident::t* id, const exps& args) {
  std::optional<const Longident::t*> path;
  std::string_view s;
  if (auto* d = dyn_as<Longident::Lid_dot>(id))
    path = d->prefix, s = d->name;
  else if (auto* n = simple_name(id))
    s = *n;
  if (!first_is('.', s) || args.size() < 2) return false;
  bool assign = last_is('-', s);
  if (assign && s.size() < 3) return false;
  size_t close_at = s.size() - (assign ? 3 : 1);
  char closing = s[close_at];
  char opening = closing == ')' ? '(' : closing == ']' ? '[' : closing == '}' ? '{' : 0;
  // Only the names the notation makes read back: an operator, a bracket, nothing or ";.." (several
  // indices), the closing bracket and maybe "<-". Any other prints as a call.
  size_t open_at = opening ? s.find(opening) : std::string_view::npos;
  if (open_at == std::string_view::npos || open_at < 2 || open_at > close_at) return false;
  std::string_view inside = s.substr(open_at + 1, close_at - open_at - 1);
  bool several = inside == ";..";
  if (!several && !inside.empty()) return false;
  exps indices{args[1]};
  if (several) {
    // One index or none would read back as another operator or not at all, and an array's
    // attributes would be lost.
    auto* arr = dyn_as<Pexp_array>(args[1]->pexp_desc);
    if (!arr || !args[1]->pexp_attributes.empty() || arr->exps.size() < 2) return false;
    indices.assign(arr->exps.begin(), arr->exps.end());
  }
  index_form f{assign, path, s.substr(0, open_at + 1), s.substr(close_at, 1), &semi_sep,
               several ? semi_element : simple_expr};
  return print_index(c, ppf, f, args[0], indices, exps(args.begin() + 2, args.end()));
}

// ---- Applications ----

bool is_unlabelled(const labelled_exp& a) { return a.first->kind == Asttypes::Nolabel::kind_v; }

void apply(const ctxt& c, formatter& ppf, const Pexp_apply& ap) {
  fixity f = view_fixity_of_exp(ap.fn);
  auto call_of_operator = [&] {
    fprintf(ppf, "@[<2>%a %a@]", with(c, simple_expr), ap.fn, list(with(c, label_x_expression_param)),
            ap.args);
  };
  switch (f.kind) {
    case fixity::Infix:
      if (ap.args.size() == 2 && is_unlabelled(ap.args[0]) && is_unlabelled(ap.args[1]))
        return fprintf(ppf, "@[<2>%a@;%s@;%a@]", with(default_ctxt, label_x_expression_param),
                       ap.args[0], f.name, with(c, label_x_expression_param), ap.args[1]);
      return call_of_operator();
    case fixity::Prefix: {
      // `~-x` reads as `-x`, but `-1` is a constant: `~-1` keeps its tilde.
      bool one_constant = ap.args.size() == 1 &&
                          ap.args[0].second->pexp_desc->kind == Pexp_constant::kind_v;
      std::string_view name = f.name;
      if ((name == "~+" || name == "~-" || name == "~+." || name == "~-.") && !one_constant)
        name.remove_prefix(1);
      if (ap.args.size() == 1 && is_unlabelled(ap.args[0]))
        return fprintf(ppf, "@[<2>%s@;%a@]", name, with(c, simple_expr), ap.args[0].second);
      return call_of_operator();
    }
    case fixity::Normal:
    case fixity::Mixfix:
    case fixity::Letop:
    case fixity::Andop:
      return fprintf(ppf, "@[<hov2>%a@ %a@]",
                     paren(is_constant_constructor(ap.fn), with(c, expression2)), ap.fn,
                     list(with(default_ctxt, label_x_expression_param)), ap.args);
  }
}

// ---- Other forms ----

// The elements of a sequence nested to the right; a nested first element or one with attributes
// is one element.
exps flatten_sequence(const Parsetree::expression* e) {
  exps elements;
  while (auto* s = e->pexp_attributes.empty() ? dyn_as<Pexp_sequence>(e->pexp_desc) : nullptr) {
    elements.push_back(s->first);
    e = s->second;
  }
  elements.push_back(e);
  return elements;
}

void record_field(const ctxt& c, formatter& ppf,
                  const std::pair<loc<const Longident::t*>, const Parsetree::expression*>& f) {
  auto& [label, e] = f;
  auto* id = e->pexp_attributes.empty() ? dyn_as<Pexp_ident>(e->pexp_desc) : nullptr;
  if (id && Longident::equal(id->lid.txt, label.txt))
    return fprintf(ppf, "@[<hov2>%a@]", longident_loc, label);
  fprintf(ppf, "@[<hov2>%a@;=@;%a@]", longident_loc, label, with(c, simple_expr), e);
}

// Fields are separated by ";", which the value must not take in.
void override_field(const ctxt& c, formatter& ppf,
                    const std::pair<loc<Asttypes::label>, const Parsetree::expression*>& f) {
  fprintf(ppf, "@[<hov2>%s@ =@ %a@]", f.first.txt, with(c, semi_element), f.second);
}

void else_branch(const ctxt& c, formatter& ppf,
                 const std::optional<const Parsetree::expression*>& e) {
  if (e) fprintf(ppf, "@;@[<2>else@;%a@]", with(under_semi(c), expression), *e);
}

// Forms that would take in the text after them, and the flags under which they need parentheses.
bool needs_guard(const ctxt& c, Parsetree::expression_desc::kind_t k) {
  switch (k) {
    case Pexp_function::kind_v:
    case Pexp_fun::kind_v:
    case Pexp_match::kind_v:
    case Pexp_try::kind_v:
    case Pexp_newtype::kind_v: return c.pipe || c.semi;
    case Pexp_sequence::kind_v: return c.pipe || c.semi || c.ifthenelse;
    case Pexp_ifthenelse::kind_v: return c.ifthenelse;
    case Pexp_let::kind_v:
    case Pexp_letmodule::kind_v:
    case Pexp_letexception::kind_v:
    case Pexp_open::kind_v:
    case Pexp_letop::kind_v: return c.semi;
    case Pexp_ident::kind_v:
    case Pexp_constant::kind_v:
    case Pexp_apply::kind_v:
    case Pexp_tuple::kind_v:
    case Pexp_construct::kind_v:
    case Pexp_variant::kind_v:
    case Pexp_record::kind_v:
    case Pexp_field::kind_v:
    case Pexp_setfield::kind_v:
    case Pexp_array::kind_v:
    case Pexp_while::kind_v:
    case Pexp_for::kind_v:
    case Pexp_constraint::kind_v:
    case Pexp_coerce::kind_v:
    case Pexp_send::kind_v:
    case Pexp_new::kind_v:
    case Pexp_setinstvar::kind_v:
    case Pexp_override::kind_v:
    case Pexp_assert::kind_v:
    case Pexp_lazy::kind_v:
    case Pexp_poly::kind_v:
    case Pexp_object::kind_v:
    case Pexp_pack::kind_v:
    case Pexp_extension::kind_v:
    case Pexp_unreachable::kind_v: return false;
  }
  return false;
}

// A function or a let whose body is another, as far as the chain goes: each link opens its box
// and prints its head, the innermost body is printed by `expression`, then the boxes close.
// The parameters of a function and a run of lets cost no frame each. `x` is printed as it
// stands in `c` (no attributes, no parentheses).
void binder_chain(const ctxt& c, formatter& ppf, const Parsetree::expression* x) {
  size_t open = 0;
  for (;;) {
    auto* d = x->pexp_desc;
    if (auto* f = dyn_as<Pexp_fun>(d)) {
      fprintf(ppf, "@[<2>fun@;%a->@;", with(c, label_exp),
              fun_param{f->label, f->default_, f->pat});
      x = f->body;
    } else if (auto* n = dyn_as<Pexp_newtype>(d)) {
      fprintf(ppf, "@[<2>fun@;(type@;%s)@;->@;", n->name.txt);
      x = n->body;
    } else {
      auto* l = as<Pexp_let>(d);
      fprintf(ppf, "@[<2>%a in@;<1 -2>", with(default_ctxt, bindings),
              rec_bindings{l->rec, l->bindings});
      x = l->body;
    }
    ++open;
    auto k = x->pexp_desc->kind;
    bool link = k == Pexp_fun::kind_v || k == Pexp_newtype::kind_v || k == Pexp_let::kind_v;
    if (!link || !x->pexp_attributes.empty() || needs_guard(c, k)) break;
  }
  expression(c, ppf, x);
  for (; open > 0; --open) Format::pp_close_box(ppf);
}

}  // namespace

void expression(const ctxt& c, formatter& ppf, const Parsetree::expression* x) {
  check_stack();
  if (!x->pexp_attributes.empty()) {
    auto bare = without(x, &Parsetree::expression::pexp_attributes);
    return fprintf(ppf, "((%a)@,%a)", with(c, expression), &bare, with(c, attributes),
                   x->pexp_attributes);
  }
  auto* d = x->pexp_desc;
  if (d->kind == Pexp_unreachable::kind_v) return fprintf(ppf, ".");
  if (needs_guard(c, d->kind)) return paren(true, with(default_ctxt, expression))(ppf, x);
  switch (d->kind) {
    case Pexp_function::kind_v:
      return fprintf(ppf, "@[<hv>function%a@]", with(c, case_list), as<Pexp_function>(d)->cases);
    case Pexp_fun::kind_v:
    case Pexp_newtype::kind_v:
    case Pexp_let::kind_v: return binder_chain(c, ppf, x);
    case Pexp_match::kind_v: {
      auto* m = as<Pexp_match>(d);
      return fprintf(ppf, "@[<hv0>@[<hv0>@[<2>match %a@]@ with@]%a@]",
                     with(default_ctxt, expression), m->exp, with(c, case_list), m->cases);
    }
    case Pexp_try::kind_v: {
      auto* t = as<Pexp_try>(d);
      return fprintf(ppf, "@[<0>@[<hv2>try@ %a@]@ @[<0>with%a@]@]", with(default_ctxt, expression),
                     t->exp, with(c, case_list), t->cases);
    }
    case Pexp_letmodule::kind_v: {
      auto* l = as<Pexp_letmodule>(d);
      return fprintf(ppf, "@[<hov2>let@ module@ %s@ =@ %a@ in@ %a@]",
                     l->name.txt ? l->name.txt->view() : "_", with(default_ctxt, module_expr),
                     l->mod, with(c, expression), l->body);
    }
    case Pexp_letexception::kind_v: {
      auto* l = as<Pexp_letexception>(d);
      return fprintf(ppf, "@[<hov2>let@ exception@ %a@ in@ %a@]", with(c, extension_constructor),
                     l->constructor, with(c, expression), l->body);
    }
    case Pexp_open::kind_v: {
      auto* o = as<Pexp_open>(d);
      return fprintf(ppf, "@[<2>let open%s %a in@;%a@]", override(o->decl->popen_override),
                     with(c, module_expr), o->decl->popen_expr, with(c, expression), o->body);
    }
    case Pexp_letop::kind_v: {
      auto* l = as<Pexp_letop>(d)->op;
      return fprintf(ppf, "@[<2>@[<v>%a@,%a@] in@;<1 -2>%a@]", with(c, binding_op), l->let_,
                     list(with(c, binding_op), "@,"), l->ands, with(c, expression), l->body);
    }
    case Pexp_sequence::kind_v:
      return fprintf(ppf, "@[<hv>%a@]", list(with(under_semi(c), expression), ";@;"),
                     flatten_sequence(x));
    case Pexp_ifthenelse::kind_v: {
      auto* i = as<Pexp_ifthenelse>(d);
      return fprintf(ppf, "@[<hv0>@[<2>if@ %a@]@;@[<2>then@ %a@]%a@]",
                     with(under_ifthenelse(c), expression), i->cond,
                     with(under_ifthenelse(c), expression), i->then_exp, with(c, else_branch),
                     i->else_exp);
    }
    case Pexp_apply::kind_v:
      if (sugar_expr(c, ppf, x)) return;
      return apply(c, ppf, *as<Pexp_apply>(d));
    case Pexp_construct::kind_v: {
      auto* k = as<Pexp_construct>(d);
      if (!k->arg) break;
      construct_view v = view_expr(x);
      if (v.kind == construct_view::Cons)
        return fprintf(ppf, "%a", list(with(c, simple_expr), "@;::@;"), v.elements);
      if (v.kind == construct_view::Normal)
        return fprintf(ppf, "@[<2>%a@;%a@]", longident_loc, k->lid, with(c, simple_expr), *k->arg);
      break;
    }
    case Pexp_variant::kind_v: {
      auto* v = as<Pexp_variant>(d);
      if (!v->arg) break;
      return fprintf(ppf, "@[<2>`%s@;%a@]", v->tag, with(c, simple_expr), *v->arg);
    }
    case Pexp_setfield::kind_v: {
      auto* s = as<Pexp_setfield>(d);
      return fprintf(ppf, "@[<2>%a.%a@ <-@ %a@]", with(c, simple_expr_before_dot), s->record, longident_loc,
                     s->field, with(c, simple_expr), s->value);
    }
    case Pexp_new::kind_v:
      return fprintf(ppf, "@[<hov2>new@ %a@]", longident_loc, as<Pexp_new>(d)->lid);
    case Pexp_setinstvar::kind_v: {
      auto* s = as<Pexp_setinstvar>(d);
      // The value is an expression without ";": a sequence goes in parentheses.
      bool sequence = s->value->pexp_attributes.empty() &&
                      s->value->pexp_desc->kind == Pexp_sequence::kind_v;
      return fprintf(ppf, "@[<hov2>%s@ <-@ %a@]", s->name.txt, paren(sequence, with(c, expression)),
                     s->value);
    }
    case Pexp_override::kind_v:
      return fprintf(ppf, "@[<hov2>{<%a>}@]", list(with(c, override_field), ";"),
                     as<Pexp_override>(d)->fields);
    case Pexp_assert::kind_v:
      return fprintf(ppf, "@[<hov2>assert@ %a@]", with(c, simple_expr), as<Pexp_assert>(d)->exp);
    case Pexp_lazy::kind_v:
      return fprintf(ppf, "@[<hov2>lazy@ %a@]", with(c, simple_expr), as<Pexp_lazy>(d)->exp);
    case Pexp_poly::kind_v: {
      auto* p = as<Pexp_poly>(d);
      if (!p->type) return fprintf(ppf, "@[<hov2>!poly!@ %a@]", with(c, simple_expr), p->exp);
      return fprintf(ppf, "@[<hov2>(!poly!@ %a@ : %a)@]", with(c, simple_expr), p->exp,
                     with(c, core_type), *p->type);
    }
    case Pexp_extension::kind_v: return extension(c, ppf, as<Pexp_extension>(d)->ext);
    case Pexp_while::kind_v: {
      auto* w = as<Pexp_while>(d);
      return fprintf(ppf, "@[<2>while@;%a@;do@;%a@;done@]", with(c, expression), w->cond,
                     with(c, expression), w->body);
    }
    case Pexp_for::kind_v: {
      auto* f = as<Pexp_for>(d);
      return fprintf(ppf, "@[<hv0>@[<hv2>@[<2>for %a =@;%a@;%a%a@;do@]@;%a@]@;done@]",
                     with(c, pattern), f->pat, with(c, expression), f->start, direction_flag,
                     f->direction, with(c, expression), f->stop, with(c, expression), f->body);
    }
    case Pexp_ident::kind_v:
    case Pexp_constant::kind_v:
    case Pexp_tuple::kind_v:
    case Pexp_record::kind_v:
    case Pexp_field::kind_v:
    case Pexp_array::kind_v:
    case Pexp_constraint::kind_v:
    case Pexp_coerce::kind_v:
    case Pexp_send::kind_v:
    case Pexp_object::kind_v:
    case Pexp_pack::kind_v:
    case Pexp_unreachable::kind_v: break;
  }
  expression1(c, ppf, x);
}

void expression1(const ctxt& c, formatter& ppf, const Parsetree::expression* x) {
  check_stack();
  if (!x->pexp_attributes.empty()) return expression(c, ppf, x);
  if (auto* o = dyn_as<Pexp_object>(x->pexp_desc)) return class_structure(c, ppf, o->body);
  expression2(c, ppf, x);
}

void expression2(const ctxt& c, formatter& ppf, const Parsetree::expression* x) {
  check_stack();
  if (!x->pexp_attributes.empty()) return expression(c, ppf, x);
  if (auto* f = dyn_as<Pexp_field>(x->pexp_desc))
    return fprintf(ppf, "@[<hov2>%a.%a@]", with(c, simple_expr_before_dot), f->exp, longident_loc,
                   f->field);
  if (auto* s = dyn_as<Pexp_send>(x->pexp_desc))
    return fprintf(ppf, "@[<hov2>%a#%s@]", with(c, simple_expr), s->exp, s->method.txt);
  simple_expr(c, ppf, x);
}

void simple_expr(const ctxt& c, formatter& ppf, const Parsetree::expression* x) {
  check_stack();
  if (!x->pexp_attributes.empty()) return expression(c, ppf, x);
  auto* d = x->pexp_desc;
  switch (d->kind) {
    case Pexp_construct::kind_v: {
      construct_view v = view_expr(x);
      switch (v.kind) {
        case construct_view::Nil: return fprintf(ppf, "[]");
        case construct_view::Tuple: return fprintf(ppf, "()");
        case construct_view::List:
          return fprintf(ppf, "@[<hv0>[%a]@]", list(with(under_semi(c), expression), ";@;"),
                         v.elements);
        case construct_view::Simple: return longident_loc(ppf, as<Pexp_construct>(d)->lid);
        case construct_view::Cons:
        case construct_view::Normal: break;
      }
      break;
    }
    case Pexp_ident::kind_v: return longident_loc(ppf, as<Pexp_ident>(d)->lid);
    case Pexp_constant::kind_v: return constant(ppf, as<Pexp_constant>(d)->value);
    case Pexp_pack::kind_v:
      return fprintf(ppf, "(module@;%a)", with(c, module_expr), as<Pexp_pack>(d)->mod);
    case Pexp_tuple::kind_v:
      return fprintf(ppf, "@[<hov2>(%a)@]", list(with(c, simple_expr), ",@;"),
                     as<Pexp_tuple>(d)->exps);
    case Pexp_constraint::kind_v: {
      auto* k = as<Pexp_constraint>(d);
      return fprintf(ppf, "(%a : %a)", with(c, expression), k->exp, with(c, core_type), k->type);
    }
    case Pexp_coerce::kind_v: {
      auto* k = as<Pexp_coerce>(d);
      return fprintf(ppf, "(%a%a :> %a)", with(c, expression), k->exp,
                     option(with(c, core_type), " : ", " "), k->from, with(c, core_type), k->to);
    }
    case Pexp_variant::kind_v: {
      auto* v = as<Pexp_variant>(d);
      if (v->arg) break;
      return fprintf(ppf, "`%s", v->tag);
    }
    case Pexp_record::kind_v: {
      auto* r = as<Pexp_record>(d);
      return fprintf(ppf, "@[<hv0>@[<hv2>{@;%a%a@]@;}@]", option(with(c, simple_expr), "", " with@;"),
                     r->base, list(with(c, record_field), ";@;"), r->fields);
    }
    case Pexp_array::kind_v:
      return fprintf(ppf, "@[<0>@[<2>[|%a|]@]@]", list(with(under_semi(c), simple_expr), ";"),
                     as<Pexp_array>(d)->exps);
    // Loops are no atoms to the grammar, bracketed as they are: `f (while c do e done)`.
    case Pexp_while::kind_v:
    case Pexp_for::kind_v:
    case Pexp_let::kind_v:
    case Pexp_function::kind_v:
    case Pexp_fun::kind_v:
    case Pexp_apply::kind_v:
    case Pexp_match::kind_v:
    case Pexp_try::kind_v:
    case Pexp_field::kind_v:
    case Pexp_setfield::kind_v:
    case Pexp_ifthenelse::kind_v:
    case Pexp_sequence::kind_v:
    case Pexp_send::kind_v:
    case Pexp_new::kind_v:
    case Pexp_setinstvar::kind_v:
    case Pexp_override::kind_v:
    case Pexp_letmodule::kind_v:
    case Pexp_letexception::kind_v:
    case Pexp_assert::kind_v:
    case Pexp_lazy::kind_v:
    case Pexp_poly::kind_v:
    case Pexp_object::kind_v:
    case Pexp_newtype::kind_v:
    case Pexp_open::kind_v:
    case Pexp_letop::kind_v:
    case Pexp_extension::kind_v:
    case Pexp_unreachable::kind_v: break;
  }
  paren(true, with(c, expression))(ppf, x);
}

void label_exp(const ctxt& c, formatter& ppf, const fun_param& x) {
  auto is_var_named = [&](std::string_view name) {
    auto* v = x.pat->ppat_attributes.empty() ? dyn_as<Ppat_var>(x.pat->ppat_desc) : nullptr;
    return v && v->name.txt == name;
  };
  switch (x.label->kind) {
    case Asttypes::Nolabel::kind_v: return fprintf(ppf, "%a@ ", with(c, simple_pattern), x.pat);
    case Asttypes::Optional::kind_v: {
      auto& l = as<Asttypes::Optional>(x.label)->name;
      if (is_var_named(l)) {
        if (x.default_)
          return fprintf(ppf, "?(%s=@;%a)@;", l, with(c, expression), *x.default_);
        return fprintf(ppf, "?%s@ ", l);
      }
      if (x.default_)
        return fprintf(ppf, "?%s:(%a=@;%a)@;", l, with(c, pattern1), x.pat, with(c, expression),
                       *x.default_);
      // Bare after "?l:" the grammar takes a name or "_" only; any other pattern, an operator
      // name included, goes in parentheses.
      auto* p = x.pat;
      auto* v = p->ppat_attributes.empty() ? dyn_as<Ppat_var>(p->ppat_desc) : nullptr;
      bool bare = p->ppat_attributes.empty() &&
                  (p->ppat_desc->kind == Ppat_any::kind_v || (v && !needs_parens(v->name.txt)));
      if (bare) return fprintf(ppf, "?%s:%a@;", l, with(c, simple_pattern), p);
      return fprintf(ppf, "?%s:(%a)@;", l, with(c, pattern), p);
    }
    case Asttypes::Labelled::kind_v: {
      auto& l = as<Asttypes::Labelled>(x.label)->name;
      if (is_var_named(l)) return fprintf(ppf, "~%s@;", l);
      return fprintf(ppf, "~%s:%a@;", l, with(c, simple_pattern), x.pat);
    }
  }
}

bool sugar_expr(const ctxt& c, formatter& ppf, const Parsetree::expression* x) {
  if (!x->pexp_attributes.empty()) return false;
  auto* ap = dyn_as<Pexp_apply>(x->pexp_desc);
  if (!ap || !ap->fn->pexp_attributes.empty()) return false;
  auto* id = dyn_as<Pexp_ident>(ap->fn->pexp_desc);
  if (!id) return false;
  exps args;
  for (auto& a : ap->args) {
    if (!is_unlabelled(a)) return false;
    args.push_back(a.second);
  }
  const Longident::t* lid = id->lid.txt;
  if (is_simple(lid, "!") && args.size() == 1) {
    fprintf(ppf, "@[<hov>!%a@]", with(c, simple_expr), args[0]);
    return true;
  }
  if (auto* d = dyn_as<Longident::Lid_dot>(lid); d && (d->name == "get" || d->name == "set"))
    return library_index(c, ppf, *d, args);
  return operator_index(c, ppf, lid, args);
}

}  // namespace tavik::Pprintast::In_context
