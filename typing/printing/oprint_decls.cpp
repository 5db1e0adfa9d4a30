// Printing of type declarations, constructors and type extensions.
#include "tavik/typing/printing/oprint.h"

namespace tavik::Oprint {

using Format::formatter;
using Format::fprintf;

namespace {

// Writes its own leading space, so callers put it directly after the equals sign and a public type
// leaves no double space.
void print_private(formatter& ppf, Asttypes::private_flag p) {
  if (p == Asttypes::private_flag::Private) fprintf(ppf, " private");
}

// The break comes before the bar, so a constructor moved to a new line starts with its bar; in
// comma below, the break follows the comma instead.
void bar(formatter& ppf) { fprintf(ppf, "@ | "); }
void comma(formatter& ppf) { fprintf(ppf, ",@ "); }

void print_constrs(formatter& ppf, const std::vector<O::out_constr>& l) {
  print_list(print_out_constr, bar, ppf, l);
}

// The parameters (without variance) and the name of an extended type.
void print_extended_type(formatter& ppf, const std::vector<std::string>& params,
                         const std::string& name) {
  // Without parameters the name stands alone, one parameter stands bare before it, and several are
  // put in parentheses with commas.
  if (params.empty()) return fprintf(ppf, "%s", name);
  if (params.size() == 1) return fprintf(ppf, "@[%a@ %s@]", print_type_parameter, params[0], name);
  auto each = [](formatter& ppf, const std::vector<std::string>& l) {
    print_list(print_type_parameter, comma, ppf, l);
  };
  // The inner box closes right after the closing parenthesis, so the break before the name belongs
  // to the outer box and is decided apart from those between parameters.
  fprintf(ppf, "@[(@[%a)@]@ %s@]", each, params, name);
}

}  // namespace

void print_out_type_decl(std::string_view keyword, formatter& ppf, const O::out_type_decl& d) {
  // A manifest carries both an abbreviation and a representation. For type t = M.t = A | B,
  // print_manifest writes "= M.t" from the former and print_out_tkind writes "= A | B" from the
  // latter; any other declaration is wholly its own representation.
  auto* manifest = dyn_as<O::Otype_manifest>(d.decl_type.get());
  const O::out_type& repr = manifest ? *manifest->repr : *d.decl_type;

  // This and the following lambdas that capture do so by reference. They run inside the last
  // fprintf, while d, keyword and repr are still alive, and must not be kept beyond this call.
  auto type_defined = [&](formatter& ppf) {
    if (d.decl_params.empty()) return Format::pp_print_string(ppf, d.decl_name);
    if (d.decl_params.size() == 1)
      return fprintf(ppf, "@[%a@ %s@]", type_parameter, d.decl_params[0], d.decl_name);
    auto each = [](formatter& ppf, const std::vector<O::out_type_param>& l) {
      print_list(type_parameter, comma, ppf, l);
    };
    fprintf(ppf, "@[(@[%a)@]@ %s@]", each, d.decl_params, d.decl_name);
  };
  auto print_manifest = [](formatter& ppf, const O::out_type& t) {
    // Prints nothing unless the type is a manifest, so it can be called for every declaration.
    if (auto* m = dyn_as<O::Otype_manifest>(&t)) fprintf(ppf, " =@ %a", out_type, *m->abbrev);
  };
  auto print_name_params = [&](formatter& ppf) {
    fprintf(ppf, "%s %t%a", keyword, type_defined, print_manifest, *d.decl_type);
  };
  auto print_out_tkind = [&](formatter& ppf, const O::out_type& r) {
    switch (r.kind) {
      // Nothing follows the name of an abstract type, not even an equals sign; with a manifest the
      // abbreviation has already been written.
      case O::Otype_abstract::kind_v: return;
      case O::Otype_open::kind_v: return fprintf(ppf, " =%a ..", print_private, d.decl_private);
      case O::Otype_record::kind_v:
        return fprintf(ppf, " =%a %a", print_private, d.decl_private, print_record_decl,
                       as<O::Otype_record>(r).labels);
      case O::Otype_sum::kind_v: {
        auto variants = [](formatter& ppf, const std::vector<O::out_constr>& l) {
          // A variant type without constructors still needs a bar, as in type t = |, or the equals
          // sign would have nothing after it.
          if (l.empty())
            fprintf(ppf, "|");
          else
            print_constrs(ppf, l);
        };
        // The break hint is one space on the same line, or a new line indented by two more
        // columns.
        return fprintf(ppf, " =%a@;<1 2>%a", print_private, d.decl_private, variants,
                       as<O::Otype_sum>(r).constrs);
      }
      // The remaining kinds are type expressions, printed through the reference so that a replaced
      // type printer also applies to the right-hand side, as in type t = int.
      case O::Otype_alias::kind_v:
      case O::Otype_arrow::kind_v:
      case O::Otype_class::kind_v:
      case O::Otype_constr::kind_v:
      case O::Otype_manifest::kind_v:
      case O::Otype_object::kind_v:
      case O::Otype_text::kind_v:
      case O::Otype_tuple::kind_v:
      case O::Otype_var::kind_v:
      case O::Otype_variant::kind_v:
      case O::Otype_poly::kind_v:
      case O::Otype_module::kind_v:
      case O::Otype_attribute::kind_v:
        return fprintf(ppf, " =%a@;<1 2>%a", print_private, d.decl_private, out_type, r);
    }
  };
  auto print_constraints = [&](formatter& ppf) {
    for (auto& [t1, t2] : d.decl_constraints)
      fprintf(ppf, "@ @[<2>constraint %a =@ %a@]", out_type, *t1, out_type, *t2);
  };
  auto print_immediate = [&](formatter& ppf) {
    switch (d.decl_immediate) {
      case Type_immediacy::t::Unknown: break;
      // The percent sign before each at sign keeps the layout engine from reading it as a
      // directive; the output is [@@immediate].
      case Type_immediacy::t::Always: fprintf(ppf, " [%@%@immediate]"); break;
      case Type_immediacy::t::Always_on_64bits: fprintf(ppf, " [%@%@immediate64]"); break;
    }
  };
  auto print_unboxed = [&](formatter& ppf) {
    if (d.decl_unboxed) fprintf(ppf, " [%@%@unboxed]");
  };
  // The hv box holds the head and the kind, whose direct breaks are either all taken or all left
  // as spaces. Constraints and attributes come after it in the outer box, so a long constraint
  // does not force the constructors apart.
  fprintf(ppf, "@[<2>@[<hv 2>%t%a@]%t%t%t@]", print_name_params, print_out_tkind, repr,
          print_constraints, print_immediate, print_unboxed);
}

void print_out_constr(formatter& ppf, const O::out_constr& c) {
  // Wrapping the literal in a string_view makes both arms views. With a bare literal and a
  // std::string field, the arms would meet in a temporary string, and name would point into it
  // after its end.
  std::string_view name = c.constr_name == "::" ? std::string_view("(::)") : c.constr_name;
  auto args = [](formatter& ppf, const std::vector<O::ptr<O::out_type>>& l) {
    // The simple level puts a tuple argument in parentheses, which keeps A of (int * int), one
    // argument, distinct from A of int * int, two arguments.
    print_typlist(print_simple_out_type, " *", ppf, l);
  };
  // Without an explicit return type the form is A or A of int * string; with one it becomes A : t
  // or A : int * string -> t.
  if (!c.constr_return) {
    if (c.constr_args.empty()) return Format::pp_print_string(ppf, name);
    return fprintf(ppf, "@[<2>%s of@ %a@]", name, args, c.constr_args);
  }
  const O::out_type& ret = **c.constr_return;
  if (c.constr_args.empty())
    return fprintf(ppf, "@[<2>%s :@ %a@]", name, print_simple_out_type, ret);
  fprintf(ppf, "@[<2>%s :@ %a -> %a@]", name, args, c.constr_args, print_simple_out_type, ret);
}

void print_out_extension_constructor(formatter& ppf, const O::out_extension_constructor& ext) {
  auto extended = [&](formatter& ppf) {
    print_extended_type(ppf, ext.ext_type_params, ext.ext_type_name);
  };
  // The private word carries its own leading space, giving type t += private A of int, or type t
  // += A of int when public.
  fprintf(ppf, "@[<hv 2>type %t +=%s@;<1 2>%a@]", extended,
          ext.ext_private == Asttypes::private_flag::Private ? " private" : "", print_out_constr,
          constructor_of_extension_constructor(ext));
}

// Has the same layout as a single extension constructor, but the constructors are joined by bars:
// type t += A | B of int. The signature and phrase printers build its argument by gathering
// consecutive items.
void print_out_type_extension(formatter& ppf, const O::out_type_extension& ext) {
  auto extended = [&](formatter& ppf) {
    print_extended_type(ppf, ext.tyext_params, ext.tyext_name);
  };
  fprintf(ppf, "@[<hv 2>type %t +=%s@;<1 2>%a@]", extended,
          ext.tyext_private == Asttypes::private_flag::Private ? " private" : "", print_constrs,
          ext.tyext_constructors);
}

}  // namespace tavik::Oprint
