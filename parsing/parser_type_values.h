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

}  // namespace tavik::Parser
