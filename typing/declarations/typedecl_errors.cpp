/*
 * Turns the errors of type declarations into messages for the user. Once init has registered
 * error_of_exn with Location, a Typedecl::Error becomes a report whose printer calls report_error,
 * which picks the text by the kind of the payload. For unbound variables, helpers search the
 * declaration for the first constructor, field, method or type that holds the variable and quote
 * it. Variance, immediacy and separability errors are printed by their own modules. Type names are
 * shared state in Printtyp, so where several types must agree on variable names they are prepared
 * together before printing.
 */
#include "tavik/typing/declarations/typedecl_errors.h"

#include <functional>
#include <string_view>

#include "tavik/parsing/location.h"
#include "tavik/typing/algebra/ctype_rows.h"
#include "tavik/typing/algebra/ctype_trace.h"
#include "tavik/typing/inclusion/includecore_report.h"
#include "tavik/typing/printing/oprint.h"
#include "tavik/typing/printing/printtyp_decls.h"
#include "tavik/typing/printing/printtyp_names.h"
#include "tavik/typing/printing/printtyp_naming.h"
#include "tavik/typing/printing/printtyp_paths.h"
#include "tavik/typing/printing/printtyp_report.h"
#include "tavik/typing/printing/printtyp_types.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/format.h"

namespace tavik::Typedecl {

using namespace Types;
using Format::formatter;

// Both arguments, the location and the payload, are shown as opaque; the readable message comes
// from report_error instead.
std::string Error::to_string() const {
  return exn_form("Typedecl.Error", {Exn_arg::opaque(), Exn_arg::opaque()});
}

namespace {

// The printer keeps a view, not a copy, so the characters must outlive it. The callers here pass
// string literals.
Printtyp::printer text(std::string_view s) {
  return [s](formatter& ppf) { Format::fprintf(ppf, "%s", s); };
}

// The types of a constructor's arguments: the tuple's, or the inline record's labels'.
std::vector<type_expr*> tys_of_constr_args(const constructor_arguments* args) {
  std::vector<type_expr*> out;
  if (const auto* t = dyn_as<Args_tuple>(args)) {
    out.assign(t->types.begin(), t->types.end());
  } else {
    // Anything that is not a tuple is taken to be an inline record, as the cast assumes. Labels
    // are read in declaration order.
    for (const label_declaration* l : as<Args_record>(args)->labels) out.push_back(l->ld_type);
  }
  return out;
}

// ".@ In <keyword> <item> the variable <tv> is unbound", about the first item whose type holds
// tv; nothing when none does.
template <class T>
void explain_unbound_gen(formatter& ppf, type_expr* tv, const std::vector<T>& items,
                         const std::function<type_expr*(const T&)>& typ, std::string_view keyword,
                         const std::function<void(formatter&, const T&)>& pr) {
  for (const T& item : items) {
    type_expr* ti = typ(item);
    // Looks for tv at any depth, so `'a list` counts as holding `'a`. The search ends at the first
    // match, and later items holding the same variable are not mentioned.
    if (!Ctype::deep_occur(tv, ti)) continue;
    // An object type with tv as its field list, built just to be prepared and never printed.
    // Preparing it with ti gives tv a name in the same pass, so the quoted item and the "variable
    // ... is unbound" part agree.
    type_expr* ty0 = Btype::newgenty(make_desc(
        Tobject{.fields = tv, .name = Typing_arena::current().make<object_name_cell>(std::nullopt)}));
    Printtyp::prepare_for_printing({ti, ty0});
    Format::fprintf(ppf, ".@ @[<hov2>In %s@ %a@;<1 -2>the variable %a is unbound@]", keyword,
                    [&](formatter& f, const T& i) { pr(f, i); }, item,
                    Printtyp::prepared_type_expr, tv);
    return;
  }
}

// Variant for items shown as a label followed by their type, as in `x: 'a`. The label brings its
// own separator, and may be empty. The type is printed in prepared form because
// explain_unbound_gen has already prepared it.
template <class T>
void explain_unbound(formatter& ppf, type_expr* tv, const std::vector<T>& items,
                     const std::function<type_expr*(const T&)>& typ, std::string_view keyword,
                     const std::function<std::string(const T&)>& label) {
  explain_unbound_gen<T>(ppf, tv, items, typ, keyword, [&](formatter& f, const T& i) {
    Format::fprintf(f, "%s%a", label(i), Printtyp::prepared_type_expr, typ(i));
  });
}

// Narrows the blame to one method or one case when the type is an object or a polymorphic variant,
// and quotes the type as a whole otherwise. It looks at the outermost constructor only: an object
// inside a list is quoted with its list.
void explain_unbound_single(formatter& ppf, type_expr* tv, type_expr* ty) {
  auto trivial = [&] {
    explain_unbound<type_expr*>(
        ppf, tv, {ty}, [](type_expr* const& t) { return t; }, "type",
        [](type_expr* const&) { return std::string(); });
  };
  const type_desc* d = get_desc(ty);
  if (const auto* o = dyn_as<Tobject>(d)) {
    auto [fields, rest] = Ctype::flatten_fields(o->fields);
    // When the unbound variable is the row itself, as in `< m : int; .. >`, no single method holds
    // it, so the whole type is quoted. For `< m : 'a >` the search below names the method m
    // instead.
    if (eq_type(rest, tv)) return trivial();
    explain_unbound<Ctype::field>(
        ppf, tv, fields, [](const Ctype::field& f) { return std::get<2>(f); }, "method",
        [](const Ctype::field& f) { return std::get<0>(f).str() + ": "; });
    return;
  }
  if (const auto* v = dyn_as<Tvariant>(d)) {
    // As for objects, an unbound row variable belongs to no case, so the whole variant type is
    // quoted.
    if (eq_type(row_more(v->row), tv)) return trivial();
    using entry = std::pair<interned_string, const row_field*>;
    arena_list<entry> fs = row_fields(v->row);
    explain_unbound<entry>(
        ppf, tv, std::vector<entry>(fs.begin(), fs.end()),
        [](const entry& e) -> type_expr* {
          // Each case is reduced to one type that can be searched. A present case with an argument
          // gives that argument, and a case with several possible argument types gives their
          // tuple, so a variable in any of them is found.
          row_field_view f = row_field_repr(e.second);
          if (const auto* p = std::get_if<Row_present>(&f); p && p->type) return *p->type;
          if (const auto* r = std::get_if<Row_either>(&f)) {
            if (r->arg_types.size() == 1) return r->arg_types[0];
            return Btype::newgenty(make_desc(Ttuple{.types = r->arg_types}));
          }
          // A case without an argument, or an absent one, gives an empty tuple. It holds no
          // variable, so such a case is never the one quoted.
          return Btype::newgenty(make_desc(Ttuple{.types = {}}));
        },
        "case", [](const entry& e) { return "`" + e.first.str() + " of "; });
    return;
  }
  trivial();
}

void explain_unbound_in_declaration(formatter& ppf, type_expr* tv, const type_declaration* decl) {
  switch (decl->type_kind->kind) {
    case Type_variant::kind_v: {
      const auto& cs = as<Type_variant>(decl->type_kind)->cstrs;
      using C = const constructor_declaration*;
      explain_unbound_gen<C>(
          ppf, tv, std::vector<C>(cs.begin(), cs.end()),
          [](const C& c) {
            // The arguments are joined in a tuple so that one occurrence test covers them all. For
            // `A of int * 'b` the tuple is `int * 'b`, yet what is printed is the constructor with
            // its arguments, not this tuple.
            std::vector<type_expr*> tys = tys_of_constr_args(c->cd_args);
            return Btype::newgenty(
                make_desc(Ttuple{.types = Typing_arena::current().make_list(tys)}));
          },
          "case",
          [](formatter& f, const C& c) {
            Format::fprintf(f, "%a of %a", Printtyp::ident, c->cd_id,
                            Printtyp::constructor_arguments, c->cd_args);
          });
      return;
    }
    case Type_record::kind_v: {
      const auto& ls = as<Type_record>(decl->type_kind)->labels;
      using L = const label_declaration*;
      explain_unbound<L>(
          ppf, tv, std::vector<L>(ls.begin(), ls.end()), [](const L& l) { return l->ld_type; },
          "field", [](const L& l) { return Ident::name(l->ld_id).str() + ": "; });
      return;
    }
    case Type_abstract::kind_v:
      // An abstract type without a manifest has nothing to quote, so the message then ends at its
      // first sentence; the same goes for an open type.
      if (decl->type_manifest) explain_unbound_single(ppf, tv, *decl->type_manifest);
      return;
    case Type_open::kind_v: return;
  }
}

// Prints from the tree of the type and does no preparation itself. The caller prepares the types
// first, so that successive calls within one message keep the same variable names.
void out_type_of(formatter& ppf, type_expr* ty) {
  Oprint::out_type(ppf, *Printtyp::tree_of_typexp(Printtyp::print_mode::Type_mode, ty));
}

// Two steps print as `t1 = u1, t2 = u2`, with the comma and a possible line break before each step
// but the first. An empty list prints nothing.
void pp_expansions(formatter& ppf, const std::vector<std::pair<type_expr*, type_expr*>>& steps) {
  bool first = true;
  for (const auto& [ty, body] : steps) {
    if (!first) Format::fprintf(ppf, ",@;<1 2>");
    first = false;
    Format::fprintf(ppf, "%a = %a", Printtyp::type_expr, ty, Printtyp::type_expr, body);
  }
}

// The single @ is right here because the result is printed through %s. Inside a format string @
// starts a layout directive and has to be doubled.
std::string_view attribute_name(representation_request r) {
  return r == representation_request::Request_unboxed ? "@unboxed" : "@untagged";
}

}  // namespace

// One case per kind, each casting err to the type its kind announces before reading the fields.
// Boxes opened with @[ must be closed within the same case, sometimes by a later call.
void report_error(formatter& ppf, const error& err) {
  using Format::fprintf;
  switch (err.kind) {
    case Repeated_type_parameter::kind_v:
      fprintf(ppf, "A type parameter occurs several times");
      return;
    case Too_many_nonconstant_constructors::kind_v:
      fprintf(ppf, "@[Too many non-constant constructors@ -- maximum is %i %s@]", 246,
              "non-constant constructors");
      return;
    case External_not_function::kind_v:
      fprintf(ppf, "External identifiers must be functions");
      return;
    case Missing_native_stub::kind_v:
      fprintf(ppf,
              "@[<hv>An external function with more than 5 arguments requires a second stub "
              "function@ for native-code compilation@]");
      return;
    case Value_declaration_in_structure::kind_v:
      fprintf(ppf, "Value declarations are only allowed in signatures");
      return;
    case Repeated_representation_attributes::kind_v:
      // Each @@ is an escaped @, so the user reads [@unboxed]/[@untagged].
      fprintf(ppf, "Too many [@@unboxed]/[@@untagged] attributes");
      return;
    case Boxed_and_unboxed_attributes::kind_v:
      fprintf(ppf, "@[A type cannot be boxed and unboxed at the same time.@]");
      return;
    case Gadt_in_nonrec_group::kind_v:
      fprintf(ppf, "@[GADT case syntax cannot be used in a 'nonrec' block.@]");
      return;
    case Duplicate_constructor_name::kind_v:
      fprintf(ppf, "Two constructors are named %s", as<Duplicate_constructor_name>(err).name);
      return;
    case Duplicate_label_name::kind_v:
      fprintf(ppf, "Two labels are named %s", as<Duplicate_label_name>(err).name);
      return;
    case Cyclic_abbreviation::kind_v:
      fprintf(ppf, "The type abbreviation %s is cyclic", as<Cyclic_abbreviation>(err).name);
      return;
    case Cycle_in_definition::kind_v: {
      const auto& e = as<Cycle_in_definition>(err);
      fprintf(ppf, "@[<v>The definition of %s contains a cycle:@ %a@]", e.name,
              Printtyp::type_expr, e.type);
      return;
    }
    case Manifest_definition_mismatch::kind_v: {
      const auto& e = as<Manifest_definition_mismatch>(err);
      // The mismatch is optional. Without it the message just says that the definitions differ;
      // with it the precise difference follows, and the dereference below relies on this early
      // return.
      if (!e.mismatch) {
        fprintf(ppf, "@[<v>@[<hov>%s@ %s@;<1 2>%a@]@]", "This variant or record definition",
                "does not match that of type", Printtyp::type_expr, e.manifest);
        return;
      }
      fprintf(ppf, "@[<v>@[<hov>%s@ %s@;<1 2>%a@]%a@]", "This variant or record definition",
              "does not match that of type", Printtyp::type_expr, e.manifest,
              [&](formatter& f, const Includecore::type_mismatch& m) {
                Includecore::report_type_mismatch("the original", "this", "definition", e.env, f,
                                                  m);
              },
              *e.mismatch);
      return;
    }
    case Constraints_not_satisfied::kind_v: {
      const auto& e = as<Constraints_not_satisfied>(err);
      // The box opened here stays open across the unification report and is closed by the last
      // call, so the trace lines up under the heading. Inconsistent_constraints is built the same
      // way.
      fprintf(ppf, "@[<v>Constraints are not satisfied in this type.@ ");
      Printtyp::report_unification_error(ppf, e.env, e.trace, std::nullopt, text("Type"),
                                         text("should be an instance of"));
      fprintf(ppf, "@]");
      return;
    }
    case Inconsistent_constraints::kind_v: {
      const auto& e = as<Inconsistent_constraints>(err);
      fprintf(ppf, "@[<v>The type constraints are not consistent.@ ");
      Printtyp::report_unification_error(ppf, e.env, e.trace, std::nullopt, text("Type"),
                                         text("is not compatible with type"));
      fprintf(ppf, "@]");
      return;
    }
    case Abbreviation_clash::kind_v: {
      const auto& e = as<Abbreviation_clash>(err);
      // No heading is needed, since these two phrases introduce the two types and make up the
      // message.
      Printtyp::report_unification_error(ppf, e.env, e.trace, std::nullopt,
                                         text("This type constructor expands to type"),
                                         text("but is used here with type"));
      return;
    }
    case Irregular_recursive_type::kind_v: {
      const auto& e = as<Irregular_recursive_type>(err);
      // Both types are prepared in one call, so a variable they share has the same name after
      // "defined as" and after "used as". This has to happen before out_type_of prints either.
      Printtyp::prepare_for_printing({e.type_as_used, e.type_as_defined});
      Printtyp::reset_naming_context();
      std::string name = Path::name(e.irregular_path);
      // With no steps the irregular use stands in the definition itself, as `'a list t` within `'a
      // t`. Otherwise the use appeared after expanding other abbreviations, and those expansions
      // are listed so that it can be followed.
      if (e.expansion_steps.empty()) {
        fprintf(ppf,
                "@[<hv>This recursive type is not regular.@ The type constructor %s is defined "
                "as@;<1 2>type %a@ but it is used as@;<1 2>%a.@ All uses need to match the "
                "definition for the recursive type to be regular.@]",
                name, out_type_of, e.type_as_defined, out_type_of, e.type_as_used);
      } else {
        fprintf(ppf,
                "@[<hv>This recursive type is not regular.@ The type constructor %s is defined "
                "as@;<1 2>type %a@ but it is used as@;<1 2>%a@ after the following "
                "expansion(s):@;<1 2>%a@ All uses need to match the definition for the "
                "recursive type to be regular.@]",
                name, out_type_of, e.type_as_defined, out_type_of, e.type_as_used, pp_expansions,
                e.expansion_steps);
      }
      return;
    }
    case Unbound_variable_in_declaration::kind_v: {
      const auto& e = as<Unbound_variable_in_declaration>(err);
      fprintf(ppf, "@[A type variable is unbound in this type declaration");
      // Adds the place to the sentence while its box is still open. It may print nothing, and the
      // sentence is complete without it.
      explain_unbound_in_declaration(ppf, e.var, e.decl);
      fprintf(ppf, "@]");
      return;
    }
    case Private_type_extended::kind_v:
      fprintf(ppf, "@[%s@ %a@]", "Cannot extend private type definition", Printtyp::path,
              as<Private_type_extended>(err).path);
      return;
    case Type_not_extensible::kind_v:
      fprintf(ppf, "@[%s@ %a@ %s@]", "Type definition", Printtyp::path,
              as<Type_not_extensible>(err).path, "is not extensible");
      return;
    case Extension_definition_mismatch::kind_v: {
      const auto& e = as<Extension_definition_mismatch>(err);
      fprintf(ppf, "@[<v>@[<hov>%s@ %s@;<1 2>%s@]%a@]", "This extension",
              "does not match the definition of type", Path::name(e.path),
              [&](formatter& f, const Includecore::type_mismatch& m) {
                Includecore::report_type_mismatch("the type", "this extension", "definition",
                                                  e.env, f, m);
              },
              e.mismatch);
      return;
    }
    case Rebound_constructor_type_clash::kind_v: {
      const auto& e = as<Rebound_constructor_type_clash>(err);
      // The heading is a lambda rather than text(...) because it has to print the constructor's
      // identifier. It refers to e directly, which lives for the whole call.
      Printtyp::report_unification_error(
          ppf, e.env, e.trace, std::nullopt,
          [&](formatter& f) { fprintf(f, "The constructor %a@ has type", Printtyp::longident, e.lid); },
          text("but was expected to be of type"));
      return;
    }
    case Rebound_constructor_type_mismatch::kind_v: {
      const auto& e = as<Rebound_constructor_type_mismatch>(err);
      fprintf(ppf, "@[%s@ %a@ %s@ %s@ %s@ %s@ %s@]", "The constructor", Printtyp::longident, e.lid,
              "extends type", Path::name(e.constructor_type), "whose declaration does not match",
              "the declaration of type", Path::name(e.extended_type));
      return;
    }
    case Rebound_constructor_private::kind_v:
      fprintf(ppf, "@[%s@ %a@ %s@]", "The constructor", Printtyp::longident,
              as<Rebound_constructor_private>(err).lid, "is private");
      return;
    case Variance_violation::kind_v:
      // The payload is the inner error that was caught and wrapped, for instance by
      // transl_with_constraint, so the wording stays with the module that found it. Immediacy and
      // separability below follow the same pattern.
      Typedecl_variance::report_error(ppf, as<Variance_violation>(err).err);
      return;
    case Unavailable_definition::kind_v:
      fprintf(ppf, "The definition of type %a@ is unavailable", Printtyp::path,
              as<Unavailable_definition>(err).path);
      return;
    case Unbound_variable_in_extension::kind_v: {
      const auto& e = as<Unbound_variable_in_extension>(err);
      fprintf(ppf, "@[A type variable is unbound in this extension constructor");
      // Here each argument is an item of its own, with an empty label. For `E of int * 'b` the
      // text therefore quotes the type `'b` alone, where a variant's constructor would be quoted
      // in full.
      explain_unbound<type_expr*>(
          ppf, e.var, tys_of_constr_args(e.ext->ext_args), [](type_expr* const& t) { return t; },
          "type", [](type_expr* const&) { return std::string(); });
      fprintf(ppf, "@]");
      return;
    }
    case Cannot_represent_natively::kind_v:
      if (as<Cannot_represent_natively>(err).request == representation_request::Request_unboxed)
        fprintf(ppf,
                "@[Don't know how to unbox this type.@ Only float, int32, int64 and nativeint can "
                "be unboxed.@]");
      else
        fprintf(ppf, "@[Don't know how to untag this type.@ Only int can be untagged.@]");
      return;
    case Nested_representation_attribute::kind_v:
      fprintf(ppf,
              "@[The attribute '%s' should be attached to@ a direct argument or result of the "
              "primitive,@ it should not occur deeply into its type.@]",
              attribute_name(as<Nested_representation_attribute>(err).request));
      return;
    case Immediacy_violation::kind_v:
      Typedecl_immediacy::report_error(ppf, as<Immediacy_violation>(err).err);
      return;
    case Separability_violation::kind_v:
      Typedecl_separability::report_error(ppf, as<Separability_violation>(err).err);
      return;
    case Not_unboxable::kind_v:
      fprintf(ppf, "@[This type cannot be unboxed because@ %s.@]", as<Not_unboxable>(err).reason);
      return;
    case Invalid_private_row::kind_v: {
      type_expr* ty = as<Invalid_private_row>(err).type;
      // The same type is printed twice: as what the right-hand side reduces to, and in the hint as
      // the abbreviation to write with private.
      fprintf(ppf,
              "@[<hv>This private row type declaration is invalid.@ The type expression on the "
              "right-hand side reduces to@;<1 2>%a@ which does not have a free row type "
              "variable.@]@,@[<hv>@[Hint: If you intended to define a private type "
              "abbreviation,@ write explicitly@]@;<1 2>private %a@]",
              Printtyp::type_expr, ty, Printtyp::type_expr, ty);
      return;
    }
  }
}

// An exception of another class gives nullopt, meaning that it is not one this function can
// report.
std::optional<Location::report> error_of_exn(const Exn& e) {
  const auto* err = dynamic_cast<const Error*>(&e);
  if (!err) return std::nullopt;
  // The printer may run after the exception is gone, so it holds a share of the payload rather
  // than a reference into e.
  std::shared_ptr<const error> payload = err->err;
  return Location::error_of_printer(
      {.loc = err->loc}, [payload](formatter& ppf, int) { report_error(ppf, *payload); }, 0);
}

// Has to run before an error is reported through Location; until then Location has no handler from
// here to turn a Typedecl::Error into a report.
void init() { Location::register_error_of_exn(error_of_exn); }

}  // namespace tavik::Typedecl
