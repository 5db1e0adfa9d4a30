// The semantic values and helpers of the grammar's patterns, core types and type declarations
// that parser_values.h does not have. Part of the module `Parser`; included by the generated
// action file only. See "Writing grammar actions" in parsing/README.md.
#pragma once

#include <optional>
#include <tuple>
#include <utility>

#include "tavik/parsing/parser_values.h"

namespace tavik::Parser {

namespace Pat = Ast_helper::Pattern;
namespace Typ = Ast_helper::Core_type;
namespace Rf = Ast_helper::Row_field;
namespace Of = Ast_helper::Object_field;
namespace Type = Ast_helper::Type_declaration;

// ---- Patterns ----

// The fields of `{ fields }` in a pattern, and whether they end with `; _`.
struct record_pattern_contents {
  seq<std::pair<lid, const Parsetree::pattern*>> fields;
  bool open;
};
// One field of a record pattern: `l = p`, `l : t = p` (the pattern constrained from the type
// on), or the pun `l`, `l : t` (the label ghost, the pattern the variable of its last component,
// constrained from the label on).
std::pair<lid, const Parsetree::pattern*> record_pattern_field(
    const Longident::t* label, const span& label_span, std::optional<const Parsetree::core_type*> type,
    std::optional<const Parsetree::pattern*> value, const span& type_to_value);

// ---- Core types ----

// The members of `< members >`, and whether they end with `..`.
struct object_type_contents {
  seq<const Parsetree::object_field*> fields;
  Asttypes::closed_flag closed;
};

// `t1 = t2` in the constraints of classes and class types.
struct type_equation_t {
  const Parsetree::core_type* left;
  const Parsetree::core_type* right;
};

// The documentation comment after `first` or, when there is none, the one after `second`.
Docstrings::info info_after(const Lexing::position& first, const Lexing::position& second);
// The attributes with the documentation comment that follows them as the last one.
Parsetree::attributes with_info(attribute_seq attrs, const Lexing::position& end);
// `attrs1; attrs2` around a semicolon: both lists, then the comment after the first or, when
// there is none, the one after the second.
Parsetree::attributes with_info(attribute_seq attrs1, const Lexing::position& end1, attribute_seq attrs2,
                                const Lexing::position& end2);

// ---- Type declarations ----

using type_parameter = std::pair<const Parsetree::core_type*, std::pair<Asttypes::variance, Asttypes::injectivity>>;
using type_constraint = std::tuple<const Parsetree::core_type*, const Parsetree::core_type*, Location::t>;

// The marks before a type parameter.
struct variance_marks {
  Asttypes::variance variance;
  Asttypes::injectivity injectivity;
};
// `+!`, `-!` (one additive operator token) or `!+`, `!-` (one prefix operator token); any other
// operator there is refused at its span.
variance_marks variance_of_operator(const span& s, arena_string op);

// What follows `=` or `:=` in a type declaration.
struct type_definition_rhs {
  const Parsetree::type_kind* kind;
  Asttypes::private_flag priv;
  std::optional<const Parsetree::core_type*> manifest;
};
const type_definition_rhs* type_rhs(const Parsetree::type_kind* kind, Asttypes::private_flag priv,
                                    std::optional<const Parsetree::core_type*> manifest = {});
const Parsetree::type_kind* abstract_kind();
const Parsetree::type_kind* open_kind();
const Parsetree::type_kind* variant_kind(arena_list<const Parsetree::constructor_declaration*> constructors);
const Parsetree::type_kind* record_kind(seq<const Parsetree::label_declaration*> labels);

// One declaration of a type item, written at the span from its `type` or `and` to the end of
// its item attributes; an `and` one takes the floating comments before it.
const Parsetree::type_declaration* mk_type_declaration(const span& s, bool first, const str& name,
                                                       Parsetree::attributes attrs,
                                                       Parsetree::type_parameters params,
                                                       rev_seq<type_constraint> constraints,
                                                       const type_definition_rhs* rhs);

// A constructor as written, before it becomes the constructor of a variant or of a type
// extension.
struct constructor_description {
  str name;
  const constructor_signature* signature;
  Parsetree::attributes attrs;
  Location::t loc;
  Docstrings::info info;
};
const Parsetree::constructor_declaration* variant_constructor_of(const constructor_description* d);
const Parsetree::extension_constructor* extension_constructor_of(const constructor_description* d);

}  // namespace tavik::Parser
