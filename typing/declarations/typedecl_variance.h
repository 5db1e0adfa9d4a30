// Variance of type parameters: for each parameter of a declaration, where it may occur
// (positively, negatively, weakly), whether it is injective and where it certainly occurs; the
// check of the annotations written on the parameters ("+", "-", "!") against the definition.
//
// Occurrences are collected by a walk that revisits a node only when its set grows, so it ends
// on cyclic graphs and costs the size of the graph times the seven flags.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/parsing/parsetree.h"
#include "tavik/typing/declarations/typedecl_properties.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/location_t.h"

namespace tavik {
namespace Format {
class formatter;
}
namespace Typedtree {
struct extension_constructor;
}
}  // namespace tavik

namespace tavik::Typedecl_variance {

using Types::type_expr;
namespace Variance = Types::Variance;

// What an annotation or a computed set says of one parameter.
struct variance_triple {
  bool covariant = false;
  bool contravariant = false;
  bool injective = false;
  bool operator==(const variance_triple&) const = default;
};
// One triple per parameter.
using req = std::vector<variance_triple>;

// ---- Errors ----

struct Unsatisfied_parameter {
  int position;  // from 1
  bool operator==(const Unsatisfied_parameter&) const = default;
};
struct Unbound_in_parameters {
  bool operator==(const Unbound_in_parameters&) const = default;
};
struct Unreflected_variance {
  bool operator==(const Unreflected_variance&) const = default;
};
struct Undeducible_variance {
  bool operator==(const Undeducible_variance&) const = default;
};
using variance_error =
    std::variant<Unsatisfied_parameter, Unbound_in_parameters, Unreflected_variance,
                 Undeducible_variance>;

struct Variance_mismatch {
  variance_error kind;
  variance_triple actual;
  variance_triple expected;
  bool operator==(const Variance_mismatch&) const = default;
};
struct Gadt_parameter_unchecked {
  bool operator==(const Gadt_parameter_unchecked&) const = default;
};
using error = std::variant<Variance_mismatch, Gadt_parameter_unchecked>;

class Error : public Typedecl_properties::located_error<error> {
 public:
  using located_error::located_error;
  std::string to_string() const override;
};

// The message of the error (the declaration typer's report of a variance violation).
void report_error(Format::formatter& ppf, const error& err);
// "injective " or nothing, then "invariant", "covariant", "contravariant", or "unrestricted"
// when neither (the prefix alone when injective).
std::string variance_wording(const variance_triple& v);

// ---- Requirements ----

variance_triple transl_variance(Asttypes::variance v, Asttypes::injectivity i);
req variance_of_params(const Parsetree::type_parameters& params);
req variance_of_sdecl(const Parsetree::type_declaration* sdecl);

// ---- Occurrences ----

// Each node met (its representative) to the flags it was reached with.
using occurrences = Btype::Node_table::t<Variance::t>;

Variance::t get_variance(type_expr* ty, const occurrences& m);
// Adds the occurrences of ty reached with v.
void compute_variance(const Env::t* env, occurrences& m, Variance::t v, type_expr* ty);
// may_pos = p, may_neg = may_weak = n, injective = i.
Variance::t make(bool p, bool n, bool i);

// (invariant, type): the types of a definition in which its parameters occur; invariant for
// the type of a mutable field.
using body = std::vector<std::pair<bool, type_expr*>>;

// The requirement with the location errors are reported at.
struct located_req {
  const req& required;
  Location::t loc;
};

std::vector<Variance::t> compute_variance_type(const Env::t* env, bool check,
                                               const located_req& rloc,
                                               const Types::type_declaration* decl,
                                               const body& tl);
// False exactly when ty is a variable that occurs in none of the lists.
bool constrained(const std::vector<std::vector<type_expr*>>& tls, type_expr* ty);
body for_constr(const Types::constructor_arguments* args);
std::vector<Variance::t> compute_variance_gadt(const Env::t* env, bool check,
                                               const located_req& rloc,
                                               const Types::type_declaration* decl,
                                               const Types::constructor_arguments* args,
                                               std::optional<type_expr*> res);
std::vector<Variance::t> compute_variance_extension(const Env::t* env, bool check,
                                                    const Types::type_declaration* decl,
                                                    const Types::extension_constructor* ext,
                                                    const located_req& rloc);
std::vector<Variance::t> compute_variance_decl(const Env::t* env, bool check,
                                               const Types::type_declaration* decl,
                                               const located_req& rloc);
// At the declaration's own location.
std::vector<Variance::t> compute_decl(const Env::t* env, bool check,
                                      const Types::type_declaration* decl, const req& required);
void check_decl(const Env::t* env, const Types::type_declaration* decl, const req& required);
void check_variance_extension(const Env::t* env, const Types::type_declaration* decl,
                              const Typedtree::extension_constructor* ext,
                              const located_req& rloc);

// The name is not empty and starts with '#'.
bool is_hash(const Ident::t* id);

// ---- Groups ----

extern const Typedecl_properties::property<std::vector<Variance::t>, req> property;

// The group with its variances; the requirements are the annotations of the parse-tree
// declarations, one per member.
std::vector<Typedecl_properties::decl> update_decls(
    const Env::t* env, const std::vector<const Parsetree::type_declaration*>& sdecls,
    const std::vector<Typedecl_properties::decl>& decls);

// A class of a group of classes: its object type, its type abbreviation, its class and class
// type declarations, and the parameters of its parse-tree information.
struct class_entry {
  const Ident::t* id;
  const Types::type_declaration* obj_abbr;
  const Types::type_declaration* cl_abbr;
  const Types::class_declaration* cl_decl;
  const Types::class_type_declaration* clty_decl;
  Parsetree::type_parameters params;
};
// The entries with the variances of their object types stored in all four declarations.
std::vector<class_entry> update_class_decls(const Env::t* env,
                                            const std::vector<class_entry>& entries);

}  // namespace tavik::Typedecl_variance
