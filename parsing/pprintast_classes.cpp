// The source printer's class language: class types and signatures, class expressions and
// structures, and the class items of signatures and structures.
#include <vector>

#include "tavik/parsing/pprintast_impl.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Pprintast::In_context {

namespace {

// `[t1,t2] ` before a class path; "[ <" where the first is an object ("[<" is one token).
void class_type_args(const ctxt& c, formatter& ppf,
                     const arena_list<const Parsetree::core_type*>& args) {
  // An empty list prints nothing at all, not even the trailing break, so a class without type
  // arguments shows just its path.
  if (args.empty()) return;
  // Only the first argument touches the opening bracket, so it alone decides the extra space:
  // arguments `<m : int>` and `'a` come out as `[ <m : int>,'a] `.
  if (leading_symbol(args[0]) == '<') return fprintf(ppf, "[ %a]@ ", list(with(c, core_type), ","), args);
  fprintf(ppf, "[%a]@ ", list(with(c, core_type), ","), args);
}

// `class type [virtual] [params] name = class_type`, then "and".
struct one_class_type_decl {
  ctxt c;
  std::string_view keyword;
  void operator()(formatter& ppf, const Parsetree::class_type_declaration* x) const {
    // The box closes before the attributes are printed, so `[@@...]` stands after the whole
    // declaration and not inside the class type. The two declaration printers that follow keep to
    // the same layout.
    fprintf(ppf, "@[<2>%s %a%a%s@ =@ %a@]%a", keyword, virtual_flag, x->pci_virt,
            with(c, class_params_def), x->pci_params, x->pci_name.txt, with(c, class_type),
            x->pci_expr, with(c, item_attributes), x->pci_attributes);
  }
};

// `class [virtual] [params] name : class_type`, then "and".
struct one_class_description {
  ctxt c;
  std::string_view keyword;
  void operator()(formatter& ppf, const Parsetree::class_description* x) const {
    fprintf(ppf, "@[<2>%s %a%a%s@;:@;%a@]%a", keyword, virtual_flag, x->pci_virt,
            with(c, class_params_def), x->pci_params, x->pci_name.txt, with(c, class_type),
            x->pci_expr, with(c, item_attributes), x->pci_attributes);
  }
};

// Writes both its own colon and the space after it, because the caller prints it through `option`:
// with no constraint neither appears, and the caller's "=" follows the parameters directly.
void class_constraint(const ctxt& c, formatter& ppf, const Parsetree::class_type* t) {
  fprintf(ppf, ": @[%a@] ", with(c, class_type), t);
}

// `class [virtual] [params] name parameters [: class_type] = body`, then "and": the parameters
// and the constraint come out of the class expression.
struct one_class_declaration {
  ctxt c;
  std::string_view keyword;
  void operator()(formatter& ppf, const Parsetree::class_declaration* x) const {
    std::vector<fun_param> params;
    const Parsetree::class_expr* body = x->pci_expr;
    // Peels one parameter per round. For `class c x y = object end` the expression is a function
    // of x whose body is a function of y, so params ends as x, y and body as the object. A
    // function node with attributes ends the loop and stays in the body, since its attributes have
    // no place in the declaration's head and would be lost.
    while (auto* f = body->pcl_attributes.empty() ? dyn_as<Pcl_fun>(body->pcl_desc) : nullptr) {
      params.push_back({f->label, f->default_, f->pat});
      body = f->body;
    }
    std::optional<const Parsetree::class_type*> constraint;
    // Looked for only once the parameters are gone, which is where `class c x : t = e` holds its
    // type. A constraint with attributes stays in the body, and class_expr then prints it in
    // parentheses together with them.
    if (auto* k = body->pcl_attributes.empty() ? dyn_as<Pcl_constraint>(body->pcl_desc) : nullptr)
      constraint = k->type, body = k->cl;
    fprintf(ppf, "@[<2>%s %a%a%s %a%a=@;%a@]%a", keyword, virtual_flag, x->pci_virt,
            with(c, class_params_def), x->pci_params, x->pci_name.txt, list(with(c, label_exp)),
            params, option(with(c, class_constraint)), constraint, with(c, class_expr), body,
            with(c, item_attributes), x->pci_attributes);
  }
};

// The body of a concrete method named `name`.
void method_body(const ctxt& c, formatter& ppf, const loc<Asttypes::label>& name,
                 const Parsetree::expression* e) {
  // The node is unwrapped only when it has no attributes. One with attributes is passed on whole
  // as the method's expression, so that they are still printed.
  auto* poly = e->pexp_attributes.empty() ? dyn_as<Pexp_poly>(e->pexp_desc) : nullptr;
  // A method with an explicit type is written `m : t = e`. The type has to come between the name
  // and the "=", which is why this function prints the name and class_field does not.
  if (poly && poly->type)
    return fprintf(ppf, "%s :@;%a=@;%a", name.txt, with(c, core_type), *poly->type,
                   with(c, expression), poly->exp);
  // Otherwise as the binding of a variable of the method's name, for the function sugar.
  Ppat_var var{.name = {name.txt, name.loc}};
  // The variable, pattern and binding are temporaries in this stack frame that borrow the method's
  // name and expression. They are used just for the call below and never become part of the tree.
  Parsetree::pattern pat{&var, Location::none, {}, {}};
  Parsetree::value_binding vb{&pat, poly ? poly->exp : e, {}, Location::none};
  // With `fun x -> e` as the expression this prints `m x = e`. The binding's own attribute list is
  // left empty because `binding` does not print it; class_field writes the method's attributes
  // after the box.
  binding(c, ppf, &vb);
}

}  // namespace

void class_type_field(const ctxt& c, formatter& ppf, const Parsetree::class_type_field* x) {
  // Printing goes down the tree by recursion, so the recursive entry points check the stack before
  // they descend into nested types or expressions.
  check_stack();
  auto* d = x->pctf_desc;
  auto attrs = with(c, item_attributes);
  switch (d->kind) {
    case Pctf_inherit::kind_v:
      return fprintf(ppf, "@[<2>inherit@ %a@]%a", with(c, class_type), as<Pctf_inherit>(d)->type,
                     attrs, x->pctf_attributes);
    case Pctf_val::kind_v: {
      auto& [name, mut, virt, type] = as<Pctf_val>(d)->value;
      return fprintf(ppf, "@[<2>val @ %a%a%s@ :@ %a@]%a", mutable_flag, mut, virtual_flag, virt,
                     name.txt, with(c, core_type), type, attrs, x->pctf_attributes);
    }
    case Pctf_method::kind_v: {
      auto& [name, priv, virt, type] = as<Pctf_method>(d)->value;
      return fprintf(ppf, "@[<2>method %a %a%s :@;%a@]%a", private_flag, priv, virtual_flag, virt,
                     name.txt, with(c, core_type), type, attrs, x->pctf_attributes);
    }
    case Pctf_constraint::kind_v: {
      auto& [t1, t2] = as<Pctf_constraint>(d)->value;
      return fprintf(ppf, "@[<2>constraint@ %a@ =@ %a@]%a", with(c, core_type), t1,
                     with(c, core_type), t2, attrs, x->pctf_attributes);
    }
    case Pctf_attribute::kind_v: return floating_attribute(c, ppf, as<Pctf_attribute>(d)->attr);
    case Pctf_extension::kind_v:
      return fprintf(ppf, "%a%a", with(c, item_extension), as<Pctf_extension>(d)->ext, attrs,
                     x->pctf_attributes);
  }
}

void class_signature(const ctxt& c, formatter& ppf, const Parsetree::class_signature* x) {
  auto* self = x->pcsig_self;
  auto self_type = [&](formatter& ppf) {
    // A plain `_` stands for an object type without a self annotation and is left out. With
    // attributes it is printed after all, as `object (_ [@a])` would otherwise lose them.
    if (self->ptyp_attributes.empty() && self->ptyp_desc->kind == Ptyp_any::kind_v) return;
    fprintf(ppf, " (%a)", with(c, core_type), self);
  };
  fprintf(ppf, "@[<hv0>@[<hv2>object@[<1>%t@]@ %a@]@ end@]", self_type,
          list(with(c, class_type_field), "@;"), x->pcsig_fields);
}

void class_type(const ctxt& c, formatter& ppf, const Parsetree::class_type* x) {
  check_stack();
  auto* d = x->pcty_desc;
  switch (d->kind) {
    case Pcty_signature::kind_v:
      return fprintf(ppf, "%a%a", with(c, class_signature), as<Pcty_signature>(d)->body,
                     with(c, attributes), x->pcty_attributes);
    case Pcty_constr::kind_v: {
      // Type arguments go before the path, as in `[int] M.c`, and the helper supplies the break
      // between the two.
      auto* k = as<Pcty_constr>(d);
      return fprintf(ppf, "%a%a%a", with(c, class_type_args), k->args, longident_loc, k->lid,
                     with(c, attributes), x->pcty_attributes);
    }
    case Pcty_arrow::kind_v: {
      // A result that is an arrow goes on in this loop, in the box of the arrow before it.
      const Parsetree::class_type* res = x;
      // Counts the boxes that the loop opens. The format string in the loop has an "@[" without
      // its "@]", so each round leaves one box open that must be closed by hand.
      size_t open = 0;
      do {
        auto* a = as<Pcty_arrow>(res->pcty_desc);
        fprintf(ppf, "@[<2>%a@;->@;", with(c, type_with_label), labelled_type{a->label, a->arg});
        ++open;
        res = a->res;
      } while (res->pcty_desc->kind == Pcty_arrow::kind_v);
      // This result is no longer an arrow, so a chain of any length costs one recursive call here
      // and not one per arrow. For `a -> b -> c` the loop prints a and b with two boxes open, this
      // call prints c, and the loop below closes both boxes. Leaving before that loop would upset
      // the indentation of all later output.
      class_type(c, ppf, res);
      for (; open > 0; --open) Format::pp_close_box(ppf);
      return;
    }
    case Pcty_extension::kind_v:
      return fprintf(ppf, "%a%a", with(c, extension), as<Pcty_extension>(d)->ext,
                     with(c, attributes), x->pcty_attributes);
    case Pcty_open::kind_v: {
      auto* o = as<Pcty_open>(d);
      return fprintf(ppf, "@[<2>let open%s %a in@;%a@]", override(o->decl->popen_override),
                     longident_loc, o->decl->popen_expr, with(c, class_type), o->body);
    }
  }
}

void class_type_declaration_list(const ctxt& c, formatter& ppf,
                                 const arena_list<const Parsetree::class_type_declaration*>& l) {
  // The two printers differ in their keyword alone: the first declaration gets "class type" and
  // the following ones get "and". The two groups below work the same way.
  declaration_group(ppf, l, one_class_type_decl{c, "class type"}, one_class_type_decl{c, "and"});
}

void class_descriptions(const ctxt& c, formatter& ppf,
                        const arena_list<const Parsetree::class_description*>& l) {
  declaration_group(ppf, l, one_class_description{c, "class"}, one_class_description{c, "and"});
}

void class_declarations(const ctxt& c, formatter& ppf,
                        const arena_list<const Parsetree::class_declaration*>& l) {
  declaration_group(ppf, l, one_class_declaration{c, "class"}, one_class_declaration{c, "and"});
}

void class_field(const ctxt& c, formatter& ppf, const Parsetree::class_field* x) {
  check_stack();
  auto* d = x->pcf_desc;
  // Shared by the cases below, which put it after the closing of the item's box. A floating
  // attribute goes its own way, because it is itself the item.
  auto attrs = with(c, item_attributes);
  switch (d->kind) {
    case Pcf_inherit::kind_v: {
      auto* i = as<Pcf_inherit>(d);
      auto alias = [&](formatter& ppf) {
        if (i->alias) fprintf(ppf, "@ as %s", i->alias->txt);
      };
      return fprintf(ppf, "@[<2>inherit@ %s@ %a%t@]%a", override(i->override), with(c, class_expr),
                     i->cl, alias, attrs, x->pcf_attributes);
    }
    case Pcf_val::kind_v: {
      auto& [name, mut, kind] = as<Pcf_val>(d)->value;
      // A virtual field has a type but no expression and no override mark, so it takes a separate
      // format. What is not virtual is taken to be concrete by the cast after it.
      if (auto* v = dyn_as<Field_virtual>(kind))
        return fprintf(ppf, "@[<2>val virtual %a%s :@ %a@]%a", mutable_flag, mut, name.txt,
                       with(c, core_type), v->type, attrs, x->pcf_attributes);
      auto* k = as<Field_concrete>(kind);
      // The override mark follows the keyword with no space between them, and the mutable flag
      // comes after it, giving `val! mutable x = e`.
      return fprintf(ppf, "@[<2>val%s %a%s =@;%a@]%a", override(k->override), mutable_flag, mut,
                     name.txt, with(c, expression), k->exp, attrs, x->pcf_attributes);
    }
    case Pcf_method::kind_v: {
      auto& [name, priv, kind] = as<Pcf_method>(d)->value;
      if (auto* v = dyn_as<Field_virtual>(kind))
        return fprintf(ppf, "@[<2>method virtual %a %s :@;%a@]%a", private_flag, priv, name.txt,
                       with(c, core_type), v->type, attrs, x->pcf_attributes);
      auto* k = as<Field_concrete>(kind);
      const loc<Asttypes::label>& method = name;  // a lambda cannot capture a structured binding
      // Captures by reference, which holds because `%t` runs it during the fprintf call below,
      // while these locals still exist. method_body prints the name too, since parameters or a
      // type may stand between it and the "=".
      auto body = [&](formatter& ppf) { method_body(c, ppf, method, k->exp); };
      return fprintf(ppf, "@[<2>method%s %a%t@]%a", override(k->override), private_flag, priv, body,
                     attrs, x->pcf_attributes);
    }
    case Pcf_constraint::kind_v: {
      auto& [t1, t2] = as<Pcf_constraint>(d)->value;
      return fprintf(ppf, "@[<2>constraint %a =@;%a@]%a", with(c, core_type), t1,
                     with(c, core_type), t2, attrs, x->pcf_attributes);
    }
    case Pcf_initializer::kind_v:
      return fprintf(ppf, "@[<2>initializer@ %a@]%a", with(c, expression),
                     as<Pcf_initializer>(d)->exp, attrs, x->pcf_attributes);
    case Pcf_attribute::kind_v: return floating_attribute(c, ppf, as<Pcf_attribute>(d)->attr);
    case Pcf_extension::kind_v:
      return fprintf(ppf, "%a%a", with(c, item_extension), as<Pcf_extension>(d)->ext, attrs,
                     x->pcf_attributes);
  }
}

void class_structure(const ctxt& c, formatter& ppf, const Parsetree::class_structure* x) {
  auto* self = x->pcstr_self;
  auto self_pattern = [&](formatter& ppf) {
    auto kind = self->ppat_desc->kind;
    // An object without a self pattern holds `_` here, and nothing is printed for it.
    if (kind == Ppat_any::kind_v) return;
    // A constraint such as `(self : 'a)` gets no parentheses from this function, while other
    // patterns, for example a bare `self`, are wrapped below to give `object (self)`.
    if (kind == Ppat_constraint::kind_v) return fprintf(ppf, " %a", with(c, pattern), self);
    fprintf(ppf, " (%a)", with(c, pattern), self);
  };
  fprintf(ppf, "@[<hv0>@[<hv2>object%t@;%a@]@;end@]", self_pattern, list(with(c, class_field)),
          x->pcstr_fields);
}

void class_expr(const ctxt& c, formatter& ppf, const Parsetree::class_expr* x) {
  check_stack();
  if (!x->pcl_attributes.empty()) {
    // A copy of the node with its attribute list emptied. The nested call therefore skips this
    // branch and prints the expression itself, which keeps the recursion finite. The outer
    // parentheses hold the attributes to this expression, as in `((e)[@a])`.
    auto bare = without(x, &Parsetree::class_expr::pcl_attributes);
    return fprintf(ppf, "((%a)%a)", with(c, class_expr), &bare, with(c, attributes),
                   x->pcl_attributes);
  }
  // From here on the node has no attributes, so the cases below need not print any.
  auto* d = x->pcl_desc;
  switch (d->kind) {
    case Pcl_constr::kind_v: {
      auto* k = as<Pcl_constr>(d);
      return fprintf(ppf, "%a%a", with(c, class_type_args), k->args, longident_loc, k->lid);
    }
    case Pcl_structure::kind_v: return class_structure(c, ppf, as<Pcl_structure>(d)->body);
    case Pcl_fun::kind_v: {
      // The parameters one after the other: a body that is a function goes on in this loop.
      const Parsetree::class_expr* body = x;
      do {
        auto* f = as<Pcl_fun>(body->pcl_desc);
        fprintf(ppf, "fun@ %a@ ->@ ", with(c, label_exp), fun_param{f->label, f->default_, f->pat});
        // The loop goes on only into a function without attributes. One that has them is left to
        // the class_expr call below, which prints them; taken in here, they would be dropped.
        body = f->body;
      } while (body->pcl_attributes.empty() && body->pcl_desc->kind == Pcl_fun::kind_v);
      return class_expr(c, ppf, body);
    }
    case Pcl_apply::kind_v: {
      auto* a = as<Pcl_apply>(d);
      // The function has its own parentheses and so has the whole application, so either can be
      // any class expression and the result can stand where a simple one is expected: `((c) 1 2)`.
      return fprintf(ppf, "((%a)@ %a)", with(c, class_expr), a->fn,
                     list(with(c, label_x_expression_param)), a->args);
    }
    case Pcl_let::kind_v: {
      auto* l = as<Pcl_let>(d);
      return fprintf(ppf, "%a@ in@ %a", with(c, bindings), rec_bindings{l->rec, l->bindings},
                     with(c, class_expr), l->body);
    }
    case Pcl_constraint::kind_v: {
      auto* k = as<Pcl_constraint>(d);
      // The parentheses are part of the syntax here. A constraint that can move to the head of a
      // class declaration was already taken off by one_class_declaration and does not come this
      // way.
      return fprintf(ppf, "(%a@ :@ %a)", with(c, class_expr), k->cl, with(c, class_type), k->type);
    }
    case Pcl_extension::kind_v: return extension(c, ppf, as<Pcl_extension>(d)->ext);
    case Pcl_open::kind_v: {
      auto* o = as<Pcl_open>(d);
      return fprintf(ppf, "@[<2>let open%s %a in@;%a@]", override(o->decl->popen_override),
                     longident_loc, o->decl->popen_expr, with(c, class_expr), o->body);
    }
  }
}

}  // namespace tavik::Pprintast::In_context
