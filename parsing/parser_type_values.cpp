#include "parsing/parser_type_values.h"

namespace tavik::Parser {

using namespace Parsetree;

std::pair<lid, const pattern*> record_pattern_field(const Longident::t* label, const span& label_span,
                                                    std::optional<const core_type*> type,
                                                    std::optional<const pattern*> value,
                                                    const span& type_to_value) {
  const lid l = mkrhs(label, label_span);
  if (value) return {l, mkpat_opt_constraint(type_to_value, *value, type)};
  return {make_ghost(l), mkpat_opt_constraint({label_span.first, type_to_value.second}, pat_of_label(l), type)};
}

const Asttypes::arg_label* no_label() { return constant_node<Asttypes::Nolabel>(); }
const Asttypes::arg_label* labelled(arena_string name) { return in_arena(Asttypes::Labelled{.name = name}); }
const Asttypes::arg_label* optional(arena_string name) { return in_arena(Asttypes::Optional{.name = name}); }

Parsetree::attributes with_info(attribute_seq attrs, const Lexing::position& end) {
  return Docstrings::add_info_attrs(Ast_helper::arena(), Docstrings::rhs_info(end), to_list(attrs));
}
Parsetree::attributes with_info(attribute_seq attrs1, const Lexing::position& end1, attribute_seq attrs2,
                                const Lexing::position& end2) {
  Docstrings::info info = Docstrings::rhs_info(end1);
  if (!info) info = Docstrings::rhs_info(end2);
  return Docstrings::add_info_attrs(Ast_helper::arena(), info, to_list(attrs1, attrs2));
}

}  // namespace tavik::Parser
