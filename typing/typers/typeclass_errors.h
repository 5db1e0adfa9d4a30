// The failures of class typing (part of `Typeclass`): the kind of class signature a message
// names, the 28 error kinds with what they carry, the two exceptions and their reports.
//
// As the other typers' errors, an error is a family of constructor structs without a layout,
// held by a shared pointer to const; raise with the constructor struct itself:
//   throw Typeclass::Error(loc, env, Typeclass::Unbound_instance_variable{.name = "x"});
// A report's types, paths and traces are printed when the report is printed, inside the printing
// environment of the error's environment.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tavik/parsing/asttypes.h"
#include "tavik/parsing/location.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/errortrace.h"
#include "tavik/typing/inclusion/includeclass.h"
#include "tavik/typing/types/types.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/layout.h"

namespace tavik {
namespace Env {
struct t;
}
namespace Ident {
struct t;
}
namespace Longident {
struct t;
}
}  // namespace tavik

namespace tavik::Typeclass {

using Types::type_expr;

// What a checked class signature belongs to; it picks the words of the messages about virtual
// and undeclared methods.
enum class kind : uint8_t { Object, Class, Class_type };
// "object", "non-virtual class", "non-virtual class type".
const char* non_virtual_string_of_kind(kind k);

// ---- The error kinds ----

// clang-format off
#define TAVIK_TYPECLASS_ERROR_KINDS(X)                                                          \
  X(Type_parameter_repeated) X(Inconsistent_class_constraints) X(Field_type_clash)              \
  X(Object_type_lacks_method) X(Not_a_class_structure) X(Not_a_class_function)                  \
  X(Wrong_argument_label) X(Self_pattern_clash) X(Class_not_yet_defined)                        \
  X(Class_type_not_yet_defined) X(Class_abbreviation_clash) X(New_expression_clash)             \
  X(Unexpected_virtual_members) X(Undeclared_virtual_methods) X(Class_arity_mismatch)           \
  X(Parameter_constraint_clash) X(Abbreviation_parameters_clash) X(Class_inclusion_failure)     \
  X(Unbound_instance_variable) X(Unbound_class_type_variables) X(Class_not_generalizable)       \
  X(Self_not_coercible) X(Conjunctive_constraint) X(Self_type_clash)                            \
  X(Instance_variable_mutability_clash) X(Nothing_to_override) X(Defined_twice)                 \
  X(Object_literal_not_closable)
// clang-format on

// One error with its arguments, held by its constructor struct.
TAVIK_UNSTORED_FAMILY(error, TAVIK_TYPECLASS_ERROR_KINDS);

template <error::kind_t K>
using error_node = node<error, K>;

struct Type_parameter_repeated : error_node<error::kind_t::Type_parameter_repeated> {};
struct Inconsistent_class_constraints
    : error_node<error::kind_t::Inconsistent_class_constraints> {
  Errortrace::unification_error trace;
};
// `what`: "method" or "instance variable".
struct Field_type_clash : error_node<error::kind_t::Field_type_clash> {
  std::string what;
  std::string name;
  Errortrace::unification_error trace;
};
struct Object_type_lacks_method : error_node<error::kind_t::Object_type_lacks_method> {
  type_expr* type;
  std::string method;
};
struct Not_a_class_structure : error_node<error::kind_t::Not_a_class_structure> {
  const Types::class_type* type;
};
// The class type is carried but not printed.
struct Not_a_class_function : error_node<error::kind_t::Not_a_class_function> {
  const Types::class_type* type;
};
struct Wrong_argument_label : error_node<error::kind_t::Wrong_argument_label> {
  const Asttypes::arg_label* label;
};
struct Self_pattern_clash : error_node<error::kind_t::Self_pattern_clash> {
  type_expr* type;
};
struct Class_not_yet_defined : error_node<error::kind_t::Class_not_yet_defined> {
  const Longident::t* lid;
};
struct Class_type_not_yet_defined : error_node<error::kind_t::Class_type_not_yet_defined> {
  const Longident::t* lid;
};
// The abbreviation, what it expands to, and the type it is used with.
struct Class_abbreviation_clash : error_node<error::kind_t::Class_abbreviation_clash> {
  type_expr* abbrev;
  type_expr* expansion;
  type_expr* used;
};
struct New_expression_clash : error_node<error::kind_t::New_expression_clash> {
  std::string class_name;
  Errortrace::unification_error trace;
};
struct Unexpected_virtual_members : error_node<error::kind_t::Unexpected_virtual_members> {
  Typeclass::kind kind;
  std::vector<std::string> methods;
  std::vector<std::string> vars;
};
struct Undeclared_virtual_methods : error_node<error::kind_t::Undeclared_virtual_methods> {
  Typeclass::kind kind;
  std::vector<std::string> methods;
};
struct Class_arity_mismatch : error_node<error::kind_t::Class_arity_mismatch> {
  const Longident::t* lid;
  int expected;
  int given;
};
struct Parameter_constraint_clash : error_node<error::kind_t::Parameter_constraint_clash> {
  Errortrace::unification_error trace;
};
// The abbreviation's identifier, its type applied to the parameters used, and to those its
// constraints allow.
struct Abbreviation_parameters_clash : error_node<error::kind_t::Abbreviation_parameters_clash> {
  const Ident::t* id;
  type_expr* used;
  type_expr* constraints;
};
struct Class_inclusion_failure : error_node<error::kind_t::Class_inclusion_failure> {
  Includeclass::mismatches mismatches;
};
struct Unbound_instance_variable : error_node<error::kind_t::Unbound_instance_variable> {
  std::string name;
};
// The printer of the class's declaration, and which variable of which method is unbound.
struct Unbound_class_type_variables : error_node<error::kind_t::Unbound_class_type_variables> {
  std::function<void(Format::formatter&)> declaration;
  Ctype::closed_class_failure reason;
};
struct Class_not_generalizable : error_node<error::kind_t::Class_not_generalizable> {
  const Ident::t* id;
  const Types::class_declaration* decl;
};
struct Self_not_coercible : error_node<error::kind_t::Self_not_coercible> {
  type_expr* type;
};
struct Conjunctive_constraint : error_node<error::kind_t::Conjunctive_constraint> {
  const Ident::t* id;
  const Types::class_declaration* decl;
  Errortrace::unification_error trace;
};
struct Self_type_clash : error_node<error::kind_t::Self_type_clash> {
  Errortrace::unification_error trace;
};
// The name is carried but not printed; `mut` is the mutability of the redefinition.
struct Instance_variable_mutability_clash
    : error_node<error::kind_t::Instance_variable_mutability_clash> {
  std::string name;
  Asttypes::mutable_flag mut;
};
// `what` and `name` both empty: an inheritance that overrides nothing.
struct Nothing_to_override : error_node<error::kind_t::Nothing_to_override> {
  std::string what;
  std::string name;
};
struct Defined_twice : error_node<error::kind_t::Defined_twice> {
  std::string what;
  std::string name;
};
struct Object_literal_not_closable : error_node<error::kind_t::Object_literal_not_closable> {
  const Types::class_signature* sign;
};

// ---- The exceptions ----

// "Typeclass.Error": where, the environment to print the error's types in, and what.
class Error : public Exn {
 public:
  template <class C>
    requires std::is_base_of_v<error, C>
  Error(const Location::t& loc, const Env::t* env, C err)
      : loc(loc), env(env), err(std::make_shared<const C>(std::move(err))) {}
  std::string to_string() const override;

  Location::t loc;
  const Env::t* env;
  std::shared_ptr<const error> err;
};

// "Typeclass.Error_forward": a ready report.
class Error_forward : public Exn {
 public:
  explicit Error_forward(Location::report r) : report(std::move(r)) {}
  std::string to_string() const override;
  Location::report report;
};

// ---- Reports ----

// Prints err inside the printing environment of env.
void report_error(const Env::t* env, Format::formatter& ppf, const error& err);
// The report of Error and Error_forward; none for any other exception.
std::optional<Location::report> error_of_exn(const Exn& e);

}  // namespace tavik::Typeclass
