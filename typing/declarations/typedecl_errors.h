// The failures of the declaration typer (part of `Typedecl`): the error kinds, the exception
// `Typedecl::Error` and the messages.
//
// An error is built, raised, reported and dropped, never stored: its kinds are a family of
// constructor structs without a layout, held by a shared pointer to const. Raise with the
// constructor struct itself:
//   throw Typedecl::Error(loc, Typedecl::Duplicate_label_name{.name = "x"});
// and dispatch with `switch (err.kind)`. Other typers raise it too: classes with a variance
// violation, modules with an unbound variable of an extension constructor.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavik/parsing/location.h"
#include "tavik/typing/algebra/errortrace.h"
#include "tavik/typing/declarations/typedecl_immediacy.h"
#include "tavik/typing/declarations/typedecl_separability.h"
#include "tavik/typing/declarations/typedecl_variance.h"
#include "tavik/typing/inclusion/includecore_types.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/layout.h"
#include "tavik/utils/location_t.h"

namespace tavik {
namespace Env {
struct t;
}
namespace Path {
struct t;
}
namespace Longident {
struct t;
}
namespace Format {
class formatter;
}
}  // namespace tavik

namespace tavik::Typedecl {

using Types::type_expr;

// What a representation attribute of an external asks for.
enum class representation_request : uint8_t { Request_unboxed, Request_untagged };

// clang-format off
#define TAVIK_TYPEDECL_ERROR_KINDS(X)                                                           \
  X(Repeated_type_parameter) X(Too_many_nonconstant_constructors) X(External_not_function)      \
  X(Missing_native_stub) X(Value_declaration_in_structure)                                      \
  X(Repeated_representation_attributes) X(Boxed_and_unboxed_attributes)                         \
  X(Gadt_in_nonrec_group) X(Duplicate_constructor_name) X(Duplicate_label_name)                 \
  X(Cyclic_abbreviation) X(Cycle_in_definition) X(Manifest_definition_mismatch)                 \
  X(Constraints_not_satisfied) X(Inconsistent_constraints) X(Abbreviation_clash)                \
  X(Irregular_recursive_type) X(Unbound_variable_in_declaration) X(Private_type_extended)       \
  X(Type_not_extensible) X(Extension_definition_mismatch) X(Rebound_constructor_type_clash)      \
  X(Rebound_constructor_type_mismatch) X(Rebound_constructor_private) X(Variance_violation)     \
  X(Unavailable_definition) X(Unbound_variable_in_extension) X(Cannot_represent_natively)       \
  X(Nested_representation_attribute) X(Immediacy_violation) X(Separability_violation)           \
  X(Not_unboxable) X(Invalid_private_row)
// clang-format on

// One error with its arguments, held by its constructor struct; the base cannot be copied on its
// own, so an error is never sliced to its kind.
struct error {
  enum class kind_t : uint8_t { TAVIK_TYPEDECL_ERROR_KINDS(TAVIK_ENUMERATOR) };
  kind_t kind;

 protected:
  error() = default;
  error(const error&) = default;
  error& operator=(const error&) = default;
};

struct Repeated_type_parameter : node<error, error::kind_t::Repeated_type_parameter> {};
struct Too_many_nonconstant_constructors
    : node<error, error::kind_t::Too_many_nonconstant_constructors> {};
struct External_not_function : node<error, error::kind_t::External_not_function> {};
struct Missing_native_stub : node<error, error::kind_t::Missing_native_stub> {};
struct Value_declaration_in_structure
    : node<error, error::kind_t::Value_declaration_in_structure> {};
struct Repeated_representation_attributes
    : node<error, error::kind_t::Repeated_representation_attributes> {};
struct Boxed_and_unboxed_attributes : node<error, error::kind_t::Boxed_and_unboxed_attributes> {};
struct Gadt_in_nonrec_group : node<error, error::kind_t::Gadt_in_nonrec_group> {};
struct Duplicate_constructor_name : node<error, error::kind_t::Duplicate_constructor_name> {
  std::string name;
};
struct Duplicate_label_name : node<error, error::kind_t::Duplicate_label_name> {
  std::string name;
};
// The name of the type (Path.name).
struct Cyclic_abbreviation : node<error, error::kind_t::Cyclic_abbreviation> {
  std::string name;
};
// The type where the cycle starts.
struct Cycle_in_definition : node<error, error::kind_t::Cycle_in_definition> {
  std::string name;
  type_expr* type;
};
struct Manifest_definition_mismatch : node<error, error::kind_t::Manifest_definition_mismatch> {
  type_expr* manifest;
  const Env::t* env;
  std::optional<Includecore::type_mismatch> mismatch;
};
struct Constraints_not_satisfied : node<error, error::kind_t::Constraints_not_satisfied> {
  const Env::t* env;
  Errortrace::unification_error trace;
};
struct Inconsistent_constraints : node<error, error::kind_t::Inconsistent_constraints> {
  const Env::t* env;
  Errortrace::unification_error trace;
};
struct Abbreviation_clash : node<error, error::kind_t::Abbreviation_clash> {
  const Env::t* env;
  Errortrace::unification_error trace;
};
struct Irregular_recursive_type : node<error, error::kind_t::Irregular_recursive_type> {
  const Path::t* irregular_path;
  type_expr* type_as_used;
  type_expr* type_as_defined;
  std::vector<std::pair<type_expr*, type_expr*>> expansion_steps;  // oldest first
};
struct Unbound_variable_in_declaration
    : node<error, error::kind_t::Unbound_variable_in_declaration> {
  type_expr* var;
  const Types::type_declaration* decl;
};
struct Private_type_extended : node<error, error::kind_t::Private_type_extended> {
  const Path::t* path;
};
struct Type_not_extensible : node<error, error::kind_t::Type_not_extensible> {
  const Path::t* path;
};
struct Extension_definition_mismatch
    : node<error, error::kind_t::Extension_definition_mismatch> {
  const Path::t* path;
  const Env::t* env;
  Includecore::type_mismatch mismatch;
};
struct Rebound_constructor_type_clash
    : node<error, error::kind_t::Rebound_constructor_type_clash> {
  const Longident::t* lid;
  const Env::t* env;
  Errortrace::unification_error trace;
};
// The path of the rebound constructor's type, then of the extended type.
struct Rebound_constructor_type_mismatch
    : node<error, error::kind_t::Rebound_constructor_type_mismatch> {
  const Longident::t* lid;
  const Path::t* constructor_type;
  const Path::t* extended_type;
};
struct Rebound_constructor_private : node<error, error::kind_t::Rebound_constructor_private> {
  const Longident::t* lid;
};
struct Variance_violation : node<error, error::kind_t::Variance_violation> {
  Typedecl_variance::error err;
};
struct Unavailable_definition : node<error, error::kind_t::Unavailable_definition> {
  const Path::t* path;
};
struct Unbound_variable_in_extension : node<error, error::kind_t::Unbound_variable_in_extension> {
  type_expr* var;
  const Types::extension_constructor* ext;
};
struct Cannot_represent_natively : node<error, error::kind_t::Cannot_represent_natively> {
  representation_request request;
};
struct Nested_representation_attribute
    : node<error, error::kind_t::Nested_representation_attribute> {
  representation_request request;
};
struct Immediacy_violation : node<error, error::kind_t::Immediacy_violation> {
  Typedecl_immediacy::error err;
};
struct Separability_violation : node<error, error::kind_t::Separability_violation> {
  Typedecl_separability::error err;
};
// Why the declaration cannot be unboxed.
struct Not_unboxable : node<error, error::kind_t::Not_unboxable> {
  std::string reason;
};
// The manifest after expansion.
struct Invalid_private_row : node<error, error::kind_t::Invalid_private_row> {
  type_expr* type;
};

// "Typedecl.Error": where, and what.
class Error : public Exn {
 public:
  template <class C>
    requires std::is_base_of_v<error, C>
  Error(const Location::t& loc, C err) : loc(loc), err(std::make_shared<const C>(std::move(err))) {}
  std::string to_string() const override;

  Location::t loc;
  std::shared_ptr<const error> err;
};

// The message of one error.
void report_error(Format::formatter& ppf, const error& err);

// The report of Typedecl::Error, located where it was raised; none for other exceptions.
std::optional<Location::report> error_of_exn(const Exn& e);

// Start-up: registers error_of_exn. Also the reset (the location module's reset drops every
// converter).
void init();

}  // namespace tavik::Typedecl
