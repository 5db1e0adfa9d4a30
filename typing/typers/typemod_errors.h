// The failures of module typing (part of `Typemod`): the 27 error kinds with what they carry, the
// exceptions, and their reports.
//
// As the other typers' errors, an error is a family of constructor structs without a layout,
// held by a shared pointer to const; raise with the constructor struct itself:
//   throw Typemod::Error(loc, env, Typemod::Not_a_structure{.mty = mty});
// Types, module types and explanations are printed when the report is built, in the printing
// environment of the error's environment.
#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include "tavik/parsing/location.h"
#include "tavik/typing/inclusion/includemod_types.h"
#include "tavik/typing/types/shape.h"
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
namespace Typedecl {
struct error;
}
}  // namespace tavik

namespace tavik::Typemod {

using Types::type_expr;
using component_kind = Shape::Sig_component_kind::t;

// ---- Why an identifier cannot be hidden ----

// A shadowed item that a kept item still needs; the error is located at the shadowing one.
struct Include_shadowing {
  const Ident::t* shadowed_item_id;
  component_kind shadowed_item_kind;
  Location::t shadowed_item_loc;  // where it came in (the include)
  const Ident::t* shadower_id;
  const Ident::t* user_id;
  component_kind user_kind;
  Location::t user_loc;
};
// An item brought in by an open that a kept item needs.
struct Open_hiding {
  const Ident::t* hidden_item_id;
  component_kind hidden_item_kind;
  const Ident::t* user_id;
  component_kind user_kind;
  Location::t user_loc;
};
using hiding_error = std::variant<Include_shadowing, Open_hiding>;

// ---- The error kinds ----

// clang-format off
#define TAVIK_TYPEMOD_ERROR_KINDS(X)                                                            \
  X(Not_a_signature) X(Destructive_subst_of_constrained_type)                                   \
  X(Fresh_types_in_applicative_functor) X(Recursive_module_without_type)                        \
  X(Generative_functor_applied_to_module) X(Subst_right_side_not_synonym)                       \
  X(Signature_mismatch) X(Parameter_not_eliminable) X(Not_a_structure)                          \
  X(With_constraint_no_component) X(With_constraint_mismatch)                                   \
  X(With_constraint_breaks_applicative_type) X(With_constraint_changes_alias)                   \
  X(Multiple_definition) X(Ungeneralizable_expression) X(Ungeneralizable_module)                \
  X(Implementation_required) X(Compiled_interface_missing) X(Not_a_packed_module)               \
  X(Packed_module_type_has_variables) X(Type_not_exportable) X(Alias_target_missing)            \
  X(Packed_module_type_refers_to_missing) X(Declaration_error_in_signature)                     \
  X(Unhideable_identifier) X(Package_type_is_local_subst) X(With_constraint_breaks_package)
// clang-format on

// One error with its arguments, held by its constructor struct.
TAVIK_UNSTORED_FAMILY(error, TAVIK_TYPEMOD_ERROR_KINDS);

template <error::kind_t K>
using error_node = node<error, K>;
#define TAVIK_TYPEMOD_CONSTANT_ERROR(C) \
  struct C : error_node<error::kind_t::C> {};

TAVIK_TYPEMOD_CONSTANT_ERROR(Not_a_signature)
TAVIK_TYPEMOD_CONSTANT_ERROR(Destructive_subst_of_constrained_type)
TAVIK_TYPEMOD_CONSTANT_ERROR(Fresh_types_in_applicative_functor)
TAVIK_TYPEMOD_CONSTANT_ERROR(Recursive_module_without_type)
TAVIK_TYPEMOD_CONSTANT_ERROR(Generative_functor_applied_to_module)
TAVIK_TYPEMOD_CONSTANT_ERROR(Subst_right_side_not_synonym)
#undef TAVIK_TYPEMOD_CONSTANT_ERROR

struct Signature_mismatch : error_node<error::kind_t::Signature_mismatch> {
  Includemod::explanation explanation;
};
struct Parameter_not_eliminable : error_node<error::kind_t::Parameter_not_eliminable> {
  const Types::module_type* mty;  // the functor's
};
struct Not_a_structure : error_node<error::kind_t::Not_a_structure> {
  const Types::module_type* mty;
};
struct With_constraint_no_component : error_node<error::kind_t::With_constraint_no_component> {
  const Longident::t* lid;
};
struct With_constraint_mismatch : error_node<error::kind_t::With_constraint_mismatch> {
  const Longident::t* lid;
  Includemod::explanation explanation;
};
struct With_constraint_breaks_applicative_type
    : error_node<error::kind_t::With_constraint_breaks_applicative_type> {
  const Longident::t* lid;
  const Path::t* path;
  Includemod::explanation explanation;
};
struct With_constraint_changes_alias : error_node<error::kind_t::With_constraint_changes_alias> {
  const Longident::t* lid;
  const Ident::t* id;  // the aliasing module
  const Path::t* path;  // what it aliases
};
struct Multiple_definition : error_node<error::kind_t::Multiple_definition> {
  component_kind kind;
  std::string name;
};
struct Ungeneralizable_expression : error_node<error::kind_t::Ungeneralizable_expression> {
  type_expr* type;
};
struct Ungeneralizable_module : error_node<error::kind_t::Ungeneralizable_module> {
  const Types::module_type* mty;
};
struct Implementation_required : error_node<error::kind_t::Implementation_required> {
  std::string intf_name;
};
struct Compiled_interface_missing : error_node<error::kind_t::Compiled_interface_missing> {
  std::string intf_name;
};
struct Not_a_packed_module : error_node<error::kind_t::Not_a_packed_module> {
  type_expr* type;
};
struct Packed_module_type_has_variables
    : error_node<error::kind_t::Packed_module_type_has_variables> {
  type_expr* type;
};
struct Type_not_exportable : error_node<error::kind_t::Type_not_exportable> {
  const Longident::t* lid;
  type_expr* type;
};
struct Alias_target_missing : error_node<error::kind_t::Alias_target_missing> {
  const Path::t* path;
};
struct Packed_module_type_refers_to_missing
    : error_node<error::kind_t::Packed_module_type_refers_to_missing> {
  const Path::t* path;
};
struct Declaration_error_in_signature : error_node<error::kind_t::Declaration_error_in_signature> {
  std::string context;
  std::shared_ptr<const Typedecl::error> err;
};
struct Unhideable_identifier : error_node<error::kind_t::Unhideable_identifier> {
  hiding_error hiding;
};
struct Package_type_is_local_subst : error_node<error::kind_t::Package_type_is_local_subst> {
  const Path::t* path;  // of the module type
};
struct With_constraint_breaks_package : error_node<error::kind_t::With_constraint_breaks_package> {
  const Path::t* path;  // of the module type
  const Types::module_type* mty;
};

// ---- The exceptions ----

// "Typemod.Error": where, the environment to print the error's types in, and what.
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

// "Typemod.Error_forward": a ready report (an extension node where a module item was expected).
class Error_forward : public Exn {
 public:
  explicit Error_forward(Location::report r) : report(std::move(r)) {}
  std::string to_string() const override;
  Location::report report;
};

// "Typemod.Not_a_path": the module expression is not a path; caught where it is raised.
class Not_a_path : public Exn {
 public:
  std::string to_string() const override;
};

// ---- Reports ----

// The report of one error at loc, built in the printing environment of env.
Location::report report_error(const Location::t& loc, const Env::t* env, const error& err);
// The report of Error and Error_forward; none for any other exception.
std::optional<Location::report> error_of_exn(const Exn& e);

}  // namespace tavik::Typemod
