/*
 * Turns a raised type-expression error into a message and a location report. The exception carries
 * an error kind with its arguments; error_of_exn wraps these in a printer that calls report_error,
 * whose switch picks the wording. Only the tag and method mismatches are printed inside the
 * environment that came with the error, while unification traces get the empty one. The hint for
 * an unbound variable reads named_variables at printing time, so it shows the table as it is then,
 * not as it was at the throw.
 */
#include "tavik/typing/declarations/typetexp_errors.h"

#include <string>
#include <vector>

#include "tavik/parsing/pprintast.h"
#include "tavik/typing/declarations/typetexp_transl.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/printing/oprint.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/printing/printtyp_names.h"
#include "tavik/typing/printing/printtyp_paths.h"
#include "tavik/typing/printing/printtyp_report.h"
#include "tavik/typing/printing/printtyp_types.h"
#include "tavik/typing/types/btype.h"
#include "tavik/utils/format.h"
#include "tavik/utils/misc_spellcheck.h"

namespace tavik::Typetexp {

// All three arguments show as opaque in this form; the readable message comes from error_of_exn.
std::string Error::to_string() const {
  return exn_form("Typetexp.Error",
                  {Exn_arg::opaque(), Exn_arg::opaque(), Exn_arg::opaque()});
}

std::string Error_forward::to_string() const {
  return exn_form("Typetexp.Error_forward", {Exn_arg::opaque()});
}

namespace {

using Format::formatter;
using Format::fprintf;

// The string goes through %s, so a percent or at sign in it is printed as it is and not read as a
// formatting directive.
void text(formatter& ppf, const char* s) { fprintf(ppf, "%s", s); }

// The hint of an unbound variable: the nearest names bound now, "_" excepted, each quoted.
void unbound_variable_hint(formatter& ppf, const std::string& name) {
  Misc::did_you_mean(ppf, [&] {
    std::vector<std::string> candidates;
    named_variables.iter([&](const std::string& n, type_expr*) {
      // The table holds bare names, but the name to match already has its quote, so each candidate
      // gets one too: a bound foo is compared as 'foo with the unbound 'fo. Without the quote, the
      // comparison would count one difference too many.
      if (n != "_") candidates.push_back("'" + n);
    });
    return Misc::spellcheck(candidates, name);
  });
}

}  // namespace

// Every case returns by itself and there is no default, so a kind added to the family needs its
// own case here; without one the switch falls through and the message stays empty.
void report_error(const Env::t* env, formatter& ppf, const error& err) {
  switch (err.kind) {
    case Recursive_type::kind_v: fprintf(ppf, "This type is recursive"); return;
    case Unbound_variable::kind_v: {
      const std::string& name = as<Unbound_variable>(err).name;
      fprintf(ppf, "The type variable %s is unbound in this type declaration.@ %a", name,
              unbound_variable_hint, name);
      return;
    }
    case Incomplete_type_constructor::kind_v:
      fprintf(ppf, "The type constructor@ %a@ is not yet completely defined", Printtyp::path,
              as<Incomplete_type_constructor>(err).path);
      return;
    case Arity_mismatch::kind_v: {
      const auto& e = as<Arity_mismatch>(err);
      fprintf(ppf,
              "@[The type constructor %a@ expects %i argument(s),@ but is here applied to %i "
              "argument(s)@]",
              Printtyp::longident, e.lid, e.expected, e.given);
      return;
    }
    case Parameter_already_bound::kind_v:
      fprintf(ppf, "Already bound type parameter %a", Pprintast::tyvar,
              std::string_view(as<Parameter_already_bound>(err).name));
      return;
    case Unbound_row_variable::kind_v:
      fprintf(ppf, "Unbound row variable in #%a", Printtyp::longident,
              as<Unbound_row_variable>(err).lid);
      return;
    case Instance_mismatch::kind_v:
      Printtyp::report_unification_error(
          ppf, Env::empty(), as<Instance_mismatch>(err).trace, std::nullopt,
          [](formatter& f) { text(f, "This type"); },
          [](formatter& f) { text(f, "should be an instance of type"); });
      return;
    case Alias_mismatch::kind_v:
      Printtyp::report_unification_error(
          ppf, Env::empty(), as<Alias_mismatch>(err).trace, std::nullopt,
          [](formatter& f) { text(f, "This alias is bound to type"); },
          [](formatter& f) { text(f, "but is used as an instance of type"); });
      return;
    case Conjunctive_present_tag::kind_v:
      fprintf(ppf, "The present constructor %s has a conjunctive type",
              as<Conjunctive_present_tag>(err).label);
      return;
    case Tag_missing_from_upper_bound::kind_v: {
      const std::string& l = as<Tag_missing_from_upper_bound>(err).label;
      fprintf(ppf,
              "@[<v>@[The constructor %s is missing from the upper bound@ (between '<'@ and "
              "'>')@ of this polymorphic variant@ but is present in@ its lower bound (after "
              "'>').@]@,@[Hint: Either add `%s in the upper bound,@ or remove it@ from the lower "
              "bound.@]@]",
              l, l);
      return;
    }
    case Tag_type_mismatch::kind_v: {
      const auto& e = as<Tag_type_mismatch>(err);
      Printtyp::wrap_printing_env(true, env, [&] {
        // Both types are prepared in one call before either tree is built, so the two halves of
        // the message come from the same preparation and their variables are named together.
        Printtyp::prepare_for_printing({e.got, e.expected});
        auto got = Printtyp::tree_of_typexp(Printtyp::print_mode::Type_mode, e.got);
        auto expected = Printtyp::tree_of_typexp(Printtyp::print_mode::Type_mode, e.expected);
        fprintf(ppf, "@[<hov>%s %a@ %s@ %a@]", "This variant type contains a constructor",
                Oprint::out_type, *got, "which should be", Oprint::out_type, *expected);
      });
      return;
    }
    case Not_a_variant_type::kind_v: {
      type_expr* ty = as<Not_a_variant_type>(err).type;
      fprintf(ppf, "@[The type %a@ does not expand to a polymorphic variant type@]",
              Printtyp::type_expr, ty);
      // A named type variable in this place suggests a forgotten backquote: for a variable named
      // foo the hint offers `foo. An unnamed variable, or a type that is no variable, gets no
      // hint.
      if (auto* v = dyn_as<Types::Tvar>(Types::get_desc(ty)); v && v->name) {
        std::string candidate = "`" + v->name->str();
        Misc::did_you_mean(ppf, [&] { return std::vector<std::string>{candidate}; });
      }
      return;
    }
    case Tag_hash_collision::kind_v: {
      const auto& e = as<Tag_hash_collision>(err);
      fprintf(ppf, "@[Variant tags `%s@ and `%s have the same hash value.@ %s@]", e.label1,
              e.label2, "Change one of them.");
      return;
    }
    case Forbidden_variable_name::kind_v:
      fprintf(ppf, "The type variable name %s is not allowed in programs",
              as<Forbidden_variable_name>(err).name);
      return;
    case Cannot_generalize_universal::kind_v: {
      const auto& e = as<Cannot_generalize_universal>(err);
      // The name is stored bare here, unlike the one in Unbound_variable, because Pprintast::tyvar
      // writes the quote itself.
      fprintf(ppf, "@[<hov>The universal type variable %a cannot be generalized:@ ",
              Pprintast::tyvar, std::string_view(e.name));
      // The node comes from check_poly_univars, which accepts only a variable at the generic
      // level. A plain variable here therefore had a lower level. A universal one was converted
      // earlier: if 'a and 'b were unified, the turn of 'a makes the shared node universal and the
      // turn of 'b then fails. Anything else means the name was unified with a concrete type such
      // as int.
      if (Btype::is_Tvar(e.type))
        fprintf(ppf, "it escapes its scope");
      else if (Btype::is_Tunivar(e.type))
        fprintf(ppf, "it is already bound to another variable");
      else
        fprintf(ppf, "it is bound to@ %a", Printtyp::type_expr, e.type);
      fprintf(ppf, ".@]");
      return;
    }
    case Multiple_constraints::kind_v:
      fprintf(ppf, "Multiple constraints for type %a", Printtyp::longident,
              as<Multiple_constraints>(err).lid);
      return;
    case Method_type_mismatch::kind_v: {
      const auto& e = as<Method_type_mismatch>(err);
      Printtyp::wrap_printing_env(true, env, [&] {
        fprintf(ppf, "@[<hov>Method '%s' has type %a,@ which should be %a@]", e.method,
                Printtyp::type_expr, e.type, Printtyp::type_expr, e.expected);
      });
      return;
    }
    case Open_object_type::kind_v: {
      const auto& path = as<Open_object_type>(err).path;
      // The break is part of the optional piece, so without a path the message ends right after
      // the word type, with no trailing space.
      fprintf(ppf, "Illegal open object type%a",
              [](formatter& f, const std::optional<const Path::t*>& p) {
                if (p) fprintf(f, "@ %a", Printtyp::path, *p);
              },
              path);
      return;
    }
    case Not_an_object_type::kind_v:
      fprintf(ppf, "@[The type %a@ is not an object type@]", Printtyp::type_expr,
              as<Not_an_object_type>(err).type);
      return;
  }
}

// Tries the two exception classes in turn. Already_bound is neither of them and gives no report,
// so whoever calls transl_type_param has to catch it.
std::optional<Location::report> error_of_exn(const Exn& e) {
  if (const auto* err = dynamic_cast<const Error*>(&e)) {
    // The printer is handed the shared pointer and its own copy of the environment pointer, so it
    // does not refer back to the exception object.
    return Location::error_of_printer(
        {.loc = err->loc},
        [env = err->env](formatter& ppf, const std::shared_ptr<const error>& x) {
          report_error(env, ppf, *x);
        },
        err->err);
  }
  if (const auto* fwd = dynamic_cast<const Error_forward*>(&e)) return fwd->report;
  return std::nullopt;
}

}  // namespace tavik::Typetexp
