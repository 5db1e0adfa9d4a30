// Printing of outcome types, record labels, type parameters and class types.
#include <string>

#include "tavik/parsing/pprintast.h"
#include "tavik/typing/printing/oprint.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Oprint {

using Format::formatter;
using Format::fprintf;
using Pprintast::tyvar;

namespace {

using type_list = std::vector<O::ptr<O::out_type>>;
using methods = std::vector<std::pair<std::string, O::ptr<O::out_type>>>;

// For the lists whose elements print through the reference.
void through_out_type(formatter& ppf, const O::out_type& t) { out_type(ppf, t); }

void space(formatter& ppf) { fprintf(ppf, "@ "); }

// Re-enters at the loosest level, so whatever t is prints whole between the parentheses. The box
// indent of 1 aligns broken lines just after the opening parenthesis.
void in_parentheses(formatter& ppf, const O::out_type& t) {
  Format::pp_open_box(ppf, 1);
  Format::pp_print_char(ppf, '(');
  print_out_type(ppf, t);
  Format::pp_print_char(ppf, ')');
  Format::pp_close_box(ppf);
}

// A closed row with fields A and B of int and no tag list prints as [ `A | `B of int ].
void print_variant(formatter& ppf, const O::Otype_variant& v) {
  // The marker depends on whether tags is set, not on its length: a closed row with a set but
  // empty list still opens with "< ", although print_present then adds nothing.
  const char* marker = v.closed ? (v.tags ? "< " : " ") : (v.tags ? "? " : "> ");
  auto fields = [](formatter& ppf, const O::out_variant& row) {
    if (auto* f = dyn_as<O::Ovariant_fields>(&row))
      print_list(
          print_row_field, [](formatter& ppf) { fprintf(ppf, "@;<1 -2>| "); }, ppf, f->fields);
    else
      print_simple_out_type(ppf, *as<O::Ovariant_type>(row).type);
  };
  fprintf(ppf, "%s@[<hov>[%s@[<hv>@[<hv>%a@]%a@]@ ]@]", v.non_gen ? "_" : "", marker, fields,
          *v.row, print_present, v.tags);
}

// The first constraint is introduced by "with" and later ones by "and", as in (module S with type
// a = int and type b = string).
void print_module(formatter& ppf, const O::Otype_module& m) {
  fprintf(ppf, "@[<1>(module %a", print_ident, *m.id);
  bool first = true;
  for (auto& [name, t] : m.constraints) {
    fprintf(ppf, " %s type %s = %a", first ? "with" : "and", name, print_out_type, *t);
    first = false;
  }
  fprintf(ppf, ")@]");
}

}  // namespace

// ---- The levels ----

void print_out_type(formatter& ppf, const O::out_type& t) {
  // The recursion is as deep as the type is nested, hence the stack check on entry.
  check_stack();
  // Aliases and polymorphic types bind loosest, so they are handled here and their bodies come
  // back to this level without parentheses. The other kinds fall through to the tighter levels:
  // arrows, then tuples, then simple types.
  if (auto* a = dyn_as<O::Otype_alias>(&t)) {
    fprintf(ppf, "@[%a@ as %a@]", print_out_type, *a->type, tyvar, a->name);
  } else if (auto* p = dyn_as<O::Otype_poly>(&t)) {
    auto vars = [](formatter& ppf, const std::vector<std::string>& l) {
      print_list(tyvar, space, ppf, l);
    };
    fprintf(ppf, "@[<hov 2>%a.@ %a@]", vars, p->vars, print_out_type, *p->body);
  } else {
    print_out_type_1(ppf, t);
  }
}

// Arrows associate to the right: the argument prints one level tighter and the result at this same
// level. So a -> (b -> c) prints as a -> b -> c, while (a -> b) -> c keeps its parentheses.
void print_out_type_1(formatter& ppf, const O::out_type& t) {
  check_stack();
  auto* a = dyn_as<O::Otype_arrow>(&t);
  if (!a) return print_out_type_2(ppf, t);
  Format::pp_open_box(ppf, 0);
  if (!a->label.empty()) {
    Format::pp_print_string(ppf, a->label);
    Format::pp_print_char(ppf, ':');
  }
  print_out_type_2(ppf, *a->arg);
  Format::pp_print_string(ppf, " ->");
  Format::pp_print_space(ppf);
  print_out_type_1(ppf, *a->res);
  Format::pp_close_box(ppf);
}

// Components print at the simple level, so a tuple inside a tuple stays visible: int * (int *
// int).
void print_out_type_2(formatter& ppf, const O::out_type& t) {
  auto* tuple = dyn_as<O::Otype_tuple>(&t);
  if (!tuple) return print_simple_out_type(ppf, t);
  auto components = [](formatter& ppf, const type_list& l) {
    print_typlist(print_simple_out_type, " *", ppf, l);
  };
  fprintf(ppf, "@[<0>%a@]", components, tuple->types);
}

// The four looser kinds go back to print_out_type inside parentheses. This ends because the levels
// above catch each of those kinds before control returns here; a kind added to that group without
// a level of its own would recurse forever. The definition kinds at the end print nothing.
void print_simple_out_type(formatter& ppf, const O::out_type& t) {
  switch (t.kind) {
    case O::Otype_alias::kind_v:
    case O::Otype_arrow::kind_v:
    case O::Otype_tuple::kind_v:
    case O::Otype_poly::kind_v: return in_parentheses(ppf, t);
    case O::Otype_constr::kind_v: {
      auto& c = as<O::Otype_constr>(t);
      Format::pp_open_box(ppf, 0);
      // print_typargs emits the space before the identifier itself, and only if there are
      // arguments, so none is added here.
      print_typargs(ppf, c.args);
      print_ident(ppf, *c.id);
      return Format::pp_close_box(ppf);
    }
    case O::Otype_class::kind_v: {
      auto& c = as<O::Otype_class>(t);
      return fprintf(ppf, "@[%a%s#%a@]", print_typargs, c.args, c.non_gen ? "_" : "", print_ident,
                     *c.id);
    }
    case O::Otype_var::kind_v: {
      auto& v = as<O::Otype_var>(t);
      // The underscore is joined to the name before tyvar sees it, so tyvar formats the two as one
      // variable name.
      return tyvar(ppf, v.non_gen ? "_" + v.name : v.name);
    }
    case O::Otype_object::kind_v: {
      auto& o = as<O::Otype_object>(t);
      // The lambda captures o because print_fields also needs rest, which the %a argument, the
      // field list, does not carry.
      auto fields = [&](formatter& ppf, const methods& l) { print_fields(o.rest, ppf, l); };
      return fprintf(ppf, "@[<2>< %a >@]", fields, o.fields);
    }
    case O::Otype_record::kind_v: return print_record_decl(ppf, as<O::Otype_record>(t).labels);
    case O::Otype_text::kind_v: return Format::pp_print_string(ppf, as<O::Otype_text>(t).text);
    case O::Otype_variant::kind_v: return print_variant(ppf, as<O::Otype_variant>(t));
    case O::Otype_module::kind_v: return print_module(ppf, as<O::Otype_module>(t));
    case O::Otype_attribute::kind_v: {
      auto& a = as<O::Otype_attribute>(t);
      // In the format string @@ stands for a single @, so int with attribute x prints as (int
      // [@x]).
      return fprintf(ppf, "@[<1>(%a [@@%s])@]", print_out_type, *a.type, a.attr.attr_name);
    }
    // Definitions, not types.
    case O::Otype_abstract::kind_v:
    case O::Otype_open::kind_v:
    case O::Otype_manifest::kind_v:
    case O::Otype_sum::kind_v: return;
  }
}

// ---- Pieces ----

void print_record_decl(formatter& ppf, const std::vector<O::out_label>& labels) {
  auto each = [](formatter& ppf, const std::vector<O::out_label>& l) {
    print_list_init(print_out_label, space, ppf, l);
  };
  // Each label brings its own semicolon from print_out_label, so the separator is only a break.
  // The break before the closing brace takes back two columns of indentation from the enclosing
  // box, which the caller opens.
  fprintf(ppf, "{%a@;<1 -2>}", each, labels);
}

void print_fields(const std::optional<bool>& rest, formatter& ppf, const methods& fields) {
  // A loop, as the methods are a flat list: each field and its separator print outside any box
  // of their own.
  for (size_t i = 0; i < fields.size(); ++i) {
    // The separator also follows the last field when rest is set, since the dots come next: m :
    // int with rest false gives m : int; .. and without rest just m : int.
    fprintf(ppf, "%s : %a", fields[i].first, print_out_type, *fields[i].second);
    if (i + 1 < fields.size() || rest) fprintf(ppf, ";@ ");
  }
  // An unset rest means no dots at all; a set one gives .. for false and _.. for true. With no
  // fields, the dots stand alone.
  if (rest) fprintf(ppf, "%s..", *rest ? "_" : "");
}

// For tag A, the types int and string give `A of int & string; with the conjunctive flag they give
// `A of & int & string. A tag with neither flag nor types prints alone.
void print_row_field(formatter& ppf, const O::out_row_field& field) {
  const std::string& tag = std::get<0>(field);
  bool conjunctive = std::get<1>(field);
  const type_list& types = std::get<2>(field);
  auto of = [&](formatter& ppf) {
    if (conjunctive)
      fprintf(ppf, " of@ &@ ");
    else if (!types.empty())
      fprintf(ppf, " of@ ");
  };
  auto args = [](formatter& ppf, const type_list& l) {
    print_typlist(print_out_type, " &", ppf, l);
  };
  fprintf(ppf, "@[<hv 2>`%s%t%a@]", tag, of, args, types);
}

// An unset list and an empty one both print nothing, so the ">" never appears without tags after
// it. The tags A and B print as > `A `B.
void print_present(formatter& ppf, const std::optional<std::vector<std::string>>& tags) {
  if (!tags || tags->empty()) return;
  auto each = [](formatter& ppf, const std::vector<std::string>& l) {
    print_list([](formatter& ppf, const std::string& tag) { fprintf(ppf, "`%s", tag); }, space, ppf,
               l);
  };
  fprintf(ppf, "@;<1 -2>> @[<hov>%a@]", each, *tags);
}

// The separator sticks to the element before it and the break comes after, so a wrapped line never
// starts with the separator. That is why callers pass " *" or " &" with a leading space but none
// behind.
void print_typlist(void (*pr)(formatter&, const O::out_type&), std::string_view sep, formatter& ppf,
                   const type_list& l) {
  for (size_t i = 0; i < l.size(); ++i) {
    pr(ppf, *l[i]);
    if (i + 1 < l.size()) {
      Format::pp_print_string(ppf, sep);
      Format::pp_print_space(ppf);
    }
  }
}

// One argument prints at the simple level, so an arrow gets parentheses, as in (int -> int) list.
// Several share one pair of parentheses and are delimited by commas, so each may print at the
// loosest level: (int -> int, string) t.
void print_typargs(formatter& ppf, const type_list& l) {
  if (l.empty()) return;
  if (l.size() == 1) {
    print_simple_out_type(ppf, *l[0]);
  } else {
    Format::pp_open_box(ppf, 1);
    Format::pp_print_char(ppf, '(');
    print_typlist(print_out_type, ",", ppf, l);
    Format::pp_print_char(ppf, ')');
    Format::pp_close_box(ppf);
  }
  Format::pp_print_space(ppf);
}

void print_out_label(formatter& ppf, const O::out_label& label) {
  auto& [name, mut, t] = label;
  fprintf(ppf, "@[<2>%s%s :@ %a@];", mut ? "mutable " : "", name, print_out_type, *t);
}

// ---- Parameters ----

void print_type_parameter(formatter& ppf, std::string_view name) {
  // An anonymous parameter prints as a bare underscore and bypasses the formatting of tyvar.
  if (name == "_")
    Format::pp_print_string(ppf, name);
  else
    tyvar(ppf, name);
}

// Variance comes before injectivity, so a covariant injective parameter starts with +!.
void type_parameter(formatter& ppf, const O::out_type_param& param) {
  auto& [name, marks] = param;
  const char* variance = "";
  switch (marks.first) {
    case Asttypes::variance::Covariant: variance = "+"; break;
    case Asttypes::variance::Contravariant: variance = "-"; break;
    case Asttypes::variance::NoVariance: break;
  }
  const char* injectivity = marks.second == Asttypes::injectivity::Injective ? "!" : "";
  fprintf(ppf, "%s%s%a", variance, injectivity, print_type_parameter, name);
}

// The brackets and the break after them appear only for a non-empty list. The separator is plain
// text, not a break hint, so the list does not wrap between parameters.
void print_out_class_params(formatter& ppf, const std::vector<O::out_type_param>& params) {
  if (params.empty()) return;
  auto each = [](formatter& ppf, const std::vector<O::out_type_param>& l) {
    print_list(
        type_parameter, [](formatter& ppf) { fprintf(ppf, ", "); }, ppf, l);
  };
  fprintf(ppf, "@[<1>[%a]@]@ ", each, params);
}

// ---- Class types ----

void print_out_class_type(formatter& ppf, const O::out_class_type& t) {
  check_stack();
  switch (t.kind) {
    // Class arguments go in square brackets before the name, even a single one: [int] c. This
    // differs from print_typargs, which leaves one argument bare.
    case O::Oclass_constr::kind_v: {
      auto& c = as<O::Oclass_constr>(t);
      auto args = [](formatter& ppf, const type_list& l) {
        if (l.empty()) return;
        auto each = [](formatter& ppf, const type_list& l) {
          print_typlist(through_out_type, ",", ppf, l);
        };
        fprintf(ppf, "@[<1>[%a]@]@ ", each, l);
      };
      return fprintf(ppf, "@[%a%a@]", args, c.args, print_ident, *c.id);
    }
    // The argument prints at the tuple level, so an arrow type there gets parentheses, while the
    // result is again a class type and chains to the right without them.
    case O::Oclass_arrow::kind_v: {
      auto& a = as<O::Oclass_arrow>(t);
      std::string label = a.label.empty() ? "" : a.label + ":";
      return fprintf(ppf, "@[%s%a ->@ %a@]", label, print_out_type_2, *a.arg, print_out_class_type,
                     *a.res);
    }
    case O::Oclass_signature::kind_v: {
      auto& s = as<O::Oclass_signature>(t);
      auto self = [](formatter& ppf, const std::optional<O::ptr<O::out_type>>& self) {
        // The first star opens the optional, the second follows the pointer to the tree.
        if (self) fprintf(ppf, "@ @[(%a)@]", out_type, **self);
      };
      auto items = [](formatter& ppf, const std::vector<O::ptr<O::out_class_sig_item>>& l) {
        print_list(
            [](formatter& ppf, const O::ptr<O::out_class_sig_item>& i) {
              print_out_class_sig_item(ppf, *i);
            },
            space, ppf, l);
      };
      // The outer box indents the items by two; the -2 on the last break brings "end" back under
      // "object" when the box is split over lines.
      return fprintf(ppf, "@[<hv 2>@[<2>object%a@]@ %a@;<1 -2>end@]", self, s.self, items, s.items);
    }
  }
}

// Modifiers print in a fixed order: private before virtual for methods, mutable before virtual for
// values. Types here go through out_type rather than a direct call to print_out_type.
void print_out_class_sig_item(formatter& ppf, const O::out_class_sig_item& item) {
  switch (item.kind) {
    case O::Oclassitem_constraint::kind_v: {
      auto& c = as<O::Oclassitem_constraint>(item);
      return fprintf(ppf, "@[<2>constraint %a =@ %a@]", out_type, *c.lhs, out_type, *c.rhs);
    }
    case O::Oclassitem_method::kind_v: {
      auto& m = as<O::Oclassitem_method>(item);
      return fprintf(ppf, "@[<2>method %s%s%s :@ %a@]", m.private_ ? "private " : "",
                     m.virtual_ ? "virtual " : "", m.name, out_type, *m.type);
    }
    case O::Oclassitem_value::kind_v: {
      auto& v = as<O::Oclassitem_value>(item);
      return fprintf(ppf, "@[<2>val %s%s%s :@ %a@]", v.mutable_ ? "mutable " : "",
                     v.virtual_ ? "virtual " : "", v.name, out_type, *v.type);
    }
  }
}

}  // namespace tavik::Oprint
