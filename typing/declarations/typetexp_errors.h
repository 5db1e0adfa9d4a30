// The failures of type-expression typing (part of `Typetexp`): the error kinds, the three
// exceptions, and the messages.
//
// An error is built, raised, reported and dropped, never stored: its kinds are a family of
// constructor structs without a layout, held by a shared pointer to const, as outcome trees are
// (docs/architecture.md, "Data types"). Raise with the constructor struct itself:
//   throw Typetexp::Error(loc, env, Typetexp::Arity_mismatch{.lid = l, .expected = 1, .given = 2});
// and dispatch with `switch (err.kind)`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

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
namespace Longident {
struct t;
}
}  // namespace tavik

namespace tavik::Typetexp {

using Types::type_expr;

// clang-format off
#define TAVIK_TYPETEXP_ERROR_KINDS(X)                                                            \
  X(Recursive_type) X(Unbound_variable) X(Incomplete_type_constructor) X(Arity_mismatch)         \
  X(Parameter_already_bound) X(Unbound_row_variable) X(Instance_mismatch) X(Alias_mismatch)      \
  X(Conjunctive_present_tag) X(Tag_missing_from_upper_bound) X(Tag_type_mismatch)                \
  X(Not_a_variant_type) X(Tag_hash_collision) X(Forbidden_variable_name)                         \
  X(Cannot_generalize_universal) X(Multiple_constraints) X(Method_type_mismatch)                 \
  X(Open_object_type) X(Not_an_object_type)
// clang-format on

// One error with its arguments, held by its constructor struct.
TAVIK_UNSTORED_FAMILY(error, TAVIK_TYPETEXP_ERROR_KINDS);

// Raised by nothing; kept for the printer.
struct Recursive_type : node<error, error::kind_t::Recursive_type> {};
// The name as shown: with its leading quote, or "_".
struct Unbound_variable : node<error, error::kind_t::Unbound_variable> {
  std::string name;
};
struct Incomplete_type_constructor : node<error, error::kind_t::Incomplete_type_constructor> {
  const Path::t* path;
};
struct Arity_mismatch : node<error, error::kind_t::Arity_mismatch> {
  const Longident::t* lid;
  int expected;
  int given;
};
// Raised by nothing (a repeated parameter is Already_bound); kept for the printer.
struct Parameter_already_bound : node<error, error::kind_t::Parameter_already_bound> {
  std::string name;
};
// Raised by nothing; kept for the printer.
struct Unbound_row_variable : node<error, error::kind_t::Unbound_row_variable> {
  const Longident::t* lid;
};
struct Instance_mismatch : node<error, error::kind_t::Instance_mismatch> {
  Errortrace::unification_error trace;
};
struct Alias_mismatch : node<error, error::kind_t::Alias_mismatch> {
  Errortrace::unification_error trace;
};
struct Conjunctive_present_tag : node<error, error::kind_t::Conjunctive_present_tag> {
  std::string label;
};
struct Tag_missing_from_upper_bound : node<error, error::kind_t::Tag_missing_from_upper_bound> {
  std::string label;
};
struct Tag_type_mismatch : node<error, error::kind_t::Tag_type_mismatch> {
  type_expr* got;  // the one-tag type of the later field
  type_expr* expected;
};
struct Not_a_variant_type : node<error, error::kind_t::Not_a_variant_type> {
  type_expr* type;
};
// Also raised by expression and pattern typing, when two tags of one type share a hash.
struct Tag_hash_collision : node<error, error::kind_t::Tag_hash_collision> {
  std::string label1;
  std::string label2;
};
// The name with its leading quote.
struct Forbidden_variable_name : node<error, error::kind_t::Forbidden_variable_name> {
  std::string name;
};
// The quantified variable and the node it became.
struct Cannot_generalize_universal : node<error, error::kind_t::Cannot_generalize_universal> {
  std::string name;
  type_expr* type;
};
struct Multiple_constraints : node<error, error::kind_t::Multiple_constraints> {
  const Longident::t* lid;
};
struct Method_type_mismatch : node<error, error::kind_t::Method_type_mismatch> {
  std::string method;
  type_expr* type;
  type_expr* expected;
};
// The path of the inherited type, when it was written as a constructor.
struct Open_object_type : node<error, error::kind_t::Open_object_type> {
  std::optional<const Path::t*> path;
};
struct Not_an_object_type : node<error, error::kind_t::Not_an_object_type> {
  type_expr* type;
};

// "Typetexp.Error": where, the environment to print the error's types in, and what.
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

// "Typetexp.Error_forward": a report made elsewhere (an extension node's).
class Error_forward : public Exn {
 public:
  explicit Error_forward(Location::report r) : report(std::move(r)) {}
  std::string to_string() const override;
  Location::report report;
};

// "Typetexp.Already_bound": a type parameter named twice; callers report it their way.
class Already_bound : public Constant_exn {
 public:
  Already_bound() : Constant_exn("Typetexp.Already_bound") {}
};

// The message of one error, its types printed in env.
void report_error(const Env::t* env, Format::formatter& ppf, const error& err);

// The report of Error (at its location) and of Error_forward; none for anything else.
std::optional<Location::report> error_of_exn(const Exn& e);

}  // namespace tavik::Typetexp
