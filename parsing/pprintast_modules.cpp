// The source printer's module language, signature and structure items, toplevel phrases, and
// the entry points that fix the default context.
#include "tavik/parsing/pprintast_impl.h"
#include "tavik/utils/stack_check.h"
#include "tavik/utils/exn.h"

namespace tavik::Pprintast {

namespace In_context {

namespace {

// The view borrows the characters held by the node, so the tree must outlive it. A module without
// a name yields "_", as in `module _ = M`.
std::string_view name_or_underscore(const loc<std::optional<arena_string>>& name) {
  return name.txt ? name.txt->view() : std::string_view("_");
}

// The type of a type parameter, without its variance and injectivity.
void parameter_type(const ctxt& c, formatter& ppf, const type_param_t& p) {
  core_type(c, ppf, p.first);
}

// `module type S`, then " = MT" when it is defined.
void module_type_definition(const ctxt& c, formatter& ppf,
                            const std::optional<const Parsetree::module_type*>& mty) {
  // With no type this prints nothing, not even the space, so the item stays `module type S`.
  // Otherwise two break hints come before "=", and on one line the result has two spaces there: `S
  // = MT`.
  if (!mty) return;
  Format::pp_print_space(ppf);
  fprintf(ppf, "@ =@ %a", with(c, module_type), *mty);
}

// The empty list prints nothing, so a plain `val` ends right after its type. Otherwise the names
// follow one "=", separated by break hints.
void primitive_names(formatter& ppf, const arena_list<arena_string>& names) {
  if (!names.empty()) fprintf(ppf, "@ =@ %a", list(constant_string), names);
}

// The text starts with its own break hint, which is why signature_item lists these declarations
// with an empty separator. The type goes through module_type1, so a functor or "with" type comes
// out in parentheses.
void recursive_module_declaration(const ctxt& c, formatter& ppf,
                                  const Parsetree::module_declaration* d) {
  fprintf(ppf, "@ @[<hov2>and@ %s:@ %a@]%a", name_or_underscore(d->pmd_name), with(c, module_type1),
          d->pmd_type, with(c, item_attributes), d->pmd_attributes);
}

// What follows the name in `module M ...`: functor parameters, a constraint, "=" and the body.
void module_binding_body(const ctxt& c, formatter& ppf, const Parsetree::module_expr* me) {
  // Each unattributed functor moves one parameter to the left of "=": `functor (X : S) -> functor
  // () -> M` bound to F gives `F(X:S)() = M`. A functor with attributes ends the loop, because
  // this short form has no place for them; module_expr then prints it whole after "=".
  while (auto* f = me->pmod_attributes.empty() ? dyn_as<Pmod_functor>(me->pmod_desc) : nullptr) {
    if (auto* n = dyn_as<Named>(f->param))
      fprintf(ppf, "(%s:%a)", name_or_underscore(n->name), with(c, module_type), n->mty);
    else
      fprintf(ppf, "()");
    me = f->body;
  }
  // What is left after the parameters may be a constraint, which then moves before "=" as in
  // `F(X:S) : T = body`. This is done only when the type is a plain path or a signature. A
  // constraint by any other type, such as a functor type, stays in the body and is printed by
  // module_expr as `= (body : type)`.
  if (auto* k = me->pmod_attributes.empty() ? dyn_as<Pmod_constraint>(me->pmod_desc) : nullptr) {
    auto kind = k->mty->pmty_desc->kind;
    if (kind == Pmty_ident::kind_v || kind == Pmty_signature::kind_v)
      return fprintf(ppf, " :@;%a@;=@;%a@;", with(c, module_type), k->mty, with(c, module_expr),
                     k->mod);
  }
  fprintf(ppf, " =@ %a", with(c, module_expr), me);
}

// Prints the second and later bindings of a `module rec` group. The break hint before "and" is
// part of this text, so the caller adds no separator. A constraint of any kind of module type
// moves to the left of "=", as in `and B:T = e`, where module_binding_body accepts only two kinds.
void recursive_module_binding(const ctxt& c, formatter& ppf, const Parsetree::module_binding* b) {
  auto name = name_or_underscore(b->pmb_name);
  if (auto* k = dyn_as<Pmod_constraint>(b->pmb_expr->pmod_desc))
    return fprintf(ppf, "@[<hov2>@ and@ %s:%a@ =@ %a@]%a", name, with(c, module_type), k->mty,
                   with(c, module_expr), k->mod, with(c, item_attributes), b->pmb_attributes);
  fprintf(ppf, "@[<hov2>@ and@ %s@ =@ %a@]%a", name, with(c, module_expr), b->pmb_expr,
          with(c, item_attributes), b->pmb_attributes);
}

void recursive_module_bindings(const ctxt& c, formatter& ppf,
                               const arena_list<const Parsetree::module_binding*>& l) {
  // The first element is read directly below, so an empty group must leave here.
  if (l.empty()) return;
  auto* b = l[0];
  auto name = name_or_underscore(b->pmb_name);
  // The first binding carries "module rec" and its own attributes, and this printer writes the
  // others with "and". The separator is empty because each of them begins with a break hint.
  auto rest = list(with(c, recursive_module_binding), "");
  if (auto* k = dyn_as<Pmod_constraint>(b->pmb_expr->pmod_desc))
    return fprintf(ppf, "@[<hv>@[<hov2>module@ rec@ %s:%a@ =@ %a@]%a@ %a@]", name,
                   with(c, module_type), k->mty, with(c, module_expr), k->mod,
                   with(c, item_attributes), b->pmb_attributes, rest, others(l));
  fprintf(ppf, "@[<hv>@[<hov2>module@ rec@ %s@ =@ %a@]%a@ %a@]", name, with(c, module_expr),
          b->pmb_expr, with(c, item_attributes), b->pmb_attributes, rest, others(l));
}

}  // namespace

// ---- Module types ----

void module_type(const ctxt& c, formatter& ppf, const Parsetree::module_type* x) {
  // Nesting in the tree becomes recursion in C++, so the recursive printers here call this on
  // entry, before they write anything.
  check_stack();
  // Attributes print as `((MT) attrs)`, the inner parentheses making them apply to the whole type.
  // The recursive call must get the copy without attributes: passing x itself would enter this
  // branch again without end. The copy is a local, and it lives until fprintf has finished with
  // its address.
  if (!x->pmty_attributes.empty()) {
    auto bare = without(x, &Parsetree::module_type::pmty_attributes);
    return fprintf(ppf, "((%a)%a)", with(c, module_type), &bare, with(c, attributes),
                   x->pmty_attributes);
  }
  if (x->pmty_desc->kind == Pmty_functor::kind_v) {
    // A result that is a functor goes on in this loop, in the box of the one before it: the
    // parameters of a functor type cost no frame each.
    const Parsetree::module_type* result = x;
    // Each format string in the loop opens a box and does not close it. This counts them, so that
    // the same number can be closed after the final result: `functor (X : S) -> functor () -> T`
    // leaves two boxes open. A new form added to the loop must also open exactly one.
    size_t open = 0;
    do {
      // The cast holds on every pass: the test before the loop covers the first one, and the loop
      // condition covers those after it.
      auto* f = as<Pmty_functor>(result->pmty_desc);
      auto* n = dyn_as<Named>(f->param);
      // Three forms are possible: `functor () -> T` for a generative functor, `S -> T` for a
      // parameter without a name, and `functor (X : S) -> T` for a named one. In the arrow form S
      // goes through module_type1, since a functor type there without parentheses would be read as
      // further arrows.
      if (!n)
        fprintf(ppf, "@[<hov2>functor () ->@ ");
      else if (!n->name.txt)
        fprintf(ppf, "@[<hov2>%a@ ->@ ", with(c, module_type1), n->mty);
      else
        fprintf(ppf, "@[<hov2>functor@ (%s@ :@ %a)@ ->@ ", *n->name.txt, with(c, module_type),
                n->mty);
      ++open;
      result = f->result;
    } while (result->pmty_attributes.empty() && result->pmty_desc->kind == Pmty_functor::kind_v);
    // The result is either no functor or a functor with attributes; the second kind leaves the
    // loop so that the attribute branch above prints it and nothing is lost. module_type is enough
    // here, since "->" extends as far right as it can: a "with" type needs no parentheses as a
    // result.
    module_type(c, ppf, result);
    for (; open > 0; --open) Format::pp_close_box(ppf);
    return;
  }
  // Without constraints the base type stands alone, since "with" must be followed by at least one.
  // Otherwise they are joined by "and", as in `S with module M = N and module P = Q`. A base that
  // is itself a functor or "with" type gets parentheses from module_type1, so the constraints
  // apply to all of it.
  if (auto* w = dyn_as<Pmty_with>(x->pmty_desc)) {
    if (w->constraints.empty()) return module_type(c, ppf, w->mty);
    return fprintf(ppf, "@[<hov2>%a@ with@ %a@]", with(c, module_type1), w->mty,
                   list(with(c, with_constraint), "@ and@ "), w->constraints);
  }
  // Only unattributed kinds other than functor and "with" get here. That keeps the two functions
  // from calling each other forever, because module_type1 sends back exactly the kinds that were
  // handled above.
  module_type1(c, ppf, x);
}

// Prints a module type so that it can stand where a functor or "with" type would be misread. Use
// it before "->" or "with", and module_type where nothing can follow that would bind to the type.
void module_type1(const ctxt& c, formatter& ppf, const Parsetree::module_type* x) {
  check_stack();
  // No parentheses are added in this case, because module_type already encloses an attributed type
  // in its own.
  if (!x->pmty_attributes.empty()) return module_type(c, ppf, x);
  auto* d = x->pmty_desc;
  switch (d->kind) {
    case Pmty_ident::kind_v: return longident_loc(ppf, as<Pmty_ident>(d)->lid);
    case Pmty_alias::kind_v: return fprintf(ppf, "(module %a)", longident_loc, as<Pmty_alias>(d)->lid);
    case Pmty_signature::kind_v:
      // The items are separated by plain break hints, so a short signature can stay on one line
      // between "sig" and "end". The printer named signature forces a newline between items
      // instead.
      return fprintf(ppf, "@[<hv0>@[<hv2>sig@ %a@]@ end@]", list(with(c, signature_item)),
                     as<Pmty_signature>(d)->items);
    case Pmty_typeof::kind_v:
      return fprintf(ppf, "@[<hov2>module@ type@ of@ %a@]", with(c, module_expr),
                     as<Pmty_typeof>(d)->mod);
    case Pmty_extension::kind_v: return extension(c, ppf, as<Pmty_extension>(d)->ext);
    case Pmty_functor::kind_v:
    // These two have no closing token of their own, so they are printed by module_type inside
    // parentheses. The call goes down one level only, since module_type handles both kinds itself.
    case Pmty_with::kind_v: return paren(true, with(c, module_type))(ppf, x);
  }
}

// The module type of a "module type" constraint ends where a further "with" or "->" begins, so a
// "with" or functor type there goes in parentheses.
void with_constraint(const ctxt& c, formatter& ppf, const Parsetree::with_constraint* x) {
  // One parameter prints without parentheses, as in `'a t`, and several as `('a,'b) t`. With none
  // the list prints nothing, and the blanks around it in the formats below remain.
  auto params = list(with(c, parameter_type), ",", "(", ")");
  switch (x->kind) {
    case Pwith_type::kind_v: {
      auto* w = as<Pwith_type>(x);
      // The declaration is used twice: its parameters go before the path, and type_declaration
      // prints it again after "=".
      return fprintf(ppf, "type@ %a %a =@ %a", params, w->decl->ptype_params, longident_loc, w->lid,
                     with(c, type_declaration), w->decl);
    }
    case Pwith_typesubst::kind_v: {
      auto* w = as<Pwith_typesubst>(x);
      return fprintf(ppf, "type@ %a %a :=@ %a", params, w->decl->ptype_params, longident_loc,
                     w->lid, with(c, type_declaration), w->decl);
    }
    case Pwith_module::kind_v: {
      auto* w = as<Pwith_module>(x);
      return fprintf(ppf, "module %a =@ %a", longident_loc, w->lid, longident_loc, w->target);
    }
    case Pwith_modsubst::kind_v: {
      auto* w = as<Pwith_modsubst>(x);
      return fprintf(ppf, "module %a :=@ %a", longident_loc, w->lid, longident_loc, w->target);
    }
    case Pwith_modtype::kind_v: {
      auto* w = as<Pwith_modtype>(x);
      return fprintf(ppf, "module type %a =@ %a", longident_loc, w->lid, with(c, module_type1),
                     w->mty);
    }
    case Pwith_modtypesubst::kind_v: {
      auto* w = as<Pwith_modtypesubst>(x);
      return fprintf(ppf, "module type %a :=@ %a", longident_loc, w->lid, with(c, module_type1),
                     w->mty);
    }
  }
}

// ---- Signatures ----

void signature(const ctxt& c, formatter& ppf, const Parsetree::signature& x) {
  // The "@\n" separator forces a line break between items, whatever the width of the line.
  fprintf(ppf, "%a", list(with(c, signature_item), "@\n"), x);
}

void signature_item(const ctxt& c, formatter& ppf, const Parsetree::signature_item* x) {
  check_stack();
  auto* d = x->psig_desc;
  auto attrs = with(c, item_attributes);
  switch (d->kind) {
    case Psig_value::kind_v: {
      // The list of primitive names decides the keyword: empty gives `val x : t`, and otherwise it
      // is `external x : t = ...`, with the names written by value_description.
      auto* v = as<Psig_value>(d)->decl;
      return fprintf(ppf, "@[<2>%s@ %a@ :@ %a@]%a", v->pval_prim.empty() ? "val" : "external",
                     protect_ident, v->pval_name.txt, with(c, value_description), v, attrs,
                     v->pval_attributes);
    }
    case Psig_type::kind_v: {
      auto* t = as<Psig_type>(d);
      // The second field is true here and in structure_item, and false for the substitution case
      // below, which also passes a fixed Rec flag. Keep these calls in step when type_def_list
      // changes.
      return type_def_list(c, ppf, {t->rec, true, t->decls});
    }
    case Psig_typesubst::kind_v:
      return type_def_list(c, ppf, {Asttypes::rec_flag::Rec, false, as<Psig_typesubst>(d)->decls});
    case Psig_typext::kind_v: return type_extension(c, ppf, as<Psig_typext>(d)->decl);
    case Psig_exception::kind_v: return exception_declaration(c, ppf, as<Psig_exception>(d)->decl);
    case Psig_module::kind_v: {
      auto* m = as<Psig_module>(d)->decl;
      auto name = name_or_underscore(m->pmd_name);
      // An alias is written `module M = N`; through module_type it would come out as `module M :
      // (module N)`. When the alias type has attributes, the short form has no place for them, so
      // the colon form is used.
      auto* alias = m->pmd_type->pmty_attributes.empty() ? dyn_as<Pmty_alias>(m->pmd_type->pmty_desc)
                                                         : nullptr;
      if (alias)
        return fprintf(ppf, "@[<hov>module@ %s@ =@ %a@]%a", name, longident_loc, alias->lid, attrs,
                       m->pmd_attributes);
      return fprintf(ppf, "@[<hov>module@ %s@ :@ %a@]%a", name, with(c, module_type), m->pmd_type,
                     attrs, m->pmd_attributes);
    }
    case Psig_modsubst::kind_v: {
      auto* m = as<Psig_modsubst>(d)->decl;
      return fprintf(ppf, "@[<hov>module@ %s@ :=@ %a@]%a", m->pms_name.txt, longident_loc,
                     m->pms_manifest, attrs, m->pms_attributes);
    }
    case Psig_recmodule::kind_v: {
      auto& l = as<Psig_recmodule>(d)->decls;
      // The first declaration is read directly, so an empty group prints nothing. The others
      // follow the first one's attributes, each bringing its own break hint and "and".
      if (l.empty()) return;
      return fprintf(ppf, "@[<hov2>module@ rec@ %s:@ %a@]%a%a", name_or_underscore(l[0]->pmd_name),
                     with(c, module_type1), l[0]->pmd_type, attrs, l[0]->pmd_attributes,
                     list(with(c, recursive_module_declaration), ""), others(l));
    }
    case Psig_modtype::kind_v: {
      auto* m = as<Psig_modtype>(d)->decl;
      return fprintf(ppf, "@[<hov2>module@ type@ %s%a@]%a", m->pmtd_name.txt,
                     with(c, module_type_definition), m->pmtd_type, attrs, m->pmtd_attributes);
    }
    case Psig_modtypesubst::kind_v: {
      auto* m = as<Psig_modtypesubst>(d)->decl;
      // The parser never builds one without a module type.
      if (!m->pmtd_type)
        throw Invalid_argument("Pprintast: a module type substitution without a module type");
      return fprintf(ppf, "@[<hov2>module@ type@ %s@ :=@ %a@]%a", m->pmtd_name.txt,
                     with(c, module_type), *m->pmtd_type, attrs, m->pmtd_attributes);
    }
    case Psig_open::kind_v: {
      // In a signature what is opened is a path; the matching case in structure_item prints a
      // module expression.
      auto* o = as<Psig_open>(d)->decl;
      return fprintf(ppf, "@[<hov2>open%s@ %a@]%a", override(o->popen_override), longident_loc,
                     o->popen_expr, attrs, o->popen_attributes);
    }
    case Psig_include::kind_v: {
      auto* i = as<Psig_include>(d)->decl;
      return fprintf(ppf, "@[<hov2>include@ %a@]%a", with(c, module_type), i->pincl_mod, attrs,
                     i->pincl_attributes);
    }
    case Psig_class::kind_v: return class_descriptions(c, ppf, as<Psig_class>(d)->decls);
    case Psig_class_type::kind_v:
      return class_type_declaration_list(c, ppf, as<Psig_class_type>(d)->decls);
    case Psig_attribute::kind_v: return floating_attribute(c, ppf, as<Psig_attribute>(d)->attr);
    case Psig_extension::kind_v: {
      auto* e = as<Psig_extension>(d);
      return fprintf(ppf, "%a%a", with(c, item_extension), e->ext, attrs, e->attrs);
    }
  }
}

// Prints just the type and the primitive names. The keyword, the name and the attributes come from
// the callers, the value cases of signature_item and structure_item.
void value_description(const ctxt& c, formatter& ppf, const Parsetree::value_description* x) {
  fprintf(ppf, "@[<hov2>%a%a@]", with(c, core_type), x->pval_type, primitive_names, x->pval_prim);
}

// Shared by signatures and structures. The attributes of the whole exception item come after the
// box that holds its constructor.
void exception_declaration(const ctxt& c, formatter& ppf, const Parsetree::type_exception* x) {
  fprintf(ppf, "@[<hov2>exception@ %a@]%a", with(c, extension_constructor), x->ptyext_constructor,
          with(c, item_attributes), x->ptyexn_attributes);
}

// ---- Module expressions and structures ----

void module_expr(const ctxt& c, formatter& ppf, const Parsetree::module_expr* x) {
  check_stack();
  // As in module_type, the copy without attributes stops the recursion from coming back to this
  // branch, and the output is `((M) attrs)`.
  if (!x->pmod_attributes.empty()) {
    auto bare = without(x, &Parsetree::module_expr::pmod_attributes);
    return fprintf(ppf, "((%a)%a)", with(c, module_expr), &bare, with(c, attributes),
                   x->pmod_attributes);
  }
  auto* d = x->pmod_desc;
  switch (d->kind) {
    case Pmod_ident::kind_v: return longident_loc(ppf, as<Pmod_ident>(d)->lid);
    case Pmod_structure::kind_v:
      // The break before "end" has offset -2, which cancels the box's indentation of 2, so "end"
      // lines up under "struct" when the line breaks there. Two or more items are always separated
      // by forced newlines.
      return fprintf(ppf, "@[<hv2>struct@;@[<0>%a@]@;<1 -2>end@]",
                     list(with(c, structure_item), "@\n"), as<Pmod_structure>(d)->items);
    case Pmod_functor::kind_v: {
      // The parameters one after the other: a body that is a functor goes on in this loop.
      const Parsetree::module_expr* body = x;
      // Unlike the loop in module_type, this one opens no box, so nothing has to be closed after
      // it. A parameter without a name prints as `(_ : S)`.
      do {
        auto* f = as<Pmod_functor>(body->pmod_desc);
        auto* n = dyn_as<Named>(f->param);
        if (!n)
          fprintf(ppf, "functor ()@;->@;");
        else
          fprintf(ppf, "functor@ (%s@ :@ %a)@;->@;", name_or_underscore(n->name),
                  with(c, module_type), n->mty);
        body = f->body;
      } while (body->pmod_attributes.empty() && body->pmod_desc->kind == Pmod_functor::kind_v);
      // A functor body with attributes also ends up here, and module_expr gives it the parentheses
      // its attributes need.
      return module_expr(c, ppf, body);
    }
    case Pmod_apply::kind_v: {
      auto* a = as<Pmod_apply>(d);
      // Both sides always get parentheses, so neither needs a check of its kind: F applied to X
      // and then to Y prints as `((F)(X))(Y)`.
      return fprintf(ppf, "(%a)(%a)", with(c, module_expr), a->functor, with(c, module_expr),
                     a->argument);
    }
    case Pmod_constraint::kind_v: {
      auto* k = as<Pmod_constraint>(d);
      return fprintf(ppf, "@[<hov2>(%a@ :@ %a)@]", with(c, module_expr), k->mod,
                     with(c, module_type), k->mty);
    }
    case Pmod_unpack::kind_v:
      return fprintf(ppf, "(val@ %a)", with(c, expression), as<Pmod_unpack>(d)->exp);
    case Pmod_extension::kind_v: return extension(c, ppf, as<Pmod_extension>(d)->ext);
  }
}

void structure(const ctxt& c, formatter& ppf, const Parsetree::structure& x) {
  fprintf(ppf, "%a", list(with(c, structure_item), "@\n"), x);
}

void structure_item(const ctxt& c, formatter& ppf, const Parsetree::structure_item* x) {
  check_stack();
  auto* d = x->pstr_desc;
  auto attrs = with(c, item_attributes);
  switch (d->kind) {
    case Pstr_eval::kind_v: {
      auto* e = as<Pstr_eval>(d);
      // The ";;" comes first to end the item before it. Without it, an expression `g y` after `let
      // x = f` would be read as more arguments of f.
      return fprintf(ppf, "@[<hov2>;;%a@]%a", with(c, expression), e->exp, attrs, e->attrs);
    }
    case Pstr_value::kind_v: {
      auto* v = as<Pstr_value>(d);
      return fprintf(ppf, "@[<2>%a@]", with(c, bindings), rec_bindings{v->rec, v->bindings});
    }
    case Pstr_primitive::kind_v: {
      auto* v = as<Pstr_primitive>(d)->decl;
      // A `val` in a structure has no primitive names, and "external" without them would not
      // read back: it is written "val", as in a signature.
      return fprintf(ppf, "@[<hov2>%s@ %a@ :@ %a@]%a", v->pval_prim.empty() ? "val" : "external",
                     protect_ident, v->pval_name.txt, with(c, value_description), v, attrs,
                     v->pval_attributes);
    }
    case Pstr_type::kind_v: {
      auto* t = as<Pstr_type>(d);
      return type_def_list(c, ppf, {t->rec, true, t->decls});
    }
    case Pstr_typext::kind_v: return type_extension(c, ppf, as<Pstr_typext>(d)->decl);
    case Pstr_exception::kind_v: return exception_declaration(c, ppf, as<Pstr_exception>(d)->decl);
    case Pstr_module::kind_v: {
      auto* b = as<Pstr_module>(d)->binding;
      // There is no "=" in this format, because module_binding_body writes it after any functor
      // parameters and constraint.
      return fprintf(ppf, "@[<hov2>module %s%a@]%a", name_or_underscore(b->pmb_name),
                     with(c, module_binding_body), b->pmb_expr, attrs, b->pmb_attributes);
    }
    case Pstr_recmodule::kind_v:
      return recursive_module_bindings(c, ppf, as<Pstr_recmodule>(d)->bindings);
    case Pstr_modtype::kind_v: {
      auto* m = as<Pstr_modtype>(d)->decl;
      return fprintf(ppf, "@[<hov2>module@ type@ %s%a@]%a", m->pmtd_name.txt,
                     with(c, module_type_definition), m->pmtd_type, attrs, m->pmtd_attributes);
    }
    case Pstr_open::kind_v: {
      auto* o = as<Pstr_open>(d)->decl;
      // What is opened is a module expression, so `open struct ... end` is possible here.
      return fprintf(ppf, "@[<2>open%s@;%a@]%a", override(o->popen_override), with(c, module_expr),
                     o->popen_expr, attrs, o->popen_attributes);
    }
    case Pstr_class::kind_v: return class_declarations(c, ppf, as<Pstr_class>(d)->decls);
    case Pstr_class_type::kind_v:
      return class_type_declaration_list(c, ppf, as<Pstr_class_type>(d)->decls);
    case Pstr_include::kind_v: {
      auto* i = as<Pstr_include>(d)->decl;
      return fprintf(ppf, "@[<hov2>include@ %a@]%a", with(c, module_expr), i->pincl_mod, attrs,
                     i->pincl_attributes);
    }
    case Pstr_attribute::kind_v: return floating_attribute(c, ppf, as<Pstr_attribute>(d)->attr);
    case Pstr_extension::kind_v: {
      auto* e = as<Pstr_extension>(d);
      return fprintf(ppf, "%a%a", with(c, item_extension), e->ext, attrs, e->attrs);
    }
  }
}

}  // namespace In_context

// ---- Entry points ----

using Format::fprintf;
using In_context::list;
using In_context::with;

// The default context is fixed here, as in the entry points below, but this one also puts the
// output in a box of its own, so that break hints in the expression indent from where it starts.
void expression(formatter& ppf, const Parsetree::expression* x) {
  fprintf(ppf, "@[%a@]", with(default_ctxt, In_context::expression), x);
}
void core_type(formatter& ppf, const Parsetree::core_type* x) {
  In_context::core_type(default_ctxt, ppf, x);
}
void pattern(formatter& ppf, const Parsetree::pattern* x) {
  In_context::pattern(default_ctxt, ppf, x);
}
void signature(formatter& ppf, const Parsetree::signature& x) {
  In_context::signature(default_ctxt, ppf, x);
}
void structure(formatter& ppf, const Parsetree::structure& x) {
  In_context::structure(default_ctxt, ppf, x);
}
void module_expr(formatter& ppf, const Parsetree::module_expr* x) {
  In_context::module_expr(default_ctxt, ppf, x);
}
void module_type(formatter& ppf, const Parsetree::module_type* x) {
  In_context::module_type(default_ctxt, ppf, x);
}
void signature_item(formatter& ppf, const Parsetree::signature_item* x) {
  In_context::signature_item(default_ctxt, ppf, x);
}
void structure_item(formatter& ppf, const Parsetree::structure_item* x) {
  In_context::structure_item(default_ctxt, ppf, x);
}
void class_field(formatter& ppf, const Parsetree::class_field* x) {
  In_context::class_field(default_ctxt, ppf, x);
}
void class_type_field(formatter& ppf, const Parsetree::class_type_field* x) {
  In_context::class_type_field(default_ctxt, ppf, x);
}
void class_expr(formatter& ppf, const Parsetree::class_expr* x) {
  In_context::class_expr(default_ctxt, ppf, x);
}
void class_type(formatter& ppf, const Parsetree::class_type* x) {
  In_context::class_type(default_ctxt, ppf, x);
}
void binding(formatter& ppf, const Parsetree::value_binding* x) {
  In_context::binding(default_ctxt, ppf, x);
}
void payload(formatter& ppf, const Parsetree::payload* x) {
  In_context::payload(default_ctxt, ppf, x);
}

void directive_argument(formatter& ppf, const Parsetree::directive_argument* x) {
  using namespace Parsetree;
  // Every form begins with its own break hint, in addition to the one toplevel_phrase writes after
  // the directive's name.
  auto* d = x->pdira_desc;
  switch (d->kind) {
    case Pdir_string::kind_v: return fprintf(ppf, "@ %S", as<Pdir_string>(d)->text);
    case Pdir_int::kind_v: {
      auto* i = as<Pdir_int>(d);
      // The literal is kept as text, so it prints as it is stored, with no conversion to a number.
      // A suffix follows it directly: literal 10 with suffix l gives `10l`.
      if (i->suffix) return fprintf(ppf, "@ %s%c", i->literal, *i->suffix);
      return fprintf(ppf, "@ %s", i->literal);
    }
    case Pdir_ident::kind_v: return fprintf(ppf, "@ %a", longident, as<Pdir_ident>(d)->lid);
    case Pdir_bool::kind_v:
      return fprintf(ppf, "@ %s", as<Pdir_bool>(d)->value ? "true" : "false");
  }
}

void toplevel_phrase(formatter& ppf, const Parsetree::toplevel_phrase* x) {
  using namespace Parsetree;
  switch (x->kind) {
    case Ptop_def::kind_v:
      // Here structure_item is the entry point above, with the default context already fixed, so
      // it needs no `with`. The items are separated by break hints, where structure uses forced
      // newlines.
      return fprintf(ppf, "@[<hov0>%a@]", list(structure_item), as<Ptop_def>(x)->items);
    case Ptop_dir::kind_v: {
      auto* d = as<Ptop_dir>(x)->dir;
      // A directive without an argument must not reach the format below, which dereferences the
      // argument.
      if (!d->pdir_arg) return fprintf(ppf, "@[<hov2>#%s@]", d->pdir_name.txt);
      return fprintf(ppf, "@[<hov2>#%s@ %a@]", d->pdir_name.txt, directive_argument, *d->pdir_arg);
    }
  }
}

// Adds the closing ";;" that toplevel_phrase leaves out. An evaluated expression also starts with
// its own, so `1 + 1` prints as `;;1 + 1;;`. The last newline also flushes the formatter.
void top_phrase(formatter& ppf, const Parsetree::toplevel_phrase* x) {
  Format::pp_print_newline(ppf);
  toplevel_phrase(ppf, x);
  fprintf(ppf, ";;");
  Format::pp_print_newline(ppf);
}

std::string string_of_expression(const Parsetree::expression* x) {
  // The string formatter is shared, so this first flush throws away text left by earlier use, for
  // example by a printer that threw halfway. The second flush returns just this expression's text.
  // Nothing else may write to that formatter between the two.
  Format::flush_str_formatter();
  expression(Format::str_formatter(), x);
  return Format::flush_str_formatter();
}

std::string string_of_structure(const Parsetree::structure& x) {
  // Follows the same order as string_of_expression: empty the shared buffer, print, then take the
  // text. An empty structure gives an empty string.
  Format::flush_str_formatter();
  structure(Format::str_formatter(), x);
  return Format::flush_str_formatter();
}

}  // namespace tavik::Pprintast
