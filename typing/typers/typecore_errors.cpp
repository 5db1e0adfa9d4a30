/*
 * Turns the type checker's error values into reports for the user. Control enters through
 * error_of_exn, which recognises two exception classes; for an Error it passes location,
 * environment and payload to report_error, which sets the printing environment and calls
 * report_of. That function switches on the payload's kind, casts it and picks the wording. Plain
 * messages are formatted on the spot, type clashes go through report_unification_error, and texts
 * printed in several steps go through printed. Word tables, spelling suggestions and
 * literal-suffix hints feed these messages, and no state is kept here between calls.
 */
#include "tavik/typing/typers/typecore_errors.h"

#include <string>
#include <vector>

#include "tavik/parsing/longident.h"
#include "tavik/typing/declarations/printpat.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/printing/printtyp_paths.h"
#include "tavik/typing/printing/printtyp_report.h"
#include "tavik/typing/printing/printtyp_trace.h"
#include "tavik/typing/printing/printtyp_types.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/predef.h"
#include "tavik/utils/format.h"
#include "tavik/utils/misc_spellcheck.h"

namespace tavik::Typecore {

using Format::formatter;
using Format::fprintf;
using Location::text_printer;

// The location, environment and payload are shown as three opaque arguments, so this text
// identifies the exception without its content. The readable message comes from error_of_exn.
std::string Error::to_string() const {
  return exn_form("Typecore.Error", {Exn_arg::opaque(), Exn_arg::opaque(), Exn_arg::opaque()});
}

// One opaque argument here, since this exception carries a finished report instead of the parts of
// one.
std::string Error_forward::to_string() const {
  return exn_form("Typecore.Error_forward", {Exn_arg::opaque()});
}

// Word for the kind of type, without an article, because the messages put their own words around
// it, as in "belongs to the record type".
const char* type_name(datatype_kind k) {
  switch (k) {
    case datatype_kind::Record: return "record";
    case datatype_kind::Variant: return "variant";
  }
  // Reached when k matches none of the cases. Without it, control would run off the end of a
  // function that must return a value.
  return "";
}

// Word for a member of such a type: a record has fields, a variant has constructors. In Wrong_name
// a Record kind thus gives "There is no field x within type t".
const char* label_name(datatype_kind k) {
  switch (k) {
    case datatype_kind::Record: return "field";
    case datatype_kind::Variant: return "constructor";
  }
  return "";
}

namespace {

// Each text completes "because it is in ...", so it needs its own article where the grammar asks
// for one and must not end with a full stop.
const char* explanation_text(type_expected_explanation e) {
  using E = type_expected_explanation;
  switch (e) {
    case E::If_conditional: return "the condition of an if-statement";
    case E::If_no_else_branch: return "the result of a conditional with no else branch";
    case E::While_loop_conditional: return "the condition of a while-loop";
    case E::While_loop_body: return "the body of a while-loop";
    case E::For_loop_start_index: return "a for-loop start index";
    case E::For_loop_stop_index: return "a for-loop stop index";
    case E::For_loop_body: return "the body of a for-loop";
    case E::Assert_condition: return "the condition of an assertion";
    case E::Sequence_left_hand_side: return "the left-hand side of a sequence";
    case E::When_guard: return "a when-guard";
  }
  return "";
}

// The words follow the fixed "should not be a", so each has no article and must start with a
// consonant sound. A new entry such as "integer literal" would read wrongly in that message.
const char* sort_text(wrong_kind_sort s) {
  switch (s) {
    case wrong_kind_sort::Constructor: return "constructor";
    case wrong_kind_sort::Record: return "record";
    case wrong_kind_sort::Boolean_literal: return "boolean literal";
    case wrong_kind_sort::List_literal: return "list literal";
    case wrong_kind_sort::Unit_literal: return "unit literal";
  }
  return "";
}

// Each text is a whole clause without final punctuation, because the Unexpected_existential case
// continues it with a comma and "but ...".
std::string restriction_text(existential_restriction r) {
  using R = existential_restriction;
  switch (r) {
    case R::At_toplevel: return "Existential types are not allowed in toplevel bindings";
    case R::In_group:
      return "Existential types are not allowed in \"let ... and ...\" bindings";
    case R::In_rec: return "Existential types are not allowed in recursive bindings";
    case R::With_attributes: return "Existential types are not allowed in presence of attributes";
    case R::In_class_args: return "Existential types are not allowed in class arguments";
    case R::In_class_def:
      return "Existential types are not allowed in bindings inside class definition";
    case R::In_self_pattern: return "Existential types are not allowed in self patterns";
  }
  return "";
}

// Wraps a fixed text as a printer. The closure keeps the pointer and not a copy, so s must outlive
// the printer; the callers here pass string literals, which do. The text goes through "%s", so a
// percent or at sign in it is printed as it stands.
text_printer words(const char* s) {
  return [s](formatter& ppf) { fprintf(ppf, "%s", s); };
}

// The printer of an explanation; none when there is none.
std::optional<text_printer> explanation_printer(
    const std::optional<type_expected_explanation>& e) {
  if (!e) return std::nullopt;
  // The value is copied out of the optional into the closure. Capturing the reference parameter
  // instead would leave it dangling when the printer runs after this function has returned.
  return [e = *e](formatter& ppf) { report_type_expected_explanation(e, ppf); };
}

// "unlabeled", or the label's prefixed name ("labeled ~x" in the long form).
std::string label_text(bool long_form, const Asttypes::arg_label* l) {
  // With no label to name, long_form makes no difference.
  if (l->kind == Asttypes::Nolabel::kind_v) return "unlabeled";
  std::string name = Btype::prefixed_label_name(l);
  return long_form ? "labeled " + name : name;
}

// Declared ahead because report_error, which must be visible outside the unnamed namespace, calls
// it before its definition. Both unnamed namespace blocks in this source are the same namespace,
// so this names the function defined below.
Location::report report_of(const Location::t& loc, const Env::t* env, const error& err);

}  // namespace

void report_type_expected_explanation(type_expected_explanation e, formatter& ppf) {
  // The text starts with a break hint, which gives either a space or a new line. Callers therefore
  // put it directly after the type, as in "%a%t", and a missing explanation leaves no stray space
  // behind.
  fprintf(ppf, "@ because it is in %s", explanation_text(e));
}

// Prints nothing when there is no explanation, so a message can hold a "%t" for it without testing
// first.
void report_type_expected_explanation_opt(const std::optional<type_expected_explanation>& e,
                                          formatter& ppf) {
  if (e) report_type_expected_explanation(*e, ppf);
}

void spellcheck(formatter& ppf, std::string_view name, const std::vector<std::string>& candidates) {
  // The search is passed as a function, so did_you_mean decides when it runs. It captures the
  // parameters by reference and is valid only during this call.
  Misc::did_you_mean(ppf, [&] { return Misc::spellcheck(candidates, name); });
}

void spellcheck_idents(formatter& ppf, const Ident::t* id,
                       const std::vector<const Ident::t*>& candidates) {
  // Identifiers are reduced to their plain names, as spelling is all that counts for a suggestion.
  // Two different identifiers with the same name both stay in the list.
  std::vector<std::string> names;
  names.reserve(candidates.size());
  for (const Ident::t* c : candidates) names.push_back(Ident::name(c).str());
  spellcheck(ppf, Ident::name(id).view(), names);
}

// Finds the pair of clashing types on which the hints below are based. The callback answers for a
// Diff element and gives nullopt for other kinds of element; its first argument is ignored. An
// empty result costs the report only its hint, because the report itself is printed from the full
// trace.
std::optional<Errortrace::diff<Errortrace::expanded_type>> type_clash_of_trace(
    const Errortrace::unification_error& trace) {
  using result = std::optional<Errortrace::diff<Errortrace::expanded_type>>;
  return Errortrace::explain(
      trace,
      [](std::optional<const Errortrace::elt<Errortrace::expanded_type>*>,
         const Errortrace::elt<Errortrace::expanded_type>& e) -> result {
        if (auto* d = std::get_if<Errortrace::Diff<Errortrace::expanded_type>>(&e)) return d->diff;
        return std::nullopt;
      });
}

// Suggests the same number with the suffix of the expected type. For the literal 1 where int64 is
// expected, text is "1" and suffix is 'L', so the hint offers 1L. A hint needs both parts.
std::vector<Location::msg> report_literal_type_constraint(const Path::t* expected_type,
                                                          const Asttypes::constant& c) {
  // Stays empty for constants that are not one of the four integer kinds, so a string or float
  // literal gets no hint. The number is rebuilt from its value in decimal: a literal written 0x10
  // is suggested as 16 with the suffix.
  std::optional<std::string> text;
  if (auto* i = std::get_if<Asttypes::Const_int>(&c))
    text = std::to_string(i->value);
  else if (auto* i32 = std::get_if<Asttypes::Const_int32>(&c))
    text = std::to_string(i32->value.value);
  else if (auto* i64 = std::get_if<Asttypes::Const_int64>(&c))
    text = std::to_string(i64->value.value);
  else if (auto* n = std::get_if<Asttypes::Const_nativeint>(&c))
    text = std::to_string(n->value.value);
  // Chosen from the expected type alone, whatever suffix the literal already has: 1l where int64
  // is expected also leads to 1L. For float the suffix is a dot, giving "1.". Plain int has no
  // suffix and stays empty, so no hint is made for it.
  std::optional<char> suffix;
  if (Path::same(expected_type, Predef::path_int32))
    suffix = 'l';
  else if (Path::same(expected_type, Predef::path_int64))
    suffix = 'L';
  else if (Path::same(expected_type, Predef::path_nativeint))
    suffix = 'n';
  else if (Path::same(expected_type, Predef::path_float))
    suffix = '.';
  if (!text || !suffix) return {};
  return {Location::msgf("@[Hint: Did you mean `%s%c'?@]", *text, *suffix)};
}

// Finds the expected type's path for the overload above. Without a known clash there is nothing to
// base a hint on.
std::vector<Location::msg> report_literal_type_constraint(
    const Asttypes::constant& c,
    const std::optional<Errortrace::diff<Errortrace::expanded_type>>& diff) {
  if (!diff) return {};
  auto* constr = dyn_as<Types::Tconstr>(Types::get_desc(diff->expected.ty));
  // The types that have a literal suffix take no parameters, so a type variable, an arrow or an
  // applied type such as int list ends here without a hint.
  if (!constr || !constr->args.empty()) return {};
  return report_literal_type_constraint(constr->path, c);
}

// Looks only at the outermost node. A suffix can mend the type of a literal itself, not that of a
// larger expression which contains one, so such expressions and an absent one get no hint.
std::vector<Location::msg> report_expr_type_clash_hints(
    std::optional<const Typedtree::expression_desc*> exp,
    const std::optional<Errortrace::diff<Errortrace::expanded_type>>& diff) {
  if (!exp) return {};
  if (auto* c = dyn_as<Typedtree::Texp_constant>(*exp))
    return report_literal_type_constraint(c->value, diff);
  return {};
}

// The same rule for patterns. It is a separate function because constants in patterns are a
// different node type from constants in expressions.
std::vector<Location::msg> report_pattern_type_clash_hints(
    std::optional<const Typedtree::pattern_desc*> pat,
    const std::optional<Errortrace::diff<Errortrace::expanded_type>>& diff) {
  if (!pat) return {};
  if (auto* c = dyn_as<Typedtree::Tpat_constant>(*pat))
    return report_literal_type_constraint(c->value, diff);
  return {};
}

// Builds the report of a type clash, with `first` and `second` as the words that introduce the two
// types. The trace goes to error_of_printer as the value to print, while the words and the
// explanation are moved into the closure. env is captured as a plain pointer and is not owned, so
// it must live as long as the printer can run.
Location::report report_unification_error(const Location::t& loc, std::vector<Location::msg> sub,
                                          const Env::t* env,
                                          const Errortrace::unification_error& err,
                                          std::optional<text_printer> explanation,
                                          text_printer first, text_printer second) {
  return Location::error_of_printer(
      {.loc = loc, .sub = std::move(sub)},
      [env, explanation = std::move(explanation), first = std::move(first),
       second = std::move(second)](formatter& ppf, const Errortrace::unification_error& e) {
        Printtyp::report_unification_error(ppf, env, e, explanation, first, second);
      },
      err);
}

// The whole of report_of runs inside the printing environment, since many of its cases print types
// and paths while they build the message.
Location::report report_error(const Location::t& loc, const Env::t* env, const error& err) {
  return Printtyp::wrap_printing_env(true, env, [&] { return report_of(loc, env, err); });
}

// An empty result means the exception is not one of the two handled here, so the caller can try
// elsewhere. A Wrong_name_disambiguation also gives an empty result; it gets a message only after
// wrap_disambiguate has turned it into an Error.
std::optional<Location::report> error_of_exn(const Exn& e) {
  if (const auto* err = dynamic_cast<const Error*>(&e))
    return report_error(err->loc, err->env, *err->err);
  // The forwarded report was completed by whoever raised the exception, so it is passed on without
  // a printing environment.
  if (const auto* fwd = dynamic_cast<const Error_forward*>(&e)) return fwd->report;
  return std::nullopt;
}

namespace {

// A report of the printer at loc, the error kept alive by the report.
template <class K, class Print>
Location::report printed(const Location::t& loc, const K& err, Print print) {
  // `print` receives the payload as its argument and must use that one. A printer that captured
  // err by reference would depend on the lifetime of the caller's exception.
  return Location::error_of_printer(
      {.loc = loc}, [print = std::move(print)](formatter& ppf, const K& e) { print(ppf, e); }, err);
}

// A unification report with the two texts and no explanation.
Location::report unification(const Location::t& loc, const Env::t* env,
                             const Errortrace::unification_error& trace, text_printer first,
                             text_printer second, std::vector<Location::msg> sub = {}) {
  // Cases with an explanation cannot use this shortcut; Expr_type_clash calls
  // report_unification_error directly for that reason.
  return report_unification_error(loc, std::move(sub), env, trace, std::nullopt, std::move(first),
                                  std::move(second));
}

// Maps each kind to its message. The tag decides which class the payload is cast to, so an error's
// kind must match its real class. A new kind needs a case here, or control reaches bad_kind at the
// end.
Location::report report_of(const Location::t& loc, const Env::t* env, const error& err) {
  using K = error::kind_t;
  // Carries the location and no attached messages. Cases that attach notes build their own
  // options.
  const Location::report_opts at{.loc = loc};
  switch (err.kind) {
    case K::Duplication_outside_method:
      return Location::errorf(at, "This object duplication occurs outside a method definition");
    case K::Inconsistent_argument_order:
      return Location::errorf(at,
                              "This function is applied to arguments@ in an order different from "
                              "other calls.@ This is only allowed when the real type is known.");
    case K::Modules_not_allowed: return Location::errorf(at, "Modules are not allowed in this pattern.");
    case K::Cannot_infer_signature:
      return Location::errorf(at, "The signature for this packaged module couldn't be inferred.");
    case K::Invalid_interval:
      return Location::errorf(at, "@[Only character intervals are supported in patterns.@]");
    case K::Invalid_for_loop_index:
      return Location::errorf(at, "@[Invalid for-loop index: only variables and _ are allowed.@]");
    case K::No_value_clauses:
      return Location::errorf(at, "None of the patterns in this 'match' expression match values.");
    case K::Exception_pattern_disallowed:
      return Location::errorf(at, "@[Exception patterns are not allowed in this position.@]");
    case K::Mixed_value_and_exception_patterns_under_guard:
      return Location::errorf(
          at, "@[Mixing value and exception patterns under when-guards is not supported.@]");
    case K::Inlined_record_escape:
      return Location::errorf(
          at, "@[This form is not allowed as the type of the inlined record could escape.@]");
    case K::Inlined_record_expected:
      return Location::errorf(at, "@[This constructor expects an inlined record argument.@]");
    case K::Invalid_extension_constructor_payload:
      // The doubled percent sign prints as a single one, giving [%extension_constructor].
      return Location::errorf(
          at, "Invalid [%%extension_constructor] payload, a constructor is expected.");
    case K::Not_an_extension_constructor:
      return Location::errorf(at, "This constructor is not an extension constructor.");
    case K::Illegal_letrec_pattern:
      return Location::errorf(at, "Only variables are allowed as left-hand side of `let rec'");
    case K::Illegal_letrec_expression:
      return Location::errorf(
          at, "This kind of expression is not allowed as right-hand side of `let rec'");
    case K::Illegal_class_expression:
      return Location::errorf(at, "This kind of recursive class expression is not allowed");
    case K::Missing_type_constraint:
      // The sentence is split into pieces joined by "@ ", which marks where the line may break.
      return Location::errorf(at, "@[%s@ %s@]",
                              "Existential types introduced in a constructor pattern",
                              "must be bound by a type constraint on the argument.");

    case K::Constructor_arity_mismatch: {
      const auto& e = as<Constructor_arity_mismatch>(err);
      // "%a" takes two arguments, a printer and the value for it, so the longident printer and
      // e.lid together fill the first place. With expected 2 and given 1 the text says "expects 2
      // argument(s)" and "applied here to 1 argument(s)".
      return Location::errorf(at,
                              "@[The constructor %a@ expects %i argument(s),@ but is applied "
                              "here to %i argument(s)@]",
                              Printtyp::longident, e.lid, e.expected, e.given);
    }
    case K::Label_mismatch: {
      const auto& e = as<Label_mismatch>(err);
      return unification(
          loc, env, e.trace,
          [lid = e.lid](formatter& ppf) {
            fprintf(ppf, "The record field %a@ belongs to the type", Printtyp::longident, lid);
          },
          words("but is mixed here with fields of type"));
    }
    case K::Pattern_type_clash: {
      const auto& e = as<Pattern_type_clash>(err);
      // The same trace serves twice: once for the main text and once to find the clashing pair for
      // a hint, such as 1L for the pattern 1 matched against int64.
      return unification(loc, env, e.trace, words("This pattern matches values of type"),
                         words("but a pattern was expected which matches values of type"),
                         report_pattern_type_clash_hints(e.pattern, type_clash_of_trace(e.trace)));
    }
    case K::Or_pattern_type_clash: {
      const auto& e = as<Or_pattern_type_clash>(err);
      return unification(
          loc, env, e.trace,
          [name = Ident::name(e.var).str()](formatter& ppf) {
            fprintf(ppf, "The variable %s on the left-hand side of this or-pattern has type",
                    name);
          },
          words("but on the right-hand side it has type"));
    }
    case K::Multiply_bound_variable:
      return Location::errorf(at, "Variable %s is bound several times in this matching",
                              as<Multiply_bound_variable>(err).name);
    case K::Or_pattern_variable_missing:
      return printed(loc, as<Or_pattern_variable_missing>(err),
                     [](formatter& ppf, const Or_pattern_variable_missing& e) {
                       fprintf(ppf, "Variable %s must occur on both sides of this | pattern",
                               Ident::name(e.var).str());
                       // The suggestions come from e.other_side, so a variable spelt "valu" on one
                       // side and "value" on the other can be pointed out as a likely typing slip.
                       spellcheck_idents(ppf, e.var, e.other_side);
                     });
    case K::Expr_type_clash: {
      const auto& e = as<Expr_type_clash>(err);
      // The hint becomes an attached message, while the explanation, when present, goes into the
      // main text.
      return report_unification_error(
          loc, report_expr_type_clash_hints(e.expression, type_clash_of_trace(e.trace)), env,
          e.trace, explanation_printer(e.explanation), words("This expression has type"),
          words("but an expression was expected of type"));
    }
    case K::Apply_non_function: {
      type_expr* ty = as<Apply_non_function>(err).type;
      // An arrow type does accept an argument, so the trouble is their number: f of type int ->
      // int applied as f 1 2 gets this message, with the advice about a forgotten semicolon. A
      // type that is not an arrow gets the next one.
      if (Types::get_desc(ty)->kind == Types::Tarrow::kind_v)
        return Location::errorf(at,
                                "@[<v>@[<2>This function has type@ %a@]@ @[It is applied to too "
                                "many arguments;@ %s@]@]",
                                Printtyp::type_expr, ty, "maybe you forgot a `;'.");
      return Location::errorf(at, "@[<v>@[<2>This expression has type@ %a@]@ %s@]",
                              Printtyp::type_expr, ty,
                              "This is not a function; it cannot be applied.");
    }
    case K::Apply_wrong_label: {
      const auto& e = as<Apply_wrong_label>(err);
      std::vector<Location::msg> sub;
      // The note is attached only when the flag is set; otherwise `sub` stays empty and the report
      // has just its main text.
      if (e.nolabels_commute)
        sub.push_back(Location::msgf(
            "Since Tavik 4.11, optional arguments do not commute when -nolabels is given"));
      // Has the shape "%a" expects, a formatter and a value. An argument without a label needs its
      // own wording, as there is no name to print.
      auto print_label = [](formatter& ppf, const Asttypes::arg_label* l) {
        if (l->kind == Asttypes::Nolabel::kind_v)
          fprintf(ppf, "without label");
        else
          fprintf(ppf, "with label %s", Btype::prefixed_label_name(l));
      };
      return Location::errorf({.loc = loc, .sub = std::move(sub)},
                              "@[<v>@[<2>The function applied to this argument has type@ %a@]@."
                              "This argument cannot be applied %a@]",
                              Printtyp::type_expr, e.function_type, print_label, e.label);
    }
    case K::Label_multiply_defined:
      return Location::errorf(at, "The record field label %s is defined several times",
                              as<Label_multiply_defined>(err).label);
    case K::Label_missing: {
      // Each name brings its own break in front of it, which is why the format has no space
      // between the colon and "%a".
      auto print_labels = [](formatter& ppf, const std::vector<const Ident::t*>& labels) {
        for (const Ident::t* l : labels) fprintf(ppf, "@ %s", Ident::name(l).str());
      };
      return Location::errorf(at, "@[<hov>Some record fields are undefined:%a@]", print_labels,
                              as<Label_missing>(err).labels);
    }
    case K::Label_not_mutable:
      return Location::errorf(at, "The record field %a is not mutable", Printtyp::longident,
                              as<Label_not_mutable>(err).lid);
    case K::Wrong_name:
      return printed(loc, as<Wrong_name>(err), [env](formatter& ppf, const Wrong_name& e) {
        // The environment is set again inside the printer, because the closure is handed over to
        // the report and should not rely on the one report_error had in force when it was created.
        Printtyp::wrap_printing_env(true, env, [&] {
          const wrong_name& w = e.name;
          // For an inlined record the expected path is that of a constructor and not of a named
          // type, so the message speaks of the constructor: a wrong field y in C {y = 1} is "not
          // part of the record argument for the C constructor".
          if (Path::is_constructor_typath(w.expected_type_path))
            fprintf(ppf, "@[The field %s is not part of the record argument for the %a constructor@]",
                    w.name.txt, Printtyp::type_path, w.expected_type_path);
          else
            fprintf(ppf, "@[@[<2>%s type@ %a%t@]@ There is no %s %s within type %a@]", e.opening,
                    Printtyp::type_expr, e.expected.ty,
                    [x = e.expected.explanation](formatter& f) {
                      report_type_expected_explanation_opt(x, f);
                    },
                    label_name(w.kind), w.name.txt, Printtyp::type_path, w.expected_type_path);
          // Shared by both wordings, since the valid names are those of the expected type in
          // either case.
          spellcheck(ppf, w.name.txt, w.valid_names);
        });
      });
    case K::Name_type_mismatch:
      return printed(loc, as<Name_type_mismatch>(err),
                     [env](formatter& ppf, const Name_type_mismatch& e) {
                       const char* label = label_name(e.datatype);
                       const char* type = type_name(e.datatype);
                       // Two of the three texts introduce the candidates, one worded for a single
                       // type and one for several; the third introduces the expected type. They
                       // capture by reference, so they are valid only while this call runs.
                       Printtyp::report_ambiguous_type_error(
                           ppf, env, e.expected, e.candidates,
                           [&](formatter& f) {
                             fprintf(f, "The %s %a@ belongs to the %s type", label,
                                     Printtyp::longident, e.lid, type);
                           },
                           [&](formatter& f) {
                             fprintf(f, "The %s %a@ belongs to one of the following %s types:",
                                     label, Printtyp::longident, e.lid, type);
                           },
                           [&](formatter& f) {
                             fprintf(f, "but a %s was expected belonging to the %s type", label,
                                     type);
                           });
                     });
    case K::Invalid_format:
      // The message is passed as an argument and not as the format itself. It may quote a format
      // string, whose percent and at signs would otherwise be taken as directives.
      return Location::errorf(at, "%s", as<Invalid_format>(err).message);
    case K::Not_an_object:
      return printed(loc, as<Not_an_object>(err), [](formatter& ppf, const Not_an_object& e) {
        fprintf(ppf, "This expression is not an object;@ it has type %a", Printtyp::type_expr,
                e.type);
        report_type_expected_explanation_opt(e.explanation, ppf);
      });
    case K::Undefined_method:
      return printed(loc, as<Undefined_method>(err), [env](formatter& ppf, const Undefined_method& e) {
        Printtyp::wrap_printing_env(true, env, [&] {
          fprintf(ppf, "@[<v>@[This expression has type@;<1 2>%a@]@,It has no method %s@]",
                  Printtyp::type_expr, e.type, e.method);
          // The list is optional: without one the message ends after the method's name. In the
          // self case below a list is part of the error, so no test is needed.
          if (e.valid_methods) spellcheck(ppf, e.method, *e.valid_methods);
        });
      });
    case K::Undefined_self_method:
      return printed(loc, as<Undefined_self_method>(err),
                     [](formatter& ppf, const Undefined_self_method& e) {
                       fprintf(ppf, "This expression has no method %s", e.method);
                       spellcheck(ppf, e.method, e.valid_methods);
                     });
    case K::Virtual_class:
      return Location::errorf(at, "Cannot instantiate the virtual class %a", Printtyp::longident,
                              as<Virtual_class>(err).lid);
    case K::Private_type:
      return Location::errorf(at, "Cannot create values of the private type %a",
                              Printtyp::type_expr, as<Private_type>(err).type);
    case K::Private_label: {
      const auto& e = as<Private_label>(err);
      return Location::errorf(at, "Cannot assign field %a of the private type %a",
                              Printtyp::longident, e.lid, Printtyp::type_expr, e.type);
    }
    case K::Private_constructor: {
      const auto& e = as<Private_constructor>(err);
      return Location::errorf(at, "Cannot use private constructor %s to create values of type %a",
                              e.constructor, Printtyp::type_expr, e.type);
    }
    case K::Unbound_instance_variable:
      return printed(loc, as<Unbound_instance_variable>(err),
                     [](formatter& ppf, const Unbound_instance_variable& e) {
                       fprintf(ppf, "Unbound instance variable %s", e.name);
                       spellcheck(ppf, e.name, e.valid_names);
                     });
    case K::Instance_variable_not_mutable:
      return Location::errorf(at, "The instance variable %s is not mutable",
                              as<Instance_variable_not_mutable>(err).name);
    case K::Not_subtype:
      return printed(loc, as<Not_subtype>(err), [env](formatter& ppf, const Not_subtype& e) {
        Printtyp::Subtype::report_error(ppf, env, e.error, "is not a subtype of");
      });
    case K::Instance_variable_multiply_overridden:
      return Location::errorf(at, "The instance variable %s is overridden several times",
                              as<Instance_variable_multiply_overridden>(err).name);
    case K::Coercion_failure:
      return printed(loc, as<Coercion_failure>(err), [env](formatter& ppf, const Coercion_failure& e) {
        Printtyp::report_unification_error(
            ppf, env, e.trace, std::nullopt,
            [target = e.target](formatter& f) {
              Errortrace::expanded_type prepared = Printtyp::prepare_expansion(target);
              Printtyp::type_trees trees =
                  Printtyp::trees_of_type_expansion(Printtyp::print_mode::Type_mode, prepared);
              fprintf(f, "This expression cannot be coerced to type@;<1 2>%a;@ it has type",
                      Printtyp::print_type_expansion, trees);
            },
            words("but is here used with type"));
        // The advice follows the complete clash report, so its format first ends that sentence
        // with a full stop and a new line.
        if (e.not_fully_general)
          fprintf(ppf, ".@.@[<hov>%s@ %s@ %s@]", "This simple coercion was not fully general.",
                  "Hint: Consider using a fully explicit coercion",
                  "of the form: `(foo : ty1 :> ty2)'.");
      });
    case K::Not_a_function: {
      const auto& e = as<Not_a_function>(err);
      return Location::errorf(at, "This expression should not be a function,@ the expected type is@ %a%t",
                              Printtyp::type_expr, e.expected,
                              [x = e.explanation](formatter& f) {
                                report_type_expected_explanation_opt(x, f);
                              });
    }
    case K::Too_many_arguments: {
      const auto& e = as<Too_many_arguments>(err);
      return Location::errorf(at, "This function expects too many arguments,@ it should have type@ %a%t",
                              Printtyp::type_expr, e.expected,
                              [x = e.explanation](formatter& f) {
                                report_type_expected_explanation_opt(x, f);
                              });
    }
    case K::First_argument_label_mismatch: {
      const auto& e = as<First_argument_label_mismatch>(err);
      // Decides how the expected label is worded. For ~x found and ~y expected it is false:
      // "labeled ~x instead of ~y". When either side has no label it is true: "unlabeled instead
      // of being labeled ~y", or "labeled ~x instead of being unlabeled". The found label uses the
      // long form in both cases.
      bool long_form = e.found->kind == Asttypes::Nolabel::kind_v ||
                       e.expected_label->kind == Asttypes::Nolabel::kind_v;
      return Location::errorf(at,
                              "@[<v>@[<2>This function should have type@ %a%t@]@,@[but its first "
                              "argument is %s@ instead of %s%s@]@]",
                              Printtyp::type_expr, e.expected,
                              [x = e.explanation](formatter& f) {
                                report_type_expected_explanation_opt(x, f);
                              },
                              label_text(true, e.found), long_form ? "being " : "",
                              label_text(long_form, e.expected_label));
    }
    case K::Let_module_escape: {
      const auto& e = as<Let_module_escape>(err);
      return Location::errorf(at,
                              "This `let module' expression has type@ %a@ In this type, the "
                              "locally bound module name %s escapes its scope",
                              Printtyp::type_expr, e.type, e.module);
    }
    case K::Not_a_variant_type:
      return Location::errorf(at, "The type %a@ is not a variant type", Printtyp::longident,
                              as<Not_a_variant_type>(err).lid);
    case K::Less_general: {
      const auto& e = as<Less_general>(err);
      return unification(
          loc, env, e.trace,
          [what = e.what](formatter& ppf) { fprintf(ppf, "This %s has type", what); },
          words("which is less general than"));
    }
    case K::Not_a_packed_module:
      return Location::errorf(at, "This expression is packed module, but the expected type is@ %a",
                              Printtyp::type_expr, as<Not_a_packed_module>(err).expected);
    case K::Unexpected_existential: {
      const auto& e = as<Unexpected_existential>(err);
      std::string restriction = restriction_text(e.restriction);
      // Looks for the first existential whose name is not just "$" followed by the constructor's
      // name. For constructor C with "$C" and "a", the first is passed over and the message names
      // a.
      for (const std::string& name : e.existentials)
        if (name != "$" + e.constructor)
          return Location::errorf(at, "%s,@ but this pattern introduces the existential type %s.",
                                  restriction, name);
      // Reached when the list is empty or holds only names like "$C", which would tell the reader
      // no more than the constructor does.
      return Location::errorf(at, "%s,@ but the constructor %s introduces existential types.",
                              restriction, e.constructor);
    }
    case K::Unrefuted_pattern:
      return Location::errorf(at, "@[%s@ %s@ %a@]", "This match case could not be refuted.",
                              "Here is an example of a value that would reach it:",
                              Printpat::top_pretty, as<Unrefuted_pattern>(err).pattern);
    case K::Literal_overflow:
      return Location::errorf(
          at, "Integer literal exceeds the range of representable integers of type %s",
          as<Literal_overflow>(err).type_name);
    case K::Unknown_literal: {
      const auto& e = as<Unknown_literal>(err);
      // The modifier is printed twice, once alone and once joined to the number: literal 1 with
      // modifier g gives "Unknown modifier 'g' for literal 1g".
      return Location::errorf(at, "Unknown modifier '%c' for literal %s%c", e.modifier, e.literal,
                              e.modifier);
    }
    case K::Letop_type_clash: {
      const auto& e = as<Letop_type_clash>(err);
      return unification(
          loc, env, e.trace,
          [op = e.op](formatter& ppf) { fprintf(ppf, "The operator %s has type", op); },
          words("but it was expected to have type"));
    }
    case K::Andop_type_clash: {
      const auto& e = as<Andop_type_clash>(err);
      return unification(
          loc, env, e.trace,
          [op = e.op](formatter& ppf) { fprintf(ppf, "The operator %s has type", op); },
          words("but it was expected to have type"));
    }
    case K::Bindings_type_clash:
      return unification(loc, env, as<Bindings_type_clash>(err).trace,
                          words("These bindings have type"),
                          words("but bindings were expected of type"));
    case K::Unbound_existential: {
      const auto& e = as<Unbound_existential>(err);
      std::string names;
      // Joins the names with single spaces. The separator is chosen before the append, so the
      // first name gets none: a and b give "a b", printed as "type a b." before the type.
      for (const Ident::t* id : e.existentials)
        names += (names.empty() ? "" : " ") + Ident::name(id).str();
      return Location::errorf(at, "@[<2>%s:@ @[type %s.@ %a@]@]",
                              "This type does not bind all existentials in the constructor", names,
                              Printtyp::type_expr, e.type);
    }
    case K::Wrong_expected_kind: {
      const auto& e = as<Wrong_expected_kind>(err);
      bool expression = e.context.kind == wrong_kind_context::kind_t::Expression;
      std::optional<type_expected_explanation> explanation;
      // The context's explanation is read for expressions only. For a pattern the optional stays
      // empty and "%t" below prints nothing.
      if (expression) explanation = e.context.explanation;
      return Location::errorf(at, "This %s should not be a %s,@ the expected type is@ %a%t",
                              expression ? "expression" : "pattern", sort_text(e.sort),
                              Printtyp::type_expr, e.expected,
                              [explanation](formatter& f) {
                                report_type_expected_explanation_opt(explanation, f);
                              });
    }
    case K::Expr_not_a_record_type:
      return Location::errorf(at, "This expression has type %a@ which is not a record type.",
                              Printtyp::type_expr, as<Expr_not_a_record_type>(err).type);
  }
  // Reached when err.kind matches no case. There is no report to return at this point, so bad_kind
  // has to end the call without coming back.
  Layout::bad_kind();
}

}  // namespace

}  // namespace tavik::Typecore
