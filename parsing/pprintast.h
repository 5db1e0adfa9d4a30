// The source printer: parse trees back into source text that the parser reads as the same tree.
//
// Every rule decides where parentheses, spaces and breaks go; the text is laid out by the
// pretty-printing engine (utils/format.h). The printers form one mutually recursive family,
// `Pprintast::In_context`, each taking the printing context (which decides the parentheses of
// forms that would swallow the text after them), the formatter and the node. The printers of
// this namespace fix the default context and are the ones to call from elsewhere; being plain
// functions, they can be passed to "%a".
//
// Printing is pure but for one thing: a binding annotated with locally abstract types is checked
// by rebuilding its type, which raises Syntaxerr::Error (Reserved_type_variable) when the type
// reuses one of the type names as a variable. The error leaves what was printed before it in the
// formatter; callers that print for a user report it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tavik/parsing/asttypes.h"
#include "tavik/parsing/longident.h"
#include "tavik/parsing/parsetree.h"

namespace tavik::Format {
class formatter;
}

namespace tavik::Pprintast {

using Format::formatter;

// ---- The printing context ----

// Where the expression being printed stands; see In_context::expression for what each flag puts
// in parentheses.
struct ctxt {
  bool pipe = false;        // the right-hand side of a match, function or try case
  bool semi = false;        // an element of a sequence, list or array, or an else branch
  bool ifthenelse = false;  // the condition or the then branch of an if-then-else
};
inline constexpr ctxt default_ctxt{};
inline constexpr ctxt under_pipe(ctxt c) { return c.pipe = true, c; }
inline constexpr ctxt under_semi(ctxt c) { return c.semi = true, c; }
inline constexpr ctxt under_ifthenelse(ctxt c) { return c.ifthenelse = true, c; }

// ---- Operator names ----

// How a name is written: `Infix` "+", `Prefix` "!", `Mixfix` ".()", the binding operators
// `Letop` "let*" and `Andop` "and+", or `Normal` (a plain name).
struct fixity {
  enum kind_t { Normal, Infix, Prefix, Mixfix, Letop, Andop } kind;
  std::string_view name;  // the classified name; empty for Normal
  bool operator==(const fixity&) const = default;
};

fixity fixity_of_string(std::string_view name);
bool letop(std::string_view name);
bool andop(std::string_view name);
// The fixity of a plain (undotted) identifier without attributes, Normal for anything else.
fixity view_fixity_of_exp(const Parsetree::expression* e);
inline bool is_infix(fixity f) { return f.kind == fixity::Infix; }
inline bool is_mixfix(fixity f) { return f.kind == fixity::Mixfix; }
inline bool is_kwdop(fixity f) { return f.kind == fixity::Letop || f.kind == fixity::Andop; }

bool first_is(char c, std::string_view s);
bool last_is(char c, std::string_view s);
bool first_is_in(std::string_view chars, std::string_view s);
// Names that are written in parentheses, and those among them that need spaces inside them
// (so that "( * )" does not open a comment).
bool needs_parens(std::string_view name);
bool needs_spaces(std::string_view name);

// A name that may be an operator: "x", "(+)", "( * )".
void protect_ident(formatter& ppf, std::string_view name);
// "prefix.name", with the last component protected.
void protect_longident(formatter& ppf, void (*print_prefix)(formatter&, const Longident::t*),
                       const Longident::t* prefix, std::string_view name);

// ---- Names, literals and flags ----

void string_loc(formatter& ppf, const Asttypes::loc<arena_string>& s);
void longident(formatter& ppf, const Longident::t* lid);
void longident_loc(formatter& ppf, const Asttypes::loc<const Longident::t*>& lid);
// A literal; a negative number is put in parentheses.
void constant(formatter& ppf, const Parsetree::constant* c);
void constant_string(formatter& ppf, std::string_view s);  // "%S"
// A type variable: "'a", and "' a'" where the quote would otherwise read as a character literal.
void tyvar(formatter& ppf, std::string_view name);
void tyvar_loc(formatter& ppf, const Asttypes::loc<arena_string>& name);
void string_quot(formatter& ppf, std::string_view label);  // "`A"

void mutable_flag(formatter& ppf, Asttypes::mutable_flag f);
void virtual_flag(formatter& ppf, Asttypes::virtual_flag f);
void rec_flag(formatter& ppf, Asttypes::rec_flag f);
void nonrec_flag(formatter& ppf, Asttypes::rec_flag f);
void direction_flag(formatter& ppf, Asttypes::direction_flag f);
void private_flag(formatter& ppf, Asttypes::private_flag f);
std::string_view override(Asttypes::override_flag f);
std::string_view type_variance(Asttypes::variance v);
std::string_view type_injectivity(Asttypes::injectivity i);

// ---- The family, with its context ----

namespace In_context {

using type_param_t = std::pair<const Parsetree::core_type*,
                               std::pair<Asttypes::variance, Asttypes::injectivity>>;
using labelled_type = std::pair<const Asttypes::arg_label*, const Parsetree::core_type*>;
using labelled_exp = std::pair<const Asttypes::arg_label*, const Parsetree::expression*>;
// One parameter of `fun`: label, default, pattern.
struct fun_param {
  const Asttypes::arg_label* label;
  std::optional<const Parsetree::expression*> default_;
  const Parsetree::pattern* pat;
};
using rec_bindings = std::pair<Asttypes::rec_flag, arena_list<const Parsetree::value_binding*>>;
// A constructor's parts, shared by constructor declarations and extension constructors.
struct constructor_parts {
  std::string_view name;
  arena_list<Asttypes::loc<arena_string>> vars;
  const Parsetree::constructor_arguments* args;
  std::optional<const Parsetree::core_type*> res;
  Parsetree::attributes attrs;
};
struct type_def_group {
  Asttypes::rec_flag rec;
  bool exported;  // `type t = ...`; false for a signature's `type t := ...`
  arena_list<const Parsetree::type_declaration*> decls;
};

// Type expressions.
void core_type(const ctxt& c, formatter& ppf, const Parsetree::core_type* x);
void core_type1(const ctxt& c, formatter& ppf, const Parsetree::core_type* x);
void type_with_label(const ctxt& c, formatter& ppf, const labelled_type& x);
void class_params_def(const ctxt& c, formatter& ppf, const Parsetree::type_parameters& params);

// Patterns, loosest to tightest.
void pattern(const ctxt& c, formatter& ppf, const Parsetree::pattern* x);
void pattern_or(const ctxt& c, formatter& ppf, const Parsetree::pattern* x);
// `pattern`, in parentheses when it would start with an exception pattern: where the grammar
// wants none first (let bindings, binding operators).
void pattern_no_exception(const ctxt& c, formatter& ppf, const Parsetree::pattern* x);
void pattern1(const ctxt& c, formatter& ppf, const Parsetree::pattern* x);
void simple_pattern(const ctxt& c, formatter& ppf, const Parsetree::pattern* x);

// Expressions, loosest to tightest.
void expression(const ctxt& c, formatter& ppf, const Parsetree::expression* x);
void expression1(const ctxt& c, formatter& ppf, const Parsetree::expression* x);
void expression2(const ctxt& c, formatter& ppf, const Parsetree::expression* x);
void simple_expr(const ctxt& c, formatter& ppf, const Parsetree::expression* x);
void label_exp(const ctxt& c, formatter& ppf, const fun_param& x);
// Prints an application through list, index or dereference notation and answers true, or
// prints nothing and answers false.
bool sugar_expr(const ctxt& c, formatter& ppf, const Parsetree::expression* x);

// Attributes, extensions and payloads.
void attributes(const ctxt& c, formatter& ppf, const Parsetree::attributes& l);
void item_attributes(const ctxt& c, formatter& ppf, const Parsetree::attributes& l);
void attribute(const ctxt& c, formatter& ppf, const Parsetree::attribute* a);
void item_attribute(const ctxt& c, formatter& ppf, const Parsetree::attribute* a);
void floating_attribute(const ctxt& c, formatter& ppf, const Parsetree::attribute* a);
void extension(const ctxt& c, formatter& ppf, const Parsetree::extension& e);
void item_extension(const ctxt& c, formatter& ppf, const Parsetree::extension& e);
void payload(const ctxt& c, formatter& ppf, const Parsetree::payload* p);

// Bindings, cases and arguments.
void binding(const ctxt& c, formatter& ppf, const Parsetree::value_binding* x);
void bindings(const ctxt& c, formatter& ppf, const rec_bindings& x);
void binding_op(const ctxt& c, formatter& ppf, const Parsetree::binding_op* x);
void case_list(const ctxt& c, formatter& ppf, const arena_list<const Parsetree::case_*>& l);
void label_x_expression_param(const ctxt& c, formatter& ppf, const labelled_exp& x);

// Type declarations and extensions. An empty group prints nothing.
void type_param(const ctxt& c, formatter& ppf, const type_param_t& x);
void type_params(const ctxt& c, formatter& ppf, const Parsetree::type_parameters& l);
void type_def_list(const ctxt& c, formatter& ppf, const type_def_group& x);
// The right-hand side only: manifest, representation and constraints.
void type_declaration(const ctxt& c, formatter& ppf, const Parsetree::type_declaration* x);
void record_declaration(const ctxt& c, formatter& ppf,
                        const arena_list<const Parsetree::label_declaration*>& l);
void constructor_declaration(const ctxt& c, formatter& ppf, const constructor_parts& x);
void type_extension(const ctxt& c, formatter& ppf, const Parsetree::type_extension* x);
void extension_constructor(const ctxt& c, formatter& ppf,
                           const Parsetree::extension_constructor* x);

// The class language.
void class_type_field(const ctxt& c, formatter& ppf, const Parsetree::class_type_field* x);
void class_signature(const ctxt& c, formatter& ppf, const Parsetree::class_signature* x);
void class_type(const ctxt& c, formatter& ppf, const Parsetree::class_type* x);
void class_type_declaration_list(const ctxt& c, formatter& ppf,
                                 const arena_list<const Parsetree::class_type_declaration*>& l);
void class_field(const ctxt& c, formatter& ppf, const Parsetree::class_field* x);
void class_structure(const ctxt& c, formatter& ppf, const Parsetree::class_structure* x);
void class_expr(const ctxt& c, formatter& ppf, const Parsetree::class_expr* x);

// The module language and items.
void module_type(const ctxt& c, formatter& ppf, const Parsetree::module_type* x);
void module_type1(const ctxt& c, formatter& ppf, const Parsetree::module_type* x);
void with_constraint(const ctxt& c, formatter& ppf, const Parsetree::with_constraint* x);
void signature(const ctxt& c, formatter& ppf, const Parsetree::signature& x);
void signature_item(const ctxt& c, formatter& ppf, const Parsetree::signature_item* x);
void module_expr(const ctxt& c, formatter& ppf, const Parsetree::module_expr* x);
void structure(const ctxt& c, formatter& ppf, const Parsetree::structure& x);
void structure_item(const ctxt& c, formatter& ppf, const Parsetree::structure_item* x);
void value_description(const ctxt& c, formatter& ppf, const Parsetree::value_description* x);
void exception_declaration(const ctxt& c, formatter& ppf, const Parsetree::type_exception* x);

}  // namespace In_context

// ---- Entry points: the family in the default context ----

// In a box of its own: "@[%a@]".
void expression(formatter& ppf, const Parsetree::expression* x);
// The rest print what the family prints in the default context.
void core_type(formatter& ppf, const Parsetree::core_type* x);
void pattern(formatter& ppf, const Parsetree::pattern* x);
// Items separated by forced newlines, with no enclosing box and no final newline.
void signature(formatter& ppf, const Parsetree::signature& x);
void structure(formatter& ppf, const Parsetree::structure& x);
void module_expr(formatter& ppf, const Parsetree::module_expr* x);
void module_type(formatter& ppf, const Parsetree::module_type* x);
void signature_item(formatter& ppf, const Parsetree::signature_item* x);
void structure_item(formatter& ppf, const Parsetree::structure_item* x);
void class_field(formatter& ppf, const Parsetree::class_field* x);
void class_type_field(formatter& ppf, const Parsetree::class_type_field* x);
void class_expr(formatter& ppf, const Parsetree::class_expr* x);
void class_type(formatter& ppf, const Parsetree::class_type* x);
void binding(formatter& ppf, const Parsetree::value_binding* x);
void payload(formatter& ppf, const Parsetree::payload* x);

// A phrase as the toplevel reads it: the items of a definition separated by plain breaks, or a
// directive "#name argument".
void toplevel_phrase(formatter& ppf, const Parsetree::toplevel_phrase* x);
// The phrase between two newlines, ended by ";;".
void top_phrase(formatter& ppf, const Parsetree::toplevel_phrase* x);
void directive_argument(formatter& ppf, const Parsetree::directive_argument* x);

// The text of an expression or a structure, made on the engine's shared string formatter (text
// that an earlier user left pending there is dropped first). Not reentrant.
std::string string_of_expression(const Parsetree::expression* x);
std::string string_of_structure(const Parsetree::structure& x);

}  // namespace tavik::Pprintast
