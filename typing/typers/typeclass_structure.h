// The typing of class bodies (part of `Typeclass`): a self pattern and its fields, in a class
// definition or an immediate object, become a typed class structure in two passes.
//
// The first pass builds the class signature: parents, instance variables (with their initial
// values), method types and constraints, the override rules, and one identifier per instance
// variable. Between the passes the signature is checked for virtual members, completed, closed
// for an immediate object and generalised. The second pass binds self, the instance variables and
// the ancestors in the method environment and types method bodies and initializers against the
// complete signature, each under the warning settings of its declaration.
//
// While the first pass runs, the names of instance variables, self and ancestors are bound as
// unbound values in the environment of initial values and parents, so that using one there is
// reported as such.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "tavik/parsing/asttypes.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typers/typeclass_signature.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/location_t.h"
#include "tavik/utils/warnings.h"

namespace tavik::Typeclass {

// What the first pass knows of one field, for the second.
struct first_pass_field {
  enum class kind_t : uint8_t {
    Fp_inherit,
    Fp_virtual_val,
    Fp_concrete_val,
    Fp_virtual_method,
    Fp_concrete_method,
    Fp_constraint,
    Fp_initializer,
    Fp_attribute,
  };
  using named = std::vector<std::pair<interned_string, const Ident::t*>>;
  kind_t kind;
  Location::t loc;
  Parsetree::attributes attrs;
  Typedtree::loc<Asttypes::label> name;                          // val, method
  Asttypes::mutable_flag mut = Asttypes::mutable_flag::Immutable;  // val
  Asttypes::private_flag priv = Asttypes::private_flag::Public;    // method
  Asttypes::override_flag override = Asttypes::override_flag::Fresh;  // inherit, concrete
  const Ident::t* id = nullptr;                    // val
  bool already_declared = false;                   // val
  const Typedtree::core_type* type = nullptr;      // virtual val and method
  const Typedtree::expression* value = nullptr;    // concrete val
  const Parsetree::expression* body = nullptr;     // concrete method, initializer: rewritten
  Warnings::state warnings;                        // concrete method, initializer
  const Typedtree::class_expr* parent = nullptr;   // inherit
  std::optional<arena_string> alias;               // inherit
  named inherited_vars, inherited_meths;           // inherit, newest name first
  std::pair<const Typedtree::core_type*, const Typedtree::core_type*> constraint;
  const Parsetree::attribute* attr = nullptr;      // attribute
};

// The instance variables of a class body: name to identifier.
using var_idents_t = Types::name_map;

// `object (self) fields end` of a class (Not_final) or an immediate object (Final); the values
// of the body are typed in val_env, its methods in met_env, self types made at self_scope.
const Typedtree::class_structure* class_structure(std::string_view cl_num,
                                                  Asttypes::virtual_flag virt, int self_scope,
                                                  final fin, const Env::t* val_env,
                                                  const Env::t* met_env, const Location::t& loc,
                                                  const Parsetree::class_structure* str);

// The first pass over the fields, into sign: the fields in source order and the instance
// variables' identifiers.
std::pair<std::vector<first_pass_field>, var_idents_t> class_fields_first_pass(
    const Location::t& self_loc, std::string_view cl_num, Types::class_signature* sign,
    int self_scope, const Env::t* val_env, const Env::t* par_env,
    arena_list<const Parsetree::class_field*> fields);
// The second pass: the typed fields in source order.
std::vector<const Typedtree::class_field*> class_fields_second_pass(
    std::string_view cl_num, const Types::class_signature* sign, const Env::t* met_env,
    const std::vector<first_pass_field>& fields);

// ---- The names a class body binds ----

// The name bound as an unbound instance variable, self or ancestor.
const Env::t* enter_instance_var_val(std::string_view name, const Env::t* env);
const Env::t* enter_self_val(std::string_view name, const Env::t* env);
const Env::t* enter_ancestor_val(std::string_view name, const Env::t* env);
// The instance variable of sign bound to id in the method environment.
const Env::t* add_instance_var_met(const Location::t& loc, interned_string name,
                                   const Ident::t* id, const Types::class_signature* sign,
                                   std::string_view cl_num, const Parsetree::attributes& attrs,
                                   const Env::t* env);
const Env::t* add_instance_vars_met(const Location::t& loc,
                                    const first_pass_field::named& vars,
                                    const Types::class_signature* sign, std::string_view cl_num,
                                    const Env::t* env);
// Self bound to id, with warning 26 (an as-variable) or 27 when it is never used.
const Env::t* add_self_met(const Location::t& loc, const Ident::t* id,
                           const Types::class_signature* sign, const Types::self_meths* meths,
                           const Types::name_map& vars, std::string_view cl_num, bool is_as_var,
                           type_expr* ty, const Parsetree::attributes& attrs, const Env::t* env);
// An ancestor entered under a fresh identifier, with warning 36 when it is never used.
std::pair<const Ident::t*, const Env::t*> enter_ancestor_met(
    const Location::t& loc, std::string_view name, const Types::class_signature* sign,
    const Types::name_map& meths, std::string_view cl_num, type_expr* ty,
    const Parsetree::attributes& attrs, const Env::t* env);

}  // namespace tavik::Typeclass
