// The printer of outcome trees (typing/types/outcometree.h): identifiers, values, types, class
// types, declarations, module types, signatures and toplevel phrase results in the language's
// concrete syntax, laid out by the pretty-printing engine.
//
// Callers print through the printer references below, which a program may replace; the
// printers themselves print nested trees through the references too, where the language's own
// printer does, so a replacement applies at every depth. Printers have the shape
// `void pp(Format::formatter&, const T&)`; those that take more (a separator, a keyword) take it
// before the formatter.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavik/typing/types/outcometree.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"

namespace tavik::Oprint {

namespace O = Outcometree;

// ---- Printer references ----

template <class T>
using printer_ref = std::function<void(Format::formatter&, const T&)>;

using functor_params = std::vector<O::out_functor_param>;
using sig_items = std::vector<O::ptr<O::out_sig_item>>;
// A definition of a phrase, with the value it defines when there is one.
using phrase_item = std::pair<O::ptr<O::out_sig_item>, std::optional<O::ptr<O::out_value>>>;

// Each holds its printer once init() has run. Before, out_module_type, out_sig_item,
// out_signature, out_functor_parameters and out_type_extension hold a placeholder that raises
// Failure with the reference's name ("Oprint.out_module_type").
extern printer_ref<O::out_ident> out_ident;
extern printer_ref<O::out_value> out_value;
extern printer_ref<O::out_label> out_label;
extern printer_ref<O::out_type> out_type;
extern printer_ref<O::out_constr> out_constr;
extern printer_ref<O::out_class_type> out_class_type;
extern printer_ref<O::out_module_type> out_module_type;
extern printer_ref<O::out_sig_item> out_sig_item;
extern printer_ref<sig_items> out_signature;
extern printer_ref<functor_params> out_functor_parameters;
extern printer_ref<O::out_type_extension> out_type_extension;
extern printer_ref<O::out_phrase> out_phrase;

// Stores the printers into the references; also the module's reset.
void init();

// ---- Identifiers ----

// "(::)" for the list constructor's name, else the name.
void print_lident(Format::formatter& ppf, std::string_view s);
void print_ident(Format::formatter& ppf, const O::out_ident& id);

// Letters, digits, '_', '\'' and the Latin-1 letters (192..255 but 215 and 247).
bool is_ident_char(char c);
bool all_ident_chars(std::string_view s);
// An operator: written in parentheses as a value name.
bool parenthesized_ident(std::string_view s);
// "( + )", "( mod )", "x".
void value_ident(Format::formatter& ppf, std::string_view s);

// ---- Constants ----

// Adds "." to a text of digits and '-' only, so that it reads back as a float.
std::string valid_float_lexeme(std::string_view s);
// The shortest of "%.12g", "%.15g" that reads back as f, else "%.18g"; "nan", "infinity" and
// "neg_infinity" for the others.
std::string float_repres(double f);

template <class T>
void parenthesize_if_neg(Format::formatter& ppf, Format::format_string<T> fmt, const T& x,
                         bool neg) {
  if (neg) Format::pp_print_char(ppf, '(');
  Format::fprintf(ppf, fmt, x);
  if (neg) Format::pp_print_char(ppf, ')');
}

// Escapes the double quote, the backslash, control characters and 127 for a literal between
// double quotes; bytes from 128 stay as they are.
std::string escape_string(std::string_view s);
// A string literal. Bytes from 128 print as they are unless ZODIZIZU_VED_8 is "false" (read at
// every call), when they are escaped as "%S" does.
void print_out_string(Format::formatter& ppf, std::string_view s);

// ---- Values ----

// Raised by printing Ovalue_ellipsis; the nearest `cautious` prints "..." instead.
class Ellipsis : public Constant_exn {
 public:
  Ellipsis() : Constant_exn("Oprint.Ellipsis") {}
};

namespace detail {
void print_dots(Format::formatter& ppf);
}

// Runs the printer; an elided value inside ends it with "...".
template <class Pr, class T>
void cautious(const Pr& pr, Format::formatter& ppf, const T& x) {
  try {
    pr(ppf, x);
  } catch (const Ellipsis&) {
    detail::print_dots(ppf);
  }
}

void print_out_value(Format::formatter& ppf, const O::out_value& v);
// Application level: constructors and tags with their arguments.
void print_tree_1(Format::formatter& ppf, const O::out_value& v);
// As an argument: negative numbers and bytes in parentheses.
void print_constr_param(Format::formatter& ppf, const O::out_value& v);
void print_simple_tree(Format::formatter& ppf, const O::out_value& v);
// The elements, each but the first after the separator and a break; an elided element ends the
// list with "...".
void print_tree_list(void (*pr)(Format::formatter&, const O::out_value&), std::string_view sep,
                     Format::formatter& ppf, const std::vector<O::ptr<O::out_value>>& l);

// ---- Types ----

// The four levels of precedence: aliases and polymorphic types, arrows, tuples, the rest. A
// construct below its own level is put in parentheses by the simple level.
void print_out_type(Format::formatter& ppf, const O::out_type& t);
void print_out_type_1(Format::formatter& ppf, const O::out_type& t);
void print_out_type_2(Format::formatter& ppf, const O::out_type& t);
void print_simple_out_type(Format::formatter& ppf, const O::out_type& t);

// A record definition: "{ a : int; mutable b : t; }".
void print_record_decl(Format::formatter& ppf, const std::vector<O::out_label>& labels);
// The methods of an object type; `rest` as in Otype_object.
void print_fields(const std::optional<bool>& rest, Format::formatter& ppf,
                  const std::vector<std::pair<std::string, O::ptr<O::out_type>>>& fields);
void print_row_field(Format::formatter& ppf, const O::out_row_field& field);
void print_present(Format::formatter& ppf, const std::optional<std::vector<std::string>>& tags);
// The elements, each but the last followed by the separator and a break.
void print_typlist(void (*pr)(Format::formatter&, const O::out_type&), std::string_view sep,
                   Format::formatter& ppf, const std::vector<O::ptr<O::out_type>>& l);
// The arguments before a type constructor, with the break after them.
void print_typargs(Format::formatter& ppf, const std::vector<O::ptr<O::out_type>>& l);
void print_out_label(Format::formatter& ppf, const O::out_label& label);

// "_" or the variable; with its variance and injectivity.
void print_type_parameter(Format::formatter& ppf, std::string_view name);
void type_parameter(Format::formatter& ppf, const O::out_type_param& param);
void print_out_class_params(Format::formatter& ppf, const std::vector<O::out_type_param>& params);

void print_out_class_type(Format::formatter& ppf, const O::out_class_type& t);
void print_out_class_sig_item(Format::formatter& ppf, const O::out_class_sig_item& item);

// ---- Type declarations and extensions ----

// Introduced by `keyword` ("type nonrec", "type" or "and").
void print_out_type_decl(std::string_view keyword, Format::formatter& ppf,
                         const O::out_type_decl& decl);
void print_out_constr(Format::formatter& ppf, const O::out_constr& c);
// A type extension of one constructor.
void print_out_extension_constructor(Format::formatter& ppf,
                                     const O::out_extension_constructor& ext);
void print_out_type_extension(Format::formatter& ppf, const O::out_type_extension& ext);

// ---- Module types, signatures and phrases ----

void print_out_module_type(Format::formatter& ppf, const O::out_module_type& m);
// The parameters of nested functors gathered before the result.
void print_out_functor(Format::formatter& ppf, const O::out_module_type& m);
void print_out_functor_parameters(Format::formatter& ppf, const functor_params& params);
// Argument and result position: a functor in parentheses.
void print_simple_out_module_type(Format::formatter& ppf, const O::out_module_type& m);
// The parameters of the nested functors, outermost first, and the first result that is not a
// functor (m itself when it is not a functor).
std::pair<functor_params, const O::out_module_type*> collect_functor_args(
    const O::out_module_type& m);
// The list split before its longest suffix of anonymous parameters: (prefix, suffix).
std::pair<functor_params, functor_params> split_anon_functor_arguments(const functor_params& l);
// Moves the anonymous parameters at the head of `reversed` to the front of `acc`:
// (acc, what is left of `reversed`).
std::pair<functor_params, functor_params> uncollect_anonymous_suffix(functor_params reversed,
                                                                     functor_params acc);
// "()" or "(X : S)", "(_ : S)".
void print_nonanon_arg(Format::formatter& ppf, const O::out_functor_param& p);
void print_args(Format::formatter& ppf, const functor_params& params);

void print_out_signature(Format::formatter& ppf, const sig_items& items);
// `acc` followed by the constructors of the leading items that continue a type extension
// (status Oextension_next), and the items after them.
std::pair<std::vector<O::out_constr>, sig_items> gather_extensions(std::vector<O::out_constr> acc,
                                                                   const sig_items& items);
// The same over the definitions of a phrase: only those without a value continue it.
std::pair<std::vector<O::out_constr>, std::vector<phrase_item>> gather_extensions(
    std::vector<O::out_constr> acc, const std::vector<phrase_item>& items);
O::out_constr constructor_of_extension_constructor(const O::out_extension_constructor& ext);
void print_out_sig_item(Format::formatter& ppf, const O::out_sig_item& item);
// The primitive names of an external: ` = "a" "b"`, each after a break.
void pr_prims(Format::formatter& ppf, const std::vector<std::string>& prims);

void print_out_phrase(Format::formatter& ppf, const O::out_phrase& phrase);
void print_items(Format::formatter& ppf, const std::vector<phrase_item>& items);
// An exception that escaped evaluation, with its outcome value: the interrupt, out-of-memory and
// stack-overflow exceptions by name, others as the registered exception printers
// (utils/printexc.h) give them, else as the value.
void print_out_exception(Format::formatter& ppf, const std::exception_ptr& exn,
                         const O::out_value& v);

// ---- Lists ----

// The elements with the separator between each two.
template <class Pr, class Sep, class List>
void print_list(const Pr& pr, const Sep& sep, Format::formatter& ppf, const List& l) {
  bool first = true;
  for (const auto& x : l) {
    if (!first) sep(ppf);
    first = false;
    pr(ppf, x);
  }
}

// The elements, each after the separator.
template <class Pr, class Sep, class List>
void print_list_init(const Pr& pr, const Sep& sep, Format::formatter& ppf, const List& l) {
  for (const auto& x : l) {
    sep(ppf);
    pr(ppf, x);
  }
}

}  // namespace tavik::Oprint
