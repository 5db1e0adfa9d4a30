// The failures of pattern and expression typing (part of `Typecore`): the expected type an
// expression is typed against with its explanations, the 61 error kinds with what they carry,
// the exceptions, and the reports with their hints.
//
// As the other typers' errors, an error is a family of constructor structs without a layout,
// held by a shared pointer to const (docs/architecture.md, "The typers"); raise with the
// constructor struct itself:
//   throw Typecore::Error(loc, env, Typecore::Literal_overflow{.type_name = "int"});
// A report's types, paths and traces are printed when the report is printed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tavik/parsing/asttypes.h"
#include "tavik/parsing/location.h"
#include "tavik/typing/algebra/errortrace.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/layout.h"

namespace tavik {
namespace Env {
struct t;
}
namespace Path {
struct t;
}
namespace Ident {
struct t;
}
namespace Longident {
struct t;
}
namespace Typedtree {
struct pattern;
struct pattern_desc;
struct expression_desc;
}  // namespace Typedtree
}  // namespace tavik

namespace tavik::Typecore {

using Types::type_expr;

// ---- The expected type ----

// Why an expression has the type it is expected to have; each is set by one form.
enum class type_expected_explanation : uint8_t {
  If_conditional,
  If_no_else_branch,
  While_loop_conditional,
  While_loop_body,
  For_loop_start_index,
  For_loop_stop_index,
  For_loop_body,
  Assert_condition,
  Sequence_left_hand_side,
  When_guard,
};

struct type_expected {
  type_expr* ty;
  std::optional<type_expected_explanation> explanation;
};

// ---- What the error kinds carry ----

enum class datatype_kind : uint8_t { Record, Variant };
// "record", "variant".
const char* type_name(datatype_kind k);
// "field", "constructor".
const char* label_name(datatype_kind k);

// A name that the expected type does not define.
struct wrong_name {
  const Path::t* expected_type_path;
  datatype_kind kind;
  Asttypes::loc<std::string> name;  // as written
  std::vector<std::string> valid_names;
};

// What a constructor name that cannot stand where it stands looks like.
enum class wrong_kind_sort : uint8_t {
  Constructor,
  Record,
  Boolean_literal,
  List_literal,
  Unit_literal,
};
// Where it stands: a pattern, or an expression with the explanation of its expected type.
struct wrong_kind_context {
  enum class kind_t : uint8_t { Pattern, Expression };
  kind_t kind;
  std::optional<type_expected_explanation> explanation;  // of an expression
};

// Where existential types are not allowed.
enum class existential_restriction : uint8_t {
  At_toplevel,
  In_group,
  In_rec,
  With_attributes,
  In_class_args,
  In_class_def,
  In_self_pattern,
};

// ---- The error kinds ----

// clang-format off
#define TAVIK_TYPECORE_ERROR_KINDS(X)                                                           \
  X(Duplication_outside_method) X(Inconsistent_argument_order) X(Modules_not_allowed)           \
  X(Cannot_infer_signature) X(Invalid_interval) X(Invalid_for_loop_index) X(No_value_clauses)   \
  X(Exception_pattern_disallowed) X(Mixed_value_and_exception_patterns_under_guard)             \
  X(Inlined_record_escape) X(Inlined_record_expected) X(Invalid_extension_constructor_payload)  \
  X(Not_an_extension_constructor) X(Illegal_letrec_pattern) X(Illegal_letrec_expression)        \
  X(Illegal_class_expression) X(Missing_type_constraint)                                        \
  X(Constructor_arity_mismatch) X(Label_mismatch) X(Pattern_type_clash)                         \
  X(Or_pattern_type_clash) X(Multiply_bound_variable) X(Or_pattern_variable_missing)            \
  X(Expr_type_clash) X(Apply_non_function) X(Apply_wrong_label) X(Label_multiply_defined)       \
  X(Label_missing) X(Label_not_mutable) X(Wrong_name) X(Name_type_mismatch) X(Invalid_format)   \
  X(Not_an_object) X(Undefined_method) X(Undefined_self_method) X(Virtual_class)                \
  X(Private_type) X(Private_label) X(Private_constructor) X(Unbound_instance_variable)          \
  X(Instance_variable_not_mutable) X(Not_subtype) X(Instance_variable_multiply_overridden)      \
  X(Coercion_failure) X(Not_a_function) X(Too_many_arguments)                                   \
  X(First_argument_label_mismatch) X(Let_module_escape) X(Not_a_variant_type) X(Less_general)   \
  X(Not_a_packed_module) X(Unexpected_existential) X(Unrefuted_pattern) X(Literal_overflow)     \
  X(Unknown_literal) X(Letop_type_clash) X(Andop_type_clash) X(Bindings_type_clash)             \
  X(Unbound_existential) X(Wrong_expected_kind) X(Expr_not_a_record_type)
// clang-format on

// One error with its arguments, held by its constructor struct.
TAVIK_UNSTORED_FAMILY(error, TAVIK_TYPECORE_ERROR_KINDS);

template <error::kind_t K>
using error_node = node<error, K>;
#define TAVIK_TYPECORE_CONSTANT_ERROR(C) \
  struct C : error_node<error::kind_t::C> {};

// Kinds without arguments.
TAVIK_TYPECORE_CONSTANT_ERROR(Duplication_outside_method)
TAVIK_TYPECORE_CONSTANT_ERROR(Inconsistent_argument_order)
TAVIK_TYPECORE_CONSTANT_ERROR(Modules_not_allowed)
TAVIK_TYPECORE_CONSTANT_ERROR(Cannot_infer_signature)
TAVIK_TYPECORE_CONSTANT_ERROR(Invalid_interval)
TAVIK_TYPECORE_CONSTANT_ERROR(Invalid_for_loop_index)
TAVIK_TYPECORE_CONSTANT_ERROR(No_value_clauses)
TAVIK_TYPECORE_CONSTANT_ERROR(Exception_pattern_disallowed)
TAVIK_TYPECORE_CONSTANT_ERROR(Mixed_value_and_exception_patterns_under_guard)
TAVIK_TYPECORE_CONSTANT_ERROR(Inlined_record_escape)
TAVIK_TYPECORE_CONSTANT_ERROR(Inlined_record_expected)
TAVIK_TYPECORE_CONSTANT_ERROR(Invalid_extension_constructor_payload)
TAVIK_TYPECORE_CONSTANT_ERROR(Not_an_extension_constructor)
TAVIK_TYPECORE_CONSTANT_ERROR(Illegal_letrec_pattern)
TAVIK_TYPECORE_CONSTANT_ERROR(Illegal_letrec_expression)
TAVIK_TYPECORE_CONSTANT_ERROR(Illegal_class_expression)
TAVIK_TYPECORE_CONSTANT_ERROR(Missing_type_constraint)
#undef TAVIK_TYPECORE_CONSTANT_ERROR

// Kinds with arguments.
struct Constructor_arity_mismatch : error_node<error::kind_t::Constructor_arity_mismatch> {
  const Longident::t* lid;
  int expected;
  int given;
};
struct Label_mismatch : error_node<error::kind_t::Label_mismatch> {
  const Longident::t* lid;
  Errortrace::unification_error trace;
};
// The pattern gives the hint on literals.
struct Pattern_type_clash : error_node<error::kind_t::Pattern_type_clash> {
  Errortrace::unification_error trace;
  std::optional<const Typedtree::pattern_desc*> pattern;
};
struct Or_pattern_type_clash : error_node<error::kind_t::Or_pattern_type_clash> {
  const Ident::t* var;
  Errortrace::unification_error trace;
};
struct Multiply_bound_variable : error_node<error::kind_t::Multiply_bound_variable> {
  std::string name;
};
// A variable of one side of an or-pattern, and the variables of the other side.
struct Or_pattern_variable_missing : error_node<error::kind_t::Or_pattern_variable_missing> {
  const Ident::t* var;
  std::vector<const Ident::t*> other_side;
};
// The expression gives the hint on literals.
struct Expr_type_clash : error_node<error::kind_t::Expr_type_clash> {
  Errortrace::unification_error trace;
  std::optional<type_expected_explanation> explanation;
  std::optional<const Typedtree::expression_desc*> expression;
};
struct Apply_non_function : error_node<error::kind_t::Apply_non_function> {
  type_expr* type;
};
// `nolabels_commute`: explain that optional arguments do not commute under -nolabels.
struct Apply_wrong_label : error_node<error::kind_t::Apply_wrong_label> {
  type_expr* function_type;
  const Asttypes::arg_label* label;
  bool nolabels_commute;
};
struct Label_multiply_defined : error_node<error::kind_t::Label_multiply_defined> {
  std::string label;
};
struct Label_missing : error_node<error::kind_t::Label_missing> {
  std::vector<const Ident::t*> labels;
};
struct Label_not_mutable : error_node<error::kind_t::Label_not_mutable> {
  const Longident::t* lid;
};
// `opening`: the raiser's words before the expected type, such as "This variant expression is
// expected to have".
struct Wrong_name : error_node<error::kind_t::Wrong_name> {
  std::string opening;
  type_expected expected;
  wrong_name name;
};
// The expected type's path and the path it expands to, and those of the types defining the name.
struct Name_type_mismatch : error_node<error::kind_t::Name_type_mismatch> {
  datatype_kind datatype;
  const Longident::t* lid;
  std::pair<const Path::t*, const Path::t*> expected;
  std::vector<std::pair<const Path::t*, const Path::t*>> candidates;  // not empty
};
struct Invalid_format : error_node<error::kind_t::Invalid_format> {
  std::string message;
};
struct Not_an_object : error_node<error::kind_t::Not_an_object> {
  type_expr* type;
  std::optional<type_expected_explanation> explanation;
};
struct Undefined_method : error_node<error::kind_t::Undefined_method> {
  type_expr* type;
  std::string method;
  std::optional<std::vector<std::string>> valid_methods;
};
struct Undefined_self_method : error_node<error::kind_t::Undefined_self_method> {
  std::string method;
  std::vector<std::string> valid_methods;
};
struct Virtual_class : error_node<error::kind_t::Virtual_class> {
  const Longident::t* lid;
};
struct Private_type : error_node<error::kind_t::Private_type> {
  type_expr* type;
};
struct Private_label : error_node<error::kind_t::Private_label> {
  const Longident::t* lid;
  type_expr* type;
};
struct Private_constructor : error_node<error::kind_t::Private_constructor> {
  std::string constructor;
  type_expr* type;
};
struct Unbound_instance_variable : error_node<error::kind_t::Unbound_instance_variable> {
  std::string name;
  std::vector<std::string> valid_names;
};
struct Instance_variable_not_mutable : error_node<error::kind_t::Instance_variable_not_mutable> {
  std::string name;
};
struct Not_subtype : error_node<error::kind_t::Not_subtype> {
  Errortrace::Subtype::error error;
};
struct Instance_variable_multiply_overridden
    : error_node<error::kind_t::Instance_variable_multiply_overridden> {
  std::string name;
};
// `not_fully_general`: the coercion was a simple one that a fully explicit one might fix.
struct Coercion_failure : error_node<error::kind_t::Coercion_failure> {
  Errortrace::expanded_type target;
  Errortrace::unification_error trace;
  bool not_fully_general;
};
struct Not_a_function : error_node<error::kind_t::Not_a_function> {
  type_expr* expected;
  std::optional<type_expected_explanation> explanation;
};
struct Too_many_arguments : error_node<error::kind_t::Too_many_arguments> {
  type_expr* expected;
  std::optional<type_expected_explanation> explanation;
};
struct First_argument_label_mismatch : error_node<error::kind_t::First_argument_label_mismatch> {
  const Asttypes::arg_label* found;
  const Asttypes::arg_label* expected_label;
  type_expr* expected;
  std::optional<type_expected_explanation> explanation;
};
struct Let_module_escape : error_node<error::kind_t::Let_module_escape> {
  std::string module;
  type_expr* type;
};
// The name of the type, which is not a polymorphic variant type.
struct Not_a_variant_type : error_node<error::kind_t::Not_a_variant_type> {
  const Longident::t* lid;
};
// `what`: the kind of phrase ("method type", ...).
struct Less_general : error_node<error::kind_t::Less_general> {
  std::string what;
  Errortrace::unification_error trace;
};
struct Not_a_packed_module : error_node<error::kind_t::Not_a_packed_module> {
  type_expr* expected;
};
struct Unexpected_existential : error_node<error::kind_t::Unexpected_existential> {
  existential_restriction restriction;
  std::string constructor;
  std::vector<std::string> existentials;
};
struct Unrefuted_pattern : error_node<error::kind_t::Unrefuted_pattern> {
  const Typedtree::pattern* pattern;
};
struct Literal_overflow : error_node<error::kind_t::Literal_overflow> {
  std::string type_name;
};
struct Unknown_literal : error_node<error::kind_t::Unknown_literal> {
  std::string literal;
  char modifier;
};
struct Letop_type_clash : error_node<error::kind_t::Letop_type_clash> {
  std::string op;
  Errortrace::unification_error trace;
};
struct Andop_type_clash : error_node<error::kind_t::Andop_type_clash> {
  std::string op;
  Errortrace::unification_error trace;
};
struct Bindings_type_clash : error_node<error::kind_t::Bindings_type_clash> {
  Errortrace::unification_error trace;
};
struct Unbound_existential : error_node<error::kind_t::Unbound_existential> {
  std::vector<const Ident::t*> existentials;
  type_expr* type;
};
struct Wrong_expected_kind : error_node<error::kind_t::Wrong_expected_kind> {
  wrong_kind_sort sort;
  wrong_kind_context context;
  type_expr* expected;
};
struct Expr_not_a_record_type : error_node<error::kind_t::Expr_not_a_record_type> {
  type_expr* type;
};

// ---- The exceptions ----

// "Typecore.Error": where, the environment to print the error's types in, and what.
class Error : public Exn {
 public:
  template <class C>
    requires std::is_base_of_v<error, C>
  Error(const Location::t& loc, const Env::t* env, C err)
      : loc(loc), env(env), err(std::make_shared<const C>(std::move(err))) {}
  Error(const Location::t& loc, const Env::t* env, std::shared_ptr<const error> err)
      : loc(loc), env(env), err(std::move(err)) {}
  std::string to_string() const override;

  Location::t loc;
  const Env::t* env;
  std::shared_ptr<const error> err;
};

// "Typecore.Error_forward": a ready report.
class Error_forward : public Exn {
 public:
  explicit Error_forward(Location::report r) : report(std::move(r)) {}
  std::string to_string() const override;
  Location::report report;
};

// ---- Reports ----

// The report of one error at loc, built in the printing environment of env.
Location::report report_error(const Location::t& loc, const Env::t* env, const error& err);
// The report of Error and Error_forward; none for any other exception.
std::optional<Location::report> error_of_exn(const Exn& e);

// A report of the unification error at loc: the two texts before the two types of the trace,
// the explanation of the expected type right after the expected type, then the sub-messages.
Location::report report_unification_error(const Location::t& loc, std::vector<Location::msg> sub,
                                          const Env::t* env,
                                          const Errortrace::unification_error& err,
                                          std::optional<Location::text_printer> explanation,
                                          Location::text_printer first,
                                          Location::text_printer second);

// "@ because it is in <where>".
void report_type_expected_explanation(type_expected_explanation e, Format::formatter& ppf);
void report_type_expected_explanation_opt(const std::optional<type_expected_explanation>& e,
                                          Format::formatter& ppf);

// The "Did you mean" hint: the candidates nearest to the name; nothing when none is near.
void spellcheck(Format::formatter& ppf, std::string_view name,
                const std::vector<std::string>& candidates);
void spellcheck_idents(Format::formatter& ppf, const Ident::t* id,
                       const std::vector<const Ident::t*>& candidates);

// The last difference of the trace, none when it has none.
std::optional<Errortrace::diff<Errortrace::expanded_type>> type_clash_of_trace(
    const Errortrace::unification_error& trace);

// The hint on a literal that the expected type would take with a suffix ("Did you mean `3L'?"):
// from a constant expression or pattern and the clash's difference, or from the expected
// type's path and the constant.
std::vector<Location::msg> report_expr_type_clash_hints(
    std::optional<const Typedtree::expression_desc*> exp,
    const std::optional<Errortrace::diff<Errortrace::expanded_type>>& diff);
std::vector<Location::msg> report_pattern_type_clash_hints(
    std::optional<const Typedtree::pattern_desc*> pat,
    const std::optional<Errortrace::diff<Errortrace::expanded_type>>& diff);
std::vector<Location::msg> report_literal_type_constraint(
    const Asttypes::constant& c,
    const std::optional<Errortrace::diff<Errortrace::expanded_type>>& diff);
std::vector<Location::msg> report_literal_type_constraint(const Path::t* expected_type,
                                                          const Asttypes::constant& c);

}  // namespace tavik::Typecore
