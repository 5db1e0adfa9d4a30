// Inclusion of classes and class types (`Includeclass`): whether a class declaration, a class type
// declaration or a class type may stand where another is expected, and the texts of what does not
// match. The comparison itself is the class matching of the type algebra (typing/
// ctype_classmatch.h), which lists everything that differs; this module adds the alert check of
// class type declarations, the rule that a virtual class cannot stand for a concrete one, and the
// messages. Stateless; nothing raises.
#pragma once

#include <vector>

#include "tavik/typing/algebra/ctype_classmatch.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/utils/format.h"
#include "tavik/utils/location_t.h"

namespace tavik::Includeclass {

using mismatches = std::vector<Ctype::class_match_failure>;

// Empty: included.
mismatches class_types(const Env::t* env, const Types::class_type* cty1,
                       const Types::class_type* cty2);
// Emits the alerts of the first declaration that the second lacks, named by the last component
// of the first's path.
mismatches class_type_declarations(const Location::t& loc, const Env::t* env,
                                   const Types::class_type_declaration* decl1,
                                   const Types::class_type_declaration* decl2);
// A virtual class (no constructor type) for a concrete one gives that one mismatch alone.
mismatches class_declarations(const Env::t* env, const Types::class_declaration* decl1,
                              const Types::class_declaration* decl2);

void include_err(Printtyp::print_mode mode, Format::formatter& ppf,
                 const Ctype::class_match_failure& err);
// Each mismatch on its own line of one vertical box, in order; nothing for an empty list.
void report_error(Printtyp::print_mode mode, Format::formatter& ppf, const mismatches& errs);

}  // namespace tavik::Includeclass
