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

}  // namespace tavik::Parser
