// The translation of one type declaration (part of `Typedecl`): parameters, constraints, the
// kind with its labels and constructors, the manifest, the choice of the record and variant
// representations and the private row of a private row type. The constructor translation is
// shared with type extensions and exceptions. The property fields of the result (variances,
// separability, immediacy) keep their defaults; the group computes them afterwards.
#pragma once

#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "tavik/parsing/parsetree.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/types_decls.h"

namespace tavik::Typedecl {

using Types::type_expr;

// The parse tree's parameters with their annotations, typed.
using typed_param = std::pair<const Typedtree::core_type*,
                              std::pair<Asttypes::variance, Asttypes::injectivity>>;
using parse_param = std::pair<const Parsetree::core_type*,
                              std::pair<Asttypes::variance, Asttypes::injectivity>>;

// Explicitly quantified variables bound by name to their nodes, as Typetexp takes them.
using univar_bindings = std::vector<std::pair<std::string, type_expr*>>;

// A repeated name raises Repeated_type_parameter at the parameter.
typed_param make_param(const Env::t* env, const parse_param& p);
Typedtree::type_parameters make_params(const Env::t* env, const Parsetree::type_parameters& ps);

// The typed labels and the declared ones, in order; an empty list is an internal error.
std::pair<arena_list<const Typedtree::label_declaration*>,
          arena_list<const Types::label_declaration*>>
transl_labels(const Env::t* env, const std::optional<univar_bindings>& univars, bool closed,
              arena_list<const Parsetree::label_declaration*> labels);
std::pair<const Types::constructor_arguments*, const Typedtree::constructor_arguments*>
transl_constructor_arguments(const Env::t* env, const std::optional<univar_bindings>& univars,
                             bool closed, const Parsetree::constructor_arguments* args);

struct constructor_translation {
  const Typedtree::constructor_arguments* targs;
  std::optional<const Typedtree::core_type*> tres;
  const Types::constructor_arguments* args;
  std::optional<type_expr*> res;
};
// An explicit result type must apply the type path itself.
constructor_translation make_constructor(const Env::t* env, const Location::t& loc,
                                         const Path::t* type_path,
                                         arena_list<type_expr*> type_params,
                                         arena_list<Asttypes::loc<arena_string>> vars,
                                         const Parsetree::constructor_arguments* args,
                                         std::optional<const Parsetree::core_type*> res);

enum class unboxed_attribute : uint8_t { Absent, Boxed, Unboxed };
// Both attributes raise Boxed_and_unboxed_attributes at the declaration.
unboxed_attribute get_unboxed_from_attributes(const Parsetree::type_declaration* sdecl);

// The type is represented as float (through unboxed declarations).
bool is_float(const Env::t* env, type_expr* ty);
// An abstract private declaration whose manifest has a row variable.
bool is_fixed_type(const Parsetree::type_declaration* sdecl);
bool has_row_var(const Parsetree::core_type* t);
// The row of the declaration's manifest becomes the companion at `p` applied to the parameters.
void set_private_row(const Env::t* env, const Location::t& loc, const Path::t* p,
                     const Types::type_declaration* decl);

// A fresh uid of the unit being compiled.
Types::Uid fresh_uid();

// What a new declaration is made of; its properties start at their defaults.
struct declaration_parts {
  arena_list<type_expr*> params;
  const Types::type_kind* kind;
  Asttypes::private_flag priv;
  std::optional<type_expr*> manifest;
  Location::t loc;
  Types::attributes attributes;
  bool unboxed_default;
  Types::Uid uid;
  bool injective = false;  // of the unknown variances
};
// Variances unknown, separability Deepsep, immediacy unknown, not a newtype, expansion scope 0.
Types::type_declaration new_declaration(const declaration_parts& parts);

const Typedtree::type_declaration* transl_declaration(
    const Env::t* env, const Parsetree::type_declaration* sdecl,
    std::pair<const Ident::t*, Types::Uid> id_uid);

}  // namespace tavik::Typedecl
