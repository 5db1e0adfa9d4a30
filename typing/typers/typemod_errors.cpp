/*
 * Turns the exceptions of module typing into located reports for the user. `error_of_exn`
 * recognises the exception and passes its location, environment and error to `report_error`, which
 * makes that environment current for printing and calls `report_of`; there the error's kind
 * selects a message and the struct its arguments are read from. An `Error_forward` skips this
 * path, since it already carries a finished report. The `to_string` methods are separate from it
 * and give only the exception's name and placeholders for its arguments.
 */
#include "tavik/typing/typers/typemod_errors.h"

#include <string>

#include "tavik/typing/declarations/typedecl_errors.h"
#include "tavik/typing/inclusion/includemod_errorprinter.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/printing/printtyp_modules.h"
#include "tavik/typing/printing/printtyp_paths.h"
#include "tavik/typing/printing/printtyp_types.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/utils/format.h"

namespace tavik::Typemod {

using Format::formatter;

// The three opaque arguments stand for the location, the environment and the error, none of which
// is spelled out here. The readable message comes from `report_error`.
std::string Error::to_string() const {
  return exn_form("Typemod.Error", {Exn_arg::opaque(), Exn_arg::opaque(), Exn_arg::opaque()});
}

std::string Error_forward::to_string() const {
  return exn_form("Typemod.Error_forward", {Exn_arg::opaque()});
}

std::string Not_a_path::to_string() const { return exn_form("Typemod.Not_a_path"); }

namespace {

// Gives the printer the plain shape that `%a` calls: a formatter and one argument, here a string.
void print_filename(formatter& ppf, const std::string& name) {
  Location::print_filename(ppf, name);
}

// The declaration error is shared with the `Typedecl::Error` it was caught from. The pointer is
// dereferenced without a test, so whoever builds the error must fill it.
void print_declaration_error(formatter& ppf, const std::shared_ptr<const Typedecl::error>& err) {
  Typedecl::report_error(ppf, *err);
}

// Returns an owned string, so the text can be passed on to `capitalize` and to `%s` alike.
std::string kind_text(component_kind k) { return std::string(Shape::Sig_component_kind::to_string(k)); }

// The text with its first letter upper-cased (ASCII only).
std::string capitalize(std::string s) {
  // The emptiness test must come before s[0] is read. Text that does not start with a lower-case
  // ASCII letter comes back unchanged, so "type" gives "Type" and "Type" stays as it is.
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

// Reports an item that can no longer be named although a later item's type depends on it. There
// are two cases: a later definition shadows an included item, or an open introduces an item that
// the signature cannot mention.
Location::report hiding_report(const Location::report_opts& at, const hiding_error& h) {
  if (const auto* s = std::get_if<Include_shadowing>(&h)) {
    const std::string kind = kind_text(s->shadowed_item_kind);
    // Arguments are matched to directives by position: each `%a` takes a printer and then its
    // value, each `%s` takes one string. The six `%a` and four `%s` here use sixteen arguments, so
    // a change to the text must keep the list in step. The kind appears twice, lower-case inside
    // the first sentence and capitalised where it opens the second.
    return Location::errorf(
        at,
        "@[<v>Illegal shadowing of included %s %a by %a@ %a:@;<1 2>%s %a came from this "
        "include@ %a:@;<1 2>The %s %s has no valid type if %a is shadowed@]",
        kind, Ident::print, s->shadowed_item_id, Ident::print, s->shadower_id,
        Location::print_loc, s->shadowed_item_loc, capitalize(kind), Ident::print,
        s->shadowed_item_id, Location::print_loc, s->user_loc, kind_text(s->user_kind),
        std::string(s->user_id->name.view()), Ident::print, s->shadowed_item_id);
  }
  // `std::get` throws if the variant holds something else, so a third kind of hiding error needs
  // its own branch before this line.
  const auto& o = std::get<Open_hiding>(h);
  return Location::errorf(at,
                          "@[<v>The %s %a introduced by this open appears in the signature@ "
                          "%a:@;<1 2>The %s %s has no valid type if %a is hidden@]",
                          kind_text(o.hidden_item_kind), Ident::print, o.hidden_item_id,
                          Location::print_loc, o.user_loc, kind_text(o.user_kind),
                          std::string(o.user_id->name.view()), Ident::print, o.hidden_item_id);
}

// Call it through `report_error`: the type and path printers used below take no environment
// argument and rely on the one installed there. `env` is still a parameter because `err_msgs`
// wants it explicitly.
Location::report report_of(const Location::t& loc, const Env::t* env, const error& err) {
  using K = error::kind_t;
  const Location::report_opts at{.loc = loc};
  // Each label must cast to the struct of the same kind, as the cast is chosen by hand in every
  // case. A new kind needs a case here, or its report ends up with the empty text after the
  // switch.
  switch (err.kind) {
    case K::Not_a_signature: return Location::errorf(at, "This module type is not a signature");
    case K::Destructive_subst_of_constrained_type:
      return Location::errorf(
          at,
          "@[<v>Destructive substitutions are not supported for constrained @ types (other than "
          "when replacing a type constructor with @ a type constructor with the same "
          "arguments).@]");
    case K::Fresh_types_in_applicative_functor:
      return Location::errorf(at, "@[This expression creates fresh types.@ %s@]",
                              "It is not allowed inside applicative functors.");
    case K::Recursive_module_without_type:
      return Location::errorf(at, "Recursive modules require an explicit module type.");
    case K::Generative_functor_applied_to_module:
      return Location::errorf(at, "This is a generative functor. It can only be applied to ()");
    case K::Subst_right_side_not_synonym:
      return Location::errorf(at, "Only type synonyms are allowed on the right of :=");
    // `err_msgs` returns a printer already bound to its data, which is why `%t` takes a single
    // argument where `%a` takes two. The two `with` cases that add an explanation work the same
    // way.
    case K::Signature_mismatch:
      return Location::errorf(
          at, "@[<v>Signature mismatch:@ %t@]",
          Includemod_errorprinter::err_msgs(env, as<Signature_mismatch>(err).explanation));
    case K::Parameter_not_eliminable:
      return Location::errorf(
          at,
          "@[This functor has type@ %a@ The parameter cannot be eliminated in the result "
          "type.@ Please bind the argument to a module identifier.@]",
          Printtyp::modtype, as<Parameter_not_eliminable>(err).mty);
    case K::Not_a_structure:
      return Location::errorf(at, "@[This module is not a structure; it has type@ %a@]",
                              Printtyp::modtype, as<Not_a_structure>(err).mty);
    case K::With_constraint_no_component:
      return Location::errorf(
          at, "@[The signature constrained by `with' has no component named %a@]",
          Printtyp::longident, as<With_constraint_no_component>(err).lid);
    case K::With_constraint_mismatch: {
      const auto& e = as<With_constraint_mismatch>(err);
      return Location::errorf(at,
                              "@[<v>@[In this `with' constraint, the new definition of %a@ does "
                              "not match its original definition@ in the constrained "
                              "signature:@]@ %t@]",
                              Printtyp::longident, e.lid,
                              Includemod_errorprinter::err_msgs(env, e.explanation));
    }
    // Raised by the path walk of the substitution checks. The path is the complete applicative
    // type, such as F(M).t, and the explanation tells why M no longer fits F's parameter.
    case K::With_constraint_breaks_applicative_type: {
      const auto& e = as<With_constraint_breaks_applicative_type>(err);
      return Location::errorf(at,
                              "@[<v>@[This `with' constraint on %a makes the applicative functor "
                              "@ type %s ill-typed in the constrained signature:@]@ %t@]",
                              Printtyp::longident, e.lid, Path::name(e.path),
                              Includemod_errorprinter::err_msgs(env, e.explanation));
    }
    // The path is the module that the constraint changes and the identifier is the item that
    // aliases it: for `module A = M` the message says that M is changed and is aliased as A.
    case K::With_constraint_changes_alias: {
      const auto& e = as<With_constraint_changes_alias>(err);
      return Location::errorf(at,
                              "@[<v>@[This `with' constraint on %a changes %s, which is aliased "
                              "@ in the constrained signature (as %s)@].@]",
                              Printtyp::longident, e.lid, Path::name(e.path),
                              std::string(e.id->name.view()));
    }
    case K::Multiple_definition: {
      const auto& e = as<Multiple_definition>(err);
      return Location::errorf(at,
                              "@[Multiple definition of the %s name %s.@ Names must be unique in "
                              "a given structure or signature.@]",
                              kind_text(e.kind), e.name);
    }
    // Prints with `type_scheme`, where the other messages about core types use `type_expr`.
    case K::Ungeneralizable_expression:
      return Location::errorf(at,
                              "@[The type of this expression,@ %a,@ contains type variables "
                              "that cannot be generalized@]",
                              Printtyp::type_scheme, as<Ungeneralizable_expression>(err).type);
    case K::Ungeneralizable_module:
      return Location::errorf(at,
                              "@[The type of this module,@ %a,@ contains type variables that "
                              "cannot be generalized@]",
                              Printtyp::modtype, as<Ungeneralizable_module>(err).mty);
    case K::Implementation_required:
      return Location::errorf(at,
                              "@[The interface %a@ declares values, not just types.@ An "
                              "implementation must be provided.@]",
                              print_filename, as<Implementation_required>(err).intf_name);
    case K::Compiled_interface_missing:
      return Location::errorf(at, "@[Could not find the .zqi file for interface@ %a.@]",
                              print_filename, as<Compiled_interface_missing>(err).intf_name);
    case K::Not_a_packed_module:
      return Location::errorf(at, "This expression is not a packed module. It has type@ %a",
                              Printtyp::type_expr, as<Not_a_packed_module>(err).type);
    case K::Packed_module_type_has_variables:
      return Location::errorf(at, "The type of this packed module contains variables:@ %a",
                              Printtyp::type_expr, as<Packed_module_type_has_variables>(err).type);
    case K::Type_not_exportable: {
      const auto& e = as<Type_not_exportable>(err);
      return Location::errorf(at,
                              "The type %a in this module cannot be exported.@ Its type contains "
                              "local dependencies:@ %a",
                              Printtyp::longident, e.lid, Printtyp::type_expr, e.type);
    }
    case K::Alias_target_missing:
      return Location::errorf(at, "This is an alias for module %a, which is missing",
                              Printtyp::path, as<Alias_target_missing>(err).path);
    case K::Packed_module_type_refers_to_missing:
      return Location::errorf(at, "The type of this packed module refers to %a, which is missing",
                              Printtyp::path, as<Packed_module_type_refers_to_missing>(err).path);
    // Wraps the message of a type declaration error in the context given to the well-formedness
    // check. Only the error is carried over, so the report points at the location of that check
    // and not at the declaration.
    case K::Declaration_error_in_signature: {
      const auto& e = as<Declaration_error_in_signature>(err);
      return Location::errorf(at, "@[In %s:@ %a@]", e.context, print_declaration_error, e.err);
    }
    case K::Unhideable_identifier: return hiding_report(at, as<Unhideable_identifier>(err).hiding);
    // Raised when an item is checked against local module-type substitutions. It names only the
    // path; the next case also shows the module type that would replace it.
    case K::Package_type_is_local_subst:
      return Location::errorf(at,
                              "The module type@ %s@ is not a valid type for a packed module:@ it "
                              "is defined as a local substitution for a non-path module type.",
                              Path::name(as<Package_type_is_local_subst>(err).path));
    // Shows the constraint in source form, with the path on the left of `:=` and the replacing
    // module type on the right. The path is the one that matched in the package type, which may be
    // the short inner name.
    case K::With_constraint_breaks_package: {
      const auto& e = as<With_constraint_breaks_package>(err);
      return Location::errorf(at, "This `with' constraint@ %s := %a@ makes a packed module ill-formed.",
                              Path::name(e.path), Printtyp::modtype, e.mty);
    }
  }
  // Reached only when the kind matches no label, so that the function still returns a report, with
  // an empty message.
  return Location::errorf(at, "");
}

}  // namespace

// The report is built inside the callback, while `env` is the printing environment, so that types
// and paths are printed as seen from the point of the error. Building it first and wrapping it
// afterwards would lose that.
Location::report report_error(const Location::t& loc, const Env::t* env, const error& err) {
  return Printtyp::wrap_printing_env(true, env, [&] { return report_of(loc, env, err); });
}

// Answers nullopt for foreign exceptions, which leaves them to other converters. An `Error` must
// carry a non-null error, since it is dereferenced at once. A forwarded report is returned as
// stored, without a new printing environment.
std::optional<Location::report> error_of_exn(const Exn& e) {
  if (const auto* err = dynamic_cast<const Error*>(&e))
    return report_error(err->loc, err->env, *err->err);
  if (const auto* fwd = dynamic_cast<const Error_forward*>(&e)) return fwd->report;
  return std::nullopt;
}

}  // namespace tavik::Typemod
