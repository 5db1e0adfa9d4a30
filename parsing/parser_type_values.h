// The semantic values and helpers of the grammar's patterns, core types and type declarations
// that parser_values.h does not have. Part of the module `Parser`; included by the generated
// action file only. See "Writing grammar actions" in parsing/README.md.
#pragma once

#include <optional>
#include <utility>

#include "parsing/parser_values.h"

namespace tavik::Parser {

namespace Pat = Ast_helper::Pattern;
namespace Typ = Ast_helper::Core_type;
namespace Rf = Ast_helper::Row_field;
namespace Of = Ast_helper::Object_field;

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

// The labels of arrow arguments.
const Asttypes::arg_label* no_label();
const Asttypes::arg_label* labelled(arena_string name);
const Asttypes::arg_label* optional(arena_string name);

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

// The attributes with the documentation comment that follows them as the last one.
Parsetree::attributes with_info(attribute_seq attrs, const Lexing::position& end);
// `attrs1; attrs2` around a semicolon: both lists, then the comment after the first or, when
// there is none, the one after the second.
Parsetree::attributes with_info(attribute_seq attrs1, const Lexing::position& end1, attribute_seq attrs2,
                                const Lexing::position& end2);

}  // namespace tavik::Parser
