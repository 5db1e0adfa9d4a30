/*
 * Compares classes, class types and class type declarations by handing them to the class matching
 * of Ctype, and turns the resulting mismatches into text. A check returns a list of mismatches.
 * report_error lays such a list out and calls include_err for each entry, which picks the message
 * from the alternative the entry holds. Nothing is kept between calls, so a list may be printed at
 * any time while the environments and types it refers to are alive.
 */
#include "tavik/typing/inclusion/includeclass.h"

#include <string>
#include <type_traits>
#include <variant>

#include "tavik/parsing/builtin_attributes.h"
#include "tavik/typing/printing/printtyp_classes.h"
#include "tavik/typing/printing/printtyp_report.h"
#include "tavik/typing/types/path.h"

namespace tavik::Includeclass {

mismatches class_types(const Env::t* env, const Types::class_type* cty1,
                       const Types::class_type* cty2) {
  return Ctype::match_class_types(env, cty1, cty2, true);
}

mismatches class_type_declarations(const Location::t& loc, const Env::t* env,
                                   const Types::class_type_declaration* decl1,
                                   const Types::class_type_declaration* decl2) {
  // Runs before the comparison and does not affect its result, so alerts are emitted even when the
  // declarations turn out not to match.
  Builtin_attributes::check_alerts_inclusion(decl1->clty_loc, decl2->clty_loc, loc,
                                             decl1->clty_attributes, decl2->clty_attributes,
                                             Path::last(decl1->clty_path).view());
  return Ctype::match_class_declarations(env, decl1->clty_params, decl1->clty_type,
                                         decl2->clty_params, decl2->clty_type);
}

mismatches class_declarations(const Env::t* env, const Types::class_declaration* decl1,
                              const Types::class_declaration* decl2) {
  // An absent cty_new marks a virtual class. Only virtual for concrete stops here, before
  // parameters and types are compared; virtual for virtual, and concrete for virtual, go on to the
  // full matching.
  if (!decl1->cty_new && decl2->cty_new) return {Ctype::Virtual_class_to_concrete{}};
  return Ctype::match_class_declarations(env, decl1->cty_params, decl1->cty_type,
                                         decl2->cty_params, decl2->cty_type);
}

namespace {

// The printer captures the pointer, not the characters, so the argument must outlive it. The
// callers here pass string literals.
Printtyp::printer text(const char* s) {
  return [s](Format::formatter& ppf) { Format::pp_print_string(ppf, s); };
}

}  // namespace

// Exactly one branch is compiled for each alternative of the failure, so a branch may use fields
// that only its own alternative has. Those that carry an error trace delegate to a Printtyp report
// and supply the two phrases around the types; the others print one sentence.
void include_err(Printtyp::print_mode mode, Format::formatter& ppf,
                 const Ctype::class_match_failure& err) {
  using namespace Ctype;
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, Virtual_class_to_concrete>) {
          Format::fprintf(ppf, "A class cannot be changed from virtual to concrete");
        } else if constexpr (std::is_same_v<E, Parameter_arity_mismatch>) {
          Format::fprintf(ppf, "The classes do not have the same number of type parameters");
        } else if constexpr (std::is_same_v<E, Type_parameter_mismatch>) {
          Printtyp::report_equality_error(ppf, mode, e.env, e.error,
                                          text("A type parameter has type"),
                                          text("but is expected to have type"));
        } else if constexpr (std::is_same_v<E, Class_type_mismatch>) {
          // Both class types are printed inside the callback, so that names are resolved with the
          // failure's own environment in force. The break hints put each type after a space or, if
          // the line is full, on a new line indented by two.
          Printtyp::wrap_printing_env(true, e.env, [&] {
            Format::fprintf(ppf, "@[The class type@;<1 2>%a@ %s@;<1 2>%a@]", Printtyp::class_type,
                            e.cty1, "is not matched by the class type", Printtyp::class_type,
                            e.cty2);
          });
        } else if constexpr (std::is_same_v<E, Parameter_mismatch>) {
          Printtyp::report_moregen_error(ppf, mode, e.env, e.error, text("A parameter has type"),
                                         text("but is expected to have type"));
        } else if constexpr (std::is_same_v<E, Instance_variable_type_mismatch> ||
                             std::is_same_v<E, Method_type_mismatch>) {
          // Instance variables and methods share this branch because they differ only in the
          // opening phrase. The name is copied into a string that the closure owns, so the printer
          // does not depend on this local.
          const std::string name(e.name.view());
          Printtyp::printer first;
          if constexpr (std::is_same_v<E, Instance_variable_type_mismatch>)
            first = [name](Format::formatter& f) {
              Format::fprintf(f, "The instance variable %s@ has type", name);
            };
          else
            first = [name](Format::formatter& f) { Format::fprintf(f, "The method %s@ has type", name); };
          Printtyp::report_comparison_error(ppf, mode, e.env, e.error, first,
                                            text("but is expected to have type"));
        } else if constexpr (std::is_same_v<E, Immutable_variable_made_mutable>) {
          Format::fprintf(ppf, "@[The non-mutable instance variable %s cannot become mutable@]",
                          e.name.view());
        } else if constexpr (std::is_same_v<E, Virtual_variable_made_concrete>) {
          Format::fprintf(ppf, "@[The virtual instance variable %s cannot become concrete@]",
                          e.name.view());
        } else if constexpr (std::is_same_v<E, Missing_instance_variable>) {
          Format::fprintf(ppf, "@[The first class type has no instance variable %s@]",
                          e.name.view());
        } else if constexpr (std::is_same_v<E, Missing_method>) {
          Format::fprintf(ppf, "@[The first class type has no method %s@]", e.name.view());
        } else if constexpr (std::is_same_v<E, Public_method_hidden>) {
          Format::fprintf(ppf, "@[The public method %s cannot be hidden@]", e.name.view());
        } else if constexpr (std::is_same_v<E, Virtual_item_hidden>) {
          // The kind supplies the noun of the sentence, so one alternative serves several sorts of
          // virtual item.
          Format::fprintf(ppf, "@[The virtual %s %s cannot be hidden@]", e.kind, e.name.view());
        } else if constexpr (std::is_same_v<E, Public_method_made_private>) {
          Format::fprintf(ppf, "@[The public method %s cannot become private@]", e.name.view());
        } else if constexpr (std::is_same_v<E, Private_method_made_public>) {
          Format::fprintf(ppf, "@[The private method %s cannot become public@]", e.name.view());
        } else {
          // Keeps the final branch honest: an alternative added to the variant without a branch of
          // its own fails to compile here instead of being printed with this message.
          static_assert(std::is_same_v<E, Virtual_method_made_concrete>);
          Format::fprintf(ppf, "@[The virtual method %s cannot become concrete@]", e.name.view());
        }
      },
      static_cast<const Ctype::class_match_failure::variant&>(err));
}

// An empty list returns before a box is opened. For three mismatches, `one` prints entry 0 and
// `rest` prints entries 1 and 2, each after a break hint that the vertical box turns into a new
// line, so there is no break before the first or after the last.
void report_error(Printtyp::print_mode mode, Format::formatter& ppf, const mismatches& errs) {
  if (errs.empty()) return;
  auto one = [mode](Format::formatter& f, const Ctype::class_match_failure& e) {
    include_err(mode, f, e);
  };
  auto rest = [&](Format::formatter& f, const mismatches& l) {
    for (size_t i = 1; i < l.size(); ++i) Format::fprintf(f, "@ %a", one, l[i]);
  };
  Format::fprintf(ppf, "@[<v>%a%a@]", one, errs.front(), rest, errs);
}

}  // namespace tavik::Includeclass
