/*
 * Turns class typing errors into text for the user. An exception caught elsewhere enters through
 * error_of_exn, which either wraps the stored error in a lazy-looking printer callback or hands
 * back a report that was already built. That callback goes through report_error, which sets up the
 * printing environment, and then to print_error, which switches on the error's kind. Clashes
 * between two types are sent to the shared unification reporter with lead-in phrases for each
 * side, while the other kinds are formatted in place with Format boxes and break hints.
 */
#include "tavik/typing/typers/typeclass_errors.h"

#include <string>
#include <vector>

#include "tavik/typing/inclusion/includeclass.h"
#include "tavik/typing/printing/oprint.h"
#include "tavik/typing/printing/printtyp_classes.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/printing/printtyp_names.h"
#include "tavik/typing/printing/printtyp_paths.h"
#include "tavik/typing/printing/printtyp_report.h"
#include "tavik/typing/printing/printtyp_types.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/format.h"

namespace tavik::Typeclass {

using Format::formatter;
using Format::fprintf;

// Every argument is opaque, so this string carries only the exception's name and shape. The
// readable message comes from error_of_exn instead.
std::string Error::to_string() const {
  return exn_form("Typeclass.Error", {Exn_arg::opaque(), Exn_arg::opaque(), Exn_arg::opaque()});
}

std::string Error_forward::to_string() const {
  return exn_form("Typeclass.Error_forward", {Exn_arg::opaque()});
}

// The result is spliced into sentences of the form "This %s has ...", so each string has to read
// as a noun phrase without an article.
const char* non_virtual_string_of_kind(kind k) {
  switch (k) {
    case kind::Object: return "object";
    case kind::Class: return "non-virtual class";
    case kind::Class_type: return "non-virtual class type";
  }
  // Reached only when k matches none of the cases above; the message then has a gap where the noun
  // would be.
  return "";
}

namespace {

// The returned printer keeps the pointer and not a copy of the text, so s must outlive it. The
// callers here pass string literals.
Printtyp::printer words(const char* s) {
  return [s](formatter& ppf) { fprintf(ppf, "%s", s); };
}

// first and second are printed around the two clashing types, so together they must read as one
// sentence, as in "Type ... is not compatible with type ...".
void unification(formatter& ppf, const Env::t* env, const Errortrace::unification_error& trace,
                 Printtyp::printer first, Printtyp::printer second) {
  Printtyp::report_unification_error(ppf, env, trace, std::nullopt, first, second);
}

// The separator is a break hint, so a long list can wrap inside the enclosing box. A single name
// gets no separator and an empty list prints nothing.
void print_names(formatter& ppf, const std::vector<std::string>& names) {
  Format::pp_print_list(
      ppf, names, [](formatter& f, const std::string& s) { Format::pp_print_string(f, s); },
      Format::pp_print_space);
}

// Adapter that lets a tree held by pointer be passed to %a; t must not be null.
void print_out_type(formatter& ppf, const Outcometree::ptr<Outcometree::out_type>& t) {
  Oprint::out_type(ppf, *t);
}

// "The method m has type ... where 'a is unbound": a row variable is shown as the open object
// type it ends.
void print_reason(formatter& ppf, const Ctype::closed_class_failure& reason) {
  type_expr* t0 = reason.free_variable;
  type_expr* t1 = t0;
  // When is_real is false the variable stands for the rest of an object's methods, so it is made
  // the fields of a fresh object type with an empty name cell. Otherwise t1 stays the same node as
  // t0.
  if (!reason.is_real) {
    auto* name = Typing_arena::current().make<Types::object_name_cell>(std::nullopt);
    t1 = Btype::newgenty(Types::make_desc(Types::Tobject{.fields = t0, .name = name}));
  }
  // Both types are prepared before either tree is built, so that a variable occurring in both is
  // shown under the same name. Without this, the "where" part could not be matched with the
  // method's type.
  Printtyp::prepare_type(reason.meth_ty);
  Printtyp::prepare_type(t1);
  auto tree_t0 = Printtyp::tree_of_typexp(Printtyp::print_mode::Type_mode, t0);
  auto tree_ty = Printtyp::tree_of_typexp(Printtyp::print_mode::Type_mode, reason.meth_ty);
  fprintf(ppf, "The method %s@ has type@;<1 2>%a@ where@ %a@ is unbound", reason.meth.str(),
          print_out_type, tree_ty, print_out_type, tree_t0);
}

// Each case casts err to the struct that belongs to its kind, so a new kind needs both a struct
// and a case here. It relies on the printing environment that report_error installs; env itself is
// passed on only to the unification reports.
void print_error(const Env::t* env, formatter& ppf, const error& err) {
  using K = error::kind_t;
  switch (err.kind) {
    case K::Type_parameter_repeated:
      fprintf(ppf, "A type parameter occurs several times");
      return;
    case K::Inconsistent_class_constraints:
      // The vertical box opened here stays open across the unification report and is closed by the
      // separate call after it, so the two calls must stay paired.
      fprintf(ppf, "@[<v>The class constraints are not consistent.@ ");
      unification(ppf, env, as<Inconsistent_class_constraints>(err).trace, words("Type"),
                  words("is not compatible with type"));
      fprintf(ppf, "@]");
      return;
    case K::Field_type_clash: {
      const auto& e = as<Field_type_clash>(err);
      unification(
          ppf, env, e.trace,
          [&e](formatter& f) { fprintf(f, "The %s %s@ has type", e.what, e.name); },
          words("but is expected to have type"));
      return;
    }
    case K::Object_type_lacks_method: {
      const auto& e = as<Object_type_lacks_method>(err);
      fprintf(ppf,
              "@[@[<2>This object is expected to have type :@ %a@]@ This type does not have a "
              "method %s.",
              Printtyp::type_expr, e.type, e.method);
      return;
    }
    case K::Not_a_class_structure:
      fprintf(ppf, "@[This class expression is not a class structure; it has type@ %a@]",
              Printtyp::class_type, as<Not_a_class_structure>(err).type);
      return;
    case K::Not_a_class_function:
      fprintf(ppf, "This class expression is not a class function, it cannot be applied");
      return;
    case K::Wrong_argument_label: {
      const Asttypes::arg_label* l = as<Wrong_argument_label>(err).label;
      // The mark is glued directly onto "with": a missing label gives "without label", while a
      // label x gives "with label ~x". This is why only the second form starts with a space.
      std::string mark = l->kind == Asttypes::Nolabel::kind_v
                             ? std::string("out label")
                             : " label " + Btype::prefixed_label_name(l);
      fprintf(ppf, "This argument cannot be applied with%s", mark);
      return;
    }
    case K::Self_pattern_clash:
      fprintf(ppf, "@[%s@ %a@]", "This pattern cannot match self: it only matches values of type",
              Printtyp::type_expr, as<Self_pattern_clash>(err).type);
      return;
    case K::Class_not_yet_defined:
      fprintf(ppf, "@[The class@ %a@ is not yet completely defined@]", Printtyp::longident,
              as<Class_not_yet_defined>(err).lid);
      return;
    case K::Class_type_not_yet_defined:
      fprintf(ppf, "@[The class type@ %a@ is not yet completely defined@]", Printtyp::longident,
              as<Class_type_not_yet_defined>(err).lid);
      return;
    case K::Class_abbreviation_clash: {
      const auto& e = as<Class_abbreviation_clash>(err);
      // The three types are prepared together and turned into trees before printing starts, so
      // that a type variable they share has one name throughout the sentence.
      Printtyp::prepare_for_printing({e.abbrev, e.expansion, e.used});
      auto used = Printtyp::tree_of_typexp(Printtyp::print_mode::Type_mode, e.used);
      auto expansion = Printtyp::tree_of_typexp(Printtyp::print_mode::Type_mode, e.expansion);
      auto abbrev = Printtyp::tree_of_typexp(Printtyp::print_mode::Type_mode, e.abbrev);
      fprintf(ppf, "@[The abbreviation@ %a@ expands to type@ %a@ but is used with type@ %a@]",
              print_out_type, abbrev, print_out_type, expansion, print_out_type, used);
      return;
    }
    case K::New_expression_clash: {
      const auto& e = as<New_expression_clash>(err);
      unification(
          ppf, env, e.trace,
          [&e](formatter& f) { fprintf(f, "The expression \"new %s\" has type", e.class_name); },
          words("but is used with type"));
      return;
    }
    case K::Unexpected_virtual_members: {
      const auto& e = as<Unexpected_virtual_members>(err);
      // Picks the noun used twice in the message. With methods {m} and variables {x} it is
      // "methods and variables"; with no methods it is "variables".
      const char* members = e.methods.empty() ? "variables"
                            : e.vars.empty()  ? "methods"
                                              : "methods and variables";
      // Copied because err is const. Methods come first, so methods {m} and variables {x} are
      // listed as "m x".
      std::vector<std::string> names = e.methods;
      names.insert(names.end(), e.vars.begin(), e.vars.end());
      fprintf(ppf, "@[This %s has virtual %s.@ @[<2>The following %s are virtual : %a@]@]",
              non_virtual_string_of_kind(e.kind), members, members, print_names, names);
      return;
    }
    case K::Undeclared_virtual_methods: {
      const auto& e = as<Undeclared_virtual_methods>(err);
      fprintf(ppf,
              "@[This %s has undeclared virtual methods.@ @[<2>The following methods were not "
              "declared : %a@]@]",
              non_virtual_string_of_kind(e.kind), print_names, e.methods);
      return;
    }
    case K::Class_arity_mismatch: {
      const auto& e = as<Class_arity_mismatch>(err);
      // The expected count is printed before the given one: expected 2 and given 1 read "expects 2
      // type argument(s), but is here applied to 1 type argument(s)".
      fprintf(ppf,
              "@[The class constructor %a@ expects %i type argument(s),@ but is here applied to "
              "%i type argument(s)@]",
              Printtyp::longident, e.lid, e.expected, e.given);
      return;
    }
    case K::Parameter_constraint_clash:
      unification(ppf, env, as<Parameter_constraint_clash>(err).trace, words("The type parameter"),
                  words("does not meet its constraint: it should be"));
      return;
    case K::Abbreviation_parameters_clash: {
      const auto& e = as<Abbreviation_parameters_clash>(err);
      // Prepared as a pair for the same reason as in the abbreviation clash above: shared
      // variables must keep one name in both types.
      Printtyp::prepare_for_printing({e.used, e.constraints});
      auto constraints = Printtyp::tree_of_typexp(Printtyp::print_mode::Type_mode, e.constraints);
      auto used = Printtyp::tree_of_typexp(Printtyp::print_mode::Type_mode, e.used);
      fprintf(ppf,
              "@[The abbreviation %a@ is used with parameters@ %a@ which are incompatible with "
              "constraints@ %a@]",
              Printtyp::ident, e.id, print_out_type, used, print_out_type, constraints);
      return;
    }
    case K::Class_inclusion_failure:
      Includeclass::report_error(Printtyp::print_mode::Type_mode, ppf,
                                 as<Class_inclusion_failure>(err).mismatches);
      return;
    case K::Unbound_instance_variable:
      fprintf(ppf, "Unbound instance variable %s", as<Unbound_instance_variable>(err).name);
      return;
    case K::Unbound_class_type_variables: {
      const auto& e = as<Unbound_class_type_variables>(err);
      // The declaration is itself a printing function, run by %t, whereas the reason is plain data
      // that print_reason formats. The outer vertical box puts the two on separate lines.
      fprintf(ppf, "@[<v>@[Some type variables are unbound in this type:@;<1 2>%t@]@ @[%a@]@]",
              e.declaration, print_reason, e.reason);
      return;
    }
    case K::Class_not_generalizable: {
      const auto& e = as<Class_not_generalizable>(err);
      fprintf(ppf,
              "@[The type of this class,@ %a,@ contains type variables that cannot be "
              "generalized@]",
              [&e](formatter& f, const Types::class_declaration* d) {
                // %a supplies only the formatter and the declaration, so the lambda adds the class
                // identifier that the declaration printer also needs.
                Printtyp::class_declaration(e.id, f, d);
              },
              e.decl);
      return;
    }
    case K::Self_not_coercible:
      fprintf(ppf,
              "@[The type of self cannot be coerced to@ the type of the current class:@ %a.@."
              "Some occurrences are contravariant@]",
              Printtyp::type_scheme, as<Self_not_coercible>(err).type);
      return;
    case K::Conjunctive_constraint: {
      const auto& e = as<Conjunctive_constraint>(err);
      fprintf(ppf,
              "@[The type of this class,@ %a,@ contains non-collapsible conjunctive types in "
              "constraints.@ %t@]",
              [&e](formatter& f, const Types::class_declaration* d) {
                Printtyp::class_declaration(e.id, f, d);
              },
              e.decl,
              [&](formatter& f) {
                // The unification report is nested through %t so that it lands inside the box of
                // the surrounding sentence.
                unification(f, env, e.trace, words("Type"), words("is not compatible with type"));
              });
      return;
    }
    case K::Self_type_clash:
      unification(ppf, env, as<Self_type_clash>(err).trace,
                  words("This object is expected to have type"), words("but actually has type"));
      return;
    case K::Instance_variable_mutability_clash: {
      // mut is the mutability of the attempted redefinition, and the existing variable has the
      // opposite one. With mut Immutable the text reads "The instance variable is mutable; it
      // cannot be redefined as immutable".
      bool immutable =
          as<Instance_variable_mutability_clash>(err).mut == Asttypes::mutable_flag::Immutable;
      fprintf(ppf, "@[The instance variable is %s;@ it cannot be redefined as %s@]",
              immutable ? "mutable" : "immutable", immutable ? "immutable" : "mutable");
      return;
    }
    case K::Nothing_to_override: {
      const auto& e = as<Nothing_to_override>(err);
      // An empty name means there is no single member to quote: the message is then about the
      // inheritance as a whole, and e.what is not used.
      if (e.name.empty())
        fprintf(ppf, "@[This inheritance does not override any method@ %s@]", "instance variable");
      else
        fprintf(ppf, "@[The %s `%s'@ has no previous definition@]", e.what, e.name);
      return;
    }
    case K::Defined_twice: {
      const auto& e = as<Defined_twice>(err);
      fprintf(ppf, "@[The %s `%s'@ has multiple definitions in this object@]", e.what, e.name);
      return;
    }
    case K::Object_literal_not_closable:
      fprintf(ppf,
              "@[Cannot close type of object literal:@ %a@,it has been unified with the self type "
              "of a class that is not yet@ completely defined.@]",
              Printtyp::type_scheme, as<Object_literal_not_closable>(err).sign->csig_self);
      return;
  }
  // Every case above returns, so control gets here only with a kind value that no case handles.
  Layout::bad_kind();
}

}  // namespace

// The entry point to use for printing an error: several printers called by print_error take no
// environment argument, so they must run inside this wrapper.
void report_error(const Env::t* env, formatter& ppf, const error& err) {
  Printtyp::wrap_printing_env(true, env, [&] { print_error(env, ppf, err); });
}

std::optional<Location::report> error_of_exn(const Exn& e) {
  if (const auto* err = dynamic_cast<const Error*>(&e)) {
    // The callback copies the env pointer instead of referring to the exception, and receives the
    // error through a shared pointer, so it does not depend on the exception object. The
    // environment must still be alive when the report is printed.
    return Location::error_of_printer(
        {.loc = err->loc},
        [env = err->env](formatter& ppf, const std::shared_ptr<const error>& x) {
          report_error(env, ppf, *x);
        },
        err->err);
  }
  // A forwarded error already holds a finished report, which is returned unchanged. Any other
  // exception yields nullopt, telling the caller that it is not handled here.
  if (const auto* fwd = dynamic_cast<const Error_forward*>(&e)) return fwd->report;
  return std::nullopt;
}

}  // namespace tavik::Typeclass
